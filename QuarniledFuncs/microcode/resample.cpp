// Resampling: a fixed number of outputs read from the input at a fractional step, each from four
// consecutive input samples through a four-tap filter row chosen by the fraction. A 32-byte state
// block carries the history, the phase and the input block around the stopping point.

#include "commands.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quarniled::microcode {

namespace {

// State block fields (offsets inside the 32-byte block).
constexpr std::uint32_t state_history = 0x00, state_phase = 0x08, state_splice = 0x0A, state_block = 0x10;

struct Filter {
    std::int32_t sample_step; // C60(5): bytes per input sample
    std::int32_t row_step;    // C60(4): bytes per coefficient row
    std::int32_t taps_origin; // B - 8, where integer positions count from

    std::uint32_t first_tap(std::int32_t unit, std::int64_t position) const {
        return static_cast<std::uint32_t>(unit * taps_origin + saturate16(position >> 16) * sample_step);
    }
    std::uint32_t row(std::int32_t unit, std::int64_t fraction_sum) const {
        const auto fraction = static_cast<std::uint32_t>(fraction_sum & 0xFFFF);
        return static_cast<std::uint32_t>(unit * static_cast<std::int32_t>(dmem_at::resample_table) +
                                          static_cast<std::int32_t>((fraction * 64) >> 16) * row_step);
    }
};

// Eight outputs from their taps and rows: each the saturating sum of four rounded fractional
// products, (p0 + p1) + (p2 + p3).
// For taps and rows known to be even and to lie whole inside DMEM.
QUARN_LANES void filter_inside(const Dmem& m, const std::uint32_t tap[8], const std::uint32_t row[8], Vec& out) {
#if defined(__SSE2__)
    // Two outputs per register: taps and coefficients of output 2q in lanes 0-3, of 2q + 1 in
    // lanes 4-7; the two pairwise sums then fold into lanes 0 and 4.
    using namespace lanes;
    const auto quad = [&](std::uint32_t a) { return _mm_loadl_epi64(reinterpret_cast<const L*>(m.line(a))); };
    L sums[4];
    for (int q = 0; q < 4; ++q) {
        const L s = _mm_unpacklo_epi64(quad(tap[2 * q]), quad(tap[2 * q + 1]));
        const L c = _mm_unpacklo_epi64(quad(row[2 * q]), quad(row[2 * q + 1]));
        const L p = fmul(s, c);
        const L pairs = _mm_adds_epi16(p, _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0xB1), 0xB1));
        sums[q] = _mm_shuffle_epi32(_mm_adds_epi16(pairs, _mm_srli_epi64(pairs, 32)), 0xD8);
    }
    const L low = _mm_unpacklo_epi64(sums[0], sums[1]), high = _mm_unpacklo_epi64(sums[2], sums[3]);
    store(out,
          _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16), _mm_srai_epi32(_mm_slli_epi32(high, 16), 16)));
#else
    for (int j = 0; j < 8; ++j) {
        const std::int16_t* sp = m.line(tap[j]);
        const std::int16_t* cp = m.line(row[j]);
        out.e[j] = static_cast<std::int16_t>(clamp16(clamp16(fmul(sp[0], cp[0]) + fmul(sp[1], cp[1])) +
                                                     clamp16(fmul(sp[2], cp[2]) + fmul(sp[3], cp[3]))));
    }
#endif
}

