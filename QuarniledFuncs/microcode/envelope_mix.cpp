// Envelope mixing: one voice into the dry and wet stereo buffers, its left and right volumes
// ramping toward their targets by a 16.16 factor per group of eight samples. The ramp lives in an
// 80-byte state block between calls.

#include "commands.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quarniled::microcode {

namespace {

// The state block: left volume integer and fraction halves, right the same, then the parameters.
constexpr std::uint32_t block_bytes = 80;
constexpr std::uint32_t left_int = 0x00, left_frac = 0x10, right_int = 0x20, right_frac = 0x30, params = 0x40;
// The parameter vector's elements.
enum Param { left_target, left_rate_hi, left_rate_lo, right_target, right_rate_hi, right_rate_lo, dry, wet };

// Eight per-sample 16.16 volumes of one channel, and where they ramp.
struct Channel {
    std::int32_t volume[8];
    std::int32_t rate;   // 16.16 factor per group
    std::int32_t target; // integer half
    bool rising;         // a rate of 1.0 or more; exactly 1.0 holds and is clamped from above

    QUARN_LANES void step() {
        for (auto& v : volume) {
            const std::int64_t p = (static_cast<std::int64_t>(v) * rate) >> 16;
            v = static_cast<std::int32_t>(p > INT32_MAX ? INT32_MAX : p < INT32_MIN ? INT32_MIN : p);
        }
    }
    // Compares and replaces only the integer halves; a lane that reached the target stays there.
    QUARN_LANES void clamp(std::int32_t levels[8]) {
        if (rising) {
            for (int k = 0; k < 8; ++k) levels[k] = std::min(volume[k] >> 16, target);
        } else {
            for (int k = 0; k < 8; ++k) levels[k] = std::max(volume[k] >> 16, target);
        }
        for (int k = 0; k < 8; ++k) {
            volume[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(levels[k]) << 16 |
                                                  (static_cast<std::uint32_t>(volume[k]) & 0xFFFF));
        }
    }
};

std::int32_t rate_of(std::int32_t hi, std::int32_t lo) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(hi) << 16 | static_cast<std::uint16_t>(lo));
}

// The first group of an init call: the volume v spread over the lanes toward where one ramp step
// would take it, lane k at v + d x frac(k) / 65536, with d = (v x rate >> 16) - v read out and
// subtracted with saturation, and frac the unsigned fractions at 0x0B0.
void spread(Channel& c, std::int32_t v, const Dmem& m) {
    const std::int32_t stepped = saturate16((static_cast<std::int64_t>(v) * c.rate) >> 16);
    const std::int32_t d = clamp16(stepped - v);
    for (int k = 0; k < 8; ++k) {
        const std::int64_t lane = (static_cast<std::int64_t>(v) << 16) +
                                  static_cast<std::int64_t>(d) * m.u16(dmem_at::spread_fractions + 2 * k);
        c.volume[k] = static_cast<std::int32_t>(lane > INT32_MAX ? INT32_MAX : lane < INT32_MIN ? INT32_MIN : lane);
    }
}

// A channel's volumes from and to the state block's two lines of integer and fraction halves (the
// scratch lines are whole lines inside DMEM).
QUARN_LANES void load_volumes(const Dmem& m, std::uint32_t whole, std::uint32_t fraction, Channel& c) {
#if defined(__SSE2__)
    const __m128i w = lanes::load(m.line(whole)), f = lanes::load(m.line(fraction));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.volume), _mm_unpacklo_epi16(f, w));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.volume + 4), _mm_unpackhi_epi16(f, w));
#else
    for (int k = 0; k < 8; ++k) {
        c.volume[k] =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(m.u16(whole + 2 * k)) << 16 | m.u16(fraction + 2 * k));
    }
