// The texture loader: the render state wanted for a material, the texture image (fixed or
// animated), its texture-memory load block (built once a frame, called again by later draws),
// the scrolled tile sizes, and the state commands that differ from what the display list has
// already set, kept in the list's render-state cache.
//
// The wanted state of a material is this port's table, built to the cache's layout:
//   geometry  G_SHADE | G_SHADING_SMOOTH, G_ZBUFFER unless byte 0x800E1110 is set, G_CULL_BACK
//             for cull selector 0 and G_CULL_FRONT otherwise, G_FOG when the fog switch is on
//   cycle     two-cycle for textured or fogged draws, one-cycle otherwise
//   blender   0xC8000000 fogged, 0x0C080000 plain two-cycle, 0 one-cycle
//   render    translucent (drawing level below 251 without options bit 3) 0x1041C8 anti-aliased /
//             0x104240; tinted intensity classes 3 and 4 0x112078 / 0x112230 with z, 0x112048
//             without; opaque 0x442078 / 0x442230 with z, 0x442048 without; anti-aliased modes
//             in exact mode
//   combiner  see the constants below
//   fog       colour word 0x800C8D60 and the factor key, when the fog switch is on
// Page classes of the page cache: 18 for 4-bit texels, 19 for 8-bit, 20 for 16-bit.

#include "texture.h"

#include <algorithm>
#include <cmath>

#include "quarniled/globals.h"

using namespace quarniled::graphics;
namespace tx = quarniled::graphics::texture;

