#include <gmock/gmock.h> // before the harness: its names must not collide with GoogleMock's

#include "quarn/rdram.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

namespace {

class Support : public harness::RdramTest {};

void sum_args(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t sp = quarn::gpr_u32(ctx, reg::sp);
    quarn::set_gpr_u32(ctx, reg::v0,
                       quarn::gpr_u32(ctx, reg::a0) + quarn::gpr_u32(ctx, reg::a3) + quarn::load_u32(rdram, sp + 0x14));
    quarn::set_gpr_u32(ctx, reg::v1, 0xFFFFFFFFu);
    quarn::set_fpr_f32(ctx, 0, quarn::fpr_f32(ctx, 12) * quarn::fpr_f32(ctx, 14));
}

TEST_F(Support, CallHelperFollowsTheCallingConvention) {
    harness::Result r = call(sum_args, {.a0 = 1, .a3 = 2, .f12 = 3.0f, .f14 = 0.5f, .stack = {0, 40}});
    EXPECT_EQ(r.v0, 43u);
    EXPECT_EQ(r.v1, 0xFFFFFFFFFFFFFFFFull); // 32-bit results are held sign-extended
    EXPECT_EQ(r.f0, 1.5f);
}

TEST_F(Support, DiffNamesEveryChangedGameByte) {
    harness::RdramSnapshot snapshot(rdram);
    quarn::store_u8(rdram, 0x80000001u, 0x11);
    quarn::store_u16(rdram, 0x80000100u, 0x2233);
    auto changes = snapshot.diff();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0], (harness::RdramSnapshot::Change{0x80000001u, 0, 0x11}));
    EXPECT_EQ(changes[1], (harness::RdramSnapshot::Change{0x80000100u, 0, 0x22}));
    EXPECT_EQ(changes[2], (harness::RdramSnapshot::Change{0x80000101u, 0, 0x33}));
    EXPECT_TRUE(snapshot.diff_outside({{0x80000000u, 0x200}}).empty());
    EXPECT_EQ(snapshot.diff_outside({{0x80000100u, 2}}).size(), 1u);
}

} // namespace
