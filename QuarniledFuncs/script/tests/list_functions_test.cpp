// The list and waypoint functions over script lists built by the real list code (over the list
// doubles). The list cursor's operations, the waypoint position, the line-of-sight test and the
// actor's link mask are fakes that record their arguments.

#include "function_calls_test.h"
#include "list_doubles.h"

#include "harness/fakes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::store_f32;
using quarn::store_u32;

// Runs script functions on hand-built node chains and checks three things each time: the node
// handed back, the result word and the result type. The fixture gives the actor a data record with
// a cursor, and each test builds its list through the game's own list calls, whose heap and pool
// requests land in the doubles. A returned node_at(n) shows how many operands were consumed, so
// null lists and missing cursors are checked for it too. Numbers a function does not handle are
// expected to stop with code 39.
constexpr std::uint32_t data = 0x80301000u, cursor = 0x80302000u, transform = 0x80303000u;
constexpr std::uint32_t waypoints = 0x80350000u;
constexpr std::uint32_t none = 0xFFFFFFFFu;

// A waypoint's address serves both as its key in a list and as the place where its three floats
// are stored. Waypoints are 0x20 bytes apart, so waypoint(2) is 0x80350040.
std::uint32_t waypoint(std::uint32_t i) { return waypoints + 0x20 * i; }

class ListFunctions : public FunctionCallTest {
protected:
    // The function under test reaches the cursor from the actor node: the data address at +4, then
    // the cursor at data + 0x18. Tests put 0 in that last word to take the cursor away.
    ListFunctions() {
        store_u32(rdram, actor, 2);
        store_u32(rdram, actor + 4, data);
        store_u32(rdram, actor + 0x24, transform);
        store_u32(rdram, data + 0x18, cursor);
        store_u32(rdram, data + 0x20, 0x80304000u); // draw record: area node first
        store_u32(rdram, 0x80304000u, 0x80305000u);
    }
    std::uint32_t new_list() { return call(func_800460E0).v0_u32(); }
    void add(std::uint32_t list, std::uint32_t key, std::uint32_t v = 0) {
        call(func_800461D8, {.a0 = list, .a1 = key, .a2 = v});
    }
    // A link runs one way, from a to b; the reverse direction needs its own call. The weight is
    // the fifth argument, so it goes on the stack after the four register arguments.
    void link(std::uint32_t list, std::uint32_t a, std::uint32_t b, std::uint32_t flags, std::uint32_t weight) {
        call(func_800462E0, {.a0 = list, .a1 = a, .a2 = b, .a3 = flags, .stack = {weight}});
    }
    void place(std::uint32_t i, float x, float y, float z) {
        store_f32(rdram, waypoint(i), x);
        store_f32(rdram, waypoint(i) + 4, y);
        store_f32(rdram, waypoint(i) + 8, z);
    }
    // The cast keeps all 32 bits, so list addresses and waypoint keys with the top bit set pass
    // through an integer node unchanged.
    static Node op(std::uint32_t w) { return integer(static_cast<std::int32_t>(w)); }

    // The heap area ends where the pool area starts. The doubles throw when either area is used
    // up, so an oversized test fails instead of running from one area into the other.
    list_doubles::ListDoubles doubles{rdram, 0x80400000u, 0x80500000u, 0x80500000u, 0x80580000u};
    FakeFunction position{0x80061F28u, [](std::uint8_t* r, CpuContext* c) {
                              quarn::copy_within_rdram(r, quarn::gpr_u32(c, reg::a1), quarn::gpr_u32(c, reg::a0), 12);
                          }};
    // Returns the first word of the record it is given. With the fixture's draw record that is
    // 0x80305000, the value the line-of-sight test must later receive in a2.
    FakeFunction area_of{0x80036720u, [](std::uint8_t* r, CpuContext* c) {
                             quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0)));
                         }};
    // The numbers are x distances, not waypoint indexes: the fake cuts the direction's x to an
    // integer and looks it up here. With the actor at the origin and waypoint(0) at x = 1,
    // blocking {1, 2} blocks waypoint(0) and waypoint(1). Directions must have a non-negative x
    // for the cast to be defined.
    std::set<std::uint32_t> blocked; // waypoints whose direction the line-of-sight test blocks
    FakeFunction sight{0x800A9BDCu, [this](std::uint8_t* r, CpuContext* c) {
                           const float x = quarn::load_f32(r, quarn::gpr_u32(c, reg::a1));
                           quarn::set_gpr_u32(c, reg::v0, blocked.count(static_cast<std::uint32_t>(x)) ? 1 : 0);
                       }};
};

