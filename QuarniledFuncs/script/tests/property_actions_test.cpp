/*
 * Runs script actions that change an actor's properties and checks what they pass on or store. An
 * action evaluates its operands, narrows them to the width of the target field, and then either
 * calls an engine function, replaced here by a recording fake, or writes emulated memory directly.
 * Several handlers serve a range of action numbers, so the number passed to run selects the
 * target, and a number outside the range stops with a code. The tests also remove links between
 * the actor's records to show that nothing is written through a missing one.
 */
#include "actions_test.h"

#include <vector>

namespace {

using namespace actions_test;

class Properties : public ActionTest {
protected:
    static constexpr std::uint32_t state_record = 0x80309000u, pair = 0x80309100u;
    // Keeps the low 32 bits of a recorded register, so a sign-extended address still equals its
    // 32-bit constant.
    static std::uint32_t u(std::uint64_t r) { return static_cast<std::uint32_t>(r); }

    Properties() {
        quarn::store_u32(rdram, data + 0x14, state_record);
        quarn::store_u32(rdram, data + 0x28, pair);
    }
    // Returns the four argument registers of call k, counted from zero in the order the fake
    // received them; at() throws if there was no such call.
    std::vector<std::uint32_t> args(const FakeFunction& f, std::size_t k = 0) const {
        const auto& c = f.calls().at(k);
        return {u(c.a0), u(c.a1), u(c.a2), u(c.a3)};
    }

    FakeFunction two_bits{0x800325ECu};
    // The order matters: index k is the setter that action 202 + k must reach.
    FakeFunction flag_setters[5] = {FakeFunction{0x80032334u}, FakeFunction{0x8003235Cu}, FakeFunction{0x80032384u},
                                    FakeFunction{0x800323ACu}, FakeFunction{0x800323D4u}};
    FakeFunction state_byte{0x80032424u}, behaviour_byte{0x800300ACu};
    FakeFunction pair_first{0x800348D0u}, pair_second{0x800348D8u};
    FakeFunction base_word{0x800C3540u}, switch_state{0x800397A0u}, rate_divisor{0x800C4130u};
};

TEST_F(Properties, TwoBitFields) {
    struct Case {
        std::int32_t number, n;
        std::uint32_t selector, field, value;
    };
    // Scripts count fields from 1 and the engine from 0, so field is n - 1. Action 196 with
    // operand 4 must call the fake with selector 0, field 3 and value 2. The selector runs 0, 1, 2
    // twice, but the last two actions, which write 0, use selectors 1 and 2.
    const std::vector<Case> cases = {{193, 1, 0, 0, 1}, {194, 2, 1, 1, 1}, {195, 3, 2, 2, 1},   {196, 4, 0, 3, 2},
                                     {197, 5, 1, 4, 2}, {198, 6, 2, 5, 2}, {199, 16, 1, 15, 0}, {200, 7, 2, 6, 0}};
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.number);
        expect_next(run(func_8005BF00, c.number, {i(c.n)}), [&] { return after(1); });
        // Index k works because each case so far has made exactly one call.
        EXPECT_EQ(args(two_bits, k), (std::vector<std::uint32_t>{c.selector, state_record, c.field, c.value}));
    }
    // Field numbers outside 1..16 write nothing.
    for (const std::int32_t n : {0, 17, -3}) run(func_8005BF00, 193, {i(n)});
    EXPECT_EQ(two_bits.call_count(), cases.size());
    const std::size_t before = evaluator.count();
    // The unknown number is rejected only after its operand has been evaluated, hence a count of
    // one and no further engine call.
    EXPECT_EQ(harness::expect_stop([&] { run(func_8005BF00, 201, {i(1)}); }).code, 40u);
    EXPECT_EQ(evaluator.count() - before, 1u);
    EXPECT_EQ(two_bits.call_count(), cases.size());
}

