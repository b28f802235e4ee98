/*
 * Builds render passes with a single subpass, the framebuffers that go with them, and pools of GPU
 * timestamps converted to nanoseconds. createRenderPass works from formats alone, while the
 * framebuffer constructor derives the same kind of pass from real textures or views; both go
 * through createSinglePass. Vulkan's compatibility rules ignore load and store operations and
 * layouts, so passes from the two routes match when formats and sample counts do. No pass here
 * clears or changes a layout: images must already be in the attachment layout when it begins.
 * Constructors report failure by printing and leaving a null handle.
 */
#include <cstdio>

#include "vulkan_backend.h"

namespace ostrel {

// ---- render passes ----

namespace {

// LOAD and STORE keep what the image already holds, so drawing can stop and resume across passes.
// LOAD also relies on a real initial layout: with UNDEFINED the old contents could be discarded.
// The stencil operations have no effect on a colour format.
VkAttachmentDescription colorAttachment(VkFormat format, VkSampleCountFlagBits samples) {
    VkAttachmentDescription attachment{};
    attachment.format = format;
    attachment.samples = samples;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    return attachment;
}

// Depth and stencil share the load and store operations.
VkAttachmentDescription depthStencilAttachment(VkFormat format, VkSampleCountFlagBits samples, VkImageLayout layout,
                                               VkAttachmentLoadOp load, VkAttachmentStoreOp store) {
    VkAttachmentDescription attachment{};
    attachment.format = format;
    attachment.samples = samples;
    attachment.loadOp = load;
    attachment.storeOp = store;
    attachment.stencilLoadOp = load;
    attachment.stencilStoreOp = store;
    // The same layout at both ends means the pass does no transition, so the image has to be in
    // this layout before it begins and is still in it afterwards.
    attachment.initialLayout = layout;
    attachment.finalLayout = layout;
    return attachment;
}

// One graphics subpass over the attachments: the first colorCount are colour, then the depth
// attachment when there is one. Null on failure (printed).
VkRenderPass createSinglePass(VulkanDevice* device, const std::vector<VkAttachmentDescription>& attachments,
                              uint32_t colorCount, VkImageLayout depthLayout) {
    // Scratch storage kept per thread, which saves an allocation on each call and needs no lock.
    // It still holds the previous call's entries, hence the clear. Vulkan reads the array only
    // during vkCreateRenderPass, so reusing it later does no harm.
    thread_local std::vector<VkAttachmentReference> colorReferences;
    colorReferences.clear();
    for (uint32_t i = 0; i < colorCount; i++) {
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }
    // Depth sits right after the colours: with two colour attachments it has index 2, and in a
    // depth-only pass index 0. The reference is built even without depth, but the subpass points
    // to it only when attachments holds more than colorCount entries.
    const VkAttachmentReference depthReference{colorCount, depthLayout};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = colorCount;
    subpass.pColorAttachments = colorReferences.data();
    subpass.pDepthStencilAttachment = attachments.size() > colorCount ? &depthReference : nullptr;
    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = static_cast<uint32_t>(attachments.size());
    info.pAttachments = attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    const VkResult res = vkCreateRenderPass(device->vk, &info, nullptr, &renderPass);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateRenderPass", res);
        return VK_NULL_HANDLE;
    }
    return renderPass;
}

} // namespace

// Makes a pass without needing any texture. All attachments share one sample count, and
// VK_FORMAT_UNDEFINED as depthFormat means no depth attachment. Depth is given the writable layout
// here; a read-only framebuffer differs in layout and perhaps operations, which does not affect
// compatibility. Nothing here keeps the handle, so the caller has to destroy it.
VkRenderPass VulkanFramebuffer::createRenderPass(VulkanDevice* device, const VkFormat* colorFormats,
                                                 uint32_t colorCount, VkFormat depthFormat,
                                                 VkSampleCountFlagBits sampleCount) {
    thread_local std::vector<VkAttachmentDescription> attachments;
    attachments.clear();
    for (uint32_t i = 0; i < colorCount; i++) {
        attachments.push_back(colorAttachment(colorFormats[i], sampleCount));
    }
    const VkImageLayout depthLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    if (depthFormat != VK_FORMAT_UNDEFINED) {
        attachments.push_back(depthStencilAttachment(depthFormat, sampleCount, depthLayout, VK_ATTACHMENT_LOAD_OP_LOAD,
                                                     VK_ATTACHMENT_STORE_OP_STORE));
    }
    return createSinglePass(device, attachments, colorCount, depthLayout);
}

