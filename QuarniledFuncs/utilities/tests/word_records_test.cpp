/*
 * Runs the constructors, getters, setters and selector lookup of four-word and two-word records
 * against emulated memory. Each test starts from a small heap filled with a non-zero pattern, so a
 * zero read from a new record shows that its constructor cleared it. The tests then write words
 * directly or through the setters and read them back, and the last one uses up the heap to reach
 * the failing allocation.
 */
#include "engine_fakes.h"

namespace {

using namespace engine_fakes;

class WordRecords : public EngineTest {
protected:
    WordRecords() {
        set_up_allocator(64);
        // Heap memory that held data before: the constructors must clear it.
        const std::uint32_t heap = quarn::load_u32(rdram, heaps.descriptor(0, 0) + heap_base);
        quarn::fill_rdram(rdram, heap + 8, 0x5A, 56);
    }
};

TEST_F(WordRecords, AccessorsReachTheirWords) {
    const std::uint32_t quad = call(func_800853E0).v0_u32();
    ASSERT_NE(quad, 0u);
    EXPECT_EQ(quarn::load_u32(rdram, quad), 0u);
    struct Case {
        GameFunction set, get;
        std::uint32_t offset;
    } cases[] = {
        {func_80085498, nullptr, 0x0},
        {func_80085488, func_8008540C, 0x4},
        {func_80085490, func_80085414, 0x8},
        {func_800854A0, func_8008541C, 0xC},
    };
    // This has to run before the setters below change the words. The first word has no getter in
    // the table, so the direct load above checks it.
    for (const Case& c : cases) {
        if (c.get) {
            EXPECT_EQ(call(c.get, {.a0 = quad}).v0, 0u) << "a new quadruple is zero at " << c.offset;
        }
    }
    for (const Case& c : cases) {
        // The value carries its offset, e.g. 0xC0DE0008 for the third word, so an accessor that
        // reaches the wrong word shows up.
        const std::uint32_t v = 0xC0DE0000u | c.offset;
        // Taken anew for each setter, so words set in earlier rounds do not count as changes.
        harness::RdramSnapshot before(rdram, {{quad, 16}});
        call(c.set, {.a0 = quad, .a1 = v});
        EXPECT_EQ(harness::describe(before.diff_outside({{quad + c.offset, 4}})), "");
        EXPECT_EQ(quarn::load_u32(rdram, quad + c.offset), v);
        if (c.get) {
            EXPECT_EQ(call(c.get, {.a0 = quad}).v0_u32(), v);
        }
    }
}

TEST_F(WordRecords, SelectorOrderIsSecondFirstThirdFourth) {
    const std::uint32_t quad = call(func_800853E0).v0_u32();
    for (std::uint32_t i = 0; i < 4; ++i) quarn::store_u32(rdram, quad + 4 * i, 100 + i);
    // Word i holds 100 + i, so selector 0 giving 101 means the second word. Only the selector's
    // low byte counts: 0x103 acts as 3, while 4 and 255 match no word and give 0.
    struct Case {
        std::uint32_t selector, value;
    } cases[] = {{0, 101}, {1, 100}, {2, 102}, {3, 103}, {4, 0}, {255, 0}, {0x100, 101}, {0x103, 103}};
    for (const Case& c : cases) {
        EXPECT_EQ(call(func_80085424, {.a0 = c.selector, .a1 = quad}).v0, c.value) << "selector " << c.selector;
    }
}

TEST_F(WordRecords, PairsAndAFullHeap) {
    const std::uint32_t pair = call(func_800854C0).v0_u32();
    ASSERT_NE(pair, 0u);
    EXPECT_EQ(call(func_800854E4, {.a0 = pair}).v0, 0u);
    EXPECT_EQ(call(func_800854EC, {.a0 = pair}).v0, 0u);
    quarn::store_u32(rdram, pair + 4, 9);
    EXPECT_EQ(call(func_800854EC, {.a0 = pair}).v0, 9u);

    // The heap has no room for another quadruple: 0 and nothing written but the warning.
    while (heaps.bytes_left(0, 0) >= 16) ASSERT_NE(call(func_800853E0).v0, 0u);
    // Taken once the heap is full, so the comparison covers the failing call alone.
    harness::RdramSnapshot before(rdram);
    EXPECT_EQ(call(func_800853E0).v0, 0u);
    EXPECT_EQ(errors(), (std::vector<ErrorEntry>{{35, memory_module, 0}}));
    // Besides the warning's tables, the call may touch stack memory from 0x1000 below the test
    // stack pointer to 0x40 above it.
    EXPECT_EQ(harness::describe(before.diff_outside(
                  {{error_table, 24}, {slot_table, 8}, {harness::test_stack_pointer - 0x1000, 0x1040}})),
              "");
}

} // namespace
