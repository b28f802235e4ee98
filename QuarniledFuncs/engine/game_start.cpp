// Game initialisation: the display, the first full-screen picture held for two seconds, the
// engine's module numbers, memory system, sound manager and engine data, then the engine loop.
// Also the picture routines the boot and level-start code share.

#include "game_functions.h"
#include "quarniled/calls.h"
#include "quarniled/globals.h"
#include "quarniled/viewport_block.h"

#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include <bit>
#include <cstdint>

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t picture_width = 0x800E4DC0u;
constexpr std::uint32_t picture_height = 0x800EA2F4u;
constexpr std::uint32_t module_bytes[] = {0x800C89A0u, 0x800C9540u};
constexpr std::uint32_t engine_data = 0x801013C0u;
constexpr std::uint32_t engine_data_words[] = {0x800E6CB8u, 0x80021E98u};
constexpr std::uint32_t engine_data_start = 0xD0A20u;
constexpr std::uint32_t engine_data_end = 0xD0B40u;
constexpr std::uint32_t first_picture = 0x8000u;
constexpr std::uint64_t first_picture_wait = 0x0596BC29u; // two seconds of counts

constexpr std::uint32_t header_group = 161;
constexpr std::uint32_t palette_list_group = 160;
constexpr std::uint32_t palette_group = 21;
constexpr std::uint32_t pixel_group = 159;
constexpr std::uint32_t header_bytes = 24;
constexpr std::uint32_t palette_bytes = 512;
constexpr std::uint16_t flat_colour = 0x00FE;

std::uint32_t boot_allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call_game(rdram, ctx, func_80002414, size, 8);
}
void boot_free(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t block) {
    call_game(rdram, ctx, func_80002578, block);
}
std::uint32_t load_new(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t id,
                       std::uint32_t size) {
    return call_game(rdram, ctx, func_80001E48, group, id, size);
}
void load_into(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t id, std::uint32_t dst,
               std::uint32_t size) {
    call_game(rdram, ctx, func_80001D8C, group, id, dst, size);
}

// The palette chosen by `index` from the picture's list. An index at or past the list's count
// has no entry (the one just past it is whatever follows the list), so it takes the flat palette.
std::uint32_t load_palette(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t header, std::uint32_t index) {
    const std::uint32_t count = quarn::load_u16(rdram, header + 6);
    if (index >= count) {
        const std::uint32_t block = boot_allocate(rdram, ctx, palette_bytes);
        for (std::uint32_t i = 0; i < 256; ++i) quarn::store_u16(rdram, block + 2 * i, flat_colour);
        return block;
    }
    const std::uint32_t list = load_new(rdram, ctx, palette_list_group, quarn::load_u16(rdram, header + 8), count * 2);
    const std::uint32_t id = quarn::load_u16(rdram, list + 2 * index);
    boot_free(rdram, ctx, list);
    return load_new(rdram, ctx, palette_group, id, palette_bytes);
}

void black(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t on) { call_game(rdram, ctx, func_800085F0, on); }

} // namespace

