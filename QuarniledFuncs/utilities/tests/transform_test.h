/*
 * Builds transform records, moves them in and out of emulated memory, and computes expected
 * results separately in doubles. A test can take a Record from sample or a builder, write it with
 * put, run game code on it, read the result with get, and compare it through Affine::of and
 * max_difference. Use words and bits instead where even a rounding difference matters. Vectors are
 * rows throughout, so in any matrix product the left factor acts first.
 */
#pragma once
// Transform records placed in game memory, and a reference 4x4 affine library in double precision
// to check them against: a point p maps to [p 1]·A, so "A after B" is B·A.

#include "engine_fakes.h"

#include <array>
#include <cmath>
#include <ostream>

namespace transform_test {

using Row = std::array<float, 3>;
using Rows = std::array<Row, 3>;

inline constexpr Rows unit{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// A record's fields as host values.
struct Record {
    // The builders below use kinds 1 to 4: identity, translation, rigid and general. There r is
    // the pure rotation and m the whole linear part, so they differ only when kind 4 adds a
    // factor.
    std::uint32_t kind;
    Row t;
    Rows r, m;
};

// Reference affine map in row-vector form: rows 0 to 2 the linear part, row 3 the translation.
struct Affine {
    double a[4][4];

    static Affine identity() {
        Affine out{};
        for (int i = 0; i < 4; ++i) out.a[i][i] = 1;
        return out;
    }
    // The map of a well-formed record: p·M + t.
    static Affine of(const Record& rec) {
        // Only m and t are read; kind and r have no influence, so a wrong r does not show in the
        // resulting map.
        Affine out = identity();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) out.a[i][j] = rec.m[i][j];
            out.a[3][i] = rec.t[i];
        }
        return out;
    }
    // This map after `first`.
    Affine after(const Affine& first) const {
        // Starts from zeros because the loop accumulates. Moving by (1, 0, 0) first and then
        // doubling gives a[3][0] = 1·2 + 1·0 = 2, so the origin lands on x = 2.
        Affine out{};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                for (int k = 0; k < 4; ++k) out.a[i][j] += first.a[i][k] * a[k][j];
            }
        }
        return out;
    }
    Affine inverse() const {
        // Gauss-Jordan elimination on [A | I]: once the left half has become I, the right half is
        // the inverse. The map must be invertible, since each pivot is a divisor.
        double m[4][8];
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                m[i][j] = a[i][j];
                m[i][j + 4] = i == j ? 1 : 0;
            }
        }
        for (int c = 0; c < 4; ++c) {
            int pivot = c;
            for (int r = c + 1; r < 4; ++r) {
                // Taking the largest remaining entry of the column avoids a zero pivot where a row
                // swap can help, and limits rounding error.
                if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
            }
            for (int j = 0; j < 8; ++j) std::swap(m[c][j], m[pivot][j]);
            const double p = m[c][c];
            for (int j = 0; j < 8; ++j) m[c][j] /= p;
            for (int r = 0; r < 4; ++r) {
                if (r == c) continue;
                // Copied first, because the loop turns m[r][c] into 0 at j = c while later columns
                // still need the old factor.
                const double f = m[r][c];
                for (int j = 0; j < 8; ++j) m[r][j] -= f * m[c][j];
            }
        }
        Affine out{};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) out.a[i][j] = m[i][j + 4];
        }
        return out;
    }
    std::array<double, 3> point(const Row& p) const {
        std::array<double, 3> out{};
        for (int j = 0; j < 3; ++j) out[j] = p[0] * a[0][j] + p[1] * a[1][j] + p[2] * a[2][j] + a[3][j];
        return out;
    }
    std::array<double, 3> direction(const Row& v) const {
        std::array<double, 3> out{};
        // Leaves out row 3, so a translation does not change a direction.
        for (int j = 0; j < 3; ++j) out[j] = v[0] * a[0][j] + v[1] * a[1][j] + v[2] * a[2][j];
        return out;
    }
};

inline double max_difference(const Affine& x, const Affine& y) {
    double d = 0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) d = std::fmax(d, std::fabs(x.a[i][j] - y.a[i][j]));
    }
    return d;
}

