/*
 * Tests the script actions that turn an actor, or a node attached to it through a channel, by
 * rewriting the three rows of its world transform. One group builds the rows from two directions
 * and a mode, optionally around a pivot; the other turns the actor about z to face a direction.
 * The tests set the starting rows, run an action by number and compare the new rows. They then
 * check who was told of the change: the local transform, the dynamics record, the mark in the
 * behaviour state or the subtree.
 */
#include "actions_test.h"

#include <vector>

namespace {

using namespace actions_test;

float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A transform keeps its position at +4 and its rows at +0x10, +0x1C and +0x28, three floats each.
// The helpers compare or set the rows together, since a turn normally changes more than one.
class Orientation : public ActionTest {
protected:
    void expect_rows(std::uint32_t t, V3 r0, V3 r1, V3 r2) const {
        EXPECT_TRUE(near(row(t, 0), r0)) << row(t, 0);
        EXPECT_TRUE(near(row(t, 1), r1)) << row(t, 1);
        EXPECT_TRUE(near(row(t, 2), r2)) << row(t, 2);
    }
    void set_rows(std::uint32_t t, V3 r0, V3 r1, V3 r2) {
        set_vec(t + 0x10, r0);
        set_vec(t + 0x1C, r1);
        set_vec(t + 0x28, r2);
    }
};

TEST_F(Orientation, WorkedExamplesByMode) {
    struct Case {
        const char* name;
        V3 d1, d2;
        std::int32_t mode;
        V3 r0, r1, r2;
    };
    // In mode 1, D1 (0, 0, 5) is normalised and negated into row 1, D2 gives row 0, and row 2 is
    // row 0 x row 1 = (0, 1, 0). Mode 6 writes the unit vector of (3, 0, 4), which is (0.6, 0,
    // 0.8), into row 0 and leaves the others, so its rows need not be orthogonal.
    const std::vector<Case> cases = {
        {"mode 1", {0, 0, 5}, {1, 0, 0}, 1, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {"zero directions rebuild the rows", {0, 0, 0}, {0, 0, 0}, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"parallel directions keep the first row", {0, 1, 0}, {0, 2, 0}, 0, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
        {"mode 6 sets row 0 only", {3, 0, 4}, {1, 0, 0}, 6, {0.6f, 0, 0.8f}, {0, 1, 0}, {0, 0, 1}},
        {"mode 9 with a zero direction", {0, 0, 0}, {1, 0, 0}, 9, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases keep rows from before the call, so each one has to start from the identity.
        identity(world);
        expect_next(run(func_8005837C, 107, {v(c.d1.x, c.d1.y, c.d1.z), v(c.d2.x, c.d2.y, c.d2.z), i(c.mode)}),
                    [&] { return after(3); });
        expect_rows(world, c.r0, c.r1, c.r2);
    }
}

TEST_F(Orientation, EveryModeGivesOrthonormalRowsWithTheFirstDirectionInPlace) {
    const V3 d1{1, 2, 3};
    const float l = std::sqrt(14.0f);
    const V3 u{1 / l, 2 / l, 3 / l};
    // Modes 0 and 1 put the first direction in row 1, modes 2 and 3 in row 2, modes 4 and 5 in row
    // 0. In modes 0 and 1 it is also negated.
    const int d1_row[6] = {1, 1, 2, 2, 0, 0};
    for (std::int32_t mode = 0; mode < 6; ++mode) {
        SCOPED_TRACE(mode);
        identity(world);
        run(func_8005837C, 107, {v(d1.x, d1.y, d1.z), v(-2, 0.5f, 1), i(mode)});
        const V3 r[3] = {row(world, 0), row(world, 1), row(world, 2)};
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(dot(r[a], r[a]), 1.0f, 1e-5f);
            for (int b = a + 1; b < 3; ++b) EXPECT_NEAR(dot(r[a], r[b]), 0.0f, 1e-5f);
        }
        const float sign = mode < 2 ? -1.0f : 1.0f;
        EXPECT_TRUE(near(r[d1_row[mode]], {sign * u.x, sign * u.y, sign * u.z}));
    }
}

TEST_F(Orientation, ThePivotKeepsItsWorldPosition) {
    identity(world, {5, 0, 0});
    // A pivot at the actor's own origin leaves the position as it was.
    run(func_8005837C, 108, {v(1, 0, 0), v(0, 0, 1), i(1), v(0, 0, 0)});
    EXPECT_TRUE(near(vec(world + 4), {5, 0, 0}));

    identity(world, {5, 0, 0});
    // With identity rows at (5, 0, 0) this pivot lies at (5, 2, 1) in the world. After the turn,
    // position + 2 x row 1 + 1 x row 2 must give the same point, which requires the position
    // itself to move.
    const V3 pivot{0, 2, 1};
    run(func_8005837C, 108, {v(1, 0, 0), v(0, 0, 1), i(1), v(pivot.x, pivot.y, pivot.z)});
    const V3 t = vec(world + 4);
    const V3 r0 = row(world, 0), r1 = row(world, 1), r2 = row(world, 2);
    const V3 moved{t.x + pivot.x * r0.x + pivot.y * r1.x + pivot.z * r2.x,
                   t.y + pivot.x * r0.y + pivot.y * r1.y + pivot.z * r2.y,
                   t.z + pivot.x * r0.z + pivot.y * r1.z + pivot.z * r2.z};
    EXPECT_TRUE(near(moved, {5, 2, 1})) << moved;
    EXPECT_FALSE(near(t, {5, 0, 0}));
}

TEST_F(Orientation, ChannelNoneSkipsToTheEndOfTheBlock) {
    const harness::RdramSnapshot before(rdram, {{0x80300000u, 0x4000}});
    // Channel 255 means no node. Just the channel operand is evaluated and the other four are
    // stepped over, so the script goes on in the right place with memory unchanged.
    expect_next(run(func_8005837C, 138, {i(255), i(1), v(1, 0, 0), v(0, 0, 1), i(1)}), [&] { return after(5); });
    EXPECT_EQ(evaluator.count(), 1u);
    EXPECT_TRUE(before.diff().empty());
    EXPECT_EQ(local_from_world.call_count(), 0u);
}

TEST_F(Orientation, AChannelNodeIsTurnedAndMarkedWithoutDynamics) {
    with_holder();
    // The operands are the channel, a space flag (1 for world, 0 for actor), two directions and
    // the mode.
    expect_next(run(func_8005837C, 138, {i(1), i(1), v(0, 0, 5), v(1, 0, 0), i(1)}), [&] { return after(5); });
    expect_rows(channel_world, {1, 0, 0}, {0, 0, -1}, {0, 1, 0});
    expect_rows(world, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    EXPECT_EQ(quarn::load_u8(rdram, state + 0xE8), 1u);
    ASSERT_EQ(local_from_world.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(local_from_world.calls()[0].a0), channel_actor);
    // The holder belongs to the actor, not to the channel's node, so the actor's dynamics must not
    // be told.
    EXPECT_EQ(target_orientation.call_count(), 0u);
}

// Channel 0 holds no node and channel 7 lies past the table's two entries: the actor itself turns.
TEST_F(Orientation, AChannelWithoutANodeTurnsTheActor) {
    for (const std::int32_t channel : {0, 7}) {
        SCOPED_TRACE(channel);
        identity(world);
        // Clears the mark left by the previous channel, so that the second pass has to set it
        // again.
        quarn::store_u8(rdram, state + 0xE8, 0);
        run(func_8005837C, 138, {i(channel), i(1), v(0, 0, 5), v(1, 0, 0), i(1)});
        expect_rows(world, {1, 0, 0}, {0, 0, -1}, {0, 1, 0});
        EXPECT_EQ(quarn::load_u8(rdram, state + 0xE8), 1u);
    }
}

TEST_F(Orientation, ActorSpaceDirectionsOfAChannel) {
    set_rows(world, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}); // turned 90 degrees about z
    // D1 stays along z and gives row 1 (0, 0, -1). Row 2 is (0, 1, 0) x (0, 0, -1) = (-1, 0, 0).
    run(func_8005837C, 138, {i(1), i(0), v(0, 0, 5), v(1, 0, 0), i(1)});
    // D2 (1, 0, 0) becomes (0, 1, 0) in the world.
    expect_rows(channel_world, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0});
}

TEST_F(Orientation, TheActorsDynamicsTakesTheNewOrientation) {
    with_holder();
    run(func_8005837C, 107, {v(0, 0, 5), v(1, 0, 0), i(1)});
    ASSERT_EQ(target_orientation.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(target_orientation.calls()[0].a0), dynamics);
    EXPECT_EQ(static_cast<std::uint32_t>(target_orientation.calls()[0].a1), world);
    // When the dynamics record takes the orientation, the mark in the behaviour state stays clear;
    // the two ways exclude each other here.
    EXPECT_EQ(quarn::load_u8(rdram, state + 0xE8), 0u);
}

TEST_F(Orientation, TheOverrideIsTakenOnlyWithTheFlag) {
    quarn::store_u32(rdram, other + 0x24, other_world);
    identity(other_world);
    quarn::store_u32(rdram, override_word, other);
    // Without the flag the pending override is ignored and also kept, so a later action can still
    // take it.
    run(func_8005837C, 107, {v(0, 0, 5), v(1, 0, 0), i(1)});
    expect_rows(world, {1, 0, 0}, {0, 0, -1}, {0, 1, 0});
    EXPECT_EQ(word(override_word), other);

    identity(world);
    // With the flag set for entry 107 the other actor turns instead, and the override word is
    // cleared.
    set_flag(107, 1);
    run(func_8005837C, 107, {v(0, 0, 5), v(1, 0, 0), i(1)});
    expect_rows(other_world, {1, 0, 0}, {0, 0, -1}, {0, 1, 0});
    expect_rows(world, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    EXPECT_EQ(word(override_word), 0u);
}

TEST_F(Orientation, AnotherIndexEvaluatesNothing) {
    // These are the neighbours of the handled numbers 107, 108 and 138; the operand pointer must
    // come back unmoved.
    for (const std::int32_t number : {106, 109, 137, 139}) {
        expect_next(run(func_8005837C, number, {v(1, 0, 0)}), [&] { return first_operand; });
        EXPECT_EQ(evaluator.count(), 0u);
    }
}

// Adds nothing to the fixture; it gives the facing tests a suite name of their own.
class Facing : public Orientation {};

TEST_F(Facing, TurnsAboutZToFaceTheDirection) {
    with_holder();
    // The z part is dropped, so (2, 0, 7) faces (1, 0, 0). Row 1 is the negated facing (-1, 0, 0),
    // row 2 points up, and row 0 is row 1 x row 2 = (0, 1, 0).
    expect_next(run(func_800591E8, 50, {v(2, 0, 7)}), [&] { return after(1); });
    expect_rows(world, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    expect_rows(local, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    EXPECT_EQ(word(actor + 0x28), 0x1234u);
    ASSERT_EQ(target_frame.call_count(), 1u);
    const auto& c = target_frame.calls()[0];
    EXPECT_EQ(static_cast<std::uint32_t>(c.a0), dynamics);
    EXPECT_TRUE(near(vec(static_cast<std::uint32_t>(c.a2)), {-1, 0, 0}));
}

TEST_F(Facing, AVerticalDirectionFallsBackToTheCurrentRows) {
    // Row 1 negated is (1, 0, 0), which is also what the actor faces now, so the rows come out
    // unchanged.
    set_rows(world, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    run(func_800591E8, 50, {v(0, 0, 1)});
    expect_rows(world, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}); // from minus row 1, flattened

    // Row 2 (0, -1, 0) becomes the facing, and its negation (0, 1, 0) is the new row 1. This also
    // keeps a zero direction from being normalised.
    set_rows(world, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}); // row 1 vertical too
    run(func_800591E8, 50, {v(0, 0, 0)});
    expect_rows(world, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}); // from row 2
}

TEST_F(Facing, LocalTransformAndSubtreeByParentAndFlags) {
    struct Case {
        std::uint32_t parent_type, flags;
        bool holder, local_rows, subtree;
    };
    // With parent type 0 the local rows are written directly; with type 2 they go through the
    // local-from-world call. The subtree is refreshed when flag 0x2 is set and there is no holder,
    // or when 0x8000 is set too.
    for (const Case c : {Case{0, 0x2, false, true, true}, Case{2, 0, false, false, false},
                         Case{0, 0x2, true, true, false}, Case{0, 0x8002, true, true, true}}) {
        SCOPED_TRACE(c.flags);
        // Facing (1, 0, 0) gives row 0 (0, 1, 0), which the identity does not have, so the check
        // below can tell a written row from an old one.
        identity(local);
        quarn::store_u32(rdram, parent, c.parent_type);
        quarn::store_u32(rdram, data + 0x08, c.holder ? holder : 0);
        actor_flags = c.flags;
        const std::size_t locals = local_from_world.call_count(), subtrees = refresh_subtree.call_count();
        run(func_800591E8, 50, {v(1, 0, 0)});
        EXPECT_EQ(near(row(local, 0), {0, 1, 0}), c.local_rows);
        EXPECT_EQ(local_from_world.call_count() - locals, c.local_rows ? 0u : 1u);
        EXPECT_EQ(refresh_subtree.call_count() - subtrees, c.subtree ? 1u : 0u);
    }
}

} // namespace
