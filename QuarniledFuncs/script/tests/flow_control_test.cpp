/*
 * Checks script branching, jumping, block, actor and assignment functions by placing short node
 * lists in emulated memory, calling one function on them, and comparing the returned node address
 * with the expected position in the list. The returned address shows how many nodes were consumed
 * or skipped; the result record and the memory written show the rest. FlowControl links a target
 * actor and the current actor so that operands can name either one. Assignment extends it with a
 * variable store reached through fake read and write routines, so data goes from operand to
 * function to store and is read back there.
 */
#include "function_calls_test.h"

#include "harness/fakes.h"

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::store_u32;
using quarn::store_u8;

// The release test expects 3 in this byte once the current actor has been released, and 0 after
// releasing another actor.
constexpr std::uint32_t action_status = 0x800C72DCu;
// Node types, the third field of a node. Type 1 gets its handler only in the block test, while
// type 11 is served for the whole fixture.
constexpr std::uint8_t statement = 1, actor_operand = 11;

// Gives the tests two complete actors, a target and the current one. Their records point at each
// other, so a function can go from data to base to node and back to data.
class FlowControl : public FunctionCallTest {
protected:
    static constexpr std::uint32_t target_data = 0x80345000u, target_base = 0x80345100u, target = 0x80345200u;
    static constexpr std::uint32_t current_data = 0x80345300u, current_base = 0x80345400u;

    FlowControl() {
        // Actor operands (type 11) carry their ActorData in the parameter.
        tables.handler(actor_operand, [](std::uint8_t* r, CpuContext* c) {
            // A handler receives the node in a1 and the result record in a2. It must return the
            // following node, 8 bytes on, or the caller would read the same operand again.
            const std::uint32_t n = quarn::gpr_u32(c, reg::a1), v = quarn::gpr_u32(c, reg::a2);
            store_u32(r, v, quarn::load_u32(r, n));
            store_u32(r, v + 12, 11);
            quarn::set_gpr_u32(c, reg::v0, n + 8);
        });
        // Builds the same ring for both actors: data + 4 leads to base, base + 8 to the node, and
        // node + 4 back to data.
        for (auto [data, base, node] :
             {std::tuple{target_data, target_base, target}, std::tuple{current_data, current_base, actor}}) {
            store_u32(rdram, data + 4, base);
            store_u32(rdram, base + 8, node);
            // The leading 2 matters: the target test changes it to 1 and the same operand then
            // yields 0 instead of the actor's data.
            store_u32(rdram, node, 2);
            store_u32(rdram, node + 4, data);
        }
    }
    // Follows the base + 8 link set in the constructor, so a base record passed in a0 gives back
    // its node.
    FakeFunction node_of{0x800372A0u, [](std::uint8_t* r, CpuContext* c) {
                             quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0) + 8));
                         }};
};

