// The command list hides three Vulkan rules from its callers: render passes open and close by
// themselves around draws, clears, copies and barriers; barriers derive their source stages and
// old layouts from what each resource's last barrier recorded; and viewport, scissor and depth
// bias are dynamic state. Recording allocates nothing once the per-thread scratch vectors have
// grown to the frame's needs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "vulkan_backend.h"

namespace ostrel {

namespace {

// These three masks sort shader stages by kind of pipeline. pushConstants intersects one of them
// with the stages declared by the layout's range.
constexpr VkShaderStageFlags computeStages = VK_SHADER_STAGE_COMPUTE_BIT;
constexpr VkShaderStageFlags graphicsStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT |
                                              VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT |
                                              VK_SHADER_STAGE_GEOMETRY_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
constexpr VkShaderStageFlags raytracingStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR |
                                                VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR | VK_SHADER_STAGE_MISS_BIT_KHR |
                                                VK_SHADER_STAGE_INTERSECTION_BIT_KHR | VK_SHADER_STAGE_CALLABLE_BIT_KHR;
// Barriers use this widest access mask on both sides, so a resource has to remember only its
// stages and layout, not which kinds of read or write it last saw.
constexpr VkAccessFlags memoryAccess = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

// The casts are unchecked: every texture or buffer given to the command list must have been
// created by this backend.
const VulkanTexture* asVulkan(const RenderTexture* texture) { return static_cast<const VulkanTexture*>(texture); }
const VulkanBuffer* asVulkan(const RenderBuffer* buffer) { return static_cast<const VulkanBuffer*>(buffer); }

VkBuffer handleOf(const RenderBuffer* buffer) { return buffer != nullptr ? asVulkan(buffer)->vk : VK_NULL_HANDLE; }

uint64_t addressOf(const RenderBufferReference& reference) {
    // A null reference becomes address 0 and its offset is dropped. The offset is in bytes, added
    // to the start of the buffer.
    return reference.ref != nullptr ? reference.ref->getDeviceAddress() + reference.offset : 0;
}

VkImageSubresourceLayers subresourceLayers(const VulkanTexture* texture, uint32_t mip, uint32_t layer) {
    return {textureAspect(texture->desc), mip, layer, 1};
}

// Halves the size once per level and stops at 1, as Vulkan sizes its mip chains: a size of 5 gives
// 5, 2, 1, and level 3 is still 1 rather than 0.
uint32_t mipExtent(uint32_t size, uint32_t level) { return std::max<uint32_t>(size >> level, 1); }

VkOffset3D boxOffset(const RenderBox* box) {
    return box != nullptr ? VkOffset3D{box->left, box->top, box->front} : VkOffset3D{0, 0, 0};
}

} // namespace

// ---- translations ----

VkImageLayout toVk(RenderTextureLayout layout) {
    // Copies and resolves share the transfer layouts because Vulkan treats a resolve as a
    // transfer. A layout not listed becomes UNDEFINED, which is valid as the old layout of a
    // transition, where it lets the contents be discarded, but not as the new one.
    switch (layout) {
    case RenderTextureLayout::GENERAL: return VK_IMAGE_LAYOUT_GENERAL;
    case RenderTextureLayout::SHADER_READ: return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case RenderTextureLayout::COLOR_WRITE: return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_WRITE: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_READ: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    case RenderTextureLayout::COPY_SOURCE:
    case RenderTextureLayout::RESOLVE_SOURCE: return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case RenderTextureLayout::COPY_DEST:
    case RenderTextureLayout::RESOLVE_DEST: return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case RenderTextureLayout::PRESENT: return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    default: return VK_IMAGE_LAYOUT_UNDEFINED;
    }
}

VkImageAspectFlags textureAspect(const RenderTextureDesc& desc) {
    // The flag decides before the format does: without DEPTH_TARGET a texture is handled as
    // colour. Barriers, copies and resolves all take their aspect from here, so they agree on it.
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) == 0) {
        return VK_IMAGE_ASPECT_COLOR_BIT;
    }
    if (desc.format == RenderFormat::D32_FLOAT_S8_UINT) {
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    return VK_IMAGE_ASPECT_DEPTH_BIT;
}

// Widens the coarse stage groups into Vulkan stages. Geometry and ray tracing stages are added
// only on request, because naming a stage whose feature is not enabled is invalid. With no group
// set the result is 0, so the caller has to add a stage of its own to keep the mask from being
// empty.
VkPipelineStageFlags barrierStageMask(RenderBarrierStages stages, bool geometryShader, bool raytracing) {
    VkPipelineStageFlags mask = 0;
    if (stages & RenderBarrierStage::GRAPHICS) {
        mask |= VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
                VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        if (geometryShader) mask |= VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT;
    }
    if (stages & RenderBarrierStage::COMPUTE) {
        mask |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        // Ray tracing and acceleration structure builds have no group of their own and count as
        // COMPUTE. A barrier between a build and a trace therefore names COMPUTE on both sides.
        if (raytracing) {
            mask |=
                VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
        }
    }
    if (stages & RenderBarrierStage::COPY) {
        // The host stage goes with COPY, so CPU access to mapped buffers is ordered by the same
        // group as the transfers that read or fill them.
        mask |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    }
    return mask;
}

