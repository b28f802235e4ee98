#pragma once
// The graphics code's record of one view of a display, 112 bytes: each display keeps one per
// view (its words +0x74 and +0x78), hands out copies of it, and the view start, the screen
// clears, the background, the cameras, the visibility tests and the object drawing read it.
//
// The engine describes a view by its parameter words (+0x30 to +0x5C); applying the block
// (func_8008D960) derives every working field from them and the current screen: the view's size
// and rectangle in the 640 x 480 frame, then its edges in pixels of the screen. A block may
// instead give its size in its first word alone (the picture object's view: 100, the whole
// frame); the apply then writes the parameter words that size stands for.

#include <array>
#include <cstdint>

namespace quarniled {

struct ViewportBlock {
    static constexpr std::uint32_t size = 0x70;

    // The short form of a view's size (s32): a view of this many percent of the frame each way,
    // centred, all of it drawn, for a block whose size words (+0x30, +0x34) are both 0. Applying
    // such a block turns it into those parameter words, so a later change of the view finds them.
    // 0 in a block that gives its size in the parameter words.
    static constexpr std::uint32_t size_both = 0x00;

    // The view's height and width in the 640 x 480 frame (s32): the frame's size times the size
    // percentages, derived when the block is applied. The engine scales offsets and screen
    // elements by them.
    static constexpr std::uint32_t frame_height = 0x08, frame_width = 0x0C;
    // The view's edges in pixels of the current screen (s32), derived from the rectangle when the
    // block is applied.
    static constexpr std::uint32_t top = 0x10, bottom = 0x14, left = 0x18, right = 0x1C;
    // The view rectangle in the 640 x 480 frame (s32; right and bottom exclusive), derived from
    // the parameter words when the block is applied.
    static constexpr std::uint32_t rect_left = 0x20, rect_top = 0x24, rect_right = 0x28, rect_bottom = 0x2C;
    // Parameter words, as the engine writes them (s32). The view's width and height in percent
    // of the frame; it lies centred on the frame.
    static constexpr std::uint32_t size_x = 0x30, size_y = 0x34;
    // The part of the view that is drawn, in percent of its width (left, right) and height (top,
    // bottom).
    static constexpr std::uint32_t part_left = 0x48, part_right = 0x4C, part_top = 0x50, part_bottom = 0x54;
    // The view's offset from the frame's centre, in the frame's units (x, y).
    static constexpr std::uint32_t offset_x = 0x58, offset_y = 0x5C;
    // Set at every view start: the address of the view's origin pixel in the frame buffer being
    // built and the line stride in bytes. A copy handed out carries 0 and -1 instead.
    static constexpr std::uint32_t origin = 0x60, stride = 0x64;
    // The address of the view record (0 while the view has none).
    static constexpr std::uint32_t view_record = 0x68;

    // The size of the frame every rectangle of a block is given in.
    static constexpr std::int32_t frame_x = 640, frame_y = 480;
};

// The parameter words of a view of `percent` of the frame each way, centred on it, all of it drawn
// and not moved: the world view's words as the engine creates them (100), and what the short form
// of a block's size stands for.
struct ParameterWord {
    std::uint32_t offset;
    std::int32_t value;
};
inline std::array<ParameterWord, 8> centred_view_words(std::int32_t percent) {
    return {{{ViewportBlock::size_x, percent},
             {ViewportBlock::size_y, percent},
             {ViewportBlock::part_left, 0},
             {ViewportBlock::part_right, 100},
             {ViewportBlock::part_top, 0},
             {ViewportBlock::part_bottom, 100},
             {ViewportBlock::offset_x, 0},
             {ViewportBlock::offset_y, 0}}};
}

// The view's size and rectangle in the 640 x 480 frame as its parameter words give them: a view
// of size_x percent of the frame's width and size_y percent of its height, centred on the frame
// and moved by the offset, of which the part from part_left to part_right percent of its width
// and part_top to part_bottom percent of its height is drawn. Integer steps, each truncated
// toward zero; the screen clamps what lies outside the frame.
struct ViewRectangle {
    std::int32_t width, height;            // the view's size (+0x0C, +0x08)
    std::int32_t left, top, right, bottom; // the part drawn (+0x20..+0x2C)
};
inline ViewRectangle view_rectangle(std::int32_t size_x, std::int32_t size_y, std::int32_t part_left,
                                    std::int32_t part_right, std::int32_t part_top, std::int32_t part_bottom,
                                    std::int32_t offset_x, std::int32_t offset_y) {
    const auto clamp32 = [](std::int64_t v) {
        return static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    const std::int64_t w = std::int64_t{ViewportBlock::frame_x} * size_x / 100;
    const std::int64_t h = std::int64_t{ViewportBlock::frame_y} * size_y / 100;
    const std::int64_t x0 = (ViewportBlock::frame_x - w) / 2 + offset_x,
                       y0 = (ViewportBlock::frame_y - h) / 2 + offset_y;
    return {clamp32(w),
            clamp32(h),
            clamp32(x0 + w * part_left / 100),
            clamp32(y0 + h * part_top / 100),
            clamp32(x0 + w * part_right / 100),
            clamp32(y0 + h * part_bottom / 100)};
}

} // namespace quarniled

#include "quarniled/view_record.h"
