// The table-called actor queries: positions, axes and part points, distances and turns, frame
// rotations, record fields, contact slots, and the surface query with its per-clock cache.

#include "function_calls_test.h"

#include "harness/fakes.h"
#include "quarniled/globals.h"

#include <cmath>
#include <limits>

using namespace quarniled::globals;

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::load_f32;
using quarn::store_f32;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;

// The node type of vector operands, which is also their index in the handler table.
constexpr std::uint8_t vector_node = 12;

struct V {
    float x, y, z;
};

// An actor: SceneNode, ActorData with base, behaviour, state and dynamics records, world and local
// transforms (rigid, identity rotation).
struct Actor {
    // Emulated addresses, in the order in which the build helper's braces fill them. Tests use
    // them to change a record in place or to cut a link between two records.
    std::uint32_t node, data, base, behaviour, state, holder, dynamics, extension, world, local;
};

// Holds two complete actors, the one that runs the queries and another for it to look at. A query
// is run as a calling node, its operands and an end node. Its result lands at the value address,
// with the result type in the word at +12, and its return value is the next node to read.
class ActorQueries : public FunctionCallTest {
protected:
    static constexpr std::uint32_t vectors = 0x80343000u;

    ActorQueries() {
        // Vector operands are evaluated through this table entry, so it has to be in place before
        // a test passes one.
        store_u32(rdram, handler_table + 4 * vector_node, 0x80044D70u);
        x = build(actor, 0x80350000u);
        b = build(other_actor, 0x80360000u);
    }

