/*
 * Checks how console-space rectangles become target pixels, and what a framebuffer pair turns into
 * when it is recorded. The scaling tests call the two free functions directly with literal inputs.
 * The recording tests build a FramebufferPairFixture, adjust its parameters and draw calls, call
 * record(), and then read the renderer's instances, index lists and pair records. One of them also
 * draws the pair and compares the command list as text. Since recording fills the renderer's state
 * from the fixture, all changes to a case are made before record().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "framebuffer_pair_fixture.h"
#include "lumo/color_helpers.h"
#include "lumo/framebuffer_renderer.h"

namespace {

using Lumo::FixedRect;
using Lumo::float4;

// Pixels 40..100 across, 20..60 down, in a 320-pixel-wide console frame drawn at 3 x 2 target
// pixels per console pixel, squeezed by 0.75 towards each edge's anchor.
const FixedRect sampleRect(40 * 4, 20 * 4, 100 * 4, 60 * 4);
// The third and fourth components are zero, and the expected edges follow from x and y alone. The
// vertical scale also sets the grid for horizontal snapping: lround(2.0) = 2 pixels.
const float4 wideScale{3.0f, 2.0f, 0.0f, 0.0f};
constexpr int32_t nativeWidth = 320;
// Applied to the distance from the anchor, so an edge at the anchor itself does not move.
constexpr float factor = 0.75f;

// Origins for the two edges of sampleRect and the target edges they should give. For the "left
// edge" row, pixel 40 becomes 40 x 0.75 x 3 = 90, already on the grid, and the offset takes it to
// 89; pixel 100 becomes 225, snaps to 224 and ends at 223. About the centre, pixel 40 becomes 160
// - 120 x 0.75 = 70, so 210, and ends at 209.
struct OriginCase {
    const char* name;
    uint16_t left, right;
    // Blends an edge's anchor between the centre at 0 and the place its origin names at 1.
    float originWeight;
    int32_t scissorLeft, scissorRight; // offset 1
    // The same numbers as the scissor's, because a vertical scale of exactly 2 gives both
    // functions the same grid. They part at fractional scales, which have their own test below.
    float viewportLeft, viewportRight; // offset 1.0
};

// Anchors: origin 0 at x 0, 512 at the centre (160), 1024 at the right edge (320), 2048 and any
// origin at weight 0 at the centre. Edges with an origin of 512 or less snap left onto the 2-pixel
// grid and by the offset; larger origins snap right to the next multiple (with the offset).
const OriginCase originCases[] = {
    {"left edge", 0, 0, 1.0f, 89, 223, 89.0f, 223.0f},
    {"centre", 512, 512, 1.0f, 209, 343, 209.0f, 343.0f},
    {"right edge", 1024, 1024, 1.0f, 331, 465, 331.0f, 465.0f},
    {"none", 2048, 2048, 1.0f, 210, 345, 210.0f, 345.0f},
    {"none past 2048", 4000, 65535, 1.0f, 210, 345, 210.0f, 345.0f},
    {"weight 0 keeps the centre but snaps", 0, 1024, 0.0f, 209, 345, 209.0f, 345.0f},
    {"left origin, right none", 0, 2048, 1.0f, 89, 345, 89.0f, 345.0f},
};

TEST(FramebufferPairScaling, ScissorEdgesFollowTheirOrigins) {
    for (const OriginCase& c : originCases) {
        SCOPED_TRACE(c.name);
        const ostrel::RenderRect r =
            Lumo::scaleScissorRect(sampleRect, wideScale, nativeWidth, factor, c.originWeight, 1, c.left, c.right);
        EXPECT_EQ(r.left, c.scissorLeft);
        EXPECT_EQ(r.right, c.scissorRight);
        // The vertical edges are just multiplied by 2, 20 to 40 and 60 to 120, whatever the
        // origins, factor and offset.
        EXPECT_EQ(r.top, 40);
        EXPECT_EQ(r.bottom, 120);
    }
}

TEST(FramebufferPairScaling, ViewportEdgesFollowTheirOrigins) {
    for (const OriginCase& c : originCases) {
        SCOPED_TRACE(c.name);
        const ostrel::RenderViewport v =
            Lumo::scaleViewportRect(sampleRect, wideScale, nativeWidth, factor, c.originWeight, 1.0f, c.left, c.right);
        EXPECT_FLOAT_EQ(v.x, c.viewportLeft);
        // Both edges are snapped first and the width is their difference, so it need not equal the
        // unsnapped 135: the "left edge" row expects 223 - 89 = 134.
        EXPECT_FLOAT_EQ(v.width, c.viewportRight - c.viewportLeft);
        EXPECT_FLOAT_EQ(v.y, 40.0f);
        EXPECT_FLOAT_EQ(v.height, 80.0f);
        EXPECT_EQ(v.minDepth, 0.0f);
        EXPECT_EQ(v.maxDepth, 1.0f);
    }
}

TEST(FramebufferPairScaling, ScissorGridIsTheRoundedScaleButTheViewportGridIsNot) {
    // Left edge 41 at 1.5: 61.5 rounds to 62. The scissor's grid is 2 (62 stays); the viewport's
    // is 1.5, so 62 moves left by 0.5.
    const FixedRect rect(41 * 4, 0, 100 * 4, 10 * 4);
    // The factor is 1 and the offset 0 in both calls, so rounding and snapping are all that can
    // move the edge.
    const float4 scale{1.5f, 1.5f, 0.0f, 0.0f};
    EXPECT_EQ(Lumo::scaleScissorRect(rect, scale, nativeWidth, 1.0f, 1.0f, 0, 0, 2048).left, 62);
    // 62 / 1.5 is 41.33, so the edge falls back to step 41, and 41 x 1.5 = 61.5.
    EXPECT_FLOAT_EQ(Lumo::scaleViewportRect(rect, scale, nativeWidth, 1.0f, 1.0f, 0.0f, 0, 2048).x, 61.5f);
}

TEST(FramebufferPairScaling, FractionalEdgesRoundUpBeforeScaling) {
    // 10.2 edges are taken in whole pixels rounded up: 161 quarter pixels is pixel 41.
    const FixedRect rect(161, 1, 399, 239);
    const ostrel::RenderRect r =
        Lumo::scaleScissorRect(rect, {1.0f, 1.0f, 0, 0}, nativeWidth, 1.0f, 1.0f, 0, 2048, 2048);
    // All four edges round up, not outwards: 40.25 becomes 41, 0.25 becomes 1, 99.75 becomes 100
    // and 59.75 becomes 60. A partly covered first column is dropped and a partly covered last one
    // is kept.
    EXPECT_EQ(r.left, 41);
    EXPECT_EQ(r.top, 1);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 60);
}

TEST(FramebufferPairScaling, NullRectangleGivesAnEmptyScissor) {
    // Expected to be zero on all four edges, not merely empty at some other place in the target.
    const ostrel::RenderRect r = Lumo::scaleScissorRect(FixedRect(), wideScale, nativeWidth, 1.0f, 1.0f, 0, 0, 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.bottom, 0);
}

TEST(FramebufferPairScaling, VerticalScalesBelowOneHalfSnapToWholePixels) {
    // lround(0.25) is 0: without a floor of one pixel the scissor would divide by zero and the
    // viewport would turn NaN.
    for (const float yScale : {0.25f, 0.0f, -0.0f}) {
        // With a horizontal scale of 1 and a one-pixel grid, the edges 40 and 100 must come
        // through unchanged for all three vertical scales. Negative zero is among them because it
        // compares equal to zero but divides to the opposite infinity.
        SCOPED_TRACE(yScale);
        const float4 scale{1.0f, yScale, 0.0f, 0.0f};
        const ostrel::RenderRect r = Lumo::scaleScissorRect(sampleRect, scale, nativeWidth, 1.0f, 1.0f, 0, 0, 1024);
        EXPECT_EQ(r.left, 40);
        EXPECT_EQ(r.right, 100);
        const ostrel::RenderViewport v =
            Lumo::scaleViewportRect(sampleRect, scale, nativeWidth, 1.0f, 1.0f, 0.0f, 0, 1024);
        EXPECT_FLOAT_EQ(v.x, 40.0f);
        EXPECT_FLOAT_EQ(v.width, 60.0f);
        // The vertical position may collapse at these scales, so it is only required to be finite.
        EXPECT_TRUE(std::isfinite(v.y) && std::isfinite(v.height));
    }
}

TEST(FramebufferPairScaling, ExtremeInputsSaturateInsteadOfOverflowing) {
    // Converting a float outside the int32 range to an integer is undefined in C++, and adding to
    // INT32_MAX overflows. The huge scale, width and offset below push both kinds of step to their
    // limits at once.
    const FixedRect huge(std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(), 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ostrel::RenderRect r = Lumo::scaleScissorRect(huge, {1e30f, nan, 0, 0}, std::numeric_limits<int32_t>::max(),
                                                        1.0f, 1.0f, std::numeric_limits<int32_t>::max(), 0, 1024);
    EXPECT_EQ(r.top, 0); // NaN scale
    // The exact saturated values are left open; what must hold is that the edges do not cross.
    EXPECT_LE(r.left, r.right);
}

// ---- Recording a pair ----

using lumo_test::FramebufferPairFixture;
using Instance = Lumo::FramebufferRenderer::DrawInstance;
using Type = Lumo::FramebufferRenderer::InstanceType;

// The set must have been created by the fake device. A set of another class would make the cast
// return null, which is then dereferenced.
const harness::FakeDescriptorSet& fakeSet(Lumo::DescriptorSetDefinition& set) {
    return *dynamic_cast<harness::FakeDescriptorSet*>(set.get());
}

TEST(FramebufferPairRecording, ALimitOfZeroRecordsNothingButStillBindsThePair) {
    FramebufferPairFixture f;
    f.params.horizontalMisalignment = 0.5f;
    f.addDrawCall(Lumo::Projection::Triangles);
    f.addDrawCall(Lumo::Projection::Triangles);
    // Set after two calls were added, so the empty instance list comes from the limit and not from
    // an empty pair.
    f.params.drawCallLimit = 0;
    f.record();

    const Lumo::FramebufferRenderer& r = *f.renderer;
    EXPECT_TRUE(r.instances.empty());
    EXPECT_TRUE(r.renderIndices.empty());
    ASSERT_EQ(r.pairs.size(), 1u);
    const Lumo::FramebufferRenderer::PairData& rec = r.pairs[0];
    EXPECT_TRUE(rec.instanceLists.empty());
    EXPECT_TRUE(rec.listRefs.empty());
    EXPECT_EQ(rec.framebuffer, &f.entry);
    EXPECT_EQ(rec.viewport.width, 960.0f);
    EXPECT_EQ(rec.viewport.height, 480.0f);
    EXPECT_EQ(rec.viewport.maxDepth, 1.0f);

    Lumo::FramebufferParams written;
    // Reads back the bytes the renderer wrote to the fake buffer, which is what a shader would
    // see.
    std::memcpy(&written, dynamic_cast<harness::FakeBuffer&>(*rec.framebufferParams).memory.data(), sizeof(written));
    EXPECT_EQ(written.resolution, (Lumo::float2{320.0f, 240.0f}));
    EXPECT_EQ(written.resolutionScale, (Lumo::float2{3.0f, 2.0f}));
    EXPECT_EQ(written.horizontalMisalignment, 0.5f);

    const auto& depthSet = fakeSet(*rec.depthSet);
    const auto& noDepthSet = fakeSet(*rec.noDepthSet);
    EXPECT_EQ(depthSet.lastWrite(rec.depthSet->FbParams)->object, rec.framebufferParams.get());
    // Two float2 and one float: 8 + 8 + 4 = 20 bytes.
    EXPECT_EQ(depthSet.lastWrite(rec.depthSet->FbParams)->bufferSize, 20u);
    EXPECT_EQ(depthSet.lastWrite(rec.depthSet->gBackgroundColor)->object, f.color.texture.get());
    EXPECT_EQ(depthSet.lastWrite(rec.depthSet->gBackgroundColor)->layout, ostrel::RenderTextureLayout::SHADER_READ);
    EXPECT_EQ(depthSet.lastWrite(rec.depthSet->gBackgroundDepth)->object, f.depth.texture.get());
    EXPECT_EQ(depthSet.lastWrite(rec.depthSet->gBackgroundDepth)->layout, ostrel::RenderTextureLayout::DEPTH_READ);
    // The set without depth binds the dummy in place of the depth target, while both sets read the
    // same colour texture.
    EXPECT_EQ(noDepthSet.lastWrite(rec.noDepthSet->gBackgroundDepth)->object, r.depthDummy.get());
    EXPECT_EQ(noDepthSet.lastWrite(rec.noDepthSet->gBackgroundColor)->object, f.color.texture.get());

    EXPECT_EQ(r.rspVertexViews[0].buffer.ref, f.workload.outputBuffers[Lumo::Workload::ScreenPos].buffer.get());
    EXPECT_EQ(r.indexViews[1].buffer.ref, f.workload.outputBuffers[Lumo::Workload::Index].buffer.get());
    EXPECT_EQ(r.indexViews[1].format, ostrel::RenderFormat::R32_UINT);
    // The same buffer that indexViews[1] looks at: the vertex depth test writes its surviving
    // indices there, and its draws fetch them from it.
    EXPECT_EQ(r.testIndexBuffer, f.workload.outputBuffers[Lumo::Workload::Index].buffer.get());
    EXPECT_EQ(r.rasterLayout, f.cache.getUber()->pipelineLayout.get());
    EXPECT_EQ(r.noisePipelines[2], f.cache.getUber()->postBlendNoiseNegativePipeline.get());

    // Drawing such a pair only moves its targets and selects its framebuffer.
    f.draw();
    // No layout, pipeline or descriptor set appears, as there is no instance to draw with them.
    EXPECT_EQ(lumo_test::describeCalls(f),
              (std::vector<std::string>{"barriers(graphics color:colorWrite depth:depthWrite)",
                                        "setFramebuffer(framebuffer)"}));
}

TEST(FramebufferPairRecording, APairWithoutColourBindsTheColourDummyAndOtherPairsGetTheirOwnRecord) {
    FramebufferPairFixture f;
    f.entry.colorTarget = nullptr;
    f.record();
    f.record(); // the second pair index of the pass
    ASSERT_EQ(f.renderer->pairs.size(), 2u);
    // With a shared set, recording the second pair would overwrite the bindings of the first
    // before it had been drawn.
    EXPECT_NE(f.renderer->pairs[0].depthSet.get(), f.renderer->pairs[1].depthSet.get());
    for (auto& rec : f.renderer->pairs) {
        EXPECT_EQ(fakeSet(*rec.depthSet).lastWrite(rec.depthSet->gBackgroundColor)->object,
                  f.renderer->colorDummy.get());
    }
    // A new pass reuses the records.
    f.renderer->beginFrame(&f.worker, 0, 1.0f, f.multisampling);
    // pairCount is the number of records in use and pairs is the storage. Starting again from 0
    // writes into the existing records, so the size stays 2 and does not grow to 3.
    f.renderer->pairCount = 0;
    f.record();
    EXPECT_EQ(f.renderer->pairs.size(), 2u);
}

TEST(FramebufferPairRecording, FillsCoveringTheDrawWidthIgnoreTheAspectFactor) {
    struct Case {
        const char* name;
        // In quarter pixels: 1280 x 960 is the whole console frame.
        Lumo::FixedRect rect;
        uint16_t leftOrigin, rightOrigin;
        // 2 reads the fill colour as 16 bits and 3 as 32 bits. In the 16-bit form 0xF801 has the
        // five red bits and the alpha bit set, giving {1, 0, 0, 1}.
        uint8_t colorSiz;
        bool depthOnly;
        uint32_t fillColor, highlight;
        // Zero leaves the fill colour in place. Another value replaces it and is read as 32-bit
        // RGBA, so 0x00FF00FF gives green with full alpha although the pair itself is 16-bit.
        ostrel::RenderRect expected;
        Lumo::float4 value;
    } cases[] = {
        // The whole width: factor 1 and no offset, so it covers the target exactly.
        {"whole width", {0, 0, 1280, 960}, 2048, 2048, 2, false, 0xF801, 0, {0, 0, 960, 480}, {1, 0, 0, 1}},
        // Narrower: squeezed by 2/3 towards the left edge, snapped, and moved by the misalignment.
        {"narrower", {160, 80, 400, 240}, 0, 0, 2, false, 0x0001, 0, {79, 40, 199, 120}, {0, 0, 0, 1}},
        {"32-bit colour",
         {0, 0, 1280, 960},
         2048,
         2048,
         3,
         false,
         0x11223344,
         0,
         {0, 0, 960, 480},
         Lumo::rgba32ToFloat4(0x11223344)},
        {"highlighted", {0, 0, 1280, 960}, 2048, 2048, 2, false, 0xF801, 0x00FF00FF, {0, 0, 960, 480}, {0, 1, 0, 1}},
        {"depth only",
         {0, 0, 1280, 960},
         2048,
         2048,
         2,
         true,
         0x2000,
         0,
         {0, 0, 960, 480},
         {Lumo::depth16ToFloat(0x2000), 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferPairFixture f;
        f.params.targetAspect = 2.0f; // aspect factor (4/3) / 2
        // Counts as one whole pixel. In the narrower case pixel 40 becomes 40 x 2/3 x 3 = 80 and
        // then 79, and pixel 100 becomes 200 and then 199.
        f.params.horizontalMisalignment = 1.7f;
        // Without a colour target the fill clears depth, and the expected value holds the
        // converted depth in its first component.
        if (c.depthOnly) f.entry.colorTarget = nullptr;
        f.pair().colorSiz = c.colorSiz;
        Lumo::DrawCall& fill = f.addDrawCall(Lumo::Projection::Rectangles, 0, FramebufferPairFixture::FillCycle, 2);
        fill.rect = c.rect;
        fill.scissorLeftOrigin = c.leftOrigin;
        fill.scissorRightOrigin = c.rightOrigin;
        fill.fillColor = c.fillColor;
        fill.highlightColor = c.highlight;
        f.record();
        ASSERT_EQ(f.renderer->instances.size(), 1u);
        const Instance& d = f.renderer->instances[0];
        EXPECT_EQ(d.type, Type::Fill);
        const ostrel::RenderRect& rect = d.payload.fill.rect;
        EXPECT_EQ(rect.left, c.expected.left);
        EXPECT_EQ(rect.top, c.expected.top);
        EXPECT_EQ(rect.right, c.expected.right);
        EXPECT_EQ(rect.bottom, c.expected.bottom);
        EXPECT_FLOAT_EQ(d.payload.fill.value[0], c.value.x);
        EXPECT_FLOAT_EQ(d.payload.fill.value[1], c.value.y);
        EXPECT_FLOAT_EQ(d.payload.fill.value[2], c.value.z);
        EXPECT_FLOAT_EQ(d.payload.fill.value[3], c.value.w);
    }
}

TEST(FramebufferPairRecording, AVertexDepthTestRunDrawsFromTheCompactedIndicesAndSumsTheirCounts) {
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "draw calls skipped" : "drawn");
        FramebufferPairFixture f;
        f.params.skipDrawCalls = skip ? 1 : 0;
        const auto add = [&](uint8_t mode, uint32_t faceStart, uint32_t triangles) -> Lumo::DrawCall& {
            Lumo::DrawCall& d = f.addDrawCall(Lumo::Projection::Perspective, 0, 0, triangles);
            // The mode steers the run: 1 opens a test, 0 is an ordinary draw and 2 closes the
            // test.
            d.extendedFlags[3] = mode;
            d.faceIndicesStart = faceStart;
            return d;
        };
        // The starts follow on from each other at three indices per triangle: 30 + 3 = 33, 33 + 6
        // = 39, 39 + 9 = 48 and 48 + 3 = 51. The compaction can therefore copy the run as one
        // block.
        add(1, 30, 1).extendedValue = 7; // opens the test of vertex 7
        add(0, 33, 2);
        add(0, 39, 3);
        add(2, 48, 1); // closes it
        add(0, 51, 1);
        f.record();

        const auto& instances = f.renderer->instances;
        ASSERT_EQ(instances.size(), 5u);
        EXPECT_EQ(f.renderer->renderIndices.size(), 5u);
        EXPECT_EQ(instances[0].type, Type::VertexTestZ);
        const Lumo::RSPVertexTestZCB& test = instances[0].payload.vertexTest;
        EXPECT_EQ(test.resolutionScale[0], 3.0f);
        EXPECT_EQ(test.resolutionScale[1], 2.0f);
        EXPECT_EQ(test.vertexIndex, 7u);
        // The block begins at the first draw inside the run; the opening call's own triangle at 30
        // is not part of it.
        EXPECT_EQ(test.srcIndexStart, 33u);
        EXPECT_EQ(test.dstIndexStart, 0u);
        EXPECT_EQ(test.indexCount, 15u) << "3 x (2 + 3), whether or not the draws are skipped";
        EXPECT_EQ(instances[1].type, Type::RSPTriangles);
        EXPECT_EQ(instances[1].start, 0u);
        // Flag 1 marks a draw that takes its indices from the compacted buffer, where start counts
        // from the test's dstIndexStart.
        EXPECT_EQ(instances[1].flags, 1);
        // A skipped draw keeps its instance with no faces, so the instance numbering is the same
        // in both rounds.
        EXPECT_EQ(instances[1].faceCount, skip ? 0u : 2u);
        // Placed after the first draw's two triangles: 2 x 3 = 6.
        EXPECT_EQ(instances[2].start, 6u);
        EXPECT_EQ(instances[2].flags, 1);
        // The closing call draws nothing but still takes up an instance, which keeps instances and
        // draw calls in step.
        EXPECT_EQ(instances[3].type, Type::None);
        EXPECT_EQ(instances[4].start, 51u) << "after the run: the draw's own face indices";
        EXPECT_EQ(instances[4].flags, 0);
        EXPECT_EQ(instances[4].faceCount, skip ? 0u : 1u);
        ASSERT_EQ(f.renderer->pairs[0].listRefs.size(), 1u);
        EXPECT_EQ(f.renderer->pairs[0].instanceLists[0], (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    }
}

TEST(FramebufferPairRecording, AFullWidthPerspectiveIsStretchedUnlessItHasAnOrigin) {
    // Where the console frame's left and right edges land in the target's normalised x, and its
    // top and bottom rows in normalised y (up), for positions the vertex pass leaves in console
    // pixels; every place carries the half target pixel of the renderer's offset.
    struct Case {
        // At the vertical scale of 2 the 320-pixel frame is 640 target pixels wide, which leaves
        // 320 of the 960 over. Centred it covers 160 to 800, or -2/3 to 2/3; pushed left it covers
        // 0 to 640, or -1 to 1/3.
        const char* name;
        uint16_t origin;
        float originWeight;
        float left, right;
    } cases[] = {
        {"no origin: stretched", 2048, 1.0f, -1.0f, 1.0f},
        // scale.y / scale.x of the width, pushed left by originWeight x extra (160 target pixels
        // of 480).
        {"left origin", 0, 1.0f, -1.0f, 1.0f / 3.0f},
        {"left origin at weight 0: centred", 0, 0.0f, -2.0f / 3.0f, 2.0f / 3.0f},
        {"right origin", 1024, 1.0f, -1.0f / 3.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferPairFixture f;
        f.workload.drawData.viewportOrigins[0] = c.origin;
        f.params.originWeight = c.originWeight;
        f.addDrawCall(Lumo::Projection::Perspective, 0, 0, 4);
        f.record();
        ASSERT_EQ(f.renderer->instances.size(), 1u);
        const Instance& d = f.renderer->instances[0];
        // Applies the recorded transform as the vertex stage would, so the test checks where the
        // frame's edges land and not the two factors separately.
        const auto placedX = [&](float x) { return x * d.screenScale.x + d.screenOffset.x; };
        const auto placedY = [&](float y) { return y * d.screenScale.y + d.screenOffset.y; };
        // Half a target pixel is 1/960 in x, since 960 pixels span 2 units.
        EXPECT_NEAR(placedX(0.0f), c.left + 1.0f / 960.0f, 1e-6f);
        EXPECT_NEAR(placedX(320.0f), c.right + 1.0f / 960.0f, 1e-6f);
        EXPECT_NEAR(placedY(0.0f), 1.0f - 1.0f / 480.0f, 1e-6f);
        EXPECT_NEAR(placedY(240.0f), -1.0f - 1.0f / 480.0f, 1e-6f);
        EXPECT_EQ(d.faceCount, 4u);
    }
}

TEST(FramebufferPairRecording, AProjectionWithoutBoundsIsSkippedAndNotCounted) {
    FramebufferPairFixture f;
    Lumo::DrawCall& unbounded = f.addDrawCall(Lumo::Projection::Triangles);
    unbounded.scissor = Lumo::FixedRect(); // null: the projection's bounds stay null
    // The call was added with a full-frame scissor, so the projection's own bounds have to be
    // cleared as well.
    f.pair().projections[0].scissorRect = Lumo::FixedRect();
    f.addDrawCall(Lumo::Projection::Rectangles);
    f.addDrawCall(Lumo::Projection::Rectangles);
    // Had the skipped triangle been counted, it would have used up this limit and no rectangle
    // would be recorded. The second rectangle is the one cut off.
    f.params.drawCallLimit = 1;
    f.record();
    ASSERT_EQ(f.renderer->instances.size(), 1u);
    EXPECT_EQ(f.renderer->instances[0].type, Type::RDPRectangles);
    EXPECT_EQ(f.renderer->renderIndices[0].instanceIndex, 1u) << "the rectangle's draw call id";
}

TEST(FramebufferPairRecording, TheUbershaderPipelineFollowsTheDepthAndBlendBits) {
    FramebufferPairFixture f;
    struct Case {
        uint32_t omL, omH;
        bool depthTest, depthWrite, alphaAdd;
    } cases[] = {
        {FramebufferPairFixture::DepthTest | FramebufferPairFixture::DepthWrite, 0, true, true, false},
        {FramebufferPairFixture::DepthTest | FramebufferPairFixture::Decal, 0, false, false, false},
        {FramebufferPairFixture::DepthTest | FramebufferPairFixture::DepthWrite, FramebufferPairFixture::CopyCycle,
         false, false, false},
        {FramebufferPairFixture::DepthWrite | 0x100, 0, false, true, true},
    };
    // The four calls share a type and so a projection, and instances[i] matches cases[i].
    for (const Case& c : cases) f.addDrawCall(Lumo::Projection::Triangles, c.omL, c.omH);
    // Keeps specialised pipelines out of the choice, so the payload can be compared with the
    // ubershader's own.
    f.params.ubershadersOnly = 1;
    f.record();
    ASSERT_EQ(f.renderer->instances.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        const Instance& d = f.renderer->instances[i];
        EXPECT_EQ(d.type, Type::RDPTriangles);
        EXPECT_EQ(d.payload.draw.pipeline, f.uberPipeline(cases[i].depthTest, cases[i].depthWrite, cases[i].alphaAdd));
        // The words reach the shader unchanged even where the pipeline drops a state: the decal
        // and copy cases expect no depth test in the pipeline, yet their depth bit is still passed
        // on.
        EXPECT_EQ(d.payload.draw.renderParams.omL, cases[i].omL);
        // Console pixels of a 320-pixel frame onto the 960x480 target (3x2 target pixels each).
        EXPECT_FLOAT_EQ(d.screenScale.x, 2.0f / 320.0f);
        // Negative because console rows count downwards while normalised y points up.
        EXPECT_FLOAT_EQ(d.screenScale.y, -2.0f / 240.0f);
        EXPECT_FLOAT_EQ(d.screenOffset.x, -1.0f + 1.0f / 960.0f);
        EXPECT_FLOAT_EQ(d.screenOffset.y, 1.0f - 1.0f / 480.0f);
    }
}

TEST(FramebufferPairRecording, RectanglesFillTheirScreenTransformAndNoiseFlags) {
    struct Case {
        const char* name;
        uint32_t omL, omH;
        bool noise, negative;
        // 2 stands for noise and 4 for its negative variant, so the negative case is 2 + 4 = 6.
        uint8_t flags;
    } cases[] = {
        {"noise off", 0, 0x80, false, false, 0},
        {"noise dither", 0, 0x80, true, false, 2},
        {"negative", 0, 0x80, true, true, 6},
        {"depth-tested rectangles get no noise", FramebufferPairFixture::DepthTest, 0x80, true, false, 0},
        {"other dither", 0, 0x40, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferPairFixture f;
        f.params.postBlendNoise = c.noise;
        f.params.postBlendNoiseNegative = c.negative;
        Lumo::DrawCall& rect = f.addDrawCall(Lumo::Projection::Rectangles, c.omL, c.omH, 2);
        rect.rawVertexStart = 12;
        f.record();
        ASSERT_EQ(f.renderer->instances.size(), 1u);
        const Instance& d = f.renderer->instances[0];
        EXPECT_EQ(d.type, Type::RDPRectangles);
        EXPECT_EQ(d.flags, c.flags);
        EXPECT_EQ(d.start, 12u);
        // The whole frame: the whole target.
        EXPECT_FLOAT_EQ(d.screenScale.x, 1.0f);
        EXPECT_FLOAT_EQ(d.screenScale.y, 1.0f);
        EXPECT_FLOAT_EQ(d.screenOffset.x, 1.0f / 960.0f);
        EXPECT_FLOAT_EQ(d.screenOffset.y, -1.0f / 480.0f);
        EXPECT_EQ(d.scissor.right, 960);
        EXPECT_EQ(d.scissor.bottom, 480);
    }
}

TEST(FramebufferPairRecording, NarrowRectanglesAreAspectCorrectedUnlessTheySampleAFramebuffer) {
    struct Case {
        const char* name;
        bool framebufferTile;
        // Stored in rectAlignment: 0 decides by the tile, 1 never corrects and 2 always corrects.
        uint8_t aspectOverride;
        float width; // target pixels
    } cases[] = {
        // Pixels 40..100 about the centre: squeezed by 2/3 to 240..360, or kept at 120..300.
        {"automatic", false, 0, 120.0f},
        {"never", false, 1, 180.0f},
        {"a framebuffer copy is kept", true, 0, 180.0f},
        {"a framebuffer copy, always", true, 2, 120.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferPairFixture f;
        f.params.targetAspect = 2.0f;
        Lumo::DrawCall& rect = f.addDrawCall(Lumo::Projection::Rectangles, 0, 0, 2);
        rect.rect = Lumo::FixedRect(160, 80, 400, 240);
        rect.rectAlignment = c.aspectOverride;
        // The call's single tile is entry 0 of drawTiles, whose fromTileCopy marks it as a
        // framebuffer copy.
        rect.tileIndex = 0;
        rect.tileCount = 1;
        f.workload.drawData.drawTiles.resize(1);
        f.workload.drawData.drawTiles[0].fromTileCopy = c.framebufferTile ? 1 : 0;
        f.record();
        ASSERT_EQ(f.renderer->instances.size(), 1u);
        // The left edge is 160 - 120 x 2/3 = 80, target pixel 240, and the right is 160 - 60 x 2/3
        // = 120, target pixel 360. That makes 120 of 960.
        EXPECT_FLOAT_EQ(f.renderer->instances[0].screenScale.x, c.width / 960.0f);
    }
}

TEST(FramebufferPairRecording, OutOfRangeTransformsAndDegenerateTargetsStayFinite) {
    FramebufferPairFixture f;
    f.pair().addProjection(99999, Lumo::Projection::Perspective); // no viewport of that index
    // Does not join the projection above, whose transform is not 0, but opens a second one with
    // transform 0.
    f.addDrawCall(Lumo::Projection::Perspective);
    // The first projection has no draw calls of its own. Copying the second gives it bounds and a
    // call, and the next line puts the out-of-range transform back.
    f.pair().projections[0] = f.pair().projections[1];
    f.pair().projections[0].transformIndex = 99999;
    // Zero height, width and scales would each give an infinity or NaN if divided by unchecked.
    f.params.targetHeight = 0;
    f.params.nativeWidth = 0;
    f.params.resolutionScale = {0.0f, 0.0f, 0.0f, 0.0f};
    f.record();
    for (const Instance& d : f.renderer->instances) {
        EXPECT_TRUE(std::isfinite(d.screenScale.x) && std::isfinite(d.screenScale.y));
        EXPECT_TRUE(std::isfinite(d.screenOffset.x) && std::isfinite(d.screenOffset.y));
    }
}

} // namespace
