// The widescreen and resolution-scaling rules of a framebuffer pair: console rectangles (10.2 fixed
// point) placed in a render target that may be wider than the console frame and several target
// pixels per console pixel. A horizontal edge is anchored by its extended origin (in 1/1024 of the
// native width: 0 left edge, 512 centre, 1024 right edge, 2048 or more none) and moved by
// `originWeight` (0 keeps everything centred, 1 applies the origin fully); `factor` squeezes the
// edge towards its anchor. Edges with an origin are then snapped to the vertical scale's pixel
// grid, so that a console pixel never straddles two target pixels.
//
// Also the fill-value decoders of the console's colour and depth words.
#pragma once

#include <cstdint>

#include "lumo/fixed_rect.h"
#include "lumo/math_types.h"
#include "ostrel/render_interface.h"

namespace Lumo {

// Extended origins at or above this carry no anchor.
constexpr uint16_t NoExtendedOrigin = 2048;

// In target pixels {left, top, right, bottom}; the null rectangle gives all zeros. The grid is at
// least one pixel, so a vertical scale below 0.5 snaps to whole pixels rather than dividing by 0.
ostrel::RenderRect scaleScissorRect(const FixedRect& rect, const float4& scale, int32_t nativeWidth, float factor,
                                    float originWeight, int32_t offset, uint16_t originLeft, uint16_t originRight);
// The same in floating point, as a viewport with depth range [0, 1].
ostrel::RenderViewport scaleViewportRect(const FixedRect& rect, const float4& scale, int32_t nativeWidth, float factor,
                                         float originWeight, float offset, uint16_t originLeft, uint16_t originRight);

// A float rounded to the nearest integer (halves away from zero), saturating at the 32-bit range;
// NaN gives 0.
int32_t roundToInt32(float value);

// The console's pixel words as colours in [0, 1].
float4 decodeRGBA8(uint32_t value);
float4 decodeRGBA5551(uint16_t value);
// The console's 16-bit depth word (3-bit exponent, 11-bit mantissa) as a depth in [0, 1].
float decodeDepth16(uint16_t value);

} // namespace Lumo
