/*
 * Drives the input layer from the outside and checks what the game would read. Virtual SDL pads, a
 * fake key array and direct calls supply the input, poll_inputs takes it in, and the N64 read,
 * analog, mouse and rumble functions are then compared with worked values. Settings such as
 * deadzone and sensitivity come from the shared recorder, which the fixture resets before each
 * test. Polling comes before reading, and a pad has to be connected before its buttons or axes are
 * set. The last tests reach the same functions through the OS layer's callback table.
 */
#include "input_fixture.h"

#include "kalvane/callbacks.h"
#include "kalvane/controllers.h"

#include <cmath>

namespace {

using namespace quarninput;
using input_test::InputTest;
using input_test::recorder;
using input_test::VirtualController;

// The starting values are ones no test expects, so an output that get_n64_input leaves unwritten
// shows up as a mismatch instead of passing as zero.
struct Read {
    std::uint16_t buttons = 0xFFFF;
    float x = 99, y = 99;
};

// Also expects success for a channel without a controller: in the multiplayer test channel 2
// returns true with a button word of 0.
Read read(int channel) {
    Read r;
    EXPECT_TRUE(get_n64_input(channel, &r.buttons, &r.x, &r.y));
    return r;
}

class ControllerState : public InputTest {};

// Single-player mode merges the pads and the keyboard by OR-ing buttons: A from pad one and Space,
// D-pad left and the trigger's Z from pad two. Stick x is 16384 / 32768 = 0.5. Channels 0 and 3
// have to give the same answer.
TEST_F(ControllerState, SinglePlayerReadsEveryControllerAndTheKeyboard) {
    VirtualController one(0x100, 0x1), two(0x100, 0x2);
    start_single_player();
    one.connect();
    two.connect();
    recorder().deadzone = 0;
    one.set_button(SDL_CONTROLLER_BUTTON_A, true);
    two.set_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    two.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);
    two.set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    press_key(SDL_SCANCODE_SPACE); // A on the keyboard too: still one bit
    press_key(SDL_SCANCODE_W);
    poll_inputs();
    for (int channel : {0, 3}) {
        const Read r = read(channel);
        EXPECT_EQ(r.buttons, n64_button::a | n64_button::d_left | n64_button::z) << channel;
        EXPECT_FLOAT_EQ(r.x, 0.5f);
        EXPECT_FLOAT_EQ(r.y, 1.0f); // W: keyboard stick, no deadzone
    }
}

TEST_F(ControllerState, MultiplayerReadsTheSlotsController) {
    VirtualController one(0x200, 0x1), two(0x200, 0x2);
    start_single_player();
    set_single_player_mode(false);
    one.connect();
    two.connect();
    start_player_assignment();
    // The order of these presses hands out the slots: two presses first and gets slot 0, one gets
    // slot 1. The reads below are therefore crossed, with p0 showing two's stick and p1 showing
    // one's button.
    handle_event(button_event(two.instance_id(), 0));
    handle_event(button_event(one.instance_id(), 0));
    commit_player_assignment();
    recorder().deadzone = 0;
    one.set_button(SDL_CONTROLLER_BUTTON_B, true); // B button = C_RIGHT slot 1 default
    // SDL's Y axis is negative upwards while the N64 stick is positive upwards, so -32768 reads as
    // +1.0.
    two.set_axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    poll_inputs();
    const Read p0 = read(0), p1 = read(1), p2 = read(2);
    EXPECT_EQ(p0.buttons, 0);
    EXPECT_FLOAT_EQ(p0.y, 1.0f);
    EXPECT_EQ(p1.buttons, n64_button::c_right);
    EXPECT_FLOAT_EQ(p1.y, 0.0f);
    EXPECT_EQ(p2.buttons, 0); // no controller in that slot
}

