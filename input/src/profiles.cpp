/*
 * Keeps the input layer's tables in memory: profiles with their bindings, controller rows, and the
 * lists of who plays with what. A controller is reduced to an identity whose hash leads to a row,
 * and the row holds an index into the profile table. Player assignment starts with an emptied
 * temporary list, fills it from SDL events, and on commit copies it to the committed list and
 * picks a profile for each slot. The profile and controller maps share one lock, while flags,
 * counts and per-player indexes are atomics.
 */
#include "quarninput/profiles.h"

#include "quarninput/controller_state.h"
#include "quarninput/seams.h"

#include "internal.h"
#include "stable_table.h"

#include "kalvane/timer.h"

#include <platform/utf8.h>

#include <xxhash.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace quarninput {
namespace {

using detail::StableTable;

// The mutex is recursive because compound operations hold it across calls that lock it again, such
// as get_or_create_controller_profile calling find_input_profile and add_input_profile.
struct Tables {
    // Appends and the key and hash maps; readers by index take no lock.
    std::recursive_mutex lock;
    // Entries are appended and removed only by reset_input_tables, so a profile index keeps its
    // meaning until then.
    StableTable<InputProfile> profiles;
    std::unordered_map<std::string, int> profile_by_key;
    // Indexes of profiles added with custom set; element 0 is for controllers and 1 for keyboards.
    std::array<std::vector<int>, 2> custom; // by device kind
    StableTable<ControllerProfileEntry> controller_rows;
    // The hash covers vendor, product, version and crc16 but not the serial, so two units of one
    // model share a row and the latest set_controller_profile call decides its profile.
    std::unordered_map<std::uint64_t, int> row_by_hash;
    // Controllers that arrived in single-player mode without a row. Keying by hash keeps a
    // reconnecting controller from being queued twice.
    std::unordered_map<std::uint64_t, ControllerIdentity> pending;
    std::atomic<int> sp_keyboard{0};
    std::atomic<int> sp_controller{0};
};
Tables g;

// Both indexes start at 0, the first profile added, and are read on their own, so relaxed atomics
// are enough.
struct PlayerProfileIndices {
    std::atomic<std::int32_t> controller_profile{0};
    std::atomic<std::int32_t> keyboard_profile{0};
};
std::array<PlayerProfileIndices, max_player_slots> g_player_profiles;

// Entries below count are in use. A new player's entry is filled first and count is raised
// afterwards.
struct AssignmentList {
    std::array<PlayerAssignment, max_player_slots> entries{};
    std::atomic<int> count{0};
};
// The list in force, replaced as a whole by commit_player_assignment; g_temporary is the one being
// built.
AssignmentList g_committed;
AssignmentList g_temporary;

std::atomic<bool> g_single_player{false};
std::atomic<bool> g_assigning{false};
// Set by commit and cancel, and consumed by the next handle_assignment_event call, which then
// closes the modal.
std::atomic<bool> g_players_changed{false};
constexpr int min_players = 1;
constexpr int max_players_mp = 4;

// Gives get_binding something to refer to when the slot is neither 0 nor 1.
InputField g_dummy_binding;

std::int64_t now_ns() { return static_cast<std::int64_t>(kalvane::time_since_start()); }

// A bad input index throws, whereas a bad slot is tolerated by get_binding and set_binding.
void check_input(int input) {
    if (input < 0 || input >= game_input_count) throw std::out_of_range("invalid array<T, N> subscript");
}

std::string player_keyboard_key(int player) { return "keyboard_mp_player_" + std::to_string(player); }

// Writes both slots: if the default list has one entry, slot 0 takes it and slot 1 is emptied.
void fill_defaults(InputProfile& p, int device, int input) {
    const auto& list = get_default_mapping(device, input);
    for (int slot = 0; slot < 2; ++slot) {
        p.mappings[input][slot] = slot < static_cast<int>(list.size()) ? list[slot] : InputField{};
    }
}

} // namespace

namespace detail {
// SDL hands serials over as bytes; the identity keeps them as valid UTF-8 so that the key and
// the controls file can hold them (invalid sequences become U+FFFD).
std::string valid_utf8(const char* text) { return text ? platform::valid_utf8(text) : std::string(); }

} // namespace detail

