// The workload queue's processor on lavapipe with the validation layers: the pairs it draws, the
// render targets it resolves and their scale, the timestamps of every submission, and how the
// present side reads those targets.
#include "lumo/workload_renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "lumo/buffer_uploader.h"
#include "lumo/draw_descriptor_sets.h"
#include "lumo/render_target_present_sources.h"
#include "render_scene.h"
#include "scene_builder.h"
#include "shader_library_suite.h"
#include "vi_test_modes.h"

namespace Lumo {
namespace {

// A pair is halved when it has at least 1.5 times the output's lines and the vertical scale is at
// least 2. With 480 lines on an output of 240, the limit is 360: a scale of 3 becomes 1.5 and a
// multiplier of 4 becomes 2, while a multiplier of 3 becomes 1. A scale of (1, 2) becomes (1, 1),
// because 0.5 is raised to 1.
TEST(PairResolutionScale, HighResolutionPairsAreDrawnAtHalfTheScale) {
    struct Case {
        uint32_t pairHeight, outputHeight;
        float2 scale;
        uint32_t downsample;
        float2 expectedScale;
        uint32_t expectedDownsample;
    } cases[] = {
        {360, 240, {2, 2}, 1, {1, 1}, 1},             // exactly 1.5 times the output
        {359, 240, {2, 2}, 1, {2, 2}, 1},             // just below
        {480, 240, {3, 3}, 4, {1.5f, 1.5f}, 2},       // the downsample multiplier halves too
        {480, 240, {4, 2}, 3, {2, 1}, 1},             // in integers, at least 1
        {480, 240, {1.9f, 1.9f}, 2, {1.9f, 1.9f}, 2}, // a vertical scale below 2 keeps everything
        {480, 240, {1, 2}, 1, {1, 1}, 1},             // each component at least 1
        {360, 0, {2, 2}, 2, {1, 1}, 1},               // no output height: 360 lines
        {359, 0, {2, 2}, 2, {2, 2}, 2},
        {240, 240, {2, 2}, 0, {2, 2}, 1}, // a multiplier of 0 counts as 1
    };
    for (const Case& c : cases) {
        const PairScale s = pairResolutionScale(c.pairHeight, c.outputHeight, c.scale, c.downsample);
        EXPECT_EQ(s.scale, c.expectedScale) << c.pairHeight << " of " << c.outputHeight << " at " << c.scale.y;
        EXPECT_EQ(s.downsampleMultiplier, c.expectedDownsample) << c.pairHeight << " of " << c.outputHeight;
    }
}

// Decides which address counts as displayed and notes the pair indices in the order of the calls.
// Starts and ends are kept apart, so that a pair that is opened but not closed shows up.
struct RecordingHooks : WorkloadFramebufferHooks {
    bool isDisplayed(uint32_t address) override { return address == displayedAddress; }
    void recordPairStart(Workload&, uint32_t pairIndex, CommandWorker&) override { starts.push_back(pairIndex); }
    void recordPairEnd(Workload&, uint32_t pairIndex, CommandWorker&) override { ends.push_back(pairIndex); }
    uint32_t displayedAddress = 0;
    std::vector<uint32_t> starts, ends;
};

// Runs the real renderer on a real Vulkan device. The device and the shader library come from the
// suite; worker, targets and renderer are made anew for each test. The tests put pairs into a
// workload, draw it and look at the targets left behind.
class WorkloadRendererOnLavapipe : public lumo_test::ShaderLibrarySuite {
protected:
    static void SetUpTestSuite() {
        // The base has to run first, because it creates the library that is extended here.
        ShaderLibrarySuite::SetUpTestSuite();
        // The multisampling half as well: the present sources' conversions come from it.
        library->setupMultisamplingShaders(*vulkanInterface(), *device(), ostrel::RenderMultisampling{});
    }

