/*
 * Checks how t2::patch_fit_texture_rectangle adjusts a textured rectangle before it is drawn, and
 * how it joins neighbouring tiles. A test fills images in rdram, appends their set-up commands to
 * a display list and calls draw, which hands a record to the hook and then appends the rectangle
 * from what the hook left there. The hook also reaches back: a later tile changes the earlier
 * tile's command and border texels of both images. So set-up comes before its draw, and tiles that
 * are to join are drawn under one value of frame_stamp.
 */
#include "gbi_decoder.h"
#include "hooks_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

using namespace quarniled::globals;

namespace {

using namespace t2_test;

constexpr std::uint32_t record = 0x80200000u;
constexpr std::uint32_t list_start = 0x80300000u;

// Corners are in quarter pixels, s and t in 1/32 texel, and the steps in 1/1024 texel per pixel. A
// width of 128 is thus 32 pixels, an s of 32 is one texel, and the default steps advance one texel
// per pixel.
struct Rect {
    std::int32_t x0, y0, x1, y1;
    std::int32_t s = 0, t = 0, dsdx = 1024, dtdy = 1024;
};

class Seams : public HooksTest {
protected:
    // In the units of Rect the screen is 1200 by 960. The stamp 5 matters only in that it stays
    // the same until a test stores another.
    Seams() {
        set_screen(300, 240);
        quarn::store_u32(rdram, frame_stamp, 5);
    }

    void put(std::uint32_t w0, std::uint32_t w1) {
        quarn::store_u32(rdram, cursor, w0);
        quarn::store_u32(rdram, cursor + 4, w1);
        cursor += 8;
    }

    // The two 0xFD commands carry the image addresses, the second image's first and the colour
    // image's last. Nothing is drawn here; the hook has to find both addresses in the list when
    // the next rectangle is drawn.
    void tile_setup(std::uint32_t colour, std::uint32_t second) {
        put(0xFD900000u, second);
        put(0xF5800500u, 0x01014050u);
        put(0xF2002002u, 0x01080080u);
        put(0xFD100000u, colour);
        put(0xF5101000u, 0x00014050u);
        put(0xF2002002u, 0x00080080u);
    }

    void write_record(const Rect& r) {
        quarn::store_u32(rdram, record, static_cast<std::uint32_t>(r.x0));
        quarn::store_u32(rdram, record + 4, static_cast<std::uint32_t>(r.y0));
        quarn::store_u32(rdram, record + 8, static_cast<std::uint32_t>(r.x1));
        quarn::store_u32(rdram, record + 12, static_cast<std::uint32_t>(r.y1));
        // The mask keeps the low 16 bits, so -1024 is stored as 0x0000FC00. read_record loads the
        // halfword two bytes further on, at 0x16 for this field, and gets the sign back.
        quarn::store_u32(rdram, record + 0x14, static_cast<std::uint32_t>(r.s) & 0xFFFF);
        quarn::store_u32(rdram, record + 0x18, static_cast<std::uint32_t>(r.t) & 0xFFFF);
        quarn::store_u32(rdram, record + 0x1C, static_cast<std::uint32_t>(r.dsdx) & 0xFFFF);
        quarn::store_u32(rdram, record + 0x20, static_cast<std::uint32_t>(r.dtdy) & 0xFFFF);
    }

    Rect read_record() {
        return {quarn::load_s32(rdram, record),        quarn::load_s32(rdram, record + 4),
                quarn::load_s32(rdram, record + 8),    quarn::load_s32(rdram, record + 12),
                quarn::load_s16(rdram, record + 0x16), quarn::load_s16(rdram, record + 0x1A),
                quarn::load_s16(rdram, record + 0x1E), quarn::load_s16(rdram, record + 0x22)};
    }

    // What the game does for one rectangle: the hook on the record, then the emitted rectangle.
    Rect draw(const Rect& r, std::uint32_t* command = nullptr) {
        write_record(r);
        // The cursor is where this rectangle's command will go, so the hook sees the address
        // before anything is written there. Appending first would make the command miss the hook's
        // changes.
        t2::patch_fit_texture_rectangle(rdram, record, cursor);
        const Rect out = read_record();
        if (command) *command = cursor;
        // Each corner has a 12-bit field. The first tile of the neighbour test ends at x 124, y
        // 124, which gives 0xE407C07C; the join later turns it into 0xE407807C, with x 120.
        put(0xE4000000u | (static_cast<std::uint32_t>(out.x1) & 0xFFF) << 12 |
                (static_cast<std::uint32_t>(out.y1) & 0xFFF),
            (static_cast<std::uint32_t>(out.x0) & 0xFFF) << 12 | (static_cast<std::uint32_t>(out.y0) & 0xFFF));
        // The lower half is masked because a negative t would otherwise spill its sign bits into
        // s.
        put(0xB4000000u, static_cast<std::uint32_t>(out.s) << 16 | (static_cast<std::uint32_t>(out.t) & 0xFFFF));
        put(0xB3000000u, static_cast<std::uint32_t>(out.dsdx) << 16 | (static_cast<std::uint32_t>(out.dtdy) & 0xFFFF));
        return out;
    }

