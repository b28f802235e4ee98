// The State's screen update against the workload and present threads: the framebuffers and render
// targets it reads are shared with them under the render-target lock, and an update waiting for a
// free slot of a full present ring holds no lock the present thread needs to free one. Every wait
// is bounded; a stuck thread fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "fake_command_worker.h"
#include "harness/fake_render_device.h"
#include "harness/rdram_fixture.h"
#include "lumo/application_renderers.h"
#include "lumo/present_queue.h"
#include "lumo/state.h"
#include "vi_test_modes.h"

namespace {

using namespace Lumo;
using namespace std::chrono_literals;

constexpr auto Bound = 10s;
constexpr uint32_t ShownAddress = 0x100000;

FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return {left * 4, top * 4, right * 4, bottom * 4};
}

// A point a thread stops at until the test opens it; the test can wait for the thread to arrive.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex);
        arrived = true;
        condition.notify_all();
        condition.wait(lock, [&] { return opened; });
    }
    bool waitForArrival() {
        std::unique_lock lock(mutex);
        return condition.wait_for(lock, Bound, [&] { return arrived; });
    }
    void open() {
        {
            std::lock_guard lock(mutex);
            opened = true;
        }
        condition.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool arrived = false;
    bool opened = false;
};

// Chooses and draws the shown framebuffer's target the way the swap-chain presenter does: under
// the render-target lock, through the State's manager.
class TargetReadingBackend final : public PresentBackend {
public:
    TargetReadingBackend(SharedResources& shared, State& state) : shared(shared), state(state) {}

    bool swapChainEmpty() override { return false; }
    bool swapChainNeedsResize() override { return false; }
    bool resizeSwapChain(uint32_t&, uint32_t&) override { return true; }
    uint32_t windowRefreshRate() override { return 60; }
    void runFramebufferOperations(Present&) override {}
    void releaseFramebufferOperations(Present&) override {}
    PresentSource chooseSource(Present& slot) override {
        std::lock_guard targets(shared.renderTargetMutex);
        read(slot);
        if (sourceGate != nullptr && slot.presentId == 1) sourceGate->pass();
        return {};
    }
    bool acquireImage() override { return true; }
    void drawImage(const Present& slot, const PresentFrame&) override {
        std::lock_guard targets(shared.renderTargetMutex);
        read(slot);
    }
    bool presentImage() override { return true; }

    // Passed by the first slot's source choice, with the render-target lock held.
    Gate* sourceGate = nullptr;

private:
    void read(const Present& slot) {
        const uint32_t address = slot.viRegisters.framebufferAddress();
        if (const Framebuffer* fb = state.framebufferManager.find(address)) {
            state.renderTargetManager.get({address, fb->width, fb->siz, RenderTargetKey::Color});
        }
    }

    SharedResources& shared;
    State& state;
};

// The application's hand-off to the present ring, announcing each update before it is made.
class AnnouncedUpdates final : public ScreenUpdateQueue {
public:
    AnnouncedUpdates(PresentQueue& queue, SharedResources& shared) : real(queue, shared) {}
    std::mutex& framebufferOperationsMutex() override { return real.framebufferOperationsMutex(); }
    std::mutex& renderTargetMutex() override { return real.renderTargetMutex(); }
    void queueScreenUpdate(ScreenUpdate&& update) override {
        {
            std::lock_guard lock(mutex);
            ++handOffs;
        }
        condition.notify_all();
        real.queueScreenUpdate(std::move(update));
    }
    bool repeatLastScreenUpdate(const ScreenReplay& replay) override { return real.repeatLastScreenUpdate(replay); }
    bool waitForHandOffs(int count) {
        std::unique_lock lock(mutex);
        return condition.wait_for(lock, Bound, [&] { return handOffs >= count; });
    }

private:
    PresentScreenUpdates real;
    std::mutex mutex;
    std::condition_variable condition;
    int handOffs = 0;
};

class ScreenUpdateThreads : public harness::RdramTest {
protected:
    ScreenUpdateThreads() {
        context.worker = &graphicsWorker;
        context.renderTargets = &state.renderTargetManager;
        context.rdram = rdram;
        context.rdramSize = state.rdramSize;
        state.screenUpdateQueue = &updates;
    }
    ~ScreenUpdateThreads() override {
        workloadGate.open();
        sourceGate.open();
        queue.requestStop();
        queue.join();
    }

    void start() {
        PresentQueue::External ext;
        ext.backend = &backend;
        ext.sharedResources = &shared;
        ext.waitForWorkloadId = [this](uint64_t id) {
            if (id == gatedWorkload) workloadGate.pass();
            return true;
        };
        ext.clock = [] { return int64_t(0); };
        ext.sleepUntil = [](int64_t) {};
        ASSERT_TRUE(queue.setup(ext));
    }

    // True once `id` was shown or dropped within the bound; the queue is stopped otherwise.
    bool presentedWithin(uint64_t id) {
        auto presented = std::async(std::launch::async, [&] { return queue.waitForPresentId(id); });
        if (presented.wait_for(Bound) != std::future_status::ready) queue.requestStop();
        return presented.get();
    }

    // The workload thread's preparation of one pair drawing `area` into `address`, under the lock
    // as the workload renderer takes it.
    void preparePair(Workload& workload, uint32_t address, const FixedRect& area) {
        std::lock_guard targets(shared.renderTargetMutex);
        workload.fbPairs.resize(1);
        workload.fbPairCount = 1;
        FramebufferPair& pair = workload.fbPairs[0];
        pair = FramebufferPair{};
        pair.colorAddress = address;
        pair.colorSiz = 2;
        pair.colorWidth = 320;
        pair.depthAddress = address + 0x80000;
        pair.depthWrite = 1;
        pair.drawArea = area;
        if (state.pairRenderTargets(workload, 0, {1.0f, 1.0f})) state.resizeTargets(workloadWorker, true);
    }

