// The note list shared by both note managers.

#include "note_list.h"
#include "quarniled/globals.h"

using namespace quarniled::globals;

namespace quarniled::boot::notes {

namespace {

// A row is 640 pixels of two bytes, so byte offsets below are twice a pixel x.
constexpr std::uint32_t row_bytes = 1280;
// Digits are consecutive codes with 1 at 17, which puts 0 at 16; draw_row relies on this for its
// two-digit numbers.
constexpr std::uint32_t code_dot = 60, code_after_number = 62, code_one = 17;
constexpr std::uint32_t counter_x = 406, counter_y = 380, counter_width = 48, counter_height = 16;

void set_cursor(std::uint8_t* rdram, std::uint32_t x, std::uint32_t y) {
    quarn::store_u32(rdram, text_cursor, quarn::load_u32(rdram, frame_buffer) + y * row_bytes + x * 2);
}
// The distance is in bytes, not pixels; a negative one wraps in the unsigned addition and so moves
// the cursor left.
void move_cursor(std::uint8_t* rdram, std::int32_t bytes) {
    quarn::store_u32(rdram, text_cursor, quarn::load_u32(rdram, text_cursor) + static_cast<std::uint32_t>(bytes));
}
void glyph(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code, std::uint32_t colour, std::uint32_t shadow) {
    call_game(rdram, ctx, func_800F7B48, code, colour, shadow);
}
void codes_here(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t codes, std::uint32_t n, std::uint32_t colour,
                std::uint32_t shadow) {
    call_game(rdram, ctx, func_800F7BE8, codes, n, colour, shadow);
}
// The value formatted into a three-byte buffer on the caller's frame and drawn at the cursor.
void number_here(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t value, std::uint32_t colour,
                 std::uint32_t shadow) {
    // The digits live in this frame, so they have to be drawn before it goes out of scope.
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t buffer = frame.at(0x18);
    call_game(rdram, ctx, func_800F7A60, value, buffer);
    codes_here(rdram, ctx, buffer, 3, colour, shadow);
}

} // namespace

std::uint32_t above(const std::uint8_t* rdram, std::uint32_t cursor) {
    // The test comes before the decrement: cursor 0 ends the loop without wrapping, and the exit
    // row, 16, starts the search at note 15.
    for (std::uint32_t n = cursor; n-- > 0;) {
        if (valid(rdram, n)) return n;
    }
    return exit_row;
}

std::uint32_t below(const std::uint8_t* rdram, std::uint32_t cursor) {
    // Note 15 gives a start of 16, which skips the loop and yields the exit row. With above(),
    // this makes the cursor run in a ring through the exit row.
    for (std::uint32_t n = cursor == exit_row ? 0 : cursor + 1; n < count; ++n) {
        if (valid(rdram, n)) return n;
    }
    return exit_row;
}

void draw_codes(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t x, std::uint32_t y, std::uint32_t codes,
                std::uint32_t n, std::uint32_t colour, std::uint32_t shadow) {
    set_cursor(rdram, x, y);
    codes_here(rdram, ctx, codes, n, colour, shadow);
}

void draw_row(std::uint8_t* rdram, CpuContext* ctx, const RowTexts& texts, std::uint32_t kind, std::uint32_t row,
              std::uint32_t colour, std::uint32_t part_colour, std::uint32_t shadow) {
    // The exit row has no record or state word, so it returns before either is read. Its label
    // lands at y = 60 + 320 = 380, level with the free-page counter.
    if (row == exit_row) {
        draw_codes(rdram, ctx, 94, 60 + 20 * exit_row, texts.exit_label, 4, colour, shadow);
        return;
    }
    const std::uint32_t y = 56 + 20 * row;
    const std::uint32_t note = record(row);
    if (valid(rdram, row)) {
        draw_codes(rdram, ctx, 126, y, note + record_name, 16, colour, shadow);
        const std::uint32_t extension = quarn::load_u8(rdram, note + record_extension);
        if (extension != 0) {
            glyph(rdram, ctx, code_dot, colour, shadow);
            // Moves back 16 bytes, 8 pixels, so that the extension stands closer to the dot.
            move_cursor(rdram, -16);
            glyph(rdram, ctx, extension, colour, shadow);
        }
        set_cursor(rdram, 406, y);
        number_here(rdram, ctx, pages(rdram, row), colour, shadow);
        // The part's offset is a signed pixel count from where the number left the cursor, so the
        // size has to be drawn first; doubling turns it into bytes.
        const auto offset = static_cast<std::int16_t>(quarn::load_u16(rdram, texts.part_offsets + 2 * kind));
        move_cursor(rdram, offset * 2);
        codes_here(rdram, ctx, quarn::load_u32(rdram, texts.part_texts + 4 * kind),
                   quarn::load_u16(rdram, texts.part_lengths + 2 * kind), part_colour, shadow);
    }
    // Numbers are drawn for deleted and invalid notes too. Row 8 gives code 25, a 9; row 9 gives
    // codes 17 and 16, a 10; row 15 ends in code 22, a 16.
    if (row <= 8) {
        set_cursor(rdram, 99, y);
        glyph(rdram, ctx, row + code_one, colour, shadow);
    } else {
        set_cursor(rdram, 92, y);
        glyph(rdram, ctx, code_one, colour, shadow);
        glyph(rdram, ctx, row + 7, colour, shadow);
    }
    set_cursor(rdram, 111, y);
    glyph(rdram, ctx, code_after_number, colour, shadow);
}

void draw_page_count(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t free_pages) {
    const std::uint32_t frame = quarn::load_u32(rdram, frame_buffer);
    for (std::uint32_t y = 0; y < counter_height; ++y) {
        quarn::fill_rdram(rdram, frame + (counter_y + y) * row_bytes + counter_x * 2, 0, counter_width * 2);
    }
    set_cursor(rdram, counter_x, counter_y);
    number_here(rdram, ctx, free_pages, white, black);
}

void draw_screen(std::uint8_t* rdram, CpuContext* ctx, const Screen& screen, std::uint32_t buffer,
                 std::uint32_t free_pages) {
    constexpr std::uint32_t buffer_size = 30;
    const std::uint32_t frame = quarn::load_u32(rdram, frame_buffer);
    // The converted help text fills the buffer; drawing stops at its end even when the text
    // runs on, so no codes are read from past it.
    const std::uint32_t help_codes = screen.help_codes < buffer_size ? screen.help_codes : buffer_size;
    // Both help texts go through the same buffer, so the first must be drawn before the second is
    // converted.
    call_game(rdram, ctx, func_80000B90, buffer, screen.help_a, buffer_size);
    draw_codes(rdram, ctx, 156, 410, buffer, help_codes, screen.help_a_colour);
    call_game(rdram, ctx, func_8000113C, frame, 116, 404, 0);
    call_game(rdram, ctx, func_80000B90, buffer, screen.help_b, buffer_size);
    draw_codes(rdram, ctx, 446, 410, buffer, help_codes, screen.help_b_colour);
    call_game(rdram, ctx, func_8000113C, frame, 406, 404, 1);
    draw_codes(rdram, ctx, 96, 36, screen.title, 23, white);
    draw_codes(rdram, ctx, 274, 380, screen.free_label, 9, white);
    call_game(rdram, ctx, screen.counter, free_pages);
}

void Browser::row(std::uint32_t kind, std::uint32_t r, std::uint32_t colour, std::uint32_t part_colour,
                  std::uint32_t shadow) {
    StackFrame frame(rdram_, ctx_, 0x18);
    // The row routine takes five arguments: four go in registers and the fifth, the shadow, in the
    // caller's stack frame, which must stay open during the call.
    frame.set_stack_arg(4, shadow);
    call_game(rdram_, ctx_, row_, kind, r, colour, part_colour);
}

void Browser::draw_rows(std::uint32_t colour) {
    for (std::uint32_t r = 0; r <= exit_row; ++r) row(0, r, colour, black, black);
}

// Runs before show(), which compares the values saved here with the new ones to decide what to
// redraw. When several buttons are down, the order of the tests decides; in the list A comes
// first, then up, down and B.
Browser::Choice Browser::choose(const Keys& keys) {
    previous_cursor_ = cursor_;
    previous_mode_ = mode_;
    if (mode_ == 0) {
        if (keys.a) {
            if (cursor_ == exit_row) return Choice::leave;
            for (std::uint32_t r = 0; r <= exit_row; ++r) row(0, r, dimmed, black, black);
            // The prompt opens on its second choice, so pressing A again only cancels; deleting
            // takes A, up, A.
            mode_ = 2;
        } else if (keys.up || keys.up_repeat) {
            cursor_ = above(rdram_, cursor_);
        } else if (keys.down || keys.down_repeat) {
            cursor_ = below(rdram_, cursor_);
        } else if (keys.b) {
            // B first jumps to the exit row and closes the list only when pressed there.
            if (cursor_ == exit_row) return Choice::leave;
            cursor_ = exit_row;
        }
        return Choice::none;
    }
    if (mode_ == 2) {
        if (keys.a || keys.b) {
            mode_ = 0;
        } else if (keys.up) {
            mode_ = 1;
        }
        return Choice::none;
    }
    mode_ = keys.b ? 0 : keys.down ? 2 : 1;
    return keys.a ? Choice::remove : Choice::none;
}

// Expects the cursor on a note, not on the exit row. The rows are blacked out while the state word
// still marks the note valid, since draw_row skips the name and size of an invalid one. The mode
// now differs from the saved one, so a show() before the next choose() repaints the list.
std::uint32_t Browser::removed() {
    row(1, cursor_, black, black, black);
    row(2, cursor_, black, black, black);
    mode_ = 0;
    // The size has to be read before the cursor moves to another note.
    const std::uint32_t given_back = pages(rdram_, cursor_);
    quarn::store_u32(rdram_, states + 4 * cursor_, 0xFFFFFFFFu);
    cursor_ = below(rdram_, cursor_);
    return given_back;
}

void Browser::show(bool any_notes) {
    if (!any_notes) cursor_ = exit_row;
    if (mode_ != previous_mode_) {
        std::uint32_t prompt = white;
        if (mode_ == 0) {
            draw_rows(white);
            prompt = black;
        }
        // Both choices are drawn on the row the prompt belongs to, which after a deletion is no
        // longer the cursor's: white when the prompt is open, black to wipe them on the way back
        // to the list.
        row(1, previous_cursor_, white, prompt, black);
        row(2, previous_cursor_, white, prompt, black);
        phase_ = 0;
    } else if (cursor_ != previous_cursor_) {
        // The row just left returns to white with its size label blacked out, so that label shows
        // only on the cursor's row.
        row(0, previous_cursor_, white, black, black);
        phase_ = 0;
    }
    // Each colour lasts three passes: phases 0 to 29 pick entries 0 to 9 of a halfword table, so
    // phase 7 reads entry 2 at byte 4.
    const std::uint32_t c = quarn::load_u16(rdram_, blink_colours_ + 2 * (phase_ / 3));
    row(mode_, cursor_, c, c, c);
    if (++phase_ == 30) phase_ = 0;
}

} // namespace quarniled::boot::notes
