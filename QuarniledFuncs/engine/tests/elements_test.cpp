/*
 * Checks how actors' element banks, hit and containment searches and sound answers are worked out,
 * by building small records in emulated memory, calling the game functions on them and reading
 * back v0 and memory. Elements builds an actor whose state record holds a bank, and catches each
 * merged list in a fake at 0x8008C3F4. Queries builds on it by putting such actors into zone nodes
 * with actor lists and neighbours, so that collectors can walk them. SoundQueries needs no banks
 * and makes its own velocity and zone records. Functions below the one under test are faked case
 * by case, and the recorded calls show which candidates reached them.
 */
#include "actor_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

using namespace quarniled::globals;

namespace {

using actor_test::ActorTest;

// Elements are told apart by address alone: element(3) is 0x80710300. The tests compare these
// addresses and store no contents behind them.
constexpr std::uint32_t element(std::uint32_t i) { return 0x80710000u + 0x100 * i; }

// Actors with element banks in their state records (the data services' real accessors).
class Elements : public ActorTest {
protected:
    // Offsets into the state record, indexed by bank. They follow no single order: bank 1 has its
    // table at 0x08 and its list at 0x2C, while bank 3 has them at 0x0C and 0x28. Take them from
    // here rather than computing them from the bank number.
    static constexpr std::uint32_t table_at[4] = {0x00, 0x08, 0x04, 0x0C}, list_at[4] = {0x20, 0x2C, 0x24, 0x28},
                                   states_at[4] = {0x30, 0x38, 0x34, 0x3C};
    Elements() {
        fake({0x8008C3F4u, 0x80085424u});
        // Element k of a part's element record: +0x04, +0x00, +0x08, +0x0C.
        behaviours[0x80085424u] = [](std::uint8_t* r, CpuContext* c) {
            // The bound on k is tested before the offset is looked up, so a number of 4 or more
            // gives 0 without reading past the four offsets.
            const std::uint32_t k = quarn::gpr_u32(c, reg::a0), record = quarn::gpr_u32(c, reg::a1);
            const std::uint32_t offsets[4] = {4, 0, 8, 12};
            quarn::set_gpr_u32(c, reg::v0, k < 4 ? quarn::load_u32(r, record + offsets[k]) : 0);
        };
        // Clearing first means merged holds just the latest call, and a call with a count of 0
        // leaves it empty instead of keeping the list of an earlier merge.
        behaviours[0x8008C3F4u] = [this](std::uint8_t* r, CpuContext* c) {
            merged.clear();
            const std::uint32_t list = quarn::gpr_u32(c, reg::a1), count = quarn::gpr_u32(c, reg::a2);
            for (std::uint32_t i = 0; i < count; ++i) merged.push_back(quarn::load_u32(r, list + 4 * i));
        };
    }
    // An actor whose bank holds `count` elements, with a default list and two-bit states.
    Actor banked(std::uint32_t bank, std::uint32_t count, std::vector<std::uint32_t> defaults, std::uint32_t states = 0,
                 std::uint32_t after_list = 0xFFFF) {
        // The chain built here is actor data + 0x14 to the state record, then from the bank's
        // offsets to a table (array, count) and a default list (indexes, count). The states word
        // sits directly in the state record.
        const Actor a = make_actor();
        const std::uint32_t sr = alloc(104);
        set(a.data + 0x14, sr);
        // The array has room for 16 elements, which is also as many two-bit states as one word
        // holds, so count must not exceed 16.
        const std::uint32_t table = alloc(12), array = alloc(4 * 16);
        for (std::uint32_t i = 0; i < count; ++i) set(array + 4 * i, element(i));
        set(table, array);
        set(table + 4, count);
        set(sr + table_at[bank], table);
        // Seventeen halfwords leave room for 16 default indexes and the one written after them.
        const std::uint32_t list = alloc(8), indexes = alloc(2 * 17);
        for (std::size_t i = 0; i < defaults.size(); ++i)
            quarn::store_u16(rdram, indexes + 2 * static_cast<std::uint32_t>(i),
                             static_cast<std::uint16_t>(defaults[i]));
        // The halfword just past the counted indexes is chosen by the caller, so a test can put a
        // valid index there and see whether a walk runs beyond the count.
        quarn::store_u16(rdram, indexes + 2 * static_cast<std::uint32_t>(defaults.size()),
                         static_cast<std::uint16_t>(after_list));
        set(list, indexes);
        set(list + 4, static_cast<std::uint32_t>(defaults.size()));
        set(sr + list_at[bank], list);
        set(sr + states_at[bank], states);
        return a;
    }
    // Runs the real merge and returns what the fake at 0x8008C3F4 caught. If the merge did not
    // reach that fake, the list of the previous call would come back, so a test expecting an empty
    // list should check the call count too.
    std::vector<std::uint32_t> merge(std::uint32_t bank, std::uint32_t n) {
        call(func_8002F190, {.a0 = bank, .a1 = n, .a2 = 0x80720000u});
        return merged;
    }
    // Two bits per element, lowest element first: state(3, 1) is 0x40 and state(1, 2) is 0x08,
    // together 0x48. Combining with | works only if each element is given once, and i may not pass
    // 15.
    static std::uint32_t state(std::uint32_t i, std::uint32_t s) { return s << (2 * i); }
    std::vector<std::uint32_t> merged;
};

TEST_F(Elements, ActiveElementsFollowTheDefaultListAndTheStates) {
    using E = std::vector<std::uint32_t>;
    struct Case {
        std::uint32_t count;
        E defaults;
        std::uint32_t states;
        E active;
    };
    // State 0 follows the default list, 1 forces an element on, and 2 and 3 both force it off. The
    // active elements are expected in index order, whichever rule made them active.
    const Case cases[] = {
        {4, {1, 3}, 0, {element(1), element(3)}},                       // all default
        {4, {1}, state(3, 1) | state(1, 2), {element(3)}},              // state 1 overrides
        {4, {1, 3}, state(0, 1), {element(0), element(1), element(3)}}, // on plus listed
        {4, {1, 3}, state(3, 3) | state(0, 2), {element(1)}},           // off beats listed
        {4, {}, state(2, 1), {element(2)}},                             // no default indexes
    };
    for (const Case& k : cases) {
        // A new actor for each case keeps the states and lists of one case out of the next.
        const Actor a = banked(2, k.count, k.defaults, k.states);
        EXPECT_EQ(merge(2, a.node), k.active) << k.states;
    }
}

TEST_F(Elements, TheWalkStopsAtTheListsCountAndAMergeAtTen) {
    // The halfword after the list's last index is 2: it is not read as a listed index.
    const Actor a = banked(0, 4, {1}, state(0, 1), 2);
    // Element 0 is on through its state and element 1 through the list. Reading one index too far
    // would add element 2, whose own state is 0.
    EXPECT_EQ(merge(0, a.node), (std::vector<std::uint32_t>{element(0), element(1)}));
    std::uint32_t all_on = 0;
    for (std::uint32_t i = 0; i < 16; ++i) all_on |= state(i, 1);
    // All 16 elements are on (states 0x55555555), yet ten come back, ending with element 9: the
    // merge keeps the lowest indexes and drops the rest.
    const Actor full = banked(1, 16, {}, all_on);
    const auto list = merge(1, full.node);
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.back(), element(9));
}

