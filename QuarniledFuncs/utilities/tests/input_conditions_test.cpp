/*
 * Evaluates condition trees written into game memory as flat lists of 20-byte nodes and checks the
 * result of each handler. write() places a list, run() evaluates it from its first node, and
 * pointer() tells where evaluation stopped. That stop matters as much as the result, because an
 * operator reads its next operand from wherever the previous one left the shared pointer. Input
 * leaves look at the fake controllers, event leaves at the queue entry under a shared cursor, and
 * action leaves at another action's counter.
 */
#include "input_test.h"

namespace {

using namespace input_test;

// Index of the queue entry the next event leaf reads; 0 is the newest event.
constexpr std::uint32_t cursor_word = 0x800E11C0u;

// Controller 0 in state 3 and controller 1 in state 4, both open and enabled; the handlers are
// called directly on node lists.
class Conditions : public InputTest {
protected:
    // func_80085120 puts the opened controllers in state 4, so controller 0 is moved to 3 only
    // afterwards. No frame runs here to set the current action at 0x800EF6B8, so it is set by
    // hand; the axis leaf stores its analog value in that action.
    Conditions() {
        start(4);
        call(func_80085120);
        set_state(0, 3);
        actions(2);
        quarn::store_u32(rdram, 0x800EF6B8u, action(0));
    }
    // Sets the previous and current sample directly, without manager.sample(), so a press or
    // release is simply a bit that differs between the two.
    void inputs(std::uint32_t c, std::uint32_t flags_before, std::uint32_t flags, std::uint32_t buttons_before,
                std::uint32_t buttons) {
        auto& k = manager.controllers[c];
        k.flags_before = flags_before;
        k.flags = flags;
        k.buttons_before = buttons_before;
        k.buttons = buttons;
    }
};

// Button codes 10 to 15 stand for bits 0 to 5, and codes from 16 up for bits counted from 0 again:
// code 15 reads 1 << 5, code 20 reads 1 << 4. The flag codes 0 to 3 are not in bit order; they
// read the masks 4, 8, 1 and 2. A leaf is three nodes, tag, controller and code, so the pointer
// moves 60 bytes whatever the result.
TEST_F(Conditions, InputLeavesByStateAndQuery) {
    struct Case {
        const char* what;
        std::uint8_t handler;
        std::uint32_t c, code;
        std::uint32_t flags_before, flags, buttons_before, buttons;
        std::uint32_t want;
    } cases[] = {
        {"state-3 press of a flag", PRESS3, 0, 0, 0, 4, 0, 0, 1},
        {"state-3 press, flag already set", PRESS3, 0, 0, 4, 4, 0, 0, 0},
        {"state-3 press of a button", PRESS3, 0, 11, 0, 0, 0, 2, 1},
        {"state-3 leaf on a state-4 controller", PRESS3, 1, 11, 0, 0, 0, 2, 0},
        {"state-3 leaf, code 16 and up", PRESS3, 0, 16, 0, 0, 0, 1, 0},
        {"state-3 release of a flag", RELEASE3, 0, 3, 2, 0, 0, 0, 1},
        {"state-3 release of a button", RELEASE3, 0, 15, 0, 0, 1 << 5, 0, 1},
        {"state-3 held flag", HELD3, 0, 1, 0, 8, 0, 0, 1},
        {"state-3 not held flag", NOTHELD3, 0, 1, 8, 0, 0, 0, 1},
        {"state-3 not held, but held", NOTHELD3, 0, 1, 0, 8, 0, 0, 0},
        {"analog codes are no input", HELD3, 0, 5, 0, 0xFF, 0, 0xFFFFFFFF, 0},
        {"state-3-or-4 press on state 4", PRESS34, 1, 10, 0, 0, 0, 1, 1},
        {"state-3-or-4 press on state 3", PRESS34, 0, 2, 0, 1, 0, 0, 1},
        {"state-3-or-4 release", RELEASE34, 1, 12, 0, 0, 4, 0, 1},
        {"state-3-or-4 held", HELD34, 1, 12, 0, 0, 0, 4, 1},
        {"state-3-or-4 not held", NOTHELD34, 1, 12, 0, 0, 0, 0, 1},
        {"state-4 press of code 20", PRESS4, 1, 20, 0, 0, 0, 1 << 4, 1},
        {"state-4 leaves ignore codes below 16", PRESS4, 1, 11, 0, 0, 0, 2, 0},
        {"state-4 leaf on a state-3 controller", PRESS4, 0, 20, 0, 0, 0, 1 << 4, 0},
        {"state-4 release", RELEASE4, 1, 31, 0, 0, 1 << 15, 0, 1},
        {"state-4 held", HELD4, 1, 16, 0, 0, 0, 1, 1},
        {"state-4 not held", NOTHELD4, 1, 16, 0, 0, 0, 0, 1},
        {"a closed controller", HELD34, 5, 12, 0, 0, 0, 4, 0},
    };
    for (const Case& c : cases) {
        inputs(c.c, c.flags_before, c.flags, c.buttons_before, c.buttons);
        const std::uint32_t node =
            write(Nodes{}.leaf(c.handler, static_cast<std::int32_t>(c.c), static_cast<std::int32_t>(c.code)));
        EXPECT_EQ(run(node), c.want) << c.what;
        EXPECT_EQ(pointer(), node + 60) << c.what;
        // Cases switch between controllers, so this one is cleared to keep its bits out of later
        // cases.
        inputs(c.c, 0, 0, 0, 0);
    }
}

// The bounds are inclusive and apply on top of the button being held: with 10 to 20, counts 10 and
// 20 pass while 9 and 21 fail.
TEST_F(Conditions, HeldLeavesAskTheChangeCounterBounds) {
    const std::uint32_t node = write(Nodes{}.leaf(HELD34, 1, 10, 10, 20));
    inputs(1, 0, 0, 1, 1);
    for (std::uint32_t n : {0u, 9u, 10u, 15u, 20u, 21u, 255u}) {
        set_counter(1, 10, static_cast<std::uint8_t>(n));
        EXPECT_EQ(run(node), n >= 10 && n <= 20 ? 1u : 0u) << n;
    }
    const std::uint32_t any = write(Nodes{}.leaf(HELD34, 1, 10, 0, 255));
    set_counter(1, 10, 255);
    EXPECT_EQ(run(any), 1u);
}

// There is no short circuit: the second operand is queried although the first is already false.
// Skipping it would leave the pointer in the middle of the list instead of at 20 + 60 + 60 = 140
// bytes, past both leaves.
TEST_F(Conditions, OperatorsEvaluateBothOperands) {
    // AND(pressed A on controller 1, held B on controller 1): A is not pressed.
    inputs(1, 0, 0, 0, 2);
    const std::uint32_t node = write(Nodes{}.tag(AND).leaf(PRESS34, 1, 10).leaf(HELD34, 1, 11));
    const std::size_t held_queries = manager.fake(0x800A37C4u).call_count();
    EXPECT_EQ(run(node), 0u);
    EXPECT_EQ(manager.fake(0x800A37C4u).call_count(), held_queries + 1);
    EXPECT_EQ(pointer(), node + 140);

    struct Case {
        std::uint8_t op;
        bool a, b;
        std::uint32_t want;
    } cases[] = {
        {AND, true, true, 1}, {AND, true, false, 0}, {OR, false, true, 1}, {OR, false, false, 0}, {OR, true, false, 1},
    };
    for (const Case& c : cases) {
        inputs(1, 0, 0, 0, (c.a ? 1 : 0) | (c.b ? 2 : 0));
        EXPECT_EQ(run(write(Nodes{}.tag(c.op).leaf(HELD34, 1, 10).leaf(HELD34, 1, 11))), c.want);
    }
    inputs(1, 0, 0, 0, 1);
    const std::uint32_t negation = write(Nodes{}.tag(NOT).leaf(HELD34, 1, 10));
    EXPECT_EQ(run(negation), 0u);
    EXPECT_EQ(pointer(), negation + 80);
}

// NOT steps over its own 20 bytes, but a node without a handler counts as false and does not move
// the pointer, so evaluation ends on that node.
TEST_F(Conditions, NodesWithoutHandlerAndConstantsLeaveThePointer) {
    const std::uint32_t negation = write(Nodes{}.tag(NOT).tag(NO_HANDLER));
    EXPECT_EQ(run(negation), 1u);
    EXPECT_EQ(pointer(), negation + 20);
    // OR(false constant, held): the second operand is read where the constant left the pointer,
    // which is the constant itself.
    const std::uint32_t either = write(Nodes{}.tag(OR).tag(FALSE1).leaf(HELD34, 1, 10));
    inputs(1, 0, 0, 0, 1);
    EXPECT_EQ(run(either), 0u);
    EXPECT_EQ(pointer(), either + 20);
    // A recognisable value in the pointer word shows that the constant handlers return 0 without
    // writing it.
    for (std::uint32_t constant : {0x80083998u, 0x800839A0u, 0x800839A8u, 0x800839B0u}) {
        quarn::store_u32(rdram, 0x800F6340u, 0x12345678u);
        EXPECT_EQ(call(get_function(constant), {.a0 = negation}).v0, 0u);
        EXPECT_EQ(pointer(), 0x12345678u);
    }
}

// The node after the tag holds the address of the action to look at. The edge leaves want exactly
// 1 or -1 and the others only the sign, so a counter of 0 does not pass as false.
TEST_F(Conditions, ActionLeavesReadTheOtherActionsCounter) {
    struct Case {
        std::uint8_t handler;
        std::int32_t counter;
        std::uint32_t want;
    } cases[] = {
        {ACT_BECAME_TRUE, 1, 1},   {ACT_BECAME_TRUE, 2, 0},   {ACT_TRUE, 5, 1},   {ACT_TRUE, -1, 0},
        {ACT_BECAME_FALSE, -1, 1}, {ACT_BECAME_FALSE, -2, 0}, {ACT_FALSE, -2, 1}, {ACT_FALSE, 0, 0},
    };
    for (const Case& c : cases) {
        quarn::store_u32(rdram, action(1) + 0x28, static_cast<std::uint32_t>(c.counter));
        const std::uint32_t node = write(Nodes{}.tag(c.handler).word(action(1)));
        EXPECT_EQ(run(node), c.want) << int{c.handler} << " " << c.counter;
        EXPECT_EQ(pointer(), node + 40);
    }
}

// The axis value is scaled by 100 before it meets the bounds: 0.05 becomes 5.0 and lies within -10
// to 10, 0.5 becomes 50 and does not. A rejected reading must leave the analog value at 0.
TEST_F(Conditions, AxisLeafSetsTheAnalogValue) {
    struct Case {
        double axis;
        std::int32_t code;
        bool fails;
        std::uint32_t want;
        float analog;
    } cases[] = {
        {0.05, 6, false, 1, 5.0f}, {-0.099, 6, false, 1, -9.9f}, {0.5, 6, false, 0, 0.0f},
        {0.05, 3, false, 0, 0.0f}, {0.05, 10, false, 0, 0.0f},   {0.05, 6, true, 0, 0.0f},
    };
    for (const Case& c : cases) {
        auto& k = manager.controllers[1];
        k.axis[2] = c.axis; // code 6: axis bit 4
        k.axis_fails = c.fails;
        // Cleared for each case, or the -9.9 of the second case could still be there when the
        // third expects 0.
        quarn::store_f32(rdram, action(0) + 0x2C, 0.0f);
        const std::uint32_t node = write(Nodes{}.tag(AXIS).value(1).value(c.code).value(-10).value(10));
        EXPECT_EQ(run(node), c.want) << c.axis << " " << c.code;
        EXPECT_FLOAT_EQ(quarn::load_f32(rdram, action(0) + 0x2C), c.analog) << c.axis;
        EXPECT_EQ(pointer(), node + 100);
    }
    // A controller in state 3 has no axes.
    manager.controllers[0].axis[2] = 0.05;
    EXPECT_EQ(run(write(Nodes{}.tag(AXIS).value(0).value(6).value(-10).value(10))), 0u);
}

class EventConditions : public Conditions {
protected:
    // An event takes 6 bytes: state, slot and hold time in the first three, the code as a halfword
    // at offset 4. Event 2 therefore starts 12 bytes into the queue.
    void put_event(std::uint32_t j, std::uint8_t state, std::uint8_t slot, std::uint8_t hold, std::int16_t code) {
        const std::uint32_t a = quarn::load_u32(rdram, 0x800E7028u) + 6 * j;
        quarn::store_u8(rdram, a, state);
        quarn::store_u8(rdram, a + 1, slot);
        quarn::store_u8(rdram, a + 2, hold);
        quarn::store_u16(rdram, a + 4, static_cast<std::uint16_t>(code));
    }
};

// State 0 is released earlier, 1 released this frame and 2 still held. A controller's slot is its
// number plus 2, so controller 3 matches slot 5. Pointer and cursor advance on a mismatch too,
// which is why both are checked in every case.
TEST_F(EventConditions, EventLeavesMatchTheEventAtTheCursor) {
    struct Case {
        const char* what;
        Nodes nodes;
        std::uint8_t state, slot, hold;
        std::int16_t code;
        std::uint32_t want, consumed;
    } cases[] = {
        {"slot 1, released earlier", Nodes{}.tag(EV_SLOT1_0).value(12, 0, 10), 0, 1, 5, 12, 1, 40},
        {"slot 1, hold out of bounds", Nodes{}.tag(EV_SLOT1_0).value(12, 0, 4), 0, 1, 5, 12, 0, 40},
        {"slot 1 leaf, a controller's event", Nodes{}.tag(EV_SLOT1_0).value(12), 0, 2, 5, 12, 0, 40},
        {"slot 1, released this frame", Nodes{}.tag(EV_SLOT1_1).value(12), 1, 1, 5, 12, 1, 40},
        {"slot 1, wrong code", Nodes{}.tag(EV_SLOT1_1).value(13), 1, 1, 5, 12, 0, 40},
        {"controller 3, released earlier", Nodes{}.tag(EV_CTRL_0).value(3).value(12), 0, 5, 5, 12, 1, 60},
        {"controller 3, other controller", Nodes{}.tag(EV_CTRL_0).value(3).value(12), 0, 4, 5, 12, 0, 60},
        {"controller 3, released this frame", Nodes{}.tag(EV_CTRL_1).value(3).value(12), 1, 5, 5, 12, 1, 60},
        {"controller 3, still held", Nodes{}.tag(EV_CTRL_1).value(3).value(12), 2, 5, 5, 12, 0, 60},
    };
    for (const Case& c : cases) {
        put_event(2, c.state, c.slot, c.hold, c.code);
        quarn::store_u32(rdram, cursor_word, 2);
        const std::uint32_t node = write(c.nodes);
        EXPECT_EQ(run(node), c.want) << c.what;
        EXPECT_EQ(pointer(), node + c.consumed) << c.what;
        EXPECT_EQ(quarn::load_u32(rdram, cursor_word), 3u) << c.what;
    }
}

// The word after SEQ is the number of children, matched from the newest event backwards. The
// cursor starts at 7 to show that SEQ resets it to 0. Unlike AND, a sequence stops at its first
// failing child, leaving the cursor at 1 and the pointer 20 + 20 + 60 bytes on.
TEST_F(EventConditions, SequencesMatchTheNewestEventsInOrder) {
    // B (code 11) released newest, A (code 10) the one before, both from controller 0.
    put_event(0, 0, 2, 3, 11);
    put_event(1, 0, 2, 3, 10);
    Nodes b_then_a = Nodes{}.tag(SEQ).word(2).tag(EV_CTRL_0).value(0).value(11).tag(EV_CTRL_0).value(0).value(10);
    quarn::store_u32(rdram, cursor_word, 7);
    EXPECT_EQ(run(write(b_then_a)), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, cursor_word), 2u);
    Nodes a_then_b = Nodes{}.tag(SEQ).word(2).tag(EV_CTRL_0).value(0).value(10).tag(EV_CTRL_0).value(0).value(11);
    const std::uint32_t wrong = write(a_then_b);
    EXPECT_EQ(run(wrong), 0u);
    EXPECT_EQ(pointer(), wrong + 100); // where the failing child left it
    EXPECT_EQ(quarn::load_u32(rdram, cursor_word), 1u);
    // An empty sequence is true and restarts the cursor.
    quarn::store_u32(rdram, cursor_word, 7);
    EXPECT_EQ(run(write(Nodes{}.tag(SEQ).word(0))), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, cursor_word), 0u);
}

