// The processor's frame interpolation over the recording device: which upload sets each output
// frame submits, with which weights, for consecutive synthetic game frames in a 30 -> 60 plan, for
// frames that cannot be matched and with interpolation off; and the ubershader switches an output
// frame carries, as the framebuffer renderer records them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/fake_buffer_uploader.h"
#include "harness/fake_render_device.h"
#include "harness/recording_command_list.h"
#include "lumo/raster_shader_cache.h"
#include "lumo/workload_renderer.h"
#include "scene_builder.h"

namespace Lumo {
namespace {

using harness::FakeBufferUploader;
using interpolation_test::group;
using interpolation_test::perspective;
using interpolation_test::Queue;
using interpolation_test::SceneBuilder;
using interpolation_test::translation;

// Runs a WorkloadRenderer over fake devices and keeps a pointer to each uploader it creates, so a
// test can read which arrays were handed over. A test builds game frames into ring slots with
// buildFrame, announces one with take and renders output frames of it with draw. The order
// matters: take matches the slot against the workload taken before it, and draw uses that result.
class WorkloadInterpolation : public ::testing::Test {
protected:
    void SetUp() override {
        library.setupCommonShaders(renderInterface, device);
        worker = std::make_unique<RenderWorker>(&device, "Workload Graphics", ostrel::RenderCommandListType::DIRECT);
        // The worker's own command list is replaced before the renderer gets the worker, so what
        // the renderer records ends up in the recording list.
        worker->commandList = std::make_unique<harness::RecordingCommandList>();
        WorkloadRenderer::External ext;
        ext.worker = worker.get();
        ext.shaderLibrary = &library;
        ext.sharedResources = &shared;
        ext.renderTargets = &targets;
        ext.framebufferCache = &framebuffers;
        // The renderer owns the uploaders it asks for; the vector keeps bare pointers in creation
        // order. They dangle as soon as the renderer is destroyed, so a test that rebuilds it has
        // to clear the vector first.
        ext.createUploader = [this] {
            auto uploader = std::make_unique<FakeBufferUploader>();
            uploaders.push_back(uploader.get());
            return uploader;
        };
        // Kept so that a test can rebuild the renderer with one dependency changed. The copied
        // callback still fills this fixture's vector.
        external = ext;
        renderer = std::make_unique<WorkloadRenderer>(ext);
        ASSERT_EQ(uploaders.size(), 5u) << "four sets and the velocities";
    }

    // The renderer goes first because it works through pointers to the framebuffer cache and the
    // target manager, which are emptied after it.
    void TearDown() override {
        renderer.reset();
        framebuffers.clear();
        targets.destroyAll();
    }

    // The four set kinds count from 1 and the uploaders are created in that order, so kind 1 is at
    // index 0; the velocities' uploader comes fifth, at index 4. A change in the creation order
    // breaks both lookups.
    FakeBufferUploader& setUploader(UploadSet::Kind kind) { return *uploaders[kind - 1]; }
    FakeBufferUploader& velocityUploader() { return *uploaders[4]; }

    // A game frame: a camera moved by `cameraX` (turned by `cameraTurn` degrees), and one world
    // transform of group `id` at `worldX` whose translation is always interpolated, drawn through
    // the camera into the colour image at `colorAddress`. The camera's group asks for stretching.
    void buildFrame(uint32_t slot, float cameraX, float worldX, int32_t id, uint32_t colorAddress = 0x100000,
                    float cameraTurn = 0.0f) {
        // The builder writes straight into the ring slot. Groups are added before the camera and
        // the transform that use them, because those take the index addGroup returns, and the
        // projection takes the camera's index in the same way.
        SceneBuilder b(queue[slot]);
        TransformGroup g = group(id);
        g.ordering = 0;
        g.position = 1;
        const uint32_t gi = b.addGroup(g);
        TransformGroup cameraGroup;
        cameraGroup.aspect = 2;
        const uint32_t camera = b.addCamera(interpolation_test::rotationY(cameraTurn, cameraX, 0, 0), perspective(),
                                            b.addGroup(cameraGroup));
        b.addWorld(translation(worldX, 0, 0), gi);
        b.addPair(colorAddress, 320);
        b.addProjection(camera);
        b.addDraw(1, 1);
    }

