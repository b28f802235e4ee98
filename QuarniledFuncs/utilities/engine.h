#pragma once
// What the engine services share: the calls into the engine error reporter and into the boot
// code's engine heaps, with the argument words those calls take on the stack.

#include "geometry.h"

#include <cstdint>

#include "quarniled/globals.h"

namespace quarniled::engine {

using namespace quarniled::globals;

using geometry::arg;
using geometry::result;
using geometry::set_arg;
using geometry::set_result;
using geometry::StackFrame;

// The answer of an engine routine that refused a call (the error is in the reporter's table).
inline constexpr std::uint32_t refused = 0x7FFF;

// ---- error reporter ----

// Registers an engine module: a module byte still holding 255 takes the next number.
inline void register_module(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t module_byte) {
    if (quarn::load_u8(rdram, module_byte) != 0xFF) return;
    func_80082960(rdram, ctx);
    quarn::store_u8(rdram, module_byte, static_cast<std::uint8_t>(result(ctx)));
}

// Drops the outstanding error of `key`.
inline void clear_error(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t key) {
    set_arg(ctx, 0, key);
    func_80082B24(rdram, ctx);
}

// Reports `code` of `module` under `key` with the engine's usual trailing words (-1, 255, 0)
// and a message address or 0. A code below the threshold does not come back.
inline void report_error(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t threshold, std::uint32_t module,
                         std::uint32_t key, std::uint32_t code, std::uint32_t message = 0) {
    StackFrame frame(rdram, ctx, 0x20);
    set_arg(ctx, 0, threshold);
    set_arg(ctx, 1, module);
    set_arg(ctx, 2, key);
    set_arg(ctx, 3, code);
    frame.set_stack_arg(4, 0xFFFFFFFFu);
    frame.set_stack_arg(5, 0xFF);
    frame.set_stack_arg(6, 0);
    frame.set_stack_arg(7, message);
    func_80082C8C(rdram, ctx);
}

// ---- engine heaps ----

// Address of a module's heap table (sixteen bytes per heap).
inline std::uint32_t heap_table(const std::uint8_t* rdram, std::uint32_t module) {
    return quarn::load_u32(rdram, heap_tables + 4 * module);
}

// Creates the module's heap table with `count` unused heaps.
inline void create_heap_table(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t module, std::uint32_t count,
                              std::uint32_t unused) {
    set_arg(ctx, 0, module);
    set_arg(ctx, 1, count);
    set_arg(ctx, 2, unused);
    func_800A5450(rdram, ctx);
}

inline constexpr std::uint32_t heap_bump = 1, heap_fill = 2, heap_size_check = 4, heap_guard_check = 8;

// Creates heap `heap` of the module with the given size, alignment and flags.
inline void create_heap(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t heap, std::uint32_t module,
                        std::uint32_t size, std::uint32_t unused, std::uint32_t alignment, std::uint32_t flags) {
    StackFrame frame(rdram, ctx, 0x20);
    set_arg(ctx, 0, heap);
    set_arg(ctx, 1, module);
    set_arg(ctx, 2, heap_table(rdram, module));
    set_arg(ctx, 3, size);
    frame.set_stack_arg(4, unused);
    frame.set_stack_arg(5, alignment);
    frame.set_stack_arg(6, flags);
    func_800A3DB8(rdram, ctx);
}

// Resets and releases heaps: (heap, module, table) in a0 to a2.
inline void reset_heap(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t heap, std::uint32_t module) {
    set_arg(ctx, 0, heap);
    set_arg(ctx, 1, module);
    set_arg(ctx, 2, heap_table(rdram, module));
    func_800A404C(rdram, ctx);
}
inline void release_heap(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t heap, std::uint32_t module) {
    set_arg(ctx, 0, heap);
    set_arg(ctx, 1, module);
    set_arg(ctx, 2, heap_table(rdram, module));
    func_800A413C(rdram, ctx);
}

// Every allocation and free of the engine modules goes through allocation slot 0, filled right
// before the heap is called.
inline void select_slot(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t module, std::uint32_t heap) {
    set_arg(ctx, 0, module);
    set_arg(ctx, 1, heap);
    set_arg(ctx, 2, 0);
    func_800A5304(rdram, ctx);
}
inline std::uint32_t slot_allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    set_arg(ctx, 0, size);
    set_arg(ctx, 1, 0);
    func_800A4174(rdram, ctx);
    return result(ctx);
}
inline void slot_free(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t block) {
    set_arg(ctx, 0, block);
    set_arg(ctx, 1, 0);
    func_800A451C(rdram, ctx);
}

// The SDK's byte fill of `count` zero bytes.
inline void zero_bytes(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t address, std::uint32_t count) {
    set_arg(ctx, 0, address);
    set_arg(ctx, 1, 0);
    set_arg(ctx, 2, count);
    func_80016220(rdram, ctx);
}

} // namespace quarniled::engine
