// The overlay sprite grid and the small helpers through their register contract, with recording
// stand-ins for the screen sprites, the drawing level and the allocator.

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

class OverlayGridTest : public harness::RdramTest {
protected:
    OverlayGridTest() {
        const float rect[] = {10.0f, 20.0f, 16.0f, 23.0f}; // 6 wide, 3 high
        for (std::uint32_t k = 0; k < 4; ++k) quarn::store_f32(rdram, 0x800EFF10u + 4 * k, rect[k]);
        // Each slot gets its own value, so a recorded sprite word tells which slot it was read
        // from.
        for (std::uint32_t k = 0; k < 18; ++k) quarn::store_u32(rdram, 0x800E5CC8u + 4 * k, 0x100 + k);
        quarn::store_f32(rdram, 0x800CA4D4u, 0.5f);
    }
    // The coordinates sit in integer registers as raw float bits. Index 1 reads a1, 2 reads a2 and
    // anything else a3.
    static float f(const harness::RecordedCall& c, int reg_index) {
        return std::bit_cast<float>(static_cast<std::uint32_t>(reg_index == 1 ? c.a1 : reg_index == 2 ? c.a2 : c.a3));
    }
    harness::FakeFunction sprite{0x80096EACu}, level{0x800918BCu};
};

TEST_F(OverlayGridTest, GridSpacingAndSize) {
    std::vector<std::uint32_t> records;
    std::vector<float> bottoms;
    // The bottom edge and the sprite word are stack arguments, so they are collected while the
    // call is running; the register arguments are kept by the recorder.
    sprite.set_behaviour([&](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t sp = quarn::gpr_u32(c, reg::sp);
        bottoms.push_back(quarn::load_f32(r, sp + 0x10));
        records.push_back(quarn::load_u32(r, sp + 0x14));
    });
    call(func_800C22BC, {.a0 = 0x80230000u});
    ASSERT_EQ(sprite.call_count(), 18u);
    ASSERT_EQ(level.call_count(), 1u);
    EXPECT_EQ(level.calls()[0].f12, 0.5f);
    const auto& calls = sprite.calls();
    // Sprites are issued column by column, three rows to a column, so call 3 is the top of the
    // second column and call 1 is the second row of the first.
    EXPECT_NEAR(f(calls[3], 1) - f(calls[0], 1), 0.2f, 1e-5f); // next column
    // At 0.82 wide and 0.2 apart, neighbouring sprites overlap.
    EXPECT_NEAR(f(calls[0], 3) - f(calls[0], 1), 0.82f, 1e-5f);
    EXPECT_NEAR(f(calls[1], 2) - f(calls[0], 2), 0.1f, 1e-5f); // next row: 1.0 - 0.9
    EXPECT_NEAR(bottoms[0] - f(calls[0], 2), 0.78f, 1e-5f);
    // Slot 4 is column 1 x 3 rows + row 1.
    EXPECT_EQ(records[4], 0x104u); // column 1, row 1
    EXPECT_EQ(static_cast<std::uint32_t>(calls[0].a0), 0x80230000u);

    quarn::store_u32(rdram, 0x8001A110u, 300); // the second layout
    call(func_800C22BC, {.a0 = 0x80230000u});
    // The recorder keeps the first pass, so the second pass starts at call 18 and its next column
    // at call 21.
    EXPECT_NEAR(f(sprite.calls()[21], 1) - f(sprite.calls()[18], 1), 0.4f, 1e-5f);
    EXPECT_NEAR(f(sprite.calls()[18], 3) - f(sprite.calls()[18], 1), 1.14f, 1e-5f);
}

TEST_F(OverlayGridTest, HiddenWhileFrozenAndHelpers) {
    // This is the same byte that freezes the labels. The grid routine gives up before it sets the
    // level, so the drawing state is left alone too.
    quarn::store_u8(rdram, 0x800E6A22u, 1);
    call(func_800C22BC, {.a0 = 0x80230000u});
    EXPECT_EQ(sprite.call_count(), 0u);
    EXPECT_EQ(level.call_count(), 0u);

    quarn::store_u32(rdram, 0x80200000u, 7);
    call(func_800C6D60, {.a0 = 0x80200000u});
    EXPECT_EQ(quarn::load_u32(rdram, 0x80200000u), 0u);
    // The two calls show a test for non-zero: 5 becomes 1 and 0 stays 0.
    EXPECT_EQ(call(func_800C6D68, {.a0 = 5}).v0_u32(), 1u);
    EXPECT_EQ(call(func_800C6D68, {.a0 = 0}).v0_u32(), 0u);
    EXPECT_EQ(call(func_800C6D90, {.a0 = 0x1234}).v0_u32(), 0x1234u);
    harness::FakeFunction allocate{0x8008AD94u};
    allocate.returns(0x80240000u);
    // Filling the word with ones first makes the clearing visible, as fresh test memory could hold
    // zero anyway.
    quarn::store_u32(rdram, 0x80240004u, 0xFFFFFFFFu);
    EXPECT_EQ(call(func_800C6D70).v0_u32(), 0x80240000u);
    EXPECT_EQ(static_cast<std::uint32_t>(allocate.calls().at(0).a0), 8u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x80240004u), 0u);
    // A failed allocation is handed back to the caller as 0.
    allocate.returns(0);
    EXPECT_EQ(call(func_800C6D70).v0_u32(), 0u);
}

} // namespace