// A rotation about a unit axis by an angle, in double precision, rounded to floats.
inline Rows rotation(std::array<double, 3> axis, double angle) {
    // The axis is normalised here, so any nonzero length works, such as {1, 2, 3} in sample. A
    // quarter turn about z gives row 0 = (0, 1, 0) up to rounding: x turns to y.
    const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const double x = axis[0] / n, y = axis[1] / n, z = axis[2] / n, c = std::cos(angle), s = std::sin(angle);
    const double k = 1 - c;
    // Row-vector form: p·R turns p about the axis.
    return {{{static_cast<float>(c + x * x * k), static_cast<float>(x * y * k + z * s),
              static_cast<float>(x * z * k - y * s)},
             {static_cast<float>(y * x * k - z * s), static_cast<float>(c + y * y * k),
              static_cast<float>(y * z * k + x * s)},
             {static_cast<float>(z * x * k + y * s), static_cast<float>(z * y * k - x * s),
              static_cast<float>(c + z * z * k)}}};
}

inline Rows product(const Rows& a, const Rows& b) {
    Rows out{};
    for (int i = 0; i < 3; ++i) {
        // The parentheses fix the order of the float additions, on which the last bits of the
        // result depend.
        for (int j = 0; j < 3; ++j) out[i][j] = (a[i][0] * b[0][j] + a[i][1] * b[1][j]) + a[i][2] * b[2][j];
    }
    return out;
}

inline Rows scaled(const Rows& a, float f) {
    Rows out = a;
    for (auto& row : out) {
        for (float& v : row) v *= f;
    }
    return out;
}

// Well-formed records of each kind.
inline Record identity_record() { return {1, {0, 0, 0}, unit, unit}; }
inline Record translation_record(Row t) { return {2, t, unit, unit}; }
inline Record rigid_record(Row t, const Rows& r) { return {3, t, r, r}; }
// With s on the left, a point is scaled or sheared first and rotated afterwards.
inline Record general_record(Row t, const Rows& r, const Rows& s) { return {4, t, r, product(s, r)}; }

// One record of each kind, not aligned with the axes.
inline Record sample(std::uint32_t kind) {
    const Rows r = rotation({1, 2, 3}, 0.7);
    switch (kind) {
    case 1: return identity_record();
    case 2: return translation_record({3, -4, 5});
    case 3: return rigid_record({1.5f, -2, 0.25f}, r);
    // Also catches any kind other than 1 to 3. The extra factor shears as well as scales, and its
    // determinant is 3, so the map can be inverted.
    default: return general_record({-1, 2, 7}, r, {{{2, 0.5f, 0}, {0, 3, 0}, {0.25f, 0, 0.5f}}});
    }
}

inline std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "(" << r[0] << ", " << r[1] << ", " << r[2] << ")";
}

class TransformTest : public engine_fakes::EngineTest {
protected:
    TransformTest() {
        set_up_allocator(4096);
        call(func_80085500);
        // Read only after func_80085500 has run, so it holds the word as that call leaves it.
        identity_template = quarn::load_u32(rdram, 0x800F5BF8u);
    }

    // The spacing leaves room for 0x58 bytes per record and 12 per vector, so none overlaps the
    // next.
    static constexpr std::uint32_t rec_a = 0x80310000u, rec_b = 0x80310100u, rec_d = 0x80310200u;
    static constexpr std::uint32_t vec_in = 0x80310300u, vec_out = 0x80310320u;

    void put(std::uint32_t address, const Record& rec) {
        quarn::store_u32(rdram, address, rec.kind);
        put_row(address + 0x04, rec.t);
        // Rows are 12 bytes apart without padding: r fills 0x10 to 0x33 and m follows at 0x34 to
        // 0x57. get must use the same offsets.
        for (std::uint32_t i = 0; i < 3; ++i) {
            put_row(address + 0x10 + 12 * i, rec.r[i]);
            put_row(address + 0x34 + 12 * i, rec.m[i]);
        }
    }
    Record get(std::uint32_t address) const {
        Record rec{quarn::load_u32(rdram, address), get_row(address + 0x04), {}, {}};
        for (std::uint32_t i = 0; i < 3; ++i) {
            rec.r[i] = get_row(address + 0x10 + 12 * i);
            rec.m[i] = get_row(address + 0x34 + 12 * i);
        }
        return rec;
    }
    void put_row(std::uint32_t address, const Row& v) {
        for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, address + 4 * i, v[i]);
    }
    Row get_row(std::uint32_t address) const {
        return {quarn::load_f32(rdram, address), quarn::load_f32(rdram, address + 4),
                quarn::load_f32(rdram, address + 8)};
    }
    // The 88 bytes of a record, for bit-exact comparisons.
    std::array<std::uint32_t, 22> words(std::uint32_t address) const {
        std::array<std::uint32_t, 22> out{};
        for (std::uint32_t i = 0; i < 22; ++i) out[i] = quarn::load_u32(rdram, address + 4 * i);
        return out;
    }

    std::uint32_t identity_template = 0;
};

inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

} // namespace transform_test
