#include "input_hooks.h"

#include "quarn/game_start.h"

#include "quarninput/controller_state.h"
#include "quarninput/event_pump.h"
#include "quarninput/profiles.h"
#include "quarninput/profiles_file.h"
#include "quarninput/seams.h"

#include "quarnui/drop_files.h"
#include "quarnui/input_routing.h"
#include "quarnui/launcher_menu.h"
#include "quarnui/menu_input_hooks.h"
#include "quarnui/program_config.h"
#include "quarnui/ui_state.h"

#include "kalvane/vi.h"

#include <SDL.h>

#include <atomic>
#include <list>

namespace t2 {

namespace {
std::atomic<bool> g_window_drawn_by_renderer{false};
} // namespace

void set_window_drawn_by_renderer(bool drawn) { g_window_drawn_by_renderer.store(drawn); }

void paint_window(SDL_Window* window) {
    if (g_window_drawn_by_renderer.load()) return;
    SDL_Surface* surface = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
    if (surface == nullptr) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x20, 0x24, 0x2C));
    SDL_UpdateWindowSurface(window);
}

namespace {
// The events the input layer hands to the UI go to its queue; a window that is exposed, resized,
// shown or hidden also tells the renderer whether and when to draw. Until the renderer's swap
// chain owns the window, an exposed or resized window is painted here. The screen is drawn only
// when it changes or the window asks for it: hidden or minimised, nothing is presented.
void ui_event(const SDL_Event& event) {
    quarnui::queue_event(event);
    if (event.type != SDL_WINDOWEVENT) return;
    switch (event.window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        paint_window(SDL_GetWindowFromID(event.window.windowID));
        kalvane::request_screen_redraw();
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        kalvane::set_screen_shown(true);
        kalvane::request_screen_redraw();
        break;
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED: kalvane::set_screen_shown(false); break;
    default: break;
    }
}
// A cartridge image dropped on the launcher is chosen as the game's image; a drop holding a mod
// file goes to the mod installer; any other is refused where it fell.
void drop_on_window(const std::list<std::filesystem::path>& paths) {
    if (paths.size() == 1 && quarnui::drop_rom_file(paths.front())) return;
    if (quarnui::refuse_dropped_files(paths)) return;
    quarnui::drop_files(paths);
}
} // namespace

void start_input(const std::filesystem::path&) {
    quarninput::UiHooks hooks;
    quarnui::fill_input_layer_hooks(hooks);
    quarnui::fill_menu_input_hooks(hooks);
    hooks.queue_event = &ui_event;
    hooks.drop_files = &drop_on_window;
    // Asked only while a game runs; before it the close button quits at once.
    hooks.open_quit_game_prompt = &quarnui::open_quit_game_prompt;
    quarninput::set_ui_hooks(hooks);
    quarninput::set_single_player_mode(true);
}

void handle_events() { quarninput::handle_events(); }

void poll_inputs() { quarninput::poll_inputs(); }

bool get_n64_input(int controller, std::uint16_t* buttons, float* x, float* y) {
    return quarninput::get_n64_input(controller, buttons, x, y);
}

std::pair<float, float> get_mouse_deltas() {
    std::pair<float, float> deltas{0.0f, 0.0f};
    quarninput::get_mouse_deltas(&deltas.first, &deltas.second);
    return deltas;
}

void set_rumble(int controller, bool on) { quarninput::set_rumble(controller, on); }

void update_rumble() { quarninput::update_rumble(); }

bool is_single_player_mode() { return quarninput::is_single_player_mode(); }
void set_single_player_mode(bool on) { quarninput::set_single_player_mode(on); }

bool is_player_slot_valid(int slot, bool temporary) { return quarninput::is_player_slot_valid(slot, temporary); }

} // namespace t2
