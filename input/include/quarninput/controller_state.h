#pragma once
// The console controller state the game reads, built from the keyboard, the mouse and the open
// game controllers through the players' profiles; rumble; the device table the event pump fills.
//
// The game's controller thread calls poll_inputs, then get_n64_input per channel, and set_rumble;
// the video thread calls update_rumble once per retrace; the main thread's event pump changes
// the device table, refreshes the controllers' button and axis snapshots and adds mouse and aim
// motion. Lock order: device lock before motion lock.

#include "quarninput/game_inputs.h"
#include "quarninput/gyro.h"

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>

namespace kalvane {
struct InputCallbacks;
}

namespace quarninput {

struct ControllerState {
    SDL_GameController* controller = nullptr; // null in an entry made only by a lookup
    Vec3 accel{};
    GyroMotion motion;
    std::uint32_t last_sensor_time = 0;
    std::array<float, 2> aim_snapshot{};
    std::array<float, 2> aim_accumulator{};
    bool rumble_failed = false;
    // SDL's state of the controller's buttons (bit per SDL button) and axes, as the last
    // refresh_controller_snapshots read it.
    std::uint32_t buttons = 0;
    std::array<std::int16_t, SDL_CONTROLLER_AXIS_MAX> axes{};
};

// Console button bits.
namespace n64_button {
inline constexpr std::uint16_t a = 0x8000, b = 0x4000, z = 0x2000, start = 0x1000;
inline constexpr std::uint16_t d_up = 0x0800, d_down = 0x0400, d_left = 0x0200, d_right = 0x0100;
inline constexpr std::uint16_t l = 0x0020, r = 0x0010;
inline constexpr std::uint16_t c_up = 0x0008, c_down = 0x0004, c_left = 0x0002, c_right = 0x0001;
} // namespace n64_button

void poll_inputs();
// Always true; a menu that captures input reads as nothing held.
bool get_n64_input(int controller, std::uint16_t* buttons, float* x, float* y);
void set_rumble(int controller, bool on);
void update_rumble();
void get_mouse_deltas(float* x, float* y);

bool get_controller_button(int player, int button);
float get_controller_axis(int player, int axis_id);
float get_analog_value(int player, const std::array<InputField, 2>& bindings);
bool get_digital_value(int player, const std::array<InputField, 2>& bindings);
void get_n64_buttons(std::uint16_t* buttons, int player, int profile);
void apply_joystick_deadzone(float x, float y, float* out_x, float* out_y);
bool is_ui_capturing_input();

// Reads SDL's button and axis state of every registered controller into its entry. SDL changes
// that state only while the main thread pumps its events, so the pump calls this at the end of
// each pass; the controller thread's reads then touch memory only.
void refresh_controller_snapshots();

void add_controller(SDL_GameController* controller);
void remove_controller(SDL_JoystickID instance_id);
SDL_GameController* find_controller_by_instance_id(SDL_JoystickID instance_id);
// The entry, created when absent; the reference stays valid on the main thread, which alone
// erases entries.
ControllerState& get_controller_state(SDL_JoystickID instance_id);
void add_controller_aim_delta(SDL_JoystickID instance_id, float dx, float dy);
void add_mouse_delta(float dx, float dy);

// The aim snapshot of a controller (zero without an entry), and its rumble level per player.
std::array<float, 2> get_controller_aim_snapshot(SDL_JoystickID instance_id);
float get_rumble_level(int player);

// What the OS layer's controller entry points reach: standard controllers with a rumble pak on
// every channel the game asks about.
std::uint64_t get_controller_info(int channel);
// The OS layer's input group filled with this layer's functions: poll_devices = poll_inputs,
// read_controller = get_n64_input, set_rumble_state = set_rumble, query_controller_info =
// get_controller_info. The program may wrap poll_devices (its mouse camera reads
// get_mouse_deltas after the poll).
kalvane::InputCallbacks make_kalvane_input_callbacks();

// Closes every registered controller and empties the device table, the mouse motion and rumble
// (for tests and shutdown; no other thread may read meanwhile).
void reset_controller_state();

} // namespace quarninput
