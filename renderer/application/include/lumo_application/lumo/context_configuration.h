// How the runtime's graphics settings reach the renderer: the mapping of the frontend's options onto
// the user configuration, the decision what a settings change must rebuild, the resolution scale
// the runtime asks for, and the texture-pack requests that other threads queue for the graphics
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kalvane/renderer_context.h"
#include "lumo/user_configuration.h"

namespace quarnui::renderer {

// Fills the fields the frontend's options decide (the API option is not among them: it counts only
// at creation, through `graphicsApiFromOption`). Option values out of their range take the
// fall-back the mapping gives for "any other".
void applyGraphicsConfig(const kalvane::renderer::GraphicsConfig& config, Lumo::UserConfiguration& user);

// The API option: 1 to 3 are D3D12, Vulkan and Metal; anything else is Automatic.
Lumo::UserConfiguration::GraphicsAPI graphicsApiFromOption(int32_t option);
// The runtime's numbering of a renderer API: Automatic 0, D3D12 1, Vulkan 2, Metal 3.
kalvane::renderer::GraphicsApi runtimeGraphicsApi(Lumo::UserConfiguration::GraphicsAPI api);

struct ConfigChange {
    bool changed = false;           // the runtime takes the new settings as the baseline
    bool fullScreenChanged = false; // switch full screen to `fullScreen`
    bool fullScreen = false;
    bool discardFramebuffers = false;
    bool multisamplingChanged = false;
};

// What an `update_config` from `before` to `after` must do. Equal options (and developer mode)
// change nothing.
ConfigChange compareGraphicsConfig(const kalvane::renderer::GraphicsConfig& before,
                                   const kalvane::renderer::GraphicsConfig& after);

// The scale the runtime reports for the user configuration and the swap-chain height.
float resolutionScale(const Lumo::UserConfiguration& user, uint32_t swapChainHeight);

// The display refresh rate forwarded to the settings page: a changed rate is remembered, and
// forwarded unless it is 0 (unknown).
class RefreshRateForwarder {
public:
    explicit RefreshRateForwarder(std::function<void(uint32_t)> forward) : forward(std::move(forward)) {}
    void update(uint32_t rate);
    uint32_t last() const { return lastRate; }

private:
    std::function<void(uint32_t)> forward;
    uint32_t lastRate = 0;
};

// The special mod option that switches a mod's HD texture pack.
inline constexpr const char* TexturePackOptionId = "_quarn_texture_pack_enabled";

enum class ModOptionType { Bool, Enum, Other };

// Whether the option is the texture-pack switch: a Bool, or an Enum of exactly two values. A
// misshapen one is refused; `reportError` (when given) gets the one line that says why.
bool isTexturePackEnableOption(const std::string& optionId, ModOptionType type, size_t enumValueCount,
                               const std::function<void(const std::string&)>& reportError);

// Texture-pack requests from any thread, applied by the graphics thread at its next graphics task.
class TexturePackActions {
public:
    enum class Kind { Enable, Disable, SecondaryEnable, SecondaryDisable, Update };

    struct Directory {
        std::string path; // the mod's file
        std::string modId;
    };

    struct Target {
        // The mod's file, empty when the mod is unknown.
        std::function<std::string(const std::string& modId)> modFilename;
        std::function<void(const std::vector<Directory>&)> loadReplacementDirectories;
        std::function<void()> clearReplacements;
    };

    TexturePackActions();
    ~TexturePackActions();
    TexturePackActions(const TexturePackActions&) = delete;
    TexturePackActions& operator=(const TexturePackActions&) = delete;

    // Never drops an action: the queue grows when it is full.
    void push(Kind kind, const std::string& modId = {});
    // The enable request of a mod, with its secondary switch when the mod has one: `switchValue`
    // is the option's current state (a Bool's value, or an Enum's value index being non-zero).
    void enable(const std::string& modId, bool hasSwitch, bool switchValue);

    // Applies every queued action; after any, hands the enabled packs (without the secondary ones
    // switched off), sorted by id, to the texture cache, or clears its replacements when none is
    // left. True when anything was applied.
    bool drain(const Target& target);

    const std::set<std::string>& enabledPacks() const { return enabled; }

private:
    struct Queue;
    Queue* queue;
    std::set<std::string> enabled;
    std::set<std::string> secondaryDisabled;
};

} // namespace quarnui::renderer
