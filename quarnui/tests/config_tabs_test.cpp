// The settings modal and its configuration pages (menu_fixture.h): the list of configurations
// and finalize, the getters, the modal's errors, the close rules of a tab with and without
// confirmation, the Apply button and action that follow pending changes, the option updates a
// page redraws, and the graphics page's hand-off to the renderer.
#include "menu_fixture.h"

#include "quarnui/config_option.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace q = quarnui;
namespace qc = quarnui::config;
using quarn::config::ConfigValue;

// Adds nothing to MenuFixture; it only names the suite. The tests drive the settings through free
// functions whose order matters: pages are created, finalize loads their files, init_modal builds
// the tabs, and only then do set_tab and open work. Results are read back through find_config, the
// getters and the recorders in quarnui_testing: g_handed_settings for what the renderer receives,
// g_profile_loads for the input profiles. Loading already hands settings over, so tests that count
// hand-offs note the list's size first and compare against it.
class Settings : public quarnui_testing::MenuFixture {};

// Turns an expected exception into a string, so one EXPECT_EQ checks both that the call throws and
// what it says. A call that returns normally gives a text no real message matches. Only
// std::runtime_error and what derives from it are caught; another type leaves this helper and
// fails the test by itself.
std::string thrown(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

TEST_F(Settings, FinalizeLoadsEveryConfigurationOnceInCreationOrderThenTheProfiles) {
    std::vector<std::string> loads;
    for (const char* id : {"first", "second", "third"}) {
        // The reference stays in use after the page is created: options and the loaded callback
        // are added before finalize, which is when the file is read.
        quarn::config::Config& config = qc::create_config_tab(id, id, false);
        config.add_bool_option("flag", "Flag", "", false);
        // The value is the opposite of the option's default, so a true read back later can only
        // come from the file. The stream is a temporary, closed at the end of this statement, so
        // the text is on disk before finalize looks for it.
        std::ofstream(folder / (std::string(id) + ".json")) << R"({"flag": true})";
        // The id is copied into the callback because the loop variable is gone by the time
        // finalize runs it. It points to a string literal, so the copied pointer stays valid.
        config.set_loaded_callback([&loads, id] { loads.push_back(id); });
    }
    qc::finalize();
    EXPECT_EQ(loads, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(std::get<bool>(qc::find_config("second")->get_option_value("flag")), true) << "the file was read";
    ASSERT_EQ(quarnui_testing::g_profile_loads.size(), 1u);
    EXPECT_EQ(quarnui_testing::g_profile_loads[0], folder / "controls.json");

    // The refusal has to come before any work: the two counts below are unchanged, so neither a
    // configuration nor the profiles were loaded a second time.
    EXPECT_EQ(thrown([] { qc::finalize(); }), "Configurations have already been loaded.");
    EXPECT_EQ(loads.size(), 3u) << "nothing loaded twice";
    EXPECT_EQ(quarnui_testing::g_profile_loads.size(), 1u);
}

TEST_F(Settings, GettersThrowBeforeTheirPageAndReadTheDefaultsAfter) {
    // The getters of the general page share one message, so a single string serves for the whole
    // table below.
    const std::string general = "General config has not been created yet. Call create_general_tab() first.";
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"has_rumble_strength_option", [] { qc::has_rumble_strength_option(); }},
        {"get_rumble_strength", [] { qc::get_rumble_strength(); }},
        {"has_mouse_sensitivity_option", [] { qc::has_mouse_sensitivity_option(); }},
        {"get_mouse_sensitivity", [] { qc::get_mouse_sensitivity(); }},
        {"get_joystick_deadzone", [] { qc::get_joystick_deadzone(); }},
        {"get_background_input_mode", [] { qc::get_background_input_mode(); }},
        {"get_debug_mode", [] { qc::get_debug_mode(); }},
    };
    // The name is only there for the failure text, since every row expects the same message.
    for (const auto& [name, call] : calls) EXPECT_EQ(thrown(call), general) << name;
    EXPECT_EQ(thrown([] { qc::get_main_volume(); }),
              "sound config has not been created yet. Call create_sound_tab() first.");
    EXPECT_EQ(thrown([] { qc::toggle_fullscreen(); }),
              "Graphics config has not been created yet. Call create_graphics_tab() first.");

    // Kept as a reference because the mouse option is added to this page further down, as a port
    // would do.
    quarn::config::Config& page = qc::create_general_tab("General");
    qc::create_sound_tab("Sound");
    EXPECT_TRUE(qc::has_rumble_strength_option());
    EXPECT_EQ(qc::get_rumble_strength(), 25.0);
    EXPECT_EQ(qc::get_joystick_deadzone(), 5.0);
    EXPECT_FALSE(qc::get_background_input_mode());
    EXPECT_FALSE(qc::get_debug_mode());
    EXPECT_EQ(qc::get_main_volume(), 100.0);
    // The general page does not bring this option itself, so the answer depends on whether it was
    // added and not merely on the page being there.
    EXPECT_FALSE(qc::has_mouse_sensitivity_option()) << "until the port adds its option";
    page.add_percent_option("mouse_sensitivity", "Mouse Sensitivity", "", 50.0);
    EXPECT_TRUE(qc::has_mouse_sensitivity_option());
    qc::finalize();
    EXPECT_EQ(qc::get_mouse_sensitivity(), 50.0);
}

