#pragma once
// The graphics code's record of one view of a display, 112 bytes: each display keeps one per
// view (its words +0x74 and +0x78), hands out copies of it, and the view start, the screen
// clears, the background, the cameras, the visibility tests and the object drawing read it.

#include <cstdint>

namespace quarniled {

struct ViewportBlock {
    static constexpr std::uint32_t size = 0x70;

    // The view's edges in pixels of the current screen (s32), derived from the rectangle when the
    // block is applied.
    static constexpr std::uint32_t top = 0x10, bottom = 0x14, left = 0x18, right = 0x1C;
    // The view rectangle in a 640 x 480 frame (s32; right and bottom exclusive).
    static constexpr std::uint32_t rect_left = 0x20, rect_top = 0x24, rect_right = 0x28, rect_bottom = 0x2C;
    // Set at every view start: the address of the view's origin pixel in the frame buffer being
    // built and the line stride in bytes. A copy handed out carries 0 and -1 instead.
    static constexpr std::uint32_t origin = 0x60, stride = 0x64;
    // The address of the view record (0 while the view has none).
    static constexpr std::uint32_t view_record = 0x68;
};

// The view record a ViewportBlock names.
struct ViewRecord {
    // The address of the view's CameraRecord.
    static constexpr std::uint32_t camera = 0x00;
    // The view's display list, called from the main list.
    static constexpr std::uint32_t display_list = 0x08;
};

} // namespace quarniled