    // Links the records as the queries walk them: the node leads to the data record, the data
    // record to the others, and the base record back to the node. The node's first word is 2, the
    // kind the queries accept as an actor. The areas of the two actors lie 0x10000 apart, so their
    // records do not overlap.
    Actor build(std::uint32_t node, std::uint32_t area) {
        Actor a{node,         area,         area + 0x100, area + 0x200, area + 0x300,
                area + 0x400, area + 0x500, area + 0x900, area + 0xB00, area + 0xB80};
        store_u32(rdram, node, 2);
        store_u32(rdram, node + 0x04, a.data);
        store_u32(rdram, node + 0x20, a.local);
        store_u32(rdram, node + 0x24, a.world);
        store_u32(rdram, a.data + 0x00, a.behaviour);
        store_u32(rdram, a.data + 0x04, a.base);
        store_u32(rdram, a.data + 0x08, a.holder);
        store_u32(rdram, a.data + 0x14, a.state);
        store_u32(rdram, a.base + 0x08, node);
        store_u32(rdram, a.holder, a.dynamics);
        store_u32(rdram, a.dynamics + 0x150, a.extension);
        // Only the rotation rows are written. The translation at +4 is left for each test to set.
        for (std::uint32_t t : {a.world, a.local}) {
            store_u32(rdram, t, 3);
            rows(t, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
        }
        return a;
    }
    void put(std::uint32_t at, V v) {
        store_f32(rdram, at, v.x);
        store_f32(rdram, at + 4, v.y);
        store_f32(rdram, at + 8, v.z);
    }
    // Each row is three floats, 12 bytes, so the rows follow one another at +0x10, +0x1C and
    // +0x28.
    void rows(std::uint32_t t, V r0, V r1, V r2) {
        put(t + 0x10, r0);
        put(t + 0x1C, r1);
        put(t + 0x28, r2);
    }
    // The node holds the address of the floats, not the floats themselves. Two vectors in one call
    // therefore need different slots, or the second would overwrite the first before the query
    // runs.
    Node vec(std::uint32_t slot, V v) {
        put(vectors + 16 * slot, v);
        return {vectors + 16 * slot, 1, vector_node};
    }
    // Checks the type as well as the floats, so a query that wrote a bare float or left an old
    // type word behind does not pass.
    void expect_vector(V v) {
        EXPECT_NEAR(load_f32(rdram, value), v.x, 1e-4f);
        EXPECT_NEAR(load_f32(rdram, value + 4), v.y, 1e-4f);
        EXPECT_NEAR(load_f32(rdram, value + 8), v.z, 1e-4f);
        EXPECT_EQ(result_type(), 21u);
    }
    void expect_error_39(GameFunction f, std::initializer_list<Node> nodes) {
        const harness::EngineStop stop = harness::expect_stop([&] { run(f, nodes); });
        EXPECT_EQ(stop.code, 39u);
    }
    // Scripts name an actor by its data record, not by its node, and 0 names no actor. The cast
    // keeps the bits of an address above 0x7FFFFFFF.
    static Node actor_operand(std::uint32_t data) { return integer(static_cast<std::int32_t>(data)); }

    Actor x{}, b{};
};

// ---- positions, axes and parts ----

TEST_F(ActorQueries, IdentityActorAtOneTwoThree) {
    put(x.world + 4, {1, 2, 3});
    struct Case {
        GameFunction f;
        std::int32_t n;
        V expected;
    };
    // Three position entries read the world translation. The other vectors come from the identity
    // rows: row 1 negated as the facing direction, row 0 for number 99 and row 2 for 100. No
    // operand is read, so the next node directly follows the calling node.
    const Case cases[] = {
        {func_80052CBC, 0, {1, 2, 3}},  {func_80052B68, 0, {1, 2, 3}},  {func_80052BF0, 0, {1, 2, 3}},
        {func_800505AC, 0, {0, -1, 0}}, {func_80050650, 99, {1, 0, 0}}, {func_80050650, 100, {0, 0, 1}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(run(k.f, {calling(k.n), end()}), node_at(1)) << k.n;
        expect_vector(k.expected);
    }
}

// The up axis is normally row 2, here (0, -1, 0). Once bit 0x08 is set in the dynamics word at
// +0x08, it is row 1, here (0, 0, 1).
TEST_F(ActorQueries, UpAxisOfAZUpActorAndTheScale) {
    rows(x.world, {1, 0, 0}, {0, 0, 1}, {0, -1, 0});
    run(func_80050650, {calling(100), end()});
    expect_vector({0, -1, 0});
    store_u32(rdram, x.dynamics + 0x08, 0x08);
    run(func_80050650, {calling(100), end()});
    expect_vector({0, 0, 1});

    FakeFunction scale_rows{0x800879B8u, [this](std::uint8_t*, CpuContext* c) {
                                EXPECT_EQ(quarn::gpr_u32(c, reg::a0), x.local);
                                put(quarn::gpr_u32(c, reg::a1), {2, 0, 0});
                                put(quarn::gpr_u32(c, reg::a2), {0, 1, 0});
                                put(quarn::gpr_u32(c, reg::a3), {0, 0, -1});
                            }};
    // The scale is the length of each row the fake hands back, so (0, 0, -1) counts as 1 and its
    // sign is lost.
    run(func_80050650, {calling(97), end()});
    expect_vector({2, 1, 1});
}

TEST_F(ActorQueries, PartPoints) {
    const std::uint32_t parts = 0x80370000u, part = 0x80371000u, part_world = 0x80371100u, part_local = 0x80371200u;
    store_u32(rdram, x.behaviour + 0x90, parts);
    // Part entries are 20 bytes and begin with the part's node, so part 2 is at +40. Entry 5 stays
    // empty for the fallback below.
    store_u32(rdram, parts + 20 * 2, part);
    store_u32(rdram, part + 0x20, part_local);
    store_u32(rdram, part + 0x24, part_world);
    put(part_world + 4, {7, 8, 9});
    put(part_local + 4, {1, 1, 1});
    rows(part_world, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
    put(x.world + 4, {4, 4, 4});

    run(func_80050650, {calling(131), integer(2), end()});
    expect_vector({7, 8, 9});
    // Number 131 reads the part's world translation and 132 its local one; the two differ here so
    // that a mix-up shows.
    run(func_80050650, {calling(132), integer(2), end()});
    expect_vector({1, 1, 1});
    run(func_80050650, {calling(131), integer(5), end()}); // no entry: the actor itself
    expect_vector({4, 4, 4});
    // Row 1 of the part's world transform is (0, 0, 1), and the result is its negative, just as an
    // actor faces along its negated row 1. Two operands are read, so the next node is number 3.
    EXPECT_EQ(run(func_80050650, {calling(133), integer(2), integer(1), end()}), node_at(3));
    expect_vector({0, 0, -1});
    run(func_80050650, {calling(120), integer(2), end()});
    expect_vector({0, 0, 0});
}

TEST_F(ActorQueries, PartNumber255EndsTheBlock) {
    // The returned node is number 3, past both operands, the one whose middle field is zero. The
    // result is still written, as a zero vector.
    const std::uint32_t next =
        run(func_80050650, {calling(133), integer(255, 1), integer(1, 1), {0, 0, int_node}, end()});
    EXPECT_EQ(next, node_at(3));
    expect_vector({0, 0, 0});
}

// These two functions stop the engine for a number they do not serve. The state record query
// further down returns quietly instead.
TEST_F(ActorQueries, UnservedNumbersStop) {
    expect_error_39(func_80050650, {calling(98), end()});
    expect_error_39(func_80050650, {calling(134), end()});
    expect_error_39(func_8004FB0C, {calling(88), integer(1), end()});
}

TEST_F(ActorQueries, TurnTowardsAnotherActor) {
    struct Case {
        V at;
        float degrees;
    };
    // The unrotated actor faces along (0, -1, 0), so a target at (0, -5, 0) needs no turn. One on
    // the positive x side gives +90 degrees and one on the negative side -90.
    for (const Case k : {Case{{0, -5, 0}, 0.0f}, Case{{5, 0, 0}, 90.0f}, Case{{-5, 0, 0}, -90.0f}}) {
        put(b.world + 4, k.at);
        EXPECT_EQ(run(func_80052CBC, {calling(2), actor_operand(b.data), end()}), node_at(2));
        EXPECT_NEAR(result_float(), k.degrees, 1e-3f) << k.at.x;
        EXPECT_EQ(result_type(), 8u);
    }
}

TEST_F(ActorQueries, DistancesAndTheMissingActor) {
    store_f32(rdram, 0x800CB648u, 1000.0f);
    put(x.world + 4, {1, 0, 0});
    put(b.world + 4, {4, 4, 0});
    run(func_80052A48, {calling(0), actor_operand(b.data), end()});
    // From (1, 0, 0) to (4, 4, 0) the differences are 3 and 4, so the distance is 5.
    EXPECT_FLOAT_EQ(result_float(), 5.0f);
    // B's measuring point is offset by (0, 0, 2) in its own frame.
    const std::uint32_t offset = 0x80372000u;
    put(offset, {0, 0, 2});
    store_u32(rdram, b.node + 0x34, offset);
    // The offset is turned by the other actor's rows before it is added: 2 * (0, -1, 0) moves the
    // point from (4, 4, 0) to (4, 2, 0). The squared distance is then 9 + 4 = 13.
    rows(b.world, {1, 0, 0}, {0, 0, 1}, {0, -1, 0});
    run(func_800527B0, {calling(0), actor_operand(b.data), end()});
    EXPECT_FLOAT_EQ(result_float(), std::sqrt(13.0f)); // from (1, 0, 0) to (4, 2, 0)

    // With no actor to measure to, both distance functions give the value stored at 0x800CB648, so
    // the absent actor counts as far away instead of at distance 0.
    for (GameFunction f : {func_80052A48, func_800527B0}) {
        run(f, {calling(0), actor_operand(0), end()});
        EXPECT_EQ(result_float(), 1000.0f);
    }
    run(func_80052A48, {calling(0), {0x80000000u, 1, int_node}, end()}); // sign bit ignored
    EXPECT_EQ(result_float(), 1000.0f);
    // Turns and offsets have no such far value and give 0 when there is no actor.
    for (std::int32_t n : {2, 4, 9, 10}) {
        run(func_80052CBC, {calling(n), actor_operand(0), end()});
        EXPECT_EQ(result_float(), 0.0f) << n;
    }
}

TEST_F(ActorQueries, OffsetsByModeAndTheWaypointDistance) {
    FakeFunction offset{0x80047364u};
    offset.returns_float(2.5f);
    // Pairs of call number and the mode expected in a2. The order is not regular: 6 gives mode 4
    // and 7 gives mode 3. Number 50, which has no mode of its own, gets mode 0.
    const std::pair<std::int32_t, std::uint32_t> modes[] = {{1, 0}, {3, 0}, {4, 1},    {5, 2},    {6, 4},    {7, 3},
                                                            {8, 5}, {9, 0}, {10, 130}, {11, 132}, {12, 131}, {50, 0}};
    for (auto [n, mode] : modes) {
        run(func_80052CBC, {calling(n), actor_operand(b.data), end()});
        EXPECT_EQ(static_cast<std::uint32_t>(offset.calls().back().a2), mode) << n;
        // The operand named the data record, but the offset routine must receive the node.
        EXPECT_EQ(static_cast<std::uint32_t>(offset.calls().back().a1), b.node);
        EXPECT_EQ(result_float(), 2.5f);
    }
    FakeFunction waypoint{0x800471E0u};
    waypoint.returns_float(7.0f);
    // Number 13 does not resolve its operand to an actor; the waypoint value goes to its own
    // routine unchanged.
    run(func_80052CBC, {calling(13), integer(0x1234), end()});
    EXPECT_EQ(static_cast<std::uint32_t>(waypoint.calls()[0].a1), 0x1234u);
    EXPECT_EQ(result_float(), 7.0f);
}

TEST_F(ActorQueries, VectorsTurnIntoAndOutOfTheActorsFrame) {
    rows(x.world, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}); // a quarter turn about z
    // Out of the actor's frame, the components weight the rows: 1 * (0, 1, 0) + 0 * (-1, 0, 0) + 2
    // * (0, 0, 1) = (0, 1, 2).
    run(func_80053690, {calling(0), vec(0, {1, 0, 2}), end()});
    expect_vector({0, 1, 2});
    // Into the frame, each component is the dot product with a row: 0, -1 and 2.
    run(func_8005377C, {calling(0), vec(0, {1, 0, 2}), end()});
    expect_vector({0, -1, 2});
}

TEST_F(ActorQueries, TargetOverrideIsConsumedByTheValueEntry) {
    put(b.world + 4, {9, 9, 9});
    // Table entries are 8 bytes with the flag byte at +4. With the flag set for number 60, the
    // query answers for the actor in the override word, not for the calling one, and then clears
    // that word so that the next query is not redirected too.
    store_u8(rdram, 0x800C7590u + 8 * 60 + 4, 1);
    store_u32(rdram, target_override, other_actor);
    run(func_80052B68, {calling(60), end()});
    expect_vector({9, 9, 9});
    EXPECT_EQ(word(target_override), 0u);
}

// ---- record queries ----

TEST_F(ActorQueries, BaseRecordBytes) {
    store_u8(rdram, x.base + 0x2F, 70);
    store_u8(rdram, x.base + 0x26, 70);
    store_u8(rdram, x.base + 0x27, 80);
    store_u8(rdram, x.base + 0x1C, 12);
    const std::pair<std::int32_t, std::int32_t> cases[] = {{154, 70}, {155, 70}, {156, 80}};
    for (auto [n, expected] : cases) {
        run(func_800526CC, {calling(n), end()});
        EXPECT_EQ(result_int(), expected);
        EXPECT_EQ(result_type(), 6u);
    }
    run(func_8004FE90, {calling(94), end()});
    EXPECT_EQ(result_int(), 12);
    EXPECT_EQ(result_type(), 3u);
    // Number 95 is served but has no byte to read here, so it gives 0 with the same type as 94.
    run(func_8004FE90, {calling(95), end()});
    EXPECT_EQ(result_int(), 0);
    EXPECT_EQ(result_type(), 3u);
    // The kind is checked before the base record is read: the 12 is still stored, yet the result
    // is 0.
    store_u32(rdram, x.node, 1); // not an actor
    run(func_8004FE90, {calling(94), end()});
    EXPECT_EQ(result_int(), 0);

    // Without a base record a served number reads as 0, while the unserved 157 still stops the
    // engine.
    store_u32(rdram, x.data + 0x04, 0);
    run(func_800526CC, {calling(155), end()});
    EXPECT_EQ(result_int(), 0);
    expect_error_39(func_800526CC, {calling(157), end()});
}

TEST_F(ActorQueries, StateRecordValues) {
    put(0x800CAB10u, {5, 6, 7});
    put(x.state + 0x50, {1, 2, 3});
    store_f32(rdram, x.state + 0x60, 4.5f);
    store_u8(rdram, x.state + 0x64, 9);
    run(func_8005042C, {calling(127), integer(1), end()});
    expect_vector({1, 2, 3});
    // An index outside the record, above or below, gives the vector stored at 0x800CAB10.
    for (std::int32_t i : {2, -1}) {
        run(func_8005042C, {calling(127), integer(i), end()});
        expect_vector({5, 6, 7});
    }
    run(func_8005042C, {calling(128), integer(1), end()});
    EXPECT_EQ(result_float(), 4.5f);
    run(func_8005042C, {calling(126), end()});
    EXPECT_EQ(result_int(), 9);

    // With no state record the vector is zero even for an index that could be valid, and the
    // fallback vector at 0x800CAB10 is not used.
    store_u32(rdram, x.data + 0x14, 0);
    run(func_8005042C, {calling(126), end()});
    EXPECT_EQ(result_int(), 0);
    EXPECT_EQ(result_type(), 6u);
    run(func_8005042C, {calling(127), integer(0), end()});
    expect_vector({0, 0, 0});
    run(func_8005042C, {calling(128), integer(0), end()});
    EXPECT_EQ(result_float(), 0.0f);
    // The mark 77 in the type word shows that nothing is written. The operand is not read either,
    // so the returned node is the one right after the calling node.
    store_u32(rdram, value + 12, 77);
    EXPECT_EQ(run(func_8005042C, {calling(129), integer(0), end()}), node_at(1)); // unserved: nothing
    EXPECT_EQ(result_type(), 77u);
}

TEST_F(ActorQueries, GravityDynamicsVectorAndTheMissingRecord) {
    store_f32(rdram, x.dynamics + 0x10, -9.5f);
    put(x.dynamics + 0x54, {1, 2, 3});
    run(func_80051D28, {calling(139), end()});
    EXPECT_EQ(result_float(), -9.5f);
    run(func_80051D28, {calling(141), end()});
    expect_vector({1, 2, 3});
    // The link is cut one step down: the data record still points to the holder, but the holder
    // points to nothing. Number 141 then gives a float 0 of type 8, not a zero vector.
    store_u32(rdram, x.holder, 0); // a holder without a record
    for (std::int32_t n : {139, 141}) {
        run(func_80051D28, {calling(n), end()});
        EXPECT_EQ(result_float(), 0.0f);
        EXPECT_EQ(result_type(), 8u);
    }
}

TEST_F(ActorQueries, AttachedActorWalksUpThroughNonActors) {
    const std::uint32_t group = 0x80373000u;
    // The group has kind 1, so the walk passes over it and goes on through +0x1C to the other
    // actor. The result is that actor's data record, not its node.
    store_u32(rdram, group, 1);
    store_u32(rdram, group + 0x1C, b.node);
    store_u32(rdram, x.node + 0x1C, group);
    run(func_80051E1C, {calling(142), end()});
    EXPECT_EQ(word(value), b.data);
    EXPECT_EQ(result_type(), 11u);
    store_u32(rdram, x.node + 0x1C, 0);
    run(func_80051E1C, {calling(142), end()});
    EXPECT_EQ(word(value), 0u);

    // No dynamics record differs from no actor above: the first leaves the old result in place,
    // the second writes 0.
    store_u32(rdram, x.holder, 0);
    store_u32(rdram, value, 0x5555u);
    run(func_80051E1C, {calling(142), end()});
    EXPECT_EQ(word(value), 0x5555u); // untouched without a dynamics record
}

TEST_F(ActorQueries, BehaviourByteClipAndLinkedActor) {
    store_u8(rdram, x.behaviour + 0xEA, 4);
    run(func_80051EEC, {calling(143), end()});
    EXPECT_EQ(result_int(), 4);
    // Without a behaviour record the byte reads as 1, not 0.
    store_u32(rdram, x.data + 0x00, 0);
    run(func_80051EEC, {calling(143), end()});
    EXPECT_EQ(result_int(), 1);

    FakeFunction clip{0x80039948u};
    clip.returns(0x12345678u);
    run(func_8004FBAC, {calling(90), end()});
    // Only the low 16 bits of the clip value are kept.
    EXPECT_EQ(word(value), 0x5678u);
    EXPECT_EQ(result_type(), 6u);

    FakeFunction linked{0x800287B0u};
    linked.returns(b.node);
    // The operand is the actor's data record and the routine receives its node; the node it
    // returns is turned back into a data record.
    EXPECT_EQ(run(func_800510E0, {calling(129), actor_operand(x.data), end()}), node_at(2));
    EXPECT_EQ(static_cast<std::uint32_t>(linked.calls()[0].a0), x.node);
    EXPECT_EQ(word(value), b.data);
    // A linked node of another kind than 2 is not an actor, so its data pointer is not followed
    // and the result is 0.
    store_u32(rdram, b.node, 5);
    run(func_800510E0, {calling(129), actor_operand(x.data), end()});
    EXPECT_EQ(word(value), 0u);
}

// ---- contact slots ----

class ContactSlots : public ActorQueries {
protected:
    ContactSlots() {
        // Null and 0xCDCDCDCD both count as unusable objects; any other address is accepted
        // without a look at its memory.
        usable.set_behaviour([](std::uint8_t*, CpuContext* c) {
            const std::uint32_t o = quarn::gpr_u32(c, reg::a0);
            quarn::set_gpr_u32(c, reg::v0, o != 0 && o != 0xCDCDCDCDu ? 1 : 0);
        });
    }
    // Slots are 40 bytes each and start after the two leading words of the extension. Slots 0 to 5
    // exist; a slot holds a float at +0, a direction at +4, a vector at +0x10 and its surface
    // object at +0x20.
    std::uint32_t slot(std::uint32_t k) const { return x.extension + 8 + 40 * k; }
    // The bit positions are not slot numbers: 0x05, which is bits 0 and 2, selects slots 1 and 2.
    void flags(std::uint32_t f) { store_u32(rdram, x.extension + 4, f); }
    // Builds the chain the identifier is read through: slot to object, object to its data at
    // +0x0C, and a halfword at +2 of that.
    void surface(std::uint32_t k, std::uint16_t id) {
        const std::uint32_t object = 0x80374000u + 0x40 * k, d = object + 0x20;
        store_u32(rdram, slot(k) + 0x20, object);
        store_u32(rdram, object + 0x0C, d);
        store_u16(rdram, d + 2, id);
    }
    FakeFunction usable{0x8009E0F0u};
    FakeFunction data_of{0x8009E13Cu, [](std::uint8_t* r, CpuContext* c) {
                             quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0) + 0x0C));
                         }};
    FakeFunction identifier{0x8009E32Cu, [](std::uint8_t* r, CpuContext* c) {
                                quarn::set_gpr_u32(c, reg::v0, quarn::load_u16(r, quarn::gpr_u32(c, reg::a0) + 2));
                            }};
};

