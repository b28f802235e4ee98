/*
 * Checks the format tables of the render interface: byte sizes, DXGI counterparts, the depth test
 * and the numbers behind some enum names. Raw integers are cast to RenderFormat, so the ends of
 * the table and values past it can be tried as well as named members. The last test looks at a
 * capabilities record byte by byte instead of through its fields.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "ostrel/render_formats.h"
#include "ostrel/render_records.h"

namespace {

using ostrel::DxgiFormat;
using ostrel::RenderFormat;

struct FormatCase {
    uint32_t value;
    uint32_t size;
    DxgiFormat dxgi;
};

TEST(RenderFormatTable, SizeAndDxgiAtTheEdges) {
    // Block-compressed sizes are per block of 4 x 4 texels, hence 8 for BC1 and 16 for BC7. Values
    // past the table, 75 and up, give size 1 and INVALID, while 0 gives size 1 and UNKNOWN.
    const FormatCase cases[] = {
        {0, 1, DxgiFormat::UNKNOWN},         {1, 16, DxgiFormat::R32G32B32A32_TYPELESS},
        {24, 4, DxgiFormat::B8G8R8A8_UNORM}, {33, 8, DxgiFormat::R32G8X24_TYPELESS}, // typeless on Direct3D 12
        {44, 2, DxgiFormat::D16_UNORM},      {53, 1, DxgiFormat::R8_SINT},
        {54, 8, DxgiFormat::BC1_TYPELESS},   {55, 8, DxgiFormat::BC1_UNORM},
        {72, 16, DxgiFormat::BC7_TYPELESS},  {74, 16, DxgiFormat::BC7_UNORM_SRGB},
        {75, 1, DxgiFormat::INVALID},        {0xFFFFFFFF, 1, DxgiFormat::INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ostrel::RenderFormatSize(static_cast<RenderFormat>(c.value)), c.size);
        EXPECT_EQ(ostrel::toDXGI(static_cast<RenderFormat>(c.value)), c.dxgi);
    }
    EXPECT_EQ(static_cast<uint32_t>(DxgiFormat::BC7_UNORM_SRGB), 99u);
    EXPECT_EQ(static_cast<uint32_t>(DxgiFormat::B8G8R8A8_UNORM), 87u);
}

TEST(RenderFormatTable, EveryListedFormatHasASizeAndADxgiFormat) {
    // Starts at 1 because 0 maps to UNKNOWN, which the loop rejects.
    for (uint32_t v = 1; v < ostrel::RenderFormatCount; v++) {
        SCOPED_TRACE(v);
        const uint32_t size = ostrel::RenderFormatSize(static_cast<RenderFormat>(v));
        EXPECT_TRUE(size == 1 || size == 2 || size == 4 || size == 8 || size == 12 || size == 16);
        EXPECT_NE(ostrel::toDXGI(static_cast<RenderFormat>(v)), DxgiFormat::UNKNOWN);
    }
}

TEST(RenderFormatTable, DepthAndIndexFormatsAreTheListedNumbers) {
    EXPECT_EQ(static_cast<uint32_t>(RenderFormat::D32_FLOAT), 32u);
    EXPECT_EQ(static_cast<uint32_t>(RenderFormat::D32_FLOAT_S8_UINT), 33u);
    EXPECT_EQ(static_cast<uint32_t>(RenderFormat::D16_UNORM), 44u);
    EXPECT_EQ(static_cast<uint32_t>(RenderFormat::R32_UINT), 35u);
    EXPECT_EQ(static_cast<uint32_t>(RenderFormat::R16_UINT), 46u);
    EXPECT_EQ(static_cast<uint32_t>(RenderFormat::R8_UINT), 51u);
    EXPECT_TRUE(ostrel::isDepthFormat(RenderFormat::D16_UNORM));
    EXPECT_FALSE(ostrel::isDepthFormat(RenderFormat::R32_FLOAT));
}

// The byte positions themselves are checked where the record is declared.
using Caps = ostrel::RenderDeviceCapabilities;

TEST(RenderDeviceCapabilities, ReservedBytesStartZero) {
    Caps caps;
    caps.timestampQueries = true;
    caps.preferredSwapChainFormat = RenderFormat::B8G8R8A8_UNORM;
    caps.specializedShaderCompilation = true;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&caps);
    // These offsets belong to no field. The fields set above must leave them zero.
    for (size_t i : {13u, 14u, 15u, 21u, 22u, 23u, 38u, 39u}) {
        EXPECT_EQ(bytes[i], 0) << i;
    }
    EXPECT_EQ(bytes[10], 1);
    // 24 is the number of B8G8R8A8_UNORM; reading it from the field's first byte relies on
    // little-endian storage.
    EXPECT_EQ(bytes[16], 24);
    EXPECT_EQ(bytes[20], 1);
}

} // namespace
