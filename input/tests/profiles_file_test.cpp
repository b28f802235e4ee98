/*
 * Puts controls.json texts into the fixture's temporary folder, loads them and checks what reaches
 * the profile, binding and controller-row tables. The texts are either written out in a test or
 * produced by save_input_profiles, so both the reader's tolerance and the save and load pair are
 * exercised. The tables are shared by the whole program, so a test that loads more than once
 * resets them first, or leftovers could satisfy its checks. The recurring rule is that a bad or
 * incomplete file still leaves the two single-player profiles bound.
 */
#include "input_fixture.h"

#include <fstream>

namespace {

using namespace quarninput;
using input_test::InputTest;
using nlohmann::json;

// In the calls below device 0 is the controller and 1 the keyboard. A braced InputField gives the
// type first and the id second, so {1, 10} matches "input_id": 10, "input_type": 1 in the JSON.
class ControlsFile : public InputTest {
protected:
    std::filesystem::path file() const { return temp_dir() / "controls.json"; }
    // The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
    // the file closed before a load reads it. Earlier content is truncated.
    void write(const std::filesystem::path& path, const std::string& text) const { std::ofstream(path) << text; }
    bool load_text(const std::string& text) {
        write(file(), text);
        return load_input_profiles(file());
    }
    // Compares slot 0 of each input with the first default of the device. A difference in slot 1
    // does not show here.
    static bool has_defaults(int profile, int device) {
        for (int input = 0; input < game_input_count; ++input) {
            const auto& list = get_default_mapping(device, input);
            if (get_binding(profile, input, 0) != list[0]) return false;
        }
        return true;
    }
    // Every player reachable in single-player mode has working bindings.
    static bool sp_profiles_bound() {
        // Input 18 is the sample for the whole profile: an unbound slot has type 0, so a non-zero
        // type in slot 0 shows that bindings are there.
        return get_binding(get_sp_keyboard_profile_index(), 18, 0).input_type != 0 &&
               get_binding(get_sp_controller_profile_index(), 18, 0).input_type != 0;
    }
};

// A missing file makes the load return false, yet the load still has to create and fill both
// single-player profiles; the return value tells where the bindings came from, not whether they
// are usable.
TEST_F(ControlsFile, NoFileGivesDefaults) {
    set_single_player_mode(true);
    EXPECT_FALSE(load_input_profiles(file()));
    EXPECT_EQ(get_sp_keyboard_profile_index(), 0);
    EXPECT_EQ(get_sp_controller_profile_index(), 1);
    EXPECT_TRUE(has_defaults(0, 1));
    EXPECT_TRUE(has_defaults(1, 0));
    EXPECT_EQ(get_input_profile_count(), 2);
}

// Covers what a save must keep: a changed second slot, custom profiles of both devices, a negative
// id, a profile with hardly any bindings and a controller row.
TEST_F(ControlsFile, SaveThenLoadRoundTrips) {
    start_single_player();
    set_binding(0, 4, 1, {1, 10});
    const int custom = add_input_profile("user_pad", "My Pad", InputDevice::Controller, true);
    reset_profile_bindings(custom, 0);
    // The id is signed, so the sign has to survive the file too.
    set_binding(custom, 23, 1, {4, -6});
    const int keys = add_input_profile("user_keys", "My Keys", InputDevice::Keyboard, true);
    set_binding(keys, 0, 0, {1, 26});
    ControllerIdentity id;
    id.serial = "S1";
    id.vendor = 1;
    id.product = 2;
    id.version = 3;
    id.crc16 = 4;
    // The hash covers the four numbers but not the serial, and the loaded row must show the same
    // value.
    id.hash = hash_controller_guid(1, 2, 3, 4);
    set_controller_profile(id, custom);
    ASSERT_TRUE(save_input_profiles(file()));

    // Copies, not references, because the reset below clears the table they would point into.
    std::vector<InputProfile> before;
    for (int i = 0; i < get_input_profile_count(); ++i) before.push_back(get_input_profile(i));
    reset_input_tables();
    set_single_player_mode(true);
    ASSERT_TRUE(load_input_profiles(file()));
    ASSERT_EQ(get_input_profile_count(), static_cast<int>(before.size()));
    // Profiles are compared index by index: the order must hold as well, since the checks on
    // custom and keys below reuse the indices from before the save.
    for (int i = 0; i < get_input_profile_count(); ++i) {
        const InputProfile& p = get_input_profile(i);
        EXPECT_EQ(p.key, before[i].key);
        EXPECT_EQ(p.name, before[i].name);
        EXPECT_EQ(p.device, before[i].device);
        EXPECT_EQ(p.custom, before[i].custom);
        EXPECT_EQ(p.mappings, before[i].mappings) << p.key;
    }
    EXPECT_EQ(get_custom_input_profiles(0), std::vector<int>{custom});
    EXPECT_EQ(get_custom_input_profiles(1), std::vector<int>{keys});
    ASSERT_EQ(get_controller_row_count(), 1);
    const ControllerProfileEntry row = get_controller_row(0);
    EXPECT_EQ(row.identity.serial, "S1");
    EXPECT_EQ(row.identity.hash, id.hash);
    EXPECT_EQ(row.profile, custom);

    // Members in alphabetical order, four-space indent.
    std::ifstream in(file());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Matches a name only after a newline and exactly four spaces, which is the outermost level. A
    // "version" inside a controller's "guid" is indented deeper and is not found.
    const auto top = [&](const char* name) { return text.find(std::string("\n    \"") + name + "\""); };
    // Of the three names only "version" is never on the smaller side of a comparison below.
    // Without this check a missing one would give npos, larger than any position, and pass.
    ASSERT_NE(top("version"), std::string::npos);
    EXPECT_LT(top("controllers"), top("profiles"));
    EXPECT_LT(top("profiles"), top("version"));
    const auto first_profile = text.find("\"custom\"");
    EXPECT_LT(first_profile, text.find("\"device\""));
    EXPECT_LT(text.find("\"device\""), text.find("\"key\""));
    EXPECT_LT(text.find("\"key\""), text.find("\"mappings\""));
}

// A text without "version" is read in the older form, with the device name at the top level. An
// input that is listed takes just what its list holds, so slot 1 of "A" ends up empty, while
// unlisted inputs and the absent controller part get defaults.
TEST_F(ControlsFile, LegacyLayout) {
    set_single_player_mode(true);
    EXPECT_TRUE(load_text(R"({"keyboard": {"A": [{"input_id": 10, "input_type": 1}]}})"));
    EXPECT_EQ(get_binding(0, 4, 0), (InputField{1, 10}));
    EXPECT_EQ(get_binding(0, 4, 1), InputField{});
    EXPECT_EQ(get_binding(0, 0, 0), (InputField{1, 26})); // missing input: defaults
    EXPECT_TRUE(has_defaults(1, 0));
}

// The value tells which source was used: 11 is in the backup, 12 was in the main file before it
// was cut short, and 44 would be the default. The load returns true although the main file cannot
// be parsed.
TEST_F(ControlsFile, CorruptFileFallsBackToBackup) {
    start_single_player();
    set_binding(0, 4, 0, {1, 11});
    ASSERT_TRUE(save_input_profiles(file()));
    set_binding(0, 4, 0, {1, 12});
    ASSERT_TRUE(save_input_profiles(file())); // the first save is now the .bak copy
    write(file(), "{\"version\": 3, \"profiles\": [");
    reset_input_tables();
    EXPECT_TRUE(load_input_profiles(file()));
    EXPECT_EQ(get_binding(0, 4, 0), (InputField{1, 11}));
}

// The load reports true only for the case that has both arrays, even though they are empty. The
// bindings must be the defaults whatever the result.
TEST_F(ControlsFile, FilesWithoutTheSinglePlayerProfilesStillBind) {
    // A current file without "profiles", with a non-array one, with an empty one.
    struct Case {
        const char* text;
        bool result;
    } cases[] = {
        {R"({"version": 3})", false},
        {R"({"version": 3, "profiles": {}})", false},
        {R"({"version": 3, "profiles": [], "controllers": []})", true},
        {R"({"version": "x", "profiles": [{"key": "other", "name": "O", "device": "Keyboard"}]})", false},
    };
    for (const Case& c : cases) {
        // Without the reset, the profiles of the previous case would still be in place and
        // has_defaults would prove nothing.
        reset_input_tables();
        set_single_player_mode(true);
        EXPECT_EQ(load_text(c.text), c.result) << c.text;
        EXPECT_TRUE(has_defaults(get_sp_keyboard_profile_index(), 1)) << c.text;
        EXPECT_TRUE(has_defaults(get_sp_controller_profile_index(), 0)) << c.text;
    }
}

TEST_F(ControlsFile, ProfileElementRules) {
    set_single_player_mode(true);
    // "A", "B", "Z" and "L" are inputs 4, 5, 6 and 7. The text mixes an existing key, an unknown
    // device name, a missing device, an empty key and a repeated key; none of them makes the whole
    // load fail.
    const bool ok = load_text(R"({"version": 3, "controllers": [], "profiles": [
        {"key": "keyboard_sp", "name": "Renamed", "device": "Controller", "custom": true,
         "mappings": {"A": [{"input_id": 44, "input_type": 1}], "B": null, "Z": {},
                      "L": [{"input_id": 1.9, "input_type": 1}, {"input_id": -2.5, "input_type": 4}, {}]}},
        {"key": "pad", "name": "Pad", "device": "Gamepad"},
        {"key": "nodevice", "name": "X"},
        {"key": "", "name": "X", "device": "Keyboard"},
        {"key": "dup", "name": "First", "device": "Keyboard", "mappings": {"A": [{"input_id": 5, "input_type": 1}]}},
        {"key": "dup", "name": "Second", "device": "Controller", "mappings": {"A": [{"input_id": 6, "input_type": 1}]}}
    ]})");
    EXPECT_TRUE(ok);
    const InputProfile& kb = get_input_profile(0);
    EXPECT_EQ(kb.name, "Keyboard (SP)"); // an existing key keeps its name, device and flag
    EXPECT_EQ(kb.device, InputDevice::Keyboard);
    EXPECT_FALSE(kb.custom);
    EXPECT_EQ(kb.mappings[4][0], (InputField{1, 44}));
    EXPECT_EQ(kb.mappings[4][1], InputField{});
    EXPECT_EQ(kb.mappings[5][0], InputField{}); // null: nothing changes (created empty)
    EXPECT_EQ(kb.mappings[6][0], InputField{});
    // Fractions are cut towards zero: 1.9 becomes 1 and -2.5 becomes -2.
    EXPECT_EQ(kb.mappings[7][0], (InputField{1, 1}));
    EXPECT_EQ(kb.mappings[7][1], (InputField{4, -2}));
    EXPECT_EQ(kb.mappings[9][0], (InputField{1, 40})); // missing: defaults
    const int pad = find_input_profile("pad");
    // Stops the test before -1 could be used as an index.
    ASSERT_GE(pad, 0);
    // "Gamepad" is no known device name and is taken as a controller, whereas an element without
    // "device" is skipped altogether.
    EXPECT_EQ(get_input_profile(pad).device, InputDevice::Controller);
    EXPECT_TRUE(has_defaults(pad, 0)); // no "mappings": the device's defaults
    EXPECT_EQ(find_input_profile("nodevice"), -1);
    // The second "dup" is merged into the first: name and device stay, but its mapping of "A"
    // replaces id 5 with 6.
    const int dup = find_input_profile("dup");
    EXPECT_EQ(get_input_profile(dup).name, "First");
    EXPECT_EQ(get_binding(dup, 4, 0), (InputField{1, 6}));
    EXPECT_TRUE(has_defaults(1, 0)); // controller_sp was not in the file
}

