/*
 * Checks the script functions that yield numbers: the gauge, counters, game state bytes, level
 * readings, the two-way conditional and the random and integer conversions. Most tests write the
 * emulated globals, run one function on a short node list, and compare the returned node, the
 * result value and its type code. Fakes replace the level and random routines, which makes their
 * replies predictable. Several cases sit at limits such as NaN, truncation, saturation and null
 * pointers.
 */
#include "function_calls_test.h"
#include "quarniled/globals.h"

#include <cmath>
#include <limits>

using namespace quarniled::globals;

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::load_f32;
using quarn::store_f32;
using quarn::store_f64;
using quarn::store_u32;
using quarn::store_u8;

class NumberFunctions : public FunctionCallTest {};

TEST_F(NumberFunctions, GaugeIsKeptBetweenZeroAndTheLimit) {
    const struct {
        Node operand;
        float expected;
    } cases[] = {{integer(3), 0.0f}, {integer(-10), 5.0f}, {real(0.5f), 1.5f}, {integer(7), 0.0f}};
    // The operand is subtracted and the sum clamped to 0 and the limit: 2 - 3 gives 0, 2 + 10
    // gives 5 and 2 - 0.5 gives 1.5.
    for (const auto& c : cases) {
        // The function stores the new gauge, so each case has to start from 2 again.
        store_f32(rdram, gauge, 2.0f);
        store_f32(rdram, gauge_limit, 5.0f);
        EXPECT_EQ(run(func_8004E0BC, {calling(65), c.operand, end()}), node_at(2));
        EXPECT_EQ(result_float(), c.expected);
        EXPECT_EQ(result_type(), 8u);
        EXPECT_EQ(load_f32(rdram, gauge), c.expected);
    }
    // 64 reads the limit and 63 the gauge, which is still 0 from the last case. Neither takes an
    // operand, so the first node is returned.
    EXPECT_EQ(run(func_8004E0BC, {calling(64), end()}), first);
    EXPECT_EQ(result_float(), 5.0f);
    EXPECT_EQ(run(func_8004E0BC, {calling(63), end()}), first);
    EXPECT_EQ(result_float(), 0.0f);
    // An unserved number writes nothing and reports nothing.
    store_u32(rdram, value + 12, 77);
    EXPECT_EQ(run(func_8004E0BC, {calling(66), integer(1), end()}), first);
    EXPECT_EQ(result_type(), 77u);
}

TEST_F(NumberFunctions, FrameCounterReadsUnsignedThroughTheCorrection) {
    // The correction is 2^32: 0xFFFFFFFF taken as signed is -1, and adding 4294967296 gives
    // 4294967295. A float cannot hold that exactly, so both sides of the comparison round to 2^32.
    store_f64(rdram, 0x800CB480u, 4294967296.0);
    store_u32(rdram, 0x800E5DFCu, 0xFFFFFFFFu);
    EXPECT_EQ(run(func_80050070, {calling(0), end()}), first);
    EXPECT_FLOAT_EQ(result_float(), 4294967295.0f);
    store_u32(rdram, 0x800E5DFCu, 120);
    run(func_80050070, {calling(0), end()});
    EXPECT_EQ(result_float(), 120.0f);
    EXPECT_EQ(result_type(), 8u);
}

TEST_F(NumberFunctions, GameStateQueries) {
    // 0xC8 has its top bit set, and expecting 200 rather than -56 shows the byte is read unsigned.
    store_u8(rdram, 0x800E6A20u, 0xC8);
    EXPECT_EQ(run(func_800524D8, {calling(0), end()}), first);
    EXPECT_EQ(result_int(), 200);
    EXPECT_EQ(result_type(), 6u);

    const struct {
        std::uint32_t size;
        std::int32_t expected;
    } sizes[] = {{0x400000u, 1}, {0x800000u, 2}, {0x3FFFFFu, 1}};
    for (const auto& s : sizes) {
        store_u32(rdram, 0x80000318u, s.size);
        run(func_800525FC, {calling(0), end()});
        EXPECT_EQ(result_int(), s.expected) << std::hex << s.size;
    }

    const struct {
        std::int8_t count;
        std::uint32_t state;
        std::int32_t expected;
    } counts[] = {{-1, 300, -2}, {0, 300, 0}, {0, 301, 1}, {5, 300, 4}};
    // The count is a signed byte. In state 300, 5 gives 4 and -1 gives -2, but 0 stays 0; in state
    // 301 a count of 0 gives 1.
    for (const auto& c : counts) {
        store_u8(rdram, 0x800C8DB1u, static_cast<std::uint8_t>(c.count));
        store_u32(rdram, 0x8001A110u, c.state);
        run(func_8005262C, {calling(0), end()});
        EXPECT_EQ(result_int(), c.expected);
    }

    EXPECT_EQ(run(func_80052670, {calling(0), end()}), first);
    EXPECT_EQ(result_int(), 1);
}

