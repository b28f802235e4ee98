// The engine's rotation math: rotations of a transform record about one axis, the sine table in
// 1/8192 of a turn, packed quaternions and their matrices, angles between vectors and quaternions
// in table units, spherical interpolation with a cached angle, and small 3×3 matrix and vector
// products. Matrices are nine floats row after row; every sum keeps the game's order.

#include "interpreter.h"

#include "../utilities/transform.h"
#include "rotation_values.h"
#include "quarniled/fpu.h"

#include <bit>
#include <cmath>

using namespace quarniled::script;
using quarn::load_f32;
using quarn::load_f64;
using quarn::load_s16;
using quarn::load_u32;
using quarn::store_f32;
using quarn::store_u16;
using quarn::store_u32;
using quarniled::geometry::float_arg;
using quarniled::geometry::game_sqrt;
using quarniled::geometry::load_vec3;
using quarniled::geometry::StackFrame;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;
using namespace quarniled::rotation;

namespace {

constexpr std::uint32_t zero_length = 0x800C7200u;
constexpr std::uint32_t first_scale = 0x800CAFE0u, first_offset = 0x800CAFE8u;
constexpr std::uint32_t second_scale = 0x800CAFF0u, second_offset = 0x800CAFF8u;
const float two_pi = std::bit_cast<float>(0x40C90FDBu);
const float table_per_radian = std::bit_cast<float>(0x4622F983u); // 65536 per turn
const float snap_below = std::bit_cast<float>(0x38D1B717u);       // 0.0001

float sin_or_cos(std::uint8_t* rdram, CpuContext* ctx, GameFunction f, float angle) {
    quarn::set_fpr_f32(ctx, 12, angle);
    f(rdram, ctx);
    const float r = quarn::fpr_f32(ctx, 0);
    return std::fabs(r) < snap_below ? 0.0f : r;
}
double double_call(std::uint8_t* rdram, CpuContext* ctx, GameFunction f, double x) {
    ctx->fpr[12].d = x;
    f(rdram, ctx);
    return ctx->fpr[0].d;
}

float m(const std::uint8_t* rdram, std::uint32_t matrix, int i, int j) {
    return load_f32(rdram, matrix + 4 * static_cast<std::uint32_t>(3 * i + j));
}
void set_m(std::uint8_t* rdram, std::uint32_t matrix, int i, int j, float v) {
    store_f32(rdram, matrix + 4 * static_cast<std::uint32_t>(3 * i + j), v);
}

// Rotates the transform at a0 by the angle (a1, float bits) with rows built from c and s.
template <typename Rows>
void rotate_about(std::uint8_t* rdram, CpuContext* ctx, Rows rows) {
    const std::uint32_t record = arg(ctx, 0);
    const float angle = float_arg(ctx, 1);
    const float c = sin_or_cos(rdram, ctx, func_800035C0, angle);
    const float s = sin_or_cos(rdram, ctx, func_80003A90, angle);
    StackFrame frame(rdram, ctx, 0x98);
    const std::uint32_t rotation = frame.at(0x18), r0 = frame.at(0x70), r1 = r0 + 12, r2 = r0 + 24;
    const quarniled::transform::Mat3 built = rows(c, s);
    store_vec3(rdram, r0, built.row[0]);
    store_vec3(rdram, r1, built.row[1]);
    store_vec3(rdram, r2, built.row[2]);
    call_game(rdram, ctx, func_80085598, rotation);
    call_game(rdram, ctx, func_80087334, rotation, r0, r1, r2);
    call_game(rdram, ctx, func_80086144, record, rotation, record);
}

// The angle in table units whose cosine is the dot product d.
std::uint32_t table_angle(std::uint8_t* rdram, CpuContext* ctx, float d) {
    const float r = static_cast<float>(double_call(rdram, ctx, func_80015958, d));
    const auto units =
        static_cast<std::uint32_t>(quarniled::to_s32(r * table_per_radian, quarniled::FloatRounding::toward_zero));
    return (units & 0xFFFF) >> 3;
}

} // namespace

