// The boot font: 117 glyphs of 18 rows of 2-bit pixels, drawn straight into a 16-bit frame
// buffer for the fixed message pages of the title and of the controller-pak checks; and two small
// helpers of the controller-pak code (note-name character codes, identity comparison).

#include "boot.h"

#include "kalvane/os_noops.h"
#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t font_block = 0x8001A0E0u;
constexpr std::uint32_t font_started_loader = 0x8001A0E4u; // byte
constexpr std::uint32_t pak_symbols = 0x8001A0D0u;         // 14 characters with codes 52 to 65

constexpr std::uint32_t font_group = 164;
constexpr std::uint32_t font_bytes = 6435;
constexpr std::uint32_t glyph_bytes = 55;
constexpr std::uint32_t glyph_rows = 18;

struct Glyph {
    std::uint32_t number;
    std::int32_t x, y; // relative to the page's origin
};

void draw_glyph(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t frame, std::uint32_t number, std::int32_t column,
                std::int32_t row, std::uint32_t colour) {
    StackFrame call_frame(rdram, ctx, 0x18);
    call_frame.set_stack_arg(4, colour);
    call_game(rdram, ctx, func_80000CC0, frame, quarn::load_u32(rdram, font_block) + glyph_bytes * number,
              static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row));
}

} // namespace

// a0 = frame buffer, a1 = glyph record, a2 = column, a3 = row, sp+16 = colour. Pixel values:
// 0 sets the alpha bit, 1 writes 0x000D, 2 writes the colour, 3 leaves the pixel.
void func_80000CC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t frame = arg(ctx, 0);
    const std::uint32_t glyph = arg(ctx, 1);
    const std::uint32_t column = arg(ctx, 2);
    const std::uint32_t row = arg(ctx, 3);
    const auto colour = static_cast<std::uint16_t>(stack_arg(rdram, ctx, 4));
    const std::uint32_t width = quarn::load_u8(rdram, glyph + 54);
    const std::uint32_t pitch = quarn::load_u32(rdram, frame_width);
    for (std::uint32_t r = 0; r < glyph_rows; ++r) {
        for (std::uint32_t c = 0; c < width; ++c) {
            const std::uint32_t pixel = (quarn::load_u8(rdram, glyph + r * 3 + c / 4) >> (6 - 2 * (c % 4))) & 3;
            const std::uint32_t at = frame + 2 * ((row + r) * pitch + column + c);
            switch (pixel) {
            case 0: quarn::store_u16(rdram, at, quarn::load_u16(rdram, at) | 1); break;
            case 1: quarn::store_u16(rdram, at, 0x000D); break;
            case 2: quarn::store_u16(rdram, at, colour); break;
            default: break;
            }
        }
    }
}

// a0 = frame buffer, a1 = column, a2 = row, a3 = page kind: draws a message page, loading the
// font for it when none is loaded; the font is freed afterwards in every case.
void func_80000DC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t frame = arg(ctx, 0);
    const auto column = static_cast<std::int32_t>(arg(ctx, 1));
    const auto row = static_cast<std::int32_t>(arg(ctx, 2));
    const std::uint32_t kind = arg(ctx, 3);
    if (quarn::load_u32(rdram, font_block) == 0) func_8000117C(rdram, ctx);
    const auto width = static_cast<std::int32_t>(quarn::load_u32(rdram, frame_width));

    auto two_rows = [&](std::uint32_t first, std::uint32_t colour) {
        for (std::uint32_t i = 0; i < 6; ++i) {
            draw_glyph(rdram, ctx, frame, first + i, column + 12 * static_cast<std::int32_t>(i % 3),
                       row + (i < 3 ? 0 : 18), colour);
        }
    };
    if (kind == 1) {
        two_rows(96, 0x2FCB);
    } else if (kind == 3) {
        const std::int32_t x0 = (width - 72) / 2;
        for (std::uint32_t i = 0; i < 6; ++i)
            draw_glyph(rdram, ctx, frame, 102 + i, x0 + 12 * static_cast<std::int32_t>(i), row, 0xF909);
    } else if (kind == 4) {
        static constexpr std::uint32_t glyphs[] = {108, 109, 110, 109, 111, 112, 113, 109, 114, 114, 115, 113};
        static constexpr std::int32_t offsets[] = {0, 11, 26, 35, 44, 53, 60, 66, 75, 78, 81, 90};
        const std::int32_t x0 = (width - 96) / 2;
        for (std::size_t i = 0; i < 12; ++i) draw_glyph(rdram, ctx, frame, glyphs[i], x0 + offsets[i], row, 0xFFFF);
    } else {
        two_rows(90, 0x297F);
    }
    kalvane::osWritebackDCacheAll_quarn(rdram, ctx);
    func_800011D0(rdram, ctx);
}

// As func_80000DC0, into a 640-pixel-wide frame buffer.
void func_8000113C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t saved = quarn::load_u32(rdram, frame_width);
    quarn::store_u32(rdram, frame_width, 640);
    func_80000DC0(rdram, ctx);
    quarn::store_u32(rdram, frame_width, saved);
}

// Loads the font, starting the resource loader (with the common directory) when it is not
// started.
void func_8000117C_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (quarn::load_u8(rdram, loader_starts) == 0) {
        quarn::store_u8(rdram, font_started_loader, 1);
        func_80001EC0(rdram, ctx);
        call_game(rdram, ctx, func_80001A70, 0xFFFF);
    }
    quarn::store_u32(rdram, font_block, call_game(rdram, ctx, func_80001E48, font_group, 0, font_bytes));
}

// Frees the font, and stops the loader when the font loading started it.
void func_800011D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    boot::heap_free(rdram, ctx, quarn::load_u32(rdram, font_block));
    quarn::store_u32(rdram, font_block, 0);
    if (quarn::load_u8(rdram, font_started_loader) != 0) {
        quarn::store_u8(rdram, font_started_loader, 0);
        func_80002388(rdram, ctx);
    }
}

// a0 = destination, a1 = text, a2 = count: controller-pak character codes of up to count
// characters, then zeros to the count.
void func_80000B90_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t destination = arg(ctx, 0);
    const std::uint32_t text = arg(ctx, 1);
    const std::uint32_t count = arg(ctx, 2);
    bool ended = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t c = ended ? 0 : quarn::load_u8(rdram, text + i);
        ended = ended || c == 0;
        std::uint8_t code = 0;
        if (ended) {
            code = 0;
        } else if (c >= '0' && c <= '9') {
            code = static_cast<std::uint8_t>(c - '0' + 16);
        } else if (c >= 'A' && c <= 'Z') {
            code = static_cast<std::uint8_t>(c - 'A' + 26);
        } else if (c >= 'a' && c <= 'z') {
            code = static_cast<std::uint8_t>(c - 'a' + 26);
        } else {
            code = 15;
            for (std::uint32_t k = 0; k < 14; ++k) {
                if (quarn::load_u8(rdram, pak_symbols + k) == c) {
                    code = static_cast<std::uint8_t>(52 + k);
                    break;
                }
            }
        }
        quarn::store_u8(rdram, destination + i, code);
    }
}

// a0, a1 = addresses: v0 = 1 when the 32 bytes at both are equal.
void func_80000C74_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t i = 0; i < 32; ++i) {
        if (quarn::load_u8(rdram, arg(ctx, 0) + i) != quarn::load_u8(rdram, arg(ctx, 1) + i)) return set_result(ctx, 0);
    }
    set_result(ctx, 1);
}
