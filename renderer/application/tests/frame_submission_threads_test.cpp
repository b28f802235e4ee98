// Frames recorded and submitted on the display-list thread while the workload thread draws the
// ones before them: both use the State's framebuffer manager and render targets, the workload
// thread under the render-target lock for its whole frame as the workload renderer takes it, the
// display-list thread under the same lock for its stretches that read or change them. The
// hand-off to a full ring happens with the lock let go, or the two threads would wait on each
// other. Every wait is bounded; a stuck thread fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "fake_command_worker.h"
#include "harness/fake_render_device.h"
#include "harness/rdram_fixture.h"
#include "lumo/display_list_interpreter.h"
#include "lumo/rdp.h"
#include "lumo/state.h"
#include "lumo/workload_queue.h"

namespace {

using namespace Lumo;
using namespace std::chrono_literals;

constexpr auto Bound = 20s;
constexpr uint32_t FirstColorImage = 0x100000;
constexpr uint32_t ColorImageStride = 0x40000;
constexpr uint32_t ColorImageCount = 6;
constexpr uint32_t DepthImage = 0x600000;
constexpr uint32_t TextureImage = 0x700000;

// Uses the State's managers for each pair of a workload the way the workload renderer does: the
// pair's colour and depth targets found or made and sized, the framebuffer records and the tile
// copies its tiles sample looked up. Now and then the targets of two images are released, as a
// framebuffer discard does, stamped old enough for the display-list thread's end of frame to
// destroy them.
class ManagerDrawingProcessor final : public WorkloadProcessor {
public:
    ManagerDrawingProcessor(SharedResources& shared, State& state, harness::FakeRenderDevice& device)
        : shared(shared), state(state), worker(&device) {}

    bool findDisplayedFramebuffer(Workload& workload, const WorkloadInfo&) override {
        std::lock_guard targets(shared.renderTargetMutex);
        bool shown = false;
        for (uint32_t i = 0; i < workload.fbPairCount && i < workload.fbPairs.size(); ++i) {
            const Framebuffer* fb = state.framebufferManager.find(workload.fbPairs[i].colorAddress);
            shown = shown || (fb != nullptr && fb->maxHeight != 0);
        }
        return shown;
    }

    void drawFrame(Workload& workload, const WorkloadInfo& info, const WorkloadDraw&) override {
        std::lock_guard targets(shared.renderTargetMutex);
        // As many passes as interpolated output frames would draw of one game frame.
        for (int pass = 0; pass < OutputFrames; ++pass) drawPairs(workload);
        if (info.workloadId % 5 == 0) {
            const uint32_t first = FirstColorImage + uint32_t(info.workloadId % ColorImageCount) * ColorImageStride;
            state.renderTargetManager.release({first, DepthImage}, 0);
        }
        {
            std::lock_guard lock(mutex);
            ++drawn;
        }
        condition.notify_all();
    }

    bool waitForDrawn(int count) {
        std::unique_lock lock(mutex);
        return condition.wait_for(lock, Bound, [&] { return drawn >= count; });
    }

    // Read on the workload thread only; kept so the look-ups are not optimised away.
    uint64_t heights = 0;
    int copiesFound = 0;

private:
    static constexpr int OutputFrames = 8;

    void drawPairs(Workload& workload) {
        for (uint32_t i = 0; i < workload.fbPairCount && i < workload.fbPairs.size(); ++i) {
            const FramebufferPair& pair = workload.fbPairs[i];
            if (pair.drawArea.isEmpty() || pair.colorWidth == 0) continue;
            const uint32_t height = uint32_t(std::max(1, pair.drawArea.bottom(true)));
            RenderTarget& color = state.renderTargetManager.get(
                {pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTargetKey::Color});
            color.resize(worker, pair.colorWidth, height);
            color.markModified();
            RenderTarget& depth =
                state.renderTargetManager.get({pair.depthAddress, pair.colorWidth, 2, RenderTargetKey::Depth});
            depth.resize(worker, pair.colorWidth, height);
            if (const Framebuffer* fb = state.framebufferManager.find(pair.colorAddress)) heights += fb->maxHeight;
        }
        for (const DrawTile& tile : workload.drawData.drawTiles) {
            if (tile.valid && tile.fromTileCopy != 0 && state.framebufferManager.findTileCopy(tile.hash) != nullptr)
                ++copiesFound;
        }
        for (const auto& [address, fb] : state.framebufferManager.getFramebuffers()) heights += fb.height;
    }

