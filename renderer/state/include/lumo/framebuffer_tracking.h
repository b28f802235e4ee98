// What the State's framebuffer tracking and screen update hand around: the record a VI update
// becomes for the present queue (and the queue as the State sees it), the per-workload frame
// record, the render targets prepared for one framebuffer pair, and the combiner's alpha inputs.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "lumo/vi_registers.h"
#include "lumo/workload.h"

namespace Lumo {

class RenderTarget;

// One VI update as the present queue takes it.
struct ScreenUpdate {
    VIRegisters viRegisters;
    // The framebuffer the VI shows, its size as drawn and its pixel size.
    uint32_t displayAddress = 0;
    VISize displaySize;
    uint32_t displaySiz = 0;
    // The shown framebuffer's RDRAM in the console's byte order when no render target was drawn
    // into it this frame (the frame exists only in RAM); empty otherwise.
    std::vector<uint8_t> ramFramebuffer;
    std::vector<FramebufferOperation> framebufferOperations;
    uint64_t presentId = 0;
    // The workload whose GPU work must be finished before the update is shown.
    uint64_t workloadId = 0;
};

// A paused frame shown again: the last update's slot is presented once more under a new present
// id, after the replayed workload (`workloadId`) was drawn, showing `alternateAddress` in place of
// the VI's framebuffer when `useAlternateAddress` is set.
struct ScreenReplay {
    uint64_t presentId = 0;
    uint64_t workloadId = 0;
    int32_t alternateAddress = 0;
    bool useAlternateAddress = false;
};

// The present queue, seen from the screen update. Where both locks are held, the
// framebuffer-operations lock is taken first. Neither is held while an update is handed over: the
// hand-off waits for a free slot, and the present thread takes the render-target lock before it
// frees one.
class ScreenUpdateQueue {
public:
    virtual ~ScreenUpdateQueue() = default;
    // Held while framebuffer operations of a present run, here and on the present thread.
    virtual std::mutex& framebufferOperationsMutex() = 0;
    // Held while the framebuffer manager and the render targets are read or changed, here and on
    // the workload and present threads.
    virtual std::mutex& renderTargetMutex() = 0;
    // Hands the update over; it is shown after workload `update.workloadId`.
    virtual void queueScreenUpdate(ScreenUpdate&& update) = 0;
    // Presents the last update again as `replay` says, once the present thread has shown it and is
    // idle. False, with nothing changed, when there is no update to repeat or the present thread
    // did not show it in time.
    virtual bool repeatLastScreenUpdate(const ScreenReplay& replay) {
        (void)replay;
        return false;
    }
};

// The render-target lock as the display-list thread takes it around the stretches of a frame that
// read or change the framebuffer manager and the render targets. A stretch inside another finds
// the lock held by its own thread and leaves it to the outer one. Without a mutex (a State that
// draws alone) it locks nothing. The workload and present threads lock the mutex itself.
class RenderTargetLock {
public:
    explicit RenderTargetLock(std::mutex* mutex);
    ~RenderTargetLock();
    RenderTargetLock(const RenderTargetLock&) = delete;
    RenderTargetLock& operator=(const RenderTargetLock&) = delete;
    // Lets the lock go for a stretch that waits on another thread (the hand-off to the workload
    // ring), and takes it back. Only the outermost holder lets go; for an inner one both do nothing.
    void release();
    void retake();

private:
    std::mutex* mutex = nullptr; // null when there is none or an outer holder has it
    std::mutex* outer = nullptr; // what this thread held before, given back on release
    bool held = false;
};

// A framebuffer the VI showed recently, stamped with the frame that last drew it.
struct VIFramebufferEntry {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    uint64_t lastFrame = 0;
};
static_assert(sizeof(VIFramebufferEntry) == 24);

// The render targets prepared for one framebuffer pair and the size each must have.
struct PairRenderTargets {
    RenderTarget* color = nullptr;
    RenderTarget* depth = nullptr;
    uint32_t colorWidth = 0, colorHeight = 0;
    uint32_t depthWidth = 0, depthHeight = 0;
    float2 scale{1.0f, 1.0f};
};

// The unified combiner inputs the alpha inputs decode to.
enum class CombinerInput : uint32_t {
    Combined = 0,
    Texel0 = 1,
    Texel1 = 2,
    Primitive = 3,
    Shade = 4,
    Environment = 5,
    LODFraction = 6,
    PrimitiveLODFraction = 7,
    One = 8,
    Zero = 9,
};

// Alpha input `input` (0 A, 1 B, 2 C, 3 D) of combiner cycle `cycle` (0 the first, else the
// second), from the set-combine command's high word (its first) and low word. Any other input
// gives Zero.
CombinerInput decodeAlphaInput(uint32_t highWord, uint32_t lowWord, uint32_t input, uint32_t cycle);
// The same from the combine value as the RDP keeps it: the high word in bits 0-31.
inline CombinerInput decodeAlphaInput(uint64_t combine, uint32_t input, uint32_t cycle) {
    return decodeAlphaInput(static_cast<uint32_t>(combine), static_cast<uint32_t>(combine >> 32), input, cycle);
}

} // namespace Lumo