// A value set through its page reaches the getters' copies, read here from another thread as the
// input layer and the audio output read them. No lock is taken on either side (the copies are
// atomics), so there is no side to hold and no race to stage: scripts/test runs this executable
// under ThreadSanitizer, which reports a plain copy in place of an atomic.
TEST_F(Settings, AValueSetThroughItsPageReachesTheGettersOnAnotherThread) {
    qc::create_general_tab("General");
    qc::create_sound_tab("Sound");
    qc::finalize();
    std::atomic<bool> stop{false};
    std::atomic<bool> saw_change{false};
    std::thread reader([&] {
        // Bounds the wait: a value that never reaches the getters ends the loop after ten seconds
        // and fails the last check instead of hanging the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop.load() && std::chrono::steady_clock::now() < deadline) {
            // All three must be seen in the same pass. Each wanted value differs from its default
            // (25, off and 100), so the condition cannot hold before the main thread has set them.
            if (qc::get_rumble_strength() == 80.0 && qc::get_background_input_mode() && qc::get_main_volume() == 30.0) {
                saw_change.store(true);
                break;
            }
        }
    });
    qc::find_config("general")->set_option_value("rumble_strength", ConfigValue(80.0));
    // The option is an enumeration on its page, set by number, while its getter answers with a
    // bool: 1 reads as true.
    qc::find_config("general")->set_option_value("background_input_mode", ConfigValue(uint32_t(1)));
    qc::find_config("sound")->set_option_value("main_volume", ConfigValue(30.0));
    // Returns once the reader has seen the values or run out of time, so saw_change is final when
    // it is checked.
    reader.join();
    stop.store(true);
    EXPECT_TRUE(saw_change.load());
}

// Walks the modal's life in order, since each refusal needs its own state: no modal yet, a page
// without finalize, a modal that already exists, and finally a working modal asked for a tab it
// does not have.
TEST_F(Settings, TheModalRefusesEarlyAndUnknownCalls) {
    const std::string missing = "Config modal has not been initialized.";
    EXPECT_EQ(thrown([] { qc::get_modal_context(); }), missing);
    EXPECT_EQ(thrown([] { qc::open(); }), missing);
    EXPECT_EQ(thrown([] { qc::set_tab("general"); }), missing);
    qc::create_general_tab("General");
    // A page exists here, so the message is about the missing finalize and not about missing tabs.
    EXPECT_EQ(thrown([] { qc::init_modal(); }), "Config tabs have not been finalized.");
    qc::finalize();
    qc::init_modal();
    EXPECT_EQ(thrown([] { qc::init_modal(); }), "Config modal has already been initialized.");
    EXPECT_EQ(thrown([] { qc::set_tab("nonsense"); }), "No tab with ID 'nonsense' has been added to the config modal.");
}

TEST_F(Settings, TheModalHasOneTabPerRegistrationInOrderWithCustomTabs) {
    qc::create_general_tab("General");
    // Counts the runs of the custom tab's builder, which captures it by reference.
    int built = 0;
    // Registered between the two built-in pages on purpose: the ids read below must show it in the
    // middle, which proves that custom and built-in tabs share one order.
    qc::add_tab({"Controls", "controls", [&](q::ContextId, q::Element*) { ++built; }, {}, {}});
    qc::create_graphics_tab("Graphics");
    qc::finalize();
    qc::init_modal();
    std::vector<std::string> ids;
    for (const q::TabContext& tab : qc::get_modal()->get_tabs()) ids.push_back(tab.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"general", "controls", "graphics"}));
    // Chosen before the modal is opened. The count of 1 after the frame shows that choosing,
    // opening and drawing together build the page a single time.
    qc::set_tab("controls");
    qc::open();
    frame();
    EXPECT_EQ(built, 1) << "a registered tab builds its own page";
    // The general tab is registered but not the current one, so it has no page on show.
    EXPECT_EQ(q::get_shown_options_page(qc::find_config("general")), nullptr);
}

