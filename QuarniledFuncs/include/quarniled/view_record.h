#pragma once
// The record a view's ViewportBlock names (its word +0x68), 208 bytes: the camera attached to
// the view, the view's own display list and the projection the camera was last built with for
// the view. The attachment writes the camera; the projection build (func_8009989C) writes the
// list and both matrices; the view start calls the list; the object drawing reads the camera and
// the float matrix.

#include <cstdint>

namespace quarniled {

struct ViewRecord {
    static constexpr std::uint32_t size = 0xD0;
    // The address of the view's CameraRecord.
    static constexpr std::uint32_t camera = 0x00;
    // The view's display list, called from the main list at every view start: the viewport, the
    // projection matrix, then the end (the port's camera-cut marker may stand before the end).
    // The list and what the port inserts stay below `display_list_end`.
    static constexpr std::uint32_t display_list = 0x08, display_list_end = 0x48;
    // The projection matrix in the console's fixed-point format, which the list loads.
    static constexpr std::uint32_t fixed_projection = 0x48;
    // The projection as a 4 x 4 float matrix (row vectors: a point p of the model-view space maps
    // to p M).
    static constexpr std::uint32_t projection = 0x88;
};

} // namespace quarniled
