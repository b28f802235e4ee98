// The controls page in the settings modal: rebinding by scan, the row and page actions on the
// shown profile, and the controls file written when the tab closes.
#include "menus_fixture.h"

#include "quarnui/config_page_controls.h"

#include "quarn/config_path.h"
#include "quarninput/game_inputs.h"
#include "quarninput/profiles_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace {

namespace q = quarnui;
namespace qi = quarninput;
namespace fs = std::filesystem;
using qi::GameInput;
using qi::InputField;

// Drives the controls page of the settings modal and compares its rows with what quarninput holds
// for the shown profile. A rebind starts as a scan, by Return on a binding button, and ends when
// the test itself hands in a field or cancels. Keys only go into a queue, so their effects are
// read after frame() has run. Focus changes are made inside in_settings(), while bindings are read
// straight from quarninput by profile, input and slot. The last test follows a binding on to disk,
// through the file written when the modal closes.
constexpr int kKeyboard = int(qi::InputDevice::Keyboard);

class ControlsPage : public quarnui_testing::MenusFixture {
protected:
    // The mode and the default profiles are set before the tab is created, so that the page finds
    // a keyboard and a controller profile to show.
    void SetUp() override {
        MenusFixture::SetUp();
        qi::set_single_player_mode(true);
        qi::create_default_single_player_profiles();
        q::config::create_controls_tab("Controls");
    }
    // The lock covers only the lookup, and the caller goes on with a plain pointer. The tests open
    // the settings before they use it.
    q::ConfigPageControls* page() {
        std::lock_guard lock(q::ui_mutex());
        return q::ConfigPageControls::get_instance();
    }
    // Rows are found by the input's enum value. A value without a row makes at() throw, which
    // fails the test instead of reading past the end.
    const q::ConfigPageControls::Row& row(GameInput input) { return page()->get_rows().at(size_t(input)); }
    // Reads both slots from the profile and not from the page, in slot order, so that one
    // comparison covers the pair.
    static std::vector<InputField> bindings(int profile, GameInput input) {
        return {qi::get_binding(profile, int(input), 0), qi::get_binding(profile, int(input), 1)};
    }
    // The default mapping may hold fewer fields than there are slots. Resizing to two fills up
    // with default-constructed fields, so one default becomes that field and an empty one, and the
    // result compares with bindings().
    static std::vector<InputField> defaults(int device, GameInput input) {
        std::vector<InputField> d = qi::get_default_mapping(device, int(input));
        d.resize(2);
        return d;
    }
    // Focus on the button and Return through the window events, as a keyboard user rebinds.
    void press_return_on(q::Element* button) {
        in_settings([&] { button->focus(); });
        // The queued key acts on whatever has the focus when the frame handles it, so the focus is
        // set before and the frame runs after.
        q::queue_event(key(SDL_SCANCODE_RETURN, SDLK_RETURN));
        frame();
    }
};

