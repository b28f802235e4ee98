#include "input_test.h"
#include "quarniled/globals.h"

using namespace quarniled::globals;

namespace {

using namespace input_test;

using Event = std::array<std::int32_t, 4>; // state, slot, hold, code

// Controllers 0 to 3 active and sampled every frame.
class InputEvents : public InputTest {
protected:
    void start_with(std::uint32_t length) {
        start(length);
        call(func_80085120);
        quarn::store_u8(rdram, controller_mode, 2);
        actions(0);
    }
    void put_event(std::uint32_t j, Event e) {
        const std::uint32_t a = quarn::load_u32(rdram, 0x800E7028u) + 6 * j;
        quarn::store_u8(rdram, a, static_cast<std::uint8_t>(e[0]));
        quarn::store_u8(rdram, a + 1, static_cast<std::uint8_t>(e[1]));
        quarn::store_u8(rdram, a + 2, static_cast<std::uint8_t>(e[2]));
        quarn::store_u16(rdram, a + 4, static_cast<std::uint16_t>(e[3]));
    }
};

TEST_F(InputEvents, OnlyTheLowestControllerWithANewInputMakesTheEvent) {
    start_with(4);
    set_counter(1, 10, 40);
    set_counter(2, 10, 40);
    set_counter(3, 2, 40);
    manager.hold(1, 0, 1); // button of code 10
    manager.hold(2, 0, 1);
    frame();
    // Created held, then aged in the same call: still held, one frame counted.
    EXPECT_EQ(event(0), (Event{2, 3, 1, 10}));
    EXPECT_EQ(event(1), (Event{0, 0, 0, 0}));
    EXPECT_EQ(counter_of(1, 10), 1u);  // restarted
    EXPECT_EQ(counter_of(1, 0), 1u);   // the flags advance
    EXPECT_EQ(counter_of(0, 10), 1u);  // the controller before advances
    EXPECT_EQ(counter_of(1, 22), 0u);  // buttons after the found one do not
    EXPECT_EQ(counter_of(2, 10), 40u); // nor does any later controller
    EXPECT_EQ(counter_of(3, 2), 40u);
}

TEST_F(InputEvents, FlagsSetTogetherMakeOneEventOfTheLaterCode) {
    start_with(4);
    set_counter(0, 0, 50);
    set_counter(0, 2, 50);
    set_counter(0, 10, 50);
    manager.hold(0, 4 | 1, 0); // codes 0 and 2
    frame();
    EXPECT_EQ(event(0), (Event{2, 2, 1, 2}));
    EXPECT_EQ(counter_of(0, 0), 1u);
    EXPECT_EQ(counter_of(0, 2), 1u);
    EXPECT_EQ(counter_of(0, 10), 50u); // the button table was not walked
    // A flag cleared restarts its counter too.
    set_counter(0, 0, 50);
    manager.hold(0, 1, 0);
    frame();
    EXPECT_EQ(counter_of(0, 0), 1u);
    EXPECT_EQ(counter_of(0, 2), 2u);
}

TEST_F(InputEvents, HeldEventsCountUpTo255ThenAgeWhenReleased) {
    start_with(4);
    manager.hold(0, 0, 1 << 3); // code 13
    for (int f = 0; f < 300; ++f) frame();
    EXPECT_EQ(event(0), (Event{2, 2, 255, 13}));
    EXPECT_EQ(counter_of(0, 13), 255u);
    manager.hold(0, 0, 0);
    frame();
    EXPECT_EQ(event(0), (Event{1, 2, 255, 13}));
    EXPECT_EQ(counter_of(0, 13), 1u); // released: restarted
    frame();
    EXPECT_EQ(event(0), (Event{0, 2, 255, 13}));
    frame();
    EXPECT_EQ(event(0), (Event{0, 2, 255, 13}));
}

TEST_F(InputEvents, EventsOfCodesThatCannotBeHeldAreReleasedAtOnce) {
    start_with(4);
    manager.hold(0, 0, 1 << 6); // table entry 6: code 22
    frame();
    EXPECT_EQ(event(0), (Event{1, 2, 0, 22}));
}

TEST_F(InputEvents, NewEventsPushTheOldestOut) {
    struct Case {
        std::uint32_t length;
        std::vector<Event> after;
    } cases[] = {
        {1, {{0, 2, 0, 22}}},
        {3, {{0, 2, 0, 22}, {0, 2, 1, 11}, {0, 2, 1, 10}}},
    };
    for (const Case& c : cases) {
        start_with(c.length);
        for (std::uint32_t bit : {0u, 1u, 6u}) {
            manager.hold(0, 0, 1u << bit);
            frame();
            manager.hold(0, 0, 0);
            frame();
        }
        for (std::uint32_t j = 0; j < c.length; ++j) EXPECT_EQ(event(j), c.after[j]) << c.length << " " << j;
    }
}

TEST_F(InputEvents, OutsideModeTwoNothingIsCapturedButEventsAge) {
    start_with(3);
    quarn::store_u8(rdram, controller_mode, 1);
    put_event(0, {2, 3, 5, 10}); // controller 1, not holding its button
    put_event(1, {2, 1, 0, 0});  // a slot no controller has
    put_event(2, {1, 2, 0, 0});
    manager.controllers[0].buttons = 1; // newly pressed, but not looked at
    set_counter(0, 10, 7);
    frame();
    EXPECT_EQ(event(0), (Event{1, 3, 5, 10}));
    EXPECT_EQ(event(1), (Event{1, 1, 0, 0}));
    EXPECT_EQ(event(2), (Event{0, 2, 0, 0}));
    EXPECT_EQ(counter_of(0, 10), 7u);
    frame();
    EXPECT_EQ(event(0), (Event{0, 3, 5, 10}));
    EXPECT_EQ(event(1), (Event{0, 1, 0, 0}));
}

} // namespace