// Only actions with 1 at offset 0x24 are searched, and of several matches the last wins: actions 0
// and 2 have the same nodes and 2 is returned. The 0xF006 search finds its value right after the
// tag, with no controller node between.
TEST_F(Conditions, ActionsFoundByTheirFirstNode) {
    actions(4);
    auto searchable = [&](std::uint32_t i, const Nodes& n) {
        set_condition(i, n);
        quarn::store_u32(rdram, action(i) + 0x24, 1);
    };
    searchable(0, Nodes{}.tag(0x17).value(1).value(12));
    searchable(1, Nodes{}.tag(0x06).value(5));
    searchable(2, Nodes{}.tag(0x17).value(1).value(12));
    set_condition(3, Nodes{}.tag(0x17).value(1).value(12)); // not searchable
    struct Case {
        std::uint32_t tag, controller, value, want;
    } cases[] = {
        {0xF017, 1, 12, action(2)}, {0xF017, 1, 13, 0}, {0xF006, 0, 5, action(1)},
        {0xF006, 0, 6, 0},          {0xF00A, 1, 12, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(func_800851B0, {.a0 = c.tag, .a1 = c.controller, .a2 = c.value}).v0_u32(), c.want) << c.value;
    }

    set_condition(0, Nodes{}.tag(AND).tag(0x0A).word(0).tag(0x0A).word(0));
    EXPECT_EQ(call(func_80085270, {.a0 = action(0), .a1 = 0xCAFEF00Du}).v0, 1u);
    const std::uint32_t root = quarn::load_u32(rdram, action(0) + 0x1C);
    // The first 0x0A tag sits at 20 and its word node at 40, with the value at offset 12. Only
    // that one is filled in; the second, at 80, stays 0.
    EXPECT_EQ(quarn::load_u32(rdram, root + 40 + 12), 0xCAFEF00Du);
    EXPECT_EQ(quarn::load_u32(rdram, root + 80 + 12), 0u);
    EXPECT_EQ(call(func_80085270, {.a0 = action(1), .a1 = 1}).v0, 0u);
    quarn::store_u32(rdram, action(0) + 0x18, 0);
    EXPECT_EQ(call(func_80085270, {.a0 = action(0), .a1 = 1}).v0, 0u);
}

} // namespace
