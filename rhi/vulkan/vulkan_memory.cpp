/*
 * Turns buffer and image requests into bound device memory. The create functions make the
 * resource, query its requirements and pass a bind callback to AllocatorT::place, which picks a
 * memory type, takes either memory of its own or a range of a shared block, binds it and maps it
 * if asked. Release runs the other way: outstanding maps are dropped, then the range goes back to
 * its block or the dedicated memory is freed. One mutex guards the block lists, counters and map
 * counts; AllocatorT's methods other than place expect the caller to hold it. Allocations must be
 * released before their pool or the allocator is destroyed.
 */
#include "vulkan_memory.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <mutex>

namespace ostrel::vkmem {

namespace {

constexpr VkDeviceSize defaultLargeHeapBlockSize = 256ull * 1024 * 1024;
// The limit is inclusive in blockSizeForHeap: a heap of exactly 1 GiB still counts as small and
// gets 128 MiB blocks.
constexpr VkDeviceSize smallHeapLimit = 1024ull * 1024 * 1024;

// Rounds up by division rather than bit masks, so the alignment need not be a power of two. For
// example, 100 with alignment 64 gives 163 / 64 = 2, times 64 = 128. Alignments 0 and 1 return the
// value as is, which also avoids dividing by zero.
VkDeviceSize alignUp(VkDeviceSize value, VkDeviceSize alignment) {
    return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

} // namespace

// ---- block metadata ----

BlockMetadata::BlockMetadata(VkDeviceSize size, bool linearAlgorithm) : blockSize(size), linear(linearAlgorithm) {
    // The general algorithm starts with one free range over the whole block. The linear one keeps
    // freeRanges empty and derives its next position from used alone.
    if (!linear) {
        freeRanges.emplace(0, size);
    }
}

// Writes the offset only on success, so a caller can try block after block with the same output
// pointer.
bool BlockMetadata::allocate(VkDeviceSize size, VkDeviceSize alignment, VkDeviceSize* offset) {
    if (size == 0 || size > blockSize) {
        return false;
    }
    if (linear) {
        VkDeviceSize start = 0;
        // The map is ordered by offset, so its last entry is the live allocation that ends
        // furthest into the block. Freeing that entry moves the next start back; freeing an
        // earlier one changes nothing here.
        if (!used.empty()) {
            const auto& last = *used.rbegin();
            start = last.first + last.second;
        }
        start = alignUp(start, alignment);
        // Rounding up can push start past the end of the block, so this is tested before the
        // subtraction, which would otherwise wrap around in unsigned arithmetic.
        if (start > blockSize || blockSize - start < size) {
            return false;
        }
        used.emplace(start, size);
        usedBytes += size;
        *offset = start;
        return true;
    }
    // First fit in offset order. A free range [100, 400) asked for 64 bytes at alignment 256
    // places them at 256, leaving [100, 256) and [320, 400) free.
    for (auto it = freeRanges.begin(); it != freeRanges.end(); ++it) {
        const VkDeviceSize rangeStart = it->first;
        const VkDeviceSize rangeEnd = it->first + it->second;
        const VkDeviceSize start = alignUp(rangeStart, alignment);
        // The first test guards the unsigned subtraction in the second: alignment may carry start
        // beyond a small range.
        if (start >= rangeEnd || rangeEnd - start < size) {
            continue;
        }
        // The bounds were copied out above because erasing invalidates the iterator. It also has
        // to come before the emplace of the leading gap, which reuses the same key and would be
        // ignored while the old entry existed.
        freeRanges.erase(it);
        if (start > rangeStart) {
            freeRanges.emplace(rangeStart, start - rangeStart);
        }
        if (start + size < rangeEnd) {
            freeRanges.emplace(start + size, rangeEnd - (start + size));
        }
        // The alignment gap before `start` stays free; the allocation owns exactly [start, +size).
        used.emplace(start, size);
        // Counts requested bytes only; alignment gaps are not included.
        usedBytes += size;
        *offset = start;
        return true;
    }
    return false;
}

// Looks the allocation up by its exact start offset; an offset that starts no live allocation is
// ignored. Merging keeps a rule the search in allocate depends on: no two free ranges touch, so a
// large enough gap always shows up as a single range.
void BlockMetadata::free(VkDeviceSize offset) {
    auto it = used.find(offset);
    if (it == used.end()) {
        return;
    }
    VkDeviceSize start = it->first;
    VkDeviceSize size = it->second;
    usedBytes -= size;
    used.erase(it);
    if (linear) {
        return;
    }
    // Finds the first free range at or after the freed one. With free ranges [0, 100) and [200,
    // 250), freeing [100, 200) first absorbs the right one to give size 150, then the left one to
    // give [0, 250).
    auto next = freeRanges.lower_bound(start);
    if (next != freeRanges.end() && next->first == start + size) {
        size += next->second;
        // erase returns the following entry, so the step back below still lands on the left
        // neighbour whether or not the right one was merged.
        next = freeRanges.erase(next);
    }
    if (next != freeRanges.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == start) {
            start = prev->first;
            size += prev->second;
            freeRanges.erase(prev);
        }
    }
    freeRanges.emplace(start, size);
}

// ---- memory type choice ----

int32_t chooseMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t memoryTypeBits,
                         const AllocationCreateInfo& createInfo) {
    // These start from the caller's flags and are only added to. Required flags exclude a type
    // outright, while preferred and unwanted ones merely raise its cost.
    VkMemoryPropertyFlags required = createInfo.requiredFlags;
    VkMemoryPropertyFlags preferred = createInfo.preferredFlags;
    VkMemoryPropertyFlags unwanted = 0;
    const bool sequentialWrite = (createInfo.flags & ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT) != 0;
    const bool randomAccess = (createInfo.flags & ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT) != 0;
    // Host access asks for memory the CPU can map whatever the usage: a pool or buffer meant for
    // uploads that landed in unmappable memory would fail only at its first map.
    if (sequentialWrite || randomAccess) {
        required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        // Random access wins when both host flags are set, so cached memory is then preferred.
        // Sequential writes alone steer away from cached memory but still accept it if nothing
        // else qualifies.
        if (randomAccess) {
            preferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        } else {
            unwanted |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        }
    } else if (createInfo.usage == MEMORY_USAGE_AUTO) {
        // With these weights a type that is only device-local costs 0, one that is device-local
        // and host-visible costs 1, and one that is only host-visible costs 2.
        preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        unwanted |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    }
    // The caller's mask can only narrow what the resource allows. If nothing is left in common, no
    // type passes the loop and the result is -1.
    if (createInfo.memoryTypeBits != 0) {
        memoryTypeBits &= createInfo.memoryTypeBits;
    }
    int32_t best = -1;
    int bestCost = 0;
    for (uint32_t i = 0; i < properties.memoryTypeCount; i++) {
        if ((memoryTypeBits & (1u << i)) == 0) {
            continue;
        }
        const VkMemoryPropertyFlags flags = properties.memoryTypes[i].propertyFlags;
        if ((flags & required) != required) {
            continue;
        }
        // Protected memory needs protected resources; lazily allocated memory suits only
        // transient attachments. Neither is taken unless asked for.
        const VkMemoryPropertyFlags special =
            VK_MEMORY_PROPERTY_PROTECTED_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
        // Only required flags admit such a type; naming one of these flags as preferred is not
        // enough.
        if ((flags & special & ~required) != 0) {
            continue;
        }
        // One point for each preferred flag that is missing and one for each unwanted flag that is
        // present, all weighted equally.
        const int cost = std::popcount(preferred & ~flags) + std::popcount(unwanted & flags);
        if (best < 0 || cost < bestCost) {
            best = static_cast<int32_t>(i);
            bestCost = cost;
        }
    }
    return best;
}

