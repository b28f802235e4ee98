/*
 * Adjusts a draw record before its rectangle is emitted. The commands already in the display list
 * are scanned backwards to tell whether the rectangle is a mosaic tile; others just have each axis
 * snapped to a power-of-two texture edge. A mosaic tile is joined to overlapping tiles recorded
 * earlier in the frame, then trimmed to texel centres, written back to its record and recorded for
 * later tiles. A join also edits the earlier tile's emitted command and both tiles' border texels,
 * so rectangles must arrive in display-list order.
 */
#include "hooks/seams.h"

#include "hooks/hook_support.h"
#include "quarn/rdram.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace t2 {

namespace {

constexpr std::uint32_t frame_counter_address = 0x800C8C40u;
constexpr std::size_t max_rectangles = 64;
// Commands are 8 bytes, so the scan looks back over at most 48 of them.
constexpr std::uint32_t look_back_bytes = 384;
constexpr std::size_t called_list_commands = 32;

// The tile set-up of the game's 32×32 mosaic tiles.
constexpr std::uint32_t tile_size_w0 = 0xF2002002u;
constexpr std::uint32_t tile_size_1_w1 = 0x01080080u;
constexpr std::uint32_t tile_size_0_w1 = 0x00080080u;
constexpr std::uint32_t tile_1_w0 = 0xF5800500u, tile_1_w1 = 0x01014050u;
constexpr std::uint32_t tile_0_w0 = 0xF5101000u, tile_0_w1 = 0x00014050u;
constexpr std::uint32_t colour_image_w0 = 0xFD100000u;
constexpr std::uint32_t second_image_w0 = 0xFD900000u;

// Record fields.
constexpr std::uint32_t x0_offset = 0x00, y0_offset = 0x04, x1_offset = 0x08, y1_offset = 0x0C;
constexpr std::uint32_t s_offset = 0x16, t_offset = 0x1A, dsdx_offset = 0x1E, dtdy_offset = 0x22;

// Rectangles already fitted in the current frame, in rising order of command address. The list
// restarts when the frame counter changes or a command address fails to rise.
struct SeamState {
    std::array<FittedRectangle, max_rectangles> rectangles{};
    std::size_t count = 0;
    std::uint32_t frame = 0;
    bool seen_frame = false;
};
SeamState g_seams;

bool in_image_range(std::uint32_t address) { return address >= 0x80000000u && address <= 0x80FFFFFFu; }

// Evidence gathered from a tile's set-up commands. Commands are noted newest first, so the first
// image address seen for each format is the one in force at the rectangle, and older ones are
// ignored.
struct TileSetup {
    bool tile_size_1 = false, tile_size_0 = false, tile_1 = false, tile_0 = false;
    std::uint32_t colour_image = 0, second_image = 0;
    bool has_colour = false, has_second = false;

