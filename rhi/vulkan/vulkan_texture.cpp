/*
 * Turns texture and view descriptions into Vulkan images and image views, and destroys them again.
 * Helpers without side effects first translate a description into creation parameters, and the
 * constructors check those before they call the driver. An enum value with no translation travels
 * as a MAX_ENUM marker, which the constructors refuse. Errors are printed, not thrown; a failed
 * create call resets its handle to null, which the destructors test. A view reaches the device
 * through its texture, so the texture must outlive it.
 */
#include <algorithm>
#include <cstdio>

#include "vulkan_backend.h"

namespace ostrel {

namespace {

// The depth flag wins over any other flag, and the stencil aspect is never included, whatever the
// format.
VkImageAspectFlags aspectOf(const RenderTextureDesc& desc) {
    return (desc.flags & RenderTextureFlag::DEPTH_TARGET) != 0 ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// Vulkan allows a 3D image only one array layer, so arraySize is ignored there. A view of a 3D
// texture therefore has to start at arrayIndex 0.
uint32_t layerCountOf(const RenderTextureDesc& desc) {
    return desc.dimension == RenderTextureDimension::TEXTURE_3D ? 1 : desc.arraySize;
}

// Numbers outside 1 to 6 fall back to identity, so no invalid enum reaches the driver. For
// example, 3 becomes VK_COMPONENT_SWIZZLE_R.
VkComponentSwizzle toVk(RenderSwizzle swizzle) {
    const auto value = static_cast<uint8_t>(swizzle);
    // ZERO..A share their numbers with VkComponentSwizzle.
    return (value >= 1 && value <= 6) ? static_cast<VkComponentSwizzle>(value) : VK_COMPONENT_SWIZZLE_IDENTITY;
}

} // namespace

// Reports no errors itself: an unhandled dimension or arrangement leaves a MAX_ENUM in imageType
// or tiling, and zero sizes pass through unchanged. The caller must test for these before creating
// an image.
VkImageCreateInfo imageCreateInfoFor(const RenderTextureDesc& desc, bool sampleLocationsSupported) {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D: info.imageType = VK_IMAGE_TYPE_1D; break;
    case RenderTextureDimension::TEXTURE_2D: info.imageType = VK_IMAGE_TYPE_2D; break;
    case RenderTextureDimension::TEXTURE_3D: info.imageType = VK_IMAGE_TYPE_3D; break;
    default: info.imageType = VK_IMAGE_TYPE_MAX_ENUM; break;
    }
    info.format = ostrel::toVk(desc.format);
    info.extent.width = desc.width;
    info.extent.height = desc.height;
    // Vulkan requires a depth of 1 for 1D and 2D images, so desc.depth counts only for 3D.
    info.extent.depth = desc.dimension == RenderTextureDimension::TEXTURE_3D ? desc.depth : 1;
    info.mipLevels = desc.mipLevels;
    info.arrayLayers = layerCountOf(desc);
    // The cast works because each Vulkan sample bit has the value of its count: 4 samples is
    // VK_SAMPLE_COUNT_4_BIT, which is 4. The count must therefore be a power of two.
    info.samples = static_cast<VkSampleCountFlagBits>(desc.multisampling.sampleCount);
    switch (desc.textureArrangement) {
    case RenderTextureArrangement::UNKNOWN: info.tiling = VK_IMAGE_TILING_OPTIMAL; break;
    case RenderTextureArrangement::ROW_MAJOR: info.tiling = VK_IMAGE_TILING_LINEAR; break;
    default: info.tiling = VK_IMAGE_TILING_MAX_ENUM; break;
    }
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (desc.flags & RenderTextureFlag::STORAGE) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (desc.flags & RenderTextureFlag::RENDER_TARGET) info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (desc.flags & RenderTextureFlag::DEPTH_TARGET) info.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    // Vulkan accepts cube views only on images created with this flag, so it can't be added later.
    if (desc.flags & RenderTextureFlag::CUBE) info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    // The flag belongs to an extension, so it is set only when the device supports it as well as
    // the description asking for it.
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) && desc.multisampling.sampleLocationsEnabled &&
        sampleLocationsSupported) {
        info.flags |= VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return info;
}