TEST_F(Settings, LeavingAPageWithPendingChangesKeepsItAndAsksToApplyOrDiscard) {
    build_settings();
    q::ConfigPageOptionsMenu* page = show_tab("graphics");
    ASSERT_NE(page, nullptr);
    // Checked before it is dereferenced: a page without confirmation returns null here, as the
    // general page does in a later test.
    ASSERT_NE(page->get_apply_button(), nullptr);
    EXPECT_FALSE(page->get_apply_button()->is_enabled()) << "nothing pending yet";
    const q::ContextId modal = qc::get_modal_context();
    // The load has already handed settings over, so later counts are taken relative to this size.
    const size_t handed = quarnui_testing::g_handed_settings.size();
    // The change goes through the page inside the modal's context. The Apply button is already
    // enabled on the next line, without a separate frame.
    in(modal, [&] { page->set_option_value("msaa_option", ConfigValue(uint32_t(2))); });
    EXPECT_TRUE(page->get_apply_button()->is_enabled());

    // The request is held back, not carried out. Tab 1 is graphics and tab 2 is sound, so an index
    // still at 1 after the frame means the switch waited for the answer.
    qc::set_tab("sound");
    frame();
    EXPECT_EQ(qc::get_modal()->get_current_tab(), 1) << "the graphics tab stays";
    ASSERT_TRUE(prompt_shown());
    EXPECT_EQ(prompt_header(), "Graphics options have unapplied changes.");
    EXPECT_EQ(prompt_body(), "Would you like to apply or discard the changes?");

    press_prompt(1); // Discard
    quarn::config::Config& graphics = *qc::find_config("graphics");
    EXPECT_FALSE(graphics.has_pending_changes());
    // The temporary value is what the page edits. A discard puts it back to the committed 0, not
    // just the pending mark.
    EXPECT_EQ(std::get<uint32_t>(graphics.get_temp_option_value("msaa_option")), 0u);
    EXPECT_EQ(quarnui_testing::g_handed_settings.size(), handed) << "a discard hands nothing";

    // A second pending change, with 1 this time, so the value handed over below cannot be left
    // from the discarded 2.
    in(modal, [&] { page->set_option_value("msaa_option", ConfigValue(uint32_t(1))); });
    qc::set_tab("sound");
    frame();
    press_prompt(0); // Apply
    EXPECT_FALSE(graphics.has_pending_changes());
    // Asserted, not just expected, because back() below must be the entry this Apply added.
    ASSERT_EQ(quarnui_testing::g_handed_settings.size(), handed + 1) << "saved once";
    EXPECT_EQ(quarnui_testing::g_handed_settings.back().msaa_option, 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "graphics.json"));
    // Asked for again after the answer. With nothing pending the same request now goes through and
    // the index becomes 2.
    qc::set_tab("sound");
    frame();
    EXPECT_EQ(qc::get_modal()->get_current_tab(), 2) << "nothing pending: the tab is left";
}