QUARN_LANES void filter_group(const Dmem& m, const std::uint32_t tap[8], const std::uint32_t row[8], Vec& out) {
    std::uint32_t odd = 0, last_tap = 0, last_row = 0;
    for (int j = 0; j < 8; ++j) {
        odd |= tap[j] | row[j];
        last_tap = std::max(last_tap, tap[j] & dmem_mask);
        last_row = std::max(last_row, row[j] & dmem_mask);
    }
    if ((odd & 1) == 0 && last_tap <= dmem_bytes - 8 && last_row <= dmem_bytes - 8) {
        filter_inside(m, tap, row, out);
        return;
    }
    for (int j = 0; j < 8; ++j) {
        std::int32_t p[4];
        for (int k = 0; k < 4; ++k) p[k] = fmul(m.s16(tap[j] + 2 * k), m.s16(row[j] + 2 * k));
        out.e[j] = static_cast<std::int16_t>(clamp16(clamp16(p[0] + p[1]) + clamp16(p[2] + p[3])));
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUARN_RESAMPLE_AVX2 1
// The usual multipliers' groups (see cmd_resample) with the rounding multiply and the saturating
// pair sums of the wider instruction sets: pmulhrsw is fmul but for -32768 x -32768, which gives
// -32768 instead of 32767 and is flipped where the table holds -32768 at all; three rounds of
// phaddsw make each output's (p0 + p1) + (p2 + p3) and put the eight outputs in order.
namespace wide {

__attribute__((target("avx2"))) bool table_has_minimum(const Dmem& m) {
    const auto* table = reinterpret_cast<const __m256i*>(m.line(dmem_at::resample_table));
    __m256i any = _mm256_setzero_si256();
    for (int i = 0; i < 16; ++i)
        any = _mm256_or_si256(any, _mm256_cmpeq_epi16(_mm256_loadu_si256(table + i), _mm256_set1_epi16(INT16_MIN)));
    return !_mm256_testz_si256(any, any);
}

// The groups for one answer to whether the table holds -32768. Each output's tap and row, as
// halfword indices, share a 32-bit lane (tap low, row high), so two outputs' indices arrive in one
// 64-bit read.
template <bool fix_minimum>
__attribute__((target("avx2"))) void groups_of(Dmem& m, std::uint32_t taps_origin, std::uint32_t phase,
                                               std::uint32_t step, std::uint32_t groups, std::uint32_t out) {
    const __m128i minimum = _mm_set1_epi16(INT16_MIN);
    // Output j of a group sits at first + j x step.
    const __m256i offsets = _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(step)),
                                               _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i base =
        _mm256_set1_epi32(static_cast<std::int32_t>((taps_origin >> 1) | (dmem_at::resample_table >> 1) << 16));
    const __m256i row_bits = _mm256_set1_epi32(63 << 18); // ((at >> 10) & 63) x 4, in the upper half
    const std::uint16_t* h = m.h;
    for (std::uint32_t g = 0; g < groups; ++g) {
        const __m256i at =
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(phase + step * 8 * g)), offsets);
        alignas(32) std::uint64_t index[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                           _mm256_add_epi32(_mm256_add_epi32(base, _mm256_srli_epi32(at, 16)),
                                            _mm256_and_si256(_mm256_slli_epi32(at, 8), row_bits)));
        const auto two = [h](std::uint64_t first, std::uint64_t second) {
            const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(h + first));
            return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(h + second)));
        };
        __m128i p[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const std::uint64_t x = index[q];
            const __m128i samples = two(x & 0xFFFF, (x >> 32) & 0xFFFF);
            const __m128i weights = two((x >> 16) & 0xFFFF, x >> 48);
            p[q] = _mm_mulhrs_epi16(samples, weights);
            if constexpr (fix_minimum) {
                p[q] = _mm_xor_si128(
                    p[q], _mm_and_si128(_mm_cmpeq_epi16(samples, minimum), _mm_cmpeq_epi16(weights, minimum)));
            }
        }
        const __m128i v = _mm_hadds_epi16(_mm_hadds_epi16(p[0], p[1]), _mm_hadds_epi16(p[2], p[3]));
        const std::uint32_t at_out = out + 16 * g;
        if ((at_out & 15) == 0) {
            _mm_store_si128(reinterpret_cast<__m128i*>(m.line(at_out)), v);
        } else {
            Vec t;
            _mm_store_si128(reinterpret_cast<__m128i*>(t.e), v);
            store_vector(m, at_out, t);
        }
    }
}

__attribute__((target("avx2"))) void standard_groups(Dmem& m, std::uint32_t taps_origin, std::uint32_t phase,
                                                     std::uint32_t step, std::uint32_t groups, std::uint32_t out) {
    if (table_has_minimum(m)) {
        groups_of<true>(m, taps_origin, phase, step, groups, out);
    } else {
        groups_of<false>(m, taps_origin, phase, step, groups, out);
    }
}

} // namespace wide
#endif

} // namespace

