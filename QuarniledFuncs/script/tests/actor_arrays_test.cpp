/*
 * Exercises the routines that append to, search, remove from, filter, refill and sort an actor
 * array held in emulated memory. The array is a count byte, a capacity byte at +1 and one word per
 * entry from +4. The tests write it with the fixture's helper, pass its address in a0, and read
 * back as many entries as the count says. Plain numbers serve as entries where a routine only
 * moves words; the filters need real record chains, and the sort needs a key node whose value
 * depends on the actor.
 */
#include "game_functions.h"
#include "harness/game_doubles.h"
#include "harness/rdram_fixture.h"
#include "harness/script_nodes.h"

#include <bit>
#include <vector>

namespace {

using harness::FakeFunction;
using harness::OperandValue;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u32;
using quarn::store_u8;

constexpr std::uint32_t array_full = 14, bad_index = 16;

class ActorArrays : public harness::RdramTest {
protected:
    static constexpr std::uint32_t array = 0x80300000u, actors = 0x80310000u, records = 0x80320000u;

    ActorArrays() { store_u8(rdram, 0x800C7230u, 7); }

    // Actor i: a node whose ActorData's state record has key `keys[i]` and whose script's model
    // is `models[i]` (0: no script).
    static std::uint32_t actor(std::uint32_t i) { return actors + 0x10 * i; }
    // The filters follow these links from the node: +4 to the data record, then its first word to
    // the key at +0x14, or its +0x0C through two more pointers to the model. Records lie 0x100
    // apart, so forty actors end at 0x80322800, below the script nodes at 0x80330000.
    void make_actor(std::uint32_t i, std::uint32_t key, std::uint32_t model) {
        const std::uint32_t data = records + 0x100 * i, state = data + 0x20, script = data + 0x40, mind = data + 0x50;
        store_u32(rdram, actor(i) + 4, data);
        store_u32(rdram, data, state);
        store_u32(rdram, state + 0x14, key);
        store_u32(rdram, data + 0x0C, model == 0 ? 0 : script);
        store_u32(rdram, script, mind);
        store_u32(rdram, mind, model);
    }
    // Words past the new count keep their old contents, so a refill with fewer entries hides the
    // earlier ones without erasing them. The capacity is written as given and is not checked
    // against the entries.
    void fill(std::vector<std::uint32_t> entries, std::uint8_t capacity = 8) {
        store_u8(rdram, array, static_cast<std::uint8_t>(entries.size()));
        store_u8(rdram, array + 1, capacity);
        for (std::size_t i = 0; i < entries.size(); ++i) store_u32(rdram, array + 4 + 4 * i, entries[i]);
    }
    std::vector<std::uint32_t> contents() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < load_u8(rdram, array); ++i) out.push_back(load_u32(rdram, array + 4 + 4 * i));
        return out;
    }

    harness::EngineStops stops;
};

TEST_F(ActorArrays, AppendUntilFull) {
    fill({}, 2);
    call(func_80061340, {.a0 = array, .a1 = 11});
    call(func_80061340, {.a0 = array, .a1 = 12});
    const auto stop = harness::expect_stop([&] { call(func_80061340, {.a0 = array, .a1 = 13}); });
    EXPECT_EQ(stop.code, array_full);
    EXPECT_EQ(contents(), (std::vector<std::uint32_t>{11, 12}));
    // Entry 2 would lie at 4 + 4 * 2 = 12, so a zero there shows that the refused append wrote
    // nothing past the capacity.
    EXPECT_EQ(load_u32(rdram, array + 12), 0u);
}

// The read takes only the low byte of its index, so 0x101 reads entry 1, which is 6. Index 255
// stands for the last entry. An empty array or an index equal to the count reads as 0 and does not
// stop the engine.
TEST_F(ActorArrays, MembershipAndRead) {
    fill({});
    EXPECT_EQ(call(func_8006138C, {.a0 = array, .a1 = 0}).v0, 0u);
    EXPECT_EQ(call(func_800617B8, {.a0 = array, .a1 = 255}).v0, 0u);
    fill({5});
    EXPECT_EQ(call(func_800617B8, {.a0 = array, .a1 = 255}).v0, 5u);
    fill({5, 6, 7});
    EXPECT_EQ(call(func_8006138C, {.a0 = array, .a1 = 7}).v0, 1u);
    EXPECT_EQ(call(func_8006138C, {.a0 = array, .a1 = 8}).v0, 0u);
    EXPECT_EQ(call(func_800617B8, {.a0 = array, .a1 = 0x101}).v0, 6u);
    EXPECT_EQ(call(func_800617B8, {.a0 = array, .a1 = 3}).v0, 0u);
}

