/*
 * Checks the game's geometric primitives: the quadratic solver and the tests between boxes,
 * spheres and points. Each test walks a table of cases, puts the points into rdram, calls the game
 * function by its argument registers and compares v0. The cases sit on and just beside the
 * boundaries, because the functions differ there: some count touching as a hit, one does not, and
 * a NaN makes some accept and others reject.
 */
#include "geometry_test.h"

#include <cmath>

namespace {

using namespace geometry_test;

class Primitives : public GeometryTest {
protected:
    // Solves a·t² + b·t + c = 0 into out_t and out_t + 4.
    harness::Result solve(float a, float b, float c) {
        // The first two floats travel in f12 and f14, the third as raw bits in a2, and the address
        // for the second root on the stack.
        return call(func_80067A10, {.a2 = bits(c), .a3 = out_t, .f12 = a, .f14 = b, .stack = {out_t + 4}});
    }
};

// The root with +√d is written first, so the sign of a sets the order. For 1, -3, 2, d is 1 and (3
// ± 1) · 0.5 gives 2, then 1; for -1, 3, -2 the factor is -0.5 and (-3 ± 1) · -0.5 gives 1, then
// 2.
TEST_F(Primitives, QuadraticRootsAndWhatIsWritten) {
    struct Case {
        const char* what;
        float a, b, c;
        std::uint32_t count;
        float first, second; // NaN: that output keeps its old contents
    } cases[] = {
        {"two roots, a > 0: larger first", 1, -3, 2, 2, 2.0f, 1.0f},
        {"two roots, a < 0: smaller first", -1, 3, -2, 2, 1.0f, 2.0f},
        {"double root writes only the first", 1, -4, 4, 1, 2.0f, qnan},
        {"double root at zero is -(b/2a) = -0", 1, 0, 0, 1, -0.0f, qnan},
        {"negative discriminant", 1, 0, 1, 0, qnan, qnan},
        {"linear", 0, 2, -3, 1, 1.5f, qnan},
        {"linear with a = -0", -0.0f, 4, 2, 1, -0.5f, qnan},
        {"a = 0 and b = 0", 0, 0, 5, 0, qnan, qnan},
        {"a = 0, b = 0, c = 0", 0, 0, 0, 0, qnan, qnan},
        {"NaN a: discriminant NaN", qnan, 1, 1, 0, qnan, qnan},
        {"NaN c", 1, 1, qnan, 0, qnan, qnan},
        {"NaN b with a = 0", 0, qnan, 1, 1, qnan, qnan},
    };
    for (const Case& c : cases) {
        // Sentinels are written anew for each case, or roots of the case before could pass for
        // fresh output.
        quarn::store_u32(rdram, out_t, sentinel_word);
        quarn::store_u32(rdram, out_t + 4, sentinel_word);
        harness::RdramSnapshot before(rdram);
        EXPECT_EQ(solve(c.a, c.b, c.c).v0, c.count) << c.what;
        if (c.count == 0) {
            EXPECT_TRUE(untouched(out_t, 2)) << c.what;
        } else if (!std::isnan(c.first)) {
            // Compared as bits, since -0 and 0 are equal as floats and the double root at zero
            // must be -0. A count of 1 with a NaN root skips both branches and is checked after
            // the loop.
            EXPECT_EQ(bits(f(out_t)), bits(c.first)) << c.what;
        }
        if (std::isnan(c.second)) {
            EXPECT_TRUE(untouched(out_t + 4)) << c.what;
        } else {
            EXPECT_EQ(f(out_t + 4), c.second) << c.what;
        }
        EXPECT_TRUE(stray(before, {{out_t, 8}}).empty()) << c.what;
    }
    // The NaN b case writes -(1/NaN): a NaN, not the sentinel.
    solve(0, qnan, 1);
    EXPECT_TRUE(std::isnan(f(out_t)));
}

TEST_F(Primitives, QuadraticUsesTheGamesOrderOfOperations) {
    // d = b·b − (c·a)·4 and the roots (−b ± √d)·(1/(2a)), all in single precision.
    const float a = 0.1f, b = 0.7f, c = -0.3f;
    // The grouping matters: another order, or dividing by 2a instead of multiplying by its
    // reciprocal, can change the last bit, and the roots are compared bit by bit.
    const float d = b * b - (c * a) * 4.0f;
    const float s = std::sqrt(d);
    const float k = 1.0f / (2.0f * a);
    ASSERT_EQ(solve(a, b, c).v0, 2u);
    EXPECT_EQ(bits(f(out_t)), bits((-b + s) * k));
    EXPECT_EQ(bits(f(out_t + 4)), bits((-b - s) * k));
}

// Boxes overlap unless some axis separates them, so equal bounds count as overlap. Comparisons
// with NaN are false and therefore separate nothing.
TEST_F(Primitives, BoxOverlap) {
    struct Case {
        V min1, max1, min2, max2;
        std::uint32_t overlap;
    } cases[] = {
        {{0, 0, 0}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {2, 2, 2}, 1},
        {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {2, 1, 1}, 1}, // sharing a face
        {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {2, 2, 2}, 1}, // sharing a corner
        {{0, 0, 0}, {1, 1, 1}, {1.0001f, 0, 0}, {2, 1, 1}, 0},
        {{0, 0, 0}, {1, 1, 1}, {0, 2, 0}, {1, 3, 1}, 0},       // apart on y
        {{0, 0, 0}, {1, 1, 1}, {0, 0, -3}, {1, 1, -2}, 0},     // apart on z
        {{0, 0, 0}, {4, 4, 4}, {1, 1, 1}, {2, 2, 2}, 1},       // contained
        {{0, 0, 0}, {1, 1, 1}, {qnan, 0, 0}, {qnan, 1, 1}, 1}, // a NaN bound rejects nothing
    };
    for (const Case& c : cases) {
        reset_inputs();
        const std::uint32_t a[4] = {put(c.min1), put(c.max1), put(c.min2), put(c.max2)};
        EXPECT_EQ(call(func_80067B98, {.a0 = a[0], .a1 = a[1], .a2 = a[2], .a3 = a[3]}).v0, c.overlap)
            << c.min2 << c.max2;
        // The answer must not depend on which box comes first.
        EXPECT_EQ(call(func_80067B98, {.a0 = a[2], .a1 = a[3], .a2 = a[0], .a3 = a[1]}).v0, c.overlap)
            << "swapped " << c.min2 << c.max2;
    }
}

// The squared distance from the centre to the nearest point of the box must be less than r². At
// (3, 3, 1) it is 1 + 1 = 2: 1.5² = 2.25 overlaps, 1.4142² = 1.99996 does not.
TEST_F(Primitives, SphereAgainstBoxIsStrict) {
    const std::uint32_t min = put({0, 0, 0}), max = put({2, 2, 2});
    struct Case {
        V centre;
        float r;
        std::uint32_t overlap;
    } cases[] = {
        {{1, 1, 1}, 0.1f, 1},                             // inside
        {{3, 1, 1}, 1.0f, 0},                             // touching a face: no overlap
        {{3, 1, 1}, 1.001f, 1},  {{-1, 1, 1}, 1.0f, 0},   // touching the minimum face
        {{3, 3, 1}, 1.5f, 1},                             // near an edge: 1 + 1 < 2.25
        {{3, 3, 1}, 1.4142f, 0}, {{3, 3, 3}, 1.7321f, 1}, // corner at distance √3
        {{3, 3, 3}, 1.732f, 0},  {{1, 1, 1}, 0.0f, 0},    // a zero radius never overlaps: 0 < 0 fails
    };
    for (const Case& c : cases) {
        const std::uint32_t p = put(c.centre);
        // The radius follows a pointer argument, so it is passed as raw bits in an integer
        // register, not in f12.
        EXPECT_EQ(call(func_80067CC0, {.a0 = p, .a1 = bits(c.r), .a2 = min, .a3 = max}).v0, c.overlap)
            << c.centre << " r " << c.r;
    }
}

// The centres may be as far apart as the sum of the radii: 2 against 0.5 + 1.5 overlaps, 2.01 does
// not. A NaN rejects here, unlike in the box test.
TEST_F(Primitives, SphereAgainstSphereIncludesTouching) {
    struct Case {
        V c1;
        float r1;
        V c2;
        float r2;
        std::uint32_t overlap;
    } cases[] = {
        {{0, 0, 0}, 1, {2, 0, 0}, 1, 1}, // touching
        {{0, 0, 0}, 1, {2.001f, 0, 0}, 1, 0},  {{0, 0, 0}, 1, {0, 0, 0}, 0, 1},
        {{1, 2, 3}, 0.5f, {1, 2, 5}, 1.5f, 1}, {{1, 2, 3}, 0.5f, {1, 2, 5.01f}, 1.5f, 0},
        {{0, 0, 0}, 1, {qnan, 0, 0}, 1, 0}, // NaN distance fails the comparison
    };
    for (const Case& c : cases) {
        const std::uint32_t a = put(c.c1), b = put(c.c2);
        EXPECT_EQ(call(func_80067DAC, {.a0 = a, .a1 = bits(c.r1), .a2 = b, .a3 = bits(c.r2)}).v0, c.overlap)
            << c.c1 << c.c2;
    }
}

// The outcode has one bit per side: 1 and 2 for x below and above, 4 and 8 for y, 0x10 and 0x20
// for z. (5, -5, 5) gives 2 + 4 + 0x20 = 0x26. Each inclusion test looks at its own axes only, so
// (0, 0, 4) is outside in z but still passes xy.
TEST_F(Primitives, OutcodeAndInclusionTests) {
    const std::uint32_t min = put({-1, -2, -3}), max = put({1, 2, 3});
    struct Case {
        V p;
        std::uint32_t outcode;
        std::uint32_t xy, yz, xz, xyz;
    } cases[] = {
        {{0, 0, 0}, 0x00, 1, 1, 1, 1},          {{1, 2, 3}, 0x00, 1, 1, 1, 1}, // on the maximum corner
        {{-1, -2, -3}, 0x00, 1, 1, 1, 1},                                      // on the minimum corner
        {{1, 0, 0}, 0x00, 1, 1, 1, 1},                                         // on an x face
        {{-1.5f, 0, 0}, 0x01, 0, 1, 0, 0},      {{1.5f, 0, 0}, 0x02, 0, 1, 0, 0},
        {{0, -2.5f, 0}, 0x04, 0, 0, 1, 0},      {{0, 2.5f, 0}, 0x08, 0, 0, 1, 0},
        {{0, 0, -4}, 0x10, 1, 0, 0, 0},         {{0, 0, 4}, 0x20, 1, 0, 0, 0},
        {{5, -5, 5}, 0x26, 0, 0, 0, 0},         {{-5, 5, -5}, 0x19, 0, 0, 0, 0},
        {{qnan, qnan, qnan}, 0x00, 1, 1, 1, 1}, // a NaN is neither below nor above
        {{qnan, 9, qnan}, 0x08, 0, 0, 1, 0},    {{-qinf, 0, qinf}, 0x21, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::uint32_t p = put(c.p);
        const harness::Args args{.a0 = p, .a1 = min, .a2 = max};
        EXPECT_EQ(call(func_80067E14, args).v0, c.outcode) << c.p;
        EXPECT_EQ(call(func_80067EC8, args).v0, c.xy) << c.p;
        EXPECT_EQ(call(func_80067F30, args).v0, c.yz) << c.p;
        EXPECT_EQ(call(func_80067F98, args).v0, c.xz) << c.p;
        EXPECT_EQ(call(func_80068000, args).v0, c.xyz) << c.p;
    }
}

// Squared distance against r², equality included: 9 + 16 = 25 passes for r = 5, and r = -2 acts
// like 2.
TEST_F(Primitives, PointDistanceIsInclusive) {
    struct Case {
        V p, q;
        float r;
        std::uint32_t within;
    } cases[] = {
        {{0, 0, 0}, {3, 4, 0}, 5, 1},      {{0, 0, 0}, {3, 4, 0}, 4.999f, 0},
        {{1, 1, 1}, {1, 1, 1}, 0, 1},      {{0, 0, 0}, {0, 0, 2}, -2, 1}, // only r² counts
        {{0, 0, 0}, {qnan, 0, 0}, 100, 0},
    };
    for (const Case& c : cases) {
        const std::uint32_t p = put(c.p), q = put(c.q);
        EXPECT_EQ(call(func_8006A720, {.a0 = p, .a1 = q, .a2 = bits(c.r)}).v0, c.within) << c.p << c.q;
    }
}

// The solver is left out because it writes its roots. The same four addresses go to every
// function, even where a register is meant to hold a radius; the answers are ignored and only
// changes in memory count.
TEST_F(Primitives, PredicatesWriteNothing) {
    const std::uint32_t a = put({0, 0, 0}), b = put({1, 1, 1}), c = put({0.5f, 0.5f, 0.5f}), d = put({2, 2, 2});
    harness::RdramSnapshot before(rdram);
    for (GameFunction fn : {func_80067B98, func_80067CC0, func_80067DAC, func_80067E14, func_80067EC8, func_80067F30,
                            func_80067F98, func_80068000, func_8006A720}) {
        call(fn, {.a0 = a, .a1 = b, .a2 = c, .a3 = d});
    }
    EXPECT_EQ(harness::describe(before.diff()), "");
}

} // namespace