// Three rebinds in one run: A gets a new key, the menu's Accept gets one while its prompt is on
// show, and B is cancelled half way.
TEST_F(ControlsPage, RebindingByKeyboardShowsTheNewGlyphAndRebuildsThePrompts) {
    open_settings();
    ASSERT_NE(page(), nullptr);
    const int keyboard = qi::get_sp_keyboard_profile_index();
    EXPECT_EQ(page()->get_shown_profile(), keyboard) << "no controller navigation yet: the keyboard side";
    in_settings([&] {
        // Without an action the modal might have no prompt to look at; this one is the prompt
        // whose glyph the second rebind has to change.
        modal->set_menu_action_callback(
            q::MenuAction::Accept, [] {}, "Accept");
    });
    frame();

    q::BindingButton* a0 = row(GameInput::A).slots[0];
    q::BindingButton* a1 = row(GameInput::A).slots[1];
    const InputField old_a = qi::get_binding(keyboard, int(GameInput::A), 0);
    EXPECT_EQ(a0->get_binding(), old_a.to_string());
    press_return_on(a0);
    ASSERT_TRUE(qi::is_scanning_input());
    EXPECT_EQ(qi::get_scanning_player(), 0);
    EXPECT_EQ(qi::get_scanning_input(), int(GameInput::A));
    EXPECT_EQ(qi::get_scanning_device(), kKeyboard);
    EXPECT_TRUE(a0->is_binding());
    // What the page waits for is said beside the rows, not only by the button's dot.
    frame();
    EXPECT_EQ(text_of(page()->get_description_title()), qi::get_input_name(int(GameInput::A)));
    EXPECT_EQ(text_of(page()->get_description_label()), "Press a key, Escape to cancel.");

    // The pump records the press.
    qi::finish_scanning_input({1, SDL_SCANCODE_T});
    // The description is read after a second frame. For the glyphs and the binding mark, the later
    // steps of this test run a single one.
    frame();
    frame();
    EXPECT_EQ(text_of(page()->get_description_label()), qi::get_input_description(int(GameInput::A)))
        << "the description once the key is taken";
    EXPECT_EQ(a0->get_binding(), (InputField{1, SDL_SCANCODE_T}.to_string()));
    EXPECT_FALSE(a0->is_binding());
    EXPECT_FALSE(a1->is_binding());
    EXPECT_EQ(qi::get_binding(keyboard, int(GameInput::A), 1), bindings(keyboard, GameInput::A)[1]);

    // Rebinding the menu's Accept changes its prompt's glyph.
    const InputField new_accept{1, SDL_SCANCODE_Y};
    press_return_on(row(GameInput::ACCEPT_MENU).slots[0]);
    ASSERT_TRUE(qi::is_scanning_input());
    qi::finish_scanning_input(new_accept);
    frame();
    const auto shown = prompts(modal);
    ASSERT_FALSE(shown.empty());
    // A prompt's texts come label first and glyph second, so there must be two before index 1 is
    // read.
    ASSERT_GE(shown[0].size(), 2u);
    EXPECT_EQ(shown[0][0], "Accept:");
    EXPECT_EQ(shown[0][1], new_accept.to_string());

    // Esc cancels: the old binding stays and the mark goes.
    const InputField b0 = qi::get_binding(keyboard, int(GameInput::B), 0);
    press_return_on(row(GameInput::B).slots[0]);
    ASSERT_TRUE(qi::is_scanning_input());
    EXPECT_TRUE(row(GameInput::B).slots[0]->is_binding());
    // The cancel is called directly, with no Escape key queued, so this covers the page's answer
    // to a cancelled scan and not the key's own handling.
    qi::cancel_scanning_input();
    frame();
    EXPECT_FALSE(row(GameInput::B).slots[0]->is_binding());
    EXPECT_EQ(qi::get_binding(keyboard, int(GameInput::B), 0), b0);
    EXPECT_EQ(row(GameInput::B).slots[0]->get_binding(), b0.to_string());
}

// The two inputs that cannot be cleared keep their clear button in the column, disabled, and their
// description says why.
TEST_F(ControlsPage, EveryInputHasARowAndOnlyTheMenuToggleAndAcceptCannotBeCleared) {
    open_settings();
    // The other tests index the rows by input value, which holds only while there is one row per
    // input.
    ASSERT_EQ(page()->get_rows().size(), size_t(qi::game_input_count));
    for (const auto& r : page()->get_rows()) {
        const bool fixed = r.input == int(GameInput::TOGGLE_MENU) || r.input == int(GameInput::ACCEPT_MENU);
        ASSERT_NE(r.clear, nullptr) << qi::get_input_name(r.input);
        EXPECT_EQ(r.clear->is_enabled(), !fixed) << qi::get_input_name(r.input);
        // The description follows the focus, so each row has to be focused in turn before its text
        // can be read.
        in_settings([&] { r.slots[0]->focus(); });
        frame();
        frame();
        const std::string description = text_of(page()->get_description_label());
        // Comparing two booleans checks both directions: the sentence must be there for the two
        // fixed inputs and must be missing for every other one.
        EXPECT_EQ(description.find("It cannot be cleared") != std::string::npos, fixed) << description;
        EXPECT_NE(r.reset, nullptr);
        EXPECT_EQ(text_of(r.name), qi::get_input_name(r.input));
    }
}

