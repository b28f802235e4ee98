/*
 * Shows finished frames on a thread of its own. The loop takes slots from a ring, keeps the swap
 * chain usable, waits until the slot's workload is done, then either draws the slot with its
 * generated frames or skips it while still doing its bookkeeping. Other threads follow progress
 * through the presented id and the counts in the shared frame sets, so both must advance even when
 * nothing reaches the screen. Stopping means setting the flags, waking the waits and then joining,
 * in that order.
 */
#include "lumo/present_queue.h"

#include "platform/threads.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "lumo/thread_helpers.h"

namespace Lumo {

PresentQueue::~PresentQueue() {
    requestStop();
    join();
}

// The flags are set before the thread starts because the loop reads them at once. If the thread
// cannot start, requestStop puts them back so nobody waits for presents that will never come.
bool PresentQueue::setup(const External& external) {
    ext = external;
    if (!ext.clock) ext.clock = steadyNanoseconds;
    if (!ext.sleepUntil) ext.sleepUntil = preciseSleepUntil;
    pacer = std::make_unique<PresentPacer>(ext.clock, ext.sleepUntil);
    stopRequested = false;
    threadRunning = true;
    try {
        thread = platform::start_thread("Lumo Present", [this] { threadLoop(); });
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "Lumo: the present thread could not start: %s\n", error.what());
        requestStop();
        return false;
    }
    return true;
}

uint32_t PresentQueue::writeCursorValue() const { return cursors.writeValue(); }

uint32_t PresentQueue::releaseCursorValue() const { return cursors.releaseValue(); }

bool PresentQueue::tryAdvanceCursor() { return cursors.tryAdvance(); }

bool PresentQueue::advanceCursor() { return cursors.advance(stopRequested); }

uint32_t PresentQueue::previousCursor() const { return cursors.previous(); }

void PresentQueue::repeatLastPresent() { cursors.repeatLast(); }

// The loop holds presentMutex while it handles a slot, so taking it waits for the slot in
// progress. Slots still queued are not waited for.
void PresentQueue::waitForIdle() { std::lock_guard lock(presentMutex); }

// Also wakes on stop; the result then tells whether the id was reached, not whether the wait ended
// normally. The timed version returns false on a timeout too.
bool PresentQueue::waitForPresentId(uint64_t id) {
    std::unique_lock lock(presentedIdMutex);
    presentedIdCondition.wait(lock, [&] { return presentedId >= id || stopRequested; });
    return presentedId >= id;
}

bool PresentQueue::waitForPresentId(uint64_t id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(presentedIdMutex);
    presentedIdCondition.wait_for(lock, timeout, [&] { return presentedId >= id || stopRequested; });
    return presentedId >= id;
}

uint64_t PresentQueue::presentedIdValue() const {
    std::lock_guard lock(presentedIdMutex);
    return presentedId;
}

ProfilingTimer PresentQueue::presentProfiler() const {
    std::lock_guard lock(presentTimeMutex);
    return presentTime;
}

void PresentQueue::publishPresentedId(uint64_t id) {
    {
        std::lock_guard lock(presentedIdMutex);
        // Only grows: a repeated slot carries an older id.
        presentedId = std::max(presentedId, id);
    }
    presentedIdCondition.notify_all();
}

// Each mutex is taken and dropped between setting the flags and notifying. A waiter that has just
// tested the old flags holds the mutex until it sleeps, so the notification cannot slip in between
// and be lost. The shared resources are null if setup was never called.
void PresentQueue::requestStop() {
    stopRequested = true;
    threadRunning = false;
    cursors.wake();
    { std::lock_guard lock(presentedIdMutex); }
    presentedIdCondition.notify_all();
    if (ext.sharedResources != nullptr) {
        { std::lock_guard lock(ext.sharedResources->frameSets.mutex); }
        ext.sharedResources->frameSets.condition.notify_all();
    }
}

// Must follow requestStop, or it may block on a loop that is still running. It does nothing if no
// thread was started.
void PresentQueue::join() {
    if (thread.joinable()) thread.join();
}

void PresentQueue::threadLoop() {
    PresentBackend& backend = *ext.backend;
    SharedResources& shared = *ext.sharedResources;
    swapChainValid = !backend.swapChainNeedsResize();
    // The largest value means no display timing has been read yet, so the minimum with the
    // window's rate yields the window's rate.
    lastRate = 0xFFFFFFFFu;

    while (threadRunning) {
        RingCursors::Taken taken;
        if (!cursors.take(threadRunning, taken)) break;
        // Another slot is already waiting behind this one, so this one is not drawn and the queue
        // catches up.
        const bool dropThis = taken.another;
        Present& slot = presents[taken.index];

        std::lock_guard presenting(presentMutex);
        if (backend.swapChainNeedsResize() || !swapChainValid) {
            uint32_t width = 0, height = 0;
            swapChainValid = backend.resizeSwapChain(width, height);
            if (swapChainValid) {
                std::lock_guard lock(shared.configurationMutex);
                // The change flag is raised only for a real change of size, not for every rebuild
                // of the swap chain.
                if (shared.swapChainWidth != width || shared.swapChainHeight != height) {
                    shared.swapChainWidth = width;
                    shared.swapChainHeight = height;
                    shared.swapChainSizeChanged = true;
                }
            }
            shared.setSwapChainRate(std::min(lastRate, backend.windowRefreshRate()));
        } else if (backend.windowMoved()) {
            shared.setSwapChainRate(std::min(lastRate, backend.windowRefreshRate()));
        }
        if (backend.hasDisplayTiming()) {
            const uint32_t rate = effectiveSwapChainRate(backend.displayTimingRate(), 0xFFFFFFFFu);
            // The shared rate is written only when the measured rate changes, and never above the
            // window's: 144 measured on a 60 Hz window gives 60.
            if (rate != lastRate) {
                shared.setSwapChainRate(std::min(rate, backend.windowRefreshRate()));
                lastRate = rate;
            }
        }

        const bool skipDraw = dropThis || backend.swapChainEmpty() || backend.windowHidden();
        // The slot's image is ready only once its workload has finished. The wait can be long, so
        // the running flag is tested again after it.
        if (ext.waitForWorkloadId && !ext.waitForWorkloadId(slot.workloadId)) break;
        if (!threadRunning) break;

        if (skipDraw) {
            {
                std::lock_guard lock(framebufferOperationsMutex);
                // Skipping the drawing must not skip these operations, since they change
                // framebuffers that later slots may show.
                if (!slot.framebufferOperations.empty()) backend.runFramebufferOperations(slot);
            }
            {
                std::lock_guard lock(shared.frameSets.mutex);
                // Counts the whole set as shown, so that a workload waiting on the frame sets can
                // go on.
                shared.frameSets.currentSet().presented = shared.frameSets.currentSet().total;
            }
            shared.frameSets.condition.notify_all();
            publishPresentedId(slot.presentId);
        } else {
            present(slot);
        }

        // The slot goes back to the ring only after its last use, since its writer may refill it
        // from then on. A repeated slot releases nothing here.
        if (!slot.repeat) {
            if (!slot.framebufferOperations.empty()) {
                std::lock_guard lock(framebufferOperationsMutex);
                backend.releaseFramebufferOperations(slot);
                slot.framebufferOperations.clear();
            }
            cursors.release();
        }
    }
}

