// The launcher over the UI started through its hooks (menu_fixture.h), driven by SDL events
// queued as the window's pump queues them, with a fake runtime (image selection, game start,
// quit), a scripted file dialog and fake game-mode sources.
#include "menu_fixture.h"

#include "quarnui/game_mode_menu.h"
#include "quarnui/launcher_menu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

namespace q = quarnui;
using quarn::SelectRomResult;

struct FakeRuntime {
    bool rom_valid = false;
    SelectRomResult next_result = SelectRomResult::Ok;
    std::vector<std::string> selected; // "game id|path"
    std::vector<std::string> started;  // "game id|mode"
    int quits = 0;
    std::vector<q::GameModeEntry> modes;
    std::string latest;
    int dialogs = 0;
    std::filesystem::path dialog_choice;
    std::optional<std::filesystem::path> set_aside;
};
FakeRuntime* g_runtime = nullptr;

// The set-aside line's text for a path: the words, then the path, breakable after each separator.
std::string moved_line(const std::filesystem::path& path) {
    std::string breakable;
    for (const char c : path.string()) breakable += c == '/' ? std::string("/\u200B") : std::string(1, c);
    return std::string("The stored ROM was not valid; it was moved to ") + breakable + ".";
}

class Launcher : public quarnui_testing::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        g_runtime = &runtime;
        q::LauncherRuntime hooks;
        // As the runtime's: a refusal of the file as no image of the game comes with its line.
        hooks.select_rom = [](const std::filesystem::path& path, const std::string& game_id, std::string* refusal) {
            g_runtime->selected.push_back(game_id + "|" + path.string());
            const SelectRomResult result = g_runtime->next_result;
            if (refusal != nullptr && (result == SelectRomResult::NotValidRom || result == SelectRomResult::WrongGame ||
                                       result == SelectRomResult::WrongVersion))
                *refusal = "Wanted: " + game_id + "; the chosen file is " + path.filename().string() + ".";
            return result;
        };
        hooks.is_rom_valid = [](const std::string&) { return g_runtime->rom_valid; };
        hooks.start_game = [](const std::string& game_id, const std::string& mode) {
            g_runtime->started.push_back(game_id + "|" + mode);
            quarnui_testing::g_fake->game_started.store(true);
        };
        hooks.is_game_started = [] { return quarnui_testing::g_fake->game_started.load(); };
        hooks.quit = [] { ++g_runtime->quits; };
        hooks.set_aside_image = [](const std::string&) { return g_runtime->set_aside; };
        q::set_launcher_runtime(hooks);
        q::set_game_mode_sources([](const std::string&) { return g_runtime->modes; }, [] { return g_runtime->latest; });
        q::set_file_dialog_backend([](bool, std::vector<std::filesystem::path>& chosen) {
            ++g_runtime->dialogs;
            if (g_runtime->dialog_choice.empty()) return false;
            chosen = {g_runtime->dialog_choice};
            return true;
        });
        // The launcher as the UI's start builds it.
        q::FrontendHooks hooks_ui = q::get_frontend_hooks();
        hooks_ui.init_launcher_menu = &q::init_launcher_menu;
        hooks_ui.get_launcher_context = &q::get_launcher_context;
        hooks_ui.update_launcher_menu = &q::update_launcher_menu;
        q::set_frontend_hooks(hooks_ui);
    }
    void TearDown() override {
        q::wait_for_launcher_dialogs(); // a dialog's thread reads the fakes below until it ends
        q::set_file_dialog_backend(nullptr);
        q::set_game_mode_sources(nullptr, nullptr);
        q::set_launcher_runtime({});
        MenuFixture::TearDown();
        q::reset_launcher_menu();
        g_runtime = nullptr;
    }

    // The port's own init: the game with a mod game id and the default options.
    void start_launcher(bool mods = true) {
        q::register_launcher_init_callback([mods](q::LauncherMenu* launcher) {
            launcher->init_game_options_menu("tovrin2", mods ? "tovrin2" : "", "Tovrin 2", {}, true)
                ->add_default_options();
        });
        q::init_launcher_menu();
    }
    q::GameOptionsMenu* options() { return q::get_launcher_menu()->get_game_options_menu(); }
    // The prompt's body whole, a line break for each break between its lines of text.
    std::string prompt_lines() {
        std::string text;
        in(q::get_prompt_context(), [&] {
            q::get_prompt_context().process_updates();
            quarndoc::Element* body = q::get_prompt_body()->get_base();
            for (int i = 0; i < body->GetNumChildren(); ++i) {
                auto* piece = dynamic_cast<quarndoc::ElementText*>(body->GetChild(i));
                text += piece != nullptr ? piece->GetText() : std::string("\n");
            }
        });
        return text;
    }
    std::string label(q::GameOption* option) { return text_of(q::get_launcher_context(), option->get_label()); }
    std::vector<std::string> labels(const std::vector<q::GameOption*>& list) {
        std::vector<std::string> out;
        for (q::GameOption* option : list) out.push_back(label(option));
        return out;
    }
    q::Element* focused() {
        q::ContextId launcher = q::get_launcher_context();
        q::Element* element = nullptr;
        in(launcher, [&] { element = launcher.get_focused_element(); });
        return element;
    }
    static void key(SDL_Keycode keycode, SDL_Scancode scancode) {
        SDL_Event down{};
        down.type = SDL_KEYDOWN;
        down.key.keysym.sym = keycode;
        down.key.keysym.scancode = scancode;
        q::queue_event(down);
        SDL_Event up = down;
        up.type = SDL_KEYUP;
        q::queue_event(up);
    }

    FakeRuntime runtime;
};

