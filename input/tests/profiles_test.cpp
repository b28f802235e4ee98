/*
 * Exercises the in-memory side of the input layer: the profile table and its bindings, controller
 * identities and rows, and the flow that gives devices to players. Virtual controllers and made-up
 * key events go through handle_event, and the recorder shows which UI calls resulted. Player
 * assignments are collected separately and replace the active ones only on commit. Most tests call
 * start_single_player first, which puts the keyboard profile at index 0 and the controller profile
 * at index 1, and leave that mode when they need several players.
 */
#include "input_fixture.h"

#include <xxhash.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using namespace quarninput;
using input_test::InputTest;
using input_test::recorder;
using input_test::VirtualController;

class Profiles : public InputTest {};

// In single-player mode player 0 gets the controller profile for device 0 and the keyboard profile
// for device 1. Player 5 falls back to index 0, while device 2, which does not exist, gives -1.
TEST_F(Profiles, FreshTableAfterDefaults) {
    start_single_player();
    EXPECT_EQ(get_sp_keyboard_profile_index(), 0);
    EXPECT_EQ(get_sp_controller_profile_index(), 1);
    EXPECT_EQ(get_player_profile_index(0, 0), 1);
    EXPECT_EQ(get_player_profile_index(0, 1), 0);
    EXPECT_EQ(get_player_profile_index(5, 0), 0);
    EXPECT_EQ(get_player_profile_index(5, 2), -1);
    EXPECT_EQ(get_binding(0, 4, 0), (InputField{1, 44}));
    EXPECT_EQ(get_binding(1, 10, 1), (InputField{3, 8}));
}

