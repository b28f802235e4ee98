// The interpreter's memory modules: the interpreter module (two heaps, one selected at a time),
// from which every script record is taken, and the text module of the game's text service. Every
// allocation and free points allocation slot 0 at the wanted heap first.

#include "interpreter.h"

using namespace quarniled::script;
namespace engine = quarniled::engine;
using quarn::load_u8;
using quarn::store_u32;
using quarn::store_u8;

namespace {

constexpr std::uint32_t text_module_byte = 0x800C7210u;
constexpr std::uint32_t allocation_stop = 0x800C7220u;
constexpr std::uint32_t heap_selector = 0x800EFEA0u;
constexpr std::uint32_t text_heap_size = 0x800CE1E0u;
constexpr std::uint32_t table_figure = 100000; // passed to the heap table, which does not read it
constexpr std::uint32_t interpreter_flags = 13, text_flags = 12, heap_alignment = 4;
constexpr std::uint32_t text_threshold = 9, text_out_of_memory = 5;
constexpr std::uint32_t mind_size = 20;

std::uint32_t interpreter_module(const std::uint8_t* rdram) { return load_u8(rdram, module_byte); }
std::uint32_t text_module(const std::uint8_t* rdram) { return load_u8(rdram, text_module_byte); }

void create_interpreter_heap(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t heap, std::uint32_t size) {
    engine::create_heap(rdram, ctx, heap, interpreter_module(rdram), size, table_figure, heap_alignment,
                        interpreter_flags);
}

} // namespace

// Registers the interpreter module (a module byte of 255 takes a new number) and makes its table
// of two heaps.
void func_8004346C_body(std::uint8_t* rdram, CpuContext* ctx) {
    engine::register_module(rdram, ctx, module_byte);
    engine::create_heap_table(rdram, ctx, interpreter_module(rdram), 2, table_figure);
}

// Creates heap 0 or heap 1 of the interpreter module: a0 = size in bytes.
void func_800434B8_body(std::uint8_t* rdram, CpuContext* ctx) { create_interpreter_heap(rdram, ctx, 0, arg(ctx, 0)); }
void func_8004350C_body(std::uint8_t* rdram, CpuContext* ctx) { create_interpreter_heap(rdram, ctx, 1, arg(ctx, 0)); }

// Selects heap 0; selects heap 1 (v0 = 1).
void func_800435C8_body(std::uint8_t* rdram, CpuContext*) { store_u8(rdram, heap_selector, 0); }
void func_800435D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u8(rdram, heap_selector, 1);
    set_result(ctx, 1);
}

// Empties heap 1; gives heap 1 back to the boot region. Arguments are ignored.
void func_80043560_body(std::uint8_t* rdram, CpuContext* ctx) {
    engine::reset_heap(rdram, ctx, 1, interpreter_module(rdram));
}
void func_80043594_body(std::uint8_t* rdram, CpuContext* ctx) {
    engine::release_heap(rdram, ctx, 1, interpreter_module(rdram));
}

// The interpreter's allocator: a0 = size; v0 = a zero-filled block from the selected heap, or 0
// (the heap recorded its error, or the allocation-stop byte refused and nothing was written).
void func_800435E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = arg(ctx, 0);
    engine::select_slot(rdram, ctx, interpreter_module(rdram), load_u8(rdram, heap_selector));
    if (load_u8(rdram, allocation_stop) != 0) return set_result(ctx, 0);
    const std::uint32_t block = engine::slot_allocate(rdram, ctx, size);
    if (block != 0) engine::zero_bytes(rdram, ctx, block, size);
    set_result(ctx, block);
}

// v0 = a new zeroed ScriptMind, or 0 when the allocation was refused (nothing is written then).
void func_80043428_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t mind = allocate(rdram, ctx, mind_size);
    if (mind != 0) {
        for (std::uint32_t offset = 0; offset < 0x10; offset += 4) store_u32(rdram, mind + offset, 0);
        store_u8(rdram, mind + 0x10, 0);
    }
    set_result(ctx, mind);
}

// Registers the text module and creates its one heap: a0 = size in bytes, recorded at 0x800CE1E0.
void func_80043380_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = arg(ctx, 0);
    engine::register_module(rdram, ctx, text_module_byte);
    const std::uint32_t module = text_module(rdram);
    engine::create_heap_table(rdram, ctx, module, 1, table_figure);
    engine::create_heap(rdram, ctx, 0, module, size, 10000, heap_alignment, text_flags);
    store_u32(rdram, text_heap_size, size);
}

// Text allocation: a0 = heap index (low byte), a1 = size; v0 = a zero-filled block. Running out of
// text memory stops the game with error 5 of the text module.
void func_800432A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t heap = arg(ctx, 0) & 0xFF, size = arg(ctx, 1);
    const std::uint32_t module = text_module(rdram);
    engine::select_slot(rdram, ctx, module, heap);
    const std::uint32_t block = engine::slot_allocate(rdram, ctx, size);
    if (block == 0) {
        engine::clear_error(rdram, ctx, 0);
        report_fatal(rdram, ctx, text_threshold, module, text_out_of_memory, 0);
    }
    engine::zero_bytes(rdram, ctx, block, size);
    set_result(ctx, block);
}

// Frees text block a1 of heap a0 (low byte); v0 = what the heap's free returns.
void func_80043340_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t heap = arg(ctx, 0) & 0xFF, block = arg(ctx, 1);
    engine::select_slot(rdram, ctx, text_module(rdram), heap);
    engine::slot_free(rdram, ctx, block);
}

// Nothing pending, and the next statement passes once (v0 = 1).
void func_80043658_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u8(rdram, pending_flags, nothing_pending);
    store_u8(rdram, pass_once, 1);
    set_result(ctx, 1);
}

// The engine loop's empty call.
void func_80043420_body(std::uint8_t*, CpuContext*) {}
