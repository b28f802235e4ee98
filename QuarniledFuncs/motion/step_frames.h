#pragma once
// What the sub-step operators and the step's framing share: the sub-step displacement Cur - Prev
// of a DynamicsRecord, vectors turned by the rotation of a transform, and the step's inverse frame
// T3, recomputed from T2 when kind bit 0x800 marks it stale.

#include "dynamics.h"
#include "quarniled/actor_records.h"

namespace quarniled::dynamics::frames {

inline constexpr std::uint32_t r_prev_t = 0x7C, r_cur_t = 0xD4;
inline constexpr std::uint32_t inverse_stale = 0x800;

inline Vec3 displacement(const std::uint8_t* rdram, std::uint32_t d) {
    return load_vec3(rdram, d + r_cur_t) - load_vec3(rdram, d + r_prev_t);
}
inline void set_displacement(std::uint8_t* rdram, std::uint32_t d, const Vec3& v) {
    store_vec3(rdram, d + r_cur_t, load_vec3(rdram, d + r_prev_t) + v);
}

// v turned by the rotation of transform t.
inline Vec3 turned(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t t, const Vec3& v) {
    StackFrame frame(rdram, ctx, 0x30);
    store_vec3(rdram, frame.at(0x10), v);
    call_game(rdram, ctx, func_80085820, frame.at(0x20), t, frame.at(0x10));
    return load_vec3(rdram, frame.at(0x20));
}

// T3 = inverse of T2 when record d marks it stale.
inline void refresh_inverse(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d, std::uint32_t t2, std::uint32_t t3) {
    const std::uint32_t k = word(rdram, d + DynamicsRecord::kind);
    if ((k & inverse_stale) == 0) return;
    call_game(rdram, ctx, func_80085B84, t3, t2);
    set(rdram, d + DynamicsRecord::kind, k & ~inverse_stale);
}

} // namespace quarniled::dynamics::frames