    void note(std::uint32_t w0, std::uint32_t w1) {
        if (w0 == tile_size_w0 && w1 == tile_size_1_w1) tile_size_1 = true;
        if (w0 == tile_size_w0 && w1 == tile_size_0_w1) tile_size_0 = true;
        if (w0 == tile_1_w0 && w1 == tile_1_w1) tile_1 = true;
        if (w0 == tile_0_w0 && w1 == tile_0_w1) tile_0 = true;
        if (w0 == colour_image_w0 && !has_colour) {
            has_colour = true;
            colour_image = w1;
        }
        if (w0 == second_image_w0 && !has_second) {
            has_second = true;
            second_image = w1;
        }
    }
    // All four tile commands must have matched exactly and both images must lie in range; the
    // texel copies of a join rely on these formats and addresses.
    bool complete() const {
        return tile_size_1 && tile_size_0 && tile_1 && tile_0 && has_colour && has_second &&
               in_image_range(colour_image) && in_image_range(second_image);
    }
};

// The commands before `command`, back to an earlier texture rectangle; a called display list is
// looked into (to its end command), without following its own calls.
TileSetup scan_tile_setup(const std::uint8_t* rdram, std::uint32_t command) {
    TileSetup setup;
    for (std::uint32_t back = 8; back <= look_back_bytes; back += 8) {
        const std::uint32_t at = command - back;
        const std::uint32_t w0 = quarn::load_u32(rdram, at);
        const std::uint32_t w1 = quarn::load_u32(rdram, at + 4);
        if (w0 >> 24 == 0xE4) break;
        if (w0 == 0x06000000u && in_image_range(w1)) {
            std::size_t length = called_list_commands;
            for (std::size_t i = 0; i < called_list_commands; ++i) {
                if (quarn::load_u32(rdram, w1 + 8 * i) >> 24 == 0xB8) {
                    length = i;
                    break;
                }
            }
            // The called list is also walked from its end to its start, which keeps the whole scan
            // newest first. If no end command turns up in 32 commands, all 32 are noted.
            for (std::size_t i = length; i-- > 0;) {
                setup.note(quarn::load_u32(rdram, w1 + 8 * i), quarn::load_u32(rdram, w1 + 8 * i + 4));
            }
            continue;
        }
        setup.note(w0, w1);
    }
    return setup;
}

std::uint32_t texture_rectangle_word(const FittedRectangle& r) {
    // The right edge goes in bits 12 to 23 and the bottom edge in bits 0 to 11, in quarter pixels:
    // x1 = 1280 and y1 = 960 give 0xE45003C0.
    return 0xE4000000u | ((static_cast<std::uint32_t>(static_cast<std::int32_t>(r.x1)) << 12) & 0xFFFFFFu) |
           (static_cast<std::uint32_t>(static_cast<std::int32_t>(r.y1)) & 0xFFFu);
}

// Texel line `line` of a 32×32 tile, along the join: a column for horizontal joins, a row for
// vertical ones. Colour texels are 16-bit (64 bytes a row), second-image texels 4-bit (16 bytes
// a row, the even texel in the high nibble).
void copy_texel_line(std::uint8_t* rdram, int axis, std::uint32_t from_colour, std::uint32_t from_second, int from_line,
                     std::uint32_t to_colour, std::uint32_t to_second, int to_line) {
    for (int i = 0; i < 32; ++i) {
        const int fx = axis == 0 ? from_line : i, fy = axis == 0 ? i : from_line;
        const int tx = axis == 0 ? to_line : i, ty = axis == 0 ? i : to_line;
        quarn::store_u16(rdram, to_colour + ty * 64 + tx * 2, quarn::load_u16(rdram, from_colour + fy * 64 + fx * 2));
        const std::uint8_t from_byte = quarn::load_u8(rdram, from_second + fy * 16 + fx / 2);
        const std::uint8_t texel = (fx & 1) ? from_byte & 0x0F : from_byte >> 4;
        const std::uint32_t to_address = to_second + ty * 16 + tx / 2;
        const std::uint8_t to_byte = quarn::load_u8(rdram, to_address);
        // Two texels share a byte, so the other nibble is kept.
        quarn::store_u8(rdram, to_address,
                        (tx & 1) ? static_cast<std::uint8_t>((to_byte & 0xF0) | texel)
                                 : static_cast<std::uint8_t>((to_byte & 0x0F) | texel << 4));
    }
}

// Trims one axis so that every drawn pixel samples between the texel centres 0.5 and 31.5.
void trim_axis(float& start, float& end, float& coordinate, float step) {
    // The step must not be zero, which the caller checks. With start 0, end 128, coordinate 0 and
    // step 1, texel 0.5 is reached at 2, so the start moves up to 4 and the coordinate to 1; texel
    // 31.5 is reached at 126, so the end drops to 124. The small tolerances keep an edge that
    // already sits on its limit from losing a pixel to float error.
    const float lo = step > 0 ? 0.5f : 31.5f;
    const float hi = step > 0 ? 31.5f : 0.5f;
    const float reach_lo = (lo - coordinate) / step * 4.0f + start;
    if (start + 0.01f < reach_lo) {
        const float trimmed = std::ceil(reach_lo * 0.25f - 0.01f) * 4.0f;
        coordinate += (trimmed - start) * 0.25f * step;
        start = trimmed;
    }
    const float reach_hi = (hi - coordinate) / step * 4.0f + start;
    if (end - 0.01f > reach_hi) end = std::floor(reach_hi * 0.25f + 0.01f) * 4.0f;
}

} // namespace

