#pragma once
// The engine's affine transform record and the row-vector arithmetic every transform routine
// shares. A point p maps to p·M + t; applying B and then A is the matrix B.M·A.M. The kind says
// how much of the record matters: 1 identity, 2 translation only, 3 rigid (M equal to R),
// 4 general (M = S·R with scale and shear rows S). Kinds are compared unsigned, which puts the
// zero kind of a fresh record with the low kinds.

#include "geometry.h"

#include "quarniled/fpu.h"
#include "quarniled/globals.h"
#include "quarniled/native_callees.h"
#include "quarniled/transform_record.h"

#include <cstdint>

namespace quarniled::transform {

using namespace quarniled::globals;

using geometry::Vec3;

// The transform routines' short names for the TransformRecord's fields.
inline constexpr std::uint32_t kind_field = TransformRecord::kind, translation = TransformRecord::translation,
                               rotation = TransformRecord::rotation, matrix = TransformRecord::matrix,
                               record_size = TransformRecord::size;
inline constexpr std::uint32_t row_size = 12;

// Game address of row i of the record's rotation or matrix.
inline std::uint32_t row_address(std::uint32_t record, std::uint32_t part, int i) {
    return record + part + row_size * static_cast<std::uint32_t>(i);
}

inline constexpr std::uint32_t identity_kind = 1, translation_kind = 2, rigid_kind = 3, general_kind = 4;

// Three rows of three floats. Products keep the game's order of summation.
struct Mat3 {
    Vec3 row[3];

    float at(int i, int j) const { return row[i][j]; }
};

inline Mat3 unit_rows() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

// (A·B)(i, j) = (Ai0·B0j + Ai1·B1j) + Ai2·B2j.
inline Mat3 operator*(const Mat3& a, const Mat3& b) {
    Mat3 out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            out.row[i][j] = (a.at(i, 0) * b.at(0, j) + a.at(i, 1) * b.at(1, j)) + a.at(i, 2) * b.at(2, j);
    }
    return out;
}

// (p·A)_j = (p0·A0j + p1·A1j) + p2·A2j.
inline Vec3 operator*(const Vec3& p, const Mat3& a) {
    Vec3 out;
    for (int j = 0; j < 3; ++j) out[j] = (p.x * a.at(0, j) + p.y * a.at(1, j)) + p.z * a.at(2, j);
    return out;
}

inline Mat3 transpose(const Mat3& m) {
    Mat3 out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out.row[i][j] = m.at(j, i);
    }
    return out;
}

inline Mat3 load_mat3(const std::uint8_t* rdram, std::uint32_t address) {
    return {{geometry::load_vec3(rdram, address), geometry::load_vec3(rdram, address + row_size),
             geometry::load_vec3(rdram, address + 2 * row_size)}};
}
inline void store_mat3(std::uint8_t* rdram, std::uint32_t address, const Mat3& m) {
    for (int i = 0; i < 3; ++i)
        geometry::store_vec3(rdram, address + row_size * static_cast<std::uint32_t>(i), m.row[i]);
}

// Copies `count` words unchanged (the bit patterns of floats included).
inline void copy_words(std::uint8_t* rdram, std::uint32_t dest, std::uint32_t src, std::uint32_t count) {
    for (std::uint32_t i = 0; i < 4 * count; i += 4) quarn::store_u32(rdram, dest + i, quarn::load_u32(rdram, src + i));
}
inline void copy_record(std::uint8_t* rdram, std::uint32_t dest, std::uint32_t src) {
    if (dest != src) copy_words(rdram, dest, src, record_size / 4);
}
// M := R, nine words.
inline void matrix_from_rotation(std::uint8_t* rdram, std::uint32_t record) {
    copy_words(rdram, record + matrix, record + rotation, 9);
}

inline std::uint32_t kind(const std::uint8_t* rdram, std::uint32_t record) {
    return quarn::load_u32(rdram, record + kind_field);
}
inline void set_kind(std::uint8_t* rdram, std::uint32_t record, std::uint32_t k) {
    quarn::store_u32(rdram, record + kind_field, k);
}

// The engine's float maximum of two kinds: both converted to floats, the larger converted back.
// While the maximum's slot holds its own body it is formed here, leaving f12, f14 and f0 as the
// call would.
inline std::uint32_t larger_kind(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t a, std::uint32_t b) {
    static const NativeCallees float_maximum{{0x800032A0u, func_800032A0_body}};
    const float fa = static_cast<float>(a), fb = static_cast<float>(b);
    quarn::set_fpr_f32(ctx, 12, fa);
    quarn::set_fpr_f32(ctx, 14, fb);
    if (float_maximum.hold()) {
        quarn::set_fpr_f32(ctx, 0, fa > fb ? fa : fb);
    } else {
        func_800032A0(rdram, ctx);
    }
    return static_cast<std::uint32_t>(to_s64(quarn::fpr_f32(ctx, 0), FloatRounding::toward_zero));
}

} // namespace quarniled::transform
