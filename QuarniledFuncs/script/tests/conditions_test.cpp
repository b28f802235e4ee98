/*
 * Plants small scripts, engine records and fake functions in emulated memory, runs script
 * conditions on them and checks the result word, the returned node or the calls made. A script is
 * the condition's call node, its operands in order and an end node. truth() calls a condition
 * function directly, while through_table() plants it in the condition table and goes through the
 * general condition call; both read the answer from the shared value slot. InputConditions extends
 * the fixture with a chain of records leading from the actor to an input extension, so its tests
 * build on what both constructors wrote.
 */
#include "function_calls_test.h"

#include <gmock/gmock.h>

#include <limits>
#include <map>
#include <optional>

namespace {

using namespace script_test;
using harness::FakeFunction;
using ::testing::ElementsAre;

// Entries are 8 bytes apart, indexed by condition number, with the function address in the first
// word: condition 3 has its entry at base + 24.
constexpr std::uint32_t condition_table = 0x800C7340u;
// Node kinds that the fixture serves with its own handlers instead of the game's.
constexpr std::uint8_t vector_node = 30, counted_node = 29;
constexpr std::uint32_t data = 0x80301000u, scratch = 0x80308000u;

// The node carries an address, so the three floats must be in memory before the script runs.
Node vector_at(std::uint32_t address) { return {address, 1, vector_node}; }
// A depth of 2 makes the node a child of the depth-1 node before it, so skipping that parent must
// skip this one too.
Node counted(std::int32_t i, std::uint8_t depth = 1) { return {static_cast<std::uint32_t>(i), depth, counted_node}; }
// Object handles travel as plain integers; 0 stands for no object.
Node handle(std::uint32_t h) { return {h, 1, int_node}; }

class Conditions : public FunctionCallTest {
protected:
    Conditions() {
        // A vector literal: the three floats at the node's parameter.
        tables.handler(vector_node, [](std::uint8_t* r, CpuContext* c) {
            // Handler convention: a1 is the node, a2 the value slot to fill, and v0 returns the
            // node to go on with.
            const std::uint32_t n = quarn::gpr_u32(c, reg::a1), v = quarn::gpr_u32(c, reg::a2);
            const std::uint32_t p = quarn::load_u32(r, n);
            for (std::uint32_t i = 0; i < 12; i += 4) quarn::store_u32(r, v + i, quarn::load_u32(r, p + i));
            // The word at +12 is the value's type: 21 for a vector here, 6 for an integer below.
            quarn::store_u32(r, v + 12, 21);
            // Nodes are 8 bytes long and this kind has no children, so the next node follows
            // directly.
            quarn::set_gpr_u32(c, reg::v0, n + 8);
        });
        // An integer whose evaluations are counted.
        tables.handler(counted_node, [this](std::uint8_t* r, CpuContext* c) {
            // The count tells a skipped operand from an evaluated one, which the condition's
            // result alone cannot show.
            ++evaluations;
            const std::uint32_t n = quarn::gpr_u32(c, reg::a1), v = quarn::gpr_u32(c, reg::a2);
            quarn::store_u32(r, v, quarn::load_u32(r, n));
            quarn::store_u32(r, v + 12, 6);
            quarn::set_gpr_u32(c, reg::v0, n + 8);
        });
        // Conditions reach the actor's records through this pointer; tests hang base, dynamics and
        // state records off data at fixed offsets.
        quarn::store_u32(rdram, actor + 0x04, data);
    }
    // Runs condition n through the condition call with the table entry planted; the integer truth.
    std::uint32_t through_table(std::uint32_t function, std::int32_t n, std::initializer_list<Node> nodes) {
        // The entry must be planted before the call, because the general condition call finds the
        // function through the number in the call node. Here n has to equal that number.
        quarn::store_u32(rdram, condition_table + 8 * static_cast<std::uint32_t>(n), function);
        script(caller, nodes);
        call(func_80044FA8, {.a0 = actor, .a1 = caller, .a2 = value});
        // Whatever the operand types were, the answer has to come back as an integer (type 6).
        EXPECT_EQ(result_type(), 6u);
        return word(value);
    }
    // Runs a condition directly; the raw result word.
    std::uint32_t truth(GameFunction f, std::initializer_list<Node> nodes) {
        // Clearing the slot first keeps an earlier test's answer from passing for this one when a
        // condition writes nothing.
        quarn::store_u32(rdram, value, 0);
        run(f, nodes);
        return word(value);
    }
    // Returns its own address so that a vector can be planted inside the expression that uses it.
    std::uint32_t vec(std::uint32_t at, float x, float y, float z) {
        quarn::store_f32(rdram, at, x);
        quarn::store_f32(rdram, at + 4, y);
        quarn::store_f32(rdram, at + 8, z);
        return at;
    }
    FakeFunction& fake(std::uint32_t address, FakeFunction::Behaviour b = {}) {
        // Held by pointer so that the returned reference stays valid when the vector grows. The
        // fakes live until the fixture is destroyed.
        fakes.push_back(std::make_unique<FakeFunction>(address, std::move(b)));
        return *fakes.back();
    }
    // An object handle for node `n`: handle +0x04 = base record, whose +0x08 is the node.
    std::uint32_t handle_for(std::uint32_t n, std::uint32_t at) {
        // The base record is put 0x10 past the handle and the last word written is at +0x18, so
        // handles 0x40 apart do not overlap.
        quarn::store_u32(rdram, at + 4, at + 0x10);
        quarn::store_u32(rdram, at + 0x10 + 8, n);
        return at;
    }
    int evaluations = 0;
    std::vector<std::unique_ptr<FakeFunction>> fakes;
};

// One function serves conditions 3 to 8 and picks the comparison by the number in the call node.
// Integers and floats mix freely: 3 equals 3.0 and 1.5 is less than 2.
TEST_F(Conditions, ComparisonTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // p and q hold equal floats at different addresses, so equality has to compare contents. r has
    // a NaN in z, which makes it unequal even to itself: condition 4 on r and r gives 1.
    const std::uint32_t p = vec(scratch, 1, 2, 3), q = vec(scratch + 16, 1, 2, 3), r = vec(scratch + 32, 1, 2, nan);
    struct Case {
        std::int32_t n;
        Node a, b;
        std::uint32_t expected;
    };
    // With a NaN operand just the inequality, 4, is true; 3, 5, 7 and 8 give 0. Ordering two
    // vectors with 5 gives 0 as well.
    const Case cases[] = {
        {3, integer(3), real(3.0f), 1},     {4, integer(3), real(3.0f), 0},     {5, integer(-1), integer(0), 1},
        {6, integer(-1), integer(0), 0},    {7, integer(2), integer(2), 1},     {8, real(1.5f), integer(2), 0},
        {5, real(1.5f), integer(2), 1},     {3, real(nan), real(nan), 0},       {4, real(nan), real(1.0f), 1},
        {5, real(nan), real(1.0f), 0},      {7, real(nan), real(1.0f), 0},      {8, real(nan), real(1.0f), 0},
        {3, vector_at(p), vector_at(q), 1}, {4, vector_at(p), vector_at(q), 0}, {3, vector_at(p), vector_at(r), 0},
        {4, vector_at(r), vector_at(r), 1}, {5, vector_at(p), vector_at(q), 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(through_table(0x800656E0u, k.n, {calling(k.n), k.a, k.b, end()}), k.expected)
            << k.n << " " << k.a.parameter << " " << k.b.parameter;
}

// Condition 0 is a logical and, 1 a logical or. The result is the raw value of the operand that
// decided it, not a normalised 1: (0, 3, 7) gives 7 and (1, 5, 7) gives 5.
TEST_F(Conditions, AndOrEvaluateTheSecondOnlyWhenNeeded) {
    struct Case {
        std::int32_t n, a, b;
        std::uint32_t expected;
        int evaluations;
    };
    const Case cases[] = {{0, 0, 7, 0, 1}, {0, 3, 7, 7, 2}, {1, 5, 7, 5, 1}, {1, 0, 7, 7, 2}, {1, 0, 0, 0, 2}};
    for (const Case& k : cases) {
        // The counter belongs to the fixture and would otherwise add up over the cases.
        evaluations = 0;
        EXPECT_EQ(truth(func_80065998, {calling(k.n), counted(k.a), counted(k.b), end()}), k.expected) << k.n << k.a;
        EXPECT_EQ(evaluations, k.evaluations) << k.n << " " << k.a;
    }
    // A skipped operand caches its length; the next skip takes it.
    script(caller, {calling(0), counted(0), counted(1), counted(2, 2), counted(3, 2), end()});
    // The first operand is 0, so the and skips the second. That operand is node 2 with children 3
    // and 4, and the script goes on at node 5.
    EXPECT_EQ(call(func_80065998, {.a0 = actor, .a1 = first, .a2 = value}).v0_u32(), node_at(5));
    // The length counts the skipped node itself: nodes 2, 3 and 4 make 3.
    EXPECT_EQ(quarn::load_u16(rdram, node_at(2) + 4), 3u);
    // A false length of 1 makes the next skip land on node 3, which proves that the cached number
    // is used and the depths are not walked again.
    quarn::store_u16(rdram, node_at(2) + 4, 1);
    EXPECT_EQ(call(func_80065998, {.a0 = actor, .a1 = first, .a2 = value}).v0_u32(), node_at(3));
    // Condition 2 is the logical not of its single operand. A number that this function does not
    // serve, such as 9, gives 0 rather than a stop.
    EXPECT_EQ(truth(func_80065998, {calling(2), integer(0), end()}), 1u);
    EXPECT_EQ(truth(func_80065998, {calling(2), integer(4), end()}), 0u);
    EXPECT_EQ(truth(func_80065998, {calling(9), integer(4), end()}), 0u);
}

TEST_F(Conditions, TicksZeroVectorAndMasks) {
    // The current tick is 100. Condition 21 asks whether the given tick is at least n away in
    // either direction: 90 is 10 away, so n = 10 passes and 11 fails; 120 is 20 away, so 20 passes
    // and 21 fails.
    quarn::store_u32(rdram, 0x800E5DB4u, 100);
    const std::tuple<std::int32_t, std::int32_t, std::uint32_t> ticks[] = {
        {90, 10, 1}, {90, 11, 0}, {120, 20, 1}, {120, 21, 0}};
    for (auto [t, n, e] : ticks) EXPECT_EQ(truth(func_800662B0, {calling(21), integer(t), integer(n), end()}), e);

    // About 1e-5, given by its bits so that the limit is exact. A component equal to the limit is
    // no longer zero, while the next float below it still is; -0.0 also counts as zero.
    const float tiny = std::bit_cast<float>(0x3727C5ACu);
    EXPECT_EQ(truth(func_80066DB4, {calling(52), vector_at(vec(scratch, tiny, 0, 0)), end()}), 0u);
    EXPECT_EQ(truth(func_80066DB4, {calling(52), vector_at(vec(scratch, std::nextafter(tiny, 0.0f), -0.0f, 0)), end()}),
              1u);

    // Condition 63 wants every bit of b present in a: 0x1F contains 0x13, 0x0F does not. Condition
    // 64 tests bit number b of a: 8 has bit 3 set but not bit 2. Bit 40 must give 0 even for -1,
    // although a MIPS word shift would take the count modulo 32 and find bit 8 set.
    const std::tuple<std::int32_t, std::int32_t, std::int32_t, std::uint32_t> masks[] = {
        {63, 0x0F, 0, 1}, {63, 0x0F, 0x13, 0}, {63, 0x1F, 0x13, 1}, {64, 8, 3, 1}, {64, 8, 2, 0}, {64, -1, 40, 0}};
    for (auto [n, a, b, e] : masks) EXPECT_EQ(truth(func_80067198, {calling(n), integer(a), integer(b), end()}), e);
    evaluations = 0;
    // Condition 65 is true without looking at its operand, hence the evaluation count of 0.
    EXPECT_EQ(truth(func_80067198, {calling(65), counted(1), end()}), 1u);
    EXPECT_EQ(evaluations, 0);
}

TEST_F(Conditions, HandleTestsAndGlobalStates) {
    // The handle leads to its base record at +0x04, and bit 0x01 of the base's byte +0x25 turns
    // condition 32 from 1 to 0.
    const std::uint32_t h = scratch, base = scratch + 0x40;
    quarn::store_u32(rdram, h + 4, base);
    EXPECT_EQ(truth(func_80066330, {calling(32), handle(h), end()}), 1u);
    quarn::store_u8(rdram, base + 0x25, 0x01);
    EXPECT_EQ(truth(func_80066330, {calling(32), handle(h), end()}), 0u);
    EXPECT_EQ(truth(func_80066330, {calling(32), handle(0), end()}), 0u);
    EXPECT_EQ(truth(func_80066330, {calling(33), handle(0), end()}), 0u);
    // For condition 34 the operand -1 means none, while 0 is a valid value and gives 1.
    EXPECT_EQ(truth(func_80066330, {calling(34), integer(-1), end()}), 0u);
    EXPECT_EQ(truth(func_80066330, {calling(34), integer(0), end()}), 1u);

    // The mode test groups as (mode 300 and byte not 2) or byte 1.
    quarn::store_u8(rdram, 0x800C8DBAu, 7);
    // The pair (300, 1) satisfies both halves and (0, 1) just the second. (300, 2) fails both, so
    // its result is 1.
    const std::tuple<std::uint32_t, std::int8_t, std::uint32_t> modes[] = {
        {300, 0, 7}, {300, 2, 1}, {0, 1, 7}, {300, 1, 7}, {0, 0, 1}};
    for (auto [mode, b, e] : modes) {
        quarn::store_u32(rdram, 0x8001A110u, mode);
        quarn::store_u8(rdram, 0x800C8DB1u, static_cast<std::uint8_t>(b));
        EXPECT_EQ(truth(func_800674C4, {calling(60), end()}), e) << mode << " " << int(b);
    }
    // Condition 61 hands back the byte unchanged, so the result is 3 and not a plain truth value.
    quarn::store_u8(rdram, 0x800E6A1Fu, 3);
    EXPECT_EQ(truth(func_80067440, {calling(61), end()}), 3u);
    EXPECT_EQ(truth(func_80067518, {calling(67), end()}), 1u);
    EXPECT_EQ(truth(func_800673FC, {calling(68), end()}), 0u);
}

TEST_F(Conditions, LineOfSightCastsAgainstTheDrawRecordsAndTheirList) {
    const std::uint32_t p = 0x80310100u, q = 0x80310200u, draw = 0x80311000u, list = 0x80311100u, entries = 0x80311200u;
    // Both nodes resolve to the same draw record. An address missing from the map yields 0, as for
    // a node that has no record.
    std::map<std::uint32_t, std::uint32_t> draw_of{{p, draw}, {q, draw}};
    fake(0x80036730u,
         [&](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, draw_of[quarn::gpr_u32(c, reg::a0)]); });
    std::vector<std::uint32_t> cast;
    // No record is at address 0, so at first no cast reports a hit. The fakes capture by
    // reference, so later changes to blocker and draw_of take effect at once.
    std::uint32_t blocker = 0;
    fake(0x800A9BDCu, [&](std::uint8_t*, CpuContext* c) {
        // Logs the record each cast is made against, in order, so that the tests can see which
        // ones were tried.
        cast.push_back(quarn::gpr_u32(c, reg::a2));
        quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a2) == blocker ? 1 : 0);
    });
    quarn::store_u32(rdram, draw + 4, list);
    // The list has its entries at +0x20 and their count at +0x24. An entry is 8 bytes with the
    // record in its second word, hence the offsets 4, 12 and 20.
    quarn::store_u32(rdram, list + 0x20, entries);
    quarn::store_u32(rdram, list + 0x24, 3);
    quarn::store_u32(rdram, entries + 4, 0x80312000u);
    // The draw record also appears in its own list. It is cast against once, before the list, and
    // the walk passes over this entry.
    quarn::store_u32(rdram, entries + 12, draw);
    quarn::store_u32(rdram, entries + 20, 0x80313000u);
    auto sight = [&] {
        // Each call starts with an empty log, so the expected lists do not carry over.
        cast.clear();
        return call(func_800665C8, {.a0 = p, .a1 = vec(scratch, 0, 0, 0), .a2 = q, .a3 = vec(scratch + 16, 1, 0, 0)})
            .v0_u32();
    };
    // The result is 1 when something is in the way and 0 when the line is free.
    EXPECT_EQ(sight(), 0u);
    EXPECT_THAT(cast, ElementsAre(draw, 0x80312000u, 0x80313000u));
    blocker = 0x80312000u;
    EXPECT_EQ(sight(), 1u);
    // The first hit ends the walk: the third entry is not tried.
    EXPECT_THAT(cast, ElementsAre(draw, 0x80312000u));
    // Without a draw record for the second node the answer is 0 and no cast is made at all.
    draw_of[q] = 0;
    EXPECT_EQ(sight(), 0u);
    EXPECT_TRUE(cast.empty());
}