TEST_F(Launcher, KeysMoveThroughTheOptionsAndReturnStartsTheGame) {
    runtime.rom_valid = true;
    start_launcher(false);
    frame();
    ASSERT_TRUE(q::is_context_shown(q::get_launcher_context())) << "shown while nothing else is";
    ASSERT_EQ(labels(options()->get_options()),
              (std::vector<std::string>{"Start Game", "Controls", "Settings", "Mods", "Exit"}));
    EXPECT_EQ(focused(), options()->get_options()[0]);

    key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    frame();
    EXPECT_EQ(focused(), options()->get_options()[1]);
    key(SDLK_UP, SDL_SCANCODE_UP);
    frame();
    EXPECT_EQ(focused(), options()->get_options()[0]);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    frame();
    EXPECT_EQ(runtime.started, (std::vector<std::string>{"tovrin2|"}));
    EXPECT_TRUE(shown().empty()) << "every context hidden";
    frame();
    EXPECT_TRUE(shown().empty()) << "the launcher stays hidden while the game runs";
}

TEST_F(Launcher, WithoutAnImageTheFirstOptionLoadsOneAndAWrongOneIsNamed) {
    start_launcher(false);
    frame();
    q::GameOption* first = options()->get_options()[0];
    EXPECT_EQ(label(first), "Load ROM");

    // Cancelled: nothing is selected.
    click(q::get_launcher_context(), first);
    q::wait_for_launcher_dialogs(); // the dialog runs on a thread of its own
    EXPECT_EQ(runtime.dialogs, 1);
    frame();
    EXPECT_TRUE(runtime.selected.empty());

    // A file that is no image of the game: the box's words, and below them, as on the terminal,
    // what was wanted and what the file is; a file that could not be read has nothing to describe.
    runtime.dialog_choice = folder / "other.z64";
    struct Refusal {
        SelectRomResult result;
        std::string body;
        bool line;
    };
    const Refusal refusals[] = {
        {SelectRomResult::WrongGame, "This ROM is not the correct game.", true},
        {SelectRomResult::NotValidRom, "This is not a valid ROM file.", true},
        {SelectRomResult::WrongVersion, quarn::select_rom_message(SelectRomResult::WrongVersion), true},
        {SelectRomResult::OpenFailed, "Failed to open ROM file.", false},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.body);
        runtime.selected.clear();
        runtime.next_result = refusal.result;
        testing::internal::CaptureStdout();
        click(q::get_launcher_context(), first);
        q::wait_for_launcher_dialogs();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(prompt_shown());
        EXPECT_EQ(runtime.selected, (std::vector<std::string>{"tovrin2|" + (folder / "other.z64").string()}));
        EXPECT_EQ(prompt_header(), "Error Loading ROM");
        const std::string line = "Wanted: tovrin2; the chosen file is other.z64.";
        EXPECT_EQ(prompt_lines(), refusal.line ? refusal.body + "\n" + line : refusal.body);
        EXPECT_EQ(out, refusal.line
                           ? "The chosen ROM " + (folder / "other.z64").string() + " is not taken. " + line + "\n"
                           : "");
        EXPECT_EQ(label(first), "Load ROM");
        EXPECT_FALSE(options()->is_rom_stored());
        press_prompt(1);
        EXPECT_FALSE(prompt_shown());
    }

    runtime.next_result = SelectRomResult::Ok;
    click(q::get_launcher_context(), first);
    q::wait_for_launcher_dialogs();
    ASSERT_TRUE(options()->is_rom_stored());
    EXPECT_EQ(label(first), "Start Game");
    EXPECT_FALSE(prompt_shown());
    EXPECT_TRUE(runtime.started.empty()) << "choosing the image does not start the game";
    click(q::get_launcher_context(), first);
    EXPECT_EQ(runtime.started, (std::vector<std::string>{"tovrin2|"}));
}

