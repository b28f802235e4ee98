/*
 * Holds the hooks through which the input layer reaches the UI, menu settings, runtime, keyboard
 * and sensors. The setters install a table of callbacks, and the functions in seam call the
 * matching one if it is set. Without it they do nothing, return a fixed value, or go to SDL or the
 * quarn functions directly.
 */
#include "quarninput/seams.h"

#include "quarn/game_start.h"

namespace quarninput {
namespace {
// Plain globals without a lock, so install hooks before other threads start calling the seam
// functions.
UiHooks g_ui;
MenuSettings g_menu;
RuntimeHooks g_runtime;
KeyboardSource g_keyboard;
ControllerSensors g_sensors;
} // namespace

// Replaces the whole table, as the other setters do: a member left unset in the new one drops the
// earlier hook.
void set_ui_hooks(const UiHooks& hooks) { g_ui = hooks; }
void set_menu_settings(const MenuSettings& settings) { g_menu = settings; }
void set_runtime_hooks(const RuntimeHooks& hooks) { g_runtime = hooks; }
void set_keyboard_source(const KeyboardSource& source) { g_keyboard = source; }
void set_controller_sensors(const ControllerSensors& sensors) { g_sensors = sensors; }

namespace seam {

// Without a hook the event is dropped, not kept for later.
void queue_event(const SDL_Event& event) {
    if (g_ui.queue_event) g_ui.queue_event(event);
}
// An unset hook reads as false, so input is not held back when no UI is installed.
bool is_context_capturing_input() { return g_ui.is_context_capturing_input && g_ui.is_context_capturing_input(); }
bool is_mouse_input_active() { return g_ui.is_mouse_input_active && g_ui.is_mouse_input_active(); }
void drop_files(const std::list<std::filesystem::path>& paths) {
    if (g_ui.drop_files) g_ui.drop_files(paths);
}
void open_quit_game_prompt() {
    if (g_ui.open_quit_game_prompt) g_ui.open_quit_game_prompt();
}
void switch_to_mouse_input() {
    if (g_ui.switch_to_mouse_input) g_ui.switch_to_mouse_input();
}
void queue_mod_menu_update() {
    if (g_ui.queue_mod_menu_update) g_ui.queue_mod_menu_update();
}
void close_assign_players_modal() {
    if (g_ui.close_assign_players_modal) g_ui.close_assign_players_modal();
}
void mark_players_changed() {
    if (g_ui.mark_players_changed) g_ui.mark_players_changed();
}

bool has_rumble_strength_option() { return g_menu.has_rumble_strength_option && g_menu.has_rumble_strength_option(); }
// Falls back to 25.0 without a menu; the sensitivity and deadzone getters below do likewise with
// 0.0 and 5.0.
double get_rumble_strength() { return g_menu.get_rumble_strength ? g_menu.get_rumble_strength() : 25.0; }
bool has_mouse_sensitivity_option() {
    return g_menu.has_mouse_sensitivity_option && g_menu.has_mouse_sensitivity_option();
}
double get_mouse_sensitivity() { return g_menu.get_mouse_sensitivity ? g_menu.get_mouse_sensitivity() : 0.0; }
double get_joystick_deadzone() { return g_menu.get_joystick_deadzone ? g_menu.get_joystick_deadzone() : 5.0; }
void toggle_fullscreen() {
    if (g_menu.toggle_fullscreen) g_menu.toggle_fullscreen();
}

bool is_game_started() { return g_runtime.is_game_started ? g_runtime.is_game_started() : quarn::is_game_started(); }
void quit() {
    if (g_runtime.quit) {
        g_runtime.quit();
    } else {
        quarn::quit();
    }
}

// A replacement must fill in length as SDL does, with the number of keys in the returned array,
// which is indexed by scancode.
const std::uint8_t* get_keyboard_state(int* length) {
    return g_keyboard.get_state ? g_keyboard.get_state(length) : SDL_GetKeyboardState(length);
}
std::uint16_t get_mod_state() {
    return g_keyboard.get_mod_state ? g_keyboard.get_mod_state() : static_cast<std::uint16_t>(SDL_GetModState());
}

bool has_sensor(SDL_GameController* controller, SDL_SensorType type) {
    return g_sensors.has_sensor ? g_sensors.has_sensor(controller, type)
                                : SDL_GameControllerHasSensor(controller, type) == SDL_TRUE;
}
// Follows SDL's convention of 0 for success and -1 for failure, so a replacement hook should
// return the same.
int set_sensor_enabled(SDL_GameController* controller, SDL_SensorType type, SDL_bool enabled) {
    return g_sensors.set_sensor_enabled ? g_sensors.set_sensor_enabled(controller, type, enabled)
                                        : SDL_GameControllerSetSensorEnabled(controller, type, enabled);
}

} // namespace seam
} // namespace quarninput
