// The per-object step, called through the function table as the engine calls it: the rest test,
// the first-step capture, the sub-step count with its early exit, the collision period, the stop
// speed, publishing to the node, the one-shot reset and the direct mode.

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/game_registration.h"
#include "dynamics_test.h"
#include "quarn/overlays.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using dynamics_test::Vec;
using harness::FakeFunction;

// The record, node, transform and extension are far enough apart that no block can run into the
// next.
constexpr std::uint32_t record = 0x80480000u, node = 0x80490000u, global = 0x80491000u, extension = 0x804A0000u;
// Both names point at the translation, four bytes behind the first word of the transforms at +0xD0
// and +0x78.
constexpr std::uint32_t cur_t = record + 0xD4, prev_t = record + 0x7C, velocity = record + 0x3C;

// The frame time travels as a raw stack word, so its bit pattern is needed, not its value
// converted to an integer.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Fixture whose default record is at rest: kind 1, no behaviour bits, and the same position in the
// record's two transforms and the node. A test switches on just what it examines, and the faked
// passes only count their calls.
class DynamicsStep : public dynamics_test::MotionTest {
protected:
    DynamicsStep() {
        state_.returns(0);
        period_.returns(1);
        carrier_.returns(0);
        base_flags_.returns(0);
        // The length of one sub-step. The default frame time of 0.05 s is three sixtieths, which
        // is why the tests expect three sub-steps.
        quarn::store_f32(rdram, 0x800E5E04u, 1.0f / 60.0f);
        set(0x800F5BF8u, 0x804C0000u);
        set(0x804C0000u, 1);
        rigid(record + 0xD0, {1, 2, 3});
        rigid(record + 0x78, {1, 2, 3});
        rigid(global, {1, 2, 3});
        set(node + 0x24, global);
        put(record + 0x48, {1, 1, 1});
        kind(0x1);
    }
    void set(std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
    void kind(std::uint32_t k) { set(record + 0x0C, k); }
    void flags(std::uint32_t f) { set(record + 0x08, f); }
    // The rows at +0x10 stay unscaled and those at +0x34 carry the scale. The first word is 3 for
    // an unscaled transform and 4 for a scaled one.
    void rigid(std::uint32_t t, const Vec& at, float scale = 1.0f) {
        set(t, scale == 1.0f ? 3 : 4);
        put(t + 4, at);
        const Vec r[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (std::uint32_t i = 0; i < 3; ++i) {
            put(t + 0x10 + 12 * i, r[i]);
            put(t + 0x34 + 12 * i, {r[i][0] * scale, r[i][1] * scale, r[i][2] * scale});
        }
    }
    // Looks the step up by its guest address and so needs the registration below. The frame time
    // is the fifth argument and therefore goes on the stack.
    void step(float dt = 0.05f) { call(::get_function(0x80073400u), {.a0 = record, .a1 = node, .stack = {bits(dt)}}); }
    std::uint8_t substeps() const { return quarn::load_u8(rdram, record + 0x14C); }

    // Members are built in the order they are declared, so the function table is filled before the
    // fakes below are set up.
    harness::GameRegistration registration_;

    FakeFunction state_{0x800323FCu}, period_{0x80032440u}, carrier_{0x800372F4u}, base_flags_{0x800372D4u};
    FakeFunction local_{0x800AA748u}, subtree_{0x800AA9ACu};
    FakeFunction pass_{0x800731E8u}, walking_{0x800732F0u}, projection_{0x8007B90Cu}, wall_{0x80078138u};
    FakeFunction friction_{0x80080398u, [](std::uint8_t*, CpuContext* c) { quarn::set_fpr_f32(c, 0, 0.0f); }};
    FakeFunction float_max_{0x800032A0u, [](std::uint8_t*, CpuContext* c) {
                                const float a = quarn::fpr_f32(c, 12), b = quarn::fpr_f32(c, 14);
                                quarn::set_fpr_f32(c, 0, a > b ? a : b);
                            }};
};

TEST_F(DynamicsStep, TheStepTableEntryReachesTheStep) {
    EXPECT_TRUE(harness::found_at_own_address(0x80073400u, func_80073400));
}

TEST_F(DynamicsStep, ARecordAtRestIsNotStepped) {
    // A marker no step here would produce: if it is still there afterwards, the sub-step loop was
    // never entered.
    quarn::store_u8(rdram, record + 0x14C, 0xEE);
    step();
    EXPECT_EQ(substeps(), 0xEE);
    EXPECT_EQ(word(record + 0x0C), 0x2001u) << "only the stepped bit";
    // Bit 0x1000 forces a step of a record at rest. It is cleared by that step, so a caller has to
    // set it again for each one.
    kind(0x1001);
    step();
    EXPECT_EQ(substeps(), 3);
    EXPECT_EQ(word(record + 0x0C) & 0x1000, 0u) << "the forcing bit is one-shot";
}

TEST_F(DynamicsStep, FirstStepCapturesTheNodeWithoutAJump) {
    kind(0x81);
    // The node differs from the record in both position and scale, so every captured value can be
    // traced to the node.
    rigid(global, {5, 6, 7}, 2.0f);
    put(velocity, {9, 9, 9});
    step();
    EXPECT_EQ(get(cur_t), (Vec{5, 6, 7}));
    // The previous position must be captured along with the current one. Otherwise their
    // difference, here (4, 4, 4), would turn into velocity in the first step.
    EXPECT_EQ(get(prev_t), (Vec{5, 6, 7}));
    EXPECT_EQ(get(record + 0x48), (Vec{2, 2, 2}));
    EXPECT_EQ(get(velocity), (Vec{0, 0, 0}));
    EXPECT_EQ(word(record + 0x0C) & 0x80, 0u);
    EXPECT_EQ(get(global + 4), (Vec{5, 6, 7}));
}

TEST_F(DynamicsStep, SubStepsStopEarlyOnZeroVelocity) {
    // Gravity moves the record each sub-step until the velocity is exactly zero.
    int moves = 0;
    // Takes the place of the gravity routine, which behaviour bit 0x4 switches on, and lowers the
    // position by 0.01 per call so that the velocity never becomes zero.
    FakeFunction gravity{0x8007E4E4u, [&](std::uint8_t* r, CpuContext*) {
                             ++moves;
                             quarn::store_f32(r, cur_t + 8, quarn::load_f32(r, cur_t + 8) - 0.01f);
                         }};
    flags(0x4);
    put(velocity, {0, 0, -1});
    step(0.05f);
    EXPECT_EQ(moves, 3);
    EXPECT_EQ(substeps(), 3);
    // Takes over the same address but leaves the position alone. The velocity that comes from the
    // movement is then zero after one sub-step, whatever it was before.
    FakeFunction still{0x8007E4E4u, [&](std::uint8_t*, CpuContext*) { ++moves; }};
    moves = 0;
    flags(0x4);
    put(velocity, {0, 0, -1});
    step(0.05f);
    EXPECT_EQ(moves, 1) << "no motion: the first sub-step ends the loop";
}

TEST_F(DynamicsStep, CollisionPeriod) {
    state_.returns(1); // always stepped, always passed
    for (const std::uint32_t period : {3u, 0u}) {
        SCOPED_TRACE(period);
        period_.returns(period);
        kind(0x4002);
        set(record + 0x150, extension);
        // Clears the record's step counter, so each period is counted from its own first step.
        quarn::store_u8(rdram, record + 0x1D8, 0);
        flags(0x20);
        std::vector<int> passes;
        // Call counts keep growing through the whole test, so each period is measured as a
        // difference from here.
        const std::size_t projected = projection_.call_count();
        for (int i = 1; i <= 6; ++i) {
            const std::size_t before = walking_.call_count();
            set(extension + 0x00, 0x5);
            // The step may change these words, so they are written again and all six steps start
            // from the same input.
            flags(0x20);
            step();
            if (walking_.call_count() != before) passes.push_back(i);
        }
        // With period 3 the full pass runs on steps 3 and 6; with period 0 it never runs.
        EXPECT_EQ(passes, period == 3 ? (std::vector{3, 6}) : std::vector<int>{});
        // Each step without the full pass makes one projection call instead: 6 - 2 = 4 for period
        // 3, and all 6 for period 0.
        EXPECT_EQ(projection_.call_count() - projected, period == 3 ? 4u : 6u);
    }
}

TEST_F(DynamicsStep, StopSpeedDropsTheMotion) {
    state_.returns(1);
    flags(0x40 | 0x4);
    quarn::store_f32(rdram, record + 0x10, 1.0f);
    // A speed below the threshold is dropped. With 10.0 the small fall of one step vanishes; with
    // 0.0 nothing is dropped and z sinks below 3.
    for (const float stop : {10.0f, 0.0f}) {
        // Both transforms and the velocity are restored together, so nothing from the previous
        // threshold carries over as motion.
        put(velocity, {0, 0, 0});
        rigid(record + 0xD0, {1, 2, 3});
        rigid(record + 0x78, {1, 2, 3});
        quarn::store_f32(rdram, 0x800C8970u, stop);
        flags(0x40 | 0x4);
        step();
        if (stop > 0) {
            EXPECT_EQ(get(cur_t), (Vec{1, 2, 3}));
            EXPECT_EQ(get(velocity), (Vec{0, 0, 0}));
        } else {
            EXPECT_LT(get(cur_t)[2], 3.0f);
        }
    }
}

TEST_F(DynamicsStep, PublishOnlyOnChange) {
    kind(0x1001);
    step();
    EXPECT_EQ(word(record + 0x0C) & 0x1000000, 0u);
    EXPECT_EQ(local_.call_count(), 0u);
    kind(0x1001);
    // Only the node has moved, so this step has a difference to publish: the record's (1, 2, 3)
    // overwrites it, the publish bit appears, and the local_ routine runs for the first time.
    put(global + 4, {0, 0, 0});
    step();
    EXPECT_EQ(word(record + 0x0C) & 0x1000000, 0x1000000u);
    EXPECT_EQ(get(global + 4), (Vec{1, 2, 3}));
    EXPECT_EQ(local_.call_count(), 1u);
}

TEST_F(DynamicsStep, OneShotReset) {
    kind(0x1011);
    // The first four bits are requests for a single step and must be gone afterwards; the last
    // three are lasting settings and must stay.
    flags(0x4000 | 0x8000 | 0x10000 | 0x80000000 | 0x40000000 | 0x1000 | 0x100);
    put(record + 0x24, {1, 1, 1});
    put(record + 0x30, {1, 1, 1});
    put(record + 0x54, {0, 0, 0});
    // A pending offset of 0.3 along x. Three sub-steps apply 0.1 each, taking x from 1 to 1.3, and
    // then the offset is cleared so that the next step does not apply it again.
    put(record + 0x6C, {0.3f, 0, 0});
    quarn::store_f32(rdram, 0x800C8974u, 2.0f);
    quarn::store_f32(rdram, 0x800C8978u, 2.0f);
    step();
    EXPECT_EQ(word(record + 0x08), 0x40000000u | 0x1000u | 0x100u);
    EXPECT_EQ(word(record + 0x0C) & 0x1010, 0u);
    for (const std::uint32_t a : {0x24u, 0x30u, 0x54u, 0x6Cu}) EXPECT_EQ(get(record + a), (Vec{0, 0, 0})) << a;
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8974u), 0.0f);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8978u), 0.0f);
    EXPECT_NEAR(get(cur_t)[0], 1.3f, 1e-5f) << "the offset spread over the sub-steps";
}

