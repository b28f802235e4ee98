#pragma once
// Synthetic cartridge images for the tests: never a real game's bytes, only the cartridge magic,
// a header name and a deterministic filler, in any of the three byte orders a file may use.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace harness {

enum class RomByteOrder {
    big_endian,   // .z64: 80 37 12 40
    byte_swapped, // .v64: bytes swapped in 16-bit pairs
    little_endian // .n64: every 32-bit word reversed
};

// A big-endian image of `size` bytes (a multiple of 4): the magic word, `header_name` at 0x20,
// and filler from `seed` everywhere else.
inline std::vector<std::uint8_t> make_rom_image(std::size_t size, const std::string& header_name,
                                                std::uint32_t seed = 1) {
    std::vector<std::uint8_t> image(size);
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (std::uint8_t& byte : image) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    const std::uint8_t magic[] = {0x80, 0x37, 0x12, 0x40};
    std::copy(std::begin(magic), std::end(magic), image.begin());
    std::copy(header_name.begin(), header_name.end(), image.begin() + 0x20);
    return image;
}

// The same bytes in another order; the size must be a multiple of 4.
inline std::vector<std::uint8_t> in_byte_order(std::vector<std::uint8_t> image, RomByteOrder order) {
    if (order == RomByteOrder::byte_swapped) {
        for (std::size_t i = 0; i + 1 < image.size(); i += 2) std::swap(image[i], image[i + 1]);
    } else if (order == RomByteOrder::little_endian) {
        for (std::size_t i = 0; i + 3 < image.size(); i += 4) std::reverse(image.begin() + i, image.begin() + i + 4);
    }
    return image;
}

// Big-endian word `value` at image offset `offset`.
inline void put_word(std::vector<std::uint8_t>& image, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

} // namespace harness
