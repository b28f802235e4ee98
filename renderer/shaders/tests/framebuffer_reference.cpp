#include "framebuffer_reference.h"

#include <algorithm>
#include <cmath>

namespace lumo_test {

namespace {

uint32_t to8(float c) { return uint32_t(std::nearbyint(std::clamp(c, 0.0f, 1.0f) * 255.0f)); }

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

uint32_t encodeDepthReference(float depth) {
    const uint32_t z18 = uint32_t(std::nearbyint(std::clamp(depth, 0.0f, 1.0f) * 262143.0f));
    uint32_t e = 0;
    while (e < 7 && (z18 & (0x20000u >> e)) != 0) e++;
    const uint32_t m = (z18 >> (6 - std::min(e, 6u))) & 0x7FF;
    return (e << 13) | (m << 2);
}

float decodeDepthReference(uint32_t word) {
    const uint32_t e = (word >> 13) & 7, m = (word >> 2) & 0x7FF;
    const uint32_t z18 = (m << (6 - std::min(e, 6u))) + (262144 - (262144 >> e));
    return float(z18) * (1.0f / 262143.0f);
}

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
        const auto channel = [&](float v) { return std::min(to8(v) + d, 255u) >> 3; };
        const float scale = cb.usesHDR != 0 ? 65535.0f : 255.0f;
        const uint32_t alpha = (uint32_t(std::nearbyint(std::clamp(c[3], 0.0f, 1.0f) * scale)) >> 2) & 1;
        return (channel(c[0]) << 11) | (channel(c[1]) << 6) | (channel(c[2]) << 1) | alpha;
    }
    if (cb.siz == 1 && (cb.fmt == 2 || cb.fmt == 4)) return to8((px & 1) == 0 ? c[0] : c[1]);
    return 0;
}

} // namespace lumo_test
