#pragma once
// The port's callbacks in the runtime configuration: the window (SDL), the controllers (the input
// layer, with the "--input" replay on controller 0), the names of game threads, the microcode of
// non-graphics tasks and the renderer.

#include "quarn/game_start.h"

#include "kalvane/renderer_context.h"
#include "kalvane/rsp.h"

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

namespace t2 {

// The size the user gave for the window open_window creates (--window); without one the
// default, 1600 x 1200, fitted to the display.
void set_window_size(int width, int height);

struct WindowPlacement {
    int x = 0, y = 0, width = 0, height = 0;
    bool fitted = false; // a size the user gave did not fit and was made smaller
    bool raised = false; // made larger on a side: to the least window, or as much of it as the area holds
    bool operator==(const WindowPlacement&) const = default;
};
// Where the window opens in `usable`, the usable area of the display it opens on. A size the user
// gave is first raised to the least window (min_window_width x min_window_height) on each side
// where it is smaller and the area holds that, and is kept where it then fits whole. Otherwise
// (the default too) the size is scaled down (never up), keeping its aspect ratio, to at most 80%
// of the area's width and height, and raised again to no smaller than the least window where the
// area holds that. Centred in the area.
WindowPlacement place_window(int width, int height, bool given, const SDL_Rect& usable);
// The one line, without its newline, said of a size the user gave (`width` x `height`) that the
// window, placed by place_window in `usable`, did not open at: why (larger than the area, smaller
// than the least window, or both) and the size it opened at, `opened_width` x `opened_height` as
// measured on the window. Empty for the default size and for a given size that is kept.
std::string window_size_line(int width, int height, const SDL_Rect& usable, const WindowPlacement& placement,
                             int opened_width, int opened_height);

// SDL's hints, then its video, joystick, haptic and game-controller subsystems. Without them
// (no display): "Failed to initialize SDL2: %s\n" and the port's fatal stop; on a headless
// driver alone, a line that there is no display and the same stop. With no display named
// (DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER) and no runtime folder for Wayland's default socket
// no window system can answer: that line and stop come before SDL probes (whose libraries print
// their own failures); with no way to Wayland only X11 is tried. "SDL Video Driver: %s\n" with
// the driver SDL chose only with --verbose. Returns no data.
void* init_video();
// Whether SDL's video driver `driver` shows windows to a user: the headless drivers SDL falls
// back to without a display do not, unless the user asked for one by name (SDL_VIDEODRIVER).
bool shows_windows(const char* driver, const char* requested);
// The game window, titled with the program name, resizable, placed by place_window on the first
// display, then window_size_line on standard output when it has one; a failure is a fatal stop
// after "Failed to create window: %s\n".
quarn::HostWindow open_window(void* graphics_data);
void pump_events(void* graphics_data);
// The program's game window (null before open_window) and its size (0, 0 without one).
SDL_Window* game_window();
std::pair<int, int> game_window_size();

kalvane::rsp::UcodeFunction select_rsp_microcode(const kalvane::OSTask& task);
std::unique_ptr<kalvane::renderer::RendererContext>
create_render_context(std::uint8_t* rdram, const quarn::HostWindow& window, bool developer_mode);

void poll_devices();
bool read_controller(int controller, std::uint16_t* buttons, float* x, float* y);
std::uint64_t query_controller_info(int controller);

// "[Game] <id> (priority <priority>)" of the OSThread record at `thread`.
std::string make_game_thread_name(std::uint8_t* rdram, std::uint32_t thread);

} // namespace t2
