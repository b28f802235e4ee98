/*
 * Checks how the motion context is filled from an actor's records, how its results are published
 * to the actor's dynamics record, and the vector and angle helpers used along the way. `fill` has
 * to run before a publish, because the publish reads the block and the offsets through the
 * context. The support stored in the state block steers both ends: it decides which displacements
 * the context takes and which scales and anchor are published. The last test runs the per-frame
 * step, with fakes logging the order of its phases.
 */
#include "motion_test.h"
#include "quarniled/actor_records.h"
#include "quarniled/motion_context.h"

#include <gmock/gmock.h>

#include <limits>
#include <numbers>

namespace {

using namespace motion_test;
using harness::FakeFunction;
using ::testing::ElementsAre;

// What the routines take for granted of the shared motion records' layout. The steering and the
// contact phases name two working points of the MotionRecord each their own way; the makers and
// the teardown walk its four block words as consecutive words; the engine clears a block's two
// offsets as one run of six words; the publication copies the context's follow point and target
// offset as one run of six words.
using R = quarniled::MotionRecord;
using B = quarniled::MotionStateBlock;
using C = quarniled::MotionContext;
static_assert(R::contact_origin == R::reference && R::contact_point == R::hold);
static_assert(R::current == R::initial + 4 && R::saved == R::initial + 8 && R::previous == R::initial + 12);
static_assert(B::anchor_offset == B::follow_offset + 12 && B::min_distance == B::anchor_offset + 12);
static_assert(C::offset == C::follow + 12);
// The added 4 keeps the whole float inside the context, not just its first byte.
static_assert(R::start_flag < R::size && B::view_flag < B::size && C::follow_speed + 4 <= C::size);

// The wrap tests compare floats exactly, so both constants are fixed by their bit patterns and the
// expected values are computed from them in float.
constexpr float pi = std::bit_cast<float>(0x40490FDBu), two_pi = std::bit_cast<float>(0x40C90FDBu);
// Threshold for a displacement to count. The fixture sets it to 0.1, so 0.5 passes and 0.05 is
// dropped.
constexpr std::uint32_t significant = 0x800EFC8Cu;

// Gives the player a nonzero position, so that a copy of it differs from cleared memory, and lets
// a test choose the displacement history.
class MotionContext : public MotionTest {
protected:
    MotionContext() {
        put(player.global + 4, {1, 2, 3});
        setf(significant, 0.1f);
    }
    // The averaged displacement of the actor's history.
    void average(V v) {
        // The fake is made on first use and kept, so a second call in the same test just swaps the
        // vector it returns. The result goes to the address in a2.
        if (averaged == nullptr) averaged = &fake(0x800319BCu);
        averaged->set_behaviour([this, v](std::uint8_t*, CpuContext* c) { put(quarn::gpr_u32(c, reg::a2), v); });
    }
    FakeFunction* averaged = nullptr;
    // The range is half-open: `to` itself is not read.
    bool zero_bytes(std::uint32_t from, std::uint32_t to) const {
        for (std::uint32_t i = from; i < to; ++i)
            if (byte(i) != 0) return false;
        return true;
    }
};

TEST_F(MotionContext, FillWithoutSupportTakesTheRecordsAndThePosition) {
    // The fill byte makes leftovers visible. The context is 208 = 0xD0 bytes long, so the zero
    // check further down runs to its last byte.
    quarn::fill_rdram(rdram, context, 0xAB, 208);
    fill();
    EXPECT_EQ(word(context + 0x00), player.extension);
    EXPECT_EQ(word(context + 0x04), player.dynamics);
    EXPECT_EQ(word(context + 0x08), player.motion);
    // The block pointers are not stored in the motion record's order: the context has previous,
    // current, initial, saved, which are blocks 3, 1, 0 and 2.
    EXPECT_EQ(word(context + 0x0C), player.block[3]);
    EXPECT_EQ(word(context + 0x10), player.block[1]);
    EXPECT_EQ(word(context + 0x14), player.block[0]);
    EXPECT_EQ(word(context + 0x18), player.block[2]);
    EXPECT_EQ(word(context + 0x1C), player.node);
    EXPECT_EQ(get(context + 0x20).z, 3.0f);
    EXPECT_TRUE(zero_bytes(context + 0x2C, context + 0xD0));
}

TEST_F(MotionContext, FillWithASupportTakesTheDisplacements) {
    set32(player.block[3] + 0x68, support.node);
    average({0.5f, 0, 0});
    fill();
    EXPECT_EQ(byte(context + 0x80), 1u);
    EXPECT_EQ(get(context + 0x84).x, 0.5f);
    EXPECT_EQ(byte(context + 0x90), 1u);
    EXPECT_EQ(get(context + 0x94).x, 0.5f);

    // The second fill runs over the results of the first, so the zero check also shows that the
    // old displacement doesn't linger.
    average({0.05f, 0, 0}); // not significant: zero vector and 0
    fill();
    EXPECT_EQ(byte(context + 0x80), 0u);
    EXPECT_TRUE(zero_bytes(context + 0x80, context + 0xA0));
}

TEST_F(MotionContext, ARidingSupportGivesItsOwnDisplacement) {
    set32(player.block[3] + 0x68, support.node);
    // The 0x4 flag together with the pointer at +0x284 makes the support count as riding. Its
    // displacement is the difference of two positions: (3, 1, 0) - (1, 1, 0) = (2, 0, 0). The
    // averaged displacement is zero here, so the flag at +0x80 stays 0 while the one at +0x90 is
    // set.
    set32(support.dynamics + 0x0C, 0x4);
    set32(support.dynamics + 0x284, 0x80390000u);
    put(support.dynamics + 0x2E0 + 4, {3, 1, 0});
    put(support.dynamics + 0x78 + 4, {1, 1, 0});
    average({0, 0, 0});
    fill();
    EXPECT_EQ(byte(context + 0x80), 0u);
    EXPECT_EQ(byte(context + 0x90), 1u);
    EXPECT_EQ(get(context + 0x94).x, 2.0f);
}

TEST_F(MotionContext, PublishCopiesTheOffsetTable) {
    fill();
    const std::uint32_t b = block();
    // Each float holds its own offset, so a published value tells where it came from: +0x208 of
    // the dynamics record must read 48, from +0x30 of the block. No offset is written twice within
    // one source.
    for (std::uint32_t i = 0x30; i < 0x60; i += 4) setf(b + i, static_cast<float>(i));
    for (std::uint32_t i = 0xA0; i < 0xD0; i += 4) setf(context + i, static_cast<float>(i));
    for (std::uint32_t i = 0x50; i < 0x5C; i += 4) setf(context + i, static_cast<float>(i));
    // Without a support the anchor would be published as zero, and without the moving flag both
    // scales would be 1 instead of the two tuning values.
    set32(b + 0x68, support.node);
    set8(context + 0x80, 1);
    setf(0x800EFCDCu, 0.25f);
    setf(0x800EFCE0u, 0.75f);
    call(func_80049E04, {.a0 = context});
    const std::uint32_t d = player.dynamics;
    const std::pair<std::uint32_t, std::uint32_t> from_block[] = {
        {0x208, 0x30}, {0x228, 0x54}, {0x22C, 0x58}, {0x244, 0x3C}, {0x248, 0x40}, {0x254, 0x48}, {0x258, 0x4C}};
    for (auto [to, from] : from_block) EXPECT_EQ(f(d + to), static_cast<float>(from)) << std::hex << to;
    const std::pair<std::uint32_t, std::uint32_t> from_context[] = {{0x20C, 0xA0}, {0x220, 0xB4}, {0x240, 0xC4},
                                                                    {0x250, 0xC8}, {0x224, 0xCC}, {0x260, 0x50},
                                                                    {0x268, 0x58}, {0x270, 0xB8}, {0x278, 0xC0}};
    for (auto [to, from] : from_context) EXPECT_EQ(f(d + to), static_cast<float>(from)) << std::hex << to;
    EXPECT_EQ(f(d + 0x26C), 0.25f);
    EXPECT_EQ(f(d + 0x27C), 0.75f);
}

TEST_F(MotionContext, PublishReplacesAZeroBlockFloatInTheBlock) {
    fill();
    // Negative zero counts as zero too. The replacement goes into the block as well as the
    // dynamics record, and a nonzero value such as the 2.0 below is kept.
    setf(block() + 0x48, -0.0f);
    setf(block() + 0x3C, 2.0f);
    call(func_80049E04, {.a0 = context});
    EXPECT_EQ(f(block() + 0x48), 0.001f);
    EXPECT_EQ(f(player.dynamics + 0x254), 0.001f);
    EXPECT_EQ(f(block() + 0x3C), 2.0f);
    EXPECT_EQ(f(block() + 0x54), 0.001f);
}

TEST_F(MotionContext, PublishCascadesTheFlagHalfword) {
    struct Case {
        std::uint16_t flags, options;
        std::uint8_t cycle;
        bool support, moving;
        std::uint16_t expected;
        float first, second;
        bool anchor_cleared;
    };
    // Bits bring others with them: 0x0080 adds 0x0030, and 0x0001 adds 0x0002. Cycle bit 0x02
    // turns on 0x003F, and option 0x2000 turns on 0x000C and clears the anchor. In these rows the
    // first scale becomes 1 when low bits are set and the second when 0x0030 is set. With the
    // support not moving, both are 1.
    const Case cases[] = {
        {0x0000, 0x0000, 0x00, true, true, 0x0000, 0.25f, 0.75f, false},
        {0x0080, 0x0000, 0x00, true, true, 0x00B0, 0.25f, 1.0f, false},
        {0x0001, 0x0000, 0x00, true, true, 0x0003, 1.0f, 0.75f, false},
        {0x0000, 0x0000, 0x02, true, true, 0x003F, 1.0f, 1.0f, false},
        {0x0000, 0x2000, 0x00, true, true, 0x000C, 1.0f, 0.75f, true},
        {0x0000, 0x0000, 0x00, false, true, 0x0000, 0.25f, 0.75f, true},
        {0x0000, 0x0000, 0x00, true, false, 0x0000, 1.0f, 1.0f, false},
    };
    for (const Case& k : cases) {
        // The publish writes the widened flags back to the block, so context and inputs are set up
        // afresh for each row.
        fill();
        set16(block() + 0x70, k.flags);
        set16(block() + 0x72, k.options);
        set8(player.motion + 0x74, k.cycle);
        set32(block() + 0x68, k.support ? support.node : 0);
        set8(context + 0x80, k.moving ? 1 : 0);
        put(context + 0x50, {7, 8, 9});
        setf(0x800EFCDCu, 0.25f);
        setf(0x800EFCE0u, 0.75f);
        call(func_80049E04, {.a0 = context});
        EXPECT_EQ(half(player.dynamics + 0x25E), k.expected) << std::hex << k.flags << " " << k.options;
        EXPECT_EQ(half(block() + 0x70), k.expected);
        EXPECT_EQ(f(player.dynamics + 0x26C), k.first) << std::hex << k.flags;
        EXPECT_EQ(f(player.dynamics + 0x27C), k.second) << std::hex << k.flags;
        EXPECT_EQ(f(player.dynamics + 0x260), k.anchor_cleared ? 0.0f : 7.0f);
    }
}

TEST_F(MotionContext, PublishHandsTheSupportsDrawNodeOnWithFlag40) {
    fill();
    set32(block() + 0x68, support.node);
    set16(block() + 0x70, 0x40);
    call(func_80049E04, {.a0 = context});
    EXPECT_EQ(word(player.draw), support.draw_node);
}

TEST_F(MotionContext, PublishWithoutADynamicsRecordWritesNothing) {
    fill();
    // The context still holds the dynamics address from the fill. That nothing is written shows
    // that the publish looks the record up again through the holder.
    set32(player.holder, 0);
    harness::RdramSnapshot before(rdram);
    call(func_80049E04, {.a0 = context});
    EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
}

TEST_F(MotionContext, AngleWrapsMoveByOneTurn) {
    struct Case {
        GameFunction f;
        float in, expected;
    };
    // The first routine wraps to above -pi up to and including pi, so -pi becomes pi. The second
    // wraps to 0 up to but not including two pi. Both correct by a single turn: 10 becomes about
    // 3.72 and 20 about 13.72, still out of range, so callers must stay within one turn of it.
    const Case cases[] = {
        {func_80049A54, pi, pi},
        {func_80049A54, -pi, pi},
        {func_80049A54, 4.0f, 4.0f - two_pi},
        {func_80049A54, 10.0f, 10.0f - two_pi},
        {func_80049AD8, two_pi, 0.0f},
        {func_80049AD8, -1.0f, -1.0f + two_pi},
        {func_80049AD8, 0.0f, 0.0f},
        {func_80049AD8, 20.0f, 20.0f - two_pi},
    };
    for (const Case& k : cases) EXPECT_EQ(call(k.f, {.f12 = k.in}).f0, k.expected) << k.in;
}

TEST_F(MotionContext, PitchPastTheVerticalFoldsBack) {
    struct Case {
        float pitch, expected;
    };
    // A pitch of 2.0 is past pi/2 and folds to pi - 2, about 1.14. For -2.0 the fold gives about
    // -1.14, and the wrap then adds a turn, about 5.14. The expected value is written in that
    // order to get the same rounding.
    for (const Case k : {Case{2.0f, pi - 2.0f}, Case{-2.0f, (-pi + 2.0f) + two_pi}, Case{1.0f, 1.0f}}) {
        setf(scratch, -0.5f);
        setf(scratch + 4, k.pitch);
        call(func_800498C4, {.a1 = scratch, .a2 = scratch + 4});
        EXPECT_EQ(f(scratch + 4), k.expected) << k.pitch;
        EXPECT_EQ(f(scratch), -0.5f + two_pi);
    }
}

TEST_F(MotionContext, AngleBetweenVectors) {
    // A zero vector has no direction: the angle is 0 and the axis output is left alone. Parallel
    // vectors also give 0, but there the axis is written as zero.
    put(scratch, {0, -0.0f, 0});
    put(scratch + 12, {1, 0, 0});
    put(out, {9, 9, 9});
    EXPECT_EQ(call(func_8004958C, {.a0 = scratch, .a1 = scratch + 12, .a2 = out}).f0, 0.0f);
    EXPECT_EQ(get(out).x, 9.0f); // untouched

    put(scratch, {2, 0, 0});
    EXPECT_EQ(call(func_8004958C, {.a0 = scratch, .a1 = scratch + 12, .a2 = out}).f0, 0.0f);
    EXPECT_EQ(get(out).x, 0.0f);
    EXPECT_EQ(get(out).z, 0.0f);

    // The axis is the second argument crossed with the first, at unit length: (1, 0, 0) x (0, 3,
    // 0) = (0, 0, 3), which gives z = 1.
    put(scratch, {0, 3, 0});
    EXPECT_NEAR(call(func_8004958C, {.a0 = scratch, .a1 = scratch + 12, .a2 = out}).f0, pi / 2, 1e-6);
    EXPECT_EQ(get(out).z, 1.0f); // v x u
}

TEST_F(MotionContext, RadiusTestIncludesTheBoundary) {
    put(scratch, {1, 1, 1});
    put(scratch + 12, {1, 1, 1});
    EXPECT_EQ(call(func_80049854, {.a0 = scratch, .a1 = scratch + 12, .a2 = bits(0.0f)}).v0, 1u);
    // The points are exactly 2 apart, so a radius of 2 still counts as inside and 1.99 does not.
    put(scratch + 12, {1, 1, 3});
    EXPECT_EQ(call(func_80049854, {.a0 = scratch, .a1 = scratch + 12, .a2 = bits(2.0f)}).v0, 1u);
    EXPECT_EQ(call(func_80049854, {.a0 = scratch, .a1 = scratch + 12, .a2 = bits(1.99f)}).v0, 0u);
}

// Takes (v . n) n from v: (1, 2, 3) - 3 * (0, 0, 1) = (1, 2, 0). This holds only while n has
// length 1.
TEST_F(MotionContext, VectorWithoutItsPartAlongAUnitNormal) {
    put(scratch, {1, 2, 3});
    put(scratch + 12, {0, 0, 1});
    call(func_800494D0, {.a0 = out, .a1 = scratch, .a2 = scratch + 12});
    EXPECT_EQ(get(out).z, 0.0f);
    EXPECT_EQ(get(out).y, 2.0f);
}

TEST_F(MotionContext, ExtensionReadersAndTheRiddenNode) {
    setf(0x800EFC90u, 0.5f);
    setf(player.extension + 0x120, 0.75f);
    setf(scratch, 9.0f);
    EXPECT_EQ(call(func_8004937C, {.a0 = player.node, .a1 = scratch}).v0, 1u);
    EXPECT_EQ(f(scratch), 0.75f);
    // Below the threshold of 0.5 the reader returns 0 and also writes 0 to the output. The vector
    // reader that follows differs: when it returns 0 it leaves the output alone.
    setf(player.extension + 0x120, 0.25f);
    EXPECT_EQ(call(func_8004937C, {.a0 = player.node, .a1 = scratch}).v0, 0u);
    EXPECT_EQ(f(scratch), 0.0f);

    put(out, {5, 5, 5});
    put(player.extension + 0x34, {1, 2, 3});
    EXPECT_EQ(call(func_800493FC, {.a0 = player.node, .a1 = out}).v0, 0u);
    EXPECT_EQ(get(out).x, 5.0f);
    set32(player.extension + 4, 1);
    EXPECT_EQ(call(func_800493FC, {.a0 = player.node, .a1 = out}).v0, 1u);
    EXPECT_EQ(get(out).x, 1.0f);

    // The pointer alone isn't enough: the ridden node is returned only once flag 0x4 is set too. A
    // null node or a missing dynamics record gives 0.
    set32(player.dynamics + 0x284, support.node);
    EXPECT_EQ(call(func_80049478, {.a0 = player.node}).v0, 0u);
    set32(player.dynamics + 0x0C, 0x4);
    EXPECT_EQ(call(func_80049478, {.a0 = player.node}).v0_u32(), support.node);
    EXPECT_EQ(call(func_80049478, {.a0 = 0}).v0, 0u);
    set32(player.holder, 0);
    EXPECT_EQ(call(func_80049478, {.a0 = player.node}).v0, 0u);
}

TEST_F(MotionContext, SupportFrameTakesTheChannelNode) {
    fill();
    set32(block() + 0x68, support.node);
    setf(support.global + 0x1C, 0.0f);
    setf(support.global + 0x20, 1.0f);
    call(func_80049B38, {.a0 = context, .a1 = out, .a2 = out + 12});
    EXPECT_EQ(get(out).y, -1.0f);
    EXPECT_EQ(get(out).x, -0.0f);
    EXPECT_EQ(get(out + 12).z, 1.0f);

    // Channel 1 of the support's behaviour table names the player node.
    set8(block() + 0x78, 1);
    set32(support.behaviour + 0x90, scratch);
    set32(scratch + 20, player.node);
    setf(player.global + 0x28, 0.0f);
    setf(player.global + 0x2C, 5.0f);
    // A null second output is allowed, and the forward vector from the first call then stays in
    // place.
    call(func_80049B38, {.a0 = context, .a1 = out, .a2 = 0});
    EXPECT_EQ(get(out).y, -1.0f);
    EXPECT_EQ(get(out + 12).z, 1.0f); // forward left as it was
}

TEST_F(MotionContext, PerFrameStepRunsThePhasesInOrder) {
    set32(player.block[1] + 0x68, 0);
    // Options go into the current block, yet the globals checked below follow the previous one, so
    // they are set only if the snapshot is taken before the options are read.
    set16(player.block[1] + 0x72, 0x4020);
    auto& search = fake(0x8004BB8Cu, [this](std::uint8_t*, CpuContext*) { log.emplace_back("search"); });
    auto& place = fake(0x8004BC38u, [this](std::uint8_t*, CpuContext*) { log.emplace_back("placement"); });
    call(func_8004A150, {.a0 = player.node});
    EXPECT_THAT(log, ElementsAre("support", "speed", "integration", "finishing"));
    EXPECT_EQ(byte(0x800C72F2u), 1u);
    EXPECT_EQ(byte(0x800F648Cu), 1u); // the snapshot copied the current block's options
    EXPECT_EQ(byte(0x800EFDC8u), 1u);
    EXPECT_EQ(byte(player.motion + 0x74), 1u);

    log.clear();
    // Clearing the snapshot byte lets the new support reach the previous block. With a support,
    // the search and the placement run after the four regular phases.
    set8(player.motion + 0x74, 0);
    set32(player.block[1] + 0x68, support.node);
    call(func_8004A150, {.a0 = player.node});
    EXPECT_THAT(log, ElementsAre("support", "speed", "integration", "finishing", "search", "placement"));
    EXPECT_EQ(search.calls()[0].a0, place.calls()[0].a0);
}

} // namespace
