#pragma once
// What the input layer's tests share: SDL with the dummy video driver and the game-controller
// subsystem, virtual controllers, recording fakes of the UI and menu calls, a scripted keyboard,
// and a fixture that puts every table of the layer back to its start state around each test.

#include "quarninput/controller_state.h"
#include "quarninput/event_pump.h"
#include "quarninput/profiles.h"
#include "quarninput/profiles_file.h"
#include "quarninput/scanning.h"
#include "quarninput/seams.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace input_test {

// SDL set up once for the test program.
void ensure_sdl();

// What the fakes saw and what they answer.
struct Recorder {
    std::vector<SDL_Event> queued;
    std::vector<std::list<std::filesystem::path>> drops;
    int quit_prompts = 0;
    int mouse_switches = 0;
    int mod_menu_updates = 0;
    int modal_closes = 0;
    int players_changed_marks = 0;
    int fullscreen_toggles = 0;
    int quits = 0;
    bool ui_captures = false;
    bool game_started = false;
    bool has_rumble_option = true;
    double rumble_strength = 100;
    bool has_mouse_option = true;
    double mouse_sensitivity = 100;
    double deadzone = 5;
    // The scripted keyboard.
    std::array<std::uint8_t, SDL_NUM_SCANCODES> keys{};
    std::uint16_t mods = 0;
    // The scripted sensor answer and what was enabled.
    bool has_gyro_and_accel = false;
    std::vector<SDL_SensorType> sensors_enabled;
};

Recorder& recorder();

// A virtual game controller: 21 buttons and 6 axes, so SDL gives it a controller mapping.
class VirtualController {
public:
    VirtualController(std::uint16_t vendor, std::uint16_t product, const char* name = "Test Pad");
    ~VirtualController();
    VirtualController(const VirtualController&) = delete;
    VirtualController& operator=(const VirtualController&) = delete;

    // Opens and registers it through the pump's device-added event.
    void connect();
    void set_button(int button, bool down);
    void set_axis(int axis, std::int16_t value);
    SDL_GameController* controller() const { return controller_; }
    SDL_JoystickID instance_id() const;

    // Motor values the rumble callback saw, and whether it refuses.
    std::vector<std::uint16_t> rumble_high;
    bool refuse_rumble = false;

private:
    static int on_rumble(void* userdata, Uint16 low, Uint16 high);
    int device_index_ = -1;
    SDL_JoystickID virtual_id_ = -1;
    SDL_GameController* controller_ = nullptr;
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads no file: the single-player profiles with their defaults, single-player mode on.
    void start_single_player();
    void press_key(int scancode, bool down = true) { recorder().keys[scancode] = down ? 1 : 0; }
    static SDL_Event key_event(int scancode, std::uint16_t mods = 0, bool repeat = false);
    static SDL_Event button_event(SDL_JoystickID which, int button, bool down = true);
    static SDL_Event axis_event(SDL_JoystickID which, int axis, std::int16_t value);
    std::filesystem::path temp_dir() const { return temp_dir_; }

private:
    std::filesystem::path temp_dir_;
};

} // namespace input_test
