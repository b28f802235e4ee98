// ADPCM decoding: 9-byte frames (a scale/predictor header and sixteen 4-bit codes) into 16-bit
// samples, with the last sixteen samples carried between calls in a 32-byte state block.

#include "commands.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace quarniled::microcode {

namespace {

// One predictor prepared for the eight-lane loops: row 0, and row 1 behind eight zeros, so that
// the eight lanes from padded + 7 - k weigh residual k of the group (row1(i - k - 1) for i > k,
// else 0).
struct Book {
    std::int32_t a[8];
    std::int32_t padded[16];
    const std::int32_t* b() const { return padded + 8; }
    bool narrow; // every prediction sum fits 32 bits
#if defined(__SSE2__)
    // The same weights for multiply-adds into lanes 0-3 and 4-7: (row 0, row 1) against the two
    // samples before the group, then pairs (M(i, 2p), M(i, 2p + 1)) against residuals 2p, 2p + 1,
    // where M(i, i) = K5 and M(i, k) = row1(i - k - 1) below the diagonal.
    __m128i history[2];
    __m128i pairs[2][4];
#endif
};

// The prediction sum is exact: the accumulator is 48 bits wide, far above the largest sum of
// these products (below 2^35), so it never wraps. When the book's weights keep every sum inside
// 32 bits (any book up to about +-7000, which covers what the game's encoder makes) the lanes
// run in 32 bits; otherwise in 64.
void prepare(Book& book, const Dmem& m, std::uint32_t row, std::int32_t k5) {
    // The books sit at 0x4C0 + 32p: always whole lines inside DMEM.
    const std::int16_t* rows = m.line(row);
    std::int32_t worst_a = 0, sum_b = 0;
    for (int i = 0; i < 8; ++i) {
        book.a[i] = rows[i];
        book.padded[i] = 0;
        book.padded[8 + i] = rows[8 + i];
        worst_a = std::max(worst_a, std::abs(book.a[i]));
        sum_b += std::abs(book.padded[8 + i]);
    }
    // Lane i sums a(i), b(i), k5 and b(0..i-1), each times a value of magnitude at most 32768.
    book.narrow = (static_cast<std::int64_t>(worst_a) + sum_b + std::abs(k5)) * 32768 < 0x7FFFFFFF;
#if defined(__SSE2__)
    // M(i, k) = e[i - k + 7]: zeros above the diagonal, K5 on it, row 1 below it. Halfwords c to
    // c + 3 of e, paired with c - 1 to c + 2, are the weights of residuals 2p and 2p + 1 in four
    // lanes, with c = i0 - 2p + 7 for the first lane i0 of the half.
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(rows));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(rows + 8));
    const __m128i e_low = _mm_slli_si128(_mm_cvtsi32_si128(static_cast<std::uint16_t>(k5)), 14);
    const __m128i e_high = _mm_srli_si128(_mm_slli_si128(b, 2), 2);
    const auto weights = [&]<int c>() {
        // Halfwords c..c + 7 of e (c from 1 to 11).
        const auto window = [&]<int w>() {
            if constexpr (w >= 8)
                return _mm_srli_si128(e_high, 2 * (w - 8));
            else
                return _mm_or_si128(_mm_srli_si128(e_low, 2 * w), _mm_slli_si128(e_high, 16 - 2 * w));
        };
        return _mm_unpacklo_epi16(window.template operator()<c>(), window.template operator()<c - 1>());
    };
    book.history[0] = _mm_unpacklo_epi16(a, b);
    book.history[1] = _mm_unpackhi_epi16(a, b);
    book.pairs[0][0] = weights.template operator()<7>();
    book.pairs[0][1] = weights.template operator()<5>();
    book.pairs[0][2] = weights.template operator()<3>();
    book.pairs[0][3] = weights.template operator()<1>();
    book.pairs[1][0] = weights.template operator()<11>();
    book.pairs[1][1] = weights.template operator()<9>();
    book.pairs[1][2] = weights.template operator()<7>();
    book.pairs[1][3] = weights.template operator()<5>();
#endif
}

