/*
 * Drives the ways the game can stop or hit a guard and compares, word for word, what the person is
 * told. The fixture collects error texts through a process-wide callback, and the level tests
 * write a name into game memory before reporting a check, since the report reads it from there.
 * The unbuilt-function tests go another way: they call a function without a body inside a
 * fatal-error catcher and watch the message sink. Callback, sink and stop state outlive a single
 * test, so each is put back.
 */
#include "error_messages.h"
#include "hooks_fixture.h"
#include "harness/fatal.h"
#include "hooks/attach.h"
#include "kalvane/error_handling.h"
#include "quarniled/port_hooks.h"
#include "quarnui/ui_state.h"
#include "quarniled/game_code.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" void quarn_placeholder_8009138C(std::uint8_t*, CpuContext*);

using namespace quarniled::globals;

namespace {

using namespace t2_test;

class FatalStop : public HooksTest {
protected:
    FatalStop() {
        quarn::game_code::register_game_code();
        kalvane::set_error_callback([this](const std::string& text) { shown.push_back(text); });
    }
    // The callback holds `this`, so it goes before `shown` is destroyed. A reported check leaves
    // the program stopping, which would otherwise carry over into the next test.
    ~FatalStop() override {
        kalvane::set_error_callback(nullptr);
        quarn::overlays::clear_registrations();
        t2::reset_stop();
    }

    // Clears 32 bytes first because the loop copies no terminator: a name of 20 characters is
    // followed by 12 zeros. Names must stay shorter than 32.
    void level(const char* name) {
        quarn::fill_rdram(rdram, current_level_name, 0, 32);
        for (std::size_t i = 0; name[i]; ++i)
            quarn::store_u8(rdram, current_level_name + i, static_cast<std::uint8_t>(name[i]));
    }

    static std::string message(const std::string& check, const std::string& level) {
        return "The game stopped at one of its own checks, so it has to close.\n\nCheck: " + check +
               "\nLevel: " + level + "\n\nPlease report it with these two lines and what you were doing.";
    }

    std::vector<std::string> shown;
};

// A return address inside a translated function's native code names it.
const void* inside_native_code_of_8009138C() { return reinterpret_cast<const char*>(&quarn_placeholder_8009138C) + 2; }

TEST_F(FatalStop, FinderNamesTheFunctionContainingTheCodeAddress) {
    EXPECT_EQ(t2::patch_find_game_function(inside_native_code_of_8009138C()), 0x8009138Cu);
    // The lower bound is inclusive: the function's very first byte already belongs to it.
    EXPECT_EQ(t2::patch_find_game_function(reinterpret_cast<const void*>(&quarn_placeholder_8009138C)), 0x8009138Cu);
    EXPECT_EQ(t2::patch_find_game_function(reinterpret_cast<const void*>(1)), 0u) << "below every function";
}

struct LevelCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* stored;
    const char* shown;
};

class LevelText : public FatalStop, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelText, ShowsThePrintableLevelName) {
    level(GetParam().stored);
    t2::patch_report_game_check(rdram, inside_native_code_of_8009138C());
    // Asserted, not expected, because `shown[0]` on an empty vector would be undefined.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], message("func_8009138C", GetParam().shown));
    // The box tells of a stop: the game's world holds still behind it.
    EXPECT_TRUE(kalvane::is_stopping());
}

// "TwentyCharacterName!" has 20 characters and loses its last four, "ame!". In "Fen\x01Mire" the
// escape ends at M only because M is no hex digit; a letter from A to F there would become part of
// it.
INSTANTIATE_TEST_SUITE_P(Cases, LevelText,
                         ::testing::Values(LevelCase{"four_letters", "Moor", "Moor"}, LevelCase{"empty", "", "(none)"},
                                           LevelCase{"cut_to_sixteen", "TwentyCharacterName!", "TwentyCharacterN"},
                                           LevelCase{"stops_at_unprintable", "Fen\x01Mire", "Fen"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FatalStop, UnknownCheckWithoutAFunction) {
    level("Skelmoor");
    t2::patch_report_game_check(rdram, nullptr);
    // The second report comes when the first has already begun the stop, and is still shown.
    t2::patch_report_game_check(rdram, reinterpret_cast<const void*>(1));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], message("(unknown)", "Skelmoor"));
    EXPECT_EQ(shown[1], message("(unknown)", "Skelmoor"));
}

// A function without a body reached with the port's hooks attached: the person is told in the
// error box (the program's name is its title) before the stop ends the program with its one line;
// a box after the stop would never be shown.
TEST_F(FatalStop, AnUnbuiltFunctionIsToldInTheBoxBeforeTheStop) {
    std::vector<std::string> boxes;
    quarnui::set_message_sink([&](const std::string& text) { boxes.push_back(text); });
    const quarniled::ScopedPortHooks hooks(t2::game_hooks());
    const harness::FatalError fatal = harness::expect_fatal([&] { quarn_placeholder_8009138C(rdram, &ctx); });
    // The sink refers to the local `boxes`, so it is removed before that goes out of scope.
    quarnui::set_message_sink(nullptr);

    EXPECT_EQ(fatal.message, "game function 0x8009138C is not built\n");
    EXPECT_EQ(fatal.status, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The game reached a part that this port does not run yet, so it has to stop.\n\n"
                        "Game function: 0x8009138C\n\n"
                        "The README (README.md, \"What it does not do\") lists the parts still missing and where the "
                        "game reaches them.");
    EXPECT_EQ(boxes[0], t2::unbuilt_function_message(0x8009138Cu));
    // A second address shows that the number comes from the argument.
    EXPECT_NE(t2::unbuilt_function_message(0x80090EE0u).find("Game function: 0x80090EE0\n"), std::string::npos);
}

// Without the port's hook (a program that attaches none) the stop is its line alone.
TEST_F(FatalStop, WithoutTheHookAnUnbuiltFunctionStopsWithItsLineAlone) {
    std::vector<std::string> boxes;
    quarnui::set_message_sink([&](const std::string& text) { boxes.push_back(text); });
    // The sink stays set while the hooks are empty, so an empty `boxes` means that nothing called
    // it.
    const quarniled::ScopedPortHooks hooks({});
    const harness::FatalError fatal = harness::expect_fatal([&] { quarn_placeholder_8009138C(rdram, &ctx); });
    quarnui::set_message_sink(nullptr);
    EXPECT_EQ(fatal.message, "game function 0x8009138C is not built\n");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FatalStop, GuardsPrintOneLineBetweenThemAndAnswerEmpty) {
    ::testing::internal::CaptureStderr();
    // Starts at 7 so that the 0 expected below has to be written by the guard.
    ctx.gpr[reg::v0] = 7;
    t2::__osPopThread_quarn(rdram, &ctx);
    EXPECT_EQ(ctx.gpr[reg::v0], 0u);
    t2::__osEnqueueThread_quarn(rdram, &ctx);
    t2::__osPopThread_quarn(rdram, &ctx);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Tovrin 2: unexpected call to __osPopThread\n");

    for (auto guard : {t2::__osPfsSelectBank_quarn, t2::__osContRamRead_quarn, t2::__osContRamWrite_quarn}) {
        // Cleared on every pass, or the 1 left by the previous guard would satisfy the check.
        ctx.gpr[reg::v0] = 0;
        guard(rdram, &ctx);
        EXPECT_EQ(ctx.gpr[reg::v0], 1u) << "no pak";
    }
}

} // namespace
