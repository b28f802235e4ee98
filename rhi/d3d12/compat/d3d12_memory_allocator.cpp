/*
 * Hands out Direct3D 12 resources either as committed resources or as ranges of shared heaps.
 * CreateResource asks the device for size and alignment, picks a block list, and searches its
 * blocks in order for a free range, adding a block when none fits. The resulting Allocation
 * records its list, block index and offset, and its Release gives the range back through the
 * allocator. The allocator's one mutex guards placement for default lists and pools alike.
 * Allocations must be released before their pool, and both before the allocator, since they hold
 * plain pointers to it.
 */
#include "d3d12_memory_allocator.h"

#include <algorithm>

namespace D3D12MA {

// ---- placement ----

BlockPlacement::BlockPlacement(uint64_t size) : blockSize(size), freeBytes(size) {
    if (size != 0) {
        freeRanges.emplace(0, size);
    }
}

uint64_t BlockPlacement::allocate(uint64_t size, uint64_t alignment) {
    // freeBytes is the total over the free ranges, so this is just a quick refusal; a request that
    // passes can still fail below when the space is fragmented.
    if (size == 0 || size > freeBytes) {
        return noSpace;
    }
    if (alignment == 0) {
        alignment = 1;
    }
    for (auto it = freeRanges.begin(); it != freeRanges.end(); ++it) {
        const uint64_t start = it->first;
        const uint64_t end = start + it->second;
        // Rounds up to the alignment. With a free range of 924 bytes at 100 in a block of 1024, a
        // request for 200 bytes at alignment 256 gives (100 + 255) & ~255 = 256; it leaves 156
        // bytes at 100 and 568 at 456.
        const uint64_t aligned = (start + alignment - 1) & ~(alignment - 1);
        // The first test catches a rounding that wrapped past 64 bits; the second must precede the
        // subtraction, which would otherwise underflow.
        if (aligned < start || aligned > end || end - aligned < size) {
            continue;
        }
        // The old entry has to go first: the leading remainder uses the same key, and emplace does
        // not replace an existing one.
        freeRanges.erase(it);
        if (aligned > start) {
            freeRanges.emplace(start, aligned - start);
        }
        if (aligned + size < end) {
            freeRanges.emplace(aligned + size, end - aligned - size);
        }
        freeBytes -= size;
        return aligned;
    }
    return noSpace;
}

bool BlockPlacement::free(uint64_t offset, uint64_t size) {
    // Written as a subtraction so that offset + size cannot overflow here or in the sums below.
    if (size == 0 || offset > blockSize || blockSize - offset < size) {
        return false;
    }
    // The first free range that starts after the offset. One that starts exactly at the offset is
    // therefore seen as the previous range, whose end lies past the offset, so freeing the same
    // range twice is refused.
    auto next = freeRanges.upper_bound(offset);
    if (next != freeRanges.end() && next->first < offset + size) {
        return false;
    }
    auto previous = next == freeRanges.begin() ? freeRanges.end() : std::prev(next);
    if (previous != freeRanges.end() && previous->first + previous->second > offset) {
        return false;
    }
    uint64_t start = offset;
    uint64_t length = size;
    // Merging keeps free ranges from touching. Freeing 200 bytes at 256 between 156 free at 100
    // and 568 free at 456 gives a single range at 100 of 156 + 200 + 568 = 924 bytes.
    if (previous != freeRanges.end() && previous->first + previous->second == offset) {
        start = previous->first;
        length += previous->second;
        freeRanges.erase(previous);
    }
    if (next != freeRanges.end() && next->first == offset + size) {
        length += next->second;
        freeRanges.erase(next);
    }
    freeRanges.emplace(start, length);
    freeBytes += size;
    return true;
}

uint64_t BlockPlacement::largestFreeRange() const {
    uint64_t largest = 0;
    for (const auto& range : freeRanges) largest = std::max(largest, range.second);
    return largest;
}

// ---- blocks ----

struct Block {
    // Holds one reference, dropped by destroyBlocks; destroying a Block does not release it.
    ID3D12Heap* heap = nullptr;
    BlockPlacement placement;
    explicit Block(uint64_t size) : placement(size) {}
};

struct BlockList {
    D3D12_HEAP_PROPERTIES properties{};
    D3D12_HEAP_FLAGS flags = D3D12_HEAP_FLAG_NONE;
    uint64_t blockSize = 0;
    uint32_t maxBlockCount = 0;
    // Allocations refer to a block by its index here, so blocks are appended and cleared together
    // but not removed singly, even when empty.
    std::vector<std::unique_ptr<Block>> blocks;
};

namespace {

constexpr uint64_t defaultBlockSize = 64ull << 20;

uint32_t categoryOf(const D3D12_RESOURCE_DESC& desc) {
    if (desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) return 0;
    if (desc.Flags & (D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL)) return 1;
    return 2;
}

D3D12_HEAP_FLAGS categoryFlags(uint32_t category) {
    switch (category) {
    case 0: return D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS;
    case 1: return D3D12_HEAP_FLAG_ALLOW_ONLY_RT_DS_TEXTURES;
    default: return D3D12_HEAP_FLAG_ALLOW_ONLY_NON_RT_DS_TEXTURES;
    }
}

// Appends one heap-backed block to the list, which is changed only on success. Callers hold the
// allocator's mutex.
HRESULT createBlock(ID3D12Device* device, BlockList& list) {
    if (list.maxBlockCount != 0 && list.blocks.size() >= list.maxBlockCount) {
        return E_OUTOFMEMORY;
    }
    auto block = std::make_unique<Block>(list.blockSize);
    D3D12_HEAP_DESC desc{};
    desc.SizeInBytes = list.blockSize;
    desc.Properties = list.properties;
    // Aligning the heap to 4 MiB lets multisampled textures be placed in it, as offsets are
    // counted from the heap's start.
    desc.Alignment = D3D12_DEFAULT_MSAA_RESOURCE_PLACEMENT_ALIGNMENT;
    desc.Flags = list.flags;
    const HRESULT res = device->CreateHeap(&desc, IID_PPV_ARGS(&block->heap));
    if (FAILED(res)) {
        return res;
    }
    list.blocks.push_back(std::move(block));
    return S_OK;
}

} // namespace

ID3D12Heap* Allocation::GetHeap() const { return blockList != nullptr ? blockList->blocks[blockIndex]->heap : nullptr; }

void Allocation::Release() {
    if (allocator != nullptr) {
        allocator->freeAllocation(this);
    }
    delete this;
}

// Also accepts a half-built allocation: CreateResource releases one on failure, when the resource
// or the block list may still be null.
void Allocator::freeAllocation(Allocation* allocation) {
    // Drops the allocation's own reference before the range becomes available to others; a caller
    // that asked CreateResource for an interface holds a separate one.
    if (allocation->resource != nullptr) {
        allocation->resource->Release();
    }
    if (allocation->blockList != nullptr) {
        std::lock_guard<std::mutex> lock(mutex);
        allocation->blockList->blocks[allocation->blockIndex]->placement.free(allocation->offset, allocation->size);
    }
}

HRESULT CreateAllocator(const ALLOCATOR_DESC* desc, Allocator** allocator) {
    *allocator = nullptr;
    if (desc == nullptr || desc->pDevice == nullptr) {
        return E_INVALIDARG;
    }
    auto* created = new Allocator();
    created->device = desc->pDevice;
    created->device->AddRef();
    created->flags = desc->Flags;
    created->blockSize = desc->PreferredBlockSize != 0 ? desc->PreferredBlockSize : defaultBlockSize;
    *allocator = created;
    return S_OK;
}

// Takes no lock, because Pool::Release and CreatePool call it with the non-recursive mutex already
// held.
void Allocator::destroyBlocks(BlockList& list) {
    for (auto& block : list.blocks) {
        if (block->heap != nullptr) block->heap->Release();
    }
    list.blocks.clear();
}

Allocator::~Allocator() {
    for (auto& entry : defaultBlocks) destroyBlocks(*entry.second);
    device->Release();
}

void Allocator::Release() { delete this; }

void Pool::Release() {
    if (allocator != nullptr && blocks != nullptr) {
        std::lock_guard<std::mutex> lock(allocator->mutex);
        allocator->destroyBlocks(*blocks);
    }
    delete this;
}

HRESULT Allocator::CreatePool(const POOL_DESC* poolDesc, Pool** pool) {
    *pool = nullptr;
    if (poolDesc == nullptr) {
        return E_INVALIDARG;
    }
    auto* created = new Pool();
    created->allocator = this;
    created->desc = *poolDesc;
    created->blocks = std::make_unique<BlockList>();
    created->blocks->properties = poolDesc->HeapProperties;
    created->blocks->flags = poolDesc->HeapFlags;
    created->blocks->blockSize = poolDesc->BlockSize != 0 ? poolDesc->BlockSize : blockSize;
    created->blocks->maxBlockCount = poolDesc->MaxBlockCount;
    std::lock_guard<std::mutex> lock(mutex);
    // Creates the minimum blocks up front, all or nothing. A minimum above a nonzero maximum fails
    // with E_OUTOFMEMORY.
    for (UINT i = 0; i < poolDesc->MinBlockCount; i++) {
        const HRESULT res = createBlock(device, *created->blocks);
        if (FAILED(res)) {
            destroyBlocks(*created->blocks);
            // Deleted directly, as Pool::Release would lock the mutex this method already holds.
            delete created;
            return res;
        }
    }
    *pool = created;
    return S_OK;
}

HRESULT Allocator::CreateResource(const ALLOCATION_DESC* allocDesc, const D3D12_RESOURCE_DESC* resourceDesc,
                                  D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE* clearValue,
                                  Allocation** allocation, REFIID riidResource, void** resource) {
    *allocation = nullptr;
    if (resource != nullptr) *resource = nullptr;
    if (allocDesc == nullptr || resourceDesc == nullptr) {
        return E_INVALIDARG;
    }
    auto* created = new Allocation();
    created->allocator = this;
    const D3D12_RESOURCE_ALLOCATION_INFO info = device->GetResourceAllocationInfo(0, 1, resourceDesc);
    created->size = info.SizeInBytes;
    const bool msaa = resourceDesc->SampleDesc.Count > 1;
    // Without a custom pool, anything over half a block is committed: with 64 MiB blocks, exactly
    // 32 MiB is still placed and one byte more is not.
    const bool committed = (allocDesc->Flags & ALLOCATION_FLAG_COMMITTED) ||
                           (flags & ALLOCATOR_FLAG_ALWAYS_COMMITTED) ||
                           (msaa && (flags & ALLOCATOR_FLAG_MSAA_TEXTURES_ALWAYS_COMMITTED)) ||
                           (allocDesc->CustomPool == nullptr && info.SizeInBytes > blockSize / 2);
    HRESULT res = S_OK;
    // A custom pool takes precedence: its resources are placed even when a flag asks for a
    // committed one.
    if (committed && allocDesc->CustomPool == nullptr) {
        D3D12_HEAP_PROPERTIES properties{};
        properties.Type = allocDesc->HeapType;
        res = device->CreateCommittedResource(&properties, allocDesc->ExtraHeapFlags, resourceDesc, initialState,
                                              clearValue, IID_PPV_ARGS(&created->resource));
    } else {
        BlockList* list = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (allocDesc->CustomPool != nullptr) {
                list = allocDesc->CustomPool->blocks.get();
            } else {
                const uint32_t category = categoryOf(*resourceDesc);
                // Categories stay below 4, so keys cannot collide: an upload buffer gets 2 * 4 + 0
                // = 8, a default-heap texture that is no target 1 * 4 + 2 = 6.
                const uint32_t key = uint32_t(allocDesc->HeapType) * 4 + category;
                auto& entry = defaultBlocks[key];
                if (entry == nullptr) {
                    entry = std::make_unique<BlockList>();
                    entry->properties.Type = allocDesc->HeapType;
                    entry->flags = D3D12_HEAP_FLAGS(categoryFlags(category) | allocDesc->ExtraHeapFlags);
                    entry->blockSize = blockSize;
                }
                list = entry.get();
            }
            uint64_t offset = BlockPlacement::noSpace;
            size_t index = 0;
            for (; index < list->blocks.size(); index++) {
                offset = list->blocks[index]->placement.allocate(info.SizeInBytes, info.Alignment);
                if (offset != BlockPlacement::noSpace) break;
            }
            if (offset == BlockPlacement::noSpace) {
                // A request larger than a whole block fails before a useless heap is created.
                res = info.SizeInBytes > list->blockSize ? E_OUTOFMEMORY : createBlock(device, *list);
                if (SUCCEEDED(res)) {
                    index = list->blocks.size() - 1;
                    offset = list->blocks[index]->placement.allocate(info.SizeInBytes, info.Alignment);
                    if (offset == BlockPlacement::noSpace) res = E_OUTOFMEMORY;
                }
            }
            if (SUCCEEDED(res)) {
                // Recorded before the resource is created, so that releasing the allocation after
                // a failure returns the range.
                created->blockList = list;
                created->blockIndex = index;
                created->offset = offset;
            }
        }
        if (SUCCEEDED(res)) {
            res = device->CreatePlacedResource(list->blocks[created->blockIndex]->heap, created->offset, resourceDesc,
                                               initialState, clearValue, IID_PPV_ARGS(&created->resource));
        }
    }
    if (FAILED(res)) {
        // Release locks the mutex to return a range, so it must run after the locked scope above
        // has ended.
        created->Release();
        return res;
    }
    if (resource != nullptr) {
        res = created->resource->QueryInterface(riidResource, resource);
        if (FAILED(res)) {
            created->Release();
            return res;
        }
    }
    *allocation = created;
    return S_OK;
}

} // namespace D3D12MA
