/*
 * Drains SDL's event queue and routes each event to binding capture, to the UI queue or to the
 * mouse and controller state. handle_events takes events one at a time and handle_event switches
 * on their type; the press handlers consult the scanning state first, because a press made during
 * a scan becomes a binding instead of UI input. When the loop ends, the controller snapshots are
 * refreshed and only then is the just-ended scan flag cleared, so the rest of the batch that
 * finished a scan stays out of the UI. A quit sets a stop flag that outlives the call: each later
 * call drops at most one event, until reset_event_pump.
 */
#include "quarninput/event_pump.h"

#include "quarninput/controller_state.h"
#include "quarninput/gyro.h"
#include "quarninput/profiles.h"
#include "quarninput/scanning.h"
#include "quarninput/seams.h"

#include "platform/display_connection.h"

#include <cstdio>
#include <list>
#include <string_view>

namespace quarninput {
namespace {

// Main-thread state of the pump.
bool g_stop = false;
// Set by a window close event and consumed by the next SDL_QUIT, which is how a quit from the
// close button is told apart from another quit.
bool g_close_button = false;
// Latch that keeps the mod menu update to one per reset, on the first drain that finds the game
// started.
bool g_first_start = false;
// Paths gathered between SDL_DROPBEGIN and SDL_DROPCOMPLETE. They stay here after delivery until
// the next drop begins or the pump is reset.
std::list<std::filesystem::path> g_dropped;

constexpr std::uint16_t alt_mask = KMOD_LALT | KMOD_RALT;

// Inputs whose bindings take neither the D-pad nor an axis: the menus need them on buttons.
bool is_button_only_input(int input) {
    return input == static_cast<int>(GameInput::TOGGLE_MENU) || input == static_cast<int>(GameInput::ACCEPT_MENU) ||
           input == static_cast<int>(GameInput::APPLY_MENU);
}

// The range test relies on SDL numbering the four D-pad buttons consecutively, 11 to 14.
bool is_dpad_button(int button) {
    return button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
}

// Relative mode needs a non-zero sensitivity, a UI that is not capturing input and a started game.
// The cursor is hidden throughout relative mode, and otherwise shown only while the mouse is the
// active input.
void update_mouse_mode() {
    bool relative = false;
    if (seam::has_mouse_sensitivity_option() && seam::get_mouse_sensitivity() != 0.0 && !is_ui_capturing_input()) {
        relative = seam::is_game_started();
    }
    SDL_ShowCursor(!relative && seam::is_mouse_input_active() ? SDL_ENABLE : SDL_DISABLE);
    SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
}

void handle_key_down(const SDL_Event& event) {
    const int scancode = event.key.keysym.scancode;
    const std::uint16_t mods = event.key.keysym.mod;
    // Key repeats pass only while the UI captures input. Elsewhere a held key counts once, so
    // holding F11 does not keep toggling fullscreen.
    if (!is_ui_capturing_input() && event.key.repeat) return;
    const bool alt_enter = is_alt_enter(scancode, mods);
    if (scancode == SDL_SCANCODE_F11 || alt_enter) seam::toggle_fullscreen();
    // During a scan no key reaches the UI. Escape cancels whichever device is being scanned and so
    // cannot be bound here; another key finishes the scan only if the keyboard is the scanned
    // device.
    if (is_scanning_input()) {
        if (scancode == SDL_SCANCODE_ESCAPE) {
            cancel_scanning_input();
        } else if (get_scanning_device() == static_cast<int>(InputDevice::Keyboard)) {
            finish_scanning_input({static_cast<std::uint32_t>(InputType::Keyboard), scancode});
        }
        return;
    }
    // Alt+Enter stops here so that its Enter does not also act on the UI. F11 is still forwarded.
    if (!alt_enter) forward_event_to_ui(event);
}

void handle_axis_motion(const SDL_Event& event) {
    // Motion from a controller other than the scanned one takes this path too, but
    // forward_event_to_ui drops it while the scan runs.
    if (!is_scanning_input() || !is_scanning_controller(event.caxis.which)) {
        forward_event_to_ui(event);
        return;
    }
    if (is_button_only_input(get_scanning_input())) return;
    // Scales SDL's -32768..32767 to -1.0 up to just under 1.0. A push must pass half travel: 16384
    // gives exactly 0.5 and is ignored, 16385 is accepted.
    const float v = static_cast<float>(event.caxis.value) * (1.0f / 32768.0f);
    // Ids start at 1 so that the sign can carry the direction: axis 0 pushed negative becomes -1,
    // where an id of 0 would lose it.
    const int id = event.caxis.axis + 1;
    if (v > 0.5f || v < -0.5f) {
        SDL_Event held{};
        held.type = SDL_USEREVENT;
        held.user.code = event.caxis.axis;
        // Queued directly, since forward_event_to_ui would drop it: the scan is still running at
        // this point.
        seam::queue_event(held);
        finish_scanning_input({static_cast<std::uint32_t>(InputType::ControllerAxis), v > 0.5f ? id : -id});
    }
}

void handle_button_down(const SDL_Event& event) {
    if (!is_scanning_input() || !is_scanning_controller(event.cbutton.which)) {
        forward_event_to_ui(event);
        return;
    }
    const int button = event.cbutton.button;
    // Tested before the binding is made, so the cancel button is not captured as one.
    if (is_scan_cancel_button(get_scanning_player(), button)) {
        cancel_scanning_input();
        return;
    }
    // Returning without finishing leaves the scan running, and the player can press another
    // button.
    if (is_button_only_input(get_scanning_input()) && is_dpad_button(button)) return;
    finish_scanning_input({static_cast<std::uint32_t>(InputType::ControllerButton), button});
}

void handle_device_added(const SDL_Event& event) {
    // For an added device SDL gives a device index here; the removal, axis and button events carry
    // an instance ID.
    SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which);
    std::printf("Controller added: %d\n", event.cdevice.which);
    if (!controller) return;
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    const char* path = SDL_JoystickPath(joystick);
    std::printf("  Instance ID: %d\n", SDL_JoystickInstanceID(joystick));
    std::printf("  Path: %s\n", path ? path : "");
    add_controller(controller);
    // Both sensors are required because each gyro sample is processed together with the latest
    // accelerometer reading.
    if (seam::has_sensor(controller, SDL_SENSOR_GYRO) && seam::has_sensor(controller, SDL_SENSOR_ACCEL)) {
        seam::set_sensor_enabled(controller, SDL_SENSOR_GYRO, SDL_TRUE);
        seam::set_sensor_enabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE);
    }
    controller_arrived(controller);
}

} // namespace

