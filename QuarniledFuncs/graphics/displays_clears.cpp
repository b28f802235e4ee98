// Displays and their views: the free-slot search, the creation, copy-out and replacement of a
// view's block, the view record and background colour setters, and the screen clears that open
// a frame's main list.

#include "graphics.h"

using namespace quarniled::graphics;

namespace {

constexpr std::uint32_t background_colour = 0x7C;
constexpr std::uint32_t zbuffer_address = 0x18;

// The background colour as the game packs it (0x00BBGGRR: red in the low byte, as the world
// frame makes it from the level's fog light) into the frame buffer's 5-5-5-1 pixel, twice in one
// fill word. The word carries no alpha; the pixel is opaque, as the game's own screen fills are.
std::uint32_t fill_word_16(std::uint32_t bgr) {
    const std::uint32_t r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    const std::uint32_t pixel = ((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | 1;
    return (pixel << 16) | pixel;
}

// The depth clear's value: the farthest depth, no slope, twice.
constexpr std::uint32_t far_depth_fill = 0xFFFCFFFC;

void fill_rectangle(std::uint8_t* rdram, const ViewPixels& r) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    // In fill mode the lower-right corner is inclusive.
    append_command(rdram, main_pointer, 0xF6000000 | ((r.right - 1) << 14) | ((r.bottom - 1) << 2),
                   (r.left << 14) | (r.top << 2));
}

} // namespace

// a0 = address of a halfword: -1 there when display 0 exists, else 0; v0 = 1 when it does not.
void func_8008DBB0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const bool exists = quarn::load_u32(rdram, display_table) != 0;
    quarn::store_u16(rdram, arg(ctx, 0), exists ? 0xFFFF : 0);
    set_result(ctx, exists ? 0 : 1);
}

// a0 = display index, a1 = address of a halfword: the display's free view slot (0, 1, or 255
// when both are taken); v0 = 1 unless both are taken. A display that does not exist has no
// free slot.
void func_8008DBDC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t index = static_cast<std::int32_t>(arg(ctx, 0));
    const std::uint32_t display = index >= 0 && index < 4 ? display_at(rdram, static_cast<std::uint32_t>(index)) : 0;
    std::uint16_t slot = 255;
    if (display != 0) {
        if (quarn::load_u32(rdram, display + 0x74) == 0) {
            slot = 0;
        } else if (quarn::load_u32(rdram, display + 0x78) == 0) {
            slot = 1;
        }
    }
    quarn::store_u16(rdram, arg(ctx, 1), slot);
    set_result(ctx, slot == 255 ? 0 : 1);
}

// Applies a view block: a0 = the block, a1 = its display. Every working field follows from the
// engine's parameter words and the current screen: the view's size and its rectangle in the
// 640 x 480 frame every reader of the block scales from (see quarniled/viewport_block.h), then
// the view's edges in pixels of the screen. The edges are what the view start reads for the
// view's origin pixel, the clears and the background layer for its rectangle and the screen
// drawing for the screen's size (a view from the top-left corner has its width in `right` and its
// height in `bottom`). A block that gives no size in its size words but one in its first word
// (the picture object's, the game's view 0, which the level's sectors, the background and the
// screen-size readers draw through) first gets the parameter words of that size: centred, all of
// it drawn, not moved. The parameter words are otherwise the caller's, as are the other fields.
void func_8008D960_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t block = arg(ctx, 0);
    const auto word = [&](std::uint32_t offset) { return load_s32(rdram, block + offset); };
    const auto put_s32 = [&](std::uint32_t offset, std::int32_t v) {
        quarn::store_u32(rdram, block + offset, static_cast<std::uint32_t>(v));
    };
    if (word(ViewportBlock::size_x) == 0 && word(ViewportBlock::size_y) == 0 && word(ViewportBlock::size_both) != 0) {
        for (const quarniled::ParameterWord w : quarniled::centred_view_words(word(ViewportBlock::size_both)))
            put_s32(w.offset, w.value);
    }
    const quarniled::ViewRectangle r = quarniled::view_rectangle(
        word(ViewportBlock::size_x), word(ViewportBlock::size_y), word(ViewportBlock::part_left),
        word(ViewportBlock::part_right), word(ViewportBlock::part_top), word(ViewportBlock::part_bottom),
        word(ViewportBlock::offset_x), word(ViewportBlock::offset_y));
    put_s32(ViewportBlock::frame_width, r.width);
    put_s32(ViewportBlock::frame_height, r.height);
    put_s32(ViewportBlock::rect_left, r.left);
    put_s32(ViewportBlock::rect_top, r.top);
    put_s32(ViewportBlock::rect_right, r.right);
    put_s32(ViewportBlock::rect_bottom, r.bottom);
    const ViewPixels pixels = view_pixels(rdram, block);
    quarn::store_u32(rdram, block + ViewportBlock::top, pixels.top);
    quarn::store_u32(rdram, block + ViewportBlock::bottom, pixels.bottom);
    quarn::store_u32(rdram, block + ViewportBlock::left, pixels.left);
    quarn::store_u32(rdram, block + ViewportBlock::right, pixels.right);
}