TEST_F(NumberFunctions, LevelWordReadingsAndTheirScale) {
    FakeFunction level(0x800AE360u, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t address = quarn::gpr_u32(c, reg::a0);
        // Answers 127 for a null address, otherwise the word stored there. The two globals
        // therefore hold pointers to the levels, not the levels.
        quarn::set_gpr_u32(c, reg::v0, address == 0 ? 127 : quarn::load_u32(r, address));
    });
    constexpr std::uint32_t first_word = 0x80350000u, second_word = 0x80350004u;
    store_u32(rdram, 0x800E7408u, first_word);
    store_u32(rdram, 0x800F6344u, second_word);
    store_u32(rdram, first_word, 42);
    const struct {
        std::uint32_t level;
        std::int32_t expected;
    } cases[] = {{100, 127}, {50, 63}, {0, 0}};
    // 148 scales the level by 127 / 100 and truncates: 50 x 127 / 100 = 63.5 becomes 63.
    for (const auto& c : cases) {
        store_u32(rdram, second_word, c.level);
        EXPECT_EQ(run(func_800524F4, {calling(148), end()}), first);
        EXPECT_EQ(result_int(), c.expected) << c.level;
    }
    run(func_800524F4, {calling(147), end()});
    EXPECT_EQ(result_int(), 42);
    store_u32(rdram, 0x800F6344u, 0);
    run(func_800524F4, {calling(148), end()});
    // With a null pointer the fake answers 127, and 127 x 127 / 100 is 161 after truncation.
    EXPECT_EQ(result_int(), 161);

    const harness::EngineStop stop = harness::expect_stop([&] { run(func_800524F4, {calling(149), end()}); });
    EXPECT_EQ(stop.code, 39u);
}

TEST_F(NumberFunctions, ConditionalTakesOneBranchAndSkipsTheOther) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // X is node 3 and Y is node 4 with a deeper node 5. Comparisons mix integers and floats, and
    // those with a NaN operand are false, even 33 on two NaNs.
    const struct {
        std::int32_t n;
        Node a, b;
        bool takes_x;
    } cases[] = {
        {31, integer(1), integer(2), true},  {31, integer(2), integer(2), false}, {32, real(3.0f), integer(2), true},
        {33, integer(2), real(2.0f), true},  {33, real(nan), real(nan), false},   {34, integer(2), integer(2), true},
        {35, integer(1), integer(2), false}, {35, real(nan), integer(0), false},  {37, integer(1), integer(1), false},
    };
    for (const auto& c : cases) {
        // Branch Y has a deeper node: skipping Y steps over it, evaluating Y stops before it.
        const std::uint32_t next = run(
            func_80052F84, {calling(c.n), c.a, c.b, integer(10), integer(-4), integer(99, 2), integer(0, 0), end()});
        EXPECT_EQ(result_float(), c.takes_x ? 10.0f : -4.0f) << c.n;
        EXPECT_EQ(result_type(), 8u);
        EXPECT_EQ(next, node_at(c.takes_x ? 6 : 5)) << c.n;
    }
    // 36 tests the low byte of its truth value.
    run(func_80052F84, {calling(36), integer(0x100), real(1.5f), real(2.5f), integer(0, 0), end()});
    // 0x100 is nonzero but its low byte is 0, so the second branch is taken.
    EXPECT_EQ(result_float(), 2.5f);
    EXPECT_EQ(run(func_80052F84, {calling(36), integer(1), real(1.5f), real(2.5f), integer(0, 0), end()}), node_at(4));
    EXPECT_EQ(result_float(), 1.5f);
}

TEST_F(NumberFunctions, RandomRangeAndIntegerConversion) {
    FakeFunction random(
        0x800A589Cu, [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a1)); });
    // Because the fake returns its a1, the result 5 is the lower bound passed through. The upper
    // bound 5.9 arrives in a2 truncated to 5.
    EXPECT_EQ(run(func_80053134, {calling(16), integer(5), real(5.9f), end()}), node_at(3));
    EXPECT_EQ(result_int(), 5);
    EXPECT_EQ(result_type(), 6u);
    ASSERT_EQ(random.call_count(), 1u);
    EXPECT_EQ(random.calls()[0].a0, 0u);
    EXPECT_EQ(random.calls()[0].a2, 5u);

    const struct {
        float f;
        std::int32_t expected;
    } cases[] = {{-2.7f, -2}, {2.7f, 2}, {3e10f, std::numeric_limits<std::int32_t>::max()}};
    // Conversion drops the fraction toward zero, so -2.7 gives -2, and 3e10 saturates at the
    // largest 32-bit integer.
    for (const auto& c : cases) {
        EXPECT_EQ(run(func_80053134, {calling(15), real(c.f), end()}), node_at(2));
        EXPECT_EQ(result_int(), c.expected) << c.f;
    }
    EXPECT_EQ(random.call_count(), 1u);
}

} // namespace
