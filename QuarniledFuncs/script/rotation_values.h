#pragma once
// The arithmetic of the engine's quaternion routines on values in registers: the packed
// quaternion, its matrix with the nine products the game keeps, and the spherical interpolation
// over the sine table, in lanes (quarniled/float_lanes.h). The routines' bodies and the channel
// pose's direct path share it, so both round alike.

#include "quarniled/float_lanes.h"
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

inline std::int32_t sine_entry(const std::uint8_t* rdram, std::int32_t index) {
    return quarn::load_s16(rdram, sine_table + 2 * static_cast<std::uint32_t>(index & table_mask));
}

// Component i of the packed quaternion at `in` (signed halfwords as fractions of 32767).
inline float packed_component(const std::uint8_t* rdram, std::uint32_t in, std::uint32_t i) {
    return static_cast<float>(quarn::load_s16(rdram, in + 2 * i)) * std::bit_cast<float>(0x38000100u);
}

// The rotation matrix of quaternion q (lanes x, y, z, w) in rows, and the nine products it is
// built from in the game's order, three to a row: (wx wy wz) (xx xy xz) (yy yz zz), where
// X = x + x, wx = X·w, xy = Y·x, yz = Z·y and so on. The rows are
//   1 − (zz + yy)   xy − wz         xz + wy
//   xy + wz         1 − (zz + xx)   yz − wx
//   xz − wy         yz + wx         1 − (yy + xx)
struct QuatMatrix {
    lanes::Rows3 products;
    lanes::Rows3 rows;
};
[[gnu::always_inline]] inline QuatMatrix quaternion_matrix(lanes::F4 q) {
    using namespace lanes;
    const F4 d = q + q;                                            // X Y Z
    const F4 pw = d * splat<3>(q);                                 // wx wy wz
    const F4 px = d * splat<0>(q);                                 // xx xy xz
    const F4 py = pick<1, 2, 2, 2>(d, d) * pick<1, 1, 2, 2>(q, q); // yy yz zz
    const F4 cross = pick<1, 2, 1, 1>(px, py);                     // xy xz yz
    const F4 turn = pick<2, 1, 0, 0>(pw, pw);                      // wz wy wx
    const F4 plus = cross + turn, minus = cross - turn;
    const F4 diagonal = splat(1.0f) - (pick<2, 2, 0, 0>(py, py) + with_lane0(splat<0>(px), py)); // zz+yy zz+xx yy+xx
    return {{{pw, px, py}},
            {{pick<0, 1, 1, 1>(_mm_unpacklo_ps(diagonal, minus), plus),
              pick<0, 2, 2, 2>(pick<0, 0, 1, 1>(plus, diagonal), minus),
              pick<0, 2, 2, 2>(pick<1, 1, 2, 2>(minus, plus), diagonal)}}};
}

// The packed quaternion at `in` in lanes, each component as packed_component forms it.
[[gnu::always_inline]] inline lanes::F4 packed_quaternion(const std::uint8_t* rdram, std::uint32_t in) {
    const lanes::F4 unit = lanes::splat(std::bit_cast<float>(0x38000100u));
    if ((in & 3) == 0 && contiguous_words(in, 2)) {
        // Halfwords lie swapped in each host word: c1 c0 c3 c2.
        const __m128i h =
            _mm_shufflelo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rdram + quarn::rdram_offset(in))),
                                _MM_SHUFFLE(2, 3, 0, 1));
        const __m128i words = _mm_srai_epi32(_mm_unpacklo_epi16(h, h), 16);
        return _mm_cvtepi32_ps(words) * unit;
    }
    return _mm_setr_ps(packed_component(rdram, in, 0), packed_component(rdram, in, 1), packed_component(rdram, in, 2),
                       packed_component(rdram, in, 3));
}

// The spherical interpolation from q1 (t = 0) to s (t = 1) over angle a in table units, and the
// end quaternion as the game leaves it in its scratch words (negated on the far hemisphere).
struct Slerp {
    lanes::F4 scratch;
    lanes::F4 out;
};
[[gnu::always_inline]] inline Slerp slerp(const std::uint8_t* rdram, lanes::F4 q1, lanes::F4 s, float t,
                                          std::int32_t a) {
    using namespace lanes;
    const std::int32_t k = sine_entry(rdram, a + quarter_turn);
    if (k < 0) {
        s = negated(s);
        a = half_turn - a;
        if (k == -32768) {
            const std::int32_t e = to_s32(t * 2048.0f, FloatRounding::toward_zero);
            const float h = static_cast<float>(sine_entry(rdram, quarter_turn - e));
            const float l = static_cast<float>(sine_entry(rdram, e));
            float p[4], r[4];
            spill(q1, p);
            spill(s, r);
            return {s, _mm_setr_ps(h * p[0] - l * r[1], l * r[0] + h * p[1], h * p[2] - l * r[3], r[2])};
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
    return {s, splat(w) * s + splat(u) * q1};
}

// Quaternions in memory, a word at a time (see lanes::load4_words).
inline lanes::F4 load_quat_lanes(const std::uint8_t* rdram, std::uint32_t a) { return lanes::load4_words(rdram, a); }

} // namespace quarniled::rotation
