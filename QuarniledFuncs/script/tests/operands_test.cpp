/*
 * Checks the routines that turn script operands into engine values: percentages, colours, actors,
 * references and vectors, along with body skipping, runner switches, constructors, target choice
 * and integer division. Most tests write a node list, call one routine, and compare both the value
 * written and the node address returned, since that address tells the interpreter where to go on.
 * Output words are often seeded with a marker first, so that a zero result has to have been
 * written. Engine routines are replaced by recording fakes, whose arguments show what was passed
 * on.
 */
#include "function_calls_test.h"

#include "../function_calls.h"

#include "quarn/overlays.h"

#include <limits>

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::load_f32;
using quarn::load_u16;
using quarn::load_u8;
using quarn::store_u32;
using quarn::store_u8;

// Routines that write through their third argument get out or data here, away from the shared
// result slot at value.
constexpr std::uint32_t out = 0x80344000u, data = 0x80345000u, base = 0x80345100u, node = 0x80345200u;
constexpr std::uint32_t action_status = 0x800C72DCu;

// Adds a direct way to call routines that take an operand pointer and an output address, beside
// the inherited run for whole script calls.
class Operands : public FunctionCallTest {
protected:
    // Calls an operand routine on the operand at node 1 with `third`; v0 = the next node.
    std::uint32_t operand(GameFunction f, std::initializer_list<Node> nodes, std::uint32_t third) {
        script(caller, nodes);
        return call(f, {.a0 = actor, .a1 = first, .a2 = third}).v0_u32();
    }
};

