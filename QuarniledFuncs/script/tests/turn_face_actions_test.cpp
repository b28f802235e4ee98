/*
 * Checks three script actions that turn the actor toward a point, face it along the line to
 * another object, and set a collision sphere's radius. The fixture attaches a dynamics record and
 * replaces the engine functions behind them with fakes, so the tests read the angle, direction or
 * radius handed over instead of a moved actor. The arc cosine fake computes a real answer, because
 * the turn angle depends on it.
 */
#include "actions_test.h"
#include "quarniled/globals.h"

#include <optional>

using namespace quarniled::globals;

namespace {

using namespace actions_test;

constexpr float deg = 0.017453292f;

class TurnFace : public ActionTest {
protected:
    static constexpr std::uint32_t status = 0x800C72DCu;
    static std::uint32_t u(std::uint64_t r) { return static_cast<std::uint32_t>(r); }

    TurnFace() { with_holder(); }
    // The step handed to the dynamics record's turn, or none.
    std::optional<float> turn(std::int32_t number, V3 p, float rate) {
        // Comparing call counts tells no turn at all from a turn by 0, which the point straight
        // ahead gives.
        const std::size_t before = turns.call_count();
        run(func_8005F2B8, number, {v(p.x, p.y, p.z), f(rate)});
        if (turns.call_count() == before) return std::nullopt;
        return std::bit_cast<float>(u(turns.calls().back().a1));
    }

    FakeFunction arc_cosine{0x80015958u, [](std::uint8_t*, CpuContext* c) { c->fpr[0].d = std::acos(c->fpr[12].d); }};
    FakeFunction turns{0x800751D8u};
    FakeFunction face_along{0x800753A8u};
    std::uint32_t collision_object = 0;
    FakeFunction object_table{
        0x8002DDECu, [this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, collision_object); }};
    FakeFunction set_radius{0x8008A690u};
};

TEST_F(TurnFace, TurnsTowardAPointWithoutOvershooting) {
    struct Case {
        const char* name;
        V3 p;
        float rate;
        float want;
    };
    // Ahead is -y, and z is ignored. (5, -5) is 45 degrees off, within a rate of 90, so the step
    // is 45; a point behind is 180 off and is cut to the rate of 10. A rate of -20 limits by its
    // size, giving +20.
    for (const Case& c :
         {Case{"ahead", {0, -5, 0}, 10, 0.0f}, Case{"behind, limited", {0, 5, 0}, 10, 10 * deg},
          Case{"positive x", {5, -5, 0}, 90, 45 * deg}, Case{"negative x", {-5, -5, 0}, 90, -45 * deg},
          Case{"negative rate", {5, -5, 0}, -20, 20 * deg}, Case{"above the ground", {5, -5, 9}, 90, 45 * deg}}) {
        SCOPED_TRACE(c.name);
        const std::optional<float> step = turn(50, c.p, c.rate);
        ASSERT_TRUE(step.has_value());
        EXPECT_NEAR(*step, c.want, 1e-6f);
    }
    EXPECT_EQ(u(turns.calls()[0].a0), dynamics);
}

TEST_F(TurnFace, PerSecondRateUsesTheFrameTime) {
    // 50 milliseconds at 90 degrees per second allow 4.5 degrees. The last check demands that
    // rounding doesn't go above that.
    quarn::store_u32(rdram, frame_time_word, 50);
    const std::optional<float> step = turn(255, {0, 5, 0}, 90);
    ASSERT_TRUE(step.has_value());
    EXPECT_NEAR(*step, 4.5f * deg, 1e-6f);
    EXPECT_LE(*step, 4.5f * deg);
}

TEST_F(TurnFace, TheTargetIsTakenInTheActorsFrame) {
    identity(world, {10, 0, 0});
    const std::optional<float> step = turn(50, {15, -5, 0}, 90); // (5, -5) from the actor
    ASSERT_TRUE(step.has_value());
    EXPECT_NEAR(*step, 45 * deg, 1e-6f);
}