TEST_F(ControlsPage, TheFocusedRowIsDescribedAndTheToggleShowsTheControllerProfile) {
    open_settings();
    in_settings([&] { row(GameInput::Z).slots[1]->focus(); });
    frame();
    frame();
    EXPECT_EQ(text_of(page()->get_description_title()), qi::get_input_name(int(GameInput::Z)));
    EXPECT_EQ(text_of(page()->get_description_label()), qi::get_input_description(int(GameInput::Z)));

    // The controller side: its profile, its glyphs and controller scans.
    in_settings([&] { page()->get_device_toggle()->set_checked_internal(false, false, false, true); });
    // No frame runs after the toggle changes, so the shown profile and the glyphs must have
    // switched by the time in_settings() returns.
    const int pad = qi::get_sp_controller_profile_index();
    EXPECT_EQ(page()->get_shown_profile(), pad);
    EXPECT_EQ(row(GameInput::A).slots[0]->get_binding(), qi::get_binding(pad, int(GameInput::A), 0).to_string());
    press_return_on(row(GameInput::START).slots[1]);
    ASSERT_TRUE(qi::is_scanning_input());
    // The scan's device follows the profile on show and not the device that started it, which was
    // the keyboard's Return.
    EXPECT_EQ(qi::get_scanning_device(), int(qi::InputDevice::Controller));
    qi::finish_scanning_input({3, SDL_CONTROLLER_BUTTON_Y});
    frame();
    // The second slot was the one pressed, so the field must arrive in slot 1 of the controller
    // profile and on that same button.
    EXPECT_EQ(qi::get_binding(pad, int(GameInput::START), 1), (InputField{3, SDL_CONTROLLER_BUTTON_Y}));
    EXPECT_EQ(row(GameInput::START).slots[1]->get_binding(), (InputField{3, SDL_CONTROLLER_BUTTON_Y}.to_string()));
}

// The arrows follow the page as it is drawn: Down from the profile switch reaches the first row's
// first binding, and Up and Down keep the column of the buttons in the rows.
TEST_F(ControlsPage, ArrowsFollowTheVisualRowsAndColumns) {
    open_settings();
    const auto& rows = page()->get_rows();
    // The table below reaches as far as rows[2], so at least three rows are needed.
    ASSERT_GT(rows.size(), 2u);
    // Each entry holds a start, a key and the element that must have the focus afterwards. The
    // loop focuses the start anew each time, so no move depends on the one before.
    const struct {
        const char* what;
        q::Element* from;
        SDL_Scancode scancode;
        SDL_Keycode sym;
        q::Element* to;
    } moves[] = {
        {"Down from the profile switch", page()->get_device_toggle(), SDL_SCANCODE_DOWN, SDLK_DOWN, rows[0].slots[0]},
        {"Down from a first binding", rows[0].slots[0], SDL_SCANCODE_DOWN, SDLK_DOWN, rows[1].slots[0]},
        {"Down from a second binding", rows[0].slots[1], SDL_SCANCODE_DOWN, SDLK_DOWN, rows[1].slots[1]},
        {"Down from a clear button", rows[0].clear, SDL_SCANCODE_DOWN, SDLK_DOWN, rows[1].clear},
        {"Down from a reset button", rows[0].reset, SDL_SCANCODE_DOWN, SDLK_DOWN, rows[1].reset},
        {"Up from a second binding", rows[2].slots[1], SDL_SCANCODE_UP, SDLK_UP, rows[1].slots[1]},
        {"Right along a row", rows[1].slots[0], SDL_SCANCODE_RIGHT, SDLK_RIGHT, rows[1].slots[1]},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.what);
        in_settings([&] { move.from->focus(); });
        frame();
        q::queue_event(key(move.scancode, move.sym));
        frame();
        q::Element* focused = nullptr;
        // The element is fetched with the context at hand and compared outside, where a mismatch
        // can name it by its id, or say that nothing has the focus.
        in_settings([&] { focused = modal->get_context().get_focused_element(); });
        EXPECT_EQ(focused, move.to) << (focused != nullptr ? focused->get_id() : "nothing") << " took the focus";
    }
}

enum class RowAction { Clear, ResetInput, ResetAll };
// The name becomes the end of the test's name, so it must be unique and made of letters, digits
// and underscores.
struct RowActionCase {
    const char* name;
    bool multiplayer;
    RowAction action;
    GameInput input;
    bool expect_defaults; // else both bindings empty
};

class ControlsRowActions : public ControlsPage, public testing::WithParamInterface<RowActionCase> {};

