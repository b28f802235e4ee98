// Actor and game actions on an actor laid out in RDRAM; the services they hand their work to
// (behaviour switching's runner call, sounds, engine requests, dynamics) are fakes that record
// their arguments.

#include "function_calls_test.h"

#include "harness/fakes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::store_u32;
using quarn::store_u8;

// Addresses of the records that make up the current actor, spaced widely enough that their fields
// do not overlap.
constexpr std::uint32_t data = 0x80301000u, base = 0x80302000u, state = 0x80303000u, record = 0x80304000u,
                        mind = 0x80305000u, holder = 0x80306000u, dynamics = 0x80307000u;
// Runners of the current actor's first and second list. The other actor uses the same addresses
// plus 0x200, so a recorded runner address identifies both actor and list.
constexpr std::uint32_t runner_1 = 0x80308000u, runner_2 = 0x80308100u;
constexpr std::uint32_t other_data = 0x80311000u, other_record = 0x80314000u, other_mind = 0x80315000u;

// Lays out a current actor with base, state, dynamics and mind records, and another actor with
// just the records needed to reach its two runners.
class GameActions : public FunctionCallTest {
protected:
    GameActions() {
        store_u32(rdram, actor, 2);
        store_u32(rdram, actor + 4, data);
        store_u32(rdram, data + 0x04, base);
        // The dynamics are reached through a holder. Clearing the holder's word later stands for
        // an actor without dynamics.
        store_u32(rdram, data + 0x08, holder);
        store_u32(rdram, holder, dynamics);
        store_u32(rdram, data + 0x0C, record);
        store_u32(rdram, data + 0x14, state);
        store_u32(rdram, record, mind);
        store_u32(rdram, mind + 4, runner_1);
        store_u32(rdram, mind + 8, runner_2);
        store_u32(rdram, other_actor, 2);
        store_u32(rdram, other_actor + 4, other_data);
        store_u32(rdram, other_data + 0x0C, other_record);
        store_u32(rdram, other_record, other_mind);
        store_u32(rdram, other_mind + 4, runner_1 + 0x200);
        store_u32(rdram, other_mind + 8, runner_2 + 0x200);
    }
    // Lets an address or bit pattern be given as an integer operand without a narrowing conversion
    // at each use.
    static Node op(std::uint32_t w) { return integer(static_cast<std::int32_t>(w)); }
};

TEST_F(GameActions, BaseRecordFlags) {
    struct Case {
        std::int32_t n;
        std::uint32_t before, x, y, after;
    };
    // 110 counts bits from 1 and wraps at 32: operand 32 sets 0x80000000 and 33 sets bit 0 again.
    // A zero y clears the bit, so 0xFF without bit 3 is 0xFB. 111 replaces the bits under a mask:
    // 0xF0F0 keeps 0xF0 and takes 0x12 from 0x1234, giving 0x12F0.
    for (const Case& c : {Case{110, 0, 32, 1, 0x80000000u}, Case{110, 0, 1, 1, 1}, Case{110, 0xFF, 3, 0, 0xFB},
                          Case{110, 0, 33, 5, 1}, Case{111, 0xF0F0, 0xFF00, 0x1234, 0x12F0}}) {
        SCOPED_TRACE(c.n * 100 + c.x);
        store_u32(rdram, base + 0x20, c.before);
        EXPECT_EQ(run(func_80057E54, {calling(c.n), op(c.x), op(c.y), end()}), node_at(3));
        EXPECT_EQ(word(base + 0x20), c.after);
    }
    // No base record: nothing, and still both operands consumed.
    store_u32(rdram, data + 0x04, 0);
    // Consuming the operands even when there is nothing to write keeps the script aligned on its
    // next node.
    EXPECT_EQ(run(func_80057E54, {calling(110), op(1), op(1), end()}), node_at(3));
}

