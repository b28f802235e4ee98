// The engine's main allocator: five bump heaps of one module. Blocks follow one another and are
// never freed one by one; a heap is released as a whole, which is how a level's memory goes.
// Heaps 2 and 3 are the 8-byte aligned partners of heaps 0 and 1 (the partner of a heap has the
// id larger by 2); heap 4 lies over the boot-time overlay. Each allocation fills allocation slot 0
// right before it calls the heap, so the slot carries nothing from one call to the next.

#include "engine.h"
#include "quarniled/globals.h"

using namespace quarniled::engine;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t module_byte = 0x800C8C00u;
constexpr std::uint32_t current_heap = 0x800C8C01u;
constexpr std::uint32_t registration_flag = 0x800E5D38u;

constexpr std::uint32_t heap_count = 5;
constexpr std::uint32_t overlay_heap = 4;
// The span of the boot-time overlay, 0x800F64A0 to 0x801013BC.
constexpr std::uint32_t overlay_heap_size = 44828;
constexpr std::uint32_t heap_flags = heap_bump | heap_size_check | heap_guard_check;

constexpr std::uint32_t bad_heap_error = 2;
constexpr std::uint32_t bad_heap_threshold = 4;
constexpr std::uint32_t bad_heap_message = 0x800CC69Cu;

std::uint32_t module(const std::uint8_t* rdram) { return quarn::load_u8(rdram, module_byte); }

// Only ids 0 to 4 name a heap of the table, and 255 (none) may be selected. Any other id is a fatal
// error of the allocator: a heap id past the table would reach the memory after it.
enum class NoHeap { refused, accepted };
bool refuse_heap_id(std::uint8_t* rdram, CpuContext* ctx, std::uint8_t id, NoHeap none) {
    if (id < heap_count || (id == 0xFF && none == NoHeap::accepted)) return false;
    clear_error(rdram, ctx, 0);
    report_error(rdram, ctx, bad_heap_threshold, module(rdram), 0, bad_heap_error, bad_heap_message);
    return true;
}

// Zeroed block of `heap`, or 0.
std::uint32_t allocate_zeroed(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t heap, std::uint32_t size) {
    select_slot(rdram, ctx, module(rdram), heap);
    set_arg(ctx, 0, size);
    func_8008AD70(rdram, ctx);
    const std::uint32_t block = result(ctx);
    // Only the requested bytes: what the rounding added is left as it was.
    if (block != 0) zero_bytes(rdram, ctx, block, size);
    return block;
}

} // namespace

// Registers the allocator's module and creates its table of five unused heaps.
void func_8008AAF0_body(std::uint8_t* rdram, CpuContext* ctx) {
    register_module(rdram, ctx, module_byte);
    create_heap_table(rdram, ctx, module(rdram), heap_count, 0);
    quarn::store_u8(rdram, registration_flag, 0);
}

// Creates heap a0 (low byte) of a1 bytes. Heap 4 always spans the boot-time overlay, whatever a1
// says.
void func_8008AB44_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint8_t id = static_cast<std::uint8_t>(arg(ctx, 0));
    const std::uint32_t size = arg(ctx, 1);
    if (refuse_heap_id(rdram, ctx, id, NoHeap::refused)) return;
    if (id == 2 || id == 3) {
        create_heap(rdram, ctx, id, module(rdram), size, 0, 8, heap_flags);
    } else if (id == overlay_heap) {
        quarn::store_u8(rdram, region_redirect, 1);
        create_heap(rdram, ctx, id, module(rdram), overlay_heap_size, 0, 4, heap_flags);
        quarn::store_u8(rdram, region_redirect, 0);
    } else {
        create_heap(rdram, ctx, id, module(rdram), size, 0, 4, heap_flags);
    }
}

// Makes heap a0 (low byte) the current heap; 255 means none.
void func_8008AC54_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint8_t id = static_cast<std::uint8_t>(arg(ctx, 0));
    if (refuse_heap_id(rdram, ctx, id, NoHeap::accepted)) return;
    quarn::store_u8(rdram, current_heap, id);
}

// Releases heap a0 (low byte): its memory goes back to the boot region.
void func_8008ACD8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint8_t id = static_cast<std::uint8_t>(arg(ctx, 0));
    if (refuse_heap_id(rdram, ctx, id, NoHeap::refused)) return;
    release_heap(rdram, ctx, id, module(rdram));
}

// a0 bytes through allocation slot 0 as it stands (v0 = block or 0); size 0 gives 0 untouched.
void func_8008AD70_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = arg(ctx, 0);
    if (size == 0) return set_result(ctx, 0);
    set_result(ctx, slot_allocate(rdram, ctx, size));
}

// a0 zeroed bytes of the current heap (v0 = block or 0).
void func_8008AD94_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, allocate_zeroed(rdram, ctx, quarn::load_u8(rdram, current_heap), arg(ctx, 0)));
}

// a0 zeroed bytes of the current heap's 8-byte aligned partner; with no current heap (255) that
// is heap 1.
void func_8008ADF4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t partner = (quarn::load_u8(rdram, current_heap) + 2u) & 0xFFu;
    set_result(ctx, allocate_zeroed(rdram, ctx, partner, arg(ctx, 0)));
}

// a0 bytes of heap 4, not zeroed (v0 = block or 0).
void func_8008AE5C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = arg(ctx, 0);
    select_slot(rdram, ctx, module(rdram), overlay_heap);
    set_arg(ctx, 0, size);
    func_8008AD70(rdram, ctx);
}

// a0 bytes of heap 4 (not zeroed); when heap 4 is full, the warning it left is dropped and a
// zeroed block of the current heap is returned instead.
void func_8009A704_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = arg(ctx, 0);
    func_8008AE5C(rdram, ctx);
    if (result(ctx) != 0) return;
    clear_error(rdram, ctx, 0);
    set_arg(ctx, 0, size);
    func_8008AD94(rdram, ctx);
}
