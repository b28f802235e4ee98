/*
 * Checks two functions against data laid out by hand in emulated RDRAM: one hands words of a
 * material to separate output addresses, the other tests a point against a box reached through a
 * zone. Expected results are compared with return values and stored words.
 */
#include "game_functions.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

namespace {

class SceneServices : public harness::RdramTest {
protected:
    void vec(std::uint32_t at, std::array<float, 3> v) {
        for (std::uint32_t k = 0; k < 3; ++k) quarn::store_f32(rdram, at + 4 * k, v[k]);
    }
};

TEST_F(SceneServices, MaterialMappingWordsGoToTheirOutputs) {
    constexpr std::uint32_t material = 0x80200000u, out = 0x80210000u;
    quarn::store_u32(rdram, material + 0x10, 0x3F000000u);
    quarn::store_u32(rdram, material + 0x14, 0x40000000u);
    quarn::store_u32(rdram, material + 0x18, 1);
    const harness::RdramSnapshot before(rdram);
    // The word at 0x18 goes to a2, 0x10 to a3 and 0x14 to the stack argument. The address in a1,
    // out + 12, must stay unwritten: the allowed output range ends just before it.
    call(func_8009267C, {.a0 = material, .a1 = out + 12, .a2 = out, .a3 = out + 4, .stack = {out + 8}});
    EXPECT_EQ(quarn::load_u32(rdram, out), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, out + 4), 0x3F000000u);
    EXPECT_EQ(quarn::load_u32(rdram, out + 8), 0x40000000u);
    const auto changes = before.diff_outside({{out, 12}, {harness::test_stack_pointer + 0x10, 4}});
    EXPECT_TRUE(changes.empty()) << harness::describe(changes);
}

TEST_F(SceneServices, PointInZoneBox) {
    constexpr std::uint32_t zone = 0x80200000u, sector = 0x80200100u, point = 0x80210000u;
    quarn::store_u32(rdram, zone + 4, sector);
    vec(sector + 0x48, {-10.0f, 0.0f, 5.0f});
    vec(sector + 0x54, {10.0f, 4.0f, 6.0f});
    struct Case {
        std::array<float, 3> p;
        std::uint32_t inside;
    };
    // Both corners count as inside, so the limits are inclusive; x 10.01 is already out.
    for (const Case c : {Case{{0.0f, 2.0f, 5.5f}, 1}, Case{{-10.0f, 0.0f, 5.0f}, 1}, Case{{10.0f, 4.0f, 6.0f}, 1},
                         Case{{10.01f, 2.0f, 5.5f}, 0}, Case{{0.0f, -0.01f, 5.5f}, 0}, Case{{0.0f, 2.0f, 6.5f}, 0},
                         Case{{0.0f, 2.0f, 4.0f}, 0}}) {
        vec(point, c.p);
        EXPECT_EQ(call(func_800A6528, {.a0 = point, .a1 = zone}).v0_u32(), c.inside)
            << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
    // This point was inside before, so the 0 comes from the null sector pointer alone.
    quarn::store_u32(rdram, zone + 4, 0);
    vec(point, {0.0f, 2.0f, 5.5f});
    EXPECT_EQ(call(func_800A6528, {.a0 = point, .a1 = zone}).v0_u32(), 0u);
}

} // namespace
