// Stopping the renderer's threads. The workload thread waits on the present queue and the present
// thread on the workload queue, so neither queue may be destroyed while the other's thread can
// still be inside one of its waits: both are told to stop first, then both are joined, and only
// then may either be destroyed (at shutdown and at every device-loss rebuild).
#pragma once

#include "lumo/present_queue.h"
#include "lumo/workload_queue.h"

namespace Lumo {

inline void stopRendererThreads(WorkloadQueue& workloadQueue, PresentQueue& presentQueue) {
    workloadQueue.requestStop();
    presentQueue.requestStop();
    workloadQueue.join();
    presentQueue.join();
}

} // namespace Lumo
