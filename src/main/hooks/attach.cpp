/*
 * Builds the full table of hook slots from this port's functions and hands it to the game code in
 * one call.
 */
#include "hooks/attach.h"

#include "hooks/camera_cut.h"
#include "hooks/fatal_stop.h"
#include "hooks/game_routines.h"
#include "hooks/mouse_camera.h"
#include "hooks/seams.h"
#include "hooks/widescreen.h"

namespace t2 {

// The slots are filled by name, so a renamed slot fails to compile, but one left out of the list
// silently gets its default value. Designated initialisers must also keep the order in which
// PortHooks declares its members.
quarniled::PortHooks game_hooks() {
    return {
        .unpack_rom_table = &patch_unpack_rom_table,
        .report_game_check = &patch_report_game_check,
        .fix_degenerate_ranges = &patch_fix_degenerate_ranges,
        .get_aspect_factor = &patch_get_aspect_factor,
        .set_hud_anchor = &patch_set_hud_anchor,
        .clear_hud_anchor = &patch_clear_hud_anchor,
        .clear_hud_recording = &patch_clear_hud_recording,
        .reset_widescreen_state = &patch_reset_widescreen_state,
        .record_rectangle = &patch_record_rectangle,
        .insert_pending_command = &patch_insert_pending_command,
        .widen_texture_rectangle = &patch_widen_texture_rectangle,
        .begin_bounds = &patch_begin_bounds,
        .end_bounds = &patch_end_bounds,
        .widen_x_positions = &patch_widen_x_positions,
        .widen_side_planes = &patch_widen_side_planes,
        .update_matrix_cache = &patch_update_matrix_cache,
        .mouse_camera = &patch_mouse_camera,
        .fit_rectangle = &patch_fit_texture_rectangle,
        .wait_for_framebuffer = &patch_wait_framebuffer_swap,
        .view_mode = &patch_set_widescreen_flag,
        .report_unbuilt_function = &patch_report_unbuilt_function,
    };
}

// Passes a freshly built table each time, so a repeated call hands over the same hooks.
void attach_game_hooks() { quarniled::set_port_hooks(game_hooks()); }

} // namespace t2
