#pragma once
// What the program attaches to the game's engine code at start: the wait for a frame buffer to
// leave the screen before the loading picture is drawn into it, and the view mode of the world
// frame on a display wider than 4:3. Without a hook, the load does not wait and the mode is kept.

#include <cstdint>

namespace quarniled::engine {

// Returns once `frame_buffer` is no longer on screen (or enough frames went by).
using FramebufferWaitHook = void (*)(std::uint8_t* rdram, std::uint32_t frame_buffer);
void set_framebuffer_wait_hook(FramebufferWaitHook hook);
void wait_for_framebuffer(std::uint8_t* rdram, std::uint32_t frame_buffer);

// Takes the game's view mode (2 or 3) and returns the mode to use.
using ViewModeHook = std::uint32_t (*)(std::uint32_t mode);
void set_view_mode_hook(ViewModeHook hook);
std::uint32_t view_mode(std::uint32_t mode);

} // namespace quarniled::engine
