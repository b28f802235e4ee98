// The generated-frame sets of a workload, shared by the workload thread (which fills them) and the
// present thread (which counts what it showed), under their own mutex.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Lumo {

// One of the two sets of generated (interpolated) output frames of a workload: the workload thread
// fills the current one, the present thread counts the frames it showed.
struct GeneratedFrameSet {
    uint32_t presented = 0;
    uint32_t queued = 0;
    uint32_t total = 0;
    bool skipRest = false;
    bool done = false;
};

struct GeneratedFrameSets {
    GeneratedFrameSet sets[2];
    uint32_t current = 0;
    std::mutex mutex;
    std::condition_variable condition;

    GeneratedFrameSet& currentSet() { return sets[current]; }
    GeneratedFrameSet& previousSet() { return sets[current ^ 1u]; }
};

} // namespace Lumo