#endif
}
QUARN_LANES void save_volumes(Dmem& m, std::uint32_t whole, std::uint32_t fraction, const Channel& c) {
#if defined(__SSE2__)
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.volume));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.volume + 4));
    const auto fraction_of = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
    _mm_store_si128(reinterpret_cast<__m128i*>(m.line(whole)),
                    _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16)));
    _mm_store_si128(reinterpret_cast<__m128i*>(m.line(fraction)), _mm_packs_epi32(fraction_of(low), fraction_of(high)));
#else
    for (int k = 0; k < 8; ++k) {
        m.set_u16(whole + 2 * k, static_cast<std::uint16_t>(c.volume[k] >> 16));
        m.set_u16(fraction + 2 * k, static_cast<std::uint16_t>(c.volume[k]));
    }
#endif
}

#if !defined(__SSE2__)
QUARN_LANES void mix_into(Dmem& m, std::uint32_t address, Vec& reg, const std::int16_t x[8], const std::int32_t gain[8],
                          std::int32_t k6) {
    load_vector(m, address, reg);
    Vec y;
    for (int k = 0; k < 8; ++k) y.e[k] = static_cast<std::int16_t>(fmul_fmac(reg.e[k], k6, x[k], gain[k]));
    store_vector(m, address, y);
}

#endif

// Where one call mixes, and with what.
struct Buses {
    std::uint32_t in, dry_left, dry_right, wet_left, wet_right, wet_step;
    std::uint32_t groups;
    std::int32_t k6, dry_gain, wet_gain;

    // On to the next group's lines.
    void advance() {
        in += 16;
        dry_left += 16;
        dry_right += 16;
        wet_left += wet_step;
        wet_right += wet_step;
    }
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUARN_ENVELOPE_AVX2 1
// The ramp and the mix of every group with both channels' eight volumes held in one register
// each, for buffers on 16-byte lines (the common case; the lane rules of a partial load do not
// arise, so the load sites' registers take only the last group's lines). Lane for lane the same
// arithmetic as Channel and the SSE2 mix.
namespace wide {

#define QUARN_WIDE_LANES [[gnu::always_inline]] __attribute__((target("avx2"))) inline

template <bool saturating = true>
QUARN_WIDE_LANES __m256i step(__m256i v, __m256i rate) {
    // v x rate in 64 bits for the even and the odd lanes; bits 16..47 are the result, which
    // saturates where the upper word is outside the 16-bit range.
    const __m256i even = _mm256_mul_epi32(v, rate);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(v, 32), rate);
    const __m256i result = _mm256_blend_epi32(_mm256_srli_epi64(even, 16), _mm256_slli_epi64(odd, 16), 0xAA);
    if constexpr (!saturating) return result;
    const __m256i upper = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
    const __m256i over = _mm256_cmpgt_epi32(upper, _mm256_set1_epi32(32767));
    const __m256i under = _mm256_cmpgt_epi32(_mm256_set1_epi32(-32768), upper);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(result, _mm256_set1_epi32(INT32_MAX), over),
                              _mm256_set1_epi32(INT32_MIN), under);
}

// Channel::clamp: the levels as eight 16-bit lanes, the volumes' integer halves replaced.
QUARN_WIDE_LANES __m128i clamp(__m256i& v, __m256i target, bool rising) {
    const __m256i whole = _mm256_srai_epi32(v, 16);
    const __m256i levels = rising ? _mm256_min_epi32(whole, target) : _mm256_max_epi32(whole, target);
    v = _mm256_blend_epi16(v, _mm256_slli_epi32(levels, 16), 0xAA);
    return _mm_packs_epi32(_mm256_castsi256_si128(levels), _mm256_extracti128_si256(levels, 1));
}

// lanes::fmul of sixteen levels by one gain: the rounding multiply, which differs only for
// -32768 x -32768 (it gives -32768, not 32767), flipped there when the gain is -32768.
QUARN_WIDE_LANES __m256i fmul(__m256i levels, __m256i gain, bool gain_is_minimum) {
    const __m256i p = _mm256_mulhrs_epi16(levels, gain);
    if (!gain_is_minimum) return p;
    return _mm256_xor_si256(p, _mm256_cmpeq_epi16(levels, gain));
}