// Rows a and b have the same four numbers, hence the same hash, and share one row: it keeps serial
// "a" but takes the later profile, controller_sp at index 1. The others are dropped for an unknown
// profile, a negative vendor, a missing crc16 or a wrong JSON kind, and the load still succeeds.
TEST_F(ControlsFile, ControllerRows) {
    set_single_player_mode(true);
    const bool ok = load_text(R"({"version": 3,
        "profiles": [{"key": "pad", "name": "Pad", "device": "Controller"}],
        "controllers": [
          {"guid": {"serial": "a", "vendor": 1, "product": 2, "version": 3, "crc16": 4}, "profile": "pad"},
          {"guid": {"serial": "b", "vendor": 1, "product": 2, "version": 3, "crc16": 4}, "profile": "controller_sp"},
          {"guid": {"serial": "c", "vendor": 9, "product": 2, "version": 3, "crc16": 4}, "profile": "missing"},
          {"guid": {"serial": "d", "vendor": -1, "product": 2, "version": 3, "crc16": 4}, "profile": "pad"},
          {"guid": {"serial": "e", "vendor": 5, "product": 2, "version": 3}, "profile": "pad"},
          {"guid": [], "profile": "pad"}, 7, null
        ]})");
    EXPECT_TRUE(ok);
    ASSERT_EQ(get_controller_row_count(), 1);
    EXPECT_EQ(get_controller_row(0).profile, 1);
    EXPECT_EQ(get_controller_row(0).identity.serial, "a");
}