    // Passes the whole ring and not just the slot, since matching also needs the workload taken
    // before. The rate stays in the fixture's parameters, where the following draw calls read it
    // again; a rate of 0 turns interpolation off.
    void take(uint32_t slot, uint32_t targetRate, bool paused = false) {
        parameters.targetRate = targetRate;
        WorkloadInfo info;
        info.paused = paused;
        renderer->beginWorkload(queue.slots(), slot, info, parameters);
    }

    // Renders one output frame of the slot. The weights are (previous, current): x places the
    // previous transforms and y the current ones between the two game frames.
    void draw(uint32_t slot, float2 weights) {
        WorkloadDraw d;
        d.workloadIndex = slot;
        d.weights = weights;
        d.parameters = &parameters;
        renderer->drawFrame(queue[slot], WorkloadInfo{}, d);
    }

    // Row 3, column 0 holds the x translation. The one transform buildFrame adds is read at index
    // 1, and at() throws if the array turns out shorter.
    static float worldX(const std::vector<float4x4>& transforms, size_t i) { return transforms.at(i)[3][0]; }

    harness::FakeRenderInterface renderInterface;
    harness::FakeRenderDevice device;
    ShaderLibrary library{false, false};
    SharedResources shared;
    RenderTargetManager targets;
    RenderFramebufferCache framebuffers;
    RenderParameters parameters;
    std::unique_ptr<RenderWorker> worker;
    // Not owned, and in creation order; see setUploader for the indices.
    std::vector<FakeBufferUploader*> uploaders;
    WorkloadRenderer::External external;
    std::unique_ptr<WorkloadRenderer> renderer;
    Queue queue;
};

TEST_F(WorkloadInterpolation, ConsecutiveGameFramesAreBlendedAtEachOutputFramesWeights) {
    // The transform moves from 0 to 0.4 and the camera from 0 to 0.2. At weights (0, 0.5) that
    // gives 0 for the previous transform, 0.5 * 0.4 = 0.2 for the current one and 0.5 * 0.2 = 0.1
    // for the camera; at (0.5, 1) it gives 0.2, 0.4 and 0.2.
    buildFrame(0, 0.0f, 0.0f, 42);
    buildFrame(1, 0.2f, 0.4f, 42);
    // Slot 0 has no predecessor. Taking it fills the record that slot 1 is matched against, and
    // taking slot 1 moves that record to the previous place.
    take(0, 60);
    draw(0, {0.0f, 0.5f});
    take(1, 60);
    EXPECT_TRUE(renderer->lastMatch().matched);
    EXPECT_EQ(renderer->currentFrameRecord().workloads, std::vector<uint32_t>{1});
    EXPECT_EQ(renderer->previousFrameRecord().workloads, std::vector<uint32_t>{0});
    ASSERT_EQ(renderer->currentFrameRecord().workloadMatches[1].worldRecords.at(1).matched, 1);

    const DrawData& d = queue[1].drawData;
    // The plan's two output frames: (w0, w1) = (0, 0.5), then (0.5, 1).
    const struct {
        float2 weights;
        float previousX, currentX, cameraX;
    } frames[] = {{{0.0f, 0.5f}, 0.0f, 0.2f, 0.1f}, {{0.5f, 1.0f}, 0.2f, 0.4f, 0.2f}};
    // Slot 0's draw has already submitted, so counting starts from what is there and must grow by
    // exactly one for each output frame.
    size_t worldSubmissions = setUploader(UploadSet::WorldTransforms).submissions.size();
    for (const auto& frame : frames) {
        draw(1, frame.weights);
        EXPECT_EQ(renderer->submittedSets(),
                  (std::vector<UploadSet::Kind>{UploadSet::WorldTransforms, UploadSet::ViewProjTransforms}));
        FakeBufferUploader& world = setUploader(UploadSet::WorldTransforms);
        ASSERT_EQ(world.submissions.size(), ++worldSubmissions);
        const std::vector<BufferUpload>& list = world.submissions.back();
        ASSERT_EQ(list.size(), 3u) << "current, previous and inverse-transpose world transforms";
        // Comparing addresses shows that the blended arrays themselves are uploaded, and not the
        // game's raw transforms that happen to hold similar values.
        EXPECT_EQ(list[0].data, d.interpWorldTransforms.data());
        EXPECT_EQ(list[1].data, d.prevWorldTransforms.data());
        EXPECT_NEAR(worldX(d.interpWorldTransforms, 1), frame.currentX, 1e-5f) << frame.weights.y;
        EXPECT_NEAR(worldX(d.prevWorldTransforms, 1), frame.previousX, 1e-5f) << frame.weights.x;
        // The camera is blended at the current weight too.
        EXPECT_NEAR(d.finalViewTransforms.at(1)[3][0], frame.cameraX, 1e-5f) << frame.weights.y;
        const std::vector<BufferUpload>& viewProj = setUploader(UploadSet::ViewProjTransforms).submissions.back();
        ASSERT_EQ(viewProj.size(), 1u);
        EXPECT_EQ(viewProj[0].data, d.finalViewProjTransforms.data());
    }
    EXPECT_TRUE(setUploader(UploadSet::Tiles).submissions.empty()) << "no tile changed";
    EXPECT_TRUE(setUploader(UploadSet::LookAts).submissions.empty());
    // One output frame of slot 0 and two of slot 1.
    EXPECT_EQ(renderer->submittedFrames(), 3u);
}

TEST_F(WorkloadInterpolation, FramesThatCannotBeMatchedAreDrawnWithoutInterpolation) {
    // Another id, and a camera cut: neither the transform nor the camera finds a partner.
    buildFrame(0, 0.0f, 0.0f, 42);
    // Both differences are needed: the new id leaves the transform without a partner, and the jump
    // to x = 5 with a turn of 90 degrees does the same for the camera.
    buildFrame(1, 5.0f, 3.0f, 43, 0x100000, 90.0f);
    take(0, 60);
    draw(0, {0.0f, 1.0f});
    take(1, 60);
    const WorkloadMatch& m = renderer->currentFrameRecord().workloadMatches[1];
    EXPECT_EQ(m.worldRecords.at(1).matched, 0);
    EXPECT_EQ(m.viewProjRecords.at(1).matched, 0);
    EXPECT_FALSE(renderer->lastMatch().velocitiesUploaded);
    // With a match, these weights would give 1.5 for the current transform, 0 for the previous one
    // and 2.5 for the camera. The values 3, 3 and 5 expected below therefore show that nothing was
    // blended, and that the previous transform equals the current one, so the object seems to
    // stand still.
    draw(1, {0.0f, 0.5f});
    const DrawData& d = queue[1].drawData;
    EXPECT_NEAR(worldX(d.interpWorldTransforms, 1), 3.0f, 1e-6f) << "the current transform, unblended";
    EXPECT_NEAR(worldX(d.prevWorldTransforms, 1), 3.0f, 1e-6f);
    EXPECT_NEAR(d.finalViewTransforms.at(1)[3][0], 5.0f, 1e-6f);
    EXPECT_TRUE(setUploader(UploadSet::Tiles).submissions.empty());
    EXPECT_TRUE(setUploader(UploadSet::LookAts).submissions.empty());
    EXPECT_TRUE(velocityUploader().submissions.empty());
}

TEST_F(WorkloadInterpolation, WithInterpolationOffTheTransformSetsAreStillSubmitted) {
    buildFrame(0, 0.0f, 0.0f, 42);
    buildFrame(1, 0.2f, 0.4f, 42);
    const struct {
        float aspectScale;
        bool viewProjPrepared; // else the game's own view-projections are handed over
    } cases[] = {{1.0f, false}, {1.25f, true}};
    // The same two slots are used for both aspect scales, so the second pass also shows that a
    // slot can be prepared again. Slot 1 keeps the results of the 1.25 pass, which the check after
    // the loop reads.
    for (const auto& c : cases) {
        parameters.aspectScale = c.aspectScale;
        for (uint32_t slot : {0u, 1u}) {
            take(slot, 0);
            EXPECT_FALSE(renderer->lastMatch().matched);
            // At a rate of 0 no record is made valid, so the draw below has nothing to blend with,
            // although both frames carry the same id.
            EXPECT_EQ(renderer->currentFrameRecord().valid, 0);
            draw(slot, {0.0f, 1.0f});
            EXPECT_EQ(renderer->submittedSets(),
                      (std::vector<UploadSet::Kind>{UploadSet::WorldTransforms, UploadSet::ViewProjTransforms}))
                << c.aspectScale;
            const DrawData& d = queue[slot].drawData;
            const std::vector<BufferUpload>& world = setUploader(UploadSet::WorldTransforms).submissions.back();
            ASSERT_EQ(world.size(), 3u);
            EXPECT_EQ(world[0].data, d.worldTransforms.data()) << "the raw transforms";
            EXPECT_EQ(world[2].data, d.invTWorldTransforms.data());
            const std::vector<BufferUpload>& viewProj = setUploader(UploadSet::ViewProjTransforms).submissions.back();
            ASSERT_EQ(viewProj.size(), 1u);
            // At a scale of 1 nothing needs correcting and the game's array is uploaded as it is.
            // At 1.25 the corrected copy is uploaded, and the range still has to end at the number
            // of view-projections the game supplied.
            EXPECT_EQ(viewProj[0].data,
                      c.viewProjPrepared ? d.finalViewProjTransforms.data() : d.viewProjTransforms.data());
            EXPECT_EQ(viewProj[0].end, d.viewProjTransforms.size());
        }
    }
    // The stretched projection's first column carries the aspect correction.
    EXPECT_NEAR(queue[1].drawData.finalProjTransforms.at(1)[0][0], 1.0f / 1.25f, 1e-6f);
    EXPECT_TRUE(velocityUploader().submissions.empty());
}

TEST_F(WorkloadInterpolation, APausedWorkloadIsMatchedAgainAgainstTheSameGameFrame) {
    buildFrame(0, 0.0f, 0.0f, 42);
    buildFrame(1, 0.2f, 0.4f, 42);
    take(0, 60);
    take(1, 60);
    // The address is kept, not the contents: an unchanged address after the paused take shows that
    // the two records did not swap roles.
    const InterpolationFrame* previous = &renderer->previousFrameRecord();
    take(1, 60, true);
    EXPECT_EQ(&renderer->previousFrameRecord(), previous);
    EXPECT_EQ(renderer->previousFrameRecord().workloads, std::vector<uint32_t>{0});
    EXPECT_EQ(renderer->currentFrameRecord().workloadMatches[1].worldRecords.at(1).matched, 1);
    // The transform was at 0 and is now at 0.4, so a current weight of 0.25 puts it at 0.1.
    draw(1, {0.75f, 0.25f}); // paused: (1 - w, w)
    EXPECT_NEAR(worldX(queue[1].drawData.interpWorldTransforms, 1), 0.1f, 1e-5f);
    // Not paused: the records swap as for any new workload.
    take(1, 60);
    EXPECT_EQ(renderer->previousFrameRecord().workloads, std::vector<uint32_t>{1});
}

TEST_F(WorkloadInterpolation, AWorkloadTheRecordsDoNotListIsDrawnOnItsOwn) {
    buildFrame(0, 0.0f, 0.0f, 42);
    buildFrame(1, 0.2f, 0.4f, 42);
    take(0, 60);
    take(1, 60);
    // After the two takes the current record lists slot 1 alone. Slot 0 is in the previous record,
    // which does not count, so its raw transforms are uploaded in spite of the weight of 0.5.
    draw(0, {0.0f, 0.5f}); // slot 0 was not the workload taken last
    const std::vector<BufferUpload>& world = setUploader(UploadSet::WorldTransforms).submissions.back();
    ASSERT_EQ(world.size(), 3u);
    EXPECT_EQ(world[0].data, queue[0].drawData.worldTransforms.data());
}

// A pipeline that does nothing. The test needs just its address, to tell the specialised shader's
// pipeline from the ubershader's.
class StandInPipeline final : public ostrel::RenderPipeline {
public:
    void setName(const std::string&) const override {}
    uint32_t getProgram(const std::string&) const override { return 0; }
    void reservedPipelineOperation() override {}
};

// "Ubershaders Visible" goes into the frame's parameters; "Ubershaders Only" keeps the call on
// the ubershader although its specialised shader is ready. Each frame follows its own switches.
TEST_F(WorkloadInterpolation, TheUbershaderSwitchesOfAFrameReachTheFramebufferRenderer) {
    RasterShaderCache cache(1, 1);
    // Builds a shader without compiling anything: it is marked as not failed and given a pipeline,
    // so that the cache can hand it out as ready.
    cache.setBuilder([this](const RenderParams& desc) {
        auto shader = std::make_unique<RasterShader>(&device, desc);
        shader->failed = false;
        shader->pipeline = std::make_unique<StandInPipeline>();
        return shader;
    });
    // The old renderer has to go before its uploaders' pointers are cleared and the new one
    // refills the vector. The new one also draws with the cache local to this test, which is gone
    // by the time TearDown runs.
    renderer.reset();
    uploaders.clear();
    WorkloadRenderer::External ext = external;
    ext.rasterShaderCache = &cache;
    renderer = std::make_unique<WorkloadRenderer>(ext);
    buildFrame(0, 0.0f, 0.0f, 1);
    // Rectangles count in quarter pixels, so 320 * 4 is 320 pixels. Without an area the pair would
    // not be drawn and there would be no instance to examine.
    queue[0].fbPairs[0].drawArea = FixedRect(0, 0, 320 * 4, 240 * 4); // drawn
    queue[0].fbPairs[0].projections[0].scissorRect = FixedRect(0, 0, 320 * 4, 240 * 4);
    const RenderParams desc = queue[0].fbPairs[0].projections[0].drawCalls[0].shaderDesc;
    cache.submit(desc);
    // The shader may become ready some time after submit returns, so the cache is polled, with at
    // most 5000 sleeps of a millisecond. Were it not ready, a draw with both switches off could
    // not show the specialised pipeline.
    for (int i = 0; i < 5000 && cache.getGPUShader(desc) == nullptr; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const RasterShader* specialised = cache.getGPUShader(desc);
    ASSERT_NE(specialised, nullptr);

    const struct {
        uint8_t only, visible;
    } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 0}};
    // The first case comes back at the end, after both switches were on, to show that neither
    // sticks to the renderer or the slot.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "only " << int(c.only) << ", visible " << int(c.visible));
        take(0, 0);
        WorkloadDraw d;
        d.parameters = &parameters;
        d.ubershadersOnly = c.only;
        d.viewUbershaders = c.visible;
        renderer->drawFrame(queue[0], WorkloadInfo{}, d);
        const FramebufferRenderer& recorded = renderer->framebufferRenderer();
        EXPECT_EQ(recorded.frameParams.viewUbershaders, c.visible);
        const FramebufferRenderer::DrawInstance* drawn = nullptr;
        // Other kinds of instance may be recorded around the draw; the last one that draws
        // triangles is the one compared.
        for (const FramebufferRenderer::DrawInstance& instance : recorded.instances) {
            if (instance.type == FramebufferRenderer::RSPTriangles) drawn = &instance;
        }
        ASSERT_NE(drawn, nullptr);
        EXPECT_EQ(drawn->payload.draw.pipeline == specialised->pipeline.get(), c.only == 0);
    }
    renderer.reset(); // before the cache it drew with
}

} // namespace
} // namespace Lumo