// ---- framebuffers ----

VulkanFramebuffer::VulkanFramebuffer(VulkanDevice* owner, const RenderFramebufferDesc& desc)
    : device(owner), depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    // The two lists grow in step: entry i of views is bound to entry i of attachments, colours
    // first and depth last. Pushing to one without the other would pair an image with the wrong
    // description.
    thread_local std::vector<VkAttachmentDescription> attachments;
    thread_local std::vector<VkImageView> views;
    attachments.clear();
    views.clear();

    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        // The view array may be absent, and so may single entries in it. Each missing view falls
        // back to the texture at the same index, which must then be non-null.
        const auto* view = desc.colorAttachmentViews != nullptr
                               ? static_cast<const VulkanTextureView*>(desc.colorAttachmentViews[i])
                               : nullptr;
        const VulkanTexture* texture =
            view != nullptr ? view->texture : static_cast<const VulkanTexture*>(desc.colorAttachments[i]);
        // A view may reinterpret its texture under another format. The pass has to name the view's
        // format, since Vulkan requires the two to be equal.
        const RenderFormat format = view != nullptr ? view->desc.format : texture->desc.format;
        views.push_back(view != nullptr ? view->vk : texture->imageView);
        colorAttachments.push_back(texture);
        // The first colour attachment sets the framebuffer size; depth sets it only when there are
        // no colours.
        if (i == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        attachments.push_back(
            colorAttachment(toVk(format), static_cast<VkSampleCountFlagBits>(texture->desc.multisampling.sampleCount)));
    }

    const VkImageLayout depthLayout = depthAttachmentReadOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                              : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const bool hasDepth = desc.depthAttachment != nullptr || desc.depthAttachmentView != nullptr;
    if (hasDepth) {
        // Casting a null pointer gives null, so an absent depth view simply selects the texture
        // and its default view.
        const auto* view = static_cast<const VulkanTextureView*>(desc.depthAttachmentView);
        const VulkanTexture* texture =
            view != nullptr ? view->texture : static_cast<const VulkanTexture*>(desc.depthAttachment);
        const RenderFormat format = view != nullptr ? view->desc.format : texture->desc.format;
        VkImageView imageView = view != nullptr ? view->vk : texture->imageView;
        if (view == nullptr && format == RenderFormat::D32_FLOAT_S8_UINT) {
            // The default view samples depth alone; an attachment of this format needs both
            // aspects, so the framebuffer makes and owns a view of its own.
            RenderTextureViewDesc viewDesc;
            viewDesc.format = format;
            switch (texture->desc.dimension) {
            case RenderTextureDimension::TEXTURE_1D: viewDesc.dimension = RenderTextureViewDimension::TEXTURE_1D; break;
            case RenderTextureDimension::TEXTURE_3D: viewDesc.dimension = RenderTextureViewDimension::TEXTURE_3D; break;
            default: viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D; break;
            }
            viewDesc.mipLevels = 0xFFFFFFFF;
            viewDesc.arraySize = 0xFFFFFFFF;
            // Held as a member because the framebuffer refers to this view for as long as it
            // exists; a local would be destroyed at the end of this block.
            depthAttachmentView = std::make_unique<VulkanTextureView>(
                const_cast<VulkanTexture*>(texture), viewDesc, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
            imageView = depthAttachmentView->vk;
        }
        depthAttachment = texture;
        views.push_back(imageView);
        if (desc.colorAttachmentsCount == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        // STORE counts as a write to the attachment even if no draw changes depth, which would
        // conflict with reading the same image elsewhere. The NONE operations avoid that access,
        // so they are used for read-only depth when the device supports them. Otherwise LOAD and
        // STORE still preserve the contents.
        const bool none = depthAttachmentReadOnly && device->loadStoreOpNoneSupported;
        attachments.push_back(depthStencilAttachment(
            toVk(format), static_cast<VkSampleCountFlagBits>(texture->desc.multisampling.sampleCount), depthLayout,
            none ? VK_ATTACHMENT_LOAD_OP_NONE_EXT : VK_ATTACHMENT_LOAD_OP_LOAD,
            none ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE));
    }

    renderPass = createSinglePass(device, attachments, desc.colorAttachmentsCount, depthLayout);
    // createSinglePass has already printed the error. The object stays constructed with a null vk,
    // which the destructor accepts.
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }

    VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    info.renderPass = renderPass;
    info.attachmentCount = static_cast<uint32_t>(views.size());
    info.pAttachments = views.data();
    info.width = width;
    info.height = height;
    info.layers = 1;
    const VkResult res = vkCreateFramebuffer(device->vk, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateFramebuffer", res);
        vk = VK_NULL_HANDLE;
    }
}

