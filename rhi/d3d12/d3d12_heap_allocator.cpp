// Runs of descriptor slots in one descriptor heap: best fit by size, merging with the neighbours
// on free. Both indexes and freeSize change only under allocationMutex.
#include <cstdio>

#include "d3d12_backend.h"

namespace ostrel {

// Makes only the bookkeeping over size slots, with no D3D12 heap behind it.
D3D12DescriptorHeapAllocator::D3D12DescriptorHeapAllocator(uint32_t size) : heapSize(size), freeSize(size) {
    addFreeBlock(0, size);
}

D3D12DescriptorHeapAllocator::D3D12DescriptorHeapAllocator(D3D12Device* owner, uint32_t size,
                                                           D3D12_DESCRIPTOR_HEAP_TYPE type)
    : heapSize(size), freeSize(size), device(owner) {
    ID3D12Device8* d3d = device->d3d;
    descriptorHandleIncrement = d3d->GetDescriptorHandleIncrementSize(type);
    // D3D12 allows the shader-visible flag for these two types only; creating a render-target or
    // depth-stencil heap with it fails.
    const bool shaderVisible =
        type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
    D3D12_DESCRIPTOR_HEAP_DESC desc{};
    desc.Type = type;
    desc.NumDescriptors = size;
    desc.Flags = shaderVisible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    desc.NodeMask = 0;
    const HRESULT res = d3d->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&heap));
    if (FAILED(res)) {
        printD3D12Error("CreateDescriptorHeap", res);
        heap = nullptr;
        // With no free slots and no free block recorded, allocate answers noDescriptorRun instead
        // of giving out slots of a heap that doesn't exist.
        freeSize = 0;
        return;
    }
    cpuDescriptorHandle = heap->GetCPUDescriptorHandleForHeapStart();
    if (shaderVisible) {
        gpuDescriptorHandle = heap->GetGPUDescriptorHandleForHeapStart();
    }
    addFreeBlock(0, size);
}

D3D12DescriptorHeapAllocator::~D3D12DescriptorHeapAllocator() {
    if (heap != nullptr) {
        heap->Release();
    }
}

// Records a block in both indexes and links them: the size entry holds the iterator of the offset
// entry, which holds that of the size entry. Iterators of std::map and std::multimap survive
// changes to other entries, so the links stay valid. freeSize is left to the callers.
void D3D12DescriptorHeapAllocator::addFreeBlock(uint32_t offset, uint32_t count) {
    auto [block, inserted] = offsetFreeBlocks.emplace(offset, FreeBlock{count, {}});
    (void)inserted; // an existing entry stays as it is
    // multimap::emplace places equal keys after the existing ones: among equal sizes the block
    // recorded first is found first.
    block->second.sizeEntry = sizeFreeBlocks.emplace(block->second.count, block);
}

void D3D12DescriptorHeapAllocator::removeFreeBlock(OffsetIndex::iterator block) {
    // The size entry goes first, because the link to it is stored in the offset entry erased next.
    sizeFreeBlocks.erase(block->second.sizeEntry);
    offsetFreeBlocks.erase(block);
}

uint32_t D3D12DescriptorHeapAllocator::allocate(uint32_t count) {
    std::lock_guard<std::mutex> lock(allocationMutex);
    if (freeSize < count) {
        return noDescriptorRun;
    }
    // Finds the smallest block of at least count slots. The total in freeSize may be spread over
    // several blocks, so this can fail although the test above passed.
    const auto fit = sizeFreeBlocks.lower_bound(count);
    if (fit == sizeFreeBlocks.end()) {
        return noDescriptorRun;
    }
    const OffsetIndex::iterator block = fit->second;
    const uint32_t offset = block->first;
    const uint32_t blockCount = block->second.count;
    removeFreeBlock(block);
    // The run is cut from the block's front and the rest goes back. From a block of 8 at offset
    // 10, allocate(5) returns 10 and leaves 3 slots at 15.
    if (blockCount != count) {
        addFreeBlock(offset + count, blockCount - count);
    }
    freeSize -= count;
    return offset;
}

bool D3D12DescriptorHeapAllocator::free(uint32_t offset, uint32_t count) {
    std::lock_guard<std::mutex> lock(allocationMutex);
    if (count == 0) {
        return true;
    }
    // Written as a subtraction because offset + count could wrap around. In a heap of 16, the run
    // (14, 4) fails since 16 - 14 = 2 is less than 4.
    if (offset >= heapSize || heapSize - offset < count) {
        std::fprintf(stderr, "ostrel: descriptor run (%u, %u) reaches past the heap of %u slots; not freed.\n", offset,
                     count, heapSize);
        return false;
    }
    // next is the first free block that starts after offset, previous the last one that starts at
    // or before it. A block starting exactly at offset is therefore previous, and is caught as an
    // overlap.
    auto next = offsetFreeBlocks.upper_bound(offset);
    auto previous = next == offsetFreeBlocks.begin() ? offsetFreeBlocks.end() : std::prev(next);
    const bool overlapsNext = next != offsetFreeBlocks.end() && next->first < offset + count;
    const bool overlapsPrevious =
        previous != offsetFreeBlocks.end() && uint64_t(previous->first) + previous->second.count > offset;
    if (overlapsNext || overlapsPrevious) {
        // Merging would count the overlapping slots twice and corrupt freeSize.
        std::fprintf(stderr, "ostrel: descriptor run (%u, %u) overlaps a free block; not freed.\n", offset, count);
        return false;
    }
    // Must precede the merging, which enlarges count by slots already counted as free.
    freeSize += count;
    // Merging both ways keeps free blocks from ever touching. With (0, 4) and (10, 6) free,
    // freeing (4, 6) first grows to (0, 10), then to (0, 16).
    if (previous != offsetFreeBlocks.end() && previous->first + previous->second.count == offset) {
        offset = previous->first;
        count += previous->second.count;
        removeFreeBlock(previous);
    }
    if (next != offsetFreeBlocks.end() && offset + count == next->first) {
        count += next->second.count;
        removeFreeBlock(next);
    }
    addFreeBlock(offset, count);
    return true;
}

// The size index is ordered by count, so its last key is the largest run. Another thread may
// change it once the lock is released.
uint32_t D3D12DescriptorHeapAllocator::largestFreeRun() {
    std::lock_guard<std::mutex> lock(allocationMutex);
    return sizeFreeBlocks.empty() ? 0 : sizeFreeBlocks.rbegin()->first;
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12DescriptorHeapAllocator::getCPUHandleAt(uint32_t index) const {
    // The index is not checked against heapSize. With an increment of 32, index 3 lies 96 bytes
    // past the start.
    return {cpuDescriptorHandle.ptr + SIZE_T(uint64_t(index) * descriptorHandleIncrement)};
}

// Useful only for shader-visible heaps; the constructor reads the GPU start for no others.
D3D12_GPU_DESCRIPTOR_HANDLE D3D12DescriptorHeapAllocator::getGPUHandleAt(uint32_t index) const {
    return {gpuDescriptorHandle.ptr + uint64_t(index) * descriptorHandleIncrement};
}

} // namespace ostrel