// Either Alt key is enough, and other modifiers held with it do not matter.
bool is_alt_enter(int scancode, std::uint16_t modifiers) {
    return scancode == SDL_SCANCODE_RETURN && (modifiers & alt_mask) != 0;
}

bool is_capturing_input() { return is_assignment_capturing_input() || is_scanning_input(); }

// Also drops events after a scan has ended, until handle_events clears that flag at the end of the
// drain. Callers that must get through use seam::queue_event directly.
void forward_event_to_ui(const SDL_Event& event) {
    if (is_capturing_input() || scan_just_ended()) return;
    seam::queue_event(event);
}

std::filesystem::path dropped_file_path(const char* utf8_name) {
    if (!utf8_name) return {};
#ifdef _WIN32
    // Going through u8string marks the bytes as UTF-8; a plain narrow string would be read in the
    // system code page on Windows.
    const std::string_view name(utf8_name);
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
    // Paths on Linux are bytes; a dropped name passes through unchanged.
    return std::filesystem::path(utf8_name);
#endif
}

bool handle_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: {
        const bool close_button = g_close_button;
        g_close_button = false;
        // Only a close-button quit during a started game asks first. Any other quit returns true,
        // which stops the pump and skips handle_assignment_event.
        if (seam::is_game_started() && close_button) {
            seam::open_quit_game_prompt();
            seam::switch_to_mouse_input();
        } else {
            seam::quit();
            return true;
        }
        break;
    }
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) g_close_button = true;
        forward_event_to_ui(event);
        break;
    case SDL_KEYDOWN: handle_key_down(event); break;
    case SDL_MOUSEMOTION:
        if (!is_ui_capturing_input()) {
            add_mouse_delta(static_cast<float>(event.motion.xrel), static_cast<float>(event.motion.yrel));
        }
        forward_event_to_ui(event);
        break;
    case SDL_CONTROLLERAXISMOTION: handle_axis_motion(event); break;
    case SDL_CONTROLLERBUTTONDOWN: handle_button_down(event); break;
    // Releases bypass the capture filter, so the UI sees one even if a scan began after the press.
    case SDL_CONTROLLERBUTTONUP: seam::queue_event(event); break;
    case SDL_CONTROLLERDEVICEADDED: handle_device_added(event); break;
    case SDL_CONTROLLERDEVICEREMOVED:
        std::printf("Controller removed: %d\n", event.cdevice.which);
        remove_controller(event.cdevice.which);
        break;
    case SDL_CONTROLLERSENSORUPDATE: handle_sensor_event(event.csensor); break;
    case SDL_DROPBEGIN: g_dropped.clear(); break;
    case SDL_DROPFILE:
        if (event.drop.file) g_dropped.push_back(dropped_file_path(event.drop.file));
        // SDL hands over ownership of the name. The path has its own copy by now, and SDL_free
        // accepts null.
        SDL_free(event.drop.file);
        break;
    case SDL_DROPCOMPLETE: seam::drop_files(g_dropped); break;
    default: forward_event_to_ui(event); break;
    }
    handle_assignment_event(event);
    return false;
}

namespace {

// The next queued event. Once the display's connection broke, SDL's queue is read without pumping
// the display (the quit that the loss posted is still in it), and nothing touches the cursor.
bool next_event(SDL_Event& event) {
    if (!platform::display_connection_broken()) return SDL_PollEvent(&event) != 0;
    return SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
}

} // namespace

void handle_events() {
    SDL_Event event;
    while (next_event(event)) {
        if (g_stop) {
            // The event just taken is dropped; SDL's dropped-file names are still released.
            if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
            break;
        }
        g_stop = handle_event(event);
        // The break may have been noticed while this event was taken.
        if (!platform::display_connection_broken()) update_mouse_mode();
    }
    refresh_controller_snapshots();
    clear_scan_just_ended();
    if (!g_first_start && seam::is_game_started()) {
        g_first_start = true;
        seam::queue_mod_menu_update();
    }
}

void reset_event_pump() {
    g_stop = false;
    g_close_button = false;
    g_first_start = false;
    g_dropped.clear();
}

} // namespace quarninput
