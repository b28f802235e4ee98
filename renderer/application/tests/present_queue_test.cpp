/*
 * Runs the present queue's real thread against a fake backend and a fake clock, and checks what is
 * drawn, when, and which ids and cursors move on. A test fills ring slots as the producer would,
 * waits for the present id and for the queue to be idle, and then reads what the backend recorded.
 * Shared state is read under the mutex that guards it, since the thread may still be running. The
 * last part pairs the present queue with a workload queue to check that two threads waiting on
 * each other can be stopped.
 */
#include "lumo/present_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Its methods are called on the present thread while the test thread sets the switches and reads
// the records. The vectors are therefore guarded by mutex and the switches that change during a
// run are atomic.
class FakeBackend final : public Lumo::PresentBackend {
public:
    struct Drawn {
        uint64_t presentId;
        Lumo::PresentFrame frame;
    };

    bool swapChainEmpty() override { return empty; }
    bool windowHidden() override { return hidden; }
    // The exchange clears the request as it is read, so one request leads to one resize and not to
    // a resize for every slot.
    bool swapChainNeedsResize() override { return needsResize.exchange(false); }
    bool resizeSwapChain(uint32_t& width, uint32_t& height) override {
        ++resizes;
        width = 640;
        height = 480;
        return true;
    }
    uint32_t windowRefreshRate() override { return 60; }
    bool hasDisplayTiming() override { return displayTiming; }
    uint32_t displayTimingRate() override { return timingRate; }
    void runFramebufferOperations(Lumo::Present& slot) override {
        std::lock_guard lock(mutex);
        operationsRun.push_back(slot.presentId);
    }
    void releaseFramebufferOperations(Lumo::Present& slot) override {
        std::lock_guard lock(mutex);
        operationsReleased.push_back(slot.presentId);
    }
    Lumo::PresentSource chooseSource(Lumo::Present&) override { return source; }
    bool acquireImage() override { return acquireWorks.load(); }
    void drawImage(const Lumo::Present& slot, const Lumo::PresentFrame& frame) override {
        std::lock_guard lock(mutex);
        drawn.push_back({slot.presentId, frame});
    }
    // Returns the stored value and sets it back to true, so a test that stores false gets exactly
    // one failed present.
    bool presentImage() override { return presentWorks.exchange(true); }

    // Returns a copy, so the test can look at it after the lock is gone while the thread goes on
    // drawing.
    std::vector<Drawn> drawnSnapshot() {
        std::lock_guard lock(mutex);
        return drawn;
    }

    std::atomic<bool> empty{false};
    std::atomic<bool> hidden{false};
    std::atomic<bool> needsResize{false};
    std::atomic<bool> acquireWorks{true};
    std::atomic<bool> presentWorks{true};
    std::atomic<int> resizes{0};
    // This flag and the rate below are plain values, so they are set before start() creates the
    // thread that reads them.
    bool displayTiming = false;
    uint32_t timingRate = 0;
    // Not guarded either: a test changes it before start() or while the queue is idle, before the
    // next slot is published.
    Lumo::PresentSource source;
    std::mutex mutex;
    std::vector<uint64_t> operationsRun;
    std::vector<uint64_t> operationsReleased;
    std::vector<Drawn> drawn;
};

struct PresentFixture : ::testing::Test {
    Lumo::SharedResources shared;
    FakeBackend backend;
    std::mutex clockMutex;
    int64_t now = 1000;
    std::vector<int64_t> presentTimes;
    Lumo::PresentQueue queue; // last: its thread uses everything above until it is joined

    // Separate from the constructor so that a test can queue slots and set up the backend first,
    // and so decide what the thread finds when it wakes.
    void start() {
        Lumo::PresentQueue::External ext;
        ext.backend = &backend;
        ext.sharedResources = &shared;
        // Reports every workload as finished at once, so no slot is held up by a workload queue
        // these tests do not have.
        ext.waitForWorkloadId = [](uint64_t) { return true; };
        // Each reading moves time on by 1000 and is recorded. Readings are never equal, and the
        // size of presentTimes shows how many the thread took.
        ext.clock = [this] {
            std::lock_guard lock(clockMutex);
            now += 1000;
            presentTimes.push_back(now);
            return now;
        };
        // Jumps to the requested time instead of sleeping. The max keeps the clock from going
        // backwards when that time has already passed.
        ext.sleepUntil = [this](int64_t until) {
            std::lock_guard lock(clockMutex);
            now = std::max(now, until);
        };
        ASSERT_TRUE(queue.setup(ext));
    }

