#include "quarn/heap.h"

#include "quarn/overlays.h"
#include "quarn/rdram.h"

#include "kalvane/error_handling.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

namespace quarn {

namespace {

// heap_init never makes a larger area, whatever the record says later: links bounded by it stay
// inside the RDRAM block for any heap placed in RDRAM's first half.
constexpr std::uint32_t max_capacity = 0x80000000u;

std::uint8_t* base_of(const GuestHeap* heap) { return reinterpret_cast<std::uint8_t*>(const_cast<GuestHeap*>(heap)); }

std::uint32_t offset_of(const GuestHeap* heap, const GuestHeapBlock* block) {
    return static_cast<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(block) - base_of(heap));
}

// One past the managed area, as the record gives it.
std::uint64_t area_end(const GuestHeap* heap) {
    return heap_header_size + static_cast<std::uint64_t>(std::min(heap->capacity, max_capacity) & ~31u);
}

// Whether a block header, free links included, can lie at `offset`: inside the area, on the
// 32-byte grid every block starts on.
bool is_block_offset(const GuestHeap* heap, std::uint32_t offset) {
    return offset >= heap_header_size && (offset - heap_header_size) % 32 == 0 &&
           static_cast<std::uint64_t>(offset) + 32 <= area_end(heap);
}

// The heap's bookkeeping lives in memory the game and mods can write. Whatever they left there,
// every link is checked before it is followed, so the heap never reads or writes outside its
// area; a link that fails stops the program, as the mods' use of the heap can go no further.
[[noreturn]] void heap_damaged(const char* what, std::uint32_t value) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "Fatal error in mod - the quarn heap is damaged: %s (0x%08X)", what, value);
    kalvane::report_error(buffer);
    kalvane::error_exit("libquarn\\src\\heap", __LINE__, "quarn heap", 1);
}

GuestHeapBlock* block_at(const GuestHeap* heap, std::uint32_t offset) {
    if (!is_block_offset(heap, offset)) heap_damaged("a link points outside the heap", offset);
    return reinterpret_cast<GuestHeapBlock*>(base_of(heap) + offset);
}

// The size class of a block whose size fits the area from its offset.
std::uint32_t size_class(const GuestHeap* heap, const GuestHeapBlock* block) {
    const std::uint32_t size = block->size;
    if (size < 32 || size % 32 != 0 || offset_of(heap, block) + static_cast<std::uint64_t>(size) > area_end(heap)) {
        heap_damaged("a block has an impossible size", size);
    }
    return static_cast<std::uint32_t>(std::bit_width(size / 32) - 1);
}

void push_free(GuestHeap* heap, GuestHeapBlock* block) {
    std::uint32_t c = size_class(heap, block);
    std::uint32_t offset = offset_of(heap, block);
    block->prev_free = 0;
    block->next_free = heap->bins[c];
    if (heap->bins[c] != 0) block_at(heap, heap->bins[c])->prev_free = offset;
    heap->bins[c] = offset;
    heap->nonempty_mask |= 1u << c;
}

void unlink_free(GuestHeap* heap, GuestHeapBlock* block) {
    std::uint32_t c = size_class(heap, block);
    if (block->prev_free != 0) {
        block_at(heap, block->prev_free)->next_free = block->next_free;
    } else {
        heap->bins[c] = block->next_free;
    }
    if (block->next_free != 0) block_at(heap, block->next_free)->prev_free = block->prev_free;
    if (heap->bins[c] == 0) heap->nonempty_mask &= ~(1u << c);
}

bool is_free(const GuestHeap* heap, std::uint32_t offset) { return offset != 0 && block_at(heap, offset)->used == 0; }

// The runtime's heap, and which of its grid positions start a block that quarn_alloc handed
// out and quarn_free has not taken back. Kept in host memory, out of the mods' reach, so that
// quarn_free accepts exactly the live blocks of this heap: not a forged header, not a block of
// an earlier heap whose header the new one left in place.
GuestHeap* g_heap = nullptr;
std::uint32_t g_heap_capacity = 0;
std::vector<std::uint64_t> g_live_blocks;

std::size_t grid_index(std::uint32_t offset) { return (offset - heap_header_size) / 32; }

bool is_live(std::uint32_t offset) {
    const std::size_t i = grid_index(offset);
    return i / 64 < g_live_blocks.size() && ((g_live_blocks[i / 64] >> (i % 64)) & 1) != 0;
}

void set_live(std::uint32_t offset, bool live) {
    const std::size_t i = grid_index(offset);
    if (live) {
        g_live_blocks[i / 64] |= std::uint64_t{1} << (i % 64);
    } else {
        g_live_blocks[i / 64] &= ~(std::uint64_t{1} << (i % 64));
    }
}

