/*
 * Checks the packed colour and depth conversions, and the JSON form of two small descriptors,
 * against values worked out by hand. The tests share no state; the table-driven ones put the input
 * in the trace, so a failure names its row.
 */
#include <gtest/gtest.h>

#include <limits>

#include "lumo/color_helpers.h"

namespace {

using namespace Lumo;

// Five bits each of red, green and blue sit above one alpha bit, and a channel widens to eight
// bits by repeating its top bits. 0x0842 holds 1 in each colour, and (1 << 3) | (1 >> 2) is 8.
TEST(ColorHelpers, Rgba16) {
    struct Case {
        uint16_t value;
        float4 rgba;
    } cases[] = {
        {0xFFFF, {1, 1, 1, 1}},
        {0x0001, {0, 0, 0, 1}},
        {0xF800, {1, 0, 0, 0}},
        {0x07C0, {0, 1, 0, 0}},
        {0x003E, {0, 0, 1, 0}},
        {0x8000, {132.0f / 255.0f, 0, 0, 0}}, // 16: (16 << 3) | (16 >> 2)
        {0x0842, {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(rgba16ToFloat4(c.value), c.rgba);
    }
}

// Input is clamped to 0..1 and scaled by 255 before rounding, so 2 gives 255 and -1 gives 0. NaN
// has to give 0 too.
TEST(ColorHelpers, Float4ToRgba32Rounding) {
    struct Case {
        float channel;
        uint32_t byte;
    } cases[] = {
        {0.5f, 127},            // 127.5: an exact half rounds down
        {127.6f / 255.0f, 128}, //
        {0.5004f, 128},         // 127.602
        {127.4f / 255.0f, 127}, //
        {2.0f, 255},            //
        {-1.0f, 0},             //
        {1.0f, 255},            //
        {0.0f, 0},              //
        {254.9f / 255.0f, 255}, //
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        // Red is the top byte and alpha the lowest, so these two lines test both ends of the word.
        EXPECT_EQ(float4ToRgba32({c.channel, 0, 0, 0}) >> 24, c.byte);
        EXPECT_EQ(float4ToRgba32({0, 0, 0, c.channel}), c.byte);
    }
    EXPECT_EQ(float4ToRgba32({1, 0, 0, 1}), 0xFF0000FFu);
}

TEST(ColorHelpers, Rgba32RoundTrip) {
    for (uint32_t v = 0; v < 256; v++) {
        // Each channel runs through all 256 byte values in a different order, so a swapped channel
        // shows up. For v = 1 the word is 0x01FE075B.
        const uint32_t word = (v << 24) | ((255 - v) << 16) | ((v * 7 & 0xFF) << 8) | (v ^ 0x5A);
        EXPECT_EQ(float4ToRgba32(rgba32ToFloat4(word)), word) << word;
    }
    const float4 c = rgba32ToFloat4(0x11223344u);
    EXPECT_EQ(c, (float4{0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f}));
}

// Bits 15-13 are an exponent e and bits 12-2 a mantissa m. 0x0004 has e 0 and m 1, which is
// shifted up by 6 to 64; 0xC004 has e 6, where m is added unshifted to 0x3F000.
TEST(ColorHelpers, Depth16) {
    struct Case {
        uint16_t value;
        float depth;
    } cases[] = {
        {0x0000, 0.0f},
        {0xFFFC, 1.0f}, // e 7, m 0x7FF: (0x7FF + 0x3F800) / 262143
        {0xFFFF, 1.0f}, // bits 1-0 ignored
        {0x2000, 131072.0f / 262143.0f},
        {0x0004, 64.0f / 262143.0f},
        {0xC004, (1.0f + 0x3F000) / 262143.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_FLOAT_EQ(depth16ToFloat(c.value), c.depth);
    }
}

TEST(ColorHelpers, TileAndTextureImageJson) {
    // Distinct values from 1 to 15 in declaration order make any two swapped fields visible in the
    // text.
    TileDescriptor tile{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const nlohmann::json object = tile;
    EXPECT_EQ(object.dump(), "{\"cms\":6,\"cmt\":7,\"fmt\":1,\"line\":3,\"lrs\":14,\"lrt\":15,\"masks\":8,\"maskt\":9,"
                             "\"palette\":5,\"shifts\":10,\"shiftt\":11,\"siz\":2,\"tmem\":4,\"uls\":12,\"ult\":13}");
    // The address has its top bit set and must still be written as a positive number.
    const nlohmann::json image = TextureImage{0x80123456u, 2, 3, 320};
    EXPECT_EQ(image.dump(), "{\"address\":2148676694,\"fmt\":2,\"siz\":3,\"width\":320}");
}

} // namespace