#if defined(__SSE2__)
// A frame's four code words from the address of its first code byte, in lanes 0-3. Away from the
// end of DMEM one read brings them; at an odd address each word is the low byte of one halfword
// and the high byte of the next.
QUARN_LANES __m128i code_words(const Dmem& m, std::uint32_t first) {
    first &= dmem_mask;
    const std::uint32_t start = first & ~1u;
    if (start + 16 > dmem_bytes) {
        return _mm_setr_epi16(m.s16(first), m.s16(first + 2), m.s16(first + 4), m.s16(first + 6), 0, 0, 0, 0);
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.h + (start >> 1)));
    if ((first & 1) == 0) return v;
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(_mm_srli_si128(v, 2), 8));
}

// The read-out (T x K4) >> 16 of the narrow book's 32-bit lanes, split as
// (T >> 16) x K4 + ((T & 0xFFFF) x K4 >> 16) so every step stays exact in 32 bits. A K4 of 2^s
// (s below 15) makes it T >> (16 - s), one shift with the same floor.
struct Readout {
    __m128i k4;    // K4 in every 32-bit lane
    __m128i shift; // 16 - s
    bool by_shift;

    explicit Readout(std::int32_t k)
        : k4(_mm_set1_epi32(k)), shift(), by_shift(k > 0 && (k & (k - 1)) == 0 && k < 0x8000) {
        if (by_shift) shift = _mm_cvtsi32_si128(16 - std::countr_zero(static_cast<std::uint32_t>(k)));
    }
    QUARN_LANES __m128i operator()(__m128i sum) const {
        if (by_shift) return _mm_sra_epi32(sum, shift);
        const __m128i high = _mm_srai_epi32(sum, 16);
        const __m128i low = _mm_srai_epi32(_mm_slli_epi32(sum, 16), 16); // as signed
        const __m128i k4_lanes = _mm_and_si128(k4, _mm_set1_epi32(0xFFFF));
        __m128i v = _mm_madd_epi16(high, k4_lanes);
        v = _mm_add_epi32(v, _mm_srai_epi32(_mm_madd_epi16(low, k4_lanes), 16));
        return _mm_add_epi32(v, _mm_and_si128(k4, _mm_srai_epi32(low, 31))); // low half read unsigned
    }
};

// The residuals' part of a group's sums in the narrow book's lanes: it needs nothing of the group
// before, so the frame's two groups are summed ahead of the chain from sample to sample.
QUARN_LANES void residual_sums(const Book& book, __m128i r, __m128i sums[2]) {
    const __m128i r0 = _mm_shuffle_epi32(r, 0x00), r1 = _mm_shuffle_epi32(r, 0x55);
    const __m128i r2 = _mm_shuffle_epi32(r, 0xAA), r3 = _mm_shuffle_epi32(r, 0xFF);
    sums[0] = _mm_add_epi32(_mm_madd_epi16(book.pairs[0][0], r0), _mm_madd_epi16(book.pairs[0][1], r1));
    sums[1] = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(book.pairs[1][0], r0), _mm_madd_epi16(book.pairs[1][1], r1)),
                            _mm_add_epi32(_mm_madd_epi16(book.pairs[1][2], r2), _mm_madd_epi16(book.pairs[1][3], r3)));
}

// One group from its residual sums and the two samples before it, x1 << 16 | x2 in every 32-bit
// lane of x. The group's samples 7 and 6 are that pair for the next group: its top 32-bit lane.
QUARN_LANES __m128i predict_lanes(const Book& book, const Readout& readout, const __m128i residual[2], __m128i x) {
    const __m128i low = readout(_mm_add_epi32(_mm_madd_epi16(book.history[0], x), residual[0]));
    const __m128i high = readout(_mm_add_epi32(_mm_madd_epi16(book.history[1], x), residual[1]));
    return _mm_packs_epi32(low, high);
}
#endif

