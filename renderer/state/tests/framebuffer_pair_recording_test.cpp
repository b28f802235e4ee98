#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumo/framebuffer_renderer.h"

namespace {

using Lumo::FixedRect;
using Lumo::float4;

// Pixels 40..100 across, 20..60 down, in a 320-pixel-wide console frame drawn at 3 x 2 target
// pixels per console pixel, squeezed by 0.75 towards each edge's anchor.
const FixedRect sampleRect(40 * 4, 20 * 4, 100 * 4, 60 * 4);
const float4 wideScale{3.0f, 2.0f, 0.0f, 0.0f};
constexpr int32_t nativeWidth = 320;
constexpr float factor = 0.75f;

struct OriginCase {
    const char* name;
    uint16_t left, right;
    float originWeight;
    int32_t scissorLeft, scissorRight; // offset 1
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
    const float4 scale{1.5f, 1.5f, 0.0f, 0.0f};
    EXPECT_EQ(Lumo::scaleScissorRect(rect, scale, nativeWidth, 1.0f, 1.0f, 0, 0, 2048).left, 62);
    EXPECT_FLOAT_EQ(Lumo::scaleViewportRect(rect, scale, nativeWidth, 1.0f, 1.0f, 0.0f, 0, 2048).x, 61.5f);
}

TEST(FramebufferPairScaling, FractionalEdgesRoundUpBeforeScaling) {
    // 10.2 edges are taken in whole pixels rounded up: 161 quarter pixels is pixel 41.
    const FixedRect rect(161, 1, 399, 239);
    const ostrel::RenderRect r =
        Lumo::scaleScissorRect(rect, {1.0f, 1.0f, 0, 0}, nativeWidth, 1.0f, 1.0f, 0, 2048, 2048);
    EXPECT_EQ(r.left, 41);
    EXPECT_EQ(r.top, 1);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 60);
}

TEST(FramebufferPairScaling, NullRectangleGivesAnEmptyScissor) {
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
        SCOPED_TRACE(yScale);
        const float4 scale{1.0f, yScale, 0.0f, 0.0f};
        const ostrel::RenderRect r = Lumo::scaleScissorRect(sampleRect, scale, nativeWidth, 1.0f, 1.0f, 0, 0, 1024);
        EXPECT_EQ(r.left, 40);
        EXPECT_EQ(r.right, 100);
        const ostrel::RenderViewport v =
            Lumo::scaleViewportRect(sampleRect, scale, nativeWidth, 1.0f, 1.0f, 0.0f, 0, 1024);
        EXPECT_FLOAT_EQ(v.x, 40.0f);
        EXPECT_FLOAT_EQ(v.width, 60.0f);
        EXPECT_TRUE(std::isfinite(v.y) && std::isfinite(v.height));
    }
}

TEST(FramebufferPairScaling, ExtremeInputsSaturateInsteadOfOverflowing) {
    const FixedRect huge(std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(), 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ostrel::RenderRect r = Lumo::scaleScissorRect(huge, {1e30f, nan, 0, 0}, std::numeric_limits<int32_t>::max(),
                                                        1.0f, 1.0f, std::numeric_limits<int32_t>::max(), 0, 1024);
    EXPECT_EQ(r.top, 0); // NaN scale
    EXPECT_LE(r.left, r.right);
}

} // namespace