// The numbers are written in decimal: serial "A" with 1, 2, 3 and 4 gives
// "SERIAL_A_VID_1_PID_2_VERSION_3_CRC16_4". Unlike the hash, this key includes the serial. It is
// stored in the controls file as a profile key, so changing the format would cut saved profiles
// off from their controllers.
std::string ControllerIdentity::to_string() const {
    return "SERIAL_" + serial + "_VID_" + std::to_string(vendor) + "_PID_" + std::to_string(product) + "_VERSION_" +
           std::to_string(version) + "_CRC16_" + std::to_string(crc16);
}

// If the key exists, its index comes back and name, device and custom are ignored. Returns -1 when
// the table takes no more. Bindings are not filled in here; that is the caller's job.
int add_input_profile(const std::string& key, const std::string& name, InputDevice device, bool custom) {
    std::lock_guard lock(g.lock);
    if (const auto it = g.profile_by_key.find(key); it != g.profile_by_key.end()) return it->second;
    InputProfile p;
    p.key = key;
    p.name = name;
    p.device = device;
    p.custom = custom;
    // The append comes before the map entry so that the map cannot name a missing profile. With
    // three profiles present, the new one gets index 3.
    if (!g.profiles.push_back(std::move(p))) return -1;
    const int index = static_cast<int>(g.profiles.size()) - 1;
    g.profile_by_key.emplace(key, index);
    const int kind = static_cast<int>(device);
    if (custom && (kind == 0 || kind == 1)) g.custom[kind].push_back(index);
    return index;
}

int find_input_profile(const std::string& key) {
    std::lock_guard lock(g.lock);
    const auto it = g.profile_by_key.find(key);
    return it == g.profile_by_key.end() ? -1 : it->second;
}

int get_input_profile_count() { return static_cast<int>(g.profiles.size()); }
// The index goes to the table unchecked, so it must be below get_input_profile_count and not the
// -1 that a failed search returns.
const InputProfile& get_input_profile(int profile) { return g.profiles[profile]; }
std::string get_input_profile_name(int profile) { return g.profiles[profile].name; }

// Returns a copy, so the caller can walk the list after the lock is released.
std::vector<int> get_custom_input_profiles(int device) {
    if (device != 0 && device != 1) return {};
    std::lock_guard lock(g.lock);
    return g.custom[device];
}

int get_sp_keyboard_profile_index() { return g.sp_keyboard.load(); }
int get_sp_controller_profile_index() { return g.sp_controller.load(); }
void set_sp_profile_indices(int keyboard, int controller) {
    g.sp_keyboard = keyboard;
    g.sp_controller = controller;
}

// Player numbers in keys start at 0, so the first player's key is "keyboard_mp_player_0". Gives -1
// until that profile has been created.
int find_player_keyboard_profile(int player) { return find_input_profile(player_keyboard_key(player)); }

InputField& get_binding(int profile, int input, int slot) {
    check_input(input);
    if (slot < 0 || slot >= 2) return g_dummy_binding;
    return g.profiles[profile].mappings[input][slot];
}

void set_binding(int profile, int input, int slot, InputField binding) {
    check_input(input);
    if (slot < 0 || slot >= 2) return;
    g.profiles[profile].mappings[input][slot] = binding;
}

void clear_input_bindings(int profile, int input) {
    check_input(input);
    g.profiles[profile].mappings[input] = {};
}

// The device argument picks the default list; it is not compared with the profile's own device
// kind.
void reset_input_bindings(int profile, int device, int input) {
    check_input(input);
    fill_defaults(g.profiles[profile], device, input);
}

// Fills in defaults, except for the keyboard profile of a committed player slot, which is emptied
// instead. With two committed players, resetting the profile keyed "keyboard_mp_player_1" leaves
// it without bindings.
void reset_profile_bindings(int profile, int device) {
    InputProfile& p = g.profiles[profile];
    if (device == static_cast<int>(InputDevice::Keyboard)) {
        const int count = g_committed.count.load();
        for (int s = 0; s < count; ++s) {
            if (profile == find_player_keyboard_profile(s)) {
                p.mappings = {};
                return;
            }
        }
    }
    for (int input = 0; input < game_input_count; ++input) fill_defaults(p, device, input);
}

