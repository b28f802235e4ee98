// Opening a display: the first opening of the program sets up task mode, the display table and
// the game timers; every opening takes a new DisplayRecord from the description it is given; the
// very first also sets up the video and the scheduler, later ones only adjust the video.
//
// Contract, as the full-screen picture object calls it: a0 = the mode description (words: width,
// height, bits per pixel, and two words of 1), a1 = address of the halfword that receives the
// display's number (-1 when the opening fails), a2 = the width again. v0 = 1 on success, else 0.
// The record keeps the width as its line length (+0x04), the height (+0x08) and the bits per
// pixel (+0x24); the two flag words are not needed by anything that reads the record. A table
// with no free entry fails like a failed allocation, so that a fifth display cannot be written
// past the four entries. The video set-up routines are given the new record in a0.

#include "graphics.h"

using namespace quarniled::graphics;

namespace {

constexpr std::uint32_t first_call = 0x800C8C10;    // word, non-zero until the first opening
constexpr std::uint32_t first_opening = 0x800C8C14; // word, non-zero until video is set up
constexpr std::uint32_t task_mode = 0x10;
constexpr std::uint32_t display_record_size = 128;
constexpr std::uint32_t display_count = 4;

constexpr std::uint32_t description_width = 0, description_height = 4, description_bits = 8;
constexpr std::uint32_t record_line = 0x04, record_height = 0x08, record_bits = 0x24;

} // namespace

void func_8008DFB0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t description = arg(ctx, 0), number = arg(ctx, 1);
    if (quarn::load_u32(rdram, first_call) != 0) {
        // Only once: a later opening must not forget the displays already open.
        quarn::store_u32(rdram, first_call, 0);
        call(rdram, ctx, func_8008FB30, task_mode);
        quarn::fill_rdram(rdram, display_table, 0, 4 * display_count);
        call(rdram, ctx, func_800AADCC);
    }

    std::uint32_t d = 0;
    while (d < display_count && display_at(rdram, d) != 0) ++d;
    const std::uint32_t record = d < display_count ? call(rdram, ctx, func_80089308, display_record_size) : 0;
    if (record == 0) {
        quarn::store_u16(rdram, number, 0xFFFF);
        return set_result(ctx, 0);
    }
    quarn::store_u32(rdram, record + record_line, quarn::load_u32(rdram, description + description_width));
    quarn::store_u32(rdram, record + record_height, quarn::load_u32(rdram, description + description_height));
    quarn::store_u32(rdram, record + record_bits, quarn::load_u32(rdram, description + description_bits));
    quarn::store_u32(rdram, display_table + 4 * d, record);
    quarn::store_u16(rdram, number, static_cast<std::uint16_t>(d));

    if (quarn::load_u32(rdram, first_opening) != 0) {
        quarn::store_u32(rdram, first_opening, 0);
        call(rdram, ctx, func_8008FE90, record);
    } else {
        call(rdram, ctx, func_8008FFFC, record);
    }
    set_result(ctx, 1);
}
