// Installing mods from files dropped on the window (or chosen in the mod menu's file dialog):
// the mods page of the config modal is shown with a wait notice while the mod system stages the
// files, then the errors are reported, or the user is asked before mods already installed are
// overwritten, or the installation is committed at once and the mod list refreshed. Only before a
// game has started.
#pragma once

#include <filesystem>
#include <list>
#include <string>

namespace quarnui {

// What the drop calls of the frontend's config modal and mod menu. A null entry is skipped.
struct ModMenuHooks {
    void (*set_config_tab)(const std::string& tab_id) = nullptr;
    void (*update_mod_list)(bool rescan) = nullptr;
};
void set_mod_menu_hooks(const ModMenuHooks& hooks);

// Whether the file begins as a cartridge image does, in any of the three byte orders.
bool starts_like_a_cartridge(const std::filesystem::path& path);
// The one line that refuses a dropped file which is neither a cartridge image nor a file the mod
// installer takes, saying what it is (a zip holding a cartridge image says to unzip it first);
// empty for a cartridge image or a mod file.
std::string dropped_file_refusal(const std::filesystem::path& path);
// Any thread (the window's pump): a drop of which no file is one the mod installer takes is
// refused where it fell, in a prompt with one line per file, over whatever is shown; true then, and
// while a game runs (when nothing is shown). False when the installer is to take the drop. A
// cartridge image dropped alone goes to the launcher before this (drop_rom_file).
bool refuse_dropped_files(const std::list<std::filesystem::path>& paths);

// Runs synchronously on the calling thread; returns when the installation is committed,
// discarded, or waits for the user's answer. Nothing while a game runs.
void drop_files(const std::list<std::filesystem::path>& paths);

} // namespace quarnui
