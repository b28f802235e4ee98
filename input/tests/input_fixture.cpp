/*
 * Supplies the surroundings in which the input layer is tested: virtual SDL pads, fake hooks and a
 * clean state per test. The hooks read their answers from one global recorder and write what they
 * were told into it, so a test sets fields beforehand and inspects them afterwards. A virtual pad
 * is attached on construction but reaches the input layer only through connect, which sends the
 * same device event SDL would. SetUp resets the layer and installs the hooks; TearDown resets it
 * again and removes the test's temporary directory.
 */
#include "input_fixture.h"

#include "virtual_pad.h"

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace input_test {
namespace {

// Global because the fakes are plain functions that get no user data; the tests reach it through
// recorder().
Recorder g_recorder;

void fake_queue_event(const SDL_Event& e) { g_recorder.queued.push_back(e); }
bool fake_capturing() { return g_recorder.ui_captures; }
bool fake_mouse_active() { return true; }
void fake_drop(const std::list<std::filesystem::path>& paths) { g_recorder.drops.push_back(paths); }
void fake_quit_prompt() { ++g_recorder.quit_prompts; }
void fake_switch_mouse() { ++g_recorder.mouse_switches; }
void fake_mod_menu() { ++g_recorder.mod_menu_updates; }
void fake_close_modal() { ++g_recorder.modal_closes; }
void fake_mark_players() { ++g_recorder.players_changed_marks; }
bool fake_has_rumble() { return g_recorder.has_rumble_option; }
double fake_rumble() { return g_recorder.rumble_strength; }
bool fake_has_mouse() { return g_recorder.has_mouse_option; }
double fake_mouse() { return g_recorder.mouse_sensitivity; }
double fake_deadzone() { return g_recorder.deadzone; }
void fake_fullscreen() { ++g_recorder.fullscreen_toggles; }
bool fake_game_started() { return g_recorder.game_started; }
void fake_quit() { ++g_recorder.quits; }
// Takes the place of SDL_GetKeyboardState: the caller gets a pointer into the recorder and not a
// copy, and the reported length requires keys to hold SDL_NUM_SCANCODES entries.
const std::uint8_t* fake_keys(int* length) {
    *length = SDL_NUM_SCANCODES;
    return g_recorder.keys.data();
}
std::uint16_t fake_mods() { return g_recorder.mods; }
bool fake_has_sensor(SDL_GameController*, SDL_SensorType) { return g_recorder.has_gyro_and_accel; }
// Returns 0, SDL's code for success, after noting the sensor; the order of the calls is kept for
// the tests.
int fake_enable_sensor(SDL_GameController*, SDL_SensorType type, SDL_bool) {
    g_recorder.sensors_enabled.push_back(type);
    return 0;
}

} // namespace

Recorder& recorder() { return g_recorder; }

void ensure_sdl() { init_sdl_for_pads(); }

// The object's own address is handed to SDL for the rumble callback, so it must not move while the
// pad is attached. The instance id is saved because device indexes shift when other pads come and
// go.
VirtualController::VirtualController(std::uint16_t vendor, std::uint16_t product, const char* name) {
    ensure_sdl();
    device_index_ = attach_virtual_pad(vendor, product, name, this, on_rumble);
    if (device_index_ < 0) throw std::runtime_error(std::string("attach: ") + SDL_GetError());
    virtual_id_ = SDL_JoystickGetDeviceInstanceID(device_index_);
}

// The layer must forget the pad before the handle is closed, or it would keep a dangling pointer.
// A pad that was never connected has no handle and is just detached. Detaching needs the current
// device index, found again through the instance id.
VirtualController::~VirtualController() {
    if (controller_) {
        quarninput::remove_controller(instance_id());
        SDL_GameControllerClose(controller_);
    }
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == virtual_id_) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
}

