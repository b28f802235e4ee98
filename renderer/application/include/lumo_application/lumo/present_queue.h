// The ring of four present slots between the frame state's screen update (which fills one per VI
// update) and the "Lumo Present" thread (which shows them). A slot whose successor is already
// queued is dropped rather than drawn, so presentation catches up at once; the frames a workload
// generated for one slot are shown one after the other, paced. Choosing and drawing the image is
// the backend's: the framebuffer manager, the VI renderer, the UI and the swap chain stand behind
// `PresentBackend`.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "lumo/frame_pacing.h"
#include "lumo/inspector_overlay.h"
#include "lumo/profiling_timer.h"
#include "lumo/ring_cursors.h"
#include "lumo/shared_resources.h"
#include "lumo/vi_registers.h"
#include "lumo/workload.h"

namespace Lumo {

struct Present {
    VIRegisters viRegisters;
    std::vector<uint8_t> ramFramebuffer;
    std::vector<FramebufferOperation> framebufferOperations;
    int32_t alternateAddress = 0;
    bool useAlternateAddress = false;
    bool repeat = false; // a re-present of the previous slot: it keeps its ring position
    uint64_t presentId = 0;
    uint64_t workloadCounter = 0;
    uint64_t workloadId = 0;
};

// One image the present thread draws.
struct PresentFrame {
    uint32_t frame = 0;
    uint32_t frameCount = 1;
    int32_t generatedTarget = -1; // -1: the slot's own source
};

// What the backend found as the slot's source.
struct PresentSource {
    bool visible = true;
    // The displayed framebuffer carries a workload's generated frames: the present set decides how
    // many images the slot shows.
    bool generated = false;
};

class PresentBackend {
public:
    virtual ~PresentBackend() = default;
    virtual bool swapChainEmpty() = 0;
    virtual bool swapChainNeedsResize() = 0;
    // Flushes the present work, resizes the swap chain and drops its framebuffers; on success the
    // new size.
    virtual bool resizeSwapChain(uint32_t& width, uint32_t& height) = 0;
    virtual bool windowMoved() { return false; }
    // A hidden or minimised window shows nothing: its slots are taken and counted, not drawn.
    virtual bool windowHidden() { return false; }
    virtual uint32_t windowRefreshRate() = 0;
    // The display-timing rate when the device has display timing (0: unknown).
    virtual bool hasDisplayTiming() { return false; }
    virtual uint32_t displayTimingRate() { return 0; }
    virtual void runFramebufferOperations(Present& slot) = 0;
    // Releases what the slot's operations held once the slot leaves the ring.
    virtual void releaseFramebufferOperations(Present& slot) = 0;
    virtual PresentSource chooseSource(Present& slot) = 0;
    virtual bool acquireImage() = 0;
    // Clears, draws the source (or nothing when the VI is invisible), the UI and the inspector.
    virtual void drawImage(const Present& slot, const PresentFrame& frame) = 0;
    virtual bool presentImage() = 0;
};

class PresentQueue {
public:
    struct External {
        PresentBackend* backend = nullptr;
        SharedResources* sharedResources = nullptr;
        // Blocks until the workload queue processed `workloadId`; false when it stopped.
        std::function<bool(uint64_t workloadId)> waitForWorkloadId;
        PresentPacer::Clock clock;
        PresentPacer::SleepUntil sleepUntil;
    };

    static constexpr uint32_t Size = 4;

    PresentQueue() = default;
    PresentQueue(const PresentQueue&) = delete;
    PresentQueue& operator=(const PresentQueue&) = delete;
    ~PresentQueue();

    bool setup(const External& external);

    Present& slot(uint32_t index) { return presents[index % Size]; }
    uint32_t writeCursorValue() const;
    uint32_t releaseCursorValue() const;

    // Hands the slot at the write cursor over; waits while the ring is full (until the thread
    // releases a slot), false when the queue stopped meanwhile.
    bool advanceCursor();
    bool tryAdvanceCursor();
    uint32_t previousCursor() const;
    // The slot before the write cursor is shown again (its fields were rewritten first).
    void repeatLastPresent();
    void waitForIdle();
    // True once `id` was shown or dropped; false when the queue stopped first.
    bool waitForPresentId(uint64_t id);
    // The same, giving up after `timeout` (false).
    bool waitForPresentId(uint64_t id, std::chrono::milliseconds timeout);
    uint64_t presentedIdValue() const;
    // Held while framebuffer operations run, on the present thread and in the screen update.
    std::mutex& operationsMutex() { return framebufferOperationsMutex; }

    void requestStop();
    void join();

    // How many images were drawn and presented; for the tests and the inspector.
    uint64_t drawnImages() const { return drawnCount.load(); }

    // A copy of the "Present" timer: the time of each present call, the wait for the display
    // included.
    ProfilingTimer presentProfiler() const;

    // The developer overlay the present thread draws; destroyed with the queue.
    InspectorSlot inspector;

private:
    void threadLoop();
    void present(Present& slot);
    void publishPresentedId(uint64_t id);

    External ext;
    std::array<Present, Size> presents;
    // The released cursor starts at the write cursor: the ring holds three slots handed over.
    RingCursors cursors{Size, 0};
    uint64_t presentedId = 0;
    mutable std::mutex presentedIdMutex;
    std::condition_variable presentedIdCondition;
    std::thread thread;
    std::mutex presentMutex;
    std::atomic<bool> threadRunning{false};
    std::atomic<bool> stopRequested{false};
    std::mutex framebufferOperationsMutex;
    bool swapChainValid = false;
    uint32_t lastRate = 0xFFFFFFFFu;
    std::unique_ptr<PresentPacer> pacer;
    std::atomic<uint64_t> drawnCount{0};
    mutable std::mutex presentTimeMutex;
    ProfilingTimer presentTime;
};

} // namespace Lumo
