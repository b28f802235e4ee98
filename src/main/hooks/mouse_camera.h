#pragma once
// The mouse turns the game's camera: motion gathered between frames rotates the camera's
// transform at the start of each game frame, around the player in the follow view and in place,
// with a bounded tilt, in the free-look view.

#include <cstdint>
#include <utility>

namespace t2 {

// The mouse motion of the last input poll, already scaled by the user's sensitivity; the program
// registers the input layer's reader at start.
using MouseMotionSource = std::pair<float, float> (*)();
void set_mouse_motion_source(MouseMotionSource source);

// After each input poll: adds the poll's motion.
void patch_poll_mouse_motion();
// The input replay's recorded motion.
void patch_add_mouse_motion(float x, float y);
// At the end of the game's frame start: applies and clears the gathered motion.
void patch_mouse_camera(std::uint8_t* rdram);

// Forgets gathered motion and the camera seen; for tests.
void reset_mouse_camera();

} // namespace t2