// The actor comes straight from make_actor, without the state record that banked stores at data +
// 0x14. Each function must cope with that and give its own neutral answer.
TEST_F(Elements, AnActorWithoutStateRecordHasNoElements) {
    const Actor a = make_actor();
    EXPECT_TRUE(merge(2, a.node).empty());
    // An empty list alone could also mean that the merge returned early; the count shows that it
    // still passed its empty list on.
    EXPECT_EQ(fakes.at(0x8008C3F4u)->call_count(), 1u);
    // The answer without a state record is 3, not 0: as a state, 0 would mean following the
    // default list, while 3 means off. Note the argument order, too: this function takes the bank
    // first, func_8002D8B0 the node first.
    EXPECT_EQ(call(func_8002F488, {.a0 = 2, .a1 = a.node, .a2 = 1}).v0_u32(), 3u);
    EXPECT_EQ(call(func_8002D8B0, {.a0 = a.node, .a1 = 2, .a2 = 1}).v0_u32(), 0u);
    EXPECT_EQ(call(func_8002F4F0, {.a0 = 2, .a1 = a.node}).v0_u32(), 0u);
    EXPECT_EQ(call(func_8002DC74, {.a0 = 2, .a1 = a.node}).v0_u32(), 0u);
}

TEST_F(Elements, LookupsOfOneElement) {
    const Actor a = banked(0, 4, {1, 3}, state(2, 2));
    // State 2 (off) at element 2 only; the others follow the list.
    EXPECT_EQ(call(func_8002D8B0, {.a0 = a.node, .a1 = 0, .a2 = 1}).v0_u32(), element(1));
    // Element 0 has state 0 and is not in the list, so it is inactive by default; element 2 below
    // is inactive because its state says so.
    EXPECT_EQ(call(func_8002D8B0, {.a0 = a.node, .a1 = 0, .a2 = 0}).v0_u32(), 0u);
    EXPECT_EQ(call(func_8002D8B0, {.a0 = a.node, .a1 = 0, .a2 = 2}).v0_u32(), 0u);
    // Mode 0 with number 1 looks up index 0 (off here), number 2 index 1 with the actor's transform.
    const std::uint32_t t = alloc(4);
    EXPECT_EQ(call(func_8002E6AC, {.a0 = a.node, .a1 = 0, .a2 = 0, .a3 = 1, .stack = {t}}).v0_u32(), 0u);
    EXPECT_EQ(call(func_8002E6AC, {.a0 = a.node, .a1 = 0, .a2 = 0, .a3 = 2, .stack = {t}}).v0_u32(), element(1));
    EXPECT_EQ(w(t), w(a.node + 0x24));
}

