/*
 * Checks the routines that allocate a point record and work out its world position, with the
 * game's memory simulated in RDRAM. The fixture lays out a point of three floats, a node, and a
 * transform that the node refers to at 0x24. A test attaches the node by storing it at point +
 * 0x10; func_80061F28 then writes its result to out, which expect_out compares exactly.
 */
#include "game_functions.h"
#include "harness/game_doubles.h"
#include "harness/rdram_fixture.h"

namespace {

using harness::FakeFunction;
using quarn::load_f32;
using quarn::load_u32;
using quarn::store_f32;
using quarn::store_u32;

class AnchoredPoints : public harness::RdramTest {
protected:
    static constexpr std::uint32_t point = 0x80300000u, node = 0x80300100u, transform = 0x80300200u, out = 0x80300400u;
    AnchoredPoints() {
        for (std::uint32_t i = 0; i < 3; ++i) store_f32(rdram, point + 4 * i, 1.0f + static_cast<float>(i));
        // No expected result includes this fourth float, so a 9 mixed into the position would
        // show.
        store_f32(rdram, point + 12, 9.0f);
        store_u32(rdram, node + 0x24, transform);
    }
    void expect_out(float x, float y, float z) const {
        EXPECT_EQ(load_f32(rdram, out), x);
        EXPECT_EQ(load_f32(rdram, out + 4), y);
        EXPECT_EQ(load_f32(rdram, out + 8), z);
    }
};

TEST_F(AnchoredPoints, AllocationClearsTheReference) {
    FakeFunction memory(0x800435E4u);
    memory.returns(0x80310000u);
    FakeFunction check(0x80045964u);
    // The reference word starts out non-zero, so the later zero proves that the routine cleared
    // it.
    store_u32(rdram, 0x80310010u, 0x1234);
    EXPECT_EQ(call(func_80061EE0).v0_u32(), 0x80310000u);
    EXPECT_EQ(memory.calls()[0].a0, 20u);
    EXPECT_EQ(check.call_count(), 1u);
    EXPECT_EQ(load_u32(rdram, 0x80310010u), 0u);
    // A failed allocation must come back as 0.
    memory.returns(0);
    EXPECT_EQ(call(func_80061EE0).v0, 0u);
    call(func_80061F20, {.a0 = 0x80310000u});
}

TEST_F(AnchoredPoints, WorldPosition) {
    call(func_80061F28, {.a0 = point, .a1 = out});
    expect_out(1, 2, 3);
    store_u32(rdram, point + 0x10, node);
    store_u32(rdram, transform, 1); // identity
    call(func_80061F28, {.a0 = point, .a1 = out});
    expect_out(1, 2, 3);
    // Type 2 adds the three floats after the type word: 1 + 10 = 11, 2 - 20 = -18, 3 + 0.5 = 3.5.
    store_u32(rdram, transform, 2); // translation only
    store_f32(rdram, transform + 4, 10);
    store_f32(rdram, transform + 8, -20);
    store_f32(rdram, transform + 12, 0.5f);
    call(func_80061F28, {.a0 = point, .a1 = out});
    expect_out(11, -18, 3.5f);
    EXPECT_EQ(load_f32(rdram, point), 1.0f);
}

} // namespace
