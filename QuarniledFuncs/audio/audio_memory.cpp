// The audio module's memory and error reports. Every block goes through the engine heap's two
// steps (select a heap for the running thread's allocation slot, then allocate through the slot);
// success is judged by the engine's own error record under key 0, which becomes audio error 8.
// Audio errors are recorded under the running thread's priority and cleared again at once, so a
// report leaves nothing in the engine's table.

#include "audio.h"

using namespace quarniled::audio;

namespace {

constexpr std::uint32_t detail_none = 0xFFFFFFFFu;

// The slot of the running thread, with (audio module, heap) selected for it.
std::uint32_t select_heap(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t heap) {
    const std::uint32_t id = thread_id(rdram, ctx);
    const std::uint32_t slot = call_game(rdram, ctx, func_800A5238, id, 0);
    call_game(rdram, ctx, func_800A5304, audio_module(rdram), heap & 0xFF, slot);
    return slot;
}

// True when the engine recorded a failure under key 0; the record is cleared and error 8 reported.
bool engine_failed(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t code = call_game(rdram, ctx, func_800829BC, quarn::load_u8(rdram, memory_module), 0);
    if (code == 0) return false;
    call_game(rdram, ctx, func_80082B24, 0);
    report(rdram, ctx, error_out_of_memory, text_out_of_memory);
    return true;
}

// A block of the linear heap 2 (resource blocks, bank files, sequence headers, the resource
// tables) is not handed to the engine's free: the engine answers a free into a linear heap with
// its fatal error 28, which would stop the game at the first sound resource release. The block
// stays in place until the heap is reset, which is all a linear heap can give back.
void release_through(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t heap, std::uint32_t address) {
    func_800BA0E0(rdram, ctx);
    const std::uint32_t slot = select_heap(rdram, ctx, heap);
    call_game(rdram, ctx, func_800A5100, address);
    if (!linear_heap(heap)) call_game(rdram, ctx, func_800A451C, address, slot);
    engine_failed(rdram, ctx);
    func_800BA0E0(rdram, ctx);
}

} // namespace

// Allocation: a0 = heap index (byte), a1 = size; v0 = zero-filled block or 0.
void func_800BA26C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t heap = arg(ctx, 0) & 0xFF, size = arg(ctx, 1);
    func_800BA0E0(rdram, ctx);
    const std::uint32_t slot = select_heap(rdram, ctx, heap);
    std::uint32_t block = call_game(rdram, ctx, func_800A4174, size, slot);
    if (engine_failed(rdram, ctx)) {
        block = 0;
    } else if (block != 0) {
        call_game(rdram, ctx, func_80016220, block, 0, size);
    }
    func_800BA0E0(rdram, ctx);
    set_result(ctx, block);
}

// Reallocation: a0 = heap, a1 = live block, a2 = new size; v0 = what the engine returned.
void func_800BA32C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t heap = arg(ctx, 0) & 0xFF, address = arg(ctx, 1), size = arg(ctx, 2);
    func_800BA0E0(rdram, ctx);
    const std::uint32_t slot = select_heap(rdram, ctx, heap);
    const std::uint32_t moved = call_game(rdram, ctx, func_800A46F0, address, size, slot);
    engine_failed(rdram, ctx);
    func_800BA0E0(rdram, ctx);
    set_result(ctx, moved);
}

// Release: a0 = heap, a1 = block.
void func_800BA484_body(std::uint8_t* rdram, CpuContext* ctx) {
    release_through(rdram, ctx, arg(ctx, 0) & 0xFF, arg(ctx, 1));
}

// Release without a heap index: a0 = block. The heap is the audio heap that holds the block, as
// the engine's address lookup names it. A block that lies in no audio heap is not handed to the
// engine (which would stop the game for want of a heap): it is reported as error 8 and kept.
void func_800BA3E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t handle_at = frame.at(0x10), base_at = frame.at(0x14);
    quarn::store_u16(rdram, handle_at, 0xFFFF);
    call_game(rdram, ctx, func_800A5110, address, handle_at, base_at);
    const std::uint32_t handle = quarn::load_u16(rdram, handle_at);
    if (handle == 0xFFFF || (handle >> 8) != audio_module(rdram)) {
        report(rdram, ctx, error_out_of_memory, text_out_of_memory);
        return;
    }
    release_through(rdram, ctx, handle & 0xFF, address);
}

// Audio error report: a0 = code (16 bits), a1 = message address.
void func_800B9F90_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t code = arg(ctx, 0) & 0xFFFF, message = arg(ctx, 1);
    const std::uint32_t detail_byte = code <= 16 ? 0xFF : 0;
    {
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t key = thread_priority(rdram, ctx);
        frame.set_stack_arg(4, detail_byte);
        frame.set_stack_arg(5, message);
        call_game(rdram, ctx, func_800BA05C, key, code, detail_none, detail_byte);
    }
    call_game(rdram, ctx, func_800829BC, audio_module(rdram), thread_priority(rdram, ctx));
    call_game(rdram, ctx, func_80082B24, thread_priority(rdram, ctx));
}

// The same report with the code cut to 16 bits by the caller's side.
void func_800BA00C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_arg(ctx, 0, arg(ctx, 0) & 0xFFFF);
    func_800B9F90(rdram, ctx);
}

// Hands one error to the engine reporter with the audio module's threshold: a0 = key, a1 = code,
// a2 = detail word, a3 = detail byte, stack: detail byte, message address.
void func_800BA05C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t key = arg(ctx, 0), code = arg(ctx, 1), detail = arg(ctx, 2), first = arg(ctx, 3) & 0xFF;
    const std::uint32_t second = stack_arg(rdram, ctx, 4) & 0xFF, message = stack_arg(rdram, ctx, 5);
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, detail);
    frame.set_stack_arg(5, first);
    frame.set_stack_arg(6, second);
    frame.set_stack_arg(7, message);
    call_game(rdram, ctx, func_80082C8C, audio_threshold, audio_module(rdram), key, code);
}

// The empty hook around the allocator's calls.
void func_800BA0E0_body(std::uint8_t*, CpuContext*) {}