TEST_F(Conditions, SphereSurfaceIsInside) {
    const std::uint32_t node = 0x80310100u, transform = 0x80310300u, point = scratch + 0x80;
    // The object's position is the translation at +0x04 of the transform that its node points to
    // at +0x24.
    quarn::store_u32(rdram, node + 0x24, transform);
    vec(transform + 4, 0, 0, 0);
    vec(point, 3, 0, 0);
    const std::uint32_t h = handle_for(node, scratch);
    // The object is at the origin and the sphere's centre 3 away. A radius of exactly 3 includes
    // it; the next smaller float does not, so the comparison is inclusive.
    for (auto [radius, e] : {std::pair{3.0f, 1u}, std::pair{std::nextafter(3.0f, 0.0f), 0u}}) {
        quarn::store_f32(rdram, point + 0x0C, radius);
        EXPECT_EQ(truth(func_80066C54, {calling(50), handle(h), handle(point), end()}), e) << radius;
    }
    EXPECT_EQ(truth(func_80066C54, {calling(50), handle(h), handle(0), end()}), 0u);
    EXPECT_EQ(truth(func_80066C54, {calling(50), handle(0), handle(point), end()}), 0u);
}

// Condition 44 consumes its flag: the first read of the state byte gives 1 and the second gives 0,
// so evaluating it changes state.
TEST_F(Conditions, StateFlagIsTrueOnce) {
    const std::uint32_t state = scratch + 0x100;
    EXPECT_EQ(truth(func_800663EC, {calling(44), end()}), 0u); // no state record
    quarn::store_u32(rdram, data + 0x14, state);
    quarn::store_u8(rdram, state + 0x65, 5);
    EXPECT_EQ(truth(func_800663EC, {calling(44), end()}), 1u);
    EXPECT_EQ(truth(func_800663EC, {calling(44), end()}), 0u);
    // Condition 43 looks for a common bit in the low halves: 0x10006 and 0x20004 share bit 0x4,
    // whereas 0x10002 and 0x10004 share just bit 16, which is ignored.
    EXPECT_EQ(truth(func_800663EC, {calling(43), integer(0x10006), integer(0x20004), end()}), 1u);
    EXPECT_EQ(truth(func_800663EC, {calling(43), integer(0x10002), integer(0x10004), end()}), 0u);
    quarn::store_u32(rdram, 0x800E5D40u, 9);
    EXPECT_EQ(truth(func_800663EC, {calling(49), end()}), 0u);
}