TEST_F(Properties, StateFlagsAndBytes) {
    for (std::int32_t k = 0; k < 5; ++k) {
        // Just the low byte is passed on: 0x105 arrives as 5.
        run(func_8005C034, 202 + k, {i(0x105)});
        EXPECT_EQ(args(flag_setters[k])[0], state_record);
        EXPECT_EQ(args(flag_setters[k])[1], 5u);
    }
    EXPECT_EQ(harness::expect_stop([&] { run(func_8005C034, 207, {i(1)}); }).code, 40u);
    // Number 207, which the previous handler refuses, is the first one tested here; 0x1FE is cut
    // to 0xFE.
    run(func_8005C12C, 207, {i(0x1FE)});
    EXPECT_EQ(args(state_byte)[1], 0xFEu);
    run(func_8005C12C, 208, {i(3)});
    EXPECT_EQ(args(behaviour_byte)[0], state);
    EXPECT_EQ(args(behaviour_byte)[1], 3u);
    expect_next(run(func_8005C12C, 209, {i(3)}), [&] { return after(1); });
    EXPECT_EQ(harness::expect_stop([&] { run(func_8005C12C, 210, {i(1)}); }).code, 40u);
}

TEST_F(Properties, NodeFlagAndSupportLock) {
    // The stored flag is the inverse of the operand: zero sets it to 1 and a nonzero value clears
    // it.
    run(func_8005C208, 0, {i(0)});
    EXPECT_EQ(word(actor + 0x30), 1u);
    run(func_8005C208, 0, {i(5)});
    EXPECT_EQ(word(actor + 0x30), 0u);

    run(func_8005C294, 0, {i(1)}); // no holder: nothing
    with_holder();
    run(func_8005C294, 0, {i(0x100)}); // the low byte is 0: cleared
    EXPECT_EQ(word(dynamics + 8), 0u);
    run(func_8005C294, 0, {i(1)});
    EXPECT_EQ(word(dynamics + 8), 0x40000000u);
}

TEST_F(Properties, FixedPointPair) {
    expect_next(run(func_8005DFC0, 0, {i(0x12345), i(-2)}), [&] { return after(2); });
    EXPECT_EQ(args(pair_first)[0], pair);
    // Operands become 16.16 fixed point by a shift of 16 that drops the overflow: 0x12345 gives
    // 0x23450000, and -2 gives 0xFFFE0000.
    EXPECT_EQ(args(pair_first)[1], 0x23450000u);
    EXPECT_EQ(args(pair_second)[1], 0xFFFE0000u);
    quarn::store_u32(rdram, data + 0x28, 0);
    const std::size_t before = evaluator.count();
    // Without the pair record the action returns before reading operands, so the script resumes at
    // the first operand and not after the second.
    expect_next(run(func_8005DFC0, 0, {i(1), i(2)}), [&] { return first_operand; });
    EXPECT_EQ(evaluator.count(), before);
}

TEST_F(Properties, BehaviourStateSwitch) {
    run(func_8005ECFC, 246, {i(-32768)});
    run(func_8005ECFC, 246, {i(0x10003)});
    expect_next(run(func_8005ECFC, 247, {}), [&] { return first_operand; });
    ASSERT_EQ(switch_state.call_count(), 3u);
    // The operand is taken as a signed halfword, so 0x10003 becomes 3. The value -32768 is
    // special: action 247 passes it itself, without an operand, while action 246 replaces it with
    // -1 when a script supplies it.
    EXPECT_EQ(args(switch_state, 0)[1], 0xFFFFFFFFu);
    EXPECT_EQ(args(switch_state, 1)[1], 3u);
    EXPECT_EQ(args(switch_state, 2)[1], 0xFFFF8000u);
    EXPECT_EQ(args(switch_state, 2)[0], actor);
    EXPECT_EQ(harness::expect_stop([&] { run(func_8005ECFC, 245, {}); }).code, 39u);
    run(func_8005F578, 248, {});
    EXPECT_EQ(args(rate_divisor)[0], actor);
    EXPECT_EQ(harness::expect_stop([&] { run(func_8005F578, 249, {}); }).code, 39u);
}

