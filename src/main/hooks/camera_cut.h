#pragma once
// Camera cuts, detected from the camera's transform and handed to the renderer (which would
// otherwise interpolate across them) as a per-view matrix whose sign flips at every cut.

#include <array>
#include <cstdint>

namespace t2 {

// Inverts a camera transform: `rotation` row by row, `position` the translation. Gives the
// inverse rotation and the camera's world position; false when the rotation is singular.
bool patch_invert_transform(const std::array<float, 9>& rotation, const std::array<float, 3>& position,
                            std::array<float, 9>& inverse, std::array<float, 3>& world_position);

// After the game placed the end command of a view's projection display list at `end_command`:
// inserts the view's marker before it. Returns where the end command now starts.
std::uint32_t patch_update_matrix_cache(std::uint8_t* rdram, std::uint32_t view, std::uint32_t end_command);

// Forgets every view; for tests.
void reset_camera_cut_marker();

} // namespace t2