// Escape or the controller's back button over the question about unapplied changes steps back to
// the tab with the change still pending; only the Discard button loses it.
TEST_F(Settings, EscapeOverTheUnappliedChangesQuestionKeepsTheTabAndTheChange) {
    build_settings();
    q::ConfigPageOptionsMenu* page = show_tab("graphics");
    ASSERT_NE(page, nullptr);
    quarn::config::Config& graphics = *qc::find_config("graphics");
    // Both keys must take the same path, so each runs through the whole sequence in its own round.
    const struct {
        const char* name;
        SDL_Scancode scancode;
        SDL_Keycode key; // F15 is the key the controller's back button becomes in the menus
    } backs[] = {{"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE}, {"back button", SDL_SCANCODE_F15, SDLK_F15}};
    for (const auto& back : backs) {
        SCOPED_TRACE(back.name);
        // Each round starts from the committed 0 and makes the change anew, which is why the round
        // ends with a revert.
        in(qc::get_modal_context(), [&] { page->set_option_value("msaa_option", ConfigValue(uint32_t(2))); });
        qc::set_tab("sound");
        frame();
        ASSERT_TRUE(prompt_shown());
        // Only queued here; the frame that follows delivers it to the question on show.
        q::queue_event(quarnui_testing::key_down(back.scancode, back.key));
        frame();
        EXPECT_FALSE(prompt_shown()) << "the question closes";
        EXPECT_EQ(qc::get_modal()->get_current_tab(), 1) << "the graphics tab stays";
        EXPECT_TRUE(q::is_context_shown(qc::get_modal_context())) << "the settings stay open";
        // Closing the question must count neither as Apply nor as Discard: the mark, the temporary
        // value 2 and the enabled button are all checked.
        EXPECT_TRUE(graphics.has_pending_changes()) << "the change is kept";
        EXPECT_EQ(std::get<uint32_t>(graphics.get_temp_option_value("msaa_option")), 2u);
        EXPECT_TRUE(page->get_apply_button()->is_enabled()) << "and can still be applied";
        // Clears the change for the next round, which would otherwise begin with 2 already
        // pending. The frame after it lets the page notice.
        graphics.revert_pending_changes();
        frame();
    }
}

// The footer's Apply button, the modal's Apply action and its prompt follow pending changes
// together, whichever way the changes end.
TEST_F(Settings, TheApplyButtonActionAndPromptFollowPendingChanges) {
    // Prompts for the keyboard's default bindings.
    const int keyboard = quarninput::add_input_profile("kb", "Keyboard", quarninput::InputDevice::Keyboard, false);
    // The bindings are in place before the settings are built, so the footer has keys to show
    // prompts for. The assertion on without_apply below stops the test if it shows none.
    quarninput::reset_profile_bindings(keyboard, int(quarninput::InputDevice::Keyboard));
    quarninput::set_sp_profile_indices(keyboard, keyboard);
    quarninput::set_single_player_mode(true);
    build_settings();
    q::ConfigPageOptionsMenu* page = show_tab("graphics");
    ASSERT_NE(page, nullptr);
    const q::ContextId context = qc::get_modal_context();
    q::TabbedModal* modal = qc::get_modal();
    quarn::config::Config& graphics = *qc::find_config("graphics");
    // The captions of the modal's footer prompts. Reading them runs the context's queued work,
    // the page's Update with it.
    const auto prompt_labels = [&] {
        std::vector<std::string> labels;
        for (q::Element* prompt : modal->get_prompts_row()->get_children()) {
            // The first child of each prompt holds its caption.
            labels.push_back(text_of(context, prompt->get_children().at(0)));
        }
        return labels;
    };
    ASSERT_NE(modal->get_prompts_row(), nullptr);
    // The list while nothing is pending is the yardstick: apply_offered compares the row's size
    // with this one, so these prompts must stay the same for the rest of the test.
    const std::vector<std::string> without_apply = prompt_labels();
    ASSERT_FALSE(without_apply.empty()) << "the modal's own prompts are shown";
    EXPECT_EQ(std::count(without_apply.begin(), without_apply.end(), "Apply:"), 0) << "nothing pending";
    // Apply's prompt comes last: counting tells it without running the page's Update.
    const auto apply_offered = [&] { return modal->get_prompts_row()->get_children().size() > without_apply.size(); };
    // Checks button and prompt as a pair, so one that lags behind the other fails at the step
    // named by the text.
    const auto expect_offered = [&](bool offered, const char* when) {
        EXPECT_EQ(page->get_apply_button()->is_enabled(), offered) << when;
        EXPECT_EQ(apply_offered(), offered) << when;
    };
    const auto press_apply_action = [&] {
        // Handed straight to the modal, so the test does not depend on which key is bound to
        // Apply.
        in(context, [&] { modal->handle_event({q::EventType::MenuAction, q::EventMenuAction{q::MenuAction::Apply}}); });
    };
    const auto change_msaa = [&](uint32_t value) {
        in(context, [&] { page->set_option_value("msaa_option", ConfigValue(value)); });
    };
    const size_t handed = quarnui_testing::g_handed_settings.size();

    expect_offered(false, "nothing pending");
    press_apply_action();
    // The action reaches the modal even when no prompt offers it, so the disabled state has to
    // stop it, not just hide it.
    EXPECT_EQ(quarnui_testing::g_handed_settings.size(), handed) << "the action does nothing while disabled";

    change_msaa(2);
    expect_offered(true, "a change is pending");
    // Reads the captions once, to show that the extra prompt counted by apply_offered is Apply's
    // and that it stands last.
    EXPECT_EQ(prompt_labels().back(), "Apply:");
    press_apply_action();
    EXPECT_FALSE(graphics.has_pending_changes());
    ASSERT_EQ(quarnui_testing::g_handed_settings.size(), handed + 1) << "the action applies once";
    EXPECT_EQ(quarnui_testing::g_handed_settings.back().msaa_option, 2);
    expect_offered(false, "applied by the action");

    change_msaa(1);
    // The same ending by the other route: the click must leave button and prompt as the action
    // did.
    click(context, page->get_apply_button());
    expect_offered(false, "applied by the button");

    // Ended outside the page: seen at its next Update.
    change_msaa(3);
    // Made on the configuration itself, which the page does not hear about; without the frame
    // below, the button and prompt would still be judged in their old state.
    graphics.revert_pending_changes();
    frame();
    expect_offered(false, "discarded");

    // The prompt's answer on leaving the tab; the tab, once left, takes the action along at once.
    change_msaa(3);
    qc::set_tab("sound");
    ASSERT_TRUE(prompt_shown());
    press_prompt(0); // Apply
    qc::set_tab("sound");
    // Checked before the frame, so the prompt must go with the switch itself and not wait for the
    // next page's first Update.
    EXPECT_FALSE(apply_offered()) << "left after the prompt's Apply";
    frame();
    EXPECT_FALSE(apply_offered()) << "a page without confirmation offers no Apply";
    // Three hand-offs in all: 2 by the action, 1 by the button and 3 by the prompt. The revert in
    // between adds none.
    EXPECT_EQ(quarnui_testing::g_handed_settings.size(), handed + 3);
}

TEST_F(Settings, APageWithoutConfirmationIsSavedWhenItsTabCloses) {
    build_settings();
    q::ConfigPageOptionsMenu* page = show_tab("general");
    ASSERT_NE(page, nullptr);
    // A null button is how a page without confirmation shows itself; its changes take effect at
    // once and are never pending.
    EXPECT_EQ(page->get_apply_button(), nullptr);
    // Removed so that the file's presence at the end proves a write by the closing tab and not one
    // left from before.
    std::filesystem::remove(folder / "general.json");
    in(qc::get_modal_context(), [&] { page->set_option_value("debug_mode", ConfigValue(true)); });
    EXPECT_TRUE(qc::get_debug_mode()) << "the getter follows at once";
    EXPECT_FALSE(std::filesystem::exists(folder / "general.json")) << "not written by the change";
    // Leaving the tab is what saves here. The switch needs no answer, so no prompt may appear.
    qc::set_tab("sound");
    frame();
    EXPECT_FALSE(prompt_shown());
    EXPECT_TRUE(std::filesystem::exists(folder / "general.json"));
}

TEST_F(Settings, ChoosingTheManualRefreshRateShowsItsValueRow) {
    build_settings();
    q::ConfigPageOptionsMenu* page = show_tab("graphics");
    ASSERT_NE(page, nullptr);
    q::ConfigOptionElement* manual = page->get_option_element("rr_manual_value");
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(display_of(manual), int(q::Display::None)) << "hidden until Manual";
    // Value 2 is Manual in this option's list of Original, Display and Manual. The row is looked
    // at straight after the change, with no extra frame.
    in(qc::get_modal_context(), [&] { page->set_option_value("rr_option", ConfigValue(uint32_t(2))); });
    EXPECT_NE(display_of(manual), int(q::Display::None));
    // Updates are taken off the list as the page handles them; left there, they would be redrawn
    // again at each pass.
    EXPECT_TRUE(qc::find_config("graphics")->get_option_updates().empty()) << "the list is emptied";
}

TEST_F(Settings, AnUpdateForAnOptionWithoutARowIsReported) {
    build_settings();
    q::ConfigPageOptionsMenu* page = show_tab("sound");
    ASSERT_NE(page, nullptr);
    quarn::config::Config& sound = *qc::find_config("sound");
    // The page builds its rows from the options present at that time, so this one exists in the
    // schema and has no row to redraw.
    sound.add_bool_option("late", "Late", "", false); // added after the page was built
    // Updates are queued by the option's index in the schema, which options_by_id gives for the
    // id.
    sound.queue_option_update(sound.get_config_schema().options_by_id.at("late"),
                              quarn::config::OptionUpdateKind::Value);
    // Captured around this one call, so the comparison below can be exact, with the newline and
    // without output from the setup.
    testing::internal::CaptureStdout();
    in(qc::get_modal_context(), [&] { page->process_option_updates(); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to update conf option: 'late'\n");
    // An update that cannot be shown is dropped like the others. Kept on the list, it would be
    // reported again at every pass.
    EXPECT_TRUE(sound.get_option_updates().empty());
}

TEST_F(Settings, ToggleFullscreenCommitsTheWindowModeAloneAndHandsItOver) {
    build_settings();
    quarn::config::Config& graphics = *qc::find_config("graphics");
    // Left pending on purpose, to show that the toggle does not commit it along with the window
    // mode.
    graphics.set_option_value("msaa_option", ConfigValue(uint32_t(2)));
    const size_t handed = quarnui_testing::g_handed_settings.size();
    // Works without the graphics tab on show. One call gives one hand-off, with the window mode
    // going from 0 to 1 while msaa stays at its committed 0.
    qc::toggle_fullscreen();
    ASSERT_EQ(quarnui_testing::g_handed_settings.size(), handed + 1);
    EXPECT_EQ(quarnui_testing::g_handed_settings.back().wm_option, 1);
    EXPECT_EQ(quarnui_testing::g_handed_settings.back().msaa_option, 0) << "committed values only";
    EXPECT_TRUE(graphics.has_pending_changes()) << "the other change stays pending";
    EXPECT_EQ(std::get<uint32_t>(graphics.get_temp_option_value("msaa_option")), 2u);
    // Called again, it goes back to 0, so it flips the current mode and does not just switch
    // fullscreen on.
    qc::toggle_fullscreen();
    EXPECT_EQ(quarnui_testing::g_handed_settings.back().wm_option, 0);
}

TEST_F(Settings, TheRenderersReportsReachThePageAtItsNextUpdate) {
    build_settings();
    quarn::config::Config& graphics = *qc::find_config("graphics");
    // The checks for disabled values take the option's index, not its id.
    const size_t msaa = graphics.get_config_schema().options_by_id.at("msaa_option");
    // Sets the highest level allowed: with 2, levels 1 and 2 stay open and 3 is disabled, as
    // checked below.
    qc::set_max_msaa_source([] { return uint32_t(2); });
    // The reports come from another thread, as they would from a renderer. It is joined at once,
    // so the check that follows knows both were made and still finds nothing applied.
    std::thread([] {
        qc::update_msaa_support(true);
        qc::update_refresh_rate_description(144);
    }).join();
    EXPECT_FALSE(graphics.is_enum_value_disabled(msaa, 3)) << "nothing applied off the UI thread";
    // Showing the page runs its Update, on the thread that owns the interface, and that is where
    // the stored reports are taken in.
    q::ConfigPageOptionsMenu* page = show_tab("graphics");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(graphics.is_enum_value_disabled(msaa, 1));
    EXPECT_FALSE(graphics.is_enum_value_disabled(msaa, 2));
    EXPECT_TRUE(graphics.is_enum_value_disabled(msaa, 3));
    EXPECT_NE(graphics.get_option_by_id("rr_option").description.find("144"), std::string::npos);
    EXPECT_NE(graphics.get_option_by_id("rr_manual_value").description.find("144"), std::string::npos);

    // Without support the maximum no longer matters: levels 1 to 3 are all disabled and the option
    // gets a status text to say why.
    qc::update_msaa_support(false);
    frame();
    for (uint32_t level = 1; level <= 3; ++level) EXPECT_TRUE(graphics.is_enum_value_disabled(msaa, level)) << level;
    EXPECT_FALSE(graphics.get_option_status_text(msaa).empty());
    // The source is set through a free function and does not end with this test, so it is taken
    // back here.
    qc::set_max_msaa_source(nullptr);
}

// Developer mode is a row of the Graphics page, off by default; applied, it reaches the renderer
// and its file, and a file that has it on hands it over at the start.
TEST_F(Settings, DeveloperModeIsAGraphicsRowOffByDefaultThatReachesTheRendererAndTheFile) {
    build_settings();
    // Guards back(), which must not be called on an empty vector.
    ASSERT_FALSE(quarnui_testing::g_handed_settings.empty());
    EXPECT_FALSE(quarnui_testing::g_handed_settings.back().developer_mode);
    q::ConfigPageOptionsMenu* page = show_tab("graphics");
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->get_option_element("developer_mode"), nullptr) << "the page shows the row";
    quarn::config::Config& graphics = *qc::find_config("graphics");
    EXPECT_EQ(graphics.get_option_by_id("developer_mode").name, "Developer Mode");

    const size_t handed = quarnui_testing::g_handed_settings.size();
    in(qc::get_modal_context(), [&] { page->set_option_value("developer_mode", ConfigValue(true)); });
    EXPECT_EQ(quarnui_testing::g_handed_settings.size(), handed) << "pending until applied";
    click(qc::get_modal_context(), page->get_apply_button());
    ASSERT_EQ(quarnui_testing::g_handed_settings.size(), handed + 1);
    // A reference into the recorder's vector, valid only until that vector changes; the clear
    // further down ends it.
    const kalvane::renderer::GraphicsConfig& applied = quarnui_testing::g_handed_settings.back();
    EXPECT_TRUE(applied.developer_mode);
    // 2 is the page's own default for the resolution, so applying one row has not disturbed its
    // neighbours.
    EXPECT_EQ(applied.res_option, 2) << "the other options as they were";
    EXPECT_EQ(applied.msaa_option, 0);
    const std::optional<std::string> text = harness::read_text(folder / "graphics.json");
    ASSERT_TRUE(text.has_value());
    // The fallback is false, so a key missing from the file fails the check just as a wrong value
    // does.
    EXPECT_EQ(nlohmann::json::parse(*text).value("developer_mode", false), true) << *text;

    // The next start reads it back.
    quarnui::config::reset();
    // Emptied so that whatever is found afterwards comes from the new load. From here on applied
    // must not be read.
    quarnui_testing::g_handed_settings.clear();
    qc::create_graphics_tab("Graphics");
    qc::finalize();
    ASSERT_FALSE(quarnui_testing::g_handed_settings.empty()) << "the load hands the settings over";
    EXPECT_TRUE(quarnui_testing::g_handed_settings.back().developer_mode);
}

// Files that set every option, each of which reaches the renderer at the start, the record compared
// whole. The first holds a value other than the default for every option, so a field left out on the
// way shows. The options' ranges are too small for eleven values apart in one file; across the
// files no two options hold the same values, so an option read from another's key shows too.
struct GraphicsFile {
    // Also becomes the suffix of the test's name, where GoogleTest accepts only letters, digits
    // and underscores.
    const char* name;
    // In the order of graphics_fields: developer mode, res, wm, hr, api, ar, msaa, rr, hpfb, rr
    // manual, ds.
    std::vector<int> values;
};
// GoogleTest finds this by argument lookup and prints the name in failures; without it the struct
// would be shown as raw bytes.
void PrintTo(const GraphicsFile& file, std::ostream* out) { *out << file.name; }

// Flattens the record so that a mismatch shows which position differs. The order is a contract
// shared with the values of graphics_files, the indexes in graphics_json and the page defaults in
// the last check; a new option must be added to all of them.
std::vector<int> graphics_fields(const kalvane::renderer::GraphicsConfig& c) {
    return {c.developer_mode, c.res_option, c.wm_option,   c.hr_option,       c.api_option, c.ar_option,
            c.msaa_option,    c.rr_option,  c.hpfb_option, c.rr_manual_value, c.ds_option};
}

// The api and ar options show why several files are needed: both hold 2 in the first, but 0 and 2
// in the second, so a mix-up of the two fails there.
const GraphicsFile graphics_files[] = {
    {"no_default", {1, 1, 1, 2, 2, 2, 3, 2, 1, 144, 3}},
    {"second", {0, 2, 0, 1, 0, 2, 1, 0, 1, 30, 4}},
    {"third", {0, 0, 1, 0, 2, 1, 2, 1, 2, 500, 1}},
};

// The file's text for the values: the enumerations by the names they are stored under.
std::string graphics_json(const std::vector<int>& v) {
    // Each list is indexed by the option's number. For the second file, res 2 gives Auto, wm 0
    // gives Windowed and msaa 1 gives MSAA2X. The lookups use at(), so a number past the end
    // throws and does not read beyond the list.
    const std::vector<const char*> res = {"Original", "Original2x", "Auto"}, wm = {"Windowed", "Fullscreen"},
                                   hr = {"Original", "Clamp16x9", "Expand"}, api = {"Auto", "D3D12", "Vulkan"},
                                   ar = {"Original", "Expand", "Manual"}, msaa = {"None", "MSAA2X", "MSAA4X", "MSAA8X"},
                                   rr = {"Original", "Display", "Manual"}, hpfb = {"Auto", "On", "Off"};
    nlohmann::json file = {{"developer_mode", v[0] != 0},  {"res_option", res.at(v[1])}, {"wm_option", wm.at(v[2])},
                           {"hr_option", hr.at(v[3])},     {"api_option", api.at(v[4])}, {"ar_option", ar.at(v[5])},
                           {"msaa_option", msaa.at(v[6])}, {"rr_option", rr.at(v[7])},   {"hpfb_option", hpfb.at(v[8])},
                           {"rr_manual_value", v[9]},      {"ds_option", v[10]}};
    return file.dump();
}

// Combines the fixture with a parameter, so each file runs as its own test with its own setup.
class SettingsFile : public Settings, public testing::WithParamInterface<GraphicsFile> {};

TEST_P(SettingsFile, HandsEveryValueToTheRenderer) {
    const std::vector<int>& wanted = GetParam().values;
    // Written before build_settings, because the file is read while the settings are being built.
    std::ofstream(folder / "graphics.json") << graphics_json(wanted);
    build_settings();
    ASSERT_FALSE(quarnui_testing::g_handed_settings.empty()) << "the load hands the settings over";
    const kalvane::renderer::GraphicsConfig& handed = quarnui_testing::g_handed_settings.back();
    EXPECT_EQ(graphics_fields(handed), wanted) << "developer mode, res, wm, hr, api, ar, msaa, rr, hpfb, rr manual, ds";
    // Filled in field by field and not through graphics_fields, so the record's own comparison is
    // tested apart from the flattened one above.
    kalvane::renderer::GraphicsConfig expected;
    expected.developer_mode = wanted[0] != 0;
    expected.res_option = wanted[1];
    expected.wm_option = wanted[2];
    expected.hr_option = wanted[3];
    expected.api_option = wanted[4];
    expected.ar_option = wanted[5];
    expected.msaa_option = wanted[6];
    expected.rr_option = wanted[7];
    expected.hpfb_option = wanted[8];
    expected.rr_manual_value = wanted[9];
    expected.ds_option = wanted[10];
    EXPECT_TRUE(handed == expected) << "the record's comparison";
}

// Names each run after its file, as in
// Graphics/SettingsFile.HandsEveryValueToTheRenderer/no_default, instead of by its index.
INSTANTIATE_TEST_SUITE_P(Graphics, SettingsFile, testing::ValuesIn(graphics_files),
                         [](const testing::TestParamInfo<GraphicsFile>& info) { return std::string(info.param.name); });

// What the cases above rest on: the first file holds no default of the record nor of the page (a
// field dropped on the way reads as either), and no two options hold the same values in every file.
TEST(SettingsFiles, TellEveryOptionFromEveryOther) {
    // A default-constructed record: what the renderer would get if a field were never filled in.
    const std::vector<int> record = graphics_fields(kalvane::renderer::GraphicsConfig{});
    // The page's defaults, written out by hand in the order of graphics_fields. They must be
    // changed along with the page's own, or the check compares against stale values.
    const std::vector<int> page = {0, 2, 0, 0, 0, 0, 0, 0, 0, 60, 1};
    const std::vector<int>& first = graphics_files[0].values;
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_NE(first[i], record[i]) << "field " << i;
        EXPECT_NE(first[i], page[i]) << "field " << i;
    }
    // Takes every pair once. A pair passes as soon as one file separates it, so a new option needs
    // values whose column differs from each existing one.
    for (std::size_t i = 0; i < first.size(); ++i)
        for (std::size_t j = i + 1; j < first.size(); ++j)
            EXPECT_TRUE(std::any_of(std::begin(graphics_files), std::end(graphics_files),
                                    [&](const GraphicsFile& f) { return f.values[i] != f.values[j]; }))
                << "fields " << i << " and " << j << " hold the same values in every file";
}

TEST_F(Settings, ABrokenFileLeavesTheDefaultsAndTheValuesReachTheRenderer) {
    // Two kinds of damage: this file does not parse at all, while the next one parses but holds a
    // string where a number belongs. Neither may throw out of the load.
    std::ofstream(folder / "graphics.json") << "{ not json";
    std::ofstream(folder / "general.json") << R"({"rumble_strength": "loud"})";
    build_settings();
    EXPECT_EQ(qc::get_rumble_strength(), 25.0);
    ASSERT_FALSE(quarnui_testing::g_handed_settings.empty()) << "the load hands the settings over";
    const kalvane::renderer::GraphicsConfig& settings = quarnui_testing::g_handed_settings.back();
    // These are the page's defaults, so the hand-off still takes place after a failed read and
    // carries usable values.
    EXPECT_EQ(settings.res_option, 2);
    EXPECT_EQ(settings.rr_manual_value, 60);
    EXPECT_EQ(settings.ds_option, 1);
    EXPECT_FALSE(settings.developer_mode);
    EXPECT_NE(show_tab("graphics"), nullptr) << "the page shows what was read";
}

} // namespace
