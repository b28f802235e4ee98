/*
 * Creates, maps and destroys Vulkan buffers and the formatted views over them.
 * planBufferAllocation turns a description into usage bits and memory flags; the VulkanBuffer
 * constructor adds the pool, creates the buffer and keeps the usage bits, which getDeviceAddress
 * and the view constructor check later. Failures are printed rather than thrown, and later code
 * tests the handle or the allocation before using it. A view keeps a plain pointer to its buffer
 * and follows it again in its destructor, so views must be destroyed before the buffer.
 */
#include <cstdio>

#include "vulkan_backend.h"

namespace ostrel {

// Makes no Vulkan call: the plan depends on the two arguments alone. For example, VERTEX on an
// UPLOAD heap yields the vertex and transfer source bits with sequential host writes.
BufferAllocationPlan planBufferAllocation(const RenderBufferDesc& desc, bool bufferDeviceAddress) {
    BufferAllocationPlan plan;
    const RenderBufferFlags f = desc.flags;
    VkBufferUsageFlags usage = 0;
    if (f & RenderBufferFlag::VERTEX) usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (f & RenderBufferFlag::INDEX) usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (f & RenderBufferFlag::STORAGE) {
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        // The storage texel bit needs STORAGE and FORMATTED together, while the uniform texel bit
        // below needs FORMATTED alone, so a buffer with both flags can back either kind of texel
        // view.
        if (f & RenderBufferFlag::FORMATTED) usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    }
    if (f & RenderBufferFlag::CONSTANT) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (f & RenderBufferFlag::FORMATTED) usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
    if (f & RenderBufferFlag::ACCELERATION_STRUCTURE) usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR;
    if (f & RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT)
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    // Vulkan has no usage bit for scratch memory; builds ask for storage usage plus a device
    // address, which the list below adds.
    if (f & RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (f & RenderBufferFlag::SHADER_BINDING_TABLE) usage |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR;
    const RenderBufferFlags addressed = RenderBufferFlag::CONSTANT | RenderBufferFlag::ACCELERATION_STRUCTURE |
                                        RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT |
                                        RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH |
                                        RenderBufferFlag::SHADER_BINDING_TABLE;
    // The address bit is invalid without the device feature. A plain VERTEX or STORAGE buffer does
    // not get it either, so getDeviceAddress returns 0 for one.
    if (bufferDeviceAddress && (f & addressed) != 0) {
        usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    }

    vkmem::AllocationCreateInfo& alloc = plan.allocation;
    alloc.usage = vkmem::MEMORY_USAGE_AUTO;
    switch (desc.heapType) {
    case RenderHeapType::DEFAULT:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        // Device-local memory is only a preference here, so the allocator may fall back to another
        // memory type; GPU_UPLOAD below requires its properties and fails where no memory type has
        // both.
        alloc.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case RenderHeapType::UPLOAD:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        alloc.flags |= vkmem::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        break;
    case RenderHeapType::READBACK:
        usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        // Random access asks for memory the CPU can read well. The sequential write flag used for
        // uploads may give write-combined memory, where reads are very slow.
        alloc.flags |= vkmem::ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
        break;
    case RenderHeapType::GPU_UPLOAD:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        alloc.flags |= vkmem::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        alloc.requiredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        break;
    default: break;
    }
    if (desc.committed) {
        alloc.flags |= vkmem::ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    }
    plan.usage = usage;
    return plan;
}

VulkanBuffer::VulkanBuffer(VulkanDevice* owner, VulkanPool* fromPool, const RenderBufferDesc& bufferDesc)
    : device(owner), pool(fromPool), desc(bufferDesc) {
    barrierStages = 0;
    BufferAllocationPlan plan = planBufferAllocation(desc, device->capabilities.bufferDeviceAddress);
    usage = plan.usage;
    if (pool != nullptr) {
        plan.allocation.pool = pool->vk;
    }
    // Refused here rather than handed to the driver as invalid use.
    if (desc.size == 0 || usage == 0 || (pool != nullptr && pool->vk == nullptr)) {
        printVulkanError("vmaCreateBuffer", VK_ERROR_INITIALIZATION_FAILED);
        return;
    }
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = desc.size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult res;
    // Shader binding table addresses must be multiples of this alignment, which a buffer's
    // ordinary memory requirements do not promise. A value of zero takes the ordinary path.
    const uint32_t tableAlignment = device->rtPipelineProperties.shaderGroupBaseAlignment;
    if ((desc.flags & RenderBufferFlag::SHADER_BINDING_TABLE) != 0 && tableAlignment != 0) {
        res = vkmem::createBufferWithAlignment(device->allocator, &info, &plan.allocation, tableAlignment, &vk,
                                               &allocation, &allocationInfo);
    } else {
        res = vkmem::createBuffer(device->allocator, &info, &plan.allocation, &vk, &allocation, &allocationInfo);
    }
    if (res != VK_SUCCESS) {
        printVulkanError("vmaCreateBuffer", res);
        // Cleared so that the destructor, map and the view constructor see a buffer that was never
        // created.
        vk = VK_NULL_HANDLE;
        allocation = nullptr;
    }
}

VulkanBuffer::~VulkanBuffer() {
    if (vk != VK_NULL_HANDLE) {
        vkmem::destroyBuffer(device->allocator, vk, allocation);
    }
}

void* VulkanBuffer::map(uint32_t, const void*) {
    // Checked before the allocation is touched, so a simulated device loss shows up to callers as
    // a failed map. Callers must handle a null result, and call unmap only after a successful map.
    if (loseDeviceDeadlineReached(device->loss)) {
        reportSimulatedLoss(device->loss);
        return nullptr;
    }
    if (allocation == nullptr) {
        printVulkanError("vmaMapMemory", VK_ERROR_MEMORY_MAP_FAILED);
        return nullptr;
    }
    void* data = nullptr;
    const VkResult res = vkmem::mapMemory(device->allocator, allocation, &data);
    if (res != VK_SUCCESS) {
        printVulkanError("vmaMapMemory", res);
        return nullptr;
    }
    return data;
}

void VulkanBuffer::unmap(uint32_t, const void*) {
    if (allocation != nullptr) {
        vkmem::unmapMemory(device->allocator, allocation);
    }
}

std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<VulkanBufferFormattedView>(this, format);
}

void VulkanBuffer::setName(const std::string&) {}

uint64_t VulkanBuffer::getDeviceAddress() const {
    // Asking for the address of a buffer made without the usage is invalid API use.
    if (vk == VK_NULL_HANDLE || (usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) == 0) {
        return 0;
    }
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = vk;
    return vkGetBufferDeviceAddress(device->vk, &info);
}

VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer* owner, RenderFormat format) : buffer(owner) {
    const VkFormat vkFormat = toVk(format);
    const VkBufferUsageFlags texel =
        VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    // One texel bit of either kind is enough. A view refused here keeps no Vulkan handle, and its
    // destructor then has nothing to destroy.
    if (buffer->vk == VK_NULL_HANDLE || vkFormat == VK_FORMAT_UNDEFINED || (buffer->usage & texel) == 0) {
        printVulkanError("vkCreateBufferView", VK_ERROR_FORMAT_NOT_SUPPORTED);
        return;
    }
    VkBufferViewCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
    info.buffer = buffer->vk;
    info.format = vkFormat;
    info.offset = 0;
    info.range = buffer->desc.size;
    const VkResult res = vkCreateBufferView(buffer->device->vk, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateBufferView", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyBufferView(buffer->device->vk, vk, nullptr);
    }
}

} // namespace ostrel