TEST_F(ListFunctions, LinkFlagsAreReadAndChanged) {
    const std::uint32_t list = new_list();
    add(list, 0xA);
    add(list, 0xB);
    link(list, 0xA, 0xB, 0x11, 1);
    EXPECT_EQ(run(func_8004EFC4, {calling(86), op(list), op(0xA), op(0xB), end()}), node_at(4));
    EXPECT_EQ(word(value), 0x11u);
    EXPECT_EQ(result_type(), 43u);
    // The link goes only from 0xA to 0xB, so the reverse pair reads as flags 0. That differs from
    // the null list below, which gives -1 with the plain integer type 6 instead of 43.
    run(func_8004EFC4, {calling(86), op(list), op(0xB), op(0xA), end()});
    EXPECT_EQ(word(value), 0u);
    run(func_8004EFC4, {calling(86), op(0), op(0xA), op(0xB), end()});
    EXPECT_EQ(result_int(), -1);
    EXPECT_EQ(result_type(), 6u);

    EXPECT_EQ(run(func_8004EFC4, {calling(87), op(list), op(0xA), op(0xB), op(0x100), op(0), end()}), node_at(6));
    EXPECT_EQ(result_int(), 0);
    // Reading the flags back shows that the new bits joined the old ones: 0x11 | 0x100 = 0x111.
    run(func_8004EFC4, {calling(86), op(list), op(0xA), op(0xB), end()});
    EXPECT_EQ(word(value), 0x111u);
    // A null list: -1, and still every operand evaluated.
    EXPECT_EQ(run(func_8004EFC4, {calling(87), op(0), op(0xA), op(0xB), op(1), op(0), end()}), node_at(6));
    EXPECT_EQ(result_int(), -1);
    // Another number stops the game only with a list.
    EXPECT_EQ(run(func_8004EFC4, {calling(88), op(0), op(0xA), op(0xB), end()}), node_at(4));
    EXPECT_EQ(harness::expect_stop([&] {
                  run(func_8004EFC4, {calling(88), op(list), op(0xA), op(0xB), end()});
              }).code,
              39u);
}

TEST_F(ListFunctions, PathsAndToursGoToTheTargetsCursor) {
    FakeFunction attach(0x80034D70u);
    FakeFunction reset(0x80034D28u);
    FakeFunction mask(0x800C354Cu);
    // The actor's mask is 1 and the links below all carry flag 1, so the mask rules out none of
    // them.
    mask.returns(1);
    const std::uint32_t list = new_list();
    for (std::uint32_t k = 1; k <= 5; ++k) add(list, k);
    // The links form a one-way chain 1, 2, 3, 4, 5. A path from 1 to 3 therefore holds three
    // items, counting both ends, while 3 to 1 has no path.
    for (std::uint32_t k = 1; k < 5; ++k) link(list, k, k + 1, 1, 1);

    EXPECT_EQ(run(func_8004F13C, {calling(72), op(list), op(1), op(3), end()}), node_at(4));
    EXPECT_EQ(result_int(), 3);
    ASSERT_EQ(attach.call_count(), 1u);
    EXPECT_EQ(u32(attach.calls()[0].a0), cursor);
    EXPECT_EQ(attach.calls()[0].a2, 0u);
    // The mask is asked for with the actor's data address, not with the actor node.
    EXPECT_EQ(u32(mask.calls()[0].a0), data);

    // No path: the cursor is reset and the result is 0.
    EXPECT_EQ(run(func_8004F13C, {calling(72), op(list), op(3), op(1), end()}), node_at(4));
    EXPECT_EQ(result_int(), 0);
    ASSERT_EQ(reset.call_count(), 1u);
    EXPECT_EQ(u32(reset.calls()[0].a0), cursor);

    struct Tour {
        std::int32_t n;
        std::uint32_t wrap;
        std::int32_t count;
    };
    // All three tours cover the five items, and only 74 attaches its list with a2 set to 1. Number
    // 75 takes no start key, so it ends one node earlier than the other two.
    for (const Tour& t : {Tour{73, 0, 5}, Tour{74, 1, 5}, Tour{75, 0, 5}}) {
        SCOPED_TRACE(t.n);
        if (t.n == 75) {
            EXPECT_EQ(run(func_8004F13C, {calling(t.n), op(list), end()}), node_at(2));
        } else {
            EXPECT_EQ(run(func_8004F13C, {calling(t.n), op(list), op(1), end()}), node_at(3));
        }
        EXPECT_EQ(result_int(), t.count);
        EXPECT_EQ(attach.calls().back().a2, t.wrap);
    }
    // No list, or no cursor: 0 and the cursor left alone.
    const std::size_t attached = attach.call_count(), resets = reset.call_count();
    run(func_8004F13C, {calling(73), op(0), op(1), end()});
    EXPECT_EQ(result_int(), 0);
    store_u32(rdram, data + 0x18, 0);
    run(func_8004F13C, {calling(72), op(list), op(1), op(3), end()});
    EXPECT_EQ(result_int(), 0);
    EXPECT_EQ(attach.call_count(), attached);
    EXPECT_EQ(reset.call_count(), resets);
    // The cursor is still null at this point and the number still stops the game, so the stop does
    // not depend on having a cursor.
    EXPECT_EQ(harness::expect_stop([&] { run(func_8004F13C, {calling(76), op(list), end()}); }).code, 39u);
}

