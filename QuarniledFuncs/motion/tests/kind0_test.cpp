// The kind-0 step's goal phase: the length and angle limiters by table, direction smoothing, the
// orbit about a pivot, the pinned aim point, and records the step does not touch.

#include "game_functions.h"
#include "harness/fakes.h"
#include "dynamics_test.h"
#include "harness/sentinels.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>

namespace {

using dynamics_test::Vec;

// These vectors take 12 bytes each and lie 0x10 apart, so writing one can't reach the next.
constexpr std::uint32_t p_at = 0x80480000u, v_at = 0x80480010u, point_at = 0x80480020u, disp_at = 0x80480030u;
constexpr std::uint32_t record = 0x80481000u, extension = 0x80482000u, goal = 0x80483000u, node = 0x80484000u,
                        global = 0x80484100u;
constexpr float pi = 3.14159274f;

// Floats passed in integer registers or on the stack go over as raw bits. A numeric conversion
// would hand over 1 for 1.0f instead of 0x3F800000.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Lays out one record with its extension, a goal and a node with identity axes. Tests change the
// few fields they need before `goal_phase`; the two limiter helpers use none of these records.
class Kind0 : public dynamics_test::MotionTest {
protected:
    Kind0() {
        harness::place_record(rdram, record, 824, 0);
        quarn::store_u32(rdram, record + 0x0C, 0x4007);
        quarn::store_u32(rdram, record + 0x150, extension);
        quarn::fill_rdram(rdram, extension, 0, 364);
        quarn::fill_rdram(rdram, goal, 0, 28);
        quarn::store_u32(rdram, node + 0x24, global);
        put(global + 0x10, {1, 0, 0});
        put(global + 0x1C, {0, 1, 0});
        put(global + 0x28, {0, 0, 1});
        // With 0x0080 the aim point is pinned to the node, and the aim-following test leaves that
        // bit out. The orbit test leaves out 0x0004 so that the goal turns about the pivot.
        quarn::store_u16(rdram, record + 0x25E, 0x0001 | 0x0004 | 0x0080);
        for (std::uint32_t k : {0x26Cu, 0x27Cu}) quarn::store_f32(rdram, record + k, 1.0f);
    }
    // Returns the length of the displacement left at `disp_at`. The no-limit flag counts by its
    // low byte: 0x100 still limits, 0x101 does not.
    float length_limit(float a, float b, float h, float previous, const Vec& v, bool no_limit = false,
                       bool step_only = false) {
        put(p_at, {0, 0, 0});
        put(v_at, v);
        call(func_8006F884,
             {.a2 = bits(h),
              .a3 = bits(previous),
              .f12 = a,
              .f14 = b,
              .stack = {no_limit ? 0x101u : 0x100u, step_only ? 1u : 0u, p_at, v_at, point_at, disp_at}});
        EXPECT_EQ(get(point_at), get(disp_at)) << "from the origin";
        const Vec d = get(disp_at);
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    float angle_limit(float a, float b, float h, float angle, float previous, bool no_limit = false,
                      bool step_only = false) {
        return call(func_8006FB64, {.a2 = bits(h),
                                    .a3 = bits(angle),
                                    .f12 = a,
                                    .f14 = b,
                                    .stack = {bits(previous), no_limit ? 1u : 0u, step_only ? 1u : 0u}})
            .f0;
    }
    // Speeds in the record count per second, so the default half second halves them: 4 becomes a
    // step of 2, pi/4 a turn of pi/8.
    void goal_phase(float dt = 0.5f) {
        call(func_8006FC28, {.a0 = record, .a1 = node, .a2 = goal, .stack = {bits(dt)}});
    }

    // The routine takes and returns a double, hence `.d` on both registers.
    harness::FakeFunction arc_cosine_{0x80015958u,
                                      [](std::uint8_t*, CpuContext* c) { c->fpr[0].d = std::acos(c->fpr[12].d); }};
};

struct LengthCase {
    const char* what;
    float a, b, h, previous, requested;
    bool no_limit, step_only;
    float step;
};

TEST_F(Kind0, TheLengthLimiter) {
    // From rest the second bound gives 2. After a previous step of 1.5 it gives 1.5 + 2 = 3.5,
    // still under the maximum of 4. With `h` = 2 a request of 6 is cut to 6 / 2 = 3, while
    // dividing 1.5 by 2000 would all but stop the motion, so the floor lets the whole 1.5 through.
    const LengthCase cases[] = {
        {"no-limit flag", 1, 0, 0, 0, 5, true, false, 5},
        {"0.001 or less passes", 0, 0, 0, 0, 0.001f, false, false, 0.001f},
        {"A = 0 stays", 0, 0, 0, 0, 5, false, false, 0},
        {"the maximum step", 1, 0, 0, 0, 5, false, false, 1},
        {"acceleration from rest", 4, 2, 0, 0, 10, false, false, 2},
        {"acceleration over the previous step", 4, 2, 0, 1.5f, 10, false, false, 3.5f},
        {"maximum step only", 4, 2, 0, 0, 10, false, true, 4},
        {"the approach bound", 4, 0, 2, 0, 6, false, false, 3},
        {"the approach floor", 4, 0, 2000, 0, 1.5f, false, false, 1.5f},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(length_limit(c.a, c.b, c.h, c.previous, {c.requested, 0, 0}, c.no_limit, c.step_only), c.step,
                    1e-6f);
    }
}

TEST_F(Kind0, TheAngleLimiterDiffersInFourPoints) {
    EXPECT_EQ(angle_limit(1, 0, 0, 0.0009f, 0), 0.0009f) << "below 0.001 passes";
    EXPECT_EQ(angle_limit(1, 1, 0, 0.001f, 0), 0.001f) << "0.001 itself is limited (and within bounds)";
    EXPECT_EQ(angle_limit(0, 1, 0, 0.5f, 0), 0.0f) << "A = 0 is no special case";
    EXPECT_NEAR(angle_limit(1, 1000, 100, 0.5f, 0), 0.001f, 1e-9f) << "no floor on the approach bound";
    EXPECT_EQ(angle_limit(1, 0, 0, 0.5f, 0), 0.5f) << "B = 0 makes the acceleration bound infinite";
    // The same numbers under the two flags: step-only still holds the angle to the maximum of 0.1,
    // no-limit passes the full 0.5.
    EXPECT_EQ(angle_limit(0.1f, 1, 0, 0.5f, 0, false, true), 0.1f);
    EXPECT_EQ(angle_limit(0.1f, 1, 0, 0.5f, 0, true), 0.5f);
}

TEST_F(Kind0, DirectionSmoothingTurnsByTheDividedAngle) {
    constexpr std::uint32_t t_at = 0x80485000u;
    put(v_at, {0, 3, 0});
    put(t_at, {1, 0, 0});
    call(func_8006F634, {.a0 = v_at, .a1 = t_at, .a2 = bits(1.0f)});
    EXPECT_EQ(get(v_at), (Vec{0, 3, 0})) << "divisor 1";
    // The vectors are 90 degrees apart. A divisor of 2 leaves the result 45 degrees from the
    // reference with the length of 3 kept, so x and y are both 3 * sqrt(0.5), about 2.12.
    call(func_8006F634, {.a0 = v_at, .a1 = t_at, .a2 = bits(2.0f)});
    const Vec half = get(v_at);
    EXPECT_NEAR(half[0], 3 * std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(half[1], 3 * std::sqrt(0.5f), 1e-5f);
    put(t_at, {0.1f, 0, 0});
    // The call before overwrote the vector in place, so it has to be put back before the short
    // reference is tried.
    put(v_at, {0, 3, 0});
    call(func_8006F634, {.a0 = v_at, .a1 = t_at, .a2 = bits(2.0f)});
    EXPECT_EQ(get(v_at), (Vec{0, 3, 0})) << "a reference of 0.1 or less";
}

TEST_F(Kind0, AnOrbitLimitedToZeroMovesTheGoalRadially) {
    quarn::store_u16(rdram, record + 0x25E, 0x0001 | 0x0080);
    put(global + 0x04, {10, 0, 0});
    put(record + 0x260, {0, 0, 0});                // pivot
    put(record + 0x218, {-10, 5, 0});              // requested: to (0, 5, 0), a quarter turn about the pivot
    quarn::store_f32(rdram, record + 0x250, 0.0f); // no angular speed
    // The node stands at bearing 0, 10 from the pivot. The requested point is 5 from the pivot at
    // a quarter turn. A turn limit of 0 drops the bearing change but keeps the new distance, which
    // gives (5, 0, 0).
    goal_phase();
    const Vec g = get(goal);
    EXPECT_NEAR(g[0], 5.0f, 1e-5f) << "back on the bearing of P at the goal's distance";
    EXPECT_NEAR(g[1], 0.0f, 1e-5f);
    EXPECT_EQ(quarn::load_f32(rdram, goal + 0x0C), 0.0f);
    // With angular speed the goal turns by the limited angle.
    quarn::store_f32(rdram, record + 0x250, pi / 4); // pi/8 in half a second
    goal_phase();
    const Vec turned = get(goal);
    EXPECT_NEAR(std::atan2(turned[1], turned[0]), pi / 8, 1e-5f);
    EXPECT_NEAR(quarn::load_f32(rdram, goal + 0x0C), pi / 8, 1e-6f);
}

TEST_F(Kind0, APinnedAimPointSitsOneUnitAlongMinusY) {
    put(global + 0x04, {1, 2, 3});
    // Starts nonzero so that the clearing of the aim displacement shows.
    put(extension + 0x130, {4, 4, 4});
    goal_phase();
    EXPECT_EQ(get(goal + 0x10), (Vec{1, 1, 3}));
    EXPECT_EQ(get(extension + 0x130), (Vec{0, 0, 0}));
    EXPECT_EQ(get(goal), (Vec{1, 2, 3})) << "no requested displacement";
}

TEST_F(Kind0, TheAimFollowsItsGoalWithinItsLimits) {
    quarn::store_u16(rdram, record + 0x25E, 0x0001 | 0x0004);
    put(goal + 0x10, {0, 0, 0});
    put(record + 0x20C, {10, 0, 0});
    quarn::store_f32(rdram, record + 0x224, 4.0f); // 2 per half second
    // The request of 10 is cut to 4 * 0.5 = 2. The aim point at goal + 0x10 carries over to the
    // next call, while extension + 0x130 holds just the latest step, so it drops to 0 when the
    // point is held.
    goal_phase();
    EXPECT_EQ(get(goal + 0x10), (Vec{2, 0, 0}));
    EXPECT_EQ(get(extension + 0x130), (Vec{2, 0, 0}));
    quarn::store_f32(rdram, record + 0x224, 0.0f);
    goal_phase();
    EXPECT_EQ(get(goal + 0x10), (Vec{2, 0, 0})) << "a maximum speed of 0 holds the aim point";
    EXPECT_EQ(get(extension + 0x130), (Vec{0, 0, 0}));
}

TEST_F(Kind0, RecordsOfAnotherKindOrWithoutExtensionAreNotTouched) {
    for (std::uint32_t flags : {0x4003u, 0x0007u}) {
        SCOPED_TRACE(flags);
        harness::place_record(rdram, record, flags == 0x4003u ? 476 : 824, 0);
        quarn::store_u32(rdram, record + 0x0C, flags);
        quarn::store_u32(rdram, record + 0x150, flags == 0x4003u ? extension : 0);
        // The 0x77 fill makes a write to the goal's first word visible, even a write of zero, and
        // the sentinels catch writes outside its 28 bytes.
        harness::place_record(rdram, goal, 28, 0x77);
        goal_phase();
        EXPECT_TRUE(harness::sentinel_intact(rdram, goal, 28));
        EXPECT_EQ(quarn::load_u32(rdram, goal), 0x77777777u);
    }
}

} // namespace
