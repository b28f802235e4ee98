/* volk's loader code, built with the same platform as the back end's surface seam. */
#define VK_USE_PLATFORM_XLIB_KHR
#include <volk.c>