TEST_F(ListFunctions, CursorOperationsPassTheirOperandAndResult) {
    // One row per number: the routine it must call, whether it takes an operand, the a1 that
    // routine must receive, the value it returns and the expected result type.
    struct Case {
        std::int32_t n;
        std::uint32_t callee;
        bool operand;
        std::uint32_t passed, result, type;
    };
    // Numbers 80 and 81 share a routine, but 81 negates its operand: 3 arrives as 0xFFFFFFFD. The
    // results are arbitrary values that must come back unchanged, with type 10 for 82, 43 for 83
    // and 6 for the rest.
    const std::vector<Case> cases = {
        {76, 0x80034DD8u, false, 0, 2, 6},      {77, 0x80034E38u, true, 5, 2, 6},
        {78, 0x80034E1Cu, false, 0, 0, 6},      {79, 0x80034DF8u, false, 0, 4, 6},
        {80, 0x80034F10u, true, 3, 1, 6},       {81, 0x80034F10u, true, 0xFFFFFFFDu, 1, 6},
        {82, 0x80034FB0u, true, 1, 0xBEEF, 10}, {83, 0x80035070u, true, 1, 0x30, 43},
        {84, 0x80034EC0u, true, 0xBEEF, 3, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // The fake lives for one pass of the loop, so its call count starts from zero for each
        // row, even for the two rows with the same address.
        FakeFunction callee(c.callee);
        callee.returns(c.result);
        const std::uint32_t next = c.operand ? run(func_8004F394, {calling(c.n), op(c.n == 81 ? 3 : c.passed), end()})
                                             : run(func_8004F394, {calling(c.n), end()});
        EXPECT_EQ(next, node_at(c.operand ? 2 : 1));
        ASSERT_EQ(callee.call_count(), 1u);
        EXPECT_EQ(u32(callee.calls()[0].a0), cursor);
        if (c.operand) {
            EXPECT_EQ(u32(callee.calls()[0].a1), c.passed);
        }
        EXPECT_EQ(word(value), c.result);
        EXPECT_EQ(result_type(), c.type);
    }
    // 85: to the item with the key; a key not in the list gives -1 and the cursor stays.
    FakeFunction find(0x80034EC0u);
    // This fake returns the index it was given. A result of 2 thus shows that the index found was
    // passed on to the move and that the move's return value became the result.
    FakeFunction set(0x80034E38u,
                     [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a1)); });
    find.returns(2);
    run(func_8004F394, {calling(85), op(0xBEEF), end()});
    EXPECT_EQ(result_int(), 2);
    EXPECT_EQ(set.call_count(), 1u);
    find.returns(none);
    run(func_8004F394, {calling(85), op(0xDEAD), end()});
    EXPECT_EQ(result_int(), -1);
    EXPECT_EQ(set.call_count(), 1u);
}

// Without a cursor the function hands back the node after its operand and leaves the result.
TEST_F(ListFunctions, NoCursorReturnsTheNodeAfterTheOperand) {
    store_u32(rdram, data + 0x18, 0);
    // A planted value shows that the result word was not written at all, which a check against 0
    // could not tell from a stored 0.
    store_u32(rdram, value, 0x1234);
    EXPECT_EQ(run(func_8004F394, {calling(77), op(1), end()}), node_at(2));
    EXPECT_EQ(run(func_8004F394, {calling(76), end()}), node_at(1));
    EXPECT_EQ(word(value), 0x1234u);
    store_u32(rdram, actor, 5); // not an actor at all
    EXPECT_EQ(run(func_8004F394, {calling(82), op(1), end()}), node_at(2));
    EXPECT_EQ(word(value), 0x1234u);
}

