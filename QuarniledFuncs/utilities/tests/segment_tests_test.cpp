/*
 * Checks three routines that test a line segment against a box, comparing results, outputs and
 * stray memory writes. func_80068C7C tells whether a segment given by start and direction meets
 * the box, and func_800685BC also reports the parameter, point and normal where it enters. Both
 * first reject segments whose ends lie beyond the same face, then try the faces the start lies
 * beyond in the order x, y, z. func_80068A08 judges one such crossing: inside ends the search with
 * a hit, past ends it with a miss, and not yet moves on to the next face.
 */
#include "geometry_test.h"

#include <cmath>

namespace {

using namespace geometry_test;

constexpr std::uint32_t normals_table = 0x800C88C0u;

class SegmentBox : public GeometryTest {
protected:
    SegmentBox() {
        // Six distinct normals, so a copied entry tells which face it came from.
        for (std::uint32_t face = 0; face < 6; ++face) {
            put_at(normals_table + 12 * face, {float(face) + 0.25f, -float(face), 100.0f + float(face)});
        }
        min = put({0, 0, 0});
        max = put({1, 1, 1});
    }
    // The address for t travels on the stack as the fifth argument; 0 there means that no t is
    // wanted.
    harness::Result meets(V s, V d, std::uint32_t t_addr) {
        const std::uint32_t sa = put(s), da = put(d);
        return call(func_80068C7C, {.a0 = sa, .a1 = da, .a2 = min, .a3 = max, .stack = {t_addr}});
    }