    void SetUp() override {
        VulkanDeviceSuite::SetUp();
        worker = std::make_unique<RenderWorker>(device(), "Workload Graphics", ostrel::RenderCommandListType::DIRECT);
        WorkloadRenderer::External ext;
        ext.worker = worker.get();
        ext.shaderLibrary = library.get();
        ext.sharedResources = &shared;
        ext.renderTargets = &targets;
        ext.framebufferCache = &framebuffers;
        ext.framebufferManager = &framebufferManager;
        ext.hooks = &hooks;
        // Kept for the tests that rebuild the renderer with further dependencies or hand the same
        // ones on.
        external = ext;
        renderer = std::make_unique<WorkloadRenderer>(ext);
    }

    // The renderer is released before the caches and the worker it draws with, and these before
    // the device, which the base class takes care of last.
    void TearDown() override {
        renderer.reset();
        framebuffers.clear();
        targets.destroyAll();
        worker.reset();
        VulkanDeviceSuite::TearDown();
    }

    // A pair of the colour image at `address`, `width` pixels wide, drawn down to line `height`.
    void addPair(uint32_t address, uint16_t width, uint32_t height) { addPair(workload, address, width, height); }
    static void addPair(Workload& into, uint32_t address, uint16_t width, uint32_t height) {
        into.addFramebufferPair(address, 0, 2, width, 0);
        // The pair just added is the last one counted. Its area is in quarter pixels, so a width
        // of 320 becomes 1280.
        FramebufferPair& pair = into.fbPairs[into.fbPairCount - 1];
        pair.drawArea = FixedRect(0, 0, int32_t(width) * 4, int32_t(height) * 4);
        pair.drawCallCount = 2; // not empty: the next pair does not reuse it
    }

    // Target number 0 draws into the game's own framebuffers; a higher number sends the displayed
    // image to a generated target, counted from 1.
    void draw(const WorkloadInfo& info, uint32_t targetNumber = 0) {
        WorkloadDraw draw;
        draw.parameters = &parameters;
        draw.targetNumber = targetNumber;
        draw.idleGpuMutex = &idleGpuMutex;
        renderer->drawFrame(workload, info, draw);
    }

    RenderTarget* colorTarget(uint32_t address, uint32_t width) {
        // The pixel size of 2 has to agree with the one addPair uses, or the hash finds nothing.
        // The map is searched directly because targets.get would create the missing target, and
        // the tests need to see that it is missing.
        const RenderTargetKey key{address, width, 2, RenderTargetKey::Color};
        auto found = targets.targets.find(key.hash());
        return found != targets.targets.end() ? found->second.get() : nullptr;
    }