// Never picks a cube type: a cube texture with 6 layers gets a 2D array view here, and a cube view
// has to be requested through planTextureView.
VkImageViewType defaultImageViewType(RenderTextureDimension dimension, uint32_t arraySize) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D: return arraySize > 1 ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
    case RenderTextureDimension::TEXTURE_2D: return arraySize > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    case RenderTextureDimension::TEXTURE_3D: return VK_IMAGE_VIEW_TYPE_3D;
    default: return VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    }
}

// Clamps the requested range to what the texture has left: with 10 mips, mipSlice 8 and 5
// requested levels, the view gets 2. A false result leaves the plan untouched. A true result
// covers the range only, since viewType may still be MAX_ENUM.
bool planTextureView(const RenderTextureDesc& textureDesc, const RenderTextureViewDesc& viewDesc,
                     TextureViewPlan* plan) {
    const uint32_t textureLayers = layerCountOf(textureDesc);
    // Past the texture's own range the counts below would wrap round to huge values.
    if (viewDesc.arrayIndex >= textureLayers || viewDesc.mipSlice >= textureDesc.mipLevels) {
        return false;
    }
    const uint32_t layers = std::min(textureLayers - viewDesc.arrayIndex, viewDesc.arraySize);
    const uint32_t levels = std::min(textureDesc.mipLevels - viewDesc.mipSlice, viewDesc.mipLevels);
    // At least one layer and one level remain after the first test, so a zero here means the view
    // asked for none.
    if (layers == 0 || levels == 0) {
        return false;
    }
    // The clamped layer count decides between plain and array types. Asking for 4 layers from the
    // last one gives a plain 2D view; 12 layers of a cube give a cube array, 6 a single cube.
    switch (viewDesc.dimension) {
    case RenderTextureViewDimension::TEXTURE_1D:
        plan->viewType = layers > 1 ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
        break;
    case RenderTextureViewDimension::TEXTURE_2D:
        plan->viewType = layers > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
        break;
    case RenderTextureViewDimension::TEXTURE_3D: plan->viewType = VK_IMAGE_VIEW_TYPE_3D; break;
    case RenderTextureViewDimension::TEXTURE_CUBE:
        plan->viewType = layers > 6 ? VK_IMAGE_VIEW_TYPE_CUBE_ARRAY : VK_IMAGE_VIEW_TYPE_CUBE;
        break;
    default: plan->viewType = VK_IMAGE_VIEW_TYPE_MAX_ENUM; break;
    }
    plan->components.r = toVk(viewDesc.componentMapping.r);
    plan->components.g = toVk(viewDesc.componentMapping.g);
    plan->components.b = toVk(viewDesc.componentMapping.b);
    plan->components.a = toVk(viewDesc.componentMapping.a);
    plan->range.aspectMask = aspectOf(textureDesc);
    plan->range.baseMipLevel = viewDesc.mipSlice;
    plan->range.levelCount = levels;
    plan->range.baseArrayLayer = viewDesc.arrayIndex;
    plan->range.layerCount = layers;
    return true;
}

