/*
 * Creates a memory pool for one kind of heap and makes buffers and textures that draw their memory
 * from it. The constructor first picks a memory type for the heap, then creates the pool on that
 * type; the pool passes itself to each resource it makes. Those resources must be destroyed before
 * the pool.
 */
#include <cstdio>

#include "vulkan_backend.h"

namespace ostrel {

VulkanPool::VulkanPool(VulkanDevice* owner, const RenderPoolDesc& desc) : device(owner) {
    vkmem::AllocationCreateInfo alloc;
    switch (desc.heapType) {
    // Device-local memory is preferred, not required, so another type can still be chosen.
    case RenderHeapType::DEFAULT: alloc.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT; break;
    case RenderHeapType::UPLOAD: alloc.flags = vkmem::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT; break;
    case RenderHeapType::READBACK: alloc.flags = vkmem::ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT; break;
    default: break;
    }
    uint32_t memoryType = 0;
    // UINT32_MAX permits every memory type, since no resource exists yet to narrow the choice.
    const VkResult findRes = vkmem::findMemoryTypeIndex(device->allocator, UINT32_MAX, &alloc, &memoryType);
    if (findRes != VK_SUCCESS) {
        printVulkanError("vmaFindMemoryTypeIndex", findRes);
        return;
    }
    vkmem::PoolCreateInfo info;
    info.memoryTypeIndex = memoryType;
    info.flags = desc.useLinearAlgorithm ? uint32_t(vkmem::POOL_CREATE_LINEAR_ALGORITHM_BIT) : 0u;
    // Zero leaves the block size to the allocator.
    info.blockSize = 0;
    info.minBlockCount = desc.minBlockCount;
    info.maxBlockCount = desc.maxBlockCount;
    const VkResult res = vkmem::createPool(device->allocator, &info, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vmaCreatePool", res);
        vk = nullptr;
    }
}

VulkanPool::~VulkanPool() {
    if (vk != nullptr) {
        vkmem::destroyPool(device->allocator, vk);
    }
}

// Pool buffers are allocated in the pool, so its block limits and linear placement apply to
// them as to its textures.
std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<VulkanBuffer>(device, this, desc);
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<VulkanTexture>(device, this, desc);
}

} // namespace ostrel
