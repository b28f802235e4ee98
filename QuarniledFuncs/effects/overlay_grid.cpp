// The overlay sprite grid drawn before the effects overlays' screen quads (six columns by three
// rows over the game's overlay rectangle), and four one-line helpers.

#include "particles.h"
#include "quarniled/globals.h"

using namespace quarniled::effects::particles;
using namespace quarniled::globals;

namespace {

inline constexpr std::uint32_t rectangle = 0x800EFF10u;

} // namespace

// Draws the sprite grid in context a0.
void func_800C22BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (quarn::load_u8(rdram, world_frozen) != 0) return;
    const std::uint32_t context = arg(ctx, 0);
    const float left = quarn::load_f32(rdram, rectangle), top = quarn::load_f32(rdram, rectangle + 4);
    const float right = quarn::load_f32(rdram, rectangle + 8), bottom = quarn::load_f32(rdram, rectangle + 12);
    const float w = (right - left) / 6.0f, h = (bottom - top) / 3.0f;
    const bool second = quarn::load_u32(rdram, frame_width) == 300;
    const float s = w + (second ? -0.6f : -0.8f), t = h + (second ? -0.8f : -0.9f);
    const float sw = w + (second ? 0.14f : -0.18f), sh = h + (second ? 0.1f : -0.22f);
    quarn::set_fpr_f32(ctx, 12, quarn::load_f32(rdram, grid_level));
    func_800918BC(rdram, ctx);
    for (std::uint32_t c = 0; c < 6; ++c) {
        for (std::uint32_t r = 0; r < 3; ++r) {
            const float x = left + static_cast<float>(c) * s, y = top + static_cast<float>(r) * t;
            StackFrame frame(rdram, ctx, 0x20);
            set_arg(ctx, 0, context);
            set_float_arg(ctx, 1, x);
            set_float_arg(ctx, 2, y);
            set_float_arg(ctx, 3, x + sw);
            frame.set_stack_float_arg(4, y + sh);
            frame.set_stack_arg(5, quarn::load_u32(rdram, sprite_table + 4 * (3 * c + r)));
            func_80096EAC(rdram, ctx);
        }
    }
}

// Clears the word at a0.
void func_800C6D60_body(std::uint8_t* rdram, CpuContext* ctx) { quarn::store_u32(rdram, arg(ctx, 0), 0); }

// v0 = 1 when a0 is non-zero.
void func_800C6D68_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 0) != 0 ? 1 : 0); }

// v0 = a zeroed 8-byte block from the general allocator (0 when it has none).
void func_800C6D70_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_arg(ctx, 0, 8);
    func_8008AD94(rdram, ctx);
    const std::uint32_t block = result(ctx);
    if (block != 0) {
        quarn::store_u32(rdram, block, 0);
        quarn::store_u32(rdram, block + 4, 0);
    }
    set_result(ctx, block);
}

// v0 = a0.
void func_800C6D90_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 0)); }
