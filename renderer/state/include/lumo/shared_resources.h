// What the workload thread, the present thread and the application's configuration paths share:
// the configuration copy and swap-chain figures under one mutex, the flags that travel between
// them, the generated-frame sets, and what the workload thread leaves for the present thread's
// choice of the image to show. The render targets these threads also share are reached through
// `resetRenderTargets`, which their owner supplies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "lumo/generated_frames.h"
#include "lumo/lock_order.h"
#include "lumo/framebuffer_manager.h"
#include "lumo/render_target.h"
#include "lumo/renderer_configuration.h"
#include "lumo/user_configuration.h"

namespace Lumo {

struct SharedResources {
    // Guards every field up to the generated-frame sets.
    ConfigurationMutex configurationMutex;
    UserConfiguration userConfiguration;
    bool userConfigurationChanged = false;
    bool userConfigurationApplied = false;
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    bool swapChainSizeChanged = false;
    uint32_t swapChainRate = 0;
    uint32_t rateCap = 0;
    bool discardFramebuffers = false;
    bool emulatorFlags[2] = {false, false};
    float2 resolutionScale{1.0f, 1.0f};
    uint32_t targetRate = 0;
    uint32_t gameFrameRate = 0;
    // The Application's in-memory records, as it last pushed them.
    EnhancementConfiguration enhancementConfiguration;
    EmulatorConfiguration emulatorConfiguration;

    GeneratedFrameSets frameSets;
    // The render targets a workload's generated frames are drawn into; they only grow, under
    // `frameSets.mutex`.
    std::vector<std::unique_ptr<RenderTarget>> generatedTargets;

    // Held across every use of the shared render targets and framebuffers.
    std::mutex renderTargetMutex;
    // Under `renderTargetMutex`: the colour addresses of the last workload's pairs that can be
    // presented, from its last pair to its first.
    std::vector<uint32_t> workloadFramebufferAddresses;
    // Under `renderTargetMutex`: the framebuffer the last workload displays (0: none found).
    uint32_t designatedAddress = 0;
    // Under `renderTargetMutex`: a record of every colour and depth image the workload thread drew,
    // with its width and pixel size as drawn, for the present thread's choice of the image to show
    // (its presented marks live here). The frame state keeps its own manager on its thread.
    FramebufferManager framebufferManager;
    // Clears the framebuffer cache, destroys every render target and generated-frame target and
    // resets the framebuffer manager. Called under `renderTargetMutex`; empty until the owner of
    // those objects registers it.
    std::function<void()> resetRenderTargets;

    // The swap-chain rate the pacing and the Display refresh rate use.
    void setSwapChainRate(uint32_t rate) {
        std::lock_guard lock(configurationMutex);
        swapChainRate = rate;
    }
};

} // namespace Lumo
