#pragma once
// What the engine's memory users share: the memory system's tables, its reports to the engine
// error reporter, and the heap and slot calls.

#include "game_functions.h"
#include "quarniled/calls.h"
#include "quarniled/globals.h"

#include <cstdint>

namespace quarniled::engine {

using namespace quarniled::globals;

inline constexpr std::uint32_t heap_counts = 0x800E3F3Au; // byte per module: descriptors in it
inline constexpr std::uint32_t module_limit = 15;
inline constexpr std::uint32_t descriptor_size = 16;
inline constexpr std::uint8_t no_heap = 0xFF;

inline std::uint32_t heap_table(const std::uint8_t* rdram, std::uint32_t module) {
    return quarn::load_u32(rdram, heap_tables + 4 * module);
}

// Reports `code` of `module` under key 0 with the given trailing stack words. A code below the
// threshold halts the game; should the report come back all the same, the program ends.
inline void report(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t threshold, std::uint32_t module,
                   std::uint32_t code, std::uint32_t w5 = 0xFF, std::uint32_t w6 = 0xFF) {
    StackFrame frame(rdram, ctx, 0x20);
    set_arg(ctx, 0, threshold);
    set_arg(ctx, 1, module);
    set_arg(ctx, 2, 0);
    set_arg(ctx, 3, code);
    frame.set_stack_arg(4, 0xFFFFFFFFu);
    frame.set_stack_arg(5, w5);
    frame.set_stack_arg(6, w6);
    frame.set_stack_arg(7, 0);
    func_80082C8C(rdram, ctx);
    if (code < threshold) report_came_back(module, code);
}

inline void clear_report(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_80082B24, 0); }

inline void select_heap(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t module, std::uint32_t heap,
                        std::uint32_t slot) {
    call_game(rdram, ctx, func_800A5304, module, heap, slot);
}
inline std::uint32_t allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size, std::uint32_t slot) {
    return call_game(rdram, ctx, func_800A4174, size, slot);
}
inline void free(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t pointer, std::uint32_t slot) {
    call_game(rdram, ctx, func_800A451C, pointer, slot);
}

// Creates heap `index` of the module's table: `size` bytes, `alignment`, creation `flags`.
inline void create_heap(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t index, std::uint32_t module,
                        std::uint32_t size, std::uint32_t alignment, std::uint32_t flags) {
    StackFrame frame(rdram, ctx, 0x20);
    set_arg(ctx, 0, index);
    set_arg(ctx, 1, module);
    set_arg(ctx, 2, heap_table(rdram, module));
    set_arg(ctx, 3, size);
    frame.set_stack_arg(4, 100000);
    frame.set_stack_arg(5, alignment);
    frame.set_stack_arg(6, flags);
    func_800A3DB8(rdram, ctx);
}

inline void create_heap_table(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t module, std::uint32_t count) {
    call_game(rdram, ctx, func_800A5450, module, count, 100000);
}

} // namespace quarniled::engine