TEST_F(Operands, PercentagesAreLimitedAndTruncated) {
    const struct {
        Node operand;
        // Limiting to 0..100 and dropping the fraction both show here: 250 gives 100, -3 gives 0,
        // 55.9 gives 55 and -0.5 gives 0.
        std::uint32_t expected;
    } cases[] = {{integer(250), 100}, {integer(-3), 0}, {real(55.9f), 55}, {integer(100), 100}, {real(-0.5f), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(operand(func_800545A4, {calling(0), c.operand, end()}, out), node_at(2));
        EXPECT_EQ(word(out), c.expected);
    }
}

TEST_F(Operands, ColoursFromPercentageOperands) {
    // The operands become 10, 20, 100 and 40, which are 0x0A, 0x14, 0x64 and 0x28, packed from the
    // high byte down.
    const std::initializer_list<Node> four = {calling(56), integer(10), real(20.5f), integer(300), integer(40), end()};
    // The all-ones seed proves that the three-part routine writes the fourth byte as 0 instead of
    // leaving it. It stops at node 4, while the four-part routine also takes that operand and
    // returns node 5.
    store_u32(rdram, value, 0xFFFFFFFFu);
    EXPECT_EQ(operand(func_800546E0, four, value), node_at(4));
    EXPECT_EQ(word(value), 0x0A146400u);
    EXPECT_EQ(result_type(), 39u);
    EXPECT_EQ(operand(func_8005473C, four, value), node_at(5));
    EXPECT_EQ(word(value), 0x0A146428u);

    // The same routine chooses by call number: 56 reads four parts, 57 reads three and leaves the
    // fourth operand unread, and 58 reads none and gives the integer 0.
    EXPECT_EQ(run(func_8005486C, four), node_at(5));
    EXPECT_EQ(word(value), 0x0A146428u);
    EXPECT_EQ(run(func_8005486C, {calling(57), integer(1), integer(2), integer(3), integer(4), end()}), node_at(4));
    EXPECT_EQ(word(value), 0x01020300u);
    EXPECT_EQ(run(func_8005486C, {calling(58), integer(1), end()}), first);
    EXPECT_EQ(result_int(), 0);
    EXPECT_EQ(result_type(), 6u);

    const GameFunction single[] = {func_80054620, func_80054650, func_80054680, func_800546B0};
    for (std::uint32_t i = 0; i < 4; ++i) {
        store_u32(rdram, value, 0);
        EXPECT_EQ(operand(single[i], {calling(0), integer(77), end()}, value), node_at(2));
        EXPECT_EQ(load_u8(rdram, value + i), 77u);
        // The mask drops the byte under test and requires the other three to be 0. For i = 1 the
        // shift is 16, so 0x00FF0000 is left out.
        EXPECT_EQ(word(value) & ~(0xFFu << (24 - 8 * i)), 0u);
    }
}

TEST_F(Operands, PackedColoursAddWithALimit) {
    // The bytes add separately and stop at 100: 0x3C + 0x32 is 110, held to 0x64; 0x3C + 0 stays
    // 0x3C; 0x0A + 0x0A is 0x14; 0x64 + 5 is held to 0x64. No carry passes into the next byte.
    EXPECT_EQ(call(func_8005477C, {.a0 = 0x3C3C0A64u, .a1 = 0x32000A05u}).v0_u32(), 0x643C1464u);
}

TEST_F(Operands, ActorOperandGivesItsNode) {
    constexpr std::uint8_t actor_node = 11;
    // Stands in for the evaluator of this node type: it copies the node's word into the result,
    // tags it 11 and steps over the 8-byte node.
    tables.handler(actor_node, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t n = quarn::gpr_u32(c, reg::a1), v = quarn::gpr_u32(c, reg::a2);
        store_u32(r, v, quarn::load_u32(r, n));
        store_u32(r, v + 12, 11);
        quarn::set_gpr_u32(c, reg::v0, n + 8);
    });
    FakeFunction node_of(0x800372A0u, [](std::uint8_t* r, CpuContext* c) {
        quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0) + 8));
    });
    store_u32(rdram, data + 4, base);
    store_u32(rdram, base + 8, node);
    // The first operand leads through +4 to base and so to node. A null operand gives 0, and so
    // does data + 0x40, whose word at +4 is 0.
    const struct { std::uint32_t operand, expected; } cases[] = {{data, node}, {0, 0}, {data + 0x40, 0}};
    for (const auto& c : cases) {
        store_u32(rdram, out, 0xDEADu);
        EXPECT_EQ(operand(func_80055650, {calling(0), {c.operand, 1, actor_node}, end()}, out), node_at(2));
        EXPECT_EQ(word(out), c.expected) << std::hex << c.operand;
    }
    // The fake ran for the first operand alone; the two that give 0 must be caught before this
    // call, as it would read through a null pointer.
    EXPECT_EQ(node_of.call_count(), 1u);
}

TEST_F(Operands, ByteOperandsApplyToTheActorValueBytes) {
    // Pairs of the routine under test and the engine routine that it must reach.
    const std::uint32_t appliers[][2] = {{0x80056430u, 0x800C4018u}, {0x80056498u, 0x800C4024u},
                                         {0x80056500u, 0x800C4054u}, {0x80056568u, 0x800C4090u},
                                         {0x800565D0u, 0x800C409Cu}, {0x80056638u, 0x800C40CCu}};
    for (const auto& a : appliers) {
        // Built inside the loop, so its call count starts from zero for each pair.
        FakeFunction apply(a[1]);
        EXPECT_EQ(operand(get_function(a[0]), {calling(0), integer(0x1FF), end()}, data), node_at(2));
        operand(get_function(a[0]), {calling(0), real(3.9f), end()}, data);
        ASSERT_EQ(apply.call_count(), 2u) << std::hex << a[0];
        EXPECT_EQ(apply.calls()[0].a0 & 0xFFFFFFFFu, data);
        // 0x1FF is cut to its low byte 0xFF, not limited to 255, and 3.9 is truncated to 3. The
        // masks compare the low 32 bits, as registers hold addresses sign-extended to 64.
        EXPECT_EQ(apply.calls()[0].a1 & 0xFFFFFFFFu, 0xFFu);
        EXPECT_EQ(apply.calls()[1].a1 & 0xFFFFFFFFu, 3u);
    }
}

