/*
 * Turns the state of SDL controllers, the keyboard and the mouse into N64 button masks, stick
 * values and rumble. Controller data goes in two steps: refresh_controller_snapshots copies raw
 * buttons and axes into the device table, then poll_inputs rebuilds the connected lists and the
 * merged single-player view that later reads use. Mouse and gyro motion pile up in accumulators
 * until a poll moves them into snapshots. A read builds a DeviceView under the device lock and
 * evaluates a profile's bindings against it. Where both locks are needed, the device lock is taken
 * before the motion lock; the reverse order could deadlock.
 */
#include "quarninput/controller_state.h"

#include "quarninput/profiles.h"
#include "quarninput/seams.h"

#include "internal.h"

#include "kalvane/callbacks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quarninput {
namespace {

// The keys pointer is borrowed from the keyboard source, not copied; with a null pointer the
// length is stored as 0 and every key reads as up.
struct KeyboardSnapshot {
    const std::uint8_t* keys = nullptr;
    int length = 0;
    std::uint16_t mods = 0;
};
// Written by the poll and read by the same thread's following reads.
KeyboardSnapshot g_keyboard;

std::mutex g_device_lock;
// Guards the aim and mouse accumulators and their snapshots, so a delta arriving during a poll
// lands wholly before or wholly after the swap.
std::mutex g_motion_lock;
std::unordered_map<SDL_JoystickID, ControllerState> g_devices;
std::vector<SDL_GameController*> g_connected = [] {
    std::vector<SDL_GameController*> v;
    v.reserve(32);
    return v;
}();
// The entries of g_connected, in the same order (entries never move while they exist).
std::vector<const ControllerState*> g_connected_states = [] {
    std::vector<const ControllerState*> v;
    v.reserve(32);
    return v;
}();
std::array<float, 2> g_mouse_accumulator{};
std::array<float, 2> g_mouse_snapshot{};

// Written by set_rumble and read by update_rumble. The flag carries no other data with it, so
// relaxed atomics are enough and no lock is taken.
std::array<std::atomic<std::uint8_t>, max_player_slots> g_rumble_active{};
std::array<float, max_player_slots> g_rumble_level{}; // video thread only

constexpr std::uint16_t alt_mask = KMOD_LALT | KMOD_RALT;
constexpr int max_button = 20;
constexpr int max_axis_id = 6;

// Bounds every index into the per-player rumble arrays, which hold max_player_slots entries.
bool valid_player(int player) { return player >= 0 && player < max_player_slots; }

// The committed controller of a multiplayer slot; under the device lock.
SDL_GameController* player_controller(int player) {
    if (!valid_player(player) || player >= get_player_count()) return nullptr;
    return get_player_assignment(player, false).device;
}

// Return does not count as down while either Alt is held, so Alt+Enter never reaches a binding as
// Return. The range test comes before the array access because a scancode comes from a stored
// binding.
bool key_down(std::int32_t scancode) {
    const KeyboardSnapshot& k = g_keyboard;
    if (!k.keys || scancode < 0 || scancode >= k.length || !k.keys[scancode]) return false;
    return !(scancode == SDL_SCANCODE_RETURN && (k.mods & alt_mask));
}

// The state of a multiplayer slot's committed controller; under the device lock.
const ControllerState* player_state(int player) {
    SDL_GameController* c = player_controller(player);
    if (!c) return nullptr;
    for (std::size_t i = 0; i < g_connected.size(); ++i) {
        if (g_connected[i] == c) return g_connected_states[i];
    }
    return nullptr;
}

// What one read sees of the controllers: the held buttons and each axis direction's value in
// 0..1 (positive and negative direction of axes 0..5).
struct DeviceView {
    std::uint32_t buttons = 0;
    std::array<float, SDL_CONTROLLER_AXIS_MAX> positive{};
    std::array<float, SDL_CONTROLLER_AXIS_MAX> negative{};

    // Merges one controller into the view: buttons are ORed and each axis direction keeps its
    // largest value, so with several controllers the strongest push wins. A raw axis value of
    // -16384 becomes -0.5, which leaves positive at 0 and raises negative to at least 0.5.
    void add(const ControllerState& state) {
        buttons |= state.buttons;
        for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
            const float v = static_cast<float>(state.axes[a]) * (1.0f / 32768.0f);
            positive[a] = std::max(positive[a], std::clamp(v, 0.0f, 1.0f));
            negative[a] = std::max(negative[a], std::clamp(-v, 0.0f, 1.0f));
        }
    }
};
// Single-player mode's view: every connected controller at once, made at each poll.
DeviceView g_sp_view;