// Device 0 means controller and 1 means keyboard; other values read as -1 here and are ignored by
// set_player_profile_index.
int get_player_profile_index(int player, int device) {
    if (device == 0) return g_player_profiles[player].controller_profile.load(std::memory_order_relaxed);
    if (device == 1) return g_player_profiles[player].keyboard_profile.load(std::memory_order_relaxed);
    return -1;
}

void set_player_profile_index(int player, int profile, int device) {
    if (device == 0) g_player_profiles[player].controller_profile.store(profile, std::memory_order_relaxed);
    if (device == 1) g_player_profiles[player].keyboard_profile.store(profile, std::memory_order_relaxed);
}

bool player_can_use_both_devices(int) { return false; }

// Bytes are laid out lowest first by shifting, so the hash does not depend on the machine's byte
// order: 0x1234 becomes 34 12 00 00. The file loader calls this too, so that saved rows match
// connected controllers.
std::uint64_t hash_controller_guid(std::uint32_t vendor, std::uint32_t product, std::uint32_t version,
                                   std::uint32_t crc16) {
    std::uint8_t bytes[16];
    const std::uint32_t values[4] = {vendor, product, version, crc16};
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(values[i] >> (8 * b));
    }
    return XXH3_64bits(bytes, sizeof bytes);
}

// A null controller, or one without a joystick, yields an identity whose hash was not computed.
// get_controller_profile_index takes a hash of 0 as no identity.
ControllerIdentity make_controller_identity(SDL_GameController* controller) {
    ControllerIdentity id;
    SDL_Joystick* joystick = controller ? SDL_GameControllerGetJoystick(controller) : nullptr;
    if (!joystick) return id;
    id.serial = detail::valid_utf8(SDL_JoystickGetSerial(joystick));
    Uint16 vendor = 0, product = 0, version = 0, crc16 = 0;
    SDL_GetJoystickGUIDInfo(SDL_JoystickGetGUID(joystick), &vendor, &product, &version, &crc16);
    id.vendor = vendor;
    id.product = product;
    id.version = version;
    id.crc16 = crc16;
    id.hash = hash_controller_guid(id.vendor, id.product, id.version, id.crc16);
    return id;
}

// Goes from hash to row to profile index; -1 when there is no row.
int find_controller_profile(const ControllerIdentity& identity) {
    std::lock_guard lock(g.lock);
    const auto it = g.row_by_hash.find(identity.hash);
    return it == g.row_by_hash.end() ? -1 : g.controller_rows[it->second].profile;
}

// Returns the row index, not the profile, or -1 if the table takes no more. An existing row keeps
// its first identity, serial included, and changes just its profile.
int set_controller_profile(const ControllerIdentity& identity, int profile) {
    std::lock_guard lock(g.lock);
    if (const auto it = g.row_by_hash.find(identity.hash); it != g.row_by_hash.end()) {
        g.controller_rows[it->second].profile = profile;
        return it->second;
    }
    if (!g.controller_rows.push_back({identity, profile})) return -1;
    const int row = static_cast<int>(g.controller_rows.size()) - 1;
    g.row_by_hash.emplace(identity.hash, row);
    return row;
}

int get_controller_profile_index(SDL_GameController* controller) {
    if (!controller) return -1;
    const ControllerIdentity id = make_controller_identity(controller);
    if (id.hash == 0) return -1;
    return find_controller_profile(id);
}

// Defaults are given on creation alone, so bindings a player has changed survive a reconnect. The
// lock spans search, creation and reset; otherwise two callers could both miss the key and the
// later reset would overwrite bindings.
int get_or_create_controller_profile(const ControllerIdentity& identity) {
    std::lock_guard lock(g.lock);
    const std::string key = identity.to_string();
    if (const int p = find_input_profile(key); p >= 0) return p;
    const int p = add_input_profile(key, "Controller", InputDevice::Controller, false);
    if (p >= 0) reset_profile_bindings(p, static_cast<int>(InputDevice::Controller));
    return p;
}