namespace {

using quarniled::FloatRounding;
using quarniled::to_s32;
using namespace quarniled::globals;

constexpr std::uint32_t force_fog_on = 0x800C8D64;
constexpr std::uint32_t texture_clock = 0x800C9434, hold_last = 0x800C9431;
constexpr std::uint32_t animation_start = 0x800F6150, animation_ran = 0x800F5C21;
constexpr std::uint32_t keep_dither = 0x800C8DBB;
constexpr std::uint32_t wrap_s = 0x800E72B4, wrap_t = 0x800EA3F8;

constexpr std::uint32_t combine_shade[2] = {0xFCFFFFFF, 0xFFFE793C};
constexpr std::uint32_t combine_modulate[2] = {0xFC121824, 0xFF33FFFF};
constexpr std::uint32_t combine_intensity[2] = {0xFC30FE61, 0x5FFEFE38};
constexpr std::uint32_t combine_environment_map[2] = {0xFC127E03, 0xFFFFF3F8};

constexpr std::uint32_t g_settimg = 0xFD000000, g_settile = 0xF5000000, g_loadblock = 0xF3000000,
                        g_settilesize = 0xF2000000, g_loadtlut = 0xF0000000, g_loadsync = 0xE6000000,
                        g_tilesync = 0xE8000000, g_dl = 0x06000000, g_dl_branch = 0x06010000;
constexpr std::uint32_t fmt_rgba = 0, fmt_ci = 2, fmt_i = 4, siz_4b = 0, siz_8b = 1, siz_16b = 2;
constexpr std::uint32_t load_tile = 7;

std::uint32_t u32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
void put(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
std::uint8_t u8(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u8(rdram, a); }

// An image's log2 width or height; data that names more than 1024 texels is held to that, the
// most texture memory can take.
std::uint32_t log2_size(const std::uint8_t* rdram, std::uint32_t image, std::uint32_t field) {
    return std::min<std::uint32_t>(u8(rdram, image + field), 10);
}
// Bytes of a 2^ws x 2^ht image of `bits` per texel.
std::uint32_t texel_bytes(std::uint32_t ws, std::uint32_t ht, std::uint32_t bits) {
    return std::max<std::uint32_t>(((1u << (ws + ht)) * bits) / 8, 1);
}

std::uint32_t level(const std::uint8_t* rdram) { return quarn::load_u16(rdram, drawing_level); }

// The environment alpha of tinted formats and untextured materials.
std::uint32_t material_alpha(const std::uint8_t* rdram, std::uint32_t options) {
    if (u8(rdram, tx::level_follows) != 0) return level(rdram) & 0xFF;
    return level(rdram) >= 251 || (options & 8) != 0 ? 255 : level(rdram);
}

struct Wanted {
    bool textured;
    std::uint32_t format_class, image_flags, options, cull;
};

// Fills the wanted state's geometry, cycle, render mode, combiner and fog (table above).
void fill_state(std::uint8_t* rdram, std::uint32_t state, const Wanted& w) {
    const bool fog = u32(rdram, fog_switch) != 0;
    const bool translucent = level(rdram) < 251 && (w.options & 8) == 0;
    const bool z = u8(rdram, tx::no_zbuffer) == 0, aa = u8(rdram, tx::exact_mode) != 0;
    std::uint32_t geometry = tx::g_shade | tx::g_shading_smooth | (w.cull == 0 ? tx::g_cull_back : tx::g_cull_front);
    if (z) geometry |= tx::g_zbuffer;
    if (fog) geometry |= tx::g_fog;
    const bool two_cycle = w.textured || fog;
    std::uint32_t mode;
    if (translucent) {
        mode = aa ? 0x1041C8 : 0x104240;
    } else if (w.textured && (w.format_class == 3 || w.format_class == 4)) {
        mode = !z ? 0x112048 : aa ? 0x112078 : 0x112230;
    } else {
        mode = !z ? 0x442048 : aa ? 0x442078 : 0x442230;
    }
    const std::uint32_t* combine = combine_shade;
    if (w.textured) {
        if ((w.image_flags & 0x9000) == 0x9000) {
            combine = combine_environment_map;
        } else if (w.format_class == 3 || w.format_class == 4 || w.format_class >= 6) {
            combine = combine_intensity;
        } else {
            combine = combine_modulate;
        }
    }
    put(rdram, state + tx::geometry, geometry);
    put(rdram, state + tx::cycle, two_cycle ? 0x100000 : 0);
    put(rdram, state + tx::blender, !two_cycle ? 0 : fog ? 0xC8000000 : 0x0C080000);
    put(rdram, state + tx::render_mode, mode);
    put(rdram, state + tx::combine, combine[0]);
    put(rdram, state + tx::combine + 4, combine[1]);
    if (fog) {
        put(rdram, state + tx::fog_colour, u32(rdram, tx::fog_colour_word));
        put(rdram, state + tx::fog_key, tx::fog_factor(rdram));
    }
}

// The frame of an animation whose running remainder is r, durations scaled by `scale` (1 for
// clock animations): the first frame after which r goes negative, else the last.
std::uint32_t walk_frames(const std::uint8_t* rdram, std::uint32_t durations, std::uint32_t count, std::uint32_t r,
                          float scale, bool scaled) {
    for (std::uint32_t frame = 0; frame + 1 < count; ++frame) {
        const std::uint32_t d = quarn::load_u16(rdram, durations + 2 * frame);
        r -= scaled ? static_cast<std::uint32_t>(to_s32(static_cast<float>(d) * scale, FloatRounding::toward_zero)) : d;
        if (static_cast<std::int16_t>(r & 0xFFFF) < 0) return frame;
    }
    return count - 1;
}

// The image of an animated material, 0 when the animation has no frames.
std::uint32_t animated_image(std::uint8_t* rdram, std::uint32_t anim) {
    const std::uint32_t count = quarn::load_u16(rdram, anim + 0x08), total = quarn::load_u16(rdram, anim + 0x0A);
    if (count == 0) return 0;
    const std::uint32_t durations = u32(rdram, anim + 0x04);
    std::uint32_t frame;
    if (u8(rdram, tx::level_follows) != 0 && u8(rdram, solid_particles) == 0) {
        const float scale = quarn::load_f32(rdram, particle_scale);
        const std::uint32_t n = static_cast<std::uint32_t>(
            std::max(to_s32(static_cast<float>(total) * scale, FloatRounding::toward_zero), 1));
        const std::uint32_t e = u32(rdram, frame_stamp) - u32(rdram, animation_start);
        const bool ran = e >= n;
        quarn::store_u8(rdram, animation_ran, ran ? 1 : 0);
        frame = ran && u8(rdram, hold_last) != 0 ? count - 1 : walk_frames(rdram, durations, count, e % n, scale, true);
    } else {
        quarn::store_u8(rdram, animation_ran, 0);
        if (total == 0) {
            // A frame number past the animation's end shows its last frame.
            frame = std::min<std::uint32_t>(u8(rdram, animation_frame), count - 1);
        } else {
            const std::uint32_t clock =
                static_cast<std::uint32_t>(to_s32(quarn::load_f32(rdram, texture_clock), FloatRounding::toward_zero));
            frame = walk_frames(rdram, durations, count, clock % total, 1.0f, false);
        }
    }
    return u32(rdram, u32(rdram, anim + 0x00) + 4 * frame);
}

float frac(float x) { return x - std::trunc(x); }
std::int32_t scroll(float speed, float clock, std::uint32_t size) {
    return to_s32(frac(speed * clock) * static_cast<float>(size), FloatRounding::toward_zero);
}

struct Corners {
    std::uint32_t uls, ult, lrs, lrt;
};
Corners corners(std::int32_t os, std::int32_t ot, std::uint32_t size_s, std::uint32_t size_t) {
    const std::uint32_t uls = (static_cast<std::uint32_t>(os) & 0xFFFF) + 2,
                        ult = (static_cast<std::uint32_t>(ot) & 0xFFFF) + 2;
    return {uls, ult, uls + size_s - 2, ult + size_t - 2};
}
void tile_size(ListWriter& out, std::uint32_t tile, const Corners& c) {
    out(g_settilesize | (c.uls & 0xFFF) << 12 | (c.ult & 0xFFF), tile << 24 | (c.lrs & 0xFFF) << 12 | (c.lrt & 0xFFF));
}

// ---- the texture-memory load ----

struct Wrap {
    std::uint32_t s, t;
};
// The load block's clamp/mirror/wrap words: wrap before mirror, else clamp.
Wrap load_wrap(std::uint32_t flags) {
    return {(flags & 0x80) != 0   ? 0u
            : (flags & 0x20) != 0 ? 1u
                                  : 2u,
            (flags & 0x40) != 0   ? 0u
            : (flags & 0x10) != 0 ? 1u
                                  : 2u};
}

std::uint32_t words_of(std::uint32_t texels, std::uint32_t siz) {
    if (siz == siz_4b) return std::max<std::uint32_t>(1, texels / 16);
    return std::max<std::uint32_t>(1, texels * (siz == siz_8b ? 1 : 2) / 8);
}
std::uint32_t dxt(std::uint32_t width, std::uint32_t siz) {
    const std::uint32_t w = words_of(width, siz);
    return ((1u << 11) + w - 1) / w;
}
std::uint32_t line_of(std::uint32_t width, std::uint32_t siz) {
    if (siz == siz_4b) return ((width >> 1) + 7) >> 3;
    return (width * (siz == siz_8b ? 1 : 2) + 7) >> 3;
}
std::uint32_t tile_word(std::uint32_t tile, std::uint32_t pal, const Wrap& wrap, std::uint32_t mask_s,
                        std::uint32_t mask_t) {
    return tile << 24 | pal << 20 | wrap.t << 18 | mask_t << 14 | wrap.s << 8 | mask_s << 4;
}

// The block load of texels at `texels` into tmem 0 and the render tiles that read them
// (tile k at tmem k x tile_tmem, each `render_height` texels high).
void load_texels(ListWriter& out, std::uint32_t fmt, std::uint32_t siz, std::uint32_t texels, std::uint32_t width,
                 std::uint32_t height, const Wrap& wrap, std::uint32_t mask_s, std::uint32_t mask_t,
                 std::uint32_t render_tiles, std::uint32_t render_height) {
    const std::uint32_t load_siz = siz == siz_4b || siz == siz_8b ? siz_16b : siz;
    const std::uint32_t incr = siz == siz_4b   ? 3
                               : siz == siz_8b ? 1
                                               : 0,
                        shift = siz == siz_4b   ? 2
                                : siz == siz_8b ? 1
                                                : 0;
    const std::uint32_t lrs = std::min<std::uint32_t>(((width * height + incr) >> shift) - 1, 2047);
    out(g_settimg | fmt << 21 | load_siz << 19, texels);
    out(g_settile | fmt << 21 | load_siz << 19, tile_word(load_tile, 0, wrap, mask_s, mask_t));
    out(g_loadsync, 0);
    out(g_loadblock, load_tile << 24 | lrs << 12 | dxt(width, siz));
    out(gdl_pipesync, 0);
    const std::uint32_t line = line_of(width, siz);
    for (std::uint32_t k = 0; k < render_tiles; ++k) {
        out(g_settile | fmt << 21 | siz << 19 | line << 9 | (k * line * render_height),
            tile_word(k, 0, wrap, mask_s, mask_t));
        out(g_settilesize, k << 24 | ((width - 1) << 2) << 12 | ((render_height - 1) << 2));
    }
}

void load_palette(ListWriter& out, std::uint32_t address, std::uint32_t colours) {
    out(g_settimg | fmt_rgba << 21 | siz_16b << 19, address);
    out(g_tilesync, 0);
    out(g_settile | 256, load_tile << 24);
    out(g_loadsync, 0);
    out(g_loadtlut, load_tile << 24 | (colours - 1) << 14);
    out(gdl_pipesync, 0);
}

std::uint32_t page(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t image, std::uint32_t id_field,
                   std::uint32_t page_class, std::uint32_t bytes) {
    return call(rdram, ctx, func_8009A574, image, quarn::load_u16(rdram, image + id_field), page_class, bytes);
}

// Two 4-bit intensity render tiles, tiles 0 and 1, each over half the image's height, from one
// block load.
void load_two_tiles(std::uint8_t* rdram, CpuContext* ctx, ListWriter& out, std::uint32_t image) {
    const std::uint32_t flags = quarn::load_u16(rdram, image + tx::flags);
    const std::uint32_t ws = log2_size(rdram, image, tx::log2_width), ht = log2_size(rdram, image, tx::log2_height);
    const std::uint32_t texels = page(rdram, ctx, image, tx::index_page, 18, texel_bytes(ws, ht, 4));
    const std::uint32_t height = 1u << ht;
    out(0xBA000E02, 0);
    load_texels(out, fmt_i, siz_4b, texels, 1u << ws, height, load_wrap(flags), ws, ht > 0 ? ht - 1 : 0, 2,
                std::max<std::uint32_t>(height / 2, 1));
}

// The load itself, by the image's kind.
void append_load(std::uint8_t* rdram, CpuContext* ctx, ListWriter& out, std::uint32_t image) {
    const std::uint32_t flags = quarn::load_u16(rdram, image + tx::flags);
    const std::uint32_t ws = log2_size(rdram, image, tx::log2_width), ht = log2_size(rdram, image, tx::log2_height);
    const std::uint32_t width = 1u << ws, height = 1u << ht;
    const Wrap wrap = load_wrap(flags);
    put(rdram, wrap_s, wrap.s);
    put(rdram, wrap_t, wrap.t);
    const std::uint32_t no_palette = 0xBA000E02;
    if ((flags & 0x4) != 0) {
        out(no_palette, 0);
        const std::uint32_t texels = page(rdram, ctx, image, tx::colour_page, 20, texel_bytes(ws, ht, 16));
        load_texels(out, fmt_rgba, siz_16b, texels, width, height, wrap, ws, ht, 1, height);
        return;
    }
    const bool index4 = (flags & 0x1) != 0 && quarn::load_u16(rdram, image + tx::colour_page) != 0xFFFF;
    if (index4 || (flags & 0x2) != 0) {
        out(no_palette, 0x8000);
        load_palette(out, u32(rdram, image + tx::palette), index4 ? 16 : 256);
        const std::uint32_t siz = index4 ? siz_4b : siz_8b;
        const std::uint32_t texels =
            page(rdram, ctx, image, tx::index_page, index4 ? 18 : 19, texel_bytes(ws, ht, index4 ? 4 : 8));
        load_texels(out, fmt_ci, siz, texels, width, height, wrap, ws, ht, 1, height);
        return;
    }
    const std::uint32_t cls = tx::format_class(flags);
    if (cls == 3 || cls == 4 || cls == 7 || cls == 8) {
        out(no_palette, 0);
        const std::uint32_t texels = page(rdram, ctx, image, tx::index_page, 18, texel_bytes(ws, ht, 4));
        load_texels(out, fmt_i, siz_4b, texels, width, height, wrap, ws, ht, cls == 8 ? 2 : 1, height);
    } else if (cls == 6) {
        out.p = call(rdram, ctx, func_8009BBA0, out.p, image);
    }
}

} // namespace

// a0 = write pointer, a1 = image: the two-tile load of format class 6; v0 = the advanced pointer.
void func_8009BBA0_body(std::uint8_t* rdram, CpuContext* ctx) {
    ListWriter out{rdram, arg(ctx, 0)};
    load_two_tiles(rdram, ctx, out, arg(ctx, 1));
    set_result(ctx, out.p);
}

// a0 = write pointer, a1 = image: the texture-memory load. Outside scratch mode it is built as a
// block the list calls at once and jumps over, remembered in the image for the frame's later
// draws; in scratch mode it is appended inline.
void func_8009C0D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t p = arg(ctx, 0), image = arg(ctx, 1);
    ListWriter out{rdram, p};
    if (u8(rdram, tx::to_reverse) != 0) {
        append_load(rdram, ctx, out, image);
        return set_result(ctx, out.p);
    }
    out(g_dl, p + 16);
    const std::uint32_t reserved = out.p;
    out.p += 8;
    put(rdram, image + tx::block, p + 16);
    append_load(rdram, ctx, out, image);
    out(gdl_enddl, 0);
    put(rdram, reserved, g_dl_branch);
    put(rdram, reserved + 4, out.p);
    set_result(ctx, out.p);
}

