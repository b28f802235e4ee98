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

// Runs synchronously on the calling thread; returns when the installation is committed,
// discarded, or waits for the user's answer. Nothing while a game runs.
void drop_files(const std::list<std::filesystem::path>& paths);

} // namespace quarnui