// Puts an odd key in both slots, presses one button and checks the profile and the row. Without
// the odd key a reset would pass with nothing done, since a fresh profile already holds its
// defaults.
TEST_P(ControlsRowActions, ChangeTheShownProfile) {
    const RowActionCase& c = GetParam();
    if (c.multiplayer) {
        // The keyboard commits as player 1.
        qi::set_single_player_mode(false);
        // The assignment has to be started, filled and committed before the settings open, because
        // the page is then expected to show the keyboard profile of player index 0.
        qi::start_player_assignment();
        qi::add_keyboard_player();
        qi::commit_player_assignment();
    }
    open_settings();
    q::ConfigPageControls* p = page();
    ASSERT_NE(p, nullptr);
    const int profile = p->get_shown_profile();
    // The index is used for every read and write below, so the test stops here on a negative one.
    ASSERT_GE(profile, 0);
    EXPECT_EQ(profile, c.multiplayer ? qi::find_player_keyboard_profile(0) : qi::get_sp_keyboard_profile_index());
    const InputField odd{1, SDL_SCANCODE_K};
    qi::set_binding(profile, int(c.input), 0, odd);
    qi::set_binding(profile, int(c.input), 1, odd);
    const auto& r = p->get_rows()[size_t(c.input)];
    switch (c.action) {
    case RowAction::Clear: press(r.clear); break;
    case RowAction::ResetInput: press(r.reset); break;
    case RowAction::ResetAll: press(p->get_reset_all_button()); break;
    }
    // Two default-constructed fields stand for a cleared input. A at the clear button must end so,
    // while B at its reset button must get the keyboard's default mapping back.
    EXPECT_EQ(bindings(profile, c.input),
              c.expect_defaults ? defaults(kKeyboard, c.input) : std::vector<InputField>(2));
    EXPECT_EQ(r.slots[0]->get_binding(), qi::get_binding(profile, int(c.input), 0).to_string());
}

// The two reset-all cases press the same button for the same input and differ only in the mode:
// START gets its keyboard defaults back in single player and ends with both slots empty in
// multiplayer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlsRowActions,
    testing::Values(RowActionCase{"clear", false, RowAction::Clear, GameInput::A, false},
                    RowActionCase{"reset_one_input", false, RowAction::ResetInput, GameInput::B, true},
                    RowActionCase{"reset_all_keyboard_sp", false, RowAction::ResetAll, GameInput::START, true},
                    RowActionCase{"reset_all_multiplayer_keyboard", true, RowAction::ResetAll, GameInput::START,
                                  false}),
    [](const testing::TestParamInfo<RowActionCase>& info) { return std::string(info.param.name); });

TEST_F(ControlsPage, ClosingTheTabWritesTheControlsFileAndAFailedWriteKeepsTheOldOne) {
    open_settings();
    const int keyboard = qi::get_sp_keyboard_profile_index();
    const fs::path file = folder.path() / "controls.json";
    EXPECT_EQ(q::config::get_controls_file_path(), file);
    press_return_on(row(GameInput::Z).slots[1]);
    qi::finish_scanning_input({1, SDL_SCANCODE_J});
    frame();
    in_settings([&] { EXPECT_TRUE(modal->close()); });
    ASSERT_TRUE(fs::exists(file));
    nlohmann::json written = nlohmann::json::parse(std::ifstream(file));
    // The path through the file is profile index, input name, slot, so this is the second slot of
    // Z, the one rebound above.
    EXPECT_EQ(written["profiles"][keyboard]["mappings"]["Z"][1]["input_id"], SDL_SCANCODE_J);
    // The dump of the parsed content is kept, so the later comparison is not upset by differences
    // in white space.
    const std::string before = nlohmann::json(written).dump();

    // A folder where the new file cannot be made: its temporary name is taken by a folder.
    fs::create_directories(folder.path() / "controls.json.temp" / "x");
    in_settings([&] { modal->open(); });
    frame();
    // The slot needs a new value here. Had the second write gone through, the file would hold U
    // where `before` has J, and the comparison below would fail.
    qi::set_binding(keyboard, int(GameInput::Z), 1, {1, SDL_SCANCODE_U});
    // Only the closing is captured, so the file name looked for below must come from the failed
    // write's own message.
    testing::internal::CaptureStderr();
    in_settings([&] { EXPECT_TRUE(modal->close()) << "the tab closes all the same"; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("controls.json"), std::string::npos) << err;
    EXPECT_EQ(nlohmann::json::parse(std::ifstream(file)).dump(), before);
    EXPECT_FALSE(modal->is_open());
}

} // namespace