// Puts each value in each of nine places, from the whole document down to a single id. The numbers
// include 1e300, which fits no integer type, and the limits of 64-bit integers, so a conversion
// without a range check would show up here.
TEST_F(ControlsFile, OddJsonKindsNeverCrashOrUnbind) {
    const std::string values[] = {"null",
                                  "true",
                                  "1",
                                  "-1",
                                  "1.5",
                                  "1e300",
                                  "-1e300",
                                  "\"s\"",
                                  "[]",
                                  "{}",
                                  "[null]",
                                  "[1, 2]",
                                  "18446744073709551615",
                                  "-9223372036854775808"};
    for (const std::string& v : values) {
        const std::string texts[] = {
            v,
            R"({"keyboard": )" + v + "}",
            R"({"version": 3, "profiles": )" + v + "}",
            R"({"version": 3, "profiles": [)" + v + "]}",
            R"({"version": 3, "profiles": [{"key": )" + v + R"(, "name": "n", "device": "Keyboard"}]})",
            R"({"version": 3, "profiles": [{"key": "keyboard_sp", "name": "n", "device": "Keyboard", "custom": )" + v +
                R"(, "mappings": )" + v + "}]}",
            R"({"version": 3, "profiles": [{"key": "keyboard_sp", "name": "n", "device": "Keyboard", "mappings": {"A": )" +
                v + "}}]}",
            R"({"version": 3, "profiles": [{"key": "keyboard_sp", "name": "n", "device": "Keyboard", "mappings": {"A": [{"input_type": 1, "input_id": )" +
                v + R"(}, )" + v + "]}}]}",
            R"({"version": 3, "profiles": [], "controllers": [{"guid": {"vendor": )" + v +
                R"(, "product": 1, "version": 1, "crc16": 1, "serial": )" + v + R"(}, "profile": "keyboard_sp"}]})",
        };
        for (const std::string& text : texts) {
            reset_input_tables();
            set_single_player_mode(true);
            // The result is ignored because it differs between the texts; what counts is the state
            // afterwards.
            load_text(text);
            EXPECT_TRUE(sp_profiles_bound()) << text;
            // Saving again shows that whatever was taken from the text can also be written out.
            EXPECT_TRUE(save_input_profiles(file())) << text;
        }
    }
}

