// The working block of a behaviour runner: whether the runner is inside an action it must resume,
// at which nesting level and from which node, with the two interpreter bytes saved for the resume.
// Every routine takes the runner, never the block.

#include "interpreter.h"

using namespace quarniled::script;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;
using quarn::store_u8;

namespace {

constexpr std::uint32_t resume_node = 0x48, active = 0x4C, level = 0x4D;
constexpr std::uint32_t scratch_size = 0x48;

std::uint32_t block_of(const std::uint8_t* rdram, std::uint32_t r) { return load_u32(rdram, r + runner::work_block); }

// The one setter. The scratch area is cleared on every change; the saved bytes are taken fresh.
void set_state(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t r, std::uint32_t lvl, std::uint32_t node,
               std::uint32_t on) {
    const std::uint32_t block = block_of(rdram, r);
    store_u8(rdram, block + work::saved_pass_once, load_u8(rdram, pass_once));
    store_u8(rdram, block + level, static_cast<std::uint8_t>(lvl));
    store_u32(rdram, block + resume_node, node);
    store_u8(rdram, block + active, static_cast<std::uint8_t>(on));
    store_u8(rdram, block + work::saved_pending, load_u8(rdram, pending_flags));
    quarniled::engine::zero_bytes(rdram, ctx, block, scratch_size);
}

void stop(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t r) { set_state(rdram, ctx, r, 0, 0, 0); }

} // namespace

void func_80060FA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_state(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}

// Activates an idle block; an active one keeps its state (the first activation wins).
void func_80060FF0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    if (load_u8(rdram, block_of(rdram, r) + active) == 0) set_state(rdram, ctx, r, arg(ctx, 1), arg(ctx, 2), 1);
}

void func_8006101C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    if (load_u8(rdram, block_of(rdram, r) + active) != 0) stop(rdram, ctx, r);
}

// Stops a block activated deeper than `level`.
void func_8006104C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), block = block_of(rdram, r);
    if (block != 0 && load_u8(rdram, block + active) != 0 && load_u8(rdram, block + level) > (arg(ctx, 1) & 0xFF))
        stop(rdram, ctx, r);
}

void func_80061094_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), block = block_of(rdram, r);
    if (block != 0 && load_u8(rdram, block + active) != 0 && load_u8(rdram, block + level) == 0) stop(rdram, ctx, r);
}

void func_800610D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    if (block_of(rdram, r) != 0) stop(rdram, ctx, r);
}

// 0 only for a block active (exactly 1) at `level`.
void func_80060F20_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t block = block_of(rdram, arg(ctx, 0));
    const bool held =
        block != 0 && load_u8(rdram, block + active) == 1 && load_u8(rdram, block + level) == (arg(ctx, 1) & 0xFF);
    set_result(ctx, held ? 0 : 1);
}

// 0 only for a block active (exactly 1) at `level` that resumes at `node`.
void func_80060F50_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t block = block_of(rdram, arg(ctx, 0));
    const bool held = block != 0 && load_u8(rdram, block + active) == 1 &&
                      load_u8(rdram, block + level) == (arg(ctx, 1) & 0xFF) &&
                      load_u32(rdram, block + resume_node) == arg(ctx, 2);
    set_result(ctx, held ? 0 : 1);
}

void func_80060F8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t block = block_of(rdram, arg(ctx, 0));
    set_result(ctx, block == 0 || load_u8(rdram, block + active) != 0 ? 1 : 0);
}

// Puts the saved interpreter bytes back and answers the resume node.
void func_80061104_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t block = block_of(rdram, arg(ctx, 0));
    store_u8(rdram, pass_once, load_u8(rdram, block + work::saved_pass_once));
    store_u8(rdram, pending_flags, load_u8(rdram, block + work::saved_pending));
    set_result(ctx, load_u32(rdram, block + resume_node));
}