TEST_F(Elements, APartWithoutElementBitsResolvesToItsReplacementNeverBeyondTheArray) {
    const Actor a = make_actor();
    // Part entries are 20 bytes, so part 1 starts at parts + 20, with its node in the first word
    // and the replacement node in the second. Entry 0 is left alone.
    const std::uint32_t parts = alloc(20 * 2);
    set(a.record + 0x90, parts);
    set(a.record + 0x94, 2);
    // The two elements land at + 4 and + 8 of the element record, which the fake at 0x80085424
    // reads as numbers 0 and 2. Different elements per node therefore show both which node and
    // which number was used.
    const auto part_node = [&](std::uint32_t kind, std::uint32_t e0, std::uint32_t e2) {
        const std::uint32_t n = make_node(kind), data = alloc(8), record = alloc(16);
        set(n + 4, data);
        set(data + 4, record);
        set(record + 4, e0);
        set(record + 8, e2);
        return n;
    };
    const std::uint32_t plain = part_node(0x01, element(1), element(2)),
                        carrier = part_node(0x08, element(5), element(6));
    set(parts + 20, plain);
    set(parts + 24, carrier);
    const std::uint32_t t = alloc(4);
    // Mode 1 looks up a part. Part 1's own node is of kind 1, so element 2 is taken from the
    // replacement, giving element(6) instead of element(2), and the transform handed back is the
    // replacement's as well.
    EXPECT_EQ(call(func_8002E6AC, {.a0 = a.node, .a1 = 2, .a2 = 1, .a3 = 1, .stack = {t}}).v0_u32(), element(6));
    EXPECT_EQ(w(t), w(carrier + 0x24));
    set(parts + 24, 0);
    EXPECT_EQ(call(func_8002E6AC, {.a0 = a.node, .a1 = 2, .a2 = 1, .a3 = 1, .stack = {t}}).v0_u32(), 0u);
    // The part count is 2, so index 2 is the first one outside the array and must give 0 without
    // an entry being read.
    EXPECT_EQ(call(func_8002E6AC, {.a0 = a.node, .a1 = 2, .a2 = 1, .a3 = 2, .stack = {t}}).v0_u32(),
              0u); // past the count
    // The part collectors take the replacement when the part node is not of kind 8.
    fake({0x8002DF48u, 0x8002EEC0u});
    const std::uint32_t kind8 = part_node(8, element(7), element(8));
    set(parts + 24, kind8);
    const std::uint32_t count = alloc(4);
    call(func_8002E1E0, {.a0 = a.node, .a1 = 1, .a2 = alloc(8), .a3 = 0, .stack = {2, count}});
    // This collector passes on element 2 of the replacement, and the one below element 0, hence
    // element(8) here and element(7) there.
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8002DF48u).back().a1), element(8));
    call(func_8002EDB0, {.a0 = a.node, .a1 = 1, .a2 = alloc(8), .a3 = 2, .stack = {count}});
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8002EEC0u).back().a1), element(7));
    set(parts + 24, 0);
    call(func_8002EDB0, {.a0 = a.node, .a1 = 1, .a2 = alloc(8), .a3 = 2, .stack = {count}});
    // With the replacement gone there is nothing to search with, so the second collector returns
    // without another call and the count stays at 1.
    EXPECT_EQ(calls(0x8002EEC0u).size(), 1u);
}

