/*
 * Handles rectangles held in quarter-pixel units and matrices held as s15.16 fixed point.
 * Rectangle scaling goes through whole pixels and a saturating float conversion. The matrix
 * functions share the same word conversions, so loading a matrix and patching half of an element
 * agree on the bit layout.
 */
#include "lumo/fixed_rect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Lumo {

void FixedRect::merge(const FixedRect& other) {
    ulx = std::min(ulx, other.ulx);
    uly = std::min(uly, other.uly);
    lrx = std::max(lrx, other.lrx);
    lry = std::max(lry, other.lry);
}

// Rectangles that do not overlap come out with crossed edges rather than as the default one: x
// ranges 0 to 40 and 80 to 120 give ulx 80 and lrx 40.
FixedRect FixedRect::intersection(const FixedRect& other) const {
    if (isNull() || other.isNull()) {
        return FixedRect();
    }
    return FixedRect(std::max(ulx, other.ulx), std::max(uly, other.uly), std::min(lrx, other.lrx),
                     std::min(lry, other.lry));
}

bool FixedRect::contains(const FixedRect& other) const {
    return other.ulx >= ulx && other.uly >= uly && other.lrx <= lrx && other.lry <= lry;
}

// Both the lower and the upper edges count as inside.
bool FixedRect::containsPoint(int32_t x, int32_t y) const {
    if (isNull()) {
        return false;
    }
    return x >= ulx && x <= lrx && y >= uly && y <= lry;
}

// Casting a NaN or an out-of-range float to an integer is undefined in C++, so these inputs are
// settled before the cast.
int32_t truncateToInt32(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^31 is exact in float; anything at or above it saturates.
    if (value >= 2147483648.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

namespace {

// The quarter-pixel word of a whole-pixel edge, built unsigned so that a negative edge shifts
// without undefined behaviour.
int32_t toQuarterPixels(int32_t pixels) { return static_cast<int32_t>(static_cast<uint32_t>(pixels) << 2); }

} // namespace

// Rounds outward so the result covers every pixel touched: pixel edges 3 and 5 at scale 1.5 become
// 4.5 and 7.5, then 4 and 8, stored as 16 and 32.
FixedRect FixedRect::scaled(float xScale, float yScale) const {
    const float leftEdge = static_cast<float>(left(false));
    const float topEdge = static_cast<float>(top(false));
    const float rightEdge = static_cast<float>(right(true));
    const float bottomEdge = static_cast<float>(bottom(true));
    return FixedRect(toQuarterPixels(truncateToInt32(std::floor(leftEdge * xScale))),
                     toQuarterPixels(truncateToInt32(std::floor(topEdge * yScale))),
                     toQuarterPixels(truncateToInt32(std::ceil(rightEdge * xScale))),
                     toQuarterPixels(truncateToInt32(std::ceil(bottomEdge * yScale))));
}

namespace {

constexpr float fixedToFloat = 1.0f / 65536.0f;

uint16_t loadHalf(const uint8_t* matrix, uint32_t gameOffset) {
    uint16_t half;
    // Halfwords are swapped within each host-order word, so game offset 0 is found at byte 2 and
    // offset 2 at byte 0.
    std::memcpy(&half, matrix + (gameOffset ^ 2), sizeof(half));
    return half;
}

float fixedWordToFloat(uint32_t word) { return static_cast<float>(static_cast<int32_t>(word)) * fixedToFloat; }

// The element's current s15.16 word, as the game would read it back.
uint32_t fixedWordOf(float value) { return static_cast<uint32_t>(truncateToInt32(value * 65536.0f)); }

} // namespace

// The first 32 bytes hold the integer halves and the next 32 the fractions. Integer 0xFFFF with
// fraction 0x8000 forms 0xFFFF8000, which is -0.5.
float4x4 loadFixedMatrix(const uint8_t* matrix) {
    float4x4 result;
    for (uint32_t e = 0; e < 16; e++) {
        const uint32_t integer = loadHalf(matrix, 2 * e);
        const uint32_t fraction = loadHalf(matrix, 32 + 2 * e);
        result[e / 4][e % 4] = fixedWordToFloat((integer << 16) | fraction);
    }
    return result;
}

// Keeps the low 16 bits of the element's word: writing 2 over -0.25, whose word is 0xFFFFC000,
// gives 2.75.
float setMatrixIntegerPart(float4x4& matrix, uint32_t row, uint32_t column, int32_t value) {
    float& element = matrix[row & 3][column & 3];
    const uint32_t word = (static_cast<uint32_t>(value) << 16) | (fixedWordOf(element) & 0xFFFFu);
    element = fixedWordToFloat(word);
    return element;
}

float setMatrixFractionPart(float4x4& matrix, uint32_t row, uint32_t column, int32_t value) {
    float& element = matrix[row & 3][column & 3];
    const uint32_t word = (fixedWordOf(element) & 0xFFFF0000u) | (static_cast<uint32_t>(value) & 0xFFFFu);
    element = fixedWordToFloat(word);
    return element;
}

void insertMatrixWord(float4x4& matrix, uint32_t offset, uint32_t word) {
    // Masking keeps the offset word-aligned inside the 64 bytes. Offset 36 lies in the fraction
    // half and selects row 0, columns 2 and 3; column is even, so column + 1 stays in the row.
    const uint32_t d = offset & 0x3C;
    const uint32_t row = (d % 32) >> 3;
    const uint32_t column = (d >> 1) & 3;
    const auto patch = d < 32 ? setMatrixIntegerPart : setMatrixFractionPart;
    patch(matrix, row, column, static_cast<int32_t>(word >> 16));
    patch(matrix, row, column + 1, static_cast<int32_t>(word & 0xFFFF));
}

} // namespace Lumo
