/*
 * Drives the behaviour-record and slot-dispatch routines at their game addresses over hand-built
 * blocks, then checks memory, return values and recorded calls. The first group works mainly on
 * 240-byte records passed to the creation, rate, tick, flag and copy routines. The second group
 * fills the slot table with faked handlers, so the shared call order shows which slots ran and
 * from which handler column. Its last two tests drop a fake before calling that address, so the
 * routine itself runs there over faked callees. Error codes are read back from the fixture's
 * reporter, which throws for fatal ones.
 */
#include "actor_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quarniled::globals;

namespace {

using actor_test::ActorTest;

// Halfword counter that creation steps and copies into the new record at 0xEC.
constexpr std::uint32_t creation_number = 0x800C6F70u;

class BehaviourRecords : public ActorTest {
protected:
    BehaviourRecords() { fake({0x80085598u}); }
    // Creation takes no arguments here. Its block comes from the fixture's engine allocator, so
    // the size lands in engine_sizes and the returned address is in bump-allocated memory.
    std::uint32_t create() { return call(func_8002F8D4).v0_u32(); }
};

// The clock must be set before creation, because the record takes its start time at 0xB4 from it.
// Blocks arrive zeroed, so each non-zero default checked here was written by the creation routine.
TEST_F(BehaviourRecords, CreationFillsTheDefaults) {
    set(game_clock, 12345);
    const std::uint32_t r = create();
    EXPECT_EQ(engine_sizes, (std::vector<std::uint32_t>{240}));
    EXPECT_EQ(a0s(0x80085598u), (std::vector<std::uint32_t>{r + 0x18}));
    EXPECT_EQ(quarn::load_u16(rdram, r + 0xC0), 0xFFFF);
    EXPECT_EQ(quarn::load_u16(rdram, r + 0xCC), 0xFFFF);
    EXPECT_EQ(w(r + 0xD0), 0xFFFFFFFFu);
    EXPECT_EQ(w(r + 0xD4), 0xFFFFFFFFu);
    EXPECT_EQ(w(r + 0xB4), 12345u);
    EXPECT_EQ(quarn::load_f32(rdram, r + 0xC4), 1.0f);
    EXPECT_EQ(quarn::load_f32(rdram, r + 0xC8), 1.0f);
    EXPECT_EQ(b(r + 0xEA), 1u);
    EXPECT_EQ(b(r + 0xEB), 255u);
    EXPECT_EQ(b(r + 0xEE), 255u);
    // This routine reports the record size, which has to agree with the 240 bytes creation asked
    // for.
    EXPECT_EQ(call(func_8002FEA4).v0_u32(), 240u);
}

// Starting the counter at 0 makes the first record number 1. Seventeen creations are needed to see
// the wrap: index 15 holds 16, and index 16 holds 1 again, so 0 is not handed out.
TEST_F(BehaviourRecords, CreationNumbersRunOneToSixteenThenWrap) {
    quarn::store_u16(rdram, creation_number, 0);
    std::vector<std::uint32_t> numbers;
    for (int i = 0; i < 17; ++i) numbers.push_back(quarn::load_u16(rdram, create() + 0xEC));
    EXPECT_EQ(numbers.front(), 1u);
    EXPECT_EQ(numbers[15], 16u);
    EXPECT_EQ(numbers[16], 1u);
}

// Steps are counted as elapsed milliseconds times rate over 1000, so storing a new rate alone
// would make the step jump. At 40 steps a second, 8000 ms give step 320; the routine halves the
// elapsed time to 4000 by moving the start to 5000, and 4000 * 80 / 1000 is 320 again.
TEST_F(BehaviourRecords, ARateChangeKeepsTheStepIndex) {
    const std::uint32_t r = alloc(240);
    const std::uint32_t start = 1000, now = 9000;
    set(r + 0xB4, start);
    set_b(r + 0xCE, 40);
    set(game_clock, now);
    // Reads start and rate from game memory at each call, so the same expression serves before and
    // after the change.
    const auto step = [&] { return (now - w(r + 0xB4)) * b(r + 0xCE) / 1000; };
    const std::uint32_t before = step();
    call(func_8002FFA8, {.a0 = r, .a1 = 80});
    EXPECT_EQ(w(r + 0xB4), now - (now - start) / 2);
    EXPECT_EQ(b(r + 0xCE), 80u);
    EXPECT_EQ(step(), before);
}

// The byte at 0x1D of the definition is the base rate, 10, and a1 is a percentage of it. 15
// percent gives 1 after truncation, which is below two, so nothing may change; 200 percent gives
// 20.
TEST_F(BehaviourRecords, APercentageBelowTwoStepsLeavesTheRecordWhileASetRateOfOneIsStored) {
    const std::uint32_t r = alloc(240), def = alloc(32);
    set(r + 4, def);
    set_b(def + 0x1D, 10);
    set(r + 0xB4, 500);
    set_b(r + 0xCE, 40);
    set(game_clock, 9000);
    // Covers the whole record, so a moved start time would be caught as well as a changed rate.
    harness::RdramSnapshot snapshot(rdram, {{r, 240}});
    call(func_80030000, {.a0 = r, .a1 = 15});
    EXPECT_TRUE(snapshot.diff().empty()) << harness::describe(snapshot.diff());
    call(func_80030000, {.a0 = r, .a1 = 200}); // 20 steps a second
    EXPECT_EQ(b(r + 0xCE), 20u);
    // The direct setter accepts 1, so the lower limit belongs to the percentage routine alone.
    call(func_8002FFA8, {.a0 = r, .a1 = 1});
    EXPECT_EQ(b(r + 0xCE), 1u);
}

TEST_F(BehaviourRecords, PeriodThreeRunsOnTheFirstTickThenEveryThird) {
    const Actor a = make_actor();
    // Takes the place of the fixture's allocator with a fake that also overwrites a0 to a3. The
    // behaviour must set v0 itself, since creation uses the returned address as its record.
    fake({0x8002F578u});
    behaviours[0x8002F578u] = [this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, alloc(240)); };
    // A created record replaces the zeroed one from make_actor because the tick needs the creation
    // defaults, such as 255 at 0xEB.
    const std::uint32_t r = create();
    set(a.data, r);
    set_b(r + 0xEA, 3); // as the behaviour builder stores it
    std::vector<std::uint32_t> runs;
    for (int tick = 0; tick < 7; ++tick) {
        // The tick advances the record and the query then reads it, so the pair has to be called
        // in this order, once for each frame.
        call(func_800300CC, {.a0 = a.node});
        runs.push_back(call(func_80030110, {.a0 = a.node}).v0_u32());
    }
    EXPECT_EQ(runs, (std::vector<std::uint32_t>{1, 0, 0, 1, 0, 0, 1}));
    // No node or no record: the script runs.
    EXPECT_EQ(call(func_80030110, {.a0 = 0}).v0_u32(), 1u);
}

