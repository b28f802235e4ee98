/*
 * Converts between the controls file's JSON and the profile tables. Loading first creates the two
 * single-player profiles, then reads either the layout with a "version" member or the plain one
 * with mappings at the root, and finally gives defaults to a single-player profile the file did
 * not cover. Profiles are read before controllers because a controller entry names its profile by
 * key. Saving rebuilds the whole document from the tables.
 */
#include "quarninput/profiles_file.h"

#include "quarninput/profiles.h"

#include "internal.h"

#include "quarn/json_integer.h"
#include "quarn/safe_file.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace quarninput {
namespace {

using nlohmann::json;

constexpr int keyboard = static_cast<int>(InputDevice::Keyboard);
constexpr int controller = static_cast<int>(InputDevice::Controller);

// A JSON number as an integer in [lo, hi]: integers by value, fractions truncated toward zero;
// anything else, or a value out of range, is nothing.
std::optional<std::int64_t> json_integer(const json& v, std::int64_t lo, std::int64_t hi) {
    // The range is checked after truncation, so with lo at 0 a value of -0.5 becomes 0 and passes,
    // while -1 is refused.
    const std::optional<std::int64_t> number = quarn::json_integer<std::int64_t>(v, quarn::JsonFraction::Truncate);
    if (!number || *number < lo || *number > hi) return std::nullopt;
    return number;
}

// Both members must be present and in range, or the element yields nothing; a half-read binding is
// not returned. The type is unsigned, but the id may be negative.
std::optional<InputField> read_binding(const json& element) {
    if (!element.is_object()) return std::nullopt;
    const auto type = element.find("input_type");
    const auto id = element.find("input_id");
    if (type == element.end() || id == element.end()) return std::nullopt;
    const auto t = json_integer(*type, 0, std::numeric_limits<std::uint32_t>::max());
    const auto i =
        json_integer(*id, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    if (!t || !i) return std::nullopt;
    return InputField{static_cast<std::uint32_t>(*t), static_cast<std::int32_t>(*i)};
}

// Touches just the slots the default list supplies, unlike reset_input_bindings, which also
// empties the rest. A list with one entry leaves slot 1 as it was.
void give_input_defaults(int profile, int device, int input) {
    const auto& list = get_default_mapping(device, input);
    for (int slot = 0; slot < static_cast<int>(list.size()) && slot < 2; ++slot) {
        set_binding(profile, input, slot, list[slot]);
    }
}

// False when the holder has no such member (the caller gives the defaults).
bool read_mappings(const json& holder, const char* member, int profile, int device) {
    if (!holder.is_object()) return false;
    const auto m = holder.find(member);
    if (m == holder.end()) return false;
    // Walks the known inputs rather than the file's members, so unknown names in the file are
    // ignored. If the member is not an object, no value is found and all inputs get defaults.
    for (int input = 0; input < game_input_count; ++input) {
        const std::string& name = get_input_enum_name(input);
        const json* value = nullptr;
        if (m->is_object()) {
            if (const auto it = m->find(name); it != m->end()) value = &*it;
        }
        if (value && value->is_array()) {
            // The array position is the slot. An unreadable element leaves its slot unchanged, so
            // a bad first element and a good second one set slot 1 alone; elements past the second
            // are ignored.
            for (std::size_t j = 0; j < value->size() && j < 2; ++j) {
                if (const auto b = read_binding((*value)[j])) set_binding(profile, input, static_cast<int>(j), *b);
            }
        } else if (value && (value->is_null() || (value->is_object() && value->empty()))) {
            // Nothing changes.
        } else {
            // Missing, or a kind no writer produces: the defaults, so the input stays usable.
            give_input_defaults(profile, device, input);
        }
    }
    return true;
}

// Clears before filling, since give_input_defaults would leave an old binding in a slot the
// defaults do not cover.
void give_profile_defaults(int profile, int device) {
    for (int input = 0; input < game_input_count; ++input) {
        clear_input_bindings(profile, input);
        give_input_defaults(profile, device, input);
    }
}

// A member of another type reads the same as a missing one: an empty string.
std::string string_member(const json& object, const char* member) {
    const auto it = object.find(member);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

struct SinglePlayer {
    int keyboard;
    int controller;
};

// Must run before the file's profiles are added: in an empty table the two get indexes 0 and 1,
// and a file entry with the same key then resolves to them instead of creating another. Player
// slot 0 is pointed at both.
SinglePlayer create_single_player_profiles() {
    const int kb = add_input_profile("keyboard_sp", "Keyboard (SP)", InputDevice::Keyboard, false);
    const int ctl = add_input_profile("controller_sp", "Controller (SP)", InputDevice::Controller, false);
    set_sp_profile_indices(kb, ctl);
    set_player_profile_index(0, kb, keyboard);
    set_player_profile_index(0, ctl, controller);
    return {kb, ctl};
}

// Returns false if either array is missing, but what was read up to that point stays in the
// tables. The two flags tell the caller which single-player profiles the file supplied.
bool read_current_layout(const json& root, const SinglePlayer& sp, bool& keyboard_read, bool& controller_read) {
    const auto profiles = root.find("profiles");
    if (profiles == root.end() || !profiles->is_array()) return false;
    for (const json& element : *profiles) {
        if (!element.is_object()) continue;
        const std::string key = string_member(element, "key");
        const std::string name = string_member(element, "name");
        const auto device_member = element.find("device");
        // An entry without a key, a name or a device is skipped, and the rest are still read.
        if (key.empty() || name.empty() || device_member == element.end()) continue;
        // Anything other than the string "Keyboard", even a number, counts as a controller.
        const InputDevice device = device_member->is_string() && device_member->get<std::string>() == "Keyboard"
                                       ? InputDevice::Keyboard
                                       : InputDevice::Controller;
        const auto custom_member = element.find("custom");
        const bool custom = custom_member != element.end() && custom_member->is_boolean() && custom_member->get<bool>();
        // For a key already in the table this returns the existing profile, whose name and custom
        // flag win over the file's.
        const int p = add_input_profile(key, name, device, custom);
        if (p < 0) continue;
        // An existing profile keeps its device kind, and its defaults are that kind's.
        const int kind = static_cast<int>(get_input_profile(p).device);
        if (!read_mappings(element, "mappings", p, kind)) give_profile_defaults(p, kind);
        if (p == sp.keyboard) keyboard_read = true;
        if (p == sp.controller) controller_read = true;
    }

    const auto controllers = root.find("controllers");
    if (controllers == root.end() || !controllers->is_array()) return false;
    for (const json& element : *controllers) {
        if (!element.is_object()) continue;
        const auto guid = element.find("guid");
        const auto profile = element.find("profile");
        if (guid == element.end() || !guid->is_object() || profile == element.end() || !profile->is_string()) continue;
        // A controller whose profile key was not loaded is dropped; it gets a profile again when
        // it connects.
        const int p = find_input_profile(profile->get<std::string>());
        if (p < 0) continue;
        std::optional<std::int64_t> numbers[4];
        const char* names[4] = {"vendor", "product", "version", "crc16"};
        bool complete = true;
        // All four numbers are needed because the hash is computed from them; a missing serial is
        // accepted as empty.
        for (int k = 0; k < 4; ++k) {
            const auto it = guid->find(names[k]);
            if (it != guid->end()) numbers[k] = json_integer(*it, 0, std::numeric_limits<std::uint32_t>::max());
            complete = complete && numbers[k].has_value();
        }
        if (!complete) continue;
        ControllerIdentity identity;
        identity.serial = string_member(*guid, "serial");
        identity.vendor = static_cast<std::uint32_t>(*numbers[0]);
        identity.product = static_cast<std::uint32_t>(*numbers[1]);
        identity.version = static_cast<std::uint32_t>(*numbers[2]);
        identity.crc16 = static_cast<std::uint32_t>(*numbers[3]);
        // The file holds no hash, so it is recomputed with the same function used for connected
        // controllers.
        identity.hash = hash_controller_guid(identity.vendor, identity.product, identity.version, identity.crc16);
        set_controller_profile(identity, p);
    }
    return true;
}

} // namespace

// Full setup for when no controls file can be read.
void create_default_single_player_profiles() {
    const SinglePlayer sp = create_single_player_profiles();
    give_profile_defaults(sp.keyboard, keyboard);
    give_profile_defaults(sp.controller, controller);
}

bool load_input_profiles_from_json(const json& root) {
    const SinglePlayer sp = create_single_player_profiles();
    // Without "version", the mappings sit directly under "keyboard" and "controller". A root that
    // is not an object also comes here: both reads fail, both profiles get defaults, and the
    // result is still true.
    if (!root.is_object() || !root.contains("version")) {
        if (!read_mappings(root, "keyboard", sp.keyboard, keyboard)) give_profile_defaults(sp.keyboard, keyboard);
        if (!read_mappings(root, "controller", sp.controller, controller)) {
            give_profile_defaults(sp.controller, controller);
        }
        return true;
    }
    bool keyboard_read = false;
    bool controller_read = false;
    const bool complete = read_current_layout(root, sp, keyboard_read, controller_read);
    // A file that does not hold the single-player profiles (no "profiles", or none of these
    // keys) must not leave the player without bindings.
    if (!keyboard_read) give_profile_defaults(sp.keyboard, keyboard);
    if (!controller_read) give_profile_defaults(sp.controller, controller);
    return complete;
}

// False means either that no file could be read, and defaults are in place, or that the file
// lacked one of its arrays. The single-player profiles are usable in both cases.
bool load_input_profiles(const std::filesystem::path& path) {
    json root;
    if (!quarn::read_json_with_backups(path, root)) {
        create_default_single_player_profiles();
        return false;
    }
    return load_input_profiles_from_json(root);
}

json input_profiles_to_json() {
    json root = json::object();
    root["version"] = controls_file_version;
    json profiles = json::array();
    // The count is taken once and used again below, so that a controller row refers to a profile
    // written in this same document.
    const int count = get_input_profile_count();
    for (int i = 0; i < count; ++i) {
        const InputProfile& p = get_input_profile(i);
        json mappings = json::object();
        for (int input = 0; input < game_input_count; ++input) {
            json pair = json::array();
            // Both slots are written in order, unbound ones included, because the reader takes the
            // array position as the slot.
            for (const InputField& b : p.mappings[input]) {
                pair.push_back({{"input_id", b.input_id}, {"input_type", b.input_type}});
            }
            mappings[get_input_enum_name(input)] = std::move(pair);
        }
        profiles.push_back({{"key", p.key},
                            {"name", p.name},
                            {"device", p.device == InputDevice::Keyboard ? "Keyboard" : "Controller"},
                            {"custom", p.custom},
                            {"mappings", std::move(mappings)}});
    }
    root["profiles"] = std::move(profiles);
    json controllers = json::array();
    const int rows = get_controller_row_count();
    for (int r = 0; r < rows; ++r) {
        const ControllerProfileEntry row = get_controller_row(r);
        // A row whose index is -1 or beyond the profiles written gets an empty key, and the loader
        // skips such a row.
        const std::string profile_key =
            row.profile >= 0 && row.profile < count ? get_input_profile(row.profile).key : std::string{};
        // The serial is cleaned here too because set_controller_profile stores identities as
        // given, and nlohmann's dump throws on invalid UTF-8 by default.
        controllers.push_back({{"guid",
                                {{"serial", detail::valid_utf8(row.identity.serial.c_str())},
                                 {"vendor", row.identity.vendor},
                                 {"product", row.identity.product},
                                 {"version", row.identity.version},
                                 {"crc16", row.identity.crc16}}},
                               {"profile", profile_key}});
    }
    root["controllers"] = std::move(controllers);
    return root;
}

bool save_input_profiles(const std::filesystem::path& path) {
    return quarn::save_json_with_backups(path, input_profiles_to_json());
}

} // namespace quarninput
