// The fog of a sector's fog light: its distance range and the microcode's fog range, checked
// with the port's step that keeps a degenerate range from stopping the game.

#include "game_functions.h"
#include "quarniled/calls.h"
#include "quarniled/fpu.h"
#include "quarniled/globals.h"
#include "quarniled/port_hooks.h"

#include "quarn/rdram.h"

#include <algorithm>
#include <cstdlib>

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr float fog_positions = 1000.0f; // the microcode's fog range runs 0..1000

std::int16_t to_s16(float value) {
    return static_cast<std::int16_t>(std::clamp(to_s32(value, FloatRounding::toward_zero), -32768, 32767));
}

std::uint32_t colour_byte(float c) {
    return static_cast<std::uint32_t>(to_s32(std::clamp(c, 0.0f, 1.0f) * 255.0f, FloatRounding::toward_zero));
}

} // namespace

// func_8009138C: sets the fog from a fog light. The sector drawing passes a0 = the light, f12 =
// its +0x28, f14 = its inner radius (+0x24), a2 = its +0x6C, a3 = its outer radius (+0x20, float
// bits), stack +0x10 = the far distance (50000.0), stack +0x14 = its colour (four floats 0..1).
//
// What the two ranges are is decided here from those arguments: (f20, f22) is the fog's
// distance range, inner to outer radius, each limited to 0..far; (f24, f26) is that range on the
// microcode's fog positions, 1000 x distance / far. Both are made non-empty by the port's step
// and then checked as the game checks them (an empty range is the game's fatal stop). The fog
// factor of the positions [lo, hi] is the microcode's: scale 128000 / (hi - lo) and offset
// (500 - lo) x 256 / (hi - lo), limited to 16 bits (995..1000 gives 0x6400, 0x9D00, the
// default of the frame's opening commands); the fog colour is the light's colour with alpha
// 255. The fog switch is the caller's. f12 and a2 are not part of the fog this draws.
// f20..f26 are callee-saved registers: they are restored before returning.
extern "C" void func_8009138C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float inner = quarn::fpr_f32(ctx, 14), outer = float_arg(ctx, 3);
    const float far = stack_float_arg(rdram, ctx, 4);
    const std::uint32_t colour = stack_arg(rdram, ctx, 5);
    const float saved[4] = {quarn::fpr_f32(ctx, 20), quarn::fpr_f32(ctx, 22), quarn::fpr_f32(ctx, 24),
                            quarn::fpr_f32(ctx, 26)};

    const float start = std::clamp(inner, 0.0f, far), end = std::clamp(outer, 0.0f, far);
    quarn::set_fpr_f32(ctx, 20, start);
    quarn::set_fpr_f32(ctx, 22, end);
    quarn::set_fpr_f32(ctx, 24, far > 0.0f ? fog_positions * start / far : 0.0f);
    quarn::set_fpr_f32(ctx, 26, far > 0.0f ? fog_positions * end / far : 0.0f);
    quarniled::port::fix_degenerate_ranges(rdram, ctx);
    if (!(quarn::fpr_f32(ctx, 20) < quarn::fpr_f32(ctx, 22)) || !(quarn::fpr_f32(ctx, 24) < quarn::fpr_f32(ctx, 26))) {
        func_8008F86C(rdram, ctx);
        std::abort();
    }

    const float lo = quarn::fpr_f32(ctx, 24), span = quarn::fpr_f32(ctx, 26) - lo;
    quarn::store_u16(rdram, fog_scale, static_cast<std::uint16_t>(to_s16(128000.0f / span)));
    quarn::store_u16(rdram, fog_offset, static_cast<std::uint16_t>(to_s16((500.0f - lo) * 256.0f / span)));
    quarn::store_u32(rdram, fog_colour_word,
                     colour_byte(quarn::load_f32(rdram, colour)) << 24 |
                         colour_byte(quarn::load_f32(rdram, colour + 4)) << 16 |
                         colour_byte(quarn::load_f32(rdram, colour + 8)) << 8 | 0xFF);
    for (int i = 0; i < 4; ++i) quarn::set_fpr_f32(ctx, 20 + 2 * i, saved[i]);
}
