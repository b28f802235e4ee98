// Text of the boot-time overlay's screens, written straight into a 640 x 480 frame buffer of
// 16-bit pixels: glyphs of the 52-cell boot font with a drop shadow, strings of controller-pak
// character codes, a three-digit number and the rows and free-page counter of the note manager.

#include "boot.h"

using namespace quarniled;

namespace {

constexpr std::uint32_t text_cursor = 0x801012E8u;
constexpr std::uint32_t glyph_table = 0x801013B0u;
constexpr std::uint32_t frame_buffer = 0x800EA348u;
constexpr std::uint32_t row_bytes = 1280;
constexpr std::uint32_t shadow_offset = row_bytes + 2; // one row down, one column right

constexpr std::uint32_t note_states = 0x800EFEA8u;
constexpr std::uint32_t note_records = 0x800E4BA8u;
constexpr std::uint32_t note_record_size = 32;
constexpr std::uint32_t note_extension = 0x0A, note_name = 0x0E;
constexpr std::uint32_t part_texts = 0x801009B0u, part_lengths = 0x801009BCu, part_offsets = 0x801009C4u;
constexpr std::uint32_t exit_text = 0x80100A6Cu;
constexpr std::uint32_t exit_row = 16;

constexpr std::uint32_t code_gap = 1, code_space = 15, code_digit0 = 16, code_first = 15, code_last = 65;
constexpr std::uint32_t code_unknown = 59, code_dot = 60, code_after_number = 62;

constexpr std::uint32_t counter_x = 406, counter_y = 380, counter_width = 48, counter_height = 16;

void set_cursor(std::uint8_t* rdram, std::uint32_t x, std::uint32_t y) {
    quarn::store_u32(rdram, text_cursor, quarn::load_u32(rdram, frame_buffer) + y * row_bytes + x * 2);
}
void move_cursor(std::uint8_t* rdram, std::int32_t bytes) {
    quarn::store_u32(rdram, text_cursor, quarn::load_u32(rdram, text_cursor) + static_cast<std::uint32_t>(bytes));
}
void glyph(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code, std::uint32_t colour, std::uint32_t shadow) {
    call_game(rdram, ctx, func_800F7B48, code, colour, shadow);
}
void text(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t codes, std::uint32_t count, std::uint32_t colour,
          std::uint32_t shadow) {
    call_game(rdram, ctx, func_800F7BE8, codes, count, colour, shadow);
}

// The value formatted into a three-byte buffer on the caller's frame and drawn at the cursor.
void number(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t value, std::uint32_t colour, std::uint32_t shadow) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t buffer = frame.at(0x18);
    call_game(rdram, ctx, func_800F7A60, value, buffer);
    text(rdram, ctx, buffer, 3, colour, shadow);
}

} // namespace

// a0 = code, a1 = colour, a2 = shadow colour: one glyph at the text cursor, which moves on.
void func_800F7B48_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t code = arg(ctx, 0);
    const std::uint16_t colour = static_cast<std::uint16_t>(arg(ctx, 1));
    const std::uint16_t shadow = static_cast<std::uint16_t>(arg(ctx, 2));
    const std::uint32_t cursor = quarn::load_u32(rdram, text_cursor);
    if (code == code_gap) {
        quarn::store_u32(rdram, text_cursor, cursor + 10);
        return;
    }
    if (code < code_first || code > code_last) code = code_unknown;
    const std::uint32_t cell = quarn::load_u32(rdram, glyph_table) + (code - code_first) * 32;
    // Row-major order: a shadow always lands on a pixel drawn later, so a glyph's own pixels win.
    for (std::uint32_t row = 0; row < 16; ++row) {
        const std::uint16_t bits = quarn::load_u16(rdram, cell + row * 2);
        for (std::uint32_t column = 0; column < 16; ++column) {
            if ((bits & (0x8000u >> column)) == 0) continue;
            const std::uint32_t pixel = cursor + row * row_bytes + column * 2;
            quarn::store_u16(rdram, pixel, colour);
            quarn::store_u16(rdram, pixel + shadow_offset, shadow);
        }
    }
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
void func_800F6884_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t pages = arg(ctx, 0);
    const std::uint32_t frame = quarn::load_u32(rdram, frame_buffer);
    for (std::uint32_t y = 0; y < counter_height; ++y) {
        quarn::fill_rdram(rdram, frame + (counter_y + y) * row_bytes + counter_x * 2, 0, counter_width * 2);
    }
    set_cursor(rdram, counter_x, counter_y);
    number(rdram, ctx, pages, 0xFFFF, 1);
}

// a0 = prompt part (0 to 2), a1 = row (0 to 15 a note, 16 the exit row), a2 = colour, a3 = the
// part's colour, sp+16 = shadow colour (low halfword).
void func_800F6584_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t part = arg(ctx, 0), row = arg(ctx, 1), colour = arg(ctx, 2), part_colour = arg(ctx, 3);
    const std::uint32_t shadow = stack_arg(rdram, ctx, 4) & 0xFFFFu;
    if (row == exit_row) {
        set_cursor(rdram, 94, 60 + 20 * exit_row);
        text(rdram, ctx, exit_text, 4, colour, shadow);
        return;
    }
    const std::uint32_t y = 56 + 20 * row;
    const std::uint32_t record = note_records + note_record_size * row;
    if (quarn::load_u32(rdram, note_states + 4 * row) == 0) {
        set_cursor(rdram, 126, y);
        text(rdram, ctx, record + note_name, 16, colour, shadow);
        const std::uint32_t extension = quarn::load_u8(rdram, record + note_extension);
        if (extension != 0) {
            glyph(rdram, ctx, code_dot, colour, shadow);
            move_cursor(rdram, -16);
            glyph(rdram, ctx, extension, colour, shadow);
        }
        set_cursor(rdram, 406, y);
        number(rdram, ctx, (quarn::load_u32(rdram, record) + 255) / 256, colour, shadow);
        const std::int16_t offset = static_cast<std::int16_t>(quarn::load_u16(rdram, part_offsets + 2 * part));
        move_cursor(rdram, offset * 2);
        text(rdram, ctx, quarn::load_u32(rdram, part_texts + 4 * part), quarn::load_u16(rdram, part_lengths + 2 * part),
             part_colour, shadow);
    }
    if (row <= 8) {
        set_cursor(rdram, 99, y);
        glyph(rdram, ctx, row + 17, colour, shadow);
    } else {
        set_cursor(rdram, 92, y);
        glyph(rdram, ctx, 17, colour, shadow);
        glyph(rdram, ctx, row + 7, colour, shadow);
    }
    set_cursor(rdram, 111, y);
    glyph(rdram, ctx, code_after_number, colour, shadow);
}
