#include "callbacks.h"

#include "command_line.h"

#include "error_messages.h"
#include "game.h"
#include "hooks/mouse_camera.h"
#include "input_hooks.h"
#include "program_identity.h"
#include "replay.h"

#include "lumo/device_selection.h"
#include "lumo/lumo_context.h"
#include "quarn/rdram.h"
#include "quarniled/audio_microcode.h"
#include "quarnui/program_config.h"

#include "platform/display_connection.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

namespace t2 {

namespace {
std::atomic<int> g_window_width{1600};
std::atomic<int> g_window_height{1200};
std::atomic<bool> g_window_size_given{false};
std::atomic<SDL_Window*> g_window{nullptr};

// The default window covers at most this share of the usable area in each direction.
constexpr double default_window_share = 0.8;
} // namespace

void set_window_size(int width, int height) {
    g_window_width.store(width);
    g_window_height.store(height);
    g_window_size_given.store(true);
}

WindowPlacement place_window(int width, int height, bool given, const SDL_Rect& usable) {
    WindowPlacement placement;
    placement.width = std::max(width, 1);
    placement.height = std::max(height, 1);
    const int least_width = std::min(min_window_width, usable.w), least_height = std::min(min_window_height, usable.h);
    const auto raise = [&] {
        placement.raised = placement.raised || placement.width < least_width || placement.height < least_height;
        placement.width = std::max(placement.width, least_width);
        placement.height = std::max(placement.height, least_height);
    };
    if (given) raise();
    const bool fits = placement.width <= usable.w && placement.height <= usable.h;
    placement.fitted = given && !fits;
    if (!given || !fits) {
        const double scale = std::min({1.0, default_window_share * usable.w / placement.width,
                                       default_window_share * usable.h / placement.height});
        placement.width = std::max(1, static_cast<int>(placement.width * scale));
        placement.height = std::max(1, static_cast<int>(placement.height * scale));
        raise();
    }
    placement.x = usable.x + (usable.w - placement.width) / 2;
    placement.y = usable.y + (usable.h - placement.height) / 2;
    return placement;
}

std::string window_size_line(int width, int height, const SDL_Rect& usable, const WindowPlacement& placement,
                             int opened_width, int opened_height) {
    const bool smaller = width < min_window_width || height < min_window_height;
    if (!placement.fitted && !smaller) return {};
    const auto size = [](int w, int h) { return std::to_string(w) + "x" + std::to_string(h); };
    std::string line = line_prefix() + "--window: '" + size(width, height) + "' is ";
    if (placement.fitted) line += "larger than the display's " + size(usable.w, usable.h);
    if (placement.fitted && smaller) line += " and ";
    if (smaller) line += "smaller than the least size at which every page of the menus is usable";
    line += ": the window opens at " + size(opened_width, opened_height);
    // Made smaller alone, the size keeps its proportions unless the least window forbids it.
    if (placement.fitted && !smaller) {
        line += placement.raised ? ", as near its proportions as the least window allows" : ", in the same proportions";
    }
    return line;
}

bool shows_windows(const char* driver, const char* requested) {
    if (driver == nullptr) return false;
    const std::string name = driver;
    const bool headless = name == "offscreen" || name == "dummy" || name == "evdev";
    return !headless || (requested != nullptr && name == requested);
}

namespace {
bool wayland_reachable() {
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    if (socket != nullptr && socket[0] == '/') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    return runtime != nullptr && runtime[0] != '\0' && std::filesystem::is_directory(runtime, error);
}

[[noreturn]] void stop_without_display() {
    std::fprintf(stderr, "There is no display to show the game's window on (DISPLAY and WAYLAND_DISPLAY are not "
                         "set, or no window system answered).\n");
    exit_error();
}
} // namespace

void* init_video() {
    if (std::getenv("SDL_VIDEODRIVER") == nullptr && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr && std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        stop_without_display();
    }
    // Before SDL opens the display: SDL puts back the handlers it found when it closes it, and a
    // destroyed window's last errors arrive then.
    platform::install_x_error_handlers();
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Wayland is reached through a socket named by an absolute WAYLAND_DISPLAY or in the runtime
    // folder. Without either SDL's probe of it can only fail, and Wayland's library says so on
    // standard error in its own words: only X11 is tried, and without it there is no display.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr && !wayland_reachable()) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) stop_without_display();
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "Failed to initialize SDL2: %s\n", SDL_GetError());
        exit_error();
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!shows_windows(driver, std::getenv("SDL_VIDEODRIVER"))) stop_without_display();
    if (verbose()) std::printf("SDL Video Driver: %s\n", driver);
    return nullptr;
}

