// ADPCM decoding: 9-byte frames (a scale/predictor header and sixteen 4-bit codes) into 16-bit
// samples, with the last sixteen samples carried between calls in a 32-byte state block.

#include "commands.h"

#include <algorithm>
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
    // M(i, k) = e[i - k + 7]: zeros above the diagonal, K5 on it, row 1 below it.
    std::int16_t e[16] = {};
    e[7] = static_cast<std::int16_t>(k5);
    for (int j = 0; j < 7; ++j) e[8 + j] = rows[8 + j];
    for (int half = 0; half < 2; ++half) {
        alignas(16) std::int16_t lanes[8];
        for (int l = 0; l < 4; ++l) {
            lanes[2 * l] = rows[4 * half + l];
            lanes[2 * l + 1] = rows[8 + 4 * half + l];
        }
        book.history[half] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
        for (int p = 0; p < 4; ++p) {
            for (int l = 0; l < 4; ++l) {
                const int i = 4 * half + l;
                lanes[2 * l] = e[i - 2 * p + 7];
                lanes[2 * l + 1] = i - 2 * p - 1 + 7 >= 0 ? e[i - 2 * p - 1 + 7] : 0;
            }
            book.pairs[half][p] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
        }
    }
#endif
}

#if defined(__SSE2__)
// One group through the narrow book: 32-bit lanes, then the read-out (T x K4) >> 16 split as
// (T >> 16) x K4 + ((T & 0xFFFF) x K4 >> 16) so every step stays exact in 32 bits.
QUARN_LANES __m128i predict_lanes(const Book& book, __m128i k4, __m128i r, std::int32_t x1, std::int32_t x2) {
    const __m128i x = _mm_set1_epi32(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(x1) << 16 | static_cast<std::uint16_t>(x2)));
    __m128i t[2];
    for (int half = 0; half < 2; ++half) {
        __m128i sum = _mm_madd_epi16(book.history[half], x);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(book.pairs[half][0], _mm_shuffle_epi32(r, 0x00)));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(book.pairs[half][1], _mm_shuffle_epi32(r, 0x55)));
        if (half == 1) {
            sum = _mm_add_epi32(sum, _mm_madd_epi16(book.pairs[half][2], _mm_shuffle_epi32(r, 0xAA)));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(book.pairs[half][3], _mm_shuffle_epi32(r, 0xFF)));
        }
        const __m128i high = _mm_srai_epi32(sum, 16);
        const __m128i low = _mm_srai_epi32(_mm_slli_epi32(sum, 16), 16); // as signed
        const __m128i k4_lanes = _mm_and_si128(k4, _mm_set1_epi32(0xFFFF));
        __m128i v = _mm_madd_epi16(high, k4_lanes);
        v = _mm_add_epi32(v, _mm_srai_epi32(_mm_madd_epi16(low, k4_lanes), 16));
        v = _mm_add_epi32(v, _mm_and_si128(k4, _mm_srai_epi32(low, 31))); // low half read unsigned
        t[half] = v;
    }
    return _mm_packs_epi32(t[0], t[1]);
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
        const __m128i k4_lanes = _mm_set1_epi32(k4);
#endif
        std::int32_t x1 = m.s16(out + 30);
        std::int32_t x2 = m.s16(out + 28);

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
            std::uint16_t words[4];
            for (int w = 0; w < 4; ++w) words[w] = m.u16(frame + 1 + 2 * w);
#if defined(__SSE2__)
            __m128i codes[2];
            for (int g = 0; g < 2; ++g) {
                const __m128i packed = _mm_set_epi16(
                    static_cast<std::int16_t>(words[2 * g + 1]), static_cast<std::int16_t>(words[2 * g + 1]),
                    static_cast<std::int16_t>(words[2 * g + 1]), static_cast<std::int16_t>(words[2 * g + 1]),
                    static_cast<std::int16_t>(words[2 * g]), static_cast<std::int16_t>(words[2 * g]),
                    static_cast<std::int16_t>(words[2 * g]), static_cast<std::int16_t>(words[2 * g]));
                __m128i c = _mm_mullo_epi16(_mm_and_si128(packed, mask_lanes), shift_lanes);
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
                for (int g = 0; g < 2; ++g) {
                    const __m128i y = predict_lanes(book, k4_lanes, codes[g], x1, x2);
                    _mm_store_si128(reinterpret_cast<__m128i*>(v[g].e), y);
                    x1 = static_cast<std::int16_t>(_mm_extract_epi16(y, 7));
                    x2 = static_cast<std::int16_t>(_mm_extract_epi16(y, 6));
                }
            } else {
                alignas(16) std::int16_t r16[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(r16), codes[0]);
                _mm_store_si128(reinterpret_cast<__m128i*>(r16 + 8), codes[1]);
                std::int32_t residual[16];
                for (int n = 0; n < 16; ++n) residual[n] = r16[n];
                predict_frame<std::int64_t>(book, k4, k5, residual, x1, x2, v);
            }
            store_vector(m, write, v[0]);
            store_vector(m, write + 16, v[1]);
#else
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
