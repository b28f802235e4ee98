#pragma once
// Seam fixing for textured screen rectangles: just before the game's draw emitter writes a
// rectangle, its draw record is adjusted so that bilinear filtering at high resolutions never
// reads past the tile, neighbouring tiles meet on a shared whole pixel, and their border texels
// match across the join.

#include <cstdint>

namespace t2 {

// One rectangle of the current frame that later tiles may join.
struct FittedRectangle {
    std::uint32_t command = 0; // display-list address of its texture-rectangle command
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float s = 0, t = 0;       // start, in texels
    float dsdx = 0, dtdy = 0; // texels per pixel
    std::uint32_t colour_image = 0, second_image = 0;
};

// R: the draw record; command: where the rectangle's texture-rectangle command will be written.
void patch_fit_texture_rectangle(std::uint8_t* rdram, std::uint32_t record, std::uint32_t command);
// Fits one axis to end on a power-of-two edge; size in quarter pixels; the coordinate and the
// step are the low halfwords of the record's words at these offsets.
void patch_snap_texture_range(std::uint8_t* rdram, std::uint32_t record, std::int32_t size,
                              std::uint32_t coordinate_offset, std::uint32_t step_offset);
// Joins a new rectangle to an earlier one along axis 0 (horizontal) or 1 (vertical); returns the
// new start and advances `start_coordinate` with it.
float patch_join_adjacent_tiles(std::uint8_t* rdram, FittedRectangle& earlier, std::uint32_t colour_image,
                                std::uint32_t second_image, int axis, float start, float end, float& start_coordinate,
                                float step);

// Forgets the frame's rectangles; for tests.
void reset_seam_hooks();

} // namespace t2