quarn::HostWindow open_window(void*) {
    // SDL opens a centred window on the first display; a window manager may keep it off the
    // panels that the usable area leaves out.
    SDL_Rect usable{};
    const int width = g_window_width.load(), height = g_window_height.load();
    const bool given = g_window_size_given.load();
    WindowPlacement placement;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        placement = place_window(width, height, given, usable);
    } else {
        // An area of no known bounds holds any size: a given one is only raised to the least window.
        usable = {0, 0, std::numeric_limits<int>::max() / 2, std::numeric_limits<int>::max() / 2};
        placement = place_window(width, height, given, usable);
        placement.x = placement.y = SDL_WINDOWPOS_CENTERED;
    }
    SDL_Window* window = SDL_CreateWindow(program_title(), placement.x, placement.y, placement.width, placement.height,
                                          SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        std::fprintf(stderr, "Failed to create window: %s\n", SDL_GetError());
        exit_error();
    }
    g_window.store(window);
    // The UI's start on the renderer thread reads the window's size and takes its input.
    quarnui::set_game_window(window);
    paint_window(window);
    // Below it a page of the menus would be cut. Set once the window is painted: SDL makes the
    // window anew for its first surface, without the sizes set on the one it replaces.
    SDL_SetWindowMinimumSize(window, t2::min_window_width, t2::min_window_height);
    // The size the window has now, which the minimum may have raised past a display smaller still.
    if (given) {
        int opened_width = 0, opened_height = 0;
        SDL_GetWindowSize(window, &opened_width, &opened_height);
        const std::string line = window_size_line(width, height, usable, placement, opened_width, opened_height);
        if (!line.empty()) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }

    quarn::HostWindow handle;
    handle.thread_id = std::this_thread::get_id();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        handle.window = reinterpret_cast<void*>(info.info.x11.window);
    } else {
        handle.window = window;
    }
    return handle;
}

void pump_events(void*) {
    if (!pump_while_box_shown(g_window.load())) handle_events();
}

SDL_Window* game_window() { return g_window.load(); }

std::pair<int, int> game_window_size() {
    SDL_Window* window = g_window.load();
    if (window == nullptr) return {0, 0};
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    return {width, height};
}

kalvane::rsp::UcodeFunction select_rsp_microcode(const kalvane::OSTask& task) { return audio_microcode_for_task(task); }

std::unique_ptr<kalvane::renderer::RendererContext>
create_render_context(std::uint8_t* rdram, const quarn::HostWindow& window, bool developer_mode) {
    // The renderer takes the SDL window itself (the runtime's handle names the native one).
    quarn::HostWindow renderer_window = window;
    if (SDL_Window* sdl_window = g_window.load()) renderer_window.window = sdl_window;
    Lumo::setPrintDeviceDescription(verbose());
    // Presentation mode 1: skip buffering.
    auto context = quarnui::renderer::create_render_context(rdram, renderer_window, 1, developer_mode);
    // From here the swap chain draws the window; the plain background would fight it.
    if (context != nullptr && context->valid()) set_window_drawn_by_renderer(true);
    return context;
}

void poll_devices() {
    poll_inputs();
    patch_poll_mouse_motion();
}

bool read_controller(int controller, std::uint16_t* buttons, float* x, float* y) {
    const bool result = get_n64_input(controller, buttons, x, y);
    return program_replay().apply(controller, std::chrono::steady_clock::now(), game_rdram(), buttons, x, y, result);
}

std::uint64_t query_controller_info(int controller) {
    constexpr std::uint64_t connected_with_rumble_pak = 0x0000000100000001ull;
    if (controller != 0) return 0;
    if (is_single_player_mode() || is_player_slot_valid(0, false)) return connected_with_rumble_pak;
    return 0;
}

std::string make_game_thread_name(std::uint8_t* rdram, std::uint32_t thread) {
    return "[Game] " + std::to_string(quarn::load_s32(rdram, thread + 0x14)) + " (priority " +
           std::to_string(quarn::load_s32(rdram, thread + 0x04)) + ")";
}

} // namespace t2
