// The launcher: its context and layout, the game's options, the image selection and the start.
#include "quarnui/launcher_menu.h"

#include "quarnui/config_modal.h"
#include "quarnui/document.h"
#include "quarnui/drop_files.h"
#include "quarnui/game_mode_menu.h"
#include "quarnui/input_routing.h"
#include "quarnui/program_config.h"
#include "quarnui/prompt.h"
#include "quarnui/scoped_context.h"
#include "quarnui/theme.h"
#include "quarnui/ui_state.h"

#include "quarn/game_start.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace quarnui {

namespace {

// The one image name the launcher uses: init_game_options_menu releases and queues the bytes under
// it, and the Image element finds its picture by it.
constexpr const char* kThumbnailName = "?/launcher/thumbnail";

// Built by init_launcher_menu and dropped by reset_launcher_menu, both under the UI mutex, which
// the two getters take as well. The elements it points to belong to its context, not to it.
std::unique_ptr<LauncherMenu> g_launcher;
LauncherCallback g_init_callback;
LauncherCallback g_update_callback;
// Stays empty until runtime() first runs; a null select_rom marks it as not yet filled.
LauncherRuntime g_runtime;

LauncherRuntime runtime_defaults() {
    LauncherRuntime runtime;
    runtime.select_rom = &quarn::select_rom;
    runtime.is_rom_valid = &quarn::is_rom_valid;
    runtime.start_game = &quarn::start_game;
    runtime.is_game_started = &quarn::is_game_started;
    runtime.quit = &quarn::quit;
    runtime.set_aside_image = &quarn::set_aside_image;
    return runtime;
}

// Fills g_runtime with the defaults on first use, whichever thread comes first; call_once makes
// the other callers wait until it is filled. Code in this file reads the hooks through here, not
// from g_runtime directly.
const LauncherRuntime& runtime() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (g_runtime.select_rom == nullptr) g_runtime = runtime_defaults();
    });
    return g_runtime;
}

// The launcher's own default: the first registered game with a mod game id (else the first).
void default_launcher_init(LauncherMenu* launcher) {
    // Kept in a local because the iterator found below points into it until the menu is built.
    const std::vector<quarn::GameEntry> games = quarn::registered_games();
    if (games.empty()) return;
    auto game =
        std::find_if(games.begin(), games.end(), [](const quarn::GameEntry& g) { return !g.mod_game_id.empty(); });
    // With games A (no mod game id), B (id "b") and C (id "c"), the search stops at B; if none has
    // an id, it ends at games.end() and A is taken. The list is not empty here, so begin() can be
    // read.
    if (game == games.end()) game = games.begin();
    const std::vector<char> thumbnail(game->thumbnail.begin(), game->thumbnail.end());
    // init_game_options_menu closes its own scope before it returns, and add_default_options
    // creates its elements in the current context. So the caller must already have the launcher's
    // context open, as init_launcher_menu does.
    launcher->init_game_options_menu(game->game_id, game->mod_game_id, game->display_name, thumbnail, true)
        ->add_default_options();
}

// The config modal on one tab, in place of the launcher. A tab that is not registered is said
// once on standard error and nothing changes.
void open_config_on_tab(const std::string& tab_id) {
    // The tab is set before anything is hidden, so an unknown tab leaves the launcher on screen.
    try {
        config::set_tab(tab_id);
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return;
    }
    // Hiding comes before opening: it covers every context, so the other way round it would hide
    // the config modal too.
    hide_all_contexts();
    config::open();
}

// The path with a zero-width space after each separator: a path wider than its line breaks
// between folders instead of running off the window.
std::string breakable_path(const std::filesystem::path& path) {
    // "/data/old/a.z64" gets three break points, after "/", "data/" and "old/"; the file name
    // itself gets none.
    std::string text;
    for (const char c : path.string()) {
        text += c;
        if (c == '/') text += "\u200B";
    }
    return text;
}

} // namespace

// ---- Options ----

GameOptionsMenu::GameOptionsMenu(ResourceId id, Element* parent, LauncherMenu* launcher, std::string game_id,
                                 std::string mod_game_id, std::string display_name, bool flag)
    : Element(id, parent, 0, "div", false), launcher_(launcher), game_id_(std::move(game_id)),
      mod_game_id_(std::move(mod_game_id)), display_name_(std::move(display_name)), flag_(flag) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_width(100, Unit::Percent);
    set_gap(4, Unit::Dp);
    set_as_navigation_container(NavigationType::VerticalList);
    // Must be known before the start option is added, since that option picks its first text from
    // it. A null hook counts as no stored image.
    rom_stored_ = runtime().is_rom_valid != nullptr && runtime().is_rom_valid(game_id_);
}