// Creates the view block of display mode a0 from the 112 bytes at a1 in the display's free
// slot, and applies it; the created block's own mode (its display's and its slot's) goes to the
// halfword at a2, the mode by which its caller then names it. v0 = 1, or 0 when the display has
// no free slot (the halfword is then left alone).
void func_8008E218_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t mode = static_cast<std::int16_t>(arg(ctx, 0));
    const std::uint32_t source = arg(ctx, 1), created_mode = arg(ctx, 2);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t slot_word = frame.at(0x18);
    const std::int32_t d = mode / 2;
    if (d < 0 || d > 3 || call(rdram, ctx, func_8008DBDC, static_cast<std::uint32_t>(d), slot_word) == 0) {
        return set_result(ctx, 0);
    }
    const std::uint32_t slot = quarn::load_u16(rdram, slot_word);
    const std::uint32_t block = call(rdram, ctx, func_8008AD94, 128);
    if (block == 0) return set_result(ctx, 0);
    copy_bytes(rdram, block, source, viewport_size);
    const std::uint32_t display = display_at(rdram, static_cast<std::uint32_t>(d));
    quarn::store_u32(rdram, display + 0x74 + 4 * slot, block);
    call(rdram, ctx, func_8008D960, block, display);
    quarn::store_u16(rdram, created_mode, static_cast<std::uint16_t>(2 * d + static_cast<std::int32_t>(slot)));
    set_result(ctx, 1);
}

// a1 = display mode, a2 = destination: hands out a copy of the mode's view block without a
// frame-buffer origin (origin 0, stride -1). v0 = 1, or 0 when the mode has no block.
void func_8008E3E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t block = viewport_of_mode(rdram, static_cast<std::int16_t>(arg(ctx, 1)));
    if (block == 0) return set_result(ctx, 0);
    quarn::store_u32(rdram, block + ViewportBlock::stride, 0xFFFFFFFF);
    quarn::store_u32(rdram, block + ViewportBlock::origin, 0);
    copy_bytes(rdram, arg(ctx, 2), block, viewport_size);
    set_result(ctx, 1);
}

// a1 = display mode, a2 = a new block: replaces the mode's block, applies it and copies the
// applied block back. v0 = 1, or 0 when the mode has no block.
void func_8008E6B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t mode = static_cast<std::int16_t>(arg(ctx, 1));
    const std::uint32_t source = arg(ctx, 2);
    const std::uint32_t block = viewport_of_mode(rdram, mode);
    if (block == 0) return set_result(ctx, 0);
    copy_bytes(rdram, block, source, viewport_size);
    call(rdram, ctx, func_8008D960, block, display_of_mode(rdram, mode));
    copy_bytes(rdram, source, block, viewport_size);
    set_result(ctx, 1);
}

// a1 = display mode, a2 = view record: the mode's block names it. v0 = 1.
void func_8008E794_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t block = viewport_of_mode(rdram, static_cast<std::int16_t>(arg(ctx, 1)));
    if (block != 0) quarn::store_u32(rdram, block + ViewportBlock::view_record, arg(ctx, 2));
    set_result(ctx, 1);
}

// a0 = display index, a1 = background colour, 0x00BBGGRR (the screen clear's reading). v0 = 1.
void func_8008E7DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t index = static_cast<std::int16_t>(arg(ctx, 0));
    const std::uint32_t display = index >= 0 && index < 4 ? display_at(rdram, static_cast<std::uint32_t>(index)) : 0;
    if (display != 0) quarn::store_u32(rdram, display + background_colour, arg(ctx, 1));
    set_result(ctx, 1);
}

// Screen clears: a1 = display mode, a2 = flags (bit 0 colour, bit 1 depth). When the lists have
// room: the view rectangle, fill mode, then the depth fill into the z-buffer and the colour fill
// (the background colour) into the frame buffer being built, each exactly over the view's
// pixels. Nothing when there is no room or the mode has no view.
void func_8008DC44_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t mode = static_cast<std::int16_t>(arg(ctx, 1));
    const std::uint32_t flags = arg(ctx, 2);
    if (!has_room(rdram, ctx)) return;
    const std::uint32_t display = display_of_mode(rdram, mode);
    const std::uint32_t block = viewport_of_mode(rdram, mode);
    if (block == 0) return;
    const std::uint32_t advanced =
        call(rdram, ctx, func_800900A4, static_cast<std::uint32_t>(mode), quarn::load_u32(rdram, main_pointer));
    quarn::store_u32(rdram, main_pointer, advanced);
    append_command(rdram, main_pointer, gdl_pipesync, 0);
    append_command(rdram, main_pointer, 0xBA001402, 0x00300000);
    const ViewPixels pixels = view_pixels(rdram, block);
    const std::uint32_t width = quarn::load_u32(rdram, display + 0x04);
    const std::uint32_t image = 0xFF100000 | ((width - 1) & 0xFFF);
    if (flags & 2) {
        append_command(rdram, main_pointer, image, physical(quarn::load_u32(rdram, display + zbuffer_address)));
        append_command(rdram, main_pointer, 0xF7000000, far_depth_fill);
        fill_rectangle(rdram, pixels);
        append_command(rdram, main_pointer, gdl_pipesync, 0);
    }
    // The colour image ends on the frame buffer being built, so the drawing after a depth-only
    // clear does not land in the z-buffer.
    append_command(rdram, main_pointer, image,
                   physical(framebuffer(rdram, static_cast<std::uint32_t>(load_s16(rdram, build_index)))));
    if (flags & 1) {
        append_command(rdram, main_pointer, 0xF7000000,
                       fill_word_16(quarn::load_u32(rdram, display + background_colour)));
        fill_rectangle(rdram, pixels);
        append_command(rdram, main_pointer, gdl_pipesync, 0);
    }
}
