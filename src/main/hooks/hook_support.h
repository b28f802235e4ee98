#pragma once
// What every port hook shares: the effective aspect ratio of the picture, the check on game
// addresses handed to a hook as record pointers, and the game's rounding.

#include <cmath>
#include <cstdint>
#include <utility>

namespace t2 {

// The window's size in pixels, from the UI; the program registers it at start.
using WindowSizeSource = std::pair<int, int> (*)();
void set_window_size_source(WindowSizeSource source);

// The aspect ratio the renderer presents: 16:9 for ar_option 2, the window's for ar_option 1
// (4:3 when its size is unknown), 4:3 otherwise. Read anew by every hook.
double effective_aspect_ratio();
// The widescreen factor F: how much wider than 4:3 the picture is; widescreen when F > 1.
float widescreen_factor();

// The margin on each side of the 4:3 area, in quarter pixels, for a screen `width` pixels wide.
inline std::int32_t margin_quarter_pixels(std::int32_t width, float factor) {
    const float f = factor > 1.0f ? factor : 1.0f;
    return static_cast<std::int32_t>(std::floor(static_cast<float>(4 * width) * (f - 1.0f) * 0.5f));
}

// A record pointer is used only inside the console's 8 MiB; word reads also need alignment.
inline bool in_console_memory(std::uint32_t address) { return address >= 0x80000000u && address <= 0x807FFFFFu; }
inline bool valid_word_record(std::uint32_t address) { return in_console_memory(address) && (address & 3) == 0; }

// Rounds to the nearest integer, halves away from zero.
inline double nearest(double x) { return std::round(x); }

// The game's screen size in pixels.
inline constexpr std::uint32_t screen_width_address = 0x8001A110u;
inline constexpr std::uint32_t screen_height_address = 0x8001A114u;

} // namespace t2
