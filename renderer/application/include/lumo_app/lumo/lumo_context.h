// The renderer as the runtime sees it: the runtime's graphics thread creates one context, then
// calls it for every graphics task, retrace, settings change and at shutdown. The context owns the
// Application, turns the frontend's graphics settings into the renderer's user configuration,
// forwards the display's refresh rate to the settings page, and applies the texture-pack requests
// that other threads queue.
//
// The UI, the settings page and the mod system reach the context through `ContextHooks`,
// registered once before the renderer starts; an empty hook does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kalvane/callbacks.h"
#include "kalvane/renderer_context.h"
#include "lumo/application.h"
#include "lumo/context_configuration.h"

namespace quarnui::renderer {

// The state of a mod's texture-pack switch option, as the mod system reports it.
struct TexturePackSwitch {
    ModOptionType type = ModOptionType::Other;
    size_t enumValueCount = 0;
    // A Bool's value, or an Enum's value index.
    uint32_t value = 0;
};

struct ContextHooks {
    // The UI's render hooks go into the renderer's registry (Lumo::setRenderHooks).
    std::function<void()> setRenderHooks;
    // The settings page: whether sample locations exist, and the display's refresh rate (never 0).
    std::function<void(bool)> updateMsaaSupport;
    std::function<void(uint32_t)> updateRefreshRateDescription;
    // The error box of the UI.
    std::function<void(const std::string&)> messageBox;
    // The mod system: a mod's file (empty when unknown) and its texture-pack switch option
    // (none when the mod has no such option).
    std::function<std::string(const std::string& modId)> modFilename;
    std::function<std::optional<TexturePackSwitch>(const std::string& modId)> texturePackSwitch;
    // The settings and the VI registers; empty: the runtime's own.
    std::function<kalvane::renderer::GraphicsConfig()> graphicsConfig;
    std::function<uint32_t*()> viRegisters;
    // What the Application is made with (factories, clock, processors).
    Lumo::ApplicationServices application;
    // Where the texture-pack changes go; empty: the Application's texture cache.
    std::function<void(const std::vector<TexturePackActions::Directory>&)> loadReplacementDirectories;
    std::function<void()> clearReplacements;
};

// Replaces the hooks the next contexts are made with.
void set_context_hooks(ContextHooks hooks);

class LumoContext final : public kalvane::renderer::RendererContext {
public:
    // `presentationMode`: 0 console, 1 skip buffering, 2 present early.
    LumoContext(uint8_t* rdram, const kalvane::WindowHandle& window, uint32_t presentationMode, bool developerMode);
    ~LumoContext() override;

    bool valid() override { return app != nullptr; }
    kalvane::renderer::SetupResult get_setup_result() const override { return setupResult; }
    kalvane::renderer::GraphicsApi get_chosen_api() const override { return chosenApi; }
    bool update_config(const kalvane::renderer::GraphicsConfig& oldConfig,
                       const kalvane::renderer::GraphicsConfig& newConfig) override;
    void enable_instant_present() override;
    void send_dl(const kalvane::OSTask* task) override;
    void send_dummy_workload(uint32_t framebuffer) override { dummyWorkload(framebuffer); }
    void update_screen() override;
    void shutdown() override;
    uint32_t get_display_framerate() const override;
    float get_resolution_scale() const override;
    void prepare_for_game() override {}

    // The dummy frame: a 320 x 240 fill of the 16-bit colour image at `address`; the
    // milliseconds its interpretation took.
    double dummyWorkload(uint32_t address);
    Lumo::Application* application() const { return app.get(); }
    uint32_t lastRefreshRate() const { return refreshRate.last(); }

private:
    void drainTexturePacks();

    // The hooks as they were when the context was made.
    ContextHooks hooks;
    kalvane::renderer::SetupResult setupResult = kalvane::renderer::SetupResult::Success;
    kalvane::renderer::GraphicsApi chosenApi = kalvane::renderer::GraphicsApi::Auto;
    std::unique_ptr<Lumo::Application> app;
    RefreshRateForwarder refreshRate;
};

std::unique_ptr<kalvane::renderer::RendererContext> create_render_context(uint8_t* rdram,
                                                                          const kalvane::WindowHandle& window,
                                                                          uint32_t presentationMode,
                                                                          bool developerMode);
void set_render_to_ram(bool enabled);
// 0 none, 1 2x, 2 4x, 3 8x, as measured at the last successful creation.
uint32_t get_max_msaa_level();

// Texture-pack requests; callable from any thread, applied at the next graphics task.
void enable_texture_pack(const std::string& modId);
void disable_texture_pack(const std::string& modId);
void secondary_enable_texture_pack(const std::string& modId);
void secondary_disable_texture_pack(const std::string& modId);
void trigger_texture_pack_update();
// The enabled packs as the graphics thread last applied them.
std::set<std::string> enabled_texture_packs();

// Whether the option is a mod's texture-pack switch; a misshapen one is reported through the
// message-box hook when `showErrors` is set.
bool is_texture_pack_enable_option(const std::string& optionId, ModOptionType type, size_t enumValueCount,
                                   bool showErrors);

// The maximum antialiasing level for sample counts common to the colour and the depth format.
uint32_t maxMsaaLevel(bool sampleLocations, ostrel::RenderSampleCounts colorCounts,
                      ostrel::RenderSampleCounts depthCounts);

} // namespace quarnui::renderer
