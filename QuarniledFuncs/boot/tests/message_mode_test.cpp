/*
 * Tests the switch into and out of the message display, then the text drawn on it. The switch
 * tests replace the game's helpers with fakes that add their address to one list, so both the
 * choice of calls and their order can be compared. The text tests supply a tiny glyph table and
 * read single pixels back from the frame buffer selected by build_index.
 */
#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace quarniled::globals;

namespace {

constexpr std::uint32_t buffers = 0x80300000u;

// Recorded registers are wider than the addresses; the low 32 bits are what the tests compare.
std::uint32_t w(std::uint64_t r) { return static_cast<std::uint32_t>(r); }

class MessageMode : public harness::RdramTest {
protected:
    MessageMode() {
        quarn::store_u32(rdram, frame_base, buffers);
        // Every fake adds its own address to the shared list when called, so one vector shows
        // which helpers ran and in what sequence.
        for (const std::uint32_t f :
             {0x800A0E50u, 0x8008FAF8u, 0x80094D1Cu, 0x8008FB3Cu, 0x800080A0u, 0x800082B0u, 0x800974B8u})
            fakes.push_back(std::make_unique<harness::FakeFunction>(
                f, [this, f](std::uint8_t*, CpuContext*) { order.push_back(f); }));
    }
    std::vector<std::unique_ptr<harness::FakeFunction>> fakes;
    std::vector<std::uint32_t> order;
    const harness::FakeFunction& fake(std::uint32_t f) const {
        for (const auto& p : fakes)
            if (p->address() == f) return *p;
        throw std::runtime_error("no fake");
    }
};

TEST_F(MessageMode, SwitchPreparesWaitsAndSetsTheVideoOnlyWhenAsked) {
    constexpr std::uint32_t prepare = 0x800A0E50u, wait = 0x8008FAF8u, clear = 0x80094D1Cu, restore = 0x8008FB3Cu,
                            set_mode = 0x800080A0u, swap = 0x800082B0u;
    struct Case {
        std::uint8_t ready, shown;
        std::uint32_t later, width;
        std::vector<std::uint32_t> calls;
    };
    // A display that is not ready adds the prepare call, and one not yet showing messages adds the
    // wait. Clear, restore and set_mode run only when the argument is 0 and the width is 400, so
    // the rows with argument 1 or width 300 leave them out. The swap comes last in every row.
    const Case cases[] = {
        {0, 0, 0, 400, {prepare, wait, clear, restore, set_mode, swap}},
        {1, 0, 0, 400, {wait, clear, restore, set_mode, swap}},
        {1, 1, 0, 400, {clear, restore, set_mode, swap}},
        {1, 1, 1, 400, {swap}},
        {1, 0, 0, 300, {wait, swap}},
    };
    for (const Case& c : cases) {
        order.clear();
        quarn::store_u8(rdram, display_ready, c.ready);
        quarn::store_u8(rdram, message_display, c.shown);
        quarn::store_u32(rdram, frame_width, c.width);
        quarn::store_u32(rdram, frame_pixels, 400 * 300);
        quarn::store_u16(rdram, build_index, 1);
        call(func_80090D00, {.a0 = c.later});
        EXPECT_EQ(order, c.calls) << int(c.ready) << int(c.shown) << c.later << " " << c.width;
        // Buffer 1 starts one frame of 400 * 300 two-byte pixels after the first, which is 240000
        // bytes further on.
        EXPECT_EQ(w(fake(swap).calls().back().a0), buffers + 2 * 400 * 300);
        EXPECT_EQ(quarn::load_u8(rdram, message_display), 1u);
    }
}

TEST_F(MessageMode, VideoModeRecordFollowsTheTvType) {
    // Ready, already showing and 400 wide: these settings, with argument 0, lead to the set_mode
    // call whose argument is checked here.
    quarn::store_u8(rdram, display_ready, 1);
    quarn::store_u8(rdram, message_display, 1);
    quarn::store_u32(rdram, frame_width, 400);
    for (const auto& [type, record] : {std::pair{1u, 0x8001A440u}, {0u, 0x8001A8A0u}, {2u, 0x8001AD00u}}) {
        quarn::store_u32(rdram, tv_type, type);
        call(func_80090D00, {.a0 = 0});
        // The fake keeps its calls from earlier passes, so only the latest one belongs to this
        // type.
        EXPECT_EQ(w(fake(0x800080A0u).calls().back().a0), record) << type;
    }
}

TEST_F(MessageMode, LeavingRequestsTheLargeSizeOnlyFromMessageMode) {
    // With the flag clear the call must do nothing; once it is set, the same call makes one
    // request with argument 0 and clears the flag.
    quarn::store_u8(rdram, message_display, 0);
    call(func_80090B88);
    EXPECT_TRUE(order.empty());
    quarn::store_u8(rdram, message_display, 1);
    call(func_80090B88);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0x800974B8u}));
    EXPECT_EQ(w(fake(0x800974B8u).calls()[0].a0), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, message_display), 0u);
}