TEST_F(FlowControl, ConditionalSkipsTheBodyAndAnElseMarker) {
    // if (condition) [block: 2 nodes] else-marker [1 node] next
    const auto conditional = [&](std::uint32_t mode, std::int32_t condition) {
        // The function starts at node 1, the condition. Node 2 heads the block, 3 and 4 are its
        // deeper body, 5 is the else marker, 6 the else body and 7 the first node after
        // everything.
        return run(func_80054E84, {{mode, 1, 0},
                                   integer(condition, 2),
                                   integer(0, 2),
                                   integer(1, 3),
                                   integer(2, 3),
                                   {9, 1, 0},
                                   integer(3, 2),
                                   integer(4, 1),
                                   end()});
    };
    // Mode 0 enters the block on a nonzero condition and lands on node 3, while zero passes the
    // marker at 5 and lands on 6. Mode 1 swaps the two outcomes.
    EXPECT_EQ(conditional(0, 1), node_at(3));
    EXPECT_EQ(result_type(), 20u);
    EXPECT_EQ(word(value), 0u);
    EXPECT_EQ(conditional(0, 0), node_at(6));
    EXPECT_EQ(conditional(1, 0), node_at(3));
    EXPECT_EQ(conditional(1, 5), node_at(6));

    // Without an else marker a false condition continues after the block.
    EXPECT_EQ(run(func_80054E84, {{0, 1, 0}, integer(0, 2), integer(0, 2), integer(1, 3), integer(4, 1), end()}),
              node_at(4));
    // A marker at another depth is no else.
    EXPECT_EQ(run(func_80054E84, {{0, 1, 0}, integer(0, 2), integer(0, 2), integer(1, 3), {9, 0, 0}, end()}),
              node_at(4));
    // A false condition right before the end node stays there.
    EXPECT_EQ(run(func_80054E84, {{0, 1, 0}, integer(0, 2), end()}), node_at(2));

    // Modes 2 to 5 skip the condition as false while the mask byte shares a bit with 1, 3, 7, 15.
    const struct {
        std::uint32_t mode;
        std::uint8_t byte;
        // Set when the byte and the mode's mask have a common bit. Mode 4 has mask 7, so byte 4
        // skips and byte 8 does not; mode 5 has mask 15, so 8 skips and 0x10 does not.
        bool skipped;
    } masks[] = {{2, 1, true},  {2, 2, false}, {3, 2, true},    {4, 4, true},
                 {4, 8, false}, {5, 8, true},  {5, 0x10, false}};
    for (const auto& m : masks) {
        store_u8(rdram, 0x800C6F20u, m.byte);
        // The condition is 1 throughout, so without a skip the block is entered at node 3. A skip
        // ends on node 7, one node beyond where a false condition lands under mode 0.
        EXPECT_EQ(conditional(m.mode, 1), node_at(m.skipped ? 7 : 3)) << m.mode << " " << int(m.byte);
    }
    // Other modes evaluate nothing and leave the result's word as it was.
    store_u32(rdram, value, 1);
    // Node 2 is one short of the node 3 reached when a condition is evaluated and taken, because
    // the condition at node 1 was not stepped over.
    EXPECT_EQ(conditional(6, 0), node_at(2));
}

TEST_F(FlowControl, RelativeJumpsStayInsideTheEntryAndBeforeTheEnd) {
    // The function finds the start of the running entry through memory: current_runner, then
    // runner + 8, then the record's first word, then the entry list.
    constexpr std::uint32_t runner = 0x80347000u, record = 0x80347100u, entries = 0x80347200u;
    store_u32(rdram, current_runner, runner);
    store_u32(rdram, runner + 8, record);
    store_u32(rdram, record, entries);
    store_u8(rdram, current_level, 1);
    // With current_level at 1 the entry is the second word of the list, so caller becomes the
    // lower bound for backward jumps.
    store_u32(rdram, entries + 4, caller);
    const std::initializer_list<Node> nodes = {calling(0), integer(0), integer(1), integer(2), integer(3), end()};
    const struct {
        std::int32_t f;
        // The jump counts from node 2, the one after the operand, and may land on nodes 0 to 5. So
        // 3 reaches the end node at 5, while 4 would give node 6 and -3 would give node -1; both
        // fall back to node 2. The smallest integer checks that the offset cannot wrap into range.
        std::uint32_t next;
    } cases[] = {{0, node_at(2)},
                 {2, node_at(4)},
                 {3, node_at(5)},
                 {4, node_at(2)},
                 {-2, node_at(0)},
                 {-3, node_at(2)},
                 {std::numeric_limits<std::int32_t>::min(), node_at(2)}};
    for (const auto& c : cases) {
        script(caller, nodes);
        // Overwrites the parameter of node 1 with the offset. The function is called directly
        // afterwards because run would lay the script out again and lose this value.
        store_u32(rdram, first, static_cast<std::uint32_t>(c.f));
        EXPECT_EQ(call(func_80054FC4, {.a0 = actor, .a1 = first, .a2 = value}).v0_u32(), c.next) << c.f;
        EXPECT_EQ(result_type(), 20u);
    }
}

