/*
 * Works out on the CPU the RGBA8 bytes that a texture decode should give, one texel at a time.
 * decodeTextureReference walks the rows and columns and appends four channels per texel;
 * decodeTexel finds the texel's bytes in the 4096-byte memory and expands them by format, size and
 * palette mode. Nothing is kept between texels, and format and size pairs without a rule give
 * opaque black.
 */
#include "texture_decode_reference.h"

#include <algorithm>

namespace lumo_test {

namespace {

using Texel = std::array<uint32_t, 4>;

// Repeats the top bits at the bottom so that the full range is reached: 31 becomes 248 | 7 = 255.
uint32_t expand5(uint32_t c) { return (c << 3) | (c >> 2); }
Texel rgba5551(uint32_t v) {
    return {expand5((v >> 11) & 31), expand5((v >> 6) & 31), expand5((v >> 1) & 31), (v & 1) * 255};
}
Texel ia16(uint32_t v) { return {v >> 8, v >> 8, v >> 8, v & 255}; }
Texel grey(uint32_t v) { return {v, v, v, v}; }

Texel decodeTexel(const Tmem& tmem, const Lumo::TextureDecodeCB& cb, uint32_t x, uint32_t y) {
    const bool split = cb.fmt == 0 && cb.siz == 3;
    // Split texels and palettes both use the upper 2048 bytes for other data, so texel addresses
    // wrap within the lower half.
    const uint32_t mask = split || cb.tlut != 0 ? 2047 : 4095;
    const auto at = [&](uint32_t a) -> uint32_t { return tmem[a & 4095]; };
    const auto byteAt = [&](uint32_t o, uint32_t half) {
        uint32_t a = o + cb.address;
        // Odd rows have the two 4-byte words of each 8 swapped. With stride 8 and address 0,
        // offset 13 lies 5 into its row and reads byte 9.
        if (y & 1) {
            const uint32_t rowStart = cb.stride != 0 ? (o / cb.stride) * cb.stride : 0;
            a = rowStart + cb.address + (((o - rowStart) / 4) ^ 1) * 4 + (o & 3);
        }
        return at((a & mask) | half);
    };
    const uint32_t s = split ? 2 : cb.siz;
    const uint32_t o = y * cb.stride + ((x << s) >> 1);
    const uint32_t b0 = byteAt(o, 0), b1 = byteAt(o + 1, 0);
    const bool oddX = x & 1;
    const uint32_t n = oddX ? b0 & 15 : b0 >> 4;
    if (cb.tlut != 0) {
        // Entries are 8 bytes apart and 4-bit palettes 128.
        const uint32_t a = cb.siz == 0 ? 2048 + (cb.palette << 7) + (n << 3) : 2048 + (b0 << 3);
        const uint32_t entry = (at(a) << 8) | at(a + 1);
        if (cb.tlut == 0x8000) return rgba5551(entry);
        if (cb.tlut == 0xC000) return ia16(entry);
        return {0, 0, 0, 255};
    }
    const uint32_t b2 = split ? byteAt(o, 2048) : byteAt(o + 2, 0);
    const uint32_t b3 = split ? byteAt(o + 1, 2048) : byteAt(o + 3, 0);
    switch (cb.siz) {
    case 3:
        if (cb.fmt == 0) return {b0, b1, b2, b3};
        if (cb.fmt >= 2 && cb.fmt <= 4) return oddX ? Texel{b0, b1, b0, b1} : Texel{b2, b3, b2, b3};
        break;
    case 2:
        if (cb.fmt == 0) return rgba5551((b0 << 8) | b1);
        if (cb.fmt == 3) return ia16((b0 << 8) | b1);
        if (cb.fmt == 2 || cb.fmt == 4) return {b0, b1, b0, b1};
        break;
    case 1:
        if (cb.fmt == 3) {
            const uint32_t i = ((b0 >> 4) << 4) | (b0 >> 4), a = ((b0 & 15) << 4) | (b0 & 15);
            return {i, i, i, a};
        }
        if (cb.fmt == 0 || cb.fmt == 2 || cb.fmt == 4) return grey(b0);
        break;
    case 0:
        if (cb.fmt == 0 || cb.fmt == 4) return grey((n << 4) | n);
        if (cb.fmt == 3) {
            const uint32_t i3 = n & 14, i = (i3 << 4) | (i3 << 1) | (i3 >> 2);
            return {i, i, i, (n & 1) * 255};
        }
        if (cb.fmt == 2) return grey(std::min((cb.palette << 4) | n, 255u));
        break;
    default: break;
    }
    return {0, 0, 0, 255};
}

} // namespace

std::vector<uint8_t> decodeTextureReference(const Tmem& tmem, const Lumo::TextureDecodeCB& cb) {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < cb.Resolution[1]; y++) {
        for (uint32_t x = 0; x < cb.Resolution[0]; x++) {
            for (uint32_t c : decodeTexel(tmem, cb, x, y)) out.push_back(uint8_t(c));
        }
    }
    return out;
}

} // namespace lumo_test
