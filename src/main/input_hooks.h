#pragma once
// The program's connection to the input layer: the hooks it hands the input layer (the UI's event
// queue, dropped files, the quit prompt), the calls the runtime's input callbacks make through it,
// and the plain paint of the window until the renderer draws into it.

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <utility>

namespace t2 {

// Input, through the input layer: its event pump on the main thread (a quit request ends the
// program), the controller state, mouse motion, rumble and player slots. `start_input` hands the
// input layer the UI's hooks: the events go to the UI's queue (and, until the renderer draws the
// window, an exposed or resized window is painted), a dropped cartridge image to the launcher and
// other dropped files to the mod installer. The controller profiles are read with the settings
// pages ("controls.json", create_config_tabs).
void start_input(const std::filesystem::path& config_folder);
void handle_events();
// Until the renderer draws into it: fills the window with the launcher's plain background (on the
// main thread, when it is opened and whenever it is exposed or resized). Once the renderer's swap
// chain owns the window, painting stops.
void paint_window(SDL_Window* window);
void set_window_drawn_by_renderer(bool drawn);
void poll_inputs();
bool get_n64_input(int controller, std::uint16_t* buttons, float* x, float* y);
std::pair<float, float> get_mouse_deltas();
void set_rumble(int controller, bool on);
void update_rumble();
bool is_single_player_mode();
void set_single_player_mode(bool on);
bool is_player_slot_valid(int slot, bool temporary);

} // namespace t2
