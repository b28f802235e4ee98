/*
 * Runs queued workloads on one thread and fills the pauses after them with idle GPU work on a
 * second one. Producers advance the ring's write cursor; threadLoop() takes the slot, and
 * processWorkload() draws output frames from it, then gives the slot back unless the workload is
 * paused. Frames in generated targets are counted in the shared frame sets, through which the
 * workload thread keeps in step with the present thread. setup() has to come first, and
 * requestStop() wakes the condition waits used here so that join() can return.
 */
#include "lumo/workload_queue.h"

#include "platform/threads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "lumo/thread_helpers.h"

namespace Lumo {

WorkloadQueue::~WorkloadQueue() {
    requestStop();
    join();
}

bool WorkloadQueue::setup(const External& external) {
    ext = external;
    if (!ext.clock) ext.clock = steadyNanoseconds;
    // Both flags are set before the threads start, because each loop tests runningFlag at once and
    // would end on a stale false.
    stopRequested = false;
    runningFlag = true;
    try {
        workloadThread = platform::start_thread("Lumo Workload", [this] { threadLoop(); });
        idleThread = platform::start_thread("Lumo Idle", [this] { idleLoop(); });
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "Lumo: the workload threads could not start: %s\n", error.what());
        // The first thread may already be running when the second fails to start, so it is stopped
        // and joined before the failure is returned to the caller.
        requestStop();
        join();
        return false;
    }
    return true;
}

uint32_t WorkloadQueue::writeCursorValue() const { return cursors.writeValue(); }

uint32_t WorkloadQueue::freeCursorValue() const { return cursors.releaseValue(); }

bool WorkloadQueue::tryAdvanceCursor() { return cursors.tryAdvance(); }

bool WorkloadQueue::advanceCursor() { return cursors.advance(stopRequested); }

void WorkloadQueue::repeatLastWorkload() { cursors.repeatLast(); }

uint32_t WorkloadQueue::previousCursor() const { return cursors.previous(); }

// threadLoop() holds this mutex for the whole of a workload, so getting it means the one in
// progress is done. Slots still queued are not waited for.
void WorkloadQueue::waitForIdle() { std::lock_guard lock(processingMutex); }

bool WorkloadQueue::waitForWorkloadId(uint64_t id) {
    std::unique_lock lock(processedMutex);
    // A stop ends the wait early; the result is then false unless the id was reached after all.
    processedCondition.wait(lock, [&] { return processedId >= id || stopRequested; });
    return processedId >= id;
}

bool WorkloadQueue::waitForWorkloadId(uint64_t id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(processedMutex);
    processedCondition.wait_for(lock, timeout, [&] { return processedId >= id || stopRequested; });
    return processedId >= id;
}

uint64_t WorkloadQueue::processedWorkloadId() const {
    std::lock_guard lock(processedMutex);
    return processedId;
}

WorkloadQueue::Profilers WorkloadQueue::profilers() const {
    std::lock_guard processing(processingMutex);
    Profilers copies;
    copies.workload = workloadTime;
    if (ext.processor != nullptr) {
        const WorkloadProcessorTimers timers = ext.processor->timers();
        if (timers.cpu != nullptr) copies.rendererCpu = *timers.cpu;
        if (timers.gpu != nullptr) copies.rendererGpu = *timers.gpu;
        if (timers.matching != nullptr) copies.matching = *timers.matching;
    }
    return copies;
}

bool WorkloadQueue::idleActive() const {
    std::lock_guard lock(idleMutex);
    return idleActiveFlag;
}

void WorkloadQueue::requestStop() {
    stopRequested = true;
    runningFlag = false;
    // Each notify happens under its mutex, so a waiter between its check and its sleep cannot
    // miss it.
    cursors.wake();
    { std::lock_guard lock(idleMutex); }
    idleCondition.notify_all();
    { std::lock_guard lock(processedMutex); }
    processedCondition.notify_all();
    // The destructor comes here even if setup() was never called to fill ext.
    if (ext.sharedResources != nullptr) {
        { std::lock_guard lock(ext.sharedResources->frameSets.mutex); }
        ext.sharedResources->frameSets.condition.notify_all();
    }
}