    SharedResources& shared;
    State& state;
    lumo_test::FakeCommandWorker worker;
    std::mutex mutex;
    std::condition_variable condition;
    int drawn = 0;
};

// The render-target lock as the application hands it to the State; screen updates are not part of
// this test.
class SharedTargetLock final : public ScreenUpdateQueue {
public:
    explicit SharedTargetLock(SharedResources& shared) : shared(shared) {}
    std::mutex& framebufferOperationsMutex() override { return operations; }
    std::mutex& renderTargetMutex() override { return shared.renderTargetMutex; }
    void queueScreenUpdate(ScreenUpdate&&) override {}

private:
    SharedResources& shared;
    std::mutex operations;
};

class FrameSubmissionThreads : public harness::RdramTest {
protected:
    FrameSubmissionThreads() {
        state.ext.interpreter = &interpreter;
        interpreter.setState(&state);
        ExternalContext context = state.ext;
        context.workloadQueue = &queue;
        state.setup(context);
        state.framebufferCache = std::make_unique<RenderFramebufferCache>();
        state.screenUpdateQueue = &targetLock;
        state.rdp->copyFramebuffersWithGPU = true;

        WorkloadQueue::External ext;
        ext.processor = &processor;
        ext.sharedResources = &shared;
        ext.waitForPresentId = [](uint64_t) { return true; };
        ext.clock = [] { return int64_t(0); };
        started = queue.setup(ext);
    }
    ~FrameSubmissionThreads() override {
        queue.requestStop();
        queue.join();
    }

    // One frame: a fill of a colour image that changes from frame to frame, a texture loaded out of
    // an image drawn before (a tile copy), a textured rectangle, and the end of the frame.
    void recordFrame(uint32_t frame) {
        RDP& rdp = *state.rdp;
        const uint32_t color = FirstColorImage + (frame % ColorImageCount) * ColorImageStride;
        const uint32_t previous = FirstColorImage + ((frame + 1) % ColorImageCount) * ColorImageStride;
        rdp.setColorImage(0, 2, 320, color);
        rdp.setDepthImage(DepthImage);
        rdp.setOtherMode(0x00382C30, 0); // fill
        rdp.fillRect(0, 0, 1280, int32_t(4 * (16 + frame % 200)));
        // 32 x 16 texels of the image drawn by an earlier frame, then of a plain texture.
        rdp.setTextureImage(0, 2, 320, frame == 0 ? TextureImage : previous);
        rdp.setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp.loadTile(7, 0, 0, 31 << 2, 15 << 2);
        rdp.setTile(0, 0, 2, 8, 0, 0, 2, 2, 0, 0, 0, 0);
        rdp.setTileSize(0, 0, 0, 31 << 2, 15 << 2);
        rdp.setOtherMode(0x00282C30, 0); // copy
        rdp.textureRect(0, 0, 124, 60, 0, 0, 0, 4 << 10, 1 << 10, false);
        state.submitFrameWorkload();
    }

    uint32_t mi = 0;
    harness::FakeRenderDevice device;
    SharedResources shared;
    SharedTargetLock targetLock{shared};
    State state{rdram, &mi, nullptr};
    DisplayListInterpreter interpreter{GBIDatabase{}};
    ManagerDrawingProcessor processor{shared, state, device};
    bool started = false;
    WorkloadQueue queue; // its threads read everything above until they are joined
};

TEST_F(FrameSubmissionThreads, SubmissionSharesTheManagersWithTheDrawingWorkloadThread) {
    ASSERT_TRUE(started);
    constexpr uint32_t Frames = 240;
    // The frames are recorded on a thread of their own, so that a deadlock between the two sides
    // fails the bounded wait below instead of hanging the test.
    auto displayList = std::async(std::launch::async, [&] {
        for (uint32_t i = 0; i < Frames; ++i) recordFrame(i);
    });
    const bool submitted = displayList.wait_for(Bound) == std::future_status::ready;
    if (!submitted) queue.requestStop(); // frees a hand-off spinning on the full ring
    ASSERT_TRUE(submitted) << "the display-list thread and the workload thread deadlocked";
    displayList.get();
    EXPECT_TRUE(processor.waitForDrawn(int(Frames)));
    EXPECT_GT(processor.copiesFound, 0) << "no frame sampled a tile copy, so their look-ups went untried";
    EXPECT_EQ(state.frameCounter, uint64_t(Frames));
    std::lock_guard targets(shared.renderTargetMutex);
    for (uint32_t i = 0; i < ColorImageCount; ++i) {
        EXPECT_NE(state.framebufferManager.find(FirstColorImage + i * ColorImageStride), nullptr) << i;
    }
}

} // namespace