// Flag 3 is bit 1 << 3, so the byte at 0xE9 becomes 0x08. The query returns the masked bit, not 1,
// and copies the vector stored with the flag to a2. Clearing passes no vector, and the last query
// passes no output address.
TEST_F(BehaviourRecords, FlagBitsAndTheirVector) {
    const std::uint32_t r = alloc(240), v = alloc(12), out = alloc(12);
    quarn::store_f32(rdram, v, 2.5f);
    call(func_8003016C, {.a0 = r, .a1 = 3, .a2 = 1, .a3 = v});
    EXPECT_EQ(b(r + 0xE9), 0x08u);
    EXPECT_EQ(call(func_80030138, {.a0 = r, .a1 = 3, .a2 = out}).v0_u32(), 0x08u);
    EXPECT_EQ(quarn::load_f32(rdram, out), 2.5f);
    call(func_8003016C, {.a0 = r, .a1 = 3, .a2 = 0});
    EXPECT_EQ(call(func_80030138, {.a0 = r, .a1 = 3}).v0_u32(), 0u);
}

// Both arguments are ActorData blocks, and the records are reached through their first words. The
// copy must leave the destination's own pointers at 0x90, 0x98, 0x9C and 0xB0 and the halfword at
// 0x82, or two actors would end up sharing the same arrays.
TEST_F(BehaviourRecords, CopyKeepsTheDestinationsArrays) {
    const std::uint32_t dest = alloc(44), src = alloc(44), rd = alloc(240), rs = alloc(240);
    set(dest, rd);
    set(src, rs);
    // Each source word holds its own offset plus 0x1000, so a copied word shows where it came
    // from: 0x94 must read 0x1094. The 0xAA00 markers below cannot be mistaken for source data.
    for (std::uint32_t i = 0; i < 240; i += 4) set(rs + i, 0x1000 + i);
    for (const std::uint32_t o : {0x90u, 0x98u, 0x9Cu, 0xB0u}) set(rd + o, 0xAA00 + o);
    quarn::store_u16(rdram, rd + 0x82, 7);
    call(func_8002FEF8, {.a0 = dest, .a1 = src});
    for (const std::uint32_t o : {0x90u, 0x98u, 0x9Cu, 0xB0u}) EXPECT_EQ(w(rd + o), 0xAA00 + o);
    EXPECT_EQ(quarn::load_u16(rdram, rd + 0x82), 7);
    EXPECT_EQ(w(rd + 0x94), 0x1094u);
    EXPECT_EQ(w(rd + 0xB4), 0x10B4u);
}

