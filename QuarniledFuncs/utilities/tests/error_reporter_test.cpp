/*
 * Tests the engine's error reporter through its table of three 8-byte entries, each holding a
 * code, a module and a key. Reports carry a threshold: a code below it is recorded and then halts
 * the game, others are recorded as warnings. A key owns at most one entry, and a report under a
 * new key with the table full halts as well. The fixture wraps report, lookup and clear; the halt
 * arrives as a GameHalted exception from the fakes, which lets a test go on and inspect the table.
 */
#include "engine_fakes.h"

#include "quarn/overlays.h"
#include "quarniled/game_code.h"
#include "quarniled/globals.h"

using namespace quarniled::globals;

namespace {

using namespace engine_fakes;

class ErrorReporter : public EngineTest {
protected:
    void report(std::uint32_t threshold, std::uint32_t module, std::uint32_t key, std::uint32_t code,
                std::uint32_t message = 0) {
        call(func_80082C8C,
             {.a0 = threshold, .a1 = module, .a2 = key, .a3 = code, .stack = {0xFFFFFFFFu, 0xFF, 0, message}});
    }
    std::uint32_t lookup(std::uint32_t module, std::uint32_t key) {
        return call(func_800829BC, {.a0 = module, .a1 = key}).v0_u32();
    }
    void clear(std::uint32_t key) { call(func_80082B24, {.a0 = key}); }
};

TEST_F(ErrorReporter, ClearingMovesLaterEntriesDown) {
    struct Case {
        const char* what;
        std::uint32_t cleared;
        std::vector<ErrorEntry> left;
    } cases[] = {
        {"first", 1, {{51, 2, 2}, {52, 3, 3}}},
        {"middle", 2, {{50, 1, 1}, {52, 3, 3}}},
        {"last", 3, {{50, 1, 1}, {51, 2, 2}}},
        {"a key without an entry", 7, {{50, 1, 1}, {51, 2, 2}, {52, 3, 3}}},
    };
    for (const Case& c : cases) {
        clear_errors();
        // Keys 1 to 3 get codes 50 to 52, all above the threshold of 48, so the table fills
        // without a halt.
        for (std::uint32_t key = 1; key <= 3; ++key) report(48, key, key, 49 + key);
        clear(c.cleared);
        EXPECT_EQ(errors(), c.left) << c.what;
        // The freed last entry reads as code 0 and key 0.
        if (c.left.size() < 3) {
            // Comparing the module with itself leaves that byte unchecked; only code and key have
            // to be 0.
            EXPECT_EQ(error(2), (ErrorEntry{0, error(2).module, 0})) << c.what;
        }
        for (const ErrorEntry& e : c.left) EXPECT_EQ(lookup(e.module, e.key), e.code) << c.what;
        EXPECT_EQ(lookup(0, c.cleared), 0u) << c.what;
    }
}

TEST_F(ErrorReporter, AReportUnderAKeyInUseReplacesItsEntry) {
    report(48, 4, 0, 49);
    // The key alone picks the entry, so a different module overwrites both code and module instead
    // of taking a second one.
    report(48, 6, 0, 54);
    EXPECT_EQ(errors(), (std::vector<ErrorEntry>{{54, 6, 0}}));
}

TEST_F(ErrorReporter, CodesBelowTheThresholdStopTheGame) {
    struct Case {
        std::uint32_t threshold, code;
        bool fatal;
    } cases[] = {
        {48, 47, true},
        {48, 48, false},
        {48, 0xFFFF, false}, // unsigned comparison
        {1, 1, false},
        {29, 24, true},
        {15, 14, true},
        {0x10005, 4, true},
        {5, 0x10004, true}, // only the low 16 bits count
        {0x10005, 0x20006, false},
    };
    // Two cases turn on the low halfwords: threshold 0x10005 with code 4 compares 5 with 4 and
    // halts, while 0x10005 with 0x20006 compares 5 with 6 and returns.
    for (const Case& c : cases) {
        clear_errors();
        if (c.fatal) {
            // A try block instead of EXPECT_THROW, because the value carried by the exception is
            // checked too.
            try {
                report(c.threshold, 3, 0, c.code);
                ADD_FAILURE() << "code " << c.code << " under " << c.threshold << " returned";
            } catch (const GameHalted& halt) {
                EXPECT_EQ(halt.a0, 0xFFFFFFFFu);
            }
        } else {
            EXPECT_NO_THROW(report(c.threshold, 3, 0, c.code)) << c.code << " under " << c.threshold;
        }
        // A fatal error is recorded before the stop.
        EXPECT_EQ(errors(), (std::vector<ErrorEntry>{{static_cast<std::uint16_t>(c.code), 3, 0}}))
            << c.code << " under " << c.threshold;
    }
}

TEST_F(ErrorReporter, AFourthKeyStopsTheGameEvenForAWarning) {
    for (std::uint32_t key = 1; key <= 3; ++key) report(48, 1, key, 60);
    // Covers just the table's 24 bytes: the refused fourth key must leave all three entries as
    // they were.
    harness::RdramSnapshot before(rdram, {{error_table, 24}});
    EXPECT_THROW(report(48, 1, 4, 60), GameHalted);
    EXPECT_EQ(harness::describe(before.diff()), "");
    // A key already present still finds its entry in a full table.
    EXPECT_NO_THROW(report(48, 2, 3, 61));
    EXPECT_EQ(error(2), (ErrorEntry{61, 2, 3}));
}

TEST_F(ErrorReporter, EntrySearchFindsTheKeyOrTheFirstFreeEntry) {
    EXPECT_EQ(call(func_80082AA4, {.a0 = 5}).v0_u32(), error_table);
    report(48, 1, 5, 50);
    report(48, 1, 6, 50);
    EXPECT_EQ(call(func_80082AA4, {.a0 = 6}).v0_u32(), error_table + 8);
    // Key 9 has no entry, so the search answers the first free one; once key 7 fills the third,
    // the answer is 0.
    EXPECT_EQ(call(func_80082AA4, {.a0 = 9}).v0_u32(), error_table + 16);
    report(48, 1, 7, 50);
    EXPECT_EQ(call(func_80082AA4, {.a0 = 9}).v0_u32(), 0u);
}

TEST_F(ErrorReporter, ModuleNumbersAndTheFirstRegistrationsTableClear) {
    report(48, 7, 1, 50);
    report(48, 8, 2, 51);
    struct Case {
        std::uint8_t counter_before;
        bool clears;
    } cases[] = {{0, true}, {1, false}, {2, false}, {255, false}};
    for (const Case& c : cases) {
        quarn::store_u8(rdram, reporter_modules, c.counter_before);
        const bool had_entries = !errors().empty();
        EXPECT_EQ(call(func_80082960).v0, c.counter_before);
        // The byte wraps: 255 + 1 is stored as 0, which the cast reproduces.
        EXPECT_EQ(quarn::load_u8(rdram, reporter_modules), static_cast<std::uint8_t>(c.counter_before + 1));
        if (c.clears) {
            EXPECT_TRUE(errors().empty());
            // Codes and keys are cleared; the module bytes stay.
            EXPECT_EQ(quarn::load_u8(rdram, error_table + 2), 7u);
            EXPECT_EQ(quarn::load_u8(rdram, error_table + 10), 8u);
            // Puts an entry back, so the following counters have something to preserve; on an
            // empty table a wrong clear would go unnoticed.
            report(48, 7, 1, 50);
        } else {
            EXPECT_EQ(!errors().empty(), had_entries);
        }
    }
    // The counter wrapped: the next registration receives 0 and clears the table again.
    EXPECT_EQ(call(func_80082960).v0, 0u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ErrorReporter, ALookupByAnotherModuleStillAnswersAndPrintsNothingVisible) {
    harness::FakeFunction print(0x80082E00u);
    report(48, 4, 0, 56);
    EXPECT_EQ(lookup(4, 0), 56u);
    EXPECT_EQ(print.call_count(), 0u);
    EXPECT_EQ(lookup(5, 0), 56u);
    ASSERT_EQ(print.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(print.calls()[0].a1), 0x800CC2A4u);
    // The text buffer lies in the reporter's own frame, below the caller's stack pointer.
    EXPECT_LT(static_cast<std::uint32_t>(print.calls()[0].a0), harness::test_stack_pointer);
}

TEST_F(ErrorReporter, TheFatalHookRunsBeforeTheStop) {
    namespace ov = quarn::overlays;
    // The hook is reached through an address stored in RDRAM, so the game code is registered and
    // loaded first for that address to lead to a function; 0x80082E08 lies inside the loaded
    // range, 0x80025C50 up to 0x800C6DA0.
    ov::clear_registrations();
    quarn::game_code::register_game_code();
    ov::reset_function_map();
    ov::load_overlays(0x1DCC0, 0x80025C50u, 0xA1150);
    constexpr std::uint32_t hook_address = 0x80082E08u; // any game function stands in for the hook
    quarn::store_u32(rdram, 0x800C89A4u, hook_address);
    harness::FakeFunction hook(hook_address);

    struct Case {
        const char* what;
        std::uint32_t key, code, message;
        std::uint32_t a0, a1, a2;
    } cases[] = {
        {"fatal code with a message", 3, 10, 0x800D0000u, 0x800CC3E0u, 0x800CC2A4u, 0x800D0000u},
        {"fatal code without a message", 3, 10, 0, 0x800CC3D0u, 0x800CC2A4u, 3},
        {"full table", 4, 60, 0, 0x800CC320u, 0x800CC334u, 4},
    };
    for (const Case& c : cases) {
        clear_errors();
        // Code 60 is above the threshold, so only a full table can make it halt: keys 10 to 12
        // take the three entries and key 4 finds none.
        if (c.code == 60) {
            for (std::uint32_t key = 10; key < 13; ++key) report(48, 1, key, 60);
        }
        const std::size_t before = hook.call_count();
        EXPECT_THROW(report(48, 1, c.key, c.code, c.message), GameHalted) << c.what;
        ASSERT_EQ(hook.call_count(), before + 1) << c.what;
        const harness::RecordedCall& rec = hook.calls().back();
        EXPECT_EQ(static_cast<std::uint32_t>(rec.a0), c.a0) << c.what;
        EXPECT_EQ(static_cast<std::uint32_t>(rec.a1), c.a1) << c.what;
        EXPECT_EQ(static_cast<std::uint32_t>(rec.a2), c.a2) << c.what;
    }
    // A warning never calls the hook.
    clear_errors();
    report(48, 1, 0, 50);
    // Three is the total from the fatal cases above; the warning added none.
    EXPECT_EQ(hook.call_count(), 3u);
    ov::clear_registrations();
}

} // namespace
