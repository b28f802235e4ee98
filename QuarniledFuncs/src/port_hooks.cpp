// The slots of the port's hooks and the calls through them.

#include "quarniled/port_hooks.h"

namespace quarniled {

namespace {
// Every call in namespace port reads this one table, with no lock around it, so the hooks have to
// be in place before game threads call through them.
PortHooks g_hooks;
} // namespace

// Replaces the whole table: a hook left empty in `hooks` is switched off even if it was set
// before. To change one hook, copy port_hooks(), alter the copy and set that.
void set_port_hooks(const PortHooks& hooks) { g_hooks = hooks; }
// A reference to the live table, so a later set_port_hooks shows through it.
const PortHooks& port_hooks() { return g_hooks; }

namespace port {

void unpack_rom_table(std::uint8_t* rdram, std::uint32_t table) {
    if (g_hooks.unpack_rom_table) g_hooks.unpack_rom_table(rdram, table);
}
void report_game_check(std::uint8_t* rdram, const void* return_address) {
    if (g_hooks.report_game_check) g_hooks.report_game_check(rdram, return_address);
}
void fix_degenerate_ranges(std::uint8_t* rdram, CpuContext* ctx) {
    if (g_hooks.fix_degenerate_ranges) g_hooks.fix_degenerate_ranges(rdram, ctx);
}
// The hook is called for its effect alone; whatever it returns is dropped.
void start_hud_pass() {
    if (g_hooks.get_aspect_factor) g_hooks.get_aspect_factor();
}
void set_hud_anchor(std::uint32_t entry) {
    if (g_hooks.set_hud_anchor) g_hooks.set_hud_anchor(entry);
}
void clear_hud_anchor() {
    if (g_hooks.clear_hud_anchor) g_hooks.clear_hud_anchor();
}
void clear_hud_recording() {
    if (g_hooks.clear_hud_recording) g_hooks.clear_hud_recording();
}
void reset_widescreen_state() {
    if (g_hooks.reset_widescreen_state) g_hooks.reset_widescreen_state();
}
std::uint32_t record_rectangle(std::uint8_t* rdram, std::uint32_t display_list, std::uint32_t rectangle,
                               std::uint32_t screen) {
    // With no hook the address passed in comes back unchanged, so a caller that goes on from the
    // result continues where it was.
    return g_hooks.record_rectangle ? g_hooks.record_rectangle(rdram, display_list, rectangle, screen) : display_list;
}
std::uint32_t insert_pending_command(std::uint8_t* rdram, std::uint32_t display_list) {
    return g_hooks.insert_pending_command ? g_hooks.insert_pending_command(rdram, display_list) : display_list;
}
bool widen_texture_rectangle(std::uint8_t* rdram, CpuContext* ctx) {
    // Any nonzero result counts as true; a missing hook gives false through the short circuit.
    return g_hooks.widen_texture_rectangle && g_hooks.widen_texture_rectangle(rdram, ctx) != 0;
}
void begin_bounds(std::uint8_t* rdram) {
    if (g_hooks.begin_bounds) g_hooks.begin_bounds(rdram);
}
void end_bounds(std::uint8_t* rdram) {
    if (g_hooks.end_bounds) g_hooks.end_bounds(rdram);
}
void widen_x_positions(std::uint8_t* rdram) {
    if (g_hooks.widen_x_positions) g_hooks.widen_x_positions(rdram);
}
void widen_side_planes(std::uint8_t* rdram, std::uint32_t camera) {
    if (g_hooks.widen_side_planes) g_hooks.widen_side_planes(rdram, camera);
}
std::uint32_t update_matrix_cache(std::uint8_t* rdram, std::uint32_t view_record, std::uint32_t end_command) {
    // The fallback is `end_command`, the third argument, not the view record.
    return g_hooks.update_matrix_cache ? g_hooks.update_matrix_cache(rdram, view_record, end_command) : end_command;
}
void mouse_camera(std::uint8_t* rdram) {
    if (g_hooks.mouse_camera) g_hooks.mouse_camera(rdram);
}
void fit_rectangle(std::uint8_t* rdram, std::uint32_t record, std::uint32_t pointer) {
    if (g_hooks.fit_rectangle) g_hooks.fit_rectangle(rdram, record, pointer);
}
void wait_for_framebuffer(std::uint8_t* rdram, std::uint32_t frame_buffer) {
    if (g_hooks.wait_for_framebuffer) g_hooks.wait_for_framebuffer(rdram, frame_buffer);
}
// Without a hook the mode maps to itself: 2 stays 2.
std::uint32_t view_mode(std::uint32_t mode) { return g_hooks.view_mode ? g_hooks.view_mode(mode) : mode; }

// not_built calls this before it prints and ends the process; with no hook its terminal line still
// follows.
void report_unbuilt_function(std::uint32_t address) {
    if (g_hooks.report_unbuilt_function) g_hooks.report_unbuilt_function(address);
}

} // namespace port

} // namespace quarniled
