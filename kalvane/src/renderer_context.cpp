/*
 * Holds the current graphics configuration and forwards renderer creation and API naming to the
 * registered callbacks. Any thread may read or set the configuration, as both go through one mutex
 * and work on copies. A change is stored first and then announced to the Gfx Thread, which fetches
 * the stored value itself.
 */
#include "kalvane/renderer_context.h"

#include "kalvane/error_handling.h"
#include "kalvane/events.h"

#include <mutex>

namespace kalvane::renderer {

namespace {
std::mutex g_config_mutex;
GraphicsConfig g_config;
} // namespace

bool GraphicsConfig::operator==(const GraphicsConfig& o) const {
    // A field left out here would let two differing configurations compare as equal.
    return developer_mode == o.developer_mode && res_option == o.res_option && wm_option == o.wm_option &&
           hr_option == o.hr_option && api_option == o.api_option && ar_option == o.ar_option &&
           msaa_option == o.msaa_option && rr_option == o.rr_option && hpfb_option == o.hpfb_option &&
           rr_manual_value == o.rr_manual_value && ds_option == o.ds_option;
}

std::unique_ptr<RendererContext> create_render_context(std::uint8_t* rdram, const WindowHandle& window,
                                                       bool developer_mode) {
    const auto create = renderer_callbacks().create_render_context;
    if (create == nullptr) {
        report_error("[Error] The mandatory render callback `create_render_context` was not registered");
        // error_exit does not return, so create is not null at the call below. A null context from
        // the callback itself is passed on, and EventThreads::start reports it.
        error_exit("kalvane\\src\\renderer_context", __LINE__, "create_render_context", 1);
    }
    return create(rdram, window, developer_mode);
}

std::string get_graphics_api_name(GraphicsApi api) {
    // A registered callback replaces the built-in names entirely.
    if (const auto name = renderer_callbacks().get_graphics_api_name) return name(api);
    switch (api) {
    case GraphicsApi::Auto: return "Auto";
    case GraphicsApi::D3D12: return "D3D12";
    case GraphicsApi::Vulkan: return "Vulkan";
    case GraphicsApi::Metal: return "Metal";
    }
    // Reached for a value outside the four named enumerators.
    return "[Unknown graphics API]";
}

GraphicsConfig get_graphics_config() {
    std::lock_guard lock(g_config_mutex);
    return g_config;
}

void set_graphics_config(const GraphicsConfig& config) {
    std::lock_guard lock(g_config_mutex);
    // Copied field by field, so a new field must be added here as well as in operator==, or its
    // changes are lost.
    g_config.developer_mode = config.developer_mode;
    g_config.res_option = config.res_option;
    g_config.wm_option = config.wm_option;
    g_config.hr_option = config.hr_option;
    g_config.api_option = config.api_option;
    g_config.ar_option = config.ar_option;
    g_config.msaa_option = config.msaa_option;
    g_config.rr_option = config.rr_option;
    g_config.hpfb_option = config.hpfb_option;
    g_config.rr_manual_value = config.rr_manual_value;
    g_config.ds_option = config.ds_option;
    // Posted under the mutex, so configurations reach the Gfx Thread in the order they were set.
    kalvane::gfx_action_queue().post(kalvane::UpdateConfigAction{});
}

} // namespace kalvane::renderer
