#pragma once
// What the graphics routines share: the frame globals and buffer tables by game address, the
// display and view look-up, the frame buffers, display-list appends, and the console services
// the scheduler and the video modes call (os_services.h).

#include "../utilities/geometry.h"
#include "os_services.h"

#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include <cstdint>
#include <cstdlib>

#include "quarniled/globals.h"
#include "quarniled/camera_record.h"
#include "quarniled/viewport_block.h"

namespace quarniled::graphics {

using namespace quarniled::globals;
using quarniled::ViewportBlock;
using quarniled::ViewRecord;

using geometry::arg;
using geometry::float_arg;
using geometry::result;
using geometry::set_arg;
using geometry::set_float_arg;
using geometry::set_result;
using geometry::stack_arg;
using geometry::StackFrame;

// ---- frame state ----
inline constexpr std::uint32_t swap_done = 0x800C8C20;       // u32
inline constexpr std::uint32_t task_index = 0x800C8C26;      // s16: frame buffer of the last task
inline constexpr std::uint32_t retrace_count = 0x800C8C3C;   // s32
inline constexpr std::uint32_t retrace_count2 = 0x800C8C44;  // s32
inline constexpr std::uint32_t state_template = 0x800C8C48;  // 72 bytes
inline constexpr std::uint32_t task_ring_index = 0x800CE250; // s16
inline constexpr std::uint32_t list_set_index = 0x800CE252;  // s16
inline constexpr std::uint32_t video_flags = 0x800C8D20;
inline constexpr std::uint32_t task_state = 0x800C8D24;
inline constexpr std::uint32_t video_change_pending = 0x800C8DB3; // u8

inline constexpr std::uint32_t flag_direct = 0x08, flag_task = 0x10;

// ---- buffers (one set) ----
inline constexpr std::uint32_t main_capacity = 0x800E3E2C;
inline constexpr std::uint32_t secondary_capacity = 0x800E1548;
inline constexpr std::uint32_t matrix_capacity = 0x800E7284;
inline constexpr std::uint32_t vertex_capacity = 0x800E3F34;
inline constexpr std::uint32_t main_starts = 0x800F5C1C;
inline constexpr std::uint32_t secondary_starts = 0x800E71EC;
inline constexpr std::uint32_t matrix_starts = 0x800E5B18;
inline constexpr std::uint32_t vertex_starts = 0x800F5BCC;
inline constexpr std::uint32_t rdp_output_size = 0x800F6158;
inline constexpr std::uint32_t rdp_output = 0x800EA344;

// ---- displays ----
inline constexpr std::uint32_t display_table = 0x800EFE84; // 4 words
inline constexpr std::uint32_t viewport_size = ViewportBlock::size;

// ---- the graphics task and its queues ----
inline constexpr std::uint32_t gfx_task = 0x800CE258;
inline constexpr std::uint32_t scheduler_queue = 0x800CF2B0;
inline constexpr std::uint32_t frame_done_queue = 0x800EFE68;
inline constexpr std::uint32_t lists_free_queue = 0x800CE2A0;
inline constexpr std::uint32_t task_ready_queue = 0x800CE2BC;
inline constexpr std::uint32_t direct_retrace_queue = 0x800E7268;

inline constexpr std::uint32_t msg_retrace = 666, msg_sp_done = 888, msg_dp_done = 999, msg_stop = 555;

inline std::int32_t load_s32(const std::uint8_t* rdram, std::uint32_t a) {
    return static_cast<std::int32_t>(quarn::load_u32(rdram, a));
}
inline std::int16_t load_s16(const std::uint8_t* rdram, std::uint32_t a) {
    return static_cast<std::int16_t>(quarn::load_u16(rdram, a));
}
inline std::uint32_t physical(std::uint32_t address) { return address - 0x80000000u; }

// The list-set index (always 0: one set) and the starts of set s.
inline std::uint32_t set_index(const std::uint8_t* rdram) {
    return static_cast<std::uint32_t>(load_s16(rdram, list_set_index));
}
inline std::uint32_t set_start(const std::uint8_t* rdram, std::uint32_t table) {
    return quarn::load_u32(rdram, table + 4 * set_index(rdram));
}

// Frame buffer i (0 or 1) of the two 16-bit buffers.
inline std::uint32_t framebuffer(const std::uint8_t* rdram, std::uint32_t i) {
    return quarn::load_u32(rdram, frame_base) + i * 2 * quarn::load_u32(rdram, frame_pixels);
}

// Appends one command at the write-pointer global `pointer`.
inline void append_command(std::uint8_t* rdram, std::uint32_t pointer, std::uint32_t w0, std::uint32_t w1) {
    const std::uint32_t at = quarn::load_u32(rdram, pointer);
    quarn::store_u32(rdram, at, w0);
    quarn::store_u32(rdram, at + 4, w1);
    quarn::store_u32(rdram, pointer, at + 8);
}
// Appends commands at a write pointer held by the caller.
struct ListWriter {
    std::uint8_t* rdram;
    std::uint32_t p;
    void operator()(std::uint32_t w0, std::uint32_t w1) {
        quarn::store_u32(rdram, p, w0);
        quarn::store_u32(rdram, p + 4, w1);
        p += 8;
    }
    void call_block(std::uint32_t block) { (*this)(0x06000000, block); }
    void environment(std::uint32_t rgba) { (*this)(0xFB000000, rgba); }
};

inline constexpr std::uint32_t gdl_fullsync = 0xE9000000, gdl_enddl = 0xB8000000, gdl_pipesync = 0xE7000000;
inline void append_frame_end(std::uint8_t* rdram, std::uint32_t pointer) {
    append_command(rdram, pointer, gdl_fullsync, 0);
    append_command(rdram, pointer, gdl_enddl, 0);
}

// Display d (0..3) of the table; 0 when empty.
inline std::uint32_t display_at(const std::uint8_t* rdram, std::uint32_t d) {
    return quarn::load_u32(rdram, display_table + 4 * d);
}

// Display mode m: display m / 2 (towards zero), view m % 2. 0 when the display or the view
// does not exist or m names no display.
inline std::uint32_t display_of_mode(const std::uint8_t* rdram, std::int32_t mode) {
    const std::int32_t d = mode / 2;
    if (mode < 0 || d > 3) return 0;
    return display_at(rdram, static_cast<std::uint32_t>(d));
}
inline std::uint32_t viewport_of_mode(const std::uint8_t* rdram, std::int32_t mode) {
    const std::uint32_t display = display_of_mode(rdram, mode);
    if (display == 0) return 0;
    return quarn::load_u32(rdram, display + 0x74 + 4 * static_cast<std::uint32_t>(mode % 2));
}

// The screen mapping of the view being cleared, which the clears' view step (func_800900A4)
// stores for the screen sprites: a point of the projection's x, y (after the divide) lands at
// x = centre_x + half_width x and y = view height - (centre_from_bottom + half_height y) pixels,
// y_offset quarter pixels lower; a model-view depth d at (depth_a + depth_b d) / (depth_c d).
namespace sprite_mapping {
inline constexpr std::uint32_t centre_x = 0x800EFE98, half_width = 0x800E5D1C, centre_from_bottom = 0x800F5BE8,
                               half_height = 0x800F5C24, y_offset = 0x800E4E40, depth_a = 0x800E3DE8,
                               depth_b = 0x800EFEA4, depth_c = 0x800F5C44;
}

// A view's rectangle in frame-buffer pixels: the block's rectangle in a 640 x 480 frame, scaled
// to the current screen size and clamped to it.
struct ViewPixels {
    std::uint32_t left, top, right, bottom;
};
ViewPixels view_pixels(const std::uint8_t* rdram, std::uint32_t block);

// The room check of the drawing code on the current write pointers.
bool has_room(std::uint8_t* rdram, CpuContext* ctx);

inline void copy_bytes(std::uint8_t* rdram, std::uint32_t dest, std::uint32_t src, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; i += 4) quarn::store_u32(rdram, dest + i, quarn::load_u32(rdram, src + i));
}

// Calls a game function through its slot with up to four arguments; returns v0. Only the
// arguments given are set: a callee that reads another gets what the last call left there.
template <typename F, typename... Words>
inline std::uint32_t call(std::uint8_t* rdram, CpuContext* ctx, F function, Words... words) {
    return call_game(rdram, ctx, function, words...);
}

// The game's fatal stop; never returns. Always inlined, so that the stop's return address lies
// in the game function that calls it and the message names that function.
[[noreturn]] inline __attribute__((always_inline)) void fatal_stop(std::uint8_t* rdram, CpuContext* ctx) {
    func_8008F86C(rdram, ctx);
    std::abort();
}

// Forgets the retrace count of the last frame start (host memory, zero at program start).
void reset_frame_pacing();

} // namespace quarniled::graphics
