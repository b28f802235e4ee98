// Text of the boot-time overlay's screens, written straight into a 640 x 480 frame buffer of
// 16-bit pixels: glyphs of the 52-cell boot font with a drop shadow, strings of controller-pak
// character codes, a three-digit number and the rows and free-page counter of the note manager.

#include "boot.h"
#include "note_list.h"
#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t row_bytes = 1280;

constexpr std::uint32_t code_gap = 1, code_space = 15, code_digit0 = 16, code_first = 15, code_last = 65;
constexpr std::uint32_t code_unknown = 59;

void glyph(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code, std::uint32_t colour, std::uint32_t shadow) {
    call_game(rdram, ctx, func_800F7B48, code, colour, shadow);
}

} // namespace

void quarniled::boot::draw_glyph_cell(std::uint8_t* rdram, std::uint32_t table, std::uint32_t code, std::uint32_t pixel,
                                      std::uint32_t pitch, std::uint16_t colour, std::uint16_t shadow) {
    if (code < code_first || code > code_last) code = code_unknown;
    const std::uint32_t cell = table + (code - code_first) * 32;
    // Row-major order: a shadow always lands on a pixel drawn later, so a glyph's own pixels win.
    for (std::uint32_t row = 0; row < 16; ++row) {
        const std::uint16_t bits = quarn::load_u16(rdram, cell + row * 2);
        for (std::uint32_t column = 0; column < 16; ++column) {
            if ((bits & (0x8000u >> column)) == 0) continue;
            const std::uint32_t at = pixel + row * pitch + column * 2;
            quarn::store_u16(rdram, at, colour);
            quarn::store_u16(rdram, at + pitch + 2, shadow);
        }
    }
}

// a0 = code, a1 = colour, a2 = shadow colour: one glyph at the text cursor, which moves on.
void func_800F7B48_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t code = arg(ctx, 0);
    const std::uint16_t colour = static_cast<std::uint16_t>(arg(ctx, 1));
    const std::uint16_t shadow = static_cast<std::uint16_t>(arg(ctx, 2));
    const std::uint32_t cursor = quarn::load_u32(rdram, text_cursor);
    if (code == code_gap) {
        quarn::store_u32(rdram, text_cursor, cursor + 10);
        return;
    }
    boot::draw_glyph_cell(rdram, quarn::load_u32(rdram, boot_glyph_table), code, cursor, row_bytes, colour, shadow);
    quarn::store_u32(rdram, text_cursor, cursor + 32);
}

// a0 = codes, a1 = most codes, a2 = colour, a3 = shadow colour; a 0 code ends the text.
void func_800F7BE8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t codes = arg(ctx, 0), count = arg(ctx, 1), colour = arg(ctx, 2), shadow = arg(ctx, 3);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t code = quarn::load_u8(rdram, codes + i);
        if (code == 0) break;
        glyph(rdram, ctx, code, colour, shadow);
    }
}

// a0 = value (its low halfword, 999 at most), a1 = three-byte buffer: the digits as codes with
// leading blanks.
void func_800F7A60_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t value = arg(ctx, 0) & 0xFFFFu;
    const std::uint32_t buffer = arg(ctx, 1);
    if (value >= 1000) value = 999;
    quarn::store_u8(rdram, buffer, static_cast<std::uint8_t>(value < 100 ? code_space : code_digit0 + value / 100));
    quarn::store_u8(rdram, buffer + 1,
                    static_cast<std::uint8_t>(value < 10 ? code_space : code_digit0 + value % 100 / 10));
    quarn::store_u8(rdram, buffer + 2, static_cast<std::uint8_t>(code_digit0 + value % 10));
}

// a0 = free pages: clears the counter's field and draws the count in white.
void func_800F6884_body(std::uint8_t* rdram, CpuContext* ctx) { boot::notes::draw_page_count(rdram, ctx, arg(ctx, 0)); }

// a0 = prompt part (0 to 2), a1 = row (0 to 15 a note, 16 the exit row), a2 = colour, a3 = the
// part's colour, sp+16 = shadow colour (low halfword).
void func_800F6584_body(std::uint8_t* rdram, CpuContext* ctx) {
    static constexpr boot::notes::RowTexts texts{0x801009B0u, 0x801009BCu, 0x801009C4u, 0x80100A6Cu};
    boot::notes::draw_row(rdram, ctx, texts, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3),
                          stack_arg(rdram, ctx, 4) & 0xFFFFu);
}
