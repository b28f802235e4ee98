#pragma once
// What the dynamics record code and the direction routines share: the DynamicsRecord fields and
// kind sizes, and 3-vector helpers over game memory with the console library's square root.

#include "../utilities/geometry.h"

#include "quarniled/calls.h"
#include "quarniled/actor_records.h"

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

inline float call_float(std::uint8_t* rdram, CpuContext* ctx, GameFunction f, float x) {
    quarn::set_fpr_f32(ctx, 12, x);
    f(rdram, ctx);
    return quarn::fpr_f32(ctx, 0);
}

// ---- rotations ----

struct AxisAngle {
    float angle;
    Vec3 axis;
};

inline constexpr float parallel_limit = 1e-5f; // 0x3727C5AC
inline constexpr float pi = 3.14159274f;       // 0x40490FDB

// v projected onto the plane through the origin normal to the unit vector n.
inline Vec3 in_plane(const Vec3& v, const Vec3& n) {
    const float s = -dot(v, n);
    return {v.x + s * n.x, v.y + s * n.y, v.z + s * n.z};
}

// The rotation that takes the unit vector a to the unit vector b (the arc cosine through the
// console library's double routine).
inline AxisAngle rotation_between(std::uint8_t* rdram, CpuContext* ctx, const Vec3& a, const Vec3& b) {
    AxisAngle r{0.0f, cross(a, b)};
    if (near_zero(r.axis, parallel_limit)) {
        if (!near_zero(a - b, parallel_limit)) {
            r.angle = pi;
        } else {
            r.axis = {0.0f, 0.0f, 0.0f};
        }
        return r;
    }
    r.axis = normalised(rdram, ctx, r.axis);
    const float c = dot(a, b);
    if (c <= -1.0f) {
        r.angle = pi;
    } else if (c < 1.0f) {
        ctx->fpr[12].d = static_cast<double>(c);
        func_80015958(rdram, ctx);
        r.angle = static_cast<float>(ctx->fpr[0].d);
    } else {
        r = {0.0f, {0.0f, 0.0f, 0.0f}};
    }
    return r;
}

// v rotated by r (Rodrigues' formula), with the library's sine and cosine.
inline Vec3 rotated(std::uint8_t* rdram, CpuContext* ctx, const AxisAngle& r, const Vec3& v) {
    const float c = call_float(rdram, ctx, func_800035C0, r.angle);
    const float s = call_float(rdram, ctx, func_80003A90, r.angle);
    const Vec3 kv = cross(r.axis, v);
    const float along = dot(r.axis, v) * (1.0f - c);
    return {v.x * c + kv.x * s + r.axis.x * along, v.y * c + kv.y * s + r.axis.y * along,
            v.z * c + kv.z * s + r.axis.z * along};
}

} // namespace quarniled::dynamics
