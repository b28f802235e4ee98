/*
 * Tests the guards on state requests, the level name buffers, the level table and the game clock
 * by calling the real functions and reading back emulated memory. The engine fixture records error
 * codes and throws for fatal ones. The clock tests add a faked timer whose reading moves on only
 * when a test says so, so each step has a known length. Starting the clock comes first, since
 * later ticks are measured from it.
 */
#include "engine_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace quarniled::globals;

namespace {

using engine_test::EngineTest;

// The two name buffers lie 0x1E = 30 bytes apart, which is room for 29 characters and the closing
// zero.
constexpr std::uint32_t pending_name = 0x800E5D62u;
constexpr std::uint32_t first_name = 0x800E5D80u;
constexpr std::uint32_t phases = 0x800E5DBCu;
constexpr std::uint32_t text = 0x80280000u;

class GameFlow : public EngineTest {
protected:
    void put_text(std::uint32_t at, const std::string& s) {
        // Runs one step past the last character to write the closing zero.
        for (std::size_t i = 0; i <= s.size(); ++i)
            quarn::store_u8(rdram, at + static_cast<std::uint32_t>(i),
                            i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
    }
    std::string text_at(std::uint32_t at) const {
        std::string s;
        for (std::uint8_t b; (b = quarn::load_u8(rdram, at + static_cast<std::uint32_t>(s.size()))) != 0;)
            s.push_back(static_cast<char>(b));
        return s;
    }
    std::uint32_t state() const { return quarn::load_u32(rdram, engine_state); }
};

TEST_F(GameFlow, RequestGuards) {
    struct Case {
        std::int8_t flag;
        std::uint32_t before, wanted, after;
        std::vector<std::uint32_t> codes;
        bool stops;
    };
    // Requests 0 and 10 are refused with code 19 and leave the old state in place, while 1, 5 and
    // 9 are accepted. Code 49 is not below the threshold, so the call goes on after the report.
    const Case cases[] = {
        {1, 9, 5, 9, {}, false},   // blocked while leaving to the title
        {2, 9, 5, 5, {}, false},   // only 1 blocks
        {0, 0, 9, 9, {49}, false}, // no state yet: a warning, still stored
        {0, 9, 0, 9, {19}, true},  // out of range
        {0, 9, 10, 9, {19}, true}, {0, 3, 1, 1, {}, false},
    };
    for (const Case& k : cases) {
        reports.clear();
        quarn::store_u8(rdram, leave_to_title, static_cast<std::uint8_t>(k.flag));
        quarn::store_u32(rdram, engine_state, k.before);
        bool stopped = false;
        try {
            call(func_80040908, {.a0 = k.wanted});
        } catch (const harness::FatalError&) {
            stopped = true;
        }
        EXPECT_EQ(stopped, k.stops) << k.wanted;
        EXPECT_EQ(codes(), k.codes) << k.wanted;
        EXPECT_EQ(state(), k.after) << k.wanted;
    }
}

TEST_F(GameFlow, MakingALevelCurrentSplitsItsNumberSuffix) {
    struct Case {
        const char* name;
        const char* current;
        std::uint32_t number;
    };
    // The name ends at the first `$`. The first number goes to the high half and the second to the
    // low half: `$12$3` gives 0x000C0003. 70000 is 0x11170 and does not fit 16 bits; the expected
    // 0x00011170 shows that its top bit is not added to the 1 in the high half, which would give
    // 0x21170.
    for (const Case k : {Case{"abc$12$3", "abc", 0x000C0003u}, Case{"abc$7", "abc", 0x00070000u}, Case{"abc", "abc", 0},
                         Case{"x$1$70000", "x", 0x00011170u}}) {
        put_text(text, k.name);
        call(func_80040AE8, {.a0 = text});
        EXPECT_EQ(text_at(current_level_name), k.current) << k.name;
        EXPECT_EQ(call(func_80040B98).v0_u32(), k.number) << k.name;
    }
}

TEST_F(GameFlow, NameBuffersHoldAtMost29Characters) {
    // 40 characters are cut to 29, and the zero goes into the thirtieth byte, just before the next
    // buffer.
    const std::string long_name(40, 'q');
    quarn::store_u8(rdram, first_name, 'f');
    put_text(text, long_name);
    call(func_80040BA4, {.a0 = text});
    EXPECT_EQ(text_at(pending_name), long_name.substr(0, 29));
    EXPECT_EQ(quarn::load_u8(rdram, first_name), 'f'); // the next buffer is untouched
    EXPECT_EQ(call(func_80040BE0).v0_u32(), 1u);
    call(func_80040BD4);
    EXPECT_EQ(call(func_80040BE0).v0_u32(), 0u);
}

TEST_F(GameFlow, LevelTableListsEveryLevelAndKeepsTheNameTableInItsRoom) {
    constexpr std::uint32_t records = 0x80290000u;
    // Two more levels than the name table has room for. Entry 79 starts at 0x800E60BA + 30 * 79 =
    // 0x800E69FC and ends right before the count at 0x800E6A1A, so an entry 80 would overwrite the
    // count.
    constexpr std::uint32_t n = 82;
    // Records are 64 bytes apart, with the name at offset 2.
    for (std::uint32_t i = 0; i < n; ++i) put_text(records + 64 * i + 2, "lvl" + std::to_string(i));
    harness::FakeFunction load{0x80001E48u,
                               [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, records); }};
    harness::FakeFunction boot_free{0x80002578u};
    std::uint32_t next = 0x802A0000u;
    harness::FakeFunction component{0x8008AD94u, [&](std::uint8_t* r, CpuContext* c) {
                                        const std::uint32_t size = quarn::gpr_u32(c, reg::a0);
                                        for (std::uint32_t i = 0; i < size; ++i) quarn::store_u8(r, next + i, 0);
                                        quarn::set_gpr_u32(c, reg::v0, next);
                                        next += (size + 7) & ~7u;
                                    }};
    quarn::store_u16(rdram, 0x80021E50u, n);
    quarn::store_u8(rdram, 0x800E6A1Bu, 0x5A); // the byte after the count
    call(func_80040660);

    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A1Au), n);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A1Bu), 0x5Au);
    EXPECT_EQ(text_at(0x800E60BAu + 30 * 79), "lvl79");
    EXPECT_EQ(text_at(first_name), "lvl0");
    const std::uint32_t header = quarn::load_u32(rdram, 0x800E6000u);
    // The linked list, unlike the name table, holds all 82 levels. Its header has the first node
    // at 0, the last at 4 and the count at 8.
    EXPECT_EQ(quarn::load_u32(rdram, header + 8), n);
    std::uint32_t node = quarn::load_u32(rdram, header), previous = 0, i = 0;
    // Each node holds the next node at 0, the previous one at 4, its header at 8 and the address
    // of its name at 12. Walking forward while checking the back links proves both directions.
    for (; node != 0; previous = node, node = quarn::load_u32(rdram, node), ++i) {
        EXPECT_EQ(quarn::load_u32(rdram, node + 4), previous);
        EXPECT_EQ(quarn::load_u32(rdram, node + 8), header);
        EXPECT_EQ(text_at(quarn::load_u32(rdram, node + 12)), "lvl" + std::to_string(i));
    }
    EXPECT_EQ(i, n);
    EXPECT_EQ(quarn::load_u32(rdram, header + 4), previous);
    ASSERT_EQ(boot_free.call_count(), 1u);
}