TEST_F(Properties, BaseRecordBytes) {
    run(func_8005EAD0, 244, {i(77)});
    EXPECT_EQ(args(base_word)[0], data);
    EXPECT_EQ(args(base_word)[1], 77u);
    run(func_8005EAD0, 245, {i(77)});
    // Action 245 is accepted by this handler but makes no call, so the count stays at the one from
    // 244.
    EXPECT_EQ(base_word.call_count(), 1u);
    run(func_8005F21C, 253, {i(9)});
    EXPECT_EQ(quarn::load_u8(rdram, base + 0x1C), 9u);
    run(func_8005FA1C, 0, {i(8)});
    EXPECT_EQ(quarn::load_u8(rdram, base + 0x2F), 8u);
    expect_next(run(func_8005FAB0, 0, {i(1), i(2)}), [&] { return after(2); });
    EXPECT_EQ(quarn::load_u8(rdram, base + 0x26), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, base + 0x27), 2u);

    // A node that is not an actor, or an actor without a base record: operands evaluated, nothing stored.
    const harness::RdramSnapshot before(rdram, {{base, 0x40}});
    quarn::store_u32(rdram, actor, 5);
    for (const GameFunction f : {func_8005F21C, func_8005FA1C}) run(f, 253, {i(3)});
    run(func_8005EAD0, 244, {i(3)});
    quarn::store_u32(rdram, actor, 2);
    quarn::store_u32(rdram, data + 0x04, 0);
    run(func_8005FAB0, 0, {i(3), i(4)});
    EXPECT_TRUE(before.diff().empty());
    EXPECT_EQ(base_word.call_count(), 1u);
}

// What action 253 stores is what attaching the actor's drawing reads: the byte +0x1C alone, so
// the three state bytes after it never ask for the visual attachment.
TEST_F(Properties, TheDrawnByteOfActionTwoFiftyThreeChoosesTheVisualAttachment) {
    constexpr std::uint32_t zone = 0x80305000u, draw_record = 0x80305100u, link = 0x80305200u;
    quarn::store_u32(rdram, data + 0x20, draw_record);
    quarn::store_u32(rdram, draw_record + 0x04, link);
    // Nonzero neighbours would expose a read wider than one byte: as part of a word they would
    // request the attachment even when +0x1C is 0.
    for (std::uint32_t k = 0x1D; k <= 0x1F; ++k) quarn::store_u8(rdram, base + k, 0x40);
    FakeFunction unlink{0x800A691Cu}, to_head{0x800A6A6Cu}, to_tail{0x800A699Cu}, visual{0x80036620u};
    // 0x100 is nonzero as an operand but stores a zero byte, so of the three values 1 alone brings
    // in the visual.
    for (const std::int32_t drawn : {0, 1, 0x100}) {
        SCOPED_TRACE(drawn);
        const std::size_t before = visual.call_count();
        run(func_8005F21C, 253, {i(drawn)});
        call(func_80036590, {.a0 = zone, .a1 = actor});
        EXPECT_EQ(u(to_tail.calls().back().a1), link);
        EXPECT_EQ(visual.call_count() - before, (drawn & 0xFF) != 0 ? 1u : 0u);
        EXPECT_EQ(quarn::load_u8(rdram, base + 0x1D), 0x40u) << "the state byte after it is left alone";
    }
    ASSERT_EQ(visual.call_count(), 1u);
    EXPECT_EQ(u(visual.calls()[0].a0), zone);
    EXPECT_EQ(u(visual.calls()[0].a1), actor);
}

TEST_F(Properties, AnActorWithoutRecordsWritesNothing) {
    // Clearing this link cuts off the data record, and with it the records the actions reach
    // through it.
    quarn::store_u32(rdram, actor + 4, 0);
    run(func_8005BF00, 193, {i(1)});
    run(func_8005C034, 202, {i(1)});
    run(func_8005C12C, 207, {i(1)});
    run(func_8005C12C, 208, {i(1)});
    run(func_8005C294, 0, {i(1)});
    EXPECT_EQ(two_bits.call_count() + flag_setters[0].call_count() + state_byte.call_count() +
                  behaviour_byte.call_count(),
              0u);
}

} // namespace