// lanes::fmul_fmac on two lines at once. The pair sum wraps only when k is -32768 (see there).
QUARN_WIDE_LANES __m256i fmul_fmac(__m256i y, __m256i k, __m256i x, __m256i g, bool may_wrap) {
    const __m256i round = _mm256_set1_epi32(0x4000);
    const __m256i slo = _mm256_madd_epi16(_mm256_unpacklo_epi16(y, x), _mm256_unpacklo_epi16(k, g));
    const __m256i shi = _mm256_madd_epi16(_mm256_unpackhi_epi16(y, x), _mm256_unpackhi_epi16(k, g));
    const __m256i r = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(slo, round), 15),
                                         _mm256_srai_epi32(_mm256_add_epi32(shi, round), 15));
    if (!may_wrap) return r;
    const __m256i wrapped = _mm256_set1_epi32(INT32_MIN);
    return _mm256_xor_si256(r, _mm256_packs_epi32(_mm256_cmpeq_epi32(slo, wrapped), _mm256_cmpeq_epi32(shi, wrapped)));
}

QUARN_WIDE_LANES __m256i pair(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

inline __m128i* line(Dmem& m, std::uint32_t a) { return reinterpret_cast<__m128i*>(m.line(a)); }

// Mixes x into the lines at a and c with the two halves of `gain`; keeps what was read. A pair on
// one line is read and written first then second, as one at a time would; apart, both are read
// before either is written, which is the same.
QUARN_WIDE_LANES void into(Dmem& m, std::uint32_t a, std::uint32_t c, bool apart, __m256i x2, __m256i k6, __m256i gain,
                           bool may_wrap, __m128i& read_a, __m128i& read_c) {
    if (apart) {
        read_a = _mm_load_si128(line(m, a));
        read_c = _mm_load_si128(line(m, c));
        const __m256i out = fmul_fmac(pair(read_a, read_c), k6, x2, gain, may_wrap);
        _mm_store_si128(line(m, a), _mm256_castsi256_si128(out));
        _mm_store_si128(line(m, c), _mm256_extracti128_si256(out, 1));
        return;
    }
    read_a = _mm_load_si128(line(m, a));
    const __m256i first = fmul_fmac(pair(read_a, read_a), k6, x2, gain, may_wrap);
    _mm_store_si128(line(m, a), _mm256_castsi256_si128(first));
    read_c = _mm_load_si128(line(m, c));
    const __m256i second = fmul_fmac(pair(read_c, read_c), k6, x2, gain, may_wrap);
    _mm_store_si128(line(m, c), _mm256_extracti128_si256(second, 1));
}

// Whether no step of the call can saturate, from the volumes before its first clamp: never for a
// rate in (-1.0, 1.0]; nor for a larger rate when every volume is at least 0 and the target t
// is too, since a clamped volume stays below (t + 1) x 65536 and its step below (t + 1) x rate.
QUARN_WIDE_LANES bool steps_exact(__m256i v, const Channel& c) {
    if (c.rate > -0x10000 && c.rate <= 0x10000) return true;
    return c.rate > 0 && c.target >= 0 && (static_cast<std::int64_t>(c.target) + 1) * c.rate <= INT64_C(0x80000000) &&
           _mm256_movemask_ps(_mm256_castsi256_ps(v)) == 0;
}

template <bool exact>
__attribute__((target("avx2"))) void groups(Dmem& m, VectorRegisters& r, Channel& left, Channel& right, Buses b,
                                            __m256i lv, __m256i rv) {
    const __m256i left_rate = _mm256_set1_epi32(left.rate), right_rate = _mm256_set1_epi32(right.rate);
    const __m256i left_target = _mm256_set1_epi32(left.target), right_target = _mm256_set1_epi32(right.target);
    const __m256i dry_gain = _mm256_set1_epi16(static_cast<std::int16_t>(b.dry_gain));
    const __m256i wet_gain = _mm256_set1_epi16(static_cast<std::int16_t>(b.wet_gain));
    const __m256i k6 = _mm256_set1_epi16(static_cast<std::int16_t>(b.k6));
    const bool may_wrap = static_cast<std::int16_t>(b.k6) == -32768;
    const bool dry_minimum = static_cast<std::int16_t>(b.dry_gain) == -32768;
    const bool wet_minimum = static_cast<std::int16_t>(b.wet_gain) == -32768;
    const bool dry_apart = ((b.dry_left ^ b.dry_right) & dmem_mask) != 0;
    const bool wet_apart = ((b.wet_left ^ b.wet_right) & dmem_mask) != 0;
    __m128i x{}, dl{}, dr{}, wl{}, wr{};
    for (std::uint32_t g = 0;; ++g) {
        const __m256i levels = pair(clamp(lv, left_target, left.rising), clamp(rv, right_target, right.rising));
        x = _mm_load_si128(line(m, b.in));
        const __m256i x2 = pair(x, x);
        into(m, b.dry_left, b.dry_right, dry_apart, x2, k6, fmul(levels, dry_gain, dry_minimum), may_wrap, dl, dr);
        into(m, b.wet_left, b.wet_right, wet_apart, x2, k6, fmul(levels, wet_gain, wet_minimum), may_wrap, wl, wr);
        b.advance();
        if (g + 1 == b.groups) break;
        lv = step<!exact>(lv, left_rate);
        rv = step<!exact>(rv, right_rate);
    }
    using lanes::store;
    store(r.envelope_in, x);
    store(r.envelope_dry_left, dl);
    store(r.envelope_dry_right, dr);
    store(r.envelope_wet_left, wl);
    store(r.envelope_wet_right, wr);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(left.volume), lv);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(right.volume), rv);
}

