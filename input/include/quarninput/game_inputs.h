#pragma once
// The fixed vocabulary of the input layer: the 24 game inputs a user can bind, the binding record,
// the default bindings per device kind and the display text of a binding. Constant tables, read
// from any thread without a lock.

#include <cstdint>
#include <string>
#include <vector>

namespace quarninput {

enum class GameInput : std::int32_t {
    Y_AXIS_POS,
    Y_AXIS_NEG,
    X_AXIS_NEG,
    X_AXIS_POS,
    A,
    B,
    Z,
    L,
    R,
    START,
    C_UP,
    C_DOWN,
    C_LEFT,
    C_RIGHT,
    DPAD_UP,
    DPAD_DOWN,
    DPAD_LEFT,
    DPAD_RIGHT,
    TOGGLE_MENU,
    ACCEPT_MENU,
    BACK_MENU,
    APPLY_MENU,
    TAB_LEFT_MENU,
    TAB_RIGHT_MENU,
    COUNT, // also "no input"
};

inline constexpr int game_input_count = static_cast<int>(GameInput::COUNT);

enum class InputType : std::uint32_t {
    None = 0,
    Keyboard = 1,         // input_id: SDL scancode
    ControllerButton = 3, // input_id: SDL game-controller button 0..20
    ControllerAxis = 4,   // input_id: +(axis + 1) positive direction, -(axis + 1) negative
};

// Device kind of a profile or a scan; the player-slot queries also use 2 for "no device".
enum class InputDevice : std::int32_t { Controller = 0, Keyboard = 1 };
inline constexpr int no_device = 2;

struct InputField {
    std::uint32_t input_type = 0;
    std::int32_t input_id = 0;

    std::string to_string() const;
    friend bool operator==(const InputField&, const InputField&) = default;
};
static_assert(sizeof(InputField) == 8);

// Input 24 or more (or negative) throws std::out_of_range.
const std::string& get_input_name(int input);
const std::string& get_input_description(int input);
const std::string& get_input_enum_name(int input);

bool is_input_hidden(int input);
bool is_input_clearable(int input);
bool is_menu_input(int input);

// The default list of one or two bindings; one shared empty list for an unknown device or input.
const std::vector<InputField>& get_default_mapping(int device, int input);

} // namespace quarninput
