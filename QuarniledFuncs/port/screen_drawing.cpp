// The game's screen drawing that the widescreen hooks step into: the screen sprite, the textured
// rectangle clipped to the screen, and the HUD pass. Each keeps the game's own drawing and calls
// the port's hooks at the points where the wide screen needs them.

#include "game_functions.h"
#include "quarniled/calls.h"
#include "quarniled/fpu.h"
#include "quarniled/globals.h"
#include "quarniled/port_hooks.h"

#include "quarn/rdram.h"

#include <algorithm>

using namespace quarniled;
using namespace quarniled::globals;

namespace {

// A screen record (the drawing context of the screen overlays) has the screen's size here.
constexpr std::uint32_t screen_width = 0x1C, screen_height = 0x14;
// TexRectRecord, as the rectangle draw reads it.
constexpr std::uint32_t record_size = 0x24, rect_x0 = 0x00, rect_y0 = 0x04, rect_x1 = 0x08, rect_y1 = 0x0C,
                        rect_z = 0x10, rect_s = 0x14, rect_t = 0x18, rect_dsdx = 0x1C, rect_dtdy = 0x20;

// The room check of the drawing code on the current write pointers.
bool lists_have_room(std::uint8_t* rdram, CpuContext* ctx) {
    return call_game(rdram, ctx, func_8008EEA4, quarn::load_u32(rdram, main_pointer),
                     quarn::load_u32(rdram, secondary_pointer), quarn::load_u32(rdram, matrix_pointer),
                     quarn::load_u32(rdram, vertex_pointer)) != 0;
}

// The texture image a material draws with: its own, or the first frame of its animation.
std::uint32_t texture_image_of(const std::uint8_t* rdram, std::uint32_t material) {
    if (material == 0) return 0;
    const std::uint32_t image = quarn::load_u32(rdram, material + 0x1C);
    if (image != 0) return image;
    const std::uint32_t anim = quarn::load_u32(rdram, material + 0x20);
    if (anim == 0 || quarn::load_u32(rdram, anim) == 0) return 0;
    return quarn::load_u32(rdram, quarn::load_u32(rdram, anim));
}

// The draw kind of a sprite by its image's format class (bits 8-11 of the flags): the same
// choice the game makes for its screen sprites in the scene.
std::uint32_t sprite_kind(const std::uint8_t* rdram, std::uint32_t image) {
    if (image == 0) return 2;
    switch (quarn::load_u16(rdram, image + 0x12) & 0x0F00) {
    case 0x100: return 3;
    case 0x200: return 5;
    case 0x300: return 9;
    case 0x400: return 4;
    case 0x500: return 8;
    default: return 2;
    }
}

// Percent of a screen size to 10.2 pixels; the percent scale is a double constant, so the
// product is formed in double precision.
std::int32_t percent_to_quarters(std::uint32_t size, float percent) {
    return to_s32(static_cast<double>(size) * 0.04 * static_cast<double>(percent), FloatRounding::toward_zero);
}

// A texture step in 5.10 across `quarters` 10.2 pixels for `texels` texels; 1.0 when the
// rectangle has no width.
std::int32_t texture_step(std::int32_t texels, std::int32_t quarters) {
    return quarters > 0 ? texels * 4096 / quarters : 1024;
}

} // namespace

// func_80096EAC: a screen sprite into the secondary list. a0 = screen record (width +0x1C,
// height +0x14), a1/a2/a3 = x0, y0, x1 and stack +0x10 = y1 (floats, percent of the screen),
// stack +0x14 = the sprite's MaterialRecord. Every caller passes its coordinates in percent of
// the screen and a material, so the rectangle is that box in 10.2 pixels with the material's
// whole texture stretched over it (start 0, 0), drawn with the kind of the image's format class
// and loaded by the rectangle draw itself. The widescreen hooks put their alignment prefix
// before the sprite and the reset after it. Nothing is drawn when the lists have no room.
extern "C" void func_80096EAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t screen = arg(ctx, 0);
    const float x0 = float_arg(ctx, 1), y0 = float_arg(ctx, 2), x1 = float_arg(ctx, 3);
    const float y1 = stack_float_arg(rdram, ctx, 4);
    const std::uint32_t material = stack_arg(rdram, ctx, 5);
    if (!lists_have_room(rdram, ctx)) return;

    const std::uint32_t width = quarn::load_u32(rdram, screen + screen_width),
                        height = quarn::load_u32(rdram, screen + screen_height);
    StackFrame frame(rdram, ctx, 0x50);
    const std::uint32_t record = frame.at(0x20);
    const std::int32_t qx0 = percent_to_quarters(width, x0), qy0 = percent_to_quarters(height, y0),
                       qx1 = percent_to_quarters(width, x1), qy1 = percent_to_quarters(height, y1);
    const std::uint32_t image = texture_image_of(rdram, material);
    const std::int32_t texels_s = image != 0 ? 1 << (quarn::load_u8(rdram, image + 0x11) & 15) : 1,
                       texels_t = image != 0 ? 1 << (quarn::load_u8(rdram, image + 0x10) & 15) : 1;
    quarn::store_u32(rdram, record + rect_x0, static_cast<std::uint32_t>(qx0));
    quarn::store_u32(rdram, record + rect_y0, static_cast<std::uint32_t>(qy0));
    quarn::store_u32(rdram, record + rect_x1, static_cast<std::uint32_t>(qx1));
    quarn::store_u32(rdram, record + rect_y1, static_cast<std::uint32_t>(qy1));
    quarn::store_f32(rdram, record + rect_z, 0.0f);
    quarn::store_u32(rdram, record + rect_s, 0);
    quarn::store_u32(rdram, record + rect_t, 0);
    quarn::store_u32(rdram, record + rect_dsdx, static_cast<std::uint32_t>(texture_step(texels_s, qx1 - qx0)));
    quarn::store_u32(rdram, record + rect_dtdy, static_cast<std::uint32_t>(texture_step(texels_t, qy1 - qy0)));

    quarn::store_u8(rdram, list_selector, 1);
    std::uint32_t p = quarniled::port::record_rectangle(rdram, quarn::load_u32(rdram, secondary_pointer), record, screen);
    frame.set_stack_arg(4, sprite_kind(rdram, image));
    frame.set_stack_arg(5, 0);
    p = call_game(rdram, ctx, func_8009784C, p, record, material, screen);
    p = quarniled::port::insert_pending_command(rdram, p);
    quarn::store_u32(rdram, secondary_pointer, p);
}