TEST_F(GameActions, StateRecordPriorityGate) {
    FakeFunction vector(0x80032150u);
    // The state record's byte setter, as the state record serves it.
    FakeFunction state_byte(0x80032148u, [](std::uint8_t* r, CpuContext* c) {
        store_u8(r, quarn::gpr_u32(c, reg::a0) + 0x64, static_cast<std::uint8_t>(quarn::gpr_u32(c, reg::a1)));
    });
    struct Case {
        std::uint8_t current, priority;
        bool applied;
    };
    // A request is applied when its priority is equal to or above the current one at +0x65, and it
    // then replaces that priority. Against 5, a 4 is refused while 5 and 9 pass.
    for (const Case& c : {Case{5, 4, false}, Case{5, 5, true}, Case{5, 9, true}}) {
        SCOPED_TRACE(c.priority);
        store_u8(rdram, state + 0x65, c.current);
        // Cleared before every case, so that a 7 found at +0x64 can only come from this call.
        store_u8(rdram, state + 0x64, 0);
        EXPECT_EQ(run(func_80058164, {calling(140), op(c.priority), op(7), end()}), node_at(3));
        EXPECT_EQ(byte(state + 0x64), c.applied ? 7u : 0u);
        EXPECT_EQ(byte(state + 0x65), c.applied ? c.priority : c.current);
    }
    store_u8(rdram, state + 0x65, 5);
    // Priority 4 is below 5, so the vector routine is not called, yet all three operands are still
    // passed over.
    EXPECT_EQ(run(func_80058164, {calling(141), op(4), op(0x10002), real(1.5f), end()}), node_at(4));
    EXPECT_EQ(vector.call_count(), 0u);
    run(func_80058164, {calling(141), op(6), op(0x10002), real(1.5f), end()});
    ASSERT_EQ(vector.call_count(), 1u);
    // The operand 0x10002 reaches the routine as 2, without its upper half.
    EXPECT_EQ(vector.calls()[0].a1, 2u);
    EXPECT_EQ(byte(state + 0x65), 6u);
}

TEST_F(GameActions, DisplayFloatsAndSwitch) {
    // 25 stores its first two operands as floats, converting the integer 2 to 2.0, and consumes a
    // third that no check here finds stored.
    EXPECT_EQ(run(func_80057510, {calling(25), real(1.5f), op(2), op(3), end()}), node_at(4)); // three operands
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8D68u), 1.5f);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8D6Cu), 2.0f);
    // 26 takes two operands, so the same third node is left unread and the function returns node
    // 3.
    EXPECT_EQ(run(func_80057510, {calling(26), op(4), real(-1.0f), op(3), end()}), node_at(3));
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8D70u), 4.0f);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8D74u), -1.0f);
    run(func_80057510, {calling(23), op(9), end()});
    // The switch byte is normalised: operand 9 is stored as 1.
    EXPECT_EQ(byte(0x800C8D64u), 1u);
    run(func_80057510, {calling(23), op(0), end()});
    EXPECT_EQ(byte(0x800C8D64u), 0u);
}

