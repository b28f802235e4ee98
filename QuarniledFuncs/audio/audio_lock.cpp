// The audio lock: one recursive lock over the sound manager, made of three one-message queues.
// The token queue holds its message while nobody owns the lock; the held queue holds one while
// somebody does. The owner's thread id and a depth make re-entry free of queue operations.

#include "audio.h"

using namespace quarniled::audio;

namespace {

constexpr std::uint32_t lock_word = 0x800CA190u;
constexpr std::uint32_t lock_size = 100;
constexpr std::uint32_t owner = 0x00, depth = 0x04;
constexpr std::uint32_t spare_queue = 0x08, spare_buffer = 0x20;
constexpr std::uint32_t token_queue = 0x24, token_buffer = 0x3C;
constexpr std::uint32_t held_queue = 0x44, held_buffer = 0x5C;
constexpr std::uint32_t no_owner = 0xFFFFFFFFu;
constexpr std::uint32_t text_lock_module = 0x800CD550u;

void take(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t l) {
    if (thread_id(rdram, ctx) == quarn::load_u32(rdram, l + owner)) {
        quarn::store_u32(rdram, l + depth, quarn::load_u32(rdram, l + depth) + 1);
        return;
    }
    receive_message(rdram, ctx, l + token_queue, 0, block);
    quarn::store_u32(rdram, l + owner, thread_id(rdram, ctx));
    quarn::store_u32(rdram, l + depth, quarn::load_u32(rdram, l + depth) + 1);
    send_message(rdram, ctx, l + held_queue, 0, block);
}

void give_back(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t l) {
    const std::uint32_t d = quarn::load_u32(rdram, l + depth);
    if (d != 1) {
        quarn::store_u32(rdram, l + depth, d - 1);
        return;
    }
    quarn::store_u32(rdram, l + depth, 0);
    quarn::store_u32(rdram, l + owner, no_owner);
    receive_message(rdram, ctx, l + held_queue, 0, block);
    send_message(rdram, ctx, l + token_queue, 0, block);
}

} // namespace

// Create: v0 = a new lock owned once by the caller, or 0 when no memory was left.
void func_800B3F00_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t l = allocate(rdram, ctx, heap_long_lived, lock_size);
    if (l == 0) return set_result(ctx, 0);
    quarn::store_u32(rdram, l + owner, no_owner);
    quarn::store_u32(rdram, l + depth, 0);
    create_queue(rdram, ctx, l + token_queue, l + token_buffer, 1);
    send_message(rdram, ctx, l + token_queue, 0, block);
    create_queue(rdram, ctx, l + held_queue, l + held_buffer, 1);
    create_queue(rdram, ctx, l + spare_queue, l + spare_buffer, 1);
    send_message(rdram, ctx, l + spare_queue, 0, block);
    take(rdram, ctx, l);
    set_result(ctx, l);
}

// Take: a0 = lock.
void func_800B3FB0_body(std::uint8_t* rdram, CpuContext* ctx) { take(rdram, ctx, arg(ctx, 0)); }

// Release: a0 = lock.
void func_800B4028_body(std::uint8_t* rdram, CpuContext* ctx) { give_back(rdram, ctx, arg(ctx, 0)); }

// The audio start's step: makes the lock (taken by the starting thread) and keeps its address.
void func_800B2650_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_800B3F00(rdram, ctx);
    const std::uint32_t l = result(ctx);
    quarn::store_u32(rdram, lock_word, l);
    if (l == 0) report(rdram, ctx, error_out_of_memory, text_lock_module);
}

// Take and release the audio lock; nothing to do while there is none.
void func_800B2688_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t l = quarn::load_u32(rdram, lock_word);
    if (l != 0) take(rdram, ctx, l);
}
void func_800B26B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t l = quarn::load_u32(rdram, lock_word);
    if (l != 0) give_back(rdram, ctx, l);
}
