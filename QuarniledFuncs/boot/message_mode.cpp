// The message mode of the display: the game's short full-screen messages (controller-pak errors
// and screens, the loading text) are drawn by the processor straight into the frame buffer on
// screen, without the graphics pipeline. Switching into the mode, drawing a text into it and
// leaving it.
//
// The message frame buffer is the game frame buffer selected by the halfword 0x800C8C24 (the one
// the switch shows), with rows as wide as the frame width word. Texts are drawn with the boot
// font's glyph cells, built for each text from the cartridge image into a block of the boot
// region, in white with a black shadow, each line centred on the frame width.

#include "boot.h"

#include <algorithm>

#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t glyph_table_size = 0x680;

constexpr std::uint32_t message_width = 400;
constexpr std::uint32_t line_rows = 16, cell_pixels = 16;
constexpr std::uint16_t white = 0xFFFF, shadow = 0x0001;
constexpr std::uint32_t large_size = 0; // the size request of 400 x 300

// The video-mode records of the TV types (NTSC 1, PAL 0, MPAL any other), as the video code
// keeps them.
std::uint32_t tv_mode_record(const std::uint8_t* rdram) {
    const std::uint32_t type = quarn::load_u32(rdram, tv_type);
    return type == 1 ? 0x8001A440u : type == 0 ? 0x8001A8A0u : 0x8001AD00u;
}

std::uint32_t message_buffer(const std::uint8_t* rdram) {
    return quarn::load_u32(rdram, frame_base) +
           2 * quarn::load_u16(rdram, build_index) * quarn::load_u32(rdram, frame_pixels);
}

bool line_end(std::uint8_t c) { return c == 0 || c == '=' || c == '\n'; }

} // namespace

// a0 = 0 for the first message screen of a visit, 1 afterwards. A display never prepared is
// prepared first; unless the display is already in message mode the graphics are let finish.
// On a first screen at the game's frame width the frame buffers are cleared and the TV type's
// video mode is restored and set. The message frame buffer is then shown.
void func_80090D00_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t later = arg(ctx, 0);
    if (quarn::load_u8(rdram, display_ready) == 0) call_game(rdram, ctx, func_800A0E50);
    if (quarn::load_u8(rdram, message_display) == 0) call_game(rdram, ctx, func_8008FAF8);
    if (later == 0 && quarn::load_u32(rdram, frame_width) == message_width) {
        call_game(rdram, ctx, func_80094D1C);
        call_game(rdram, ctx, func_8008FB3C);
        call_game(rdram, ctx, func_800080A0, tv_mode_record(rdram)); // osViSetMode
    }
    quarn::store_u8(rdram, message_display, 1);
    call_game(rdram, ctx, func_800082B0, message_buffer(rdram)); // osViSwapBuffer
}

// Leaves the message mode: when the display was in it, the video goes back to 400 x 300 over the
// next frames.
void func_80090B88_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (quarn::load_u8(rdram, message_display) == 0) return;
    quarn::store_u8(rdram, message_display, 0);
    call_game(rdram, ctx, func_800974B8, large_size);
}

// a0 = first pixel row, a1 = text: each line of the text ('=' or a newline ends one) centred in
// the message frame buffer, lines 16 rows apart; the data cache is written back after. Glyphs
// that would fall outside the frame's width are left out. The overlay's own glyph table (its
// word) is kept as it was.
void func_80090BB8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t first_row = arg(ctx, 0), text = arg(ctx, 1);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t kept_table = quarn::load_u32(rdram, boot_glyph_table);
    const std::uint32_t table = call_game(rdram, ctx, func_80002EDC, glyph_table_size);
    call_game(rdram, ctx, func_800F7960, table);

    const std::uint32_t width = quarn::load_u32(rdram, frame_width);
    const std::uint32_t buffer = message_buffer(rdram);
    std::uint32_t row = first_row;
    for (std::uint32_t start = text;; row += line_rows) {
        std::uint32_t length = 0;
        while (!line_end(quarn::load_u8(rdram, start + length))) ++length;
        const std::uint32_t shown = std::min(length, width / cell_pixels);
        std::uint32_t x = (width - shown * cell_pixels) / 2;
        const std::uint32_t code_at = frame.at(0x18);
        for (std::uint32_t i = 0; i < shown; ++i, x += cell_pixels) {
            call_game(rdram, ctx, func_80000B90, code_at, start + i, 1);
            boot::draw_glyph_cell(rdram, table, quarn::load_u8(rdram, code_at), buffer + 2 * (row * width + x),
                                  2 * width, white, shadow);
        }
        const std::uint8_t end = quarn::load_u8(rdram, start + length);
        if (end == 0) break;
        start += length + 1;
    }

    call_game(rdram, ctx, func_80002DA4, table);
    quarn::store_u32(rdram, boot_glyph_table, kept_table);
    call_game(rdram, ctx, func_80003D90); // osWritebackDCacheAll
}
