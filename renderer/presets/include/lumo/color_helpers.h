// Conversions between the console's pixel and state formats and the renderer's float colours,
// shared by the debugger, the framebuffer renderer and the texture dump: 32-bit RGBA (0xRRGGBBAA),
// 16-bit RGBA 5551, the 16-bit compressed depth (3-bit exponent, 11-bit mantissa), and the JSON
// form of the RDP tile descriptor and texture image (objects of unsigned numbers).
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "lumo/math_types.h"
#include "lumo/rdp_records.h"

namespace Lumo {

// Five bits per colour widened to eight by repeating their top bits; alpha is bit 0.
float4 rgba16ToFloat4(uint16_t color);
float4 rgba32ToFloat4(uint32_t color);
// Each channel × 255 clamped to [0, 255], rounded to nearest with an exact half rounding down.
uint32_t float4ToRgba32(const float4& color);
// A depth in [0, 1].
float depth16ToFloat(uint16_t depth);

void to_json(nlohmann::json& json, const TileDescriptor& tile);
void to_json(nlohmann::json& json, const TextureImage& image);

} // namespace Lumo