// Under the device lock.
DeviceView view_for(int player) {
    // In single-player mode the player number is ignored and the view is the one merged at the
    // last poll. In multiplayer the view is built on the spot, so it holds whatever the last
    // refresh stored.
    if (is_single_player_mode()) return g_sp_view;
    DeviceView view;
    if (const ControllerState* state = player_state(player)) view.add(*state);
    return view;
}

bool view_button(const DeviceView& view, int button) {
    // The range test must precede the shift, since shifting a 32-bit value by a negative count or
    // by 32 or more is undefined.
    return button >= 0 && button <= max_button && ((view.buttons >> button) & 1u);
}

float view_axis(const DeviceView& view, int axis_id) {
    // Ids are one-based so that the sign can carry the direction, which leaves 0 without a
    // meaning. Id 1 reads positive[0] and id -2 reads negative[1]; anything beyond 6 either way
    // reads as 0.
    if (axis_id == 0 || axis_id > max_axis_id || axis_id < -max_axis_id) return 0.0f;
    return axis_id > 0 ? view.positive[axis_id - 1] : view.negative[-axis_id - 1];
}

// The cases are the InputType values. Keys and buttons give 0 or 1, an axis gives its fraction,
// and an empty or unknown type gives 0, so an unused slot adds nothing.
float binding_value(const DeviceView& view, const InputField& b) {
    switch (b.input_type) {
    case 1: return key_down(b.input_id) ? 1.0f : 0.0f;
    case 3: return view_button(view, b.input_id) ? 1.0f : 0.0f;
    case 4: return view_axis(view, b.input_id);
    default: return 0.0f;
    }
}

// Both binding slots add up and the sum is capped: 0.6 and 0.7 give 1.0, not 1.3.
float view_analog(const DeviceView& view, const std::array<InputField, 2>& bindings) {
    float sum = 0.0f;
    for (const InputField& b : bindings) sum += binding_value(view, b);
    return std::clamp(sum, 0.0f, 1.0f);
}

bool view_digital(const DeviceView& view, const std::array<InputField, 2>& bindings) {
    for (const InputField& b : bindings) {
        const float v = binding_value(view, b);
        // An axis counts as pressed from half travel, a raw value of 16384 or more in its
        // direction, so slight stick drift does not press a button. Keys and buttons need only be
        // non-zero.
        if (b.input_type == 4 ? v >= 0.5f : v > 0.0f) return true;
    }
    return false;
}

struct ButtonBit {
    GameInput input;
    std::uint16_t mask;
};
constexpr ButtonBit button_bits[] = {
    {GameInput::A, n64_button::a},
    {GameInput::B, n64_button::b},
    {GameInput::Z, n64_button::z},
    {GameInput::START, n64_button::start},
    {GameInput::DPAD_UP, n64_button::d_up},
    {GameInput::DPAD_DOWN, n64_button::d_down},
    {GameInput::DPAD_LEFT, n64_button::d_left},
    {GameInput::DPAD_RIGHT, n64_button::d_right},
    {GameInput::L, n64_button::l},
    {GameInput::R, n64_button::r},
    {GameInput::C_UP, n64_button::c_up},
    {GameInput::C_DOWN, n64_button::c_down},
    {GameInput::C_LEFT, n64_button::c_left},
    {GameInput::C_RIGHT, n64_button::c_right},
};

// The profile index must be valid: callers rule out negative ones, and get_n64_input also rejects
// those at or past the profile count.
const std::array<InputField, 2>& bindings_of(int profile, GameInput input) {
    return get_input_profile(profile).mappings[static_cast<int>(input)];
}

// Only sets bits and never clears them, so two profiles can be merged into one mask; the caller
// must start it at 0.
void view_buttons(const DeviceView& view, std::uint16_t* buttons, int profile) {
    if (profile < 0) return;
    for (const ButtonBit& bit : button_bits) {
        if (view_digital(view, bindings_of(profile, bit.input))) *buttons |= bit.mask;
    }
}

