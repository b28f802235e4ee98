#include "game_functions.h"
#include "harness/rdram_fixture.h"
#include "quarniled/port_hooks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Report {
    const std::uint8_t* rdram;
    const void* return_address;
};
std::vector<Report> g_reports;

class FatalStopRoutine : public harness::RdramTest {
protected:
    FatalStopRoutine() { g_reports.clear(); }
};

// The failed check is handed to the program's report (with the host return address that names
// the check), then the routine ends the program at its own break; with no program attached it
// only breaks.
TEST_F(FatalStopRoutine, ReportsTheCheckThenBreaks) {
    {
        const quarniled::ScopedPortHooks hooks(
            {.report_game_check = [](std::uint8_t* r, const void* at) { g_reports.push_back({r, at}); }});
        const harness::FatalError stop = harness::expect_fatal([&] { func_8008F86C(rdram, &ctx); });
        EXPECT_EQ(stop.message, "Encountered break at original vram 0x8008F86C\n");
        EXPECT_EQ(stop.status, 1);
    }
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].rdram, rdram);
    EXPECT_NE(g_reports[0].return_address, nullptr);
    const harness::FatalError stop = harness::expect_fatal([&] { func_8008F86C(rdram, &ctx); });
    EXPECT_EQ(stop.message, "Encountered break at original vram 0x8008F86C\n");
    EXPECT_EQ(g_reports.size(), 1u);
}

} // namespace
