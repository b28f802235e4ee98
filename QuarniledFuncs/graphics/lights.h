#pragma once
// Lights, the light list, the drawing level and the fog switch: what the drawing routines share
// of them.

#include "graphics.h"

#include "quarniled/fpu.h"

namespace quarniled::graphics {

inline constexpr std::uint32_t drawing_level = 0x800E3F30;   // u16: 255 opaque
inline constexpr std::uint32_t fog_switch = 0x800E5390;      // u32: 1 = fog on
inline constexpr std::uint32_t animation_frame = 0x800C8DB2; // u8: frame of untimed animations

namespace light {

// LightRecord fields.
inline constexpr std::uint32_t size = 132, enabled = 0x00, mark = 0x01, kind = 0x02, vector = 0x04, colour = 0x10,
                               outer = 0x20, inner = 0x24, second_colour = 0x74;
inline constexpr std::uint8_t directional = 1, point = 2, ambient = 4, segment = 5;

// The light list.
inline constexpr std::uint32_t list = 0x800E4F90, list_count = 0x800F5C3C, list_overflow = 0x800C8D58,
                               list_capacity = 20;
// The main-list range the last emission appended (0 as its start for an unlit node).
inline constexpr std::uint32_t emitted_begin = 0x800C8DD8, emitted_end = 0x800C8DDC;

// An ambient colour component (nominally 0..1) as its record byte: (0.15 + c) x 255 truncated,
// negative values 0 and values past a byte's range 80, the game's ceiling for an overbright
// ambient light.
inline std::uint8_t ambient_byte(float c) {
    const std::int32_t v = quarniled::to_s32((0.15f + c) * 255.0f, quarniled::FloatRounding::toward_zero);
    if (v < 0) return 0;
    if (v > 255) return 80;
    return static_cast<std::uint8_t>(v);
}

} // namespace light

} // namespace quarniled::graphics
