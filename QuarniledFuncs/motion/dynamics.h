#pragma once
// What the dynamics record code and the direction routines share: the DynamicsRecord fields and
// kind sizes, and 3-vector helpers over game memory with the console library's square root.

#include "../utilities/geometry.h"

#include "quarniled/calls.h"

#include <cmath>
#include <cstdint>

namespace quarniled::dynamics {

using geometry::copy_vec3;
using geometry::dot;
using geometry::load_vec3;
using geometry::store_vec3;
using geometry::Vec3;
using quarniled::arg;
using quarniled::call_game;
using quarniled::set_result;
using quarniled::stack_arg;
using quarniled::StackFrame;

// DynamicsRecord.
inline constexpr std::uint32_t r_shape = 0x04, r_behaviour = 0x08, r_flags = 0x0C, r_extension = 0x150;
inline constexpr std::uint32_t kind_small = 0x1, kind_middle = 0x2, kind_large = 0x4, has_extension = 0x4000;
inline constexpr std::uint32_t size_small = 340, size_middle = 476, size_large = 824, extension_size = 364;

inline std::uint32_t word(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
inline void set(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }

// The record's size by its kind bits.
inline std::uint32_t record_size(std::uint32_t flags) {
    return (flags & kind_large) != 0 ? size_large : (flags & kind_middle) != 0 ? size_middle : size_small;
}

// ---- vectors ----

inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3 scaled(const Vec3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
// Every component strictly within `limit` of zero.
inline bool near_zero(const Vec3& v, float limit) {
    return std::fabs(v.x) < limit && std::fabs(v.y) < limit && std::fabs(v.z) < limit;
}
inline float length(std::uint8_t* rdram, CpuContext* ctx, const Vec3& v) {
    return geometry::game_sqrt(rdram, ctx, dot(v, v));
}
// v divided by its length, or v as it is when the length is 0.
inline Vec3 normalised(std::uint8_t* rdram, CpuContext* ctx, const Vec3& v) {
    const float l = length(rdram, ctx, v);
    return l != 0.0f ? Vec3{v.x / l, v.y / l, v.z / l} : v;
}
inline bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace quarniled::dynamics
