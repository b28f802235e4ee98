// The launcher: the first thing shown, in a context of its own. It holds the game's thumbnail and
// name over a vertical list of options (start the game or load its cartridge image, controls,
// settings, mods, exit), and the game-mode list that Start shows when mods offer game modes.
//
// The image is chosen in the file dialog or dropped on the window; a wrong one is named in a
// prompt and leaves the stored image as it was. The launcher starts the game through the
// runtime's game state and hides every context.
//
// UI thread (the renderer's, in the draw hook) unless a function says otherwise.
#pragma once

#include <atomic>

#include "quarnui/label_button.h"

#include "quarn/game_registry.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarnui {

class LauncherMenu;
class GameModeMenu;

// The game's options, the launcher's vertical list (alignment 0).
class GameOptionsMenu : public Element {
public:
    GameOptionsMenu(ResourceId id, Element* parent, LauncherMenu* launcher, std::string game_id,
                    std::string mod_game_id, std::string display_name, bool flag);

    // The first shows `start_text` while a valid image is stored, `load_text` otherwise; the
    // first focusable option is the context's autofocus element.
    GameOption* add_start_game_or_load_rom_option(const std::string& start_text, const std::string& load_text);
    GameOption* add_setup_controls_option(const std::string& label);
    GameOption* add_settings_option(const std::string& label);
    GameOption* add_mods_option(const std::string& label);
    GameOption* add_exit_option(const std::string& label);
    // "Start Game"/"Load ROM", "Controls", "Settings", "Mods", "Exit".
    void add_default_options();

    // The start option's press: the game-mode list when mods offer enabled game modes, else the
    // game starts.
    void start_or_choose_mode();
    // Load ROM: the file dialog, then select_rom_file with the chosen path.
    void load_rom();
    // Any thread (opens the launcher's context): select_rom; 0 marks the image stored and shows
    // the start text; any other result shows its text in a prompt. Returns the result.
    quarn::SelectRomResult select_rom_file(const std::filesystem::path& path);

    // The stored image is gone (moved aside): the first option is `load_text` again.
    void forget_stored_image();

    bool is_rom_stored() const { return rom_stored_; }
    const std::string& get_game_id() const { return game_id_; }
    const std::string& get_mod_game_id() const { return mod_game_id_; }
    const std::string& get_display_name() const { return display_name_; }
    bool get_flag() const { return flag_; }
    const std::vector<GameOption*>& get_options() const { return options_; }
    std::string_view get_type_name() const override { return "GameOptionsMenu"; }

private:
    GameOption* add_option(const std::string& text, std::function<void()> action);

    LauncherMenu* launcher_;
    std::string game_id_;
    std::string mod_game_id_;
    std::string display_name_;
    bool flag_;
    // Set by the dialog's thread, read by the renderer's.
    std::atomic<bool> rom_stored_ = false;
    GameOption* start_option_ = nullptr;
    std::string start_text_;
    std::string load_text_;
    std::vector<GameOption*> options_;
};

inline constexpr const char* set_aside_words = "The stored ROM was not valid; it was moved to";

class LauncherMenu {
public:
    explicit LauncherMenu(ContextId context);

    // Replaces any earlier options menu (its elements are destroyed) with a new one for the
    // game; the thumbnail's bytes (an image file) are queued once under one name.
    GameOptionsMenu* init_game_options_menu(const std::string& game_id, const std::string& mod_game_id,
                                            const std::string& display_name, const std::vector<char>& thumbnail,
                                            bool flag);
    GameOptionsMenu* get_game_options_menu() const { return options_menu_; }
    GameModeMenu* get_game_mode_menu() const { return mode_menu_; }
    ContextId get_context() const { return context_; }
    Element* get_panel() const { return panel_; }
    Label* get_title() const { return title_; }
    Label* get_notice() const { return notice_; }
    // A line under the options (the build's note on the images it accepts); empty hides it.
    void set_notice(const std::string& text);
    // The line under the options that says where the start-up check moved a stored image that was
    // not valid: set_aside_words, then the path, which breaks between folders where it is wider
    // than its line; none hides it. Shown from the launcher's start until an image is stored.
    void show_set_aside_image(const std::optional<std::filesystem::path>& moved_to);
    // Once the game's stored image was moved aside since the launcher last showed where (its
    // game's start found it invalid), says where it went and offers Load ROM again. Run at every
    // launcher update.
    void follow_set_aside_image();
    Label* get_set_aside_line() const { return set_aside_line_; }

    // The game-mode list in place of the options, and back.
    void show_game_modes();
    void show_options();
    bool is_showing_game_modes() const;

private:
    ContextId context_;
    Element* panel_ = nullptr;
    Element* thumbnail_holder_ = nullptr;
    Image* thumbnail_ = nullptr;
    Label* title_ = nullptr;
    Element* lists_ = nullptr;
    Label* notice_ = nullptr;
    Label* set_aside_line_ = nullptr;
    GameOptionsMenu* options_menu_ = nullptr;
    GameModeMenu* mode_menu_ = nullptr;
    std::string notice_text_;
    std::optional<std::filesystem::path> shown_set_aside_;
};

using LauncherCallback = std::function<void(LauncherMenu* launcher)>;
// Run once when the launcher is built, and at every launcher update.
void register_launcher_init_callback(LauncherCallback callback);
void register_launcher_update_callback(LauncherCallback callback);

// The launcher's context; none before init_launcher_menu. Any thread.
ContextId get_launcher_context();
LauncherMenu* get_launcher_menu();
// Creates the context and the launcher, then runs the init callback; without one, the options
// menu of the first registered game with a mod game id (else the first game) and its default
// options.
void init_launcher_menu();
// Opens the launcher's context, follows a stored image moved aside, runs the update callback,
// closes it.
void update_launcher_menu();
// Any thread: hands a dropped file to the launcher's image selection. False when the launcher
// has no options menu, a game runs, or the file is a mod package (which the mod installer takes).
bool drop_rom_file(const std::filesystem::path& path);

// What the launcher asks of the runtime; defaults are the runtime's own (tests fake them).
struct LauncherRuntime {
    // quarn::select_rom: a refusal's line from the bytes it judged.
    quarn::SelectRomResult (*select_rom)(const std::filesystem::path& path, const std::string& game_id,
                                         std::string* refusal) = nullptr;
    bool (*is_rom_valid)(const std::string& game_id) = nullptr;
    void (*start_game)(const std::string& game_id, const std::string& game_mode_id) = nullptr;
    bool (*is_game_started)() = nullptr;
    void (*quit)() = nullptr;
    std::optional<std::filesystem::path> (*set_aside_image)(const std::string& game_id) = nullptr;
};
void set_launcher_runtime(const LauncherRuntime& runtime);
const LauncherRuntime& get_launcher_runtime();

// Starts the game in that mode ("" for its own) and hides every context.
void start_game_and_hide(const std::string& game_id, const std::string& game_mode_id);

// Waits until every Load ROM dialog started so far has closed and handed over its choice.
void wait_for_launcher_dialogs();

// Forgets the launcher and its callbacks (tests; the contexts go with the UI's teardown). Waits
// for the open dialogs first.
void reset_launcher_menu();

} // namespace quarnui
