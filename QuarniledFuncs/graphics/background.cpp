// The background layer of a view (a textured screen rectangle that turns with the camera and
// drifts with the level's scroll speeds, or the procedural layer), the effects' flat rectangle
// in percent of the screen, and the angle routine the layer's offsets come from.
//
// The procedural layer is this port's own animation, built to the layer's buffers: thirty
// vertices at 0x800E53B8 (16 bytes each, two rows of fifteen columns 100 units apart) whose
// columns slide one unit a frame and wrap every 100 frames, drawn by the layer's list in the
// game data. The sine table at 0x800E0EC4 belongs to the vertex waves and is not touched here.

#include "rectangle.h"

#include "quarniled/port_hooks.h"

#include <cmath>

using namespace quarniled::graphics;
namespace rc = quarniled::graphics::rectangle;
namespace tx = quarniled::graphics::texture;

namespace {

using quarniled::FloatRounding;
using quarniled::to_s32;

constexpr std::uint32_t background_material = 0x800C8DC0, drift_s = 0x800C8DC8, drift_t = 0x800C8DCC;
constexpr std::uint32_t layer_counter = 0x800C9400, layer_vertices = 0x800E53B8, layer_list = 0x800E1368;
constexpr std::uint32_t layer_columns = 15, layer_vertex_count = 30;

std::uint32_t u32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
void put(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }

std::int32_t trunc_s32(double v) { return to_s32(v, FloatRounding::toward_zero); }

void store_record(std::uint8_t* rdram, std::uint32_t r, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                  std::int32_t y1, std::int32_t s, std::int32_t t, std::int32_t step) {
    const std::int32_t words[] = {x0, y0, x1, y1, 0, s, t, step, step};
    for (std::uint32_t i = 0; i < 9; ++i) put(rdram, r + 4 * i, static_cast<std::uint32_t>(words[i]));
    quarn::store_f32(rdram, r + rc::z, 0.0f);
}

// The background record of the level, 0 when a link is missing.
std::uint32_t background_record(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t level = call(rdram, ctx, func_8002D4D4, 1);
    if (level == 0 || u32(rdram, level + 0x04) == 0) return 0;
    const std::uint32_t entry = call(rdram, ctx, func_80036720, u32(rdram, level + 0x04));
    if (entry == 0) return 0;
    return u32(rdram, entry + 0x04);
}

double angle(std::uint8_t* rdram, CpuContext* ctx, float y, float x) {
    quarn::set_fpr_f32(ctx, 12, y);
    quarn::set_fpr_f32(ctx, 14, x);
    func_80028DF0(rdram, ctx);
    return ctx->fpr[0].d;
}

} // namespace

// f12 = y, f14 = x: f0 (double) = their angle, atan2(y, x) in radians, -pi to pi.
void func_80028DF0_body(std::uint8_t*, CpuContext* ctx) {
    ctx->fpr[0].d =
        std::atan2(static_cast<double>(quarn::fpr_f32(ctx, 12)), static_cast<double>(quarn::fpr_f32(ctx, 14)));
}

// a0 = view block: the background layer into the main list before the scene.
void func_8009496C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t view = arg(ctx, 0);
    func_8009CEA8(rdram, ctx);
    if (!has_room(rdram, ctx)) return;

    std::uint32_t b = 0;
    if (quarn::load_u8(rdram, no_background) == 0) {
        b = background_record(rdram, ctx);
        if (b == 0 || quarn::load_u8(rdram, b + 0x75) == 0) return;
        if (u32(rdram, b + 0x70) == 0) return put(rdram, background_material, 0);
        put(rdram, background_material, u32(rdram, b + 0x70));
    } else {
        put(rdram, background_material, 0);
    }

    // Offsets from the camera's heading and pitch; a view without a camera keeps them at 0.
    StackFrame frame(rdram, ctx, 0x80);
    const std::uint32_t rows = frame.at(0x18), record = frame.at(0x40);
    std::int32_t heading_offset = 0, pitch_offset = 0;
    const std::uint32_t view_record = u32(rdram, view + ViewportBlock::view_record);
    const std::uint32_t camera = view_record != 0 ? u32(rdram, view_record + ViewRecord::camera) : 0;
    if (camera != 0) {
        call(rdram, ctx, func_80087C78, camera + quarniled::CameraRecord::placement, rows, rows + 12, rows + 24);
        const auto row = [&](std::uint32_t r, std::uint32_t k) {
            return quarn::load_f32(rdram, rows + 12 * r + 4 * k);
        };
        double heading = -angle(rdram, ctx, row(1, 2), row(0, 2));
        if (heading < 0) heading += quarn::load_f64(rdram, 0x800CCCD0);
        double pitch = angle(rdram, ctx, row(2, 1), row(2, 2));
        if (pitch < 0) pitch += quarn::load_f64(rdram, 0x800CCCD8);
        const double full = quarn::load_f64(rdram, 0x800CCCD8), a = quarn::load_f64(rdram, 0x800CCCE0),
                     c = quarn::load_f64(rdram, 0x800CCCE8);
        heading_offset = trunc_s32(heading / full * a * c);
        pitch_offset = trunc_s32(pitch / full * a * c);
    }
    quarn::store_u16(rdram, drawing_level, 255);

    if (b != 0) {
        put(rdram, drift_s,
            u32(rdram, drift_s) + static_cast<std::uint32_t>(trunc_s32(quarn::load_f32(rdram, b + 0x64) * 1024.0f)));
        put(rdram, drift_t,
            u32(rdram, drift_t) + static_cast<std::uint32_t>(trunc_s32(quarn::load_f32(rdram, b + 0x68) * 512.0f)));
        quarn::store_u8(rdram, fixed_fog_alpha, quarn::load_u8(rdram, b + 0x74));
    } else {
        quarn::store_u8(rdram, fixed_fog_alpha, 0);
    }

    const std::int32_t top = load_s32(rdram, view + ViewportBlock::top),
                       bottom = load_s32(rdram, view + ViewportBlock::bottom),
                       left = load_s32(rdram, view + ViewportBlock::left),
                       right = load_s32(rdram, view + ViewportBlock::right);
    store_record(rdram, record, 4 * left, 4 * top, 4 * right, 4 * bottom,
                 8 * heading_offset + (load_s32(rdram, drift_s) >> 1),
                 8 * pitch_offset + (load_s32(rdram, drift_t) >> 3), 0x100);

    const std::uint32_t flags = rc::draw_fixed_fog | 2, material = u32(rdram, background_material);
    std::uint32_t p;
    if (b == 0 || quarn::load_u8(rdram, b + 0x75) == 2) {
        frame.set_stack_arg(4, flags);
        p = call(rdram, ctx, func_80098D58, u32(rdram, main_pointer), record, material, view);
    } else {
        frame.set_stack_arg(4, flags);
        frame.set_stack_arg(5, rc::draw_opt_full_level);
        p = call(rdram, ctx, func_8009784C, u32(rdram, main_pointer), record, material, view);
    }
    put(rdram, main_pointer, p);
}