// The key alone decides: the second call returns the first index and ignores its own name and
// device, so the profile is listed once, under the keyboard. An unknown device gives an empty
// list, an unknown key -1.
TEST_F(Profiles, AddingAnExistingKeyChangesNothing) {
    const int a = add_input_profile("mine", "Mine", InputDevice::Keyboard, true);
    const int b = add_input_profile("mine", "Other", InputDevice::Controller, true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(get_input_profile_name(a), "Mine");
    EXPECT_EQ(get_input_profile(a).device, InputDevice::Keyboard);
    EXPECT_EQ(get_custom_input_profiles(1), std::vector<int>{a});
    EXPECT_TRUE(get_custom_input_profiles(0).empty());
    EXPECT_TRUE(get_custom_input_profiles(2).empty());
    EXPECT_EQ(find_input_profile("nope"), -1);
}

TEST_F(Profiles, BindingAccessRanges) {
    start_single_player();
    // Equal addresses show that get_binding returns a reference into the profile itself, not a
    // copy.
    EXPECT_EQ(&get_binding(0, 23, 1), &get_input_profile(0).mappings[23][1]);
    // Inputs run from 0 to 23, and 24 throws in all four functions. A slot past the second is
    // treated differently: the write is ignored and the read gives an empty field.
    EXPECT_THROW(get_binding(0, 24, 0), std::out_of_range);
    EXPECT_THROW(set_binding(0, 24, 0, {}), std::out_of_range);
    EXPECT_THROW(clear_input_bindings(0, 24), std::out_of_range);
    EXPECT_THROW(reset_input_bindings(0, 1, 24), std::out_of_range);
    set_binding(0, 3, 2, {1, 99});
    EXPECT_EQ(get_binding(0, 3, 2), InputField{});
    clear_input_bindings(0, 21);
    EXPECT_EQ(get_binding(0, 21, 0), InputField{});
    reset_input_bindings(0, 0, 21); // controller defaults into a keyboard profile: as asked
    EXPECT_EQ(get_binding(0, 21, 1), (InputField{3, 6}));
}

// The same reset has two outcomes for device 1: a player's own keyboard profile becomes empty,
// while the single-player one returns to id 44. An unknown device such as 7 empties even the
// latter.
TEST_F(Profiles, ResettingAPlayersKeyboardProfileEmptiesIt) {
    start_single_player();
    set_single_player_mode(false);
    start_player_assignment();
    add_keyboard_player();
    commit_player_assignment();
    const int mine = find_player_keyboard_profile(0);
    ASSERT_GE(mine, 0);
    EXPECT_EQ(get_input_profile_name(mine), "Keyboard (Player 1)");
    EXPECT_EQ(get_player_profile_index(0, 1), mine);
    // Binds something first, so that the empty slot after the reset is a real change.
    set_binding(mine, 4, 0, {1, 10});
    reset_profile_bindings(mine, 1);
    EXPECT_EQ(get_binding(mine, 4, 0), InputField{});
    set_binding(0, 4, 0, {1, 10});
    reset_profile_bindings(0, 1);
    EXPECT_EQ(get_binding(0, 4, 0), (InputField{1, 44}));
    reset_profile_bindings(0, 7);
    EXPECT_EQ(get_binding(0, 4, 0), InputField{});
}

// The numbers appear in decimal, so 0x45e reads 1118. The hash is XXH3 with seed 0 over the four
// numbers as consecutive 32-bit words; the serial is only in the string.
TEST_F(Profiles, IdentityStringAndHash) {
    ControllerIdentity id;
    id.serial = "abc";
    id.vendor = 0x45e;
    id.product = 0x2ea;
    id.version = 0x301;
    id.crc16 = 7;
    EXPECT_EQ(id.to_string(), "SERIAL_abc_VID_1118_PID_746_VERSION_769_CRC16_7");
    const std::uint32_t words[4] = {0x45e, 0x2ea, 0x301, 7};
    std::uint8_t bytes[16];
    std::memcpy(bytes, words, 16); // little-endian host
    EXPECT_EQ(hash_controller_guid(0x45e, 0x2ea, 0x301, 7), XXH3_64bits_withSeed(bytes, 16, 0));
    EXPECT_EQ(make_controller_identity(nullptr).hash, 0u);
}

// Rows are kept per hash, so three controllers give two rows. The mode must be off before they
// connect, as otherwise no rows would be made yet.
TEST_F(Profiles, SameModelControllersShareARow) {
    VirtualController first(0x1234, 0x5678), second(0x1234, 0x5678), other(0x1234, 0x9999);
    set_single_player_mode(false);
    start_single_player();
    set_single_player_mode(false);
    first.connect();
    second.connect();
    other.connect();
    const ControllerIdentity a = make_controller_identity(first.controller());
    const ControllerIdentity b = make_controller_identity(second.controller());
    EXPECT_EQ(a.vendor, 0x1234u);
    EXPECT_EQ(a.product, 0x5678u);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(get_controller_row_count(), 2);
    EXPECT_EQ(get_controller_profile_index(first.controller()), get_controller_profile_index(second.controller()));
    const int p = get_controller_profile_index(first.controller());
    // The profile made for a new row uses the identity string as its key and starts with the
    // controller defaults.
    EXPECT_EQ(get_input_profile(p).key, a.to_string());
    EXPECT_EQ(get_input_profile(p).name, "Controller");
    EXPECT_EQ(get_binding(p, 10, 0), (InputField{4, -4}));
}

TEST_F(Profiles, SinglePlayerArrivalsWaitForMultiplayer) {
    VirtualController pad(0x2222, 0x3333);
    start_single_player();
    pad.connect();
    EXPECT_EQ(get_controller_profile_index(pad.controller()), -1);
    EXPECT_EQ(get_controller_row_count(), 0);
    // Leaving single-player mode catches up on controllers that are already connected: the pad
    // gets its row and a profile of its own, after the two at indices 0 and 1.
    set_single_player_mode(false);
    const int p = get_controller_profile_index(pad.controller());
    ASSERT_GE(p, 2);
    EXPECT_EQ(get_binding(p, 4, 0), (InputField{3, 0}));
    EXPECT_EQ(get_max_players(), 4);
}

// The order of first presses sets the player numbers: the second pad becomes player 0, the
// keyboard 1 and the first pad 2. A repeated press or an unknown device takes no place.
TEST_F(Profiles, AssignmentFlowInFirstPressOrder) {
    VirtualController one(0x10, 0x1), two(0x10, 0x2);
    start_single_player();
    set_single_player_mode(false);
    one.connect();
    two.connect();
    start_player_assignment();
    EXPECT_TRUE(is_assignment_capturing_input());
    EXPECT_TRUE(is_player_being_assigned(0));
    handle_event(button_event(two.instance_id(), 0));
    handle_event(key_event(SDL_SCANCODE_RIGHT)); // arrows never add the keyboard
    EXPECT_FALSE(assignment_has_keyboard());
    handle_event(key_event(SDL_SCANCODE_G));
    handle_event(button_event(one.instance_id(), 1));
    handle_event(button_event(two.instance_id(), 3)); // refreshes only
    handle_event(button_event(9999, 0));              // not registered
    EXPECT_FALSE(is_assignment_capturing_input());
    EXPECT_TRUE(assignment_has_keyboard());
    // The flag true reads the pending assignment: 0 is a controller, 1 the keyboard and 2 nobody,
    // also for an index far out of range. The player count stays 0 until the commit.
    EXPECT_EQ(get_player_device_kind(0, true), 0);
    EXPECT_EQ(get_player_device_kind(1, true), 1);
    EXPECT_EQ(get_player_device_kind(2, true), 0);
    EXPECT_EQ(get_player_device_kind(3, true), 2);
    EXPECT_EQ(get_player_device_kind(200, true), 2);
    EXPECT_EQ(get_player_assignment(0, true).device, two.controller());
    EXPECT_EQ(get_player_assignment(2, true).device, one.controller());
    EXPECT_EQ(get_player_count(), 0);

    commit_player_assignment();
    EXPECT_FALSE(is_assigning_players());
    EXPECT_EQ(get_player_count(), 3);
    EXPECT_EQ(get_player_profile_index(0, 0), get_controller_profile_index(two.controller()));
    EXPECT_EQ(get_player_profile_index(1, 1), find_player_keyboard_profile(1));
    EXPECT_EQ(get_player_profile_index(2, 0), get_controller_profile_index(one.controller()));
    // The next event of any kind closes the modal and refreshes the controls page.
    SDL_Event e{};
    e.type = SDL_USEREVENT + 1;
    handle_event(e);
    EXPECT_EQ(recorder().modal_closes, 1);
    EXPECT_EQ(recorder().players_changed_marks, 1);
    // The commit's request is used up by the first event, so a second one must not close anything
    // again.
    handle_event(e);
    EXPECT_EQ(recorder().modal_closes, 1);
}

// Cancelling keeps the one player committed earlier and asks for no closing of its own. The
// unrelated event in between is needed, or the Escape event would carry out the earlier request
// and blur the count.
TEST_F(Profiles, EscapeEndsTheFlowWithoutCommitting) {
    start_single_player();
    set_single_player_mode(false);
    start_player_assignment();
    add_keyboard_player();
    commit_player_assignment();
    SDL_Event other{};
    other.type = SDL_USEREVENT + 1;
    handle_event(other); // takes the commit's players-changed request
    start_player_assignment();
    handle_event(key_event(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(is_assigning_players());
    EXPECT_EQ(get_player_count(), 1);
    EXPECT_EQ(recorder().modal_closes, 1); // the earlier commit's request only
    handle_event(key_event(SDL_SCANCODE_G));
    EXPECT_EQ(recorder().modal_closes, 1);
}

TEST_F(Profiles, TheHundredAndTwentyNinthDeviceIsIgnored) {
    VirtualController pad(0x77, 0x77);
    start_single_player();
    pad.connect();
    start_player_assignment();
    // Each call takes another slot, even for the same keyboard, which is a quick way to fill them
    // all.
    for (int i = 0; i < max_player_slots; ++i) add_keyboard_player();
    handle_event(button_event(pad.instance_id(), 0));
    add_keyboard_player();
    EXPECT_TRUE(is_player_slot_valid(max_player_slots - 1, true));
    EXPECT_FALSE(is_player_slot_valid(max_player_slots, true));
    // Keyboard slots have a null device, so a pad that had displaced one of them would show here.
    // One index past the end reports no activity time.
    for (int i = 0; i < max_player_slots; ++i) EXPECT_EQ(get_player_assignment(i, true).device, nullptr);
    EXPECT_EQ(get_player_time_since_activity(max_player_slots).count(), 0);
}

// Adds 2000 profiles while another thread reads. Existing profiles must stay at their address, and
// every index below the count that a reader obtained must be ready to read; storage that moves its
// elements when growing would break both.
TEST_F(Profiles, ReadersByIndexSurviveGrowth) {
    start_single_player();
    std::atomic<bool> done{false};
    const InputProfile* first = &get_input_profile(0);
    std::thread reader([&] {
        std::uint64_t sum = 0;
        // The body runs at least once even if the adding is already over, so the sum is above 0.
        do {
            const int count = get_input_profile_count();
            sum += get_input_profile(0).mappings[4][0].input_id;
            for (int i = 0; i < count; ++i) sum += get_input_profile(i).key.size();
        } while (!done.load());
        EXPECT_GT(sum, 0u);
    });
    for (int i = 0; i < 2000; ++i) {
        add_input_profile("grow_" + std::to_string(i), "Grow", InputDevice::Keyboard, true);
    }
    done = true;
    // The thread uses local variables by reference, so it has to end before they go out of scope.
    reader.join();
    EXPECT_EQ(&get_input_profile(0), first);
    EXPECT_EQ(get_custom_input_profiles(1).size(), 2000u);
}

} // namespace