TEST_F(ContactSlots, CombinedDirection) {
    put(slot(3) + 4, {0, 0, 1});
    put(slot(1) + 4, {1, 0, 0});
    put(slot(0) + 4, {0, 0, 2});
    struct Case {
        std::uint32_t flags;
        V expected;
    };
    // Flags 0x10001 add slots 1 and 3 to (1, 0, 1), which scaled to unit length is 0.7071 on x and
    // z. No flags at all give (0, 0, 1), while 0x2 gives no direction.
    for (const Case k : {Case{0x10001, {0.70710677f, 0, 0.70710677f}}, Case{0, {0, 0, 1}}, Case{0x2, {0, 0, 0}}}) {
        flags(k.flags);
        EXPECT_EQ(run(func_800500B0, {calling(115), end()}), node_at(1));
        expect_vector(k.expected);
    }
}

TEST_F(ContactSlots, SlotNumbersPastTheLastSlotGiveFallbacks) {
    put(0x800CB5D8u, {3, 3, 3});
    put(slot(5) + 4, {0, 1, 0});
    put(slot(5) + 0x10, {4, 5, 6});
    store_f32(rdram, slot(5), 2.5f);
    run(func_800500B0, {calling(116), integer(5), end()});
    expect_vector({0, 1, 0});
    run(func_80050D2C, {calling(118), integer(5), end()});
    expect_vector({4, 5, 6});
    run(func_80050D2C, {calling(120), integer(5), end()});
    EXPECT_EQ(result_float(), 2.5f);
    // One past the last slot and a negative number take the same path. The direction falls back to
    // zero, the vector to the one stored at 0x800CB5D8, and the float to 0.
    for (std::int32_t k : {6, -1}) {
        run(func_800500B0, {calling(116), integer(k), end()});
        expect_vector({0, 0, 0});
        run(func_80050D2C, {calling(118), integer(k), end()});
        expect_vector({3, 3, 3});
        run(func_80050D2C, {calling(120), integer(k), end()});
        EXPECT_EQ(result_float(), 0.0f);
    }
}

