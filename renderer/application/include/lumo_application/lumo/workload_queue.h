// The ring of four workloads between the frame state (which fills them) and the "Lumo Workload"
// thread (which turns each into one or more output frames), and the "Lumo Idle" thread that keeps
// the GPU warm. The drawing itself is the processor's: the framebuffer renderer and the texture
// cache stand behind `WorkloadProcessor`.
//
// Capacity: the free cursor starts one behind the write cursor, and the writer may not move onto
// it. With the thread stopped the frame state can therefore hand over two workloads and fill a
// third; the third `advanceCursor` waits until the thread releases a workload. At most three
// workloads are unreleased at any time.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "lumo/frame_pacing.h"
#include "lumo/profiling_timer.h"
#include "lumo/ring_cursors.h"
#include "lumo/shared_resources.h"
#include "lumo/workload.h"
#include "lumo/workload_ring.h"
#include "ostrel/render_records.h"

namespace Lumo {

// One output frame of a workload.
struct WorkloadDraw {
    uint32_t workloadIndex = 0;
    uint32_t frame = 0;
    uint32_t frameCount = 1;
    float2 weights{0.0f, 1.0f}; // previous, current
    float frameTime = 0.0f;
    const RenderParameters* parameters = nullptr;
    int32_t framebufferPairLimit = -1;
    int32_t drawCallLimit = -1;
    uint32_t targetNumber = 0; // generated-frame target + 1; 0 draws into the game's framebuffers
    // Held around the frame's GPU recording and execution, so that the idle thread's dispatch
    // never shares the worker's command list.
    std::mutex* idleGpuMutex = nullptr;
    // The queue's ubershader switches as the workload was taken: draw every call with the
    // ubershader, and tint what the ubershader draws.
    uint8_t ubershadersOnly = 0;
    uint8_t viewUbershaders = 0;
};

// The processor's own timers; null where it keeps none.
struct WorkloadProcessorTimers {
    const ProfilingTimer* cpu = nullptr;      // the CPU time of each output frame
    const ProfilingTimer* gpu = nullptr;      // the GPU time of each output frame
    const ProfilingTimer* matching = nullptr; // the matching of each workload against the one before
};

class WorkloadProcessor {
public:
    virtual ~WorkloadProcessor() = default;
    // A workload was taken, its render parameters known, before its displayed framebuffer is
    // looked for: the processor's per-game-frame records (frame interpolation's matching against
    // the workload before) follow it here. `ring` is the queue's workloads, `index` the one taken.
    virtual void beginWorkload(std::span<Workload> ring, uint32_t index, const WorkloadInfo& info,
                               const RenderParameters& parameters) {
        (void)ring;
        (void)index;
        (void)info;
        (void)parameters;
    }
    // Picks the framebuffer the workload displays among its pairs; false when none is displayed.
    virtual bool findDisplayedFramebuffer(Workload& workload, const WorkloadInfo& info) = 0;
    virtual void drawFrame(Workload& workload, const WorkloadInfo& info, const WorkloadDraw& draw) = 0;
    // Whether the render targets are multisampled (generation then draws every frame into a target).
    virtual bool multisampled() const { return false; }
    // Grows the generated-frame targets to at least `count`.
    virtual void ensureGeneratedTargets(uint32_t count) { (void)count; }
    // The idle thread's empty GPU dispatch.
    virtual void idleWork() {}
    // Rebuilds what depends on the sample count (the render targets, the framebuffer renderer's
    // pipelines). Called while both threads are idle.
    virtual void updateMultisampling(const ostrel::RenderMultisampling& multisampling) { (void)multisampling; }
    // Read on the workload thread, or while the queue is idle.
    virtual WorkloadProcessorTimers timers() const { return {}; }
};

class WorkloadQueue : public WorkloadRing {
public:
    struct External {
        WorkloadProcessor* processor = nullptr;
        SharedResources* sharedResources = nullptr;
        // Blocks until the present side has shown `presentId`; false when it stopped.
        std::function<bool(uint64_t presentId)> waitForPresentId;
        // Steady nanoseconds, for the per-frame budget.
        std::function<int64_t()> clock;
    };