[[noreturn]] void mod_error(const char* text, std::uint32_t address) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "Fatal error in mod - quarn_free was given 0x%08X, %s", address, text);
    kalvane::report_error(buffer);
    kalvane::error_exit("libquarn\\src\\heap", __LINE__, "quarn_free", 1);
}

// The record's capacity bounds every link; a mod that rewrote it would move those bounds.
void check_record() {
    if (g_heap->capacity != g_heap_capacity) heap_damaged("its record was overwritten", g_heap->capacity);
}

} // namespace

GuestHeap* heap_init(void* base, std::uint32_t size) {
    if (base == nullptr || (reinterpret_cast<std::uintptr_t>(base) & 15) != 0 || size < heap_min_size) return nullptr;
    std::uint32_t capacity = size - heap_header_size;
    if (capacity > max_capacity) capacity = max_capacity;
    capacity &= ~31u;
    auto* heap = static_cast<GuestHeap*>(base);
    *heap = GuestHeap{};
    heap->capacity = capacity;
    GuestHeapBlock* first = block_at(heap, heap_header_size);
    first->next = 0;
    first->prev = 0;
    first->size = capacity;
    first->used = 0;
    push_free(heap, first);
    heap->capacity = capacity;
    return heap;
}

void* heap_alloc(GuestHeap* heap, std::uint32_t size) {
    if (size == 0) return nullptr;
    auto fail = [&]() -> void* {
        if (size > heap->peak_request) heap->peak_request = size;
        ++heap->out_of_memory_count;
        return nullptr;
    };
    if (size > heap->capacity - heap_block_header_size) return fail();
    std::uint64_t need = std::bit_ceil(static_cast<std::uint64_t>(size) + heap_block_header_size);
    if (need < 32) need = 32;
    std::uint32_t c = static_cast<std::uint32_t>(std::countr_zero(need)) - 5;
    if (c >= 32) return fail();
    std::uint32_t candidates = heap->nonempty_mask & (~0u << c);
    if (candidates == 0) return fail();
    std::uint32_t cls = static_cast<std::uint32_t>(std::countr_zero(candidates));
    GuestHeapBlock* block = block_at(heap, heap->bins[cls]);
    unlink_free(heap, block);
    if (block->size < need) heap_damaged("a free block is smaller than its list", block->size);

    const std::uint32_t need32 = static_cast<std::uint32_t>(need);
    const std::uint32_t leftover = block->size - need32;
    block->size = need32;
    if (leftover >= 32) {
        std::uint32_t offset = offset_of(heap, block);
        std::uint32_t rest_offset = offset + need32;
        GuestHeapBlock* rest = block_at(heap, rest_offset);
        rest->size = leftover;
        rest->used = 0;
        rest->next = block->next;
        rest->prev = offset;
        if (block->next != 0) block_at(heap, block->next)->prev = rest_offset;
        block->next = rest_offset;
        push_free(heap, rest);
    } else {
        block->size += leftover;
    }
    heap->allocated += block->size;
    if (heap->allocated > heap->peak_allocated) heap->peak_allocated = heap->allocated;
    block->used = 1;
    if (size > heap->peak_request) heap->peak_request = size;
    return reinterpret_cast<std::uint8_t*>(block) + heap_block_header_size;
}

void heap_free(GuestHeap* heap, void* pointer) {
    if (pointer == nullptr) return;
    const auto address = static_cast<std::uint64_t>(static_cast<std::uint8_t*>(pointer) - base_of(heap));
    if (address < heap_block_header_size || address > 0xFFFFFFFFu)
        heap_damaged("freed memory lies outside the heap", 0);
    const auto offset = static_cast<std::uint32_t>(address - heap_block_header_size);
    GuestHeapBlock* block = block_at(heap, offset);
    size_class(heap, block);
    block->used = 0;
    heap->allocated -= block->size;
    const bool prev_free = is_free(heap, block->prev);
    const bool next_free = is_free(heap, block->next);
    GuestHeapBlock* merged = block;
    if (prev_free && next_free) {
        GuestHeapBlock* prev = block_at(heap, block->prev);
        GuestHeapBlock* next = block_at(heap, block->next);
        unlink_free(heap, prev);
        unlink_free(heap, next);
        prev->size += block->size + next->size;
        block->size = 0;
        next->size = 0;
        prev->next = next->next;
        if (next->next != 0) block_at(heap, next->next)->prev = block->prev;
        merged = prev;
    } else if (prev_free) {
        GuestHeapBlock* prev = block_at(heap, block->prev);
        unlink_free(heap, prev);
        prev->size += block->size;
        block->size = 0;
        prev->next = block->next;
        if (block->next != 0) block_at(heap, block->next)->prev = block->prev;
        merged = prev;
    } else if (next_free) {
        GuestHeapBlock* next = block_at(heap, block->next);
        unlink_free(heap, next);
        block->size += next->size;
        next->size = 0;
        block->next = next->next;
        if (next->next != 0) block_at(heap, next->next)->prev = offset;
    }
    push_free(heap, merged);
}

