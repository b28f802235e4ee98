/*
 * Checks the numbered transform actions behind func_800594EC, which move, scale, aim and rotate
 * the actor's world transform or that of one of its channels. Each test runs actions with their
 * operands, then compares the transform's translation and rows and looks at the recorded calls of
 * fake engine functions. Those calls show how an edit is passed on. State carries over between
 * edits in one test, so identity() resets a transform where the next check needs a known start.
 */
#include "actions_test.h"

#include <vector>

namespace {

using namespace actions_test;

class TransformEdits : public ActionTest {
protected:
    void set_rows(std::uint32_t t, V3 r0, V3 r1, V3 r2) {
        set_vec(t + 0x10, r0);
        set_vec(t + 0x1C, r1);
        set_vec(t + 0x28, r2);
    }
    void expect_rows(std::uint32_t t, V3 r0, V3 r1, V3 r2, float tolerance = 1e-5f) const {
        EXPECT_TRUE(near(row(t, 0), r0, tolerance)) << row(t, 0);
        EXPECT_TRUE(near(row(t, 1), r1, tolerance)) << row(t, 1);
        EXPECT_TRUE(near(row(t, 2), r2, tolerance)) << row(t, 2);
    }
    std::uint32_t edit(std::int32_t number, std::initializer_list<OperandValue> operands) {
        return run(func_800594EC, number, operands);
    }
};

TEST_F(TransformEdits, OperandsConsumedAndNodeReturnedByIndex) {
    struct Case {
        std::int32_t number;
        std::vector<OperandValue> operands;
        std::size_t evaluated;
    };
    const OperandValue p = v(1, 0, 0), a = f(10), one = i(1), ch = i(1);
    // Actions 95, 107 and 138 are given a second operand that they must not evaluate, so they
    // return after(1), not after(2).
    const std::vector<Case> cases = {
        {93, {p}, 1},           {96, {p, one}, 2}, {97, {p}, 1},      {98, {p, p}, 2},        {99, {a}, 1},
        {100, {a}, 1},          {101, {a}, 1},     {102, {p, a}, 2},  {103, {p, a, p}, 3},    {104, {a, p}, 2},
        {105, {a, p}, 2},       {106, {a, p}, 2},  {109, {p}, 1},     {132, {p, ch, one}, 3}, {133, {p, ch, one}, 3},
        {134, {p, ch, one}, 3}, {135, {ch, a}, 2}, {136, {ch, a}, 2}, {137, {ch, a}, 2},      {139, {ch, p}, 2},
        {95, {p, p}, 1},        {107, {p, p}, 1},  {110, {p}, 1},     {131, {p}, 1},          {138, {p, p}, 1},
        {92, {p}, 1},           {140, {p}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const std::size_t before = evaluator.count();
        first_operand = nodes.call(c.number);
        for (const OperandValue& o : c.operands) nodes.operand(o);
        nodes.end();
        EXPECT_EQ(call(func_800594EC, {.a0 = actor, .a1 = first_operand}).v0_u32(),
                  after(static_cast<int>(c.evaluated)));
        EXPECT_EQ(evaluator.count() - before, c.evaluated);
    }
}

TEST_F(TransformEdits, SetPositionCommits) {
    // The lambda delays after(1) until edit() has run; as plain arguments the two could be
    // evaluated in either order.
    expect_next(edit(93, {v(1, 2, 3)}), [&] { return after(1); });
    EXPECT_TRUE(near(vec(world + 4), {1, 2, 3}));
    EXPECT_EQ(word(actor + 0x28), 0x1234u);
    ASSERT_EQ(local_from_world.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(local_from_world.calls()[0].a0), actor);
    EXPECT_EQ(target_position.call_count(), 0u);
    EXPECT_EQ(target_orientation.call_count(), 0u);

    // With a dynamics record the same edit also hands over the new position as a vector and the
    // orientation as the world transform's own address.
    with_holder();
    edit(93, {v(4, 5, 6)});
    ASSERT_EQ(target_position.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(target_position.calls()[0].a0), dynamics);
    EXPECT_TRUE(near(vec(static_cast<std::uint32_t>(target_position.calls()[0].a1)), {4, 5, 6}));
    ASSERT_EQ(target_orientation.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(target_orientation.calls()[0].a1), world);
}

TEST_F(TransformEdits, ActorSpaceOffsetsAndPoints) {
    identity(world, {10, 0, 0});
    set_rows(world, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}); // turned 90 degrees about z
    // The second operand picks the space. With 0 the offset goes through the actor's rows, so (1,
    // 0, 0) becomes (0, 1, 0) and the position (10, 1, 0). With 1 it is added unturned, giving
    // (11, 1, 0).
    edit(96, {v(1, 0, 0), i(0)});
    EXPECT_TRUE(near(vec(world + 4), {10, 1, 0}));
    edit(96, {v(1, 0, 0), i(1)});
    EXPECT_TRUE(near(vec(world + 4), {11, 1, 0}));

    identity(channel_world, {3, 3, 3});
    edit(133, {v(0, 0, 0), i(1), i(0)}); // a point: the actor's translation applies
    EXPECT_TRUE(near(vec(channel_world + 4), {11, 1, 0}));
    edit(134, {v(2, 0, 0), i(1), i(0)}); // an offset: rotation only
    EXPECT_TRUE(near(vec(channel_world + 4), {11, 3, 0}));
    // A channel edit sets this byte and refreshes from the channel's own actor; the copy test
    // expects 0 after an edit of the acting actor itself.
    EXPECT_EQ(quarn::load_u8(rdram, state + 0xE8), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(refresh_subtree.calls().back().a0), channel_actor);
}

TEST_F(TransformEdits, CopyAnotherObjectsChannel) {
    constexpr std::uint32_t handle = 0x80304000u, other_base = 0x80304100u, other_data = 0x80304200u,
                            other_state = 0x80304300u, other_channels = 0x80304400u, source = 0x80304500u,
                            source_world = 0x80304600u;
    // The lookup goes from handle to base to object, then through its data and state to a channel
    // table of one entry. Entry 0 leads to the source, whose word at + 0x24 leads to its
    // transform.
    quarn::store_u32(rdram, handle + 4, other_base);
    quarn::store_u32(rdram, other_base + 8, other);
    quarn::store_u32(rdram, other + 4, other_data);
    quarn::store_u32(rdram, other_data, other_state);
    quarn::store_u32(rdram, other_state + 0x90, other_channels);
    quarn::store_u32(rdram, other_state + 0x94, 1);
    quarn::store_u32(rdram, other_channels, source);
    quarn::store_u32(rdram, source + 0x24, source_world);
    identity(source_world, {7, 8, 9});

    expect_next(edit(94, {i(static_cast<std::int32_t>(handle)), i(0)}), [&] { return after(2); });
    EXPECT_TRUE(near(vec(world + 4), {7, 8, 9}));
    EXPECT_EQ(evaluator.evaluations()[1].first, other); // the channel is the other object's
    EXPECT_EQ(quarn::load_u8(rdram, state + 0xE8), 0u);

    // The acting actor itself: nothing happens and the channel is not evaluated.
    quarn::store_u32(rdram, other_base + 8, actor);
    const std::size_t before = evaluator.count();
    identity(world);
    edit(94, {i(static_cast<std::int32_t>(handle)), i(0)});
    EXPECT_EQ(evaluator.count() - before, 1u);
    EXPECT_TRUE(near(vec(world + 4), {0, 0, 0}));
}

TEST_F(TransformEdits, Scale) {
    // With flag 0x8 on the actor the x factor 2 is used for all three axes, and 5 and 7 are
    // ignored.
    quarn::store_u32(rdram, actor + 0x30, 0x8);
    edit(109, {v(2, 5, 7)});
    EXPECT_TRUE(near(vec(world + 0x34), {2, 0, 0}));
    EXPECT_TRUE(near(vec(world + 0x40), {0, 2, 0}));
    EXPECT_TRUE(near(vec(world + 0x4C), {0, 0, 2}));

    identity(world);
    quarn::store_u32(rdram, actor + 0x30, 0);
    with_holder();
    // With 0x1 in the dynamics record's flag word, all three factors go to + 0x48 instead, and the
    // word gains 0x1000 to become 0x1001.
    quarn::store_u32(rdram, dynamics + 0x0C, 0x1);
    edit(109, {v(2, 5, 7)});
    EXPECT_EQ(word(world), 3u); // the transform's scale is left to the dynamics record
    EXPECT_TRUE(near(vec(dynamics + 0x48), {2, 5, 7}));
    EXPECT_EQ(word(dynamics + 0x0C), 0x1001u);
    EXPECT_EQ(target_orientation.call_count(), 1u);

    // Flag 0x4 on the channel's actor blocks the scale, yet both operands are still consumed.
    quarn::store_u32(rdram, channel_actor + 0x30, 0x4);
    expect_next(edit(139, {i(1), v(3, 3, 3)}), [&] { return after(2); });
    EXPECT_EQ(word(channel_world), 3u);
    EXPECT_EQ(quarn::load_u8(rdram, state + 0xE8), 0u);
}

TEST_F(TransformEdits, LookAlong) {
    // Row 1 gets the reversed, normalised direction: (0, -1, 0) makes it (0, 1, 0), and (-3, 0, 0)
    // further down makes it (1, 0, 0).
    edit(97, {v(0, -1, 0)});
    expect_rows(world, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    edit(97, {v(0, 0, -1)});
    // Row 1 now lies along z, where a cross product with the z axis would vanish. The expected
    // rows are still right-handed: (-1, 0, 0) x (0, 0, 1) = (0, 1, 0).
    expect_rows(world, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0});
    identity(world);
    edit(97, {v(0, 0, 0)}); // rebuilt around the current row 1
    expect_rows(world, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    identity(world);
    edit(97, {v(-3, 0, 0)});
    expect_rows(world, {0, -1, 0}, {1, 0, 0}, {0, 0, 1});
}

TEST_F(TransformEdits, RotationsAboutLocalAxesAndPivots) {
    edit(99, {f(90)});
    const float c = std::cos(90 * 0.017453292f), s = std::sin(90 * 0.017453292f);
    expect_rows(world, {1, 0, 0}, {0, c, s}, {0, -s, c}, 1e-4f);

    identity(world);
    edit(104, {f(90), v(0, 0, 1)});
    // The pivot's world point stays at (0, 0, 1).
    const V3 t = vec(world + 4), r2 = row(world, 2);
    EXPECT_TRUE(near({t.x + r2.x, t.y + r2.y, t.z + r2.z}, {0, 0, 1}, 1e-5f));
    EXPECT_FALSE(near(t, {0, 0, 0}));

    identity(channel_world);
    edit(137, {i(1), i(90)});
    expect_rows(channel_world, {c, s, 0}, {-s, c, 0}, {0, 0, 1}, 1e-4f);
}

TEST_F(TransformEdits, AnyAxisPassesTheNegatedAngle) {
    FakeFunction rotate(0x80086CC4u);
    edit(102, {v(0, 0, 4), f(30)});
    ASSERT_EQ(rotate.call_count(), 1u);
    EXPECT_NEAR(std::bit_cast<float>(static_cast<std::uint32_t>(rotate.calls()[0].a2)), -0.5235988f, 1e-6f);
    // The axis (0, 0, 4) is normalised first; the zero axis below is passed on as zero instead of
    // being divided by its length.
    EXPECT_TRUE(near(vec(static_cast<std::uint32_t>(rotate.calls()[0].a1)), {0, 0, 1}));
    edit(102, {v(0, 0, 0), f(30)});
    EXPECT_TRUE(near(vec(static_cast<std::uint32_t>(rotate.calls()[1].a1)), {0, 0, 0}));
}

TEST_F(TransformEdits, ChannelsWithoutANodeChangeNothing) {
    const harness::RdramSnapshot before(rdram, {{0x80300000u, 0x4000}});
    expect_next(edit(135, {i(255), f(90)}), [&] { return after(2); }); // 255: the end of the block
    // The channel operand alone was evaluated; the angle is skipped, yet the returned node still
    // lies after both.
    EXPECT_EQ(evaluator.count(), 1u);
    expect_next(edit(135, {i(0), f(90)}), [&] { return after(2); });            // entry without a node
    expect_next(edit(133, {v(1, 1, 1), i(9), i(1)}), [&] { return after(3); }); // past the table
    EXPECT_TRUE(before.diff().empty());
    EXPECT_EQ(local_from_world.call_count(), 0u);
}

} // namespace
