/*
 * Tests the game's sixteen timers, kept as 36-byte records in RDRAM, against a clock the test sets
 * itself. A typical test initialises the module, allocates a timer by unit, then starts, stops,
 * presets or resets it by index and reads the value through a shared 8-byte buffer. Elapsed time
 * comes from moving the clock between calls, not from waiting. A refused call returns 0x7FFF and
 * leaves a single entry under key 0 in the error table, so each new refusal replaces the last one
 * and the tests can check codes one after another.
 */
#include "engine_fakes.h"

#include "kalvane/timer.h"

namespace {

using namespace engine_fakes;

constexpr std::uint32_t timers = 0x800EFA1Cu;
constexpr std::uint32_t timer_module_byte = 0x800C95C0u;
constexpr std::uint8_t timer_module = 11;
constexpr std::uint32_t handed_out = 0x800C95C2u;
constexpr std::uint32_t refused = 0x7FFF;
constexpr std::uint64_t counts_per_ms = 46875;

// The timers over the OS layer's console clock, which the test sets through osSetTime: the clock
// then runs on from the value set, so a reading is the time set plus the few microseconds the test
// itself takes.
class GameTimers : public EngineTest {
protected:
    GameTimers() { quarn::store_u8(rdram, timer_module_byte, timer_module); }
    // A time set by one test would otherwise stay in force, so the clock goes back to the running
    // count here.
    ~GameTimers() override { kalvane::osSetTime(kalvane::count_now()); }

    void initialise() { ASSERT_EQ(call(func_800AADCC).v0, 0u); }
    std::uint32_t allocate(std::uint32_t unit) { return call(func_800AAEA0, {.a0 = unit}).v0_u32(); }
    // The routines called through here all get the buffer address in a1, so start, stop and reset
    // share one call with those that read or write a value.
    std::uint32_t op(GameFunction fn, std::uint32_t index) { return call(fn, {.a0 = index, .a1 = value}).v0_u32(); }
    std::uint32_t start(std::uint32_t index) { return op(func_800AB00C, index); }
    std::uint32_t stop(std::uint32_t index) { return op(func_800AB15C, index); }
    std::uint32_t reset(std::uint32_t index) { return op(func_800AB5DC, index); }
    std::uint32_t preset(std::uint32_t index, std::uint64_t v) {
        // The buffer must hold the value before the call, because the routine takes it from there.
        put(v);
        return op(func_800AB304, index);
    }
    // Reads timer `index`; the value is low word first.
    std::uint64_t read(std::uint32_t index) {
        EXPECT_EQ(op(func_800AB3F0, index), 0u);
        return got();
    }
    void put(std::uint64_t v) {
        quarn::store_u32(rdram, value, static_cast<std::uint32_t>(v));
        quarn::store_u32(rdram, value + 4, static_cast<std::uint32_t>(v >> 32));
    }
    std::uint64_t got() const {
        return (std::uint64_t{quarn::load_u32(rdram, value + 4)} << 32) | quarn::load_u32(rdram, value);
    }
    void set_clock(std::uint64_t count) { kalvane::osSetTime(count); }
    void set_clock_ms(std::uint64_t ms) { set_clock(ms * counts_per_ms); }

    // The single warning a refusal leaves.
    std::vector<ErrorEntry> warning(std::uint16_t code) const { return {{code, timer_module, 0}}; }

