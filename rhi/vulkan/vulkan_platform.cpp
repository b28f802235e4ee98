// Only this file sees the X11 headers (they define macros such as None and Bool that clash
// with ordinary names elsewhere).
#define VK_USE_PLATFORM_XLIB_KHR
#include "vulkan_platform.h"

#include <dlfcn.h>

#include <X11/Xlib.h>

namespace ostrel::vkplatform {

const char* loaderLibraryName() { return "libvulkan.so.1"; }

bool loadLoader(const char* libraryName) {
    void* library = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return false;
    }
    auto getInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
    if (getInstanceProcAddr == nullptr) {
        dlclose(library);
        return false;
    }
    volkInitializeCustom(getInstanceProcAddr);
    return true;
}

std::vector<const char*> requiredInstanceExtensions() {
    return {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_XLIB_SURFACE_EXTENSION_NAME};
}

const char* surfaceCreationName() { return "vkCreateXlibSurfaceKHR"; }

VkResult createSurface(VkInstance instance, const RenderWindow& window, VkSurfaceKHR* surface) {
    *surface = VK_NULL_HANDLE;
    if (vkCreateXlibSurfaceKHR == nullptr || window.display == nullptr || window.window == 0) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    VkXlibSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
    info.dpy = static_cast<Display*>(window.display);
    info.window = static_cast<::Window>(window.window);
    return vkCreateXlibSurfaceKHR(instance, &info, nullptr, surface);
}

bool windowClientSize(const RenderWindow& window, uint32_t* width, uint32_t* height) {
    if (window.display == nullptr || window.window == 0) {
        return false;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(static_cast<Display*>(window.display), static_cast<::Window>(window.window),
                             &attributes) == 0) {
        return false;
    }
    // An unmapped (minimised) window has nothing to present to, as a minimised window's client
    // area has no size elsewhere.
    if (attributes.map_state == IsUnmapped) {
        *width = 0;
        *height = 0;
        return true;
    }
    *width = static_cast<uint32_t>(attributes.width);
    *height = static_cast<uint32_t>(attributes.height);
    return true;
}

} // namespace ostrel::vkplatform