// Runs from the main thread once the boot-time overlay has started up; returns when the engine
// loop has stopped.
void func_80025D30_body(std::uint8_t* rdram, CpuContext* ctx) {
    StackFrame frame(rdram, ctx, 0x60);
    const std::uint32_t sound_record = frame.at(0x18);

    quarn::set_fpr_f32(ctx, 12, 1.0f);
    func_80008260(rdram, ctx);
    black(rdram, ctx, 1);
    func_80094D1C(rdram, ctx);
    quarn::store_u32(rdram, frame_width, 320);
    quarn::store_u32(rdram, frame_height, 240);
    const std::uint32_t work = call_game(rdram, ctx, func_80002EDC, 0x25800);

    const std::uint32_t type = quarn::load_u32(rdram, tv_type);
    call_game(rdram, ctx, func_800080A0, type == 1 ? 0x8001B0E0u : type == 0 ? 0x8001B180u : 0x8001B220u);
    black(rdram, ctx, 1);
    func_80094D1C(rdram, ctx);
    call_game(rdram, ctx, func_800080F0, 0x56);

    call_game(rdram, ctx, func_80025F20, quarn::load_u32(rdram, frame_base), work, first_picture, 0);
    black(rdram, ctx, 0);
    call_game(rdram, ctx, func_80002DA4, work);

    call_game(rdram, ctx, func_80004280, 0, 0);
    for (;;) {
        func_8000D0A0(rdram, ctx); // v0 high word, v1 low word
        const std::uint64_t now =
            (static_cast<std::uint64_t>(quarn::gpr_u32(ctx, reg::v0)) << 32) | quarn::gpr_u32(ctx, reg::v1);
        if (now > first_picture_wait) break;
    }

    for (const std::uint32_t byte : module_bytes) {
        if (quarn::load_u8(rdram, byte) == 0xFF)
            quarn::store_u8(rdram, byte, static_cast<std::uint8_t>(call_game(rdram, ctx, func_80082960)));
    }
    quarn::store_u32(rdram, frame_width, 300);
    quarn::store_u32(rdram, frame_height, 224);
    call_game(rdram, ctx, func_800A53BC, 2);
    call_game(rdram, ctx, func_800AD5B8, sound_record);

    if (call_game(rdram, ctx, func_80025D14) != 0) {
        quarn::store_u32(rdram, engine_data_words[0], engine_data);
        call_game(rdram, ctx, func_800026D8, engine_data_start, engine_data_end, engine_data, 0);
        quarn::store_u32(rdram, engine_data_words[1], engine_data);
        func_8009E1F0(rdram, ctx);
        func_80029230(rdram, ctx);
        func_80026B08(rdram, ctx);
        func_80025D1C(rdram, ctx);
    }
}

void func_80025D14_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 1); }
void func_80025D1C_body(std::uint8_t*, CpuContext*) {}
void func_80026370_body(std::uint8_t*, CpuContext*) {}

// a0 = destination frame buffer, a1 = work buffer (frame width x height x 2 bytes), a2 = picture
// number, a3 = palette index (low 8 bits): the picture, centred and cropped to the frame, drawn
// and shown.
void func_80025F20_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dst = arg(ctx, 0);
    const std::uint32_t work = arg(ctx, 1);
    const std::uint32_t number = arg(ctx, 2) & 0xFFFF;
    const std::uint32_t index = arg(ctx, 3) & 0xFF;

    const bool first = number == first_picture;
    const std::uint32_t pw = first ? 320 : 300;
    const std::uint32_t ph = first ? 240 : 224;
    quarn::store_u32(rdram, picture_width, pw);
    quarn::store_u32(rdram, picture_height, ph);

    const std::uint32_t header = load_new(rdram, ctx, header_group, number, header_bytes);
    const std::uint32_t palette = load_palette(rdram, ctx, header, index);

    const std::uint32_t fw = quarn::load_u32(rdram, frame_width);
    const std::uint32_t fh = quarn::load_u32(rdram, frame_height);
    const std::uint32_t pixels = work + 2 * fw * fh - pw * ph;
    for (std::uint32_t i = 0; i < pw * ph; ++i) quarn::store_u8(rdram, pixels + i, 0);
    load_into(rdram, ctx, pixel_group, quarn::load_u16(rdram, header + 4), pixels, pw * ph);

    const std::uint32_t top = (ph - fh) >> 1;
    const std::uint32_t left = (pw - fw) >> 1;
    for (std::uint32_t r = 0; r < fh; ++r) {
        for (std::uint32_t c = 0; c < fw; ++c) {
            const std::uint32_t p = quarn::load_u8(rdram, pixels + (r + top) * pw + c + left);
            quarn::store_u16(rdram, dst + 2 * (r * fw + c),
                             static_cast<std::uint16_t>(quarn::load_u16(rdram, palette + 2 * p) | 1));
        }
    }
    func_80003D90(rdram, ctx);
    call_game(rdram, ctx, func_800082B0, dst);
    boot_free(rdram, ctx, palette);
    boot_free(rdram, ctx, header);
}