// A new profile gets no default bindings here. Player 0 is shown as "Keyboard (Player 1)".
int get_or_create_player_keyboard_profile(int player) {
    std::lock_guard lock(g.lock);
    if (const int p = find_player_keyboard_profile(player); p >= 0) return p;
    return add_input_profile(player_keyboard_key(player), "Keyboard (Player " + std::to_string(player + 1) + ")",
                             InputDevice::Keyboard, false);
}

// Gives the controllers parked during single-player mode their profiles and rows, then empties the
// queue.
void assign_pending_controller_profiles() {
    std::lock_guard lock(g.lock);
    for (const auto& [hash, identity] : g.pending) {
        set_controller_profile(identity, get_or_create_controller_profile(identity));
    }
    g.pending.clear();
}

int get_controller_row_count() { return static_cast<int>(g.controller_rows.size()); }
// Copies the row under the lock, since set_controller_profile may change its profile at any
// moment.
ControllerProfileEntry get_controller_row(int row) {
    std::lock_guard lock(g.lock);
    return g.controller_rows[row];
}

// A controller whose row already has a profile needs nothing. For others, single-player mode
// merely queues the identity and creates no profile; outside it, profile and row are made at once.
void controller_arrived(SDL_GameController* controller) {
    const ControllerIdentity id = make_controller_identity(controller);
    std::lock_guard lock(g.lock);
    if (find_controller_profile(id) >= 0) return;
    if (g_single_player.load()) {
        g.pending[id.hash] = id;
    } else {
        set_controller_profile(id, get_or_create_controller_profile(id));
    }
}

bool is_single_player_mode() { return g_single_player.load(std::memory_order_relaxed); }

// Leaving single-player mode is the moment queued controllers get their profiles.
void set_single_player_mode(bool single_player) {
    if (g_single_player.load() && !single_player) assign_pending_controller_profiles();
    g_single_player.store(single_player);
}

int get_max_players() { return is_single_player_mode() ? 1 : max_players_mp; }
int get_player_count() { return g_committed.count.load(); }

// The slot is not checked; test it with is_player_slot_valid first.
PlayerAssignment& get_player_assignment(int slot, bool temporary) {
    return (temporary ? g_temporary : g_committed).entries[slot];
}

bool is_player_slot_valid(int slot, bool temporary) {
    const AssignmentList& list = temporary ? g_temporary : g_committed;
    return slot >= 0 && slot < list.count.load() && slot < max_player_slots;
}

// A controller takes precedence over the keyboard flag.
int get_player_device_kind(int slot, bool temporary) {
    if (!is_player_slot_valid(slot, temporary)) return no_device;
    const PlayerAssignment& a = get_player_assignment(slot, temporary);
    if (a.device) return 0;
    if (a.keyboard) return 1;
    return no_device;
}

bool has_enough_players_assigned() { return g_committed.count.load() >= min_players; }
bool is_assigning_players() { return g_assigning.load(); }

// The committed list stays in force while a new one is built.
void start_player_assignment() {
    g_assigning = true;
    g_temporary.count = 0;
    g_temporary.entries = {};
}

// Leaves the committed list as it was; the temporary entries remain until the next start.
void cancel_player_assignment() {
    g_assigning = false;
    g_players_changed = true;
}

void commit_player_assignment() {
    g_assigning = false;
    g_players_changed = true;
    const int count = g_temporary.count.load();
    {
        // The controller thread reads the committed devices under the device lock.
        std::lock_guard lock(detail::device_lock());
        g_committed.entries = g_temporary.entries;
        g_committed.count = count;
    }
    // A controller without a row gives -1 and the slot keeps its earlier profile index. A keyboard
    // slot gets its own profile, created if needed: for a controller followed by a keyboard, slot
    // 1 uses "keyboard_mp_player_1".
    for (int s = 0; s < count; ++s) {
        const PlayerAssignment& a = g_committed.entries[s];
        if (a.device) {
            const int p = get_controller_profile_index(a.device);
            if (p >= 0) set_player_profile_index(s, p, 0);
        } else {
            set_player_profile_index(s, get_or_create_player_keyboard_profile(s), 1);
        }
    }
}