void patch_snap_texture_range(std::uint8_t* rdram, std::uint32_t record, std::int32_t size,
                              std::uint32_t coordinate_offset, std::uint32_t step_offset) {
    const std::int32_t k = quarn::load_s16(rdram, record + step_offset);
    // A step of 1024 either way is one texel per pixel and needs no fitting.
    if (size <= 0 || k == 0 || k == 1024 || k == -1024) return;
    const double c = quarn::load_s16(rdram, record + coordinate_offset);
    const double pixels = size / 4.0;
    // The coordinate has 5 fraction bits and the step 10, so `f` and `g` are the texels at the two
    // ends of the axis.
    const double f = c / 32.0;
    const double g = f + (k / 1024.0) * pixels;
    const double hi = std::max(f, g), lo = std::min(f, g);
    // Finds the smallest power of two, from 8 up, that the higher end does not pass.
    double edge = 8.0;
    while (edge < hi - 0.001) edge *= 2.0;
    if (lo < 0.0) return;
    const double last = edge - 1.0;
    // Goes on only when the range ends within the last texel before that edge, so a range that
    // stops short of it keeps its values.
    if (!(lo < last && last < hi && hi <= edge + 0.01)) return;
    if (f <= g) {
        // The step is shortened so the far end lands on the last texel. For 64 pixels from texel 0
        // at step 512, the range ends at 32, `last` is 31 and the step becomes 31 / 64 * 1024 =
        // 496.
        quarn::store_u16(rdram, record + step_offset,
                         static_cast<std::uint16_t>(static_cast<std::int32_t>(nearest((last - f) / pixels * 1024.0))));
    } else {
        // When the texture runs backwards the high end is the start, so both values change: 32
        // down to 0 over 64 pixels becomes a start of 31 * 32 = 992 and a step of -496.
        quarn::store_u16(rdram, record + coordinate_offset,
                         static_cast<std::uint16_t>(static_cast<std::int32_t>(nearest(32.0 * last))));
        quarn::store_u16(rdram, record + step_offset,
                         static_cast<std::uint16_t>(static_cast<std::int32_t>(nearest((g - last) / pixels * 1024.0))));
    }
}

float patch_join_adjacent_tiles(std::uint8_t* rdram, FittedRectangle& p, std::uint32_t colour_image,
                                std::uint32_t second_image, int axis, float start, float end, float& start_coordinate,
                                float step) {
    const float p_step = axis == 0 ? p.dsdx : p.dtdy;
    // Tiles that run in opposite directions do not share an edge in this way.
    if ((p_step > 0) != (step > 0)) return start;
    if (quarn::load_u32(rdram, p.command) != texture_rectangle_word(p)) return start; // the game changed it

    float& p_start = axis == 0 ? p.x0 : p.y0;
    float& p_end = axis == 0 ? p.x1 : p.y1;
    const float p_coordinate = axis == 0 ? p.s : p.t;
    const bool increasing = p_step > 0;
    const float p_hi = increasing ? 31.5f : 0.5f;
    // The screen position where the earlier tile reaches its last texel centre, or its own end if
    // that comes first.
    const float usable_end = std::min(p_end, (p_hi - p_coordinate) / p_step * 4.0f + p_start);
    // The meeting point is a whole pixel that leaves the new tile at least one pixel; `lo` below
    // does the same for the earlier tile. If no point fits both, nothing has been changed yet and
    // the old start is returned.
    float d = std::min(end - 4.0f, std::floor(usable_end * 0.25f + 0.01f) * 4.0f);
    const float usable_start = ((step > 0 ? 0.5f : 31.5f) - start_coordinate) / step * 4.0f + start;
    const float lo = std::max(p_start + 4.0f, std::ceil(usable_start * 0.25f - 0.01f) * 4.0f);
    if (d < lo) return start;
    // Half way between the two usable limits; the limits are in quarter pixels, so an eighth of
    // their sum is the middle in pixels.
    const float middle = static_cast<float>(nearest((usable_start + usable_end) * 0.125f)) * 4.0f;

    // Filtering across the join must blend the neighbour's texels, not the tile's far edge.
    copy_texel_line(rdram, axis, colour_image, second_image, increasing ? 1 : 30, p.colour_image, p.second_image,
                    increasing ? 31 : 0);
    copy_texel_line(rdram, axis, p.colour_image, p.second_image, increasing ? 30 : 1, colour_image, second_image,
                    increasing ? 0 : 31);

    if (d >= middle) d = std::max(lo, middle);
    p_end = d;
    // The earlier command is already in the display list, so it is shortened there. Keeping `p` in
    // step with it lets the comparison at the top pass when another tile joins the same rectangle.
    quarn::store_u32(rdram, p.command, texture_rectangle_word(p));
    // The texture start moves with the edge: going from 120 to 124 at step 1 adds one texel.
    start_coordinate += (d - start) * 0.25f * step;
    return d;
}

