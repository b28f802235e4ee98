/*
 * Checks five routines on one small triangle: the point test func_800692D8, the bounding-box test
 * func_80069640, and the segment tests func_800699B8, func_80069B74 and func_80069D80. A segment
 * is a start s and a displacement d, with t the fraction of d travelled to the plane n·x + D = 0.
 * The segment tests consult the box first and can go on to the point test, so some cases replace
 * those helpers with fakes to observe or steer the path. Output slots are filled with a sentinel
 * to tell a value that was written from one that was left alone.
 */
#include "geometry_test.h"

#include <cmath>

namespace {

using namespace geometry_test;

class Triangle : public GeometryTest {
protected:
    // The triangle (0,0,0), (1,0,0), (0,1,0) facing +z: n = (0,0,1), D = 0.
    Triangle() {
        // Counterclockwise seen from +z: (v1 - v0) × (v2 - v0) = (0, 0, 1), which agrees with n.
        // The members hold the addresses of these vectors, not their values.
        v0 = put({0, 0, 0});
        v1 = put({1, 0, 0});
        v2 = put({0, 1, 0});
        n = put({0, 0, 1});
    }
    harness::Result inside(V p, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t normal) {
        // Four arguments go in registers, so the normal, the fifth, travels on the stack.
        return call(func_800692D8, {.a0 = put(p), .a1 = a, .a2 = b, .a3 = c, .stack = {normal}});
    }

