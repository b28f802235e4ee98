// The word byte swap under the RDRAM byte-stream copies, in the widest form the processor has.

#include "word_swap.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quarn::detail {

namespace {

void swap_words_portable(std::uint8_t* to, const std::uint8_t* from, std::size_t words) {
    for (std::size_t i = 0; i < words; ++i) {
        std::uint32_t w;
        std::memcpy(&w, from + 4 * i, 4);
        w = __builtin_bswap32(w);
        std::memcpy(to + 4 * i, &w, 4);
    }
}

#if defined(__x86_64__)

// SSE2 is part of every x86-64 processor: swap the bytes of each halfword, then the halfwords of
// each word.
void swap_words_sse2(std::uint8_t* to, const std::uint8_t* from, std::size_t words) {
    std::size_t i = 0;
    for (; i + 4 <= words; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * i));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * i), v);
    }
    swap_words_portable(to + 4 * i, from + 4 * i, words - i);
}

__attribute__((target("avx2"))) void swap_words_avx2(std::uint8_t* to, const std::uint8_t* from, std::size_t words) {
    const __m256i reverse = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5,
                                             4, 11, 10, 9, 8, 15, 14, 13, 12);
    // Stores that never straddle a cache line matter more than aligned loads: whole words go
    // singly until the destination starts a cache line, when it can.
    std::size_t i = 0;
    if ((reinterpret_cast<std::uintptr_t>(to) & 3) == 0) {
        const std::size_t head = ((64 - (reinterpret_cast<std::uintptr_t>(to) & 63)) & 63) / 4;
        i = head < words ? head : words;
        swap_words_portable(to, from, i);
    }
    for (; i + 32 <= words; i += 32) {
        const auto* src = reinterpret_cast<const __m256i*>(from + 4 * i);
        auto* dst = reinterpret_cast<__m256i*>(to + 4 * i);
        const __m256i a = _mm256_loadu_si256(src);
        const __m256i b = _mm256_loadu_si256(src + 1);
        const __m256i c = _mm256_loadu_si256(src + 2);
        const __m256i d = _mm256_loadu_si256(src + 3);
        _mm256_storeu_si256(dst, _mm256_shuffle_epi8(a, reverse));
        _mm256_storeu_si256(dst + 1, _mm256_shuffle_epi8(b, reverse));
        _mm256_storeu_si256(dst + 2, _mm256_shuffle_epi8(c, reverse));
        _mm256_storeu_si256(dst + 3, _mm256_shuffle_epi8(d, reverse));
    }
    for (; i + 8 <= words; i += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 4 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * i), _mm256_shuffle_epi8(a, reverse));
    }
    swap_words_portable(to + 4 * i, from + 4 * i, words - i);
}

bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#endif

} // namespace

std::span<const SwapKernel> swap_kernels() {
    static const SwapKernel kernels[] = {
#if defined(__x86_64__)
        {"avx2", swap_words_avx2, has_avx2()},
        {"sse2", swap_words_sse2, true},
#endif
        {"portable", swap_words_portable, true},
    };
    return kernels;
}

void swap_words(std::uint8_t* to, const std::uint8_t* from, std::size_t words) {
    static const SwapWords chosen = [] {
        for (const SwapKernel& kernel : swap_kernels()) {
            if (kernel.available) return kernel.swap;
        }
        return swap_words_portable;
    }();
    chosen(to, from, words);
}

} // namespace quarn::detail