// An image the start-up check moved aside is said under the options, with the file it went to,
// through a wrong choice, until an image is stored; without one there is no line.
TEST_F(Launcher, AnImageMovedAsideAtStartUpIsSaidUntilAnImageIsStored) {
    const auto line_shown = [] {
        const auto& properties = q::get_launcher_menu()->get_set_aside_line()->get_properties();
        const auto it = properties.find(quarndoc::PropertyId::Display);
        return it == properties.end() || it->second.Get<int>() != int(q::Display::None);
    };
    start_launcher(false);
    frame();
    EXPECT_FALSE(line_shown()) << "nothing was moved aside";

    runtime.set_aside = folder / "tovrin2.n64.us.1.0.z64.invalid.2";
    start_launcher(false);
    frame();
    q::LauncherMenu* launcher = q::get_launcher_menu();
    EXPECT_TRUE(line_shown());
    EXPECT_EQ(text_of(q::get_launcher_context(), launcher->get_set_aside_line()), moved_line(*runtime.set_aside));

    q::GameOption* first = options()->get_options()[0];
    runtime.dialog_choice = folder / "other.z64";
    runtime.next_result = SelectRomResult::WrongGame;
    click(q::get_launcher_context(), first);
    q::wait_for_launcher_dialogs();
    ASSERT_TRUE(prompt_shown());
    press_prompt(1);
    EXPECT_TRUE(line_shown()) << "a wrong image stores nothing";

    runtime.next_result = SelectRomResult::Ok;
    click(q::get_launcher_context(), first);
    q::wait_for_launcher_dialogs();
    frame();
    ASSERT_TRUE(options()->is_rom_stored());
    EXPECT_FALSE(line_shown()) << "the image chosen next is stored";
}

// An image its game's start found unusable is moved aside by the runtime: the launcher, shown again,
// offers Load ROM in place of Start Game and says where the image went.
TEST_F(Launcher, AnImageMovedAsideWhenItsGameStartsGivesLoadRomBackWithTheLine) {
    runtime.rom_valid = true;
    start_launcher(false);
    frame();
    q::GameOption* first = options()->get_options()[0];
    ASSERT_EQ(label(first), "Start Game");
    click(q::get_launcher_context(), first);
    ASSERT_EQ(runtime.started.size(), 1u);

    // The start is abandoned and the image moved aside; the launcher comes back.
    runtime.set_aside = folder / "tovrin2.n64.us.1.0.z64.invalid.1";
    quarnui_testing::g_fake->game_started.store(false);
    frame();
    frame();
    ASSERT_TRUE(q::is_context_shown(q::get_launcher_context()));
    EXPECT_EQ(label(first), "Load ROM");
    EXPECT_FALSE(options()->is_rom_stored());
    EXPECT_EQ(text_of(q::get_launcher_context(), q::get_launcher_menu()->get_set_aside_line()),
              moved_line(*runtime.set_aside));
    click(q::get_launcher_context(), first);
    q::wait_for_launcher_dialogs();
    EXPECT_EQ(runtime.dialogs, 1) << "Load ROM opens the file dialog";
    EXPECT_EQ(runtime.started.size(), 1u) << "and starts nothing";
}

TEST_F(Launcher, ADroppedImageIsSelectedAndAnythingElseGoesToTheModInstaller) {
    start_launcher(false);
    frame();
    const std::filesystem::path image = folder / "game.z64";
    std::ofstream(image, std::ios::binary) << std::string("\x80\x37\x12\x40rest", 8);
    const std::filesystem::path package = folder / "mod.nqm";
    std::ofstream(package, std::ios::binary) << "PK\x03\x04";
    runtime.next_result = SelectRomResult::WrongVersion;
    EXPECT_FALSE(q::drop_rom_file(package));
    EXPECT_TRUE(runtime.selected.empty());
    EXPECT_TRUE(q::drop_rom_file(image));
    EXPECT_TRUE(prompt_shown());
    // The text's line break divides the body.
    EXPECT_EQ(prompt_body(), "This ROM is the correct game, but the wrong version.");
    press_prompt(1);

    runtime.next_result = SelectRomResult::Ok;
    std::thread([&] { EXPECT_TRUE(q::drop_rom_file(image)); }).join(); // the main thread's pump
    EXPECT_EQ(label(options()->get_options()[0]), "Start Game");
    quarnui_testing::g_fake->game_started.store(true);
    EXPECT_FALSE(q::drop_rom_file(image)) << "not while a game runs";
}