// A switch keeps the list going unless it is the list running on the current actor.
TEST_F(GameActions, RunnerSwitchesKeepTheListsThatAreNotRunning) {
    FakeFunction switcher(0x80057A70u);
    // Stands in for the routine that resolves an actor operand: it copies the node's parameter to
    // the result and returns the next node. An op holding an actor address is therefore enough to
    // name an actor.
    FakeFunction prefix(0x80055650u, [](std::uint8_t* r, CpuContext* c) {
        store_u32(r, quarn::gpr_u32(c, reg::a2), quarn::load_u32(r, quarn::gpr_u32(c, reg::a1)));
        quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a1) + 8);
    });
    struct Case {
        const char* what;
        GameFunction f;
        bool with_actor;
        std::uint32_t actor_node;
        // Stored at +0x10 of the mind: 1 means the first list is running, 0 the second.
        std::uint8_t first_runs;
        // The two arguments expected by the switcher: the runner to change, and whether the
        // calling list may go on.
        std::uint32_t runner, keep;
    };
    // keep is 0 only where the replaced list is the running one of the current actor, as in the
    // first, third and fifth rows. Replacing another actor's running list leaves the caller going,
    // so those rows expect 1.
    const std::vector<Case> cases = {
        {"first list, the first runs", func_80057BFC, false, 0, 1, runner_1, 0},
        {"first list, the second runs", func_80057BFC, false, 0, 0, runner_1, 1},
        {"second list, the second runs", func_80057C48, false, 0, 0, runner_2, 0},
        {"second list, the first runs", func_80057C48, false, 0, 1, runner_2, 1},
        {"the current actor named", func_80057AC4, true, actor, 1, runner_1, 0},
        {"another actor's first list", func_80057AC4, true, other_actor, 1, runner_1 + 0x200, 1},
        {"another actor's second list", func_80057B60, true, other_actor, 0, runner_2 + 0x200, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store_u8(rdram, mind + 0x10, c.first_runs);
        store_u8(rdram, other_mind + 0x10, c.first_runs);
        // The fake's call log grows over all cases, so the test checks for one additional call
        // instead of a fixed total.
        const std::size_t before = switcher.call_count();
        // Functions that name an actor consume one node more, which moves the expected return from
        // node 2 to node 3.
        if (c.with_actor) {
            EXPECT_EQ(run(c.f, {calling(0), op(c.actor_node), op(0x80390000u), end()}), node_at(3));
        } else {
            EXPECT_EQ(run(c.f, {calling(0), op(0x80390000u), end()}), node_at(2));
        }
        ASSERT_EQ(switcher.call_count(), before + 1);
        const auto& call = switcher.calls().back();
        EXPECT_EQ(u32(call.a0), c.runner);
        EXPECT_EQ(u32(call.a1), 0x80390000u);
        EXPECT_EQ(call.a2, c.keep);
    }
    // Switches both lists in order, first list first. The last case left the second list running,
    // and still both calls get keep 0, unlike the single switch of a list that is not running.
    run(func_80057C90, {calling(0), op(0x80391000u), op(0x80392000u), end()});
    ASSERT_GE(switcher.call_count(), 2u);
    const auto& calls = switcher.calls();
    EXPECT_EQ(u32(calls[calls.size() - 2].a0), runner_1);
    EXPECT_EQ(u32(calls[calls.size() - 2].a1), 0x80391000u);
    EXPECT_EQ(calls[calls.size() - 2].a2, 0u);
    EXPECT_EQ(u32(calls.back().a0), runner_2);
    EXPECT_EQ(calls.back().a2, 0u);
}

