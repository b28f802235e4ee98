#pragma once
// What the program attaches to the game's graphics code at start.

#include <cstdint>

namespace quarniled::graphics {

// Called before every screen rectangle but the copy-mode ones, with the RDRAM base, the
// rectangle's draw record and the display-list write pointer; it may adjust the record's corners,
// start coordinates and steps. Null detaches it.
using RectangleFitHook = void (*)(std::uint8_t* rdram, std::uint32_t record, std::uint32_t pointer);
void set_rectangle_fit_hook(RectangleFitHook hook);

} // namespace quarniled::graphics