VkDeviceSize blockSizeForHeap(VkDeviceSize heapSize, VkDeviceSize preferredLargeHeapBlockSize) {
    if (heapSize <= smallHeapLimit) {
        // Scales blocks to the heap so a few of them cannot exhaust it: a 256 MiB heap gets 32 MiB
        // blocks. The preferred size is not consulted for small heaps.
        return alignUp(heapSize / 8, 32);
    }
    return preferredLargeHeapBlockSize != 0 ? preferredLargeHeapBlockSize : defaultLargeHeapBlockSize;
}

// ---- the allocator ----

struct Block {
    // Block has no destructor that frees this handle, so freeBlockMemory must run before the Block
    // object is dropped.
    VkDeviceMemory memory = VK_NULL_HANDLE;
    BlockMetadata metadata;
    // The sum of mapCount over the allocations in this block. The Vulkan mapping exists exactly
    // while it is above zero, and mapped is meaningful only then.
    uint32_t mapCount = 0;
    void* mapped = nullptr;

    Block(VkDeviceSize size, bool linear) : metadata(size, linear) {}
};

// Blocks of one size and one memory type. Allocations keep raw pointers to both the list and its
// blocks; holding blocks through unique_ptr keeps a Block's address fixed when the vector grows or
// shrinks.
struct BlockList {
    uint32_t memoryTypeIndex = 0;
    VkDeviceSize blockSize = 0;
    bool linear = false;
    // Set for pools only. The default lists keep zero in both counts, which means no blocks held
    // in reserve and no upper limit.
    size_t minBlockCount = 0;
    size_t maxBlockCount = 0;
    std::vector<std::unique_ptr<Block>> blocks;
};