TEST_F(FlowControl, BlocksRunOrAreSkipped) {
    // A statement that leaves 0x10 and type 20 in the result record, so the test can tell that the
    // handler really ran.
    tables.handler(statement, [](std::uint8_t* r, CpuContext* c) {
        store_u32(r, quarn::gpr_u32(c, reg::a2), 0x10);
        store_u32(r, quarn::gpr_u32(c, reg::a2) + 12, 20);
        quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a1) + 8);
    });
    // One statement is run per call: the function returns node 2, the second statement, and leaves
    // 0x10 in the result.
    EXPECT_EQ(run(func_80054D98, {{0, 0, 0}, {0, 1, statement}, {0, 1, statement}, end()}), node_at(2));
    EXPECT_EQ(word(value), 0x10u);

    const std::initializer_list<Node> block = {{6, 0, 0}, integer(1, 1), integer(2, 1), integer(3, 0), end()};
    // Skipping goes over the nodes at depth 1 and stops at node 3, the first one back at depth 0.
    EXPECT_EQ(run(func_80054DB4, block), node_at(3));
    // Both functions are tied to a byte of their own: 0 lets the block run from its first node, 1
    // skips it just as the unconditional skip above does.
    for (const auto& [function, byte] : {std::pair<GameFunction, std::uint32_t>{func_80054DD4, 0x800C8760u},
                                         std::pair<GameFunction, std::uint32_t>{func_80054E2C, 0x800C8761u}}) {
        store_u8(rdram, byte, 0);
        EXPECT_EQ(run(function, block), first);
        store_u8(rdram, byte, 1);
        EXPECT_EQ(run(function, block), node_at(3));
        EXPECT_EQ(result_type(), 20u);
    }
}

TEST_F(FlowControl, TargetOverrideAndActorOperands) {
    // The actor operand comes first and the value second. The override holds the actor's node, not
    // the data address carried by the operand, and the result is the value 7.
    EXPECT_EQ(run(func_80056354, {calling(0), {target_data, 1, actor_operand}, integer(7), end()}), node_at(3));
    EXPECT_EQ(word(target_override), target);
    EXPECT_EQ(result_int(), 7);
    // Naming the current actor stores 0 rather than its node. The earlier run left target in the
    // word, so the 0 also proves that it is written.
    run(func_80056354, {calling(0), {current_data, 1, actor_operand}, integer(7), end()});
    EXPECT_EQ(word(target_override), 0u);

    // Here the operands are the other way round, the number before the actor, and the result is
    // the actor's data with type 11.
    EXPECT_EQ(run(func_800563B0, {calling(0), integer(7), {target_data, 1, actor_operand}, end()}), node_at(3));
    EXPECT_EQ(word(value), target_data);
    EXPECT_EQ(result_type(), 11u);
    // A node whose first word is not 2 is not accepted as an actor, so the result word becomes 0.
    // A null operand gives the same result below.
    store_u32(rdram, target, 1);
    run(func_800563B0, {calling(0), integer(7), {target_data, 1, actor_operand}, end()});
    EXPECT_EQ(word(value), 0u);
    run(func_800563B0, {calling(0), integer(7), {0, 1, actor_operand}, end()});
    EXPECT_EQ(word(value), 0u);
}