TEST_F(ControllerState, DeadzoneCases) {
    struct Case {
        double percent;
        float in, out;
    } cases[] = {
        {5, 0.03f, 0.0f},    {5, 0.05f, 0.0f},    {5, 1.0f, 1.0f},     {5, -1.0f, -1.0f},  {5, 0.525f, 0.5f},
        {5, -0.525f, -0.5f}, {99, 1.0f, 1.0f},    {100, 1.0f, 0.0f},   {100, -0.5f, 0.0f}, {0, 0.01f, 0.01f},
        {250, 1.0f, 0.0f},   {-10, 0.25f, 0.25f}, {NAN, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        recorder().deadzone = c.percent;
        float x = 0, y = 0;
        // y gets the negated input and must give the negated output, which checks both signs with
        // one row.
        apply_joystick_deadzone(c.in, -c.in, &x, &y);
        EXPECT_NEAR(x, c.out, 1e-6f) << c.percent << " " << c.in;
        EXPECT_NEAR(y, -c.out, 1e-6f) << c.percent << " " << c.in;
    }
}

TEST_F(ControllerState, KeyboardRules) {
    start_single_player();
    press_key(SDL_SCANCODE_D);
    press_key(SDL_SCANCODE_A);
    press_key(SDL_SCANCODE_RETURN);
    recorder().mods = KMOD_LALT;
    poll_inputs();
    Read r = read(0);
    EXPECT_EQ(r.buttons, 0);    // Alt+Return is not Return
    EXPECT_FLOAT_EQ(r.x, 0.0f); // both directions held
    // Return stays held; releasing Alt and polling again is enough to turn it into START.
    recorder().mods = 0;
    poll_inputs();
    EXPECT_EQ(read(0).buttons, n64_button::start);
    // Bindings out of any range read as released.
    set_binding(0, 4, 0, {1, -5});
    set_binding(0, 4, 1, {1, 100000});
    set_binding(0, 5, 0, {3, 999});
    // INT32_MIN has no positive counterpart in 32 bits, so an axis lookup must not simply negate
    // it to find the axis number.
    set_binding(0, 5, 1, {4, INT32_MIN});
    // Type 2 is neither a key (1), a controller button (3) nor an axis (4).
    set_binding(0, 6, 0, {2, 4});
    EXPECT_EQ(read(0).buttons & (n64_button::a | n64_button::b | n64_button::z), 0);
}

// While the UI captures input, held buttons, a full stick and a held key must all read as zero, on
// the pad and the keyboard alike.
TEST_F(ControllerState, MenuCaptureZeroesEverything) {
    VirtualController pad(0x300, 0x1);
    start_single_player();
    pad.connect();
    pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    press_key(SDL_SCANCODE_W);
    recorder().ui_captures = true;
    poll_inputs();
    const Read r = read(0);
    EXPECT_EQ(r.buttons, 0);
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.y, 0.0f);
}