    static constexpr std::uint32_t value = 0x80300000u;
};

TEST_F(GameTimers, EveryRoutineRefusesBeforeInitialisation) {
    // 16 records of 36 bytes make 576; a refusal must not touch any of them.
    harness::RdramSnapshot before(rdram, {{timers, 576}});
    for (GameFunction fn : {func_800AAEA0, func_800AB00C, func_800AB15C, func_800AB304, func_800AB3F0, func_800AB5DC}) {
        clear_errors();
        EXPECT_EQ(call(fn, {.a0 = 0, .a1 = value}).v0, refused);
        EXPECT_EQ(errors(), warning(2));
    }
    EXPECT_EQ(harness::describe(before.diff()), "");
}

TEST_F(GameTimers, OnlyTheFirstInitialisationCounts) {
    struct Case {
        std::uint32_t tv_type;
        std::uint32_t rates[3];
    } cases[] = {{1, {1000, 1014166, 45637500}}, {0, {1000, 1034500, 46552500}}, {2, {1000, 1034500, 46552500}}};
    for (const Case& c : cases) {
        // Clears the halfword that marks the module as initialised, so each pass counts as a first
        // one and picks the rates anew.
        quarn::store_u16(rdram, 0x800C95C4u, 0);
        quarn::store_u32(rdram, 0x80000300u, c.tv_type);
        initialise();
        // Unit 1's rate is unit 2's divided by 45, rounded down: 45,637,500 / 45 = 1,014,166.
        for (std::uint32_t unit = 0; unit < 3; ++unit) {
            EXPECT_EQ(quarn::load_u32(rdram, 0x800E5B1Cu + 4 * unit), c.rates[unit]) << "TV " << c.tv_type;
            EXPECT_EQ(call(func_800AB7D0, {.a0 = unit}).v0, c.rates[unit]);
        }
    }
    EXPECT_EQ(call(func_800AB7D0, {.a0 = 3}).v0, 0u);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800C95C6u), 1u);

    const std::uint32_t t = allocate(0);
    preset(t, 77);
    // The allocation and the preset value 77 lie in the snapshot, so a second initialisation that
    // started afresh would show up.
    harness::RdramSnapshot before(rdram, {{timers, 576}, {0x800C95C0u, 8}, {0x800E5B1Cu, 12}});
    initialise();
    EXPECT_EQ(harness::describe(before.diff()), "");
}

TEST_F(GameTimers, SixteenTimersThenErrorSeven) {
    initialise();
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(allocate(i % 3), i);
    EXPECT_EQ(allocate(0), refused);
    EXPECT_EQ(errors(), warning(7));
    // The refusal value is itself no valid index, so passing it on gives error 5.
    EXPECT_EQ(start(refused), refused);
    EXPECT_EQ(errors(), warning(5));
    EXPECT_EQ(quarn::load_u16(rdram, handed_out), 16u);
}