// ---- axis rotations ----

void func_80042190_body(std::uint8_t* rdram, CpuContext* ctx) {
    rotate_about(rdram, ctx, [](float c, float s) {
        return quarniled::transform::Mat3{{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
    });
}
void func_800422BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    rotate_about(rdram, ctx, [](float c, float s) {
        return quarniled::transform::Mat3{{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
    });
}
void func_800423E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    rotate_about(rdram, ctx, [](float c, float s) {
        return quarniled::transform::Mat3{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
    });
}

// ---- the sine table ----

// Fills the 8192 entries from the double sine of each single-precision angle, scaled and offset by
// the two pairs of doubles in the game's data (the second half subtracts its offset).
void func_80042510_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::int32_t i = 0; i < 8192; ++i) {
        const float angle = static_cast<float>(i) * two_pi / 8192.0f;
        const double s = double_call(rdram, ctx, func_80016830, angle);
        const double v = i < half_turn ? s * load_f64(rdram, first_scale) + load_f64(rdram, first_offset)
                                       : s * load_f64(rdram, second_scale) - load_f64(rdram, second_offset);
        store_u16(rdram, sine_table + 2 * static_cast<std::uint32_t>(i),
                  static_cast<std::uint16_t>(quarniled::to_s32(v, quarniled::FloatRounding::toward_zero)));
    }
}

// ---- quaternions and vectors ----

// Four signed halfwords at a1 as fractions of 32767 into four floats at a0.
void func_80042644_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), in = arg(ctx, 1);
    for (std::uint32_t i = 0; i < 4; ++i)
        store_f32(rdram, out + 4 * i, packed_component(rdram, in, i));
}

void func_800426B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), in = arg(ctx, 1);
    for (std::uint32_t i = 0; i < 16; i += 4) store_u32(rdram, out + i, load_u32(rdram, in + i));
}

// v0 = the angle between vectors a0 and a1 in table units.
void func_800426D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 a = load_vec3(rdram, arg(ctx, 0)), b = load_vec3(rdram, arg(ctx, 1));
    set_result(ctx, table_angle(rdram, ctx, (a.y * b.y + a.x * b.x) + a.z * b.z));
}

// v0 = the angle between quaternions a0 and a1 in table units.
void func_80042780_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Quat a = load_quat(rdram, arg(ctx, 0)), b = load_quat(rdram, arg(ctx, 1));
    set_result(ctx, table_angle(rdram, ctx, ((a.c[1] * b.c[1] + a.c[0] * b.c[0]) + a.c[2] * b.c[2]) + a.c[3] * b.c[3]));
}

void func_80042838_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 v = load_vec3(rdram, arg(ctx, 0));
    quarn::set_fpr_f32(ctx, 0, game_sqrt(rdram, ctx, (v.y * v.y + v.x * v.x) + v.z * v.z));
}

// Normalises the vector at a0; one shorter than the game's threshold becomes zero.
void func_80042888_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0);
    const Vec3 v = load_vec3(rdram, address);
    const float length = game_sqrt(rdram, ctx, (v.y * v.y + v.x * v.x) + v.z * v.z);
    if (load_f32(rdram, zero_length) > std::fabs(length)) return store_vec3(rdram, address, {0, 0, 0});
    const float inverse = 1.0f / length;
    store_vec3(rdram, address, {v.x * inverse, v.y * inverse, v.z * inverse});
}

// ---- matrix products ----

// a0 = the row vector a2 times matrix a1.
void func_8004291C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), mat = arg(ctx, 1);
    const Vec3 v = load_vec3(rdram, arg(ctx, 2));
    Vec3 r;
    for (int j = 0; j < 3; ++j)
        r[j] = (v.y * m(rdram, mat, 1, j) + v.x * m(rdram, mat, 0, j)) + v.z * m(rdram, mat, 2, j);
    store_vec3(rdram, out, r);
}