TEST_F(ContactSlots, SurfaceIdentifiersOrTogether) {
    surface(1, 0x0010);
    surface(2, 0x0100);
    surface(4, 0x1000);
    // Selects slots 1 and 2, so 0x0010 and 0x0100 combine to 0x0110 and the identifier of slot 4
    // stays out.
    flags(0x05);
    run(func_80050D2C, {calling(121), end()});
    EXPECT_EQ(word(value), 0x0110u);
    EXPECT_EQ(result_type(), 26u);
    store_u32(rdram, slot(5) + 0x20, 0xCDCDCDCDu);
    flags(0x10);
    run(func_80050D2C, {calling(121), end()});
    EXPECT_EQ(word(value), 0u);
    run(func_80050D2C, {calling(122), integer(4), end()});
    EXPECT_EQ(word(value), 0x1000u);
    // The object is still usable, but a data pointer of all ones counts as no data, so the
    // identifier is 0.
    store_u32(rdram, 0x80374000u + 0x40 * 4 + 0x0C, 0xFFFFFFFFu);
    run(func_80050D2C, {calling(122), integer(4), end()});
    EXPECT_EQ(word(value), 0u);
}

TEST_F(ContactSlots, TheSurfaceOfOneSlot) {
    const std::uint32_t object = 0x80374000u, d = object + 0x20;
    // Each row breaks at most one link of the chain: the object, or its data pointer. The
    // identifier stays in memory throughout, so a 0 can only come from the checks.
    struct Case {
        std::uint32_t object, d;
        std::uint16_t id;
        std::uint32_t expected;
    } cases[] = {
        {object, d, 0x8001, 0x8001}, // unsigned: no sign extension
        {object, d, 0x0042, 0x0042},      {0, d, 0x0042, 0}, {0xCDCDCDCDu, d, 0x0042, 0}, {object, 0, 0x0042, 0},
        {object, 0xFFFFFFFFu, 0x0042, 0},
    };
    for (const Case& c : cases) {
        store_u32(rdram, slot(2) + 0x20, c.object);
        store_u32(rdram, object + 0x0C, c.d);
        store_u16(rdram, d + 2, c.id);
        harness::RdramSnapshot before(rdram);
        EXPECT_EQ(call(func_80050CC0, {.a0 = slot(2)}).v0_u32(), c.expected) << std::hex << c.object << " " << c.d;
        // The routine only reads, so not one byte of memory may differ after the call.
        EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
    }
}

