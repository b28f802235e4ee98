#include "quarn/heap.h"

#include "quarn/overlays.h"
#include "quarn/rdram.h"

#include "kalvane/error_handling.h"

#include <bit>
#include <cstdio>
#include <string>

namespace quarn {

namespace {

std::uint8_t* base_of(const GuestHeap* heap) { return reinterpret_cast<std::uint8_t*>(const_cast<GuestHeap*>(heap)); }

GuestHeapBlock* block_at(const GuestHeap* heap, std::uint32_t offset) {
    return reinterpret_cast<GuestHeapBlock*>(base_of(heap) + offset);
}

std::uint32_t offset_of(const GuestHeap* heap, const GuestHeapBlock* block) {
    return static_cast<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(block) - base_of(heap));
}

std::uint32_t size_class(std::uint32_t size) { return static_cast<std::uint32_t>(std::bit_width(size / 32) - 1); }

void push_free(GuestHeap* heap, GuestHeapBlock* block) {
    std::uint32_t c = size_class(block->size);
    std::uint32_t offset = offset_of(heap, block);
    block->prev_free = 0;
    block->next_free = heap->bins[c];
    if (heap->bins[c] != 0) block_at(heap, heap->bins[c])->prev_free = offset;
    heap->bins[c] = offset;
    heap->nonempty_mask |= 1u << c;
}

void unlink_free(GuestHeap* heap, GuestHeapBlock* block) {
    std::uint32_t c = size_class(block->size);
    if (block->prev_free != 0) {
        block_at(heap, block->prev_free)->next_free = block->next_free;
    } else {
        heap->bins[c] = block->next_free;
    }
    if (block->next_free != 0) block_at(heap, block->next_free)->prev_free = block->prev_free;
    if (heap->bins[c] == 0) heap->nonempty_mask &= ~(1u << c);
}

bool is_free(const GuestHeap* heap, std::uint32_t offset) { return offset != 0 && block_at(heap, offset)->used == 0; }

GuestHeap* g_heap = nullptr;
std::uint8_t* g_heap_rdram = nullptr;

} // namespace

GuestHeap* heap_init(void* base, std::uint32_t size) {
    if (base == nullptr || (reinterpret_cast<std::uintptr_t>(base) & 15) != 0 || size < heap_min_size) return nullptr;
    std::uint32_t capacity = size - heap_header_size;
    if (capacity > 0x80000000u) capacity = 0x80000000u;
    capacity &= ~31u;
    auto* heap = static_cast<GuestHeap*>(base);
    *heap = GuestHeap{};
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
    auto* block = reinterpret_cast<GuestHeapBlock*>(static_cast<std::uint8_t*>(pointer) - heap_block_header_size);
    block->used = 0;
    heap->allocated -= block->size;
    const std::uint32_t offset = offset_of(heap, block);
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
    if (offset >= heap_header_size + static_cast<std::uintptr_t>(heap->capacity)) return false;
    if ((offset - heap_header_size) % 32 != 0) return false;
    const GuestHeapBlock* block = block_at(heap, static_cast<std::uint32_t>(offset));
    if (block->used != 1 || block->size < 32 || block->size % 32 != 0) return false;
    // A block start is linked from its neighbours; a stale header inside a merged block is not.
    if (block->prev == 0) return offset == heap_header_size;
    return block->prev >= heap_header_size && block_at(heap, block->prev)->next == offset;
}

void init_heap(std::uint8_t* rdram, std::uint32_t start_address) {
    std::uint32_t start = (rdram_offset(start_address) + 15u) & ~15u;
    std::uint32_t size = static_cast<std::uint32_t>(rdram_committed_size) - start;
    std::printf("Initializing quarn heap at offset 0x%08X with size 0x%08X\n", start, size);
    g_heap = heap_init(rdram + start, size);
    g_heap_rdram = rdram;
}

GuestHeap* guest_heap() { return g_heap; }

std::uint32_t alloc(std::uint8_t* rdram, std::uint32_t size) {
    void* p = heap_alloc(g_heap, size);
    if (p == nullptr) return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint8_t*>(p) - rdram) + rdram_base_address;
}

void free(std::uint8_t* rdram, std::uint32_t address) {
    if (address == 0) return;
    void* p = host_pointer(rdram, address);
    if (!heap_is_allocated_block(g_heap, p)) {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer,
                      "Fatal error in mod - quarn_free was given 0x%08X, which is not an allocated heap block",
                      address);
        kalvane::report_error(buffer);
        kalvane::error_exit("libquarn\\src\\heap", __LINE__, "quarn_free", 1);
    }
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