// A null ActorData stops with code 14, and one whose record word is zero stops with 15. The codes
// stay readable after the throw because the reporter records the call.
TEST_F(BehaviourRecords, SlotRoutinesStopOnAMissingActorOrRecord) {
    const std::uint32_t empty = alloc(44);
    EXPECT_TRUE(stops([&] { call(func_8002FAAC, {.a0 = 0, .a1 = 1}); }));
    EXPECT_TRUE(stops([&] { call(func_8002F9BC, {.a0 = empty}); }));
    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{14, 15}));
}

// ---- slot dispatch and scene passes ----

class SlotPasses : public ActorTest {
protected:
    // Handlers of slots 0..10: distinct game functions standing in for the table's routines.
    static constexpr std::uint32_t handlers[11] = {0x80030460u, 0x800305ACu, 0x8003035Cu, 0x80030658u,
                                                   0x8003089Cu, 0x80030B84u, 0x80030278u, 0x80030324u,
                                                   0x80030428u, 0x8002FDBCu, 0x8002F9BCu};
    // Entries are 24 bytes apart, with the mode handler in the first word and the second handler
    // in the next. Slot i gets handlers[i] and handlers[i + 1], so slot 10 wraps round to
    // handlers[0] as its second handler.
    SlotPasses() {
        for (std::uint32_t i = 0; i < 11; ++i) {
            set(slot_table + 24 * i, handlers[i]);
            set(slot_table + 24 * i + 4, handlers[(i + 1) % 11]);
        }
        fake({0x80030460u, 0x800305ACu, 0x8003035Cu, 0x80030658u, 0x8003089Cu, 0x80030B84u, 0x80030278u, 0x80030324u,
              0x80030428u, 0x8002FDBCu, 0x8002F9BCu, 0x800AA664u, 0x800AA6F4u, 0x800AA5B4u, 0x80032C48u});
        set(0x800E5CC0u, alloc(88));
    }
};

// A slot counts as set when its word in the ActorData, at 4 * slot, is non-zero. Words 0 and 1
// come from make_actor and 0x10 is filled here, giving slots 0, 1 and 4. The second dispatch uses
// the other column, so it runs handlers 1, 2 and 5.
TEST_F(SlotPasses, OnlyTheSetSlotsRunInSlotOrder) {
    const Actor a = make_actor();
    set(a.data + 0x10, alloc(384));
    call(func_8002A0B8, {.a0 = a.data, .a1 = 1});
    EXPECT_EQ(order, (std::vector<std::uint32_t>{handlers[0], handlers[1], handlers[4]}));
    for (const std::uint32_t h : {handlers[0], handlers[1], handlers[4]}) {
        EXPECT_EQ(static_cast<std::uint32_t>(calls(h).back().a0), a.data);
        EXPECT_EQ(static_cast<std::uint32_t>(calls(h).back().a1), 1u);
    }
    EXPECT_EQ(b(a.base + 0x25) & 0x08, 0x08u); // mode 1 marks the actor initialised
    order.clear();
    call(func_8002A1E8, {.a0 = a.data, .a1 = 2});
    EXPECT_EQ(order, (std::vector<std::uint32_t>{handlers[1], handlers[2], handlers[5]}));
}

