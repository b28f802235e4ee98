/*
 * Runs the boot font routines on synthetic memory: drawing one glyph, turning text into character
 * codes, comparing two 32-byte identities, and laying out message pages. The glyph test calls the
 * real drawing routine and inspects 16-bit frame pixels. The page tests replace that routine and
 * the loader's routines with fakes, so a page is checked by the glyph, position and colour of each
 * recorded draw call. Both kinds depend on the frame width word, which the base fixture sets to
 * 320.
 */
#include "boot_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

using namespace quarniled::globals;

namespace {

using boot_test::BootTest;

constexpr std::uint32_t frame = 0x80200000u;
// Holds the address of the loaded font, or 0 when there is none.
constexpr std::uint32_t font_block = 0x8001A0E0u;

class BootFont : public BootTest {
protected:
    // The width must be in memory before any drawing, and pixel() reads it again on each call to
    // find the row.
    BootFont() { quarn::store_u32(rdram, frame_width, 320); }
    std::uint16_t pixel(std::uint32_t x, std::uint32_t y) const {
        return quarn::load_u16(rdram, frame + 2 * (y * quarn::load_u32(rdram, frame_width) + x));
    }
};

// A glyph is 18 rows of 3 bytes, two bits a pixel with the high bits first, then a width byte.
// Value 0 turns 0x1230 into 0x1231, value 2 stores the low half of the colour (0xABCDE gives
// 0xBCDE), and value 3 leaves the pixel alone.
TEST_F(BootFont, GlyphPixelActions) {
    const std::uint32_t glyph = 0x80300000u;
    quarn::fill_rdram(rdram, glyph, 0xFF, 54);        // every pixel: leave
    quarn::store_u8(rdram, glyph, 0x1B);              // row 0: pixel values 0, 1, 2, 3
    quarn::store_u8(rdram, glyph + 3 * 17 + 1, 0x3F); // row 17, pixels 4-7: 0, 3, 3, 3
    quarn::store_u8(rdram, glyph + 54, 6);            // 6 pixels wide
    for (std::uint32_t i = 0; i < 320 * 24; ++i) quarn::store_u16(rdram, frame + 2 * i, 0x1230);
    harness::RdramSnapshot before(rdram, {{frame, 320 * 24 * 2}});
    call(func_80000CC0, {.a0 = frame, .a1 = glyph, .a2 = 2, .a3 = 1, .stack = {0xABCDE}});
    EXPECT_EQ(pixel(2, 1), 0x1231);
    EXPECT_EQ(pixel(3, 1), 0x000D);
    EXPECT_EQ(pixel(4, 1), 0xBCDE);
    EXPECT_EQ(pixel(5, 1), 0x1230);
    // Row 17, pixel 4 lands at x 2 + 4 and y 1 + 17, which shows that the last row is drawn.
    EXPECT_EQ(pixel(6, 18), 0x1231);
    // Only those four pixels changed (six bytes): everything else was 3 or beyond the width.
    EXPECT_EQ(before.diff().size(), 6u) << harness::describe(before.diff());
}

// Digits count from 16 and letters from 26 with case ignored, so '1' is 17 and both 'z' and 'Z'
// are 51. Punctuation is 52 plus its place in the string written below, and a character found
// nowhere gives 15. Short text is padded with zeros up to the count, and a count of 0 writes
// nothing.
TEST_F(BootFont, PakCharacterCodes) {
    struct Case {
        std::string text;
        std::uint32_t count;
        std::vector<std::uint8_t> codes;
    } cases[] = {
        {"a1", 4, {26, 17, 0, 0}}, {"A1", 2, {26, 17}}, {"z9Z!", 4, {51, 25, 51, 52}}, {"~", 1, {15}}, {"abc", 0, {}},
    };
    quarn::write_string(rdram, 0x8001A0D0u, "!\"#'*+,-./:=?@");
    const std::uint32_t text = 0x80300000u, out = 0x80301000u;
    for (const Case& c : cases) {
        quarn::fill_rdram(rdram, out, 0xEE, 8);
        quarn::write_string(rdram, text, c.text);
        call(func_80000B90, {.a0 = out, .a1 = text, .a2 = c.count});
        std::vector<std::uint8_t> expected = c.codes;
        // The 0xEE tail catches a write past the count, such as a terminator after "A1".
        expected.resize(8, 0xEE);
        EXPECT_EQ(bytes(out, 8), expected) << c.text;
    }
}

TEST_F(BootFont, IdentityComparison) {
    quarn::fill_rdram(rdram, 0x80300000u, 7, 32);
    quarn::fill_rdram(rdram, 0x80301000u, 7, 32);
    EXPECT_EQ(call(func_80000C74, {.a0 = 0x80300000u, .a1 = 0x80301000u}).v0_u32(), 1u);
    // Changing only the last of the 32 bytes shows that the comparison reaches the end.
    quarn::store_u8(rdram, 0x80301000u + 31, 8);
    EXPECT_EQ(call(func_80000C74, {.a0 = 0x80300000u, .a1 = 0x80301000u}).v0_u32(), 0u);
}

class MessagePages : public BootFont {
protected:
    static constexpr std::uint32_t font = 0x80400000u;
    harness::FakeFunction draw{0x80000CC0u};
    harness::FakeFunction load{0x80001E48u, [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, font); }};
    harness::FakeFunction free_block{0x80002578u};
    harness::FakeFunction start{0x80001EC0u};
    harness::FakeFunction directory{0x80001A70u};
    harness::FakeFunction stop{0x80002388u};

