// The host seam of the Vulkan back end: which loader library to open, which instance
// extensions a window surface needs here, and how a surface is made for a native window.
#pragma once

#include <cstdint>
#include <vector>

#include <volk.h>

#include "ostrel/render_records.h"

namespace ostrel::vkplatform {

// The system's Vulkan loader ("libvulkan.so.1").
const char* loaderLibraryName();

// Opens the loader and hands its vkGetInstanceProcAddr to volk. The library stays loaded for
// the life of the process. Returns false when it cannot be opened or lacks the entry point.
bool loadLoader(const char* libraryName);

// The surface extensions an instance needs for this host's windows (X11 through Xlib).
std::vector<const char*> requiredInstanceExtensions();

// The name of the surface-creation call, for error messages.
const char* surfaceCreationName();
VkResult createSurface(VkInstance instance, const RenderWindow& window, VkSurfaceKHR* surface);

// The client area of a window, 0 x 0 while it is unmapped (minimised); false when the window
// cannot be queried.
bool windowClientSize(const RenderWindow& window, uint32_t* width, uint32_t* height);

} // namespace ostrel::vkplatform