// Glyph cells with one pixel each in row 2: code 26 (A) in column 0, 27 (B) in column 1, 28 (C)
// in column 2.
class MessageText : public harness::RdramTest {
protected:
    // A frame of 40 by 60 keeps the sums small: two glyphs of 16 pixels fit on a line, and both
    // buffers together take 4 * pixels bytes.
    static constexpr std::uint32_t width = 40, pixels = 40 * 60, table = 0x80280000u, text = 0x80270000u;
    MessageText() {
        quarn::store_u32(rdram, frame_base, buffers);
        quarn::store_u32(rdram, frame_width, width);
        quarn::store_u32(rdram, frame_pixels, pixels);
        quarn::store_u16(rdram, build_index, 1);
        // Drawing points this word at a temporary table for a while, so a recognisable address is
        // needed to see that it is put back.
        quarn::store_u32(rdram, 0x801013B0u, 0x80290000u); // the overlay's own table
        quarn::fill_rdram(rdram, buffers, 0, 4 * pixels);
    }
    harness::FakeFunction region{0x80002EDCu};
    harness::FakeFunction build{0x800F7960u, [](std::uint8_t* r, CpuContext* c) {
                                    const std::uint32_t t = quarn::gpr_u32(c, reg::a0);
                                    quarn::fill_rdram(r, t, 0, 0x680);
                                    for (std::uint32_t k = 0; k < 3; ++k)
                                        quarn::store_u16(r, t + (26 + k - 15) * 32 + 4, 0x8000 >> k);
                                    quarn::store_u32(r, 0x801013B0u, t);
                                }};
    harness::FakeFunction release{0x80002DA4u};
    harness::FakeFunction writeback{0x80003D90u};
    std::uint16_t pixel(std::uint32_t x, std::uint32_t y) const {
        // Reads from the second buffer, because build_index is 1.
        return quarn::load_u16(rdram, buffers + 2 * pixels + 2 * (y * width + x));
    }
};

TEST_F(MessageText, LinesAreCentredAndSixteenRowsApart) {
    region.returns(table);
    // The equals sign breaks the line, and small letters use the glyphs of the capitals. The
    // array's size includes the terminator, which the loop copies too.
    const char s[] = "ab=C";
    for (std::uint32_t i = 0; i < sizeof s; ++i) quarn::store_u8(rdram, text + i, static_cast<std::uint8_t>(s[i]));
    const harness::RdramSnapshot before(rdram);
    // The 2 is the top row of the text. With the glyph pixel in row 2, the first line lights y 4
    // and the second, 16 lower, y 20. Two glyphs leave 40 - 32 = 8 pixels, so that line starts at
    // x 4; one glyph leaves 24 and starts at x 12.
    call(func_80090BB8, {.a0 = 2, .a1 = text});

    // "ab" from x 4, "C" from x 12 on the line 16 rows lower; each pixel with its shadow.
    EXPECT_EQ(pixel(4, 4), 0xFFFFu);
    EXPECT_EQ(pixel(5, 5), 0x0001u);
    // The second glyph starts at 4 + 16 = 20, and its pixel is in column 1.
    EXPECT_EQ(pixel(21, 4), 0xFFFFu);
    EXPECT_EQ(pixel(22, 5), 0x0001u);
    EXPECT_EQ(pixel(14, 20), 0xFFFFu);
    EXPECT_EQ(pixel(15, 21), 0x0001u);
    const std::uint32_t drawn = buffers + 2 * pixels;
    // Writes are allowed in the temporary glyph table, the selected buffer and a stretch of stack;
    // the other frame buffer must stay as it was.
    const auto changes = before.diff_outside({{table, 0x680}, {drawn, 2 * pixels}, {0x807FFB00u, 0x100}});
    EXPECT_TRUE(changes.empty()) << harness::describe(changes);
    std::uint32_t lit = 0;
    for (std::uint32_t i = 0; i < pixels; ++i) lit += quarn::load_u16(rdram, drawn + 2 * i) != 0;
    // Three letters of one pixel each, and a shadow pixel for each of them.
    EXPECT_EQ(lit, 6u);

    EXPECT_EQ(w(region.calls()[0].a0), 0x680u);
    EXPECT_EQ(w(release.calls()[0].a0), table);
    // The table pointer is back at its earlier value, so it no longer refers to the released
    // memory.
    EXPECT_EQ(quarn::load_u32(rdram, 0x801013B0u), 0x80290000u);
    EXPECT_EQ(writeback.call_count(), 1u);
}

TEST_F(MessageText, LongLineIsCutToTheFrameWidth) {
    region.returns(table);
    // Five glyphs would need 80 pixels, twice the frame's width, and without the cut would run on
    // into other rows.
    for (std::uint32_t i = 0; i < 5; ++i) quarn::store_u8(rdram, text + i, 'A');
    quarn::store_u8(rdram, text + 5, 0);
    call(func_80090BB8, {.a0 = 0, .a1 = text});
    // Two glyphs fit in 40 pixels, from x 4.
    EXPECT_EQ(pixel(4, 2), 0xFFFFu);
    EXPECT_EQ(pixel(20, 2), 0xFFFFu);
    std::uint32_t lit = 0;
    // Only white pixels are counted, which leaves the shadows out: one for each glyph that was
    // drawn.
    for (std::uint32_t i = 0; i < pixels; ++i) lit += quarn::load_u16(rdram, buffers + 2 * pixels + 2 * i) == 0xFFFF;
    EXPECT_EQ(lit, 2u);
}

} // namespace
