#pragma once
// What the particle code shares: the particle-effects globals, the particle table and the
// fields of a particle record.

#include "../utilities/geometry.h"

#include "game_functions.h"
#include "quarniled/fpu.h"
#include "quarniled/globals.h"

#include <cstdint>

namespace quarniled::effects::particles {

using namespace quarniled::globals;

using namespace geometry;

// Globals.
inline constexpr std::uint32_t live_count = 0x800CA4A0u, after_reset = 0x800CA4A4u, frame_parity = 0x800CA4A8u,
                               mark_model = 0x800CA4ACu, keep_on_mode_change = 0x800CA4B4u, now_word = 0x800CA4B8u,
                               previous_word = 0x800CA4BCu, dt_word = 0x800CA4C0u, draw_word = 0x800CA4C4u,
                               limited_count = 0x800CA4CCu, grid_level = 0x800CA4D4u, seen_mode = 0x800CA4D8u;

// The particle table.
inline constexpr std::uint32_t table = 0x800ECC2Cu, record_size = 72, capacity = 150, limited_capacity = 35;
inline std::uint32_t particle(std::int32_t i) { return table + record_size * static_cast<std::uint32_t>(i); }

// ParticleRecord fields.
inline constexpr std::uint32_t p_flags = 0x00, p_frame = 0x04, p_born = 0x08, p_base = 0x0C, p_position = 0x18,
                               p_second = 0x24, p_size_x = 0x30, p_size_y = 0x34, p_scale = 0x38, p_parameter = 0x3C,
                               p_model = 0x40, p_alpha = 0x44;

// Flags.
inline constexpr std::uint32_t flag_timed = 0x10000, flag_burst_on_death = 0x20000, flag_height_limit = 0x40000,
                               flag_limited = 0x80000, flag_dead = 0x1000000;

inline std::int32_t count(const std::uint8_t* rdram) {
    return static_cast<std::int32_t>(quarn::load_u32(rdram, live_count));
}

// Entry i (taken modulo 128) of the sine table over one turn.
inline float sine_entry(const std::uint8_t* rdram, std::int32_t i) {
    return quarn::load_f32(rdram, wave_table + 4 * static_cast<std::uint32_t>(i & 127));
}
// The table index of an angle in radians: truncated toward zero, as the game's trunc.w.s.
inline std::int32_t angle_index(float angle) {
    return quarniled::to_s32(angle * 20.371832f, quarniled::FloatRounding::toward_zero);
}
inline float table_sin(const std::uint8_t* rdram, float angle) { return sine_entry(rdram, angle_index(angle)); }
inline float table_cos(const std::uint8_t* rdram, float angle) { return sine_entry(rdram, angle_index(angle) + 32); }

// f0 of the game's random routine for the range lo..hi, both ends included.
inline float random_between(std::uint8_t* rdram, CpuContext* ctx, float lo, float hi) {
    quarn::set_fpr_f32(ctx, 12, lo);
    quarn::set_fpr_f32(ctx, 14, hi);
    func_800BBB50(rdram, ctx);
    return quarn::fpr_f32(ctx, 0);
}

// The unit pair perpendicular to the direction at `direction`, through the game routine:
// first = direction x second.
struct Basis {
    Vec3 first, second;
};
inline Basis perpendicular_pair(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t direction) {
    StackFrame frame(rdram, ctx, 0x30);
    const std::uint32_t e1 = frame.at(0x10), e2 = frame.at(0x20);
    set_arg(ctx, 0, direction);
    set_arg(ctx, 1, e1);
    set_arg(ctx, 2, e2);
    func_800C2098(rdram, ctx);
    return {load_vec3(rdram, e1), load_vec3(rdram, e2)};
}

inline void mark_dead(std::uint8_t* rdram, std::uint32_t p) {
    quarn::store_u32(rdram, p + p_flags, quarn::load_u32(rdram, p + p_flags) | flag_dead);
}

} // namespace quarniled::effects::particles
