// The sub-step operators: the easing and rounding helpers, the velocity blends, gravity, the axis
// overrides in the local and the world frame, the speed limit, the directed push with the carried
// displacement, and the target rotation and offset.

#include "game_functions.h"
#include "harness/fakes.h"
#include "dynamics_test.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using dynamics_test::Vec;
using harness::FakeFunction;

// Tests the operators that edit a sub-step's displacement, the current position less the previous
// one. The fixture fixes the previous position at (10, 20, 30), so a test states a displacement
// with moved(), runs an operator and reads the result back with expect_displacement(). Two words
// steer the operators: the flags at record + 0x08 and the kind at record + 0x0C. Local-frame
// operators work through T2 and its inverse T3, and kind bit 0x800 says that T3 has to be rebuilt
// first.
constexpr std::uint32_t record = 0x80480000u, t2 = 0x80490000u, t3 = 0x80490100u;
constexpr std::uint32_t prev_t = record + 0x7C, cur_t = record + 0xD4;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

class Operators : public dynamics_test::MotionTest {
protected:
    Operators() {
        // T2 turns local x onto world y; T3 is stale until an operator needs it.
        set(t2, 3);
        const Vec r[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
        for (std::uint32_t i = 0; i < 3; ++i) {
            put(t2 + 0x10 + 12 * i, r[i]);
            put(t2 + 0x34 + 12 * i, r[i]);
        }
        kind(0x800);
        put(prev_t, {10, 20, 30});
    }
    void set(std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
    void kind(std::uint32_t k) { set(record + 0x0C, k); }
    void flags(std::uint32_t f) { set(record + 0x08, f); }
    // Writes only the current position. Operators change it in place, so a test that wants a fresh
    // start has to call this again before the next run.
    void moved(const Vec& d) { put(cur_t, {10 + d[0], 20 + d[1], 30 + d[2]}); }
    Vec displacement() const {
        const Vec c = get(cur_t);
        return {c[0] - 10, c[1] - 20, c[2] - 30};
    }
    void expect_displacement(const Vec& want, float tolerance = 1e-5f) const {
        const Vec d = displacement();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], want[i], tolerance) << i;
    }
    // The time step travels as raw float bits in an integer register. The default h = 0.5 is the
    // one behind the worked numbers in the tests below.
    void run(GameFunction f, float h = 0.5f) { call(f, {.a0 = record, .a1 = bits(h), .a2 = t2, .a3 = t3}); }
    // Answers calls to 0x800032A0 with the larger of float registers 12 and 14, returned in
    // register 0.
    FakeFunction float_max_{0x800032A0u, [](std::uint8_t*, CpuContext* c) {
                                const float a = quarn::fpr_f32(c, 12), b = quarn::fpr_f32(c, 14);
                                quarn::set_fpr_f32(c, 0, a > b ? a : b);
                            }};
};

