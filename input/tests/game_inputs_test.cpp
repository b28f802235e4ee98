/*
 * Checks the fixed tables behind the game's inputs: names and descriptions, which inputs are
 * clearable or belong to the menu, default bindings, and the text shown for a binding. Inputs are
 * plain numbers from 0 to 23, and a binding is a pair of type and id. The functions treat a bad
 * number differently: text lookups throw, the yes-or-no questions answer, and default mappings
 * give an empty list.
 */
#include "quarninput/game_inputs.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using quarninput::InputField;

// Input 23 is the last one, so 24 is the first number to throw; negative numbers must throw as
// well and not wrap into the table.
TEST(GameInputs, NamesAndRangeChecks) {
    EXPECT_EQ(quarninput::get_input_name(23), "Tab Right (Menu)");
    EXPECT_EQ(quarninput::get_input_enum_name(10), "C_UP");
    EXPECT_EQ(quarninput::get_input_description(0), "");
    EXPECT_EQ(quarninput::get_input_description(18), "Open or close this configuration menu from in game.");
    for (int bad : {24, -1, 1000}) {
        EXPECT_THROW(quarninput::get_input_name(bad), std::out_of_range);
        EXPECT_THROW(quarninput::get_input_description(bad), std::out_of_range);
        EXPECT_THROW(quarninput::get_input_enum_name(bad), std::out_of_range);
    }
}

// These questions never throw here: 24 and -5 count as clearable and not as menu inputs. Inputs 18
// and 19 are the menu inputs in the table that may not be cleared.
TEST(GameInputs, InputSetsAcceptAnyNumber) {
    struct Case {
        int input;
        bool clearable, menu;
    } cases[] = {{0, true, false}, {17, true, false}, {18, false, true}, {19, false, true},
                 {20, true, true}, {23, true, true},  {24, true, false}, {-5, true, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(quarninput::is_input_clearable(c.input), c.clearable) << c.input;
        EXPECT_EQ(quarninput::is_menu_input(c.input), c.menu) << c.input;
        EXPECT_FALSE(quarninput::is_input_hidden(c.input));
    }
}

// The first argument is the device, 0 for a controller and 1 for the keyboard. C_UP on a
// controller is axis 3 negative, stored as -4, or button 8; on the keyboard it is scancode 82, the
// up arrow.
TEST(GameInputs, DefaultLists) {
    const auto& c_up = quarninput::get_default_mapping(0, 10);
    ASSERT_EQ(c_up.size(), 2u);
    EXPECT_EQ(c_up[0], (InputField{4, -4}));
    EXPECT_EQ(c_up[1], (InputField{3, 8}));
    EXPECT_EQ(quarninput::get_default_mapping(1, 10), (std::vector<InputField>{{1, 82}}));
    // Return is both START and ACCEPT_MENU; A is both A and ACCEPT_MENU; X is B and BACK_MENU.
    EXPECT_EQ(quarninput::get_default_mapping(1, 9), quarninput::get_default_mapping(1, 19));
    EXPECT_EQ(quarninput::get_default_mapping(0, 4), quarninput::get_default_mapping(0, 19));
    EXPECT_EQ(quarninput::get_default_mapping(0, 5), quarninput::get_default_mapping(0, 20));
    EXPECT_EQ(quarninput::get_default_mapping(0, 21), (std::vector<InputField>{{3, 3}, {3, 6}}));
    for (int input = 0; input < quarninput::game_input_count; ++input) {
        EXPECT_FALSE(quarninput::get_default_mapping(0, input).empty());
        EXPECT_FALSE(quarninput::get_default_mapping(1, input).empty());
        EXPECT_TRUE(quarninput::get_default_mapping(2, input).empty());
    }
    // An unknown input or device gives an empty list, so callers can loop over the result without
    // a range check.
    EXPECT_TRUE(quarninput::get_default_mapping(0, 24).empty());
}

// Type 0 is an unbound slot and gives empty text, unlike a bad binding, which gives UNKNOWN.
// Buttons run from 0 to 20 and axes from 1 to 6 in either sign, so 21, 0 and 7 are just outside.
// Scancode 45 is a real key without a glyph.
TEST(GameInputs, BindingGlyphs) {
    struct Case {
        InputField binding;
        const char* text;
    } cases[] = {
        {{0, 5}, ""},          {{1, 4}, "\uFF21"},          {{1, 29}, "\uFF3A"},  {{1, 39}, "\uFF10"},
        {{1, 41}, "\u242F"},   {{1, 58}, "\u2460"},         {{1, 69}, "\u246B"},  {{1, 82}, "\u23F6"},
        {{1, 45}, "UNKNOWN"},  {{1, 104}, "F13"},           {{1, 115}, "F24"},    {{1, 225}, "L\u2429"},
        {{1, 229}, "R\u2429"}, {{1, -1}, "UNKNOWN"},        {{2, 1}, "UNKNOWN"},  {{3, 0}, "\u21A7"},
        {{3, 20}, "\u21E7"},   {{3, 21}, "UNKNOWN"},        {{3, -1}, "UNKNOWN"}, {{4, -2}, "\u21BE"},
        {{4, 2}, "\u21C2"},    {{4, 6}, "\u2197"},          {{4, -6}, "\u21DD"},  {{4, 0}, "UNKNOWN"},
        {{4, 7}, "UNKNOWN"},   {{4, INT32_MIN}, "UNKNOWN"}, {{9, 1}, "UNKNOWN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.binding.to_string(), c.text) << c.binding.input_type << "/" << c.binding.input_id;
    }
}

// Walks SDL's whole range of 512 scancodes, so a glyph added or lost anywhere changes the count,
// even for keys the table above does not sample.
TEST(GameInputs, EightyTwoKeysHaveGlyphs) {
    int known = 0;
    for (int sc = 0; sc < 512; ++sc) {
        if (InputField{1, sc}.to_string() != "UNKNOWN") ++known;
    }
    EXPECT_EQ(known, 82);
}

} // namespace
