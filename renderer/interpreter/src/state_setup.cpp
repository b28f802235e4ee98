// The State's GPU side, made when the application binds its services and again after a device
// change. Each object is replaced only once its successor exists.
#include "lumo/framebuffer_renderer.h"
#include "lumo/shader_library.h"
#include "lumo/state.h"
#include "lumo/user_configuration.h"
#include "lumo/workload_ring.h"

namespace Lumo {

void State::setup(const ExternalContext& context) {
    ext = context;
    framebufferWorker = ext.framebufferWorker;
    // The worker's list stays open between the frame state's uses: each one records into it and
    // then runs it (`executeAndWait` begins it again).
    if (framebufferWorker != nullptr) {
        if (ostrel::RenderCommandList* list = framebufferWorker->workerCommandList()) list->begin();
    }
    if (ext.device != nullptr) {
        drawDescriptorSets = std::make_unique<DrawDescriptorSets>(*ext.device);
        if (ext.framebufferWorker != nullptr && ext.shaderLibrary != nullptr) {
            framebufferRenderer = {new FramebufferRenderer(ext.framebufferWorker, ext.shaderLibrary),
                                   [](FramebufferRenderer* renderer) { delete renderer; }};
        }
        framebufferCache = std::make_unique<RenderFramebufferCache>();
        // Targets of an earlier device go with it; new ones take the configured sample count.
        const uint32_t samples = ext.userConfiguration != nullptr ? ext.userConfiguration->msaaSampleCount() : 1;
        updateMultisampling(samples, ext.device->getCapabilities().sampleLocations);
        renderTargetManager.setUsesHDR(ext.shaderLibrary != nullptr && ext.shaderLibrary->usesHDR);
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