// X and Y of the stick from a profile: positive minus negative direction.
std::array<float, 2> view_stick(const DeviceView& view, int profile) {
    // Opposite directions held together cancel out: 1 minus 1 gives 0.
    return {view_analog(view, bindings_of(profile, GameInput::X_AXIS_POS)) -
                view_analog(view, bindings_of(profile, GameInput::X_AXIS_NEG)),
            view_analog(view, bindings_of(profile, GameInput::Y_AXIS_POS)) -
                view_analog(view, bindings_of(profile, GameInput::Y_AXIS_NEG))};
}

// The deadzone as a fraction in 0..1 (a setting out of range or not a number is clamped or 0).
float deadzone_fraction() {
    double percent = seam::get_joystick_deadzone();
    if (!std::isfinite(percent)) percent = 0.0;
    return static_cast<float>(std::clamp(percent, 0.0, 100.0) / 100.0);
}

// Rescales what lies beyond the deadzone so that output starts at 0 at its edge and still reaches
// 1 at full travel. With d = 0.05, 0.24 becomes 0.19 / 0.95 = 0.2. For v in -1..1, d = 1 returns 0
// at the first test, so the division by zero is not reached.
float apply_deadzone(float v, float d) {
    if (std::fabs(v) <= d) return 0.0f;
    return v > 0 ? (v - d) / (1 - d) : (v + d) / (1 - d);
}

// Call with the device lock held, as it looks up and changes the device table.
void send_rumble(SDL_GameController* controller, std::uint16_t value) {
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    if (!joystick) return;
    // A controller removed since the poll has no entry and is not driven.
    const auto it = g_devices.find(SDL_JoystickInstanceID(joystick));
    if (it == g_devices.end()) return;
    ControllerState& state = it->second;
    if (state.rumble_failed) return;
    // Only the high-frequency motor is driven. The duration is in milliseconds, far longer than
    // the gap between updates, so the strength lasts until a later call replaces it, and a value
    // of 0 stops it. A failure is remembered, and later calls then skip this controller.
    if (SDL_JoystickRumble(joystick, 0, value, 1000000) != 0) state.rumble_failed = true;
}

} // namespace

namespace detail {
std::mutex& device_lock() { return g_device_lock; }
} // namespace detail

void poll_inputs() {
    int length = 0;
    const std::uint8_t* keys = seam::get_keyboard_state(&length);
    g_keyboard = {keys, keys ? length : 0, seam::get_mod_state()};

    std::lock_guard devices(g_device_lock);
    g_connected.clear();
    g_connected_states.clear();
    // Cleared first because add only raises values; without this a released button would stay
    // held.
    g_sp_view = {};
    for (const auto& [id, state] : g_devices) {
        // Entries without a controller can exist, since get_controller_state and
        // add_controller_aim_delta create one for an unknown id.
        if (state.controller) {
            g_connected.push_back(state.controller);
            g_connected_states.push_back(&state);
            g_sp_view.add(state);
        }
    }
    std::lock_guard motion(g_motion_lock);
    for (auto& [id, state] : g_devices) {
        // Moving the sum and zeroing it hands each delta to exactly one poll, while any number of
        // reads between polls see the same snapshot.
        state.aim_snapshot = state.aim_accumulator;
        state.aim_accumulator = {};
    }
    g_mouse_snapshot = g_mouse_accumulator;
    g_mouse_accumulator = {};
}

// Returns a copy, so the bindings are evaluated after the device lock is released.
DeviceView locked_view(int player) {
    std::lock_guard lock(g_device_lock);
    return view_for(player);
}

bool get_controller_button(int player, int button) { return view_button(locked_view(player), button); }
float get_controller_axis(int player, int axis_id) { return view_axis(locked_view(player), axis_id); }
float get_analog_value(int player, const std::array<InputField, 2>& bindings) {
    return view_analog(locked_view(player), bindings);
}
bool get_digital_value(int player, const std::array<InputField, 2>& bindings) {
    return view_digital(locked_view(player), bindings);
}
void get_n64_buttons(std::uint16_t* buttons, int player, int profile) {
    view_buttons(locked_view(player), buttons, profile);
}

void apply_joystick_deadzone(float x, float y, float* out_x, float* out_y) {
    const float d = deadzone_fraction();
    *out_x = apply_deadzone(x, d);
    *out_y = apply_deadzone(y, d);
}

bool is_ui_capturing_input() { return seam::is_context_capturing_input(); }