bool isBlockCompressed(RenderFormat format) {
    // Relies on the enum listing the block compressed formats in one unbroken run between these
    // two values. A format inserted inside that run would be treated as compressed too.
    return format >= RenderFormat::BC1_TYPELESS && format <= RenderFormat::BC7_UNORM_SRGB;
}

// Limits a rectangle to the area from 0,0 to the given maximum, since scissors may not have
// negative offsets. With a width limit of 40, left -10 and right 50 give x 0 and width 40; left
// 100 and right 200 give width 0. The 64-bit arithmetic keeps the subtraction from overflowing and
// lets signed edges be compared with unsigned limits.
VkRect2D clipRect(const RenderRect& rect, uint32_t maxWidth, uint32_t maxHeight) {
    const int64_t x = std::max<int64_t>(rect.left, 0);
    const int64_t y = std::max<int64_t>(rect.top, 0);
    const int64_t w = std::max<int64_t>(std::min<int64_t>(rect.right, int64_t(maxWidth)) - x, 0);
    const int64_t h = std::max<int64_t>(std::min<int64_t>(rect.bottom, int64_t(maxHeight)) - y, 0);
    return {{static_cast<int32_t>(x), static_cast<int32_t>(y)}, {static_cast<uint32_t>(w), static_cast<uint32_t>(h)}};
}

VkBufferImageCopy bufferImageCopyFor(const RenderTextureCopyLocation& footprint, const RenderTextureDesc& texture,
                                     uint32_t mipLevel, uint32_t arrayIndex, VkOffset3D imageOffset) {
    VkBufferImageCopy region{};
    region.bufferOffset = footprint.placedFootprint.offset;
    // Vulkan counts row length and image height in texels, not bytes, and 0 means tightly packed.
    region.bufferRowLength = footprint.placedFootprint.rowWidth;
    region.bufferImageHeight = footprint.placedFootprint.height;
    if (isBlockCompressed(texture.format)) {
        // For block compressed formats the buffer's row length and height must be whole 4x4
        // blocks: a row of 130 texels becomes 132. Zero stays zero and keeps its meaning of
        // tightly packed. The image extent below is not rounded, because a block at the edge of a
        // mip level may be partly used.
        region.bufferRowLength = (region.bufferRowLength + 3) / 4 * 4;
        region.bufferImageHeight = (region.bufferImageHeight + 3) / 4 * 4;
    }
    region.imageSubresource = {textureAspect(texture), mipLevel, arrayIndex, 1};
    region.imageOffset = imageOffset;
    region.imageExtent = {footprint.placedFootprint.width, footprint.placedFootprint.height,
                          footprint.placedFootprint.depth};
    return region;
}

// Replaces the contents of the caller's vector, so that its storage can be reused from call to
// call. There is one region per mip level of the destination, whose sizes set the extents: a
// texture of 8x2 with three levels gives 8x2, 4x1 and 2x1. The source must have at least those
// levels and sizes.
void wholeTextureCopyRegions(const RenderTextureDesc& dst, std::vector<VkImageCopy>& regions) {
    regions.clear();
    const VkImageAspectFlags aspect = textureAspect(dst);
    // The depth field counts for 3D textures only; other kinds must be copied with an extent depth
    // of 1.
    const uint32_t depth = dst.dimension == RenderTextureDimension::TEXTURE_3D ? dst.depth : 1;
    for (uint32_t level = 0; level < dst.mipLevels; level++) {
        VkImageCopy region{};
        region.srcSubresource = {aspect, level, 0, 1};
        region.dstSubresource = {aspect, level, 0, 1};
        region.extent = {mipExtent(dst.width, level), mipExtent(dst.height, level), mipExtent(depth, level)};
        regions.push_back(region);
    }
}

// VK_INDEX_TYPE_MAX_ENUM serves as the answer for "cannot be bound". It must not reach Vulkan, and
// setIndexBuffer tests for it. 8-bit indices depend on an optional device feature.
VkIndexType indexTypeFor(RenderFormat format, bool uint8Supported) {
    switch (format) {
    case RenderFormat::R32_UINT: return VK_INDEX_TYPE_UINT32;
    case RenderFormat::R16_UINT: return VK_INDEX_TYPE_UINT16;
    case RenderFormat::R8_UINT: return uint8Supported ? VK_INDEX_TYPE_UINT8_EXT : VK_INDEX_TYPE_MAX_ENUM;
    default: return VK_INDEX_TYPE_MAX_ENUM;
    }
}

