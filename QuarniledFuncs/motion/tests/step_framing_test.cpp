// The step's framing: the rebase near the origin, the projection onto the velocity, the lock-plane
// boundaries, the scale adaptation of the displacement and the rates, and the tilt with its undo.

#include "game_functions.h"
#include "harness/fakes.h"
#include "dynamics_test.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using dynamics_test::Vec;
using harness::FakeFunction;

// Checks framing functions by writing a motion record straight into emulated memory, calling one
// function on it and comparing the vectors left behind. A transform here has a leading word, a
// position at +4 and rows at +0x10 and +0x34, so prev_t and cur_t point 4 bytes into the
// transforms at record + 0x78 and record + 0xD0. The fixture prepares the orientations; a test
// then supplies the positions, rates and flags its function reads. The step's displacement is the
// difference of the two positions, which is why most setups write both.
constexpr std::uint32_t record = 0x80480000u, t2 = 0x80490000u, t3 = 0x80490100u, out = 0x804A0000u;
constexpr std::uint32_t prev_t = record + 0x7C, cur_t = record + 0xD4, cur_rows = record + 0xE0;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// T2 is a quarter turn: local x is world y and local y is world -x, so a function that skipped the
// change of frame would give a visibly different vector. Bit 0x800 starts set, so finding it clear
// later shows that the call cleared it.
class Framing : public dynamics_test::MotionTest {
protected:
    Framing() {
        rigid(t2, {Vec{0, 1, 0}, Vec{-1, 0, 0}, Vec{0, 0, 1}});
        rigid(record + 0xD0, {Vec{1, 0, 0}, Vec{0, 1, 0}, Vec{0, 0, 1}});
        rigid(record + 0x78, {Vec{1, 0, 0}, Vec{0, 1, 0}, Vec{0, 0, 1}});
        set(record + 0x0C, 0x800);
    }
    void set(std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
    // Both row copies get the same values, as a rigid transform needs. The position at t + 4 is
    // left alone, so each test has to place it.
    void rigid(std::uint32_t t, const std::array<Vec, 3>& r) {
        set(t, 3);
        for (std::uint32_t i = 0; i < 3; ++i) {
            put(t + 0x10 + 12 * i, r[i]);
            put(t + 0x34 + 12 * i, r[i]);
        }
    }
    static void near(const Vec& a, const Vec& b, float tolerance = 1e-5f) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << i;
    }
    FakeFunction float_max_{0x800032A0u, [](std::uint8_t*, CpuContext* c) {
                                const float a = quarn::fpr_f32(c, 12), b = quarn::fpr_f32(c, 14);
                                quarn::set_fpr_f32(c, 0, a > b ? a : b);
                            }};
};

TEST_F(Framing, RebaseTakesTheWholePartsOff) {
    // -3.2 becomes -3 and not -4, so whole parts are cut toward zero. The previous position alone
    // decides them, and the same (12, -3, 0) comes off both positions, which keeps the
    // displacement unchanged.
    put(prev_t, {12.7f, -3.2f, 0.5f});
    put(cur_t, {13.0f, -3.0f, 1.5f});
    call(func_80081384, {.a0 = record, .a1 = out});
    EXPECT_EQ(get(out), (Vec{12, -3, 0}));
    near(get(prev_t), {0.7f, -0.2f, 0.5f});
    near(get(cur_t), {1.0f, 0.0f, 1.5f});
}

TEST_F(Framing, ProjectionOntoTheVelocity) {
    put(record + 0x3C, {2, 3, 0});
    put(prev_t, {1, 1, 1});
    put(cur_t, {1.0005f, 1, 1});
    call(func_80081508, {.a0 = record, .a1 = bits(0.5f)});
    EXPECT_EQ(get(cur_t), (Vec{1, 1, 1})) << "a displacement below the limit is no motion";
    put(cur_t, {5, 1, 1});
    // The displacement (4, 0, 0) gives only the direction x. The velocity (2, 3, 0) has component
    // 2 along it, and 2 x 0.5 = 1, so x ends at 1 + 1 = 2.
    call(func_80081508, {.a0 = record, .a1 = bits(0.5f)});
    near(get(cur_t), {2, 1, 1});
}