// Creates the option in the context that is open now, so one must be open. The option is a child
// of this menu and is destroyed with it; options_ only points to it. The first one added,
// whichever it is, takes the autofocus.
GameOption* GameOptionsMenu::add_option(const std::string& text, std::function<void()> action) {
    ContextId context = get_current_context();
    GameOption* option = context.create_element<GameOption>(this, text, std::move(action), 0);
    if (options_.empty()) context.set_autofocus_element(option);
    options_.push_back(option);
    return option;
}

GameOption* GameOptionsMenu::add_start_game_or_load_rom_option(const std::string& start_text,
                                                               const std::string& load_text) {
    start_text_ = start_text;
    load_text_ = load_text;
    // The text is picked once, here, but the action reads rom_stored_ at each press. One button
    // can therefore go from loading to starting, and back, without being rebuilt; select_rom_file
    // and forget_stored_image only have to change the flag and the text together.
    start_option_ = add_option(rom_stored_ ? start_text : load_text, [this] {
        if (rom_stored_) {
            start_or_choose_mode();
        } else {
            load_rom();
        }
    });
    return start_option_;
}

GameOption* GameOptionsMenu::add_setup_controls_option(const std::string& label) {
    return add_option(label, [] { open_config_on_tab("controls"); });
}

GameOption* GameOptionsMenu::add_settings_option(const std::string& label) {
    return add_option(label, [] { open_config_on_tab("general"); });
}

GameOption* GameOptionsMenu::add_mods_option(const std::string& label) {
    return add_option(label, [] { open_config_on_tab("mods"); });
}

GameOption* GameOptionsMenu::add_exit_option(const std::string& label) {
    return add_option(label, [] {
        if (runtime().quit != nullptr) runtime().quit();
    });
}

void GameOptionsMenu::add_default_options() {
    add_start_game_or_load_rom_option("Start Game", "Load ROM");
    add_setup_controls_option("Controls");
    add_settings_option("Settings");
    add_mods_option("Mods");
    add_exit_option("Exit");
}

void GameOptionsMenu::start_or_choose_mode() {
    // A game without a mod game id never asks for modes. The answer serves only to pick the way:
    // show_game_modes reads the modes again, and returns to the options if none is left by then.
    if (!mod_game_id_.empty() && !enabled_game_modes(mod_game_id_).empty()) {
        launcher_->show_game_modes();
        return;
    }
    start_game_and_hide(game_id_, "");
}

void GameOptionsMenu::forget_stored_image() {
    rom_stored_ = false;
    // Null when an init callback built the menu without a start option; the flag is still cleared.
    if (start_option_ != nullptr) start_option_->set_option_text(load_text_);
}

void wait_for_launcher_dialogs() { wait_for_file_dialogs(); }

void GameOptionsMenu::load_rom() {
    // The dialog blocks until it closes: on a thread of its own, never the renderer's, which draws
    // meanwhile. A press while a dialog is open opens no second one.
    open_file_dialog_in_background(cartridge_image_dialog(), [](bool chosen, const std::filesystem::path& path) {
        // A cancelled dialog changes nothing and shows no prompt.
        if (!chosen) return;
        // The callback captures no menu or launcher and looks both up again, because the launcher
        // may have been reset, or its options menu replaced, while the dialog was open.
        ContextId context = get_launcher_context();
        if (context == kNoContext) return;
        GameOptionsMenu* menu = nullptr;
        {
            ScopedContext in(context);
            menu = g_launcher ? g_launcher->get_game_options_menu() : nullptr;
        }
        // Called after the scope above has closed, so the launcher's context is not held while the
        // file is read; select_rom_file opens it itself once it has a result.
        if (menu != nullptr) menu->select_rom_file(path);
    });
}