struct PoolT {
    BlockList list;
};

// The record behind an Allocation handle. A null block marks dedicated memory, and the other
// methods branch on that. Exactly one of the two groups is in use: list, block and offset, or the
// dedicated fields.
struct AllocationT {
    BlockList* list = nullptr; // null for dedicated memory
    Block* block = nullptr;
    VkDeviceMemory dedicatedMemory = VK_NULL_HANDLE;
    uint32_t dedicatedMapCount = 0;
    void* dedicatedMapped = nullptr;
    uint32_t memoryType = 0;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    // Maps held by this allocation alone, including the persistent one, so release can give back
    // exactly its own share of the block's count.
    uint32_t mapCount = 0;
    bool persistentlyMapped = false;
};

struct AllocatorT {
    VkDevice device = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    VkDeviceSize bufferImageGranularity = 1;
    bool bufferDeviceAddress = false;
    VkDeviceSize preferredLargeHeapBlockSize = 0;
    std::mutex mutex;
    // Sized once in createAllocator. It must not be resized afterwards, because allocations point
    // at its elements.
    std::vector<BlockList> defaultLists; // one per memory type
    // Owning pointers: destroyPool removes and deletes one, and destroyAllocator deletes those
    // that remain.
    std::vector<PoolT*> pools;
    uint32_t dedicatedCount = 0;
    VkDeviceSize dedicatedBytes = 0;
    uint32_t allocationCount = 0;

    // Builds the pNext chain back to front. With both extensions in play it reads info,
    // dedicatedCopy, flagsInfo. The structures sit at function scope because the chain holds their
    // addresses until vkAllocateMemory returns.
    VkResult allocateMemory(uint32_t memoryType, VkDeviceSize size, const VkMemoryDedicatedAllocateInfo* dedicated,
                            VkDeviceMemory* memory) {
        VkMemoryAllocateFlagsInfo flagsInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
        flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        info.allocationSize = size;
        info.memoryTypeIndex = memoryType;
        const void* next = nullptr;
        // Applied to each allocation once the feature is on, since a shared block cannot know
        // whether a buffer placed in it later will need a device address.
        if (bufferDeviceAddress) {
            flagsInfo.pNext = next;
            next = &flagsInfo;
        }
        VkMemoryDedicatedAllocateInfo dedicatedCopy{};
        if (dedicated != nullptr) {
            // Copied so that linking it into the chain leaves the caller's structure untouched.
            dedicatedCopy = *dedicated;
            dedicatedCopy.pNext = next;
            next = &dedicatedCopy;
        }
        info.pNext = next;
        return vkAllocateMemory(device, &info, nullptr, memory);
    }

    VkResult addBlock(BlockList& list, Block** out) {
        auto block = std::make_unique<Block>(list.blockSize, list.linear);
        const VkResult res = allocateMemory(list.memoryTypeIndex, list.blockSize, nullptr, &block->memory);
        // The block joins the list only once it has memory, so a failed call leaves the list
        // unchanged.
        if (res != VK_SUCCESS) {
            return res;
        }
        *out = block.get();
        list.blocks.push_back(std::move(block));
        return VK_SUCCESS;
    }

    void freeBlockMemory(Block& block) {
        // Blocks are normally unmapped by the time they are empty; this covers blocks torn down
        // with a pool or the allocator while maps are still counted.
        if (block.mapCount > 0) {
            vkUnmapMemory(device, block.memory);
        }
        vkFreeMemory(device, block.memory, nullptr);
    }