// The call's groups, after the ramp step that a continued call takes first.
__attribute__((target("avx2"))) void mix(Dmem& m, VectorRegisters& r, Channel& left, Channel& right, Buses b,
                                         bool step_first) {
    __m256i lv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left.volume));
    __m256i rv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right.volume));
    if (step_first) {
        lv = step(lv, _mm256_set1_epi32(left.rate));
        rv = step(rv, _mm256_set1_epi32(right.rate));
    }
    if (steps_exact(lv, left) && steps_exact(rv, right)) {
        groups<true>(m, r, left, right, b, lv, rv);
    } else {
        groups<false>(m, r, left, right, b, lv, rv);
    }
}

} // namespace wide
#endif

// Every group one at a time through the register rules of the load sites.
QUARN_LANES void mix(Dmem& m, VectorRegisters& r, Channel& left, Channel& right, std::int16_t* p, Buses b,
                     bool step_first) {
    if (step_first) {
        left.step();
        right.step();
    }
    for (std::uint32_t g = 0;; ++g) {
        std::int32_t l[8], rr[8];
        left.clamp(l);
        right.clamp(rr);
        load_vector(m, b.in, r.envelope_in);
#if defined(__SSE2__)
        {
            using namespace lanes;
            const L left_level = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const L*>(l)),
                                                 _mm_loadu_si128(reinterpret_cast<const L*>(l + 4)));
            const L right_level = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const L*>(rr)),
                                                  _mm_loadu_si128(reinterpret_cast<const L*>(rr + 4)));
            const L dry_gain = splat(p[dry]), wet_gain = splat(p[wet]), k6_lanes = splat(b.k6);
            const L x = load(r.envelope_in);
            const auto into = [&](std::uint32_t address, Vec & reg, L gain) __attribute__((always_inline)) {
                store(m, address, fmul_fmac(load(m, address, reg), k6_lanes, x, gain));
            };
            into(b.dry_left, r.envelope_dry_left, fmul(left_level, dry_gain));
            into(b.dry_right, r.envelope_dry_right, fmul(right_level, dry_gain));
            into(b.wet_left, r.envelope_wet_left, fmul(left_level, wet_gain));
            into(b.wet_right, r.envelope_wet_right, fmul(right_level, wet_gain));
        }
