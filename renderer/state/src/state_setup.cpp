// The State's GPU side, made when the application binds its services and again after a device
// change. Each object is replaced only once its successor exists.
#include "lumo/framebuffer_renderer.h"
#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/shader_library.h"
#include "lumo/state.h"
#include "lumo/user_configuration.h"
#include "lumo/workload_queue.h"

namespace Lumo {

namespace {

// log2 of a sample count the pipelines support; -1 for any other count.
int32_t sampleCountLog2(uint32_t samples) {
    switch (samples) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
    }
}

} // namespace

void State::setup(const ExternalContext& context) {
    ext = context;
    framebufferWorker = ext.framebufferWorker;
    if (ext.device != nullptr) {
        drawDescriptorSets = std::make_unique<DrawDescriptorSets>(*ext.device);
        if (ext.framebufferWorker != nullptr && ext.shaderLibrary != nullptr) {
            framebufferRenderer = {new FramebufferRenderer(ext.framebufferWorker, ext.shaderLibrary),
                                   [](FramebufferRenderer* renderer) { delete renderer; }};
        }
        framebufferCache = std::make_unique<RenderFramebufferCache>();
        const uint32_t samples = ext.userConfiguration != nullptr ? ext.userConfiguration->msaaSampleCount() : 1;
        const ostrel::RenderMultisampling multisampling =
            createMultisampling(samples, ext.device->getCapabilities().sampleLocations);
        renderTargetManager.setMultisampling(multisampling);
        renderTargetManager.setUsesHDR(ext.shaderLibrary != nullptr && ext.shaderLibrary->usesHDR);
        if (const int32_t shift = sampleCountLog2(multisampling.sampleCount); shift >= 0) {
            multisamplingLog2 = static_cast<uint32_t>(shift);
        }
    }
    // Recording goes into the queue's workload at its write cursor from now on.
    if (ext.workloadQueue != nullptr) {
        Workload* current = &ext.workloadQueue->workload(ext.workloadQueue->writeCursorValue());
        if (workload != current) {
            workload = current;
            workload->resetForReuse(workload->frameToken);
        }
    }
}

} // namespace Lumo