TEST_F(FlowControl, ReleasingTheCurrentActorStopsTheSequence) {
    FakeFunction release(0x8002A718u);
    // Delivers whatever actor data the test placed at 0x80348000 as the variable's value and
    // reports 1 in v0.
    FakeFunction read(0x800444F0u, [](std::uint8_t* r, CpuContext* c) {
        store_u32(r, quarn::gpr_u32(c, reg::a3), quarn::load_u32(r, 0x80348000u));
        quarn::set_gpr_u32(c, reg::v0, 1);
    });
    FakeFunction write(0x800448C4u);
    constexpr std::uint32_t record = 0x80346000u;
    for (const std::uint32_t data : {current_data, target_data}) store_u32(rdram, data + 0x0C, record);

    // Number 84 takes the actor from a variable, releases it and writes 0 back to the variable. It
    // runs once with the current actor held and once with another.
    for (const std::uint32_t held : {current_data, target_data}) {
        store_u32(rdram, 0x80348000u, held);
        // Without this reset the 3 left by the current actor's pass would still be there when the
        // other actor's pass expects 0.
        store_u8(rdram, action_status, 0);
        EXPECT_EQ(run(func_80056918, {calling(84), {4, 1, 0}, end()}), node_at(2));
        EXPECT_EQ(release.calls().back().a0 & 0xFFFFFFFFu, held);
        EXPECT_EQ(byte(action_status), held == current_data ? 3u : 0u);
        ASSERT_FALSE(write.calls().empty());
        EXPECT_EQ(write.calls().back().a0 & 0xFFu, 4u);
        // The fake write only records its arguments, so the stored value is inspected through the
        // pointer it was given, after the call has returned.
        EXPECT_EQ(word(static_cast<std::uint32_t>(write.calls().back().a3)), 0u); // the variable is cleared
    }
    // With a prefix the variable is read from the named actor.
    EXPECT_EQ(run(func_80056918, {calling(84), {0, 1, 2}, {target_data, 1, actor_operand}, {4, 1, 0}, end()}),
              node_at(4));
    EXPECT_EQ(read.calls().back().a2 & 0xFFFFFFFFu, quarn::load_u32(rdram, record));

    // Number 83 takes the actor as an operand instead of from a variable; the status byte follows
    // the same rule.
    for (const std::uint32_t operand : {current_data, target_data}) {
        store_u8(rdram, action_status, 0);
        EXPECT_EQ(run(func_80056918, {calling(83), {operand, 1, actor_operand}, end()}), node_at(2));
        EXPECT_EQ(release.calls().back().a0 & 0xFFFFFFFFu, operand);
        EXPECT_EQ(byte(action_status), operand == current_data ? 3u : 0u);
    }
}

TEST_F(FlowControl, VariableAssignmentAndMemberReads) {
    constexpr std::uint32_t record = 0x80346000u, mind = 0x80346100u;
    for (const std::uint32_t data : {current_data, target_data}) store_u32(rdram, data + 0x0C, record);
    store_u32(rdram, record, mind);
    FakeFunction access(0x800444F0u), property(0x80061294u);
    access.returns(1);
    property.returns(1);
    // Number and index are cut to their low byte: 0x103 reaches the accessor as variable 3 and
    // 0x205 as index 5.
    EXPECT_EQ(run(func_80055750, {calling(0), {0x103, 1, 0}, integer(0x205), end()}), node_at(3));
    EXPECT_EQ(access.calls().back().a0 & 0xFFu, 3u);
    EXPECT_EQ(access.calls().back().a1 & 0xFFFFFFFFu, 5u);
    // A type 2 node followed by an actor operand forms a prefix, which adds two nodes and moves
    // the returned position from 3 to 5.
    EXPECT_EQ(
        run(func_80055750, {calling(0), {0, 1, 2}, {target_data, 1, actor_operand}, {3, 1, 0}, integer(1), end()}),
        node_at(5));

    // The member node's type picks the route: type 9 asks the property routine with the actor's
    // node, and type 11 reads a variable at index 0.
    EXPECT_EQ(run(func_800557D8, {calling(0), {target_data, 1, actor_operand}, {17, 1, 9}, end()}), node_at(3));
    EXPECT_EQ(property.calls().back().a0 & 0xFFFFFFFFu, 17u);
    EXPECT_EQ(property.calls().back().a1 & 0xFFFFFFFFu, target);
    EXPECT_EQ(run(func_800557D8, {calling(0), {target_data, 1, actor_operand}, {0x106, 1, 11}, end()}), node_at(3));
    EXPECT_EQ(access.calls().back().a0 & 0xFFu, 6u);
    EXPECT_EQ(access.calls().back().a1 & 0xFFFFFFFFu, 0u);
    // A type 2 member with parameter 25 is consumed and returns its own number as the result.
    EXPECT_EQ(run(func_800557D8, {calling(0), {target_data, 1, actor_operand}, {25, 1, 2}, end()}), node_at(3));
    EXPECT_EQ(result_int(), 25);
    // This node has type 2 as well, but parameter 5 is not taken as a member, so the function
    // stops on it and returns node 2.
    EXPECT_EQ(run(func_800557D8, {calling(0), {target_data, 1, actor_operand}, integer(5), end()}), node_at(2));
}

} // namespace

