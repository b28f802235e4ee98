/*
 * Runs the workload queue on its real threads against a processor that records its calls instead
 * of rendering. A test fills the info at the write cursor and advances the cursor; the queue's
 * thread then takes the workload, begins it, draws its output frames and publishes its id, which
 * the test waits for. Time comes from a clock that stands still unless a test moves it, and the
 * present side is played by callbacks or by a helper thread. Settings that a workload should see
 * have to be in place before it is submitted.
 */
#include "lumo/workload_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `done` holds.
template <typename Predicate>
bool eventually(Predicate done) {
    // The condition is tested before the clock, so it runs at least once and a condition that
    // already holds costs no sleep. It may run many times, so it must not change what it measures.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Stands in for the renderer. The queue calls it from its own threads while the test reads from
// another, so the lists are guarded by the mutex and handed out as copies.
class RecordingProcessor final : public Lumo::WorkloadProcessor {
public:
    // The copied draw holds a pointer to the parameters and not their values, so the target rate
    // is read during the call and kept beside it.
    struct Drawn {
        uint32_t index;
        Lumo::WorkloadDraw draw;
        uint32_t targetRate;
    };

    // Keeps the ring's address and size, to compare with the queue's own, and the number of frames
    // already drawn, which shows where the call fell between the draws.
    struct Begun {
        uint32_t index;
        const Lumo::Workload* ring;
        size_t ringSize;
        uint32_t targetRate;
        size_t drawnBefore;
    };

    void beginWorkload(std::span<Lumo::Workload> ring, uint32_t index, const Lumo::WorkloadInfo&,
                       const Lumo::RenderParameters& parameters) override {
        std::lock_guard lock(mutex);
        begun.push_back({index, ring.data(), ring.size(), parameters.targetRate, drawn.size()});
    }
    // Read without the lock: set it before the queue starts.
    bool findDisplayedFramebuffer(Lumo::Workload&, const Lumo::WorkloadInfo&) override { return displayed; }
    void drawFrame(Lumo::Workload&, const Lumo::WorkloadInfo&, const Lumo::WorkloadDraw& draw) override {
        std::lock_guard lock(mutex);
        drawn.push_back({draw.workloadIndex, draw, draw.parameters->targetRate});
    }
    void ensureGeneratedTargets(uint32_t count) override {
        std::lock_guard lock(mutex);
        // Keeps the largest number asked for, whatever the order of the calls.
        targets = std::max(targets, count);
    }
    void idleWork() override { ++idleDispatches; }
    // The null pointer says that there is no GPU timer; the queue has to leave that profiler
    // without samples.
    Lumo::WorkloadProcessorTimers timers() const override { return {&cpu, nullptr, &matching}; }

    // Returns a copy, so a test can walk through the frames while the queue's thread goes on
    // adding more.
    std::vector<Drawn> snapshot() {
        std::lock_guard lock(mutex);
        return drawn;
    }
    std::vector<Begun> begunSnapshot() {
        std::lock_guard lock(mutex);
        return begun;
    }

    bool displayed = true;
    uint32_t targets = 0;
    Lumo::ProfilingTimer cpu{4}, matching{4}; // no GPU timer
    std::atomic<int> idleDispatches{0};

private:
    std::mutex mutex;
    std::vector<Drawn> drawn;
    std::vector<Begun> begun;
};

// Holds the queue with everything its threads reach. A test replaces presentWait or the user
// configuration first, then calls start, and after that hands workloads over with submit.
struct QueueFixture : ::testing::Test {
    Lumo::SharedResources shared;
    RecordingProcessor processor;
    std::function<bool(uint64_t)> presentWait = [](uint64_t) { return true; };
    std::atomic<int64_t> now{1}; // no frame is skipped for the budget while it stands
    Lumo::WorkloadQueue queue;   // last: its threads use everything above until they are joined

    void start() {
        Lumo::WorkloadQueue::External ext;
        ext.processor = &processor;
        ext.sharedResources = &shared;
        // Both callbacks go through the fixture, so they find whatever presentWait and the clock
        // hold at the time of the call.
        ext.waitForPresentId = [this](uint64_t id) { return presentWait(id); };
        ext.clock = [this] { return now.load(); }; // no time passes unless a test moves it
        ASSERT_TRUE(queue.setup(ext));
    }

    void submit(uint64_t id, uint32_t rate, bool paused = false, float pauseWeight = 0.0f) {
        // The slot at the write cursor belongs to the test until advanceCursor hands it over, so
        // the whole info is filled in before that. When the ring is full the call blocks, and it
        // fails if the queue is stopped meanwhile.
        Lumo::WorkloadInfo& info = queue.info(queue.writeCursorValue());
        info.workloadId = id;
        info.presentId = id;
        info.gameFrameRate = rate;
        info.outputWidth = 320;
        info.outputHeight = 240;
        info.paused = paused;
        info.pauseWeight = pauseWeight;
        ASSERT_TRUE(queue.advanceCursor());
    }

    // The present thread's stand-in, stopped with the queue and joined however the test ends: an
    // assertion that returns early would otherwise leave it joinable, which ends the process.
    struct Presenter {
        Lumo::WorkloadQueue& queue;
        std::thread thread;
        void stop() {
            // The stop comes before the join because the thread loops while the queue runs. A
            // second call finds nothing to join, so a test may stop the presenter itself and still
            // leave the rest to the destructor.
            queue.requestStop();
            if (thread.joinable()) thread.join();
        }
        ~Presenter() { stop(); }
    };

    // Consumes queued generated frames as the present thread would.
    void presentFrames() {
        auto& sets = shared.frameSets;
        std::unique_lock lock(sets.mutex);
        while (queue.running()) {
            // Waiting gives up the mutex, which lets the queue's thread add frames. The wait is
            // limited to a millisecond so that a stop is noticed even if nobody notifies.
            sets.condition.wait_for(lock, 1ms);
            for (auto& set : sets.sets) {
                if (set.presented < set.queued) {
                    // Catches up in one step: with 3 queued and 1 presented, presented becomes 3.
                    // The notification wakes a queue thread that waits for the count.
                    set.presented = set.queued;
                    sets.condition.notify_all();
                }
            }
        }
    }
    // The object is built directly in the caller's variable, so no temporary is destroyed on the
    // way, which would stop the queue.
    Presenter presenter() { return Presenter{queue, std::thread(&QueueFixture::presentFrames, this)}; }
};

TEST_F(QueueFixture, RingHoldsTwoHandedOverWorkloadsWhileStopped) {
    // No thread takes workloads here. The write cursor starts at 0 and the free one at 3, so two
    // advances reach 2, and a third would land on the free workload.
    EXPECT_TRUE(queue.tryAdvanceCursor());
    EXPECT_TRUE(queue.tryAdvanceCursor());
    EXPECT_FALSE(queue.tryAdvanceCursor()); // the third would overwrite the free workload
    EXPECT_EQ(queue.writeCursorValue(), 2u);
    EXPECT_EQ(queue.previousCursor(), 1u);

    // A writer spinning on the full ring is let go by a stop.
    auto blocked = std::async(std::launch::async, [&] { return queue.advanceCursor(); });
    EXPECT_EQ(blocked.wait_for(20ms), std::future_status::timeout);
    queue.requestStop();
    EXPECT_FALSE(blocked.get());
}

TEST_F(QueueFixture, FullRingResumesWhenTheThreadReleasesAWorkload) {
    std::promise<void> release;
    // A shared future, because a std::function has to be copyable and the callback may wait on it
    // for more than one workload.
    auto released = release.get_future().share();
    presentWait = [released](uint64_t) {
        released.wait();
        return true;
    };
    start();
    // The queue's thread is held at the first workload's present wait, so neither slot is released
    // and the third advance has to block until the promise is fulfilled.
    submit(1, 60);
    submit(2, 60);
    auto third = std::async(std::launch::async, [&] { return queue.advanceCursor(); });
    EXPECT_EQ(third.wait_for(20ms), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(third.get());
    EXPECT_TRUE(queue.waitForWorkloadId(2));
}

TEST_F(QueueFixture, EveryTakenWorkloadIsBegunOnTheRingBeforeItsFrames) {
    start();
    for (uint64_t id = 1; id <= 3; ++id) submit(id, 60);
    ASSERT_TRUE(queue.waitForWorkloadId(3));
    const auto begun = processor.begunSnapshot();
    ASSERT_EQ(begun.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(begun[i].index, i);
        EXPECT_EQ(begun[i].ring, &queue.workload(0)) << "the queue's own workloads";
        EXPECT_EQ(begun[i].ringSize, Lumo::WorkloadQueue::Size);
        // At this rate a workload has one output frame, so exactly i frames come before the begin
        // of workload i. A begin that came after its own draw would see i + 1.
        EXPECT_EQ(begun[i].drawnBefore, i) << "before the workload's first frame";
    }
}

TEST_F(QueueFixture, SingleFrameWorkloadsArePublishedInOrder) {
    start();
    for (uint64_t id = 1; id <= 6; ++id) submit(id, 60);
    ASSERT_TRUE(queue.waitForWorkloadId(6));
    const auto drawn = processor.snapshot();
    ASSERT_EQ(drawn.size(), 6u);
    for (size_t i = 0; i < drawn.size(); ++i) {
        // Six workloads go round four slots: 0, 1, 2, 3, 0, 1.
        EXPECT_EQ(drawn[i].index, i % 4);
        EXPECT_EQ(drawn[i].draw.frameCount, 1u);
        EXPECT_EQ(drawn[i].draw.targetNumber, 0u);
        EXPECT_FLOAT_EQ(drawn[i].draw.weights.y, 1.0f);
    }
    // The free cursor starts at 3 and moves on by one for each finished workload: (3 + 6) % 4 = 1.
    // It is polled because a published id does not promise that the cursor has moved yet.
    EXPECT_TRUE(eventually([&] { return queue.freeCursorValue() == (3 + 6) % 4; }));
}

TEST_F(QueueFixture, DoubleRateDrawsTwoFramesWithInterpolationWeights) {
    shared.userConfiguration.refreshRate = Lumo::UserConfiguration::RefreshRate::Manual;
    shared.userConfiguration.refreshRateTarget = 60;
    start();
    Presenter present = presenter();
    submit(1, 30);
    submit(2, 30);
    ASSERT_TRUE(queue.waitForWorkloadId(2));
    // The id alone does not tell that the second output frame has been drawn, so the frames are
    // counted: two workloads at 30 shown at 60 make four.
    ASSERT_TRUE(eventually([&] { return processor.snapshot().size() == 4; }));
    present.stop();
    const auto drawn = processor.snapshot();
    const float expected[4][2] = {{0.0f, 0.5f}, {0.5f, 1.0f}, {0.0f, 0.5f}, {0.5f, 1.0f}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(drawn[i].draw.weights.x, expected[i][0]);
        EXPECT_FLOAT_EQ(drawn[i].draw.weights.y, expected[i][1]);
        EXPECT_EQ(drawn[i].targetRate, 60u);
        EXPECT_EQ(drawn[i].draw.targetNumber, i % 2 == 0 ? 0u : 1u); // frame 0 goes to the game's framebuffers
    }
    // One of the two frames goes to the game's framebuffers, which leaves one that needs a
    // generated target.
    EXPECT_EQ(processor.targets, 1u);
}

// The ubershader switches are read as each workload is taken and reach all of its frames; the
// profilers copy the processor's timers and log one "Workload" sample per workload.
TEST_F(QueueFixture, UbershaderSwitchesAndProfilersFollowEachWorkload) {
    shared.userConfiguration.refreshRate = Lumo::UserConfiguration::RefreshRate::Manual;
    shared.userConfiguration.refreshRateTarget = 60;
    // Both timers get a logged sample before the queue starts, so that the histories compared at
    // the end are not merely empty.
    processor.cpu.add(3.0);
    processor.cpu.log();
    processor.matching.add(0.5);
    processor.matching.log();
    start();
    Presenter present = presenter();
    queue.ubershadersOnly.exchange(1);
    submit(1, 30); // two output frames
    ASSERT_TRUE(queue.waitForWorkloadId(1));
    // The first workload has to be finished with its switches before they change; otherwise its
    // frames could see the second workload's values.
    queue.waitForIdle();
    queue.ubershadersOnly.exchange(0);
    queue.ubershadersVisible.exchange(1);
    submit(2, 30);
    ASSERT_TRUE(eventually([&] { return processor.snapshot().size() == 4; }));
    queue.waitForIdle();
    const Lumo::WorkloadQueue::Profilers profilers = queue.profilers();
    present.stop();
    const auto drawn = processor.snapshot();
    for (size_t i = 0; i < drawn.size(); ++i) {
        // Frames 0 and 1 belong to the first workload, 2 and 3 to the second.
        EXPECT_EQ(drawn[i].draw.ubershadersOnly, i < 2 ? 1 : 0) << "frame " << i;
        EXPECT_EQ(drawn[i].draw.viewUbershaders, i < 2 ? 0 : 1) << "frame " << i;
    }
    EXPECT_EQ(profilers.rendererCpu.history(), processor.cpu.history());
    EXPECT_EQ(profilers.matching.history(), processor.matching.history());
    // The processor gave no GPU timer, so nothing was ever logged here and the average of no
    // samples is 0.
    EXPECT_EQ(profilers.rendererGpu.index(), 0u);
    EXPECT_DOUBLE_EQ(profilers.rendererGpu.average(), 0.0);
    EXPECT_EQ(profilers.workload.index(), 2u) << "one sample per workload, not per frame";
}

TEST_F(QueueFixture, PausedWorkloadKeepsItsSlotAndUsesThePauseWeight) {
    start();
    submit(1, 30, true, 0.25f);
    ASSERT_TRUE(queue.waitForWorkloadId(1));
    ASSERT_TRUE(eventually([&] { return processor.snapshot().size() == 1; }));
    queue.waitForIdle();
    // The free cursor is still at its starting value: a paused workload is drawn but its slot is
    // not released, so it can be drawn again.
    EXPECT_EQ(queue.freeCursorValue(), 3u);
    const auto drawn = processor.snapshot();
    // A pause weight of 0.25 gives (1 - 0.25, 0.25).
    EXPECT_FLOAT_EQ(drawn[0].draw.weights.x, 0.75f);
    EXPECT_FLOAT_EQ(drawn[0].draw.weights.y, 0.25f);

    // The queue is idle, so nothing reads the info while it is changed. The repeat draws slot 0
    // again with no new submission.
    queue.info(0).pauseWeight = 0.5f;
    queue.repeatLastWorkload();
    ASSERT_TRUE(eventually([&] { return processor.snapshot().size() == 2; }));
    EXPECT_EQ(processor.snapshot()[1].index, 0u);
}

TEST_F(QueueFixture, SwapChainChangeWaitsForQueuedFramesWithoutHoldingTheConfiguration) {
    // A generated frame is still queued when the swap chain changes; the "present thread" can only
    // count it presented after taking the configuration mutex.
    int resets = 0;
    shared.resetRenderTargets = [&] { ++resets; };
    shared.swapChainSizeChanged = true;
    shared.discardFramebuffers = true;
    {
        // One frame queued and none presented leaves the set with an outstanding frame, which the
        // change has to wait for.
        std::lock_guard lock(shared.frameSets.mutex);
        shared.frameSets.sets[1].queued = 1;
    }
    start();
    // Sleeps first, so that the call below is normally waiting by then. If that call kept the
    // configuration mutex during its wait, this thread could never count the frame and both would
    // hang.
    std::thread present([&] {
        std::this_thread::sleep_for(10ms);
        std::lock_guard config(shared.configurationMutex);
        std::lock_guard lock(shared.frameSets.mutex);
        shared.frameSets.sets[1].presented = 1;
        shared.frameSets.condition.notify_all();
    });
    // The workload's present id is new, so the set it waits on is the one in use before it.
    shared.frameSets.current = 1;
    Lumo::WorkloadInfo info;
    info.outputWidth = 320;
    info.outputHeight = 240;
    // Called from the test's thread; no workload was submitted, so the queue's own thread does not
    // do this work as well.
    queue.updateRenderParameters(info);
    present.join();
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(shared.discardFramebuffers);
    EXPECT_FALSE(shared.swapChainSizeChanged);
}

TEST_F(QueueFixture, SwapChainChangesWhileFramesAreGeneratedNeverDeadlock) {
    // The present side changes the swap chain and counts frames presented while holding the
    // configuration mutex, as its resize and present steps do, over and over, while every workload
    // queues a generated frame. A stall past the deadline is a deadlock: the process cannot join the
    // stuck threads, so it stops at once.
    shared.userConfiguration.refreshRate = Lumo::UserConfiguration::RefreshRate::Manual;
    shared.userConfiguration.refreshRateTarget = 60;
    std::atomic<int> resets{0};
    shared.resetRenderTargets = [&] { ++resets; };
    start();
    std::atomic<bool> presenting{true};
    std::thread present([&] {
        auto& sets = shared.frameSets;
        while (presenting) {
            {
                // The configuration mutex is taken before the frame sets' mutex. The queue must
                // not hold the second while it waits for the first.
                std::lock_guard config(shared.configurationMutex);
                shared.swapChainSizeChanged = true;
                std::lock_guard lock(sets.mutex);
                for (auto& set : sets.sets) set.presented = set.queued;
            }
            sets.condition.notify_all();
            std::this_thread::yield();
        }
    });
    constexpr uint64_t Workloads = 200;
    // Submitting runs on another thread so that this one can give up after the time limit instead
    // of blocking with it.
    auto producer = std::async(std::launch::async, [&] {
        for (uint64_t id = 1; id <= Workloads; ++id) submit(id, 30);
        return queue.waitForWorkloadId(Workloads);
    });
    if (producer.wait_for(30s) != std::future_status::ready) {
        std::fprintf(stderr, "the workload and present sides deadlocked over a swap-chain change\n");
        std::_Exit(1);
    }
    EXPECT_TRUE(producer.get());
    // The presenter may stop only once the last workload is published, since the queue can still
    // be waiting for a generated frame to be counted.
    presenting = false;
    present.join();
    // Shows that the swap-chain path really ran; without a reset the test would pass without
    // having tested anything.
    EXPECT_GT(resets.load(), 0);
    EXPECT_GE(processor.snapshot().size(), Workloads);
}

TEST_F(QueueFixture, ConfigurationChangeStartsTheIdleWork) {
    start();
    EXPECT_FALSE(queue.idleActive());
    {
        // The mutex is held for the change alone. The queue's thread needs it to apply the
        // configuration, so keeping it during the waits below would block that.
        std::lock_guard lock(shared.configurationMutex);
        shared.userConfiguration.idleWorkActive = true;
        shared.userConfigurationChanged = true;
    }
    submit(1, 60);
    ASSERT_TRUE(queue.waitForWorkloadId(1));
    EXPECT_TRUE(eventually([&] { return processor.idleDispatches.load() > 0; }));
    queue.waitForIdle();
    std::lock_guard lock(shared.configurationMutex);
    EXPECT_TRUE(shared.userConfigurationApplied);
    EXPECT_FALSE(shared.userConfigurationChanged);
}

TEST_F(QueueFixture, IdleWorkStopsWhenWorkloadsStopAndComesBackWithTheNext) {
    {
        std::lock_guard lock(shared.configurationMutex);
        shared.userConfiguration.idleWorkActive = true;
        shared.userConfigurationChanged = true;
    }
    start();
    submit(1, 60);
    ASSERT_TRUE(queue.waitForWorkloadId(1));
    ASSERT_TRUE(eventually([&] { return processor.idleDispatches.load() > 0; }));

    // Nothing came for longer than the span: the idle thread goes to sleep after at most the
    // dispatch it was in.
    now += 1'000'000'000;
    int settled = -1;
    // Two equal counts 20 ms apart mean that the dispatch under way has ended. The longer sleep
    // that follows checks that the count then stays put.
    ASSERT_TRUE(eventually([&] {
        const int before = processor.idleDispatches.load();
        std::this_thread::sleep_for(20ms);
        settled = processor.idleDispatches.load();
        return settled == before;
    }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(processor.idleDispatches.load(), settled) << "the idle work goes on with no workload";

    // The clock keeps its new value, so this workload counts as recent and wakes the idle thread
    // again.
    submit(2, 60);
    ASSERT_TRUE(queue.waitForWorkloadId(2));
    EXPECT_TRUE(eventually([&] { return processor.idleDispatches.load() > settled; }));
}

TEST_F(QueueFixture, StopReleasesEveryWaiter) {
    // Holds the workload at its present wait until the stop and then reports failure, so its id is
    // never published and the waiter can be let go by the stop alone.
    presentWait = [this](uint64_t) {
        while (queue.running()) std::this_thread::sleep_for(1ms);
        return false;
    };
    start();
    submit(1, 60);
    auto waiter = std::async(std::launch::async, [&] { return queue.waitForWorkloadId(1); });
    EXPECT_EQ(waiter.wait_for(10ms), std::future_status::timeout);
    queue.requestStop();
    EXPECT_FALSE(waiter.get());
    queue.join();
}

} // namespace
