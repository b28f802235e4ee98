// The display-list buffer set, the room check every drawing routine asks before it appends,
// and the start of a view: its origin pixel, the default render state that opens its part of
// the secondary list, and the call of its own list from the main list.

#include "graphics.h"

using namespace quarniled::graphics;

namespace {

// A zeroed block from the graphics module's alternate memory block.
std::uint32_t allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call(rdram, ctx, func_8008ADF4, size);
}

// The default render state of every view, 20 commands.
constexpr std::uint32_t default_state[20][2] = {
    {0xE7000000, 0x00000000}, {0xB6000000, 0x001F3204}, {0xBA000602, 0x00000040}, {0xBA000402, 0x00000000},
    {0xBA001001, 0x00000000}, {0xBA001301, 0x00080000}, {0xBA000C02, 0x00002000}, {0xBA000E02, 0x00000000},
    {0xFCFFFFFF, 0xFFFE793C}, {0xB900031D, 0x0F0A4000}, {0xB9000201, 0x00000000}, {0xEE000000, 0x00000000},
    {0xBC000002, 0x80000020}, {0xFB000000, 0x00000000}, {0xFA000000, 0x00000000}, {0xF8000000, 0x00000000},
    {0xBC000008, 0x64009D00}, {0xE7000000, 0x00000000}, {0xBA001402, 0x00000000}, {0xBB000000, 0xFFFFFFFF},
};

} // namespace

// Buffer set-up: a0 main capacity, a1 secondary capacity (commands), a2 matrices, a3 vertices,
// fifth argument the RDP output size in KiB. With more than 4 MiB of console memory the RDP
// output is 0x40000 bytes whatever the fifth argument says. Each list has 200 spare commands,
// the matrices 8 and the vertices 64, so a drawing that passed the room check can finish.
void func_8008E800_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t main = arg(ctx, 0), secondary = arg(ctx, 1), matrices = arg(ctx, 2), vertices = arg(ctx, 3);
    const std::uint32_t output_kib = stack_arg(rdram, ctx, 4);
    quarn::store_u32(rdram, main_capacity, main);
    quarn::store_u32(rdram, secondary_capacity, secondary);
    quarn::store_u32(rdram, matrix_capacity, matrices);
    quarn::store_u32(rdram, vertex_capacity, vertices);
    const std::uint32_t output_size = quarn::load_u32(rdram, memory_size) > 0x400000 ? 0x40000 : output_kib * 1024;
    quarn::store_u32(rdram, rdp_output_size, output_size);
    quarn::store_u32(rdram, main_starts, allocate(rdram, ctx, (main + 200) * 8));
    quarn::store_u32(rdram, secondary_starts, allocate(rdram, ctx, (secondary + 200) * 8));
    quarn::store_u32(rdram, matrix_starts, allocate(rdram, ctx, (matrices + 8) * 64));
    quarn::store_u32(rdram, vertex_starts, allocate(rdram, ctx, (vertices + 64) * 16));
    const std::uint32_t output = allocate(rdram, ctx, output_size + 8);
    quarn::store_u32(rdram, rdp_output, (output + 15) & ~15u);
}

// Room check: a0..a3 = the main, secondary, matrix and vertex write pointers the caller means
// to use; v0 = 1 when each is at most at its buffer's capacity end (unsigned) and the secondary
// pointer stays 1600 bytes below the backward pointer of the secondary list.
void func_8008EEA4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t main = arg(ctx, 0), secondary = arg(ctx, 1), matrix = arg(ctx, 2), vertex = arg(ctx, 3);
    const bool room =
        secondary <= quarn::load_u32(rdram, secondary_backward) - 1600 &&
        secondary <= set_start(rdram, secondary_starts) + 8 * quarn::load_u32(rdram, secondary_capacity) &&
        main <= set_start(rdram, main_starts) + 8 * quarn::load_u32(rdram, main_capacity) &&
        matrix <= set_start(rdram, matrix_starts) + 64 * quarn::load_u32(rdram, matrix_capacity) &&
        vertex <= set_start(rdram, vertex_starts) + 16 * quarn::load_u32(rdram, vertex_capacity);
    set_result(ctx, room ? 1 : 0);
}

