#pragma once
// The list of the controller pak's 16 notes that both note managers show (the boot-time
// overlay's and the game's own): the rows with their names, sizes and delete prompt, the
// free-page counter, the fixed parts of the screen, and the cursor and prompt that the buttons
// move. The two managers differ in where their texts live, how they read the buttons and what a
// failed deletion leads to; everything else is here.

#include "boot.h"

#include <cstdint>

#include "quarniled/globals.h"

namespace quarniled::boot::notes {

using namespace quarniled::globals;

inline constexpr std::uint32_t count = 16;
inline constexpr std::uint32_t exit_row = 16;        // the row below the notes
inline constexpr std::uint32_t states = 0x800EFEA8u; // word per note: 0 for a valid one, -1 once deleted
inline constexpr std::uint32_t records = 0x800E4BA8u, record_size = 32; // the notes' file states
inline constexpr std::uint32_t record_company = 0x08, record_game = 0x04, record_extension = 0x0A, record_name = 0x0E;
inline constexpr std::uint32_t frame_buffer = 0x800EA348u; // word: the screen's 640 x 480 buffer
inline constexpr std::uint32_t frame_buffer_size = 0x96000;
inline constexpr std::uint32_t glyph_table_size = 0x680;
inline constexpr std::uint32_t white = 0xFFFF, black = 1, dimmed = 0x2109;

inline std::uint32_t record(std::uint32_t note) { return records + record_size * note; }
inline bool valid(const std::uint8_t* rdram, std::uint32_t note) {
    return quarn::load_u32(rdram, states + 4 * note) == 0;
}
// The nearest valid note above the cursor, or the exit row when there is none.
std::uint32_t above(const std::uint8_t* rdram, std::uint32_t cursor);
// The nearest valid note below the cursor (from the exit row: from note 0), or the exit row.
std::uint32_t below(const std::uint8_t* rdram, std::uint32_t cursor);
// Pages of a note's size, rounded up.
inline std::uint32_t pages(const std::uint8_t* rdram, std::uint32_t note) {
    return (quarn::load_u32(rdram, record(note)) + 255) / 256;
}

// Draws `count` pak codes (fewer at a 0 code) at (x, y) of the screen's frame buffer.
void draw_codes(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t x, std::uint32_t y, std::uint32_t codes,
                std::uint32_t count, std::uint32_t colour, std::uint32_t shadow = black);

// Where a list finds the texts of its rows: the three row parts (the size column's label and
// the prompt's two choices) as tables of addresses, lengths and x offsets, and the exit row's
// four-code label.
struct RowTexts {
    std::uint32_t part_texts, part_lengths, part_offsets, exit_label;
};
// One row: a note's number, and for a valid note its name, extension, size in pages and the
// part of `kind`; the exit row shows only its label.
void draw_row(std::uint8_t* rdram, CpuContext* ctx, const RowTexts& texts, std::uint32_t kind, std::uint32_t row,
              std::uint32_t colour, std::uint32_t part_colour, std::uint32_t shadow);
// Clears the counter's field and draws the free pages there in white.
void draw_page_count(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t free_pages);

// The screen's fixed parts: the help line (two ASCII texts, each beside its button picture), the
// title, the free-page label and count.
struct Screen {
    GameFunction counter; // the page counter's routine
    std::uint32_t help_a, help_a_colour, help_b, help_b_colour, help_codes;
    std::uint32_t title, free_label;
};
// `buffer` is 30 bytes for the converted help texts.
void draw_screen(std::uint8_t* rdram, CpuContext* ctx, const Screen& screen, std::uint32_t buffer,
                 std::uint32_t free_pages);

// The buttons of one pass. In the list, a held direction's repeat moves the cursor as a press does.
struct Keys {
    bool a = false, b = false, up = false, down = false;
    bool up_repeat = false, down_repeat = false;
};

// The cursor over the list and the delete prompt: mode 0 browses, modes 1 and 2 are the prompt
// with its first (delete) or second choice selected. Rows are drawn by the list's row routine.
class Browser {
public:
    enum class Choice { none, leave, remove };

    Browser(std::uint8_t* rdram, CpuContext* ctx, GameFunction row, std::uint32_t blink_colours)
        : rdram_(rdram), ctx_(ctx), row_(row), blink_colours_(blink_colours) {}

    void draw_rows(std::uint32_t colour);
    // Moves the cursor or the prompt for one pass's buttons; `remove` asks the caller to delete
    // the note under the cursor, `leave` to close the list.
    Choice choose(const Keys& keys);
    // After the note under the cursor was deleted: its row and state cleared, the cursor on the
    // next note. Returns the pages the note gave back.
    std::uint32_t removed();
    // Redraws what this pass changed and the cursor row in the next blink colour.
    void show(bool any_notes);

    std::uint32_t cursor() const { return cursor_; }

private:
    void row(std::uint32_t kind, std::uint32_t r, std::uint32_t colour, std::uint32_t part_colour,
             std::uint32_t shadow);

    std::uint8_t* rdram_;
    CpuContext* ctx_;
    GameFunction row_;
    std::uint32_t blink_colours_;
    std::uint32_t cursor_ = exit_row, mode_ = 0, phase_ = 0;
    std::uint32_t previous_cursor_ = exit_row, previous_mode_ = 0;
};

} // namespace quarniled::boot::notes