TEST_F(ControllerState, AnalogAndDigitalValues) {
    VirtualController one(0x400, 0x1), two(0x400, 0x2);
    start_single_player();
    one.connect();
    two.connect();
    one.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 22938);  // 0.7
    two.set_axis(SDL_CONTROLLER_AXIS_LEFTY, -19661); // 0.6 up
    poll_inputs();
    // An axis id is the axis number plus one, with the sign as direction: 1 is axis 0 positive, -2
    // is axis 1 negative. The two pads' values add up to 0.7 + 0.6 = 1.3, which is clamped to 1.
    const std::array<InputField, 2> both = {InputField{4, 1}, InputField{4, -2}};
    EXPECT_FLOAT_EQ(get_analog_value(0, both), 1.0f);
    EXPECT_TRUE(get_digital_value(0, both));
    // The same axes in the opposite directions count as 0; they do not subtract from the total.
    const std::array<InputField, 2> weak = {InputField{4, -1}, InputField{4, 2}};
    EXPECT_FLOAT_EQ(get_analog_value(0, weak), 0.0f);
    EXPECT_FALSE(get_digital_value(0, weak));
    // Id 0 names no axis and 7 is past the last one, 6. Buttons end at 20, so 21 and -1 read as
    // released.
    EXPECT_FLOAT_EQ(get_controller_axis(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(get_controller_axis(0, 7), 0.0f);
    EXPECT_FALSE(get_controller_button(0, 21));
    EXPECT_FALSE(get_controller_button(0, -1));
}

// Motion adds up between polls, and a poll publishes the total: (3 + 1, -4 + 0) at 50 percent
// sensitivity reads as (2, -2). Sensitivity is applied at the read, so changing it needs no new
// poll.
TEST_F(ControllerState, MouseDeltas) {
    start_single_player();
    add_mouse_delta(3, -4);
    add_mouse_delta(1, 0);
    recorder().mouse_sensitivity = 50;
    float x = 0, y = 0;
    get_mouse_deltas(&x, &y);
    EXPECT_EQ(x, 0.0f); // nothing polled yet
    poll_inputs();
    get_mouse_deltas(&x, &y);
    EXPECT_FLOAT_EQ(x, 2.0f);
    EXPECT_FLOAT_EQ(y, -2.0f);
    recorder().mouse_sensitivity = 0;
    get_mouse_deltas(&x, &y);
    EXPECT_EQ(x, 0.0f);
    // No motion came since the last poll, so this one replaces the old total with 0; even full
    // sensitivity then reads 0.
    poll_inputs();
    recorder().mouse_sensitivity = 100;
    get_mouse_deltas(&x, &y);
    EXPECT_EQ(x, 0.0f);
}

TEST_F(ControllerState, RumbleRampAndRefusal) {
    VirtualController pad(0x500, 0x1);
    start_single_player();
    pad.connect();
    poll_inputs();
    set_rumble(0, true);
    // Each update raises the level by 0.17, so the sixth would reach 1.02 and is held at 1.
    for (int i = 0; i < 6; ++i) update_rumble();
    EXPECT_FLOAT_EQ(get_rumble_level(0), 1.0f);
    set_rumble(0, false);
    int down = 0;
    while (get_rumble_level(0) > 0 && down < 100) {
        update_rumble();
        ++down;
    }
    EXPECT_EQ(down, 27);
    // One motor call per update: 6 on the way up and 27 on the way down.
    ASSERT_EQ(pad.rumble_high.size(), 33u);
    // 0.17 after one retrace: smoothstep about 0.0769 of full strength.
    EXPECT_NEAR(pad.rumble_high[0] / 65535.0, 0.17 * 0.17 * (3 - 2 * 0.17), 1e-4);
    EXPECT_EQ(pad.rumble_high[5], 65535);
    EXPECT_EQ(pad.rumble_high.back(), 0);

    pad.refuse_rumble = true;
    set_rumble(0, true);
    update_rumble();
    update_rumble();
    EXPECT_EQ(pad.rumble_high.size(), 34u); // refused once, never asked again
    recorder().has_rumble_option = false;
    update_rumble();
    // The level kept rising while the pad refused, 2 x 0.17 = 0.34. The third update, with the
    // rumble option off, must leave it there.
    EXPECT_FLOAT_EQ(get_rumble_level(0), 0.34f);
}

TEST_F(ControllerState, RumbleRetriesAfterReconnect) {
    VirtualController pad(0x600, 0x1);
    start_single_player();
    pad.connect();
    poll_inputs();
    pad.refuse_rumble = true;
    set_rumble(0, true); // SDL passes on only changed motor values
    update_rumble();
    update_rumble();
    EXPECT_EQ(pad.rumble_high.size(), 1u);
    SDL_Event removed{};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    removed.cdevice.which = pad.instance_id();
    handle_event(removed);
    // Registering the pad again forgets the refusal, so the next update asks the motor a second
    // time.
    add_controller(pad.controller());
    poll_inputs();
    update_rumble();
    EXPECT_EQ(pad.rumble_high.size(), 2u);
}

TEST_F(ControllerState, OsLayerCallbacks) {
    const kalvane::InputCallbacks callbacks = make_kalvane_input_callbacks();
    EXPECT_EQ(callbacks.poll_devices, &poll_inputs);
    EXPECT_EQ(callbacks.read_controller, &get_n64_input);
    EXPECT_EQ(callbacks.set_rumble_state, &set_rumble);
    EXPECT_EQ(callbacks.query_controller_info(0), 1u | (1ull << 32));
    // Ports run from 0 to 3, so 4 must give an empty answer.
    EXPECT_EQ(callbacks.query_controller_info(4), 0u);
}

// The OS layer's controller reads and motor calls end in this layer through its input group.
TEST_F(ControllerState, OsLayerReadsAndMotorCallsEndHere) {
    // The callbacks are global, and a failing ASSERT returns from the test early. Clearing them in
    // a destructor keeps them from leaking into later tests on either path.
    struct Restore {
        ~Restore() { kalvane::set_callbacks({}, {}, {}, {}, {}, {}, {}, {}); }
    } restore;
    kalvane::set_callbacks({}, {}, {}, make_kalvane_input_callbacks(), {}, {}, {}, {});
    start_single_player();
    press_key(SDL_SCANCODE_SPACE);
    press_key(SDL_SCANCODE_D);
    kalvane::input_callbacks().poll_devices();
    const auto pads = kalvane::osContGetReadData();
    EXPECT_EQ(pads[0].buttons, n64_button::a);
    // A full push to the right reaches the OS layer as 82, not as the byte's maximum of 127.
    EXPECT_EQ(pads[0].stick_x, 82);
    EXPECT_EQ(pads[0].error, 0);
    EXPECT_EQ(pads[3].buttons, n64_button::a);

    std::vector<std::uint8_t> rdram(0x1000);
    // The address lies at offset 0x100 from the 0x80000000 base, inside the 0x1000-byte buffer.
    const std::uint32_t pfs = 0x80000100u;
    ASSERT_EQ(kalvane::osMotorInit(rdram.data(), 0, pfs, 0), 0);
    ASSERT_EQ(kalvane::osMotorStart(rdram.data(), pfs), 0);
    update_rumble();
    EXPECT_FLOAT_EQ(get_rumble_level(0), 0.17f);
    ASSERT_EQ(kalvane::osMotorStop(rdram.data(), pfs), 0);
    update_rumble();
    EXPECT_LT(get_rumble_level(0), 0.17f);
}

} // namespace
