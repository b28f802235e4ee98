/*
 * Drives one Lumo::Application on behalf of the game host. The constructor describes the console's
 * memory and registers, applies the graphics settings, runs set-up and stores its outcome; if
 * set-up fails there is no Application, and the later calls turn into no-ops or return defaults.
 * Hooks and texture pack requests are process-wide: the free functions only queue pack requests,
 * and the next send_dl carries them out before it runs its display list. A context copies the
 * hooks when it is built, so hooks set afterwards reach only later contexts and the free
 * functions.
 */
#include "lumo/lumo_context.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "kalvane/error_handling.h"
#include "kalvane/vi.h"
#include "lumo/display_list_interpreter.h"
#include "lumo/rdp.h"
#include "lumo/render_target.h"
#include "lumo/rsp.h"
#include "lumo/texture_cache.h"
#include "quarn/config_path.h"

namespace quarnui::renderer {

using UC = Lumo::UserConfiguration;

namespace {

// A function-local static is built on first use, so hooks can be set even while other static
// objects are still being initialised.
std::mutex& hooksMutex() {
    static std::mutex mutex;
    return mutex;
}

ContextHooks& hooksStorage() {
    static ContextHooks hooks;
    return hooks;
}

// Returns a copy, so the mutex is free again before a hook is called; a hook may then call
// set_context_hooks without deadlock.
ContextHooks currentHooks() {
    std::lock_guard lock(hooksMutex());
    return hooksStorage();
}

TexturePackActions& texturePackActions() {
    static TexturePackActions actions;
    return actions;
}

std::atomic<bool> renderToRamDefault{true};
// Stays 0 until a context has been set up successfully; get_max_msaa_level reads it from outside
// the context.
std::atomic<uint32_t> maxMsaaLevelMeasured{0};

// The host's registers that nothing else reads: the renderer keeps them for the console's
// completeness, one set per process.
struct HostRegisters {
    uint8_t header[64] = {};
    uint8_t dmem[4096] = {};
    uint8_t imem[4096] = {};
    uint32_t miInterrupt = 0;
    uint32_t dp[8] = {};
};
// The Application receives raw pointers into this object, so it is static and stays at one address
// while contexts come and go.
HostRegisters& hostRegisters() {
    static HostRegisters registers;
    return registers;
}

void noInterrupts() {}

uint32_t threadIdValue(std::thread::id id) { return uint32_t(std::hash<std::thread::id>{}(id)); }

} // namespace

void set_context_hooks(ContextHooks hooks) {
    std::lock_guard lock(hooksMutex());
    hooksStorage() = std::move(hooks);
}

// Counts the steps 2, 4 and 8 that colour and depth both support, stopping at the first gap.
// Colour with 2, 4 and 8 but depth with only 2 and 4 gives level 2; without programmable sample
// locations the level is 0 whatever the counts are.
uint32_t maxMsaaLevel(bool sampleLocations, ostrel::RenderSampleCounts colorCounts,
                      ostrel::RenderSampleCounts depthCounts) {
    if (!sampleLocations) return 0;
    const ostrel::RenderSampleCounts common = colorCounts & depthCounts;
    uint32_t level = 0;
    for (const ostrel::RenderSampleCounts count :
         {ostrel::RenderSampleCount::COUNT_2, ostrel::RenderSampleCount::COUNT_4, ostrel::RenderSampleCount::COUNT_8}) {
        if ((common & count) == 0) break;
        ++level;
    }
    return level;
}

// The order matters: hooks, core, settings, set-up, then the steps that need a live device. The
// refresh rate callback captures this, so it is valid only as long as the context.
LumoContext::LumoContext(uint8_t* rdram, const kalvane::WindowHandle& window, uint32_t presentationMode,
                         bool developerMode)
    : hooks(currentHooks()), refreshRate([this](uint32_t rate) {
          if (hooks.updateRefreshRateDescription) hooks.updateRefreshRateDescription(rate);
      }) {
    // Runs before the Application exists, so whatever the hook registers is in place by the time
    // of set-up.
    if (hooks.setRenderHooks) hooks.setRenderHooks();

    HostRegisters& registers = hostRegisters();
    Lumo::Application::Core core;
    core.window = window.window;
    core.headerBuffer = registers.header;
    core.rdram = rdram;
    core.dmem = registers.dmem;
    core.imem = registers.imem;
    core.miInterrupt = &registers.miInterrupt;
    for (size_t i = 0; i < core.dpRegisters.size(); i++) core.dpRegisters[i] = &registers.dp[i];
    uint32_t* vi = hooks.viRegisters ? hooks.viRegisters() : kalvane::get_vi_registers();
    // A null register block gives null entries rather than small offsets from null that would look
    // like valid pointers.
    for (size_t i = 0; i < core.viRegisters.size(); i++) core.viRegisters[i] = vi != nullptr ? vi + i : nullptr;
    core.checkInterrupts = noInterrupts;

    Lumo::ApplicationConfiguration configuration;
    // What the renderer writes (the inspector's layout) lies in the program's data folder, where
    // everything the program writes goes; none when the program has no data folder.
    configuration.appId = "lumo";
    configuration.appDataPath = quarn::get_config_path();
    configuration.detectDataPath = false;
    // Settings come from the graphics configuration applied below, not from a file of the
    // renderer's own.
    configuration.useConfigurationFile = false;
    app = std::make_unique<Lumo::Application>(core, configuration, hooks.application);

    // Read once here, so set_render_to_ram has to be called before the context is created to
    // affect it.
    app->emulatorConfig.framebufferRenderToRAM = renderToRamDefault.load();

    const kalvane::renderer::GraphicsConfig config =
        hooks.graphicsConfig ? hooks.graphicsConfig() : kalvane::renderer::get_graphics_config();
    applyGraphicsConfig(config, app->userConfig);
    // Written after the configuration is applied, so the constructor's argument has the last word.
    app->userConfig.developerMode = developerMode;
    app->enhancementConfig.f3dexForceBranch = 1;
    app->enhancementConfig.texturesScaleLOD = 1;
    app->enhancementConfig.presentationMode = Lumo::EnhancementConfiguration::PresentationMode(presentationMode);
    // This is only the requested API; set-up may settle on another, which is why chosenApi is
    // taken from chosenGraphicsAPI afterwards.
    app->userConfig.graphicsAPI = graphicsApiFromOption(config.api_option);

    const Lumo::SetupResult result = app->setup(threadIdValue(window.thread_id));
    // The result is converted to the runtime's enum by number further down, so a value above 4,
    // which that conversion does not expect, ends the program here.
    if (int32_t(result) > 4) {
        kalvane::fatal_exit(kalvane::FatalStream::standard_error, kalvane::ExitKind::normal, 1,
                            "Unhandled `Lumo::Application::SetupResult` ?\n");
    }
    if (int32_t(app->chosenGraphicsAPI) > 3) {
        kalvane::fatal_exit(kalvane::FatalStream::standard_error, kalvane::ExitKind::normal, 1,
                            "Unhandled `Lumo::UserConfiguration::GraphicsAPI` ?\n");
    }
    setupResult = kalvane::renderer::SetupResult(int32_t(result));
    chosenApi = runtimeGraphicsApi(app->chosenGraphicsAPI);
    if (result != Lumo::SetupResult::Success) {
        // The result and the API are stored first, so the caller can still read why set-up failed.
        // From here on a null app marks the context as unusable.
        app.reset();
        return;
    }

    if (config.wm_option == 1) app->setFullScreen(true);
    ostrel::RenderDevice& device = *app->renderDevice();
    const bool sampleLocations = device.getCapabilities().sampleLocations;
    // Needs the device made by set-up. The level must hold for the colour format and the depth
    // format together, as a render target uses both at the same sample count.
    maxMsaaLevelMeasured =
        maxMsaaLevel(sampleLocations, device.getSampleCountsSupported(ostrel::RenderFormat::R8G8B8A8_UNORM),
                     device.getSampleCountsSupported(Lumo::RenderTarget::depthBufferFormat()));
    if (hooks.updateMsaaSupport) hooks.updateMsaaSupport(sampleLocations);
}

// The Application ends itself when it still holds a device, so no renderer thread outlives the
// objects it uses.
LumoContext::~LumoContext() = default;

// Returns whether anything differs, even when there is no Application to apply it to. The new
// values are written to userConfig before updateUserConfig and updateMultisampling, which would
// otherwise work from the old ones.
bool LumoContext::update_config(const kalvane::renderer::GraphicsConfig& oldConfig,
                                const kalvane::renderer::GraphicsConfig& newConfig) {
    const ConfigChange change = compareGraphicsConfig(oldConfig, newConfig);
    if (!change.changed) return false;
    if (!app) return true;
    if (change.fullScreenChanged) app->setFullScreen(change.fullScreen);
    applyGraphicsConfig(newConfig, app->userConfig);
    // Set at creation from its own argument; a change on the settings page applies at once.
    app->userConfig.developerMode = newConfig.developer_mode;
    app->updateUserConfig(change.discardFramebuffers);
    if (change.multisamplingChanged) app->updateMultisampling();
    return true;
}

// Replaces the presentation mode given to the constructor.
void LumoContext::enable_instant_present() {
    if (!app) return;
    app->enhancementConfig.presentationMode = Lumo::EnhancementConfiguration::PresentationMode::PresentEarly;
    app->updateEnhancementConfig();
}

// Builds the actions the queued requests need and runs the queue against them. A hook takes
// precedence over the Application's texture cache; with neither, the action stays empty. The
// lambdas hold the cache as a raw pointer, so the target must not outlive the Application.
void LumoContext::drainTexturePacks() {
    TexturePackActions::Target target;
    target.modFilename = hooks.modFilename;
    Lumo::TextureCache* cache = app ? app->textures() : nullptr;
    if (hooks.loadReplacementDirectories) {
        target.loadReplacementDirectories = hooks.loadReplacementDirectories;
    } else if (cache != nullptr) {
        target.loadReplacementDirectories = [cache](const std::vector<TexturePackActions::Directory>& directories) {
            std::vector<Lumo::ReplacementDirectory> sources;
            for (const auto& directory : directories) sources.push_back({directory.path, ""});
            // A pack that fails to load leaves the game on its own textures.
            cache->loadReplacementDirectories(sources);
        };
    }
    if (hooks.clearReplacements) {
        target.clearReplacements = hooks.clearReplacements;
    } else if (cache != nullptr) {
        target.clearReplacements = [cache] { cache->clearReplacements(); };
    }
    texturePackActions().drain(target);
}

// Pack requests are drained before the checks, so they are handled even when there is no
// Application or no task.
void LumoContext::send_dl(const kalvane::OSTask* task) {
    drainTexturePacks();
    if (!app || task == nullptr) return;
    Lumo::State* state = app->frameState();
    Lumo::DisplayListInterpreter* interpreter = app->interpreter();
    if (state == nullptr || interpreter == nullptr) return;
    state->rsp->reset();
    // The mask keeps the low 26 bits, turning a console address into an offset in RDRAM:
    // 0x80123450 becomes 0x00123450. The same is done for the display list address below.
    interpreter->loadUCodeGBI(task->ucode & 0x3FFFFFF, task->ucode_data & 0x3FFFFFF, true);
    app->processDisplayLists(state->rdram, task->data_ptr & 0x3FFFFFF, 0, true);
}

// Draws one filled rectangle into the given address and returns the time the profile measured, or
// 0.0 when there is no frame state to draw with.
double LumoContext::dummyWorkload(uint32_t address) {
    if (!app || app->frameState() == nullptr) return 0.0;
    Lumo::State& state = *app->frameState();
    state.startDisplayListProfile();
    state.rdp->setColorImage(0, 2, 320, address);
    state.rdp->setOtherMode(0x00382C30, 0);
    // RDP rectangle coordinates are in quarter pixels, so 1280 by 960 covers 320 by 240 pixels,
    // matching the image width of 320 set above.
    state.rdp->fillRect(0, 0, 1280, 960);
    // Drawn before a game into memory the game owns once it starts: never copied back into it.
    state.submitFrameWorkload(false);
    return state.endDisplayListProfile();
}

// The rate is handed to refreshRate before the update; its callback from the constructor is what
// reaches the host's hook.
void LumoContext::update_screen() {
    if (!app) return;
    refreshRate.update(get_display_framerate());
    app->updateScreen();
}

// Ends the Application but keeps the object, which is released only with the context.
void LumoContext::shutdown() {
    if (app) app->end();
}

// Returns 0 while no rate can be known. The lock is needed because the present thread changes swap
// chain values while the host reads them.
uint32_t LumoContext::get_display_framerate() const {
    Lumo::SharedResources* shared = app ? app->shared() : nullptr;
    if (shared == nullptr) return 0;
    std::lock_guard lock(shared->configurationMutex);
    return shared->swapChainRate;
}

// The height is copied under the lock and the scale computed after it is released; a height of 0
// stands for no shared resources. Without an Application the scale is 1.
float LumoContext::get_resolution_scale() const {
    if (!app) return 1.0f;
    uint32_t height = 0;
    if (Lumo::SharedResources* shared = app->shared()) {
        std::lock_guard lock(shared->configurationMutex);
        height = shared->swapChainHeight;
    }
    return resolutionScale(app->userConfig, height);
}

std::unique_ptr<kalvane::renderer::RendererContext> create_render_context(uint8_t* rdram,
                                                                          const kalvane::WindowHandle& window,
                                                                          uint32_t presentationMode,
                                                                          bool developerMode) {
    return std::make_unique<LumoContext>(rdram, window, presentationMode, developerMode);
}

void set_render_to_ram(bool enabled) { renderToRamDefault = enabled; }
uint32_t get_max_msaa_level() { return maxMsaaLevelMeasured; }

// A Bool option, or an Enum with exactly two values, counts as the pack's own switch. An Enum of
// two with value 1 queues the pack as switched on, with value 0 as switched off; an Enum of three
// counts as no switch at all.
void enable_texture_pack(const std::string& modId) {
    const ContextHooks hooks = currentHooks();
    std::optional<TexturePackSwitch> option;
    if (hooks.texturePackSwitch) option = hooks.texturePackSwitch(modId);
    const bool hasSwitch = option && (option->type == ModOptionType::Bool ||
                                      (option->type == ModOptionType::Enum && option->enumValueCount == 2));
    texturePackActions().enable(modId, hasSwitch, hasSwitch && option->value != 0);
}

// Like the other pack functions, this only queues the request, so it needs no context and the
// change shows no earlier than the next send_dl.
void disable_texture_pack(const std::string& modId) {
    texturePackActions().push(TexturePackActions::Kind::Disable, modId);
}
void secondary_enable_texture_pack(const std::string& modId) {
    texturePackActions().push(TexturePackActions::Kind::SecondaryEnable, modId);
}
void secondary_disable_texture_pack(const std::string& modId) {
    texturePackActions().push(TexturePackActions::Kind::SecondaryDisable, modId);
}
void trigger_texture_pack_update() { texturePackActions().push(TexturePackActions::Kind::Update); }

std::set<std::string> enabled_texture_packs() { return texturePackActions().enabledPacks(); }

// With showErrors off, the report function stays empty. With it on, the message box hook is looked
// up at the moment of the report, so a hook set later is still found.
bool is_texture_pack_enable_option(const std::string& optionId, ModOptionType type, size_t enumValueCount,
                                   bool showErrors) {
    std::function<void(const std::string&)> report;
    if (showErrors) {
        report = [](const std::string& text) {
            if (auto box = currentHooks().messageBox) box(text);
        };
    }
    return isTexturePackEnableOption(optionId, type, enumValueCount, report);
}

} // namespace quarnui::renderer