    // The device goes first: the State's targets are made on it.
    harness::FakeRenderDevice device;
    lumo_test::FakeCommandWorker graphicsWorker{&device};
    lumo_test::FakeCommandWorker workloadWorker{&device};
    uint32_t miInterrupt = 0;
    State state{rdram, &miInterrupt, nullptr};
    SharedResources shared;
    TargetReadingBackend backend{shared, state};
    FramebufferOperationContext context;
    Gate workloadGate;
    Gate sourceGate;
    uint64_t gatedWorkload = UINT64_MAX;
    PresentQueue queue; // its thread reads everything above until it is joined
    AnnouncedUpdates updates{queue, shared};
};

TEST_F(ScreenUpdateThreads, UpdatesShareTheTargetsWithTheWorkloadAndPresentThreads) {
    start();
    constexpr int Updates = 300;
    auto workloadThread = std::async(std::launch::async, [&] {
        Workload workload;
        for (int i = 0; i < Updates; i++) {
            // New framebuffers and growing targets, now and then all targets dropped as a
            // configuration change does.
            const uint32_t address = ShownAddress + uint32_t(i % 24) * 0x10000;
            preparePair(workload, address, pixels(0, 0, 320, 8 + i % 232));
            if (i % 50 == 49) {
                std::lock_guard targets(shared.renderTargetMutex);
                state.renderTargetManager.destroyAll();
            }
        }
    });
    for (int i = 0; i < Updates; i++) {
        state.updateScreen(lumo_test::shown320x240(ShownAddress + uint32_t(i % 2) * 0x10000), context);
    }
    ASSERT_EQ(workloadThread.wait_for(Bound), std::future_status::ready);
    EXPECT_TRUE(presentedWithin(Updates));
    EXPECT_EQ(state.presentCounter, uint64_t(Updates));
}

// The State's replay of a paused frame: the last slot is rewritten once shown, then shown again
// under the new ids without giving back its ring position a second time. With no update queued
// yet there is nothing to repeat.
TEST_F(ScreenUpdateThreads, APausedReplayShowsTheLastSlotAgainWithTheDebuggersImage) {
    EXPECT_FALSE(updates.repeatLastScreenUpdate({2, 2, 0x100000, true}));
    start();
    state.submittedWorkloadId = 1;
    state.updateScreen(lumo_test::shown320x240(ShownAddress), context);
    const ScreenReplay replays[] = {{2, 5, 0x180000, true}, {3, 6, 0, false}};
    for (const ScreenReplay& replay : replays) {
        ASSERT_TRUE(updates.repeatLastScreenUpdate(replay));
        ASSERT_TRUE(presentedWithin(replay.presentId));
        queue.waitForIdle();
        const Present& slot = queue.slot(queue.previousCursor());
        EXPECT_TRUE(slot.repeat);
        EXPECT_EQ(slot.presentId, replay.presentId);
        EXPECT_EQ(slot.workloadId, replay.workloadId);
        EXPECT_EQ(slot.alternateAddress, replay.alternateAddress);
        EXPECT_EQ(slot.useAlternateAddress, replay.useAlternateAddress);
        EXPECT_EQ(queue.releaseCursorValue(), 1u) << "released once, when first shown";
        EXPECT_EQ(queue.writeCursorValue(), 1u);
    }
}

// Fills the ring while the present thread waits for the first slot's workload, then makes a fourth
// update, which waits for a free slot. With `presentHoldsTargets` the present thread goes on to
// hold the render-target lock while the ring is full and the fourth update starts; without it, the
// update is already waiting for the slot when the present thread goes on and needs the lock to
// draw the first slot and free it.
class FullRing : public ScreenUpdateThreads {
protected:
    void run(bool presentHoldsTargets) {
        gatedWorkload = 1;
        if (presentHoldsTargets) backend.sourceGate = &sourceGate;
        start();
        const VIRegisters vi = lumo_test::shown320x240(ShownAddress);
        {
            Workload workload;
            preparePair(workload, ShownAddress, pixels(0, 0, 320, 240));
        }
        state.submittedWorkloadId = 1;
        state.updateScreen(vi, context);
        ASSERT_TRUE(workloadGate.waitForArrival());
        state.submittedWorkloadId = 2;
        state.updateScreen(vi, context);
        state.updateScreen(vi, context);
        ASSERT_EQ(queue.writeCursorValue(), 3u);
        ASSERT_EQ(queue.releaseCursorValue(), 0u); // full

        if (presentHoldsTargets) {
            workloadGate.open();
            ASSERT_TRUE(sourceGate.waitForArrival());
        }
        auto fourth = std::async(std::launch::async, [&] { state.updateScreen(vi, context); });
        // Whatever fails below, the threads are let go before the update is waited for at the end.
        struct Unwind {
            FullRing& test;
            ~Unwind() {
                test.workloadGate.open();
                test.sourceGate.open();
                test.queue.requestStop();
            }
        } unwind{*this};
        if (presentHoldsTargets) {
            sourceGate.open();
        } else {
            ASSERT_TRUE(updates.waitForHandOffs(4));
            workloadGate.open();
        }
        ASSERT_EQ(fourth.wait_for(Bound), std::future_status::ready) << "the update and the present thread deadlocked";
        EXPECT_TRUE(presentedWithin(4));
    }
};

TEST_F(FullRing, AnUpdateWaitingForASlotLetsThePresentThreadDraw) { run(false); }

TEST_F(FullRing, AnUpdateWaitsForTheLockThePresentThreadHolds) { run(true); }

} // namespace
