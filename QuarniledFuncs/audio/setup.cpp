// The audio module's set-up: its number at the engine error reporter and its four heaps.

#include "audio.h"

using namespace quarniled::audio;

namespace {

struct HeapPlan {
    std::uint32_t heap, size, alignment, flags;
};
// Created in this order; only heap 2 keeps to its alignment.
constexpr HeapPlan heap_plan[] = {{heap_records, 20480, 4, 12},
                                  {heap_long_lived, 424960, 8, 13},
                                  {heap_songs, 51200, 8, 12},
                                  {heap_spare, 16, 4, 12}};
constexpr std::uint32_t heap_unused_word = 100000;
constexpr std::uint32_t error_no_heap = 1;

} // namespace

// Registers the audio module once.
void func_800BA028_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarniled::engine::register_module(rdram, ctx, audio_module_byte);
}

// The audio module's heap table and heaps; a heap that could not be made stops the game.
void func_800BA0E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t module = audio_module(rdram);
    quarniled::engine::create_heap_table(rdram, ctx, module, 4, heap_unused_word);
    for (const HeapPlan& h : heap_plan) {
        quarniled::engine::create_heap(rdram, ctx, h.heap, module, h.size, heap_unused_word, h.alignment, h.flags);
    }
    if (call_game(rdram, ctx, func_800829BC, module, 0) == 0) return;
    quarniled::engine::clear_error(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, 0xFFFFFFFFu);
    frame.set_stack_arg(5, 0xFF);
    frame.set_stack_arg(6, 0xFF);
    frame.set_stack_arg(7, text_out_of_memory);
    call_game(rdram, ctx, func_80082C8C, audio_threshold, module, 0, error_no_heap);
    quarniled::report_came_back(module, error_no_heap);
}
