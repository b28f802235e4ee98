#pragma once
// Screen-space draws: the TexRectRecord every caller of the rectangle draw fills, the draw
// kinds' flag bits (the port's hook that may rewrite a record before it is drawn is the
// rectangle fit of quarniled/port_hooks.h).

#include "texture.h"

#include <functional>

#include "quarniled/globals.h"

namespace quarniled::graphics::rectangle {

using namespace quarniled::globals;

// TexRectRecord fields: corners in 10.2 pixels, z, start coordinates and steps.
inline constexpr std::uint32_t record_size = 0x24, x0 = 0x00, y0 = 0x04, x1 = 0x08, y1 = 0x0C, z = 0x10, s = 0x14,
                               t = 0x18, dsdx = 0x1C, dtdy = 0x20;

// High bits of the draw flags word; the low halfword is the kind.
inline constexpr std::uint32_t draw_prim_depth = 0x80000000, draw_texture_loaded = 0x40000000, draw_fog = 0x20000000,
                               draw_keep_mode = 0x10000000, draw_no_reset = 0x08000000, draw_fixed_fog = 0x04000000;
inline constexpr std::uint32_t draw_opt_full_level = 8;

inline constexpr std::uint32_t force_no_reset = 0x800C8DA3;
inline constexpr std::uint32_t opening_block = 0x800C8E70, closing_block = 0x800C92D8;

} // namespace quarniled::graphics::rectangle
