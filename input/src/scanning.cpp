/*
 * Tracks the one binding scan that can be in progress: a player, input, slot and device waiting
 * for a press. Starting stores the target and then raises the flag; finishing writes the binding
 * into that player's profile, and both finishing and cancelling clear the target and mark the scan
 * as just ended.
 */
#include "quarninput/scanning.h"

#include "quarninput/controller_state.h"
#include "quarninput/profiles.h"

#include <atomic>

namespace quarninput {
namespace {

// With no scan running, the target holds values that match nothing: -1, game_input_count and
// no_device.
std::atomic<bool> g_scanning{false};
std::atomic<bool> g_just_ended{false};
std::atomic<int> g_player{-1};
std::atomic<int> g_input{game_input_count};
std::atomic<int> g_slot{-1};
std::atomic<int> g_device{no_device};

void end_scan() {
    g_scanning.store(false);
    g_player = -1;
    g_input = game_input_count;
    g_slot = -1;
    g_device = no_device;
    g_just_ended = true;
}

} // namespace

void start_scanning_input(int player, int input, int slot, int device) {
    g_player = player;
    g_input = input;
    g_slot = slot;
    g_device = device;
    g_just_ended = false;
    // Stored last with release, so a thread that sees the flag through is_scanning_input also sees
    // the target set above.
    g_scanning.store(true, std::memory_order_release);
}

void cancel_scanning_input() { end_scan(); }

void finish_scanning_input(InputField binding) {
    const int player = g_player.load();
    const int device = g_device.load();
    const int input = g_input.load();
    const int slot = g_slot.load();
    // Rejects the cleared target, so finishing without a scan binds nothing. The slot is left to
    // set_binding, which ignores anything but 0 and 1.
    if (player >= 0 && player < max_player_slots && input >= 0 && input < game_input_count) {
        const int profile = get_player_profile_index(player, device);
        if (profile >= 0 && profile < get_input_profile_count()) set_binding(profile, input, slot, binding);
    }
    end_scan();
}

bool is_scanning_input() { return g_scanning.load(std::memory_order_acquire); }
int get_scanning_input() { return g_input.load(); }
int get_scanning_device() { return g_device.load(); }
int get_scanning_player() { return g_player.load(); }

bool is_scanning_controller(SDL_JoystickID instance_id) {
    if (g_device.load() != static_cast<int>(InputDevice::Controller)) return false;
    // In single-player mode any controller may answer the scan; otherwise just the one committed
    // to the scanning player.
    if (is_single_player_mode()) return true;
    const int player = g_player.load();
    if (!is_player_slot_valid(player, false)) return false;
    SDL_GameController* controller = get_player_assignment(player, false).device;
    if (!controller) return false;
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    return joystick && SDL_JoystickInstanceID(joystick) == instance_id;
}

bool scan_just_ended() { return g_just_ended.load(); }
void clear_scan_just_ended() { g_just_ended = false; }

// Looks at both slots of the player's own menu binding, so the cancel button follows a rebind.
bool is_scan_cancel_button(int player, int button) {
    if (player < 0 || player >= max_player_slots) return false;
    const int profile = get_player_profile_index(player, static_cast<int>(InputDevice::Controller));
    if (profile < 0 || profile >= get_input_profile_count()) return false;
    for (const InputField& b : get_input_profile(profile).mappings[static_cast<int>(GameInput::TOGGLE_MENU)]) {
        if (b.input_type == static_cast<std::uint32_t>(InputType::ControllerButton) && b.input_id == button)
            return true;
    }
    return false;
}

} // namespace quarninput