// a0 = buffer (twice frame width x height bytes), a1 = picture number: the loading picture at
// half width in 8-bit indices of the palette's first half.
void func_800261D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t buffer = arg(ctx, 0);
    const std::uint32_t number = arg(ctx, 1) & 0xFFFF;
    const std::uint32_t fw = quarn::load_u32(rdram, frame_width);
    const std::uint32_t src = buffer + fw * quarn::load_u32(rdram, frame_height);

    const std::uint32_t header = load_new(rdram, ctx, header_group, number, header_bytes);
    load_into(rdram, ctx, pixel_group, quarn::load_u16(rdram, header + 4), src, 300 * 224);
    boot_free(rdram, ctx, header);

    if (fw == 300) {
        for (std::uint32_t r = 0; r < 224; ++r)
            for (std::uint32_t c = 0; c < 150; ++c)
                quarn::store_u8(rdram, buffer + r * 150 + c,
                                static_cast<std::uint8_t>(quarn::load_u8(rdram, src + r * 300 + 2 * c) >> 1));
        return;
    }
    const float row_scale = std::bit_cast<float>(0x3F3F258Cu);
    for (std::uint32_t r = 0; r < 300; ++r) {
        const auto sr = static_cast<std::uint32_t>(static_cast<float>(r) * row_scale);
        for (std::uint32_t c = 0; c < 200; ++c) {
            const auto sc = static_cast<std::uint32_t>(static_cast<float>(c) * 1.5f);
            quarn::store_u8(rdram, buffer + r * 200 + c,
                            static_cast<std::uint8_t>(quarn::load_u8(rdram, src + sr * 300 + sc) >> 1));
        }
    }
}

// a0 = width, a1 = height (halfwords): the full-screen picture object; v0 = 1 on success, else 0.
void func_80025C50_body(std::uint8_t* rdram, CpuContext* ctx) {
    constexpr std::uint32_t object = 0x800E5BACu;   // half
    constexpr std::uint32_t viewport = 0x800E5BDCu; // half
    constexpr std::uint32_t view_record = 0x800E72D8u;
    const std::uint32_t width = arg(ctx, 0) & 0xFFFF;
    const std::uint32_t height = arg(ctx, 1) & 0xFFFF;
    StackFrame frame(rdram, ctx, 0xA8);
    const std::uint32_t descriptor = frame.at(0x18);
    const std::uint32_t block = frame.at(0x30);

    quarn::store_u32(rdram, descriptor + 0, width);
    quarn::store_u32(rdram, descriptor + 4, height);
    quarn::store_u32(rdram, descriptor + 8, 16);
    quarn::store_u32(rdram, descriptor + 12, 1);
    quarn::store_u32(rdram, descriptor + 16, 1);
    if (call_game(rdram, ctx, func_8008DFB0, descriptor, object, width) == 0) return set_result(ctx, 0);

    const auto mode = [&](std::uint32_t half) {
        return static_cast<std::uint32_t>(
            static_cast<std::int32_t>(static_cast<std::int16_t>(quarn::load_u16(rdram, half))));
    };
    call_game(rdram, ctx, func_8008E7DC, mode(object), 0);
    // The view: the whole frame, given by the short form of its size (first word 100, the next
    // four 0); the words the game does not set are 0, so no other word asks for anything.
    for (std::uint32_t i = 0; i < quarniled::ViewportBlock::size; i += 4) quarn::store_u32(rdram, block + i, 0);
    quarn::store_u32(rdram, block + quarniled::ViewportBlock::size_both, 100);
    if (call_game(rdram, ctx, func_8008E218, mode(object), block, viewport) == 0) return set_result(ctx, 0);
    set_result(ctx, call_game(rdram, ctx, func_8008E794, mode(object), mode(viewport), view_record) != 0 ? 1 : 0);
}
