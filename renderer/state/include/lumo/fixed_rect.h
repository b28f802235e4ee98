// The RDP's rectangle: coordinates in 10.2 fixed point (quarter pixels), the unit in which scissor,
// fill and texture rectangles arrive from display lists. Areas stay in it across the renderer and
// become whole pixels only at the edge. Edge arithmetic is done in 64 bits so that the empty
// rectangle's extreme edges never overflow; shifts of negative coordinates round towards minus
// infinity.
#pragma once

#include <cstdint>
#include <limits>

#include "lumo/math_types.h"

namespace Lumo {

struct FixedRect {
    int32_t ulx = std::numeric_limits<int32_t>::max();
    int32_t uly = std::numeric_limits<int32_t>::max();
    int32_t lrx = std::numeric_limits<int32_t>::min();
    int32_t lry = std::numeric_limits<int32_t>::min();

    // The default is the empty rectangle, the identity of merge.
    FixedRect() = default;
    // Taken as given, not normalised.
    FixedRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) : ulx(ulx), uly(uly), lrx(lrx), lry(lry) {}

    void reset() { *this = FixedRect(); }
    // Zero width or height counts as empty.
    bool isEmpty() const { return ulx >= lrx || uly >= lry; }
    // Inverted; the empty rectangle is null.
    bool isNull() const { return lrx < ulx || lry < uly; }
    // Grows in place to cover both; no null test, so merging the empty rectangle changes nothing.
    void merge(const FixedRect& other);
    // The empty rectangle when either is null; disjoint operands give an inverted result.
    FixedRect intersection(const FixedRect& other) const;
    // Edges may touch; no null test.
    bool contains(const FixedRect& other) const;
    // Inclusive of all four edges; never inside a null rectangle.
    bool containsPoint(int32_t x, int32_t y) const;

    // Whole-pixel edges, rounded down, or up when ceil is set.
    int32_t left(bool ceil) const { return pixelEdge(ulx, ceil); }
    int32_t top(bool ceil) const { return pixelEdge(uly, ceil); }
    int32_t right(bool ceil) const { return pixelEdge(lrx, ceil); }
    int32_t bottom(bool ceil) const { return pixelEdge(lry, ceil); }
    int32_t width(bool ceilLeft, bool ceilRight) const { return right(ceilRight) - left(ceilLeft); }
    int32_t height(bool ceilTop, bool ceilBottom) const { return bottom(ceilBottom) - top(ceilTop); }

    // The area in whole pixels (upper-left down, lower-right up), scaled, widened to whole pixels
    // again and returned in quarter pixels. Scaled edges outside the 32-bit range saturate and a
    // NaN edge becomes 0.
    FixedRect scaled(float xScale, float yScale) const;

    friend bool operator==(const FixedRect&, const FixedRect&) = default;

private:
    static int32_t pixelEdge(int32_t value, bool ceil) {
        return static_cast<int32_t>((static_cast<int64_t>(value) + (ceil ? 3 : 0)) >> 2);
    }
};

// A float truncated towards zero to 32 bits, saturating outside the range; NaN gives 0.
int32_t truncateToInt32(float value);

// The console's fixed-point 4x4 as the game stores it: 32 bytes of signed integer halves, then 32
// bytes of fraction halves, element e = 4 × row + column, each half big-endian at game offset 2e
// (integer) or 32 + 2e (fraction). `matrix` points at the matrix's first byte in the host-order
// RDRAM block, so the half at game offset o lies at host offset o ^ 2 (the matrix is word aligned).
float4x4 loadFixedMatrix(const uint8_t* matrix);

// Patch the integer (or fraction) half of one element with the low 16 bits of `value`, keeping the
// other half; returns the element's new value.
float setMatrixIntegerPart(float4x4& matrix, uint32_t row, uint32_t column, int32_t value);
float setMatrixFractionPart(float4x4& matrix, uint32_t row, uint32_t column, int32_t value);
// The insert-matrix command: a 32-bit word written at byte `offset` of the fixed-point matrix as the
// game sees it. Offsets below 32 patch integer halves, the rest fraction halves; the word's high half
// goes to [row][column] and its low half to [row][column + 1]. The offset is taken word aligned
// within the 64 bytes.
void insertMatrixWord(float4x4& matrix, uint32_t offset, uint32_t word);

} // namespace Lumo
