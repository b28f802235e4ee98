// The list of configurations and tabs, finalize, the general and sound pages and their getters.
#include "quarnui/config_tabs.h"

#include "quarnui/config_modal.h"
#include "quarnui/config_page_options.h"
#include "quarnui/graphics_page.h"
#include "quarnui/prompt.h"

#include "quarn/config_path.h"
#include "quarninput/profiles_file.h"

#include <atomic>
#include <deque>
#include <memory>
#include <stdexcept>
#include <utility>

namespace quarnui::config {

namespace {

// Stable addresses: create_config_tab hands out references.
std::vector<std::pair<std::string, std::unique_ptr<quarn::config::Config>>> g_configs;
// In the order of adding. The callbacks of a configuration's tab hold raw pointers into g_configs,
// so the tabs must not be used after the configurations are cleared.
std::vector<TabEntry> g_tabs;
bool g_finalized = false;
ProfilesLoader g_profiles_loader = nullptr;

// The getters' copies.
std::atomic<bool> g_general_created{false};
std::atomic<bool> g_sound_created{false};
// Each copy is atomic by itself, so a getter needs no lock, but a reader may see one copy
// refreshed and the next not yet. The starting numbers equal the defaults given to the options: 25
// for rumble, 5 for the deadzone, 100 for the volume.
std::atomic<bool> g_has_rumble{false};
std::atomic<bool> g_has_mouse{false};
std::atomic<double> g_rumble{25.0};
std::atomic<double> g_mouse{0.0};
std::atomic<double> g_deadzone{5.0};
std::atomic<bool> g_background_input{false};
std::atomic<bool> g_debug_mode{false};
std::atomic<double> g_main_volume{100.0};

// The general getters call this first, so asking too early fails loudly instead of returning a
// starting value. After reset it throws again.
void require_general() {
    if (!g_general_created.load()) {
        throw std::runtime_error("General config has not been created yet. Call create_general_tab() first.");
    }
}

// The fallback covers a value that holds another type than double, so a refresh has a number to
// store in any case.
double number_or(const quarn::config::ConfigValue& value, double fallback) {
    if (const double* number = std::get_if<double>(&value)) return *number;
    return fallback;
}

// The tab of a configuration: its options page, and its close rules.
TabEntry config_tab_entry(quarn::config::Config* config) {
    TabEntry tab;
    tab.name = config->get_name();
    tab.id = config->get_id();
    // Runs when the tab's body is built, not when the tab is created, so options added in between
    // still get their rows.
    tab.build = [config](ContextId context, Element* body) {
        std::function<void(quarn::config::Config&)> before;
        // Only the graphics configuration has a hook. Its page calls it once before building the
        // rows and again at each Update.
        if (config->get_id() == "graphics") before = &apply_graphics_reports;
        context.create_element<ConfigPageOptionsMenu>(body, config, std::move(before));
    };
    // Two ways of closing: with confirmation, the tab refuses to close while changes are pending;
    // without it, closing saves and asks nothing.
    if (config->get_requires_confirmation()) {
        tab.may_close = [config](TabCloseContext) {
            if (!config->has_pending_changes()) return true;
            // The page redraws what either changed at its next Update. Escape steps back to the
            // tab with the changes still pending: discarding them is the person's choice alone.
            open_prompt(
                config->get_name() + " options have unapplied changes.",
                "Would you like to apply or discard the changes?", "Apply", "Discard", [config] { config->save(); },
                [config] { config->revert_pending_changes(); }, ButtonStyle::Success, ButtonStyle::Danger, false,
                PromptEscape::Dismiss);
            // The prompt is only opened here and the answer comes later, so this attempt is
            // refused. A later one passes once nothing is pending.
            return false;
        };
        // The tab is left only with nothing pending; the page may not have seen a change applied
        // from the prompt yet, so its Apply button and action follow now.
        tab.on_close = [config](TabCloseContext) {
            if (ConfigPageOptionsMenu* page = get_shown_options_page(config)) page->update_apply_state();
        };
    } else {
        tab.on_close = [config](TabCloseContext) { config->save(); };
    }
    return tab;
}

// The getters follow every change of their options.
void watch_setting_options(quarn::config::Config& config) {
    const std::string id = config.get_id();
    for (const quarn::config::ConfigOption& option : config.get_config_schema().options) {
        // Option ids count only within their own configuration: main_volume is watched under
        // "sound" but not under "general". Other configurations have nothing watched.
        const bool watched = id == "general" ? (option.id == "rumble_strength" || option.id == "mouse_sensitivity" ||
                                                option.id == "joystick_deadzone" ||
                                                option.id == "background_input_mode" || option.id == "debug_mode")
                                             : id == "sound" && option.id == "main_volume";
        if (!watched) continue;
        // The callback ignores the values it is given and rereads the configuration through its
        // id, which it holds as its own copy.
        config.set_option_change_callback(option.id,
                                          [id](quarn::config::ConfigValue, quarn::config::ConfigValue,
                                               quarn::config::OptionChangeContext) { refresh_setting_copies(id); });
    }
}

} // namespace

void add_tab(TabEntry tab) { g_tabs.push_back(std::move(tab)); }

// A reference to the live list: add_tab may move the entries and reset removes them, so pointers
// to entries should not be kept across either.
const std::vector<TabEntry>& get_tabs() { return g_tabs; }

// The raw pointer is taken before ownership moves into g_configs. The object stays where it is
// when the vector grows, so the returned reference and the tab's callbacks hold until reset. Ids
// are not checked for duplicates; find_config returns the first.
quarn::config::Config& create_config_tab(const std::string& name, const std::string& id, bool requires_confirmation) {
    auto config = std::make_unique<quarn::config::Config>(name, id, requires_confirmation);
    quarn::config::Config* kept = config.get();
    g_configs.emplace_back(id, std::move(config));
    add_tab(config_tab_entry(kept));
    return *kept;
}

quarn::config::Config* find_config(const std::string& id) {
    for (auto& [config_id, config] : g_configs) {
        if (config_id == id) return config.get();
    }
    return nullptr;
}

// Runs once, after the options are defined. The flag is set before anything is loaded, so a load
// that throws still uses up the one call, and only reset allows another.
void finalize() {
    if (g_finalized) throw std::runtime_error("Configurations have already been loaded.");
    g_finalized = true;
    for (auto& [id, config] : g_configs) {
        // Covers the options defined by now; one added later gets no callback. It comes before
        // load, so changes reported while loading are followed too.
        watch_setting_options(*config);
        config->load();
        // Makes the copies right whether or not loading reported a change. For ids other than
        // "general" and "sound" it stores nothing.
        refresh_setting_copies(id);
    }
    const std::filesystem::path profiles = quarn::get_config_path() / "controls.json";
    // A loader that was set replaces the default reading entirely; both get the same path.
    if (g_profiles_loader != nullptr) {
        g_profiles_loader(profiles);
    } else {
        quarninput::load_input_profiles(profiles);
    }
}

bool is_finalized() { return g_finalized; }

// No confirmation is asked for, so this configuration is saved when its tab closes.
quarn::config::Config& create_general_tab(const std::string& name) {
    quarn::config::Config& config = create_config_tab(name, "general", false);
    config.add_percent_option("joystick_deadzone", "Joystick Deadzone",
                              "How far a stick must move from its centre before the game sees it move. Raise it "
                              "when Tovrin walks on his own with the stick at rest.",
                              5.0);
    config.add_percent_option("rumble_strength", "Rumble Strength",
                              "How strongly a controller rumbles when the game shakes the rumble pak. Zero turns "
                              "rumble off.",
                              25.0);
    // The numbers matter beyond the list: refresh_setting_copies takes exactly 1 as on, and the
    // default 0 is off.
    config.add_enum_option("background_input_mode", "Background Input",
                           "Whether controllers still move the game while its window is not in front.",
                           {{0, "Off", "Off"}, {1, "On", "On"}}, 0);
    config.add_bool_option("debug_mode", "Debug Mode",
                           "Shows the document debugger's toggle (F8) for the menus. Of use only to those who "
                           "build the menus or mods.",
                           false);
    // Set only after the options above exist, so no getter passes require_general before they are
    // defined.
    g_general_created.store(true);
    refresh_setting_copies("general");
    return config;
}

quarn::config::Config& create_sound_tab(const std::string& name) {
    quarn::config::Config& config = create_config_tab(name, "sound", false);
    config.add_percent_option("main_volume", "Main Volume", "The loudness of everything the game plays.", 100.0);
    g_sound_created.store(true);
    refresh_setting_copies("sound");
    return config;
}

// Rereads the whole configuration rather than one option, so it can be called after any change. An
// id with no configuration leaves the copies as they are.
void refresh_setting_copies(const std::string& config_id) {
    const quarn::config::Config* config = find_config(config_id);
    if (config == nullptr) return;
    const auto& ids = config->get_config_schema().options_by_id;
    if (config_id == "general") {
        g_has_rumble.store(ids.count("rumble_strength") != 0);
        g_has_mouse.store(ids.count("mouse_sensitivity") != 0);
        g_rumble.store(number_or(config->get_option_value("rumble_strength"), 25.0));
        g_mouse.store(number_or(config->get_option_value("mouse_sensitivity"), 0.0));
        g_deadzone.store(number_or(config->get_option_value("joystick_deadzone"), 5.0));
        const quarn::config::ConfigValue background = config->get_option_value("background_input_mode");
        // The choice is read as a uint32_t: 1 gives true, 0 gives false, and a value of another
        // type gives a null pointer and so false.
        const uint32_t* mode = std::get_if<uint32_t>(&background);
        g_background_input.store(mode != nullptr && *mode == 1);
        const quarn::config::ConfigValue debug = config->get_option_value("debug_mode");
        const bool* on = std::get_if<bool>(&debug);
        g_debug_mode.store(on != nullptr && *on);
    } else if (config_id == "sound") {
        g_main_volume.store(number_or(config->get_option_value("main_volume"), 100.0));
    }
}

bool has_rumble_strength_option() {
    require_general();
    return g_has_rumble.load();
}

double get_rumble_strength() {
    require_general();
    return g_rumble.load();
}

bool has_mouse_sensitivity_option() {
    require_general();
    // The port adds the option after the page is made: read the definitions again.
    if (const quarn::config::Config* general = find_config("general"); general != nullptr && !g_finalized) {
        return general->get_config_schema().options_by_id.count("mouse_sensitivity") != 0;
    }
    return g_has_mouse.load();
}

// Reads the copy alone, so the value of an option added after create_general_tab appears here only
// with the next refresh.
double get_mouse_sensitivity() {
    require_general();
    return g_mouse.load();
}

double get_joystick_deadzone() {
    require_general();
    return g_deadzone.load();
}

bool get_background_input_mode() {
    require_general();
    return g_background_input.load();
}

bool get_debug_mode() {
    require_general();
    return g_debug_mode.load();
}

double get_main_volume() {
    if (!g_sound_created.load()) {
        throw std::runtime_error("sound config has not been created yet. Call create_sound_tab() first.");
    }
    return g_main_volume.load();
}

// Takes effect only if called before finalize. Null brings back the default reading.
void set_profiles_loader(ProfilesLoader loader) { g_profiles_loader = loader; }

// The modal and the graphics page go first, while the configurations still exist, then the tabs,
// whose callbacks point into g_configs, then the configurations. The copies return to their
// starting values; the profiles loader is kept.
void reset() {
    reset_modal();
    reset_graphics_page();
    g_tabs.clear();
    g_configs.clear();
    g_finalized = false;
    g_general_created.store(false);
    g_sound_created.store(false);
    g_has_rumble.store(false);
    g_has_mouse.store(false);
    g_rumble.store(25.0);
    g_mouse.store(0.0);
    g_deadzone.store(5.0);
    g_background_input.store(false);
    g_debug_mode.store(false);
    g_main_volume.store(100.0);
}

} // namespace quarnui::config