TEST_F(Conditions, AttachmentByRecordAndByChildList) {
    const std::uint32_t n = 0x80310100u, holder = scratch + 0x200, record = scratch + 0x300;
    const std::uint32_t h = handle_for(n, scratch);
    EXPECT_EQ(truth(func_800670B4, {calling(69), handle(h), end()}), 0u);
    // By the child list: n's first child, then its siblings.
    quarn::store_u32(rdram, n + 0x08, 0x80310400u);
    // The child's +0x14 names the actor it belongs to, and this is what the walk compares.
    quarn::store_u32(rdram, 0x80310400u + 0x14, actor);
    EXPECT_EQ(truth(func_800670B4, {calling(69), handle(h), end()}), 1u);
    // By the dynamics record of the largest kind: only its support counts.
    quarn::store_u32(rdram, data + 0x08, holder);
    quarn::store_u32(rdram, holder, record);
    quarn::store_u32(rdram, record + 0x0C, 0x4);
    // The child list is still in place here, so the 0 shows that a record of this kind takes
    // precedence over it.
    EXPECT_EQ(truth(func_800670B4, {calling(69), handle(h), end()}), 0u);
    // The support is the node at +0x284 of the record.
    quarn::store_u32(rdram, record + 0x284, n);
    EXPECT_EQ(truth(func_800670B4, {calling(69), handle(h), end()}), 1u);
}