    // Sub-allocates from the list, adding a block when none has room and the limit allows.
    VkResult allocateFromList(BlockList& list, const VkMemoryRequirements& req, AllocationT* allocation) {
        // Starting each range on a granularity boundary keeps a linear buffer and an optimally
        // tiled image off the same page: with granularity 1024, a range ending at 1500 is followed
        // by one at 2048 or later. Vulkan's values are powers of two, so the larger one satisfies
        // both.
        const VkDeviceSize alignment = std::max(req.alignment, bufferImageGranularity);
        // Checked first because no block of this list could hold the request; without it a new
        // block would be added for nothing.
        if (req.size > list.blockSize) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        for (auto& block : list.blocks) {
            if (block->metadata.allocate(req.size, alignment, &allocation->offset)) {
                allocation->block = block.get();
                allocation->list = &list;
                return VK_SUCCESS;
            }
        }
        if (list.maxBlockCount != 0 && list.blocks.size() >= list.maxBlockCount) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        Block* block = nullptr;
        const VkResult res = addBlock(list, &block);
        if (res != VK_SUCCESS) {
            return res;
        }
        // Cannot fail for a nonzero size: the block is empty, offset 0 meets any alignment, and
        // the size was checked against the block size above.
        block->metadata.allocate(req.size, alignment, &allocation->offset);
        allocation->block = block;
        allocation->list = &list;
        return VK_SUCCESS;
    }

    // Returns the range to its block, then decides whether the block itself can go. Lists at or
    // below their minimum count keep every block.
    void releaseFromList(AllocationT* allocation) {
        BlockList& list = *allocation->list;
        Block* block = allocation->block;
        block->metadata.free(allocation->offset);
        if (!block->metadata.isEmpty() || list.blocks.size() <= list.minBlockCount) {
            return;
        }
        // Keep one empty block above the minimum so alternating create/destroy does not churn
        // vkAllocateMemory; free any further empty ones.
        size_t emptyCount = 0;
        for (auto& b : list.blocks) {
            emptyCount += b->metadata.isEmpty() ? 1 : 0;
        }
        // The count includes the block just emptied. If it is the only empty one it stays; if
        // another is already empty, this one is freed.
        if (emptyCount <= 1) {
            return;
        }
        for (auto it = list.blocks.begin(); it != list.blocks.end(); ++it) {
            if (it->get() == block) {
                // The device memory has to go first, because erasing the entry destroys the Block
                // that holds its handle.
                freeBlockMemory(*block);
                list.blocks.erase(it);
                return;
            }
        }
    }

    // Vulkan does not allow mapping a memory object that is already mapped, so the first map
    // covers the whole block and later ones only raise the counts. Each allocation's pointer is
    // the block's base plus its own offset. A failed map leaves both counts unchanged.
    VkResult mapAllocation(AllocationT* allocation, void** data) {
        if (allocation->block == nullptr) {
            if (allocation->dedicatedMapCount == 0) {
                const VkResult res =
                    vkMapMemory(device, allocation->dedicatedMemory, 0, VK_WHOLE_SIZE, 0, &allocation->dedicatedMapped);
                if (res != VK_SUCCESS) {
                    return res;
                }
            }
            allocation->dedicatedMapCount++;
            allocation->mapCount++;
            *data = allocation->dedicatedMapped;
            return VK_SUCCESS;
        }
        Block* block = allocation->block;
        if (block->mapCount == 0) {
            const VkResult res = vkMapMemory(device, block->memory, 0, VK_WHOLE_SIZE, 0, &block->mapped);
            if (res != VK_SUCCESS) {
                return res;
            }
        }
        block->mapCount++;
        allocation->mapCount++;
        *data = static_cast<uint8_t*>(block->mapped) + allocation->offset;
        return VK_SUCCESS;
    }

    // Undoes one mapAllocation. The block stays mapped while any of its allocations still holds a
    // map, so neighbours' pointers remain valid.
    void unmapAllocation(AllocationT* allocation) {
        if (allocation->mapCount == 0) {
            return;
        }
        allocation->mapCount--;
        if (allocation->block == nullptr) {
            if (--allocation->dedicatedMapCount == 0) {
                vkUnmapMemory(device, allocation->dedicatedMemory);
                allocation->dedicatedMapped = nullptr;
            }
            return;
        }
        Block* block = allocation->block;
        if (--block->mapCount == 0) {
            vkUnmapMemory(device, block->memory);
            block->mapped = nullptr;
        }
    }