quarn::SelectRomResult GameOptionsMenu::select_rom_file(const std::filesystem::path& path) {
    // Read and checked outside every lock: frames go on while the file is read.
    // The file is read once: a refusal's line tells of the bytes judged.
    std::string line;
    // Fills `line` with the reason for a refusal. It may stay empty, and then the prompt shows
    // only the result's general message.
    const quarn::SelectRomResult result = runtime().select_rom(path, game_id_, &line);
    std::string message = quarn::select_rom_message(result);
    if (result != quarn::SelectRomResult::Ok && !line.empty()) {
        // What was wanted and what the file is, below the box's words and on the terminal, where
        // the start's check of a stored image says its own.
        message += "\n" + line;
        std::printf("The chosen ROM %s is not taken. %s\n", path.string().c_str(), line.c_str());
        std::fflush(stdout);
    }
    // The context is opened only now, for the short change of state. Flag, text and set-aside line
    // change within one scope, so the button's words agree with what a press does.
    if (result == quarn::SelectRomResult::Ok) {
        ScopedContext in(get_launcher_context());
        rom_stored_ = true;
        if (start_option_ != nullptr) start_option_->set_option_text(start_text_);
        launcher_->show_set_aside_image(std::nullopt);
        request_redraw();
    } else {
        // rom_stored_ is left alone: when a wrong file is dropped while an image is stored, the
        // first option still starts the game.
        open_info_prompt("Error Loading ROM", message, "OK", [] {});
    }
    return result;
}

// ---- Launcher ----

LauncherMenu::LauncherMenu(ContextId context) : context_(context) {
    // The elements below are created in this context and hang from its root.
    ScopedContext in(context_);
    Element* root = context_.get_root_element();
    panel_ = context_.create_element<Element>(root, 0u, std::string("div"), false);
    // Absolute with an inset of 0 on each side, the panel fills the whole window.
    panel_->set_position(Position::Absolute);
    panel_->set_inset(0, Unit::Dp);
    panel_->set_display(Display::Flex);
    panel_->set_flex_direction(FlexDirection::Column);
    panel_->set_align_items(AlignItems::Center);
    // Centred by the auto margins of its first and last items rather than by the justification,
    // so that in a window too small for it the panel scrolls from its top instead of losing its
    // top and bottom beyond the window.
    panel_->set_justify_content(JustifyContent::FlexStart);
    panel_->set_overflow_y(Overflow::Auto);
    panel_->set_gap(24, Unit::Dp);
    panel_->set_background_color(ThemeColor::Background1);
    panel_->set_color(ThemeColor::Text);

    // Kept even when a game has no thumbnail: its auto top margin is one half of the vertical
    // centring, and the empty last element's auto bottom margin is the other.
    thumbnail_holder_ = context_.create_element<Element>(panel_, 0u, std::string("div"), false);
    thumbnail_holder_->set_margin_top_auto();
    title_ = context_.create_element<Label>(panel_, "", int(ThemeTypography::Header1));
    lists_ = context_.create_element<Element>(panel_, 0u, std::string("div"), false);
    lists_->set_width(560, Unit::Dp);
    lists_->set_max_width(100, Unit::Percent);
    lists_->set_display(Display::Flex);
    lists_->set_flex_direction(FlexDirection::Column);
    set_aside_line_ = context_.create_element<Label>(panel_, "", int(ThemeTypography::LabelSmall));
    // As the notice below it: lines of readable length and apart.
    set_aside_line_->set_width(720, Unit::Dp);
    set_aside_line_->set_max_width(90, Unit::Percent);
    set_aside_line_->set_line_height(26, Unit::Dp);
    set_aside_line_->set_text_align(TextAlign::Center);
    set_aside_line_->set_color(ThemeColor::Warning);
    set_aside_line_->set_display(Display::None);
    notice_ = context_.create_element<Label>(panel_, "", int(ThemeTypography::LabelSmall));
    // Lines of readable length: where the text is raised to its smallest size, the width follows
    // the text (about twenty words a line), within the window.
    notice_->set_width(900, Unit::Dp);
    notice_->set_min_width(21 * theme::min_text_size, Unit::Px);
    notice_->set_max_width(90, Unit::Percent);
    // Lines apart: the preset's line height equals its font size.
    notice_->set_line_height(26, Unit::Dp);
    notice_->set_text_align(TextAlign::Center);
    notice_->set_color(ThemeColor::TextDim);
    notice_->set_display(Display::None);
    auto* end = context_.create_element<Element>(panel_, 0u, std::string("div"), false);
    end->set_margin_bottom_auto();
    // Flex items shrink by default, so in a low window they would be squeezed together instead of
    // overflowing, and the panel would have less to scroll.
    for (Element* item : {thumbnail_holder_, static_cast<Element*>(title_), lists_,
                          static_cast<Element*>(set_aside_line_), static_cast<Element*>(notice_)})
        item->set_flex_shrink(0);
    // Created once and kept while options menus come and go. It shares lists_ with the options
    // menu, and show_options and show_game_modes display one of the two at a time.
    mode_menu_ = context_.create_element<GameModeMenu>(lists_, this);
}

