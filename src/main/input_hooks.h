#pragma once
// The program's names, its connection to the input layer, and the small stand-ins for the
// services of the frontend that are not built yet. Each does the least the program needs of it:
// the program comes up, pumps its window and never stops for want of one of them.

#include "kalvane/renderer_context.h"

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace t2 {

inline constexpr const char* program_name = "Tovrin 2: Quarniled";
inline constexpr const char* program_id = "Tovrin2Quarniled";
// The id of the variant that accepts only the tests' synthetic cartridge image: a data folder of
// its own, so that nothing it stores or moves aside touches the program's.
inline constexpr const char* test_image_program_id = "Tovrin2QuarniledTestImage";
inline constexpr const char* version_text = "0.1.23";

// The port's own fatal stop, with status 1, once the reason was printed. Only when verbose does it
// print its source location ("src\main\main", line 73, function exit_error).
[[noreturn]] void exit_error();

// "--verbose": device details, driver errors and source locations are printed too.
void set_verbose(bool on);
bool verbose();

// The id the data folder is named by: program_id, unless the program chose another one first
// thing (before anything names the folder).
void use_program_id(const char* id);
const char* current_program_id();

// The application data folder: the executable's folder when "portable.txt" lies beside the
// executable, else the per-user data folder of the XDG rules joined with the current program id.
std::filesystem::path app_folder_path();
// The folder of the program's own files (the controller mapping database beside it): the
// executable's folder, else the working folder.
std::filesystem::path program_path();

// The error message box (titled with the program name), after "[ERROR] %s\n" on standard output;
// the runtime's error callback.
void message_box(const std::string& text);

// The sound page's main volume in percent: 100 until the sound page exists.
double main_volume();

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