// func_800976E0: a textured rectangle clipped to the screen. The contract is the rectangle
// draw's (a0 write pointer, a1 TexRectRecord, a2 material, a3 screen record, stack +0x10 draw
// flags, +0x14 options; v0 the advanced pointer), since the widescreen hook hands the same
// registers on to it. The game's own clip keeps the rectangle inside 0..4W x 0..4H, because
// the texture-rectangle command cannot hold a corner outside the screen: a corner cut on the
// left or top advances the texture start by the cut times the step (10.2 pixels times 5.10
// steps give 10.5 texels after >> 7), the same rule the wide rectangle follows. A rectangle with
// nothing left on the screen is not drawn (v0 = a0). The record is clipped in place.
extern "C" void func_800976E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (quarniled::port::widen_texture_rectangle(rdram, ctx)) return;
    const std::uint32_t p = arg(ctx, 0), record = arg(ctx, 1), screen = arg(ctx, 3);
    const std::int32_t w4 = 4 * static_cast<std::int32_t>(quarn::load_u32(rdram, screen + screen_width)),
                       h4 = 4 * static_cast<std::int32_t>(quarn::load_u32(rdram, screen + screen_height));
    std::int32_t x0 = quarn::load_s32(rdram, record + rect_x0), y0 = quarn::load_s32(rdram, record + rect_y0);
    std::int32_t x1 = quarn::load_s32(rdram, record + rect_x1), y1 = quarn::load_s32(rdram, record + rect_y1);
    if (x0 < 0) {
        const std::int32_t dsdx = quarn::load_s16(rdram, record + rect_dsdx + 2);
        quarn::store_u32(rdram, record + rect_s,
                         static_cast<std::uint32_t>(quarn::load_s32(rdram, record + rect_s) + ((-x0 * dsdx) >> 7)));
        x0 = 0;
    }
    if (y0 < 0) {
        const std::int32_t dtdy = quarn::load_s16(rdram, record + rect_dtdy + 2);
        quarn::store_u32(rdram, record + rect_t,
                         static_cast<std::uint32_t>(quarn::load_s32(rdram, record + rect_t) + ((-y0 * dtdy) >> 7)));
        y0 = 0;
    }
    x1 = std::min(x1, w4);
    y1 = std::min(y1, h4);
    if (x1 <= x0 || y1 <= y0) return set_result(ctx, p);
    quarn::store_u32(rdram, record + rect_x0, static_cast<std::uint32_t>(x0));
    quarn::store_u32(rdram, record + rect_y0, static_cast<std::uint32_t>(y0));
    quarn::store_u32(rdram, record + rect_x1, static_cast<std::uint32_t>(x1));
    quarn::store_u32(rdram, record + rect_y1, static_cast<std::uint32_t>(y1));
    // Same registers and the caller's stack arguments: the draw sees what this routine was given.
    func_8009784C(rdram, ctx);
}

namespace {

constexpr std::uint32_t overlay_entries = 0x800EF6BCu, overlay_entry_size = 32, overlay_count = 8;
constexpr std::uint32_t entry_colour = 0x10;

// An overlay entry is a flat rectangle of the screen: corners (x0, y0) at +0 and (x1, y1) at +8
// in percent of the screen, and at +0x10 its colour word held as a float, which is what the
// game's flat screen rectangle (func_80094834) takes. It is drawn while it has a colour and a
// non-empty box.
bool overlay_drawn(const std::uint8_t* rdram, std::uint32_t entry) {
    const float x0 = quarn::load_f32(rdram, entry), y0 = quarn::load_f32(rdram, entry + 4);
    const float x1 = quarn::load_f32(rdram, entry + 8), y1 = quarn::load_f32(rdram, entry + 12);
    return quarn::load_f32(rdram, entry + entry_colour) != 0.0f && x0 < x1 && y0 < y1;
}

} // namespace

// func_800BC53C: the HUD pass; a0 = the screen overlays' drawing context. It starts the pass
// (the aspect factor), draws the 8 overlay entries, each with its own anchor, then the second
// drawing step and the screen labels with recording off, and resets the widescreen state.
extern "C" void func_800BC53C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t context = arg(ctx, 0);
    quarniled::port::start_hud_pass();
    for (std::uint32_t k = 0; k < overlay_count; ++k) {
        const std::uint32_t entry = overlay_entries + overlay_entry_size * k;
        if (!overlay_drawn(rdram, entry) || !lists_have_room(rdram, ctx)) continue;
        quarniled::port::set_hud_anchor(entry);
        set_arg(ctx, 0, entry);
        set_arg(ctx, 1, entry + 8);
        set_arg(ctx, 2, quarn::load_u32(rdram, entry + entry_colour));
        set_arg(ctx, 3, context);
        func_80094834(rdram, ctx);
    }
    quarniled::port::clear_hud_anchor();
    call_game(rdram, ctx, func_800BC460, context);
    quarniled::port::clear_hud_recording();
    call_game(rdram, ctx, func_800C2844, context);
    quarniled::port::reset_widescreen_state();
}