TEST_F(Operators, Easing) {
    // 0.9375 equals 1 - (1 - 0.5)^4. Inputs of 1 and above come back unchanged, while negative
    // input and NaN give 0.
    const std::pair<float, float> cases[] = {{1.0f, 1.0f}, {0.5f, 0.9375f},
                                             {2.5f, 2.5f}, {-1.0f, 0.0f},
                                             {0.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& [x, want] : cases) {
        quarn::set_fpr_f32(&ctx, 12, x);
        func_800817C4(rdram, &ctx);
        EXPECT_EQ(quarn::fpr_f32(&ctx, 0), want) << x;
    }
}

TEST_F(Operators, WholeMultiplesTowardZero) {
    for (const float a : {0.00037f, -0.00037f}) {
        quarn::set_fpr_f32(&ctx, 12, a);
        quarn::set_fpr_f32(&ctx, 14, 1e-4f);
        // 0.00037 / 0.0001 is 3.7, cut to 3. The multiple comes back in the float register and the
        // count 3 in v0; the negative input gives -3, where rounding down would give -4.
        func_80081740(rdram, &ctx);
        EXPECT_NEAR(quarn::fpr_f32(&ctx, 0), a > 0 ? 3e-4f : -3e-4f, 1e-9f);
        EXPECT_EQ(static_cast<std::int32_t>(quarn::gpr_u32(&ctx, reg::v0)), a > 0 ? 3 : -3);
    }
    put(0x804A0000u, {0.25f, -0.75f, 1e30f});
    // The vector form works in place: 0.25 / 0.5 is cut to 0, and -0.75 / 0.5 = -1.5 is cut to -1,
    // giving -0.5.
    call(func_80081764, {.a0 = 0x804A0000u, .a1 = bits(0.5f)});
    EXPECT_EQ(get(0x804A0000u), (Vec{0.0f, -0.5f, 1e30f})) << "a count past a word keeps the value";
}

TEST_F(Operators, BlendFactors) {
    struct Case {
        Vec factors;
        std::uint32_t kind;
        Vec want;
    };
    // Velocity (1, 2, 0) over h = 0.5 less the carried (0.1, 0, 0), unless kind bit 0x10 keeps it.
    const Case cases[] = {
        {{1, 1, 1}, 0x800, {0.4f, 1.0f, 0.0f}},
        {{1, 1, 1}, 0x810, {0.5f, 1.0f, 0.0f}},
        {{0, 0, 0}, 0x800, {0.3f, 0.2f, 0.1f}},
    };
    for (const Case& c : cases) {
        // Set again on each pass, because the call clears 0x800 and the check below would
        // otherwise pass on a stale result.
        kind(c.kind);
        put(record + 0x3C, {1, 2, 0});
        put(record + 0x1B4, {0.1f, 0, 0});
        moved({0.3f, 0.2f, 0.1f});
        call(func_8007E2F0, {.a0 = record,
                             .a1 = bits(0.5f),
                             .a2 = bits(c.factors[0]),
                             .a3 = bits(c.factors[1]),
                             .stack = {bits(c.factors[2]), t2, t3}});
        // The tolerance is just over 1e-4, so a result that is one step of 1e-4 away still passes.
        expect_displacement(c.want, 1.1e-4f);
        EXPECT_EQ(word(record + 0x0C) & 0x800, 0u) << "the inverse is fresh";
    }
}

TEST_F(Operators, BothBlendsByTheirBits) {
    put(record + 0x3C, {1, 0, 0});
    put(record + 0x154, {1, 1, 1});
    moved({0, 0, 0});
    run(func_8007E524);
    expect_displacement({0, 0, 0}, 0); // no bit, no blend
    flags(0x400);
    run(func_8007E524);
    expect_displacement({0.5f, 0, 0}, 1.1e-4f);
    // The second blend needs its kind bit too, and is scaled by the eased surface factor.
    flags(0x20);
    put(record + 0x168, {1, 1, 1});
    quarn::store_f32(rdram, record + 0x174, 0.5f);
    moved({0, 0, 0});
    run(func_8007E524);
    expect_displacement({0, 0, 0}, 0);
    // kind() replaces the whole word, so this also clears 0x800 and T3 counts as fresh from here
    // on.
    kind(0x20000);
    run(func_8007E524);
    // The surface factor 0.5 eases to 0.9375, so the blend reaches 0.46875 of the 0.5 that the
    // velocity alone would give.
    expect_displacement({0.5f * 0.9375f, 0, 0}, 1.1e-4f);
}

TEST_F(Operators, Gravity) {
    quarn::store_f32(rdram, record + 0x10, 10.0f);
    put(record + 0x3C, {0, 0, 2});
    moved({1, 1, 1});
    run(func_8007E4E4);
    // The old z of 1 is replaced, not added to: (2 - 5) x 0.5 = -1.5. Kind bit 0x8000 switches the
    // operator off, which the second half checks by the unchanged 1.
    expect_displacement({1, 1, (2.0f - 10.0f * 0.5f) * 0.5f});
    kind(0x8000);
    moved({1, 1, 1});
    run(func_8007E4E4);
    expect_displacement({1, 1, 1});
}

TEST_F(Operators, AxisOverrides) {
    struct Case {
        GameFunction f;
        std::uint32_t rate, flags;
        Vec before, want;
    };
    // The rate's x is 2, so h x rate is 1 along the overridden axis.
    const Case cases[] = {
        {func_8007E978, 0x24, 0x20000, {0, 0, 1}, {0, 1, 1}},             // local x is world y
        {func_8007E978, 0x24, 0x20000, {0, 0, 0}, {0, 1, 0}},             // from rest the override is still local
        {func_8007E978, 0x24, 0x20000 | 0x4000, {0, 0, 1}, {1, 0, 1}},    // world axes
        {func_8007EDC0, 0x30, 0x100000 | 0x8000, {0, 3, 1}, {1, 3, 1}},   // override B
        {func_8007EB8C, 0x190, 0x800000 | 0x10000, {1, 0, 0}, {2, 0, 0}}, // additive
        {func_8007EB8C, 0x190, 0x800000, {0, 1, 0}, {0, 2, 0}},           // additive, local
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << std::hex << c.flags);
        kind(0x800);
        flags(c.flags);
        // Only the x bit is set in each case, so the 4 and the 6 must not show up in any result.
        put(record + c.rate, {2, 4, 6});
        moved(c.before);
        run(c.f);
        expect_displacement(c.want);
    }
}