    std::uint32_t min = 0, max = 0;
};

// The classification step, called by the face loop, seen through a spy that runs the real body
// and keeps the stack arguments (t and the axis letter) of each call.
struct ClassifySpy {
    std::vector<std::pair<float, std::uint32_t>> args;
    harness::FakeFunction fake{0x80068A08u, [this](std::uint8_t* r, CpuContext* c) {
                                   const std::uint32_t sp = quarn::gpr_u32(c, reg::sp);
                                   // The caller reserves 16 bytes for a0 to a3, so the fifth and
                                   // sixth arguments start at sp + 0x10. They are read before the
                                   // real body runs and can touch the stack.
                                   args.emplace_back(quarn::load_f32(r, sp + 0x10), quarn::load_u32(r, sp + 0x14));
                                   func_80068A08_body(r, c);
                               }};
};

TEST_F(SegmentBox, MeetsBoxCases) {
    struct Case {
        const char* what;
        V s, d;
        std::uint32_t meets;
        float t; // NaN: t keeps its old contents
    } cases[] = {
        {"start inside", {0.5f, 0.5f, 0.5f}, {5, 5, 5}, 1, 0.0f},
        {"start on a face", {1, 0.5f, 0.5f}, {5, 0, 0}, 1, 0.0f},
        {"end inside: t is 1, not the entry", {-1, 0.5f, 0.5f}, {1.5f, 0, 0}, 1, 1.0f},
        {"end on the surface", {-1, 0.5f, 0.5f}, {1, 0, 0}, 1, 1.0f},
        {"both ends beyond x = min", {-1, 0.5f, 0.5f}, {0, 1, 0}, 0, qnan},
        {"parallel beyond the top face", {-1, 2, 0.5f}, {3, 0, 0}, 0, qnan},
        {"x slab only, from the minimum side", {-1, 0.5f, 0.5f}, {3, 0, 0}, 1, 1.0f / 3.0f},
        {"x slab only, from the maximum side", {2, 0.5f, 0.5f}, {-3, 0, 0}, 1, 1.0f / 3.0f},
        {"y slab only", {0.5f, 3, 0.5f}, {0, -4, 0}, 1, 0.5f},
        {"z slab only", {0.5f, 0.5f, -1}, {0, 0, 4}, 1, 0.25f},
        {"two faces in the start's outcode, first gives 'not yet'", {-1, 2, 0.5f}, {3, -1.5f, 0}, 1, 2.0f / 3.0f},
        {"entry exactly on an edge of the face", {-1, -1, 0.5f}, {3, 3, 0}, 1, 1.0f / 3.0f},
        // A miss in the face loop leaves the last parameter tried: the y face's.
        {"passes the box's corner outside", {-1, 2, 0.5f}, {4, -1.6f, 0}, 0, (1.0f - 2.0f) / -1.6f},
    };
    for (const Case& c : cases) {
        quarn::store_u32(rdram, out_t, sentinel_word);
        harness::RdramSnapshot before(rdram);
        EXPECT_EQ(meets(c.s, c.d, out_t).v0, c.meets) << c.what;
        if (std::isnan(c.t)) {
            // Rejected by the shared outcode bits: nothing at all changes, t included.
            EXPECT_TRUE(stray(before, {{input_base, 0x1000}}).empty()) << c.what;
        } else {
            EXPECT_EQ(f(out_t), c.t) << c.what;
            // The input area is excepted because meets() places its vectors there after the
            // snapshot.
            EXPECT_TRUE(stray(before, {{out_t, 4}, {input_base, 0x1000}}).empty()) << c.what;
        }
    }
}

// The x direction is 0, so dividing by it would show as a raised floating-point exception.
TEST_F(SegmentBox, SharedOutcodeBitsRejectWithoutDividing) {
    harness::FakeFunction assertion(0x80004700u);
    ClassifySpy spy;
    int raised = fp_exceptions_of([&] { EXPECT_EQ(meets({-1, 0.5f, 0.5f}, {0, 1, 0}, out_t).v0, 0u); });
    EXPECT_EQ(raised, 0);
    EXPECT_TRUE(untouched(out_t));
    EXPECT_EQ(assertion.call_count(), 0u);
    EXPECT_EQ(spy.fake.call_count(), 0u);
}

// Both ends lie within the box in y and z, so crossing the x slab settles the hit from the
// outcodes alone, and without a t address there is no parameter to work out.
TEST_F(SegmentBox, SingleSlabWithoutTComputesNothing) {
    ClassifySpy spy;
    const std::uint32_t sa = put({-1, 0.5f, 0.5f}), da = put({3, 0, 0});
    harness::RdramSnapshot before(rdram);
    int raised = fp_exceptions_of(
        [&] { EXPECT_EQ(call(func_80068C7C, {.a0 = sa, .a1 = da, .a2 = min, .a3 = max, .stack = {0}}).v0, 1u); });
    EXPECT_EQ(raised, 0);
    EXPECT_TRUE(stray(before, {}).empty());
    EXPECT_EQ(spy.fake.call_count(), 0u);
}

// Omitting t drops the output, not the work: the loop still needs the parameters 1/3 and 2/3 to
// find its points on the x and y faces.
TEST_F(SegmentBox, FaceLoopWithoutTStillDecides) {
    const std::uint32_t sa = put({-1, 2, 0.5f}), da = put({3, -1.5f, 0});
    harness::RdramSnapshot before(rdram);
    EXPECT_EQ(call(func_80068C7C, {.a0 = sa, .a1 = da, .a2 = min, .a3 = max, .stack = {0}}).v0, 1u);
    EXPECT_TRUE(stray(before, {}).empty());
}

TEST_F(SegmentBox, LineAlreadyPastTheBoxEndsTheFaceLoop) {
    // The start lies beyond the x and z minimum faces; at the x face the line is already above
    // the box in y and rising, so the z face is never tried.
    ClassifySpy spy;
    // At the x face t = (0 - -1) / 2 = 0.5, where y = 0.5 + 0.5 * 2 = 1.5.
    EXPECT_EQ(meets({-1, 0.5f, -1}, {2, 2, 2}, out_t).v0, 0u);
    ASSERT_EQ(spy.fake.call_count(), 1u);
    EXPECT_EQ(spy.args[0].second, std::uint32_t{'X'});
    EXPECT_EQ(f(out_t), 0.5f);
}

TEST_F(SegmentBox, FaceLoopPassesTheParameterAndAxisLetter) {
    ClassifySpy spy;
    EXPECT_EQ(meets({-1, 2, 0.5f}, {3, -1.5f, 0}, out_t).v0, 1u);
    ASSERT_EQ(spy.fake.call_count(), 2u);
    const std::uint32_t letters[2] = {'X', 'Y'};
    const float ts[2] = {1.0f / 3.0f, 2.0f / 3.0f};
    for (int i = 0; i < 2; ++i) {
        const harness::RecordedCall& c = spy.fake.calls()[i];
        EXPECT_EQ(spy.args[i].first, ts[i]);
        EXPECT_EQ(spy.args[i].second, letters[i]);
        // Registers are 64 bits wide and hold a 32-bit address sign-extended, so the expected
        // value needs the same extension.
        EXPECT_EQ(c.a2, quarn::sign_extend(min));
        EXPECT_EQ(c.a3, quarn::sign_extend(max));
    }
    EXPECT_EQ(quarn::gpr_u32(&ctx, reg::sp), harness::test_stack_pointer);
}

TEST_F(SegmentBox, DirectionCheckReachesTheAssertionRoutine) {
    // Only a NaN direction component can fail the check; the routine reports and carries on.
    harness::FakeFunction assertion(0x80004700u);
    // Comparisons with NaN are false, so the point is not found outside any bound and the answer
    // is 1, with 1 / NaN = NaN left in t.
    EXPECT_EQ(meets({-1, -1, 0.5f}, {qnan, 3, 0}, out_t).v0, 1u);
    ASSERT_EQ(assertion.call_count(), 1u);
    EXPECT_EQ(assertion.calls()[0].a0, quarn::sign_extend(0x800CC0B0u));
    EXPECT_EQ(assertion.calls()[0].a1, quarn::sign_extend(0x800CC0D0u));
    // This argument tells the assertion calls apart: 1447 here, 1233 for an unknown axis letter.
    EXPECT_EQ(assertion.calls()[0].a2, 1447u);
    EXPECT_TRUE(std::isnan(f(out_t)));
}

TEST_F(SegmentBox, NormalFaceLoopNeverAsserts) {
    harness::FakeFunction assertion(0x80004700u);
    EXPECT_EQ(meets({-1, 2, 0.5f}, {3, -1.5f, 0}, out_t).v0, 1u);
    // The start lies beyond three faces. At t = 1/3 the x face has y = 1.5, falling, so not yet;
    // at 2/3 the y face has x = 0 and z about 0.87, both inside, so the z face is not needed.
    EXPECT_EQ(meets({2, 2, 2}, {-3, -1.5f, -1.7f}, out_t).v0, 1u);
    EXPECT_EQ(f(out_t), 2.0f / 3.0f);
    EXPECT_EQ(assertion.call_count(), 0u);
}

// The result is 1 for inside, 0 for past and 2 for not yet. A point that does not move in the
// tested axis is past when below the box but not yet when above it. With t = 0.5, y = -1 + 0.5 * 4
// = 1 lies on the bound and counts as inside.
TEST_F(SegmentBox, FaceClassification) {
    struct Case {
        V s, d;
        float t;
        char letter;
        std::uint32_t result;
    } cases[] = {
        {{0, 0.5f, 0.5f}, {1, 0, 0}, 0.0f, 'X', 1}, {{0, 1, 1}, {1, 0, 0}, 0.0f, 'X', 1}, // bounds included
        {{0, 2, 0.5f}, {1, 1, 0}, 0.0f, 'X', 0},                                          // above in y and rising: past
        {{0, 2, 0.5f}, {1, -1, 0}, 0.0f, 'X', 2},  // above in y and falling: not yet
        {{0, -1, 0.5f}, {1, 1, 0}, 0.0f, 'X', 2},  // below and rising: not yet
        {{0, -1, 0.5f}, {1, -1, 0}, 0.0f, 'X', 0}, // below and falling: past
        {{0, -1, 0.5f}, {1, 0, 0}, 0.0f, 'X', 0},  // below, not moving: past (d = 0 counts as falling)
        {{0, 2, 0.5f}, {1, 0, 0}, 0.0f, 'X', 2},   // above, not moving: not yet
        {{0, 0.5f, 3}, {1, 0, 1}, 0.0f, 'X', 0},   // z tested after y
        {{0, -1, 0}, {1, 4, 0}, 0.5f, 'X', 1},     // q = s + t·d
        {{3, 0, 0.5f}, {1, 0, 0}, 0.0f, 'Y', 0},   // 'Y' tests x then z
        {{0.5f, 0, -1}, {0, 0, 1}, 0.0f, 'Y', 2},   {{0.5f, 0.5f, 7}, {0, 0, 1}, 0.0f, 'Z', 1}, // 'Z' ignores z
        {{0.5f, 9, 7}, {0, -1, 1}, 0.0f, 'Z', 2},
    };
    const std::uint32_t box_min = put({0, 0, 0}), box_max = put({1, 1, 1});
    for (const Case& c : cases) {
        const std::uint32_t sa = put(c.s), da = put(c.d);
        // The letter goes in with its upper 24 bits set, so the routine must look at the low byte
        // alone.
        EXPECT_EQ(call(func_80068A08, {.a0 = sa,
                                       .a1 = da,
                                       .a2 = box_min,
                                       .a3 = box_max,
                                       .stack = {bits(c.t), 0xFFFFFF00u | std::uint8_t(c.letter)}})
                      .v0,
                  c.result)
            << c.s << c.d << " " << c.letter;
    }
}

// The faked assertion returns, so the routine runs on and still has to give an answer, 0.
TEST_F(SegmentBox, UnknownAxisLetterAssertsAndMisses) {
    harness::FakeFunction assertion(0x80004700u);
    const std::uint32_t sa = put({0, 0.5f, 0.5f}), da = put({1, 0, 0});
    EXPECT_EQ(call(func_80068A08, {.a0 = sa, .a1 = da, .a2 = min, .a3 = max, .stack = {bits(0.0f), 'W'}}).v0, 0u);
    ASSERT_EQ(assertion.call_count(), 1u);
    EXPECT_EQ(assertion.calls()[0].a2, 1233u);
}

class SegmentEntersBox : public SegmentBox {
protected:
    // The routine takes end and direction as separate arguments; deriving the direction here keeps
    // the two in agreement.
    harness::Result enters(V s, V e) {
        const std::uint32_t sa = put(s), ea = put(e), da = put({e.x - s.x, e.y - s.y, e.z - s.z});
        return call(func_800685BC,
                    {.a0 = sa, .a1 = ea, .a2 = da, .a3 = min, .stack = {max, out_t, out_point, out_normal}});
    }
    V normal_of(int face) const { return vec(normals_table + 12 * face); }
};

// From x = 3 to x = 0.5 the direction is -2.5, so the face x = 1 gives t = (1 - 3) / -2.5 = 0.8.
// The normal is compared with the table entry of the expected face, which its distinct values
// identify.
TEST_F(SegmentEntersBox, EntryFaceParameterPointAndNormal) {
    struct Case {
        const char* what;
        V s, e;
        int face;
        float t;
        V point;
    } cases[] = {
        {"through x = min", {-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, 0, 1.0f / 3.0f, {0, 0.5f, 0.5f}},
        {"through x = max", {3, 0.25f, 0.75f}, {0.5f, 0.25f, 0.75f}, 1, 0.8f, {1, 0.25f, 0.75f}},
        {"through y = min", {0.5f, -1, 0.5f}, {0.5f, 1, 0.5f}, 2, 0.5f, {0.5f, 0, 0.5f}},
        {"through y = max after x = min misses", {-1, 2, 0.5f}, {2, 0.5f, 0.5f}, 3, 2.0f / 3.0f, {1, 1, 0.5f}},
        {"through z = min", {0.5f, 0.5f, -3}, {0.5f, 0.5f, 1}, 4, 0.75f, {0.5f, 0.5f, 0}},
        {"through z = max", {0.2f, 0.3f, 2}, {0.2f, 0.3f, 0}, 5, 0.5f, {0.2f, 0.3f, 1}},
        {"on the face's edge", {-1, 1, 0.5f}, {1, 1, 0.5f}, 0, 0.5f, {0, 1, 0.5f}},
        {"ending on the face", {-1, 0.5f, 0.5f}, {0, 0.5f, 0.5f}, 0, 1.0f, {0, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        harness::RdramSnapshot before(rdram);
        EXPECT_EQ(enters(c.s, c.e).v0, 1u) << c.what;
        EXPECT_EQ(f(out_t), c.t) << c.what;
        EXPECT_EQ(vec(out_point), c.point) << c.what;
        EXPECT_EQ(vec(out_normal), normal_of(c.face)) << c.what;
        EXPECT_TRUE(stray(before, {{out_t, 4}, {out_point, 12}, {out_normal, 12}, {input_base, 0x1000}}).empty())
            << c.what;
    }
}

// Unlike func_80068C7C, this routine answers 0 for a start inside or on the box, since nothing is
// entered. The segment that stops short has both ends beyond x = min, so it is rejected before any
// output is written.
TEST_F(SegmentEntersBox, NoEntry) {
    struct Case {
        const char* what;
        V s, e;
        bool writes; // whether a face was tried
    } cases[] = {
        {"start inside", {0.5f, 0.5f, 0.5f}, {3, 3, 3}, false},
        {"start on the surface", {0, 0.5f, 0.5f}, {-3, 0.5f, 0.5f}, false},
        {"both beyond the same face", {-1, 0, 0}, {-2, 5, 5}, false},
        {"passes above the box", {-1, 1.5f, 0.5f}, {2, 1.5f, 0.5f}, false}, // shares the y bit
        {"stops short of the face", {-1, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, false},
        {"misses past the corner", {-1, 2, 0.5f}, {3, 0.4f, 0.5f}, true},
    };
    for (const Case& c : cases) {
        // Refilled for each case, so that a changed word must come from that case's call.
        for (std::uint32_t a = out_t; a < out_extra; a += 4) quarn::store_u32(rdram, a, sentinel_word);
        EXPECT_EQ(enters(c.s, c.e).v0, 0u) << c.what;
        EXPECT_TRUE(untouched(out_normal, 3)) << c.what;
        EXPECT_EQ(!untouched(out_t), c.writes) << c.what;
    }
    // After a miss t and the point are those of the last face tried (y = max here).
    EXPECT_EQ(f(out_t), 0.625f);
    EXPECT_EQ(vec(out_point), (V{1.5f, 1, 0.5f}));
}

} // namespace
