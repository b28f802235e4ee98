/*
 * Tests the text drawing of the boot, from single glyphs up to whole rows of a note list. The
 * lower tests let the real glyph routine write 16-bit pixels into a frame in game memory and read
 * them back. The string and row tests put a fake in the glyph routine's place and check which
 * codes, colours and positions it is asked for. Glyph positions come from the word at text_cursor,
 * which holds a frame address and moves on with each glyph. The row tests run once for each of two
 * sets of routines.
 */
#include "boot_fixture.h"
#include "game_functions.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarniled::globals;

namespace {

// This word holds the frame's address, as boot_glyph_table holds the font's; the fixture points
// both at free test memory.
constexpr std::uint32_t frame_word = 0x800EA348u;
constexpr std::uint32_t table = 0x80200000u;
constexpr std::uint32_t frame = 0x80300000u;

// A line is 640 pixels of 2 bytes, so 1280 bytes; at(10, 20) is frame + 25620.
std::uint32_t at(std::uint32_t x, std::uint32_t y) { return frame + y * 1280 + x * 2; }

class BootText : public boot_test::BootTest {
protected:
    BootText() {
        quarn::store_u32(rdram, boot_glyph_table, table);
        quarn::store_u32(rdram, frame_word, frame);
    }
    std::uint16_t pixel(std::uint32_t x, std::uint32_t y) const { return quarn::load_u16(rdram, at(x, y)); }
    std::uint32_t cursor() const { return quarn::load_u32(rdram, text_cursor); }
    // Writes rows of one glyph's cell. The font starts at code 15 and a cell is 16 halfwords, one
    // per row, with the top bit as the leftmost pixel: code 20 begins 160 bytes into the table.
    void set_cell(std::uint32_t code, std::initializer_list<std::pair<int, std::uint16_t>> rows) {
        for (auto [row, bits] : rows) quarn::store_u16(rdram, table + (code - 15) * 32 + 2 * row, bits);
    }
};

TEST_F(BootText, GlyphDrawsItsPixelsWithAShadowAndMovesOn) {
    // Row 2: the leftmost pixel; row 3: the pixel one down and one right of it, where the first
    // pixel's shadow falls, and the sixteenth pixel.
    set_cell(20, {{2, 0x8000}, {3, 0x4001}});
    quarn::store_u32(rdram, text_cursor, at(10, 20));
    call(func_800F7B48, {.a0 = 20, .a1 = 0xF801, .a2 = 0x0001});
    // The cursor moves 16 pixels to the right and stays on the glyph's top line, although the
    // shadow reaches beyond the cell.
    EXPECT_EQ(cursor(), at(26, 20));
    EXPECT_EQ(pixel(10, 22), 0xF801);
    EXPECT_EQ(pixel(11, 23), 0xF801); // the later main pixel wins over the earlier shadow
    EXPECT_EQ(pixel(25, 23), 0xF801);
    EXPECT_EQ(pixel(12, 24), 0x0001);
    EXPECT_EQ(pixel(26, 24), 0x0001); // the shadow may fall one column past the cell
    // Clear bits leave the frame as it was.
    EXPECT_EQ(pixel(10, 23), 0);
    EXPECT_EQ(pixel(10, 20), 0);
    // The next glyph's own pixel there wins over that shadow.
    set_cell(21, {{4, 0x8000}});
    call(func_800F7B48, {.a0 = 21, .a1 = 0x07C0, .a2 = 0x0001});
    EXPECT_EQ(pixel(26, 24), 0x07C0);
    EXPECT_EQ(pixel(27, 25), 0x0001);
}

TEST_F(BootText, GapCodeAndCodesOutsideTheFont) {
    // Bit 8 of row 5 is column 7, so with the cursor at (100, 10) this glyph shows at (107, 15).
    // Codes 0, 14 and 66 have no cell of their own and draw this one instead.
    set_cell(59, {{5, 0x0100}});
    struct Case {
        std::uint32_t code;
        bool draws;
        // In bytes of the frame line: 32 is a full cell of 16 pixels, and 10 is the 5-pixel gap of
        // code 1, which draws nothing.
        std::uint32_t advance;
    };
    for (const Case& c :
         {Case{1, false, 10}, Case{0, true, 32}, Case{14, true, 32}, Case{66, true, 32}, Case{59, true, 32}}) {
        SCOPED_TRACE(c.code);
        quarn::fill_rdram(rdram, frame, 0, 1280 * 40);
        quarn::store_u32(rdram, text_cursor, at(100, 10));
        call(func_800F7B48, {.a0 = c.code, .a1 = 0xFFFF, .a2 = 1});
        EXPECT_EQ(cursor(), at(100, 10) + c.advance);
        EXPECT_EQ(pixel(107, 15), c.draws ? 0xFFFF : 0);
    }
}

TEST_F(BootText, StringStopsAtItsEndOrItsCount) {
    harness::FakeFunction glyph(0x800F7B48u);
    // The 23 behind the terminating 0 would show up as a fourth call if the string ran on.
    put_bytes(0x80100000u, {20, 21, 22, 0, 23});
    call(func_800F7BE8, {.a0 = 0x80100000u, .a1 = 10, .a2 = 0x1234, .a3 = 0x5678});
    ASSERT_EQ(glyph.call_count(), 3u);
    EXPECT_EQ(glyph.calls()[2].a0, 22u);
    EXPECT_EQ(glyph.calls()[2].a1, 0x1234u);
    EXPECT_EQ(glyph.calls()[2].a2, 0x5678u);
    call(func_800F7BE8, {.a0 = 0x80100000u, .a1 = 2, .a2 = 1, .a3 = 1});
    // Two more calls on top of the first three: the count ends the string before its 0 does. A
    // count of 0 then adds none.
    EXPECT_EQ(glyph.call_count(), 5u);
    call(func_800F7BE8, {.a0 = 0x80100000u, .a1 = 0, .a2 = 1, .a3 = 1});
    EXPECT_EQ(glyph.call_count(), 5u);
}

TEST_F(BootText, NumberFormatsThreeCodesWithLeadingBlanks) {
    struct Case {
        std::uint32_t value;
        std::vector<std::uint8_t> codes;
    };
    // A digit d has code 16 + d and a blank is 15, so 42 gives {15, 20, 18}. A zero inside the
    // number stays a digit, as in 105. Values above 999 show as 999, and just the low 16 bits
    // count, so 0x10005 shows as 5.
    for (const Case& c : {Case{7, {15, 15, 23}}, Case{0, {15, 15, 16}}, Case{42, {15, 20, 18}}, Case{105, {17, 16, 21}},
                          Case{999, {25, 25, 25}}, Case{1000, {25, 25, 25}}, Case{0x10005, {15, 15, 21}}}) {
        SCOPED_TRACE(c.value);
        // The odd target address requires the codes to be stored byte by byte.
        call(func_800F7A60, {.a0 = c.value, .a1 = 0x80100001u});
        EXPECT_EQ(bytes(0x80100001u, 3), c.codes);
    }
}

// The composite drawers, seen through the glyphs they ask for and where: the overlay's and the
// game's own, which differ only in where their texts are.
struct Drawers {
    // Also becomes the suffix of the test names, so it has to stay alphanumeric.
    const char* name;
    GameFunction row, counter;
    // Tables indexed by the row's first argument: part_texts holds word pointers, part_lengths
    // halfword counts and part_offsets signed halfword pixel shifts. exit_label is the address of
    // the text codes themselves.
    std::uint32_t part_texts, part_lengths, part_offsets, exit_label;
};
const Drawers overlay_drawers{"overlay",   func_800F6584, func_800F6884, 0x801009B0u,
                              0x801009BCu, 0x801009C4u,   0x80100A6Cu};
const Drawers game_drawers{"game", func_8009E4B0, func_8009E7B0, 0x800C9460u, 0x800C946Cu, 0x800C9474u, 0x800CD0DCu};

class NoteRows : public BootText, public ::testing::WithParamInterface<Drawers> {
protected:
    struct Drawn {
        std::uint32_t code, colour, shadow, x, y;
        bool operator==(const Drawn&) const = default;
    };
    // The glyphs asked for since call number `from`.
    std::vector<Drawn> drawn(std::size_t from = 0) const {
        std::vector<Drawn> out;
        for (std::size_t i = from; i < glyph.call_count(); ++i) {
            const auto& c = glyph.calls()[i];
            // Turns the noted cursor back into pixels, the reverse of at(). cursors[i] belongs to
            // call i because the fake adds one entry per call.
            const std::uint32_t offset = cursors[i] - frame;
            out.push_back({static_cast<std::uint32_t>(c.a0), static_cast<std::uint32_t>(c.a1),
                           static_cast<std::uint32_t>(c.a2), offset % 1280 / 2, offset / 1280});
        }
        return out;
    }
    // The fake notes the cursor of each glyph and moves it on like the glyph.
    std::vector<std::uint32_t> cursors;
    // Declared after cursors, which its body writes to, so that the list exists before the fake
    // and outlives it.
    harness::FakeFunction glyph{0x800F7B48u, [this](std::uint8_t* r, CpuContext*) {
                                    const std::uint32_t c = quarn::load_u32(r, text_cursor);
                                    cursors.push_back(c);
                                    quarn::store_u32(r, text_cursor, c + 32);
                                }};
};

TEST_P(NoteRows, FreePageCounterClearsItsFieldAndDrawsWhite) {
    // Fills the whole 640 by 480 frame with a pattern, so that both the cleared field and any
    // write outside it can be seen.
    quarn::fill_rdram(rdram, frame, 0x55, 0x96000);
    call(GetParam().counter, {.a0 = 12});
    // The probes lie on both sides of each edge of the field, which is three cells wide (406 to
    // 453) and one high (380 to 395).
    for (std::uint32_t y : {379u, 380u, 395u, 396u}) {
        for (std::uint32_t x : {405u, 406u, 453u, 454u}) {
            const bool inside = y >= 380 && y < 396 && x >= 406 && x < 454;
            EXPECT_EQ(pixel(x, y), inside ? 0 : 0x5555) << x << "," << y;
        }
    }
    // The glyph fake records where it was called; the real glyph would draw on its own.
    EXPECT_EQ(drawn(),
              (std::vector<Drawn>{{15, 0xFFFF, 1, 406, 380}, {17, 0xFFFF, 1, 422, 380}, {18, 0xFFFF, 1, 438, 380}}));
}

TEST_P(NoteRows, ExitRowDrawsOnlyItsText) {
    put_bytes(GetParam().exit_label, {40, 49, 34, 45});
    // Row 16 is the exit row and has its own line at 380, off the 20-line spacing of the note
    // rows. The shadow colour is the low half of the stack argument.
    call(GetParam().row, {.a0 = 1, .a1 = 16, .a2 = 0x2109, .a3 = 0x7777, .stack = {0x10001}});
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{40, 0x2109, 1, 94, 380},
                                           {49, 0x2109, 1, 110, 380},
                                           {34, 0x2109, 1, 126, 380},
                                           {45, 0x2109, 1, 142, 380}}));
}

