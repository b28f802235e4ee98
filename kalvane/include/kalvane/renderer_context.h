#pragma once
// The interface through which the OS layer drives a renderer, and the graphics settings it
// passes. The port creates the one context through its renderer callback; only the Gfx Thread
// calls it, from creation to destruction.

#include "kalvane/callbacks.h"
#include "kalvane/rsp_task.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kalvane::renderer {

enum class SetupResult : int {
    Success = 0,
    DynamicLibrariesNotFound = 1,
    InvalidGraphicsAPI = 2,
    GraphicsAPINotFound = 3,
    GraphicsDeviceNotFound = 4,
};

enum class GraphicsApi : int {
    Auto = 0,
    D3D12 = 1,
    Vulkan = 2,
    Metal = 3,
};

// The graphics settings: filled by the frontend from its settings page, read by the renderer
// and the port's patches. A value record; the virtual destructor lets a renderer extend it.
struct GraphicsConfig {
    virtual ~GraphicsConfig() = default;
    bool developer_mode = false;
    std::int32_t res_option = 0;
    std::int32_t wm_option = 0;
    std::int32_t hr_option = 0;
    std::int32_t api_option = 0;
    std::int32_t ar_option = 0;
    std::int32_t msaa_option = 0;
    std::int32_t rr_option = 0;
    std::int32_t hpfb_option = 0;
    std::int32_t rr_manual_value = 0;
    std::int32_t ds_option = 0;

    bool operator==(const GraphicsConfig& other) const;
};

class RendererContext {
public:
    virtual ~RendererContext() = default;
    // Whether the renderer set up; asked once after creation.
    virtual bool valid() = 0;
    // Why it did not; asked once when not valid.
    virtual SetupResult get_setup_result() const = 0;
    virtual GraphicsApi get_chosen_api() const = 0;
    // True when the change was taken; false keeps `old_config` as the baseline of the next
    // comparison.
    virtual bool update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) = 0;
    // For other users of the renderer; the OS layer does not call it.
    virtual void enable_instant_present() = 0;
    // A graphics task (a copy of the record) to run.
    virtual void send_dl(const OSTask* task) = 0;
    // Draw without a game, showing the framebuffer at this game address.
    virtual void send_dummy_workload(std::uint32_t framebuffer) = 0;
    // Present the frame of a retrace; the VI registers (kalvane::get_vi_registers) were updated
    // just before.
    virtual void update_screen() = 0;
    virtual void shutdown() = 0;
    // For other users of the renderer; the OS layer does not call them.
    virtual std::uint32_t get_display_framerate() const = 0;
    virtual float get_resolution_scale() const = 0;
    virtual void prepare_for_game() = 0;
};

// A renderer that sets up and draws nothing: it accepts every task and presents nothing. For a
// program or a test that runs the OS layer before a real renderer exists.
class NullRendererContext final : public RendererContext {
public:
    explicit NullRendererContext(GraphicsApi api = GraphicsApi::Auto) : api_(api) {}
    bool valid() override { return true; }
    SetupResult get_setup_result() const override { return SetupResult::Success; }
    GraphicsApi get_chosen_api() const override { return api_; }
    bool update_config(const GraphicsConfig&, const GraphicsConfig&) override { return true; }
    void enable_instant_present() override {}
    void send_dl(const OSTask*) override {}
    void send_dummy_workload(std::uint32_t) override {}
    void update_screen() override {}
    void shutdown() override {}
    std::uint32_t get_display_framerate() const override { return 60; }
    float get_resolution_scale() const override { return 1.0f; }
    void prepare_for_game() override {}

private:
    GraphicsApi api_;
};

// The port's renderer callback's context. When the callback is missing: "[Error] The mandatory
// render callback `create_render_context` was not registered" through report_error, then the
// fatal exit with status 1.
std::unique_ptr<RendererContext> create_render_context(std::uint8_t* rdram, const WindowHandle& window,
                                                       bool developer_mode);

// The port's API-name callback's result when one is registered, else "Auto", "D3D12",
// "Vulkan", "Metal", or "[Unknown graphics API]".
std::string get_graphics_api_name(GraphicsApi api);

// The current configuration, copied under its mutex.
GraphicsConfig get_graphics_config();
// Copies every field under the mutex and, still holding it, asks the Gfx Thread to apply the
// change.
void set_graphics_config(const GraphicsConfig& config);

} // namespace kalvane::renderer
