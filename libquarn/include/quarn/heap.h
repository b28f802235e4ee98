#pragma once
// The guest heap: a constant-time segregated-fit allocator whose bookkeeping lives inside the
// memory it manages. Links are 32-bit offsets from the heap's first byte, so the heap stays
// valid wherever the RDRAM block is mapped.

#include "quarn/cpu_context.h"

#include <cstddef>
#include <cstdint>

namespace quarn {

struct GuestHeap {
    std::uint32_t bins[32]; // first free block of each size class, 0 when empty
    std::uint32_t nonempty_mask;
    std::uint32_t capacity;
    std::uint32_t allocated;
    std::uint32_t peak_allocated;
    std::uint32_t peak_request;
    std::uint64_t out_of_memory_count;
};
static_assert(sizeof(GuestHeap) == 160);

struct GuestHeapBlock {
    std::uint32_t next; // physically following block, 0 for the last
    std::uint32_t prev; // physically preceding block, 0 for the first
    std::uint32_t size; // whole block, header included; a multiple of 32, at least 32
    std::uint8_t used;
    std::uint8_t pad[3];
    // Only while free; these overlay the first bytes of the block's usable memory.
    std::uint32_t next_free;
    std::uint32_t prev_free;
};

inline constexpr std::uint32_t heap_header_size = sizeof(GuestHeap);
inline constexpr std::uint32_t heap_block_header_size = 16;
inline constexpr std::uint32_t heap_min_size = 192;

// Null when `base` is null, not 16-byte aligned, or `size` is below 192.
GuestHeap* heap_init(void* base, std::uint32_t size);
// At least `size` usable bytes, 16-byte aligned; null for size 0 or when nothing fits.
void* heap_alloc(GuestHeap* heap, std::uint32_t size);
// Releases a pointer returned by heap_alloc; null does nothing. The pointer is trusted to be a
// live block.
void heap_free(GuestHeap* heap, void* pointer);
// The bookkeeping lies in guest memory, which game code and mods can overwrite: allocation and
// release check every link and size they follow against the area the record describes, and a
// heap found damaged ends the program as a mod error, never reading or writing outside its area.
// Whether `pointer` is the usable memory of a block of this heap that is in use.
bool heap_is_allocated_block(const GuestHeap* heap, const void* pointer);

// The runtime's heap in RDRAM, from the 16-byte-aligned end of the loaded mods to offset
// 0x20000000. Replaces any earlier heap. When there is no room for one it says so on standard
// error and leaves no heap: allocations then fail.
void init_heap(std::uint8_t* rdram, std::uint32_t start_address);
GuestHeap* guest_heap();
// Allocation by game address for the runtime's own exports; 0 when nothing fits.
std::uint32_t alloc(std::uint8_t* rdram, std::uint32_t size);
void free(std::uint8_t* rdram, std::uint32_t address);

// Mod exports: quarn_alloc (a0 size → v0 game address) and quarn_free (a0 game address; 0 is
// ignored, anything but a block quarn_alloc returned from this heap and not yet released ends the
// program as a mod error).
void quarn_alloc(std::uint8_t* rdram, CpuContext* ctx);
void quarn_free(std::uint8_t* rdram, CpuContext* ctx);
void register_heap_exports();

} // namespace quarn