    // Chooses the memory type and the kind of memory, and records the result. On failure the
    // counters are untouched and the unique_ptr discards the record.
    VkResult allocate(const VkMemoryRequirements& req, bool driverWantsDedicated,
                      const VkMemoryDedicatedAllocateInfo& dedicatedInfo, const AllocationCreateInfo& createInfo,
                      AllocationT** out) {
        uint32_t memoryType = 0;
        PoolT* pool = createInfo.pool;
        if (pool != nullptr) {
            memoryType = pool->list.memoryTypeIndex;
            // A pool fixes the memory type, so the usage and property flags in createInfo play no
            // part here; the resource must simply accept that type.
            if ((req.memoryTypeBits & (1u << memoryType)) == 0) {
                return VK_ERROR_FEATURE_NOT_PRESENT;
            }
        } else {
            const int32_t chosen = chooseMemoryType(memoryProperties, req.memoryTypeBits, createInfo);
            if (chosen < 0) {
                return VK_ERROR_FEATURE_NOT_PRESENT;
            }
            memoryType = static_cast<uint32_t>(chosen);
        }
        auto allocation = std::make_unique<AllocationT>();
        allocation->memoryType = memoryType;
        allocation->size = req.size;

        BlockList& list = pool != nullptr ? pool->list : defaultLists[memoryType];
        // Outside pools, anything over half a block gets its own memory: with 256 MiB blocks, 128
        // MiB is still sub-allocated and one byte more is not. In a pool only the explicit flag or
        // a driver requirement leads to dedicated memory.
        const bool dedicated = (createInfo.flags & ALLOCATION_CREATE_DEDICATED_MEMORY_BIT) != 0 ||
                               driverWantsDedicated || (pool == nullptr && req.size > list.blockSize / 2);
        if (dedicated) {
            const VkResult res = allocateMemory(memoryType, req.size, &dedicatedInfo, &allocation->dedicatedMemory);
            if (res != VK_SUCCESS) {
                return res;
            }
            dedicatedCount++;
            dedicatedBytes += req.size;
        } else {
            const VkResult res = allocateFromList(list, req, allocation.get());
            if (res != VK_SUCCESS) {
                return res;
            }
        }
        allocationCount++;
        *out = allocation.release();
        return VK_SUCCESS;
    }

    // Gives everything back and deletes the record, so the handle is dead afterwards. It does not
    // lock, which lets finish call it while place already holds the non-recursive mutex.
    void release(AllocationT* allocation) {
        if (allocation->persistentlyMapped) {
            unmapAllocation(allocation);
        }
        // Drops maps the caller never undid; otherwise the block's count would stay raised and the
        // block would remain mapped after this allocation is gone.
        while (allocation->mapCount > 0) {
            unmapAllocation(allocation);
        }
        if (allocation->block == nullptr) {
            vkFreeMemory(device, allocation->dedicatedMemory, nullptr);
            dedicatedCount--;
            dedicatedBytes -= allocation->size;
        } else {
            releaseFromList(allocation);
        }
        allocationCount--;
        delete allocation;
    }

    void fillInfo(AllocationT* allocation, AllocationInfo* info) {
        if (info == nullptr) {
            return;
        }
        info->memoryType = allocation->memoryType;
        info->deviceMemory = allocation->block != nullptr ? allocation->block->memory : allocation->dedicatedMemory;
        info->offset = allocation->block != nullptr ? allocation->offset : 0;
        info->size = allocation->size;
        // Only persistent mappings are reported, because a pointer from mapMemory may stop being
        // valid at the matching unmapMemory.
        info->pMappedData = nullptr;
        if (allocation->persistentlyMapped) {
            info->pMappedData = allocation->block != nullptr
                                    ? static_cast<uint8_t*>(allocation->block->mapped) + allocation->offset
                                    : allocation->dedicatedMapped;
        }
    }

    // Binds after allocating; a failed map or bind gives the memory back.
    template <typename Bind>
    VkResult finish(AllocationT* allocation, const AllocationCreateInfo& createInfo, Bind bind) {
        VkResult res = bind(allocation->block != nullptr ? allocation->block->memory : allocation->dedicatedMemory,
                            allocation->block != nullptr ? allocation->offset : 0);
        if (res == VK_SUCCESS && (createInfo.flags & ALLOCATION_CREATE_MAPPED_BIT) != 0) {
            void* data = nullptr;
            res = mapAllocation(allocation, &data);
            // Set only when the map succeeded, so release does not try to undo a mapping that was
            // never made.
            allocation->persistentlyMapped = res == VK_SUCCESS;
        }
        if (res != VK_SUCCESS) {
            release(allocation);
        }
        return res;
    }