    // Distinct texels: colour texel (x, y) = 0x1000 * image + 32 * y + x; 4-bit texel = x & 15.
    void fill_images(std::uint32_t colour, std::uint32_t second, std::uint16_t image) {
        for (std::uint32_t y = 0; y < 32; ++y) {
            for (std::uint32_t x = 0; x < 32; ++x) {
                // The offset within an image is at most 32 * 31 + 31 = 0x3FF, so the image number
                // stays readable in the top digit: 0x101F is column 31, row 0 of image 1.
                quarn::store_u16(rdram, colour + y * 64 + x * 2,
                                 static_cast<std::uint16_t>(0x1000 * image + 32 * y + x));
            }
            // One byte holds two texels, the even column in the high half, so a row of 32 takes 16
            // bytes. Both images get the same pattern, but the columns compared across a join
            // differ at first: 31 holds 15 and 1 holds 1.
            for (std::uint32_t x = 0; x < 32; x += 2) {
                quarn::store_u8(rdram, second + y * 16 + x / 2,
                                static_cast<std::uint8_t>((x & 15) << 4 | ((x + 1) & 15)));
            }
        }
    }
    std::uint16_t colour_texel(std::uint32_t image, int x, int y) {
        return quarn::load_u16(rdram, image + y * 64 + x * 2);
    }
    int second_texel(std::uint32_t image, int x, int y) {
        const std::uint8_t b = quarn::load_u8(rdram, image + y * 16 + x / 2);
        return (x & 1) ? b & 15 : b >> 4;
    }