// Conditions 11 and 12 ask the element hit queries with the operands' words: node x, mode 0, the
// low byte of k, node z, then on the stack the fifth word, and for 11 the sixth (B's number) 0.
TEST_F(Conditions, SlotQueriesHandTheElementQueriesEveryWordTheyRead) {
    // The two handles need separate memory, so they are 0x40 apart.
    const std::uint32_t x = 0x80310100u, z = 0x80310200u;
    const std::uint32_t hx = handle_for(x, scratch), hz = handle_for(z, scratch + 0x40);
    struct Case {
        std::int32_t n;
        std::uint32_t query, fifth;
        std::optional<std::uint32_t> sixth;
    };
    // Both conditions get the same operands but differ in the fifth word: 11 passes the low byte
    // of 0x1234, which is 0x34, while 12 passes the whole value. Condition 12 has no sixth word to
    // check.
    for (const Case& k : {Case{11, 0x8002E854u, 0x34, 0u}, Case{12, 0x8002E7E8u, 0x1234, std::nullopt}}) {
        // What the stack held before: a word the condition does not write shows as this.
        for (std::uint32_t a = harness::test_stack_pointer - 0x100; a < harness::test_stack_pointer; a += 4)
            quarn::store_u32(rdram, a, 0xA5A5A5A5u);
        std::uint32_t stack_words[2] = {};
        FakeFunction& query = fake(k.query, [&](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t sp = quarn::gpr_u32(c, reg::sp);
            // Under the MIPS O32 convention the fifth and sixth arguments lie at sp + 0x10 and sp
            // + 0x14. They have to be read inside the fake, while the callee's view of the stack
            // is current.
            stack_words[0] = quarn::load_u32(r, sp + 0x10);
            stack_words[1] = quarn::load_u32(r, sp + 0x14);
        });
        // A return value other than 1 shows that the condition does not pass the query's word
        // through: the result must still be 1.
        query.returns(0x101);
        EXPECT_EQ(truth(func_80065CAC, {calling(k.n), handle(hx), integer(0x305), handle(hz), integer(0x1234), end()}),
                  1u)
            << k.n;
        ASSERT_EQ(query.call_count(), 1u) << k.n;
        const harness::RecordedCall& seen = query.calls()[0];
        // Registers are 64 bits wide and hold 0x80... addresses sign-extended, so the expected
        // nodes are extended too. The third word is 5, the low byte of 0x305.
        EXPECT_EQ(std::vector<std::uint64_t>({seen.a0, seen.a1, seen.a2, seen.a3}),
                  std::vector<std::uint64_t>({quarn::sign_extend(x), 0, 5, quarn::sign_extend(z)}))
            << k.n;
        EXPECT_EQ(stack_words[0], k.fifth) << k.n;
        if (k.sixth) {
            EXPECT_EQ(stack_words[1], *k.sixth) << k.n;
        }
    }
}