void patch_fit_texture_rectangle(std::uint8_t* rdram, std::uint32_t record, std::uint32_t command) {
    const std::int32_t w4 = 4 * quarn::load_s32(rdram, screen_width_address);
    const std::int32_t h4 = 4 * quarn::load_s32(rdram, screen_height_address);
    std::int32_t x0 = quarn::load_s32(rdram, record + x0_offset);
    std::int32_t y0 = quarn::load_s32(rdram, record + y0_offset);
    std::int32_t x1 = quarn::load_s32(rdram, record + x1_offset);
    std::int32_t y1 = quarn::load_s32(rdram, record + y1_offset);
    // A picture from the top left corner that stops up to one pixel short of the right and bottom
    // edges is stretched to fill the screen. On a 320 by 240 screen, an x1 from 1276 to 1279
    // becomes 1280.
    if (x0 <= 0 && y0 <= 0 && w4 - 4 <= x1 && x1 < w4 && y1 >= h4 - 4) {
        x1 = w4;
        if (y1 < h4) y1 = h4;
        quarn::store_u32(rdram, record + x1_offset, static_cast<std::uint32_t>(x1));
        quarn::store_u32(rdram, record + y1_offset, static_cast<std::uint32_t>(y1));
    }

    const TileSetup setup = scan_tile_setup(rdram, command);
    const std::int32_t dsdx = quarn::load_s16(rdram, record + dsdx_offset);
    const std::int32_t dtdy = quarn::load_s16(rdram, record + dtdy_offset);
    // Zero steps are sent this way too, because joining and trimming divide by them.
    if (!(setup.complete() && dsdx != 0 && dtdy != 0)) {
        patch_snap_texture_range(rdram, record, x1 - x0, s_offset, dsdx_offset);
        patch_snap_texture_range(rdram, record, y1 - y0, t_offset, dtdy_offset);
        return;
    }

    const std::uint32_t frame = quarn::load_u32(rdram, frame_counter_address);
    if (!g_seams.seen_frame || frame != g_seams.frame ||
        (g_seams.count > 0 && command <= g_seams.rectangles[g_seams.count - 1].command)) {
        g_seams.count = 0;
    }
    g_seams.frame = frame;
    g_seams.seen_frame = true;

    FittedRectangle r;
    r.command = command;
    r.x0 = static_cast<float>(x0);
    r.y0 = static_cast<float>(y0);
    r.x1 = static_cast<float>(x1);
    r.y1 = static_cast<float>(y1);
    r.s = static_cast<float>(quarn::load_s16(rdram, record + s_offset)) / 32.0f;
    r.t = static_cast<float>(quarn::load_s16(rdram, record + t_offset)) / 32.0f;
    r.dsdx = static_cast<float>(dsdx) / 1024.0f;
    r.dtdy = static_cast<float>(dtdy) / 1024.0f;
    r.colour_image = setup.colour_image;
    r.second_image = setup.second_image;

    for (std::size_t i = 0; i < g_seams.count; ++i) {
        FittedRectangle& p = g_seams.rectangles[i];
        // A join needs the same extent across the other axis, a real overlap, and a new tile that
        // ends beyond the earlier one. A moved start is kept, so the rectangles still to be
        // compared see the new edge.
        if (p.y0 == r.y0 && p.y1 == r.y1 && p.x0 < r.x0 && r.x0 < p.x1 && p.x1 < r.x1) {
            r.x0 = patch_join_adjacent_tiles(rdram, p, r.colour_image, r.second_image, 0, r.x0, r.x1, r.s, r.dsdx);
        } else if (p.x0 == r.x0 && p.x1 == r.x1 && p.y0 < r.y0 && r.y0 < p.y1 && p.y1 < r.y1) {
            r.y0 = patch_join_adjacent_tiles(rdram, p, r.colour_image, r.second_image, 1, r.y0, r.y1, r.t, r.dtdy);
        }
    }
    // Trimming follows the joins, since a join may already have moved the start and its texture
    // coordinate.
    trim_axis(r.x0, r.x1, r.s, r.dsdx);
    trim_axis(r.y0, r.y1, r.t, r.dtdy);

    quarn::store_u32(rdram, record + x0_offset, static_cast<std::uint32_t>(static_cast<std::int32_t>(r.x0)));
    quarn::store_u32(rdram, record + y0_offset, static_cast<std::uint32_t>(static_cast<std::int32_t>(r.y0)));
    quarn::store_u32(rdram, record + x1_offset, static_cast<std::uint32_t>(static_cast<std::int32_t>(r.x1)));
    quarn::store_u32(rdram, record + y1_offset, static_cast<std::uint32_t>(static_cast<std::int32_t>(r.y1)));
    quarn::store_u16(rdram, record + s_offset,
                     static_cast<std::uint16_t>(static_cast<std::int32_t>(nearest(r.s * 32.0f))));
    quarn::store_u16(rdram, record + t_offset,
                     static_cast<std::uint16_t>(static_cast<std::int32_t>(nearest(r.t * 32.0f))));
    // The fitted edges are stored, as a later join compares them with the emitted command. Once 64
    // are held, further tiles are still fitted but later ones cannot join them.
    if (g_seams.count < max_rectangles) g_seams.rectangles[g_seams.count++] = r;
}

void reset_seam_hooks() { g_seams = SeamState{}; }

} // namespace t2
