/*
 * Runs the sphere, edge, line and cone routines on hand-worked cases. Vectors go into rdram
 * through put and are passed by address, floats as bit patterns; answers come back in v0 or f0
 * and, for some routines, in words at out_t, out_point and out_normal. Checks for skipped output
 * rely on a sentinel held there beforehand, and snapshots of rdram catch stray writes. Where one
 * routine calls another, a fake can replace the callee, record its arguments and supply its
 * answer.
 */
#include "geometry_test.h"

#include <cmath>

namespace {

using namespace geometry_test;

class Spheres : public GeometryTest {
protected:
    // The segment runs from s to s + d, so d is a displacement and t = 1 is its end. The radius
    // fills the last argument register as raw bits, which pushes the three output addresses onto
    // the stack.
    harness::Result segment_sphere(V s, V d, V c, float r) {
        const std::uint32_t sa = put(s), da = put(d), ca = put(c);
        return call(func_8006A944,
                    {.a0 = sa, .a1 = da, .a2 = ca, .a3 = bits(r), .stack = {out_t, out_point, out_normal}});
    }
    // Takes the same inputs as segment_sphere but no output addresses: the yes or no in v0 is the
    // whole answer.
    harness::Result touches(V s, V d, V c, float r) {
        const std::uint32_t sa = put(s), da = put(d), ca = put(c);
        return call(func_8006AC18, {.a0 = sa, .a1 = da, .a2 = ca, .a3 = bits(r)});
    }
};

// The segment's span on an axis is compared with centre ± r, bounds included. From -3 by 2 it ends
// at -1, on the face, and overlaps; by 1.9 it ends at -1.1 and does not.
TEST_F(Spheres, CubeRejection) {
    struct Case {
        V s, d, c;
        float r;
        std::uint32_t overlap;
    } cases[] = {
        {{-3, 0, 0}, {6, 0, 0}, {0, 0, 0}, 1, 1},
        {{-3, 0, 0}, {2, 0, 0}, {0, 0, 0}, 1, 1}, // the end touches the cube's face
        {{-3, 0, 0}, {1.9f, 0, 0}, {0, 0, 0}, 1, 0},
        {{3, 0, 0}, {-2, 0, 0}, {0, 0, 0}, 1, 1}, // the direction's sign orders the span
        {{3, 0, 0}, {-1.9f, 0, 0}, {0, 0, 0}, 1, 0},
        {{-3, 1, 0}, {6, 0, 0}, {0, 0, 0}, 1, 1}, // on the y face
        {{-3, 1.01f, 0}, {6, 0, 0}, {0, 0, 0}, 1, 0},
        {{10, 10, 9}, {0, 0, 2}, {10, 10, 12}, 1, 1}, // relative to the centre
        {{10, 10, 9}, {0, 0, 1.9f}, {10, 10, 12}, 1, 0},
    };
    for (const Case& c : cases) {
        const std::uint32_t sa = put(c.s), da = put(c.d), ca = put(c.c);
        EXPECT_EQ(call(func_8006A784, {.a0 = sa, .a1 = da, .a2 = ca, .a3 = bits(c.r)}).v0, c.overlap) << c.s << c.d;
    }
}

TEST_F(Spheres, SegmentAgainstSphereContact) {
    // A hit needs the smaller root in 0..1. Starting at the centre with d = 4 gives roots ±0.25,
    // so the smaller is negative and there is no hit; from -3 by 1.5 the smaller is 2 / 1.5,
    // beyond the end. The normal is (point - centre) / r: with r = 2, (0, 0, -2) becomes (0, 0,
    // -1).
    struct Case {
        const char* what;
        V s, d, c;
        float r;
        std::uint32_t hit;
        float t;
        V point, normal;
    } cases[] = {
        // The solver gives 1.0 first (a > 0); the smaller root 0.5 is the contact.
        {"through the sphere", {-3, 0, 0}, {4, 0, 0}, {0, 0, 0}, 1, 1, 0.5f, {-1, 0, 0}, {-1, 0, 0}},
        {"ending exactly on it", {-3, 0, 0}, {2, 0, 0}, {0, 0, 0}, 1, 1, 1.0f, {-1, 0, 0}, {-1, 0, 0}},
        {"grazing: a double root", {-3, 1, 0}, {6, 0, 0}, {0, 0, 0}, 1, 1, 0.5f, {0, 1, 0}, {0, 1, 0}},
        {"normal scaled by 1/r", {1, 1, -5}, {0, 0, 8}, {1, 1, 1}, 2, 1, 0.5f, {1, 1, -1}, {0, 0, -1}},
        {"starting inside", {0, 0, 0}, {4, 0, 0}, {0, 0, 0}, 1, 0, 0, {}, {}},
        {"stopping short", {-3, 0, 0}, {1.5f, 0, 0}, {0, 0, 0}, 1, 0, 0, {}, {}},
        {"sphere behind the start", {3, 0, 0}, {4, 0, 0}, {0, 0, 0}, 1, 0, 0, {}, {}},
        {"inside the cube, missing the sphere", {-3, 0.9f, 0.9f}, {6, 0, 0}, {0, 0, 0}, 1, 0, 0, {}, {}},
        {"zero direction near the sphere", {0.8f, 0.8f, 0}, {0, 0, 0}, {0, 0, 0}, 1, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        // Refilled for each case, or a hit's results would still be there when a later miss is
        // checked for having written nothing.
        for (std::uint32_t a = out_t; a < out_extra; a += 4) quarn::store_u32(rdram, a, sentinel_word);
        harness::RdramSnapshot before(rdram);
        EXPECT_EQ(segment_sphere(c.s, c.d, c.c, c.r).v0, c.hit) << c.what;
        if (c.hit) {
            // Exact comparison works because the roots and points chosen here are exactly
            // representable as floats.
            EXPECT_EQ(f(out_t), c.t) << c.what;
            EXPECT_EQ(vec(out_point), c.point) << c.what;
            EXPECT_EQ(vec(out_normal), c.normal) << c.what;
        } else {
            EXPECT_TRUE(untouched(out_t, 12)) << c.what;
        }
        // The snapshot is older than the input vectors, which segment_sphere puts itself, so the
        // input block has to be on the list of permitted changes beside the three outputs.
        EXPECT_TRUE(stray(before, {{out_t, 4}, {out_point, 12}, {out_normal, 12}, {input_base, 0x1000}}).empty())
            << c.what;
    }
}

TEST_F(Spheres, SegmentAgainstSphereAsksTheCubeAndTheSolver) {
    // The fakes take over the addresses of the cube test, called directly in CubeRejection, and of
    // the quadratic solver. A cube answer of 0 must end the routine with 0 before the solver is
    // reached.
    harness::FakeFunction cube(0x8006A784u);
    cube.returns(0);
    harness::FakeFunction solver(0x80067A10u);
    EXPECT_EQ(segment_sphere({-3, 0, 0}, {4, 0, 0}, {0, 0, 0}, 1).v0, 0u);
    EXPECT_EQ(cube.call_count(), 1u);
    EXPECT_EQ(cube.calls()[0].a3, bits(1.0f));
    EXPECT_EQ(solver.call_count(), 0u);

    // With the cube passing, the solver gets (d·d, 2·(rel·d), rel·rel − r²) and two addresses.
    cube.returns(1);
    // The solver's first root goes to the address in a3 and its second to the address in the fifth
    // argument slot, at sp + 0x10. The larger root is stored first here, so taking the first one
    // blindly would give 0.75.
    solver.set_behaviour([](std::uint8_t* r, CpuContext* c) {
        quarn::store_f32(r, quarn::gpr_u32(c, reg::a3), 0.75f);
        quarn::store_f32(r, quarn::load_u32(r, quarn::gpr_u32(c, reg::sp) + 0x10), 0.25f);
    });
    solver.returns(2);
    EXPECT_EQ(segment_sphere({-3, 0, 0}, {4, 0, 0}, {0, 0, 0}, 1).v0, 1u);
    ASSERT_EQ(solver.call_count(), 1u);
    const harness::RecordedCall& rc = solver.calls()[0];
    // Worked from s = -3, d = 4, r = 1: d·d = 16, 2·(-3·4) = -24 and 9 - 1 = 8. The first two
    // floats travel in f12 and f14, the third as bits in a2.
    EXPECT_EQ(rc.f12, 16.0f);
    EXPECT_EQ(rc.f14, -24.0f);
    EXPECT_EQ(rc.a2, bits(8.0f));
    EXPECT_EQ(f(out_t), 0.25f); // the smaller of the two, whichever comes first
}

TEST_F(Spheres, SegmentTouchesSphere) {
    // The rules differ from the contact routine's: a start inside the sphere counts here though it
    // is no contact there, and a graze at exactly r counts there but not here. End points on the
    // surface do count. For the two slanted cases the line's squared distance from the centre is
    // |s×d|² / |d|²: 1/29 for the one going through, 100/29 for the miss.
    struct Case {
        const char* what;
        V s, d;
        std::uint32_t touches;
    } cases[] = {
        {"end on the sphere", {-3, 0, 0}, {2, 0, 0}, 1},
        {"start on the sphere", {1, 0, 0}, {5, 0, 0}, 1},
        {"start inside", {0.1f, 0.2f, 0.3f}, {9, 9, 9}, 1},
        {"through the middle", {-3, 0.5f, 0}, {6, 0, 0}, 1},
        {"line at exactly r: grazing is no touch", {-3, 1, 0}, {6, 0, 0}, 0},
        {"line just inside r", {-3, 0.999f, 0}, {6, 0, 0}, 1},
        {"through on a slant (all three cross terms)", {-2, -1.5f, 1.2f}, {4, 3, -2}, 1},
        {"missing on a slant", {-2, -1.5f, 3}, {4, 3, -2}, 0},
        {"outside the cube", {-3, 2, 0}, {6, 0, 0}, 0},
        {"moving away", {0.9f, 0.9f, 0}, {0.05f, 0.05f, 0}, 0},
        {"closest approach beyond the end", {-0.9f, -0.9f, 0}, {0.01f, 0, 0}, 0},
        {"zero direction outside", {0.9f, 0.9f, 0}, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        harness::RdramSnapshot before(rdram);
        EXPECT_EQ(touches(c.s, c.d, {0, 0, 0}, 1).v0, c.touches) << c.what;
        // With no outputs to store, the routine may leave nothing changed but the inputs put after
        // the snapshot.
        EXPECT_TRUE(stray(before, {{input_base, 0x1000}}).empty()) << c.what;
    }
}

class SphereEdge : public GeometryTest {
protected:
    // A sphere of radius r moving from s by d against the edge from e0 along e.
    harness::Result sweep(V s, V d, V e0, V e, float r) {
        const std::uint32_t sa = put(s), da = put(d), ea = put(e0), eva = put(e);
        // Four vector addresses use up the argument registers, so the radius comes first on the
        // stack, ahead of the outputs.
        return call(func_8006AF60,
                    {.a0 = sa, .a1 = da, .a2 = ea, .a3 = eva, .stack = {bits(r), out_t, out_point, out_normal}});
    }
};

TEST_F(SphereEdge, Outcomes) {
    const V e0{0, 0, 0}, e{0, 0, 2}; // the edge along z from 0 to 2
    // Outputs are stored in stages, so a return of 0 can leave some of them written. With two
    // roots the smaller goes to out_t before its range is checked: -0.125 and 1.1 are both stored
    // and then refused. A double root is checked first, so t = 3 from -1.5 by 0.5 leaves no trace.
    // The centre follows once t is in range, even if the contact then falls past the edge's end,
    // as at z = 3.
    struct Case {
        const char* what;
        V s, d;
        std::uint32_t hit;
        bool writes_t, writes_centre;
        float t;
        V centre, contact;
    } cases[] = {
        {"across the edge's middle", {-3, 0, 1}, {4, 0, 0}, 1, true, true, 0.5f, {-1, 0, 1}, {0, 0, 1}},
        {"grazing: a double root inside", {-3, 1, 1}, {4, 0, 0}, 1, true, true, 0.75f, {0, 1, 1}, {0, 0, 1}},
        {"contact beyond the edge's end", {-3, 0, 3}, {4, 0, 0}, 0, true, true, 0.5f, {-1, 0, 3}, {}},
        {"already within r: negative smaller root", {-0.5f, 0, 1}, {4, 0, 0}, 0, true, false, -0.125f, {}, {}},
        {"double root beyond the motion", {-1.5f, 1, 1}, {0.5f, 0, 0}, 0, false, false, 0, {}, {}},
        {"stopping short: smaller root beyond 1", {-3, 0.6f, 1}, {2, 0, 0}, 0, true, false, 1.1f, {}, {}},
        {"moving along the edge", {-0.5f, 0, 1}, {0, 0, 1}, 0, false, false, 0, {}, {}},
        {"not moving", {-0.5f, 0, 1}, {0, 0, 0}, 0, false, false, 0, {}, {}},
        {"passing beyond r of the edge", {-3, 1.5f, 1}, {4, 0, 0}, 0, false, false, 0, {}, {}},
        {"far away: box rejection", {10, 10, 10}, {1, 0, 0}, 0, false, false, 0, {}, {}},
    };
    for (const Case& c : cases) {
        for (std::uint32_t a = out_t; a < out_extra; a += 4) quarn::store_u32(rdram, a, sentinel_word);
        EXPECT_EQ(sweep(c.s, c.d, e0, e, 1).v0, c.hit) << c.what;
        EXPECT_EQ(!untouched(out_t), c.writes_t) << c.what;
        if (c.writes_t) {
            // A tolerance is needed here since values such as 1.1 have no exact float.
            EXPECT_NEAR(f(out_t), c.t, 1e-6) << c.what;
        }
        EXPECT_EQ(!untouched(out_point, 3), c.writes_centre) << c.what;
        if (c.writes_centre) {
            EXPECT_EQ(vec(out_point), c.centre) << c.what;
        }
        // For this routine the third output is the contact point on the edge, not a normal, and it
        // is stored on a hit alone. A centre at (-1, 0, 1) gives (0, 0, 1).
        EXPECT_EQ(!untouched(out_normal, 3), c.hit == 1) << c.what;
        if (c.hit) {
            EXPECT_EQ(vec(out_normal), c.contact) << c.what;
        }
    }
}

TEST_F(SphereEdge, ZeroLengthEdgeNeverTouches) {
    // Besides the 0 in v0, no floating-point exception may be raised, which rules out a division
    // by the edge's zero squared length.
    int raised = fp_exceptions_of([&] { EXPECT_EQ(sweep({-3, 0, 0}, {4, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1).v0, 0u); });
    EXPECT_EQ(raised, 0);
    EXPECT_TRUE(untouched(out_t, 12));
}

TEST_F(SphereEdge, SlantedEdgeContactLiesOnTheEdge) {
    // Edge from (0,0,0) to (2,2,0); the sphere moves down onto it from above its middle.
    EXPECT_EQ(sweep({1, 1, 3}, {0, 0, -4}, {0, 0, 0}, {2, 2, 0}, 0.5f).v0, 1u);
    // The centre reaches height r when 3 - 4t = 0.5, so t = 0.625. Projected on the edge, (1, 1,
    // 0.5)·(2, 2, 0) / 8 = 0.5, which is the edge's middle, (1, 1, 0).
    EXPECT_EQ(f(out_t), 0.625f);
    EXPECT_EQ(vec(out_point), (V{1, 1, 0.5f}));
    EXPECT_EQ(vec(out_normal), (V{1, 1, 0}));
}

class LineAndCone : public GeometryTest {};

TEST_F(LineAndCone, ClosestPointOnALine) {
    // t is (p - o)·d / d·d and the closest point is o + t·d. In the first case t = 3·2 / 4 = 1.5,
    // the point is (0, 0, 3) and the distance √(1 + 4). A direction of negative zeros counts as
    // zero too.
    struct Case {
        V p, o, d;
        float t;
        V closest;
        float distance;
    } cases[] = {
        {{1, 2, 3}, {0, 0, 0}, {0, 0, 2}, 1.5f, {0, 0, 3}, std::sqrt(5.0f)},
        {{0, 0, -4}, {0, 0, 0}, {0, 0, 2}, -2.0f, {0, 0, -4}, 0}, // not clamped
        {{3, 4, 0}, {0, 0, 0}, {0, 0, 0}, 0.0f, {0, 0, 0}, 5},    // zero direction: the origin
        {{3, 4, 5}, {1, 1, 1}, {-0.0f, 0, -0.0f}, 0.0f, {1, 1, 1}, std::sqrt(4.0f + 9.0f + 16.0f)},
        {{2, 0, 0}, {0, 0, 0}, {4, 0, 0}, 0.5f, {2, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        const std::uint32_t p = put(c.p), o = put(c.o), d = put(c.d);
        // The distance is the return value in f0; t and the closest point go out through a3 and
        // the first stack slot.
        harness::Result r = call(func_8006B73C, {.a0 = p, .a1 = o, .a2 = d, .a3 = out_t, .stack = {out_point}});
        EXPECT_EQ(r.f0, c.distance) << c.p << c.d;
        EXPECT_EQ(f(out_t), c.t) << c.p << c.d;
        EXPECT_EQ(vec(out_point), c.closest) << c.p << c.d;
    }
}

TEST_F(LineAndCone, ZeroDirectionCopiesTheOriginsWords) {
    // Computing o + t·d with zeros would turn the origin's -0.0 into +0.0, so a surviving sign bit
    // shows that the words were copied.
    const std::uint32_t p = put({0, 0, 0}), o = put({-0.0f, 1, 2}), d = put({0, 0, 0});
    quarn::store_u32(rdram, o + 4, 0x7FC00123u); // a NaN with a payload
    harness::Result r = call(func_8006B73C, {.a0 = p, .a1 = o, .a2 = d, .a3 = out_t, .stack = {out_point}});
    EXPECT_EQ(quarn::load_u32(rdram, out_point), 0x80000000u);
    EXPECT_EQ(quarn::load_u32(rdram, out_point + 4), 0x7FC00123u);
    // The NaN in the origin's y still reaches the distance.
    EXPECT_TRUE(std::isnan(r.f0));
}

TEST_F(LineAndCone, PointInCone) {
    // Apex at the origin, axis to (0,0,2), radius 1 there.
    const std::uint32_t apex = put({0, 0, 0}), end = put({0, 0, 2});
    // The permitted distance from the axis grows in proportion to t: at z = 1, t is 0.5 and the
    // limit 0.5, so 0.5 is inside and 0.6 is not. The last point has t = 0.2 and lies 0.3 from the
    // axis.
    struct Case {
        V p;
        std::uint32_t inside;
    } cases[] = {
        {{0, 0, 0}, 1},                          // the apex
        {{0.2f, 0, 1}, 1},    {{0.5f, 0, 1}, 1}, // on the surface
        {{0.6f, 0, 1}, 0},    {{1, 0, 2}, 1},    // on the base's rim
        {{0, 0, 3}, 0},                          // beyond the base
        {{0, 0, -1}, 0},                         // behind the apex
        {{0, 0.3f, 0.4f}, 0},
    };
    for (const Case& c : cases) {
        const std::uint32_t p = put(c.p);
        // The inputs are already in place when the snapshot is taken, so here no change at all is
        // permitted.
        harness::RdramSnapshot before(rdram);
        EXPECT_EQ(call(func_8006B684, {.a0 = p, .a1 = apex, .a2 = end, .a3 = bits(1.0f)}).v0, c.inside) << c.p;
        EXPECT_TRUE(stray(before, {}).empty()) << c.p;
    }
}

TEST_F(LineAndCone, ConeAsksTheLineRoutineWithTheAxis) {
    // The fake reports t = 0.5 and distance 0.25 whatever the point is. The real (7, 7, 7) lies
    // far outside the cone, so a 1 can come only from these two values.
    harness::FakeFunction line(0x8006B73Cu, [](std::uint8_t* r, CpuContext* c) {
        quarn::store_f32(r, quarn::gpr_u32(c, reg::a3), 0.5f);
        quarn::set_fpr_f32(c, 0, 0.25f);
    });
    const std::uint32_t p = put({7, 7, 7}), apex = put({1, 1, 1}), end = put({1, 3, 1});
    EXPECT_EQ(call(func_8006B684, {.a0 = p, .a1 = apex, .a2 = end, .a3 = bits(0.5f)}).v0, 1u); // 0.25 <= 0.5·0.5
    ASSERT_EQ(line.call_count(), 1u);
    const harness::RecordedCall& c = line.calls()[0];
    // Registers are 64 bits wide and hold a 32-bit address sign-extended, so the expected value is
    // extended the same way.
    EXPECT_EQ(c.a0, quarn::sign_extend(p));
    EXPECT_EQ(c.a1, quarn::sign_extend(apex));
    // The line routine wants a direction, not a second point: (1, 3, 1) - (1, 1, 1) = (0, 2, 0).
    EXPECT_EQ(vec(static_cast<std::uint32_t>(c.a2)), (V{0, 2, 0}));
    // The limit is now 0.5·0.49 = 0.245, just under the reported 0.25.
    EXPECT_EQ(call(func_8006B684, {.a0 = p, .a1 = apex, .a2 = end, .a3 = bits(0.49f)}).v0, 0u);
}

} // namespace