TEST_F(Conditions, MissingRecordsGiveZero) {
    // The actor has no data record at all, so each condition has to notice this before following a
    // pointer.
    quarn::store_u32(rdram, actor + 0x04, 0);
    EXPECT_EQ(truth(func_800667D0, {calling(36), end()}), 0u);
    EXPECT_EQ(truth(func_80066B60, {calling(51), integer(1), end()}), 0u);
    EXPECT_EQ(truth(func_8006730C, {calling(66), integer(1), end()}), 0u);
    EXPECT_EQ(truth(func_80066E7C, {calling(57), end()}), 0u);
    EXPECT_EQ(truth(func_80065F60, {calling(17), end()}), 0u);
    EXPECT_EQ(truth(func_800663EC, {calling(45), handle(0), integer(1), end()}), 0u);
    // Here a number that the function does not serve stops the engine with code 43, unlike the
    // function above that answers 0 for condition 9.
    const harness::EngineStop stop = harness::expect_stop([&] { run(func_8006730C, {calling(64), end()}); });
    EXPECT_EQ(stop.code, 43u);
}

TEST_F(Conditions, BaseRecordBits) {
    const std::uint32_t base = scratch + 0x40;
    quarn::store_u32(rdram, data + 0x04, base);
    // Condition 51 tests its operand as a mask against the word at +0x20. The result is checked
    // against 0 and not 1, because any nonzero word counts as true.
    quarn::store_u32(rdram, base + 0x20, 0x1);
    EXPECT_NE(truth(func_80066B60, {calling(51), integer(1), end()}), 0u);
    EXPECT_EQ(truth(func_80066B60, {calling(51), integer(2), end()}), 0u);
    quarn::store_u8(rdram, base + 0x25, 0x02);
    EXPECT_NE(truth(func_800667D0, {calling(36), end()}), 0u);
}