    static constexpr uint32_t Size = 4;

    WorkloadQueue() = default;
    WorkloadQueue(const WorkloadQueue&) = delete;
    WorkloadQueue& operator=(const WorkloadQueue&) = delete;
    ~WorkloadQueue() override;

    // Starts both threads; false (with one message line) when a thread cannot start.
    bool setup(const External& external);

    Workload& workload(uint32_t index) override { return workloads[index % Size]; }
    WorkloadInfo& info(uint32_t index) override { return infos[index % Size]; }
    uint32_t writeCursorValue() const override;
    uint32_t freeCursorValue() const;

    // Hands the workload at the write cursor over. Waits while the ring is full, until the thread
    // releases a workload; false when the queue stopped meanwhile, and the workload is not handed
    // over.
    bool advanceCursor() override;
    // Hands it over when the ring has room; false (nothing changed) when it is full.
    bool tryAdvanceCursor();
    // The last workload is processed again.
    void repeatLastWorkload() override;
    uint32_t previousCursor() const override;
    void waitForIdle() override;
    // True when workload `id` was processed; false when the queue stopped first.
    bool waitForWorkloadId(uint64_t id);
    // The same, giving up after `timeout` (false).
    bool waitForWorkloadId(uint64_t id, std::chrono::milliseconds timeout) override;
    uint64_t processedWorkloadId() const override;

    // Phase one of a stop: ends both loops and wakes every waiter; returns at once.
    void requestStop();
    // Phase two: joins the threads. Both phases are repeatable.
    void join();
    bool running() const { return runningFlag.load(); }

    // Fills `parameters` for a workload: the render parameters, the published shared values, and
    // on a swap-chain change or discard the reset of the render targets once every queued
    // generated frame was presented. Never holds the configuration mutex while it waits.
    RenderParameters updateRenderParameters(const WorkloadInfo& info);

    bool idleActive() const;

    // Copies of the renderer's timers and of the queue's own ("Workload": the whole of each
    // workload on the thread), taken between two workloads; a timer the processor does not keep
    // stays empty.
    struct Profilers {
        ProfilingTimer rendererCpu, rendererGpu, matching, workload;
    };
    Profilers profilers() const;

    // The Game editor's ubershader switches, read once per workload: every call drawn with the
    // ubershader, and what the ubershader draws made visible. Written with atomic exchanges.
    std::atomic<uint8_t> ubershadersOnly{0};
    std::atomic<uint8_t> ubershadersVisible{0};

private:
    void threadLoop();
    void idleLoop();
    void processWorkload(uint32_t index);
    bool waitForCurrentSetPresented();

    External ext;
    std::array<Workload, Size> workloads;
    std::array<WorkloadInfo, Size> infos;
    // The free (released) cursor starts one behind the write cursor.
    RingCursors cursors{Size, Size - 1};
    uint64_t processedId = 0;
    uint64_t lastPresentId = 0;
    mutable std::mutex processedMutex;
    std::condition_variable processedCondition;
    std::thread workloadThread;
    std::thread idleThread;
    bool idleActiveFlag = false;
    // The idle work keeps the device busy between the frames of a running game; it stops this
    // long after the last workload (no game, a hidden window), and the thread sleeps until the
    // next one comes. On the External clock; under idleMutex.
    static constexpr int64_t IdleWorkSpanNs = 250'000'000;
    int64_t idleWorkUntil = 0;
    mutable std::mutex idleMutex;
    std::condition_variable idleCondition;
    std::mutex idleGpuMutex;
    mutable std::mutex processingMutex;
    ProfilingTimer workloadTime;
    std::atomic<bool> runningFlag{false};
    std::atomic<bool> stopRequested{false};
    FrameGenerator generator;
    bool previousWasLate = false;
    double renderTimeSum = 0.0;
    uint64_t renderTimeCount = 0;
};

} // namespace Lumo
