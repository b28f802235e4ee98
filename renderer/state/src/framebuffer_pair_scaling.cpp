/*
 * Turns native fixed-point rectangles into scissor and viewport rectangles on a scaled target, and
 * unpacks colours and depth into floats. Both rectangle functions take each horizontal edge
 * through the same steps: stretch about its own anchor, multiply by the horizontal scale, round,
 * then snap to a grid derived from the vertical scale. Vertical edges are just scaled and rounded.
 * The scissor path ends in saturated integers while the viewport path stays in float, and nothing
 * is kept between calls.
 */
#include "lumo/framebuffer_pair_scaling.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Lumo {

namespace {

// Edge sums are made in 64 bits and saturate here, so an edge near the int32 limits stays at the
// limit instead of wrapping to the other side.
int32_t clampToInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The native x the origin anchors at: the origin's place weighted against the centre.
int32_t scissorAnchor(uint16_t origin, int32_t nativeWidth, float originWeight) {
    const int32_t half = nativeWidth / 2;
    if (origin >= NoExtendedOrigin) return half;
    // Origins count in 1024ths of the native width: width 320 and origin 256 give place 80, and a
    // weight of 0.5 then puts the anchor at 40 + 80 = 120.
    const auto place = static_cast<float>((static_cast<int64_t>(nativeWidth) * origin) / 1024);
    return roundToInt32(place * originWeight + (1.0f - originWeight) * static_cast<float>(half));
}

// Without an origin the half pixel is kept, so width 321 anchors at 160.5 where the scissor anchor
// gives 160.
float viewportAnchor(uint16_t origin, int32_t nativeWidth, float originWeight) {
    if (origin >= NoExtendedOrigin) return static_cast<float>(nativeWidth) * 0.5f;
    const auto place = static_cast<float>((static_cast<int64_t>(nativeWidth) * origin) / 1024);
    return place * originWeight + (1.0f - originWeight) * static_cast<float>(nativeWidth / 2);
}

// Edges anchored left of the centre move left onto the grid (and by the offset), the others right.
int32_t snapScissorEdge(int32_t edge, uint16_t origin, int32_t grid, int32_t offset) {
    if (origin >= NoExtendedOrigin) return edge;
    if (origin <= 512) return clampToInt32(int64_t{edge} - edge % grid - offset);
    // The result plus the offset is a multiple of the grid: edge 101 with offset 2 and grid 4 has
    // remainder 3 and goes to 102.
    const int64_t r = (int64_t{edge} + offset) % grid;
    return clampToInt32(int64_t{edge} - r + (r > 0 ? grid : 0));
}

float snapViewportEdge(float x, uint16_t origin, float grid, float offset) {
    if (origin >= NoExtendedOrigin) return x;
    if (origin <= 512) return x - std::fmod(x, grid) - offset;
    const float r = std::fmod(-(offset + x), grid);
    return x + (r < 0.0f ? grid + r : r);
}

} // namespace

int32_t roundToInt32(float value) { return truncateToInt32(std::round(value)); }

ostrel::RenderRect scaleScissorRect(const FixedRect& rect, const float4& scale, int32_t nativeWidth, float factor,
                                    float originWeight, int32_t offset, uint16_t originLeft, uint16_t originRight) {
    if (rect.isNull()) return {};
    const auto edgeX = [&](int32_t edge, uint16_t origin) {
        const int32_t anchor = scissorAnchor(origin, nativeWidth, originWeight);
        // With anchor 160, factor 0.75 and scale.x 4, edge 320 moves to 280 and lands on pixel
        // 1120.
        const auto moved = static_cast<float>(int64_t{edge} - anchor) * factor + static_cast<float>(anchor);
        return roundToInt32(moved * scale.x);
    };
    ostrel::RenderRect out;
    out.left = edgeX(rect.left(true), originLeft);
    out.right = edgeX(rect.right(true), originRight);
    out.top = roundToInt32(static_cast<float>(rect.top(true)) * scale.y);
    out.bottom = roundToInt32(static_cast<float>(rect.bottom(true)) * scale.y);
    // At least 1, since the snap takes a remainder by the grid and a scale.y below 0.5 rounds to
    // 0.
    const int32_t grid = std::max(1, roundToInt32(scale.y));
    out.left = snapScissorEdge(out.left, originLeft, grid, offset);
    out.right = snapScissorEdge(out.right, originRight, grid, offset);
    return out;
}

ostrel::RenderViewport scaleViewportRect(const FixedRect& rect, const float4& scale, int32_t nativeWidth, float factor,
                                         float originWeight, float offset, uint16_t originLeft, uint16_t originRight) {
    const auto edgeX = [&](int32_t edge, uint16_t origin) {
        const float anchor = viewportAnchor(origin, nativeWidth, originWeight);
        return std::round(((static_cast<float>(edge) - anchor) * factor + anchor) * scale.x);
    };
    // Never a grid below one pixel: fmod by 0 would make the edge NaN.
    const float grid = std::fmax(1.0f, scale.y);
    const float x0 = snapViewportEdge(edgeX(rect.left(true), originLeft), originLeft, grid, offset);
    const float x1 = snapViewportEdge(edgeX(rect.right(true), originRight), originRight, grid, offset);
    const float y0 = std::round(static_cast<float>(rect.top(true)) * scale.y);
    const float y1 = std::round(static_cast<float>(rect.bottom(true)) * scale.y);
    ostrel::RenderViewport out;
    out.x = x0;
    out.y = y0;
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.minDepth = 0.0f;
    out.maxDepth = 1.0f;
    return out;
}

float4 decodeRGBA8(uint32_t value) {
    const auto channel = [value](int shift) { return static_cast<float>((value >> shift) & 0xFF) / 255.0f; };
    return {channel(24), channel(16), channel(8), channel(0)};
}

float4 decodeRGBA5551(uint16_t value) {
    const auto channel = [value](int shift) {
        // The top bits are repeated below, so 31 becomes 255 and 16 becomes 132.
        const uint32_t c5 = (uint32_t{value} >> shift) & 31u;
        return static_cast<float>((c5 << 3) | (c5 >> 2)) / 255.0f;
    };
    return {channel(11), channel(6), channel(1), (value & 1u) != 0 ? 1.0f : 0.0f};
}

// Three exponent bits choose the base and the shift of an 11-bit mantissa; the low two bits are
// ignored. 0x2000 has exponent 1 and mantissa 0, giving 131072 / 262143, and 0xFFFC gives 260096 +
// 2047 = 262143, exactly 1.0.
float decodeDepth16(uint16_t value) {
    const uint32_t e = (uint32_t{value} >> 13) & 7u;
    const uint32_t m = (uint32_t{value} >> 2) & 0x7FFu;
    const uint32_t shifted = m << (e <= 6 ? 6 - e : 0);
    return static_cast<float>(shifted + 0x40000u - (0x40000u >> e)) / 262143.0f;
}

} // namespace Lumo