TEST_F(Elements, DefaultListsFollowTheCurrentState) {
    const Actor a = banked(0, 4, {});
    const std::uint32_t sr = w(a.data + 0x14);
    // State records are 32 bytes, so the current state pointer at states + 64 means index 64 / 32
    // = 2. Each bank's list is then entry 2 of its pointer array, at lists + 8.
    const std::uint32_t model = alloc(0x20), states = alloc(32 * 3);
    set(a.record + 0x14, model);
    set(model + 0x10, states);
    set(a.record + 4, states + 64); // state 2
    for (const std::uint32_t bank : {0u, 2u, 3u}) {
        const std::uint32_t table = alloc(4), lists = alloc(12);
        set(table, lists);
        set(lists + 8, 0x80730000u + bank);
        set(sr + 0x10 + 4 * (bank == 0 ? 0 : bank == 2 ? 1 : 3), table);
    }
    set(sr + 0x2C, 0x1234); // bank 1 has no table: its list is cleared
    // The call must replace all four list pointers, including the one banked stored for bank 0 and
    // the stale 0x1234 of bank 1; a list left from an earlier state would switch on the wrong
    // elements.
    call(func_8002DCA0, {.a0 = a.node});
    EXPECT_EQ(w(sr + 0x20), 0x80730000u);
    EXPECT_EQ(w(sr + 0x24), 0x80730002u);
    EXPECT_EQ(w(sr + 0x28), 0x80730003u);
    EXPECT_EQ(w(sr + 0x2C), 0u);
}

TEST_F(Elements, TheMaterialSearchTakesTheFirstThatPassesTheMask) {
    fake({0x8008C034u, 0x8008C020u, 0x8008A540u, 0x8008A758u, 0x8008A770u, 0x8009E18Cu});
    fakes.at(0x8008C034u)->returns(2);
    behaviours[0x8008C020u] = [](std::uint8_t*, CpuContext* c) {
        quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a1) == 0 ? 5 : 7);
    };
    fakes.at(0x8008A540u)->returns(0x111);
    fakes.at(0x8008A758u)->returns(2);
    behaviours[0x8008A770u] = [](std::uint8_t*, CpuContext* c) {
        quarn::set_gpr_u32(c, reg::v0, 0x200 + quarn::gpr_u32(c, reg::a2));
    };
    // Only 0x201 passes the mask, and 0x8008A770 gives it for an a2 of 1. The other values on
    // offer, 0x111 and 0x200, have to be turned down before the search gets there.
    behaviours[0x8009E18Cu] = [](std::uint8_t*, CpuContext* c) {
        quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a0) == 0x201 ? 1 : 0);
    };
    EXPECT_EQ(call(func_8002D9EC, {.a0 = 0x80740000u, .a1 = 4}).v0_u32(), 0x201u);
}

// ---- hit and containment queries ----

class Queries : public Elements {
protected:
    Queries() {
        // The material search is faked here as well, so a test decides by its return value whether
        // an element's materials pass.
        fake({0x8006CC90u, 0x80036720u, 0x8002D9ECu, 0x8009E18Cu});
        fakes.at(0x8006CC90u)->returns(1);
        behaviours[0x80036720u] = [](std::uint8_t* r, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0)));
        };
    }
    // An actor in the zone node `zone`, collidable unless told otherwise, with element 0 of bank 2 on.
    Actor member(std::uint32_t zone, bool collidable = true) {
        const Actor a = banked(2, 1, {0});
        // Bit 0x04 of this byte is what makes an actor collidable. The whole byte is written, so
        // any other flags in it are lost.
        set_b(a.base + 0x25, collidable ? 0x04 : 0);
        set(a.data + 0x20, alloc(8));
        set(w(a.data + 0x20), zone);
        return a;
    }
    // A zone node whose record lists the actors and names neighbour zones (the hit array).
    std::uint32_t zone_node() {
        const std::uint32_t n = make_node(1), record = alloc(0x40);
        set(n + 4, record);
        return n;
    }
    // The first word of the zone's record is the head of its actor list. The collectors' results
    // are expected in the order given here.
    void list(std::uint32_t zone, std::initializer_list<std::uint32_t> nodes) { set(w(zone + 4), link_list(nodes)); }
    // Stores an array pointer at offset and its length in the next word. The array has room for
    // four zones.
    void neighbours(std::uint32_t zone, std::uint32_t offset, std::initializer_list<std::uint32_t> zones) {
        const std::uint32_t array = alloc(16);
        std::uint32_t i = 0;
        for (const std::uint32_t z : zones) set(array + 4 * i++, z);
        set(w(zone + 4) + offset, array);
        set(w(zone + 4) + offset + 4, i);
    }
};