void add_keyboard_player() {
    const int count = g_temporary.count.load();
    if (count >= max_player_slots) return;
    g_temporary.entries[count] = {nullptr, true, now_ns()};
    // The release store publishes the entry written above to assignment_has_keyboard, which loads
    // count with acquire.
    g_temporary.count.store(count + 1, std::memory_order_release);
}

bool assignment_has_enough_players() { return g_temporary.count.load() >= min_players; }
// With min_players at 1, this holds just until the first player joins.
bool is_assignment_capturing_input() { return g_assigning.load() && g_temporary.count.load() < min_players; }
// The slot being assigned is the next free one: with one player joined, slot 1.
bool is_player_being_assigned(int slot) { return g_assigning.load() && slot == g_temporary.count.load(); }

bool assignment_has_keyboard() {
    const int count = g_temporary.count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        if (!g_temporary.entries[i].device && g_temporary.entries[i].keyboard) return true;
    }
    return false;
}

// Reads the temporary list; a slot without a player there counts as zero time.
std::chrono::nanoseconds get_player_time_since_activity(int slot) {
    if (slot < 0 || slot >= max_player_slots || slot >= g_temporary.count.load()) return std::chrono::nanoseconds{0};
    return std::chrono::nanoseconds{now_ns() - g_temporary.entries[slot].last_activity};
}

void handle_assignment_event(const SDL_Event& event) {
    // A finished or cancelled assignment is handled before anything else, and the event that
    // triggers it is used up.
    if (g_players_changed.load()) {
        seam::close_assign_players_modal();
        g_players_changed = false;
        seam::mark_players_changed();
        return;
    }
    if (!g_assigning.load()) return;
    if (event.type == SDL_CONTROLLERBUTTONDOWN) {
        SDL_GameController* controller = find_controller_by_instance_id(event.cbutton.which);
        if (!controller) return;
        const int count = g_temporary.count.load();
        // A controller that has already joined refreshes its activity time instead of taking a
        // second slot.
        for (int i = 0; i < count; ++i) {
            if (g_temporary.entries[i].device == controller) {
                g_temporary.entries[i].last_activity = now_ns();
                return;
            }
        }
        if (count >= max_player_slots) return;
        g_temporary.entries[count] = {controller, false, now_ns()};
        g_temporary.count.store(count + 1, std::memory_order_release);
    } else if (event.type == SDL_KEYDOWN) {
        const int sc = event.key.keysym.scancode;
        // SDL numbers the arrow keys consecutively as right, left, down, up, so this range is
        // exactly those four. They neither join a player nor count as activity.
        if (sc >= SDL_SCANCODE_RIGHT && sc <= SDL_SCANCODE_UP) return;
        if (sc == SDL_SCANCODE_ESCAPE) {
            g_assigning = false;
            return;
        }
        const int count = g_temporary.count.load();
        // The keyboard can join once; later key presses refresh its activity time.
        for (int i = 0; i < count; ++i) {
            if (!g_temporary.entries[i].device && g_temporary.entries[i].keyboard) {
                g_temporary.entries[i].last_activity = now_ns();
                return;
            }
        }
        add_keyboard_player();
    }
}

// Returns the tables, both lists and the flags to their starting state. Profile and row indexes
// handed out earlier no longer name anything.
void reset_input_tables() {
    std::lock_guard lock(g.lock);
    g.profiles.clear();
    g.profile_by_key.clear();
    g.custom = {};
    g.controller_rows.clear();
    g.row_by_hash.clear();
    g.pending.clear();
    g.sp_keyboard = 0;
    g.sp_controller = 0;
    for (auto& p : g_player_profiles) {
        p.controller_profile = 0;
        p.keyboard_profile = 0;
    }
    g_committed.entries = {};
    g_committed.count = 0;
    g_temporary.entries = {};
    g_temporary.count = 0;
    g_single_player = false;
    g_assigning = false;
    g_players_changed = false;
    g_dummy_binding = {};
}

} // namespace quarninput
