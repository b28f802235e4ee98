/*
 * Drives the game's input layer through a fake input manager and checks what it leaves in game
 * memory. The frame tests set buttons with manager.hold(), run one update with frame(), then read
 * an action's signed counter, which counts true frames upward from 1 and false frames downward
 * from -1. The InputActions fixture has the layer running before a test begins. The InputStart
 * tests begin without that, because they prepare the fake or leftover memory first and then check
 * the start-up calls themselves.
 */
#include "input_test.h"
#include "quarniled/globals.h"

using namespace quarniled::globals;

namespace {

using namespace input_test;

constexpr std::uint32_t button_a = 1; // table entry 0: code 10 in state 3, code 16 in state 4

// The layer started with controllers 0 and 1 active (state 4, enabled, sampled every frame), as
// the game's level set-up leaves them.
class InputActions : public InputTest {
protected:
    // The order matters: the controller count must be set before start() opens the controllers,
    // and start() leaves them paused in mode 1. func_80085120 then brings them to state 4, and
    // mode 2 makes each frame take a sample.
    InputActions() {
        manager.count = 2;
        start(4);
        call(func_80085120);
        quarn::store_u8(rdram, controller_mode, 2);
        actions(3);
        // Action 0: button A of controller 0 held.
        set_condition(0, Nodes{}.leaf(HELD34, 0, 10));
    }
    std::uint32_t query(GameFunction f, std::uint32_t i) { return call(f, {.a0 = action(i)}).v0_u32(); }
};

// A change of result restarts the count at 1 or -1, so the edge queries answer 1 for a single
// frame. Five true frames give 1 to 5, then the first false frame gives -1 and the next -2.
TEST_F(InputActions, HoldCountersAndEdgeQueriesAcrossFrames) {
    struct Case {
        const char* what;
        std::vector<bool> held; // button A per frame
        std::vector<std::int32_t> counters;
    } cases[] = {
        {"false from the start", {false, false, false}, {-3, -4, -5}},
        {"true on the first frame", {true, true, true}, {1, 2, 3}},
        {"false after five true frames", {true, true, true, true, true, false, false}, {1, 2, 3, 4, 5, -1, -2}},
        {"true again", {false, true, false, true}, {-3, 1, -1, 1}},
    };
    for (const Case& c : cases) {
        // The reset value is -2 and not -1, so an action that is false from the start goes to -3
        // and never reports that it has just become false.
        call(func_80085070, {.a0 = action(0)});
        EXPECT_EQ(counter(0), -2) << c.what;
        manager.hold(0, 0, 0);
        manager.sample(); // nothing held before the first frame
        for (std::size_t f = 0; f < c.held.size(); ++f) {
            manager.hold(0, 0, c.held[f] ? button_a : 0);
            frame();
            const std::int32_t n = c.counters[f];
            EXPECT_EQ(counter(0), n) << c.what << " frame " << f;
            EXPECT_EQ(query(func_80082E10, 0), n == 1 ? 1u : 0u) << c.what << " frame " << f;
            EXPECT_EQ(query(func_80082E20, 0), n > 0 ? 1u : 0u) << c.what << " frame " << f;
            EXPECT_EQ(query(func_80082E2C, 0), n == -1 ? 1u : 0u) << c.what << " frame " << f;
            EXPECT_EQ(query(func_80082E3C, 0), n < 0 ? 1u : 0u) << c.what << " frame " << f;
        }
    }
}

// Each action starts from a value that an update would change, and the loop runs with the button
// held and released, so neither result of a condition may move a counter.
TEST_F(InputActions, OnlyEnabledActionsAreUpdated) {
    quarn::store_u8(rdram, action(0) + 0x30, 1); // enabled, but the counter was never reset: 0
    set_condition(1, Nodes{}.leaf(HELD34, 0, 10));
    call(func_80085084, {.a0 = action(1)});
    quarn::store_u32(rdram, action(1) + 0x28, 7);
    quarn::store_f32(rdram, action(1) + 0x2C, 3.5f);
    quarn::store_u8(rdram, action(2) + 0x30, 2); // anything but 1 is skipped
    quarn::store_u32(rdram, action(2) + 0x28, 9);
    for (bool held : {true, false}) {
        manager.hold(0, 0, held ? button_a : 0);
        frame();
        EXPECT_EQ(counter(0), 0);
        EXPECT_EQ(counter(1), 7);
        EXPECT_EQ(quarn::load_f32(rdram, action(1) + 0x2C), 3.5f);
        EXPECT_EQ(counter(2), 9);
    }
}

// One false frame takes a counter from the reset value -2 to -3. Actions 1 and 2 must land there
// although button A is held, while action 0 reaches 1.
TEST_F(InputActions, MissingRootsAndHandlersAreFalse) {
    call(func_80085014); // all three enabled
    quarn::store_u32(rdram, action(1) + 0x1C, 0);
    set_condition(2, Nodes{}.tag(NO_HANDLER));
    manager.hold(0, 0, button_a);
    frame();
    EXPECT_EQ(counter(0), 1);
    EXPECT_EQ(counter(1), -3);
    EXPECT_EQ(counter(2), -3);
    // The frame's state: the last action evaluated, and the analog values cleared.
    EXPECT_EQ(quarn::load_u32(rdram, 0x800EF6B8u), action(2));
    call(func_80084FBC);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(counter(i), -2);
}

// With the sample failing, the counter keeps -2, so the actions are not evaluated at all, not even
// as false.
TEST_F(InputActions, AFailedSampleSkipsTheFrame) {
    call(func_80085070, {.a0 = action(0)});
    manager.sample_fails = true;
    manager.hold(0, 0, button_a);
    frame();
    EXPECT_EQ(counter(0), -2);
    // Outside mode 2 nothing is sampled and the actions are evaluated on the old sample.
    quarn::store_u8(rdram, controller_mode, 1);
    // The fake would still fail here, but mode 1 does not ask it. The old sample has no button
    // held, hence -3.
    frame();
    EXPECT_EQ(counter(0), -3);
}

TEST_F(InputActions, AnalogValueIsTruncatedTowardZero) {
    for (auto [value, want] :
         std::initializer_list<std::pair<float, std::int32_t>>{{-2.7f, -2}, {2.9f, 2}, {0, 0}, {-0.5f, 0}}) {
        quarn::store_f32(rdram, action(0) + 0x2C, value);
        EXPECT_EQ(call(func_80082E48, {.a0 = action(0)}).v0_s32(), want) << value;
    }
}

// Pausing turns states 3 and 4 into 1 and disables the controller; resuming turns 1 into 4, so the
// earlier difference between 3 and 4 is lost.
TEST_F(InputActions, PauseAndResumeControllers) {
    set_state(2, 3);
    manager.controllers[2].open = manager.controllers[2].enabled = true;
    set_state(3, 2); // not a state these routines touch
    call(func_80085094);
    for (std::uint32_t c : {0u, 1u, 2u}) {
        EXPECT_EQ(quarn::load_u8(rdram, 0x800E6CBFu + c), 1u) << c;
        EXPECT_FALSE(manager.controllers[c].enabled) << c;
    }
    // The state bytes lie one per controller from 0x800E6CBF, so this is controller 3, still in
    // state 2.
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6CC2u), 2u);
    call(func_80085120);
    for (std::uint32_t c : {0u, 1u, 2u}) {
        EXPECT_EQ(quarn::load_u8(rdram, 0x800E6CBFu + c), 4u) << c; // state 3 comes back as 4
        EXPECT_TRUE(manager.controllers[c].enabled) << c;
    }
}