TEST_F(Queries, ANonCollidableTargetIsNeverHit) {
    const std::uint32_t z = zone_node();
    const Actor target = member(z, false);
    EXPECT_EQ(call(func_8002E310, {.a0 = 0x80750000u, .a1 = alloc(88), .a2 = target.node, .a3 = 0}).v0_u32(), 0u);
    // The flag is tested before any element, so the intersection fake is not even called.
    EXPECT_TRUE(calls(0x8006CC90u).empty());
    set_b(target.base + 0x25, 0x04);
    EXPECT_EQ(call(func_8002E310, {.a0 = 0x80750000u, .a1 = alloc(88), .a2 = target.node, .a3 = 0}).v0_u32(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8006CC90u)[0].a2), element(0));
    // With a mask, an element whose materials all fail is not tested at all.
    fakes.at(0x8002D9ECu)->returns(0);
    EXPECT_EQ(call(func_8002E310, {.a0 = 0x80750000u, .a1 = alloc(88), .a2 = target.node, .a3 = 2}).v0_u32(), 0u);
    // The count is still 1 from the call before: the mask turned the element away ahead of the
    // intersection test.
    EXPECT_EQ(calls(0x8006CC90u).size(), 1u);
}

TEST_F(Queries, CapacityTwoStopsBeforeTheNeighbours) {
    fake({0x8002E310u});
    fakes.at(0x8002E310u)->returns(1);
    const std::uint32_t own = zone_node(), next = zone_node();
    const Actor self = member(own), a = member(own), skipped = member(own, false), b2 = member(own), c = member(own),
                far = member(next);
    // Self is collidable like the others, so its absence from the results comes from being the
    // searching actor, not from the flag.
    list(own, {self.node, a.node, skipped.node, b2.node, c.node});
    list(next, {far.node});
    neighbours(own, 0x28, {next});
    const std::uint32_t results = alloc(16), count = alloc(4);
    call(func_8002DF48, {.a0 = self.node, .a1 = 0x80750000u, .a2 = alloc(88), .a3 = results, .stack = {0, 2, count}});
    EXPECT_EQ(w(count), 2u);
    EXPECT_EQ(w(results), a.node);
    EXPECT_EQ(w(results + 4), b2.node);
    // Two hit tests for two results: self and the non-collidable actor are skipped before the
    // test, and c is not tested once the capacity is reached.
    EXPECT_EQ(calls(0x8002E310u).size(), 2u);
    // With room left the neighbours' actors are collected too.
    set(count, 0);
    call(func_8002DF48, {.a0 = self.node, .a1 = 0x80750000u, .a2 = alloc(88), .a3 = results, .stack = {0, 4, count}});
    EXPECT_EQ(w(count), 4u);
    // The own zone gives a, b2 and c first, so the neighbour's actor takes the fourth and last
    // word of the results.
    EXPECT_EQ(w(results + 12), far.node);
}

TEST_F(Queries, TheHitCollectorSkipsExcludedPairs) {
    fake({0x8002E310u});
    fakes.at(0x8002E310u)->returns(1);
    const std::uint32_t own = zone_node();
    const Actor self = member(own), flagged = member(own), plain = member(own);
    set(self.base + 0x20, 0x08);
    // The exclusion needs this bit on the target together with the one on the searching actor:
    // plain is searched by the same self and is still collected.
    set_b(w(flagged.data + 0x14) + 0x42, 0x40);
    list(own, {self.node, flagged.node, plain.node});
    const std::uint32_t results = alloc(16), count = alloc(4);
    call(func_8002DF48, {.a0 = self.node, .a1 = 0x80750000u, .a2 = alloc(88), .a3 = results, .stack = {0, 4, count}});
    EXPECT_EQ(w(count), 1u);
    EXPECT_EQ(w(results), plain.node);
}