GameOptionsMenu* LauncherMenu::init_game_options_menu(const std::string& game_id, const std::string& mod_game_id,
                                                      const std::string& display_name,
                                                      const std::vector<char>& thumbnail, bool flag) {
    ScopedContext in(context_);
    if (options_menu_ != nullptr) {
        // The autofocus element is normally an option of the menu about to be destroyed, so it is
        // cleared first; otherwise the context would keep a pointer to a dead element.
        context_.set_autofocus_element(nullptr);
        lists_->remove_child(options_menu_->get_resource_id(), true);
        options_menu_ = nullptr;
    }
    // The old element goes before its image is released below. A new game without a thumbnail then
    // shows no picture rather than the earlier game's.
    if (thumbnail_ != nullptr) {
        thumbnail_holder_->remove_child(thumbnail_->get_resource_id(), true);
        thumbnail_ = nullptr;
    }
    if (!thumbnail.empty()) {
        // Queued once; a later menu replaces the picture under the same name.
        release_image(kThumbnailName);
        queue_image_from_bytes_file(kThumbnailName, thumbnail);
        thumbnail_ = context_.create_element<Image>(thumbnail_holder_, kThumbnailName);
        thumbnail_->set_height(240, Unit::Dp);
    }
    title_->set_text(display_name);
    options_menu_ = context_.create_element<GameOptionsMenu>(lists_, this, game_id, mod_game_id, display_name, flag);
    // This also records the path as shown, so follow_set_aside_image does not treat the same move
    // as news at the next update.
    show_set_aside_image(runtime().set_aside_image != nullptr ? runtime().set_aside_image(game_id) : std::nullopt);
    // Leaves the mode list if it was showing. The new menu has no options yet, so this sets no
    // focus; add_option sets the autofocus when the first one comes.
    show_options();
    return options_menu_;
}

void LauncherMenu::set_notice(const std::string& text) {
    ScopedContext in(context_);
    notice_text_ = text;
    notice_->set_text(text);
    notice_->set_display(text.empty() ? Display::None : Display::Block);
}

void LauncherMenu::show_set_aside_image(const std::optional<std::filesystem::path>& moved_to) {
    ScopedContext in(context_);
    // Remembered for follow_set_aside_image, which acts only on a path that differs from it.
    shown_set_aside_ = moved_to;
    set_aside_line_->set_text(moved_to ? std::string(set_aside_words) + " " + breakable_path(*moved_to) + "."
                                       : std::string());
    set_aside_line_->set_display(moved_to ? Display::Block : Display::None);
}

void LauncherMenu::follow_set_aside_image() {
    if (options_menu_ == nullptr || runtime().set_aside_image == nullptr) return;
    const std::optional<std::filesystem::path> moved_to = runtime().set_aside_image(options_menu_->get_game_id());
    // Most updates end here. If nothing was shown and the runtime now reports "/a/old.z64", the
    // line appears and the option goes back to its load text; the next update finds the same path
    // and returns. No path at all also returns, so this never hides a line already shown.
    if (!moved_to || moved_to == shown_set_aside_) return;
    ScopedContext in(context_);
    options_menu_->forget_stored_image();
    show_set_aside_image(moved_to);
    request_redraw();
}

void LauncherMenu::show_game_modes() {
    ScopedContext in(context_);
    if (options_menu_ == nullptr) return;
    // Shown before it is built: focus goes only to what is displayed.
    options_menu_->set_display(Display::None);
    mode_menu_->set_display(Display::Flex);
    // With no mode enabled, show_options undoes both display changes, so the player stays on the
    // options.
    if (!mode_menu_->rebuild(*options_menu_)) show_options();
}

void LauncherMenu::show_options() {
    ScopedContext in(context_);
    mode_menu_->set_display(Display::None);
    if (options_menu_ == nullptr) return;
    options_menu_->set_display(Display::Flex);
    // Empty while init_game_options_menu runs, before options are added; front() would then be
    // invalid.
    if (!options_menu_->get_options().empty()) {
        GameOption* first = options_menu_->get_options().front();
        context_.set_autofocus_element(first);
        // Under mouse input nothing is focused now; the autofocus element set above still names
        // the first option. The menu is displayed before this point because a hidden element
        // cannot take focus.
        if (!is_mouse_input_active()) first->focus();
    }
}

bool LauncherMenu::is_showing_game_modes() const {
    // Reads the element's own style: a Display that was never set counts as not showing, the same
    // as None.
    const auto& display = mode_menu_->get_properties();
    const auto it = display.find(quarndoc::PropertyId::Display);
    return it != display.end() && it->second.Get<int>() != int(Display::None);
}

