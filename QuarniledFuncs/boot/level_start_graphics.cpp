// Graphics state that the end of level loading sets up: the fade from black, the scratch buffer
// of the frame's drawing, the emptied tables of the dynamic objects, and the tests on zone
// nodes that the level's builders make.

#include "boot.h"

using namespace quarniled;

namespace {

constexpr std::uint32_t fade_on = 0x800C8DAAu;    // byte
constexpr std::uint32_t fade_level = 0x800C8DD0u; // word
constexpr std::uint32_t fade_step = 0x800C8DD4u;  // word, added every frame
constexpr std::int32_t fade_from = 448, fade_per_frame = -64;

constexpr std::uint32_t draw_count = 0x800C8E20u;
constexpr std::uint32_t draw_buffer = 0x800F46FCu;
constexpr std::uint32_t draw_buffer_size = 3200;

constexpr std::uint32_t dynamic_tables[] = {0x800E5BE0u, 0x800F615Cu, 0x800E4B80u};
constexpr std::uint32_t dynamic_count = 10;

} // namespace

// Starts a fade from black: the level begins at 448 and falls by 64 a frame.
void func_80094CE8_body(std::uint8_t* rdram, CpuContext*) {
    quarn::store_u8(rdram, fade_on, 1);
    quarn::store_u32(rdram, fade_level, static_cast<std::uint32_t>(fade_from));
    quarn::store_u32(rdram, fade_step, static_cast<std::uint32_t>(fade_per_frame));
}

// Clears the frame's draw count and gives the frame drawing a new 3,200-byte buffer from the
// engine's current heap (0 when the heap is full).
void func_800953D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, draw_count, 0);
    quarn::store_u32(rdram, draw_buffer, call_game(rdram, ctx, func_8008AD94, draw_buffer_size));
}

// Empties the three ten-entry tables of the dynamic objects.
void func_800A76EC_body(std::uint8_t* rdram, CpuContext*) {
    for (const std::uint32_t table : dynamic_tables) quarn::fill_rdram(rdram, table, 0, 4 * dynamic_count);
}

// a0 = SceneNode: v0 = 1 when it is the last of its siblings (no next sibling), else 0.
void func_800A74B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_800AA4EC, arg(ctx, 0)) == 0 ? 1 : 0);
}