// a0 = write pointer, a1 = record, a2 = material, a3 = view, stack +0x10 flags: the procedural
// layer (see the head of this file); v0 = the advanced pointer.
void func_80098D58_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t counter = u32(rdram, layer_counter) + 1;
    put(rdram, layer_counter, counter);
    for (std::uint32_t i = 0; i < layer_vertex_count; ++i) {
        const std::uint32_t v = layer_vertices + 16 * i, column = i % layer_columns, row = i / layer_columns;
        const std::int32_t x =
            -700 + 100 * static_cast<std::int32_t>(column) + static_cast<std::int32_t>(counter % 100);
        quarn::store_u16(rdram, v + 0x00, static_cast<std::uint16_t>(x));
        quarn::store_u16(rdram, v + 0x02, static_cast<std::uint16_t>(row == 0 ? 300 : -300));
        quarn::store_u16(rdram, v + 0x04, static_cast<std::uint16_t>(-1000));
        quarn::store_u16(rdram, v + 0x06, 0);
        quarn::store_u16(rdram, v + 0x08, static_cast<std::uint16_t>(column << 10));
        quarn::store_u16(rdram, v + 0x0A, static_cast<std::uint16_t>(row << 11));
        put(rdram, v + 0x0C, 0xFFFFFFFF);
    }
    quarniled::port::widen_x_positions(rdram);

    ListWriter out{rdram, arg(ctx, 0)};
    out(0xB7000000, 0x204);
    out(0xB6000000, texture::g_zbuffer);
    out.call_block(layer_list);
    out.call_block(rc::closing_block);
    copy_bytes(rdram, tx::cache_of(quarn::load_u8(rdram, rc::list_selector) != 0 ? 1 : 0), state_template,
               tx::cache_size);
    set_result(ctx, out.p);
}

// a0, a1 = the corners' two floats in percent of the screen, a2 = float whose integer is the
// colour word, a3 = a record with the screen width at +0x1C and height at +0x14: a flat
// rectangle into the secondary list.
void func_80094834_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t first = arg(ctx, 0), second = arg(ctx, 1), screen = arg(ctx, 3);
    const float colour = float_arg(ctx, 2);
    // The percent scale is a double constant, so the products are formed in double precision.
    const double width = static_cast<double>(u32(rdram, screen + 0x1C)),
                 height = static_cast<double>(u32(rdram, screen + 0x14));
    auto scaled = [&](double size, std::uint32_t at) {
        return to_s32(size * 0.04 * static_cast<double>(quarn::load_f32(rdram, at)), FloatRounding::toward_zero);
    };
    StackFrame frame(rdram, ctx, 0x50);
    const std::uint32_t record = frame.at(0x20);
    store_record(rdram, record, scaled(width, first), scaled(height, first + 4), scaled(width, second),
                 scaled(height, second + 4), 0, 0, 1);
    put(rdram, 0x800CA4C4, 0);
    quarn::store_u16(rdram, 0x800C8DA4, 0);
    quarn::store_u8(rdram, rc::force_no_reset, 0);
    quarn::store_u8(rdram, skip_sprite_load, 0);
    put(rdram, fog_switch, 0);
    quarn::store_u8(rdram, rc::list_selector, 1);
    frame.set_stack_arg(4, 7);
    frame.set_stack_arg(5, 0);
    const std::uint32_t p = call(rdram, ctx, func_8009784C, u32(rdram, secondary_pointer), record,
                                 static_cast<std::uint32_t>(to_s32(colour, FloatRounding::toward_zero)), screen);
    put(rdram, secondary_pointer, p);
}
