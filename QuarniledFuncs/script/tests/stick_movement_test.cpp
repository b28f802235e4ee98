/*
 * Runs the stick movement action on planted axis values and checks what it writes. A step finds
 * both axes through pointers, scales them by the stored extremes, and writes direction, position,
 * speed, magnitude, angle and class through seven bound addresses. The extremes and the speed
 * output carry over from one step to the next, so tests that loop plant them again where it
 * matters. The set-up actions that fill the axis pointers, extremes and bindings are tested at the
 * end.
 */
#include "actions_test.h"
#include "quarniled/globals.h"

#include <limits>
#include <vector>

using namespace quarniled::globals;

namespace {

using namespace actions_test;

constexpr std::uint32_t x_axis = 0x800C8780u, y_axis = 0x800C8784u, extremes = 0x800C8788u;
constexpr std::uint32_t bindings = 0x800C878Cu; // vector, x, y, speed, magnitude, angle, class

class Stick : public ActionTest {
protected:
    // The outputs lie together in one block, far enough from the two axis records that neither
    // overlaps the other.
    static constexpr std::uint32_t x_action = 0x80308000u, y_action = 0x80308040u, outputs = 0x80309000u;
    // Output variables: vector +0x00, x +0x10, y +0x14, speed +0x20, magnitude +0x24, angle +0x28,
    // class +0x2C.
    static constexpr std::uint32_t out_offsets[7] = {0x00, 0x10, 0x14, 0x20, 0x24, 0x28, 0x2C};

    Stick() {
        quarn::store_u32(rdram, x_axis, x_action);
        quarn::store_u32(rdram, y_axis, y_action);
        bind_outputs();
        // Extremes of 100 on both sides match the output range of 100, so in most tests the stick
        // values come out unscaled.
        calibrate(-100, 100, -100, 100);
        quarn::store_u32(rdram, frame_time_word, 33);
        quarn::store_f32(rdram, frame_period, 1.0f / 60.0f);
        set_vec(0x800CBD6Cu, {0, 0, 1});
        quarn::store_f64(rdram, 0x800CBD78u, 2.0);
        quarn::store_f64(rdram, 0x800CBD80u, 2.0);
    }
    void bind_outputs() {
        for (std::uint32_t k = 0; k < 7; ++k) quarn::store_u32(rdram, bindings + 4 * k, outputs + out_offsets[k]);
    }
    // Four signed bytes in the order minimum x, maximum x, minimum y, maximum y; -100 is stored as
    // 0x9C.
    void calibrate(int min_x, int max_x, int min_y, int max_y) {
        const int v[4] = {min_x, max_x, min_y, max_y};
        for (std::uint32_t k = 0; k < 4; ++k) quarn::store_u8(rdram, extremes + k, static_cast<std::uint8_t>(v[k]));
    }
    // An action record keeps its axis value as a float at +0x2C, and the step reads it through the
    // pointers set in the constructor.
    void stick(float x, float y) {
        quarn::store_f32(rdram, x_action + 0x2C, x);
        quarn::store_f32(rdram, y_action + 0x2C, y);
    }
    // Operands: dead zone, minimum turn, gain, smoothing, mode, turn flag, class seed.
    std::uint32_t step(float t, float a, float k, float s, std::int32_t mode, std::int32_t turn, std::int32_t seed) {
        return run(func_8005C340, 60, {f(t), f(a), f(k), f(s), i(mode), i(turn), i(seed)});
    }
    // Position and class are signed halfwords, although each has a word of space in the output
    // block.
    std::int32_t out_x() const { return quarn::load_s16(rdram, outputs + 0x10); }
    std::int32_t out_y() const { return quarn::load_s16(rdram, outputs + 0x14); }
    float speed() const { return quarn::load_f32(rdram, outputs + 0x20); }
    float magnitude() const { return quarn::load_f32(rdram, outputs + 0x24); }
    float angle() const { return quarn::load_f32(rdram, outputs + 0x28); }
    std::int32_t cls() const { return quarn::load_s16(rdram, outputs + 0x2C); }

