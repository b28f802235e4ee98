// The synthesizer's sample DMA callback: a cache of fixed-size buffers filled from the cartridge,
// kept in a list sorted by cartridge address, reused while the same bytes are asked for and put
// back on the free list once they have gone unused for a few audio frames.

#include "audio.h"
#include "frames.h"

using namespace quarniled::audio;
using namespace quarniled::audio::frames;
using quarn::load_u32;
using quarn::store_u32;

namespace {

constexpr std::uint32_t io_message_size = 24;

} // namespace

// DMA-new: a0 = address of the synthesizer's state word. The first call takes over the chain the
// start built as the free list; every call stores the state and returns the DMA callback.
void func_800AF120_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (quarn::load_u8(rdram, dma_state + dma_initialised) == 0) {
        set(rdram, dma_state + dma_free, dma_buffers);
        set(rdram, dma_state + dma_used, 0);
        quarn::store_u8(rdram, dma_state + dma_initialised, 1);
    }
    set(rdram, arg(ctx, 0), dma_state);
    set_result(ctx, 0x800AEF7Cu);
}

// DMA callback: a0 cartridge address, a1 length, a2 state; v0 = physical address of those bytes.
void func_800AEF7C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0), length = arg(ctx, 1);
    const std::uint32_t size = word(rdram, config_dma_buffer_size), now = word(rdram, frame_counter);
    std::uint32_t last = 0;
    for (std::uint32_t b = word(rdram, dma_state + dma_used); b != 0; b = word(rdram, b + dma_next)) {
        const std::uint32_t start = word(rdram, b + dma_cart);
        if (start > address) break;
        last = b;
        if (address + length <= start + size) {
            set(rdram, b + dma_used_at, now);
            set_result(ctx, to_physical(rdram, ctx, word(rdram, b + dma_memory) + address - start));
            return;
        }
    }
    const std::uint32_t b = word(rdram, dma_state + dma_free);
    if (b == 0) {
        // No buffer left: the synthesizer is pointed at the first used record, as the game does.
        set_result(ctx, to_physical(rdram, ctx, word(rdram, dma_state + dma_used)));
        return;
    }
    set(rdram, dma_state + dma_free, word(rdram, b + dma_next));
    call_game(rdram, ctx, func_80004A8C, b);
    set(rdram, b + dma_next, 0);
    set(rdram, b + dma_previous, 0);
    if (last != 0) {
        link_after(rdram, ctx, b, last);
    } else {
        const std::uint32_t head = word(rdram, dma_state + dma_used);
        if (head != 0) {
            set(rdram, b + dma_next, head);
            set(rdram, head + dma_previous, b);
        }
        set(rdram, dma_state + dma_used, b);
    }
    const std::uint32_t delta = address & 1, start = address - delta;
    set(rdram, b + dma_cart, start);
    set(rdram, b + dma_used_at, now);
    const std::uint32_t started = word(rdram, dmas_started);
    {
        StackFrame frame(rdram, ctx, 0x20);
        frame.set_stack_arg(4, word(rdram, b + dma_memory));
        frame.set_stack_arg(5, size);
        frame.set_stack_arg(6, dma_queue);
        call_game(rdram, ctx, func_8000BB80, dma_messages + io_message_size * started, 0, 0, start);
    }
    set(rdram, dmas_started, started + 1);
    set_result(ctx, to_physical(rdram, ctx, word(rdram, b + dma_memory)) + delta);
}

// Housekeeping before a buffer's lists are written: the completions are taken, buffers unused for
// longer than the lag plus three frame counts go back to the free list, the count moves on.
void func_800AF15C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t started = word(rdram, dmas_started);
    for (std::uint32_t i = 0; i < started; ++i) receive_message(rdram, ctx, dma_queue, 0, no_block);
    const std::uint32_t now = word(rdram, frame_counter), lag = word(rdram, config_dma_lag);
    std::uint32_t b = word(rdram, dma_state + dma_used);
    while (b != 0) {
        const std::uint32_t following = word(rdram, b + dma_next);
        if (word(rdram, b + dma_used_at) + lag + 3 < now) {
            if (word(rdram, dma_state + dma_used) == b) set(rdram, dma_state + dma_used, following);
            call_game(rdram, ctx, func_80004A8C, b);
            set(rdram, b + dma_next, 0);
            set(rdram, b + dma_previous, 0);
            const std::uint32_t free = word(rdram, dma_state + dma_free);
            if (free == 0) {
                set(rdram, dma_state + dma_free, b);
            } else {
                link_after(rdram, ctx, b, free);
            }
        }
        b = following;
    }
    set(rdram, dmas_started, 0);
    set(rdram, frame_counter, now + 1);
}