TEST_F(Operands, ReferencesReachVariablesOrProperties) {
    constexpr std::uint32_t record = 0x80346000u, mind = 0x80346100u;
    // The variable calls expect the word at the end of this chain: node to data at +4, to record
    // at +0x0C, to mind in its first word.
    store_u32(rdram, node + 4, data);
    store_u32(rdram, data + 0x0C, record);
    store_u32(rdram, record, mind);
    FakeFunction read_variable(0x800444F0u), write_variable(0x800448C4u);
    read_variable.returns(1);
    write_variable.returns(1);
    FakeFunction read_property(0x80061294u), write_property(0x800611A0u);
    read_property.returns(1);
    write_property.returns(0x100); // a byte result of 0: the access failed

    const auto reference = [&](GameFunction f, std::uint32_t kind) {
        // The two halves arrive as 0x1205 and 0x302, and the variable calls get just the low bytes
        // 0x05 and 0x02. The property number 17 and the value address follow on the stack.
        call(f, {.a0 = node, .a1 = kind, .a2 = 0x1205, .a3 = 0x302, .stack = {17, value}});
    };
    reference(func_80055940, 11);
    ASSERT_EQ(read_variable.call_count(), 1u);
    EXPECT_EQ(read_variable.calls()[0].a0 & 0xFFFFFFFFu, 0x05u);
    EXPECT_EQ(read_variable.calls()[0].a1 & 0xFFFFFFFFu, 0x02u);
    EXPECT_EQ(read_variable.calls()[0].a2 & 0xFFFFFFFFu, mind);
    EXPECT_EQ(read_variable.calls()[0].a3 & 0xFFFFFFFFu, value);
    reference(func_80055998, 11);
    EXPECT_EQ(write_variable.call_count(), 1u);

    reference(func_80055940, 9);
    ASSERT_EQ(read_property.call_count(), 1u);
    EXPECT_EQ(read_property.calls()[0].a0 & 0xFFFFFFFFu, 17u);
    EXPECT_EQ(read_property.calls()[0].a1 & 0xFFFFFFFFu, node);
    EXPECT_EQ(read_property.calls()[0].a2 & 0xFFFFFFFFu, value);
    // The fake returns 0x100, whose low byte is 0, so the write counts as failed and stops the
    // engine with code 34. A test of the full register would miss this.
    const harness::EngineStop stop = harness::expect_stop([&] { reference(func_80055998, 9); });
    EXPECT_EQ(stop.code, 34u);

    // Kinds other than 9 and 11 must reach none of the three fakes counted below; the total of 3
    // is the one call each made earlier.
    for (const std::uint32_t kind : {0u, 6u, 10u}) {
        reference(func_80055940, kind);
        reference(func_80055998, kind);
    }
    EXPECT_EQ(read_variable.call_count() + write_variable.call_count() + read_property.call_count(), 3u);
}

TEST_F(Operands, VectorComponents) {
    const float f = 2.5f;
    for (std::uint32_t component = 0; component <= 4; ++component) {
        // The all-ones pattern is a NaN and equals no float, so the zeros must really be written.
        // The fourth word is the type and is seeded as well.
        for (std::uint32_t i = 0; i < 4; ++i) store_u32(rdram, value + 4 * i, 0xFFFFFFFFu);
        // Components 1 to 3 place 2.5 in x, y or z and set the other two to 0; 0 and 4 give a zero
        // vector.
        call(func_80055A3C, {.a0 = component, .a1 = value, .a2 = std::bit_cast<std::uint32_t>(f)});
        for (std::uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(load_f32(rdram, value + 4 * i), component == i + 1 ? f : 0.0f) << component;
        EXPECT_EQ(result_type(), 21u);
    }
}

TEST_F(Operands, BodySkipIsCachedAfterTheFirstWalk) {
    // A at depth 1 with a body of two deeper nodes; B is the node after A.
    script(caller, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 1, 1}, end()});
    const std::uint32_t a = caller, b = caller + 8;
    EXPECT_EQ(call(func_80054D48, {.a0 = a, .a1 = b}).v0_u32(), caller + 24);
    // The distance is kept in nodes, counted from B: 2 nodes of 8 bytes lead from caller + 8 to
    // caller + 24.
    EXPECT_EQ(load_u16(rdram, b + 4), 2u);
    // Byte 6 of a node is its depth. At depth 5 the fourth node would belong to the body, so a
    // fresh walk would go past it.
    store_u8(rdram, caller + 8 * 3 + 6, 5); // the script changes shape: the cache does not see it
    EXPECT_EQ(call(func_80054D48, {.a0 = a, .a1 = b}).v0_u32(), caller + 24);
}

