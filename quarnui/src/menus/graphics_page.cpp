// The graphics page: its options, the settings handed to the renderer, and the renderer's reports.
#include "quarnui/graphics_page.h"

#include "quarnui/config_page_options.h"
#include "quarnui/config_tabs.h"
#include "quarnui/ui_state.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace quarnui::config {

namespace {

// While empty, hand_to_renderer passes the settings straight to the renderer.
GraphicsConfigSink g_sink;
// Null means no upper limit is known, and apply_graphics_reports then allows every level up to 3.
MaxMsaaSource g_max_msaa = nullptr;

// The renderer's reports, from its thread; applied under the UI mutex.
std::atomic<int> g_msaa_report{-1}; // -1 none, 0 unsupported, 1 supported
// Zero means no report is waiting. Only the newest rate is kept.
std::atomic<uint32_t> g_refresh_report{0};
// Lets require_graphics refuse until create_graphics_tab has run to its end.
std::atomic<bool> g_graphics_created{false};

// Has no closing full stop, because set_rate_descriptions continues the sentence with the rate.
constexpr const char* kRefreshRateDescription =
    "How often the game's frames are shown. Original keeps the console's pace; Display follows your "
    "display's rate";
constexpr const char* kManualRateDescription = "The rate frames are shown at with the Manual refresh rate";

// Enum options hold a uint32_t and number options a double, so both kinds are read here. A double
// loses its fraction (59.9 gives 59), and a value of any other type gives the fallback.
int32_t option_int(const quarn::config::Config& config, const std::string& id, int32_t fallback) {
    const quarn::config::ConfigValue value = config.get_option_value(id);
    if (const uint32_t* e = std::get_if<uint32_t>(&value)) return int32_t(*e);
    if (const double* n = std::get_if<double>(&value)) return int32_t(*n);
    return fallback;
}

// Passes on the complete set of settings each time, not just the option that changed.
void hand_to_renderer(const quarn::config::Config& graphics) {
    const kalvane::renderer::GraphicsConfig settings = read_graphics_config(graphics);
    if (g_sink) {
        g_sink(settings);
    } else {
        kalvane::renderer::set_graphics_config(settings);
    }
}

// Throws both before the tab is created and when no configuration with this id is found, so
// callers can use the reference unchecked.
quarn::config::Config& require_graphics() {
    quarn::config::Config* graphics = g_graphics_created.load() ? find_config("graphics") : nullptr;
    if (graphics == nullptr) {
        throw std::runtime_error("Graphics config has not been created yet. Call create_graphics_tab() first.");
    }
    return *graphics;
}

// Rebuilds both texts from the constants, so repeated calls do not pile up rates. A rate of 144
// adds " (144 Hz)" to the first text and ends the second with "at 144 Hz."; 0 leaves the first
// without a number and calls the rate unknown in the second.
void set_rate_descriptions(quarn::config::Config& graphics, uint32_t rate) {
    const std::string hz = rate != 0 ? " (" + std::to_string(rate) + " Hz)" : std::string();
    graphics.set_option_description("rr_option", std::string(kRefreshRateDescription) + hz +
                                                     "; Manual uses the "
                                                     "rate below.");
    graphics.set_option_description("rr_manual_value",
                                    std::string(kManualRateDescription) +
                                        ". Your display runs "
                                        "at" +
                                        (rate != 0 ? ' ' + std::to_string(rate) + " Hz." : " an unknown rate."));
}

} // namespace