// Unlike a read, a removal with an index past the end stops the engine, and it does so before the
// array changes. Index 255 removes the last entry, but on an empty array it is a bad index too.
TEST_F(ActorArrays, RemovalKeepsOrderAndRejectsABadIndex) {
    fill({5, 6, 7});
    call(func_800613EC, {.a0 = array, .a1 = 255});
    EXPECT_EQ(contents(), (std::vector<std::uint32_t>{5, 6}));
    fill({5, 6, 7});
    call(func_800613EC, {.a0 = array, .a1 = 0});
    EXPECT_EQ(contents(), (std::vector<std::uint32_t>{6, 7}));
    fill({5, 6, 7});
    EXPECT_EQ(harness::expect_stop([&] { call(func_800613EC, {.a0 = array, .a1 = 3}); }).code, bad_index);
    EXPECT_EQ(contents(), (std::vector<std::uint32_t>{5, 6, 7}));
    fill({});
    EXPECT_EQ(harness::expect_stop([&] { call(func_800613EC, {.a0 = array, .a1 = 255}); }).code, bad_index);
}

// Each filter rewrites the array in place and returns the new count, so the second works on what
// the first left: four actors, three with key 3, then two with model 0x900.
TEST_F(ActorArrays, Filters) {
    make_actor(0, 3, 0x900);
    make_actor(1, 4, 0);
    make_actor(2, 3, 0x901);
    make_actor(3, 3, 0x900);
    fill({actor(0), actor(1), actor(2), actor(3)});
    EXPECT_EQ(call(func_800614A0, {.a0 = array, .a1 = 3}).v0, 3u);
    EXPECT_EQ(contents(), (std::vector<std::uint32_t>{actor(0), actor(2), actor(3)}));
    EXPECT_EQ(call(func_80061580, {.a0 = array, .a1 = 0x900}).v0, 2u);
    EXPECT_EQ(contents(), (std::vector<std::uint32_t>{actor(0), actor(3)}));
    EXPECT_EQ(call(func_800614A0, {.a0 = array, .a1 = 99}).v0, 0u);
    EXPECT_TRUE(contents().empty());
}

// The actor behind the zero has the wanted model and is still dropped, because the zero ends the
// walk and the count becomes 1.
TEST_F(ActorArrays, ModelFilterStopsAtAZeroEntry) {
    make_actor(0, 3, 0x900);
    make_actor(1, 3, 0x900);
    fill({actor(0), 0, actor(1)});
    EXPECT_EQ(call(func_80061580, {.a0 = array, .a1 = 0x900}).v0, 1u);
    EXPECT_EQ(contents(), (std::vector<std::uint32_t>{actor(0)}));
}

// The capacity byte allows more entries than the game's 30-word gathering list held.
TEST_F(ActorArrays, FiltersAndSortHandleArraysAboveThirty) {
    std::vector<std::uint32_t> all;
    for (std::uint32_t i = 0; i < 40; ++i) {
        make_actor(i, 3, 0x900);
        all.push_back(actor(i));
    }
    fill(all, 40);
    const harness::RdramSnapshot before(rdram);
    EXPECT_EQ(call(func_800614A0, {.a0 = array, .a1 = 3}).v0, 40u);
    EXPECT_EQ(call(func_80061580, {.a0 = array, .a1 = 0x900}).v0, 40u);
    EXPECT_EQ(contents(), all);
    // All forty entries pass both filters, so the array ends as it began, and the only bytes that
    // may differ are in the 0x400 below the stack pointer.
    EXPECT_TRUE(before.diff_outside({{harness::test_stack_pointer - 0x400, 0x400}}).empty());

    harness::ScriptNodes nodes(rdram, 0x80330000u);
    const std::uint32_t key = nodes.integer(0);
    nodes.end();
    for (std::uint32_t i = 0; i < 40; ++i)
        nodes.set_value_for(key, actor(i), OperandValue::integer(static_cast<int>(i)));
    harness::FakeEvaluator evaluator(nodes);
    // With a2 zero the largest key comes first, so actor 39 leads and actor 0 ends the array.
    call(func_80061810, {.a0 = array, .a1 = 40, .a2 = 0, .a3 = key});
    ASSERT_EQ(contents().size(), 40u);
    EXPECT_EQ(contents().front(), actor(39));
    EXPECT_EQ(contents().back(), actor(0));
}