TEST_F(SlotPasses, AnIncompleteActorStopsAndAnInvalidOneWarns) {
    const std::uint32_t bare = alloc(44);
    EXPECT_TRUE(stops([&] { call(func_8002A0B8, {.a0 = bare, .a1 = 1}); }));
    const Actor a = make_actor();
    set(a.base, 0xFFFFFFFFu);
    // Not wrapped in stops, so a throw would fail the test. The reporter throws only when the code
    // is below the limit passed in a0, and 71 is recorded without that.
    call(func_8002A0B8, {.a0 = a.data, .a1 = 2});
    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{12, 71}));
}

TEST_F(SlotPasses, TheSceneModeChoosesTheHandlersByActivityKind) {
    struct Case {
        std::uint32_t mode, kind;
        bool latch;
        bool second;          // the second handlers run (else the mode handlers)
        std::uint32_t passed; // the mode they get
    };
    // Several rows differ from a neighbour in one input: mode 1 with kind 5 takes the second
    // handlers only when latched. Mode 3 with kind 4 is the one row whose handlers get a mode
    // other than the one asked for, 2.
    const Case cases[] = {
        {2, 6, false, false, 2}, {1, 6, false, true, 1},  {1, 5, true, true, 1},   {1, 5, false, false, 1},
        {3, 4, false, false, 2}, {3, 3, false, false, 3}, {4, 2, false, false, 4}, {4, 3, true, true, 4},
        {4, 3, false, false, 4}, {5, 5, true, true, 5},   {4, 4, false, true, 4},  {5, 9, false, true, 5},
    };
    for (const Case& k : cases) {
        const Actor a = make_actor();
        set(a.record + 0x14, alloc(0x28));
        set(w(a.record + 0x14) + 0x24, 0x1234);
        set(a.base + 0x10, k.kind);
        set_b(a.base + 0x25, k.latch ? 1 : 0);
        order.clear();
        call(func_8002ADB8, {.a0 = k.mode, .a1 = a.node});
        // Slot 0's mode handler runs only with the mode handlers, slot 1's second handler only
        // with the second handlers.
        const std::uint32_t expected = k.second ? handlers[2] : handlers[0];
        // handlers[1] could not tell the two cases apart: it is slot 0's second handler and slot
        // 1's mode handler, and make_actor fills both slots.
        const std::uint32_t other = k.second ? handlers[0] : handlers[2];
        ASSERT_EQ(std::count(order.begin(), order.end(), expected), 1) << k.mode << " " << k.kind;
        EXPECT_EQ(static_cast<std::uint32_t>(calls(expected).back().a1), k.passed) << k.mode << " " << k.kind;
        EXPECT_EQ(std::count(order.begin(), order.end(), other), 0) << k.mode << " " << k.kind;
        if (k.mode == 1 || k.mode == 3) {
            EXPECT_EQ(w(a.node + 0x34), 0x1234u);
        }
    }
}

// Bit 0x001 or bit 0x100 is enough for a node whose data word is zero; type 0x004 has neither and
// stops with code 10.
TEST_F(SlotPasses, ANodeWithoutDataPassesOnlyWithItsTypeBits) {
    for (const std::uint32_t type : {0x001u, 0x100u, 0x101u}) {
        const std::uint32_t n = make_node(type);
        EXPECT_FALSE(stops([&] { call(func_8002ADB8, {.a0 = 1, .a1 = n}); })) << type;
    }
    const std::uint32_t n = make_node(0x004);
    EXPECT_TRUE(stops([&] { call(func_8002ADB8, {.a0 = 1, .a1 = n}); }));
    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{10}));
    // An actor in a pass of mode 6 stops with 11.
    const Actor a = make_actor();
    EXPECT_TRUE(stops([&] { call(func_8002ADB8, {.a0 = 6, .a1 = a.node}); }));
    EXPECT_EQ(codes().back(), 11u);
}

