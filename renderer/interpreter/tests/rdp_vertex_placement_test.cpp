// RDP triangles and rectangles recorded by the State's own drawing operations, then turned into draw
// instances by pair recording: each vertex, pushed through the raster vertex stage's transform with
// the instance's screen scale and offset, must land where the console draws it on the scaled target.
#include <gtest/gtest.h>

#include <vector>

#include "framebuffer_pair_fixture.h"
#include "harness/rdram_fixture.h"
#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace {

using lumo_test::FramebufferPairFixture;
using Instance = Lumo::FramebufferRenderer::DrawInstance;
using Type = Lumo::FramebufferRenderer::InstanceType;

struct Point {
    float x, y;
};

class RdpVertexPlacement : public harness::RdramTest {
protected:
    RdpVertexPlacement() {
        // The State fills the fixture's workload from an empty start.
        Lumo::Workload& workload = f.workload;
        workload.fbPairCount = 0;
        workload.drawData.rawPosFloats.clear();
        workload.drawData.rawTcFloats.clear();
        workload.drawData.rawColFloats.clear();
        state.workload = &workload;
        rdp.setColorImage(0, 2, FramebufferPairFixture::NativeWidth, 0x100000);
        rdp.setDepthImage(0x200000);
        rdp.setScissor(0, 0, 0, FramebufferPairFixture::NativeWidth * 4, 240 * 4);
    }

    // Closes the last draw call and records the pair.
    const std::vector<Instance>& record() {
        state.flush();
        f.record();
        return f.renderer->instances;
    }

    // Where the raster vertex stage puts vertex v of the RDP arrays for instance d, in target pixels
    // (y down, as the target's rows run).
    Point targetPosition(const Instance& d, uint32_t v) const {
        const std::vector<float>& pos = f.workload.drawData.rawPosFloats;
        const float x = pos[4 * v] * d.screenScale.x + d.screenOffset.x;
        const float y = -(pos[4 * v + 1] * d.screenScale.y + d.screenOffset.y);
        return {(x + 1.0f) * 0.5f * float(FramebufferPairFixture::TargetWidth),
                (y + 1.0f) * 0.5f * float(FramebufferPairFixture::TargetHeight)};
    }

    // A console pixel position on the 3 x 2 target, with the half target pixel the renderer offsets
    // every RDP draw by.
    static Point expected(float x, float y) { return {x * 3.0f + 0.5f, y * 2.0f + 0.5f}; }

    FramebufferPairFixture f;
    uint32_t mi = 0;
    Lumo::State state{rdram, &mi, nullptr};
    Lumo::RDP& rdp = *state.rdp;
};

TEST_F(RdpVertexPlacement, TrianglesAndRectanglesLandOnTheirConsolePixels) {
    // A triangle in console pixels, a fill rectangle, then two more triangles after it.
    const float first[12] = {10, 20, 0, 1, 300, 20, 0, 1, 10, 200, 0, 1};
    const float none[24] = {}; // texture coordinates and colours, enough for two triangles
    rdp.drawTriangles(1, first, none, none, 0, 0);
    rdp.setOtherMode(0, 0);
    rdp.fillRect(40 * 4, 30 * 4, 120 * 4, 90 * 4);
    const float more[24] = {0, 0, 0, 1, 320, 0, 0, 1, 0, 240, 0, 1, 160, 120, 0, 1, 170, 120, 0, 1, 160, 130, 0, 1};
    rdp.drawTriangles(2, more, none, none, 0, 0);

    const std::vector<Instance>& instances = record();
    ASSERT_EQ(instances.size(), 3u);
    // The RDP arrays hold every vertex drawn: 3, the rectangle's 6, then 6.
    ASSERT_EQ(f.workload.drawData.rawPosFloats.size(), 4u * 15);
    ASSERT_EQ(f.workload.drawData.rawTcFloats.size(), 2u * 15);
    ASSERT_EQ(f.workload.drawData.rawColFloats.size(), 4u * 15);

    struct Case {
        const char* name;
        Type type;
        uint32_t start, faceCount;
        std::vector<Point> console;
    } cases[] = {
        {"first triangle", Type::RDPTriangles, 0, 1, {{10, 20}, {300, 20}, {10, 200}}},
        {"rectangle", Type::RDPRectangles, 3, 2, {{40, 30}, {120, 30}, {40, 90}, {120, 30}, {120, 90}, {40, 90}}},
        {"later triangles", Type::RDPTriangles, 9, 2, {{0, 0}, {320, 0}, {0, 240}, {160, 120}, {170, 120}, {160, 130}}},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Instance& d = instances[i];
        EXPECT_EQ(d.type, c.type);
        EXPECT_EQ(d.start, c.start);
        ASSERT_EQ(d.faceCount, c.faceCount);
        for (uint32_t v = 0; v < 3 * d.faceCount; v++) {
            const Point got = targetPosition(d, d.start + v);
            const Point want = expected(c.console[v].x, c.console[v].y);
            EXPECT_NEAR(got.x, want.x, 1e-3f) << "vertex " << v;
            EXPECT_NEAR(got.y, want.y, 1e-3f) << "vertex " << v;
        }
        // Every vertex has a w of 1, so the clip-space position is the screen position.
        for (uint32_t v = 0; v < 3 * d.faceCount; v++) {
            EXPECT_EQ(f.workload.drawData.rawPosFloats[4 * (d.start + v) + 3], 1.0f);
        }
    }
}

