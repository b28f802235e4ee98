#pragma once
// Widescreen: the game draws for a 4:3 screen; these hooks open its side clipping planes, clear
// the margins, anchor interface elements to the wide screen's edges, spread a table of screen
// positions and extend textured rectangles into the margins.

#include "quarn/cpu_context.h"

#include <cstdint>

namespace t2 {

void patch_widen_side_planes(std::uint8_t* rdram, std::uint32_t camera);
std::uint32_t patch_set_widescreen_flag(std::uint32_t flags);

// The HUD pass.
float patch_get_aspect_factor();
void patch_set_hud_anchor(std::uint32_t entry);
void patch_clear_hud_anchor();
void patch_clear_hud_recording();
void patch_reset_widescreen_state();

// Screen sprites: the prefix before a sprite and the reset after it.
std::uint32_t patch_record_rectangle(std::uint8_t* rdram, std::uint32_t display_list, std::uint32_t rectangle,
                                     std::uint32_t screen);
std::uint32_t patch_insert_pending_command(std::uint8_t* rdram, std::uint32_t display_list);
// Groups of sprites, anchored by their bounds.
void patch_begin_bounds(std::uint8_t* rdram);
void patch_end_bounds(std::uint8_t* rdram);

// The table of 30 horizontal positions.
std::int32_t patch_get_unwidened_x(std::uint8_t* rdram, std::uint32_t entry, std::int32_t value);
void patch_widen_x_positions(std::uint8_t* rdram);

// a0 display-list pointer, a1 rectangle record, a3 screen record. Returns 1 with v0 the new
// display-list pointer when the rectangle was drawn (or dropped) here, 0 to let the game draw.
std::uint32_t patch_widen_texture_rectangle(std::uint8_t* rdram, CpuContext* ctx);

// Forgets all widescreen state, the positions table's included; for tests.
void reset_widescreen_hooks();

} // namespace t2