bool get_n64_input(int controller, std::uint16_t* buttons, float* x, float* y) {
    if (is_ui_capturing_input()) {
        *buttons = 0;
        *x = 0;
        *y = 0;
        // Capture still reports success, with neutral input, so the game sees a controller with
        // nothing pressed.
        return true;
    }
    int controller_profile = -1;
    int keyboard_profile = -1;
    if (is_single_player_mode()) {
        controller_profile = get_sp_controller_profile_index();
        keyboard_profile = get_sp_keyboard_profile_index();
    } else if (valid_player(controller)) {
        controller_profile = get_player_profile_index(controller, 0);
        keyboard_profile = get_player_profile_index(controller, 1);
    }
    const int profiles = get_input_profile_count();
    // An index past the table is treated as no profile; -1 then skips that device kind below.
    if (controller_profile >= profiles) controller_profile = -1;
    if (keyboard_profile >= profiles) keyboard_profile = -1;

    // The setting is read before the lock: the menus' getters are not called under it.
    const float d = deadzone_fraction();
    // One hold of the device lock for the whole state, so every input sees the same devices.
    const DeviceView view = locked_view(controller);
    std::uint16_t mask = 0;
    view_buttons(view, &mask, controller_profile);
    view_buttons(view, &mask, keyboard_profile);
    float sx = 0, sy = 0;
    if (controller_profile >= 0) {
        const auto stick = view_stick(view, controller_profile);
        sx = apply_deadzone(stick[0], d);
        sy = apply_deadzone(stick[1], d);
    }
    // Keyboard-profile values skip the deadzone and are added to the controller's stick; the clamp
    // below brings a sum such as 0.8 + 1 back to 1.
    if (keyboard_profile >= 0) {
        const auto keys = view_stick(view, keyboard_profile);
        sx += keys[0];
        sy += keys[1];
    }
    *buttons = mask;
    *x = std::clamp(sx, -1.0f, 1.0f);
    *y = std::clamp(sy, -1.0f, 1.0f);
    return true;
}

void set_rumble(int controller, bool on) {
    if (valid_player(controller)) g_rumble_active[controller].store(on ? 1 : 0, std::memory_order_relaxed);
}

// Ramps each player's level towards on or off at every call, so the speed depends on how often it
// is called. Player 0 drives all connected controllers in single-player mode.
void update_rumble() {
    if (!seam::has_rumble_strength_option()) return;
    const int players = is_single_player_mode() ? 1 : std::min(get_player_count(), max_player_slots);
    if (players <= 0) return;
    double strength = seam::get_rumble_strength();
    if (!std::isfinite(strength)) strength = 0;
    strength = std::clamp(strength, 0.0, 100.0) * 65535.0 / 100.0;
    for (int p = 0; p < players; ++p) {
        float& level = g_rumble_level[p];
        if (g_rumble_active[p].load(std::memory_order_relaxed)) {
            // From 0, full level takes six updates. Falling goes 1, 0.91, 0.827 and so on; the
            // subtracted 0.01 makes it reach 0 instead of only approaching it.
            level = std::min(level + 0.17f, 1.0f);
        } else {
            level = std::max(level * 0.92f - 0.01f, 0.0f);
        }
        // Smoothstep curve: it keeps 0, 0.5 and 1 in place and softens both ends. At strength 25 a
        // full level gives 16383 of 65535.
        const float intensity = level * level * (3.0f - 2.0f * level);
        const auto value = static_cast<std::uint16_t>(strength * intensity);
        std::lock_guard lock(g_device_lock);
        if (is_single_player_mode()) {
            for (SDL_GameController* c : g_connected) send_rumble(c, value);
        } else if (SDL_GameController* c = player_controller(p)) {
            send_rumble(c, value);
        }
    }
}

void get_mouse_deltas(float* x, float* y) {
    double sensitivity = seam::get_mouse_sensitivity();
    if (!std::isfinite(sensitivity)) sensitivity = 0;
    // The sensitivity is a percentage: 50 halves the motion, and 0 or a non-finite setting yields
    // none.
    const float s = static_cast<float>(sensitivity) / 100.0f;
    std::lock_guard lock(g_motion_lock);
    *x = g_mouse_snapshot[0] * s;
    *y = g_mouse_snapshot[1] * s;
}