namespace quarniled::graphics {

bool has_room(std::uint8_t* rdram, CpuContext* ctx) {
    return call(rdram, ctx, func_8008EEA4, quarn::load_u32(rdram, main_pointer),
                quarn::load_u32(rdram, secondary_pointer), quarn::load_u32(rdram, matrix_pointer),
                quarn::load_u32(rdram, vertex_pointer)) != 0;
}

ViewPixels view_pixels(const std::uint8_t* rdram, std::uint32_t block) {
    const std::int64_t width = load_s32(rdram, frame_width), height = load_s32(rdram, frame_height);
    auto scale = [](std::int32_t v, std::int64_t size, std::int64_t frame) {
        const std::int64_t p = static_cast<std::int64_t>(v) * size / frame;
        return static_cast<std::uint32_t>(p < 0 ? 0 : p > size ? size : p);
    };
    return {scale(load_s32(rdram, block + ViewportBlock::rect_left), width, 640),
            scale(load_s32(rdram, block + ViewportBlock::rect_top), height, 480),
            scale(load_s32(rdram, block + ViewportBlock::rect_right), width, 640),
            scale(load_s32(rdram, block + ViewportBlock::rect_bottom), height, 480)};
}

} // namespace quarniled::graphics

// View start: a1 = display mode (s16), a2 = address receiving a copy of the 112-byte view
// block, a3 = address of a word set to 1; v0 = 1. Writes the view's origin pixel and
// line stride, opens the secondary list with the default state and calls the view's
// own list (offset 8 of its view record) from the main list.
void func_8008E46C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t mode = static_cast<std::int16_t>(arg(ctx, 1));
    const std::uint32_t copy = arg(ctx, 2), flag = arg(ctx, 3);
    const std::uint32_t display = display_of_mode(rdram, mode);
    const std::uint32_t view = viewport_of_mode(rdram, mode);
    // A mode without a view (a script's bad argument) starts nothing rather than writing
    // through a null record.
    if (view == 0) return set_result(ctx, 0);
    const std::uint32_t bytes = quarn::load_u32(rdram, display + 0x24) >> 3;
    const std::uint32_t line = quarn::load_u32(rdram, display + 0x04);
    const std::uint32_t built = framebuffer(rdram, static_cast<std::uint32_t>(load_s16(rdram, build_index)));
    quarn::store_u32(rdram, view + ViewportBlock::origin,
                     built + line * quarn::load_u32(rdram, view + ViewportBlock::top) * bytes +
                         quarn::load_u32(rdram, view + ViewportBlock::left) * bytes);
    quarn::store_u32(rdram, view + ViewportBlock::stride, bytes * line);
    copy_bytes(rdram, copy, view, viewport_size);
    quarn::store_u32(rdram, flag, 1);
    func_8008EB08(rdram, ctx);
    append_command(rdram, main_pointer, 0x06000000,
                   quarn::load_u32(rdram, view + ViewportBlock::view_record) + ViewRecord::display_list + 0x80000000u);
    set_result(ctx, 1);
}

// Default render state: runs the video-change sequencer, writes the 20 default commands at
// the secondary pointer (remembered in 0x800C8C30), copies the state template twice, and with
// a video change pending closes the main list so nothing is drawn this frame.
void func_8008EB08_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_80097614(rdram, ctx);
    const std::uint32_t p = quarn::load_u32(rdram, secondary_pointer);
    quarn::store_u32(rdram, view_state_block, p);
    for (std::uint32_t i = 0; i < 20; ++i) {
        quarn::store_u32(rdram, p + 8 * i, default_state[i][0]);
        quarn::store_u32(rdram, p + 8 * i + 4, default_state[i][1]);
    }
    quarn::store_u32(rdram, secondary_pointer, p + 160);
    copy_bytes(rdram, 0x800EFDD0, state_template, 72);
    copy_bytes(rdram, 0x800EFE18, state_template, 72);
    if (quarn::load_u8(rdram, video_change_pending) != 0) append_frame_end(rdram, main_pointer);
}