// a0 = write pointer, a1 = image, a2 = options, a3 = cull selector, stack +0x14 = wanted state.
void func_8009A890_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t image = arg(ctx, 1), flags = quarn::load_u16(rdram, image + tx::flags);
    fill_state(rdram, stack_arg(rdram, ctx, 5),
               {true, tx::format_class(flags), flags, arg(ctx, 2), arg(ctx, 3) & 0xFFFF});
    set_result(ctx, arg(ctx, 0));
}

// a0 = write pointer, a1 = material, a2 = options, a3 = cull selector, stack +0x14 = wanted
// state; the environment colour is the material's with the draw's alpha.
void func_8009B7E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t state = stack_arg(rdram, ctx, 5), material = arg(ctx, 1), options = arg(ctx, 2);
    fill_state(rdram, state, {false, 0, 0, options, arg(ctx, 3) & 0xFFFF});
    put(rdram, state + tx::environment, (u32(rdram, material + 0x04) & 0xFFFFFF00) | material_alpha(rdram, options));
    set_result(ctx, arg(ctx, 0));
}

// The texture clock: the current time in seconds x 36.
void func_8009CEA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_800BBC44(rdram, ctx);
    quarn::store_f32(rdram, texture_clock, quarn::fpr_f32(ctx, 0) * 36.0f);
}