TEST_F(Operators, SpeedLimitOfZeroStopsALocalAxis) {
    put(record + 0x178, {0, 5, 5});
    moved({0, 1, 0.5f});
    // World y = 1 is local x, whose limit is 0, so it is removed. Local z allows 5 x 0.5 = 2.5,
    // and 0.5 passes unchanged.
    run(func_8007F2B4);
    expect_displacement({0, 0, 0.5f});
    // Within the limit nothing changes; past it the component keeps its sign.
    put(record + 0x178, {1, 1, 0.5f});
    moved({-1.5f, 0.25f, -2});
    run(func_8007F2B4);
    // The limits over h are (0.5, 0.5, 0.25) in local axes. World x = -1.5 is local y = 1.5, cut
    // to 0.5 and turned back to -0.5; world y = 0.25 is local x and within its limit; z = -2 is
    // cut to -0.25.
    expect_displacement({-0.5f, 0.25f, -0.25f});
}

TEST_F(Operators, DirectedPushAndCarriedDisplacement) {
    quarn::store_f32(rdram, record + 0x164, 2.0f);
    put(record + 0x184, {1, 0, 0});
    quarn::store_f32(rdram, record + 0x174, 0.5f);
    moved({0, 0, 0});
    // The push adds 2 x 0.5 = 1 along the direction at 0x184. With a2 = 1 the surface factor
    // scales it to 0.5, and the plain 0.5 is used here, not its eased 0.9375.
    call(func_8007EFD4, {.a0 = record, .a1 = bits(0.5f), .a2 = 0});
    expect_displacement({1, 0, 0});
    call(func_8007EFD4, {.a0 = record, .a1 = bits(0.5f), .a2 = 1});
    expect_displacement({1.5f, 0, 0});
    put(record + 0x6C, {0, 0, 3});
    for (const float mode : {1.0f, 0.0f}) {
        quarn::store_f32(rdram, record + 0x160, mode);
        call(func_800825B4, {.a0 = record, .a1 = bits(0.5f)});
        // The result is the push plus the vector at 0x6C. It is overwritten on every call: after
        // the first pass left x = 1, the second gives 0.5 and not 1.5.
        EXPECT_EQ(get(record + 0x1B4), (Vec{mode == 1.0f ? 1.0f : 0.5f, 0, 3})) << mode;
    }
}

TEST_F(Operators, TargetRotationAndOffset) {
    set(record + 0xD0, 3);
    put(record + 0x128, {0, 1, 0});
    put(record + 0x134, {-1, 0, 0});
    put(record + 0x140, {0, 0, 1});
    call(func_8007F03C, {.a0 = record});
    EXPECT_EQ(get(record + 0xE0), (Vec{0, 1, 0}));
    EXPECT_EQ(get(record + 0xEC), (Vec{-1, 0, 0}));
    moved({1, 0, 0});
    put(record + 0x6C, {0, 2, 0});
    call(func_8007F0AC, {.a0 = record});
    expect_displacement({1, 2, 0});
    put(record + 0x44, {0, 0, 0});
    put(0x804A0000u, {0, 0, 4});
    call(func_80082514, {.a0 = record, .a1 = 0x804A0000u});
    call(func_80081448, {.a0 = record, .a1 = 0x804A0000u});
    // Only the sum of the two calls is checked: with the same (0, 0, 4) passed to both, z ends at
    // 8.
    expect_displacement({1, 2, 8});
}

} // namespace