TEST_F(GameActions, ClockSoundsAndRequests) {
    store_u32(rdram, 0x800E5DB4u, 1000);
    // The distance to the clock is reported without a sign: 1000 - 400 is 600, and a stamp of
    // 1500, ahead of the clock, gives 500.
    for (const auto& [stamp, expected] : {std::pair{400u, 600u}, std::pair{1500u, 500u}}) {
        run(func_80054248, {calling(49), op(stamp), end()});
        EXPECT_EQ(word(value), expected);
        EXPECT_EQ(result_type(), 7u);
    }
    EXPECT_EQ(run(func_80054248, {calling(48), end()}), node_at(1));
    EXPECT_EQ(word(value), 1000u);

    FakeFunction sound(0x800AD8D0u);
    // Three different markers in the group globals show which one a sound number uses.
    store_u32(rdram, 0x800EFE64u, 0x11);
    store_u32(rdram, 0x800F5C4Cu, 0x22);
    store_u32(rdram, 0x800F6488u, 0x33);
    struct Sound {
        std::int32_t n;
        std::uint32_t owner, group;
    };
    // Only 74 passes the actor as owner; the others pass 0xFFFFFFFF. 74 and 76 share the group
    // 0x11.
    for (const Sound& c : {Sound{74, actor, 0x11}, Sound{75, 0xFFFFFFFFu, 0x22}, Sound{76, 0xFFFFFFFFu, 0x11},
                           Sound{77, 0xFFFFFFFFu, 0x33}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(run(func_800578F8, {calling(c.n), op(0x80398000u), end()}), node_at(2));
        const auto& call = sound.calls().back();
        EXPECT_EQ(u32(call.a0), c.owner);
        EXPECT_EQ(call.a1, c.group);
        EXPECT_EQ(u32(call.a2), 0x80398000u);
        EXPECT_EQ(call.a3, 0u);
    }

    FakeFunction request(0x80040908u);
    FakeFunction status(0x800450BCu);
    EXPECT_EQ(run(func_8005742C, {calling(66), end()}), node_at(1));
    EXPECT_EQ(request.calls()[0].a0, 2u);
    EXPECT_EQ(status.calls()[0].a0, 3u);

    FakeFunction turn(0x800751D8u);
    store_u32(rdram, 0x800E5DFCu, 500);
    // Angles are given in degrees and handed on in radians: 81 turns 90 into pi / 2, and 80 passes
    // half of that, pi / 4.
    run(func_80057D18, {calling(81), real(90.0f), end()});
    EXPECT_NEAR(std::bit_cast<float>(u32(turn.calls()[0].a1)), 1.5707964f, 1e-6f);
    run(func_80057D18, {calling(80), real(90.0f), end()});
    EXPECT_NEAR(std::bit_cast<float>(u32(turn.calls()[1].a1)), 0.7853982f, 1e-6f);
    EXPECT_EQ(u32(turn.calls()[1].a0), dynamics);
    store_u32(rdram, holder, 0);
    // Without dynamics the angle is still consumed but no turn is requested, so the call count
    // stays at 2.
    EXPECT_EQ(run(func_80057D18, {calling(81), real(90.0f), end()}), node_at(2));
    EXPECT_EQ(turn.call_count(), 2u);
}

TEST_F(GameActions, ValueBytesThroughTheActorOperand) {
    FakeFunction prefix(0x80055650u, [](std::uint8_t* r, CpuContext* c) {
        store_u32(r, quarn::gpr_u32(c, reg::a2), quarn::load_u32(r, quarn::gpr_u32(c, reg::a1)));
        quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a1) + 8);
    });
    store_u8(rdram, base + 0x2C, 9);
    store_u32(rdram, base + 0x28, 0);
    FakeFunction value_byte(0x800C4000u);
    // A return value with bits above the low byte: the result 0x34 shows that the function keeps
    // the low byte only.
    value_byte.returns(0x134);
    EXPECT_EQ(run(func_800540F0, {calling(38), op(actor), end()}), node_at(2));
    EXPECT_EQ(result_int(), 0x34);
    EXPECT_EQ(u32(value_byte.calls()[0].a0), data);
    FakeFunction lower(0x800C4054u);
    run(func_800540F0, {calling(39), op(actor), op(0x103), end()});
    // The amount is cut to a byte as well, from 0x103 to 3.
    EXPECT_EQ(lower.calls()[0].a1, 3u);
    // Reports integer 0 here, where the word at +0x28 of the base is 0 although the byte at +0x2C
    // holds 9.
    run(func_800540F0, {calling(42), op(actor), end()});
    EXPECT_EQ(result_int(), 0);
    EXPECT_EQ(result_type(), 6u);
    // No actor: nothing read, the amount still consumed.
    EXPECT_EQ(run(func_800540F0, {calling(39), op(0), op(3), end()}), node_at(3));
    EXPECT_EQ(lower.call_count(), 1u);
    FakeFunction snapshot(0x800C400Cu);
    EXPECT_EQ(run(func_80056EB4, {calling(1), op(actor), op(0x1FF), end()}), node_at(3));
    EXPECT_EQ(snapshot.calls()[0].a1, 0xFFu);
}