// a0 = write pointer, a1 = list index: the cached environment colour with the drawing level as
// its alpha; v0 = a0 + 16.
void func_8009E05C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t p = arg(ctx, 0), cache = tx::cache_of(arg(ctx, 1));
    const std::uint32_t colour = (u32(rdram, cache + tx::environment) & 0xFFFFFF00) | (level(rdram) & 0xFF);
    ListWriter out{rdram, p};
    out(gdl_pipesync, 0);
    out(0xFB000000, colour);
    put(rdram, cache + tx::environment, colour);
    set_result(ctx, out.p);
}

// a0 = write pointer, a1 = material, a3 = options (bit 3 opaque alpha, bit 12 no lighting);
// stack +0x10 cull selector, +0x14 passed on, +0x18 list index (0 main, 1 secondary),
// +0x1C zero to allow lighting. v0 = the advanced pointer, a0 when the index names no list or
// the lists have no room.
void func_8009CEDC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t p = arg(ctx, 0), material = arg(ctx, 1), options = arg(ctx, 3);
    const std::uint32_t cull = stack_arg(rdram, ctx, 4) & 0xFFFF, pass_on = stack_arg(rdram, ctx, 5) & 0xFFFF;
    const std::uint32_t index = stack_arg(rdram, ctx, 6), unlit = stack_arg(rdram, ctx, 7);
    set_result(ctx, p);
    if (index > 1) return;
    const std::uint32_t main = index == 0 ? p : u32(rdram, main_pointer);
    const std::uint32_t secondary = index == 1 ? p : u32(rdram, secondary_pointer);
    if (call(rdram, ctx, func_8008EEA4, main, secondary, u32(rdram, matrix_pointer), u32(rdram, vertex_pointer)) == 0) {
        return set_result(ctx, p);
    }

    StackFrame frame(rdram, ctx, 0xC0);
    const std::uint32_t wanted = frame.at(0x20), scratch_cache = frame.at(0x68);
    const bool scratch = u8(rdram, tx::to_reverse) != 0;
    std::uint32_t cache = tx::cache_of(index);
    if (scratch) {
        copy_bytes(rdram, scratch_cache, state_template, tx::cache_size);
        cache = scratch_cache;
    }
    std::uint32_t scale_s = 0xFFFF, scale_t = 0xFFFF;
    const std::uint8_t exact_at_entry = u8(rdram, tx::exact_mode);
    if (u8(rdram, debug_drawing) != 0) {
        quarn::store_u8(rdram, tx::no_zbuffer, 1);
        quarn::store_u8(rdram, tx::exact_mode, 0);
    } else {
        quarn::store_u8(rdram, tx::no_zbuffer, 0);
    }
    const bool exact = u8(rdram, tx::exact_mode) != 0;
    for (std::uint32_t o = 0; o < tx::cache_size; o += 4) put(rdram, wanted + o, 0);
    for (std::uint32_t o : {tx::environment, tx::fog_colour, tx::fog_key})
        put(rdram, wanted + o, u32(rdram, cache + o));

    if (u8(rdram, fog_flash) != 0) {
        put(rdram, fog_switch, 1);
        put(rdram, tx::fog_colour_word, 0xFFFFFFFF);
        quarn::store_u16(rdram, tx::fog_scale, 12000);
        quarn::store_u16(rdram, tx::fog_offset, 12000);
    }
    if (u8(rdram, force_fog_on) != 0) put(rdram, fog_switch, 1);
    if (u8(rdram, no_background) != 0) put(rdram, fog_switch, 0);

    ListWriter out{rdram, p};
    out(gdl_pipesync, 0);

    auto fill = [&](GameFunction filler, std::uint32_t record) {
        frame.set_stack_arg(4, pass_on);
        frame.set_stack_arg(5, wanted);
        call(rdram, ctx, filler, out.p, record, options, cull);
    };

    std::uint32_t image = u32(rdram, material + 0x1C);
    if (image == 0 && u32(rdram, material + 0x20) != 0) image = animated_image(rdram, u32(rdram, material + 0x20));
    if (image == 0) {
        put(rdram, wanted + tx::textured, 0);
        fill(func_8009B7E0, material);
    } else {
        const std::uint32_t flags = quarn::load_u16(rdram, image + tx::flags), cls = tx::format_class(flags);
        if (cls == 3 || cls == 4 || cls == 6) {
            put(rdram, wanted + tx::environment,
                (u32(rdram, material + 0x04) & 0xFFFFFF00) | material_alpha(rdram, options));
        }
        fill(func_8009A890, image);

        // Scroll, in quarter texels.
        const std::uint32_t w = 1u << log2_size(rdram, image, tx::log2_width),
                            h = 1u << log2_size(rdram, image, tx::log2_height);
        const float clock = quarn::load_f32(rdram, texture_clock);
        const float speed_s = quarn::load_f32(rdram, material + 0x08),
                    speed_t = quarn::load_f32(rdram, material + 0x0C);
        const std::int32_t os = cls == 7 ? 0 : scroll(speed_s, clock, 4 * w);
        const std::int32_t ot = cls == 7 ? 0 : scroll(speed_t, clock, 4 * h);
        const Corners c0 = corners(os, ot, 4 * w, 4 * h);
        quarn::store_u16(rdram, 0x800F5BC8, static_cast<std::uint16_t>(os + 2));
        quarn::store_u16(rdram, 0x800EF6A4, static_cast<std::uint16_t>(ot + 2));
        quarn::store_u16(rdram, 0x800F648E, static_cast<std::uint16_t>(c0.lrs));
        quarn::store_u16(rdram, 0x800F4B7C, static_cast<std::uint16_t>(c0.lrt));
        quarn::store_u16(rdram, 0x800F5BCA, static_cast<std::uint16_t>(32 * w - 1));
        quarn::store_u16(rdram, 0x800F61FC, static_cast<std::uint16_t>(32 * h - 1));

        // Load: the block built earlier this frame, or a new one.
        const std::uint32_t now = u32(rdram, frame_stamp);
        if (u32(rdram, image + tx::stamp) == now && !exact && !scratch) {
            out(g_dl, u32(rdram, image + tx::block));
        } else {
            // A scratch block is not remembered, so the image keeps the stamp of its last real one.
            if (!scratch) put(rdram, image + tx::stamp, exact ? now - 2000 : now);
            out.p = call(rdram, ctx, func_8009C0D0, out.p, image);
        }

        // Tile sizes.
        if (cls == 6) {
            tile_size(out, 0, corners(os, ot, 4 * w, 2 * h));
            tile_size(out, 1,
                      corners(scroll(2 * speed_s, clock, 4 * w), scroll(2 * speed_t, clock, 2 * h), 4 * w, 2 * h));
        } else {
            tile_size(out, 0, c0);
            if (cls == 7 || cls == 8) {
                const std::uint32_t ss = cls == 8 ? w : 4 * w, st = cls == 8 ? h : 4 * h;
                tile_size(out, 1, corners(scroll(2 * speed_s, clock, ss), scroll(2 * speed_t, clock, st), ss, st));
            } else if (cls != 3 && cls != 4) {
                tile_size(out, 1, c0);
            }
        }
        put(rdram, wrap_t, (flags & 0x10) != 0 ? 1 : (flags & 0x40) != 0 ? 0 : 2);
        put(rdram, wrap_s, (flags & 0x20) != 0 ? 1 : (flags & 0x80) != 0 ? 0 : 2);
        if ((flags & 0x1000) != 0) {
            put(rdram, wanted + tx::geometry, u32(rdram, wanted + tx::geometry) | tx::g_texture_gen);
            scale_s = std::min<std::uint32_t>(62 * w, 0xFFFF);
            scale_t = std::min<std::uint32_t>(62 * h, 0xFFFF);
        }
        put(rdram, wanted + tx::textured, 1);
    }

    // Lighting, culling and the level's alpha.
    std::uint32_t geometry = u32(rdram, wanted + tx::geometry);
    if (unlit == 0 && (options & 0x1000) == 0 && u8(rdram, no_lighting) == 0) geometry |= tx::g_lighting;
    if ((u32(rdram, material + 0x00) & 0x400) != 0) geometry &= ~(tx::g_cull_front | tx::g_cull_back);
    put(rdram, wanted + tx::geometry, geometry);
    if (u8(rdram, tx::level_follows) != 0) quarn::store_u8(rdram, wanted + tx::environment + 3, level(rdram) & 0xFF);

    if (u8(rdram, kind9_memo) == 0 || u8(rdram, kind9_enabled) == 0) {
        out(0xFB000000, u32(rdram, wanted + tx::environment));
    }

    // State commands: all of them in exact mode, otherwise those that differ from the cache.
    const std::uint32_t texture_w0 = 0xBB000000 | u8(rdram, wanted + tx::textured + 3);
    const std::uint32_t texture_w1 = scale_s << 16 | scale_t;
    auto field = [&](std::uint32_t o) { return u32(rdram, wanted + o); };
    auto differs = [&](std::initializer_list<std::uint32_t> offsets) {
        bool changed = false;
        for (std::uint32_t o : offsets) {
            if (u32(rdram, cache + o) != field(o)) changed = true;
            put(rdram, cache + o, field(o));
        }
        return exact || changed;
    };
    // The cache follows the list in exact mode too, so that a later draw compares with what was set.
    put(rdram, cache + tx::environment, field(tx::environment));
    if (differs({tx::cycle})) out(0xBA001402, field(tx::cycle));
    if (differs({tx::blender, tx::render_mode})) out(0xB900031D, field(tx::blender) | field(tx::render_mode));
    if (differs({tx::combine, tx::combine + 4})) out(field(tx::combine), field(tx::combine + 4));
    if (differs({tx::geometry})) {
        out(0xB6000000, 0xFFFFFFFF);
        out(0xB7000000, field(tx::geometry));
    }
    put(rdram, cache + tx::textured, field(tx::textured));
    out(texture_w0, texture_w1);
    if (differs({tx::fog_colour})) out(0xF8000000, field(tx::fog_colour));
    if (differs({tx::fog_key})) out(0xBC000008, tx::fog_factor(rdram));

    if (u8(rdram, keep_dither) == 0) out(0xBA000602, 0xC0);
    quarn::store_u8(rdram, tx::exact_mode, exact_at_entry);
    set_result(ctx, out.p);
}