namespace {

using namespace script_test;
using harness::FakeFunction;

// Variables of the current actor held natively: reads and writes through the accessor slots.
class Assignment : public FlowControl {
protected:
    // Two 0x10 byte records start at record, one for each actor, and store holds 16 variables of
    // four 16-byte slots per mind.
    static constexpr std::uint32_t record = 0x80346000u, store = 0x80349000u;

    Assignment() {
        store_u32(rdram, current_data + 0x0C, record);
        // The actors need different records and minds, since the mind in a2 is all that slot has
        // to tell their variables apart.
        store_u32(rdram, target_data + 0x0C, record + 0x10);
        store_u32(rdram, record, 0x80346100u);
        store_u32(rdram, record + 0x10, 0x80346200u);
    }
    // Variable (number, index) of a mind lives at store + 0x40 x number + 0x10 x index (+0x400 for the
    // second mind).
    static std::uint32_t slot(CpuContext* c) {
        const std::uint32_t mind = quarn::gpr_u32(c, reg::a2);
        // Variable 3 at index 2 of the first mind is at store + 0xC0 + 0x20. The masks allow
        // numbers 0 to 15 and indexes 0 to 3, so a mind fills exactly 0x400 bytes and never
        // reaches the other one's; index 4 would wrap to 0.
        return store + (mind == 0x80346200u ? 0x400 : 0) + 0x40 * (quarn::gpr_u32(c, reg::a0) & 0xF) +
               0x10 * (quarn::gpr_u32(c, reg::a1) & 0x3);
    }
    // Copies the whole 16-byte slot, value words and type together, into the record at a3.
    FakeFunction read{0x800444F0u, [](std::uint8_t* r, CpuContext* c) {
                          const std::uint32_t from = slot(c), to = quarn::gpr_u32(c, reg::a3);
                          for (std::uint32_t i = 0; i < 16; i += 4) store_u32(r, to + i, quarn::load_u32(r, from + i));
                          quarn::set_gpr_u32(c, reg::v0, 1);
                      }};
    FakeFunction write{0x800448C4u, [](std::uint8_t* r, CpuContext* c) {
                           const std::uint32_t to = slot(c), from = quarn::gpr_u32(c, reg::a3);
                           for (std::uint32_t i = 0; i < 16; i += 4) store_u32(r, to + i, quarn::load_u32(r, from + i));
                           quarn::set_gpr_u32(c, reg::v0, 1);
                       }};
    // Sets the first word and the type only; words 4 and 8 keep what they had, so a vector's y and
    // z must be written separately. Numbers are not masked here, unlike in slot.
    void variable(std::uint32_t number, std::uint32_t word, std::uint32_t type, std::uint32_t index = 0) {
        store_u32(rdram, store + 0x40 * number + 0x10 * index, word);
        store_u32(rdram, store + 0x40 * number + 0x10 * index + 12, type);
    }
    std::uint32_t variable_word(std::uint32_t number, std::uint32_t index = 0, std::uint32_t component = 0) const {
        return word(store + 0x40 * number + 0x10 * index + 4 * component);
    }
    std::uint32_t variable_type(std::uint32_t number, std::uint32_t index = 0) const {
        return word(store + 0x40 * number + 0x10 * index + 12);
    }
};

TEST_F(Assignment, CompoundAssignmentTable) {
    const struct {
        std::int32_t k;
        std::uint32_t old_word, old_type;
        Node operand;
        std::uint32_t word, type;
    } cases[] = {
        {11, 0, 6, integer(9), 9, 6},
        {5, 4, 6, integer(3), 7, 6},
        {5, 4, 6, real(0.5f), std::bit_cast<std::uint32_t>(4.5f), 8},
        {6, 4, 6, integer(3), 1, 6},
        {7, 4, 6, integer(3), 12, 6},
        {8, 9, 6, integer(2), 4, 6},
        {8, 9, 6, integer(0), 0, 6},
        {8, std::bit_cast<std::uint32_t>(1.0f), 8, real(1e-39f), 0, 6},
    };
    for (const auto& c : cases) {
        variable(3, c.old_word, c.old_type);
        EXPECT_EQ(run(func_80055A7C, {calling(c.k), {3, 1, 11}, c.operand, end()}), node_at(3)) << c.k;
        EXPECT_EQ(variable_word(3), c.word) << c.k;
        EXPECT_EQ(variable_type(3), c.type) << c.k;
        // The value and its type go to the variable; the result record gets type 20 whatever the
        // arithmetic produced.
        EXPECT_EQ(result_type(), 20u);
    }
    // 9 and 10 add and subtract 1 and take no operand.
    variable(3, 4, 6);
    EXPECT_EQ(run(func_80055A7C, {calling(9), {3, 1, 11}, end()}), node_at(2));
    EXPECT_EQ(variable_word(3), 5u);
    run(func_80055A7C, {calling(10), {3, 1, 11}, end()});
    EXPECT_EQ(variable_word(3), 4u);
}

TEST_F(Assignment, ComponentsPrefixesAndIndexes) {
    constexpr std::uint32_t vector_type = 21;
    const auto vector_variable = [&](float x, float y, float z) {
        variable(2, std::bit_cast<std::uint32_t>(x), vector_type);
        // Variable 2 starts at 2 x 0x40 = 0x80, so y and z take the two words after x in the same
        // slot.
        store_u32(rdram, store + 0x80 + 4, std::bit_cast<std::uint32_t>(y));
        store_u32(rdram, store + 0x80 + 8, std::bit_cast<std::uint32_t>(z));
    };
    const auto component = [&](std::uint32_t i) { return std::bit_cast<float>(variable_word(2, 0, i)); };

    // y = 7 keeps x and z.
    vector_variable(1.0f, 2.0f, 3.0f);
    // The node with 14 selects y of the variable that follows. Only that component may change,
    // which takes a read of the whole slot before the write.
    EXPECT_EQ(run(func_80055A7C, {calling(11), {14, 1, 2}, {2, 1, 11}, integer(7), end()}), node_at(4));
    EXPECT_EQ(component(0), 1.0f);
    EXPECT_EQ(component(1), 7.0f);
    EXPECT_EQ(component(2), 3.0f);
    // z += 1 through a component.
    run(func_80055A7C, {calling(9), {15, 1, 2}, {2, 1, 11}, end()});
    EXPECT_EQ(component(2), 4.0f);
    // A vector scaled, its x set by 21, and a scalar into a vector with an unserved number.
    run(func_80055A7C, {calling(7), {2, 1, 11}, real(2.0f), end()});
    // y was set to 7 above, so scaling the vector by 2 gives 14.
    EXPECT_EQ(component(1), 14.0f);
    run(func_80055A7C, {calling(21), {2, 1, 11}, real(-1.0f), end()});
    EXPECT_EQ(component(0), -1.0f);
    EXPECT_EQ(component(1), 14.0f);
    run(func_80055A7C, {calling(5), {2, 1, 11}, real(1.0f), end()});
    EXPECT_EQ(component(0), 0.0f);
    EXPECT_EQ(variable_type(2), vector_type);

    // A prefix names the actor whose variable is written; a type-2 reference takes an index.
    EXPECT_EQ(
        run(func_80055A7C, {calling(11), {12, 1, 2}, {target_data, 1, actor_operand}, {1, 1, 11}, integer(5), end()}),
        node_at(5));
    // Variable 1 of the second mind: 0x400 selects the mind and 0x40 the variable, so the write
    // went to the target actor.
    EXPECT_EQ(word(store + 0x400 + 0x40), 5u);
    // The value 2 after the reference is the index and 6 is the value assigned, so four nodes are
    // passed before the end.
    EXPECT_EQ(run(func_80055A7C, {calling(11), {1, 1, 2}, integer(2), integer(6), end()}), node_at(4));
    EXPECT_EQ(variable_word(1, 2), 6u);

    // 27 fills consecutive indexes with the operands that follow.
    EXPECT_EQ(run(func_80055A7C, {calling(27), {4, 1, 11}, integer(10), integer(11), integer(12), end()}), node_at(5));
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(variable_word(4, i), 10u + i);
}

} // namespace