TEST_F(DynamicsStep, DirectMode) {
    kind(0x1201);
    put(velocity, {2, 0, 0});
    flags(0x2);
    // Bit 0x200 selects the direct mode, which covers the frame in one move: 1 + 2 * 0.5 = 2.
    // Sub-steps of a sixtieth would have made thirty of it, and the collision pass runs just once.
    step(0.5f);
    EXPECT_NEAR(get(cur_t)[0], 2.0f, 1e-6f);
    EXPECT_NEAR(get(velocity)[0], 2.0f, 1e-5f);
    EXPECT_EQ(pass_.call_count(), 1u);
    EXPECT_NEAR(get(global + 4)[0], 2.0f, 1e-6f);
    EXPECT_EQ(word(record + 0x0C) & 0x1000000, 0u) << "the direct mode sets no publish bit";
}

TEST_F(DynamicsStep, DamagedFrameTimes) {
    // A zero time gives no sub-step length to divide by, 1e30 asks for more sub-steps than an
    // integer can hold, and NaN fails every comparison. The step has to return for each of them.
    for (const float dt : {0.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        kind(0x1001);
        put(record + 0x6C, {1, 1, 1});
        step(dt);
        EXPECT_LE(substeps(), 255);
        // Checks the first row of the current rotation. A NaN there would stay, since every later
        // step builds on this transform.
        for (const float v : get(record + 0xE0)) EXPECT_FALSE(std::isnan(v)) << dt;
        // The pending offset is used up even when the frame time is unusable, so it cannot pile up
        // for a later step.
        EXPECT_EQ(get(record + 0x6C), (Vec{0, 0, 0}));
    }
}

} // namespace