    // Acts as the producer: it writes the slot at the write cursor and publishes it by advancing.
    // The slot must be complete before the advance, because the thread may take it at once. Ring
    // slots are reused, so repeat and the operations of an earlier use are reset.
    void fill(uint64_t id, bool withOperation = false) {
        Lumo::Present& slot = queue.slot(queue.writeCursorValue());
        slot.presentId = id;
        slot.workloadId = id;
        slot.repeat = false;
        slot.framebufferOperations.clear();
        if (withOperation) slot.framebufferOperations.emplace_back();
        ASSERT_TRUE(queue.advanceCursor());
    }
};

// Both slots are queued before the thread starts, so it is certain to find the second one waiting
// behind the first. Only the image of slot 1 is dropped; its framebuffer operations are still run
// and released, in order, since later images may depend on them.
TEST_F(PresentFixture, SlotQueuedBehindAnotherIsDroppedButStillCounts) {
    fill(1, true);
    fill(2, true);
    start();
    ASSERT_TRUE(queue.waitForPresentId(2));
    queue.waitForIdle();
    const auto drawn = backend.drawnSnapshot();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].presentId, 2u);
    std::lock_guard lock(backend.mutex);
    EXPECT_EQ(backend.operationsRun, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(backend.operationsReleased, (std::vector<uint64_t>{1, 2}));
}

TEST_F(PresentFixture, RepeatSlotKeepsItsRingPosition) {
    start();
    fill(1);
    ASSERT_TRUE(queue.waitForPresentId(1));
    queue.waitForIdle();
    EXPECT_EQ(queue.releaseCursorValue(), 1u);

    // The slot is changed in place, which is possible here because waitForIdle has returned and
    // the thread is not using it. A new id is needed for the wait below to tell the repeat from
    // the first present.
    Lumo::Present& previous = queue.slot(queue.previousCursor());
    previous.repeat = true;
    previous.presentId = 2;
    queue.repeatLastPresent();
    ASSERT_TRUE(queue.waitForPresentId(2));
    queue.waitForIdle();
    // Still 1 after two presents: a repeat draws the old slot again without using up a new one.
    EXPECT_EQ(queue.releaseCursorValue(), 1u);
    EXPECT_EQ(backend.drawnSnapshot().size(), 2u);
}

// The set asks for three images, yet one is drawn, and its target of -1 means the slot's own image
// and not a generated one.
TEST_F(PresentFixture, InvisibleViStillDrawsOneImage) {
    backend.source.visible = false;
    backend.source.generated = true; // ignored without a visible VI
    {
        std::lock_guard lock(shared.frameSets.mutex);
        shared.frameSets.currentSet().total = 3;
    }
    start();
    fill(1);
    ASSERT_TRUE(queue.waitForPresentId(1));
    queue.waitForIdle();
    const auto drawn = backend.drawnSnapshot();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].frame.generatedTarget, -1);
}

// With nothing to draw to, the set's two images are still counted as presented and the slot is
// released, so nothing that waits for either is held up.
TEST_F(PresentFixture, EmptySwapChainSkipsDrawingButAdvancesEverything) {
    backend.empty = true;
    {
        std::lock_guard lock(shared.frameSets.mutex);
        shared.frameSets.currentSet().total = 2;
    }
    start();
    fill(1, true);
    ASSERT_TRUE(queue.waitForPresentId(1));
    queue.waitForIdle();
    EXPECT_TRUE(backend.drawnSnapshot().empty());
    std::lock_guard lock(shared.frameSets.mutex);
    EXPECT_EQ(shared.frameSets.currentSet().presented, 2u);
    EXPECT_EQ(queue.releaseCursorValue(), 1u);
}