    struct Drawn {
        std::uint32_t glyph;
        std::int32_t x, y;
        std::uint32_t colour;
        bool operator==(const Drawn&) const = default;
    };
    // Glyphs are 55 bytes apart, so the distance from the font gives the glyph number. The colour
    // is the fifth argument and is read from the stack when this runs, not when the call was
    // recorded. Entries of earlier pages may therefore show a later colour, and tests that draw
    // several pages compare only from their saved count on.
    std::vector<Drawn> drawn() const {
        std::vector<Drawn> out;
        for (const auto& c : draw.calls()) {
            out.push_back({(static_cast<std::uint32_t>(c.a1) - font) / 55, static_cast<std::int32_t>(c.a2),
                           static_cast<std::int32_t>(c.a3),
                           quarn::load_u32(rdram, static_cast<std::uint32_t>(c.sp) + 16)});
        }
        return out;
    }
};

// The x of 999 is ignored: six glyphs 12 apart take 72 pixels, and (320 - 72) / 2 is 124.
TEST_F(MessagePages, CentredPagesByFrameWidth) {
    call(func_80000DC0, {.a0 = frame, .a1 = 999, .a2 = 180, .a3 = 3});
    std::vector<Drawn> expected;
    for (std::uint32_t i = 0; i < 6; ++i)
        expected.push_back({102 + i, 124 + 12 * static_cast<std::int32_t>(i), 180, 0xF909});
    EXPECT_EQ(drawn(), expected);

    // Into a 640-wide buffer: the width word is 640 for the page and restored after it.
    const std::size_t before = draw.call_count();
    call(func_8000113C, {.a0 = frame, .a1 = 0, .a2 = 180, .a3 = 4});
    EXPECT_EQ(quarn::load_u32(rdram, frame_width), 320u);
    const auto page = drawn();
    ASSERT_EQ(page.size(), before + 12);
    // These steps are uneven, unlike the fixed 12 of the other pages. Glyph 109 advances 9 at its
    // second and third use but 15 at its first, which leaves a gap of 6. Starting at 272 centres
    // 96 pixels in 640.
    const std::int32_t offsets[] = {0, 11, 26, 35, 44, 53, 60, 66, 75, 78, 81, 90};
    const std::uint32_t glyphs[] = {108, 109, 110, 109, 111, 112, 113, 109, 114, 114, 115, 113};
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(page[before + i], (Drawn{glyphs[i], 272 + offsets[i], 180, 0xFFFF}));
}

// Three glyphs go on each row, with rows 18 apart, so glyph 4 of a page at (40, 50) sits at (52,
// 68). Kind 7 falls back to the page of kind 0.
TEST_F(MessagePages, TwoRowPages) {
    struct Case {
        std::uint32_t kind, first, colour;
    } cases[] = {{1, 96, 0x2FCB}, {0, 90, 0x297F}, {7, 90, 0x297F}};
    for (const Case& c : cases) {
        const std::size_t before = draw.call_count();
        call(func_80000DC0, {.a0 = frame, .a1 = 40, .a2 = 50, .a3 = c.kind});
        const auto page = drawn();
        ASSERT_EQ(page.size(), before + 6);
        for (std::uint32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(page[before + i],
                      (Drawn{c.first + i, 40 + 12 * static_cast<std::int32_t>(i % 3), i < 3 ? 50 : 68, c.colour}));
        }
    }
}

TEST_F(MessagePages, NoFontIsLoadedAfterAPage) {
    // The loader not started: the font starts it and stops it again.
    call(func_80000DC0, {.a0 = frame, .a1 = 0, .a2 = 0, .a3 = 3});
    EXPECT_EQ(load.call_count(), 1u);
    EXPECT_EQ(load.calls()[0].a0, 164u);
    // 117 glyphs of 55 bytes.
    EXPECT_EQ(load.calls()[0].a2, 6435u);
    EXPECT_EQ(start.call_count(), 1u);
    EXPECT_EQ(directory.calls()[0].a0, 0xFFFFu);
    EXPECT_EQ(stop.call_count(), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, font_block), 0u);

    // A font loaded before the call (with the loader already started) is freed too.
    quarn::store_u8(rdram, 0x8001A105u, 1);
    // The page below must use this font rather than load another, so the load count stops at 2:
    // one for the first page and one for this call.
    call(func_8000117C);
    EXPECT_EQ(quarn::load_u32(rdram, font_block), font);
    call(func_80000DC0, {.a0 = frame, .a1 = 0, .a2 = 0, .a3 = 1});
    EXPECT_EQ(load.call_count(), 2u);
    EXPECT_EQ(start.call_count(), 1u);
    EXPECT_EQ(stop.call_count(), 1u);
    EXPECT_EQ(free_block.call_count(), 2u);
    EXPECT_EQ(quarn::load_u32(rdram, font_block), 0u);
}

} // namespace