TEST_F(GameActions, GameStateActions) {
    EXPECT_EQ(run(func_800543F8, {calling(134), real(2.5f), end()}), node_at(2));
    EXPECT_EQ(result_float(), 2.5f);
    EXPECT_EQ(result_type(), 22u);
    store_u8(rdram, 0x800E6A1Eu, 0x91);
    EXPECT_EQ(run(func_800543F8, {calling(55), end()}), node_at(1));
    EXPECT_EQ(result_int(), 0x91);

    run(func_80056A88, {calling(58), op(0x125), end()});
    // The value 0x125 is stored as its low byte, and a second byte is set to 1 along with it.
    EXPECT_EQ(byte(0x800E5D18u), 0x25u);
    EXPECT_EQ(byte(0x800EA40Cu), 1u);
    FakeFunction stop_clock(0x80041EE4u), start_clock(0x80041F18u);
    // A nonzero operand stops the clock and zero starts it, and each call reaches just one of the
    // two fakes.
    run(func_80056A88, {calling(185), op(1), end()});
    run(func_80056A88, {calling(185), op(0), end()});
    EXPECT_EQ(stop_clock.call_count(), 1u);
    EXPECT_EQ(start_clock.call_count(), 1u);
    EXPECT_EQ(byte(0x800E6A22u), 0u);
    // 53: the actor becomes the player's replacement node, through the player services' setter.
    constexpr std::uint32_t player = 0x80309F00u;
    store_u32(rdram, 0x800E5FE0u, player);
    {
        // Limits the writes to the player word, the script nodes and the stack. The result record
        // is not among the exempt ranges, so it must also be left unchanged.
        const harness::RdramSnapshot writes(rdram);
        EXPECT_EQ(run(func_80056A88, {calling(53), op(actor), end()}), node_at(2));
        EXPECT_EQ(word(player), actor);
        EXPECT_EQ(harness::describe(writes.diff_outside(
                      {{player, 4}, {caller, 0x100}, {harness::test_stack_pointer - 0x1000, 0x1000}})),
                  "");
    }
    // 61: a stamp of this frame goes back by one and the node's transforms are marked stale.
    FakeFunction stale(0x800AA9F8u);
    store_u32(rdram, 0x800E5DACu, 40);
    // The stamp equals the frame number 40, so the first run lowers it to 39 and marks the
    // transforms stale. The second run finds 39, which differs from 40, and does neither again.
    store_u32(rdram, base + 0x14, 40);
    EXPECT_EQ(run(func_80056A88, {calling(61), op(actor), end()}), node_at(2));
    EXPECT_EQ(word(base + 0x14), 39u);
    run(func_80056A88, {calling(61), op(actor), end()});
    EXPECT_EQ(word(base + 0x14), 39u);
    EXPECT_EQ(stale.call_count(), 1u);

    // 51: the running list starts its main sequence again.
    FakeFunction reset_block(0x800610D8u);
    FakeFunction status(0x800450BCu);
    constexpr std::uint32_t behaviour = 0x80309000u, main = 0x80309100u;
    // The restart follows this chain: runner_2 + 8 to the behaviour, its +4 to the main sequence,
    // whose first word becomes the runner's position at +4.
    store_u32(rdram, runner_2 + 0x08, behaviour);
    store_u32(rdram, behaviour + 4, main);
    store_u32(rdram, main, 0x80380000u);
    // Marks the second list as the running one, so runner_2 has to be the runner that is reset.
    store_u8(rdram, mind + 0x10, 0);
    store_u32(rdram, 0x800C87CCu, 5);
    EXPECT_EQ(run(func_800567E8, {calling(51), end()}), node_at(1));
    EXPECT_EQ(u32(reset_block.calls()[0].a0), runner_2);
    EXPECT_EQ(word(runner_2 + 0x04), 0x80380000u);
    EXPECT_EQ(word(0x800C87CCu), 0u);
    EXPECT_EQ(status.calls()[0].a0, 0x0Bu);
}

