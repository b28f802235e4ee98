#pragma once
// The inner step of the RDRAM byte-stream copies: reversing the bytes of each 32-bit word, which
// is the same swap in either direction. Chosen once by what the processor offers; every form
// gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quarn::detail {

// Reverses the bytes of each of `words` 32-bit words from `from` to `to`; either may be at any
// alignment; the ranges do not overlap.
using SwapWords = void (*)(std::uint8_t* to, const std::uint8_t* from, std::size_t words);

struct SwapKernel {
    const char* name;
    SwapWords swap;
    bool available; // on this processor
};

// Every form, widest first; the last is plain C++ and always available.
std::span<const SwapKernel> swap_kernels();

// The widest available form.
void swap_words(std::uint8_t* to, const std::uint8_t* from, std::size_t words);

} // namespace quarn::detail
