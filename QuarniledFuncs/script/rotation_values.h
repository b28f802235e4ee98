#pragma once
// The arithmetic of the engine's quaternion routines on values in registers: the packed
// quaternion, its matrix with the nine products the game keeps, and the spherical interpolation
// over the sine table. The routines' bodies and the channel pose's direct path share it, so both
// round alike.

#include "quarniled/fpu.h"

#include "quarn/rdram.h"

#include <bit>
#include <cstdint>

namespace quarniled::rotation {

inline constexpr std::uint32_t sine_table = 0x800F06E0u;
inline constexpr std::uint32_t quaternion_products = 0x800CE1A4u; // nine words
inline constexpr std::uint32_t scratch_quaternion = 0x800CE1C8u;  // four words
inline constexpr std::uint32_t scratch_matrix = 0x800CE180u;      // nine words

inline constexpr std::int32_t quarter_turn = 2048, half_turn = 4096, table_mask = 0x1FFF;

struct Quat {
    float c[4]; // x, y, z, w
};

inline Quat load_quat(const std::uint8_t* rdram, std::uint32_t a) {
    return {{quarn::load_f32(rdram, a), quarn::load_f32(rdram, a + 4), quarn::load_f32(rdram, a + 8),
             quarn::load_f32(rdram, a + 12)}};
}
inline void store_quat(std::uint8_t* rdram, std::uint32_t a, const Quat& q) {
    for (std::uint32_t i = 0; i < 4; ++i) quarn::store_f32(rdram, a + 4 * i, q.c[i]);
}

inline std::int32_t sine_entry(const std::uint8_t* rdram, std::int32_t index) {
    return quarn::load_s16(rdram, sine_table + 2 * static_cast<std::uint32_t>(index & table_mask));
}

// Component i of the packed quaternion at `in` (signed halfwords as fractions of 32767).
inline float packed_component(const std::uint8_t* rdram, std::uint32_t in, std::uint32_t i) {
    return static_cast<float>(quarn::load_s16(rdram, in + 2 * i)) * std::bit_cast<float>(0x38000100u);
}

// The rotation matrix of quaternion q, row after row, and the nine products it is built from.
struct Rows {
    float m[9];
};
struct QuatMatrix {
    Rows products;
    Rows rows;
};
[[gnu::always_inline]] inline QuatMatrix quaternion_matrix(const Quat& q) {
    const float x = q.c[0], y = q.c[1], z = q.c[2], w = q.c[3];
    const float X = x + x, Y = y + y, Z = z + z;
    const float wx = X * w, wy = Y * w, wz = Z * w, xx = X * x, xy = Y * x, xz = Z * x, yy = Y * y, yz = Z * y,
                zz = Z * z;
    return {{{wx, wy, wz, xx, xy, xz, yy, yz, zz}},
            {{1.0f - (zz + yy), xy - wz, xz + wy, xy + wz, 1.0f - (zz + xx), yz - wx, xz - wy, yz + wx,
              1.0f - (yy + xx)}}};
}

// The spherical interpolation from q1 (t = 0) to s (t = 1) over angle a in table units, and the
// end quaternion as the game leaves it in its scratch words (negated on the far hemisphere).
struct Slerp {
    Quat scratch;
    Quat out;
};
[[gnu::always_inline]] inline Slerp slerp(const std::uint8_t* rdram, const Quat& q1, Quat s, float t, std::int32_t a) {
    const std::int32_t k = sine_entry(rdram, a + quarter_turn);
    if (k < 0) {
        for (float& c : s.c) c = -c;
        a = half_turn - a;
        if (k == -32768) {
            const std::int32_t e = to_s32(t * 2048.0f, FloatRounding::toward_zero);
            const float h = static_cast<float>(sine_entry(rdram, quarter_turn - e));
            const float l = static_cast<float>(sine_entry(rdram, e));
            return {s, {{h * q1.c[0] - l * s.c[1], l * s.c[0] + h * q1.c[1], h * q1.c[2] - l * s.c[3], s.c[2]}}};
        }
    }
    const std::int32_t n = sine_entry(rdram, a);
    float u = 1.0f - t, w = t;
    if (n != 0) {
        const float r = 1.0f / static_cast<float>(n);
        const std::int32_t mid = to_s32(static_cast<float>(a) * t, FloatRounding::toward_zero);
        u = static_cast<float>(sine_entry(rdram, a - mid)) * r;
        w = static_cast<float>(sine_entry(rdram, mid)) * r;
    }
    Quat o;
    for (int i = 0; i < 4; ++i) o.c[i] = w * s.c[i] + u * q1.c[i];
    return {s, o};
}

} // namespace quarniled::rotation
