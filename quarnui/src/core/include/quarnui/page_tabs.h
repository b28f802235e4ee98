// The settings tabs whose pages are not a configuration store: the controls page and the mod
// menu. Each create_* call lists one tab; the config modal adds the listed tabs, with the
// configuration tabs, in the order they were created.
#pragma once

#include "quarnui/modal.h"

#include "quarninput/seams.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quarnui::config {

struct PageTab {
    std::string name;
    std::string id;
    // Every tab's contents in that order: the body's children.
    std::function<void(ContextId, Element*)> build;
    std::function<bool(TabCloseContext)> may_close;
    std::function<void(TabCloseContext)> on_close;
};

// The tab "controls". Closing it writes "controls.json" in the configuration folder; a failed
// write names the file in one line on standard error and the tab closes all the same.
void create_controls_tab(const std::string& name);
// The tab "mods".
void create_mods_tab(const std::string& name);

const std::vector<PageTab>& get_page_tabs();
// Adds the listed tabs to a tabbed modal, in creation order.
void add_page_tabs(TabbedModal& modal);
// The path the controls tab writes.
std::filesystem::path get_controls_file_path();
// The input layer's calls into these menus: the mod menu's update, the assign-players modal's
// close and the controls page's players mark.
void fill_menu_input_hooks(quarninput::UiHooks& hooks);
// Empties the list (tests).
void clear_page_tabs();

} // namespace quarnui::config