TEST_F(ContactSlots, SlotQueriesAskTheSlotRoutineForSurfaces) {
    // Takes the place of the single-slot routine, so the combined query has to go through it, once
    // for each selected slot and in slot order.
    FakeFunction one_slot{0x80050CC0u, [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0x0700); }};
    flags(0x05);
    run(func_80050D2C, {calling(121), end()});
    EXPECT_EQ(word(value), 0x0700u);
    ASSERT_EQ(one_slot.call_count(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(one_slot.calls()[0].a0), slot(1));
    EXPECT_EQ(static_cast<std::uint32_t>(one_slot.calls()[1].a0), slot(2));
}

TEST_F(ContactSlots, AnActorWithoutExtensionReadsTheFallbacks) {
    put(0x800CB5D8u, {3, 3, 3});
    // Without the extension there are no slots at all. The results match those of a slot number
    // out of range, and 118 again gives the stored vector where the others give zero.
    store_u32(rdram, x.dynamics + 0x150, 0);
    run(func_800500B0, {calling(115), end()});
    expect_vector({0, 0, 0});
    run(func_800500B0, {calling(116), integer(0), end()});
    expect_vector({0, 0, 0});
    run(func_80050D2C, {calling(117), end()});
    expect_vector({0, 0, 0});
    run(func_80050D2C, {calling(118), integer(0), end()});
    expect_vector({3, 3, 3});
    run(func_80050D2C, {calling(119), end()});
    expect_vector({0, 0, 0});
    run(func_80050D2C, {calling(121), end()});
    EXPECT_EQ(word(value), 0u);
    run(func_80050D2C, {calling(122), integer(0), end()});
    EXPECT_EQ(word(value), 0u);
    // The extension is checked first, so no surface object is ever looked at.
    EXPECT_EQ(usable.call_count(), 0u);
}

