// The console's pixel words as the values a clear writes: 32-bit RGBA, 16-bit RGBA 5551 and the
// 16-bit depth word (3-bit exponent, 11-bit mantissa).
#pragma once

#include <cstdint>

#include "lumo/math_types.h"

namespace Lumo {

// Red, green, blue, alpha from the most to the least significant byte, each in [0, 1].
float4 decodeRGBA8(uint32_t value);
// Five bits per colour expanded to eight by repeating their top bits; alpha is bit 0.
float4 decodeRGBA5551(uint16_t value);
// A depth in [0, 1].
float decodeDepth16(uint16_t value);

} // namespace Lumo
