// The renderer's own drawing behind the workload and present threads, over the frame state: the
// workload renderer drawing into the State's render targets and framebuffer cache, the swap-chain
// presenter showing those targets, and the screen updates the State hands to the present ring.
// The Application uses them whenever a test did not inject its own.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "lumo/application.h"
#include "lumo/framebuffer_tracking.h"
#include "lumo/present_queue.h"
#include "lumo/workload_queue.h"

namespace Lumo {

// The frame state's framebuffer pairs drawn on the "Workload Graphics" worker. Null without a
// State or a worker.
std::unique_ptr<WorkloadProcessor> createStateWorkloadRenderer(const WorkloadQueueSetup& setup);
// The State's render targets shown in the window's swap chain. Null without a State or a swap
// chain (the present thread then only takes its slots).
std::unique_ptr<PresentBackend> createStatePresentBackend(const PresentQueueSetup& setup);

// The State's screen updates as present slots: each update takes the slot at the write cursor,
// which waits for the workload the update names. Framebuffer operations were run by the State on
// its own worker before the update is queued; the slot carries none. The locks are the present
// queue's framebuffer-operations lock and the shared render-target lock.
class PresentScreenUpdates final : public ScreenUpdateQueue {
public:
    PresentScreenUpdates(PresentQueue& queue, SharedResources& shared) : queue(queue), shared(shared) {}
    std::mutex& framebufferOperationsMutex() override { return queue.operationsMutex(); }
    std::mutex& renderTargetMutex() override { return shared.renderTargetMutex; }
    void queueScreenUpdate(ScreenUpdate&& update) override;
    // Rewrites the last slot once the present thread has shown it and let it go: it is shown
    // again (marked a repeat, so the ring does not release it twice).
    bool repeatLastScreenUpdate(const ScreenReplay& replay) override;

    // How long a repeat waits for the last slot to be shown.
    static constexpr std::chrono::milliseconds RepeatWait{1000};

private:
    PresentQueue& queue;
    SharedResources& shared;
    bool queuedAny = false;
};

// What the State's screen update records its framebuffer operations with on the "Framebuffer
// Graphics" worker.
FramebufferOperationContext stateOperationContext(State& state, CommandWorker* worker, const ShaderLibrary* library);

} // namespace Lumo