bool heap_is_allocated_block(const GuestHeap* heap, const void* pointer) {
    if (heap == nullptr || pointer == nullptr) return false;
    const auto p = reinterpret_cast<std::uintptr_t>(pointer);
    const auto base = reinterpret_cast<std::uintptr_t>(heap);
    if (p < base + heap_header_size + heap_block_header_size) return false;
    const std::uintptr_t offset = p - base - heap_block_header_size;
    if (offset + 32 > area_end(heap)) return false;
    if ((offset - heap_header_size) % 32 != 0) return false;
    const GuestHeapBlock* block = block_at(heap, static_cast<std::uint32_t>(offset));
    if (block->used != 1 || block->size < 32 || block->size % 32 != 0) return false;
    // A block start is linked from its neighbours; a stale header inside a merged block is not.
    if (block->prev == 0) return offset == heap_header_size;
    return is_block_offset(heap, block->prev) && block_at(heap, block->prev)->next == offset;
}

void init_heap(std::uint8_t* rdram, std::uint32_t start_address) {
    g_heap = nullptr;
    g_heap_capacity = 0;
    g_live_blocks.clear();
    const std::uint32_t start = (rdram_offset(start_address) + 15u) & ~15u;
    if (start >= rdram_committed_size || rdram_committed_size - start < heap_min_size) {
        std::fprintf(stderr,
                     "Cannot create the quarn heap: the loaded mods end at offset 0x%08X, leaving less than %u bytes "
                     "below 0x%08X\n",
                     start, heap_min_size, static_cast<unsigned>(rdram_committed_size));
        return;
    }
    const auto size = static_cast<std::uint32_t>(rdram_committed_size - start);
    std::printf("Initializing quarn heap at offset 0x%08X with size 0x%08X\n", start, size);
    g_heap = heap_init(rdram + start, size);
    if (g_heap == nullptr) {
        std::fprintf(stderr, "Cannot create the quarn heap at offset 0x%08X: the RDRAM block is not 16-byte aligned\n",
                     start);
        return;
    }
    g_heap_capacity = g_heap->capacity;
    g_live_blocks.assign((g_heap_capacity / 32 + 63) / 64, 0);
}

GuestHeap* guest_heap() { return g_heap; }

std::uint32_t alloc(std::uint8_t* rdram, std::uint32_t size) {
    if (g_heap == nullptr) return 0;
    check_record();
    void* p = heap_alloc(g_heap, size);
    if (p == nullptr) return 0;
    set_live(static_cast<std::uint32_t>(static_cast<std::uint8_t*>(p) - base_of(g_heap)) - heap_block_header_size,
             true);
    return static_cast<std::uint32_t>(static_cast<std::uint8_t*>(p) - rdram) + rdram_base_address;
}

void free(std::uint8_t* rdram, std::uint32_t address) {
    if (address == 0) return;
    if (g_heap == nullptr) mod_error("but there is no heap", address);
    check_record();
    const auto heap_start = static_cast<std::uint64_t>(base_of(g_heap) - rdram);
    const std::uint32_t at = rdram_offset(address);
    if (at < heap_start + heap_header_size + heap_block_header_size) {
        mod_error("which is not an allocated heap block", address);
    }
    const auto block = static_cast<std::uint32_t>(at - heap_start - heap_block_header_size);
    if (!is_block_offset(g_heap, block) || !is_live(block)) mod_error("which is not an allocated heap block", address);
    void* p = host_pointer(rdram, address);
    if (!heap_is_allocated_block(g_heap, p)) heap_damaged("the header of a live block was overwritten", address);
    set_live(block, false);
    heap_free(g_heap, p);
}

void quarn_alloc(std::uint8_t* rdram, CpuContext* ctx) {
    ctx->gpr[reg::v0] = sign_extend(alloc(rdram, gpr_u32(ctx, reg::a0)));
}

void quarn_free(std::uint8_t* rdram, CpuContext* ctx) { free(rdram, gpr_u32(ctx, reg::a0)); }

void register_heap_exports() {
    overlays::register_base_export("quarn_alloc", quarn_alloc);
    overlays::register_base_export("quarn_free", quarn_free);
}

} // namespace quarn
