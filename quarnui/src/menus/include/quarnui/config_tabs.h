// The settings pages' list of configurations and the tabs of the settings modal: each
// configuration made with create_config_tab is kept as an (id, configuration) pair and gets a tab
// that shows its options; other pages (the controls and mods pages) add a tab of their own with
// add_tab. Tabs appear in the modal in registration order. finalize loads every configuration
// once, in creation order, then the input profiles.
//
// The general and sound pages and the getters the input layer, the audio output and the UI read:
// each getter reads a copy the option's change callback refreshes, so readers on other threads
// never touch a configuration (which takes no lock).
//
// Registration runs once at start-up, before the UI starts; everything else on the UI thread
// unless a function says otherwise.
#pragma once

#include "quarnui/modal.h"

#include "quarn/config/config.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quarnui::config {

// One tab of the settings modal. `build` fills the modal's body when the tab becomes current,
// with the modal's context open; the page it builds is destroyed when another tab is shown.
struct TabEntry {
    std::string name;
    std::string id;
    std::function<void(ContextId, Element*)> build;
    // Both may be empty: a tab that may always be left, and nothing to do when it is.
    std::function<bool(TabCloseContext)> may_close;
    std::function<void(TabCloseContext)> on_close;
};

// Adds a tab after those registered so far. A tab added after init_modal is not shown.
void add_tab(TabEntry tab);
// In registration order.
const std::vector<TabEntry>& get_tabs();

// A new configuration with its tab. Leaving the tab saves a configuration without confirmation;
// one with confirmation and pending changes keeps its tab and asks to apply or discard them.
quarn::config::Config& create_config_tab(const std::string& name, const std::string& id, bool requires_confirmation);
// The configuration of that id; null when none was created.
quarn::config::Config* find_config(const std::string& id);

// Loads every configuration in creation order (no acceptance test), then the input profiles from
// "controls.json" in the configuration folder. Throws std::runtime_error "Configurations have
// already been loaded." the second time.
void finalize();
bool is_finalized();

// The "general" configuration (no confirmation) with the joystick deadzone, rumble strength,
// background input and debug mode options; the port adds its own options to it.
quarn::config::Config& create_general_tab(const std::string& name);
// The "sound" configuration with the main volume.
quarn::config::Config& create_sound_tab(const std::string& name);

// Any thread. Each throws std::runtime_error "General config has not been created yet. Call
// create_general_tab() first." before create_general_tab.
bool has_rumble_strength_option();
double get_rumble_strength();
bool has_mouse_sensitivity_option();
double get_mouse_sensitivity();
double get_joystick_deadzone();
bool get_background_input_mode();
bool get_debug_mode();
// Any thread. Throws std::runtime_error "sound config has not been created yet. Call
// create_sound_tab() first." before create_sound_tab.
double get_main_volume();

// Where finalize reads the input profiles; by default quarninput::load_input_profiles. Tests
// record the path. Null restores the default.
using ProfilesLoader = void (*)(const std::filesystem::path& path);
void set_profiles_loader(ProfilesLoader loader);

// Forgets every configuration, tab, the modal and the graphics page's state (tests).
void reset();

// ---- Internal to the menus ----

// Refreshes the getters' copies from the configuration (after a load or a change).
void refresh_setting_copies(const std::string& config_id);

} // namespace quarnui::config
