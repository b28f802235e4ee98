#pragma once
// Runs of consecutive words in game memory (matrices, vectors, quaternions). Words lie in RDRAM
// in host order at consecutive host offsets, so the words of a run are reached from the host
// address of its first one, one word at a time. A run that would cross the top of the 32-bit
// space goes through the accessors instead, so that it wraps to the bottom as they do.

#include "quarn/rdram.h"

#include <cstdint>
#include <cstring>

namespace quarniled {

// Whether the `count` words from `address` lie at consecutive host offsets.
inline bool contiguous_words(std::uint32_t address, std::uint32_t count) {
    return quarn::rdram_offset(address) <= 0xFFFFFFFFu - (4 * count - 1);
}

template <std::uint32_t N>
[[gnu::always_inline]] inline void load_floats(const std::uint8_t* rdram, std::uint32_t address, float (&out)[N]) {
    if (contiguous_words(address, N)) {
        const std::uint8_t* p = rdram + quarn::rdram_offset(address);
#pragma GCC unroll 16
        for (std::uint32_t i = 0; i < N; ++i) std::memcpy(&out[i], p + 4 * i, 4);
    } else {
        for (std::uint32_t i = 0; i < N; ++i) out[i] = quarn::load_f32(rdram, address + 4 * i);
    }
}

template <std::uint32_t N>
[[gnu::always_inline]] inline void store_floats(std::uint8_t* rdram, std::uint32_t address, const float (&in)[N]) {
    if (contiguous_words(address, N)) {
        std::uint8_t* p = rdram + quarn::rdram_offset(address);
#pragma GCC unroll 16
        for (std::uint32_t i = 0; i < N; ++i) std::memcpy(p + 4 * i, &in[i], 4);
    } else {
        for (std::uint32_t i = 0; i < N; ++i) quarn::store_f32(rdram, address + 4 * i, in[i]);
    }
}

// The words of a run written one at a time, each straight from the value given; a run of values
// gathered in an array first and then copied would be read back in wider pieces than it was
// written in, which the host cannot forward from its pending stores.
class WordWriter {
public:
    WordWriter(std::uint8_t* rdram, std::uint32_t address, std::uint32_t count)
        : rdram_(rdram), address_(address),
          host_(contiguous_words(address, count) ? rdram + quarn::rdram_offset(address) : nullptr) {}

    [[gnu::always_inline]] void put(std::uint32_t i, float value) const {
        if (host_ != nullptr) {
            std::memcpy(host_ + 4 * i, &value, 4);
        } else {
            quarn::store_f32(rdram_, address_ + 4 * i, value);
        }
    }

private:
    std::uint8_t* rdram_;
    std::uint32_t address_;
    std::uint8_t* host_;
};

} // namespace quarniled
