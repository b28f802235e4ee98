// The utilities module's memory: two free-list heaps whose zeroed blocks are given back one by
// one. Heap 0 lives for the whole run; heap 1 belongs to a level and is released at its end.
// Every allocation and free goes through allocation slot 0, filled right before the heap call.

#include "engine.h"

using namespace quarniled::engine;

namespace {

constexpr std::uint32_t module_byte = 0x800C8BD0u;
constexpr std::uint32_t selected_heap = 0x800F46F8u;
// Switches every allocation off while not 0; only the game's data sets it.
constexpr std::uint32_t allocation_off = 0x800C8BE0u;

// A word the heap routines are handed and do not use.
constexpr std::uint32_t unused_word = 100000;

constexpr std::uint32_t error_threshold = 5;
constexpr std::uint32_t allocation_failed = 6;
constexpr std::uint32_t freed_null = 9;

std::uint32_t module(const std::uint8_t* rdram) { return quarn::load_u8(rdram, module_byte); }

// Creates heap `heap` of `size` bytes and selects it. Alignment 1 without the bump flag makes a
// free-list heap, which aligns to 8.
void create_and_select(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t heap, std::uint32_t size) {
    create_heap(rdram, ctx, heap, module(rdram), size, unused_word, 1, 0);
    quarn::store_u8(rdram, selected_heap, static_cast<std::uint8_t>(heap));
}

} // namespace

// Registers the module and creates its table of two heaps.
void func_800891A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    register_module(rdram, ctx, module_byte);
    create_heap_table(rdram, ctx, module(rdram), 2, unused_word);
}

// Creates heap 0 of a0 bytes and selects it.
void func_80089200_body(std::uint8_t* rdram, CpuContext* ctx) { create_and_select(rdram, ctx, 0, arg(ctx, 0)); }

// Creates heap 1 of a0 bytes and selects it; v0 = 1.
void func_80089258_body(std::uint8_t* rdram, CpuContext* ctx) {
    create_and_select(rdram, ctx, 1, arg(ctx, 0));
    set_result(ctx, 1);
}

// Empties heap 1 and gives its memory back to the boot region. The selection is left as it is.
void func_800892B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    reset_heap(rdram, ctx, 1, module(rdram));
    release_heap(rdram, ctx, 1, module(rdram));
}

// a0 zeroed bytes of the selected heap (v0 = block or 0). A failure leaves warning 6 under key
// 0, in place of whatever warning the heap recorded there.
void func_80089308_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = arg(ctx, 0);
    select_slot(rdram, ctx, module(rdram), quarn::load_u8(rdram, selected_heap));
    std::uint32_t block = 0;
    if (quarn::load_u8(rdram, allocation_off) == 0) block = slot_allocate(rdram, ctx, size);
    if (block != 0) {
        zero_bytes(rdram, ctx, block, size);
        return set_result(ctx, block);
    }
    report_error(rdram, ctx, error_threshold, module(rdram), 0, allocation_failed);
    set_result(ctx, 0);
}

// Frees the block whose address the word at a0 holds into the selected heap and clears the word.
// A word holding 0 is reported and the warning dropped at once; nothing is freed then.
void func_800893B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t variable = arg(ctx, 0);
    const std::uint32_t block = quarn::load_u32(rdram, variable);
    if (block == 0) {
        report_error(rdram, ctx, error_threshold, module(rdram), 0, freed_null);
        clear_error(rdram, ctx, 0);
        return;
    }
    select_slot(rdram, ctx, module(rdram), quarn::load_u8(rdram, selected_heap));
    slot_free(rdram, ctx, block);
    quarn::store_u32(rdram, variable, 0);
}
