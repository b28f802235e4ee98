/*
 * Drives swap chains against a real window on a private X server and checks image counts,
 * resizing, vsync changes, failure and present pacing. The device and the server are shared by the
 * suite, while a fixture test opens its own display connection, window, queue and sync objects,
 * then makes a swap chain that has no images until resize() succeeds. Frames go through
 * presentFrame, which acquires, clears, submits and presents, waiting for the GPU in between so
 * that one command list can be reused. Results the driver would not give on request are forced by
 * swapping Vulkan function pointers within a scope.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>
#include <vector>

#include "vulkan_test_support.h"

namespace {

using namespace ostrel;
using vktest::ScopedHook;

// Vulkan reports a maxImageCount of 0 when the surface sets no upper limit, so 0 must not be used
// as a ceiling. With limits 2..8, a wish for 1 is raised to 2, 3 is kept and 10 is lowered to 8.
TEST(SwapChainTextureCount, ClampedToTheSurface) {
    struct Case {
        uint32_t wanted, minCount, maxCount, expected;
    } cases[] = {
        {3, 2, 0, 2}, // no maximum: the minimum whenever more are wanted
        {3, 2, 8, 3}, {1, 2, 8, 2}, {10, 2, 8, 8}, {2, 2, 0, 2},
    };
    for (const Case& c : cases) {
        VkSurfaceCapabilitiesKHR capabilities{};
        capabilities.minImageCount = c.minCount;
        capabilities.maxImageCount = c.maxCount;
        EXPECT_EQ(clampSwapChainTextureCount(c.wanted, capabilities), c.expected)
            << c.wanted << " within " << c.minCount << ".." << c.maxCount;
    }
}

// A window on a private X server per suite; each test gets its own window and swap chain.
class VulkanSwapChainTest : public vktest::VulkanDeviceSuite {
protected:
    // Static functions cannot be virtual, so this one hides the base version. The base has to be
    // called by hand here, or the suite would have no device.
    static void SetUpTestSuite() {
        VulkanDeviceSuite::SetUpTestSuite();
        server = std::make_unique<vktest::PrivateXServer>();
        // The driver's window-system code shares the display connection and probes
        // extensions with requests that may fail; Xlib's default handler would end the
        // process on such an error.
        previousHandler = XSetErrorHandler(&countXError);
    }
    static void TearDownTestSuite() {
        // An Xlib error handler applies to the whole process, so the old one goes back for
        // whatever suite runs next.
        XSetErrorHandler(previousHandler);
        server.reset();
        VulkanDeviceSuite::TearDownTestSuite();
    }

    void SetUp() override {
        VulkanDeviceSuite::SetUp();
        // A failed ASSERT returns from SetUp at once. GoogleTest then skips the test body but
        // still runs TearDown, which is why TearDown checks queue and display for null.
        ASSERT_TRUE(server->running()) << server->failure();
        display = XOpenDisplay(server->displayName().c_str());
        ASSERT_NE(display, nullptr);
        const int screen = DefaultScreen(display);
        window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 160, 120, 0,
                                     BlackPixel(display, screen), BlackPixel(display, screen));
        XMapWindow(display, window);
        // Xlib buffers requests. The sync sends them and waits until the server has handled them,
        // so the window is mapped before a swap chain looks at it.
        XSync(display, False);
        queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device()->createCommandFence();
        acquired = device()->createCommandSemaphore();
        rendered = device()->createCommandSemaphore();
    }

    void TearDown() override {
        // Presents wait on semaphores that no fence covers.
        if (queue != nullptr) {
            vkQueueWaitIdle(static_cast<VulkanCommandQueue*>(queue.get())->queue->vk);
        }
        // The release order matters: framebuffers refer to swap chain textures and go first, and
        // the swap chain goes while its window and display connection still exist.
        framebuffers.clear();
        swapChain.reset();
        rendered.reset();
        acquired.reset();
        fence.reset();
        list.reset();
        queue.reset();
        if (display != nullptr) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
        // Called last so that validation errors raised by the releases above still count against
        // this test.
        VulkanDeviceSuite::TearDown();
    }

    // Only creates the object. A test must call resize() successfully before it can acquire or
    // present.
    void makeSwapChain(uint32_t textureCount = 3) {
        RenderSwapChainDesc desc;
        desc.renderWindow = {display, window};
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = textureCount;
        swapChain = queue->createSwapChain(desc);
    }

    VulkanSwapChain* vulkanSwapChain() { return static_cast<VulkanSwapChain*>(swapChain.get()); }

    // One frame: acquire, clear the image, present.
    bool presentFrame(const float color[4]) {
        uint32_t index = 0;
        if (!swapChain->acquireTexture(acquired.get(), &index)) {
            return false;
        }
        RenderTexture* texture = swapChain->getTexture(index);
        if (texture == nullptr) {
            return false;
        }
        const RenderTexture* attachments[] = {texture};
        RenderFramebufferDesc fbDesc;
        fbDesc.colorAttachments = attachments;
        fbDesc.colorAttachmentsCount = 1;
        // Held by the fixture because the framebuffer must outlive the GPU work recorded against
        // it. The vector grows by one per frame until a test or TearDown clears it.
        framebuffers.push_back(device()->createFramebuffer(fbDesc));
        list->begin();
        RenderTextureBarrier toTarget{texture, RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toTarget, 1);
        list->setFramebuffer(framebuffers.back().get());
        list->clearColor(0, color, nullptr, 0);
        // Vulkan accepts an image for presentation only in the present layout, so the frame has to
        // end with this transition.
        RenderTextureBarrier toPresent{texture, RenderTextureLayout::PRESENT};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toPresent, 1);
        list->end();
        const RenderCommandList* lists[] = {list.get()};
        RenderCommandSemaphore* waits[] = {acquired.get()};
        RenderCommandSemaphore* signals[] = {rendered.get()};
        // The submission waits for acquired, so the clear cannot start before the image is
        // available, and signals rendered, which holds the present back until the clear is done.
        queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
        // Once this returns the GPU has finished with the list, so the next frame may begin it
        // again. The present that follows is not covered by this fence.
        queue->waitForCommandFence(fence.get());
        RenderCommandSemaphore* presentWaits[] = {rendered.get()};
        return swapChain->present(index, presentWaits, 1);
    }

    // The window's centre pixel as 0xRRGGBB, polled until it matches or five seconds pass.
    unsigned long waitForCentrePixel(unsigned long expected) {
        unsigned long pixel = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            XSync(display, False);
            // The point (80, 60) is the centre of the 160x120 window made in SetUp; it does not
            // follow a later resize.
            XImage* image = XGetImage(display, window, 80, 60, 1, 1, AllPlanes, ZPixmap);
            if (image != nullptr) {
                // The mask keeps the 24 colour bits and drops whatever lies above them: 0xFF00FF00
                // becomes 0x00FF00.
                pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
                XDestroyImage(image);
            }
        } while (pixel != expected && std::chrono::steady_clock::now() < deadline);
        // On a timeout this is the last value read, so the caller's failed expectation shows the
        // colour that was really there.
        return pixel;
    }

    // Xlib ignores the value a handler returns. What matters is that it returns at all, since the
    // default handler would exit.
    static int countXError(Display*, XErrorEvent* event) {
        xErrors.push_back(event->request_code);
        return 0;
    }

    static std::unique_ptr<vktest::PrivateXServer> server;
    static int (*previousHandler)(Display*, XErrorEvent*);
    static std::vector<int> xErrors;
    Display* display = nullptr;
    Window window = 0;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<RenderCommandSemaphore> acquired, rendered;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
};

std::unique_ptr<vktest::PrivateXServer> VulkanSwapChainTest::server;
int (*VulkanSwapChainTest::previousHandler)(Display*, XErrorEvent*) = nullptr;
std::vector<int> VulkanSwapChainTest::xErrors;

TEST_F(VulkanSwapChainTest, FramesReachTheWindow) {
    makeSwapChain();
    EXPECT_TRUE(swapChain->isEmpty()) << "no swap chain before the first resize";
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWidth(), 160u);
    EXPECT_EQ(swapChain->getHeight(), 120u);
    // Only a lower bound is checked, because the surface limits can change the count that was
    // asked for.
    EXPECT_GE(swapChain->getTextureCount(), 2u);
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    EXPECT_EQ(swapChain->getTexture(swapChain->getTextureCount()), nullptr) << "past the last image";
    EXPECT_EQ(swapChain->getWindow().window, window);

    const float red[4] = {1, 0, 0, 1};
    const float green[4] = {0, 1, 0, 1};
    // Frames 0 to 4 are red and only frame 5 is green, so a window stuck on an earlier frame would
    // read 0xFF0000 and fail the check below.
    for (int frame = 0; frame < 6; frame++) {
        ASSERT_TRUE(presentFrame(frame == 5 ? green : red)) << frame;
    }
    EXPECT_EQ(waitForCentrePixel(0x00FF00), 0x00FF00u) << "the last frame is on screen";
    EXPECT_FALSE(device()->isLost());
}

TEST_F(VulkanSwapChainTest, ResizeRecreatesWithFreshTextures) {
    makeSwapChain();
    ASSERT_TRUE(swapChain->resize());
    const float blue[4] = {0, 0, 1, 1};
    ASSERT_TRUE(presentFrame(blue));
    XResizeWindow(display, window, 200, 100);
    // Without the sync the resize request could still sit in Xlib's buffer, and needsResize()
    // would compare against the old 160x120 size.
    XSync(display, False);
    EXPECT_TRUE(swapChain->needsResize());
    // The caller waits for the GPU before resizing; the fence wait in presentFrame did.
    framebuffers.clear();
    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getWidth(), 200u);
    EXPECT_EQ(swapChain->getHeight(), 100u);
    EXPECT_FALSE(swapChain->needsResize());
    for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
        auto* texture = static_cast<VulkanTexture*>(swapChain->getTexture(i));
        ASSERT_NE(texture, nullptr);
        // New swap chain images start with an undefined layout. A layout carried over from the old
        // textures would make the first barrier name a wrong starting state.
        EXPECT_EQ(texture->textureLayout, RenderTextureLayout::UNKNOWN) << i;
        EXPECT_EQ(texture->desc.width, 200u);
        EXPECT_FALSE(texture->ownership) << "the swap chain owns its images";
    }
    ASSERT_TRUE(presentFrame(blue));
}

TEST_F(VulkanSwapChainTest, AMinimisedWindowIsEmptyUntilRestored) {
    makeSwapChain();
    ASSERT_TRUE(swapChain->resize());
    // Unmapping plays the part of minimising. While the window is unmapped resize() returns false
    // and leaves the swap chain empty; mapping it again is not enough by itself, and resize() must
    // be called once more.
    XUnmapWindow(display, window);
    XSync(display, False);
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_FALSE(swapChain->resize());
    EXPECT_TRUE(swapChain->isEmpty());
    XMapWindow(display, window);
    XSync(display, False);
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    const float white[4] = {1, 1, 1, 1};
    EXPECT_TRUE(presentFrame(white));
}

TEST_F(VulkanSwapChainTest, VsyncOffTakesEffectAtTheNextResize) {
    makeSwapChain();
    ASSERT_TRUE(swapChain->resize());
    // This only records a wish. isVsyncEnabled() goes on reporting the mode in use until resize()
    // applies the new one, and needsResize() signals the difference between the two.
    swapChain->setVsyncEnabled(false);
    if (!vulkanSwapChain()->immediatePresentModeSupported) {
        EXPECT_FALSE(swapChain->needsResize()) << "FIFO stays";
        GTEST_SKIP() << "the surface offers no immediate mode";
    }
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_TRUE(swapChain->isVsyncEnabled()) << "until the resize";
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isVsyncEnabled());
    EXPECT_FALSE(swapChain->needsResize());
    const float white[4] = {1, 1, 1, 1};
    EXPECT_TRUE(presentFrame(white));
    swapChain->setVsyncEnabled(true);
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_TRUE(swapChain->isVsyncEnabled());
}

// The signature and calling convention must match the Vulkan entry point exactly, as the back end
// calls this through the same function pointer. The output handle is left unwritten.
VKAPI_ATTR VkResult VKAPI_CALL failSwapchain(VkDevice, const VkSwapchainCreateInfoKHR*, const VkAllocationCallbacks*,
                                             VkSwapchainKHR*) {
    return VK_ERROR_INITIALIZATION_FAILED;
}

TEST_F(VulkanSwapChainTest, AFailedRecreationLeavesAnEmptySwapChain) {
    makeSwapChain();
    ASSERT_TRUE(swapChain->resize());
    ::testing::internal::CaptureStderr();
    {
        // The inner block ends the hook's life, which puts the real function back before the
        // recovery attempt further down.
        ScopedHook hook(vkCreateSwapchainKHR, &failSwapchain);
        EXPECT_FALSE(swapChain->resize());
    }
    const std::string text = ::testing::internal::GetCapturedStderr();
    // VK_ERROR_INITIALIZATION_FAILED is -3, which reads as 0xFFFFFFFD when printed as an unsigned
    // 32-bit number.
    EXPECT_NE(text.find("vkCreateSwapchainKHR failed with error code 0xFFFFFFFD."), std::string::npos) << text;
    EXPECT_TRUE(swapChain->isEmpty()) << "not a live swap chain without views";
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getTexture(0), nullptr);
    ASSERT_TRUE(swapChain->resize()) << "recovers on the next try";
    const float white[4] = {1, 1, 1, 1};
    EXPECT_TRUE(presentFrame(white));
}

// ---- presents seen through hooks ----

std::vector<uint64_t> presentIds;
// Set by the test before a present to choose what recordPresent returns.
VkResult presentResult = VK_SUCCESS;
VKAPI_ATTR VkResult VKAPI_CALL recordPresent(VkQueue, const VkPresentInfoKHR* info) {
    // Relies on VkPresentIdKHR being the first structure in the pNext chain. A present without a
    // chain is recorded as id 0, which Vulkan reserves for "no id".
    const auto* id = static_cast<const VkPresentIdKHR*>(info->pNext);
    presentIds.push_back(id != nullptr ? id->pPresentIds[0] : 0);
    return presentResult;
}
std::vector<uint64_t> waitedIds;
VKAPI_ATTR VkResult VKAPI_CALL recordPresentWait(VkDevice, VkSwapchainKHR, uint64_t id, uint64_t timeout) {
    waitedIds.push_back(id);
    // The timeout is in nanoseconds, so this is 100 ms.
    EXPECT_EQ(timeout, 100'000'000u);
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL sixtyHertz(VkDevice, VkSwapchainKHR, VkRefreshCycleDurationGOOGLE* duration) {
    // One second divided by this is just under 60 (about 59.9999988), so the expected 60 also
    // shows that the rate is rounded; cutting off the fraction would give 59.
    duration->refreshDuration = 16'666'667;
    return VK_SUCCESS;
}

TEST_F(VulkanSwapChainTest, PresentIdsCountAndWaitsTrailByTheLatency) {
    RenderSwapChainDesc desc;
    desc.renderWindow = {display, window};
    desc.format = RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = 3;
    desc.presentWait = true;
    desc.maxFrameLatency = 2;
    swapChain = queue->createSwapChain(desc);
    ASSERT_TRUE(swapChain->resize());
    // Nothing reaches the driver, which offers no present ids.
    ScopedHook presentHook(vkQueuePresentKHR, &recordPresent);
    ScopedHook waitHook(vkWaitForPresentKHR, &recordPresentWait);
    // The recorders are globals that outlive a test, so they are reset here in case the test is
    // run repeatedly in one process.
    presentIds.clear();
    waitedIds.clear();
    presentResult = VK_SUCCESS;
    swapChain->wait();
    EXPECT_TRUE(waitedIds.empty()) << "nothing presented yet";
    for (int i = 0; i < 5; i++) {
        // Index 0 can be presented again and again without an acquire because the hook takes the
        // call and no driver sees it.
        EXPECT_TRUE(swapChain->present(0, nullptr, 0));
    }
    swapChain->wait();
    EXPECT_EQ(presentIds, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
    // The first wait() recorded nothing. After five presents with a latency of 2, the second one
    // waits for id 4, one behind the newest, and so leaves one present outstanding.
    EXPECT_EQ(waitedIds, (std::vector<uint64_t>{4}));

    ::testing::internal::CaptureStderr();
    presentResult = VK_ERROR_OUT_OF_DATE_KHR;
    EXPECT_FALSE(swapChain->present(0, nullptr, 0));
    // A suboptimal present still shows the image, so it counts as success, while an out-of-date
    // one returns false. Neither may write to stderr, since both are ordinary during a window
    // resize.
    presentResult = VK_SUBOPTIMAL_KHR;
    EXPECT_TRUE(swapChain->present(0, nullptr, 0));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "out of date says nothing";

    ScopedHook refreshHook(vkGetRefreshCycleDurationGOOGLE, &sixtyHertz);
    EXPECT_EQ(swapChain->getRefreshRate(), 60u);
}

} // namespace
