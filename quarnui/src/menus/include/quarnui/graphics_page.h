// The graphics page: the configuration "graphics" (with confirmation), one option per integer
// field of the renderer's graphics settings, valued as the renderer reads them. Its committed
// values go to the renderer whenever the file is loaded or saved. The renderer's reports (whether
// multisampling can run, the display's refresh rate) arrive from its own thread and are applied
// under the UI mutex.
#pragma once

#include "quarn/config/config.h"

#include "kalvane/renderer_context.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quarnui::config {

quarn::config::Config& create_graphics_tab(const std::string& name);

// Flips wm_option between windowed and full screen, commits that option alone and writes the
// file, so the renderer gets the new window mode while other pending changes stay pending. Any
// thread (takes the UI mutex). Throws std::runtime_error "Graphics config has not been created
// yet. Call create_graphics_tab() first." before create_graphics_tab.
void toggle_fullscreen();

// From the renderer's thread: stored, applied to the page at the next Update (or when the page
// is next built, or at apply_graphics_reports).
void update_msaa_support(bool supported);
// `rate` in Hz, never 0 (0 is ignored).
void update_refresh_rate_description(uint32_t rate);
// Applies what the two updates stored (with the UI mutex held, or before the UI runs).
void apply_graphics_reports(quarn::config::Config& graphics);

// The graphics settings from the committed values.
kalvane::renderer::GraphicsConfig read_graphics_config(const quarn::config::Config& graphics);

// Where the settings go: kalvane::renderer::set_graphics_config by default; tests record them.
using GraphicsConfigSink = std::function<void(const kalvane::renderer::GraphicsConfig&)>;
void set_graphics_config_sink(GraphicsConfigSink sink);
// The highest antialiasing level the renderer measured (0 none .. 3 8x); by default 3 until the
// program sets the renderer's own.
using MaxMsaaSource = uint32_t (*)();
void set_max_msaa_source(MaxMsaaSource source);
// Whether this build's D3D12 back end can run here (never on Linux).
bool d3d12_available();

// Forgets the reports (tests; reset does it too).
void reset_graphics_page();

} // namespace quarnui::config
