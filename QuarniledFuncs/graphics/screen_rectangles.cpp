// The per-draw set-up of screen-space rectangles: the render-mode block of the draw kind, the
// primitive depth and fog colours, the texture load, the rectangle itself and the closing block
// that puts the list back into its default state.

#include "rectangle.h"

#include "quarniled/globals.h"
#include "quarniled/port_hooks.h"

#include <algorithm>

using namespace quarniled::graphics;
namespace rc = quarniled::graphics::rectangle;
namespace tx = quarniled::graphics::texture;

namespace {

using quarniled::FloatRounding;
using quarniled::to_s32;
using namespace quarniled::globals;

// Appends the display-list commands of one screen rectangle through a ListWriter, whose advanced
// pointer becomes the result. The main function settles the flags from global switches, loads the
// texture where needed, sends depth and fog, picks the block of the draw kind, then writes the
// rectangle and closes. Every early exit hands back the pointer as far as it got, so commands
// already appended stay in the list. The drawing level and the remembered kind-9 colour live in
// RDRAM and carry over from one call to the next.
constexpr std::uint32_t fixed_fog_rgb = 0x800F5C28;
// A nonzero force or invalid byte defeats the colour comparison; remembered starts four bytes, the
// three colour bytes followed by the level.
constexpr std::uint32_t kind9_force = 0x800C8E65, kind9_invalid = 0x800C9361, kind9_remembered = 0x800CF2D0;

std::uint32_t u32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
std::uint8_t u8(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u8(rdram, a); }

// The block of kinds 4, 8 and 9 (and 3 below level 254): plain, fogged or primitive depth.
std::uint32_t by_depth(std::uint32_t flags, std::uint32_t plain, std::uint32_t fogged, std::uint32_t depth) {
    // Fog wins when both bits are set, so the depth block comes back only for primitive depth
    // alone.
    if ((flags & (rc::draw_prim_depth | rc::draw_fog)) == 0) return plain;
    return (flags & rc::draw_fog) != 0 ? fogged : depth;
}

// The kind-9 environment colour, emitted before its block; a remembered colour skips repeats.
void emit_kind9_colour(std::uint8_t* rdram, ListWriter& out) {
    const std::uint32_t level = quarn::load_u16(rdram, drawing_level);
    // Red, green, blue, then the level as alpha: bytes 0x10, 0x20, 0x30 with level 0x80 give
    // 0x10203080.
    const std::uint32_t word = static_cast<std::uint32_t>(u8(rdram, kind9_colour)) << 24 |
                               static_cast<std::uint32_t>(u8(rdram, kind9_colour + 1)) << 16 |
                               static_cast<std::uint32_t>(u8(rdram, kind9_colour + 2)) << 8 | (level & 0xFF);
    // With the memo byte zero the remembered colour is neither consulted nor updated, and an
    // enabled colour goes out on each call.
    if (u8(rdram, kind9_memo) == 0) {
        if (u8(rdram, kind9_enabled) != 0) out.environment(word);
        return;
    }
    // Marking the memory invalid makes the next enabled call send its colour even if the bytes
    // still match.
    if (u8(rdram, kind9_enabled) == 0) {
        quarn::store_u8(rdram, kind9_invalid, 1);
        return;
    }
    const bool same = u8(rdram, kind9_force) == 0 && u8(rdram, kind9_invalid) == 0 &&
                      u8(rdram, kind9_remembered) == u8(rdram, kind9_colour) &&
                      u8(rdram, kind9_remembered + 1) == u8(rdram, kind9_colour + 1) &&
                      u8(rdram, kind9_remembered + 2) == u8(rdram, kind9_colour + 2) &&
                      u8(rdram, kind9_remembered + 3) == level;
    if (same) return;
    // The force byte is left alone here, so it goes on defeating the comparison for as long as it
    // is set.
    quarn::store_u8(rdram, kind9_invalid, 0);
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_u8(rdram, kind9_remembered + i, u8(rdram, kind9_colour + i));
    quarn::store_u8(rdram, kind9_remembered + 3, static_cast<std::uint8_t>(level));
    out.environment(word);
}

void append_rectangle(std::uint8_t* rdram, ListWriter& out, std::uint32_t record, bool copy_mode) {
    auto field = [&](std::uint32_t o) { return u32(rdram, record + o); };
    // The x1/y1 corner comes first, x0/y0 second. Masking cuts rather than clamps, so coordinates
    // must already fit 12 bits.
    out(0xE4000000 | (field(rc::x1) & 0xFFF) << 12 | (field(rc::y1) & 0xFFF),
        (field(rc::x0) & 0xFFF) << 12 | (field(rc::y0) & 0xFFF));
    out(0xB4000000, (field(rc::s) & 0xFFFF) << 16 | (field(rc::t) & 0xFFFF));
    // The RDP's copy mode handles four pixels a cycle, hence the fixed steps: 0x1000 is 4.0 and
    // 0x0400 is 1.0 with ten fraction bits.
    out(0xB3000000, copy_mode ? 0x10000400 : (field(rc::dsdx) & 0xFFFF) << 16 | (field(rc::dtdy) & 0xFFFF));
}

} // namespace

