/*
 * Unpacks packed colour and depth values into floats from 0 to 1, with one self-contained function
 * per format.
 */
#include "lumo/color_decoding.h"

namespace Lumo {

float4 decodeRGBA8(uint32_t value) {
    const auto channel = [value](int shift) { return static_cast<float>((value >> shift) & 0xFF) / 255.0f; };
    return {channel(24), channel(16), channel(8), channel(0)};
}

float4 decodeRGBA5551(uint16_t value) {
    const auto channel = [value](int shift) {
        const uint32_t c5 = (uint32_t{value} >> shift) & 31u;
        return static_cast<float>((c5 << 3) | (c5 >> 2)) / 255.0f;
    };
    return {channel(11), channel(6), channel(1), (value & 1u) != 0 ? 1.0f : 0.0f};
}

// Larger exponents start nearer 1 and step more finely: e 7 with m 2047 gives 2047 + 262144 - 2048
// = 262143, exactly 1.0.
float decodeDepth16(uint16_t value) {
    const uint32_t e = (uint32_t{value} >> 13) & 7u;
    const uint32_t m = (uint32_t{value} >> 2) & 0x7FFu;
    const uint32_t shifted = m << (e <= 6 ? 6 - e : 0);
    return static_cast<float>(shifted + 0x40000u - (0x40000u >> e)) / 262143.0f;
}

} // namespace Lumo