    // Places and binds memory for a resource that was just created; when this fails the caller
    // destroys the resource.
    template <typename Bind>
    VkResult place(const VkMemoryRequirements2& req, const VkMemoryDedicatedRequirements& dedicatedReq,
                   const VkMemoryDedicatedAllocateInfo& dedicatedInfo, const AllocationCreateInfo& createInfo,
                   Bind bind, Allocation* out, AllocationInfo* info) {
        // Held across allocation, bind and map, since vkBind calls and vkMapMemory on a shared
        // block need external synchronisation on that memory.
        std::lock_guard<std::mutex> lock(mutex);
        AllocationT* created = nullptr;
        // Only a driver requirement is honoured here; a mere preference for dedicated memory is
        // not consulted.
        VkResult res = allocate(req.memoryRequirements, dedicatedReq.requiresDedicatedAllocation == VK_TRUE,
                                dedicatedInfo, createInfo, &created);
        if (res == VK_SUCCESS) {
            res = finish(created, createInfo, bind);
        }
        if (res != VK_SUCCESS) {
            return res;
        }
        *out = created;
        fillInfo(created, info);
        return VK_SUCCESS;
    }
};

VkResult createAllocator(const AllocatorCreateInfo* createInfo, Allocator* out) {
    auto allocator = std::make_unique<AllocatorT>();
    allocator->device = createInfo->device;
    allocator->physicalDevice = createInfo->physicalDevice;
    allocator->bufferDeviceAddress = (createInfo->flags & ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT) != 0;
    allocator->preferredLargeHeapBlockSize = createInfo->preferredLargeHeapBlockSize;
    vkGetPhysicalDeviceMemoryProperties(createInfo->physicalDevice, &allocator->memoryProperties);
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(createInfo->physicalDevice, &properties);
    allocator->bufferImageGranularity = std::max<VkDeviceSize>(1, properties.limits.bufferImageGranularity);
    // From here on the list addresses are fixed. No blocks are created yet; each list gets its
    // first one when an allocation needs it.
    allocator->defaultLists.resize(allocator->memoryProperties.memoryTypeCount);
    for (uint32_t i = 0; i < allocator->memoryProperties.memoryTypeCount; i++) {
        BlockList& list = allocator->defaultLists[i];
        list.memoryTypeIndex = i;
        const uint32_t heap = allocator->memoryProperties.memoryTypes[i].heapIndex;
        list.blockSize = blockSizeForHeap(allocator->memoryProperties.memoryHeaps[heap].size,
                                          allocator->preferredLargeHeapBlockSize);
    }
    *out = allocator.release();
    return VK_SUCCESS;
}

// Takes no lock, so no other thread may still be using the allocator. Dedicated memory is not
// tracked in any list and is freed only through release, so such allocations must be gone before
// this runs.
void destroyAllocator(Allocator allocator) {
    if (allocator == nullptr) {
        return;
    }
    for (PoolT* pool : allocator->pools) {
        for (auto& block : pool->list.blocks) {
            allocator->freeBlockMemory(*block);
        }
        delete pool;
    }
    for (auto& list : allocator->defaultLists) {
        for (auto& block : list.blocks) {
            allocator->freeBlockMemory(*block);
        }
    }
    delete allocator;
}

VkResult findMemoryTypeIndex(Allocator allocator, uint32_t memoryTypeBits, const AllocationCreateInfo* createInfo,
                             uint32_t* memoryTypeIndex) {
    // Needs no lock because memoryProperties is not written after createAllocator.
    const int32_t chosen = chooseMemoryType(allocator->memoryProperties, memoryTypeBits, *createInfo);
    if (chosen < 0) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    *memoryTypeIndex = static_cast<uint32_t>(chosen);
    return VK_SUCCESS;
}

