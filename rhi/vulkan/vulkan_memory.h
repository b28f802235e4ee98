// A small device-memory allocator for the Vulkan back end, shaped like the calls the back end
// makes: memory types chosen from usage and property flags, resources bound into large blocks
// (or given dedicated memory when large or asked for), mapping counted per block so nested maps
// share one vkMapMemory, and pools that keep block lists of their own.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <volk.h>

namespace ostrel::vkmem {

enum MemoryUsage : uint32_t {
    MEMORY_USAGE_UNKNOWN = 0, // only the required and preferred property flags decide
    MEMORY_USAGE_AUTO = 7,    // the host-access flags decide as well
};

enum AllocationCreateFlagBits : uint32_t {
    ALLOCATION_CREATE_DEDICATED_MEMORY_BIT = 0x1,
    ALLOCATION_CREATE_MAPPED_BIT = 0x4, // mapped for the allocation's whole life
    ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT = 0x400,
    ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT = 0x800,
};

enum AllocatorCreateFlagBits : uint32_t {
    ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT = 0x20,
};

enum PoolCreateFlagBits : uint32_t {
    POOL_CREATE_LINEAR_ALGORITHM_BIT = 0x4,
};

struct AllocatorT;
struct AllocationT;
struct PoolT;
using Allocator = AllocatorT*;
using Allocation = AllocationT*;
using Pool = PoolT*;

struct AllocatorCreateInfo {
    uint32_t flags = 0;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkDeviceSize preferredLargeHeapBlockSize = 0; // 0: 256 MiB
    VkInstance instance = VK_NULL_HANDLE;
    uint32_t vulkanApiVersion = VK_API_VERSION_1_2;
};

struct AllocationCreateInfo {
    uint32_t flags = 0;
    MemoryUsage usage = MEMORY_USAGE_UNKNOWN;
    VkMemoryPropertyFlags requiredFlags = 0;
    VkMemoryPropertyFlags preferredFlags = 0;
    uint32_t memoryTypeBits = 0; // 0: any
    Pool pool = nullptr;
};

struct AllocationInfo {
    uint32_t memoryType = 0;
    VkDeviceMemory deviceMemory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    void* pMappedData = nullptr; // set for MAPPED allocations
};

struct PoolCreateInfo {
    uint32_t memoryTypeIndex = 0;
    uint32_t flags = 0;
    VkDeviceSize blockSize = 0; // 0: the allocator's block size for that heap
    size_t minBlockCount = 0;
    size_t maxBlockCount = 0; // 0: no limit
};

struct Statistics {
    uint32_t blockCount = 0;
    uint32_t dedicatedAllocationCount = 0;
    uint32_t allocationCount = 0; // live allocations, dedicated ones included
    VkDeviceSize blockBytes = 0;
    VkDeviceSize allocationBytes = 0;
};

VkResult createAllocator(const AllocatorCreateInfo* createInfo, Allocator* allocator);
// Frees every block; resources still bound to them must have been destroyed.
void destroyAllocator(Allocator allocator);

VkResult findMemoryTypeIndex(Allocator allocator, uint32_t memoryTypeBits, const AllocationCreateInfo* createInfo,
                             uint32_t* memoryTypeIndex);

VkResult createBuffer(Allocator allocator, const VkBufferCreateInfo* bufferInfo, const AllocationCreateInfo* createInfo,
                      VkBuffer* buffer, Allocation* allocation, AllocationInfo* allocationInfo);
VkResult createBufferWithAlignment(Allocator allocator, const VkBufferCreateInfo* bufferInfo,
                                   const AllocationCreateInfo* createInfo, VkDeviceSize minAlignment, VkBuffer* buffer,
                                   Allocation* allocation, AllocationInfo* allocationInfo);
void destroyBuffer(Allocator allocator, VkBuffer buffer, Allocation allocation);

VkResult createImage(Allocator allocator, const VkImageCreateInfo* imageInfo, const AllocationCreateInfo* createInfo,
                     VkImage* image, Allocation* allocation, AllocationInfo* allocationInfo);
void destroyImage(Allocator allocator, VkImage image, Allocation allocation);

// Maps nest: every mapMemory needs one unmapMemory.
VkResult mapMemory(Allocator allocator, Allocation allocation, void** data);
void unmapMemory(Allocator allocator, Allocation allocation);

VkResult createPool(Allocator allocator, const PoolCreateInfo* createInfo, Pool* pool);
void destroyPool(Allocator allocator, Pool pool);

Statistics getStatistics(Allocator allocator);
Statistics getPoolStatistics(Allocator allocator, Pool pool);
bool isDedicated(Allocation allocation);

// ---- the parts that need no device, kept apart so they can be tested on their own ----

// The memory type for an allocation, or -1 when none has every required flag. Among the types
// that qualify, the one missing the fewest preferred flags and carrying the fewest unwanted ones
// wins; the lower index breaks ties.
int32_t chooseMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t memoryTypeBits,
                         const AllocationCreateInfo& createInfo);

// The default block size for a heap of this size.
VkDeviceSize blockSizeForHeap(VkDeviceSize heapSize, VkDeviceSize preferredLargeHeapBlockSize);

// Offsets within one block. The general algorithm reuses any free range (first fit, neighbours
// merged on free); the linear one only places after the last live allocation, so space before
// it comes back only when everything after it has been freed.
class BlockMetadata {
public:
    BlockMetadata(VkDeviceSize size, bool linear);
    bool allocate(VkDeviceSize size, VkDeviceSize alignment, VkDeviceSize* offset);
    void free(VkDeviceSize offset);
    bool isEmpty() const { return used.empty(); }
    VkDeviceSize getSize() const { return blockSize; }
    VkDeviceSize getUsedBytes() const { return usedBytes; }
    size_t getAllocationCount() const { return used.size(); }

private:
    VkDeviceSize blockSize;
    bool linear;
    std::map<VkDeviceSize, VkDeviceSize> freeRanges; // offset -> size (general algorithm)
    std::map<VkDeviceSize, VkDeviceSize> used;       // offset -> size
    VkDeviceSize usedBytes = 0;
};

} // namespace ostrel::vkmem