// ---- surface query and its cache ----

class SurfaceCache : public ActorQueries {
protected:
    // Each run of the fake query writes its own running number into both result vectors, on x in
    // one and on y in the other. A result thus tells which run produced it. The mask is noted
    // during the run because it is cleared afterwards.
    SurfaceCache() {
        query.set_behaviour([this](std::uint8_t*, CpuContext*) {
            ++answers;
            put(0x800E73A8u, {static_cast<float>(answers), 0, 0});
            put(0x800E72A4u, {0, static_cast<float>(answers), 0});
            masks.push_back(word(surface_mask));
        });
    }
    std::uint32_t cached(std::int32_t n, V p, V q, std::int32_t mode) {
        return run(func_8005117C, {calling(n), vec(0, p), vec(1, q), integer(mode), end()});
    }
    std::uint32_t masked(V p, V q, std::int32_t mode, std::int32_t m) {
        return run(func_80051424, {calling(0), vec(0, p), vec(1, q), integer(mode), integer(m), end()});
    }
    int answers = 0;
    std::vector<std::uint32_t> masks;
    FakeFunction query{0x8004CA70u};
};

TEST_F(SurfaceCache, ReusedForTheSamePointsModeAndClock) {
    EXPECT_EQ(cached(123, {1, 2, 3}, {4, 5, 6}, 2), node_at(4));
    expect_vector({1, 0, 0});
    EXPECT_EQ(word(0x800C8758u), 64u);
    // Number 124 reads the second result vector of the same run, so asking for both results costs
    // one query.
    cached(124, {1, 2, 3}, {4, 5, 6}, 2);
    expect_vector({0, 1, 0});
    EXPECT_EQ(query.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(query.calls()[0].a0), actor);

    // From here on one part of the cache key changes at a time: the clock, the mode, then a single
    // coordinate. Each change forces a new run, and the last result carries the number 4.
    store_u32(rdram, game_clock, 16);
    cached(123, {1, 2, 3}, {4, 5, 6}, 2);
    EXPECT_EQ(query.call_count(), 2u);
    cached(123, {1, 2, 3}, {4, 5, 6}, 3);
    EXPECT_EQ(query.call_count(), 3u);
    cached(123, {1, 2, 3}, {4, 5, 7}, 3);
    EXPECT_EQ(query.call_count(), 4u);
    expect_vector({4, 0, 0});
}