TEST_F(Queries, ContainmentCountsComeBackInTheCallersHalfword) {
    fake({0x80085B84u, 0x800855E8u, 0x8006C928u});
    fakes.at(0x8006C928u)->returns(1);
    const std::uint32_t own = zone_node();
    const Actor self = banked(0, 1, {0}), inside = member(own), outside = member(own, false);
    // Self has its element in bank 0, so it is not built by member; its collidable flag and zone
    // are set by hand.
    set_b(self.base + 0x25, 0x04);
    set(self.data + 0x20, alloc(8));
    set(w(self.data + 0x20), own);
    // Both targets are in the same zone and the containment fake accepts whatever it is given, so
    // outside is dropped for its missing collidable flag, not for its position.
    list(own, {self.node, inside.node, outside.node});
    const std::uint32_t results = alloc(16), capacity = alloc(4);
    // The halfword is the capacity going in and the number found coming out, so it has to be
    // stored again before each call.
    quarn::store_u16(rdram, capacity, 3);
    call(func_8002F094, {.a0 = self.node, .a1 = 0, .a2 = 1, .a3 = results, .stack = {capacity}});
    EXPECT_EQ(quarn::load_u16(rdram, capacity), 1);
    EXPECT_EQ(w(results), inside.node);
    // No element at that number: the count is 0.
    quarn::store_u16(rdram, capacity, 3);
    call(func_8002F094, {.a0 = self.node, .a1 = 0, .a2 = 5, .a3 = results, .stack = {capacity}});
    EXPECT_EQ(quarn::load_u16(rdram, capacity), 0);
}

// ---- sound queries ----

class SoundQueries : public ActorTest {
protected:
    // The three floats are reached through two pointers, data + 8 to the holder and the holder's
    // first word to the record. An actor straight from make_actor lacks this chain, which the
    // tests use as the case without velocity.
    Actor moving(float vx, float vy, float vz) {
        const Actor a = make_actor();
        const std::uint32_t holder = alloc(12), d = alloc(0x160);
        set(a.data + 8, holder);
        set(holder, d);
        quarn::store_f32(rdram, d + 0x3C, vx);
        quarn::store_f32(rdram, d + 0x40, vy);
        quarn::store_f32(rdram, d + 0x44, vz);
        return a;
    }
};

TEST_F(SoundQueries, SpeedIsClampedAndPositionsAreFixedPoint) {
    struct Case {
        float vx, vy, vz;
        std::uint32_t speed;
    };
    // Speed is 16.16 fixed point shifted right by 7, or 512 per unit. The vector (0, 3, 4) has
    // length 5, giving 327680 >> 7 = 2560. A speed of 300 is held at 102400, which is 200 units,
    // and rest gives 51, just under 0.1 units, rather than 0.
    for (const Case k : {Case{0, 0, 0, 51}, Case{300.0f, 0, 0, 102400}, Case{0, 3.0f, 4.0f, (5u << 16) >> 7}}) {
        const Actor a = moving(k.vx, k.vy, k.vz);
        const std::uint32_t out = alloc(12);
        call(func_80029A24, {.a0 = a.node, .a2 = out, .a3 = out + 4, .stack = {out + 8}});
        EXPECT_EQ(w(out), k.speed) << k.vx << " " << k.vy;
        EXPECT_EQ(w(out + 4), 0x10000u);
        EXPECT_EQ(w(out + 8), 0x10000u);
    }
    const Actor still = make_actor();
    const std::uint32_t out = alloc(4);
    set(out, 99);
    call(func_80029A24, {.a0 = still.node, .a2 = out});
    // Without a velocity record the answer is 0, not the lower limit of 51, and it is written over
    // the 99 stored before.
    EXPECT_EQ(w(out), 0u);
    quarn::store_f32(rdram, w(still.node + 0x24) + 4, -1.5f);
    // Positions and velocities are plain 16.16: -1.5 * 65536 = -98304 here, and -2.25 * 65536 =
    // -147456 below. Both keep their sign, unlike the speed.
    EXPECT_EQ(call(func_80029830, {.a0 = still.node}).v0_s32(), -98304);
    const Actor fast = moving(0, -2.25f, 0);
    EXPECT_EQ(call(func_8002994C, {.a0 = fast.node}).v0_s32(), -147456);
    EXPECT_EQ(call(func_800298E4, {.a0 = still.node}).v0_u32(), 0u);
}