// A button counts when its bit is set now and was clear before. Bits 2 and 5 count, bit 6 does
// not, and a button held in both samples is not new.
TEST_F(InputActions, NewButtonOnControllerZero) {
    struct Case {
        std::uint32_t before, now, want;
    } cases[] = {{0, 1u << 5, 1}, {0, 1u << 6, 0}, {1, 1, 0}, {0, 0, 0}, {0, 1u << 2, 1}};
    for (const Case& c : cases) {
        manager.controllers[0].buttons_before = c.before;
        manager.controllers[0].buttons = c.now;
        EXPECT_EQ(call(func_800852C4).v0, c.want) << c.now;
    }
    EXPECT_EQ(call(func_8008500C).v0, 0u);
}

class InputStart : public InputTest {};

TEST_F(InputStart, OpensControllersWithADeviceAsPaused) {
    manager.count = 3;
    manager.controllers[1].device = false;
    quarn::store_u8(rdram, 0x800E6CBDu + 10, 9); // leftovers of an earlier run
    quarn::store_u8(rdram, 0x800E6DCFu + 100, 9);
    start(8);
    EXPECT_EQ(quarn::load_u8(rdram, controller_mode), 1u);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800E7024u), 8u);
    const std::uint32_t queue = quarn::load_u32(rdram, 0x800E7028u);
    ASSERT_NE(queue, 0u);
    // Eight events of 6 bytes each make the 48 bytes that must be cleared.
    for (std::uint32_t i = 0; i < 48; ++i) EXPECT_EQ(quarn::load_u8(rdram, queue + i), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6CBFu + 0), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6CBFu + 1), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6CBFu + 2), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6CBDu + 10), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6DCFu + 100), 0u);
    // The count is asked again after each controller.
    EXPECT_EQ(manager.fake(0x800A309Cu).call_count(), 4u);
    EXPECT_EQ(manager.fake(0x800A28C4u).call_count(), 1u);
}

// The event queue is allocated even when the manager fails, and the old mode 7 must still be
// overwritten with 0.
TEST_F(InputStart, AnInputManagerThatWillNotStartLeavesModeZero) {
    manager.start_fails = true;
    quarn::store_u8(rdram, controller_mode, 7);
    start(4);
    EXPECT_EQ(quarn::load_u8(rdram, controller_mode), 0u);
    EXPECT_NE(quarn::load_u32(rdram, 0x800E7028u), 0u);
    EXPECT_EQ(manager.fake(0x800A2AD0u).call_count(), 0u);
}

TEST_F(InputStart, RunningOutOfTheModuleHeapIsFatal) {
    call(func_80084D90);
    call(func_80084DE4, {.a0 = 64});
    const std::uint32_t module = quarn::load_u8(rdram, module_byte);
    EXPECT_NE(call(func_80085334, {.a0 = 16}).v0, 0u);
    // The request for 16 succeeded; 128 is more than the 64 passed to func_80084DE4, so it halts
    // with an error entry carrying the module number.
    const engine_fakes::ErrorEntry e = expect_halt([&] { call(func_80085334, {.a0 = 128}); });
    EXPECT_EQ(e, (engine_fakes::ErrorEntry{14, static_cast<std::uint8_t>(module), 0}));
}

} // namespace