void refresh_controller_snapshots() {
    // Only the main thread changes the table's structure, so it walks it without the lock and
    // reads SDL there; the lock is held only to store what it read.
    struct Read {
        ControllerState* state;
        std::uint32_t buttons;
        std::array<std::int16_t, SDL_CONTROLLER_AXIS_MAX> axes;
    };
    // Kept between calls so its storage is reused. The state pointers in it are used only within
    // one call, during which no entry is erased.
    static std::vector<Read> reads = [] {
        std::vector<Read> v;
        v.reserve(32);
        return v;
    }();
    reads.clear();
    for (auto& [id, state] : g_devices) {
        if (!state.controller) continue;
        Read r{&state, 0, {}};
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
            if (SDL_GameControllerGetButton(state.controller, static_cast<SDL_GameControllerButton>(b))) {
                r.buttons |= 1u << b;
            }
        }
        for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
            r.axes[a] = SDL_GameControllerGetAxis(state.controller, static_cast<SDL_GameControllerAxis>(a));
        }
        reads.push_back(r);
    }
    std::lock_guard lock(g_device_lock);
    for (const Read& r : reads) {
        r.state->buttons = r.buttons;
        r.state->axes = r.axes;
    }
}

void add_controller(SDL_GameController* controller) {
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    if (!joystick) return;
    std::lock_guard lock(g_device_lock);
    // An entry already made for this id is kept and only its controller pointer is set, so aim
    // motion gathered earlier survives.
    g_devices[SDL_JoystickInstanceID(joystick)].controller = controller;
}

void remove_controller(SDL_JoystickID instance_id) {
    std::lock_guard lock(g_device_lock);
    g_devices.erase(instance_id);
}

SDL_GameController* find_controller_by_instance_id(SDL_JoystickID instance_id) {
    std::lock_guard lock(g_device_lock);
    const auto it = g_devices.find(instance_id);
    return it == g_devices.end() ? nullptr : it->second.controller;
}

// An unknown id gets a new entry without a controller. Later insertions do not move map entries,
// so the reference holds until that id is removed or the table is reset.
ControllerState& get_controller_state(SDL_JoystickID instance_id) {
    std::lock_guard lock(g_device_lock);
    return g_devices[instance_id];
}

void add_controller_aim_delta(SDL_JoystickID instance_id, float dx, float dy) {
    std::lock_guard devices(g_device_lock);
    ControllerState& state = g_devices[instance_id];
    std::lock_guard motion(g_motion_lock);
    state.aim_accumulator[0] += dx;
    state.aim_accumulator[1] += dy;
}

void add_mouse_delta(float dx, float dy) {
    std::lock_guard lock(g_motion_lock);
    g_mouse_accumulator[0] += dx;
    g_mouse_accumulator[1] += dy;
}

std::array<float, 2> get_controller_aim_snapshot(SDL_JoystickID instance_id) {
    std::lock_guard devices(g_device_lock);
    const auto it = g_devices.find(instance_id);
    if (it == g_devices.end()) return {};
    std::lock_guard motion(g_motion_lock);
    return it->second.aim_snapshot;
}

float get_rumble_level(int player) { return valid_player(player) ? g_rumble_level[player] : 0.0f; }

// Channels 0 to 3 report the same fixed value whether or not a controller is connected; other
// channels report 0.
std::uint64_t get_controller_info(int channel) {
    if (channel < 0 || channel >= 4) return 0;
    return 1u | (std::uint64_t{1} << 32);
}

kalvane::InputCallbacks make_kalvane_input_callbacks() {
    kalvane::InputCallbacks callbacks;
    callbacks.poll_devices = poll_inputs;
    callbacks.read_controller = get_n64_input;
    callbacks.set_rumble_state = set_rumble;
    callbacks.query_controller_info = get_controller_info;
    return callbacks;
}

void reset_controller_state() {
    std::lock_guard devices(g_device_lock);
    // The handles are gathered before the table is cleared and closed only after the table and
    // both lists are empty, so none of them still holds a closed controller.
    std::vector<SDL_GameController*> open;
    for (auto& [id, state] : g_devices) {
        if (state.controller) open.push_back(state.controller);
    }
    g_devices.clear();
    g_connected.clear();
    g_connected_states.clear();
    g_sp_view = {};
    for (SDL_GameController* c : open) SDL_GameControllerClose(c);
    std::lock_guard motion(g_motion_lock);
    g_mouse_accumulator = {};
    g_mouse_snapshot = {};
    for (auto& a : g_rumble_active) a = 0;
    g_rumble_level = {};
    g_keyboard = {};
}

} // namespace quarninput
