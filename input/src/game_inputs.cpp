/*
 * Holds the fixed tables that give each game input its names, description and default keyboard and
 * controller bindings, and turns a binding into a prompt glyph. The tables are indexed by input
 * number, so their rows must all keep the same order as GameInput. Name lookups throw on an index
 * out of range, while the default-binding lookup answers with an empty list. A binding is a type
 * and an id, and to_string chooses the glyph table by type: 1 for keys, 3 for buttons, 4 for axes.
 */
#include "quarninput/game_inputs.h"

#include <platform/utf8.h>

#include <array>
#include <stdexcept>
#include <unordered_map>

namespace quarninput {
namespace {

struct InputInfo {
    const char* enum_name;
    const char* name;
    const char* description;
};

// A row's position is its input number. A missing row would leave null pointers, which Strings
// cannot turn into std::string.
const std::array<InputInfo, game_input_count> input_info = {{
    {"Y_AXIS_POS", "Up", ""},
    {"Y_AXIS_NEG", "Down", ""},
    {"X_AXIS_NEG", "Left", ""},
    {"X_AXIS_POS", "Right", ""},
    {"A", "A", ""},
    {"B", "B", ""},
    {"Z", "Z", ""},
    {"L", "L", ""},
    {"R", "R", ""},
    {"START", "Start", ""},
    {"C_UP", "C Up", ""},
    {"C_DOWN", "C Down", ""},
    {"C_LEFT", "C Left", ""},
    {"C_RIGHT", "C Right", ""},
    {"DPAD_UP", "D-Pad Up", ""},
    {"DPAD_DOWN", "D-Pad Down", ""},
    {"DPAD_LEFT", "D-Pad Left", ""},
    {"DPAD_RIGHT", "D-Pad Right", ""},
    {"TOGGLE_MENU", "Toggle Menu", "Open or close this configuration menu from in game."},
    {"ACCEPT_MENU", "Accept (Menu)",
     "In the quarn interface, performs the action for the currently highlighted item. Like pressing a button, or "
     "toggling a switch."},
    {"BACK_MENU", "Back (Menu)", "In the quarn interface, returns to the header or backs out to a previous menu."},
    {"APPLY_MENU", "Apply (Menu)",
     "In the quarn interface, if changes are made to a configuration that requires applying your settings, this "
     "will apply the current changes."},
    {"TAB_LEFT_MENU", "Tab Left (Menu)",
     "In the quarn interface, switches the active tab to the one on the left of the current tab."},
    {"TAB_RIGHT_MENU", "Tab Right (Menu)",
     "In the quarn interface, switches the active tab to the one on the right of the current tab."},
}};

// Builds the strings once, so that the getters can return references that stay valid while the
// program runs.
struct Strings {
    std::array<std::string, game_input_count> enum_names, names, descriptions;
    Strings() {
        for (int i = 0; i < game_input_count; ++i) {
            enum_names[i] = input_info[i].enum_name;
            names[i] = input_info[i].name;
            descriptions[i] = input_info[i].description;
        }
    }
};
const Strings strings;

const std::string& checked(const std::array<std::string, game_input_count>& table, int input) {
    // Checked while still an int, because a negative input would turn into a huge index in the
    // cast below.
    if (input < 0 || input >= game_input_count) throw std::out_of_range("invalid array<T, N> subscript");
    return table[static_cast<std::size_t>(input)];
}

constexpr InputField key(std::int32_t scancode) { return {1, scancode}; }
constexpr InputField button(std::int32_t b) { return {3, b}; }
// The id is the SDL axis number plus one, with the sign as direction: axis(-2) is axis 1 pushed
// negative.
constexpr InputField axis(std::int32_t id) { return {4, id}; }

using DefaultTable = std::array<std::vector<InputField>, game_input_count>;

// Ids are SDL scancodes. The first four, 26, 22, 4 and 7, are W, S, A and D for up, down, left and
// right. Scancode 40 serves both START and ACCEPT_MENU, so one key may have a game role and a menu
// role.
const DefaultTable keyboard_defaults = {{
    {key(26)}, {key(22)}, {key(4)},  {key(7)},  {key(44)},  {key(225)}, {key(20)},  {key(8)},
    {key(21)}, {key(40)}, {key(82)}, {key(81)}, {key(80)},  {key(79)},  {key(12)},  {key(14)},
    {key(13)}, {key(15)}, {key(41)}, {key(40)}, {key(106)}, {key(9)},   {key(107)}, {key(108)},
}};

// An input may list more than one binding: C_UP takes axis 3 pushed negative or button 8. Buttons
// are shared between game and menu inputs, as button 0 is by A and ACCEPT_MENU.
const DefaultTable controller_defaults = {{
    {axis(-2)},
    {axis(2)},
    {axis(-1)},
    {axis(1)},
    {button(0)},
    {button(2)},
    {axis(5)},
    {button(9)},
    {axis(6)},
    {button(6)},
    {axis(-4), button(8)},
    {axis(4), button(10)},
    {axis(-3), button(3)},
    {axis(3), button(1)},
    {button(11)},
    {button(12)},
    {button(13)},
    {button(14)},
    {button(4)},
    {button(0)},
    {button(2)},
    {button(3), button(6)},
    {button(9)},
    {button(10)},
}};

// Has static lifetime because get_default_mapping returns a reference to it.
const std::vector<InputField> empty_list;

// Prompt-font glyphs, UTF-8.
using platform::utf8;

std::unordered_map<std::int32_t, std::string> make_key_glyphs() {
    std::unordered_map<std::int32_t, std::string> m;
    // Scancodes 4 to 29 are the letters in order, mapped to full-width capitals: 26 gives 0xFF21 +
    // 22 = 0xFF37, a wide W.
    for (int i = 0; i < 26; ++i) m[4 + i] = utf8(0xFF21 + i);
    for (int i = 0; i < 9; ++i) m[30 + i] = utf8(0xFF11 + i);
    // Zero is set apart because its scancode follows that of 9, while its character comes before
    // that of 1.
    m[39] = utf8(0xFF10);
    const std::pair<int, char32_t> singles[] = {
        {40, 0x242E}, {41, 0x242F}, {42, 0x242D}, {43, 0x242B}, {44, 0x243A}, {57, 0x242C}, {70, 0x2430},
        {71, 0x2431}, {72, 0x2432}, {73, 0x2434}, {74, 0x2435}, {75, 0x2436}, {76, 0x2437}, {77, 0x2438},
        {78, 0x2439}, {79, 0x23F5}, {80, 0x23F4}, {81, 0x23F7}, {82, 0x23F6}, {83, 0x2433},
    };
    for (auto [sc, cp] : singles) m[sc] = utf8(cp);
    for (int i = 0; i < 12; ++i) m[58 + i] = utf8(0x2460 + i);
    // Scancodes 104 to 115 become the plain text F13 to F24, unlike the single-character glyphs
    // for 58 to 69.
    for (int i = 0; i < 12; ++i) m[104 + i] = 'F' + std::to_string(13 + i);
    // Both Shift keys share one glyph, so the letter in front tells left from right.
    m[225] = "L" + utf8(0x2429);
    m[229] = "R" + utf8(0x2429);
    return m;
}
const std::unordered_map<std::int32_t, std::string> key_glyphs = make_key_glyphs();

// Indexed by SDL button number, 0 to 20.
constexpr std::array<char32_t, 21> button_glyphs = {
    0x21A7, 0x21A6, 0x21A4, 0x21A5, 0x21FA, 0x21F9, 0x21FB, 0x21BA, 0x21BB, 0x2198, 0x2199,
    0x219F, 0x21A1, 0x219E, 0x21A0, 0x21E5, 0x2276, 0x2277, 0x2278, 0x2279, 0x21E7,
};
// Positive / negative direction of axis ids 1..6.
constexpr std::array<std::array<char32_t, 2>, 6> axis_glyphs = {{
    {0x21C0, 0x21BC},
    {0x21C2, 0x21BE},
    {0x21C1, 0x21BD},
    {0x21C3, 0x21BF},
    {0x2196, 0x21DC},
    {0x2197, 0x21DD},
}};

} // namespace

const std::string& get_input_name(int input) { return checked(strings.names, input); }
const std::string& get_input_description(int input) { return checked(strings.descriptions, input); }
const std::string& get_input_enum_name(int input) { return checked(strings.enum_names, input); }

bool is_input_hidden(int) { return false; }
// These two stay bound because without them the menu could not be opened or an item in it chosen.
bool is_input_clearable(int input) {
    return input != static_cast<int>(GameInput::TOGGLE_MENU) && input != static_cast<int>(GameInput::ACCEPT_MENU);
}
// Depends on GameInput keeping the menu inputs together, with TOGGLE_MENU first and TAB_RIGHT_MENU
// last.
bool is_menu_input(int input) {
    return input >= static_cast<int>(GameInput::TOGGLE_MENU) && input <= static_cast<int>(GameInput::TAB_RIGHT_MENU);
}

// The range check comes first because the array lookups below do no checking. An unknown device
// also gets the empty list.
const std::vector<InputField>& get_default_mapping(int device, int input) {
    if (input < 0 || input >= game_input_count) return empty_list;
    if (device == static_cast<int>(InputDevice::Controller)) return controller_defaults[input];
    if (device == static_cast<int>(InputDevice::Keyboard)) return keyboard_defaults[input];
    return empty_list;
}

std::string InputField::to_string() const {
    switch (input_type) {
    // Type 0 is an empty slot and shows as nothing, in contrast to an unrecognised binding, which
    // shows as UNKNOWN.
    case 0: return {};
    case 1: {
        const auto it = key_glyphs.find(input_id);
        return it == key_glyphs.end() ? "UNKNOWN" : it->second;
    }
    case 3:
        if (input_id >= 0 && input_id < static_cast<std::int32_t>(button_glyphs.size()))
            return utf8(button_glyphs[input_id]);
        return "UNKNOWN";
    // The magnitude less one picks the row and the sign picks the column: -2 reads
    // axis_glyphs[1][1]. An id of 0 matches neither range.
    case 4: {
        // Written so that INT32_MIN does not overflow.
        if (input_id >= 1 && input_id <= 6) return utf8(axis_glyphs[input_id - 1][0]);
        if (input_id <= -1 && input_id >= -6) return utf8(axis_glyphs[-input_id - 1][1]);
        return "UNKNOWN";
    }
    default: return "UNKNOWN";
    }
}

} // namespace quarninput