// Input sources and dynamics flags.
class InputConditions : public Conditions {
protected:
    InputConditions() {
        // Takes a source as usable unless it is null or the fill pattern 0xCDCDCDCD.
        fake(0x8009E0F0u, [](std::uint8_t*, CpuContext* c) {
            const std::uint32_t s = quarn::gpr_u32(c, reg::a0);
            quarn::set_gpr_u32(c, reg::v0, s != 0 && s != 0xCDCDCDCDu ? 1 : 0);
        });
        fake(0x8009E13Cu, [](std::uint8_t* r, CpuContext* c) {
            // The source's state record hangs at +0x0C, and its button bits are the halfword at
            // +2, which the next fake returns.
            quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0) + 0x0C));
        });
        fake(0x8009E32Cu, [](std::uint8_t* r, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, quarn::load_u16(r, quarn::gpr_u32(c, reg::a0) + 2));
        });
        // Links the actor's data to holder, record and extension. The source gets its state with
        // bits 0x0006 but is not yet attached to the extension; tests do that themselves.
        quarn::store_u32(rdram, data + 0x08, holder);
        quarn::store_u32(rdram, holder, record);
        quarn::store_u32(rdram, record + 0x150, extension);
        quarn::store_u32(rdram, source + 0x0C, state);
        quarn::store_u16(rdram, state + 2, 0x0006);
    }
    std::uint32_t mask_test(std::uint32_t s, std::uint32_t mask) {
        return call(func_80065630, {.a0 = s, .a1 = mask}).v0_u32();
    }
    static constexpr std::uint32_t holder = 0x80308400u, record = 0x80308500u, extension = 0x80308800u,
                                   source = 0x80308A00u, state = 0x80308B00u;
};