// Releases in reverse order of creation: the framebuffer first, since it refers to both the pass
// and the owned depth view. Vulkan requires that submitted work using these objects has finished
// by now. Null checks cover a constructor that stopped halfway.
VulkanFramebuffer::~VulkanFramebuffer() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyFramebuffer(device->vk, vk, nullptr);
    }
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
    depthAttachmentView.reset();
}

// ---- timestamp query pools ----

uint64_t timestampToNanoseconds(uint64_t ticks, float timestampPeriod) {
    // Turns the period into fixed point with 16 fractional bits. A period of 0.5 gives 32768, so
    // 1000 ticks become 32768000, and the shift by 16 leaves 500. The product needs 128 bits: at a
    // period of 1.0 a 64-bit one would overflow from 2^48 ticks, about 78 hours. Fractions are cut
    // off, not rounded.
    const uint64_t multiplier = static_cast<uint64_t>(double(timestampPeriod) * 65536.0);
    return static_cast<uint64_t>((static_cast<unsigned __int128>(ticks) * multiplier) >> 16);
}

VulkanQueryPool::VulkanQueryPool(VulkanDevice* owner, uint32_t queryCount) : device(owner) {
    if (queryCount == 0) {
        return; // Vulkan has no empty query pools; this one simply has no results.
    }
    VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = queryCount;
    const VkResult res = vkCreateQueryPool(device->vk, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateQueryPool", res);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Both arrays are sized only once the pool exists, so after a failure results stays empty. The
    // raw array has two words per query: the tick value and its availability.
    results.assign(queryCount, 0);
    rawResults.assign(size_t(queryCount) * 2, 0);
}

// Vulkan ignores a null handle here, so an empty or failed pool needs no check.
VulkanQueryPool::~VulkanQueryPool() { vkDestroyQueryPool(device->vk, vk, nullptr); }

// Copies finished timestamps into results without blocking. Query 3, for example, has its ticks in
// raw word 6 and its availability in word 7, matching the stride of two 64-bit words. A query that
// is not available keeps its earlier nanosecond value, or zero if it never had one.
void VulkanQueryPool::queryResults() {
    if (vk == VK_NULL_HANDLE || results.empty()) {
        return;
    }
    // Without waiting, a query still in flight leaves its slot unwritten (VK_NOT_READY is a
    // success code); the availability word tells which values are fresh.
    const VkResult res =
        vkGetQueryPoolResults(device->vk, vk, 0, getCount(), rawResults.size() * sizeof(uint64_t), rawResults.data(),
                              2 * sizeof(uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
    if (res != VK_SUCCESS && res != VK_NOT_READY) {
        printVulkanError("vkGetQueryPoolResults", res);
        return;
    }
    const float period = device->physicalDeviceProperties.limits.timestampPeriod;
    for (size_t i = 0; i < results.size(); i++) {
        if (rawResults[2 * i + 1] != 0) {
            results[i] = timestampToNanoseconds(rawResults[2 * i], period);
        }
    }
}

} // namespace ostrel