// Minimised, the game goes on: its presents are taken and their ids published (the workloads
// wait for them), and nothing is drawn until the window shows again.
TEST_F(PresentFixture, AHiddenWindowIsNotDrawnButItsPresentsGoOn) {
    backend.hidden = true;
    start();
    fill(1);
    ASSERT_TRUE(queue.waitForPresentId(1));
    queue.waitForIdle();
    EXPECT_TRUE(backend.drawnSnapshot().empty());
    backend.hidden = false;
    fill(2);
    ASSERT_TRUE(queue.waitForPresentId(2));
    queue.waitForIdle();
    ASSERT_EQ(backend.drawnSnapshot().size(), 1u);
    EXPECT_EQ(backend.drawnSnapshot()[0].presentId, 2u);
}

// The game runs at 30 and the target is 60, so each game frame is shown as two images: first the
// slot's own, then generated target 0.
TEST_F(PresentFixture, GeneratedFramesArePacedAtTheTargetRate) {
    backend.source.generated = true;
    {
        std::lock_guard lock(shared.configurationMutex);
        shared.gameFrameRate = 30;
        shared.targetRate = 60;
    }
    {
        std::lock_guard lock(shared.frameSets.mutex);
        shared.frameSets.currentSet() = Lumo::GeneratedFrameSet{0, 1, 2, false, false};
    }
    start();
    fill(1);
    ASSERT_TRUE(queue.waitForPresentId(1));
    queue.waitForIdle();
    const auto drawn = backend.drawnSnapshot();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].frame.generatedTarget, -1);
    EXPECT_EQ(drawn[1].frame.generatedTarget, 0);
    std::lock_guard lock(clockMutex);
    ASSERT_EQ(presentTimes.size(), 2u);
    // A 60th of a second is 16666666 ns. The first reading is 2000, the sleep moves the clock to
    // 16668666 and the next reading adds its own 1000, which makes the difference 16667666.
    EXPECT_EQ(presentTimes[1] - presentTimes[0], 16666666 + 1000);
    std::lock_guard sets(shared.frameSets.mutex);
    EXPECT_EQ(shared.frameSets.currentSet().presented, 2u);
    EXPECT_TRUE(shared.frameSets.currentSet().done);
}

TEST_F(PresentFixture, SetGivenUpByTheWorkloadEndsEarly) {
    backend.source.generated = true;
    {
        std::lock_guard lock(shared.frameSets.mutex);
        // Three images were planned but the workload has given the set up, so the thread stops
        // after the first and does not wait for the other two.
        shared.frameSets.currentSet() = Lumo::GeneratedFrameSet{0, 0, 3, true, false};
    }
    start();
    fill(1);
    ASSERT_TRUE(queue.waitForPresentId(1));
    queue.waitForIdle();
    EXPECT_EQ(backend.drawnSnapshot().size(), 1u);
}

// A slot that shows the image of a workload whose set of several frames was shown whole draws
// nothing more; a set of one frame, or an image that is not the workload's, is drawn again.
TEST_F(PresentFixture, ASetShownWholeIsNotShownAgain) {
    struct Case {
        bool workloadImage;
        Lumo::GeneratedFrameSet set;
        size_t images;
    } cases[] = {
        {true, {2, 2, 2, false, true}, 0},
        {true, {1, 1, 1, false, true}, 1},
        {false, {2, 2, 2, false, true}, 1},
    };
    start();
    uint64_t id = 0;
    for (const Case& c : cases) {
        // The previous round ended idle and the new slot is not yet published, so the thread is
        // not reading the source now.
        backend.source.generated = c.workloadImage;
        {
            std::lock_guard lock(shared.frameSets.mutex);
            shared.frameSets.currentSet() = c.set;
        }
        const size_t before = backend.drawnSnapshot().size();
        fill(++id);
        ASSERT_TRUE(queue.waitForPresentId(id)) << "the id is published even when nothing is drawn";
        queue.waitForIdle();
        EXPECT_EQ(backend.drawnSnapshot().size() - before, c.images) << "case " << id;
    }
}

// The failed present still publishes id 1, so the game is not held up. The resize waits for the
// next slot, and the size and rate published there come from the fake's 640 by 480 window at 60
// Hz.
TEST_F(PresentFixture, FailedPresentResizesBeforeTheNextSlot) {
    start();
    backend.presentWorks = false;
    fill(1);
    ASSERT_TRUE(queue.waitForPresentId(1));
    queue.waitForIdle();
    fill(2);
    ASSERT_TRUE(queue.waitForPresentId(2));
    queue.waitForIdle();
    EXPECT_EQ(backend.resizes.load(), 1);
    std::lock_guard lock(shared.configurationMutex);
    EXPECT_EQ(shared.swapChainWidth, 640u);
    EXPECT_TRUE(shared.swapChainSizeChanged);
    EXPECT_EQ(shared.swapChainRate, 60u);
}