    std::uint32_t cursor = list_start;
};

// The picture ends at 1196 and 956, one pixel short of the screen's 1200 and 960 on each axis. The
// hook stretches the corners only.
TEST_F(Seams, PictureShortOfTheLastPixelCoversTheScreen) {
    const Rect out = draw({0, 0, 1200 - 4, 960 - 4});
    EXPECT_EQ(out.x1, 1200);
    EXPECT_EQ(out.y1, 960);
    EXPECT_EQ(out.dsdx, 1024) << "a step of one texel per pixel is never changed";
    EXPECT_EQ(out.dtdy, 1024);
}

// The size is the width in quarter pixels. The end texel is s / 32 + (size / 4) * dsdx / 1024,
// which is how the expected values below follow: 64 pixels at 496 make 31.
struct SnapCase {
    const char* name;
    std::int32_t size, s, dsdx;
    std::int32_t expect_s, expect_dsdx;
};

class SnapRange : public Seams, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(SnapRange, EndsOnTheLastTexelOfAPowerOfTwo) {
    const SnapCase& c = GetParam();
    const Rect out = draw({0, 0, c.size, 64, c.s, 0, c.dsdx, 1024});
    EXPECT_EQ(out.s, c.expect_s);
    EXPECT_EQ(out.dsdx, c.expect_dsdx);
}

INSTANTIATE_TEST_SUITE_P(Cases, SnapRange,
                         ::testing::Values(
                             // 64 pixels at 0.490 texels per pixel end on texel 31.375: pulled back to end on 31.
                             SnapCase{"overshoot", 256, 0, 502, 0, 496}, SnapCase{"one_to_one", 256, 0, 1024, 0, 1024},
                             SnapCase{"minus_one_to_one", 256, 0, -1024, 0, -1024},
                             // 32 pixels ending on texel 15.75 are pulled back to end on texel 15.
                             SnapCase{"sixteen", 128, 0, 504, 0, 480},
                             SnapCase{"far_past_the_edge", 256, 0, 600, 0, 600},
                             SnapCase{"negative_start", 256, -64, 502, -64, 502},
                             // Decreasing from texel 31.25 to 0: the start moves onto texel 31.
                             SnapCase{"decreasing", 128, 1000, -1000, 992, -992}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two 32x32 tiles side by side, 3 pixels of overlap: they meet at the middle pixel, and each
// border column takes its neighbour's inner column.
TEST_F(Seams, NeighbouringTilesMeetMidOverlapAndShareBorderTexels) {
    const std::uint32_t c1 = 0x80400000u, s1 = 0x80401000u, c2 = 0x80402000u, s2 = 0x80403000u;
    fill_images(c1, s1, 1);
    fill_images(c2, s2, 2);
    // t starts on the first texel centre and 31 pixels end on the last: no vertical trim.
    tile_setup(c1, s1);
    std::uint32_t first_command;
    const Rect a = draw({0, 0, 128, 124, 0, 16}, &first_command);
    EXPECT_EQ(a.x0, 4);
    EXPECT_EQ(a.x1, 124);
    EXPECT_EQ(a.s, 32) << "the start moved one texel with the trimmed pixel";

    tile_setup(c2, s2);
    // This tile starts at pixel 29 and the first one ended after pixel 31, so they share pixels 29
    // to 31. The middle one, pixel 30, begins at 120.
    const Rect b = draw({116, 0, 244, 124, 0, 16});
    EXPECT_EQ(b.x0, 120) << "the middle pixel of the overlap";
    EXPECT_EQ(b.s, 32);
    EXPECT_EQ(b.x1, 240);
    EXPECT_EQ(b.y0, 0);
    EXPECT_EQ(b.y1, 124);
    // The first tile's command now ends where the second begins.
    EXPECT_EQ(quarn::load_u32(rdram, first_command), 0xE4000000u | 120u << 12 | 124u);

    // In row 0, column 31 of the first image goes from 0x101F to 0x2001, and column 0 of the
    // second from 0x2000 to 0x101E. The 4-bit images are joined the same way.
    for (int y = 0; y < 32; ++y) {
        EXPECT_EQ(colour_texel(c1, 31, y), colour_texel(c2, 1, y)) << y;
        EXPECT_EQ(colour_texel(c2, 0, y), colour_texel(c1, 30, y)) << y;
        EXPECT_EQ(second_texel(s1, 31, y), second_texel(s2, 1, y)) << y;
        EXPECT_EQ(second_texel(s2, 0, y), second_texel(s1, 30, y)) << y;
        EXPECT_EQ(colour_texel(c1, 29, y), 0x1000 + 32 * y + 29) << "inner texels stay";
    }
}

TEST_F(Seams, TileSetUpIsFoundInACalledList) {
    const std::uint32_t c1 = 0x80400000u, s1 = 0x80401000u, c2 = 0x80402000u, s2 = 0x80403000u;
    fill_images(c1, s1, 1);
    fill_images(c2, s2, 2);
    const std::uint32_t sub = 0x80380000u;
    const std::uint32_t saved = cursor;
    // put writes at the cursor, so it is lent to the called list and set back before the call is
    // appended to the main one.
    cursor = sub;
    tile_setup(c1, s1);
    put(0xB8000000u, 0);
    cursor = saved;
    put(0x06000000u, sub);
    draw({0, 0, 128, 124, 0, 16});
    tile_setup(c2, s2);
    const Rect b = draw({116, 0, 244, 124, 0, 16});
    EXPECT_EQ(b.x0, 120);
}

TEST_F(Seams, NewFrameForgetsTheTiles) {
    const std::uint32_t c1 = 0x80400000u, s1 = 0x80401000u, c2 = 0x80402000u, s2 = 0x80403000u;
    fill_images(c1, s1, 1);
    fill_images(c2, s2, 2);
    tile_setup(c1, s1);
    draw({0, 0, 128, 124, 0, 16});
    // Only the stamp changes between the two draws; the positions are those of tiles that join
    // within a frame.
    quarn::store_u32(rdram, frame_stamp, 6);
    tile_setup(c2, s2);
    draw({116, 0, 244, 124, 0, 16});
    EXPECT_EQ(colour_texel(c1, 31, 0), 0x1000 + 31) << "no join across frames";
}

// The 65th rectangle of a frame is trimmed but not recorded, so nothing joins it.
TEST_F(Seams, SixtyFifthRectangleIsNotRecorded) {
    const std::uint32_t c = 0x80400000u, s = 0x80401000u, c2 = 0x80402000u, s2 = 0x80403000u;
    fill_images(c, s, 1);
    fill_images(c2, s2, 2);
    for (int i = 0; i < 64; ++i) {
        tile_setup(c, s);
        // These 64 start at y 200 or lower on the screen, clear of the rows 0 to 124 used below.
        // The last tile can therefore meet only the 65th.
        draw({0, 200 + 4 * i, 128, 324 + 4 * i, 0, 16});
    }
    tile_setup(c, s);
    const Rect sixty_fifth = draw({0, 0, 128, 124, 0, 16});
    EXPECT_EQ(sixty_fifth.x0, 4) << "still trimmed";
    tile_setup(c2, s2);
    draw({116, 0, 244, 124, 0, 16});
    // Both border texels keep the values fill_images gave them, which shows that neither side was
    // joined.
    EXPECT_EQ(colour_texel(c, 31, 0), 0x1000 + 31);
    EXPECT_EQ(colour_texel(c2, 0, 0), 0x2000);
}

} // namespace
