#include "game_functions.h"
#include "harness/rdram_fixture.h"
#include "kalvane/error_handling.h"
#include "quarn/rdram.h"
#include "quarniled/game_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FatalStopRoutine : public harness::RdramTest {
protected:
    FatalStopRoutine() {
        quarn::game_code::register_game_code();
        kalvane::set_error_callback([this](const std::string& text) { shown.push_back(text); });
    }
    ~FatalStopRoutine() override {
        kalvane::set_error_callback(nullptr);
        quarn::overlays::clear_registrations();
    }
    std::vector<std::string> shown;
};

// The failed check is reported to the user, then the routine ends the program at its own break.
TEST_F(FatalStopRoutine, ReportsTheCheckThenBreaks) {
    const char name[] = "Bog";
    for (std::uint32_t i = 0; i < 4; ++i) quarn::store_u8(rdram, 0x800E5D44u + i, static_cast<std::uint8_t>(name[i]));
    const harness::FatalError stop = harness::expect_fatal([&] { func_8008F86C(rdram, &ctx); });
    EXPECT_EQ(stop.message, "Encountered break at original vram 0x8008F86C\n");
    EXPECT_EQ(stop.status, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("\nLevel: Bog\n"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("Check: "), std::string::npos);
}

} // namespace