TEST_P(NoteRows, InvalidNoteShowsOnlyItsNumber) {
    // 0xFFFFFFFF in a note's word marks it as invalid.
    quarn::store_u32(rdram, 0x800EFEA8u + 4 * 3, 0xFFFFFFFFu);
    call(GetParam().row, {.a0 = 0, .a1 = 3, .a2 = 0xFFFF, .a3 = 1, .stack = {1}});
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{20, 0xFFFF, 1, 99, 116}, {62, 0xFFFF, 1, 111, 116}}));
    quarn::store_u32(rdram, 0x800EFEA8u + 4 * 12, 0xFFFFFFFFu);
    call(GetParam().row, {.a0 = 0, .a1 = 12, .a2 = 0xFFFF, .a3 = 1, .stack = {1}});
    EXPECT_EQ(drawn(2),
              (std::vector<Drawn>{{17, 0xFFFF, 1, 92, 296}, {19, 0xFFFF, 1, 108, 296}, {62, 0xFFFF, 1, 111, 296}}));
}

TEST_P(NoteRows, ValidNoteShowsNameExtensionPagesAndPart) {
    const std::uint32_t record = 0x800E4BA8u + 32 * 2;
    // Pages are 256 bytes and a started page counts, so 257 bytes show as 2.
    quarn::store_u32(rdram, record, 257); // two pages
    put_bytes(record + 0x0E, {28, 29, 0});
    put_bytes(record + 0x0A, {30});
    quarn::store_u32(rdram, GetParam().part_texts + 4 * 2, 0x80100F00u);
    put_bytes(0x80100F00u, {50, 51, 52});
    // The text has three codes but a length of 2, so 52 must not be drawn.
    quarn::store_u16(rdram, GetParam().part_lengths + 2 * 2, 2);
    // The shift counts from the end of the page field: 406 + 48 - 20 = 434.
    quarn::store_u16(rdram, GetParam().part_offsets + 2 * 2, static_cast<std::uint16_t>(-20));
    call(GetParam().row, {.a0 = 2, .a1 = 2, .a2 = 0xFFFF, .a3 = 0x17C5, .stack = {0xABCD0001u}});
    const std::uint32_t y = 56 + 40;
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{28, 0xFFFF, 1, 126, y},
                                           {29, 0xFFFF, 1, 142, y}, // the name
                                           {60, 0xFFFF, 1, 158, y},
                                           {30, 0xFFFF, 1, 166, y}, // dot, extension
                                           {15, 0xFFFF, 1, 406, y},
                                           {15, 0xFFFF, 1, 422, y},
                                           {18, 0xFFFF, 1, 438, y}, // pages
                                           {50, 0x17C5, 1, 434, y},
                                           {51, 0x17C5, 1, 450, y}, // the part, 20 back
                                           {19, 0xFFFF, 1, 99, y},
                                           {62, 0xFFFF, 1, 111, y}})); // the number
}

INSTANTIATE_TEST_SUITE_P(BothManagers, NoteRows, ::testing::Values(overlay_drawers, game_drawers),
                         [](const ::testing::TestParamInfo<Drawers>& info) { return std::string(info.param.name); });

} // namespace
