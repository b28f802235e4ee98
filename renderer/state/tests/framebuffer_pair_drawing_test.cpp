// Tests of the framebuffer renderer's pair drawing against the recording device: the recorded call
// sequences are the assertions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framebuffer_pair_fixture.h"
#include "lumo/color_helpers.h"
#include "lumo/framebuffer_renderer.h"

namespace {

using lumo_test::describeCalls;
using lumo_test::FramebufferPairFixture;
using Calls = std::vector<std::string>;

// Local names for the fixture's draw flags. The tests combine them with | to choose how a draw
// uses the depth target.
constexpr uint32_t DepthTest = FramebufferPairFixture::DepthTest;
constexpr uint32_t DepthWrite = FramebufferPairFixture::DepthWrite;
constexpr uint32_t Decal = FramebufferPairFixture::Decal;

// What a pair with both targets records before anything else: the targets are made writable, then
// bound. A pair without a colour target starts with a different barrier and spells it out itself.
const Calls pairStart = {"barriers(graphics color:colorWrite depth:depthWrite)", "setFramebuffer(framebuffer)"};
const Calls bindState = {"setGraphicsPipelineLayout(rasterLayout)", "setGraphicsDescriptorSet(drawBufferSet, 0)",
                         "setGraphicsDescriptorSet(textureSet, 1)", "setGraphicsDescriptorSet(textureSet, 2)",
                         "setGraphicsDescriptorSet(noDepthSet, 3)", "setViewports"};

// Joins the pieces in order into one flat list, so that a test can compare the whole recorded
// sequence and an extra or missing call fails it.
Calls concat(std::initializer_list<Calls> parts) {
    Calls out;
    for (const Calls& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::string uberName(uint32_t index) { return "setPipeline(uber" + std::to_string(index) + ")"; }

// A decal samples the depth that the draw before it wrote, and a target can't be sampled while it
// is bound for writing. Barrier, framebuffer and set 3 therefore change together before the decal,
// and all three change back for the next write.
TEST(FramebufferPairDrawing, ADecalAfterADepthWriteReadsTheDepthAndTheNextWriteSwitchesBack) {
    FramebufferPairFixture f;
    f.addDrawCall(Lumo::Projection::Triangles, DepthTest | DepthWrite, 0, 1).rawVertexStart = 0;
    // Two triangles starting at vertex 3 cover vertices 3 to 8, so the third call starts at 9.
    // Distinct starts and counts make a swapped or merged draw visible in the recorded text.
    f.addDrawCall(Lumo::Projection::Triangles, DepthTest | Decal, 0, 2).rawVertexStart = 3;
    f.addDrawCall(Lumo::Projection::Triangles, DepthTest | DepthWrite, 0, 1).rawVertexStart = 9;
    f.record();
    f.draw();
    // Pipelines by depth test + 2 x depth write: 3 for the writes; a decal tests nothing itself.
    EXPECT_EQ(describeCalls(f), concat({pairStart,
                                        bindState,
                                        {"setVertexBuffers", "setScissors", uberName(3), "setGraphicsPushConstants",
                                         "drawInstanced(3 from 0)"},
                                        {"barriers(graphics depth:depthRead)", "setFramebuffer(readOnlyFramebuffer)",
                                         "setGraphicsDescriptorSet(depthSet, 3)", uberName(0),
                                         "setGraphicsPushConstants", "drawInstanced(6 from 3)"},
                                        {"barriers(graphics depth:depthWrite)", "setFramebuffer(framebuffer)",
                                         "setGraphicsDescriptorSet(noDepthSet, 3)", uberName(3),
                                         "setGraphicsPushConstants", "drawInstanced(3 from 9)"}}));
    // Both targets must be flagged as written, even though the pair had its depth target read-only
    // for a while.
    EXPECT_TRUE(f.color.modified);
    EXPECT_TRUE(f.depth.modified);

    // The push constants carry the instance index and its screen transform.
    ASSERT_EQ(f.list().pushConstants.size(), 3u);
    Lumo::RasterParams constants;
    // The recorded constants are plain bytes, so they are copied into the struct instead of being
    // read through a cast pointer. Index 2 is the last of the three draws.
    std::memcpy(&constants, f.list().pushConstants[2].data(), sizeof(constants));
    EXPECT_EQ(constants.renderIndex, 2u);
    EXPECT_EQ(constants.padding0, 0u);
    EXPECT_EQ(constants.screenScale, f.renderer->instances[2].screenScale);
    EXPECT_EQ(constants.screenOffset, f.renderer->instances[2].screenOffset);
}

// Noise is added after blending by drawing the same geometry again with other pipelines. The
// negative setting needs one more pass, the other needs two, and the following draw without noise
// brings the totals to three and four.
TEST(FramebufferPairDrawing, PostBlendNoiseDrawsTwiceOrThreeTimes) {
    struct Case {
        const char* name;
        bool negative;
        Calls pipelines;
    } cases[] = {
        {"negative: the draw, then the negative pass", true, {"uber0", "noise3", "uber0"}},
        {"positive: the draw, then the adding and the subtracting pass", false, {"uber0", "noise1", "noise2", "uber0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferPairFixture f;
        f.params.postBlendNoise = 1;
        f.params.postBlendNoiseNegative = c.negative ? 1 : 0;
        // The first draw asks for noise through its third argument. The second passes 0 there and
        // must stay a single draw although the pair's parameters still have noise switched on.
        f.addDrawCall(Lumo::Projection::Rectangles, 0, 0x80, 2);
        f.addDrawCall(Lumo::Projection::Rectangles, 0, 0, 2); // same pipeline, no noise
        f.record();
        f.draw();
        // Here every draw binds a pipeline of its own, so the number of draws equals the length of
        // the expected pipeline list.
        EXPECT_EQ(f.list().count("drawInstanced"), c.pipelines.size());
        Calls pipelines;
        for (const std::string& call : describeCalls(f)) {
            // Keeps the name between the brackets: the prefix has 12 characters and the closing
            // bracket is one more, so "setPipeline(uber0)" gives "uber0".
            if (call.rfind("setPipeline(", 0) == 0) pipelines.push_back(call.substr(12, call.size() - 13));
        }
        EXPECT_EQ(pipelines, c.pipelines) << "after the noise passes the next draw selects its pipeline again";
    }
}

// Without a colour target a fill clears the depth instead, and a clear needs no pipeline state.
// The binding has to wait for the first real draw and must not be taken as done because a call was
// already handled.
TEST(FramebufferPairDrawing, ADepthOnlyPairBindsItsStateBeforeItsFirstDraw) {
    FramebufferPairFixture f;
    f.entry.colorTarget = nullptr;
    Lumo::DrawCall& fill = f.addDrawCall(Lumo::Projection::Rectangles, 0, FramebufferPairFixture::FillCycle, 2);
    fill.fillColor = 0xFFFC;
    f.addDrawCall(Lumo::Projection::Triangles, DepthTest | DepthWrite, 0, 1);
    f.record();
    f.draw();
    // The fill clears the depth target (the whole of it: no rectangles) before anything is bound;
    // the draw then has the layout, the sets and the viewport.
    EXPECT_EQ(
        describeCalls(f),
        concat(
            {{"barriers(graphics depth:depthWrite)", "setFramebuffer(framebuffer)", "clearDepthStencil(0 rects)"},
             bindState,
             {"setVertexBuffers", "setScissors", uberName(3), "setGraphicsPushConstants", "drawInstanced(3 from 0)"}}));
    // The fill colour's 16-bit value is read as a depth value and converted, since the depth
    // target is cleared with a float.
    EXPECT_FLOAT_EQ(f.list().clearValues[0][0], Lumo::depth16ToFloat(0xFFFC));
}

// With no draw to follow the fill, layout, sets and viewport would be recorded for nothing. The
// clear must still happen.
TEST(FramebufferPairDrawing, AFillsOnlyDepthPairBindsNothing) {
    FramebufferPairFixture f;
    f.entry.colorTarget = nullptr;
    f.addDrawCall(Lumo::Projection::Rectangles, 0, FramebufferPairFixture::FillCycle, 2);
    f.record();
    f.draw();
    EXPECT_EQ(f.list().count("setGraphicsPipelineLayout"), 0u);
    EXPECT_EQ(f.list().count("clearDepthStencil"), 1u);
}

// Rectangles come in quarter pixels and the target is 960 × 480, three times 320 and twice 240. In
// the second case a left edge of 160 is pixel 40 and becomes 120, and a bottom edge of 240 is
// pixel 60 and becomes 120.
TEST(FramebufferPairDrawing, FillsClearTheWholeTargetWithoutRectanglesAndStayInsideIt) {
    struct Case {
        const char* name;
        Lumo::FixedRect rect;
        size_t rects;
        ostrel::RenderRect expected;
    } cases[] = {
        {"whole target", {0, 0, 1280, 960}, 0, {}},
        {"part", {160, 80, 400, 240}, 1, {120, 40, 300, 120}},
        {"past the edges: clamped", {-400, -400, 2000, 2000}, 1, {0, 0, 960, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferPairFixture f;
        f.addDrawCall(Lumo::Projection::Rectangles, 0, FramebufferPairFixture::FillCycle, 2).rect = c.rect;
        f.record();
        f.draw();
        ASSERT_EQ(f.list().count("clearColor"), 1u);
        // A fill that matches the target exactly is recorded as a clear without rectangles. The
        // oversized one is clamped to the full target but still keeps its rectangle.
        ASSERT_EQ(f.list().clearRects[0].size(), c.rects);
        if (c.rects == 1) {
            const ostrel::RenderRect& r = f.list().clearRects[0][0];
            EXPECT_EQ(r.left, c.expected.left);
            EXPECT_EQ(r.top, c.expected.top);
            EXPECT_EQ(r.right, c.expected.right);
            EXPECT_EQ(r.bottom, c.expected.bottom);
        }
    }
}

// The compute pass tests vertices against the depth drawn so far and writes the indices that the
// following draw uses. The depth must be read-only during the dispatch, and the output indices
// need a barrier on either side of it: write before, read after.
TEST(FramebufferPairDrawing, AVertexDepthTestDispatchesAgainstTheReadOnlyDepthAndRebindsTheDrawState) {
    FramebufferPairFixture f;
    f.addDrawCall(Lumo::Projection::Perspective, DepthTest | DepthWrite, 0, 1);
    Lumo::DrawCall& open = f.addDrawCall(Lumo::Projection::Perspective, 0, 0, 1);
    // This call opens the test. It records the dispatch and no draw of its own, which is why three
    // calls give two indexed draws.
    open.extendedFlags[3] = 1;
    // The source indices start at 6, yet the expected draw starts at 0, because it reads the
    // output buffer of the test and not the original index buffer.
    f.addDrawCall(Lumo::Projection::Perspective, DepthTest | DepthWrite, 0, 2).faceIndicesStart = 6;
    f.record();
    f.draw();
    EXPECT_EQ(
        describeCalls(f),
        concat({pairStart,
                bindState,
                {"setVertexBuffers", "setIndexBuffer", "setScissors", uberName(3), "setGraphicsPushConstants",
                 "drawIndexedInstanced(3 from 0)"},
                {"barriers(graphics depth:depthRead)", "setFramebuffer(readOnlyFramebuffer)",
                 "setGraphicsDescriptorSet(depthSet, 3)", "barriers(compute testIndices:write)",
                 "setPipeline(vertexTest)", "setComputePipelineLayout(vertexTestLayout)", "setComputePushConstants",
                 "setComputeDescriptorSet(vertexTestSet, 0)", "setComputeDescriptorSet(depthSet, 1)", "dispatch(1,1,1)",
                 "barriers(graphics testIndices:read)"},
                // The state again, now with the depth read-only; the write switches it back.
                {"setGraphicsPipelineLayout(rasterLayout)", "setGraphicsDescriptorSet(drawBufferSet, 0)",
                 "setGraphicsDescriptorSet(textureSet, 1)", "setGraphicsDescriptorSet(textureSet, 2)",
                 "setGraphicsDescriptorSet(depthSet, 3)", "setViewports"},
                {"setVertexBuffers", "setIndexBuffer", "barriers(graphics depth:depthWrite)",
                 "setFramebuffer(framebuffer)", "setGraphicsDescriptorSet(noDepthSet, 3)", "setScissors", uberName(3),
                 "setGraphicsPushConstants", "drawIndexedInstanced(6 from 0)"}}));
    EXPECT_EQ(f.list().indexBuffers[1].buffer.ref, f.renderer->indexViews[1].buffer.ref)
        << "the run draws from the test's output indices";
}

// Each draw is still recorded on its own, but state is set again only where it differs from the
// last. The switch to rectangles changes the vertex buffers alone, and neither kind of draw here
// uses an index buffer.
TEST(FramebufferPairDrawing, RedundantStateIsNotRecordedAgain) {
    FramebufferPairFixture f;
    for (int i = 0; i < 4; i++) f.addDrawCall(Lumo::Projection::Triangles, DepthTest | DepthWrite, 0, 1);
    f.addDrawCall(Lumo::Projection::Rectangles, DepthTest | DepthWrite, 0, 2);
    f.record();
    f.draw();
    EXPECT_EQ(f.list().count("drawInstanced"), 5u);
    EXPECT_EQ(f.list().count("setVertexBuffers"), 2u) << "once for triangles, once for rectangles";
    EXPECT_EQ(f.list().count("setPipeline"), 1u);
    EXPECT_EQ(f.list().count("setScissors"), 1u);
    EXPECT_EQ(f.list().count("setIndexBuffer"), 0u);
}

// Three draws are skipped for three different reasons while the rest of the pair goes on. The
// third would need six vertices from 4092 on, up to 4098, which is two more than the buffer holds.
TEST(FramebufferPairDrawing, AnEmptyScissorAMissingPipelineOrARangePastTheBuffersDrawsNothing) {
    FramebufferPairFixture f;
    // Left and right are both 400, so the scissor has a height but no width.
    f.addDrawCall(Lumo::Projection::Triangles).scissor = Lumo::FixedRect(400, 0, 400, 960);
    f.addDrawCall(Lumo::Projection::Rectangles);
    f.addDrawCall(Lumo::Projection::Rectangles, 0, 0, 2).rawVertexStart = 4092; // 4096 vertices uploaded
    f.record();
    // Cleared after recording, so the null pipeline is met while drawing and has to be checked
    // there.
    f.renderer->instances[1].payload.draw.pipeline = nullptr; // as when the driver refused it
    testing::internal::CaptureStderr();
    f.draw();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.list().count("drawInstanced"), 0u);
    EXPECT_EQ(f.list().count("setVertexBuffers"), 2u) << "the buffers were still bound";
    // One line per reason, once per run of the program (an earlier test may have said it).
    EXPECT_LE(std::count(errors.begin(), errors.end(), '\n'), 2);
}

// The zero width must be noticed before the viewport is recorded, so both the viewport and the
// draw are absent.
TEST(FramebufferPairDrawing, APairOfNoWidthRecordsNoDraw) {
    FramebufferPairFixture f;
    f.params.nativeWidth = 0; // a viewport of width 0 is invalid
    f.addDrawCall(Lumo::Projection::Triangles);
    f.record();
    testing::internal::CaptureStderr();
    f.draw();
    // Reading the captured text also ends the capture. Without this call the next CaptureStderr in
    // the program would fail, because googletest allows one capture at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.list().count("drawInstanced"), 0u);
    EXPECT_EQ(f.list().count("setViewports"), 0u);
}

TEST(FramebufferPairDrawing, BadPairIndicesAndMissingFramebuffersRecordNothing) {
    FramebufferPairFixture f;
    f.addDrawCall(Lumo::Projection::Triangles);
    f.record();
    // Index 5 is past the recorded pairs. The check has to come before the first barrier, since
    // the list is expected to be entirely empty.
    f.renderer->drawFramebufferPair(&f.worker, 5);
    EXPECT_TRUE(f.list().calls.empty());
    // The framebuffer is removed after recording, so drawing itself has to notice that it is
    // missing and return before it records anything.
    f.entry.framebuffer.reset();
    testing::internal::CaptureStderr();
    f.draw();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(f.list().calls.empty());
}

// In this mode slot 2 holds the shared TMEM set, and slot 1 is bound per draw from the instance's
// own set index. Both draws have index 0, so the second finds its set already bound.
TEST(FramebufferPairDrawing, PerDrawTextureSetsBindTheTMEMSetAndEachInstancesSetOnChange) {
    FramebufferPairFixture f(true);
    ASSERT_TRUE(f.renderer->perDrawTextureSets);
    f.addDrawCall(Lumo::Projection::Triangles);
    f.addDrawCall(Lumo::Projection::Triangles);
    f.record();
    // Two draws without tiles share one set.
    ASSERT_EQ(f.renderer->instanceTextureSet, (std::vector<uint32_t>{0, 0}));
    f.draw();
    const Calls calls = describeCalls(f);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "setGraphicsDescriptorSet(tmemSet, 2)"), calls.end());
    ASSERT_EQ(f.list().setBinds.size(), 4u) << "sets 0, 2 and 3, and the draws' set 1 once";
    // Sets 0, 2 and 3 are bound with the pair's state, so the fourth bind is the one made for the
    // first draw, in slot 1.
    EXPECT_EQ(f.list().setBinds[3].set, f.renderer->drawTextureSets[0]->get());
    EXPECT_EQ(f.list().setBinds[3].index, 1u);
}

} // namespace