TEST_F(ActorArrays, SearchRefillsBoundTheSearchByTheCapacity) {
    constexpr std::uint32_t table = 0x800F6184u;
    std::uint32_t seen_n = 0, sixth = 0;
    const auto search = [&](bool with_sixth) {
        return [&, with_sixth](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t sp = quarn::gpr_u32(c, reg::sp);
            // The fifth and sixth arguments lie on the stack at sp + 0x10 and sp + 0x14. The fifth
            // is the address of a halfword that carries the limit in and the number found out.
            const std::uint32_t n_address = load_u32(r, sp + 0x10);
            EXPECT_EQ(quarn::gpr_u32(c, reg::a3), table);
            seen_n = quarn::load_u16(r, n_address);
            if (with_sixth) sixth = load_u32(r, sp + 0x14);
            store_u32(r, table, 21);
            store_u32(r, table + 4, 22);
            quarn::store_u16(r, n_address, 2);
        };
    };
    FakeFunction first(0x8002F094u, search(false)), second(0x8002DE80u, search(true));
    fill({1, 2, 3}, 5);
    // The two small arguments are cut to their low bytes, 0x1FF to 0xFF and 0x102 to 2. The limit
    // passed on is the capacity 5, not the count 3.
    call(func_80061678, {.a0 = array, .a1 = 0x80340000u, .a2 = 0x1FF, .a3 = 0x102});
    EXPECT_EQ(seen_n, 5u);
    EXPECT_EQ(first.calls()[0].a1, 0xFFu);
    EXPECT_EQ(first.calls()[0].a2, 2u);
    EXPECT_EQ(contents(), (std::vector<std::uint32_t>{21, 22}));
    fill({1}, 4);
    call(func_80061714, {.a0 = array, .a1 = 0x80340000u, .stack = {0x12345}});
    EXPECT_EQ(seen_n, 4u);
    // The sixth argument keeps its low 16 bits, so 0x12345 arrives as 0x2345.
    EXPECT_EQ(sixth, 0x2345u);
    EXPECT_EQ(contents(), (std::vector<std::uint32_t>{21, 22}));
}

TEST_F(ActorArrays, SortByKey) {
    harness::ScriptNodes nodes(rdram, 0x80330000u);
    const std::uint32_t key = nodes.operand(OperandValue::real(0), 1, 2);
    nodes.end();
    const std::vector<std::uint32_t> entries = {actor(0), actor(1), actor(2)};
    nodes.set_value_for(key, actor(0), OperandValue::real(5));
    nodes.set_value_for(key, actor(1), OperandValue::integer(9)); // an integer key sorts as its float
    nodes.set_value_for(key, actor(2), OperandValue::real(7));
    store_f32(rdram, 0x800CBEC0u, -1e30f);
    store_f32(rdram, 0x800CBEC4u, 1e30f);
    harness::FakeEvaluator evaluator(nodes);

    fill(entries);
    // The keys are 5, 9 and 7; the two largest stay, in falling order. The return value lies two
    // 8-byte nodes past the start of the key.
    EXPECT_EQ(call(func_80061810, {.a0 = array, .a1 = 2, .a2 = 0, .a3 = key}).v0_u32(), key + 16);
    EXPECT_EQ(contents(), (std::vector<std::uint32_t>{actor(1), actor(2)}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(evaluator.evaluations()[i].first, entries[i]);

    fill(entries);
    // A nonzero a2 sorts the smallest key first, so a limit of 1 leaves the actor with key 5.
    call(func_80061810, {.a0 = array, .a1 = 1, .a2 = 0xFF, .a3 = key});
    EXPECT_EQ(contents(), (std::vector<std::uint32_t>{actor(0)}));

    fill(entries);
    call(func_80061810, {.a0 = array, .a1 = 5, .a2 = 1, .a3 = key});
    EXPECT_EQ(contents(), (std::vector<std::uint32_t>{actor(0), actor(2), actor(1)}));

    fill({});
    // With no entry to evaluate the key for, the returned node is the key itself, not the one
    // after it.
    EXPECT_EQ(call(func_80061810, {.a0 = array, .a1 = 2, .a2 = 0, .a3 = key}).v0_u32(), key);
}

} // namespace