TEST_F(RdpVertexPlacement, TextureRectangleCornersCarryTheirTexelCoordinates) {
    // 8 x 4 pixels from texel (2, 1), one texel per pixel; flipped, s runs down and t across.
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipped" : "plain");
        f.workload.drawData.rawPosFloats.clear();
        f.workload.drawData.rawTcFloats.clear();
        f.workload.drawData.rawColFloats.clear();
        state.drawCall = {};
        rdp.textureRect(16 * 4, 8 * 4, 24 * 4, 12 * 4, 0, 2 * 32, 1 * 32, 1024, 1024, flip);
        const std::vector<float>& tc = f.workload.drawData.rawTcFloats;
        ASSERT_EQ(tc.size(), 12u);
        ASSERT_EQ(f.workload.drawData.rawPosFloats.size(), 24u);
        const float s1 = flip ? 6.0f : 10.0f, t1 = flip ? 9.0f : 5.0f;
        // Upper-left, upper-right, lower-left; upper-right, lower-right, lower-left.
        const std::vector<float> plain = {2, 1, s1, 1, 2, t1, s1, 1, s1, t1, 2, t1};
        const std::vector<float> flipped = {2, 1, 2, t1, s1, 1, 2, t1, s1, t1, s1, 1};
        EXPECT_EQ(tc, flip ? flipped : plain);
        const std::vector<float>& pos = f.workload.drawData.rawPosFloats;
        const std::vector<float> square = {-1, 1, 1, 1, -1, -1, 1, 1, 1, -1, -1, -1};
        for (uint32_t v = 0; v < 6; v++) {
            EXPECT_EQ(pos[4 * v], square[2 * v]) << v;
            EXPECT_EQ(pos[4 * v + 1], square[2 * v + 1]) << v;
        }
    }
}

TEST_F(RdpVertexPlacement, AWiderTargetSqueezesTrianglesAroundTheCentreLikeTheirScissor) {
    // A 4:3 frame on a 16:9 output with the aspect correction: x is pulled towards the centre by
    // the aspect factor, y is untouched.
    f.params.targetAspect = 16.0f / 9.0f;
    const float triangle[12] = {0, 0, 0, 1, 320, 0, 0, 1, 160, 240, 0, 1};
    const float none[12] = {};
    rdp.drawTriangles(1, triangle, none, none, 0, 0);
    const std::vector<Instance>& instances = record();
    ASSERT_EQ(instances.size(), 1u);
    const Instance& d = instances[0];
    const float factor = (4.0f / 3.0f) / (16.0f / 9.0f);
    const float centre = 160.0f;
    for (uint32_t v = 0; v < 3; v++) {
        const float x = triangle[4 * v];
        const Point got = targetPosition(d, v);
        const Point want = expected((x - centre) * factor + centre, triangle[4 * v + 1]);
        EXPECT_NEAR(got.x, want.x, 1e-3f) << v;
        EXPECT_NEAR(got.y, want.y, 1e-3f) << v;
    }
    // The scissor of the whole frame shrinks the same way.
    EXPECT_EQ(d.scissor.left, 120);
    EXPECT_EQ(d.scissor.right, 840);
}

} // namespace