// a0 = matrix a2 with column j scaled by component j of vector a1.
void func_800429B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), mat = arg(ctx, 2);
    const Vec3 v = load_vec3(rdram, arg(ctx, 1));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) set_m(rdram, out, i, j, v[j] * m(rdram, mat, i, j));
}

// a0 = matrix a1 with row i scaled by component i of vector a2.
void func_80042A2C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), mat = arg(ctx, 1);
    const Vec3 v = load_vec3(rdram, arg(ctx, 2));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) set_m(rdram, out, i, j, v[i] * m(rdram, mat, i, j));
}

// a0 = a2 × a1, each element written as soon as it is summed.
void func_80042AA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), a = arg(ctx, 1), b = arg(ctx, 2);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            set_m(rdram, out, i, j,
                  (m(rdram, b, i, 0) * m(rdram, a, 0, j) + m(rdram, b, i, 1) * m(rdram, a, 1, j)) +
                      m(rdram, b, i, 2) * m(rdram, a, 2, j));
}

// a0 = R·diag(v)·Rᵀ for matrix a1 and vector a2, symmetric, its last diagonal from the trace.
void func_80042C5C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), r = arg(ctx, 1), vector = arg(ctx, 2);
    call_game(rdram, ctx, func_800429B0, scratch_matrix, vector, r);
    const std::uint32_t s = scratch_matrix;
    const auto dot = [&](int i, int k) {
        return (m(rdram, s, i, 1) * m(rdram, r, k, 1) + m(rdram, s, i, 0) * m(rdram, r, k, 0)) +
               m(rdram, s, i, 2) * m(rdram, r, k, 2);
    };
    for (int k = 0; k < 3; ++k) set_m(rdram, out, 0, k, dot(0, k));
    for (int k = 1; k < 3; ++k) set_m(rdram, out, 1, k, dot(1, k));
    set_m(rdram, out, 1, 0, m(rdram, out, 0, 1));
    set_m(rdram, out, 2, 0, m(rdram, out, 0, 2));
    set_m(rdram, out, 2, 1, m(rdram, out, 1, 2));
    const Vec3 v = load_vec3(rdram, vector);
    set_m(rdram, out, 2, 2, (((v.x + v.y) + v.z) - m(rdram, out, 0, 0)) - m(rdram, out, 1, 1));
}

// a0 = the rotation matrix of the unit quaternion a1; the nine products stay in the game's globals.
void func_80042E14_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0);
    const QuatMatrix q = quaternion_matrix(load_quat_lanes(rdram, arg(ctx, 1)));
    quarniled::lanes::store_rows(rdram, quaternion_products, q.products);
    quarniled::lanes::store_rows(rdram, out, q.rows);
}

// a0 = t·(a2 − a1) + a1 with t in a3 (float bits).
void func_80042F64_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 a = load_vec3(rdram, arg(ctx, 1)), b = load_vec3(rdram, arg(ctx, 2));
    const float t = float_arg(ctx, 3);
    store_vec3(rdram, arg(ctx, 0), {t * (b.x - a.x) + a.x, t * (b.y - a.y) + a.y, t * (b.z - a.z) + a.z});
}

// a0 = the spherical interpolation from quaternion a1 (t = 0) to a2 (t = 1), t in a3 (float bits),
// with the angle between them in table units as the stacked fifth argument.
void func_80042FB8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const quarniled::lanes::F4 q1 = load_quat_lanes(rdram, arg(ctx, 1)), q2 = load_quat_lanes(rdram, arg(ctx, 2));
    const std::int32_t a = static_cast<std::int16_t>(quarniled::geometry::stack_arg(rdram, ctx, 4));
    const Slerp r = slerp(rdram, q1, q2, float_arg(ctx, 3), a);
    quarniled::lanes::store4(rdram, scratch_quaternion, r.scratch);
    quarniled::lanes::store4(rdram, arg(ctx, 0), r.out);
}