TEST_F(Launcher, StartShowsTheEnabledGameModesWithTheLatestFocused) {
    runtime.rom_valid = true;
    runtime.modes = {{"first_mode", "First Mode"}, {"second_mode", "Second Mode"}};
    runtime.latest = "second_mode";
    start_launcher();
    frame();
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    frame();
    q::LauncherMenu* launcher = q::get_launcher_menu();
    ASSERT_TRUE(launcher->is_showing_game_modes());
    q::GameModeMenu* modes = launcher->get_game_mode_menu();
    EXPECT_EQ(labels(modes->get_entries()),
              (std::vector<std::string>{"Tovrin 2", "First Mode", "Second Mode", "Back"}));
    EXPECT_EQ(focused(), modes->get_entries()[2]);
    EXPECT_TRUE(runtime.started.empty());

    // Back returns to the options; Start shows the list again, read anew.
    click(q::get_launcher_context(), modes->get_entries()[3]);
    EXPECT_FALSE(launcher->is_showing_game_modes());
    runtime.modes.pop_back();
    click(q::get_launcher_context(), options()->get_options()[0]);
    ASSERT_TRUE(launcher->is_showing_game_modes());
    EXPECT_EQ(modes->get_mode_ids(), (std::vector<std::string>{"", "first_mode"}));
    EXPECT_EQ(focused(), modes->get_entries()[0]) << "the latest mode is no longer listed";

    // Disabled between the build and the choice: nothing starts and the list follows.
    runtime.modes.clear();
    runtime.modes.push_back({"other_mode", "Other"});
    click(q::get_launcher_context(), modes->get_entries()[1]);
    EXPECT_TRUE(runtime.started.empty());
    EXPECT_EQ(modes->get_mode_ids(), (std::vector<std::string>{"", "other_mode"}));

    key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    frame();
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    frame();
    EXPECT_EQ(runtime.started, (std::vector<std::string>{"tovrin2|other_mode"}));
    EXPECT_TRUE(shown().empty());

    // A failed start shows the launcher again with its options.
    quarnui_testing::g_fake->game_started.store(false);
    frame();
    EXPECT_TRUE(q::is_context_shown(q::get_launcher_context()));
    EXPECT_FALSE(launcher->is_showing_game_modes());
}

TEST_F(Launcher, WithoutGameModesStartStartsAtOnceAndExitQuits) {
    runtime.rom_valid = true;
    start_launcher();
    frame();
    click(q::get_launcher_context(), options()->get_options()[4]);
    EXPECT_EQ(runtime.quits, 1);
    click(q::get_launcher_context(), options()->get_options()[0]);
    EXPECT_EQ(runtime.started, (std::vector<std::string>{"tovrin2|"}));
}

TEST_F(Launcher, TheOptionsComeInTheOrderAddedAndASecondMenuReplacesTheFirst) {
    q::register_launcher_init_callback([](q::LauncherMenu* launcher) {
        q::GameOptionsMenu* menu = launcher->init_game_options_menu("tovrin2", "", "Tovrin 2", {}, true);
        menu->add_exit_option("Leave");
        menu->add_settings_option("Options");
        menu->add_start_game_or_load_rom_option("Play", "Find");
    });
    q::init_launcher_menu();
    EXPECT_EQ(labels(options()->get_options()), (std::vector<std::string>{"Leave", "Options", "Find"}));
    EXPECT_TRUE(options()->get_flag());

    q::GameOptionsMenu* first = options();
    const size_t first_children = first->get_children().size();
    EXPECT_EQ(first_children, 3u);
    q::ContextId launcher = q::get_launcher_context();
    q::GameOptionsMenu* second = nullptr;
    in(launcher, [&] {
        second = q::get_launcher_menu()->init_game_options_menu("other", "", "Other Game", {}, false);
        second->add_exit_option("Exit");
    });
    EXPECT_EQ(options(), second);
    EXPECT_EQ(labels(second->get_options()), (std::vector<std::string>{"Exit"}));
    size_t menus = 0;
    in(launcher, [&] {
        std::function<void(q::Element*)> count = [&](q::Element* e) {
            menus += e->get_type_name() == "GameOptionsMenu" ? 1 : 0;
            for (q::Element* child : e->get_children()) count(child);
        };
        count(launcher.get_root_element());
    });
    EXPECT_EQ(menus, 1u) << "no element of the old menu remains";
    EXPECT_EQ(text_of(launcher, q::get_launcher_menu()->get_title()), "Other Game");
}