TEST_F(ListFunctions, NearestWaypoint) {
    // Waypoints at x = 1..4 from the actor at the origin; values 1, 3, 3, 7.
    const std::uint32_t list = new_list();
    const std::uint32_t values[] = {1, 3, 3, 7};
    for (std::uint32_t i = 0; i < 4; ++i) {
        place(i, static_cast<float>(i + 1), 0, 0);
        // The item values act as bit masks for number 69 further down; number 68 chooses by
        // distance and sight alone.
        add(list, waypoint(i), values[i]);
    }
    struct Case {
        const char* what;
        std::uint32_t list, flag;
        std::set<std::uint32_t> blocked;
        std::uint32_t chosen;
    };
    const std::vector<Case> cases = {
        {"nearest", list, 0, {}, waypoint(0)},
        {"walls do not count without the flag", list, 0, {1, 2}, waypoint(0)},
        {"the nearest in sight", list, 1, {1, 2}, waypoint(2)},
        {"all blocked", list, 1, {1, 2, 3, 4}, 0},
        {"no list", 0, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        blocked = c.blocked;
        EXPECT_EQ(run(func_8004F5EC, {calling(68), op(c.list), op(c.flag), end()}), node_at(3));
        EXPECT_EQ(word(value), c.chosen);
        EXPECT_EQ(result_type(), 10u);
    }
    // 69: every bit of the mask, and not the excluded keys.
    blocked.clear();
    // Mask 3 needs both bits, so value 1 at waypoint(0) fails. waypoint(1) fits but is excluded,
    // and waypoint(2) is nearer than waypoint(3), whose 7 also holds both bits.
    EXPECT_EQ(run(func_8004F5EC, {calling(69), op(list), op(0), op(3), op(waypoint(1)), op(0), end()}), node_at(6));
    EXPECT_EQ(word(value), waypoint(2));
    // Only the value 7 contains bit 4, so the farthest waypoint wins. The two zero operands
    // exclude none of the waypoints.
    run(func_8004F5EC, {calling(69), op(list), op(0), op(4), op(0), op(0), end()});
    EXPECT_EQ(word(value), waypoint(3));
    // The line-of-sight test runs from the actor through the area node.
    blocked = {1};
    // The flag is 5 rather than 1 to show that its value reaches the line-of-sight test unchanged
    // in a3.
    run(func_8004F5EC, {calling(68), op(list), op(5), end()});
    EXPECT_EQ(u32(sight.calls().back().a2), 0x80305000u);
    EXPECT_EQ(sight.calls().back().a3, 5u);
}

TEST_F(ListFunctions, CheapestLinkAndItemValue) {
    const std::uint32_t list = new_list();
    for (std::uint32_t k = 1; k <= 4; ++k) add(list, k, 0x10 * k);
    link(list, 1, 2, 0x2, 5);
    link(list, 1, 3, 0x1, 4);
    // Items 3 and 4 tie at weight 4 with the same flags. The expected answer 3 fixes the tie rule:
    // the link added first is kept.
    link(list, 1, 4, 0x1, 4);
    struct Case {
        std::uint32_t list, key, mask, chosen;
    };
    // One shared bit is enough here, unlike the mask of 69: mask 3 accepts the flag 1 link to item
    // 3, which is cheaper than the flag 2 link. Mask 2 leaves only the link of weight 5. An item
    // with no links, an unknown key and a null list all give 0.
    for (const Case& c : {Case{list, 1, 1, 3}, Case{list, 1, 3, 3}, Case{list, 1, 2, 2}, Case{list, 1, 4, 0},
                          Case{list, 2, 1, 0}, Case{list, 9, 1, 0}, Case{0, 1, 1, 0}}) {
        SCOPED_TRACE(c.mask * 100 + c.key);
        EXPECT_EQ(run(func_8004F918, {calling(71), op(c.list), op(c.key), op(c.mask), end()}), node_at(4));
        EXPECT_EQ(word(value), c.chosen);
        EXPECT_EQ(result_type(), 10u);
    }
    EXPECT_EQ(harness::expect_stop([&] { run(func_8004F918, {calling(70), op(list), op(1), end()}); }).code, 39u);

    // The mask field is unused in these rows. Item 3 was added with 0x10 * 3 = 0x30; a missing key
    // or a null list gives 0 with the same result type.
    for (const Case& c : {Case{list, 3, 0, 0x30}, Case{list, 9, 0, 0}, Case{0, 3, 0, 0}}) {
        EXPECT_EQ(run(func_8004FA78, {calling(0), op(c.list), op(c.key), end()}), node_at(3));
        EXPECT_EQ(word(value), c.chosen);
        EXPECT_EQ(result_type(), 43u);
    }
}

TEST_F(ListFunctions, WaypointPosition) {
    place(0, 1, 2, 3);
    EXPECT_EQ(run(func_80052C24, {calling(0), op(waypoint(0)), end()}), node_at(2));
    EXPECT_EQ(quarn::load_f32(rdram, value), 1.0f);
    EXPECT_EQ(quarn::load_f32(rdram, value + 8), 3.0f);
    EXPECT_EQ(result_type(), 21u);
    run(func_80052C24, {calling(0), op(0), end()});
    EXPECT_EQ(quarn::load_f32(rdram, value), 0.0f);
    EXPECT_EQ(quarn::load_f32(rdram, value + 4), 0.0f);
    // The count is still 1 after two runs, so a null waypoint gives a zero vector without asking
    // for a position.
    EXPECT_EQ(position.call_count(), 1u);
}

} // namespace