// Decided when the program is built, from the platform alone; the graphics card is not asked.
bool d3d12_available() {
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

// Options are defined first, since the later calls refer to them by id. The numeric values are
// what read_graphics_config passes to the renderer, so renumbering a choice changes its meaning
// there.
quarn::config::Config& create_graphics_tab(const std::string& name) {
    using quarn::config::EnumOption;
    quarn::config::Config& graphics = create_config_tab(name, "graphics", true);
    graphics.add_enum_option("res_option", "Resolution",
                             "The size the game is drawn at: the console's own, twice it, or the largest whole "
                             "multiple that fits the window.",
                             {{0, "Original", "Original"}, {1, "Original2x", "Original 2x"}, {2, "Auto", "Auto"}}, 2);
    graphics.add_enum_option("wm_option", "Window Mode", "A window, or the whole screen (Alt+Enter switches).",
                             {{0, "Windowed", "Windowed"}, {1, "Fullscreen", "Fullscreen"}}, 0);
    graphics.add_enum_option("hr_option", "Horizontal Bars",
                             "How the pictures drawn over the whole screen (menus, the HUD) are widened.",
                             {{0, "Original", "Original"}, {1, "Clamp16x9", "16:9"}, {2, "Expand", "Expand"}}, 0);
    graphics.add_enum_option(
        "api_option", "Graphics API",
        "The graphics interface the renderer draws with. Takes effect when the program starts "
        "again.",
        {{0, "Auto", "Auto"}, {1, "D3D12", "D3D12"}, {2, "Vulkan", "Vulkan"}, {3, "Metal", "Metal"}}, 0);
    graphics.add_enum_option("ar_option", "Aspect Ratio",
                             "The shape of the picture: the console's 4:3, the window's own, or 16:9.",
                             {{0, "Original", "Original"}, {1, "Expand", "Expand"}, {2, "Manual", "16:9"}}, 0);
    // The values double as levels: apply_graphics_reports compares 1 to 3 with the highest
    // supported one.
    graphics.add_enum_option("msaa_option", "Anti-Aliasing", "Smooths the edges of what the game draws.",
                             {{0, "None", "None"}, {1, "MSAA2X", "2x"}, {2, "MSAA4X", "4x"}, {3, "MSAA8X", "8x"}}, 0);
    graphics.add_enum_option("rr_option", "Refresh Rate", kRefreshRateDescription,
                             {{0, "Original", "Original"}, {1, "Display", "Display"}, {2, "Manual", "Manual"}}, 0);
    graphics.add_number_option("rr_manual_value", "Manual Refresh Rate", kManualRateDescription, 10.0, 1000.0, 1.0, 0,
                               false, 60.0);
    graphics.add_enum_option("hpfb_option", "Colour Precision",
                             "The precision of the renderer's internal pictures: Automatic picks what the graphics "
                             "card does well.",
                             {{0, "Auto", "Automatic"}, {1, "On", "High"}, {2, "Off", "Standard"}}, 0);
    graphics.add_number_option("ds_option", "Downsampling",
                               "Draws at this many times the resolution, then scales down (with Original and "
                               "Original 2x).",
                               1.0, 4.0, 1.0, 0, false, 1.0);
    graphics.add_bool_option("developer_mode", "Developer Mode",
                             "Lets F1 open the renderer's inspector, with its debugger and presets. Of use only "
                             "to those who work on the renderer, texture packs or mods.",
                             false);
    // Values 0 and 1 are Original and Display, so the manual rate's row is hidden for them and
    // shown with Manual.
    graphics.add_option_hidden_dependency("rr_manual_value", "rr_option", 0, 1);

    // What this build cannot run stays visible but cannot be chosen.
    graphics.set_enum_value_disabled("api_option", 3, true);
    // Value 1 is D3D12, which stays choosable only on Windows builds.
    if (!d3d12_available()) graphics.set_enum_value_disabled("api_option", 1, true);
    graphics.set_option_status_text("api_option", d3d12_available() ? "Metal is not available on this system."
                                                                    : "D3D12 and Metal are not available on this "
                                                                      "system.");
    // No rate has been reported yet, so the texts start out with an unknown one.
    set_rate_descriptions(graphics, 0);

    // The callbacks hold on to this pointer, so the configuration must stay at the same address
    // for as long as they can run.
    const quarn::config::Config* kept = &graphics;
    // Loading and saving both hand over the settings, so the renderer gets the stored values at
    // start-up and new ones after a save.
    graphics.set_loaded_callback([kept] { hand_to_renderer(*kept); });
    graphics.set_saved_callback([kept] { hand_to_renderer(*kept); });
    // Set last, so that toggle_fullscreen is refused until the options and callbacks are in place.
    g_graphics_created.store(true);
    return graphics;
}

// The fallbacks repeat the defaults given in create_graphics_tab (2 for the resolution, 60 for the
// manual rate, 1 for downsampling); change both together. A new option also needs its line here to
// reach the renderer.
kalvane::renderer::GraphicsConfig read_graphics_config(const quarn::config::Config& graphics) {
    kalvane::renderer::GraphicsConfig settings;
    const quarn::config::ConfigValue developer = graphics.get_option_value("developer_mode");
    // The type is checked first because std::get throws on a mismatch; anything but a bool counts
    // as off.
    settings.developer_mode = std::holds_alternative<bool>(developer) && std::get<bool>(developer);
    settings.res_option = option_int(graphics, "res_option", 2);
    settings.wm_option = option_int(graphics, "wm_option", 0);
    settings.hr_option = option_int(graphics, "hr_option", 0);
    settings.api_option = option_int(graphics, "api_option", 0);
    settings.ar_option = option_int(graphics, "ar_option", 0);
    settings.msaa_option = option_int(graphics, "msaa_option", 0);
    settings.rr_option = option_int(graphics, "rr_option", 0);
    settings.hpfb_option = option_int(graphics, "hpfb_option", 0);
    settings.rr_manual_value = option_int(graphics, "rr_manual_value", 60);
    settings.ds_option = option_int(graphics, "ds_option", 1);
    return settings;
}

// Takes the UI mutex itself and throws when the graphics tab does not exist yet.
void toggle_fullscreen() {
    std::lock_guard lock(ui_mutex());
    quarn::config::Config& graphics = require_graphics();
    const int32_t mode = option_int(graphics, "wm_option", 0);
    // Mode 1 becomes 0 and anything else becomes 1. The cast to uint32_t matters: it is the type
    // option_int looks for in an enum option.
    graphics.set_option_value("wm_option", quarn::config::ConfigValue(uint32_t(mode == 1 ? 0 : 1)));
    // This configuration asks for confirmation, so the new value has to be applied explicitly;
    // only this option is named. The next line then writes the file.
    graphics.apply_option_value("wm_option");
    graphics.write_json(graphics.to_json());
}

// Only stores the answer, so the renderer's thread never touches the configuration; a later report
// replaces one not yet applied.
void update_msaa_support(bool supported) { g_msaa_report.store(supported ? 1 : 0); }

void update_refresh_rate_description(uint32_t rate) {
    // Zero would read as no report, so it is dropped and an earlier rate stays in the texts.
    if (rate != 0) g_refresh_report.store(rate);
}

// Does nothing for a report that has not arrived, so it can run at every page update.
void apply_graphics_reports(quarn::config::Config& graphics) {
    // Reading and clearing in one step means a report stored meanwhile is neither lost nor applied
    // twice.
    const int msaa = g_msaa_report.exchange(-1);
    if (msaa >= 0) {
        // Unsupported gives 0, which disables all three levels. A source answering 2 leaves 2x and
        // 4x choosable and disables 8x.
        const uint32_t max = msaa == 0 ? 0 : (g_max_msaa != nullptr ? g_max_msaa() : 3);
        // Starts at 1, so None can always be chosen. Levels within the limit are enabled again,
        // undoing an earlier, stricter report.
        for (uint32_t level = 1; level <= 3; ++level)
            graphics.set_enum_value_disabled("msaa_option", level, level > max);
        graphics.set_option_status_text("msaa_option", msaa == 0 ? "Anti-aliasing is not supported by this graphics "
                                                                   "card."
                                                       : max < 3 ? "Higher levels are not supported by this graphics "
                                                                   "card."
                                                                 : "");
    }
    const uint32_t rate = g_refresh_report.exchange(0);
    if (rate != 0) set_rate_descriptions(graphics, rate);
}

void set_graphics_config_sink(GraphicsConfigSink sink) { g_sink = std::move(sink); }

// The source is called only while a report of support is being applied, so a change here shows
// after the next such report.
void set_max_msaa_source(MaxMsaaSource source) { g_max_msaa = source; }

// Drops waiting reports and makes require_graphics throw until the tab is created again. The sink
// and the level source are kept.
void reset_graphics_page() {
    g_msaa_report.store(-1);
    g_refresh_report.store(0);
    g_graphics_created.store(false);
}

} // namespace quarnui::config