// Each of the launcher's Controls, Settings and Mods opens the modal in place of the launcher,
// on its own tab, and builds that tab's page; closing the modal brings the launcher back.
TEST_F(Launcher, SettingsControlsAndModsOpenTheModalOnTheirTab) {
    int controls_built = 0;
    int mods_built = 0;
    q::config::create_general_tab("General");
    q::config::add_tab({"Controls", "controls", [&](q::ContextId, q::Element*) { ++controls_built; }, {}, {}});
    q::config::create_graphics_tab("Graphics");
    q::config::add_tab({"Mods", "mods", [&](q::ContextId, q::Element*) { ++mods_built; }, {}, {}});
    q::config::finalize();
    q::config::init_modal();
    start_launcher();
    frame();
    ASSERT_EQ(labels(options()->get_options()),
              (std::vector<std::string>{"Load ROM", "Controls", "Settings", "Mods", "Exit"}));

    struct Case {
        size_t option;
        const char* tab;
        int controls_built;
        int mods_built;
    };
    // Settings first: the modal starts on "general" anyway, so only a later case shows that the
    // option chose the tab rather than found it current.
    const Case cases[] = {{2, "general", 0, 0}, {1, "controls", 1, 0}, {3, "mods", 1, 1}, {2, "general", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        ASSERT_TRUE(q::is_context_shown(q::get_launcher_context()));
        click(q::get_launcher_context(), options()->get_options()[c.option]);
        frame();
        EXPECT_FALSE(q::is_context_shown(q::get_launcher_context()));
        ASSERT_TRUE(q::is_context_shown(q::config::get_modal_context()));
        EXPECT_EQ(q::config::get_modal()->get_tabs()[size_t(q::config::get_modal()->get_current_tab())].id, c.tab);
        EXPECT_EQ(controls_built, c.controls_built);
        EXPECT_EQ(mods_built, c.mods_built);
        EXPECT_EQ(q::get_shown_options_page(q::config::find_config("general")) != nullptr,
                  std::string(c.tab) == "general");

        in(q::config::get_modal_context(), [] { q::config::get_modal()->close(); });
        frame();
    }
    EXPECT_TRUE(q::is_context_shown(q::get_launcher_context()));
    EXPECT_FALSE(q::is_context_shown(q::config::get_modal_context()));
}

// An option whose tab no one registered (no controls page here) changes nothing.
TEST_F(Launcher, AnOptionWithoutItsTabLeavesTheLauncherShown) {
    build_settings();
    start_launcher();
    frame();
    click(q::get_launcher_context(), options()->get_options()[1]);
    frame();
    EXPECT_TRUE(q::is_context_shown(q::get_launcher_context()));
    EXPECT_FALSE(q::is_context_shown(q::config::get_modal_context()));
    // With the modal shown, the same click leaves the modal as it was.
    click(q::get_launcher_context(), options()->get_options()[2]);
    frame();
    ASSERT_TRUE(q::is_context_shown(q::config::get_modal_context()));
    click(q::get_launcher_context(), options()->get_options()[1]);
    frame();
    EXPECT_TRUE(q::is_context_shown(q::config::get_modal_context()));
    EXPECT_EQ(q::config::get_modal()->get_tabs()[size_t(q::config::get_modal()->get_current_tab())].id, "general");
}

// The settings opened from the launcher, by the keyboard or by a mouse click, then closed with
// Escape: the launcher comes back with the focus on Settings, where the keyboard goes on.
TEST_F(Launcher, ClosingTheSettingsGivesTheFocusBackToTheOptionThatOpenedThem) {
    build_settings();
    start_launcher();
    frame();
    q::GameOption* settings = options()->get_options()[2];
    const auto settings_point = [&] {
        q::Element* option = settings;
        return std::pair{int(option->get_absolute_left() + 20),
                         int(option->get_absolute_top() + option->get_client_height() / 2)};
    };
    const auto mouse = [](Uint32 type, std::pair<int, int> at) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = at.first;
            e.motion.y = at.second;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = at.first;
            e.button.y = at.second;
        }
        q::queue_event(e);
    };
    for (const bool with_mouse : {false, true}) {
        SCOPED_TRACE(with_mouse ? "opened with a click" : "opened with the keyboard");
        if (with_mouse) {
            const auto at = settings_point();
            mouse(SDL_MOUSEMOTION, at);
            mouse(SDL_MOUSEBUTTONDOWN, at);
            mouse(SDL_MOUSEBUTTONUP, at);
            frame();
            // The pointer goes where nothing takes it.
            mouse(SDL_MOUSEMOTION, {2, 2});
        } else {
            key(SDLK_DOWN, SDL_SCANCODE_DOWN);
            key(SDLK_DOWN, SDL_SCANCODE_DOWN);
            key(SDLK_RETURN, SDL_SCANCODE_RETURN);
        }
        frame();
        ASSERT_TRUE(q::is_context_shown(q::config::get_modal_context()));
        ASSERT_FALSE(q::is_context_shown(q::get_launcher_context()));
        key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        frame();
        frame();
        ASSERT_TRUE(q::is_context_shown(q::get_launcher_context()));
        EXPECT_EQ(focused(), settings);
        key(SDLK_UP, SDL_SCANCODE_UP);
        key(SDLK_UP, SDL_SCANCODE_UP);
        frame();
        ASSERT_EQ(focused(), options()->get_options()[0]);
    }
}

