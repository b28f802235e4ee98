// Real presents: the present queue with the swap-chain back end on lavapipe (validated), into an
// SDL window on a private Xvfb display, read back from the X server with XGetImage.
#include "lumo/swap_chain_presenter.h"

#include "lumo/render_target_present_sources.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "display_test_support.h"
#include "gpu_helpers.h"
#include "vulkan_test_support.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include "window_probes.h"

namespace Lumo {
namespace {

using ostrel::RenderFormat;

// The variable exists only to make the registration happen during static initialisation, before
// the tests run. GoogleTest takes ownership of the environment, so nothing here deletes it.
const auto* const displayEnvironment = ::testing::AddGlobalTestEnvironment(new lumo_test::SdlDisplayEnvironment);
using lumo_test::ntsc320x240;

// Shows one target for every slot (or the one named for its present id), whatever the frame, and
// counts what it was asked.
struct FixedSources : PresentSources {
    // Runs on the present thread. The ids are kept in call order so that a test can tell a dropped
    // slot, whose id appears here but not in `chosenIds`, from a shown one.
    void runFramebufferOperations(Present& slot, CommandWorker&) override {
        std::lock_guard lock(mutex);
        operations.push_back(slot.presentId);
    }
    void releaseFramebufferOperations(Present&) override {}
    PresentSource chooseSource(Present& slot, CommandWorker&) override {
        std::lock_guard lock(mutex);
        chosenIds.push_back(slot.presentId);
        ++chosen;
        return {};
    }
    PresentTarget target(const Present& slot, const PresentFrame&) override {
        std::lock_guard lock(mutex);
        ++targets;
        // A present id with its own entry overrides `shown`, which lets a test give one slot a
        // different picture and see from the window whether that slot was drawn.
        auto named = byPresentId.find(slot.presentId);
        return {named != byPresentId.end() ? named->second : shown, 1};
    }
    RenderTarget* shown = nullptr;
    std::map<uint64_t, RenderTarget*> byPresentId;
    // Guards the two vectors, which the present thread appends to; the counters are atomic and can
    // be read without it. `shown` and `byPresentId` are set by the test without the lock, so
    // change them only while no slot is queued.
    std::mutex mutex;
    std::vector<uint64_t> operations, chosenIds;
    std::atomic<int> chosen{0}, targets{0};
};

// Packed as 0xRRGGBB: the texel {255, 0, 0, 255} uploaded by fillTarget() is expected back from
// the window as 0xFF0000.
constexpr uint32_t Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF, White = 0xFFFFFF, Black = 0x000000;

// Each test gets its own window, swap chain and worker from SetUp(), picks a target or sources,
// then calls start(). From there present() passes one slot through the queue's thread to the
// presenter, and waitForProbes() compares pixels of the real window. Set `activeSources` before
// start(), because makeQueue() copies the pointer into the presenter.
class PresentOnXvfb : public ostrel::vktest::VulkanDeviceSuite {
protected:
    // The base class comes first because the shaders are built on its device. The library is then
    // shared by the whole suite instead of being built again for each test.
    static void SetUpTestSuite() {
        VulkanDeviceSuite::SetUpTestSuite();
        library = std::make_unique<ShaderLibrary>(false, false);
        library->setupCommonShaders(*vulkanInterface(), *device());
        // The driver's window-system code probes the server with requests that may fail; Xlib's
        // default handler would end the process on one.
        previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    // The reverse of the set-up: the library holds objects made on the device, so it must go
    // before the base class tears the device down.
    static void TearDownTestSuite() {
        XSetErrorHandler(previousHandler);
        library.reset();
        VulkanDeviceSuite::TearDownTestSuite();
    }

    void SetUp() override {
        VulkanDeviceSuite::SetUp();
        // The private screen is 320x240: the whole window must lie on it for XGetImage.
        window = ApplicationWindow::open("Lumo present test", 320, 180, nullptr);
        ASSERT_NE(window, nullptr);
        SDL_SetWindowPosition(window->sdlWindow(), 0, 0);
        // A connection of the test's own, used only to read the window back, apart from the one in
        // `native` that the swap chain is made on.
        reader = XOpenDisplay(nullptr);
        ASSERT_NE(reader, nullptr);
        native = window->renderWindow();
        ASSERT_NE(native.display, nullptr);

        worker = std::make_unique<RenderWorker>(device(), "Present Graphics", ostrel::RenderCommandListType::DIRECT);
        ostrel::RenderSwapChainDesc desc;
        desc.renderWindow = native;
        desc.format = swapChainFormat();
        desc.textureCount = 2;
        swapChain = worker->commandQueue->createSwapChain(desc);
        ASSERT_NE(swapChain, nullptr);
        ASSERT_TRUE(swapChain->resize());
    }

    void TearDown() override {
        // The order matters. The queue goes first since its thread calls into the presenter; then
        // the GPU must be idle before the swap chain, the workers and the targets it may still be
        // using are destroyed. The window outlives the swap chain made on it.
        queue.reset();
        presenter.reset();
        // TearDown() also runs after a failed assertion in SetUp(), so the worker and the reader
        // may not exist yet.
        if (worker != nullptr) {
            // Presents wait on semaphores no fence covers.
            vkQueueWaitIdle(static_cast<ostrel::VulkanCommandQueue*>(worker->commandQueue.get())->queue->vk);
        }
        swapChain.reset();
        worker.reset();
        targetWorker.reset();
        target.reset();
        shared.generatedTargets.clear();
        managedTargets.destroyAll();
        if (reader != nullptr) XCloseDisplay(reader);
        window.reset();
        VulkanDeviceSuite::TearDown();
    }

    static RenderFormat swapChainFormat() {
        const RenderFormat preferred = device()->getCapabilities().preferredSwapChainFormat;
        return preferred == RenderFormat::UNKNOWN ? RenderFormat::B8G8R8A8_UNORM : preferred;
    }

    // Split in two so that a test can fill slots between makeQueue() and startQueue(), while no
    // present thread is consuming them.
    void start() {
        makeQueue();
        startQueue();
    }

    void makeQueue() {
        SwapChainPresenter::External ext;
        ext.appWindow = window.get();
        ext.device = device();
        ext.swapChain = swapChain.get();
        ext.presentWorker = worker.get();
        ext.shaderLibrary = library.get();
        ext.sharedResources = &shared;
        ext.sources = activeSources;
        // Called on the present thread. The draw is counted even when the test has set no
        // `uiDraw`, and `uiDraw` is looked up at each call, so set it before queueing a slot.
        ext.uiDraw = [this](ostrel::RenderCommandList& list, const ostrel::RenderFramebuffer& framebuffer) {
            ++uiDraws;
            if (uiDraw) uiDraw(list, framebuffer);
        };
        presenter = std::make_unique<SwapChainPresenter>(ext);
        queue = std::make_unique<PresentQueue>();
    }

    void startQueue() {
        PresentQueue::External queueExt;
        queueExt.backend = presenter.get();
        queueExt.sharedResources = &shared;
        // No workload thread runs here, so each slot's workload counts as finished at once.
        queueExt.waitForWorkloadId = [](uint64_t) { return true; };
        ASSERT_TRUE(queue->setup(queueExt));
    }

    // A render target of a 320x240 console framebuffer at `scale` output pixels per console pixel,
    // four quadrants of red, green (top) and blue, white (bottom).
    void makeQuadrantTarget(uint32_t scale, uint32_t downsample) {
        // The assignment frees the previous target while `sources.shown` still points at it. Call
        // this only before a slot is queued or after present() has returned, when the present
        // thread is idle.
        target = makeTarget(scale, downsample, false);
        sources.shown = target.get();
    }

    // With `solidRed`, all four quadrants are red.
    std::unique_ptr<RenderTarget> makeTarget(uint32_t scale, uint32_t downsample, bool solidRed) {
        auto target =
            std::make_unique<RenderTarget>(0x100000, RenderTargetKey::Color, ostrel::RenderMultisampling{}, false);
        fillTarget(*target, scale, downsample, solidRed);
        return target;
    }

    void fillTarget(RenderTarget& target, uint32_t scale, uint32_t downsample, bool solidRed) {
        // Made on first use and kept for later uploads. The presenter has been given `worker`, so
        // uploads record on a command list of their own and can be made while the queue is
        // running.
        if (targetWorker == nullptr)
            targetWorker = std::make_unique<RenderWorker>(device(), "Target", ostrel::RenderCommandListType::DIRECT);
        const uint32_t width = 320 * scale, height = 240 * scale;
        targetWorker->commandList->begin();
        EXPECT_TRUE(target.resize(*targetWorker, width, height));
        EXPECT_FALSE(target.isEmpty());
        target.resolutionScale = {float(scale), float(scale), 0.0f, 0.0f};
        target.downsampleMultiplier = downsample;
        std::vector<uint8_t> texels(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                static constexpr uint8_t colours[4][4] = {
                    {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
                // The index counts quadrants left to right, then top to bottom. In a 320x240
                // target, x = 200 and y = 150 give 2 + 1 = 3, white; x = 200 and y = 50 give 1,
                // green.
                const uint32_t q = solidRed ? 0 : (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
                std::copy_n(colours[q], 4, &texels[(size_t(y) * width + x) * 4]);
            }
        }
        const auto buffer = ostrel::vktest::makeFilledBuffer(*device(), texels.data(), texels.size(), 0);
        lumo_test::recordTextureUpload(*targetWorker->commandList, target.texture.get(), buffer.get(),
                                       RenderFormat::R8G8B8A8_UNORM, width, height);
        targetWorker->commandList->end();
        targetWorker->execute();
        // The upload buffer is local to this method, so the copy must have finished on the GPU
        // before it returns and frees the buffer.
        targetWorker->wait();
    }

    // Fills the slot at the write cursor and then publishes it with advanceCursor(); after that
    // the slot belongs to the present thread. Fields not set here keep their values, which is how
    // a test can set an alternate address on the slot beforehand.
    void queueSlot(uint64_t id, const VIRegisters& vi, bool withOperation = false) {
        Present& slot = queue->slot(queue->writeCursorValue());
        slot.viRegisters = vi;
        slot.presentId = id;
        slot.workloadId = id;
        slot.framebufferOperations.clear();
        if (withOperation) slot.framebufferOperations.emplace_back();
        ASSERT_TRUE(queue->advanceCursor());
    }

    void present(uint64_t id, const VIRegisters& vi) {
        queueSlot(id, vi);
        ASSERT_TRUE(queue->waitForPresentId(id));
        // Waiting for the id alone is not enough: once the thread is idle, the test can read the
        // presenter's last draw and the counters, or replace the target, without racing it.
        queue->waitForIdle();
    }

    using Probe = lumo_test::WindowProbe;
    std::string waitForProbes(const std::vector<Probe>& probes) {
        return lumo_test::waitForWindowProbes(reader, Window(native.window), probes);
    }

    // The quadrants of a 4:3 picture of `width` x `height` centred in the window's `w` x `h`.
    static std::vector<Probe> quadrantProbes(int w, int h, int width, int height) {
        // For a 240x180 picture in a 320x180 window, left = 40 and top = 0. The quadrant centres
        // are then (100, 45), (220, 45), (100, 135) and (220, 135). The probes at (158, 88) and
        // (161, 91) sit close to the centre, where a picture shifted or scaled by a few pixels
        // would show the wrong colour.
        const int left = (w - width) / 2, top = (h - height) / 2;
        std::vector<Probe> probes = {
            {left + width / 4, top + height / 4, Red},         {left + 3 * width / 4, top + height / 4, Green},
            {left + width / 4, top + 3 * height / 4, Blue},    {left + 3 * width / 4, top + 3 * height / 4, White},
            {left + width / 2 - 2, top + height / 2 - 2, Red}, {left + width / 2 + 1, top + height / 2 + 1, White},
        };
        // Side bars are probed only if there are any: left = 40 gives x = 20 and x = 299, while a
        // picture filling the window has left = 0 and no black to find.
        if (left > 1) {
            probes.push_back({left / 2, h / 2, Black});
            probes.push_back({w - 1 - left / 2, h / 2, Black});
        }
        return probes;
    }

    static std::unique_ptr<ShaderLibrary> library;
    static XErrorHandler previousHandler;

    SharedResources shared;
    FixedSources sources;
    // Points to the fixed sources unless a test replaces it.
    PresentSources* activeSources = &sources;
    RenderTargetManager managedTargets;
    std::unique_ptr<ApplicationWindow> window;
    ostrel::RenderWindow native;
    Display* reader = nullptr;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<RenderWorker> targetWorker;
    std::unique_ptr<ostrel::RenderSwapChain> swapChain;
    std::unique_ptr<RenderTarget> target;
    // Incremented on the present thread and read by the test.
    std::atomic<int> uiDraws{0};
    std::function<void(ostrel::RenderCommandList&, const ostrel::RenderFramebuffer&)> uiDraw;
    std::unique_ptr<SwapChainPresenter> presenter;
    std::unique_ptr<PresentQueue> queue; // last: its thread uses everything above
};

std::unique_ptr<ShaderLibrary> PresentOnXvfb::library;
XErrorHandler PresentOnXvfb::previousHandler = nullptr;

TEST_F(PresentOnXvfb, TheFramebufferAppearsScaledAndPillarBoxedAtEveryResolutionScale) {
    struct Case {
        uint32_t scale, downsample;
    } cases[] = {{1, 1}, {2, 1}, {2, 2}};
    {
        // The present thread shares this configuration, hence the lock and the scope that ends
        // before start(). Nearest filtering keeps the colours pure right up to the quadrant edges,
        // where probes lie.
        std::lock_guard lock(shared.configurationMutex);
        shared.userConfiguration.filtering = UserConfiguration::Filtering::Nearest;
    }
    start();
    uint64_t id = 0;
    for (const Case& c : cases) {
        makeQuadrantTarget(c.scale, c.downsample);
        present(++id, ntsc320x240());
        // 320x180 holds a 4:3 picture of 240x180, 40 pixels of black on either side.
        EXPECT_EQ(waitForProbes(quadrantProbes(320, 180, 240, 180)), "")
            << "scale " << c.scale << " downsample " << c.downsample;
        const VIDraw& drawn = presenter->lastVIDraw();
        // The width is in target texels after downsampling: 320 for scale 1, 640 for scale 2, and
        // 320 again for scale 2 downsampled by 2. The picture in the window stays the same size in
        // all three cases.
        EXPECT_FLOAT_EQ(drawn.videoWidth, 320.0f * float(c.scale) / float(c.downsample));
        EXPECT_FLOAT_EQ(drawn.aspectRatio, 4.0f / 3.0f);
    }
    EXPECT_EQ(queue->drawnImages(), 3u);
    EXPECT_EQ(sources.chosen.load(), 3);
    EXPECT_EQ(uiDraws.load(), 3);
}

TEST_F(PresentOnXvfb, AnInvisibleSnapshotIsClearedToBlackAndTheUiStillDraws) {
    makeQuadrantTarget(1, 1);
    uiDraw = [](ostrel::RenderCommandList& list, const ostrel::RenderFramebuffer&) {
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        // The right and bottom edges are exclusive, so (99, 49) is the last red pixel and (100,
        // 50) is already black. The probes below check both.
        const ostrel::RenderRect corner{0, 0, 100, 50};
        list.clearColor(0, red, &corner, 1);
    };
    start();
    VIRegisters blank = ntsc320x240();
    blank.STATUS = 0;
    present(1, blank);
    EXPECT_EQ(waitForProbes({{50, 25, Red}, {99, 49, Red}, {160, 90, Black}, {100, 50, Black}, {300, 170, Black}}), "");
    EXPECT_EQ(sources.chosen.load(), 0) << "an invisible VI has no source";
    EXPECT_EQ(sources.targets.load(), 0);
    EXPECT_EQ(uiDraws.load(), 1);
    EXPECT_EQ(queue->drawnImages(), 1u);
}

TEST_F(PresentOnXvfb, AResizedWindowGetsANewSwapChainAndThePictureFollows) {
    makeQuadrantTarget(1, 1);
    {
        std::lock_guard lock(shared.configurationMutex);
        shared.userConfiguration.filtering = UserConfiguration::Filtering::Nearest;
    }
    start();
    present(1, ntsc320x240());
    EXPECT_EQ(waitForProbes(quadrantProbes(320, 180, 240, 180)), "");

    SDL_SetWindowSize(window->sdlWindow(), 200, 150);
    // The X server handles the new size asynchronously, so the events are pumped until the swap
    // chain notices, for about a second at most.
    for (int i = 0; i < 500 && !swapChain->needsResize(); ++i) {
        SDL_PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(swapChain->needsResize());
    // This present makes the presenter resize the swap chain and publish the new size in the
    // shared resources, which is checked next.
    present(2, ntsc320x240());
    {
        std::lock_guard lock(shared.configurationMutex);
        EXPECT_EQ(shared.swapChainWidth, 200u);
        EXPECT_EQ(shared.swapChainHeight, 150u);
        EXPECT_TRUE(shared.swapChainSizeChanged);
    }
    // 200x150 is 4:3 itself: the picture fills it.
    EXPECT_EQ(waitForProbes(quadrantProbes(200, 150, 200, 150)), "");
    EXPECT_EQ(queue->drawnImages(), 2u);
}

TEST_F(PresentOnXvfb, OfTwoSlotsQueuedBeforeTheThreadWakesOnlyTheSecondIsShown) {
    makeQuadrantTarget(1, 1);
    const auto red = makeTarget(1, 1, true);
    // Only the first slot would show solid red, so any red outside the top left quadrant would
    // mean that it was drawn.
    sources.byPresentId[1] = red.get();
    {
        std::lock_guard lock(shared.configurationMutex);
        shared.userConfiguration.filtering = UserConfiguration::Filtering::Nearest;
    }
    makeQueue();
    // Both slots are in the ring before the thread exists, so it is certain to find a newer one
    // waiting when it takes the first. With a running thread the outcome would depend on timing.
    queueSlot(1, ntsc320x240(), true);
    queueSlot(2, ntsc320x240(), true);
    startQueue();
    ASSERT_TRUE(queue->waitForPresentId(2));
    queue->waitForIdle();
    EXPECT_EQ(waitForProbes(quadrantProbes(320, 180, 240, 180)), "") << "the quadrants, never the red frame";
    EXPECT_EQ(queue->drawnImages(), 1u);
    std::lock_guard lock(sources.mutex);
    EXPECT_EQ(sources.operations, (std::vector<uint64_t>{1, 2})) << "the dropped slot's operations still run";
    EXPECT_EQ(sources.chosenIds, (std::vector<uint64_t>{2}));
}

// The sources over the shared render targets: the VI's framebuffer, an alternate address, a frame
// without a target, and a workload's generated frames.
TEST_F(PresentOnXvfb, TheSharedTargetOfTheViFramebufferIsShown) {
    RenderTargetPresentSources targetSources(shared, managedTargets);
    activeSources = &targetSources;
    // The key has to match what the sources look up for the VI: the framebuffer's address, its
    // width and its 16-bit pixel size.
    fillTarget(managedTargets.get({0x100000, 320, 2, RenderTargetKey::Color}), 1, 1, false);
    fillTarget(managedTargets.get({0x200000, 320, 2, RenderTargetKey::Color}), 1, 1, true);
    {
        std::lock_guard lock(shared.configurationMutex);
        shared.userConfiguration.filtering = UserConfiguration::Filtering::Nearest;
    }
    start();
    present(1, ntsc320x240());
    EXPECT_EQ(waitForProbes(quadrantProbes(320, 180, 240, 180)), "");
    EXPECT_EQ(presenter->lastVIDraw().upperLeft[1], 1.0f / 240.0f) << "the line above the origin is not shown";

    // This is the slot that present() fills next, and queueSlot() leaves these two fields alone.
    // The alternate image is shown from its first line, so the offset checked above becomes 0.
    Present& alternate = queue->slot(queue->writeCursorValue());
    alternate.useAlternateAddress = true;
    alternate.alternateAddress = 0x200000;
    present(2, ntsc320x240());
    // The probe at (240, 135) tells the targets apart: it would be white in the quadrants, while
    // (80, 45) is red in both.
    EXPECT_EQ(waitForProbes({{80, 45, Red}, {240, 135, Red}, {20, 90, Black}}), "");
    EXPECT_EQ(presenter->lastVIDraw().upperLeft[1], 0.0f);
    queue->slot(queue->writeCursorValue()).useAlternateAddress = false;

    VIRegisters elsewhere = ntsc320x240();
    // Same layout, but the framebuffer now starts at 0x300000, where no target was made.
    elsewhere.ORIGIN = 0x300000 + 640;
    present(3, elsewhere);
    EXPECT_EQ(waitForProbes({{80, 45, Black}, {240, 135, Black}}), "") << "no target: black";
    EXPECT_EQ(presenter->lastVIDraw().texture, nullptr);

    // A set of two frames: the game's own image, then the generated one.
    shared.generatedTargets.push_back(makeTarget(1, 1, true));
    {
        // Released before present(), because the present thread updates this same set while the
        // test waits for it.
        std::lock_guard lock(shared.frameSets.mutex);
        shared.frameSets.currentSet() = GeneratedFrameSet{0, 1, 2, false, false};
    }
    present(4, ntsc320x240());
    // Three slots of one image each, then two images from the fourth slot.
    EXPECT_EQ(queue->drawnImages(), 5u);
    EXPECT_EQ(waitForProbes({{80, 45, Red}, {240, 135, Red}}), "") << "the generated frame came last";
    std::lock_guard lock(shared.frameSets.mutex);
    EXPECT_EQ(shared.frameSets.currentSet().presented, 2u);
    EXPECT_TRUE(shared.frameSets.currentSet().done);
}

} // namespace
} // namespace Lumo
