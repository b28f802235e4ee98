// Pair drawing on lavapipe with the validation layers: the depth switches of decals and a vertex
// depth test's dispatch between draws, recorded as valid Vulkan. The depth target is read back
// where the draws decide its values.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "lavapipe_frame_support.h"
#include "lumo/buffer_uploader.h"
#include "lumo/color_helpers.h"
#include "lumo/framebuffer_renderer.h"
#include "lumo/workload.h"

namespace {

using namespace Lumo;
using namespace ostrel;
using lumo_test::ShadeCombineH;
using lumo_test::ShadeCombineL;

constexpr uint32_t Width = 32;
constexpr uint32_t Height = 32;
constexpr uint32_t FillCycle = 3u << 20;
constexpr uint32_t DepthTest = 0x10;
constexpr uint32_t DepthWrite = 0x20;
constexpr uint32_t Decal = 0xC00;

class PairDrawingOnLavapipe : public lumo_test::FrameRendererSuite {
protected:
    PairDrawingOnLavapipe() : FrameRendererSuite(0) {}

    static DrawCall drawCall(uint32_t id, uint32_t otherModeL, uint32_t otherModeH, uint32_t triangles) {
        DrawCall d;
        d.id = id;
        d.otherModeL = otherModeL;
        d.otherModeH = otherModeH;
        d.triangleCount = triangles;
        d.shaderDesc = {ShadeCombineL, ShadeCombineH, otherModeL, otherModeH, 0};
        d.scissor = FixedRect(0, 0, Width * 4, Height * 4);
        d.rect = d.scissor;
        d.scissorLeftOrigin = d.scissorRightOrigin = 2048;
        return d;
    }

    static void add(Workload& workload, uint32_t projectionType, const DrawCall& d) {
        FramebufferPair& pair = workload.fbPairs[0];
        if (!pair.lastProjectionMatches(0, projectionType)) pair.addProjection(0, projectionType);
        pair.addDrawCall(d);
        workload.drawData.rdpParams.emplace_back();
        workload.drawData.renderParams.push_back(d.shaderDesc);
        workload.drawCallCount++;
    }

    // One RDP triangle over the whole target at depth z (console pixels).
    static void pushTriangle(Workload& workload, float z) {
        DrawData& data = workload.drawData;
        const float corners[3][2] = {{0.0f, 0.0f}, {2.0f * Width, 0.0f}, {0.0f, 2.0f * Height}};
        for (const auto& c : corners) {
            data.rawPosFloats.insert(data.rawPosFloats.end(), {c[0], c[1], z, 1.0f});
            data.rawTcFloats.insert(data.rawTcFloats.end(), {0.0f, 0.0f});
            data.rawColFloats.insert(data.rawColFloats.end(), {1.0f, 1.0f, 1.0f, 1.0f});
        }
    }

    // The frame of one pair: a depth fill, a depth-writing triangle at 0.25, a decal, a vertex depth
    // test with one draw from its output, and a depth-writing triangle at 0.75 that fails the test.
    void fillWorkload(Workload& workload) {
        workload.reset();
        workload.addFramebufferPair(0x100000, 0, 2, Width, 0x200000);
        FramebufferPair& pair = workload.fbPairs[0];
        pair.drawArea = FixedRect(0, 0, Width * 4, Height * 4);
        DrawData& data = workload.drawData;
        RSPViewport& viewport = data.viewports[0];
        viewport.scale = {Width / 2.0f, Height / 2.0f, 1.0f};
        viewport.translate = {Width / 2.0f, Height / 2.0f, 0.0f};
        data.viewportOrigins[0] = 2048;

        DrawCall fill = drawCall(0, 0, FillCycle, 2);
        fill.fillColor = 0xFFFC; // the far plane
        add(workload, Projection::Rectangles, fill);

        DrawCall near = drawCall(1, DepthTest | DepthWrite, 0, 1);
        near.rawVertexStart = 0;
        pushTriangle(workload, 0.25f);
        add(workload, Projection::Triangles, near);
        DrawCall decal = drawCall(2, DepthTest | Decal, 0, 1);
        decal.rawVertexStart = 0;
        add(workload, Projection::Triangles, decal);

        // Three RSP vertices and their triangle; the test collapses or copies it.
        data.worldIndices.assign(3, 0);
        data.faceIndices = {0, 1, 2, 0, 0, 0, 0, 1, 2};
        DrawCall open = drawCall(3, 0, 0, 1);
        open.extendedFlags[3] = 1;
        open.extendedValue = 0;
        open.faceIndicesStart = 3;
        add(workload, Projection::Perspective, open);
        DrawCall tested = drawCall(4, DepthTest | DepthWrite, 0, 1);
        tested.faceIndicesStart = 6;
        add(workload, Projection::Perspective, tested);
        DrawCall close = drawCall(5, 0, 0, 1);
        close.extendedFlags[3] = 2;
        add(workload, Projection::Perspective, close);

        DrawCall far = drawCall(6, DepthTest | DepthWrite, 0, 1);
        far.rawVertexStart = 3;
        pushTriangle(workload, 0.75f);
        add(workload, Projection::Triangles, far);
        workload.indexCount = 3;
        workload.setUploadRangeEnds();
    }

