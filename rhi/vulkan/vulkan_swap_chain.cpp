/*
 * Runs a window surface and the Vulkan swap chain that presents to it. The constructor creates the
 * surface and settles the image count, alpha mode and surface format, but resize creates the swap
 * chain itself with a texture and view per image, so it must succeed before anything is acquired
 * or presented. A frame then acquires an image index, draws to that texture and presents the same
 * index, while wait limits how far the caller runs ahead. Changing vsync only records the wanted
 * mode; needsResize reports the difference and the next resize applies it.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "vulkan_backend.h"
#include "vulkan_platform.h"

namespace ostrel {

// Brings the wanted count into the range the surface reports: with a minimum of 2 and a maximum of
// 8, a wish for 1 becomes 2 and a wish for 3 stays 3. std::clamp needs its upper bound to be no
// lower than its lower one, which the std::max ensures.
uint32_t clampSwapChainTextureCount(uint32_t wanted, const VkSurfaceCapabilitiesKHR& capabilities) {
    const uint32_t maximum = std::max(capabilities.minImageCount, capabilities.maxImageCount);
    return std::clamp(wanted, capabilities.minImageCount, maximum);
}

// Each early return leaves the object without a swap chain and not registered with the queue. A
// surface created before the failure is kept and released by the destructor.
VulkanSwapChain::VulkanSwapChain(VulkanCommandQueue* queue, const RenderSwapChainDesc& desc)
    : renderWindow(desc.renderWindow), format(desc.format), textureCount(desc.textureCount),
      presentWaitEnabled(desc.presentWait), maxFrameLatency(desc.maxFrameLatency), commandQueue(queue) {
    VulkanDevice* device = commandQueue->device;
    VkInstance instance = device->renderInterface->instance;
    VkResult res = vkplatform::createSurface(instance, renderWindow, &surface);
    if (res != VK_SUCCESS) {
        printVulkanError(vkplatform::surfaceCreationName(), res);
        // Nulled so that the destructor does not destroy a surface that was never created.
        surface = VK_NULL_HANDLE;
        return;
    }
    VkBool32 supported = VK_FALSE;
    res = vkGetPhysicalDeviceSurfaceSupportKHR(device->physicalDevice, commandQueue->familyIndex, surface, &supported);
    if (res != VK_SUCCESS) {
        printVulkanError("vkGetPhysicalDeviceSurfaceSupportKHR", res);
        return;
    }
    if (!supported) {
        std::fprintf(stderr, "Command queue does not support present.\n");
        return;
    }
    VkSurfaceCapabilitiesKHR capabilities{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities);
    // Opaque is preferred, so the window ignores the alpha of the images. Inherit, which leaves
    // the blending to the window system, is the fallback.
    if (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    } else if (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    } else {
        std::fprintf(stderr, "No known supported alpha compositing mode\n");
        return;
    }
    textureCount = clampSwapChainTextureCount(textureCount, capabilities);

    // The usual Vulkan pair of calls: the first returns the count, the second fills a vector of
    // that size. The present modes below are read the same way.
    uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, formats.data());
    uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, modes.data());
    immediatePresentModeSupported = std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != modes.end();
    mailboxPresentModeSupported = std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_MAILBOX_KHR) != modes.end();

    const VkFormat wanted = toVk(format);
    const auto picked = std::find_if(formats.begin(), formats.end(),
                                     [wanted](const VkSurfaceFormatKHR& f) { return f.format == wanted; });
    if (picked == formats.end()) {
        std::fprintf(stderr, "No compatible surface formats were found.\n");
        return;
    }
    // Keeps the whole pair, since the colour space listed with the format is needed again in
    // resize. If several entries share the format, the first wins.
    pickedSurfaceFormat = *picked;
    // Only chooses the present mode. It has to come after the mode query above, because it reads
    // immediatePresentModeSupported.
    setVsyncEnabled(true);
    commandQueue->swapChains.insert(this);
}

// Goes from the dependent objects to what they depend on: views first, then the swap chain, then
// the surface, which Vulkan requires to outlive its swap chains.
VulkanSwapChain::~VulkanSwapChain() {
    VulkanDevice* device = commandQueue->device;
    destroyImageViews();
    if (vk != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(device->renderInterface->instance, surface, nullptr);
    }
    commandQueue->swapChains.erase(this);
    textures.clear();
}

void VulkanSwapChain::destroyImageViews() {
    for (auto& texture : textures) {
        // Skips views that were never created or are already gone. Nulling the handle makes a
        // second call harmless, which resize relies on when it calls dropSwapChain after
        // destroying the views itself.
        if (texture->imageView != VK_NULL_HANDLE) {
            vkDestroyImageView(commandQueue->device->vk, texture->imageView, nullptr);
            texture->imageView = VK_NULL_HANDLE;
        }
    }
}

void VulkanSwapChain::dropSwapChain() {
    destroyImageViews();
    if (vk != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(commandQueue->device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
    // Their images went with the swap chain.
    textures.clear();
}

// Replaces the swap chain with one that fits the window. On success the old textures are freed, so
// pointers obtained from getTexture before the call must not be used afterwards.
bool VulkanSwapChain::resize() {
    VulkanDevice* device = commandQueue->device;
    uint32_t clientWidth = 0, clientHeight = 0;
    vkplatform::windowClientSize(renderWindow, &clientWidth, &clientHeight);
    width = clientWidth;
    height = clientHeight;
    // A minimised window can have no area, and a swap chain cannot be created at that size.
    // Returning here leaves the old one untouched, while the stored zero size makes isEmpty return
    // true.
    if (width == 0 || height == 0) {
        return false;
    }
    destroyImageViews();

    VkSurfaceCapabilitiesKHR capabilities{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities);
    // The surface may allow only a certain range of sizes, or just one, and creation fails outside
    // it.
    width = std::clamp(width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width);
    height = std::clamp(height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height);

    createInfo = VkSwapchainCreateInfoKHR{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    createInfo.surface = surface;
    createInfo.minImageCount = textureCount;
    createInfo.imageFormat = pickedSurfaceFormat.format;
    createInfo.imageColorSpace = pickedSurfaceFormat.colorSpace;
    createInfo.imageExtent = {width, height};
    createInfo.imageArrayLayers = 1;
    createInfo.imageUsage =
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    createInfo.compositeAlpha = pickedAlphaFlag;
    createInfo.presentMode = requiredPresentMode;
    createInfo.clipped = VK_TRUE;
    // Handing over the old swap chain lets the driver reuse its resources. On the first call it is
    // null, which Vulkan accepts.
    createInfo.oldSwapchain = vk;
    VkSwapchainKHR created = VK_NULL_HANDLE;
    VkResult res = vkCreateSwapchainKHR(device->vk, &createInfo, nullptr, &created);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateSwapchainKHR", res);
        // The views are gone already; keeping the old swap chain would look live with no
        // usable texture. Giving it up makes isEmpty and needsResize say so.
        dropSwapChain();
        return false;
    }
    // The old swap chain can go only now, because the create call above still referred to it.
    dropSwapChain();
    vk = created;
    createdPresentMode = requiredPresentMode;

    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, nullptr);
    if (imageCount < textureCount) {
        dropSwapChain();
        std::fprintf(stderr, "Image count differs from the texture count.\n");
        return false;
    }
    // The driver may make more images than asked for. If 3 were wanted and 4 came back,
    // textureCount becomes 4, and the next resize asks for 4.
    textureCount = imageCount;
    std::vector<VkImage> images(imageCount);
    res = vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, images.data());
    if (res != VK_SUCCESS) {
        dropSwapChain();
        printVulkanError("vkGetSwapchainImagesKHR", res);
        return false;
    }

    textures.resize(textureCount);
    for (uint32_t i = 0; i < textureCount; i++) {
        auto texture = std::make_unique<VulkanTexture>();
        texture->device = device;
        texture->vk = images[i];
        // The images belong to the swap chain and are destroyed with it, so the texture must not
        // free them.
        texture->ownership = false;
        texture->desc.dimension = RenderTextureDimension::TEXTURE_2D;
        texture->desc.width = width;
        texture->desc.height = height;
        texture->desc.depth = 1;
        texture->desc.mipLevels = 1;
        texture->desc.arraySize = 1;
        texture->desc.format = format;
        texture->desc.flags = RenderTextureFlag::RENDER_TARGET;
        // New swap chain images have no defined layout yet, so tracking starts from unknown.
        texture->textureLayout = RenderTextureLayout::UNKNOWN;
        texture->barrierStages = 0;
        texture->imageFormat = pickedSurfaceFormat.format;
        texture->imageSubresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        viewInfo.image = images[i];
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = pickedSurfaceFormat.format;
        viewInfo.subresourceRange = texture->imageSubresourceRange;
        res = vkCreateImageView(device->vk, &viewInfo, nullptr, &texture->imageView);
        if (res != VK_SUCCESS) {
            printVulkanError("vkCreateImageView", res);
            texture->imageView = VK_NULL_HANDLE;
        }
        textures[i] = std::move(texture);
    }
    return true;
}

// True when there is no swap chain, when the window size differs from the stored one, or when
// vsync was switched since the last creation.
bool VulkanSwapChain::needsResize() const {
    if (vk == VK_NULL_HANDLE) {
        return true;
    }
    uint32_t clientWidth = 0, clientHeight = 0;
    vkplatform::windowClientSize(renderWindow, &clientWidth, &clientHeight);
    if (clientWidth != width || clientHeight != height) {
        return true;
    }
    return requiredPresentMode != createdPresentMode;
}

void VulkanSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    // Vulkan guarantees FIFO on every surface that can present, so it also serves as the fallback
    // when immediate mode is missing.
    requiredPresentMode =
        (vsyncEnabled || !immediatePresentModeSupported) ? VK_PRESENT_MODE_FIFO_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
}

bool VulkanSwapChain::isVsyncEnabled() const {
    // Reads the mode of the existing swap chain, so a call to setVsyncEnabled shows up here only
    // after a successful resize.
    return createdPresentMode == VK_PRESENT_MODE_MAILBOX_KHR || createdPresentMode == VK_PRESENT_MODE_FIFO_KHR;
}

RenderTexture* VulkanSwapChain::getTexture(uint32_t textureIndex) {
    // An index from a failed acquire or a stale count must not read past the textures.
    if (textureIndex >= textureCount || textureIndex >= textures.size()) {
        return nullptr;
    }
    return textures[textureIndex].get();
}

bool VulkanSwapChain::isEmpty() const { return vk == VK_NULL_HANDLE || width == 0 || height == 0; }

bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                              uint32_t waitSemaphoreCount) {
    thread_local std::vector<VkSemaphore> waits;
    waits.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waits.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
    }
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = static_cast<uint32_t>(waits.size());
    info.pWaitSemaphores = waits.empty() ? nullptr : waits.data();
    info.swapchainCount = 1;
    info.pSwapchains = &vk;
    info.pImageIndices = &textureIndex;
    VkPresentIdKHR presentId{VK_STRUCTURE_TYPE_PRESENT_ID_KHR};
    if (presentWaitEnabled) {
        // Present ids must increase within a swap chain, so the counter goes up before each
        // present. It stays at 0 when present wait is off, which makes wait return at once for any
        // nonzero latency.
        currentPresentId++;
        presentId.swapchainCount = 1;
        presentId.pPresentIds = &currentPresentId;
        info.pNext = &presentId;
    }
    VkResult res;
    {
        // Vulkan does not allow two threads to use one queue at the same time. The lock covers
        // just the call and is released before the device is marked as lost.
        std::lock_guard<std::mutex> lock(*commandQueue->queue->mutex);
        res = vkQueuePresentKHR(commandQueue->queue->vk, &info);
    }
    if (res == VK_ERROR_DEVICE_LOST) {
        commandQueue->device->markDeviceLost("vkQueuePresentKHR");
    }
    // Suboptimal still counts as presented. Other results, such as an out-of-date swap chain,
    // return false.
    return res == VK_SUCCESS || res == VK_SUBOPTIMAL_KHR;
}

void VulkanSwapChain::wait() {
    // The last test also keeps the unsigned subtraction below from wrapping. With a latency of 2,
    // the first present returns here.
    if (maxFrameLatency == 0 || vkWaitForPresentKHR == nullptr || currentPresentId < maxFrameLatency) {
        return;
    }
    const VkResult res =
        vkWaitForPresentKHR(commandQueue->device->vk, vk, currentPresentId - (maxFrameLatency - 1), 100000000ull);
    if (res == VK_ERROR_DEVICE_LOST) {
        commandQueue->device->markDeviceLost("vkWaitForPresentKHR");
    }
}

bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    const VkSemaphore semaphore =
        signalSemaphore != nullptr ? static_cast<VulkanCommandSemaphore*>(signalSemaphore)->vk : VK_NULL_HANDLE;
    // Blocks without a time limit until an image is free. The image may be drawn to only once the
    // semaphore is signalled, and textureIndex should be used only if the result is true.
    const VkResult res = vkAcquireNextImageKHR(commandQueue->device->vk, vk, std::numeric_limits<uint64_t>::max(),
                                               semaphore, VK_NULL_HANDLE, textureIndex);
    if (res == VK_ERROR_DEVICE_LOST) {
        commandQueue->device->markDeviceLost("vkAcquireNextImageKHR");
    }
    return res == VK_SUCCESS || res == VK_SUBOPTIMAL_KHR;
}

uint32_t VulkanSwapChain::getRefreshRate() const {
    // The query belongs to an optional extension. Where it is not loaded, 0 stands for an unknown
    // rate.
    if (vkGetRefreshCycleDurationGOOGLE == nullptr) {
        return 0;
    }
    VkRefreshCycleDurationGOOGLE duration{};
    const VkResult res = vkGetRefreshCycleDurationGOOGLE(commandQueue->device->vk, vk, &duration);
    if (res != VK_SUCCESS || duration.refreshDuration == 0) {
        printVulkanError("vkGetRefreshCycleDurationGOOGLE", res);
        return 0;
    }
    // The duration is in nanoseconds per refresh: 16666667 gives about 59.99999, which rounds to
    // 60.
    return static_cast<uint32_t>(std::lround(1e9 / double(duration.refreshDuration)));
}

} // namespace ostrel