// A display timing rate of 0 means no measurement, so it must not replace the 60 obtained from the
// window.
TEST_F(PresentFixture, DisplayTimingRateOfZeroLeavesTheWindowRate) {
    backend.displayTiming = true;
    backend.timingRate = 0;
    backend.needsResize = true; // the first slot measures the window
    start();
    fill(1);
    ASSERT_TRUE(queue.waitForPresentId(1));
    queue.waitForIdle();
    std::lock_guard lock(shared.configurationMutex);
    EXPECT_EQ(shared.swapChainRate, 60u);
}

// The thread is never started, so nothing is released: three slots fit and a fourth is refused.
// After the stop both waits return false, and advanceCursor returns where it would otherwise block
// on the full ring. The result is the same whether the waiter begins before or after the stop.
TEST_F(PresentFixture, StopReleasesWaitersAndTheFullRing) {
    fill(1);
    fill(2);
    fill(3);
    EXPECT_FALSE(queue.tryAdvanceCursor());
    auto waiter = std::async(std::launch::async, [&] { return queue.waitForPresentId(5); });
    queue.requestStop();
    EXPECT_FALSE(waiter.get());
    EXPECT_FALSE(queue.advanceCursor());
}

} // namespace

#include "lumo/renderer_threads.h"

namespace {

// Claims to find a framebuffer for every workload and draws nothing, since the test is about the
// waits alone.
class NullProcessor final : public Lumo::WorkloadProcessor {
public:
    bool findDisplayedFramebuffer(Lumo::Workload&, const Lumo::WorkloadInfo&) override { return true; }
    void drawFrame(Lumo::Workload&, const Lumo::WorkloadInfo&, const Lumo::WorkloadDraw&) override {}
};

// The two threads, each waiting on the other queue, stop together; then either queue may go first.
TEST(RendererThreads, BothQueuesStopWhileEachThreadWaitsOnTheOther) {
    for (int round = 0; round < 3; ++round) {
        Lumo::SharedResources shared;
        FakeBackend backend;
        NullProcessor processor;
        // Held by pointers so that each round can choose which queue is destroyed first: the
        // workloads in rounds 0 and 2, the presents in round 1.
        auto workloads = std::make_unique<Lumo::WorkloadQueue>();
        auto presents = std::make_unique<Lumo::PresentQueue>();

        Lumo::WorkloadQueue::External workloadExt;
        workloadExt.processor = &processor;
        workloadExt.sharedResources = &shared;
        // Captures the plain pointer to the other queue, so neither queue may be destroyed while
        // the other's thread can still call it. That is why both are stopped together before
        // either reset below.
        workloadExt.waitForPresentId = [q = presents.get()](uint64_t id) { return q->waitForPresentId(id); };
        Lumo::PresentQueue::External presentExt;
        presentExt.backend = &backend;
        presentExt.sharedResources = &shared;
        presentExt.waitForWorkloadId = [q = workloads.get()](uint64_t id) { return q->waitForWorkloadId(id); };

        // The workload waits for a present that never comes, the present for a workload never done.
        workloads->info(0).presentId = 7;
        workloads->info(0).workloadId = 1;
        ASSERT_TRUE(workloads->tryAdvanceCursor());
        presents->slot(0).workloadId = 9;
        presents->slot(0).presentId = 1;
        ASSERT_TRUE(presents->tryAdvanceCursor());
        ASSERT_TRUE(workloads->setup(workloadExt));
        ASSERT_TRUE(presents->setup(presentExt));
        // Gives both threads time to reach their waits, so that the stop has to wake them and does
        // not merely come before they begin.
        std::this_thread::sleep_for(5ms);

        Lumo::stopRendererThreads(*workloads, *presents);
        if (round % 2 == 0) {
            workloads.reset();
            presents.reset();
        } else {
            presents.reset();
            workloads.reset();
        }
        EXPECT_TRUE(backend.drawnSnapshot().empty());
    }
}

} // namespace
