/*
 * Checks the platform layer that finds the Vulkan loader and turns a native window into a
 * VkSurfaceKHR. The first and last tests need no device; the middle one takes the suite's device,
 * opens a window on its own X server and follows it from size query to surface to present support.
 * Success is judged by both return values and output parameters, so a call that fails must also
 * leave its outputs as they were.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstring>

#include "vulkan_platform.h"
#include "vulkan_test_support.h"

namespace {

using namespace ostrel;

TEST(VulkanPlatform, LoaderAndSurfaceExtensions) {
    EXPECT_STREQ(vkplatform::loaderLibraryName(), "libvulkan.so.1");
    const auto extensions = vkplatform::requiredInstanceExtensions();
    ASSERT_EQ(extensions.size(), 2u);
    EXPECT_STREQ(extensions[0], "VK_KHR_surface");
    EXPECT_STREQ(extensions[1], "VK_KHR_xlib_surface");
    EXPECT_FALSE(vkplatform::loadLoader("libvulkan-not-here.so.1"));
}

class VulkanSurfaceTest : public vktest::VulkanDeviceSuite {};

// A real window on a private X server: the surface the swap chain will present to.
TEST_F(VulkanSurfaceTest, XlibWindowGetsAPresentableSurface) {
    // Declared before the display opens, since its display name is what XOpenDisplay connects to.
    vktest::PrivateXServer server;
    ASSERT_TRUE(server.running()) << server.failure();
    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr) << server.displayName();
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 200, 120, 0,
                                              BlackPixel(display, screen), BlackPixel(display, screen));
    XMapWindow(display, window);
    // Xlib queues requests on the client side. The sync returns once the server has handled the
    // create and the map, so the size and surface queries below meet an existing window.
    XSync(display, False);

    RenderWindow renderWindow;
    renderWindow.display = display;
    renderWindow.window = window;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(vkplatform::windowClientSize(renderWindow, &width, &height));
    EXPECT_EQ(width, 200u);
    EXPECT_EQ(height, 120u);

    VkSurfaceKHR surface = VK_NULL_HANDLE;
    ASSERT_EQ(vkplatform::createSurface(vulkanInterface()->instance, renderWindow, &surface), VK_SUCCESS);
    ASSERT_NE(surface, VK_NULL_HANDLE);
    VkBool32 supported = VK_FALSE;
    // The return code tells whether the query ran, not its answer: it can succeed and still write
    // VK_FALSE, hence the separate check of supported.
    EXPECT_EQ(vkGetPhysicalDeviceSurfaceSupportKHR(device()->physicalDevice, device()->queueFamilyIndices[0], surface,
                                                   &supported),
              VK_SUCCESS);
    EXPECT_TRUE(supported);
    VkSurfaceCapabilitiesKHR capabilities{};
    EXPECT_EQ(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device()->physicalDevice, surface, &capabilities), VK_SUCCESS);
    EXPECT_EQ(capabilities.currentExtent.width, 200u);
    // The surface refers to the window and the display connection, so it has to go before either
    // of them.
    vkDestroySurfaceKHR(vulkanInterface()->instance, surface, nullptr);

    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

TEST(VulkanPlatform, NoWindowNoSurface) {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    EXPECT_NE(vkplatform::createSurface(VK_NULL_HANDLE, RenderWindow{}, &surface), VK_SUCCESS);
    EXPECT_EQ(surface, VK_NULL_HANDLE);
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(vkplatform::windowClientSize(RenderWindow{}, &w, &h));
}

} // namespace