#else
        std::int32_t gdl[8], gdr[8], gwl[8], gwr[8];
        for (int k = 0; k < 8; ++k) {
            gdl[k] = fmul(l[k], p[dry]);
            gdr[k] = fmul(rr[k], p[dry]);
            gwl[k] = fmul(l[k], p[wet]);
            gwr[k] = fmul(rr[k], p[wet]);
        }
        const std::int16_t* x = r.envelope_in.e;
        mix_into(m, b.dry_left, r.envelope_dry_left, x, gdl, b.k6);
        mix_into(m, b.dry_right, r.envelope_dry_right, x, gdr, b.k6);
        mix_into(m, b.wet_left, r.envelope_wet_left, x, gwl, b.k6);
        mix_into(m, b.wet_right, r.envelope_wet_right, x, gwr, b.k6);
#endif
        b.advance();
        if (g + 1 == b.groups) break;
        left.step();
        right.step();
    }
}

} // namespace

QUARN_VECTOR_CLONES void cmd_envelope_mix(Task& t, std::uint32_t w0, std::uint32_t w1) {
    Dmem& m = t.dmem;
    const std::uint32_t flags = command_flags(w0);
    const std::uint32_t state = segmented(m, w1);
    constexpr std::uint32_t s = dmem_at::state_scratch;

    std::int16_t p[8];
    Channel left{}, right{};
    if (flags & flag_init) {
        const std::uint32_t sources[8] = {dmem_at::left_target,  dmem_at::left_rate,  dmem_at::left_rate + 2,
                                          dmem_at::right_target, dmem_at::right_rate, dmem_at::right_rate + 2,
                                          dmem_at::dry_gain,     dmem_at::wet_gain};
        for (int e = 0; e < 8; ++e) p[e] = m.s16(sources[e]);
    } else {
        dma_to_dmem(t, s, state, block_bytes);
        std::memcpy(p, m.line(s + params), sizeof p);
    }
    left.rate = rate_of(p[left_rate_hi], p[left_rate_lo]);
    right.rate = rate_of(p[right_rate_hi], p[right_rate_lo]);
    left.target = p[left_target];
    right.target = p[right_target];
    left.rising = p[left_rate_hi] >= 1;
    right.rising = p[right_rate_hi] >= 1;
    if (flags & flag_init) {
        spread(left, m.s16(dmem_at::left_volume), m);
        spread(right, m.s16(dmem_at::right_volume), m);
    } else {
        load_volumes(m, s + left_int, s + left_frac, left);
        load_volumes(m, s + right_int, s + right_frac, right);
    }

    const bool aux = flags & flag_aux;
    Buses b{.in = m.u16(dmem_at::in),
            .dry_left = m.u16(dmem_at::out),
            .dry_right = m.u16(dmem_at::dry_right),
            .wet_left = aux ? m.u16(dmem_at::wet_left) : dmem_at::discard_line,
            .wet_right = aux ? m.u16(dmem_at::wet_right) : dmem_at::discard_line,
            .wet_step = aux ? 16u : 0u,
            .groups = groups_of_eight(m.u16(dmem_at::count)),
            .k6 = m.s16(dmem_at::constants + 12),
            .dry_gain = p[dry],
            .wet_gain = p[wet]};
#if defined(QUARN_ENVELOPE_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && ((b.in | b.dry_left | b.dry_right | b.wet_left | b.wet_right) & 15) == 0) {
        wide::mix(m, t.vregs, left, right, b, !(flags & flag_init));
    } else {
        mix(m, t.vregs, left, right, p, b, !(flags & flag_init));
    }
#else
    mix(m, t.vregs, left, right, p, b, !(flags & flag_init));
#endif

    save_volumes(m, s + left_int, s + left_frac, left);
    save_volumes(m, s + right_int, s + right_frac, right);
    std::memcpy(m.line(s + params), p, sizeof p);
    dma_to_rdram(t, s, state, block_bytes);
}

} // namespace quarniled::microcode
