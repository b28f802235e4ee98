/*
 * Checks the small resets of graphics state at a level start, each by reading fixed addresses
 * after one call. Where stray writes matter, a snapshot or guard words around the tables catch
 * them. The heap and the sibling lookup are fakes.
 */
#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

class LevelStartGraphics : public harness::RdramTest {};

TEST_F(LevelStartGraphics, FadeFromBlackStartsAt448AndFalls64AFrame) {
    const harness::RdramSnapshot before(rdram);
    call(func_80094CE8);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DAAu), 1u);
    EXPECT_EQ(static_cast<std::int32_t>(quarn::load_u32(rdram, 0x800C8DD0u)), 448);
    // From 448, steps of -64 reach zero after seven.
    EXPECT_EQ(static_cast<std::int32_t>(quarn::load_u32(rdram, 0x800C8DD4u)), -64);
    const auto changes = before.diff_outside({{0x800C8DAAu, 1}, {0x800C8DD0u, 8}});
    EXPECT_TRUE(changes.empty()) << harness::describe(changes);
}

TEST_F(LevelStartGraphics, DrawBufferIsNewAndTheCountCleared) {
    harness::FakeFunction allocate{0x8008AD94u};
    allocate.returns(0x80310000u);
    // A non-zero start value, so that the later zero shows the call wrote it.
    quarn::store_u32(rdram, 0x800C8E20u, 17);
    call(func_800953D4);
    ASSERT_EQ(allocate.call_count(), 1u);
    EXPECT_EQ(allocate.calls()[0].a0, 3200u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800F46FCu), 0x80310000u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800C8E20u), 0u);
}

TEST_F(LevelStartGraphics, DynamicObjectTablesAreEmptiedAndNothingBeside) {
    // Each table is ten words. The fill starts one word early and covers 48 bytes, leaving a guard
    // word on either side of the 40 that must be cleared.
    for (const std::uint32_t t : {0x800E5BE0u, 0x800F615Cu, 0x800E4B80u}) quarn::fill_rdram(rdram, t - 4, 0x33, 48);
    const harness::RdramSnapshot before(rdram);
    call(func_800A76EC);
    for (const std::uint32_t t : {0x800E5BE0u, 0x800F615Cu, 0x800E4B80u}) {
        for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(quarn::load_u32(rdram, t + 4 * i), 0u);
        EXPECT_EQ(quarn::load_u32(rdram, t - 4), 0x33333333u);
        EXPECT_EQ(quarn::load_u32(rdram, t + 40), 0x33333333u);
    }
    const auto changes = before.diff_outside({{0x800E5BE0u, 40}, {0x800F615Cu, 40}, {0x800E4B80u, 40}});
    EXPECT_TRUE(changes.empty()) << harness::describe(changes);
}

TEST_F(LevelStartGraphics, LastSiblingTest) {
    harness::FakeFunction next{0x800AA4ECu};
    // A zero sibling address means the object is the last one and gives 1; a real address gives 0.
    for (const auto& [sibling, expected] : {std::pair{0u, 1u}, {0x80201000u, 0u}}) {
        next.returns(sibling);
        EXPECT_EQ(call(func_800A74B8, {.a0 = 0x80200000u}).v0_u32(), expected);
        EXPECT_EQ(static_cast<std::uint32_t>(next.calls().back().a0), 0x80200000u);
    }
}

} // namespace
