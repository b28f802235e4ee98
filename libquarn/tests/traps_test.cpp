/*
 * Checks the message, stream, exit kind and status of the stops made by switch_error and do_break,
 * mostly caught within the test process, once by a real exit.
 */
#include "quarn/traps.h"
#include "harness/fatal.h"

#include <gtest/gtest.h>

namespace {

// A translated five-entry switch: the index check that guards the native multi-way branch.
int five_way(std::uint32_t index) {
    // The index is unsigned, so a negative one fails this check too: -1 arrives as 0xFFFFFFFF.
    if (index >= 5) switch_error("func_80012340", 0x80012358u, 0x800A1230u);
    return static_cast<int>(index) * 10;
}

TEST(Traps, SwitchIndexAtTheTableSizeStops) {
    harness::ThrowOnFatal guard;
    // 4 is the last index of the five-entry table and 5 the first one refused.
    EXPECT_EQ(five_way(4), 40);
    harness::FatalError e = harness::expect_fatal([] { five_way(5); });
    EXPECT_EQ(e.message, "Switch-case out of bounds in func_80012340 at 0x80012358 for jump table at 0x800A1230\n");
    EXPECT_EQ(e.stream, kalvane::FatalStream::standard_output);
    EXPECT_EQ(e.kind, kalvane::ExitKind::normal);
    EXPECT_EQ(e.status, 1);
}

TEST(Traps, BreakNamesTheGameAddress) {
    harness::FatalError e = harness::expect_fatal([] { do_break(0x8008F86Cu); });
    EXPECT_EQ(e.message, "Encountered break at original vram 0x8008F86C\n");
}

TEST(TrapsDeathTest, BreakExitsWithStatusOne) { EXPECT_EXIT(do_break(0x8008F86Cu), ::testing::ExitedWithCode(1), ""); }

} // namespace