void WorkloadQueue::join() {
    // The test lets join() run twice, as it does when a failed setup() is followed by the
    // destructor.
    if (workloadThread.joinable()) workloadThread.join();
    if (idleThread.joinable()) idleThread.join();
}

bool WorkloadQueue::waitForCurrentSetPresented() {
    GeneratedFrameSets& sets = ext.sharedResources->frameSets;
    std::unique_lock lock(sets.mutex);
    // A set with nothing queued passes at once, as 0 >= 0.
    sets.condition.wait(lock, [&] { return stopRequested || sets.currentSet().presented >= sets.currentSet().queued; });
    return !stopRequested;
}

RenderParameters WorkloadQueue::updateRenderParameters(const WorkloadInfo& info) {
    SharedResources& shared = *ext.sharedResources;
    RenderParameterResult result;
    bool resetTargets = false;
    bool configurationChanged = false;
    bool idleWork = false;
    {
        std::lock_guard lock(shared.configurationMutex);
        const bool swapChainChanged = shared.swapChainSizeChanged;
        shared.swapChainSizeChanged = false;
        RenderParameterInputs inputs;
        inputs.configuration = shared.userConfiguration;
        inputs.swapChainWidth = shared.swapChainWidth;
        inputs.swapChainHeight = shared.swapChainHeight;
        inputs.swapChainRate = shared.swapChainRate;
        inputs.rateCap = shared.rateCap;
        inputs.emulatorFlags[0] = shared.emulatorFlags[0];
        inputs.emulatorFlags[1] = shared.emulatorFlags[1];
        result = computeRenderParameters(inputs, info.outputWidth, info.outputHeight, info.viAspectScale);
        shared.resolutionScale = result.sharedResolutionScale;
        shared.targetRate = result.sharedTargetRate;
        resetTargets = swapChainChanged || shared.discardFramebuffers;
        configurationChanged = shared.userConfigurationChanged;
        idleWork = shared.userConfiguration.idleWorkActive;
    }

    // The present thread takes the configuration mutex before it can count a frame presented, so
    // the wait for the queued frames happens with the mutex released.
    if (resetTargets && waitForCurrentSetPresented()) {
        // Targets first, configuration second. The discard request is cleared after the reset, so
        // it survives when a stop cut the wait short.
        std::lock_guard targets(shared.renderTargetMutex);
        if (shared.resetRenderTargets) shared.resetRenderTargets();
        std::lock_guard lock(shared.configurationMutex);
        shared.discardFramebuffers = false;
    }

    if (configurationChanged) {
        {
            std::lock_guard lock(idleMutex);
            idleActiveFlag = idleWork;
        }
        idleCondition.notify_all();
    }
    return result.parameters;
}

void WorkloadQueue::threadLoop() {
    while (runningFlag) {
        RingCursors::Taken taken;
        if (!cursors.take(runningFlag, taken)) return;
        const uint32_t index = taken.index;
        // Taken after the slot and held to the end of the turn, including the wait for the present
        // id.
        std::lock_guard processing(processingMutex);
        const uint64_t presentId = infos[index].presentId;
        if (ext.waitForPresentId && !ext.waitForPresentId(presentId)) return;
        if (!runningFlag) return;
        processWorkload(index);
        {
            std::lock_guard lock(idleMutex);
            idleWorkUntil = ext.clock() + IdleWorkSpanNs;
        }
        idleCondition.notify_all();
    }
}