TEST_F(InputConditions, MaskTestRefusesUnusableSources) {
    EXPECT_EQ(mask_test(source, 0x0006), 1u);
    // An empty mask asks for no bit and holds on a usable source, so the zero results below come
    // from the source being refused and not from the mask.
    EXPECT_EQ(mask_test(source, 0), 1u);
    EXPECT_EQ(mask_test(source, 0x0007), 0u);
    EXPECT_EQ(mask_test(source, 0x10004), 1u); // only the low 16 bits count
    EXPECT_EQ(mask_test(0, 0), 0u);
    EXPECT_EQ(mask_test(0xCDCDCDCDu, 0), 0u);
    // A source whose state pointer is null, all ones or the fill pattern is treated as unbound,
    // even for an empty mask.
    for (std::uint32_t unbound : {0xFFFFFFFFu, 0u, 0xCDCDCDCDu}) {
        quarn::store_u32(rdram, source + 0x0C, unbound);
        EXPECT_EQ(mask_test(source, 0), 0u) << std::hex << unbound;
    }
}

TEST_F(InputConditions, ExtensionSourcesByFlag) {
    // The source at +0x50 is enough for the direct call, before this test fills +0x4C.
    quarn::store_u32(rdram, extension + 0x50, source);
    EXPECT_EQ(call(func_800656A4, {.a0 = actor, .a1 = 0x2}).v0_u32(), 1u);
    quarn::store_u32(rdram, extension + 0x4C, source);
    // Condition 22 reads the source at +0x4C but needs bit 0x01 of the extension's flag word. The
    // same call gives 1 once that bit is set.
    EXPECT_EQ(truth(func_80066118, {calling(22), integer(2), end()}), 0u); // bit 0x01 clear
    quarn::store_u32(rdram, extension + 0x04, 0x01);
    EXPECT_EQ(truth(func_80066118, {calling(22), integer(2), end()}), 1u);
    EXPECT_EQ(truth(func_80066A4C, {calling(41), integer(4), end()}), 1u);
    EXPECT_EQ(truth(func_80066A4C, {calling(40), integer(4), end()}), 0u);
    // Condition 17 holds when neither bit 0x01 nor bit 0x10000 is set; 19 follows bit 0x10000.
    const std::pair<std::uint32_t, std::uint32_t> flags[] = {{0, 1}, {0x01, 0}, {0x10000, 0}};
    for (auto [f, e] : flags) {
        quarn::store_u32(rdram, extension + 0x04, f);
        EXPECT_EQ(truth(func_80065F60, {calling(17), end()}), e) << f;
        EXPECT_EQ(truth(func_80065F60, {calling(19), end()}), f == 0x10000 ? 1u : 0u) << f;
    }
}

