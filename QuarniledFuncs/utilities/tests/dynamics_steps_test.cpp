/*
 * Runs the game's step routines on a record in emulated RDRAM and compares the results with
 * arithmetic done here in floats. The fixture writes three-float vectors into the record, calls a
 * routine with the record in a0 and a count in a1, and reads the vectors back. The tests cover
 * splitting a step into n parts, advancing through them and undoing the split, then the rest check
 * and a flag-bit query whose source is replaced by a fake.
 */
#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

using Vec = std::array<float, 3>;

constexpr std::uint32_t record = 0x80320000u;
constexpr std::uint32_t motion = record + 0x3C, p0 = record + 0x7C, p1 = record + 0xD4;

class DynamicsSteps : public harness::RdramTest {
protected:
    void put(std::uint32_t a, Vec v) {
        for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, a + 4 * i, v[i]);
    }
    Vec get(std::uint32_t a) const {
        return {quarn::load_f32(rdram, a), quarn::load_f32(rdram, a + 4), quarn::load_f32(rdram, a + 8)};
    }
    void expect_near(std::uint32_t a, Vec want, const char* what, int n) const {
        const Vec got = get(a);
        // The tolerance is needed because divisions by 3 and 7 are not exact in float, and
        // repeated advances add up the rounding.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " n " << n << " component " << i;
    }
    void step(GameFunction fn, std::uint32_t n = 0) { call(fn, {.a0 = record, .a1 = n}); }
    std::uint32_t at_rest() { return call(func_80082678, {.a0 = record}).v0_u32(); }
};

TEST_F(DynamicsSteps, SubStepsRestoreTheStep) {
    const Vec start{1, -2, 3}, end{9, 6, -5}, move{0.5f, -4, 12};
    for (int n : {1, 2, 3, 4, 7}) {
        put(p0, start);
        put(p1, end);
        put(motion, move);
        // Taken after the inputs are stored, so the final diff shows only what the routines wrote;
        // a change outside the three 12-byte vectors fails the test.
        harness::RdramSnapshot before(rdram);
        step(func_8008276C, static_cast<std::uint32_t>(n));
        // P1 lies one n-th of the way; the motion is scaled alike.
        Vec sub{}, sub_motion{};
        for (int i = 0; i < 3; ++i) {
            sub[i] = start[i] + (end[i] - start[i]) / n;
            sub_motion[i] = move[i] / n;
        }
        expect_near(p1, sub, "first sub-step end", n);
        expect_near(motion, sub_motion, "sub-step motion", n);
        // Dividing already leaves P1 at the end of the first sub-step, so n − 1 advances reach the
        // end and n = 1 needs none.
        for (int k = 1; k < n; ++k) step(func_800828D8);
        expect_near(p1, end, "last sub-step end", n);
        if (n == 2) {
            // First component: 1 + (9 − 1) / 2 = 5, which the single advance has moved from P1
            // into P0.
            expect_near(p0, {5, 2, -1}, "midpoint", n);
        }
        step(func_80082828, static_cast<std::uint32_t>(n));
        expect_near(p0, start, "restored start", n);
        expect_near(p1, end, "restored end", n);
        expect_near(motion, move, "restored motion", n);
        EXPECT_EQ(harness::describe(before.diff_outside({{motion, 12}, {p0, 12}, {p1, 12}})), "");
    }
}

TEST_F(DynamicsSteps, DivideAndMultiplyWithoutAdvancing) {
    put(p0, {0, 0, 0});
    put(p1, {8, -4, 2});
    put(motion, {4, 4, 4});
    step(func_8008276C, 4);
    expect_near(p1, {2, -1, 0.5f}, "a quarter of the way", 4);
    // With no advance in between, P1 is still 2 in the first component, so P0 becomes 2 − 4·(2 −
    // 0) = −6 and not its old 0.
    step(func_80082828, 4);
    // Multiplying keeps P1 and moves P0 back: P0 = P1 − 4·(P1 − P0).
    expect_near(p0, {-6, 3, -1.5f}, "start moved back", 4);
    expect_near(p1, {2, -1, 0.5f}, "end kept", 4);
    expect_near(motion, {4, 4, 4}, "motion restored", 4);
    // A negative n is a signed count.
    step(func_80082828, static_cast<std::uint32_t>(-1));
    expect_near(motion, {-4, -4, -4}, "negative n", -1);
}

// The expected values show motion compared with exact zero: −0 rests, 1e-30 and NaN do not. In
// these cases flags 0x800 and 0x1000000 matter for some kinds and not for others, and the support
// word matters for kind 6 but not for kind 2.
TEST_F(DynamicsSteps, RestTest) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Vec motion;
        std::uint32_t flags, kind, support;
        std::uint32_t rest;
    } cases[] = {
        {"still", {0, -0.0f, 0}, 0, 0, 0, 1},
        {"tiny motion", {0, 1e-30f, 0}, 0, 0, 0, 0},
        {"NaN motion", {0, 0, nan}, 0, 0, 0, 0},
        {"moving flag 0x1", {}, 0x1, 0, 0, 0},
        {"moving flag 0x4", {}, 0x4, 0, 0, 0},
        {"moving flag 0x20000", {}, 0x20000, 0, 0, 0},
        {"moving flag 0x20000000", {}, 0x20000000, 0, 0, 0},
        {"moving flag 0x400000", {}, 0x400000, 0, 0, 0},
        {"other flags", {}, ~(0x200E0005u | 0x00700000u | 0xC00u | 0x03800000u), 6, 0, 1},
        {"0x800 of a small kind", {}, 0x800, 0, 0, 1},
        {"0x800 of a larger kind", {}, 0x800, 2, 0, 0},
        {"0x1000000 of a larger kind", {}, 0x1000000, 2, 0, 0},
        {"0x1000000 of kind bit 4 alone", {}, 0x1000000, 4, 0, 1},
        {"supported largest kind", {}, 0, 6, 0x80400000u, 0},
        {"unsupported largest kind", {}, 0, 6, 0, 1},
        {"support word of a smaller kind", {}, 0, 2, 0x80400000u, 1},
    };
    for (const Case& c : cases) {
        put(motion, c.motion);
        quarn::store_u32(rdram, record + 0x08, c.flags);
        quarn::store_u32(rdram, record + 0x0C, c.kind);
        quarn::store_u32(rdram, record + 0x284, c.support);
        EXPECT_EQ(at_rest(), c.rest) << c.what;
    }
}

TEST_F(DynamicsSteps, ActorFlagBit31) {
    harness::FakeFunction flags(0x800372D4u);
    for (const auto& [word, set] :
         {std::pair{0x80000000u, 1u}, std::pair{0xFFFFFFFFu, 1u}, std::pair{0x7FFFFFFFu, 0u}, std::pair{0u, 0u}}) {
        // Bit 31 alone decides: 0x7FFFFFFF has every other bit set and still gives 0.
        flags.returns(word);
        EXPECT_EQ(call(func_80082658, {.a0 = 0x80330000u}).v0, set) << word;
    }
    EXPECT_EQ(static_cast<std::uint32_t>(flags.calls()[0].a0), 0x80330000u);
}

} // namespace