// ---- life ----

VulkanCommandList::VulkanCommandList(VulkanCommandQueue* queue) : commandQueue(queue) {
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Without this flag the command buffer could not be reset on its own, which begin does at the
    // start of each recording.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // Command buffers from this pool may be submitted only to queues of this family. Since each
    // list owns its pool, allocating and recording need no lock on a pool shared with other lists.
    poolInfo.queueFamilyIndex = commandQueue->familyIndex;
    VkResult res = vkCreateCommandPool(device()->vk, &poolInfo, nullptr, &commandPool);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateCommandPool", res);
        commandPool = VK_NULL_HANDLE;
        return;
    }
    VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    info.commandPool = commandPool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    res = vkAllocateCommandBuffers(device()->vk, &info, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkAllocateCommandBuffers", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandList::~VulkanCommandList() {
    // The buffer goes back before its pool is destroyed. The GPU must have finished with the list
    // by then, as Vulkan forbids freeing a command buffer that is still pending. Each handle is
    // tested by itself because the constructor can stop after creating only the pool.
    if (vk != VK_NULL_HANDLE) {
        vkFreeCommandBuffers(device()->vk, commandPool, 1, &vk);
    }
    if (commandPool != VK_NULL_HANDLE) {
        vkDestroyCommandPool(device()->vk, commandPool, nullptr);
    }
}

VulkanDevice* VulkanCommandList::device() const { return commandQueue->device; }

uint32_t VulkanCommandList::clipWidth() const {
    // The limit is read at the moment of the call. A scissor set before setFramebuffer is clipped
    // to the earlier target, or to unboundedClip when there is none, and is not clipped again
    // later.
    return targetFramebuffer != nullptr ? targetFramebuffer->width : unboundedClip;
}

uint32_t VulkanCommandList::clipHeight() const {
    return targetFramebuffer != nullptr ? targetFramebuffer->height : unboundedClip;
}

void VulkanCommandList::begin() {
    // The previous submission of this list must have completed, because a pending command buffer
    // may not be reset. The one-time flag below means that each recording can be submitted once
    // and must then be recorded again.
    vkResetCommandBuffer(vk, 0);
    VkCommandBufferBeginInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    const VkResult res = vkBeginCommandBuffer(vk, &info);
    if (res != VK_SUCCESS) {
        printVulkanError("vkBeginCommandBuffer", res);
    }
}

void VulkanCommandList::end() {
    // A render pass left open by the last draw or clear has to end first: Vulkan does not allow a
    // command buffer to be ended inside one.
    closeRenderPass();
    const VkResult res = vkEndCommandBuffer(vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkEndCommandBuffer", res);
        return;
    }
    // begin does not clear these, so they are dropped here to keep the next recording from using a
    // framebuffer or layout from this one. Callers must set them again after each begin, just as
    // Vulkan forgets its bound state between recordings.
    targetFramebuffer = nullptr;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeRaytracingPipelineLayout = nullptr;
}

// ---- render passes ----

void VulkanCommandList::openRenderPass() {
    // May be called before every draw or clear: it does nothing if a pass is already open, so
    // consecutive draws share one pass. Without a framebuffer no pass is opened.
    if (activeRenderPass != VK_NULL_HANDLE || targetFramebuffer == nullptr) {
        return;
    }
    VkRenderPassBeginInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    info.renderPass = targetFramebuffer->renderPass;
    info.framebuffer = targetFramebuffer->vk;
    info.renderArea = {{0, 0}, {targetFramebuffer->width, targetFramebuffer->height}};
    vkCmdBeginRenderPass(vk, &info, VK_SUBPASS_CONTENTS_INLINE);
    activeRenderPass = targetFramebuffer->renderPass;
}

void VulkanCommandList::closeRenderPass() {
    // activeRenderPass is the record of whether a pass is open, so it must change together with
    // the begin and end commands. Closing does not forget the target, and the next draw or clear
    // opens a new pass on the same framebuffer.
    if (activeRenderPass != VK_NULL_HANDLE) {
        vkCmdEndRenderPass(vk);
        activeRenderPass = VK_NULL_HANDLE;
    }
}

void VulkanCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    // The open pass belongs to the old framebuffer and has to end before the target changes. The
    // new pass is not begun here but at the first draw or clear, so barriers can still be recorded
    // in between without splitting a pass. The framebuffer is kept as a plain pointer and must
    // stay alive while it is the target.
    closeRenderPass();
    targetFramebuffer = static_cast<const VulkanFramebuffer*>(framebuffer);
}

// ---- barriers ----

void VulkanCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                                 uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                 uint32_t textureBarriersCount) {
    // Returning before closeRenderPass matters: an empty call does not break up a pass that is
    // under way.
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) {
        return;
    }
    // Inside a render pass Vulkan limits barriers to dependencies the pass itself declares, so
    // general barriers like these go outside it.
    closeRenderPass();
    const bool geometry = device()->capabilities.geometryShader;
    const bool raytracing = device()->capabilities.raytracing;
    // Kept for each thread and emptied at each call, so the capacity reached earlier is reused and
    // lists recorded on different threads do not share them.
    thread_local std::vector<VkBufferMemoryBarrier> buffers;
    thread_local std::vector<VkImageMemoryBarrier> images;
    buffers.clear();
    images.clear();
    // Gives the source mask a valid value even when none of the resources has recorded a stage
    // yet, since an empty stage mask is not allowed here.
    VkPipelineStageFlags sourceStages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        auto* buffer = static_cast<VulkanBuffer*>(bufferBarriers[i].buffer);
        VkBufferMemoryBarrier barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        barrier.srcAccessMask = memoryAccess;
        barrier.dstAccessMask = memoryAccess;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = buffer->vk;
        barrier.offset = 0;
        barrier.size = buffer->desc.size;
        buffers.push_back(barrier);
        // The recorded stages must be read before the next line replaces them. If the last barrier
        // named COPY and this one names COMPUTE, the source gets the transfer and host stages, and
        // COMPUTE is stored for the next barrier. All resources in the call share one source mask,
        // so each of them waits for the stages of all the others.
        sourceStages |= barrierStageMask(buffer->barrierStages, geometry, raytracing);
        buffer->barrierStages = stages;
    }
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        auto* texture = static_cast<VulkanTexture*>(textureBarriers[i].texture);
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcAccessMask = memoryAccess;
        barrier.dstAccessMask = memoryAccess;
        // The old layout is the one tracked while recording, not while executing. Lists that
        // change the same texture must therefore be submitted in the order they were recorded. A
        // texture listed twice in one call starts its second transition from the layout that the
        // first one stored.
        barrier.oldLayout = toVk(texture->textureLayout);
        barrier.newLayout = toVk(textureBarriers[i].layout);
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture->vk;
        // Covers all mip levels and layers, because the texture tracks one layout for the whole
        // image. A barrier on part of it would make that single record untrue for the rest.
        barrier.subresourceRange = {textureAspect(texture->desc), 0, texture->desc.mipLevels, 0,
                                    texture->imageSubresourceRange.layerCount};
        images.push_back(barrier);
        sourceStages |= barrierStageMask(texture->barrierStages, geometry, raytracing);
        texture->textureLayout = textureBarriers[i].layout;
        texture->barrierStages = stages;
    }
    // The bottom of pipe bit keeps the destination mask from being empty when the caller passes no
    // stage.
    const VkPipelineStageFlags destinationStages =
        barrierStageMask(stages, geometry, raytracing) | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    vkCmdPipelineBarrier(vk, sourceStages, destinationStages, 0, 0, nullptr, static_cast<uint32_t>(buffers.size()),
                         buffers.data(), static_cast<uint32_t>(images.size()), images.data());
}

// ---- work ----

void VulkanCommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) { vkCmdDispatch(vk, x, y, z); }

void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                  RenderBufferReference shaderBindingTable,
                                  const RenderShaderBindingGroupsInfo& groups) {
    if (vkCmdTraceRaysKHR == nullptr) {
        return; // no ray tracing on this device: nothing can have been built to trace
    }
    const uint64_t base = addressOf(shaderBindingTable);
    // Turns a group into an address range inside the table. With base 4096, offset 64, start index
    // 2 and stride 32, the address is 4096 + 64 + 64 = 4224. The index is widened first so that
    // the product cannot overflow 32 bits. A group of size 0 gets address 0 and is treated as
    // absent.
    auto region = [base](const RenderShaderBindingGroupInfo& group) {
        VkStridedDeviceAddressRegionKHR r{};
        r.deviceAddress = group.size != 0 ? base + group.offset + uint64_t(group.startIndex) * group.stride : 0;
        r.stride = group.stride;
        r.size = group.size;
        return r;
    };
    VkStridedDeviceAddressRegionKHR rayGen = region(groups.rayGen);
    // Vulkan requires the ray generation region to hold exactly one record, so its size must equal
    // its stride.
    rayGen.size = rayGen.stride;
    const VkStridedDeviceAddressRegionKHR miss = region(groups.miss);
    const VkStridedDeviceAddressRegionKHR hit = region(groups.hitGroup);
    const VkStridedDeviceAddressRegionKHR callable = region(groups.callable);
    vkCmdTraceRaysKHR(vk, &rayGen, &miss, &hit, &callable, width, height, depth);
}

void VulkanCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    // Draw commands are valid only inside a render pass, and this is where one gets opened if
    // needed.
    openRenderPass();
    vkCmdDraw(vk, vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void VulkanCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                             uint32_t startIndexLocation, int32_t baseVertexLocation,
                                             uint32_t startInstanceLocation) {
    openRenderPass();
    vkCmdDrawIndexed(vk, indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                     startInstanceLocation);
}

