/*
 * Gives the program's callbacks simple answers: a window filled with one colour, a controller 0 at
 * rest, no mouse motion and a fixed volume. Rumble requests are only stored for rumble_state to
 * read back. handle_events empties SDL's queue, passes a quit on to the runtime and repaints
 * windows that were exposed or resized. The rumble and single-player flags are atomic, so
 * different threads may set and read them.
 */
#include "standins.h"

#include "quarn/game_start.h"

#include "kalvane/error_handling.h"
#include "platform/message_box.h"
#include "platform/paths.h"

#include <SDL.h>

#include <array>
#include <atomic>
#include <cstdio>

namespace t2 {

void exit_error() { kalvane::error_exit("src\\main\\main", 73, "exit_error", 1); }

std::filesystem::path app_folder_path() {
    const auto executable = platform::executable_path();
    return platform::app_data_folder(program_id, executable ? executable->parent_path() : std::filesystem::path{});
}

std::filesystem::path program_path() {
    if (const auto executable = platform::executable_path()) return executable->parent_path();
    std::error_code error;
    return std::filesystem::current_path(error);
}

void message_box(const std::string& text) {
    std::printf("[ERROR] %s\n", text.c_str());
    // Flushed first, so the text is out before a box that may hold the thread until it is closed.
    std::fflush(stdout);
    platform::show_error_message_box(program_name, text);
}

double main_volume() { return 100.0; }

namespace {
std::atomic<bool> g_single_player{false};
std::array<std::atomic<bool>, 4> g_rumble{};
} // namespace

void paint_window(SDL_Window* window) {
    // SDL gives a null window for an id whose window is gone; nothing is painted then.
    SDL_Surface* surface = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
    if (surface == nullptr) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x20, 0x24, 0x2C));
    // The fill changes only the surface in memory; this call copies it to the window.
    SDL_UpdateWindowSurface(window);
}

void handle_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) quarn::quit();
        if (event.type == SDL_WINDOWEVENT &&
            (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
            paint_window(SDL_GetWindowFromID(event.window.windowID));
        }
    }
}

void poll_inputs() {}

bool get_n64_input(int controller, std::uint16_t* buttons, float* x, float* y) {
    // For the other controllers the outputs are left unwritten, so a caller must look at the
    // result first.
    if (controller != 0) return false;
    *buttons = 0;
    *x = 0;
    *y = 0;
    return true;
}

std::pair<float, float> get_mouse_deltas() { return {0.0f, 0.0f}; }

// An index outside 0 to 3 is ignored here and reads as off in rumble_state.
void set_rumble(int controller, bool on) {
    if (controller >= 0 && controller < static_cast<int>(g_rumble.size())) g_rumble[controller].store(on);
}

bool rumble_state(int controller) {
    return controller >= 0 && controller < static_cast<int>(g_rumble.size()) && g_rumble[controller].load();
}

void update_rumble() {}

bool is_single_player_mode() { return g_single_player.load(); }
void set_single_player_mode(bool on) { g_single_player.store(on); }

// No player list exists before the input layer: no slot is valid.
bool is_player_slot_valid(int, bool) { return false; }

} // namespace t2
