// The controls and mods tabs of the settings.
#include "quarnui/page_tabs.h"

#include "quarnui/assign_players_modal.h"
#include "quarnui/config_page_controls.h"
#include "quarnui/mod_menu.h"

#include <quarn/config/config.h>

#include "quarninput/profiles_file.h"

#include <cstdio>

namespace quarnui::config {

namespace {

// Tabs appear in the order the create functions ran, since add appends and add_page_tabs walks
// from the front.
std::vector<PageTab> g_tabs;

void add(PageTab tab) { g_tabs.push_back(std::move(tab)); }

} // namespace

std::filesystem::path get_controls_file_path() { return quarn::config::get_config_directory(false) / "controls.json"; }

void create_controls_tab(const std::string& name) {
    PageTab tab;
    tab.name = name;
    tab.id = "controls";
    tab.build = [](ContextId context, Element* body) { context.create_element<ConfigPageControls>(body); };
    // The profiles are written when the tab closes, not at each change. A failed write is reported
    // on stderr and does not stop the closing.
    tab.on_close = [](TabCloseContext) {
        const std::filesystem::path path = get_controls_file_path();
        // The safe file writing leaves the old file in place when the new one cannot be written.
        if (!quarninput::save_input_profiles(path)) {
            std::fprintf(stderr, "Failed to write the controls file %s\n", path.string().c_str());
        }
    };
    add(std::move(tab));
}

void create_mods_tab(const std::string& name) {
    PageTab tab;
    tab.name = name;
    tab.id = "mods";
    tab.build = [](ContextId context, Element* body) { context.create_element<ModMenu>(body); };
    add(std::move(tab));
}

const std::vector<PageTab>& get_page_tabs() { return g_tabs; }

// Tabs registered after this call do not reach this modal. The tabs built here leave may_close at
// its default, and the mods tab leaves on_close so too.
void add_page_tabs(TabbedModal& modal) {
    for (const PageTab& tab : g_tabs) modal.add_tab(tab.name, tab.id, tab.build, tab.may_close, tab.on_close);
}

void fill_menu_input_hooks(quarninput::UiHooks& hooks) {
    hooks.queue_mod_menu_update = &queue_mod_menu_update;
    hooks.close_assign_players_modal = &close_assign_players_modal;
    hooks.mark_players_changed = &ConfigPageControls::mark_players_changed;
}

// Without this, running the create functions a second time would append the same tabs again.
void clear_page_tabs() { g_tabs.clear(); }

} // namespace quarnui::config