TEST_F(GameTimers, AllocationRefusals) {
    initialise();
    struct Case {
        std::uint32_t unit;
        std::uint16_t code;
    } cases[] = {{3, 3}, {0xFFFF, 3}, {0x7FFF, 3}, {0x10003, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(allocate(c.unit), refused) << c.unit;
        EXPECT_EQ(errors(), warning(c.code)) << c.unit;
    }
    quarn::store_u32(rdram, 0x800E5B1Cu + 4, 0); // unit 1 without a rate
    EXPECT_EQ(allocate(1), refused);
    EXPECT_EQ(errors(), warning(4));
    EXPECT_EQ(quarn::load_u16(rdram, handed_out), 0u);
    EXPECT_EQ(allocate(0x10000), 0u); // only the low halfword is the unit
}

TEST_F(GameTimers, IndexChecks) {
    initialise();
    const std::uint32_t t = allocate(0);
    struct Case {
        std::uint32_t index;
        std::uint16_t code;
    } cases[] = {{16, 5}, {0xFFFF, 5}, {0x8000, 5}, {t + 1, 5}}; // the last: a free timer
    // Preset is left out of this loop: it accepts a free timer, so the last case would succeed.
    for (GameFunction fn : {func_800AB00C, func_800AB15C, func_800AB3F0, func_800AB5DC}) {
        for (const Case& c : cases) {
            clear_errors();
            harness::RdramSnapshot before(rdram, {{timers, 576}, {value, 8}});
            EXPECT_EQ(op(fn, c.index), refused) << c.index;
            EXPECT_EQ(errors(), warning(c.code)) << c.index;
            EXPECT_EQ(harness::describe(before.diff()), "");
        }
    }
    // The unit is the first halfword of a record, and 3 is past the last valid unit.
    quarn::store_u16(rdram, timers + 36 * t, 3); // a damaged unit
    EXPECT_EQ(start(t), refused);
    EXPECT_EQ(errors(), warning(6));
    EXPECT_EQ(preset(t, 1), refused);
    EXPECT_EQ(errors(), warning(6));
}

TEST_F(GameTimers, APresetTimerContinuesFromItsValue) {
    initialise();
    const std::uint32_t t = allocate(0);
    set_clock_ms(1000);
    ASSERT_EQ(preset(t, 5000), 0u);
    ASSERT_EQ(start(t), 0u);
    set_clock_ms(1020);
    // The preset 5000 plus 1020 − 1000 = 20 ms of running.
    EXPECT_NEAR(static_cast<double>(read(t)), 5020, 1);
    ASSERT_EQ(stop(t), 0u);
    const std::uint64_t stopped = read(t);
    EXPECT_NEAR(static_cast<double>(stopped), 5020, 1);
    set_clock_ms(9000);
    EXPECT_EQ(read(t), stopped);
}

TEST_F(GameTimers, PresetThenStopReadsThePresetValue) {
    initialise();
    const std::uint32_t t = allocate(0);
    preset(t, 300);
    EXPECT_EQ(read(t), 300u);
    // Stopping a timer that was never started must not add time, however far the clock moves
    // afterwards.
    stop(t);
    set_clock_ms(123456);
    EXPECT_EQ(read(t), 300u);
}

TEST_F(GameTimers, StartingAgainCountsFromZero) {
    initialise();
    const std::uint32_t t = allocate(0);
    preset(t, 5000);
    set_clock_ms(100);
    start(t);
    set_clock_ms(150);
    stop(t);
    set_clock_ms(400);
    start(t);
    set_clock_ms(410);
    // Only the run from 400 to 410 counts; the preset 5000 and the 50 ms before the stop are gone.
    EXPECT_NEAR(static_cast<double>(read(t)), 10, 1);
    reset(t);
    EXPECT_EQ(read(t), 0u);
    EXPECT_EQ(quarn::load_u16(rdram, timers + 36 * t + 2), 1u);
}

TEST_F(GameTimers, UnitTwoCarriesIntoTheHighWord) {
    initialise();
    const std::uint32_t t = allocate(2);
    struct Case {
        std::uint64_t from, to;
    } cases[] = {
        {0, (1ull << 32) + 5},                   // carry into the high word of the result
        {0xFFFFFF00ull, (1ull << 32) + 0x100},   // borrow from the high word
        {(3ull << 32) + 7, (3ull << 32) + 1000}, // equal high words
    };
    for (const Case& c : cases) {
        set_clock(c.from);
        start(t);
        set_clock(c.to);
        // The second case spans 0x100000100 − 0xFFFFFF00 = 0x200, or 512 counts. The lower bound
        // adds its 10 ms to the reading instead of subtracting them from the span, which would
        // wrap below zero in unsigned arithmetic.
        const std::uint64_t elapsed = read(t);
        // Within the test's own run time of the span set.
        EXPECT_GT(elapsed + 10 * counts_per_ms, c.to - c.from);
        EXPECT_LT(elapsed, c.to - c.from + 10 * counts_per_ms);
    }
}

TEST_F(GameTimers, CurrentTimeByUnit) {
    set_clock(45ull * 46875 * 1000); // 45,000 ms
    // Read before and after the call, the clock brackets the answer, so no tolerance is needed.
    const std::uint64_t count = kalvane::osGetTime();
    struct Case {
        std::uint32_t unit;
        std::uint64_t divisor;
    } cases[] = {{0, 46875}, {1, 45}, {2, 1}, {5, 46875}, {0xFFFF, 46875}};
    // Units 5 and 0xFFFF fall back to milliseconds: about 2,109,375,000 / 46,875 = 45,000.
    for (const Case& c : cases) {
        EXPECT_EQ(call(func_800AB720, {.a0 = c.unit, .a1 = value}).v0, 0u);
        const std::uint64_t now = kalvane::osGetTime();
        EXPECT_GE(got(), count / c.divisor) << "unit " << c.unit;
        EXPECT_LE(got(), now / c.divisor) << "unit " << c.unit;
    }
}

TEST_F(GameTimers, APresetFreeTimerIsNotCountedAsHandedOut) {
    initialise();
    EXPECT_EQ(preset(15, 42), 0u);
    EXPECT_EQ(quarn::load_u16(rdram, timers + 36 * 15 + 2), 4u);
    EXPECT_EQ(quarn::load_u16(rdram, handed_out), 0u);
    // Presetting works on a timer nobody allocated, and so does reading it afterwards.
    EXPECT_EQ(read(15), 42u);
    EXPECT_EQ(preset(16, 1), refused);
    EXPECT_EQ(errors(), warning(5));
    // Allocation takes the first free record, which is not 15.
    EXPECT_EQ(allocate(0), 0u);
}

} // namespace