void WorkloadQueue::processWorkload(uint32_t index) {
    Workload& workload = workloads[index];
    const WorkloadInfo& info = infos[index];
    SharedResources& shared = *ext.sharedResources;
    GeneratedFrameSets& sets = shared.frameSets;
    ProfiledSection profiled(workloadTime);
    const int64_t start = ext.clock();
    auto elapsedMicroseconds = [&] { return double(ext.clock() - start) / 1000.0; };

    const RenderParameters parameters = updateRenderParameters(info);
    const uint8_t onlyUbershaders = ubershadersOnly.load();
    const uint8_t viewUbershaders = ubershadersVisible.load();
    ext.processor->beginWorkload(std::span<Workload>(workloads), index, info, parameters);
    const bool displayed = ext.processor->findDisplayedFramebuffer(workload, info);
    const uint32_t R = info.gameFrameRate;
    const FramePlan plan = generator.plan(R, parameters.targetRate, info.paused, displayed, previousWasLate);
    previousWasLate = false;

    {
        std::lock_guard lock(shared.configurationMutex);
        shared.gameFrameRate = R;
    }

    const bool newPresent = info.presentId != lastPresentId;
    {
        std::unique_lock lock(sets.mutex);
        if (newPresent) {
            // Flips between set 0 and set 1, so the frames of the previous present keep their
            // counts while the new set fills.
            sets.current ^= 1u;
            lastPresentId = info.presentId;
        } else if (plan.generating) {
            // The same present shows this workload's frames: let it finish the frames already queued.
            sets.condition.wait(lock, [&] {
                // Only a half-shown set is waited for: with 3 queued, 1 or 2 presented block,
                // while 0 or 3 let the set be replaced.
                const GeneratedFrameSet& set = sets.currentSet();
                return stopRequested || !(set.presented > 0 && set.presented < set.queued);
            });
        }
        sets.currentSet() = GeneratedFrameSet{0, 0, plan.frames, false, false};
    }

    const bool multisampled = ext.processor->multisampled();
    uint32_t neededTargets = plan.frames - 1;
    if (plan.generating && multisampled) neededTargets = plan.frames;
    if (neededTargets > 0) ext.processor->ensureGeneratedTargets(neededTargets);

    // With R = 20 the budget is 50000 microseconds; if 2000 are spent already, 48000 remain and a
    // plan of 3 frames gets slices of 16000.
    const double frameBudget = R != 0 ? 1000000.0 / double(R) : 0.0;
    const double remaining = frameBudget - elapsedMicroseconds();
    const double slice = remaining / double(plan.frames);
    bool skipped = false;
    bool cutShort = false;
    uint32_t targetCounter = 0;
    bool published = false;

    for (uint32_t m = 0; m < plan.frames && !stopRequested; ++m) {
        if (m > 0 && frameBudget > 0.0) {
            const double now = elapsedMicroseconds();
            const double average = renderTimeCount != 0 ? renderTimeSum / double(renderTimeCount) : 0.0;
            // Frame 0 is exempt from this test. With the numbers above, frame 1 is dropped once
            // more than 16000 microseconds have passed since the start, or when an average draw of
            // 10000 would begin after 38000. The generator still steps over a dropped frame to
            // stay in line with the plan.
            if (now > double(m) * slice || average + now > remaining) {
                generator.consumeFrame();
                skipped = true;
                continue;
            }
        }

        WorkloadDraw draw;
        draw.workloadIndex = index;
        draw.frame = m;
        draw.frameCount = plan.frames;
        draw.weights = generator.weights(plan, info.paused, info.pauseWeight);
        draw.frameTime = plan.frameTime;
        draw.parameters = &parameters;
        draw.framebufferPairLimit = info.framebufferPairLimit;
        draw.drawCallLimit = info.drawCallLimit;
        draw.idleGpuMutex = &idleGpuMutex;
        draw.ubershadersOnly = onlyUbershaders;
        draw.viewUbershaders = viewUbershaders;

        // Frame 0 is drawn in place unless the targets are multisampled, so a generating plan of 4
        // frames fills 3 targets, or 4 with multisampling.
        const bool intoTarget = plan.generating && neededTargets > 0 && (m > 0 || multisampled);
        if (intoTarget) {
            // Counts drawn frames, not m, so a dropped frame uses up no target.
            const uint32_t n = targetCounter++ % neededTargets;
            std::unique_lock lock(sets.mutex);
            const uint32_t q = sets.previousSet().queued;
            if (newPresent && q > n) {
                // The target is still on screen in the previous set: wait until it was shown.
                const uint32_t shownAfter = q - 1 - ((q - 1 - n) % neededTargets);
                // shownAfter is the last previous frame that used target n, taking that set to
                // have cycled through as many targets. With 5 queued frames, 3 targets and n = 0,
                // frames 0 and 3 used it: 4 - (4 % 3) = 3, so 4 frames must have been presented
                // before it is drawn over.
                if (!(sets.previousSet().presented > shownAfter)) {
                    sets.condition.wait(lock,
                                        [&] { return stopRequested || sets.previousSet().presented > shownAfter; });
                    previousWasLate = true;
                }
            }
            // Counted from 1, because drawFrame() treats 0 as no generated target.
            draw.targetNumber = n + 1;
        }

        const double drawStart = elapsedMicroseconds();
        ext.processor->drawFrame(workload, info, draw);
        renderTimeSum += elapsedMicroseconds() - drawStart;
        ++renderTimeCount;

        if (!published) {
            published = true;
            {
                std::lock_guard lock(processedMutex);
                // Waiters are let go after the first frame. The maximum keeps the value from going
                // back when an older workload is drawn again.
                processedId = std::max(processedId, info.workloadId);
            }
            processedCondition.notify_all();
        }

        if (intoTarget) {
            const uint32_t framesLeft = plan.frames - 1 - m;
            const bool newWorkloadWaiting = framesLeft > 0 && cursors.pending();
            {
                std::lock_guard lock(sets.mutex);
                sets.currentSet().skipRest = newWorkloadWaiting;
                sets.currentSet().queued += 1;
            }
            sets.condition.notify_all();
            if (newWorkloadWaiting) {
                generator.consumeFrame();
                // One step for the frame just drawn and framesLeft for the rest: stopping at m = 1
                // of 4 consumes 1 + 2, as the break jumps past the call at the loop's end.
                generator.consumeFrames(framesLeft);
                cutShort = true;
                break;
            }
        }
        generator.consumeFrame();
    }

    // A plan of no frames still releases the present thread's wait for this workload.
    if (!published) {
        {
            std::lock_guard lock(processedMutex);
            processedId = std::max(processedId, info.workloadId);
        }
        processedCondition.notify_all();
    }

    if (skipped && !cutShort) {
        {
            std::lock_guard lock(sets.mutex);
            sets.currentSet().skipRest = true;
        }
        sets.condition.notify_all();
    }

    {
        std::lock_guard lock(shared.configurationMutex);
        if (shared.userConfigurationChanged) {
            shared.userConfigurationChanged = false;
            shared.userConfigurationApplied = true;
        }
    }

    // A paused workload keeps its slot, since repeatLastWorkload() can have it taken again;
    // releasing on each redraw would move the release cursor past slots still in use.
    if (!info.paused) cursors.release();
}

void WorkloadQueue::idleLoop() {
    while (runningFlag) {
        {
            std::unique_lock lock(idleMutex);
            // Time running out needs no notify, as it can only make this condition false.
            idleCondition.wait(lock, [&] { return !runningFlag || (idleActiveFlag && ext.clock() < idleWorkUntil); });
            if (!runningFlag) return;
        }
        // drawFrame() holds this mutex from recording until the GPU is done, so a turn that finds
        // it taken is skipped rather than waited for.
        if (idleGpuMutex.try_lock()) {
            ext.processor->idleWork();
            idleGpuMutex.unlock();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace Lumo