    // One rendering pass of the pair into fresh targets; the depth target's values. A depth-only
    // pair draws into the depth target alone (its framebuffer writes colour into the dummy).
    std::vector<float> drawFrame(bool depthOnly = false) {
        RenderDevice& d = *device();
        auto workload = std::make_unique<Workload>();
        fillWorkload(*workload);
        BufferUploader workloadUploader(&d);
        workload->submitUploads(&d, workloadUploader);
        workload->ensureOutputBuffers(&d);

        RenderCommandList& list = *worker->commandList;
        list.begin();
        lumo_test::PairTargets targets(*worker, multisampling, Width, Height);
        RenderFramebufferCache framebuffers;
        const RenderFramebufferCache::Entry* entry =
            framebuffers.get(d, depthOnly ? nullptr : &targets.color, &targets.depth);
        EXPECT_NE(entry, nullptr);
        if (entry == nullptr) return {};

        FramebufferRenderer renderer(worker.get(), library.get());
        renderer.beginFrame(worker.get(), 0, 1.0f, multisampling);
        FramebufferRenderer::DrawParams params;
        params.worker = worker.get();
        params.framebuffer = entry;
        params.workload = workload.get();
        params.nativeWidth = Width;
        params.targetWidth = Width;
        params.targetHeight = Height;
        params.rasterShaderCache = rasterCache.get();
        params.ubershadersOnly = 1;
        // The RSP vertices the test and its draw read, as the vertex pass would have left them: one
        // point behind everything, so the triangle covers nothing whatever the test decides.
        const float positions[3][4] = {
            {-1.0f, -1.0f, 0.9f, 1.0f}, {-1.0f, -1.0f, 0.9f, 1.0f}, {-1.0f, -1.0f, 0.9f, 1.0f}};
        auto positionSource = vktest::makeFilledBuffer(d, positions, sizeof(positions), 0);
        RenderBuffer* screenPos = workload->outputBuffers[Workload::ScreenPos].buffer.get();
        const RenderBufferBarrier toWrite{screenPos, RenderBufferAccess::WRITE};
        list.barriers(RenderBarrierStage::COPY, &toWrite, 1, nullptr, 0);
        list.copyBufferRegion({screenPos, 0}, {positionSource.get(), 0}, sizeof(positions));
        const RenderBufferBarrier toRead{screenPos, RenderBufferAccess::READ};
        list.barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, &toRead, 1, nullptr, 0);

        renderer.recordFramebufferPair(params);
        renderer.uploadFrameData(worker.get(), *workload);
        renderer.recordUploads(worker.get(), {&workloadUploader}, nullptr, nullptr, workload.get());
        renderer.drawFramebufferPair(worker.get(), 0);

        return lumo_test::readBackAndRun<float>(*worker, targets.depth.texture.get(), RenderTarget::depthBufferFormat(),
                                                Width, Height, [&] { renderer.waitForUploads(); });
    }
};

TEST_F(PairDrawingOnLavapipe, DecalsAndAVertexDepthTestSwitchTheDepthValidly) {
    for (const bool depthOnly : {false, true}) {
        SCOPED_TRACE(depthOnly ? "depth-only pair" : "colour and depth pair");
        const uint32_t errorsBefore = validationErrors();
        const std::vector<float> depth = drawFrame(depthOnly);
        ASSERT_EQ(depth.size(), size_t(Width) * Height);
        // The near triangle covers every pixel; the far one fails the depth test everywhere.
        EXPECT_FLOAT_EQ(depth[0], 0.25f);
        EXPECT_FLOAT_EQ(depth[size_t(Height / 2) * Width + Width / 2], 0.25f);
        EXPECT_EQ(validationErrors(), errorsBefore);
    }
}

} // namespace