// ---- The launcher's context ----

void register_launcher_init_callback(LauncherCallback callback) { g_init_callback = std::move(callback); }
// Like the init callback, this is a single slot: a later registration replaces the earlier one.
void register_launcher_update_callback(LauncherCallback callback) { g_update_callback = std::move(callback); }

ContextId get_launcher_context() {
    std::lock_guard lock(ui_mutex());
    return g_launcher ? g_launcher->get_context() : kNoContext;
}

LauncherMenu* get_launcher_menu() {
    std::lock_guard lock(ui_mutex());
    return g_launcher.get();
}

void init_launcher_menu() {
    std::lock_guard lock(ui_mutex());
    // The context open on the caller's side is closed while the launcher is built and opened again
    // at the end, so the caller finds it as it was.
    const ContextId previous = try_close_current_context();
    ContextId context = create_context();
    g_launcher = std::make_unique<LauncherMenu>(context);
    {
        // Stays open for the whole callback, which can therefore create elements and add options
        // without opening the context itself.
        ScopedContext in(context);
        if (g_init_callback) {
            g_init_callback(g_launcher.get());
        } else {
            default_launcher_init(g_launcher.get());
        }
    }
    if (previous != kNoContext) ContextId(previous).open();
}

void update_launcher_menu() {
    ContextId context = get_launcher_context();
    if (context == kNoContext) return;
    ScopedContext in(context);
    // Runs before the callback, which then sees the options as they stand after a moved image.
    g_launcher->follow_set_aside_image();
    if (g_update_callback) g_update_callback(g_launcher.get());
}

bool drop_rom_file(const std::filesystem::path& path) {
    // False hands the file back to the caller. The tests that need no launcher come first.
    if (runtime().is_game_started != nullptr && runtime().is_game_started()) return false;
    if (!starts_like_a_cartridge(path)) return false;
    ContextId context = get_launcher_context();
    if (context == kNoContext) return false;
    GameOptionsMenu* menu = nullptr;
    {
        ScopedContext in(context);
        menu = g_launcher->get_game_options_menu();
    }
    if (menu == nullptr) return false;
    menu->select_rom_file(path);
    // True means the file was taken up, not that it was accepted: for a refused image,
    // select_rom_file has already shown the prompt.
    return true;
}

void set_launcher_runtime(const LauncherRuntime& runtime_hooks) {
    // Uses up the one-time fill first, so the defaults cannot later be written over the hooks set
    // here.
    runtime();
    const LauncherRuntime defaults = runtime_defaults();
    // Each null entry becomes the runtime's own function, so passing an empty LauncherRuntime
    // restores all the defaults, and select_rom and start_game can be called without a null check.
    g_runtime.select_rom = runtime_hooks.select_rom != nullptr ? runtime_hooks.select_rom : defaults.select_rom;
    g_runtime.is_rom_valid = runtime_hooks.is_rom_valid != nullptr ? runtime_hooks.is_rom_valid : defaults.is_rom_valid;
    g_runtime.start_game = runtime_hooks.start_game != nullptr ? runtime_hooks.start_game : defaults.start_game;
    g_runtime.is_game_started =
        runtime_hooks.is_game_started != nullptr ? runtime_hooks.is_game_started : defaults.is_game_started;
    g_runtime.quit = runtime_hooks.quit != nullptr ? runtime_hooks.quit : defaults.quit;
    g_runtime.set_aside_image =
        runtime_hooks.set_aside_image != nullptr ? runtime_hooks.set_aside_image : defaults.set_aside_image;
}

const LauncherRuntime& get_launcher_runtime() { return runtime(); }

void start_game_and_hide(const std::string& game_id, const std::string& game_mode_id) {
    // Shown again after a failed start, the launcher shows its options.
    if (LauncherMenu* launcher = get_launcher_menu()) launcher->show_options();
    runtime().start_game(game_id, game_mode_id);
    hide_all_contexts();
}

void reset_launcher_menu() {
    // Must come before the lock: a dialog's callback takes the UI mutex in get_launcher_context,
    // so waiting for it with the mutex held would never end.
    wait_for_launcher_dialogs();
    std::lock_guard lock(ui_mutex());
    g_launcher.reset();
    // Without a registered callback, the next init_launcher_menu builds the default options menu
    // again.
    g_init_callback = nullptr;
    g_update_callback = nullptr;
}

} // namespace quarnui