VkResult createBufferWithAlignment(Allocator allocator, const VkBufferCreateInfo* bufferInfo,
                                   const AllocationCreateInfo* createInfo, VkDeviceSize minAlignment, VkBuffer* buffer,
                                   Allocation* allocation, AllocationInfo* allocationInfo) {
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult res = vkCreateBuffer(allocator->device, bufferInfo, nullptr, buffer);
    if (res != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        return res;
    }
    VkBufferMemoryRequirementsInfo2 reqInfo{VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2};
    reqInfo.buffer = *buffer;
    VkMemoryDedicatedRequirements dedicatedReq{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    VkMemoryRequirements2 req{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2};
    req.pNext = &dedicatedReq;
    vkGetBufferMemoryRequirements2(allocator->device, &reqInfo, &req);
    // Taking the maximum meets both alignments only if one is a multiple of the other, so
    // minAlignment should be a power of two, as the driver's value is.
    req.memoryRequirements.alignment = std::max(req.memoryRequirements.alignment, minAlignment);
    VkMemoryDedicatedAllocateInfo dedicatedInfo{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
    // The image member stays null, as Vulkan allows only one of the two to be set. This is used
    // only if place settles on dedicated memory.
    dedicatedInfo.buffer = *buffer;

    const VkDevice device = allocator->device;
    const VkBuffer handle = *buffer;
    res = allocator->place(
        req, dedicatedReq, dedicatedInfo, *createInfo,
        [&](VkDeviceMemory memory, VkDeviceSize offset) { return vkBindBufferMemory(device, handle, memory, offset); },
        allocation, allocationInfo);
    if (res != VK_SUCCESS) {
        // place has already returned any memory it took, so only the buffer is left to undo.
        vkDestroyBuffer(device, handle, nullptr);
        *buffer = VK_NULL_HANDLE;
    }
    return res;
}

VkResult createBuffer(Allocator allocator, const VkBufferCreateInfo* bufferInfo, const AllocationCreateInfo* createInfo,
                      VkBuffer* buffer, Allocation* allocation, AllocationInfo* allocationInfo) {
    return createBufferWithAlignment(allocator, bufferInfo, createInfo, 1, buffer, allocation, allocationInfo);
}

// The two handles are handled independently, so either may be null. The buffer goes before its
// memory, and the lock covers only the allocator's own bookkeeping.
void destroyBuffer(Allocator allocator, VkBuffer buffer, Allocation allocation) {
    if (buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(allocator->device, buffer, nullptr);
    }
    if (allocation != nullptr) {
        std::lock_guard<std::mutex> lock(allocator->mutex);
        allocator->release(allocation);
    }
}

VkResult createImage(Allocator allocator, const VkImageCreateInfo* imageInfo, const AllocationCreateInfo* createInfo,
                     VkImage* image, Allocation* allocation, AllocationInfo* allocationInfo) {
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult res = vkCreateImage(allocator->device, imageInfo, nullptr, image);
    if (res != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        return res;
    }
    VkImageMemoryRequirementsInfo2 reqInfo{VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2};
    reqInfo.image = *image;
    VkMemoryDedicatedRequirements dedicatedReq{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    VkMemoryRequirements2 req{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2};
    req.pNext = &dedicatedReq;
    vkGetImageMemoryRequirements2(allocator->device, &reqInfo, &req);
    VkMemoryDedicatedAllocateInfo dedicatedInfo{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
    dedicatedInfo.image = *image;

    const VkDevice device = allocator->device;
    const VkImage handle = *image;
    // Follows the same path as buffers. Images and buffers may share a block, which is why
    // allocateFromList applies the granularity alignment to both.
    res = allocator->place(
        req, dedicatedReq, dedicatedInfo, *createInfo,
        [&](VkDeviceMemory memory, VkDeviceSize offset) { return vkBindImageMemory(device, handle, memory, offset); },
        allocation, allocationInfo);
    if (res != VK_SUCCESS) {
        vkDestroyImage(device, handle, nullptr);
        *image = VK_NULL_HANDLE;
    }
    return res;
}

void destroyImage(Allocator allocator, VkImage image, Allocation allocation) {
    if (image != VK_NULL_HANDLE) {
        vkDestroyImage(allocator->device, image, nullptr);
    }
    if (allocation != nullptr) {
        std::lock_guard<std::mutex> lock(allocator->mutex);
        allocator->release(allocation);
    }
}

VkResult mapMemory(Allocator allocator, Allocation allocation, void** data) {
    std::lock_guard<std::mutex> lock(allocator->mutex);
    return allocator->mapAllocation(allocation, data);
}

void unmapMemory(Allocator allocator, Allocation allocation) {
    std::lock_guard<std::mutex> lock(allocator->mutex);
    // A persistent mapping is the allocation's own and outlives the caller's maps.
    if (allocation->mapCount > (allocation->persistentlyMapped ? 1u : 0u)) {
        // With a persistent mapping and one caller map the count is 2. The first unmapMemory
        // brings it to 1 and further calls do nothing, so pMappedData stays valid.
        allocator->unmapAllocation(allocation);
    }
}

VkResult createPool(Allocator allocator, const PoolCreateInfo* createInfo, Pool* out) {
    *out = nullptr;
    // The index is checked before it is used to look up the heap. A maximum of 0 means no limit,
    // so any minimum is accepted with it.
    if (createInfo->memoryTypeIndex >= allocator->memoryProperties.memoryTypeCount ||
        (createInfo->maxBlockCount != 0 && createInfo->minBlockCount > createInfo->maxBlockCount)) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    auto pool = std::make_unique<PoolT>();
    BlockList& list = pool->list;
    list.memoryTypeIndex = createInfo->memoryTypeIndex;
    const uint32_t heap = allocator->memoryProperties.memoryTypes[list.memoryTypeIndex].heapIndex;
    list.blockSize = createInfo->blockSize != 0 ? createInfo->blockSize
                                                : blockSizeForHeap(allocator->memoryProperties.memoryHeaps[heap].size,
                                                                   allocator->preferredLargeHeapBlockSize);
    list.linear = (createInfo->flags & POOL_CREATE_LINEAR_ALGORITHM_BIT) != 0;
    list.minBlockCount = createInfo->minBlockCount;
    list.maxBlockCount = createInfo->maxBlockCount;
    std::lock_guard<std::mutex> lock(allocator->mutex);
    // Reserves the minimum up front, and releaseFromList does not shrink the list below it.
    for (size_t i = 0; i < list.minBlockCount; i++) {
        Block* block = nullptr;
        const VkResult res = allocator->addBlock(list, &block);
        if (res != VK_SUCCESS) {
            // Dropping the pool object would free only host memory, so the blocks already made are
            // released by hand. The pool is not yet registered, so nothing else refers to it.
            for (auto& b : list.blocks) {
                allocator->freeBlockMemory(*b);
            }
            return res;
        }
    }
    allocator->pools.push_back(pool.get());
    *out = pool.release();
    return VK_SUCCESS;
}

// Allocations from this pool must have been released first: their records point at the list and
// blocks deleted here.
void destroyPool(Allocator allocator, Pool pool) {
    if (pool == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(allocator->mutex);
    for (auto& block : pool->list.blocks) {
        allocator->freeBlockMemory(*block);
    }
    allocator->pools.erase(std::remove(allocator->pools.begin(), allocator->pools.end(), pool), allocator->pools.end());
    delete pool;
}

namespace {

// Adds to whatever stats already holds, so several lists can be summed into one result. Dedicated
// memory does not appear, as it belongs to no block.
void addList(const BlockList& list, Statistics& stats) {
    for (const auto& block : list.blocks) {
        stats.blockCount++;
        stats.blockBytes += block->metadata.getSize();
        stats.allocationCount += static_cast<uint32_t>(block->metadata.getAllocationCount());
        stats.allocationBytes += block->metadata.getUsedBytes();
    }
}

} // namespace

Statistics getStatistics(Allocator allocator) {
    std::lock_guard<std::mutex> lock(allocator->mutex);
    Statistics stats;
    for (const auto& list : allocator->defaultLists) {
        addList(list, stats);
    }
    for (const PoolT* pool : allocator->pools) {
        addList(pool->list, stats);
    }
    stats.dedicatedAllocationCount = allocator->dedicatedCount;
    // Replaces the sum from addList, which saw sub-allocations only: with three of those and one
    // dedicated allocation, 3 becomes 4. The byte total is added to instead, because
    // dedicatedBytes holds just the missing part.
    stats.allocationCount = allocator->allocationCount;
    stats.allocationBytes += allocator->dedicatedBytes;
    return stats;
}

Statistics getPoolStatistics(Allocator allocator, Pool pool) {
    std::lock_guard<std::mutex> lock(allocator->mutex);
    Statistics stats;
    // Covers the pool's blocks only; a dedicated allocation made with this pool is counted in
    // getStatistics but not here.
    addList(pool->list, stats);
    return stats;
}

bool isDedicated(Allocation allocation) { return allocation != nullptr && allocation->block == nullptr; }

} // namespace ostrel::vkmem
