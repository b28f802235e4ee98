#pragma once
// What the program attaches to the game code at start: the port's hooks on game memory that game
// routines call in the middle of their work (widescreen bounds and positions, the mouse camera,
// the cartridge's boot-area table, the fatal stop's report, the fog ranges' mend, the seams of
// screen rectangles, the loading picture's wait). Game code reaches them only through these
// slots, so it links nothing of the program. A slot left empty keeps what the console did: a 4:3
// picture, no mouse, no report before the stop, no mend (the routine's own check stops on an
// empty range), rectangles as the game wrote them, no wait; the boot-area table is then left
// unfilled, so a program must attach that one; a placeholder then stops with its line alone. The slots are set before the game's threads
// start and read by them afterwards.

#include "quarn/cpu_context.h"

#include <cstdint>

namespace quarniled {

struct PortHooks {
    // boot, func_800F7960: fills the 52 records of 32 bytes at `table` from the cartridge image.
    void (*unpack_rom_table)(std::uint8_t* rdram, std::uint32_t table) = nullptr;
    // port, func_8008F86C: reports the failed check (named from the host return address of the
    // call into the stop) and the level being played, before the stop.
    void (*report_game_check)(std::uint8_t* rdram, const void* return_address) = nullptr;
    // port, the fog ranges: makes (f20, f22) and (f24, f26) non-empty before the routine's check.
    void (*fix_degenerate_ranges)(std::uint8_t* rdram, CpuContext* ctx) = nullptr;

    // port, the HUD pass: its start (the aspect factor), each overlay entry's anchor, the end of
    // the anchored entries, the end of recording and the reset after the pass.
    float (*get_aspect_factor)() = nullptr;
    void (*set_hud_anchor)(std::uint32_t entry) = nullptr;
    void (*clear_hud_anchor)() = nullptr;
    void (*clear_hud_recording)() = nullptr;
    void (*reset_widescreen_state)() = nullptr;
    // port, the screen sprite: the prefix before its draw (returns where the draw writes) and the
    // pending reset after it (returns the pointer past it).
    std::uint32_t (*record_rectangle)(std::uint8_t* rdram, std::uint32_t display_list, std::uint32_t rectangle,
                                      std::uint32_t screen) = nullptr;
    std::uint32_t (*insert_pending_command)(std::uint8_t* rdram, std::uint32_t display_list) = nullptr;
    // port, the clipped rectangle: given the rectangle draw's registers, returns 1 with v0 set when
    // it drew (or dropped) the rectangle itself, 0 to let the routine clip and draw it.
    std::uint32_t (*widen_texture_rectangle)(std::uint8_t* rdram, CpuContext* ctx) = nullptr;

    // effects, the screen labels: around each label's text, the group whose bounds anchor it.
    void (*begin_bounds)(std::uint8_t* rdram) = nullptr;
    void (*end_bounds)(std::uint8_t* rdram) = nullptr;
    // graphics, the background: after the table of 30 horizontal screen positions is set.
    void (*widen_x_positions)(std::uint8_t* rdram) = nullptr;
    // graphics, the projection build: widens the camera's two horizontal side planes (the runs of
    // four floats at +0x98 and +0xA8) to the picture's width.
    void (*widen_side_planes)(std::uint8_t* rdram, std::uint32_t camera) = nullptr;
    // graphics, the projection build, once the end's first word is placed at `end_command` of the
    // view's list: may put the camera-cut marker there; returns where the end then starts.
    std::uint32_t (*update_matrix_cache)(std::uint8_t* rdram, std::uint32_t view_record,
                                         std::uint32_t end_command) = nullptr;
    // graphics, the end of the frame start: applies the mouse motion gathered since the last one.
    void (*mouse_camera)(std::uint8_t* rdram) = nullptr;
    // graphics, before every screen rectangle but the copy-mode ones: given the rectangle's draw
    // record and the display-list write pointer, it may adjust the record's corners, start
    // coordinates and steps.
    void (*fit_rectangle)(std::uint8_t* rdram, std::uint32_t record, std::uint32_t pointer) = nullptr;

    // engine, the level load: returns once `frame_buffer` is no longer on screen (or enough frames
    // went by), before the loading picture is drawn into it.
    void (*wait_for_framebuffer)(std::uint8_t* rdram, std::uint32_t frame_buffer) = nullptr;
    // engine, the world frame: takes the game's view mode (2 or 3) and returns the mode to use.
    std::uint32_t (*view_mode)(std::uint32_t mode) = nullptr;

    // every placeholder: tells the person that the game reached the function at `address`, which
    // has no body, before the stop ends the program; it may wait for them (a message box).
    void (*report_unbuilt_function)(std::uint32_t address) = nullptr;
};

void set_port_hooks(const PortHooks& hooks);
const PortHooks& port_hooks();

// Sets the hooks for a scope and puts the earlier ones back; for tests.
class ScopedPortHooks {
public:
    explicit ScopedPortHooks(const PortHooks& hooks) : saved_(port_hooks()) { set_port_hooks(hooks); }
    ~ScopedPortHooks() { set_port_hooks(saved_); }
    ScopedPortHooks(const ScopedPortHooks&) = delete;
    ScopedPortHooks& operator=(const ScopedPortHooks&) = delete;

private:
    PortHooks saved_;
};

// The calls game code makes, each doing what the console did when its slot is empty.
namespace port {
void unpack_rom_table(std::uint8_t* rdram, std::uint32_t table);
void report_game_check(std::uint8_t* rdram, const void* return_address);
void fix_degenerate_ranges(std::uint8_t* rdram, CpuContext* ctx);
void start_hud_pass();
void set_hud_anchor(std::uint32_t entry);
void clear_hud_anchor();
void clear_hud_recording();
void reset_widescreen_state();
std::uint32_t record_rectangle(std::uint8_t* rdram, std::uint32_t display_list, std::uint32_t rectangle,
                               std::uint32_t screen);
std::uint32_t insert_pending_command(std::uint8_t* rdram, std::uint32_t display_list);
bool widen_texture_rectangle(std::uint8_t* rdram, CpuContext* ctx);
void begin_bounds(std::uint8_t* rdram);
void end_bounds(std::uint8_t* rdram);
void widen_x_positions(std::uint8_t* rdram);
void widen_side_planes(std::uint8_t* rdram, std::uint32_t camera);
std::uint32_t update_matrix_cache(std::uint8_t* rdram, std::uint32_t view_record, std::uint32_t end_command);
void mouse_camera(std::uint8_t* rdram);
void fit_rectangle(std::uint8_t* rdram, std::uint32_t record, std::uint32_t pointer);
void wait_for_framebuffer(std::uint8_t* rdram, std::uint32_t frame_buffer);
std::uint32_t view_mode(std::uint32_t mode);
void report_unbuilt_function(std::uint32_t address);
} // namespace port

} // namespace quarniled