    std::uint32_t v0 = 0, v1 = 0, v2 = 0, n = 0;
};

TEST_F(Triangle, PointInsideByDominantAxis) {
    // The same triangle shape in each of the three projection planes.
    const std::uint32_t yz[3] = {put({0, 0, 0}), put({0, 1, 0}), put({0, 0, 1})};
    // Listed z before x because z × x = +y; the corners then wind counterclockwise about the +y
    // normal used below.
    const std::uint32_t zx[3] = {put({0, 0, 0}), put({0, 0, 1}), put({1, 0, 0})};
    struct Case {
        const char* what;
        const std::uint32_t* corners; // null: the +z triangle
        V normal, p;
        // The sign of the normal settles the border: a point on an edge counts as inside for a
        // positive dominant component and as outside for a negative one.
        std::uint32_t inside;
    } cases[] = {
        {"z: inside", nullptr, {0, 0, 1}, {0.25f, 0.25f, 0}, 1},
        {"z: outside", nullptr, {0, 0, 1}, {0.75f, 0.75f, 0}, 0},
        {"z: beyond one edge", nullptr, {0, 0, 1}, {0.5f, -0.1f, 0}, 0},
        {"z: on an edge, positive normal", nullptr, {0, 0, 1}, {0.5f, 0, 0}, 1},
        {"z: on a corner, positive normal", nullptr, {0, 0, 1}, {1, 0, 0}, 1},
        {"z: on an edge, negative normal", nullptr, {0, 0, -1}, {0.5f, 0, 0}, 0},
        {"z: wound against the normal", nullptr, {0, 0, -1}, {0.25f, 0.25f, 0}, 0},
        {"z: the plane's height is ignored", nullptr, {0, 0, 1}, {0.25f, 0.25f, 7}, 1},
        {"z chosen at exactly 1/sqrt(3)", nullptr, {0.57735026f, 0.57735026f, 0.57735026f}, {0.25f, 0.25f, 0}, 1},
        {"x: inside", yz, {1, 0, 0}, {0, 0.25f, 0.25f}, 1},
        {"x: outside", yz, {1, 0, 0}, {0, 0.75f, 0.75f}, 0},
        {"x: on an edge", yz, {1, 0, 0}, {0, 0.5f, 0}, 1},
        {"y: inside", zx, {0, 1, 0}, {0.25f, 0, 0.25f}, 1},
        {"y: on an edge, negative normal", zx, {0, -1, 0}, {0.5f, 0, 0}, 0},
        // A short normal has no component of 1/sqrt(3): the z-x projection of the +z triangle is
        // a line, every cross product is 0 and any point counts as inside.
        {"short normal projects on z-x", nullptr, {0, 0, 0.5f}, {5, 5, 0}, 1},
        {"zero normal projects on z-x", nullptr, {0, 0, 0}, {-5, 9, 0}, 1},
    };
    for (const Case& c : cases) {
        const std::uint32_t normal = put(c.normal);
        const std::uint32_t a = c.corners ? c.corners[0] : v0, b = c.corners ? c.corners[1] : v1,
                            d = c.corners ? c.corners[2] : v2;
        EXPECT_EQ(inside(c.p, a, b, d, normal).v0, c.inside) << c.what;
    }
    // The clockwise triangle with the normal it faces: inside again, edges outside.
    const std::uint32_t down = put({0, 0, -1});
    // Swapping v1 and v2 reverses the winding, so the cross product of the edges is (0, 0, -1) and
    // matches this normal. The border still counts as outside, as the next call shows.
    EXPECT_EQ(inside({0.25f, 0.25f, 0}, v0, v2, v1, down).v0, 1u);
    EXPECT_EQ(inside({0.5f, 0, 0}, v0, v2, v1, down).v0, 0u);
}

TEST_F(Triangle, BoundingBoxRejection) {
    struct Case {
        // d is a displacement, not an end point. The triangle's box is [0,1]x[0,1] at z = 0, and
        // touching it counts: from x = 2, d.x = -1 ends at 1 and overlaps, while -0.5 ends at 1.5
        // and does not.
        V s, d;
        std::uint32_t overlap;
    } cases[] = {
        {{0.25f, 0.25f, 1}, {0, 0, -2}, 1},    {{0.25f, 0.25f, 1}, {0, 0, -1}, 1}, // the end touches z = 0
        {{0.25f, 0.25f, 1}, {0, 0, -0.5f}, 0}, {{0.25f, 0.25f, -1}, {0, 0, 2}, 1}, // direction either way
        {{2, 0.5f, 0}, {-1, 0, 0}, 1},                                             // touching x = 1
        {{2, 0.5f, 0}, {-0.5f, 0, 0}, 0},      {{-1, -1, 0}, {0.5f, 0.5f, 0}, 0},  {{0.5f, 5, 0}, {0, -10, 0}, 1},
    };
    for (const Case& c : cases) {
        const std::uint32_t s = put(c.s), d = put(c.d);
        EXPECT_EQ(call(func_80069640, {.a0 = s, .a1 = d, .a2 = v0, .a3 = v1, .stack = {v2}}).v0, c.overlap)
            << c.s << c.d;
    }
}

// The three segment tests side by side on the +z triangle.
TEST_F(Triangle, SegmentTestsAreOneSidedWithTheirOwnEnds) {
    struct Case {
        const char* what;
        V s, d;
        // All three need n·d < 0, but differ at the ends. A start on the plane is refused by the
        // plain test only, and an end on the plane is accepted by the boolean test only. The
        // tolerant test also reports a start less than 0.001 above the plane as a hit at t = 0,
        // even outside the triangle, if the approach is fast enough.
        std::uint32_t plain, tolerant, boolean; // func_800699B8, func_80069B74, func_80069D80
        float t_plain, t_tolerant;              // on a hit
    } cases[] = {
        {"crossing from the front", {0.25f, 0.25f, 1}, {0, 0, -2}, 1, 1, 1, 0.5f, 0.5f},
        {"crossing from behind", {0.25f, 0.25f, -1}, {0, 0, 2}, 0, 0, 0, 0, 0},
        {"lying in the plane", {0.1f, 0.1f, 0}, {0.2f, 0, 0}, 0, 0, 0, 0, 0},
        {"start on the plane", {0.25f, 0.25f, 0}, {0, 0, -1}, 0, 1, 1, 0, 0.0f},
        {"end on the plane", {0.25f, 0.25f, 1}, {0, 0, -1}, 0, 0, 1, 0, 0},
        {"crossing outside the triangle", {0.9f, 0.9f, 1}, {0, 0, -2}, 0, 0, 0, 0, 0},
        {"stopping short", {0.25f, 0.25f, 1}, {0, 0, -0.5f}, 0, 0, 0, 0, 0},
        {"tolerance: start just above, outside the triangle", {0.9f, 0.9f, 0.0005f}, {0, 0, -0.5f}, 0, 1, 0, 0, 0.0f},
        {"tolerance: start just above, inside", {0.25f, 0.25f, 0.0005f}, {0, 0, -0.5f}, 1, 1, 1, 0.001f, 0.0f},
        {"tolerance: too slow", {0.9f, 0.9f, 0.0005f}, {0, 0, -0.0005f}, 0, 0, 0, 0, 0},
        {"tolerance: exactly 0.001 away is not touching", {0.9f, 0.9f, 0.001f}, {0, 0, -0.5f}, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::uint32_t s = put(c.s), d = put(c.d);
        // n·d reduces to the z component for this normal; the tolerant test takes it as an
        // argument of its own.
        const float dn = c.d.z; // n = (0, 0, 1)
        // Stack arguments are raw words, so floats are passed as their bit patterns.
        const std::uint32_t plane_d = bits(0.0f);

        // Planted again before each call that can write t. Otherwise the 0.5 left by the plain
        // test could pass for the tolerant test's own result in the first case.
        quarn::store_u32(rdram, out_t, sentinel_word);
        EXPECT_EQ(
            call(func_800699B8, {.a0 = s, .a1 = d, .a2 = v0, .a3 = v1, .stack = {v2, n, plane_d, out_t, out_point}}).v0,
            c.plain)
            << "plain: " << c.what;
        if (c.plain) {
            EXPECT_EQ(f(out_t), c.t_plain) << c.what;
        } else {
            EXPECT_TRUE(untouched(out_t)) << c.what;
        }

        quarn::store_u32(rdram, out_t, sentinel_word);
        EXPECT_EQ(call(func_80069B74,
                       {.a0 = s, .a1 = d, .a2 = v0, .a3 = v1, .stack = {v2, n, plane_d, bits(dn), out_t, out_point}})
                      .v0,
                  c.tolerant)
            << "tolerant: " << c.what;
        if (c.tolerant) {
            EXPECT_EQ(f(out_t), c.t_tolerant) << c.what;
        } else {
            EXPECT_TRUE(untouched(out_t)) << c.what;
        }

        // Taken after the inputs are stored and the other two tests have written their outputs, so
        // any stray write found belongs to the boolean test, which has no output arguments.
        harness::RdramSnapshot before(rdram);
        EXPECT_EQ(call(func_80069D80, {.a0 = s, .a1 = d, .a2 = v0, .a3 = v1, .stack = {v2, n, plane_d}}).v0, c.boolean)
            << "boolean: " << c.what;
        EXPECT_TRUE(stray(before, {}).empty()) << c.what;
    }
}

TEST_F(Triangle, PlainHitWritesThePointAndTOnlyOnAHit) {
    // t = 2 / 4 = 0.5, so the hit is near (0.4, 0.4, 0), inside because x + y is below 1.
    const std::uint32_t s = put({0.2f, 0.3f, 2}), d = put({0.4f, 0.2f, -4});
    EXPECT_EQ(
        call(func_800699B8, {.a0 = s, .a1 = d, .a2 = v0, .a3 = v1, .stack = {v2, n, bits(0.0f), out_t, out_point}}).v0,
        1u);
    EXPECT_EQ(f(out_t), 0.5f);
    // Written with the same float operations instead of 0.4f, since the comparison is exact.
    EXPECT_EQ(vec(out_point), (V{0.2f + 0.5f * 0.4f, 0.3f + 0.5f * 0.2f, 0}));

    // Outside the triangle: the point is written, t is not.
    quarn::store_u32(rdram, out_t, sentinel_word);
    // (0.9, 0.9) lies within the triangle's bounding box, but x + y = 1.8 is beyond the slanted
    // edge. The segment therefore gets as far as the point test, by which time the crossing has
    // been stored.
    const std::uint32_t s2 = put({0.9f, 0.9f, 1}), d2 = put({0, 0, -2});
    EXPECT_EQ(
        call(func_800699B8, {.a0 = s2, .a1 = d2, .a2 = v0, .a3 = v1, .stack = {v2, n, bits(0.0f), out_t, out_point}})
            .v0,
        0u);
    EXPECT_TRUE(untouched(out_t));
    EXPECT_EQ(vec(out_point), (V{0.9f, 0.9f, 0}));
}

TEST_F(Triangle, PlaneConstantMovesThePlane) {
    // n·x + D = 0 with D = -1 is the plane z = 1; the corners are only used for the inside and
    // bounding-box tests, so lift them too.
    const std::uint32_t a = put({0, 0, 1}), b = put({1, 0, 1}), c = put({0, 1, 1});
    // The start is 3 - 1 = 2 above the plane and d descends 4, giving t = 0.5 and z = 3 - 2 = 1.
    const std::uint32_t s = put({0.25f, 0.25f, 3}), d = put({0, 0, -4});
    EXPECT_EQ(
        call(func_800699B8, {.a0 = s, .a1 = d, .a2 = a, .a3 = b, .stack = {c, n, bits(-1.0f), out_t, out_point}}).v0,
        1u);
    EXPECT_EQ(f(out_t), 0.5f);
    EXPECT_EQ(vec(out_point), (V{0.25f, 0.25f, 1}));
}

TEST_F(Triangle, TolerantTestUsesTheCallersNormalSpeed) {
    // The caller's n·d (-1) is used, not the direction's own (-2): t = -(dist / dn) = 0.5.
    const std::uint32_t s = put({0.25f, 0.25f, 0.5f}), d = put({0, 0, -2});
    EXPECT_EQ(call(func_80069B74,
                   {.a0 = s, .a1 = d, .a2 = v0, .a3 = v1, .stack = {v2, n, bits(0.0f), bits(-1.0f), out_t, out_point}})
                  .v0,
              1u);
    EXPECT_EQ(f(out_t), 0.5f);
    // The point still follows the real direction: z = 0.5 + 0.5·(-2) = -0.5, below the plane. With
    // n·d = -2, t would be 0.25 and z would be 0.
    EXPECT_EQ(vec(out_point), (V{0.25f, 0.25f, -0.5f}));
}

TEST_F(Triangle, TolerantContactCopiesTheStart) {
    // The point is the start's three words, unchanged, without the inside test.
    harness::FakeFunction inside_test(0x800692D8u);
    // x + y = 1.8 is outside the triangle, so a hit here can only come from the contact rule.
    const std::uint32_t s = put({0.9f, 0.9f, -0.0f}), d = put({0, 0, -1});
    EXPECT_EQ(call(func_80069B74,
                   {.a0 = s, .a1 = d, .a2 = v0, .a3 = v1, .stack = {v2, n, bits(0.0f), bits(-1.0f), out_t, out_point}})
                  .v0,
              1u);
    EXPECT_EQ(inside_test.call_count(), 0u);
    EXPECT_EQ(f(out_t), 0.0f);
    // Compared as a word because 0.0f and -0.0f are equal as floats, which would hide the sign
    // bit.
    EXPECT_EQ(quarn::load_u32(rdram, out_point + 8), 0x80000000u);
    EXPECT_EQ(vec(out_point), (V{0.9f, 0.9f, 0}));
}

TEST_F(Triangle, SegmentTestsConsultTheBoundingBoxFirst) {
    harness::FakeFunction boxes(0x80069640u);
    // This segment would hit at t = 0.5 in all three tests, so a result of 0 shows that the box's
    // refusal is obeyed.
    boxes.returns(0);
    harness::FakeFunction inside_test(0x800692D8u);
    const std::uint32_t s = put({0.25f, 0.25f, 1}), d = put({0, 0, -2});
    EXPECT_EQ(call(func_800699B8, {.a0 = s, .a1 = d, .a2 = v0, .a3 = v1, .stack = {v2, n, 0, out_t, out_point}}).v0,
              0u);
    EXPECT_EQ(
        call(func_80069B74, {.a0 = s, .a1 = d, .a2 = v0, .a3 = v1, .stack = {v2, n, 0, bits(-2), out_t, out_point}}).v0,
        0u);
    EXPECT_EQ(call(func_80069D80, {.a0 = s, .a1 = d, .a2 = v0, .a3 = v1, .stack = {v2, n, 0}}).v0, 0u);
    ASSERT_EQ(boxes.call_count(), 3u);
    EXPECT_EQ(inside_test.call_count(), 0u);
    for (const harness::RecordedCall& c : boxes.calls()) {
        // Registers are 64 bits wide and hold addresses sign-extended, unlike the 32-bit words on
        // the stack.
        EXPECT_EQ(c.a0, quarn::sign_extend(s));
        EXPECT_EQ(c.a3, quarn::sign_extend(v1));
        // The fifth argument sits at sp + 0x10, above the 16 bytes the calling convention reserves
        // for a0 to a3.
        EXPECT_EQ(quarn::load_u32(rdram, c.sp + 0x10), v2);
    }
    EXPECT_TRUE(untouched(out_t) && untouched(out_point, 3));
}

} // namespace