// 183 on a scene tree served by the real tree, root and support routines: the current actor
// (under a parent, between two siblings) carries four riders and one other node.
class CarrierActions : public GameActions {
protected:
    // Plain tree nodes, 0x100 bytes apart. Riders are placed 0x1000 apart because rider puts their
    // records up to 0x800 bytes beyond the node.
    static constexpr std::uint32_t root = 0x80350000u, parent = 0x80350100u, left = 0x80350200u, right = 0x80350300u,
                                   resting = 0x80350400u, other_node = 0x80350500u;
    // Riders: standing on the actor through a shape of kind 1 (locked), through a shape of kind 2
    // (locked too), without dynamics, and a carrier itself.
    static constexpr std::uint32_t on_shape = 0x80351000u, on_other_shape = 0x80352000u, plain = 0x80353000u,
                                   carrier = 0x80354000u;
    // The lock bit in the dynamics word at +0x08, and the offset of the supporting actor inside
    // the dynamics record.
    static constexpr std::uint32_t locked = 0x40000000u, support = 0x284;

    CarrierActions() { build(); }

    // The tree afresh, the actor's byte +0x24 as it was.
    void build() {
        // Clears the whole tree and all riders first, since a previous case has moved nodes and
        // left old links behind.
        for (std::uint32_t a = root; a < carrier + 0x1000; a += 4) store_u32(rdram, a, 0);
        // Clears just the actor's tree links. Its kind at +0 and data pointer at +4 come from the
        // base fixture and must survive.
        for (std::uint32_t a = actor + 0x08; a < actor + 0x20; a += 4) store_u32(rdram, a, 0);
        store_u32(rdram, 0x800F5C40u, root);
        store_u32(rdram, root, 1);
        store_u32(rdram, parent, 1);
        // Linking appends, so the actor starts in the middle. A move to the front or to the back
        // is then visible either way.
        for (std::uint32_t n : {left, actor, right}) link(parent, n);
        link(root, resting);
        store_u32(rdram, resting, 1);
        store_u32(rdram, left, 1);
        store_u32(rdram, right, 1);
        store_u32(rdram, other_node, 1);
        rider(on_shape, 1, 0);
        rider(on_other_shape, 2, 0);
        rider(plain, 0, 0);
        rider(carrier, 0, 1);
        // The ordinary node and the carrier are mixed in among the riders, so the release has to
        // pick nodes out of the list without losing its place.
        for (std::uint32_t n : {on_shape, other_node, plain, on_other_shape, carrier}) link(actor, n);
    }

    // An actor node with its data and base record at fixed offsets from the node; `shape_kind` 0
    // for none, else a dynamics record with that shape kind, locked on a support.
    void rider(std::uint32_t n, std::uint32_t shape_kind, std::uint8_t carries) {
        const std::uint32_t d = n + 0x100, b = n + 0x200, h = n + 0x300, dyn = n + 0x400, shape = n + 0x800;
        store_u32(rdram, n, 2);
        store_u32(rdram, n + 4, d);
        store_u32(rdram, d + 0x04, b);
        store_u8(rdram, b + 0x24, carries);
        // A rider of kind 0 keeps a null holder in its data, which makes it an actor without
        // dynamics.
        if (shape_kind == 0) return;
        store_u32(rdram, d + 0x08, h);
        store_u32(rdram, h, dyn);
        store_u32(rdram, dyn + 0x04, shape);
        store_u32(rdram, shape, shape_kind);
        // The additional 0x10 shows whether unlocking clears the lock bit alone or the whole word.
        store_u32(rdram, dyn + 0x08, locked | 0x10);
        store_u32(rdram, dyn + support, actor);
    }
    std::uint32_t dynamics_of(std::uint32_t n) const { return n + 0x400; }