// ---- pipelines, layouts, push constants, descriptor sets ----

void VulkanCommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* vulkanPipeline = static_cast<const VulkanPipeline*>(pipeline);
    // A null pipeline leaves the earlier binding in place.
    if (vulkanPipeline == nullptr) {
        return;
    }
    // Each pipeline type has its own bind point, and these are independent: binding a compute
    // pipeline between two draws does not disturb the graphics pipeline.
    switch (vulkanPipeline->type) {
    case VulkanPipelineType::COMPUTE: vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_COMPUTE, vulkanPipeline->vk); break;
    case VulkanPipelineType::GRAPHICS:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_GRAPHICS, vulkanPipeline->vk);
        break;
    case VulkanPipelineType::RAYTRACING:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, vulkanPipeline->vk);
        break;
    default: break;
    }
}

void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout* layout) {
    // Records no command. The layout is only remembered for the push constant and descriptor set
    // calls of the same kind, which follow the pointer without a null test, so it has to be set
    // before them.
    activeComputePipelineLayout = static_cast<const VulkanPipelineLayout*>(layout);
}

void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* layout) {
    activeGraphicsPipelineLayout = static_cast<const VulkanPipelineLayout*>(layout);
}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* layout) {
    activeRaytracingPipelineLayout = static_cast<const VulkanPipelineLayout*>(layout);
}

void VulkanCommandList::pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags kindStages,
                                      uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    // The offset is relative to the range, and a size of 0 stands for the size of the whole range.
    // For a range at offset 16 with size 32, offset 4 and size 8 write bytes 20 to 27, while
    // offset 0 and size 0 write all 32. The index must be a valid position in the layout's list of
    // ranges.
    const VkPushConstantRange& range = layout->pushConstantRanges[rangeIndex];
    vkCmdPushConstants(vk, layout->vk, range.stageFlags & kindStages, range.offset + offset,
                       size != 0 ? size : range.size, data);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants(activeComputePipelineLayout, computeStages, rangeIndex, data, offset, size);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                 uint32_t size) {
    pushConstants(activeGraphicsPipelineLayout, graphicsStages, rangeIndex, data, offset, size);
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                   uint32_t size) {
    pushConstants(activeRaytracingPipelineLayout, raytracingStages, rangeIndex, data, offset, size);
}

void VulkanCommandList::bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* layout,
                                          RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    // Binds one set at the given set number, with no dynamic offsets. The set must be compatible
    // with the remembered layout, and the pipeline used afterwards must agree with that layout for
    // the binding to remain valid.
    const VkDescriptorSet set = static_cast<VulkanDescriptorSet*>(descriptorSet)->vk;
    vkCmdBindDescriptorSets(vk, bindPoint, layout->vk, setIndex, 1, &set, 0, nullptr);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, activeComputePipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, activeGraphicsPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, activeRaytracingPipelineLayout, descriptorSet, setIndex);
}

// ---- vertex input ----

void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    // A null view keeps the current index buffer bound rather than unbinding it.
    if (view == nullptr) {
        return;
    }
    const VkIndexType type = indexTypeFor(view->format, device()->indexTypeUint8Supported);
    if (type == VK_INDEX_TYPE_MAX_ENUM) {
        // Binding it would be invalid API use; the draws that follow read the last good binding.
        std::fprintf(stderr, "ostrel: index buffers of format %u are not supported on this device.\n",
                     static_cast<unsigned>(view->format));
        return;
    }
    vkCmdBindIndexBuffer(vk, handleOf(view->buffer.ref), view->buffer.offset, type);
}

void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                         const RenderInputSlot*) {
    if (views == nullptr || viewCount == 0) {
        return;
    }
    // View i goes to slot startSlot + i. vkCmdBindVertexBuffers carries no strides.
    thread_local std::vector<VkBuffer> buffers;
    thread_local std::vector<VkDeviceSize> offsets;
    buffers.clear();
    offsets.clear();
    VulkanDevice* owner = device();
    for (uint32_t i = 0; i < viewCount; i++) {
        VkBuffer handle = handleOf(views[i].buffer.ref);
        if (views[i].buffer.ref == nullptr && !owner->nullDescriptorSupported && owner->nullBuffer != nullptr) {
            handle = asVulkan(owner->nullBuffer.get())->vk;
        }
        buffers.push_back(handle);
        offsets.push_back(views[i].buffer.offset);
    }
    vkCmdBindVertexBuffers(vk, startSlot, viewCount, buffers.data(), offsets.data());
}

// ---- dynamic state ----

void VulkanCommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    // The copies below reinterpret the bytes, so RenderViewport must match VkViewport field by
    // field: x, y, width, height, then minimum and maximum depth. The assertion catches a change
    // in size, but not two fields trading places.
    static_assert(sizeof(RenderViewport) == sizeof(VkViewport));
    if (count == 0) {
        return; // Vulkan takes no empty viewport list
    }
    // The common case of one viewport stays on the stack and does not touch the scratch vector.
    if (count == 1) {
        VkViewport viewport;
        std::memcpy(&viewport, viewports, sizeof(viewport));
        vkCmdSetViewport(vk, 0, 1, &viewport);
        return;
    }
    thread_local std::vector<VkViewport> scratch;
    scratch.resize(count);
    std::memcpy(scratch.data(), viewports, sizeof(VkViewport) * count);
    vkCmdSetViewport(vk, 0, count, scratch.data());
}

void VulkanCommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    if (count == 0) {
        return;
    }
    if (count == 1) {
        // Clipping keeps the offset from being negative, which Vulkan rejects. Coordinates are
        // limited by the framebuffer that is current now, so the target should be set before the
        // scissors.
        const VkRect2D rect = clipRect(scissorRects[0], clipWidth(), clipHeight());
        vkCmdSetScissor(vk, 0, 1, &rect);
        return;
    }
    thread_local std::vector<VkRect2D> scratch;
    scratch.clear();
    for (uint32_t i = 0; i < count; i++) {
        // A rectangle clipped down to nothing is still pushed with a zero extent, which lets no
        // pixels through. Dropping it would shift the later scissors to the wrong viewport index.
        scratch.push_back(clipRect(scissorRects[i], clipWidth(), clipHeight()));
    }
    vkCmdSetScissor(vk, 0, count, scratch.data());
}

void VulkanCommandList::setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) {
    // Only pipelines that declare depth bias as dynamic state read these values. They hold until
    // set again within the recording.
    vkCmdSetDepthBias(vk, depthBias, depthBiasClamp, slopeScaledDepthBias);
}

// ---- clears ----

void VulkanCommandList::clearAttachments(const VkClearAttachment& attachment, const RenderRect* clearRects,
                                         uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr) {
        return;
    }
    // vkCmdClearAttachments works on the attachments of the current pass, so one must be open. A
    // clear can therefore be the command that starts the pass, and the draws after it stay in the
    // same one.
    openRenderPass();
    thread_local std::vector<VkClearRect> rects;
    rects.clear();
    // No rectangles means the whole framebuffer. That differs from a list in which every rectangle
    // is clipped away, which clears nothing.
    if (clearRectsCount == 0) {
        rects.push_back({{{0, 0}, {targetFramebuffer->width, targetFramebuffer->height}}, 0, 1});
    }
    for (uint32_t i = 0; i < clearRectsCount; i++) {
        const VkRect2D rect = clipRect(clearRects[i], clipWidth(), clipHeight());
        // Vulkan does not accept clear rectangles without area. On a target 100 wide, a rectangle
        // from 120 to 200 is clipped to width 0 and left out.
        if (rect.extent.width > 0 && rect.extent.height > 0) {
            rects.push_back({rect, 0, 1});
        }
    }
    // The command needs at least one rectangle. The pass opened above stays open for later draws.
    if (rects.empty()) {
        return;
    }
    vkCmdClearAttachments(vk, 1, &attachment, static_cast<uint32_t>(rects.size()), rects.data());
}

void VulkanCommandList::clearColor(uint32_t attachmentIndex, const float colorValue[4], const RenderRect* clearRects,
                                   uint32_t clearRectsCount) {
    VkClearAttachment attachment{};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    // The index counts the colour attachments of the current subpass, not the attachments of the
    // framebuffer. The colour goes into the float member of the clear value, which suits float and
    // normalised targets.
    attachment.colorAttachment = attachmentIndex;
    std::memcpy(attachment.clearValue.color.float32, colorValue, sizeof(float) * 4);
    clearAttachments(attachment, clearRects, clearRectsCount);
}

void VulkanCommandList::clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                          const RenderRect* clearRects, uint32_t clearRectsCount) {
    VkClearAttachment attachment{};
    if (clearDepth) attachment.aspectMask |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if (clearStencil) attachment.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
    if (attachment.aspectMask == 0) {
        return; // nothing asked; an empty aspect mask is invalid
    }
    // Both values are filled in regardless; the aspect mask decides which of them is used, so
    // clearing depth alone leaves stencil as it was.
    attachment.clearValue.depthStencil = {depthValue, stencilValue};
    clearAttachments(attachment, clearRects, clearRectsCount);
}

// ---- copies and resolves ----

void VulkanCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                         uint64_t size) {
    // Vulkan forbids transfer commands such as this inside a render pass. The next draw opens the
    // pass again on the same target.
    closeRenderPass();
    // The structure takes the source offset first, while this method takes the destination first;
    // swapping them would compile without complaint.
    const VkBufferCopy region{srcBuffer.offset, dstBuffer.offset, size};
    vkCmdCopyBuffer(vk, handleOf(srcBuffer.ref), handleOf(dstBuffer.ref), 1, &region);
}

void VulkanCommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    closeRenderPass();
    // The destination's size sets the length, so the source must be at least as large. A larger
    // source is copied only in part.
    const VkBufferCopy region{0, 0, asVulkan(dstBuffer)->desc.size};
    vkCmdCopyBuffer(vk, handleOf(srcBuffer), handleOf(dstBuffer), 1, &region);
}

void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                          const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                          uint32_t dstZ, const RenderBox* srcBox) {
    closeRenderPass();
    // The types of the two locations choose the command: texture to footprint, footprint to
    // texture, or otherwise texture to texture.
    if (srcLocation.type == RenderTextureCopyType::SUBRESOURCE &&
        dstLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        const VulkanTexture* src = asVulkan(srcLocation.texture);
        // In this direction the box supplies only the starting corner in the image. The extent
        // comes from the footprint, and its offset says where in the buffer the data begins.
        const VkBufferImageCopy region = bufferImageCopyFor(dstLocation, src->desc, srcLocation.subresource.mipLevel,
                                                            srcLocation.subresource.arrayIndex, boxOffset(srcBox));
        // The command must name the layout the image has when it runs. The tracked one is used, so
        // a barrier to COPY_SOURCE, or to GENERAL, has to be recorded before this call.
        vkCmdCopyImageToBuffer(vk, src->vk, toVk(src->textureLayout), handleOf(dstLocation.buffer), 1, &region);
        return;
    }
    const VkOffset3D dstOffset{static_cast<int32_t>(dstX), static_cast<int32_t>(dstY), static_cast<int32_t>(dstZ)};
    if (srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT &&
        dstLocation.type == RenderTextureCopyType::SUBRESOURCE) {
        const VulkanTexture* dst = asVulkan(dstLocation.texture);
        // Here the footprint describes the source buffer, and the destination coordinates become
        // the image offset. The destination needs an earlier barrier to COPY_DEST or GENERAL.
        const VkBufferImageCopy region = bufferImageCopyFor(srcLocation, dst->desc, dstLocation.subresource.mipLevel,
                                                            dstLocation.subresource.arrayIndex, dstOffset);
        vkCmdCopyBufferToImage(vk, handleOf(srcLocation.buffer), dst->vk, toVk(dst->textureLayout), 1, &region);
        return;
    }
    const VulkanTexture* src = asVulkan(srcLocation.texture);
    const VulkanTexture* dst = asVulkan(dstLocation.texture);
    VkImageCopy region{};
    region.srcSubresource =
        subresourceLayers(src, srcLocation.subresource.mipLevel, srcLocation.subresource.arrayIndex);
    region.srcOffset = boxOffset(srcBox);
    region.dstSubresource =
        subresourceLayers(dst, dstLocation.subresource.mipLevel, dstLocation.subresource.arrayIndex);
    region.dstOffset = dstOffset;
    if (srcBox != nullptr) {
        // The right, bottom and back edges are exclusive: left 16 and right 48 give a width of 32.
        // Each must be no smaller than its opposite edge, or the conversion to unsigned turns the
        // difference into a huge extent.
        region.extent = {static_cast<uint32_t>(srcBox->right - srcBox->left),
                         static_cast<uint32_t>(srcBox->bottom - srcBox->top),
                         static_cast<uint32_t>(srcBox->back - srcBox->front)};
    } else {
        const uint32_t depth = src->desc.dimension == RenderTextureDimension::TEXTURE_3D ? src->desc.depth : 1;
        region.extent = {src->desc.width, src->desc.height, depth};
    }
    vkCmdCopyImage(vk, src->vk, toVk(src->textureLayout), dst->vk, toVk(dst->textureLayout), 1, &region);
}

void VulkanCommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    closeRenderPass();
    const VulkanTexture* dst = asVulkan(dstTexture);
    const VulkanTexture* src = asVulkan(srcTexture);
    thread_local std::vector<VkImageCopy> regions;
    // The regions are built from the destination's description, aspect included, so both textures
    // need matching aspects and mip sizes.
    wholeTextureCopyRegions(dst->desc, regions);
    vkCmdCopyImage(vk, src->vk, toVk(src->textureLayout), dst->vk, toVk(dst->textureLayout),
                   static_cast<uint32_t>(regions.size()), regions.data());
}

void VulkanCommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    resolveTextureRegion(dstTexture, 0, 0, srcTexture, nullptr, RenderResolveMode::AVERAGE);
}

void VulkanCommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                             const RenderTexture* srcTexture, const RenderRect* srcRect,
                                             RenderResolveMode) {
    const VulkanTexture* dst = asVulkan(dstTexture);
    const VulkanTexture* src = asVulkan(srcTexture);
    thread_local std::vector<VkImageResolve> regions;
    regions.clear();
    const uint32_t depth = dst->desc.dimension == RenderTextureDimension::TEXTURE_3D ? dst->desc.depth : 1;
    for (uint32_t level = 0; level < dst->desc.mipLevels; level++) {
        VkImageResolve region{};
        region.srcSubresource = subresourceLayers(src, level, 0);
        region.dstSubresource = subresourceLayers(dst, level, 0);
        region.srcOffset = srcRect != nullptr ? VkOffset3D{srcRect->left, srcRect->top, 0} : VkOffset3D{0, 0, 0};
        region.dstOffset = {static_cast<int32_t>(dstX), static_cast<int32_t>(dstY), 0};
        if (srcRect != nullptr) {
            // The rectangle's right and bottom edges are exclusive, so left 10 and right 30
            // resolve 20 texels. Its corner is the source offset, while dstX and dstY place the
            // result independently.
            region.extent = {static_cast<uint32_t>(srcRect->right - srcRect->left),
                             static_cast<uint32_t>(srcRect->bottom - srcRect->top), depth};
        } else {
            region.extent = {dst->desc.width, dst->desc.height, depth};
        }
        regions.push_back(region);
    }
    // Both layouts come from the tracked state, so barriers to RESOLVE_SOURCE and RESOLVE_DEST
    // must come first. toVk maps these to the transfer layouts that vkCmdResolveImage accepts.
    vkCmdResolveImage(vk, src->vk, toVk(src->textureLayout), dst->vk, toVk(dst->textureLayout),
                      static_cast<uint32_t>(regions.size()), regions.data());
}

// ---- acceleration structures ----

void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                           RenderBufferReference scratchBuffer,
                                           const RenderBottomLevelASBuildInfo& buildInfo) {
    // The entry point is null where the extension was not loaded, and the build is then skipped
    // silently.
    if (vkCmdBuildAccelerationStructuresKHR == nullptr) {
        return;
    }
    VkAccelerationStructureBuildGeometryInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    info.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    // Vulkan does not allow both preference bits in one build, so the caller must ask for one at
    // most.
    if (buildInfo.preferFastTrace) info.flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    if (buildInfo.preferFastBuild) info.flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.dstAccelerationStructure = static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    info.geometryCount = static_cast<uint32_t>(buildInfo.primitiveCounts.size());
    // buildData is read as an array of Vulkan geometry structures and must hold one for each entry
    // of primitiveCounts. It has to stay alive only until the command is recorded, but the buffers
    // whose addresses it contains are read when the GPU executes the build.
    info.pGeometries = reinterpret_cast<const VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    info.scratchData.deviceAddress = addressOf(scratchBuffer);
    thread_local std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges;
    ranges.clear();
    for (uint32_t count : buildInfo.primitiveCounts) {
        // One range per geometry, in the same order. The zeros are the byte offset of the
        // primitives, the first vertex and the transform offset, so each geometry starts exactly
        // at the addresses in its own structure.
        ranges.push_back({count, 0, 0, 0});
    }
    // The command takes an array with one range pointer per build. There is a single build here,
    // so the address of this one pointer serves as that array.
    const VkAccelerationStructureBuildRangeInfoKHR* rangePointer = ranges.data();
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &info, &rangePointer);
}

void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                        RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                        const RenderTopLevelASBuildInfo& buildInfo) {
    if (vkCmdBuildAccelerationStructuresKHR == nullptr) {
        return;
    }
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // The buffer holds the instance structures themselves, one after another, rather than a list
    // of addresses pointing to them.
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress = addressOf(instancesBuffer);
    VkAccelerationStructureBuildGeometryInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    info.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.dstAccelerationStructure = static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    info.geometryCount = 1;
    info.pGeometries = &geometry;
    info.scratchData.deviceAddress = addressOf(scratchBuffer);
    // A top level build has a single geometry, and its primitive count is the number of instances.
    // Three instances therefore mean a geometry count of 1 and a range of 3.
    const VkAccelerationStructureBuildRangeInfoKHR range{buildInfo.instanceCount, 0, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* rangePointer = &range;
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &info, &rangePointer);
}

// ---- queries ----

void VulkanCommandList::resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex,
                                       uint32_t queryCount) {
    // A query must be reset before a timestamp is written to it, and again before it is reused.
    vkCmdResetQueryPool(vk, static_cast<const VulkanQueryPool*>(queryPool)->vk, queryFirstIndex, queryCount);
}

void VulkanCommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    // At the bottom of the pipe the time is written once all earlier commands have finished. Two
    // timestamps around a piece of work thus measure until its completion, not until it is issued.
    vkCmdWriteTimestamp(vk, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, static_cast<const VulkanQueryPool*>(queryPool)->vk,
                        queryIndex);
}

} // namespace ostrel
