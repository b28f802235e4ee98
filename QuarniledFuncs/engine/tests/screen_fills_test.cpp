/*
 * Checks two functions that paint 16-bit frame buffers with the value 0x0001: one fills both
 * buffers, the other draws a horizontal band. The fixture points the frame base at a region filled
 * with 0x77, so painted and untouched pixels can be told apart. Snapshots taken just before each
 * call then show writes that land outside the expected area.
 */
#include "game_functions.h"
#include "harness/rdram_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace quarniled::globals;

namespace {

constexpr std::uint32_t buffers = 0x80300000u;

class ScreenFills : public harness::RdramTest {
protected:
    ScreenFills() {
        quarn::store_u32(rdram, frame_base, buffers);
        quarn::fill_rdram(rdram, buffers, 0x77, 0x100000);
    }
    std::uint16_t pixel(std::uint32_t buffer, std::uint32_t width, std::uint32_t x, std::uint32_t y) const {
        return quarn::load_u16(rdram, buffer + 2 * (y * width + x));
    }
};

TEST_F(ScreenFills, BothBuffersAreFilledForTheMemoryPresent) {
    struct Case {
        std::uint32_t memory, bytes;
    };
    for (const Case c : {Case{0x400000u, 2 * 300 * 224 * 2}, Case{0x800000u, 2 * 400 * 300 * 2}}) {
        // Without this refill, pixels painted in the first case would still be 0x0001 and could
        // hide a short fill in the second.
        quarn::fill_rdram(rdram, buffers, 0x77, 0x100000);
        quarn::store_u32(rdram, memory_size, c.memory);
        quarn::store_u32(rdram, frame_pixels, 320 * 240); // the current frame size plays no part
        const harness::RdramSnapshot before(rdram);
        call(func_80094D1C);
        const auto changes = before.diff_outside({{buffers, c.bytes}});
        EXPECT_TRUE(changes.empty()) << harness::describe(changes);
        std::uint32_t not_black = 0;
        for (std::uint32_t i = 0; i < c.bytes; i += 2) not_black += quarn::load_u16(rdram, buffers + i) != 0x0001;
        EXPECT_EQ(not_black, 0u) << c.memory;
    }
}

TEST_F(ScreenFills, BandIsCentredInTheBufferBeingDrawn) {
    constexpr std::uint32_t width = 400, pixels = 400 * 300;
    quarn::store_u32(rdram, frame_width, width);
    quarn::store_u32(rdram, frame_pixels, pixels);
    quarn::store_u16(rdram, build_index, 1);
    // With build index 1 the band belongs in the second buffer, 2 * 120000 = 240000 bytes after
    // the first.
    const std::uint32_t drawn = buffers + 2 * pixels;
    const harness::RdramSnapshot before(rdram);
    call(func_80090C20, {.a0 = 180, .a1 = 8});

    // 96 pixels from x 152, rows 180 to 197.
    const std::uint32_t first = drawn + 2 * (180 * width + 152);
    // Each byte changes because 0x7777 becomes 0x0001, which gives 3456 differing bytes.
    EXPECT_EQ(before.diff().size(), 18u * 96 * 2); // both bytes of every band pixel
    for (std::uint32_t y = 180; y < 198; ++y) {
        EXPECT_EQ(pixel(drawn, width, 151, y), 0x7777u);
        EXPECT_EQ(pixel(drawn, width, 152, y), 0x0001u);
        EXPECT_EQ(pixel(drawn, width, 247, y), 0x0001u);
        EXPECT_EQ(pixel(drawn, width, 248, y), 0x7777u);
    }
    EXPECT_EQ(pixel(drawn, width, 152, 179), 0x7777u);
    EXPECT_EQ(pixel(drawn, width, 152, 198), 0x7777u);
    // The range runs from the first band pixel to the last, so it also spans the side margins
    // between rows; the byte count and the edge pixels above cover those.
    const auto changes = before.diff_outside({{first, 2 * (17 * width + 96)}});
    EXPECT_TRUE(changes.empty()) << harness::describe(changes);
}

// Centring 96 pixels in a 40-pixel row would start at x -28, in the row above. The painted area
// must stay within rows 2 to 19.
TEST_F(ScreenFills, BandWiderThanTheFrameStopsAtItsEdges) {
    constexpr std::uint32_t width = 40;
    quarn::store_u32(rdram, frame_width, width);
    quarn::store_u32(rdram, frame_pixels, width * 30);
    quarn::store_u16(rdram, build_index, 0);
    const harness::RdramSnapshot before(rdram);
    call(func_80090C20, {.a0 = 2, .a1 = 8});
    for (std::uint32_t y = 2; y < 20; ++y) {
        EXPECT_EQ(pixel(buffers, width, 0, y), 0x0001u);
        EXPECT_EQ(pixel(buffers, width, width - 1, y), 0x0001u);
    }
    const auto changes = before.diff_outside({{buffers + 2 * 2 * width, 2 * 18 * width}});
    EXPECT_TRUE(changes.empty()) << harness::describe(changes);
}

} // namespace
