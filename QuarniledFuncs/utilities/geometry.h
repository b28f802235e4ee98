#pragma once
// What the geometric tests share: vectors read from game memory, the game's calling conventions
// (from quarniled/calls.h), the inline square root, and the box outcode.

#include "game_functions.h"
#include "quarniled/calls.h"

#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace quarniled::geometry {

// A vector of three single floats at +0, +4, +8 of a game address. The operations keep the
// game's order: component by component, and dot products summed x, then y, then z.
struct Vec3 {
    float x, y, z;

    float operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
    float& operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }
};

inline Vec3 load_vec3(const std::uint8_t* rdram, std::uint32_t address) {
    return {quarn::load_f32(rdram, address), quarn::load_f32(rdram, address + 4), quarn::load_f32(rdram, address + 8)};
}
inline void store_vec3(std::uint8_t* rdram, std::uint32_t address, const Vec3& v) {
    quarn::store_f32(rdram, address, v.x);
    quarn::store_f32(rdram, address + 4, v.y);
    quarn::store_f32(rdram, address + 8, v.z);
}
// Copies three words unchanged (a NaN keeps its payload).
inline void copy_vec3(std::uint8_t* rdram, std::uint32_t dest, std::uint32_t src) {
    for (std::uint32_t i = 0; i < 12; i += 4) quarn::store_u32(rdram, dest + i, quarn::load_u32(rdram, src + i));
}

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
// Scalar on the left: s * v_k per component.
inline Vec3 operator*(float s, const Vec3& v) { return {s * v.x, s * v.y, s * v.z}; }
inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// ---- calling convention ----

using quarniled::arg;
using quarniled::float_arg;
using quarniled::result;
using quarniled::set_arg;
using quarniled::set_float_arg;
using quarniled::set_result;
using quarniled::stack_arg;
using quarniled::stack_float_arg;
using quarniled::StackFrame;

// ---- arithmetic ----

// The game's square root: the FPU's sqrt.s inline, falling back to the SDK routine only when
// that gives a NaN (a negative argument), as the compiled code does.
inline float game_sqrt(std::uint8_t* rdram, CpuContext* ctx, float x) {
    float r = std::sqrt(x);
    if (r != r) {
        quarn::set_fpr_f32(ctx, 12, x);
        func_800035B0(rdram, ctx);
        r = quarn::fpr_f32(ctx, 0);
    }
    return r;
}

// ---- boxes ----

// Outcode bits: below the minimum / above the maximum on x, y, z. "Above" is tested only when
// not below; a NaN coordinate sets neither.
inline constexpr std::uint32_t below_x = 0x01, above_x = 0x02, below_y = 0x04, above_y = 0x08, below_z = 0x10,
                               above_z = 0x20;

inline std::uint32_t outcode(const Vec3& p, const Vec3& min, const Vec3& max) {
    std::uint32_t code = 0;
    for (int k = 0; k < 3; ++k) {
        if (p[k] < min[k]) {
            code |= 1u << (2 * k);
        } else if (p[k] > max[k]) {
            code |= 2u << (2 * k);
        }
    }
    return code;
}

// Faces are numbered as the outcode bits: face f lies on axis f / 2, at the minimum for even f.
inline int face_axis(int face) { return face >> 1; }
inline bool face_is_min(int face) { return (face & 1) == 0; }

// The game's point-in-box tests on the two axes other than a face's axis: y and z for x faces,
// x and z for y faces, x and y for z faces.
inline constexpr std::uint32_t point_in_box_yz = 0x80067F30u;
inline constexpr std::uint32_t point_in_box_xz = 0x80067F98u;
inline constexpr std::uint32_t point_in_box_xy = 0x80067EC8u;

// Calls the point-in-box test of `face`'s two other axes on the point at `point`.
inline bool point_on_face_within_box(std::uint8_t* rdram, CpuContext* ctx, int face, std::uint32_t point,
                                     std::uint32_t min, std::uint32_t max) {
    set_arg(ctx, 0, point);
    set_arg(ctx, 1, min);
    set_arg(ctx, 2, max);
    switch (face_axis(face)) {
    case 0: func_80067F30(rdram, ctx); break;
    case 1: func_80067F98(rdram, ctx); break;
    default: func_80067EC8(rdram, ctx); break;
    }
    return result(ctx) != 0;
}

// Calls the point-in-triangle test (point P, corners, normal n, all addresses).
inline bool point_in_triangle(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t p, std::uint32_t v0, std::uint32_t v1,
                              std::uint32_t v2, std::uint32_t n) {
    StackFrame frame(rdram, ctx, 0x18);
    set_arg(ctx, 0, p);
    set_arg(ctx, 1, v0);
    set_arg(ctx, 2, v1);
    set_arg(ctx, 3, v2);
    frame.set_stack_arg(4, n);
    func_800692D8(rdram, ctx);
    return result(ctx) != 0;
}

// Calls the quadratic solver; returns the number of roots, with the roots in r[0] and r[1].
struct Roots {
    std::uint32_t count;
    float r[2];
    // The first contact: the smaller of two roots (the solver leaves them unordered).
    float first() const { return count == 2 && r[1] < r[0] ? r[1] : r[0]; }
};
inline Roots solve_quadratic(std::uint8_t* rdram, CpuContext* ctx, float a, float b, float c) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t root0 = frame.at(0x18), root1 = frame.at(0x1C);
    quarn::set_fpr_f32(ctx, 12, a);
    quarn::set_fpr_f32(ctx, 14, b);
    set_float_arg(ctx, 2, c);
    set_arg(ctx, 3, root0);
    frame.set_stack_arg(4, root1);
    func_80067A10(rdram, ctx);
    // The solver writes only the roots it found; the words past them hold nothing.
    Roots roots{result(ctx), {0.0f, 0.0f}};
    if (roots.count >= 1) roots.r[0] = quarn::load_f32(rdram, root0);
    if (roots.count >= 2) roots.r[1] = quarn::load_f32(rdram, root1);
    return roots;
}

} // namespace quarniled::geometry