// Shows one slot as one or more images: image 0 is the slot's own, and image k is generated target
// k - 1.
void PresentQueue::present(Present& slot) {
    PresentBackend& backend = *ext.backend;
    SharedResources& shared = *ext.sharedResources;
    GeneratedFrameSets& sets = shared.frameSets;

    uint32_t gameFrameRate, pacingRate;
    {
        std::lock_guard lock(shared.configurationMutex);
        gameFrameRate = shared.gameFrameRate;
        // A cap of 0 means no cap: a target of 120 with a cap of 60 paces at 60, with a cap of 0
        // at 120.
        pacingRate = shared.rateCap != 0 ? std::min(shared.targetRate, shared.rateCap) : shared.targetRate;
    }
    {
        std::lock_guard lock(framebufferOperationsMutex);
        if (!slot.framebufferOperations.empty()) backend.runFramebufferOperations(slot);
    }

    const PresentSource source = backend.chooseSource(slot);
    uint32_t frames = 1;
    if (source.visible && source.generated) {
        std::lock_guard lock(sets.mutex);
        // A set with total 3 gives 3 images, or 0 once it is done; a total of 0 still gives 1, the
        // slot's own image.
        const GeneratedFrameSet& set = sets.currentSet();
        // A set of several frames that was shown whole has nothing left for this slot.
        frames = set.total > 1 && set.done ? 0 : std::max<uint32_t>(1, set.total);
    }

    for (uint32_t k = 0; k < frames; ++k) {
        PresentFrame frame;
        frame.frame = k;
        frame.frameCount = frames;
        int64_t newPresented = -1;
        if (frames >= 2 && k > 0) {
            const uint32_t j = k - 1;
            std::unique_lock lock(sets.mutex);
            // For k = 2, j is 1: the wait ends when two targets are queued, or when one is queued
            // and the rest are to be skipped.
            sets.condition.wait(lock, [&] {
                const GeneratedFrameSet& set = sets.currentSet();
                return stopRequested || set.queued > j || (set.queued == j && set.skipRest);
            });
            if (stopRequested || sets.currentSet().queued <= j) {
                // The workload gave up the rest of the set.
                frames = k;
                // A later slot on the same set then finds it done and shows nothing more from it.
                sets.currentSet().done = true;
                lock.unlock();
                sets.condition.notify_all();
                break;
            }
            frame.generatedTarget = int32_t(j);
            newPresented = sets.currentSet().presented + 1;
        } else if (frames == 1) {
            std::lock_guard lock(sets.mutex);
            // A single image stands for the whole set, so all of it is counted as presented.
            newPresented = sets.currentSet().total;
        } else {
            std::lock_guard lock(sets.mutex);
            newPresented = sets.currentSet().presented + 1;
        }

        bool acquired = false;
        if (swapChainValid) {
            acquired = backend.acquireImage();
            if (!acquired) {
                // The loop rebuilds the swap chain at the next slot. The counts below advance
                // anyway, so the workload is not held up by a lost image.
                swapChainValid = false;
            } else {
                backend.drawImage(slot, frame);
            }
        }

        if (newPresented >= 0) {
            {
                std::lock_guard lock(sets.mutex);
                GeneratedFrameSet& set = sets.currentSet();
                set.presented = uint32_t(newPresented);
                set.done = set.done || set.presented >= set.total;
            }
            sets.condition.notify_all();
        }
        // Published after the first image is drawn but before pacing, so those waiting for the id
        // do not also wait for the display.
        if (k == 0) publishPresentedId(slot.presentId);

        if (acquired && swapChainValid) {
            pacer->beforePresent(pacingRate, gameFrameRate);
            {
                std::lock_guard lock(presentTimeMutex);
                presentTime.start();
            }
            // After a failure the remaining images of the set are neither acquired nor drawn, only
            // counted.
            swapChainValid = backend.presentImage();
            {
                std::lock_guard lock(presentTimeMutex);
                presentTime.end();
                presentTime.log();
            }
            ++drawnCount;
        }
    }
    // With no images the loop above never ran, so the id is published here to release its waiters.
    if (frames == 0) publishPresentedId(slot.presentId);
}

} // namespace Lumo