// An added event carries a device index, so the current one is looked up first. The layer opens
// the pad, and the handle it registered is fetched back and later closed by the destructor. Throws
// when no registration took place.
void VirtualController::connect() {
    SDL_Event e{};
    e.type = SDL_CONTROLLERDEVICEADDED;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == virtual_id_) e.cdevice.which = i;
    }
    quarninput::handle_event(e);
    controller_ = quarninput::find_controller_by_instance_id(virtual_id_);
    if (!controller_) throw std::runtime_error("virtual controller did not register");
}

SDL_JoystickID VirtualController::instance_id() const { return virtual_id_; }

// Needs connect first, for the handle. SDL holds a virtual value back until its next update, and
// the layer reads its own snapshot, so both have to be refreshed in this order. The controller
// button number is used as the raw joystick button, which relies on a one-to-one mapping.
void VirtualController::set_button(int button, bool down) {
    SDL_JoystickSetVirtualButton(SDL_GameControllerGetJoystick(controller_), button, down ? 1 : 0);
    SDL_GameControllerUpdate();
    quarninput::refresh_controller_snapshots();
}

void VirtualController::set_axis(int axis, std::int16_t value) {
    SDL_JoystickSetVirtualAxis(SDL_GameControllerGetJoystick(controller_), axis, value);
    SDL_GameControllerUpdate();
    quarninput::refresh_controller_snapshots();
}

// Notes the value before refusing, so tests can count attempts as well as successes. -1 makes SDL
// report the rumble call as failed. The low-frequency motor's value is ignored.
int VirtualController::on_rumble(void* userdata, Uint16, Uint16 high) {
    auto* self = static_cast<VirtualController*>(userdata);
    self->rumble_high.push_back(high);
    return self->refuse_rumble ? -1 : 0;
}

void InputTest::SetUp() {
    ensure_sdl();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // A fresh recorder brings back the default settings, so a deadzone or capture flag set by one
    // test does not reach the next.
    g_recorder = Recorder{};
    quarninput::reset_input_tables();
    quarninput::reset_controller_state();
    quarninput::reset_event_pump();
    quarninput::cancel_scanning_input();
    // Comes after the cancel, since ending a scan can itself leave the just-ended mark set.
    quarninput::clear_scan_just_ended();
    // The hooks are matched by position. Several share the signature void(), so swapping two of
    // them would still compile and count the wrong thing.
    quarninput::set_ui_hooks({fake_queue_event, fake_capturing, fake_mouse_active, fake_drop, fake_quit_prompt,
                              fake_switch_mouse, fake_mod_menu, fake_close_modal, fake_mark_players});
    quarninput::set_menu_settings(
        {fake_has_rumble, fake_rumble, fake_has_mouse, fake_mouse, fake_deadzone, fake_fullscreen});
    quarninput::set_runtime_hooks({fake_game_started, fake_quit});
    quarninput::set_keyboard_source({fake_keys, fake_mods});
    quarninput::set_controller_sensors({fake_has_sensor, fake_enable_sensor});
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test's full name keep test processes running in parallel out of each
    // other's files. Leftovers under the same name are deleted before use.
    temp_dir_ = std::filesystem::temp_directory_path() /
                ("quarninput_" + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(temp_dir_);
    std::filesystem::create_directories(temp_dir_);
}

// Pads declared in a test body are already destroyed at this point. The flush discards the device
// events their detaching may have put in SDL's queue.
void InputTest::TearDown() {
    quarninput::reset_controller_state();
    quarninput::reset_input_tables();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    std::filesystem::remove_all(temp_dir_);
}

void InputTest::start_single_player() {
    quarninput::set_single_player_mode(true);
    quarninput::create_default_single_player_profiles();
}

// Builds a key press only, and fills in the scancode but not the key symbol, which stays 0.
SDL_Event InputTest::key_event(int scancode, std::uint16_t mods, bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.keysym.mod = mods;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// The event type alone tells press from release; the state field stays 0 in both cases.
SDL_Event InputTest::button_event(SDL_JoystickID which, int button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = which;
    e.cbutton.button = static_cast<Uint8>(button);
    return e;
}

SDL_Event InputTest::axis_event(SDL_JoystickID which, int axis, std::int16_t value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = value;
    return e;
}

} // namespace input_test