template <typename Sum>
QUARN_LANES void predict_group(const Book& book, std::int32_t k4, std::int32_t k5, const std::int32_t r[8],
                               std::int32_t x1, std::int32_t x2, std::int16_t out[8]) {
    Sum t[8];
    for (int i = 0; i < 8; ++i) {
        t[i] = static_cast<Sum>(book.a[i]) * x2 + static_cast<Sum>(book.b()[i]) * x1 + static_cast<Sum>(k5) * r[i];
    }
    for (int k = 0; k < 7; ++k) {
        const Sum rk = r[k];
        const std::int32_t* weights = book.padded + 7 - k;
        for (int i = 0; i < 8; ++i) t[i] += static_cast<Sum>(weights[i]) * rk;
    }
    for (int i = 0; i < 8; ++i) {
        if constexpr (sizeof(Sum) == 4) {
            out[i] = static_cast<std::int16_t>(integer_readout32(t[i], k4));
        } else {
            out[i] = static_cast<std::int16_t>(integer_readout(t[i], k4));
        }
    }
}

// A frame's two groups, each predicted from the last two samples before it.
template <typename Sum>
QUARN_LANES void predict_frame(const Book& book, std::int32_t k4, std::int32_t k5, const std::int32_t residual[16],
                               std::int32_t& x1, std::int32_t& x2, Vec v[2]) {
    for (int g = 0; g < 2; ++g) {
        predict_group<Sum>(book, k4, k5, residual + 8 * g, x1, x2, v[g].e);
        x1 = v[g].e[7];
        x2 = v[g].e[6];
    }
}

} // namespace