TEST_F(InputConditions, InputActionCounters) {
    const std::uint32_t action = scratch + 0x400;
    // The signed counter at +0x28 is positive for 27 and negative for 29. Conditions 28 and 30
    // accept just the first step, 1 and -1: 2 and -2 fail them.
    const std::tuple<std::int32_t, std::int32_t, std::uint32_t> cases[] = {
        {27, 2, 1}, {28, 2, 0}, {28, 1, 1}, {29, -3, 1}, {30, -1, 1}, {30, -2, 0}, {31, 1, 0}};
    for (auto [n, counter, e] : cases) {
        quarn::store_u32(rdram, action + 0x28, static_cast<std::uint32_t>(counter));
        EXPECT_EQ(truth(func_80065AB4, {calling(n), handle(action), end()}), e) << n << " " << counter;
    }
}

TEST_F(InputConditions, DynamicsRecordFlags) {
    // Conditions 55 and 56 look at the word at +0x0C, condition 57 at bit 11 of the word at +0x08.
    quarn::store_u32(rdram, record + 0x0C, 1u << 16);
    EXPECT_EQ(truth(func_80066E7C, {calling(55), end()}), 1u);
    EXPECT_EQ(truth(func_80066E7C, {calling(56), end()}), 0u);
    quarn::store_u32(rdram, record + 0x08, 1u << 11);
    EXPECT_EQ(truth(func_80066E7C, {calling(57), end()}), 1u);

    // 58 with the bit clear skips its optional operands as a whole.
    quarn::store_u32(rdram, value, 0);
    // Node 1 has a child at depth 2, so skipping it whole leads to node 3, and the value slot
    // stays as it was.
    EXPECT_EQ(run(func_80066E7C, {calling(58), {5, 1, 13}, {0, 2, 2}, end()}), node_at(3));
    EXPECT_EQ(word(value), 0u);
    // With the bit set: the vector goes into the variable the next node names.
    FakeFunction& write = fake(0x800448C4u);
    write.returns(1);
    const std::uint32_t script_record = scratch + 0x500, mind = scratch + 0x520;
    // The variables' owner is reached from the actor's data at +0x0C through the script record,
    // and the write has to receive it as its third argument.
    quarn::store_u32(rdram, data + 0x0C, script_record);
    quarn::store_u32(rdram, script_record, mind);
    quarn::store_u32(rdram, record + 0x0C, 1u << 6);
    vec(record + 0x1FC, 1, 2, 3);
    quarn::store_u32(rdram, value, 0);
    // The variable number is the low byte of the node's parameter: 0x105 names variable 5.
    EXPECT_EQ(run(func_80066E7C, {calling(58), {0x105, 1, 13}, end()}), node_at(2));
    EXPECT_EQ(word(value), 1u);
    ASSERT_EQ(write.call_count(), 1u);
    EXPECT_EQ(write.calls()[0].a0, 5u);
    EXPECT_EQ(static_cast<std::uint32_t>(write.calls()[0].a2), mind);
}

} // namespace