TEST_F(Launcher, TheUpdateCallbackRunsInTheLaunchersContextAtEveryShownFrame) {
    int updates = 0;
    q::ContextId seen = q::kNoContext;
    q::register_launcher_update_callback([&](q::LauncherMenu*) {
        ++updates;
        seen = q::get_current_context();
    });
    start_launcher();
    frame();
    frame();
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(seen, q::get_launcher_context());
}

} // namespace

namespace {

// The notice as a person reads it, at every window size down to the smallest: text of at least
// the theme's smallest size with its lines apart, inside the window's width, and the launcher
// scrolling when the window is too short for all it shows.
TEST_F(Launcher, TheNoticeIsReadableAtEveryWindowSize) {
    start_launcher();
    q::get_launcher_menu()->set_notice("This build cannot verify the exact release: it accepts any image whose header "
                                       "names the game as the North American version 1.0, and records its hash "
                                       "beside the stored image.");
    // From the least window the program opens (640 x 480) up.
    for (const auto& [width, height] : {std::pair{640u, 480u}, {768u, 576u}, {1280u, 720u}, {1920u, 1080u}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        frame(width, height);
        frame(width, height);
        in(q::get_launcher_context(), [&, width = width] {
            quarndoc::Element* notice = q::get_launcher_menu()->get_notice()->get_base();
            quarndoc::Element* text = notice->GetChild(0);
            ASSERT_NE(text, nullptr);
            const auto& values = text->GetComputedValues();
            const float size = values.font_size();
            EXPECT_GE(size, q::theme::min_text_size);
            EXPECT_GE(values.Get(quarndoc::PropertyId::LineHeight).number, 1.3f * size) << "lines touch";
            EXPECT_GE(notice->GetBox().GetSize().y, 2.5f * size) << "the text takes more than one line";
            const float left = notice->GetAbsoluteLeft(), right = left + notice->GetBox().GetSize().x;
            EXPECT_GE(left, 0.0f);
            EXPECT_LE(right, float(width));
            // Between about five and twenty-five words a line.
            const float chars_per_line = notice->GetBox().GetSize().x / (0.5f * size);
            EXPECT_GE(chars_per_line, 30.0f);
            EXPECT_LE(chars_per_line, 140.0f);
            // What the window cannot hold scrolls: the panel's last item is reachable.
            quarndoc::Element* panel = notice->GetParentNode();
            const float bottom = notice->GetOffsetTop() + notice->GetBox().GetSize().y;
            if (bottom > panel->GetClientHeight()) {
                EXPECT_EQ(panel->GetComputedValues().overflow_y(), quarndoc::Style::Overflow::Auto);
                EXPECT_GE(panel->GetScrollSize().y, bottom);
            }
            EXPECT_GE(notice->GetOffsetTop(), 0.0f) << "nothing is lost above the window";
        });
    }
}

} // namespace
