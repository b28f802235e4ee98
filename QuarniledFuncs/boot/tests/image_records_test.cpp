/*
 * Runs three game functions on emulated memory, with the heap and the ROM loader replaced by fakes
 * that record their arguments. The record test seeds memory with a known pattern, calls the
 * function, then compares a snapshot so that a write beyond the expected ranges fails. The scale
 * test does the same for two floats and a switch word, and the ROM test follows a word from the
 * table lookup into the load call.
 */
#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

class ImageRecords : public harness::RdramTest {
protected:
    static constexpr std::uint32_t heap = 0x80300000u;
    harness::FakeFunction allocate{0x8008AD94u};
};

TEST_F(ImageRecords, NewImageRecordIsZeroedAndStored) {
    constexpr std::uint32_t out = 0x80200000u;
    allocate.returns(heap);
    // The pattern runs past the 24-byte record, so the zeroes can only come from the call, and
    // byte 24 still holding 0x5A shows that the clearing stops at the record's end.
    quarn::fill_rdram(rdram, heap, 0x5A, 64);
    const harness::RdramSnapshot before(rdram);
    call(func_800925C0, {.a0 = out});
    ASSERT_EQ(allocate.call_count(), 1u);
    EXPECT_EQ(allocate.calls()[0].a0, 24u);
    EXPECT_EQ(quarn::load_u32(rdram, out), heap);
    for (std::uint32_t i = 0; i < 24; ++i) EXPECT_EQ(quarn::load_u8(rdram, heap + i), 0) << i;
    EXPECT_EQ(quarn::load_u8(rdram, heap + 24), 0x5A);
    const auto changes = before.diff_outside({{out, 4}, {heap, 24}});
    EXPECT_TRUE(changes.empty()) << harness::describe(changes);
}

TEST_F(ImageRecords, FullHeapLeavesOnlyTheZeroWord) {
    constexpr std::uint32_t out = 0x80200000u;
    quarn::store_u32(rdram, out, 0x12345678u);
    // With no block to clear, the output word becomes zero and no other byte may change.
    allocate.returns(0);
    const harness::RdramSnapshot before(rdram);
    call(func_800925C0, {.a0 = out});
    EXPECT_EQ(quarn::load_u32(rdram, out), 0u);
    EXPECT_TRUE(before.diff_outside({{out, 4}}).empty());
}

TEST_F(ImageRecords, TextureScaleSetsBothCopiesAndTheSwitch) {
    constexpr std::uint32_t m = 0x80200000u;
    struct Case {
        float u, v;
        std::uint32_t on, expected_on;
    };
    // The switch is kept only if at least one scale differs from zero. Negative zero counts as
    // zero though its bits are not all clear, and 7 comes through as 7 rather than being reduced
    // to 1.
    for (const Case c : {Case{0.5f, 2.0f, 1, 1}, Case{0.0f, 3.0f, 1, 1}, Case{0.0f, 0.0f, 1, 0},
                         Case{-0.0f, -0.0f, 1, 0}, Case{-1.0f, 0.0f, 7, 7}}) {
        quarn::fill_rdram(rdram, m, 0xEE, 36);
        const harness::RdramSnapshot before(rdram);
        call(func_80092628, {.a0 = m,
                             .a1 = 0,
                             .a2 = c.on,
                             .a3 = std::bit_cast<std::uint32_t>(c.u),
                             .stack = {std::bit_cast<std::uint32_t>(c.v)}});
        // Comparing bit patterns keeps -0.0 apart from 0.0, which a float comparison would not.
        EXPECT_EQ(quarn::load_u32(rdram, m + 0x08), std::bit_cast<std::uint32_t>(c.u));
        EXPECT_EQ(quarn::load_u32(rdram, m + 0x10), std::bit_cast<std::uint32_t>(c.u));
        EXPECT_EQ(quarn::load_u32(rdram, m + 0x0C), std::bit_cast<std::uint32_t>(c.v));
        EXPECT_EQ(quarn::load_u32(rdram, m + 0x14), std::bit_cast<std::uint32_t>(c.v));
        EXPECT_EQ(quarn::load_u32(rdram, m + 0x18), c.expected_on) << c.u << " " << c.v;
        // The 0x14 bytes cover the five words from +0x08 to +0x18; the other range is the stack
        // slot that carries v as the fifth argument.
        const auto changes = before.diff_outside({{m + 0x08, 0x14}, {harness::test_stack_pointer + 0x10, 4}});
        EXPECT_TRUE(changes.empty()) << harness::describe(changes);
    }
}

TEST_F(ImageRecords, RomTableBlockIsLoadedFromItsLocationWord) {
    harness::FakeFunction table_word{0x80001CACu};
    table_word.returns(0x40001234u);
    harness::FakeFunction load{0x80001758u};
    call(func_8009A524, {.a0 = 0x80250000u, .a1 = 7, .a2 = 18, .a3 = 128});
    ASSERT_EQ(table_word.call_count(), 1u);
    // The lookup takes the two numbers in the opposite order: 7 and 18 arrive as 18 and 7.
    EXPECT_EQ(table_word.calls()[0].a0, 18u);
    EXPECT_EQ(table_word.calls()[0].a1, 7u);
    ASSERT_EQ(load.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(load.calls()[0].a0), 0x80250000u);
    EXPECT_EQ(load.calls()[0].a1, 0x40001234u);
    EXPECT_EQ(load.calls()[0].a2, 128u);
}

} // namespace