VulkanTexture::VulkanTexture(VulkanDevice* owner, VulkanPool* fromPool, const RenderTextureDesc& textureDesc)
    : device(owner), pool(fromPool), desc(textureDesc) {
    // The caller's clear value may not live as long as the texture, so it is copied and the
    // pointer redirected to the member. Copies of desc then point into this object.
    if (desc.optimizedClearValue != nullptr) {
        clearValue = *desc.optimizedClearValue;
        desc.optimizedClearValue = &clearValue;
    }
    ownership = true;
    textureLayout = RenderTextureLayout::UNKNOWN;
    barrierStages = 0;
    imageFormat = ostrel::toVk(desc.format);
    imageSubresourceRange.aspectMask = aspectOf(desc);
    imageSubresourceRange.baseMipLevel = 0;
    imageSubresourceRange.levelCount = desc.mipLevels;
    imageSubresourceRange.baseArrayLayer = 0;
    imageSubresourceRange.layerCount = layerCountOf(desc);

    const VkImageCreateInfo info = imageCreateInfoFor(desc, device->sampleLocationsExtension);
    vkmem::AllocationCreateInfo alloc;
    alloc.usage = vkmem::MEMORY_USAGE_UNKNOWN;
    alloc.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    if (pool != nullptr) {
        alloc.pool = pool->vk;
    }
    if (desc.committed) {
        alloc.flags |= vkmem::ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    }
    // An undefined format, type or tiling, or an empty extent, is invalid use that a driver may
    // crash on; refuse it with the error the allocation would have reported.
    if (info.format == VK_FORMAT_UNDEFINED || info.imageType == VK_IMAGE_TYPE_MAX_ENUM ||
        info.tiling == VK_IMAGE_TILING_MAX_ENUM || info.extent.width == 0 || info.extent.height == 0 ||
        info.extent.depth == 0 || info.mipLevels == 0 || info.arrayLayers == 0 ||
        (pool != nullptr && pool->vk == nullptr)) {
        printVulkanError("vmaCreateImage", VK_ERROR_FORMAT_NOT_SUPPORTED);
        return;
    }
    const VkResult res = vkmem::createImage(device->allocator, &info, &alloc, &vk, &allocation, &allocationInfo);
    if (res != VK_SUCCESS) {
        printVulkanError("vmaCreateImage", res);
        // With the handle null, the destructor skips the image and later views of this texture are
        // refused.
        vk = VK_NULL_HANDLE;
        allocation = nullptr;
        return;
    }

    // The default view spans all mips and layers; its zeroed components mean identity swizzles.
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = vk;
    viewInfo.viewType = defaultImageViewType(desc.dimension, layerCountOf(desc));
    viewInfo.format = imageFormat;
    viewInfo.subresourceRange = imageSubresourceRange;
    const VkResult viewRes = vkCreateImageView(device->vk, &viewInfo, nullptr, &imageView);
    // Losing the default view doesn't discard the image, so createTextureView can still make
    // others.
    if (viewRes != VK_SUCCESS) {
        printVulkanError("vkCreateImageView", viewRes);
        imageView = VK_NULL_HANDLE;
    }
}

// The view refers to the image, so it goes first, and it is destroyed even when the image isn't
// owned. The GPU must have finished with both.
VulkanTexture::~VulkanTexture() {
    if (imageView != VK_NULL_HANDLE) {
        vkDestroyImageView(device->vk, imageView, nullptr);
    }
    if (ownership && vk != VK_NULL_HANDLE) {
        vkmem::destroyImage(device->allocator, vk, allocation);
    }
}

// The result is never null, even if the view was refused, because the constructor only prints the
// error.
std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    return std::make_unique<VulkanTextureView>(this, viewDesc);
}

void VulkanTexture::setName(const std::string&) {}

VulkanTextureView::VulkanTextureView(VulkanTexture* owner, const RenderTextureViewDesc& viewDesc,
                                     VkImageAspectFlags aspectMask)
    : texture(owner), desc(viewDesc) {
    TextureViewPlan plan;
    if (!planTextureView(texture->desc, desc, &plan)) {
        std::fprintf(stderr,
                     "ostrel: texture view refused: mips %u+%u and layers %u+%u do not fit a texture of %u mips "
                     "and %u layers.\n",
                     desc.mipSlice, desc.mipLevels, desc.arrayIndex, desc.arraySize, texture->desc.mipLevels,
                     layerCountOf(texture->desc));
        return;
    }
    const VkFormat format = ostrel::toVk(desc.format);
    if (texture->vk == VK_NULL_HANDLE || plan.viewType == VK_IMAGE_VIEW_TYPE_MAX_ENUM ||
        format == VK_FORMAT_UNDEFINED) {
        printVulkanError("vkCreateImageView", VK_ERROR_FORMAT_NOT_SUPPORTED);
        return;
    }
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = texture->vk;
    info.viewType = plan.viewType;
    info.format = format;
    info.components = plan.components;
    info.subresourceRange = plan.range;
    // Zero keeps the aspect derived from the texture's flags; any other mask replaces it.
    if (aspectMask != 0) {
        info.subresourceRange.aspectMask = aspectMask;
    }
    const VkResult res = vkCreateImageView(texture->device->vk, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateImageView", res);
        vk = VK_NULL_HANDLE;
    }
}

// Reads the device through the texture, which must still exist here.
VulkanTextureView::~VulkanTextureView() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyImageView(texture->device->vk, vk, nullptr);
    }
}

} // namespace ostrel