TEST_F(Operands, RunnerSwitchRestartsOnlyWhenItSwitched) {
    constexpr std::uint32_t r = 0x80347000u, part = 0x80347100u;
    FakeFunction put(0x800459D8u);
    const struct {
        std::uint32_t current, keep, switched;
        bool restart;
    } cases[] = {{part, 0, 1, false}, {0, 0, 1, true}, {0, 1, 1, false}, {0, 0, 0, false}};
    for (const auto& c : cases) {
        store_u32(rdram, r + 8, c.current);
        store_u8(rdram, action_status, 0);
        store_u32(rdram, 0x800C87CCu, 0x55);
        put.returns(c.switched);
        // The fake lives through the whole loop, so each row compares against the count before its
        // own call.
        const std::size_t before = put.call_count();
        call(func_80057A70, {.a0 = r, .a1 = part, .a2 = c.keep});
        EXPECT_EQ(put.call_count() - before, c.current == part ? 0u : 1u);
        EXPECT_EQ(byte(action_status), c.restart ? 0x08u : 0u);
        // A restart sets the status byte to 0x08 and clears this word; otherwise the marker 0x55
        // stays.
        EXPECT_EQ(word(0x800C87CCu), c.restart ? 0u : 0x55u);
    }
}

TEST_F(Operands, OrientationIsSetOnlyWithADynamicsRecord) {
    constexpr std::uint32_t holder = 0x80348000u, dynamics = 0x80348100u, record = 0x80348200u;
    FakeFunction rebuild(0x800AA748u), orient(0x80074A98u);
    FakeFunction dynamics_of(0x80032F44u, [](std::uint8_t* r, CpuContext* c) {
        quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0)));
    });
    store_u32(rdram, node + 4, data);
    store_u32(rdram, data + 8, holder);
    store_u32(rdram, holder, dynamics);
    call(func_80058308, {.a0 = node, .a1 = record, .a3 = 1});
    ASSERT_EQ(orient.call_count(), 1u);
    EXPECT_EQ(orient.calls()[0].a0 & 0xFFFFFFFFu, dynamics);
    EXPECT_EQ(orient.calls()[0].a1 & 0xFFFFFFFFu, record);
    // From here on one condition fails at a time: a flag with a low byte of 0, a null record, a
    // null dynamics pointer and a null holder. The orientation call stays at one, yet the rebuild
    // runs all five times.
    call(func_80058308, {.a0 = node, .a1 = record, .a3 = 0x100});
    call(func_80058308, {.a0 = node, .a1 = 0, .a3 = 1});
    store_u32(rdram, holder, 0);
    call(func_80058308, {.a0 = node, .a1 = record, .a3 = 1});
    store_u32(rdram, data + 8, 0);
    call(func_80058308, {.a0 = node, .a1 = record, .a3 = 1});
    EXPECT_EQ(orient.call_count(), 1u);
    EXPECT_EQ(rebuild.call_count(), 5u);
}