TEST_F(Framing, LockPlaneBoundaries) {
    struct Case {
        float plane;
        std::uint32_t flags;
        float want;
    };
    // From x = 1 to x = 3; the start position's x is 0.25.
    const Case cases[] = {
        {2.0f, 0x4000000, 0.25f}, {3.0f, 0x4000000, 3.0f}, {1.0f, 0x4000000, 0.25f},
        {2.0f, 0x8000000, 3.0f},  {2.0f, 0, 3.0f},
    };
    put(out, {0.25f, 0.5f, 0.75f});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plane << " " << std::hex << c.flags);
        set(record + 0x08, c.flags);
        quarn::store_f32(rdram, record + 0x19C, c.plane);
        quarn::store_f32(rdram, record + 0x1A0, c.plane);
        put(prev_t, {1, 0, 0});
        put(cur_t, {3, 0, 0});
        call(func_8007F0E0, {.a0 = record, .a1 = out});
        EXPECT_EQ(get(cur_t)[0], c.want);
    }
    // Moving backwards, the same boundaries hold on the sorted pair.
    set(record + 0x08, 0x4000000);
    // Here the plane lies on the end position, yet it locks, because after sorting 1 is the lower
    // bound.
    quarn::store_f32(rdram, record + 0x19C, 1.0f);
    put(prev_t, {3, 0, 0});
    put(cur_t, {1, 0, 0});
    call(func_8007F0E0, {.a0 = record, .a1 = out});
    EXPECT_EQ(get(cur_t)[0], 0.25f);
}

TEST_F(Framing, ScaleAdaptationInTheLocalFrame) {
    put(record + 0x48, {2, 1, 1});
    put(prev_t, {0, 0, 0});
    put(cur_t, {0, 1, 0}); // local x under T2
    put(record + 0x24, {0, 1, 0});
    put(record + 0x30, {0, 1, 0});
    set(record + 0x08, 0x4000);
    // The displacement (0, 1, 0) is (1, 0, 0) in the local frame; scale 2 on local x makes it (2,
    // 0, 0), which is world (0, 2, 0).
    call(func_8007F560, {.a0 = record, .a1 = t2, .a2 = t3});
    near(get(cur_t), {0, 2, 0});
    near(get(record + 0x24), {0, 2, 0}); // a world rate goes through the local frame
    near(get(record + 0x30), {0, 1, 0}); // a local rate is scaled directly
    EXPECT_EQ(word(record + 0x0C) & 0x800, 0u);
    put(out, {1, 2, 3});
    call(func_800814D4, {.a0 = record, .a1 = out});
    EXPECT_EQ(get(out), (Vec{2, 2, 3}));
}

TEST_F(Framing, TiltBySpeedAndItsUndo) {
    put(record + 0x3C, {3, 4, 0});
    put(record + 0x88, {0, 1, 0}); // the turn: previous first row against the current second row
    quarn::store_f32(rdram, record + 0x1DC, 0.2f);
    put(cur_t, {5, 6, 7});
    // Smoothing 1 keeps the angle; 0 follows the target 5 x 0.2 x 1 / 10 at once.
    quarn::store_f32(rdram, record + 0x1E0, 1.0f);
    quarn::store_f32(rdram, record + 0x1E8, 0.0f);
    call(func_8007E644, {.a0 = record, .a1 = bits(0.1f)});
    EXPECT_EQ(quarn::load_f32(rdram, record + 0x1E8), 0.0f);
    EXPECT_EQ(get(cur_rows), (Vec{1, 0, 0}));

    quarn::store_f32(rdram, record + 0x1E0, 0.0f);
    quarn::store_f32(rdram, record + 0x1E4, 1.0f);
    // The second row stays the axis of the turn, so the first row gains a z part of sin(0.1).
    call(func_8007E644, {.a0 = record, .a1 = bits(0.1f)});
    EXPECT_NEAR(quarn::load_f32(rdram, record + 0x1E8), 0.1f, 1e-6f);
    EXPECT_NEAR(std::fabs(get(cur_rows)[2]), std::sin(0.1f), 1e-5f);
    const Vec tilted = get(cur_t);
    EXPECT_NEAR(std::fabs(tilted[0] - 5.0f), std::sin(0.1f), 1e-5f) << "turned about the pivot";
    // The pivot lies 1 below the position, the value at 0x1E4. Turning the arm (0, 0, 1) by 0.1
    // lowers its top by 1 - cos(0.1) and shifts it sideways by sin(0.1).
    EXPECT_NEAR(tilted[2] - 7.0f, std::cos(0.1f) - 1.0f, 1e-5f);

    call(func_8007E854, {.a0 = record});
    EXPECT_EQ(quarn::load_f32(rdram, record + 0x1E8), 0.0f);
    near(get(cur_rows), {1, 0, 0});
    near(get(cur_rows + 24), {0, 0, 1});
    EXPECT_EQ(get(cur_t), tilted) << "the undo keeps the position";
}

} // namespace
