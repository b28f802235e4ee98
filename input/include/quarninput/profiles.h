#pragma once
// Input profiles (one binding set per keyboard or controller), controller identities and the
// profile each controller model uses, the per-player choice of profiles, and the player slots
// that the assign-players flow fills.
//
// Threads: the main thread (controller arrivals, the assign-players step), the UI thread
// (controls page, committing the flow) and the game's controller thread (reads bindings and the
// player indices on every poll). Profiles and controller rows are kept at fixed places as the
// tables grow, so a reader by index never sees storage move; appends and lookups by key are
// serialised by one lock inside the tables.

#include "quarninput/game_inputs.h"

#include <SDL2/SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quarninput {

inline constexpr int max_player_slots = 128;

struct InputProfile {
    std::string key;
    std::string name;
    InputDevice device = InputDevice::Controller;
    std::array<std::array<InputField, 2>, game_input_count> mappings{};
    bool custom = false;
};

struct ControllerIdentity {
    std::uint64_t hash = 0;
    std::string serial;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::uint32_t version = 0;
    std::uint32_t crc16 = 0;

    std::string to_string() const;
};

struct ControllerProfileEntry {
    ControllerIdentity identity;
    std::int32_t profile = -1;
};

struct PlayerAssignment {
    SDL_GameController* device = nullptr; // null for the keyboard
    bool keyboard = false;
    std::int64_t last_activity = 0; // nanoseconds since the runtime's start
};

// --- Profiles and bindings (profile indices come from this layer's own results) ---
int add_input_profile(const std::string& key, const std::string& name, InputDevice device, bool custom);
int find_input_profile(const std::string& key);
int get_input_profile_count();
const InputProfile& get_input_profile(int profile);
std::string get_input_profile_name(int profile);
std::vector<int> get_custom_input_profiles(int device);
int get_sp_keyboard_profile_index();
int get_sp_controller_profile_index();
void set_sp_profile_indices(int keyboard, int controller);
int find_player_keyboard_profile(int player);

// Input 24 or above throws std::out_of_range; slot 2 or above reads a shared dummy binding and
// ignores writes.
InputField& get_binding(int profile, int input, int slot);
void set_binding(int profile, int input, int slot, InputField binding);
void clear_input_bindings(int profile, int input);
void reset_input_bindings(int profile, int device, int input);
void reset_profile_bindings(int profile, int device);

int get_player_profile_index(int player, int device);
void set_player_profile_index(int player, int profile, int device);
bool player_can_use_both_devices(int player);

// --- Controllers ---
// Hash of the four GUID numbers (the serial does not enter it), as a connected controller and
// a row read from the controls file both compute it.
std::uint64_t hash_controller_guid(std::uint32_t vendor, std::uint32_t product, std::uint32_t version,
                                   std::uint32_t crc16);
ControllerIdentity make_controller_identity(SDL_GameController* controller);
int find_controller_profile(const ControllerIdentity& identity);
int set_controller_profile(const ControllerIdentity& identity, int profile);
int get_controller_profile_index(SDL_GameController* controller);
int get_or_create_controller_profile(const ControllerIdentity& identity);
int get_or_create_player_keyboard_profile(int player);
void assign_pending_controller_profiles();
int get_controller_row_count();
ControllerProfileEntry get_controller_row(int row);
// A controller's arrival in the profile tables (the event pump calls it after registering it).
void controller_arrived(SDL_GameController* controller);

// --- Players and modes ---
bool is_single_player_mode();
void set_single_player_mode(bool single_player);
int get_max_players();
int get_player_count();
PlayerAssignment& get_player_assignment(int slot, bool temporary);
bool is_player_slot_valid(int slot, bool temporary);
int get_player_device_kind(int slot, bool temporary);
bool has_enough_players_assigned();
bool is_assigning_players();
void start_player_assignment();
void cancel_player_assignment();
void commit_player_assignment();
void add_keyboard_player();
bool assignment_has_enough_players();
bool is_assignment_capturing_input();
bool is_player_being_assigned(int slot);
bool assignment_has_keyboard();
std::chrono::nanoseconds get_player_time_since_activity(int slot);
void handle_assignment_event(const SDL_Event& event);

// Back to the state at process start (empty tables, single-player mode off). For tests and for
// a program that loads the controls again; no other thread may use the tables meanwhile.
void reset_input_tables();

} // namespace quarninput
