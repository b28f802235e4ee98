/*
 * Checks the unpacking of packed console colours and depths into floats, comparing the results
 * with fractions worked out by hand.
 */
#include <gtest/gtest.h>

#include "lumo/color_decoding.h"

namespace {

using Lumo::float4;

TEST(ColorDecoding, ConsoleWordsAsClearValues) {
    const float4 rgba8 = Lumo::decodeRGBA8(0x11223344u);
    EXPECT_FLOAT_EQ(rgba8.x, 0x11 / 255.0f);
    EXPECT_FLOAT_EQ(rgba8.y, 0x22 / 255.0f);
    EXPECT_FLOAT_EQ(rgba8.z, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(rgba8.w, 0x44 / 255.0f);

    struct Case {
        uint16_t value;
        float4 rgba;
    } colors[] = {
        {0xF801, {1.0f, 0.0f, 0.0f, 1.0f}},
        {0x07C0, {0.0f, 1.0f, 0.0f, 0.0f}},
        {0x003E, {0.0f, 0.0f, 1.0f, 0.0f}},
        {0x0842, {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 0.0f}}, // 1 in each: (1 << 3) | (1 >> 2)
    };
    // These comparisons are exact, so a five-bit 31 must give precisely 1.0 and not a near value.
    for (const Case& c : colors) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Lumo::decodeRGBA5551(c.value), c.rgba);
    }

    EXPECT_FLOAT_EQ(Lumo::decodeDepth16(0x0000), 0.0f);
    EXPECT_FLOAT_EQ(Lumo::decodeDepth16(0xFFFF), 1.0f); // e 7: mantissa unshifted
    // The top three bits are the exponent: 0x2000 is exponent 1 with a zero mantissa, which starts
    // at 0x20000, or 131072.
    EXPECT_FLOAT_EQ(Lumo::decodeDepth16(0x2000), 131072.0f / 262143.0f);
    EXPECT_FLOAT_EQ(Lumo::decodeDepth16(0x0004), 64.0f / 262143.0f); // e 0: mantissa << 6
}

} // namespace
