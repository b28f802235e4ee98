/*
 * Tests rectangles whose edges are integers in quarter pixels, the float-to-integer conversion
 * used in scaling, and matrices in 16.16 fixed point. The rectangle cases concentrate on the edges
 * of the integer range, where a plain shift, addition or cast would overflow. The matrix cases
 * plant halfwords in emulated memory, load them as floats, and then compare patching a loaded
 * matrix with patching the memory and loading again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "harness/rdram_fixture.h"
#include "lumo/fixed_rect.h"
#include "lumo/matrix.h"
#include "quarn/rdram.h"

namespace {

using Lumo::FixedRect;

constexpr int32_t maxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t minInt = std::numeric_limits<int32_t>::min();

// Merging takes the smaller upper-left and the larger lower-right edge. Starting from the largest
// and smallest integers, any ordinary rectangle replaces all four, so an accumulator needs no flag
// for its first merge.
TEST(FixedRect, DefaultIsTheEmptyNullIdentityOfMerge) {
    FixedRect area;
    EXPECT_EQ(area, FixedRect(maxInt, maxInt, minInt, minInt));
    EXPECT_TRUE(area.isNull());
    EXPECT_TRUE(area.isEmpty());
    area.merge(FixedRect(0, 0, 1280, 960));
    EXPECT_EQ(area, FixedRect(0, 0, 1280, 960));
    area.merge(FixedRect());
    EXPECT_EQ(area, FixedRect(0, 0, 1280, 960));
    area.reset();
    EXPECT_EQ(area, FixedRect());
}

// Null means an edge pair is inverted, while empty also covers a zero extent. A null rectangle is
// thus empty, but a line of zero width is not null.
TEST(FixedRect, EmptyAndNullAreDifferentTests) {
    struct Case {
        FixedRect rect;
        bool empty, null;
    } cases[] = {
        {{8, 8, 8, 20}, true, false}, // zero width
        {{8, 8, 20, 8}, true, false}, // zero height
        {{8, 8, 4, 20}, true, true},  // inverted in x
        {{0, 0, 4, 4}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rect.isEmpty(), c.empty) << c.rect.ulx << "," << c.rect.lrx;
        EXPECT_EQ(c.rect.isNull(), c.null) << c.rect.ulx << "," << c.rect.lrx;
    }
}

// Each edge is merged by itself with no test of the operand. Here ulx drops from 10 to 0, while
// lrx stays 20 because -5 is smaller.
TEST(FixedRect, MergeOfANullRectangleStillWidens) {
    FixedRect area(10, 10, 20, 20);
    area.merge(FixedRect(0, 30, -5, 40)); // inverted in x
    EXPECT_EQ(area, FixedRect(0, 10, 20, 40));
}

TEST(FixedRect, IntersectionIsNotTestedButNullOperandsGiveEmpty) {
    // Disjoint inputs give the larger upper-left and the smaller lower-right edge, an inverted
    // result that the caller must test with isNull or isEmpty.
    EXPECT_EQ(FixedRect(0, 0, 100, 100).intersection(FixedRect(200, 200, 300, 300)), FixedRect(200, 200, 100, 100));
    EXPECT_EQ(FixedRect(0, 0, 100, 100).intersection(FixedRect(50, 20, 150, 80)), FixedRect(50, 20, 100, 80));
    EXPECT_EQ(FixedRect(0, 0, 100, 100).intersection(FixedRect(5, 5, 1, 1)), FixedRect());
    EXPECT_EQ(FixedRect().intersection(FixedRect(0, 0, 100, 100)), FixedRect());
}

TEST(FixedRect, ContainsAndPoints) {
    const FixedRect box(0, 0, 4, 4);
    EXPECT_TRUE(box.contains(FixedRect(0, 0, 4, 4)));
    EXPECT_TRUE(box.contains(FixedRect(1, 1, 2, 2)));
    EXPECT_FALSE(box.contains(FixedRect(1, 1, 5, 2)));
    // Both ends are inclusive for points: x = 4 lies inside a box whose lrx is 4.
    EXPECT_TRUE(box.containsPoint(4, 4));
    EXPECT_TRUE(box.containsPoint(0, 0));
    EXPECT_FALSE(box.containsPoint(5, 0));
    EXPECT_FALSE(FixedRect().containsPoint(0, 0));
    EXPECT_FALSE(FixedRect().containsPoint(maxInt, minInt));
}

// Rounding down is an arithmetic shift by two, and rounding up first adds three: -5 becomes -2,
// then -1. For the largest integer that addition would overflow 32 bits, yet the result must be
// 2^29.
TEST(FixedRect, PixelEdgesShiftArithmeticallyWithoutOverflow) {
    struct Case {
        int32_t value;
        bool ceil;
        int32_t pixels;
    } cases[] = {
        {-1, false, -1},
        {-1, true, 0},
        {5, true, 2},
        {5, false, 1},
        {4, true, 1},
        {-8, false, -2},
        {-5, true, -1},
        {maxInt, true, 1 << 29},
        {minInt, false, -(1 << 29)},
    };
    for (const Case& c : cases) {
        const FixedRect r(c.value, c.value, c.value, c.value);
        EXPECT_EQ(r.left(c.ceil), c.pixels) << c.value << " ceil " << c.ceil;
        EXPECT_EQ(r.top(c.ceil), c.pixels) << c.value << " ceil " << c.ceil;
        EXPECT_EQ(r.right(c.ceil), c.pixels) << c.value << " ceil " << c.ceil;
        EXPECT_EQ(r.bottom(c.ceil), c.pixels) << c.value << " ceil " << c.ceil;
    }
    const FixedRect r(1, 2, 13, 22);
    // The first flag rounds the near edge up, the second the far edge. 13 quarter pixels round up
    // to 4 pixels and 1 rounds down to 0, giving a width of 4.
    EXPECT_EQ(r.width(false, true), 4);  // right 4 - left 0
    EXPECT_EQ(r.width(true, false), 2);  // right 3 - left 1
    EXPECT_EQ(r.height(false, true), 6); // bottom 6 - top 0
    // The empty rectangle's edges are defined, and its width is negative.
    EXPECT_LT(FixedRect().width(true, true), 0);
}

TEST(FixedRect, ScaledWidensToWholePixels) {
    // Edges go to whole pixels before the scale is applied. 5 quarter pixels become 2 pixels,
    // doubled to 4, which is 16 quarter pixels; scaling first would give 2.5 pixels, then 3, and
    // only 12.
    EXPECT_EQ(FixedRect(1, 1, 5, 5).scaled(2.0f, 2.0f), FixedRect(0, 0, 16, 16));
    EXPECT_EQ(FixedRect(-3, 4, 8, 9).scaled(1.5f, 1.0f), FixedRect(-8, 4, 12, 12));
    EXPECT_EQ(FixedRect(0, 0, 1280, 960).scaled(0.5f, 0.25f), FixedRect(0, 0, 640, 240));
}

TEST(FixedRect, ScaledExtremesSaturateAndNaNGivesZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const FixedRect out = FixedRect(4, 4, 8, 8).scaled(nan, 1e30f);
    EXPECT_EQ(out.ulx, 0);
    EXPECT_EQ(out.lrx, 0);
    // 2^31 - 1 pixels in quarter pixels wraps to -4: defined, if meaningless.
    EXPECT_EQ(out.uly, static_cast<int32_t>(static_cast<uint32_t>(maxInt) << 2));
    const FixedRect negative = FixedRect(-4, -4, 8, 8).scaled(1e30f, 1.0f);
    EXPECT_EQ(negative.ulx, static_cast<int32_t>(static_cast<uint32_t>(minInt) << 2));
    // The left edge is 2^29 - 1 pixels, which a float cannot hold and rounds to 2^29. Shifted back
    // to quarter pixels, it becomes 2^31 and wraps to the smallest integer.
    EXPECT_EQ(FixedRect().scaled(1.0f, 1.0f).ulx, static_cast<int32_t>(static_cast<uint32_t>(1 << 29) << 2));
}

TEST(Truncation, SaturatesAndMapsNaNToZero) {
    EXPECT_EQ(Lumo::truncateToInt32(-1.9f), -1);
    // 2^31 is exact as a float and lies one past the largest integer, so casting it directly would
    // be undefined behaviour.
    EXPECT_EQ(Lumo::truncateToInt32(2147483648.0f), maxInt);
    EXPECT_EQ(Lumo::truncateToInt32(-3e9f), minInt);
    EXPECT_EQ(Lumo::truncateToInt32(std::numeric_limits<float>::infinity()), maxInt);
    EXPECT_EQ(Lumo::truncateToInt32(std::numeric_limits<float>::quiet_NaN()), 0);
}

// Fixed-point matrices planted in game memory by halfword, as the game writes them.
class FixedMatrixTest : public harness::RdramTest {
protected:
    static constexpr uint32_t base = 0x80100000;

    // The sixteen integer halves fill the first 32 bytes and the fractions the next 32, both row
    // by row.
    void plant(const uint16_t integer[16], const uint16_t fraction[16]) {
        for (uint32_t e = 0; e < 16; e++) {
            quarn::store_u16(rdram, base + 2 * e, integer[e]);
            quarn::store_u16(rdram, base + 32 + 2 * e, fraction[e]);
        }
    }
    // Removing the segment bits turns the game address into an offset from the start of the
    // emulated memory.
    const uint8_t* matrix() const { return rdram + (base - 0x80000000u); }
};

TEST_F(FixedMatrixTest, LoadsHalvesFromTheirSwappedHostPositions) {
    uint16_t integer[16], fraction[16];
    for (int e = 0; e < 16; e++) integer[e] = 0xFFFF, fraction[e] = 0x8000;
    plant(integer, fraction);
    const Lumo::float4x4 m = Lumo::loadFixedMatrix(matrix());
    // The halves join to 0xFFFF8000, or -32768 / 65536. The sign comes from the integer half alone
    // and the fraction always adds.
    for (int e = 0; e < 16; e++) EXPECT_EQ(m[e / 4][e % 4], -0.5f) << e;

    for (int e = 0; e < 16; e++) integer[e] = (e % 5 == 0) ? 1 : 0, fraction[e] = 0;
    plant(integer, fraction);
    EXPECT_EQ(Lumo::loadFixedMatrix(matrix()), Lumo::identityMatrix());

    // Every element distinct, so a swapped pair of halves would show.
    for (int e = 0; e < 16; e++)
        integer[e] = static_cast<uint16_t>(e - 8), fraction[e] = static_cast<uint16_t>(e << 12);
    plant(integer, fraction);
    const Lumo::float4x4 ordered = Lumo::loadFixedMatrix(matrix());
    for (int e = 0; e < 16; e++) {
        // A fraction of e << 12 over 65536 is e / 16, so element 3 must read -5 + 0.1875 =
        // -4.8125.
        EXPECT_EQ(ordered[e / 4][e % 4], static_cast<float>(e - 8) + static_cast<float>(e) / 16.0f) << e;
    }
}

TEST(FixedMatrixPatch, IntegerAndFractionHalves) {
    struct Case {
        float before;
        bool integerHalf;
        int32_t value;
        float after;
    } cases[] = {
        {0.5f, true, 74565, 9029.5f}, // only the low 16 bits count
        {0.5f, true, -1, -0.5f},
        {-0.5f, true, 2, 2.5f}, // -0.5 is 0xFFFF8000: the fraction 0x8000 stays
        {3.25f, false, 0xC000, 3.75f},
        {-1.0f, false, 0x4000, -0.75f},
        {std::numeric_limits<float>::quiet_NaN(), false, 0x8000, 0.5f},
    };
    for (const Case& c : cases) {
        Lumo::float4x4 m;
        m[2][1] = c.before;
        // Each call replaces one half of the element in fixed point, stores the result and returns
        // it. A NaN converts to zero first, so only the new fraction remains.
        const float result = c.integerHalf ? Lumo::setMatrixIntegerPart(m, 2, 1, c.value)
                                           : Lumo::setMatrixFractionPart(m, 2, 1, c.value);
        EXPECT_EQ(result, c.after) << c.before << " " << c.value;
        EXPECT_EQ(m[2][1], c.after);
        EXPECT_EQ(m[2][0], 0.0f);
    }
}

TEST_F(FixedMatrixTest, InsertedWordsMatchAMatrixWrittenInMemory) {
    // The same words written into game memory and inserted into the loaded matrix agree.
    uint16_t integer[16], fraction[16];
    for (int e = 0; e < 16; e++) integer[e] = static_cast<uint16_t>(e), fraction[e] = 0x4000;
    plant(integer, fraction);
    Lumo::float4x4 m = Lumo::loadFixedMatrix(matrix());
    const std::pair<uint32_t, uint32_t> writes[] = {
        {8, 0xFFFE0003},  // row 1, columns 0 and 1: integers -2 and 3
        {28, 0x00070008}, // row 3, columns 2 and 3
        {40, 0x8000C000}, // fractions of row 1, columns 0 and 1
        {62, 0x12345678}, // not word aligned: taken as offset 60
    };
    for (const auto& [offset, word] : writes) {
        Lumo::insertMatrixWord(m, offset, word);
        // Masking with 0x3C applies to memory the same rounding that insertMatrixWord is expected
        // to apply: 62 becomes 60, the fractions of row 3, columns 2 and 3.
        quarn::store_u32(rdram, base + (offset & 0x3C), word);
    }
    const Lumo::float4x4 expected = Lumo::loadFixedMatrix(matrix());
    EXPECT_EQ(m, expected);
    EXPECT_EQ(m[1][0], -2.0f + 0.5f);
    EXPECT_EQ(m[1][1], 3.75f);
}

} // namespace