TEST_F(TurnFace, NoDirectionNoTurn) {
    // Starts at 0 to show that a missing direction, unlike a missing dynamics record, leaves the
    // byte alone.
    quarn::store_u8(rdram, status, 0);
    EXPECT_FALSE(turn(50, {0, 0, 5}, 90).has_value()); // straight above
    EXPECT_FALSE(turn(50, {0, 0, 0}, 90).has_value());
    EXPECT_EQ(quarn::load_u8(rdram, status), 0u);
    expect_next(run(func_8005F2B8, 50, {v(0, 0, 5), f(1)}), [&] { return after(2); });
}

TEST_F(TurnFace, WithoutDynamicsTheStatusByteIsSet) {
    quarn::store_u32(rdram, data + 0x08, 0);
    quarn::store_u8(rdram, status, 0);
    EXPECT_FALSE(turn(50, {5, 0, 0}, 90).has_value());
    EXPECT_EQ(quarn::load_u8(rdram, status), 1u);
}

TEST_F(TurnFace, FaceAnObject) {
    constexpr std::uint32_t handle = 0x80304000u, other_base = 0x80304100u;
    quarn::store_u32(rdram, handle + 4, other_base);
    quarn::store_u32(rdram, other_base + 8, other);
    quarn::store_u32(rdram, other + 0x24, other_world);
    identity(other_world, {3, 4, 5});
    identity(world, {1, 1, 1});
    expect_next(run(func_8005FBB0, 82, {i(static_cast<std::int32_t>(handle))}), [&] { return after(1); });
    ASSERT_EQ(face_along.call_count(), 1u);
    EXPECT_EQ(u(face_along.calls()[0].a0), dynamics);
    // The direction is target minus actor: (3, 4, 5) - (1, 1, 1) = (2, 3, 4).
    EXPECT_TRUE(near(vec(u(face_along.calls()[0].a1)), {2, 3, 4}));
    // Neither action 83 nor action 82 without a dynamics record adds a second call.
    run(func_8005FBB0, 83, {i(static_cast<std::int32_t>(handle))});
    quarn::store_u32(rdram, data + 0x08, 0);
    run(func_8005FBB0, 82, {i(static_cast<std::int32_t>(handle))});
    EXPECT_EQ(face_along.call_count(), 1u);
}

TEST_F(TurnFace, SphereRadius) {
    constexpr std::uint32_t object = 0x80305000u, types = 0x80305100u;
    quarn::store_u32(rdram, object + 0x0C, types);
    quarn::store_u32(rdram, types, 7);
    collision_object = object;
    expect_next(run(func_8005F710, 257, {i(2), f(1.5f)}), [&] { return after(2); });
    // Operand 2 becomes index 1: the script counts from one, the table from zero.
    EXPECT_EQ(u(object_table.calls()[0].a0), 1u);
    EXPECT_EQ(u(object_table.calls()[0].a1), 1u);
    EXPECT_EQ(u(object_table.calls()[0].a2), actor);
    ASSERT_EQ(set_radius.call_count(), 1u);
    EXPECT_EQ(u(set_radius.calls()[0].a0), object);
    EXPECT_EQ(u(set_radius.calls()[0].a3), std::bit_cast<std::uint32_t>(1.5f));

    // A first type word of 5, or no object, ends the action before the radius is taken, so the
    // returned node is the radius operand itself, after(1).
    quarn::store_u32(rdram, types, 5);
    expect_next(run(func_8005F710, 257, {i(1), f(1.5f)}), [&] { return after(1); });
    collision_object = 0;
    expect_next(run(func_8005F710, 257, {i(1), f(1.5f)}), [&] { return after(1); });
    EXPECT_EQ(set_radius.call_count(), 1u);
    EXPECT_EQ(harness::expect_stop([&] { run(func_8005F710, 256, {i(1), f(1.5f)}); }).code, 40u);
}

} // namespace