// The faked callees do not move the stack pointer, so both nodes receive the same 88 bytes. The
// root is visited before its child. Offset 0x54 is the last word of the block, which shows that
// the copy is complete.
TEST_F(SlotPasses, ThePassRecursesAndCopiesTheStackTopIntoEachWorldTransform) {
    const std::uint32_t root = make_node(1), child = make_node(1);
    adopt(root, child);
    const std::uint32_t top = w(0x800E5CC0u);
    for (std::uint32_t i = 0; i < 88; i += 4) set(top + i, 0x5000 + i);
    call(func_8002ADB8, {.a0 = 2, .a1 = root});
    EXPECT_EQ(a0s(0x800AA664u), (std::vector<std::uint32_t>{root, child}));
    EXPECT_EQ(w(w(child + 0x24) + 8), 0x5008u);
    EXPECT_EQ(w(w(root + 0x24) + 0x54), 0x5054u);
}

TEST_F(SlotPasses, TheMotionRecordGetsFourBlocksAndTheFirstIsFilled) {
    // Erasing these two fakes lets the build and release routines run themselves.
    fakes.erase(0x8003089Cu);
    fakes.erase(0x80030B84u);
    fake({0x8002F6A4u, 0x8002F570u});
    set(0x800CAAA0u, 0x11);
    set(0x800CAAA4u, 0x22);
    const Actor a = make_actor();
    call(func_8003089C, {.a0 = a.data});
    const std::uint32_t m = w(a.data + 0x10);
    // make_actor allocates without the engine allocator, so only the routine's own requests are
    // listed: 384 bytes for the record, then 124 for each of four blocks.
    EXPECT_EQ(engine_sizes, (std::vector<std::uint32_t>{384, 124, 124, 124, 124}));
    const std::uint32_t b0 = w(m);
    EXPECT_EQ(quarn::load_f32(rdram, b0 + 0x18), 6.0f);
    EXPECT_EQ(quarn::load_f32(rdram, b0 + 0x44), 3.14f);
    EXPECT_EQ(quarn::load_f32(rdram, b0 + 0x5C), 1.5f);
    EXPECT_EQ(w(b0 + 0x60), 0x11u);
    EXPECT_EQ(b(b0 + 0x78), 255u);
    EXPECT_EQ(w(w(m + 4) + 0x18), 0u);
    // Building again while the word at 0x10 is still filled stops with 13 instead of replacing the
    // record and losing its blocks.
    EXPECT_TRUE(stops([&] { call(func_8003089C, {.a0 = a.data}); }));
    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{13}));
    call(func_80030B84, {.a0 = a.data});
    // The blocks go first and the record that holds their addresses last. The word at 0x10 is then
    // cleared, so the slot counts as empty again.
    EXPECT_EQ(a0s(0x8002F6A4u), (std::vector<std::uint32_t>{w(m), w(m + 4), w(m + 8), w(m + 12), m}));
    EXPECT_EQ(w(a.data + 0x10), 0u);
}

TEST_F(SlotPasses, ScriptRecordModes) {
    fakes.erase(0x80030460u);
    fake({0x80043D54u, 0x80043CD0u, 0x80043D04u, 0x80043B00u});
    const Actor a = make_actor();
    const std::uint32_t script = alloc(12), storage = alloc(20);
    set(a.data + 0x0C, script);
    set(script, storage);
    call(func_80030460, {.a0 = a.data, .a1 = 0});
    call(func_80030460, {.a0 = a.data, .a1 = 1});
    call(func_80030460, {.a0 = a.data, .a1 = 3});
    call(func_80030460, {.a0 = a.data, .a1 = 5});
    // Four modes produce five callee calls, and the shared order shows their sequence across
    // different callees.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0x80043D04u, 0x80043B00u, 0x80043CD0u, 0x80043B00u, 0x80043D54u}));
    // Neither the test nor the fakes write this word, so it comes from the routine under test.
    EXPECT_EQ(w(script + 4), 0xCDCDCDCDu);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x80043D54u).back().a1), 3u);
}

} // namespace