QUARN_VECTOR_CLONES void cmd_adpcm_decode(Task& t, std::uint32_t w0, std::uint32_t w1) {
    Dmem& m = t.dmem;
    const std::uint32_t flags = command_flags(w0);
    const std::uint32_t state = segmented(m, w1);
    const std::uint32_t in = m.u16(dmem_at::in);
    const std::uint32_t out = m.u16(dmem_at::out);
    const std::uint32_t count = m.u16(dmem_at::count);

    if (flags & flag_init) {
        for (std::uint32_t b = 0; b < 32; b += 2) m.set_u16(out + b, 0);
    } else {
        // The loop address was translated by the set-loop command; it is used as it stands.
        dma_to_dmem(t, out, (flags & flag_loop) ? m.u32(dmem_at::loop_state) : state, 32);
    }

    std::uint32_t write = out + 32;
    if (count != 0) {
        std::uint16_t masks[4], shifts[4];
        for (int j = 0; j < 4; ++j) {
            masks[j] = m.u16(dmem_at::residual_masks + 2 * j);
            shifts[j] = m.u16(dmem_at::residual_shifts + 2 * j);
        }
        const std::int32_t k4 = m.s16(dmem_at::constants + 8);
        const std::int32_t k5 = m.s16(dmem_at::constants + 10);
#if defined(__SSE2__)
        const __m128i mask_lanes =
            _mm_set_epi16(static_cast<std::int16_t>(masks[3]), static_cast<std::int16_t>(masks[2]),
                          static_cast<std::int16_t>(masks[1]), static_cast<std::int16_t>(masks[0]),
                          static_cast<std::int16_t>(masks[3]), static_cast<std::int16_t>(masks[2]),
                          static_cast<std::int16_t>(masks[1]), static_cast<std::int16_t>(masks[0]));
        const __m128i shift_lanes =
            _mm_set_epi16(static_cast<std::int16_t>(shifts[3]), static_cast<std::int16_t>(shifts[2]),
                          static_cast<std::int16_t>(shifts[1]), static_cast<std::int16_t>(shifts[0]),
                          static_cast<std::int16_t>(shifts[3]), static_cast<std::int16_t>(shifts[2]),
                          static_cast<std::int16_t>(shifts[1]), static_cast<std::int16_t>(shifts[0]));
        const Readout readout(k4);
        // The two samples before the first group, x1 << 16 | x2, in every 32-bit lane.
        __m128i history = _mm_set1_epi32(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(m.u16(out + 30)) << 16 | m.u16(out + 28)));
#else
        std::int32_t x1 = m.s16(out + 30);
        std::int32_t x2 = m.s16(out + 28);
#endif

        // Predictors are prepared on first use. The decoded samples land in DMEM; a list whose output
        // runs over the codebook area changes the book for later frames, so that drops them all.
        Book books[16];
        std::uint32_t prepared = 0;
        const std::uint32_t frames = (count + 31) / 32;
        for (std::uint32_t f = 0; f < frames; ++f) {
            const std::uint32_t frame = in + 9 * f;
            const std::uint8_t header = m.u8(frame);
            const unsigned scale = header >> 4;
            const unsigned predictor = header & 0x0F;
            Book& book = books[predictor];
            if (!(prepared & (1u << predictor))) {
                prepare(book, m, dmem_at::codebook + 32 * predictor, k5);
                prepared |= 1u << predictor;
            }

            // The scale step runs only below 12; its multiplier is an unsigned 16-bit value.
            const bool scaled = scale < 12;
            const std::int32_t multiplier = scaled ? static_cast<std::int32_t>(0x8000u >> (11 - scale)) : 0;
#if defined(__SSE2__)
            // Words 2g and 2g + 1, each in four lanes.
            const __m128i doubled = [&] {
                const __m128i w = code_words(m, frame + 1);
                return _mm_unpacklo_epi16(w, w);
            }();
            const __m128i spread[2] = {_mm_unpacklo_epi32(doubled, doubled), _mm_unpackhi_epi32(doubled, doubled)};
            __m128i codes[2];
            for (int g = 0; g < 2; ++g) {
                __m128i c = _mm_mullo_epi16(_mm_and_si128(spread[g], mask_lanes), shift_lanes);
                // Signed high halves: a multiplier of 0x8000 (scale 11) halves, the rest fit pmulhw.
                if (scale == 11) {
                    c = _mm_srai_epi16(c, 1);
                } else if (scaled) {
                    c = _mm_mulhi_epi16(c, _mm_set1_epi16(static_cast<std::int16_t>(multiplier)));
                }
                codes[g] = c;
            }
            Vec v[2];
            if (book.narrow) {
                __m128i sums[2][2];
                residual_sums(book, codes[0], sums[0]);
                residual_sums(book, codes[1], sums[1]);
                for (int g = 0; g < 2; ++g) {
                    const __m128i y = predict_lanes(book, readout, sums[g], history);
                    _mm_store_si128(reinterpret_cast<__m128i*>(v[g].e), y);
                    history = _mm_shuffle_epi32(y, 0xFF);
                }
            } else {
                alignas(16) std::int16_t r16[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(r16), codes[0]);
                _mm_store_si128(reinterpret_cast<__m128i*>(r16 + 8), codes[1]);
                std::int32_t residual[16];
                for (int n = 0; n < 16; ++n) residual[n] = r16[n];
                std::int32_t x1 = static_cast<std::int16_t>(_mm_extract_epi16(history, 1));
                std::int32_t x2 = static_cast<std::int16_t>(_mm_extract_epi16(history, 0));
                predict_frame<std::int64_t>(book, k4, k5, residual, x1, x2, v);
                history = _mm_shuffle_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(v[1].e)), 0xFF);
            }
            store_vector(m, write, v[0]);
            store_vector(m, write + 16, v[1]);
#else
            std::uint16_t words[4];
            for (int w = 0; w < 4; ++w) words[w] = m.u16(frame + 1 + 2 * w);
            std::int32_t residual[16];
            for (int n = 0; n < 16; ++n) {
                const auto c = static_cast<std::int16_t>(
                    static_cast<std::uint16_t>((words[n >> 2] & masks[n & 3]) * shifts[n & 3]));
                residual[n] = scaled ? (c * multiplier) >> 16 : c;
            }
            Vec v[2];
            if (book.narrow) {
                predict_frame<std::int32_t>(book, k4, k5, residual, x1, x2, v);
            } else {
                predict_frame<std::int64_t>(book, k4, k5, residual, x1, x2, v);
            }
            store_vector(m, write, v[0]);
            store_vector(m, write + 16, v[1]);
#endif
            const std::uint32_t w = write & dmem_mask;
            if (w + 32 > dmem_bytes || (w < dmem_at::samples && w + 32 > dmem_at::codebook)) prepared = 0;
            write += 32;
        }
    }
    dma_to_rdram(t, write - 32, state, 32);
}

} // namespace quarniled::microcode
