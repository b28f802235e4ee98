// The audio module's set-up: its number at the engine error reporter and its four heaps.

#include "audio.h"
#include "quarniled/globals.h"

using namespace quarniled::audio;
using namespace quarniled::globals;

namespace {

// Prepares the audio module for use: registers it with the engine, creates its heaps from one
// table, then starts the synthesizer in memory taken from the long-lived heap. The heaps must
// therefore exist before the synthesizer start is called. That start may be called repeatedly,
// because its outcome is kept in two game words, one for running and one for failed, which later
// calls answer from.
struct HeapPlan {
    std::uint32_t heap, size, alignment, flags;
};
// Created in this order; only heap 2 keeps to its alignment.
constexpr HeapPlan heap_plan[] = {{heap_records, 20480, 4, heap_flags},
                                  {heap_long_lived, 424960, 8, heap_flags_linear},
                                  {heap_songs, 51200, 8, heap_flags},
                                  {heap_spare, 16, 4, heap_flags}};
// Ties the flags in the table to linear_heap: bit 0 must be set for the long-lived heap and clear
// in the flags of the others, or the build stops.
static_assert(linear_heap(heap_long_lived) && (heap_flags_linear & 1) != 0 && (heap_flags & 1) == 0);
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
    // The 4 matches the entries of heap_plan but is not derived from it, so the two have to change
    // together.
    quarniled::engine::create_heap_table(rdram, ctx, module, 4, heap_unused_word);
    for (const HeapPlan& h : heap_plan) {
        quarniled::engine::create_heap(rdram, ctx, h.heap, module, h.size, heap_unused_word, h.alignment, h.flags);
    }
    // Errors are checked once, after all four creations, so a failure of any of them is handled
    // here.
    if (call_game(rdram, ctx, func_800829BC, module, 0) == 0) return;
    quarniled::engine::clear_error(rdram, ctx, 0);
    // Arguments 4 to 7 lie at 0x10 to 0x1C, above the room for the four register arguments, which
    // makes 0x20 bytes.
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, 0xFFFFFFFFu);
    frame.set_stack_arg(5, 0xFF);
    frame.set_stack_arg(6, 0xFF);
    frame.set_stack_arg(7, text_out_of_memory);
    call_game(rdram, ctx, func_80082C8C, audio_threshold, module, 0, error_no_heap);
    quarniled::report_came_back(module, error_no_heap);
}

namespace {

constexpr std::uint32_t library_area = 0x800CA320u, synth_config = 0x800CA328u;
constexpr std::uint32_t synth_running = 0x800CA32Cu, synth_failed = 0x800CA330u, start_calls = 0x800CA334u;
constexpr std::uint32_t rate_in_thousands = 0x800E4FE0u;
constexpr std::uint32_t text_start_failed = 0x800CD6E0u;
constexpr std::uint32_t custom_reverb = 6;
constexpr std::uint32_t start_preset = 2;

} // namespace

// Synthesizer start: v0 = 1 when the synthesizer runs (started now or before), 0 when its start
// failed, now or before. A failed start is never retried.
void func_800B8720_body(std::uint8_t* rdram, CpuContext* ctx) {
    using quarn::load_u32;
    using quarn::store_u32;
    store_u32(rdram, start_calls, load_u32(rdram, start_calls) + 1);
    // Tested before the words below are cleared, so a running synthesizer keeps its pointers.
    if (load_u32(rdram, synth_running) != 0) return set_result(ctx, 1);
    store_u32(rdram, library_area, 0);
    store_u32(rdram, library_heap, 0);
    store_u32(rdram, synth_config, 0);
    if (load_u32(rdram, synth_failed) != 0) return set_result(ctx, 0);

    func_800AF440(rdram, ctx);
    const float rate = static_cast<float>(load_u32(rdram, output_rate));
    // Whole thousands, rounded down to a multiple of 8: a rate of 22050 gives 22, then 16; 32000
    // gives 32.
    store_u32(rdram, rate_in_thousands, static_cast<std::uint32_t>(static_cast<std::int32_t>(rate / 1000.0f)) & ~7u);

    const std::uint32_t size = load_u32(rdram, 0x800E5C8Cu);
    store_u32(rdram, library_area, allocate(rdram, ctx, heap_long_lived, size));
    store_u32(rdram, library_heap, allocate(rdram, ctx, heap_long_lived, 16));
    // 36 bytes hold the fields written below, the last being the word at 0x20.
    store_u32(rdram, synth_config, allocate(rdram, ctx, heap_long_lived, 36));
    const std::uint32_t area = load_u32(rdram, library_area), heap = load_u32(rdram, library_heap);
    const std::uint32_t config = load_u32(rdram, synth_config);
    if (area != 0 && heap != 0 && config != 0) {
        call_game(rdram, ctx, func_80016220, area, 0, size);
        call_game(rdram, ctx, func_80004AC0, heap, area, size);
        const std::uint32_t effect = load_u32(rdram, 0x800E5CBCu) & 0xFF;
        store_u32(rdram, config + 0x00, 0);
        store_u32(rdram, config + 0x04, load_u32(rdram, 0x800E5C90u));
        store_u32(rdram, config + 0x08, load_u32(rdram, 0x800E5C84u));
        store_u32(rdram, config + 0x0C, 0);
        store_u32(rdram, config + 0x10, 0);
        store_u32(rdram, config + 0x14, heap);
        store_u32(rdram, config + 0x18, load_u32(rdram, output_rate));
        quarn::store_u8(rdram, config + 0x1C, static_cast<std::uint8_t>(effect));
        // Only the custom reverb gets a parameter pointer; other effect types get 0.
        store_u32(rdram, config + 0x20, effect == custom_reverb ? load_u32(rdram, effect_parameters) : 0);
        func_800B0650(rdram, ctx);
        // Only bit 0 of the result decides success.
        if (call_game(rdram, ctx, func_800AE4FC, config) & 1) {
            store_u32(rdram, synth_running, 1);
            // The effect type is read back from the config, not taken from the local, so a change
            // made during the start would count.
            if (quarn::load_u8(rdram, config + 0x1C) == custom_reverb)
                call_game(rdram, ctx, func_800AFB28, start_preset);
            return set_result(ctx, 1);
        }
    }
    // Reached when an allocation returned 0 and also when the start routine refused, with the same
    // error for both.
    report(rdram, ctx, error_out_of_memory, text_start_failed);
    // Makes later calls return 0 before they allocate anything again.
    store_u32(rdram, synth_failed, 1);
    set_result(ctx, 0);
}