    void link(std::uint32_t p, std::uint32_t n) {
        // The old tail has to be read before the parent's +0x0C is replaced, because the new node
        // points back to it.
        const std::uint32_t last = word(p + 0x0C);
        store_u32(rdram, n + 0x1C, p);
        store_u32(rdram, n + 0x18, last);
        store_u32(rdram, n + 0x14, 0);
        // An empty list stores the node as the parent's first child at +0x08; otherwise the old
        // tail's next link at +0x14 receives it.
        store_u32(rdram, last != 0 ? last + 0x14 : p + 0x08, n);
        store_u32(rdram, p + 0x0C, n);
        store_u32(rdram, p + 0x10, word(p + 0x10) + 1);
    }

    // The children of `p` in order, after checking every link of the list agrees with the others.
    std::vector<std::uint32_t> children(std::uint32_t p) const {
        std::vector<std::uint32_t> out;
        std::uint32_t previous = 0;
        // The limit of 16 ends the walk if a broken list loops back on itself.
        for (std::uint32_t c = word(p + 0x08); c != 0 && out.size() < 16; c = word(c + 0x14)) {
            EXPECT_EQ(word(c + 0x1C), p) << std::hex << c;
            EXPECT_EQ(word(c + 0x18), previous) << std::hex << c;
            out.push_back(c);
            previous = c;
        }
        EXPECT_EQ(word(p + 0x0C), previous) << std::hex << p;
        EXPECT_EQ(word(p + 0x10), out.size()) << std::hex << p;
        return out;
    }
};

TEST_F(CarrierActions, AnActorThatStopsCarryingLetsItsRidersGoThenTakesItsPlaceUnderItsParent) {
    using Nodes = std::vector<std::uint32_t>;
    const Nodes all_riders{on_shape, other_node, plain, on_other_shape, carrier};
    struct Case {
        const char* what;
        std::uint8_t was;
        std::int32_t x;
        std::uint8_t now;
        bool released;
    };
    // Riders are released when the actor was carrying and the new low byte differs from the old. 2
    // with 0x101 becomes 1 and releases them; 1 with 0x201 stays 1 and keeps them.
    for (const Case& c : {Case{"stops carrying", 1, 0, 0, true}, Case{"carries another way", 2, 0x101, 1, true},
                          Case{"starts carrying", 0, 1, 1, false}, Case{"keeps carrying", 1, 0x201, 1, false},
                          Case{"never carried", 0, 0, 0, false}}) {
        SCOPED_TRACE(c.what);
        build();
        store_u8(rdram, base + 0x24, c.was);
        EXPECT_EQ(run(func_80056A88, {calling(183), op(static_cast<std::uint32_t>(c.x)), end()}), node_at(2));
        EXPECT_EQ(byte(base + 0x24), c.now);
        // A carrier goes first among its siblings, any other actor last.
        EXPECT_EQ(children(parent), c.now != 0 ? Nodes({actor, left, right}) : Nodes({left, right, actor}));
        if (c.released) {
            // The riders hang from the level's root (a carrier first), the other node stays.
            EXPECT_EQ(children(actor), Nodes({other_node}));
            // The carrier is put before the node already under the root, while the other riders
            // follow it in their original order.
            EXPECT_EQ(children(root), Nodes({carrier, resting, on_shape, plain, on_other_shape}));
            // The locked value 0x40000010 becomes 0x10: the lock bit goes, the other bit stays,
            // and the support is cleared.
            EXPECT_EQ(word(dynamics_of(on_shape) + 0x08), 0x10u);
            EXPECT_EQ(word(dynamics_of(on_shape) + support), 0u);
        } else {
            EXPECT_EQ(children(actor), all_riders);
            EXPECT_EQ(children(root), Nodes({resting}));
            EXPECT_EQ(word(dynamics_of(on_shape) + 0x08), locked | 0x10);
            EXPECT_EQ(word(dynamics_of(on_shape) + support), actor);
        }
        // Only a shape of kind 1 is unlocked; the other rider's support is kept.
        EXPECT_EQ(word(dynamics_of(on_other_shape) + 0x08), locked | 0x10);
        EXPECT_EQ(word(dynamics_of(on_other_shape) + support), actor);
    }
}