    // Arguments and results are doubles: f12 and f14 come in, f0 goes back.
    FakeFunction arc_cosine{0x80015958u, [](std::uint8_t*, CpuContext* c) { c->fpr[0].d = std::acos(c->fpr[12].d); }};
    FakeFunction power{0x800162F0u,
                       [](std::uint8_t*, CpuContext* c) { c->fpr[0].d = std::pow(c->fpr[12].d, c->fpr[14].d); }};
};

TEST_F(Stick, Normalisation) {
    struct Case {
        float x, y;
        std::int32_t want_x, want_y;
    };
    // (60, 60) has length 84.9 and passes unchanged. (80, 80) has length 113.1 and is shortened to
    // 100, which gives 70.7 on each axis, cut to 70.
    for (const Case c : {Case{60, 60, 60, 60}, Case{80, 80, 70, 70}, Case{100, 0, 100, 0}, Case{-100, 0, -100, 0},
                         Case{0, -50, 0, -50}}) {
        SCOPED_TRACE(c.x);
        stick(c.x, c.y);
        // The expected address is passed as a lambda because C++ leaves the evaluation order of
        // arguments open; as a plain value it could be worked out before step() has run.
        expect_next(step(0, 0, 0, 0, 1, 0, 0), [&] { return after(7); });
        EXPECT_EQ(out_x(), c.want_x);
        EXPECT_EQ(out_y(), c.want_y);
    }
    // Weaker extremes widen: 60 against a maximum of 50 becomes the maximum, so 100.
    calibrate(-50, 50, -50, 50);
    stick(60, 0);
    step(0, 0, 0, 0, 1, 0, 0);
    EXPECT_EQ(out_x(), 100);
    // The widened maximum is written back, so later steps are scaled by 60 as well.
    EXPECT_EQ(quarn::load_s8(rdram, extremes + 1), 60);
}

TEST_F(Stick, SmoothingBySubSteps) {
    struct Case {
        std::uint32_t ms;
        float want;
    };
    // 10 decays toward 0 with S = 0.5 per sub-step; no frame time means no sub-step: S^4.
    for (const Case c : {Case{0, 0.625f}, Case{17, 5.0f}, Case{33, 2.5f}, Case{50, 1.25f}, Case{100, 0.625f}}) {
        SCOPED_TRACE(c.ms);
        quarn::store_u32(rdram, frame_time_word, c.ms);
        // The speed output also serves as the previous speed, so each case has to start again from
        // 10. At 1/60 s per sub-step, 33 ms makes two: 10 × 0.5 × 0.5 = 2.5. The number stops at
        // four, so 100 ms gives 0.625 and not the result of six.
        quarn::store_f32(rdram, outputs + 0x20, 10.0f);
        stick(0, 0);
        step(0, 0, 0, 0.5f, 1, 0, 0);
        EXPECT_FLOAT_EQ(speed(), c.want);
        // The magnitude follows the stick at once; smoothing applies to the speed.
        EXPECT_EQ(magnitude(), 0.0f);
    }
    quarn::store_f32(rdram, outputs + 0x20, 10.0f);
    stick(30, 40);
    step(0, 0, 0, 0, 1, 0, 0); // S <= 0: the speed follows the magnitude at once
    EXPECT_FLOAT_EQ(speed(), 50.0f);
}

TEST_F(Stick, DeadZone) {
    stick(5, 0);
    // Length 5 lies inside the dead zone of 10. The class is 0 here even though a seed of 1 is
    // given.
    step(10, 0, 0, 0, 1, 0, 1);
    EXPECT_EQ(out_x(), 0);
    EXPECT_EQ(speed(), 0.0f);
    EXPECT_EQ(magnitude(), 0.0f);
    EXPECT_EQ(cls(), 0);
    EXPECT_TRUE(near(vec(outputs), {0, 0, 0}));
}

// The reference actor is the actor itself: the direction follows the actor's own row 1, and the
// actor faces along its negative y axis.
TEST_F(Stick, TheFourClasses) {
    struct Case {
        float x, y;
        float angle;
        std::int32_t cls;
        V3 d;
    };
    // The direction has the length of the magnitude, not length 1. Stick x turns up negated in the
    // direction and y keeps its sign, so pushing y to -100 is straight ahead: angle 0 and class 1.
    for (const Case c : {Case{0, -100, 0, 1, {0, -100, 0}}, Case{100, 0, -90, 2, {-100, 0, 0}},
                         Case{0, 100, 180, 3, {0, 100, 0}}, Case{-100, 0, 90, 4, {100, 0, 0}}}) {
        SCOPED_TRACE(c.cls);
        stick(c.x, c.y);
        step(0, 0, 0, 0, 1, 0, 1);
        EXPECT_NEAR(angle(), c.angle, 1e-3f);
        EXPECT_EQ(cls(), c.cls);
        EXPECT_TRUE(near(vec(outputs), c.d, 1e-3f)) << vec(outputs);
        EXPECT_FLOAT_EQ(speed(), 100.0f);
    }
    stick(100, 0);
    step(0, 0, 0, 0, 1, 0, 0);
    EXPECT_EQ(cls(), 0); // no class seed
}

TEST_F(Stick, TheTurnNeverOvershoots) {
    with_holder();
    // This stick gives the direction (-100, 0, 0). The actor faces along negative row 1, so after
    // a full turn row 1 must be (1, 0, 0).
    stick(100, 0); // a quarter turn to the side
    step(0, 0, 1000, 0, 1, 1, 1);
    // The step is cut to the angle: the actor now faces the movement direction.
    EXPECT_TRUE(near(row(world, 1), {1, 0, 0}, 1e-5f)) << row(world, 1);
    EXPECT_EQ(local_from_world.call_count(), 1u);
    ASSERT_EQ(target_orientation.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(target_orientation.calls()[0].a0), dynamics);

    // The first step turned the matrix, so it is put back before the cases that must leave it
    // alone.
    identity(world);
    quarn::store_u32(rdram, frame_time_word, 1);
    step(0, 90, 0.001f, 0, 1, 1, 1); // a step not above the minimum turn does not turn
    EXPECT_TRUE(near(row(world, 1), {0, 1, 0}));
    step(0, 0, 1000, 0, 1, 2, 1); // the flag must be exactly 1
    EXPECT_TRUE(near(row(world, 1), {0, 1, 0}));
    // Still the one call from the first step, which shows that the two later steps did not reach
    // the turning code.
    EXPECT_EQ(local_from_world.call_count(), 1u);
}

TEST_F(Stick, ModeZeroWritesZeros) {
    // The block is filled with ones so that a zero found later must have been written by the step.
    // Stick, turn flag and class seed are all set, to show that the mode alone decides.
    for (std::uint32_t o = 0; o < 0x30; o += 4) quarn::store_u32(rdram, outputs + o, 0xFFFFFFFFu);
    stick(100, 100);
    expect_next(step(0, 0, 0, 0, 0, 1, 1), [&] { return after(7); });
    for (const std::uint32_t o : {0x00u, 0x04u, 0x08u, 0x20u, 0x24u, 0x28u}) EXPECT_EQ(word(outputs + o), 0u) << o;
    EXPECT_EQ(out_x(), 0);
    EXPECT_EQ(out_y(), 0);
    EXPECT_EQ(cls(), 0);
}

TEST_F(Stick, ModeTwoUsesTheActorsAxes) {
    stick(0, 100);
    // In mode 1 the same stick gives (0, 100, 0); here it gives (0, 0, -100), while the class
    // stays 3.
    step(0, 0, 0, 0, 2, 1, 1);
    EXPECT_TRUE(near(vec(outputs), {0, 0, -100}, 1e-3f)) << vec(outputs);
    EXPECT_EQ(cls(), 3);
    EXPECT_EQ(power.call_count(), 2u);
}

TEST_F(Stick, UnboundOutputsAndWildAxesAreSafe) {
    // The values go beyond what a signed byte of the extremes can hold. Cut to its low byte, 256
    // would become an extreme of 0, which is what the two checks for nonzero bytes look for.
    const float wild[] = {1000.0f, -1e9f, 256.0f, std::numeric_limits<float>::quiet_NaN(), -129.0f};
    for (const float x : wild) {
        SCOPED_TRACE(x);
        // A step can widen the extremes, so they are reset for each value.
        calibrate(-50, 50, -50, 50);
        stick(x, x);
        step(0, 0, 0, 0, 1, 0, 1);
        EXPECT_LE(std::abs(out_x()), 100);
        EXPECT_NE(quarn::load_u8(rdram, extremes + 1), 0u);
        EXPECT_NE(quarn::load_u8(rdram, extremes), 0u);
    }
    // Extremes of 0 (a damaged calibration) do not divide by zero.
    calibrate(0, 0, 0, 0);
    // A null axis pointer is combined with the zero extremes; the step has to come back from both.
    quarn::store_u32(rdram, x_axis, 0);
    stick(0, -5);
    step(0, 0, 0, 0, 1, 0, 1);

    // Even outputs are unbound, odd ones get an odd address, and the last gets an address outside
    // the range of the others. Modes 1 and 0 are both run, since each writes through the bindings.
    for (std::uint32_t k = 0; k < 7; ++k) quarn::store_u32(rdram, bindings + 4 * k, k % 2 == 0 ? 0 : 0x80309001u);
    quarn::store_u32(rdram, bindings + 4 * 6, 0xC0000000u);
    stick(50, 50);
    const harness::RdramSnapshot before(rdram, {{0x80300000u, 0x10000}});
    step(0, 0, 0, 0, 1, 0, 1);
    step(0, 0, 0, 0, 0, 0, 1);
    EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
}

TEST_F(Stick, SetUpActions) {
    expect_next(run(func_8005D8E0, 214, {i(0x11110000), i(0x22220000)}), [&] { return after(2); });
    EXPECT_EQ(word(x_axis), 0x11110000u);
    EXPECT_EQ(word(y_axis), 0x22220000u);

    // The second operand packs two values: 0x9C in the low half is -100 for the x minimum, and
    // 0x64 in the high half is 100 for the y minimum. Both maxima go from the constructor's 100 to
    // 50.
    run(func_8005D8E0, 216, {i(1), i(static_cast<std::int32_t>(0x0064009Cu))});
    EXPECT_EQ(quarn::load_s8(rdram, extremes), -100);
    EXPECT_EQ(quarn::load_s8(rdram, extremes + 1), 50);
    EXPECT_EQ(quarn::load_s8(rdram, extremes + 2), 100);
    EXPECT_EQ(quarn::load_s8(rdram, extremes + 3), 50);
    call(func_8005DCFC);
    EXPECT_EQ(quarn::load_s8(rdram, extremes), -50);
    EXPECT_EQ(quarn::load_s8(rdram, extremes + 2), -50);
    // Number 217 consumes no operand, so execution goes on at the first one.
    expect_next(run(func_8005D8E0, 217, {i(1)}), [&] { return first_operand; });
}

TEST_F(Stick, OutputsAreBoundToScriptVariables) {
    constexpr std::uint32_t script = 0x8030A000u, mind = 0x8030A100u, values = 0x8030A200u, first = 0x8030A300u,
                            model = 0x8030A400u, table = 0x8030A500u, block = 0x8030B000u;
    constexpr std::uint32_t owner = 0x8030C000u, owner_data = 0x8030C100u, owner_script = 0x8030C200u;
    // Links an actor's data to a script and that script to the shared `mind`. Both actors end at
    // the same variables, so one address formula holds for the seven bindings.
    const auto scripted = [&](std::uint32_t data_at, std::uint32_t script_at) {
        quarn::store_u32(rdram, data_at + 0x0C, script_at);
        quarn::store_u32(rdram, script_at, mind);
    };
    scripted(data, script);
    quarn::store_u32(rdram, owner + 4, owner_data);
    scripted(owner_data, owner_script);
    quarn::store_u32(rdram, mind + 0x0C, values);
    quarn::store_u32(rdram, values, first);
    quarn::store_u32(rdram, first, model);
    quarn::store_u32(rdram, model + 4, table);
    quarn::store_u32(rdram, values + 8, block);
    // Table entries are 16 bytes and begin with the variable's offset in the block, so variable v
    // lies at block + 0x10 × v.
    for (std::uint32_t v = 0; v < 8; ++v) quarn::store_u32(rdram, table + 16 * v, 0x10 * v);

    // Names `owner` as the actor by writing it through a2, and returns the node after the one it
    // was given.
    FakeFunction owner_of{0x80055650u, [](std::uint8_t* r, CpuContext* c) {
                              quarn::store_u32(r, quarn::gpr_u32(c, reg::a2), owner);
                              quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a1) + 8);
                          }};
    first_operand = nodes.call(215);
    // The number has 0x100 set as well, yet v = 3 must still lead to variable 3.
    for (std::uint32_t v = 1; v <= 6; ++v) nodes.node(10, 0x100 | v, 1);
    nodes.node(2, 0, 1); // the seventh is owned by the actor an expression names
    nodes.node(3, 0, 2);
    nodes.node(10, 7, 1);
    const std::uint32_t after_refs = nodes.next();
    nodes.end();
    EXPECT_EQ(call(func_8005D8E0, {.a0 = actor, .a1 = first_operand}).v0_u32(), after_refs);
    for (std::uint32_t k = 0; k < 7; ++k) EXPECT_EQ(word(bindings + 4 * k), block + 0x10 * (k + 1)) << k;
    // The expression starts two nodes of 8 bytes before the end of the references: itself and the
    // reference to variable 7.
    EXPECT_EQ(static_cast<std::uint32_t>(owner_of.calls()[0].a1), after_refs - 16);
}

} // namespace