QUARN_VECTOR_CLONES void cmd_resample(Task& t, std::uint32_t w0, std::uint32_t w1) {
    Dmem& m = t.dmem;
    const std::uint32_t flags = command_flags(w0);
    const std::uint32_t pitch = w0 & 0xFFFF;
    const std::uint32_t state = segmented(m, w1);
    const std::uint32_t in = m.u16(dmem_at::in);
    const std::uint32_t out = m.u16(dmem_at::out);
    const std::uint32_t count = m.u16(dmem_at::count);
    constexpr std::uint32_t s = dmem_at::state_scratch;

    m.set_u32(dmem_at::state_address, state);
    if (flags & flag_init) {
        for (std::uint32_t b = 0; b < 32; b += 2) m.set_u16(s + b, 0);
    } else {
        dma_to_dmem(t, s, state, 32);
    }

    std::uint32_t base = in;
    if (flags & flag_loop) {
        Vec saved;
        read_block(m, s + state_block, saved);
        write_block(m, in - 16, saved);
        base = in - m.u16(s + state_splice);
    }
    for (std::uint32_t b = 0; b < 8; b += 2) m.set_u16(base - 8 + b, m.u16(s + state_history + b));

    std::int32_t c40[8], c50[8];
    for (int j = 0; j < 8; ++j) {
        c40[j] = m.s16(dmem_at::position_step + 2 * j);
        c50[j] = m.s16(dmem_at::position_unit + 2 * j);
    }
    const std::int32_t fraction_bias = m.s16(dmem_at::address_steps);
    const Filter filter{m.s16(dmem_at::address_steps + 10), m.s16(dmem_at::address_steps + 8),
                        static_cast<std::int32_t>((base - 8) & dmem_mask)};

    // Positions in 1/65536 of an input sample, counted from B - 8. The first group starts from
    // the phase; each later one from the last output's position. C60(0) enters only the sum the
    // fraction is read from, so it moves the filter row but never the stream position.
    const std::int64_t phase = m.u16(s + state_phase);
    std::int64_t position[8];
    for (int j = 0; j < 8; ++j) {
        const std::int32_t q = clamp16(clamp16(c40[j] - c50[j]) - c50[j]);
        position[j] = c50[j] * phase + static_cast<std::int64_t>(q) * pitch;
    }
    const std::uint32_t groups = groups_of_eight(count);
    const std::int64_t outputs = 8 * static_cast<std::int64_t>(groups);
    // The microcode data's usual multipliers (C50 = 1, C40 = 2(j + 1), no fraction bias, 2-byte
    // samples, 8-byte rows) make output n's position phase + 2n x pitch: the same positions by
    // one addition each, with taps checked once for the whole run (they only move forward).
    bool standard =
        fraction_bias == 0 && filter.sample_step == 2 && filter.row_step == 8 && (filter.taps_origin & 1) == 0;
    for (int j = 0; j < 8; ++j) standard = standard && c50[j] == 1 && c40[j] == 2 * (j + 1);
    const std::int64_t end = phase + 2 * static_cast<std::int64_t>(pitch) * outputs;
    standard = standard && end < 0x7FFFFFFF &&
               filter.taps_origin + 2 * ((end - 2 * static_cast<std::int64_t>(pitch)) >> 16) <= dmem_bytes - 8;
    if (standard) {
        const auto step = 2 * pitch;
#if defined(QUARN_RESAMPLE_AVX2)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2) {
            wide::standard_groups(m, static_cast<std::uint32_t>(filter.taps_origin), static_cast<std::uint32_t>(phase),
                                  step, groups, out);
        }
#else
        constexpr bool avx2 = false;
#endif
        for (std::uint32_t g = 0; !avx2 && g < groups; ++g) {
            std::uint32_t tap[8], row[8];
            const auto first = static_cast<std::uint32_t>(phase) + step * 8 * g;
            for (int j = 0; j < 8; ++j) {
                const std::uint32_t at = first + step * static_cast<std::uint32_t>(j);
                tap[j] = static_cast<std::uint32_t>(filter.taps_origin) + ((at >> 16) << 1);
                row[j] = dmem_at::resample_table + ((at >> 10) & 63) * 8;
            }
            Vec v;
            filter_inside(m, tap, row, v);
            store_vector(m, out + 16 * g, v);
        }
        position[0] = end;
    } else {
        for (std::uint32_t g = 0;; ++g) {
            std::uint32_t tap[8], row[8];
            for (int j = 0; j < 8; ++j) {
                tap[j] = filter.first_tap(c50[j], position[j]);
                row[j] = filter.row(c50[j], position[j] + static_cast<std::int64_t>(c50[j]) * fraction_bias);
            }
            Vec v;
            filter_group(m, tap, row, v);
            store_vector(m, out + 16 * g, v);
            const std::int64_t last = static_cast<std::int32_t>(position[7]);
            for (int j = 0; j < 8; ++j) position[j] = c50[j] * last + static_cast<std::int64_t>(c40[j]) * pitch;
            if (g + 1 == groups) break;
        }
    }

    // position[0] is now the next output's. Its first tap E starts the history for the next call;
    // the 16-byte input block holding the next input position E + 8 is kept for a loop splice.
    const std::uint32_t next_tap = filter.first_tap(c50[0], position[0]);
    for (std::uint32_t b = 0; b < 8; b += 2) m.set_u16(s + state_history + b, m.u16(next_tap + b));
    m.set_u16(s + state_phase, static_cast<std::uint16_t>(position[0]));
    const std::uint32_t d = (next_tap - in + 8) & 15;
    Vec block;
    read_block(m, next_tap + 8 - d, block);
    write_block(m, s + state_block, block);
    m.set_u16(s + state_splice, static_cast<std::uint16_t>(d == 0 ? 0 : 16 - d));
    dma_to_rdram(t, s, state, 32);
}

} // namespace quarniled::microcode