TEST_F(CarrierActions, AnActorWithoutABaseRecordChangesNothing) {
    store_u32(rdram, data + 0x04, 0);
    // Covers the actor's records, the tree and the riders, so an unwanted write to any of them
    // shows up.
    const harness::RdramSnapshot before(rdram, {{0x80300000u, 0x60000}});
    EXPECT_EQ(run(func_80056A88, {calling(183), op(0), end()}), node_at(2));
    // The result record and the three 8-byte script nodes are the exceptions, as the test call
    // itself may write them.
    EXPECT_TRUE(before.diff_outside({{value, 0x10}, {caller, 0x18}}).empty()) << harness::describe(before.diff());
}

TEST_F(GameActions, MoverHistoriesStartAgainOnTheActingActor) {
    constexpr std::uint32_t mover = 0x80320000u, mover_data = 0x80320100u, motion = 0x80320200u, block = 0x80320400u,
                            world = 0x80320500u;
    // Each store is one step of the path from the global to the mover's motion block; the
    // supporting actor is then read at block + 0x68.
    store_u32(rdram, 0x800E5FF8u, mover);
    store_u32(rdram, mover + 4, mover_data);
    store_u32(rdram, mover_data + 0x10, motion);
    store_u32(rdram, motion + 0x04, block);
    store_u32(rdram, actor + 0x24, world);
    quarn::store_f32(rdram, world + 4, 1.5f);
    quarn::store_f32(rdram, world + 8, -2.0f);
    quarn::store_f32(rdram, world + 12, 7.25f);
    // Fills the eight three-float vectors with 1.0, so that the zeros expected later must have
    // been written by the function.
    for (std::uint32_t i = 0; i < 0x60; i += 4) store_u32(rdram, motion + 0x78 + i, 0x3F800000u);

    // Supported by another actor: nothing changes.
    store_u32(rdram, block + 0x68, other_actor);
    harness::RdramSnapshot before(rdram, {{motion, 0x180}});
    EXPECT_EQ(run(func_80056DC8, {calling(95), end()}), node_at(1));
    EXPECT_TRUE(before.diff().empty());

    // With the acting actor as support, the same call now has to rewrite the histories.
    store_u32(rdram, block + 0x68, actor);
    EXPECT_EQ(run(func_80056DC8, {calling(95), end()}), node_at(1));
    // Three arrays of eight follow one another: zeroed vectors at +0x78, copies of the actor's
    // world position at +0xD8, and weights of 0.03 at +0x138.
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(quarn::load_f32(rdram, motion + 0x138 + 4 * i), 0.03f) << i;
        for (std::uint32_t k = 0; k < 12; k += 4) {
            EXPECT_EQ(word(motion + 0x78 + 12 * i + k), 0u) << i;
            EXPECT_EQ(word(motion + 0xD8 + 12 * i + k), word(world + 4 + k)) << i;
        }
    }
    // 0x60 + 0x60 + 0x20 bytes make 0xE0, so nothing else in the motion record may have changed.
    EXPECT_TRUE(before.diff_outside({{motion + 0x78, 0xE0}}).empty());

    // Another number, or no mover: nothing.
    harness::RdramSnapshot after(rdram, {{motion, 0x180}});
    // Cleared after the snapshot as a probe: a call that restarted the histories would put 0.03
    // back.
    store_u32(rdram, motion + 0x138, 0);
    run(func_80056DC8, {calling(96), end()});
    store_u32(rdram, 0x800E5FF8u, 0);
    run(func_80056DC8, {calling(95), end()});
    // The four bytes of 0.03f are all nonzero, so the cleared weight accounts for exactly four
    // differences.
    EXPECT_EQ(after.diff().size(), 4u) << "only the weight cleared here";
}

} // namespace