// One member out of range rejects the whole entry: id 4294967296 is one past 32 bits, so the valid
// type 1 is not stored either, and the slot stays empty instead of getting its default 44. The
// last entry holds the largest unsigned type and the smallest signed id, which both just fit.
TEST_F(ControlsFile, OutOfRangeNumbersLeaveTheSlot) {
    set_single_player_mode(true);
    load_text(
        R"({"version": 3, "controllers": [], "profiles": [{"key": "keyboard_sp", "name": "n", "device": "Keyboard",
        "mappings": {"A": [{"input_type": 1, "input_id": 4294967296}, {"input_type": -1, "input_id": 3}],
                     "B": [{"input_type": 1e20, "input_id": 1}, {"input_type": 4294967295, "input_id": -2147483648}]}}]})");
    EXPECT_EQ(get_binding(0, 4, 0), InputField{});
    EXPECT_EQ(get_binding(0, 4, 1), InputField{});
    EXPECT_EQ(get_binding(0, 5, 0), InputField{});
    EXPECT_EQ(get_binding(0, 5, 1), (InputField{4294967295u, INT32_MIN}));
    EXPECT_EQ(get_binding(0, 5, 1).to_string(), "UNKNOWN");
}

TEST_F(ControlsFile, InvalidUtf8SerialStillSaves) {
    start_single_player();
    ControllerIdentity id;
    id.hash = hash_controller_guid(0, 0, 0, 0);
    // The explicit length makes four bytes: "ok" and two that cannot occur in UTF-8. Each of the
    // two comes back as U+FFFD, so the serial changes, but the hash does not depend on it.
    id.serial = std::string("ok\xff\xfe", 4);
    set_controller_profile(id, 1);
    ASSERT_TRUE(save_input_profiles(file()));
    reset_input_tables();
    set_single_player_mode(true);
    ASSERT_TRUE(load_input_profiles(file()));
    ASSERT_EQ(get_controller_row_count(), 1);
    EXPECT_EQ(get_controller_row(0).identity.serial, "ok\uFFFD\uFFFD");
}

} // namespace