// A NaN is not equal even to itself, so the stored point does not match and the cached result is
// not reused.
TEST_F(SurfaceCache, ANaNPointAlwaysRunsTheQuery) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    cached(123, {nan, 0, 0}, {1, 1, 1}, 0);
    cached(123, {nan, 0, 0}, {1, 1, 1}, 0);
    EXPECT_EQ(query.call_count(), 2u);
}

TEST_F(SurfaceCache, OtherNumbersRunTheQueryWithoutAResult) {
    store_u32(rdram, value + 12, 99);
    store_u32(rdram, 0x800C8758u, 0);
    // The query runs for number 125 as well, and the mode operand 1 is left in the word at
    // 0x800C8750, where the query reads it.
    cached(125, {1, 1, 1}, {2, 2, 2}, 1);
    EXPECT_EQ(query.call_count(), 1u);
    EXPECT_EQ(word(0x800C8758u), 64u);
    EXPECT_EQ(word(0x800C8750u), 1u);
}

TEST_F(SurfaceCache, TheMaskTakesNoPartInTheReuse) {
    // The query sees only the low 16 bits of the mask, so 0x10010 arrives as 0x10.
    EXPECT_EQ(masked({1, 1, 1}, {2, 2, 2}, 2, 0x10010), node_at(5));
    expect_vector({1, 0, 0});
    // Same points, mode and clock, so the first answer is reused although the mask differs. A
    // caller that needs another mask applied cannot count on a new run within the same clock.
    masked({1, 1, 1}, {2, 2, 2}, 2, 0x20);
    EXPECT_EQ(query.call_count(), 1u);
    EXPECT_EQ(masks, std::vector<std::uint32_t>{0x10u});
    EXPECT_EQ(word(surface_mask), 0u);
    cached(123, {1, 1, 1}, {2, 2, 2}, 2); // shared with the other function
    EXPECT_EQ(query.call_count(), 1u);
}