TEST_F(Operands, ConstructorsWriteConstantsAndGlobals) {
    constexpr std::uint32_t player_record = 0x80349000u, player = 0x80349100u;
    quarn::store_f32(rdram, 0x800E5E04u, 0.0166f);
    // A node whose first word is 2 counts as an actor, and its word at +4 is the value the
    // constructors hand out.
    store_u32(rdram, actor, 2);
    store_u32(rdram, actor + 4, data);
    store_u32(rdram, player, 2);
    store_u32(rdram, player + 4, base);
    FakeFunction record_of(0x80029800u), node_of(0x800297F8u);
    record_of.returns(player_record);
    node_of.returns(player);
    const struct {
        std::uint32_t function, word, type;
    } cases[] = {
        {0x800548ECu, std::bit_cast<std::uint32_t>(0.0166f), 8},
        {0x80054C30u, 0, 24},
        {0x80054C44u, data, 11},
        {0x80054C6Cu, base, 11},
        {0x80054CE0u, 0, 11},
        {0x80054CF4u, 0, 10},
        {0x80054D08u, 0xFFFFFFFFu, 36},
        {0x80054D20u, 0, 43},
        {0x80054D34u, 0, 44},
    };
    for (const auto& c : cases) {
        store_u32(rdram, value, 0x12345678u);
        // The integer node after the call must stay unread: a constructor returns the address of
        // the first operand.
        EXPECT_EQ(run(get_function(c.function), {calling(0), integer(5), end()}), first);
        EXPECT_EQ(word(value), c.word) << std::hex << c.function;
        EXPECT_EQ(result_type(), c.type) << std::hex << c.function;
    }
    // A current node or player node that is not an actor gives no actor.
    store_u32(rdram, actor, 1);
    store_u32(rdram, player, 3);
    for (const std::uint32_t f : {0x80054C44u, 0x80054C6Cu}) {
        run(get_function(f), {calling(0), end()});
        EXPECT_EQ(word(value), 0u);
    }
    // These two routines write no result, so the seeded type 77 survives, and they consume no
    // operand either.
    store_u32(rdram, value + 12, 77);
    for (const GameFunction f : {func_80053774, func_80057A68}) {
        EXPECT_EQ(run(f, {calling(0), integer(5), end()}), first);
        EXPECT_EQ(result_type(), 77u);
    }
}

TEST_F(Operands, TargetIsTheOverrideOnlyWhenTheEntryConsumesIt) {
    constexpr std::uint32_t value_table = 0x800C7590u, other = 0x80349200u;
    // Table entries are 8 bytes and the byte at +4 says whether the entry consumes an override;
    // entry 40 does, entry 41 does not.
    store_u8(rdram, value_table + 8 * 40 + 4, 1);
    store_u8(rdram, value_table + 8 * 41 + 4, 0);
    store_u32(rdram, target_override, other);
    quarn::set_gpr_u32(&ctx, reg::sp, harness::test_stack_pointer); // a direct call sets no stack
    EXPECT_EQ(quarniled::script::calls::target_of(rdram, &ctx, 41, actor), actor);
    EXPECT_EQ(word(target_override), other);
    // Taking the override clears it, so the same call made again falls back to the actor.
    EXPECT_EQ(quarniled::script::calls::target_of(rdram, &ctx, 40, actor), other);
    EXPECT_EQ(word(target_override), 0u);
    EXPECT_EQ(quarniled::script::calls::target_of(rdram, &ctx, 40, actor), actor);
}

TEST(ScriptDivision, ConsoleResultsForEveryDivisor) {
    using quarniled::script::calls::divide;
    using quarniled::script::calls::remainder;
    constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
    const struct {
        std::int32_t a, b, quotient, rest;
    } cases[] = {{7, 2, 3, 1}, {-7, 2, -3, -1}, {7, 0, 0, 0}, {min, -1, min, 0}, {5, -1, -5, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(divide(c.a, c.b), c.quotient) << c.a << "/" << c.b;
        EXPECT_EQ(remainder(c.a, c.b), c.rest) << c.a << "%" << c.b;
    }
}

} // namespace