// a0 = write pointer, a1 = TexRectRecord, a2 = the kind's parameter (material, colour or block
// selector), a3 = passed to the loader; stack +0x10 draw flags, +0x14 options. v0 = the pointer
// after the last command appended. Callers check for room.
void func_8009784C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 1), parameter = arg(ctx, 2), loader_a2 = arg(ctx, 3);
    std::uint32_t flags = stack_arg(rdram, ctx, 4);
    const std::uint32_t options = stack_arg(rdram, ctx, 5);
    ListWriter out{rdram, arg(ctx, 0)};
    auto finish = [&] { set_result(ctx, out.p); };

    if (u8(rdram, rc::to_reverse) != 0) return finish();
    // The stored 255 is not put back in this function; the level reads further down see it, which
    // sends kind 3 to its full-level blocks.
    if ((options & rc::draw_opt_full_level) != 0) quarn::store_u16(rdram, drawing_level, 255);
    if ((flags & rc::draw_fixed_fog) == 0 && u32(rdram, fog_switch) != 0) flags |= rc::draw_fog;
    if (u8(rdram, rc::force_no_reset) != 0) flags |= rc::draw_no_reset;
    // The widths differ on purpose of use: a bit among 8 to 15 leaves k8 alone but takes kind past
    // 11, which ends the call before the rectangle.
    const std::uint32_t k8 = flags & 0xFF, kind = flags & 0xFFFF;
    const bool keep = (flags & rc::draw_keep_mode) != 0;

    // Texture and opening block; the whole flags word is compared with 7 and 11 here.
    if (flags == 7 || parameter != 0) {
        if (!keep) {
            if (k8 != 7 && k8 != 11 && (flags & rc::draw_texture_loaded) == 0) {
                StackFrame frame(rdram, ctx, 0x28);
                frame.set_stack_arg(4, 0);
                frame.set_stack_arg(5, 1);
                frame.set_stack_arg(6, u8(rdram, rc::list_selector));
                frame.set_stack_arg(7, 1);
                // The loader returns the write pointer it reached, which must replace out.p before
                // anything more is appended.
                out.p = call(rdram, ctx, func_8009CEDC, out.p, parameter, loader_a2, 0);
            }
            out.call_block(rc::opening_block);
        }
    } else if (flags == 11) {
        // Reached only with a zero parameter; draw_keep_mode does not hold this block back.
        out.call_block(rc::opening_block);
    } else {
        return finish();
    }

    // Depth and fog.
    const float z = quarn::load_f32(rdram, record + rc::z);
    if ((flags & (rc::draw_prim_depth | rc::draw_fog | rc::draw_fixed_fog)) != 0) {
        if ((flags & rc::draw_fixed_fog) == 0) {
            // The depth fills the upper half of the word: z = 1000.9 is cut to 1000 and sent as
            // 0x03E80000.
            out(0xEE000000, static_cast<std::uint32_t>(to_s32(z, FloatRounding::toward_zero)) << 16);
        } else {
            std::uint32_t rgba = u8(rdram, fixed_fog_alpha);
            for (std::uint32_t i = 0; i < 3; ++i) {
                const std::int32_t c =
                    to_s32(quarn::load_f32(rdram, fixed_fog_rgb + 4 * i), FloatRounding::toward_zero);
                rgba |= (static_cast<std::uint32_t>(c) & 0xFF) << (24 - 8 * i);
            }
            out(0xF8000000, rgba);
        }
        if ((flags & rc::draw_fog) != 0) {
            // With z = 16384, scale 200 and offset 10 the alpha is 0.5 * 200 + 10 = 110. Clamping
            // before the conversion keeps it within the low byte, clear of the colour.
            const float alpha = z / 32768.0f * static_cast<float>(load_s16(rdram, tx::fog_scale)) +
                                static_cast<float>(load_s16(rdram, tx::fog_offset));
            const std::int32_t a = to_s32(std::clamp(alpha, 0.0f, 255.0f), FloatRounding::toward_zero);
            out(0xF8000000, (u32(rdram, fog_colour_word) & 0xFFFFFF00) | static_cast<std::uint32_t>(a));
        }
    }

    // Kind.
    if (kind == 0 || kind > 11) return finish();
    const std::uint32_t level = quarn::load_u16(rdram, drawing_level);
    const bool depth = (flags & rc::draw_prim_depth) != 0, fog = (flags & rc::draw_fog) != 0,
               fixed = (flags & rc::draw_fixed_fog) != 0;
    // Keeping the mode drops the block but not the environment colour. Kind 3 from level 254 up,
    // and kinds 10 and 11, call their blocks directly and ignore it.
    auto block_unless_keep = [&](std::uint32_t block) {
        if (!keep) out.call_block(block);
    };
    switch (kind) {
    case 1: block_unless_keep(0x800C8EC0); break;
    // Depth is tested before fog here, the reverse of by_depth.
    case 2: block_unless_keep(depth ? 0x800C8F18 : fog ? 0x800C8F48 : fixed ? 0x800C8F78 : 0x800C8EE8); break;
    case 3:
        if (level >= 254) {
            out.call_block(by_depth(flags, 0x800C9138, 0x800C90C8, 0x800C9100));
            break;
        }
        [[fallthrough]];
    case 8:
        block_unless_keep(by_depth(flags, 0x800C91D0, 0x800C9170, 0x800C91A0));
        out.environment(level);
        break;
    case 4:
        block_unless_keep(by_depth(flags, 0x800C9008, 0x800C8FA8, 0x800C8FD8));
        out.environment(level);
        break;
    case 5:
        block_unless_keep(depth ? 0x800C9200 : 0x800C9230);
        out.environment(level);
        break;
    // Kind 6 is set-up only: no rectangle is written and the closing block is not called.
    case 6: return finish();
    case 7:
        block_unless_keep(0x800C9258);
        out.environment(parameter);
        break;
    case 9:
        emit_kind9_colour(rdram, out);
        block_unless_keep(by_depth(flags, 0x800C9098, 0x800C9038, 0x800C9068));
        break;
    case 10:
        out.call_block(0x800C91D0);
        out.environment(level);
        break;
    case 11: out.call_block(parameter == 1 ? 0x800C92B0 : 0x800C9288); break;
    }

    // Rectangle: every kind but the copy-mode one goes past the port's widening hook first.
    if (kind != 1) {
        // Must stay ahead of append_rectangle, which reads the record's fields afresh.
        quarniled::port::fit_rectangle(rdram, record, out.p);
    }
    append_rectangle(rdram, out, record, kind == 1);

    // Close.
    out(gdl_pipesync, 0);
    if ((flags & rc::draw_no_reset) == 0) {
        out.call_block(rc::closing_block);
        // The cache of the selected list is refilled from the template to agree with the defaults
        // the closing block has just set; skipping one without the other would make them differ.
        copy_bytes(rdram, tx::cache_of(u8(rdram, rc::list_selector) != 0 ? 1 : 0), state_template, tx::cache_size);
    }
    finish();
}
