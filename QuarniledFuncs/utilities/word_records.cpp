// Two small records of words, a quadruple (16 bytes) and a pair (8 bytes), taken from the current
// heap of the engine's allocator, with their accessors.

#include "engine.h"

using namespace quarniled::engine;

namespace {

// A zeroed record of `size` bytes from the current heap, or 0 when the heap is full.
void new_record(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    set_arg(ctx, 0, size);
    func_8008AD94(rdram, ctx);
    const std::uint32_t record = result(ctx);
    if (record == 0) return;
    for (std::uint32_t offset = 0; offset < size; offset += 4) quarn::store_u32(rdram, record + offset, 0);
}

void get_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    set_result(ctx, quarn::load_u32(rdram, arg(ctx, 0) + offset));
}
void set_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    quarn::store_u32(rdram, arg(ctx, 0) + offset, arg(ctx, 1));
}

} // namespace

// New quadruple (v0, 0 when the heap is full).
void func_800853E0_body(std::uint8_t* rdram, CpuContext* ctx) { new_record(rdram, ctx, 16); }

void func_8008540C_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, 0x4); }
void func_80085414_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, 0x8); }
void func_8008541C_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, 0xC); }

// Word of quadruple a1 chosen by the low byte of a0: 0 → +0x4, 1 → +0x0, 2 → +0x8, 3 → +0xC; any
// other selector gives 0. Callers rely on this order.
void func_80085424_body(std::uint8_t* rdram, CpuContext* ctx) {
    static constexpr std::uint32_t offsets[] = {0x4, 0x0, 0x8, 0xC};
    const std::uint8_t selector = static_cast<std::uint8_t>(arg(ctx, 0));
    if (selector > 3) return set_result(ctx, 0);
    set_result(ctx, quarn::load_u32(rdram, arg(ctx, 1) + offsets[selector]));
}

void func_80085498_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 0x0); }
void func_80085488_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 0x4); }
void func_80085490_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 0x8); }
void func_800854A0_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 0xC); }

// New pair (v0, 0 when the heap is full).
void func_800854C0_body(std::uint8_t* rdram, CpuContext* ctx) { new_record(rdram, ctx, 8); }

void func_800854E4_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, 0x0); }
void func_800854EC_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, 0x4); }

// Called once by the engine's initialisation; does nothing.
void func_800854B0_body(std::uint8_t*, CpuContext*) {}