class GameClock : public GameFlow {
protected:
    // The fakes and `reading` are members, so they are ready before this body starts the clock at
    // 1000. The 3 is the number later passed on to the timer preset.
    GameClock() {
        quarn::store_u16(rdram, 0x800E5DB0u, 3);
        call(func_80041CCC);
    }
    void tick_by(std::uint32_t ms) {
        reading += ms;
        call(func_80041DC0);
    }
    std::uint32_t reading = 1000;
    std::uint32_t demo = 0;
    harness::FakeFunction read{0x800AB3F0u, [this](std::uint8_t* r, CpuContext* c) {
                                   quarn::store_u32(r, quarn::gpr_u32(c, reg::a1), reading);
                                   quarn::store_u32(r, quarn::gpr_u32(c, reg::a1) + 4, 0);
                               }};
    harness::FakeFunction reset{0x800AB5DCu};
    harness::FakeFunction start{0x800AB00Cu};
    harness::FakeFunction preset{0x800AB304u};
    harness::FakeFunction playback{0x8009FF28u,
                                   [this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, demo); }};
};

TEST_F(GameClock, StepIsClampedAndDemosStepBy50) {
    EXPECT_EQ(quarn::load_u32(rdram, game_clock), 1000u);
    struct Case {
        std::uint32_t demo, ms, frame;
    };
    // A normal step is held between 16 and 133, but the clock itself follows the timer: 1005, then
    // 1505, then 1545. In a demo the timer is ignored and each tick adds 50, giving 1595 and 1645.
    for (const Case k : {Case{0, 5, 16}, Case{0, 500, 133}, Case{0, 40, 40}, Case{3, 7, 50}, Case{1, 7, 50}}) {
        demo = k.demo;
        const std::uint32_t before = quarn::load_u32(rdram, game_clock);
        tick_by(k.ms);
        EXPECT_EQ(quarn::load_u32(rdram, frame_time_word), k.frame) << k.ms;
        EXPECT_EQ(quarn::load_u32(rdram, game_clock), k.demo ? before + 50 : reading) << k.ms;
    }
    // A demo start begins the clock at 0 with a frame time of 50.
    demo = 3;
    call(func_80041CCC);
    EXPECT_EQ(quarn::load_u32(rdram, game_clock), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, frame_time_word), 50u);
}

TEST_F(GameClock, PhaseWordsCycle) {
    std::vector<std::uint32_t> two, fifteen;
    for (int i = 0; i < 30; ++i) {
        tick_by(16);
        // The word at offset 4 * n counts modulo n: n = 2 lies at 8, n = 15 at 60, and n = 1 at 4
        // always stays 0.
        two.push_back(quarn::load_u32(rdram, phases + 8));
        fifteen.push_back(quarn::load_u32(rdram, phases + 60));
    }
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(two[i], (i + 1) % 2u) << i;
        EXPECT_EQ(fifteen[i], (i + 1) % 15u) << i;
    }
    EXPECT_EQ(quarn::load_u32(rdram, phases + 4), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E5DACu), 31u);
}

TEST_F(GameClock, ResumeContinuesFromThePauseSnapshot) {
    tick_by(100); // clock 1100
    call(func_80041EE4);
    // These 5000 ms pass after the snapshot and move the clock to 6100; resuming must take it back
    // to 1100.
    tick_by(5000);
    call(func_80041F18);
    EXPECT_EQ(quarn::load_u32(rdram, game_clock), 1100u);
    ASSERT_EQ(preset.call_count(), 1u);
    EXPECT_EQ(preset.calls()[0].a0, 3u);
}

} // namespace