    SharedResources shared;
    RenderTargetManager targets;
    RenderFramebufferCache framebuffers;
    FramebufferManager framebufferManager;
    RecordingHooks hooks;
    RenderParameters parameters;
    // Handed to every draw, as the idle work may use the GPU from another thread.
    std::mutex idleGpuMutex;
    Workload workload;
    std::unique_ptr<RenderWorker> worker;
    WorkloadRenderer::External external;
    std::unique_ptr<WorkloadRenderer> renderer;
};

TEST_F(WorkloadRendererOnLavapipe, AnEmptyWorkloadStillSubmitsAndLogsAGpuTime) {
    WorkloadInfo info;
    draw(info);
    EXPECT_EQ(renderer->submittedFrames(), 1u);
    EXPECT_TRUE(renderer->drawnPairs().empty());
    EXPECT_TRUE(targets.targets.empty());
    // Without timestamp support the checks below would say nothing about the renderer, so the test
    // ends here in that case.
    ASSERT_TRUE(device()->getCapabilities().timestampQueries);
    EXPECT_TRUE(renderer->gpuTimeMeasured()) << "both timestamps came back";
    EXPECT_GE(renderer->lastGpuMilliseconds(), 0.0);
    // A loose upper limit for an empty submission, which catches a wrong conversion from ticks to
    // milliseconds.
    EXPECT_LT(renderer->lastGpuMilliseconds(), 1000.0);
    draw(info);
    EXPECT_EQ(renderer->submittedFrames(), 2u);
}

TEST_F(WorkloadRendererOnLavapipe, TheDebuggerLimitDrawsThatManyPairsAfterTheFirst) {
    addPair(0x100000, 320, 240);
    addPair(0x200000, 320, 240);
    workload.fbPairs[1].drawArea = FixedRect(); // nothing drawn: never prepared
    addPair(0x300000, 320, 240);
    addPair(0x400000, 320, 240);
    // Negative limits draw everything, 0 and 1 leave just the first pair, 2 gives pairs 0 and 2,
    // and a limit beyond the last pair has no effect. Pair 1 is absent throughout because its area
    // is empty.
    struct Case {
        int32_t limit;
        std::vector<uint32_t> drawn;
    } cases[] = {{-1, {0, 2, 3}}, {-7, {0, 2, 3}}, {0, {0}}, {1, {0}}, {2, {0, 2}}, {9, {0, 2, 3}}};
    for (const Case& c : cases) {
        // The hooks gather indices over several draws, so they are emptied before each case.
        hooks.starts.clear();
        hooks.ends.clear();
        WorkloadInfo info;
        info.outputHeight = 240;
        info.framebufferPairLimit = c.limit;
        draw(info);
        EXPECT_EQ(renderer->drawnPairs(), c.drawn) << "limit " << c.limit;
        EXPECT_EQ(hooks.starts, c.drawn) << "limit " << c.limit;
        EXPECT_EQ(hooks.ends, c.drawn) << "limit " << c.limit;
    }
    EXPECT_NE(colorTarget(0x100000, 320), nullptr);
    // The targets have gathered over all the cases, some of which draw everything, so a missing
    // target here means that the pair was never prepared.
    EXPECT_EQ(colorTarget(0x200000, 320), nullptr);
    EXPECT_NE(colorTarget(0x400000, 320), nullptr);
}

TEST_F(WorkloadRendererOnLavapipe, PairTargetsTakeTheScaleAndHighResolutionPairsHalfOfIt) {
    parameters.resolutionScale = {2.0f, 2.0f};
    parameters.downsampleMultiplier = 2;
    addPair(0x100000, 320, 240); // the frame's own image
    addPair(0x200000, 320, 480); // twice the output's height
    WorkloadInfo info;
    info.outputHeight = 240;
    // The first pair becomes 640 by 480 at a scale of 2. The second has 480 lines, more than 1.5 *
    // 240 = 360, so its scale is halved to 1, it stays at 320 by 480, and its multiplier goes from
    // 2 to 1.
    draw(info);
    RenderTarget* normal = colorTarget(0x100000, 320);
    RenderTarget* high = colorTarget(0x200000, 320);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_FALSE(normal->isEmpty());
    EXPECT_EQ(normal->width, 640u);
    EXPECT_EQ(normal->height, 480u);
    EXPECT_FLOAT_EQ(normal->resolutionScale.y, 2.0f);
    EXPECT_EQ(normal->downsampleMultiplier, 2u);
    EXPECT_EQ(high->width, 320u);
    EXPECT_EQ(high->height, 480u);
    EXPECT_FLOAT_EQ(high->resolutionScale.x, 1.0f);
    EXPECT_EQ(high->downsampleMultiplier, 1u);
}

TEST_F(WorkloadRendererOnLavapipe, TheDisplayedFramebufferIsTheLastDisplayedPairAndItsFramesGoToGeneratedTargets) {
    addPair(0x100000, 320, 240);
    addPair(0x200000, 64, 64);
    addPair(0x100000, 320, 240); // the same image again: seen once, from the last pair
    hooks.displayedAddress = 0x100000;
    WorkloadInfo info;
    info.outputHeight = 240;
    ASSERT_TRUE(renderer->findDisplayedFramebuffer(workload, info));
    // Pairs 0 and 2 both write the displayed address; the later one counts, because it holds the
    // finished image.
    EXPECT_EQ(renderer->displayedFramebuffer().pairIndex, 2u);
    EXPECT_EQ(renderer->displayedFramebuffer().width, 320u);

    // The target has to exist before a frame with a target number is drawn: number 1 uses the
    // first entry of the list.
    renderer->ensureGeneratedTargets(1);
    ASSERT_EQ(shared.generatedTargets.size(), 1u);
    draw(info, 1);
    {
        std::lock_guard lock(shared.renderTargetMutex);
        // Each address is listed once, although two pairs write the first one.
        EXPECT_EQ(shared.workloadFramebufferAddresses, (std::vector<uint32_t>{0x100000, 0x200000}));
    }
    // Single-sampled: the generated target stood in for the displayed image during the frame.
    EXPECT_FALSE(shared.generatedTargets[0]->isEmpty());
    EXPECT_EQ(shared.generatedTargets[0]->width, 320u);
    EXPECT_EQ(colorTarget(0x100000, 320), nullptr) << "the game's own target was not drawn";
    // The replacement lasts for that frame alone. Were it left in place, the next draw would go to
    // the generated target instead of the game's own.
    EXPECT_TRUE(targets.overrides.empty());

    draw(info); // the frame the game's framebuffer gets
    EXPECT_NE(colorTarget(0x100000, 320), nullptr);

    // Another displayed image takes the generated targets over.
    hooks.displayedAddress = 0x200000;
    ASSERT_TRUE(renderer->findDisplayedFramebuffer(workload, info));
    // Asking for one more target adds the second and also moves the first over to the new address,
    // so that both belong to the image now displayed.
    renderer->ensureGeneratedTargets(2);
    ASSERT_EQ(shared.generatedTargets.size(), 2u);
    EXPECT_EQ(shared.generatedTargets[0]->address, 0x200000u);
    EXPECT_EQ(shared.generatedTargets[1]->address, 0x200000u);
}

// What the present thread chooses from: every image a drawn pair wrote, at the width and pixel
// size it was drawn with and the kind of its last use, and the framebuffer the workload displays.
TEST_F(WorkloadRendererOnLavapipe, TheDrawnImagesAreRecordedForThePresentThread) {
    addPair(0x100000, 320, 240);
    // The pair also writes a depth image, which has to get a record of its own with the pair's
    // width and pixel size.
    workload.fbPairs[0].depthAddress = 0x180000;
    workload.fbPairs[0].depthWrite = 1;
    addPair(0x200000, 64, 32);
    hooks.displayedAddress = 0x100000;
    WorkloadInfo info;
    ASSERT_TRUE(renderer->findDisplayedFramebuffer(workload, info));
    draw(info);
    std::unique_lock lock(shared.renderTargetMutex);
    EXPECT_EQ(shared.designatedAddress, 0x100000u);
    struct Expected {
        uint32_t address, width, siz, height, kind;
    } expected[] = {
        {0x100000, 320, 2, 240, RenderTargetKey::Color},
        {0x180000, 320, 2, 240, RenderTargetKey::Depth},
        {0x200000, 64, 2, 32, RenderTargetKey::Color},
    };
    // Three images from two pairs: two colour images and one depth image.
    ASSERT_EQ(shared.framebufferManager.framebufferCount(), 3u);
    for (const Expected& e : expected) {
        const Framebuffer* fb = shared.framebufferManager.find(e.address);
        ASSERT_NE(fb, nullptr) << std::hex << e.address;
        EXPECT_EQ(fb->width, e.width);
        EXPECT_EQ(fb->siz, e.siz);
        EXPECT_EQ(fb->height, e.height);
        EXPECT_EQ(fb->lastUseKind, e.kind);
    }
    // Released before the next draw, which publishes its records under the same mutex.
    lock.unlock();

    // When no pair is displayed, the earlier address must not linger: the next draw puts 0 in its
    // place.
    hooks.displayedAddress = 0x300000; // no pair of the workload
    ASSERT_FALSE(renderer->findDisplayedFramebuffer(workload, info));
    draw(info);
    lock.lock();
    EXPECT_EQ(shared.designatedAddress, 0u);
}

// The present thread shows an image the workload last drew as depth from its depth target's
// contents, read as the console reads the same bits as colour.
TEST_F(WorkloadRendererOnLavapipe, AnImageLastDrawnAsDepthIsShownFromItsDepthTarget) {
    constexpr uint32_t A = 0x100000, Width = 320, Height = 240;
    ostrel::RenderCommandList& list = *worker->commandList;
    for (const uint32_t kind : {uint32_t(RenderTargetKey::Color), uint32_t(RenderTargetKey::Depth)}) {
        SCOPED_TRACE(kind == RenderTargetKey::Depth ? "last drawn as depth" : "last drawn as colour");
        targets.destroyAll();
        // Both passes create the depth target and no colour target. The recorded kind is all that
        // differs, so it alone decides what is shown.
        RenderTarget& kept = targets.get({A, Width, 2, RenderTargetKey::Depth});
        list.begin();
        kept.resize(*worker, Width, Height);
        ASSERT_FALSE(kept.isEmpty());
        kept.clearDepth(*worker); // the farthest depth, 0xFFFC as a console depth word
        // The clear is finished on the GPU before the same list is begun again for the conversion.
        list.end();
        worker->execute();
        worker->wait();
        Framebuffer& record = shared.framebufferManager.get(A, 2, Width, Height);
        record.lastUseKind = kind;

        RenderTargetPresentSources sources(shared, targets);
        sources.chooseByRecords(shared.framebufferManager, *library);
        Present slot;
        slot.viRegisters = lumo_test::ntsc320x240();
        // The scan-out starts one line into the image: 320 pixels of 2 bytes are 640 bytes, which
        // gives 0x100280. The image still has to be found by its start at 0x100000.
        slot.viRegisters.ORIGIN = A + Width * 2;
        list.begin();
        // Choosing the source may record a conversion, so it happens while the list is open.
        sources.chooseSource(slot, *worker);
        const PresentTarget shown = sources.target(slot, PresentFrame{});
        if (kind == RenderTargetKey::Color) {
            // Even with nothing to show, the list has to be closed and run, because the next pass
            // begins it again.
            list.end();
            worker->execute();
            worker->wait();
            EXPECT_EQ(shown.target, nullptr) << "a colour image without a colour target has nothing to show";
            continue;
        }
        ASSERT_NE(shown.target, nullptr);
        ASSERT_EQ(shown.target->width, Width);
        ASSERT_EQ(shown.target->height, Height);
        const uint64_t size = uint64_t(Width) * Height * 4;
        auto buffer = ostrel::vktest::makeBuffer(*device(), size, ostrel::RenderHeapType::READBACK, 0);
        // Recorded into the same list after the conversion, so the copy reads its result. The
        // buffer is mapped only after the wait, when the copy has finished.
        ostrel::vktest::recordReadback(list, shown.target->texture.get(), buffer.get(),
                                       ostrel::RenderFormat::R8G8B8A8_UNORM, Width, Height);
        list.end();
        worker->execute();
        worker->wait();
        const auto* pixels = static_cast<const uint8_t*>(buffer->map());
        uint32_t wrong = 0;
        for (uint64_t i = 0; i < size; i += 4) {
            // 0xFFFC splits into 31, 31, 30 and 0. Widened to eight bits by repeating the upper
            // bits, 31 becomes 255 and 30 becomes 240 + 7 = 247; the alpha bit stays 0. A pixel
            // counts once, however many of its channels differ.
            wrong += pixels[i] != 255 || pixels[i + 1] != 255 || pixels[i + 2] != 247 || pixels[i + 3] != 0;
        }
        // Made into text before the unmap, after which the pointer may no longer be read.
        const std::string first = std::to_string(pixels[0]) + " " + std::to_string(pixels[1]) + " " +
                                  std::to_string(pixels[2]) + " " + std::to_string(pixels[3]);
        buffer->unmap();
        EXPECT_EQ(wrong, 0u) << "the first is " << first << ", not 0xFFFC as RGBA 5551 (31, 31, 30, 0)";
    }
}

TEST_F(WorkloadRendererOnLavapipe, AMultisamplingChangeRebuildsTheTargets) {
    addPair(0x100000, 320, 240);
    WorkloadInfo info;
    draw(info);
    ASSERT_NE(colorTarget(0x100000, 320), nullptr);
    // Added by hand, since a plain draw makes no generated target and the change has to be seen
    // dropping one.
    shared.generatedTargets.push_back(
        std::make_unique<RenderTarget>(0x100000, RenderTargetKey::Color, ostrel::RenderMultisampling{}, false));
    ostrel::RenderMultisampling four;
    four.sampleCount = 4;
    renderer->updateMultisampling(four);
    EXPECT_TRUE(targets.targets.empty());
    EXPECT_TRUE(shared.generatedTargets.empty());
    EXPECT_TRUE(renderer->multisampled());
    // Lavapipe has no sample locations: the frame goes back to one sample for its draws.
    renderer->updateMultisampling(ostrel::RenderMultisampling{});
    EXPECT_FALSE(renderer->multisampled());
    // The change itself leaves the manager empty; the targets come back when the next frame needs
    // them.
    draw(info);
    EXPECT_NE(colorTarget(0x100000, 320), nullptr);
}

TEST_F(WorkloadRendererOnLavapipe, InterpolatedFramesRecordWithoutValidationMessages) {
    // Two consecutive game frames with a moving camera and a moving, id-grouped transform of three
    // vertices; their arrays go to the GPU as the frame state's submission sends them.
    auto ring = std::make_unique<std::array<Workload, 4>>();
    BufferUploader uploader(device());
    DrawDescriptorSets drawSets(*device());
    // Two of the four slots are used. From one to the other the camera moves by 0.1 and the
    // transform by 0.2, small steps under the same id, so both frames can be matched.
    for (uint32_t slot = 0; slot < 2; slot++) {
        interpolation_test::SceneBuilder b((*ring)[slot]);
        TransformGroup g = interpolation_test::group(7);
        g.ordering = 0;
        g.position = 1;
        const uint32_t gi = b.addGroup(g);
        const uint32_t camera =
            b.addCamera(interpolation_test::translation(0.1f * float(slot), 0, 0), interpolation_test::perspective());
        b.addWorld(interpolation_test::translation(0.2f * float(slot), 0, 0), gi, {{0, 0, -2}, {1, 0, -2}, {0, 1, -2}});
        b.addPair(0x100000, 320);
        b.pair().drawArea = FixedRect(0, 0, 320 * 4, 240 * 4);
        b.addProjection(camera);
        (*ring)[slot].submitUploads(device(), uploader);
        (*ring)[slot].ensureOutputBuffers(device());
    }
    WorkloadRenderer::External ext = external;
    ext.drawDescriptorSets = &drawSets;
    ext.uploaders = {&uploader};
    // The old renderer is destroyed before its replacement is built on the same worker and caches.
    renderer.reset();
    renderer = std::make_unique<WorkloadRenderer>(ext);

    parameters.targetRate = 60;
    // A scale other than 1 makes the renderer prepare the view-projections itself, so that path is
    // recorded under the validation layers too.
    parameters.aspectScale = 1.25f;
    WorkloadInfo info;
    info.outputHeight = 240;
    const struct {
        uint32_t slot;
        float2 weights;
    } frames[] = {{0, {0.0f, 0.5f}}, {0, {0.5f, 1.0f}}, {1, {0.0f, 0.5f}}, {1, {0.5f, 1.0f}}};
    for (const auto& frame : frames) {
        // A workload is begun once, before its first output frame, which is the one with a
        // previous weight of 0. Beginning it again for the second frame would make it its own
        // predecessor.
        if (frame.weights.x == 0.0f) renderer->beginWorkload(std::span<Workload>(*ring), frame.slot, info, parameters);
        WorkloadDraw draw;
        draw.workloadIndex = frame.slot;
        draw.weights = frame.weights;
        draw.parameters = &parameters;
        draw.idleGpuMutex = &idleGpuMutex;
        renderer->drawFrame((*ring)[frame.slot], info, draw);
        // Slot 0 has no predecessor and still submits the same two sets as slot 1.
        EXPECT_EQ(renderer->submittedSets(),
                  (std::vector<UploadSet::Kind>{UploadSet::WorldTransforms, UploadSet::ViewProjTransforms}));
        EXPECT_EQ(drawSets.processCB.vertexCount, 3u) << "every vertex, at every frame";
        EXPECT_FLOAT_EQ(drawSets.processCB.curFrameWeight, frame.weights.y);
    }
    EXPECT_TRUE(renderer->lastMatch().matched);
    EXPECT_EQ(renderer->currentFrameRecord().workloadMatches[1].worldRecords.at(1).matched, 1);
    // The last frame has a current weight of 1, so the transform arrives at slot 1's own position,
    // 0.2.
    EXPECT_NEAR((*ring)[1].drawData.interpWorldTransforms.at(1)[3][0], 0.2f, 1e-5f);
    EXPECT_EQ(renderer->submittedFrames(), 4u);
    EXPECT_EQ(renderer->drawnPairs(), std::vector<uint32_t>{0});
    EXPECT_TRUE(renderer->gpuTimeMeasured());
    EXPECT_EQ(validationErrors(), 0u);
    renderer.reset(); // before the uploader and the descriptor sets it records with
}

TEST_F(WorkloadRendererOnLavapipe, TheQueueDrivesItAndTheIdleThreadSharesItsWorker) {
    {
        std::lock_guard lock(shared.configurationMutex);
        shared.userConfiguration.idleWorkActive = true;
        shared.userConfigurationChanged = true; // starts the idle thread's work
    }
    WorkloadQueue queue;
    WorkloadQueue::External ext;
    // The fixture's renderer is the processor, so the queue's thread and its idle thread both
    // reach the one worker it holds.
    ext.processor = renderer.get();
    ext.sharedResources = &shared;
    ext.waitForPresentId = [](uint64_t) { return true; };
    for (uint64_t id = 1; id <= 3; ++id) {
        // Pair and info go into the slot at the write cursor, which the queue does not take until
        // advanceCursor hands it over.
        addPair(queue.workload(queue.writeCursorValue()), 0x100000, 320, 240);
        WorkloadInfo& info = queue.info(queue.writeCursorValue());
        info.workloadId = id;
        info.presentId = id;
        info.outputWidth = 320;
        info.outputHeight = 240;
        // The threads start once the first slot has been filled; the later slots are filled while
        // they run.
        if (id == 1) {
            ASSERT_TRUE(queue.setup(ext));
        }
        ASSERT_TRUE(queue.advanceCursor());
    }
    ASSERT_TRUE(queue.waitForWorkloadId(3));
    queue.waitForIdle();
    EXPECT_TRUE(queue.idleActive());
    queue.requestStop();
    // After the join no thread of the queue touches the renderer, so its counters and targets can
    // be read without a lock.
    queue.join();
    EXPECT_EQ(renderer->submittedFrames(), 3u);
    EXPECT_NE(colorTarget(0x100000, 320), nullptr);
}

} // namespace
} // namespace Lumo
