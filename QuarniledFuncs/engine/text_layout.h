#pragma once
// What the two text families share: the caller's 48-byte TextLayoutState, the layout globals,
// the glyph index rule, and placing a glyph node's transform.

#include "memory.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

namespace quarniled::engine::text {

using namespace quarniled::globals;

// TextLayoutState fields.
inline constexpr std::uint32_t width = 0x00, pen_x = 0x04, pen_y = 0x08, advance = 0x0C, jitter = 0x10,
                               fixed_width = 0x14, line_height = 0x18, size = 0x1C, glyph_size = 0x20,
                               glyph_advance = 0x24, font = 0x28, justification = 0x2C;
inline constexpr std::uint32_t state_bytes = 48;

inline constexpr std::uint32_t jitter_stream = 0x800C6F50u;
inline constexpr std::uint32_t font_base = 0x800C6F54u;
inline constexpr std::uint32_t part_entry_size = 20;

inline float f(const std::uint8_t* r, std::uint32_t state, std::uint32_t field) {
    return quarn::load_f32(r, state + field);
}
inline void set_f(std::uint8_t* r, std::uint32_t state, std::uint32_t field, float v) {
    quarn::store_f32(r, state + field, v);
}
inline std::uint32_t word(const std::uint8_t* r, std::uint32_t a) { return quarn::load_u32(r, a); }
inline std::uint8_t byte(const std::uint8_t* r, std::uint32_t a) { return quarn::load_u8(r, a); }

// The glyph index of a character, or -1 for a control character (width lookups use index 0).
inline std::int32_t glyph_index(std::uint8_t c) {
    if (c < 32) return -1;
    if ((c >= 'a' && c <= 'z') || c >= 160) return c - 64;
    return c - 32;
}
// The index into the width table (and, plus the font base, the glyph number).
inline std::uint32_t width_index(std::int32_t index) { return index < 0 ? 0 : static_cast<std::uint32_t>(index) % 256; }
inline std::uint32_t width_index_of(std::uint8_t c) { return width_index(glyph_index(c)); }

// The text record: the BehaviourStateRecord of the text node's ActorData.
inline std::uint32_t text_record(const std::uint8_t* r, std::uint32_t node) {
    return word(r, word(r, node + SceneNode::linked_data) + ActorData::behaviour_state);
}

// A draw in [-amount, amount] from the layout's random stream.
inline float random_offset(std::uint8_t* r, CpuContext* ctx, float amount) {
    call_game(r, ctx, func_800A591C, word(r, jitter_stream), std::bit_cast<std::uint32_t>(-amount),
              std::bit_cast<std::uint32_t>(amount));
    return quarn::fpr_f32(ctx, 0);
}

// Sets a glyph node's translation to (x, 0, z) and, for a size other than 1, its scale rows.
// `scratch` is 48 bytes of the caller's stack frame for the vectors.
inline void place_glyph(std::uint8_t* r, CpuContext* ctx, std::uint32_t transform, float x, float z, float s,
                        std::uint32_t scratch) {
    quarn::store_f32(r, scratch, x);
    quarn::store_f32(r, scratch + 4, 0.0f);
    quarn::store_f32(r, scratch + 8, z);
    call_game(r, ctx, func_80087D18, transform, scratch);
    if (std::fabs(s - 1.0f) <= 0.0001f) return;
    const std::uint32_t rows = scratch + 12;
    for (std::uint32_t i = 0; i < 9; ++i) quarn::store_f32(r, rows + 4 * i, i % 4 == 0 ? s : 0.0f);
    call_game(r, ctx, func_8008767C, transform, rows, rows + 12, rows + 24);
}

} // namespace quarniled::engine::text
