#pragma once
// What the input layer calls above and beside itself. The UI core, the frontend menus and the
// program register these at start-up; until they do, each call falls back to the default named
// beside it, so the layer runs (and its tests run) without any UI.
//
// Every group is set once on the main thread before the game's threads start, or in tests.

#include <SDL2/SDL.h>

#include <cstdint>
#include <filesystem>
#include <list>

namespace quarninput {

// The UI core and its input routing. Defaults: events dropped, nothing captures input.
struct UiHooks {
    void (*queue_event)(const SDL_Event& event) = nullptr;
    bool (*is_context_capturing_input)() = nullptr;
    bool (*is_mouse_input_active)() = nullptr;
    void (*drop_files)(const std::list<std::filesystem::path>& paths) = nullptr;
    void (*open_quit_game_prompt)() = nullptr;
    void (*switch_to_mouse_input)() = nullptr;
    void (*queue_mod_menu_update)() = nullptr;
    // The assign-players modal and the controls page of the frontend.
    void (*close_assign_players_modal)() = nullptr;
    void (*mark_players_changed)() = nullptr; // skipped when the controls page does not exist
};

// The general and graphics settings of the frontend menus. A getter left null reads as the
// option's default (rumble 25, mouse sensitivity 0, deadzone 5); a null has_* query reads false.
struct MenuSettings {
    bool (*has_rumble_strength_option)() = nullptr;
    double (*get_rumble_strength)() = nullptr;
    bool (*has_mouse_sensitivity_option)() = nullptr;
    double (*get_mouse_sensitivity)() = nullptr;
    double (*get_joystick_deadzone)() = nullptr;
    void (*toggle_fullscreen)() = nullptr;
};

// The runtime's game status. Defaults: quarn::is_game_started and quarn::quit.
struct RuntimeHooks {
    bool (*is_game_started)() = nullptr;
    void (*quit)() = nullptr;
};

// Where the keyboard snapshot comes from. Default: SDL_GetKeyboardState and SDL_GetModState.
struct KeyboardSource {
    const std::uint8_t* (*get_state)(int* length) = nullptr;
    std::uint16_t (*get_mod_state)() = nullptr;
};

// What the layer asks of an opened controller beyond its buttons and axes. Defaults: SDL's
// SDL_GameControllerHasSensor and SDL_GameControllerSetSensorEnabled.
struct ControllerSensors {
    bool (*has_sensor)(SDL_GameController* controller, SDL_SensorType type) = nullptr;
    int (*set_sensor_enabled)(SDL_GameController* controller, SDL_SensorType type, SDL_bool enabled) = nullptr;
};

void set_ui_hooks(const UiHooks& hooks);
void set_menu_settings(const MenuSettings& settings);
void set_runtime_hooks(const RuntimeHooks& hooks);
void set_keyboard_source(const KeyboardSource& source);
void set_controller_sensors(const ControllerSensors& sensors);

// Calls through the groups with their defaults.
namespace seam {
void queue_event(const SDL_Event& event);
bool is_context_capturing_input();
bool is_mouse_input_active();
void drop_files(const std::list<std::filesystem::path>& paths);
void open_quit_game_prompt();
void switch_to_mouse_input();
void queue_mod_menu_update();
void close_assign_players_modal();
void mark_players_changed();

bool has_rumble_strength_option();
double get_rumble_strength();
bool has_mouse_sensitivity_option();
double get_mouse_sensitivity();
double get_joystick_deadzone();
void toggle_fullscreen();

bool is_game_started();
void quit();

const std::uint8_t* get_keyboard_state(int* length);
std::uint16_t get_mod_state();

bool has_sensor(SDL_GameController* controller, SDL_SensorType type);
int set_sensor_enabled(SDL_GameController* controller, SDL_SensorType type, SDL_bool enabled);
} // namespace seam

} // namespace quarninput
