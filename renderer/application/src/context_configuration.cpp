/*
 * Translates numeric graphics options into the renderer's user configuration and works out which
 * follow-up steps a change of options requires. Texture packs take a separate path: callers queue
 * actions, and `drain` later applies them to two sets of mod ids, then hands the resulting list of
 * directories to the target or clears the replacements when none remain. The queue separates the
 * callers from the work of loading, which happens inside `drain`.
 */
#include "lumo/context_configuration.h"

#include <algorithm>

#include <concurrentqueue/concurrentqueue.h>

namespace quarnui::renderer {

using UC = Lumo::UserConfiguration;

void applyGraphicsConfig(const kalvane::renderer::GraphicsConfig& config, UC& user) {
    // Zero and negative values count as 1, so neither multiplier below can become zero.
    const int32_t downsampling = std::max(config.ds_option, 1);
    switch (config.res_option) {
    case 0:
        user.resolution = UC::Resolution::Manual;
        // Both multipliers grow together, which keeps their ratio fixed: a `ds_option` of 2 gives
        // 2.0 and 2 here, ratio 1, and 4.0 and 2 in the next case, ratio 2.
        user.resolutionMultiplier = double(downsampling);
        user.downsampleMultiplier = downsampling;
        break;
    case 1:
        user.resolution = UC::Resolution::Manual;
        user.resolutionMultiplier = 2.0 * double(downsampling);
        user.downsampleMultiplier = downsampling;
        break;
    default:
        user.resolution = UC::Resolution::WindowIntegerScale;
        user.downsampleMultiplier = 1;
        break;
    }
    switch (config.hr_option) {
    case 1:
        user.extAspectRatio = UC::AspectRatio::Manual;
        user.extAspectTarget = 16.0 / 9.0;
        break;
    case 2: user.extAspectRatio = UC::AspectRatio::Expand; break;
    default: user.extAspectRatio = UC::AspectRatio::Original; break;
    }
    // These casts accept any integer, so the fields may hold values outside their enumerators
    // until `validate` has run; nothing should switch on them before that.
    user.aspectRatio = UC::AspectRatio(config.ar_option);
    user.antialiasing = UC::Antialiasing(config.msaa_option);
    user.refreshRate = UC::RefreshRate(config.rr_option);
    user.refreshRateTarget = config.rr_manual_value;
    switch (config.hpfb_option) {
    case 1: user.internalColorFormat = UC::InternalColorFormat::High; break;
    case 2: user.internalColorFormat = UC::InternalColorFormat::Standard; break;
    default: user.internalColorFormat = UC::InternalColorFormat::Automatic; break;
    }
    user.displayBuffering = 1;

    // The options arrive as any 32-bit values: clamp them as a stored configuration is clamped,
    // but keep the API, which is not the options' to change here.
    const UC::GraphicsAPI api = user.graphicsAPI;
    user.validate();
    user.graphicsAPI = api;
}

// Options count from 1 and the enumerators from 0, so option 1 becomes enumerator value 0 and
// option 3 becomes 2. Anything else, such as 0, 4 or a negative number, selects Automatic.
UC::GraphicsAPI graphicsApiFromOption(int32_t option) {
    if (option >= 1 && option <= 3) return UC::GraphicsAPI(option - 1);
    return UC::GraphicsAPI::Automatic;
}

kalvane::renderer::GraphicsApi runtimeGraphicsApi(UC::GraphicsAPI api) {
    switch (api) {
    case UC::GraphicsAPI::D3D12: return kalvane::renderer::GraphicsApi::D3D12;
    case UC::GraphicsAPI::Vulkan: return kalvane::renderer::GraphicsApi::Vulkan;
    case UC::GraphicsAPI::Metal: return kalvane::renderer::GraphicsApi::Metal;
    default: return kalvane::renderer::GraphicsApi::Auto;
    }
}

// Equal configurations return the default `ConfigChange`. An option added to the struct must also
// join the comparison below, or a change to it alone goes unreported.
ConfigChange compareGraphicsConfig(const kalvane::renderer::GraphicsConfig& before,
                                   const kalvane::renderer::GraphicsConfig& after) {
    ConfigChange change;
    const bool same = before.developer_mode == after.developer_mode && before.res_option == after.res_option &&
                      before.wm_option == after.wm_option && before.hr_option == after.hr_option &&
                      before.api_option == after.api_option && before.ar_option == after.ar_option &&
                      before.msaa_option == after.msaa_option && before.rr_option == after.rr_option &&
                      before.hpfb_option == after.hpfb_option && before.rr_manual_value == after.rr_manual_value &&
                      before.ds_option == after.ds_option;
    if (same) return change;
    change.changed = true;
    change.fullScreenChanged = before.wm_option != after.wm_option;
    // Describes the new state even if the window mode stayed the same, so `fullScreenChanged`
    // tells whether there is anything to switch.
    change.fullScreen = after.wm_option == 1;
    change.multisamplingChanged = before.msaa_option != after.msaa_option;
    change.discardFramebuffers = before.res_option != after.res_option || before.ar_option != after.ar_option ||
                                 before.ds_option != after.ds_option || change.multisamplingChanged;
    return change;
}

float resolutionScale(const UC& user, uint32_t swapChainHeight) {
    switch (user.resolution) {
    case UC::Resolution::Manual: return float(user.resolutionMultiplier);
    case UC::Resolution::WindowIntegerScale:
        if (swapChainHeight == 0) return 1.0f;
        // Rounds up to whole multiples of 240 lines: a height of 1080 gives 1319 / 240 = 5, while
        // 720 gives 959 / 240 = 3.
        return float(std::max<uint32_t>(1, (swapChainHeight + 239) / 240));
    default: return 1.0f;
    }
}

// A rate of 0 is remembered but not forwarded. The sequence 60, 60 forwards once, but 60, 0, 60
// forwards twice, because the 0 in between makes the second 60 a change.
void RefreshRateForwarder::update(uint32_t rate) {
    if (rate == lastRate) return;
    lastRate = rate;
    if (rate != 0 && forward) forward(rate);
}

// Errors are reported for options that carry the special id but have an unsuitable type; other ids
// are turned down silently. A two-value enum serves as a switch just as a bool does.
bool isTexturePackEnableOption(const std::string& optionId, ModOptionType type, size_t enumValueCount,
                               const std::function<void(const std::string&)>& reportError) {
    if (optionId != TexturePackOptionId) return false;
    if (type == ModOptionType::Bool) return true;
    const std::string prefix = "Mod has the special config option id for enabling an HD texture pack (\"" + optionId +
                               "\"), but the config option ";
    if (type == ModOptionType::Enum) {
        if (enumValueCount == 2) return true;
        if (reportError) reportError(prefix + "doesn't have exactly 2 values.");
        return false;
    }
    if (reportError) reportError(prefix + "is not an enum.");
    return false;
}

struct TexturePackActions::Queue {
    struct Action {
        Kind kind = Kind::Update;
        std::string modId;
    };
    // The 1024 is the initial capacity, not a limit.
    moodycamel::ConcurrentQueue<Action> actions{1024};
};

TexturePackActions::TexturePackActions() : queue(new Queue) {}
// `Queue` is complete only in this source, so the delete has to stand here for its destructor to
// run.
TexturePackActions::~TexturePackActions() { delete queue; }

void TexturePackActions::push(Kind kind, const std::string& modId) {
    // `enqueue` allocates when the queue is full; an action is never lost.
    queue->actions.enqueue(Queue::Action{kind, modId});
}

// The two actions change different sets, so the final state does not depend on which of them is
// applied first.
void TexturePackActions::enable(const std::string& modId, bool hasSwitch, bool switchValue) {
    push(Kind::Enable, modId);
    if (hasSwitch) push(switchValue ? Kind::SecondaryEnable : Kind::SecondaryDisable, modId);
}

// However many actions are waiting, they lead to a single load or clear. The two sets are changed
// without a lock, so calls to `drain` must not overlap.
bool TexturePackActions::drain(const Target& target) {
    bool changed = false;
    Queue::Action action;
    while (queue->actions.try_dequeue(action)) {
        changed = true;
        switch (action.kind) {
        case Kind::Enable: enabled.insert(action.modId); break;
        case Kind::Disable: enabled.erase(action.modId); break;
        // The set holds the mods that are switched off, so a mod without a switch counts as on.
        // Disabling a mod does not touch this set: one switched off here stays out of the list
        // after Disable and Enable until SecondaryEnable arrives.
        case Kind::SecondaryEnable: secondaryDisabled.erase(action.modId); break;
        case Kind::SecondaryDisable: secondaryDisabled.insert(action.modId); break;
        // Changes neither set, but `changed` is already true, so the current directories are
        // loaded again.
        case Kind::Update: break;
        }
    }
    if (!changed) return false;

    // std::set keeps the ids in byte-wise order.
    std::vector<Directory> directories;
    for (const std::string& id : enabled) {
        if (secondaryDisabled.count(id) != 0) continue;
        directories.push_back({target.modFilename ? target.modFilename(id) : std::string(), id});
    }
    if (directories.empty()) {
        if (target.clearReplacements) target.clearReplacements();
    } else if (target.loadReplacementDirectories) {
        target.loadReplacementDirectories(directories);
    }
    return true;
}

} // namespace quarnui::renderer
