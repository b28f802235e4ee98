/*
 * Recomputes framebuffer conversions on the CPU, without state between calls. Encoders clamp and
 * round floats before packing bits; decoders unpack and rescale. The reinterpret function chains
 * them for palettes: it encodes the colour to a 16-bit word, takes one byte as the index and
 * decodes the entry found there.
 */
#include "framebuffer_reference.h"

#include <algorithm>
#include <cmath>

namespace lumo_test {

namespace {

// Halves round to even in the default rounding mode: 0.5 scales to 127.5 and gives 128.
uint32_t to8(float c) { return uint32_t(std::nearbyint(std::clamp(c, 0.0f, 1.0f) * 255.0f)); }

// Sixteen TEA rounds. The v1 step mixes in the v0 just updated, so the two lines cannot swap.
uint32_t teaNoise(uint32_t v0, uint32_t v1) {
    uint32_t sum = 0;
    for (int i = 0; i < 16; i++) {
        sum += 0x9E3779B9u;
        v0 += ((v1 << 4) + 0xA341316Cu) ^ (v1 + sum) ^ ((v1 >> 5) + 0xC8013EA4u);
        v1 += ((v0 << 4) + 0xAD90777Du) ^ (v0 + sum) ^ ((v0 >> 5) + 0x7E95761Eu);
    }
    return v0;
}

uint32_t ditherValue(uint32_t px, uint32_t py, uint32_t index, const Lumo::FbCommonCB& cb) {
    static constexpr uint32_t magic[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
    static constexpr uint32_t bayer[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};
    const uint32_t cell = (py & 3) * 4 + (px & 3);
    switch (cb.ditherPattern) {
    case 0: return magic[cell];
    case 1: return bayer[cell];
    case 2: return teaNoise(index, cb.ditherRandomSeed) & 7;
    default: return 0;
    }
}

} // namespace

// The exponent counts the leading ones of the 18-bit depth, up to 7, and the mantissa keeps 11
// bits below them. Depth 0.5 rounds to 131072, so e = 1, m = 0 and the word is 0x2000.
uint32_t encodeDepthReference(float depth) {
    const uint32_t z18 = uint32_t(std::nearbyint(std::clamp(depth, 0.0f, 1.0f) * 262143.0f));
    uint32_t e = 0;
    while (e < 7 && (z18 & (0x20000u >> e)) != 0) e++;
    const uint32_t m = (z18 >> (6 - std::min(e, 6u))) & 0x7FF;
    return (e << 13) | (m << 2);
}

float decodeDepthReference(uint32_t word) {
    const uint32_t e = (word >> 13) & 7, m = (word >> 2) & 0x7FF;
    // Adds back the leading ones that e stands for: 131072 for e = 1, 260096 for e = 7. Exponents
    // 6 and 7 share a shift of 0.
    const uint32_t z18 = (m << (6 - std::min(e, 6u))) + (262144 - (262144 >> e));
    return float(z18) * (1.0f / 262143.0f);
}

// For siz 3 this reverses four bytes, 0x11223344 to 0x44332211; for siz 2 it swaps the low two and
// keeps the upper half.
uint32_t rdramByteOrderReference(uint32_t v, uint32_t siz) {
    if (siz == 3) return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
    if (siz == 2) return (v & 0xFFFF0000u) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
    return v;
}

uint32_t encodeColorReference(const std::array<float, 4>& c, uint32_t px, uint32_t py, uint32_t index,
                              const Lumo::FbCommonCB& cb) {
    if (cb.siz == 3 && cb.fmt == 0) return (to8(c[0]) << 24) | (to8(c[1]) << 16) | (to8(c[2]) << 8) | to8(c[3]);
    if (cb.siz == 2 && cb.fmt == 0) {
        const uint32_t d = ditherValue(px, py, index, cb);
        // Dither is at most 7 and is added before the low three bits go. The cap matters: 253 + 7
        // would become 32 and spill into the next channel.
        const auto channel = [&](float v) { return std::min(to8(v) + d, 255u) >> 3; };
        const float scale = cb.usesHDR != 0 ? 65535.0f : 255.0f;
        // The alpha bit is bit 2 of the scaled value, not a threshold: at scale 255, 255 gives 1
        // and 128 gives 0.
        const uint32_t alpha = (uint32_t(std::nearbyint(std::clamp(c[3], 0.0f, 1.0f) * scale)) >> 2) & 1;
        return (channel(c[0]) << 11) | (channel(c[1]) << 6) | (channel(c[2]) << 1) | alpha;
    }
    if (cb.siz == 1 && (cb.fmt == 2 || cb.fmt == 4)) return to8((px & 1) == 0 ? c[0] : c[1]);
    return 0;
}

std::array<float, 4> decodeRGBA5551Reference(uint32_t v) {
    // Repeating the top bits in the low ones makes 31 become 255 and 16 become 132.
    const auto from5 = [](uint32_t c) { return float((c << 3) | (c >> 2)) / 255.0f; };
    return {from5((v >> 11) & 31), from5((v >> 6) & 31), from5((v >> 1) & 31), float(v & 1)};
}

std::array<float, 4> decodeColorReference(uint32_t v, uint32_t fmt, uint32_t siz) {
    if (siz == 3 && fmt == 0) {
        return {float(v >> 24) / 255.0f, float((v >> 16) & 0xFF) / 255.0f, float((v >> 8) & 0xFF) / 255.0f,
                float(v & 0xFF) / 255.0f};
    }
    if (siz == 2 && fmt == 0) return decodeRGBA5551Reference(v);
    if (siz == 1) {
        const float i = float(v & 0xFF) / 255.0f;
        return {i, i, i, i};
    }
    return {0, 0, 0, 0};
}

std::array<float, 4> reinterpretReference(const std::array<float, 4>& c, uint32_t x, uint32_t y,
                                          const Lumo::FbReinterpretCB& cb, const uint8_t* tlut) {
    const uint32_t sx = uint32_t(std::floor(float(x) * cb.sampleScale));
    const auto ia8 = [](uint32_t v) {
        const float i = float(((v >> 4) << 4) | (v >> 4)) / 255.0f, a = float(((v & 15) << 4) | (v & 15)) / 255.0f;
        return std::array<float, 4>{i, i, i, a};
    };
    if (cb.srcFmt == 0 && cb.srcSiz == 2 && cb.dstSiz == 1 && cb.tlutFormat > 0) {
        const uint32_t px = sx + cb.ditherOffset[0], py = y + cb.ditherOffset[1];
        Lumo::FbCommonCB common{};
        common.fmt = 0;
        common.siz = 2;
        common.ditherPattern = cb.ditherPattern;
        common.ditherRandomSeed = cb.ditherRandomSeed;
        common.usesHDR = cb.usesHDR;
        const uint32_t word = encodeColorReference(c, px, py, py * cb.resolution[0] + px, common);
        // The word fits 16 bits, so the index stays within 0 to 255; even output columns take the
        // high byte.
        const uint32_t index = (x & 1) == 0 ? word >> 8 : word & 0xFF;
        // Entries lie 8 bytes apart from byte 2048, high byte first: index 3 reads bytes 2072 and
        // 2073. The highest index needs 4090 bytes of `tlut`.
        const uint32_t entry = (uint32_t(tlut[2048 + index * 8]) << 8) | tlut[2048 + index * 8 + 1];
        // tlutFormat is stored plus one, which leaves 0 to mean no palette.
        if (cb.tlutFormat - 1 == 0x8000) return decodeRGBA5551Reference(entry);
        if (cb.tlutFormat - 1 == 0xC000) {
            const float i = float(entry >> 8) / 255.0f;
            return {i, i, i, float(entry & 0xFF) / 255.0f};
        }
        return {0, 0, 0, 1};
    }
    const uint32_t v = to8((sx & 1) == 0 ? c[0] : c[1]);
    if (cb.srcSiz == 1 && (cb.dstFmt == 2 || cb.dstFmt == 4) && cb.dstSiz == 1) {
        const float i = float(v) / 255.0f;
        return {i, i, i, i};
    }
    if (cb.srcSiz == 1 && cb.dstFmt == 3 && cb.dstSiz == 1) return ia8(v);
    if (cb.srcFmt == 0 && cb.srcSiz == 2 && cb.dstFmt == 3 && cb.dstSiz == 2) {
        uint32_t q[4];
        for (int i = 0; i < 4; i++) q[i] = uint32_t(std::nearbyint(std::clamp(c[i] * 1023.0f, 0.0f, 1023.0f)));
        // Packs 10, 10, 10 and 2 bits, then splits the word into halves: the upper 16 bits give
        // intensity, the lower 16 alpha.
        const uint32_t w = (q[0] << 22) | (q[1] << 12) | (q[2] << 2) | (q[3] > 0 ? 3u : 0u);
        const float i = float(w >> 16) / 65535.0f;
        return {i, i, i, float(w & 0xFFFF) / 65535.0f};
    }
    return c;
}

} // namespace lumo_test
