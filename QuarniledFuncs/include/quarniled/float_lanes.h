#pragma once
// Four floats in one SSE register, for the arithmetic on rows of three (lane 3 spare) and on
// quaternions. Each lane performs exactly the operation of its scalar form, with the operands in
// the same order, so every result rounds as the scalar form does: what changes is only how many
// floats one instruction carries. SSE2 belongs to every x86-64 host, so nothing here asks more of
// the processor than the baseline.
//
// Runs of words go between RDRAM and the lanes in the widest pieces their layout allows; a run
// that would cross the top of the 32-bit space goes word by word through the accessors, as in
// word_runs.h. Loads never read past the run, so a run at the end of committed memory is safe.

#include "quarniled/word_runs.h"

#include "quarn/rdram.h"

#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace quarniled::lanes {

using F4 = __m128;

// Lanes (i0, i1) of a and (i2, i3) of b.
template <int i0, int i1, int i2, int i3>
[[gnu::always_inline]] inline F4 pick(F4 a, F4 b) {
    return _mm_shuffle_ps(a, b, _MM_SHUFFLE(i3, i2, i1, i0));
}
template <int i>
[[gnu::always_inline]] inline F4 splat(F4 a) {
    return pick<i, i, i, i>(a, a);
}
[[gnu::always_inline]] inline F4 splat(float f) { return _mm_set1_ps(f); }
template <int i>
[[gnu::always_inline]] inline float lane(F4 a) {
    if constexpr (i == 0) {
        return _mm_cvtss_f32(a);
    } else {
        return _mm_cvtss_f32(splat<i>(a));
    }
}
// a with lane 0 replaced by lane 0 of b.
[[gnu::always_inline]] inline F4 with_lane0(F4 a, F4 b) { return _mm_move_ss(a, b); }
[[gnu::always_inline]] inline F4 word_lane(std::uint32_t w) {
    return _mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int>(w)));
}

// Arithmetic on F4 is the compiler's own lane by lane (+, −, ·), one instruction per operation.
// −a by the sign bit, as a scalar negation forms it.
[[gnu::always_inline]] inline F4 negated(F4 a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }

// Three rows of three, row i in lanes 0-2 of row[i].
struct Rows3 {
    F4 row[3];
};

inline Rows3 identity_rows() { return {{_mm_setr_ps(1, 0, 0, 0), _mm_setr_ps(0, 1, 0, 0), _mm_setr_ps(0, 0, 1, 0)}}; }

// Columns of m as rows.
[[gnu::always_inline]] inline Rows3 transposed(const Rows3& m) {
    const F4 lo = _mm_unpacklo_ps(m.row[0], m.row[1]); // a0 b0 a1 b1
    const F4 hi = _mm_unpackhi_ps(m.row[0], m.row[1]); // a2 b2 a3 b3
    return {{_mm_movelh_ps(lo, m.row[2]), pick<2, 3, 1, 1>(lo, m.row[2]), pick<0, 1, 2, 2>(hi, m.row[2])}};
}

// ---- host pieces (the caller has checked that the run is contiguous) ----

[[gnu::always_inline]] inline F4 host_load4(const std::uint8_t* p) {
    return _mm_loadu_ps(reinterpret_cast<const float*>(p));
}
[[gnu::always_inline]] inline F4 host_load2(const std::uint8_t* p) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
[[gnu::always_inline]] inline F4 host_load1(const std::uint8_t* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return word_lane(w);
}
[[gnu::always_inline]] inline void host_store4(std::uint8_t* p, F4 v) { _mm_storeu_ps(reinterpret_cast<float*>(p), v); }
[[gnu::always_inline]] inline void host_store2(std::uint8_t* p, F4 v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
}
[[gnu::always_inline]] inline void host_store1(std::uint8_t* p, F4 v) {
    const float f = _mm_cvtss_f32(v);
    std::memcpy(p, &f, 4);
}

// ---- runs in RDRAM ----

template <std::uint32_t N>
[[gnu::always_inline]] inline void spill(F4 v, float (&out)[N]) {
    float all[4];
    _mm_storeu_ps(all, v);
    for (std::uint32_t i = 0; i < N; ++i) out[i] = all[i];
}

// The three words at `address` into lanes 0-2, lane 3 zero.
[[gnu::always_inline]] inline F4 load3(const std::uint8_t* rdram, std::uint32_t address) {
    if (contiguous_words(address, 3)) {
        const std::uint8_t* p = rdram + quarn::rdram_offset(address);
        return _mm_movelh_ps(host_load2(p), host_load1(p + 8));
    }
    return _mm_setr_ps(quarn::load_f32(rdram, address), quarn::load_f32(rdram, address + 4),
                       quarn::load_f32(rdram, address + 8), 0.0f);
}
// The four words at `address`, each read on its own: for words just written one at a time,
// which one wide read could not take from the pending stores.
[[gnu::always_inline]] inline F4 load4_words(const std::uint8_t* rdram, std::uint32_t address) {
    float w[4];
    load_floats(rdram, address, w);
    return _mm_loadu_ps(w);
}
// Nine words, row after row, each read on its own (see load4_words).
[[gnu::always_inline]] inline Rows3 load_rows_words(const std::uint8_t* rdram, std::uint32_t address) {
    float w[9];
    load_floats(rdram, address, w);
    return {{_mm_setr_ps(w[0], w[1], w[2], 0), _mm_setr_ps(w[3], w[4], w[5], 0), _mm_setr_ps(w[6], w[7], w[8], 0)}};
}

[[gnu::always_inline]] inline void store3(std::uint8_t* rdram, std::uint32_t address, F4 v) {
    if (contiguous_words(address, 3)) {
        std::uint8_t* p = rdram + quarn::rdram_offset(address);
        host_store2(p, v);
        host_store1(p + 8, _mm_movehl_ps(v, v));
    } else {
        float w[3];
        spill(v, w);
        store_floats(rdram, address, w);
    }
}
[[gnu::always_inline]] inline void store4(std::uint8_t* rdram, std::uint32_t address, F4 v) {
    if (contiguous_words(address, 4)) {
        host_store4(rdram + quarn::rdram_offset(address), v);
    } else {
        float w[4];
        spill(v, w);
        store_floats(rdram, address, w);
    }
}

// The nine words of m, row after row, in three pieces: (r00 r01 r02 r10) (r11 r12 r20 r21) (r22).
[[gnu::always_inline]] inline void store_rows(std::uint8_t* rdram, std::uint32_t address, const Rows3& m) {
    const F4 p0 = pick<0, 1, 0, 2>(m.row[0], pick<2, 2, 0, 0>(m.row[0], m.row[1]));
    const F4 p1 = pick<1, 2, 0, 1>(m.row[1], m.row[2]);
    const F4 p2 = _mm_movehl_ps(m.row[2], m.row[2]);
    if (contiguous_words(address, 9)) {
        std::uint8_t* p = rdram + quarn::rdram_offset(address);
        host_store4(p, p0);
        host_store4(p + 16, p1);
        host_store1(p + 32, p2);
    } else {
        float w[9], a[4], b[4], c[1];
        spill(p0, a);
        spill(p1, b);
        spill(p2, c);
        for (int i = 0; i < 4; ++i) w[i] = a[i], w[4 + i] = b[i];
        w[8] = c[0];
        store_floats(rdram, address, w);
    }
}

} // namespace quarniled::lanes