// Runs the query itself, with fakes for the containment test and the surface test below it. The
// order of the recorded targets shows which nodes were tried.
class SurfaceQuery : public ActorQueries {
protected:
    static constexpr std::uint32_t scene = 0x80375000u, linked = 0x80376000u, cells = 0x80377000u;
    SurfaceQuery() {
        store_u32(rdram, 0x800E5C80u, 0x80378000u);
        store_u32(rdram, scene + 4, linked);
        store_u32(rdram, 0x800C8758u, 64);
        surface.set_behaviour([this](std::uint8_t* r, CpuContext* c) {
            targets.push_back(quarn::gpr_u32(c, reg::a2));
            // The sixth argument, at sp + 0x14, is the address of the word that receives the node
            // that was hit. Only the other actor can be hit, and only once a test has set a hit
            // node.
            const std::uint32_t hit_word = quarn::load_u32(r, quarn::gpr_u32(c, reg::sp) + 0x14);
            quarn::set_gpr_u32(c, reg::v0, 0);
            if (hit_node != 0 && quarn::gpr_u32(c, reg::a2) == b.node) {
                store_u32(rdram, hit_word, hit_node);
                quarn::set_gpr_u32(c, reg::v0, 1);
            }
        });
    }
    void mode(std::uint32_t m) { store_u32(rdram, 0x800C8750u, m); }
    FakeFunction contains{0x800A65F8u};
    FakeFunction surface{0x800A998Cu};
    std::vector<std::uint32_t> targets;
    std::uint32_t hit_node = 0;
};

TEST_F(SurfaceQuery, OutsideEverySceneNodeOnlyTheSceneListIsQueried) {
    contains.returns(0);
    mode(2);
    // Old values in the result vector must be cleared when nothing is hit.
    put(0x800E72A4u, {9, 9, 9});
    call(func_8004CA70, {.a0 = actor});
    EXPECT_EQ(targets, std::vector<std::uint32_t>{0x80378000u});
    EXPECT_EQ(word(0x800C95A0u), 64u);
    EXPECT_EQ(load_f32(rdram, 0x800E72A4u), 0.0f);
}

TEST_F(SurfaceQuery, StaticPartsAndLinkedActors) {
    contains.returns(scene);
    FakeFunction part_flag{
        0x800A74ACu, [](std::uint8_t* r, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0) + 4) == 0x80379100u ? 1 : 0);
        }};
    // Parts: one queried, one skipped by its flag, then the end kind.
    const std::uint32_t parts = 0x80379000u;
    // Part entries are 8 bytes with a kind byte at +2 and a node at +4. The third entry has kind
    // 2, which ends the walk, so its node at +20 must not appear among the targets.
    store_u32(rdram, linked + 0x20, parts);
    store_u32(rdram, linked + 0x24, 4);
    store_u32(rdram, parts + 4, 0x80379200u);
    store_u32(rdram, parts + 12, 0x80379100u);
    store_u8(rdram, parts + 16 + 2, 2);
    store_u32(rdram, parts + 20, 0x80379300u);
    // Cells: the querying actor (skipped) and B, which takes part.
    store_u32(rdram, linked, cells);
    store_u32(rdram, cells, actor);
    store_u32(rdram, cells + 4, cells + 8);
    store_u32(rdram, cells + 8, other_actor);
    store_u32(rdram, b.base + 0x20, 0x10);
    store_u8(rdram, b.base + 0x25, 0x04);
    // The querying actor gets the same flags as the other one, so it is left out for being the
    // caller and not for its flags.
    store_u32(rdram, x.base + 0x20, 0x10);
    store_u8(rdram, x.base + 0x25, 0x04);
    // B's hit lands on a node under B.
    const std::uint32_t child = 0x8037A000u;
    store_u32(rdram, child, 1);
    store_u32(rdram, child + 0x1C, other_actor);
    // The hit is a node of kind 1 below the actor, so the query has to climb through +0x1C to
    // report the actor itself.
    hit_node = child;
    mode(2);
    call(func_8004CA70, {.a0 = actor});
    // Mode 2 tries the scene node first, then its unflagged part, then the actors in the cells.
    EXPECT_EQ(targets, (std::vector<std::uint32_t>{scene, 0x80379200u, other_actor}));
    EXPECT_EQ(word(0x800E72A0u), other_actor);
    EXPECT_EQ(word(0x800C95A0u), 0u);

    // Mode 1: actors only; a hit without an actor above leaves no actor.
    targets.clear();
    // With its parent link cut, the hit node leads to no actor, and the word that named the actor
    // in the run before must go back to 0.
    store_u32(rdram, child + 0x1C, 0);
    mode(1);
    call(func_8004CA70, {.a0 = actor});
    EXPECT_EQ(targets, std::vector<std::uint32_t>{other_actor});
    EXPECT_EQ(word(0x800E72A0u), 0u);
    EXPECT_EQ(load_f32(rdram, 0x800E73A8u), 0.0f);
}

} // namespace