TEST_F(SoundQueries, AnUnlistedZoneIsAudible) {
    const Actor player = make_actor(), other = make_actor();
    const std::uint32_t entry = alloc(20);
    set(entry + 4, player.node);
    set(player_record, entry);
    const std::uint32_t own = alloc(8), data = alloc(0x40), heard = alloc(8), silent = alloc(8), unlisted = alloc(8);
    set(own + 4, data);
    // The player's zone lists pairs of a zone and a word saying whether it is heard, with the pair
    // count at + 0x3C. Zones are matched by address, so the blocks for them can stay bare.
    const std::uint32_t list = alloc(16);
    set(list, heard);
    set(list + 4, 1);
    set(list + 8, silent);
    set(list + 12, 0);
    set(data + 0x38, list);
    set(data + 0x3C, 2);
    for (const Actor& a : {player, other}) set(a.data + 0x20, alloc(8));
    set(w(player.data + 0x20), own);
    struct Case {
        std::uint32_t zone, audible;
    };
    // Only a zone listed with 0 is silent. The player's own zone is not in the list and is audible
    // all the same.
    for (const Case k : {Case{own, 1}, Case{heard, 1}, Case{silent, 0}, Case{unlisted, 1}}) {
        set(w(other.data + 0x20), k.zone);
        EXPECT_EQ(call(func_80029C58, {.a0 = other.node}).v0_u32(), k.audible) << std::hex << k.zone;
    }
    EXPECT_EQ(call(func_80029C58, {.a0 = player.node}).v0_u32(), 1u);
}

TEST_F(SoundQueries, TheSetUpBuildsThreeGroups) {
    fake({0x800ADFB4u, 0x800AE1ECu, 0x800AE324u});
    std::uint32_t tables = 0x80760000u;
    // The fakes hold references to locals of this test, so they may run only while its body does.
    // Table numbers count up from 0x80760000, which lets the checks tell which table a group was
    // given.
    behaviours[0x800ADFB4u] = [&](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, tables++); };
    std::vector<std::vector<std::uint32_t>> queries;
    behaviours[0x800AE1ECu] = [&](std::uint8_t* r, CpuContext* c) {
        std::vector<std::uint32_t> q;
        // The ten words are copied during the call, so the checks do not depend on the record
        // staying unchanged afterwards.
        for (std::uint32_t i = 0; i < 10; ++i) q.push_back(quarn::load_u32(r, quarn::gpr_u32(c, reg::a0) + 4 * i));
        queries.push_back(q);
        quarn::set_gpr_u32(c, reg::v0, 0x80770000u + static_cast<std::uint32_t>(queries.size()));
    };
    set(0x800EA2F8u, 5);
    call(func_80029DC8);
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_EQ(queries[0][7], 0x80029A24u);
    EXPECT_EQ(queries[1][9], 0x80029DC0u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x800AE1ECu)[1].a1), 0x80760001u);
    // The second group gets the second table, while the third goes back to the first one: the
    // groups do not each have a table of their own.
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x800AE1ECu)[2].a1), 0x80760000u);
    EXPECT_EQ(w(0x800EFE64u), 0x80770001u);
    EXPECT_EQ(w(0x800F5C4Cu), 0x80770002u);
    EXPECT_EQ(w(0x800F6488u), 0x80770003u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x800AE324u)[0].a1), 0x800348E0u);
    // The set-up also clears this word, which was set to 5 beforehand so that the change can be
    // seen.
    EXPECT_EQ(w(0x800EA2F8u), 0u);
    // The silent answers.
    const std::uint32_t out = alloc(4);
    // 0x10000 is 1.0 in 16.16, the same position answer the actors above give, returned in v0 and
    // through the stack pointer alike.
    EXPECT_EQ(call(func_80029D54, {.stack = {out}}).v0_u32(), 0x10000u);
    EXPECT_EQ(w(out), 0x10000u);
    EXPECT_EQ(call(func_80029DB8).v0_u32(), 0u);
}

} // namespace
