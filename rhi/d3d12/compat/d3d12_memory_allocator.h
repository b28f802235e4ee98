// A small memory allocator for the Direct3D 12 back end, shaped like the calls it makes of the
// D3D12 Memory Allocator (CreateAllocator, Allocator::CreateResource, Allocator::CreatePool,
// Allocation, Pool), which replaces it on Windows. Resources are placed in heaps of 64 MiB
// ("blocks"), one block list per heap type and resource category (buffers, render-target and
// depth textures, other textures, as tier-1 hardware needs them apart) and one per pool; large
// resources, committed requests and, with the allocator flag, multisampled textures get a
// committed resource of their own. Where a resource goes inside a block is decided by
// BlockPlacement, plain code without any device.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "d3d12_headers.h"

namespace D3D12MA {

// First-fit placement of aligned ranges in one block, merging free neighbours.
class BlockPlacement {
public:
    explicit BlockPlacement(uint64_t size);
    // The offset of a free range of `size` bytes at a multiple of `alignment` (a power of two),
    // or noSpace.
    uint64_t allocate(uint64_t size, uint64_t alignment);
    // False (nothing changes) when the range is not wholly allocated: it reaches past the block
    // or overlaps a free range.
    bool free(uint64_t offset, uint64_t size);
    uint64_t freeSize() const { return freeBytes; }
    uint64_t largestFreeRange() const;
    bool empty() const { return freeBytes == blockSize; }
    size_t freeRangeCount() const { return freeRanges.size(); }

    static constexpr uint64_t noSpace = ~uint64_t(0);

private:
    uint64_t blockSize;
    uint64_t freeBytes;
    std::map<uint64_t, uint64_t> freeRanges; // offset -> size
};

enum ALLOCATOR_FLAGS : uint32_t {
    ALLOCATOR_FLAG_NONE = 0,
    ALLOCATOR_FLAG_SINGLETHREADED = 0x1,
    ALLOCATOR_FLAG_ALWAYS_COMMITTED = 0x2,
    ALLOCATOR_FLAG_DEFAULT_POOLS_NOT_ZEROED = 0x4,
    ALLOCATOR_FLAG_MSAA_TEXTURES_ALWAYS_COMMITTED = 0x8,
    ALLOCATOR_FLAG_DONT_PREFER_SMALL_BUFFERS_COMMITTED = 0x10,
};

enum ALLOCATION_FLAGS : uint32_t { ALLOCATION_FLAG_NONE = 0, ALLOCATION_FLAG_COMMITTED = 0x1 };
enum POOL_FLAGS : uint32_t { POOL_FLAG_NONE = 0, POOL_FLAG_ALGORITHM_LINEAR = 0x1 };

class Pool;

struct ALLOCATOR_DESC {
    ALLOCATOR_FLAGS Flags = ALLOCATOR_FLAG_NONE;
    ID3D12Device* pDevice = nullptr;
    UINT64 PreferredBlockSize = 0; // 0: 64 MiB
    const void* pAllocationCallbacks = nullptr;
    IUnknown* pAdapter = nullptr;
};

struct ALLOCATION_DESC {
    ALLOCATION_FLAGS Flags = ALLOCATION_FLAG_NONE;
    D3D12_HEAP_TYPE HeapType = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_HEAP_FLAGS ExtraHeapFlags = D3D12_HEAP_FLAG_NONE;
    Pool* CustomPool = nullptr;
    void* pPrivateData = nullptr;
};

struct POOL_DESC {
    POOL_FLAGS Flags = POOL_FLAG_NONE;
    D3D12_HEAP_PROPERTIES HeapProperties{};
    D3D12_HEAP_FLAGS HeapFlags = D3D12_HEAP_FLAG_NONE;
    UINT64 BlockSize = 0; // 0: the allocator's
    UINT MinBlockCount = 0;
    UINT MaxBlockCount = 0; // 0: no limit
    UINT64 MinAllocationAlignment = 0;
    void* pProtectedSession = nullptr;
    UINT ResidencyPriority = 0;
};

class Allocator;
struct BlockList;

class Allocation {
public:
    void Release();
    ID3D12Resource* GetResource() const { return resource; }
    UINT64 GetOffset() const { return offset; }
    UINT64 GetSize() const { return size; }
    ID3D12Heap* GetHeap() const;

private:
    friend class Allocator;
    Allocator* allocator = nullptr;
    ID3D12Resource* resource = nullptr;
    BlockList* blockList = nullptr; // null for a committed resource
    size_t blockIndex = 0;
    UINT64 offset = 0;
    UINT64 size = 0;
};

class Pool {
public:
    void Release();
    const POOL_DESC& GetDesc() const { return desc; }

private:
    friend class Allocator;
    Allocator* allocator = nullptr;
    POOL_DESC desc;
    std::unique_ptr<BlockList> blocks;
};

class Allocator {
public:
    void Release();
    HRESULT CreateResource(const ALLOCATION_DESC* allocDesc, const D3D12_RESOURCE_DESC* resourceDesc,
                           D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE* clearValue,
                           Allocation** allocation, REFIID riidResource, void** resource);
    HRESULT CreatePool(const POOL_DESC* poolDesc, Pool** pool);

private:
    friend HRESULT CreateAllocator(const ALLOCATOR_DESC*, Allocator**);
    friend class Allocation;
    friend class Pool;
    Allocator() = default;
    ~Allocator();
    void freeAllocation(Allocation* allocation);
    void destroyBlocks(BlockList& list);

    ID3D12Device* device = nullptr;
    ALLOCATOR_FLAGS flags = ALLOCATOR_FLAG_NONE;
    UINT64 blockSize = 0;
    std::mutex mutex;
    // Default block lists, by heap type (1-5) and resource category (0 buffers, 1 RT/DS textures,
    // 2 other textures).
    std::map<uint32_t, std::unique_ptr<BlockList>> defaultBlocks;
};

HRESULT CreateAllocator(const ALLOCATOR_DESC* desc, Allocator** allocator);

} // namespace D3D12MA
