/*
 * Runs single phases of a follower's motion on prepared game memory and checks what they leave
 * there. A fixture builds on FollowerTest, which can take a fake out so that the real phase runs
 * or put a scripted one in its place. The tests write inputs into the context, the motion record
 * from mr() and the current parameter block from blk(), call one game function by address, then
 * read the results back from the same memory. That memory is not reset between calls inside a
 * test, so later steps often build on values that earlier ones left.
 */
#include "follower_test.h"
#include "quarniled/globals.h"

#include <gmock/gmock.h>

#include <deque>
#include <limits>

using namespace quarniled::globals;

namespace {

using namespace motion_test;
using harness::FakeFunction;
using ::testing::ElementsAre;

// Given as bit patterns so that these are exact floats: several expectations use EXPECT_EQ on sums
// with two_pi, where a difference in the last bit would fail.
constexpr float pi = std::bit_cast<float>(0x40490FDBu), two_pi = std::bit_cast<float>(0x40C90FDBu),
                half_pi = std::bit_cast<float>(0x3FC90FDBu);
// A halfword of option bits. The hold tests use 0x0001, which lets turning go on despite the
// extension's byte, and 0x0008, which turns sliding off.
constexpr std::uint32_t options = 0x800EFCE4u;

// Fakes without captures receive just the memory pointer and the CPU context, so they can't use
// the fixture's get and read vectors through this instead.
V get_at(const std::uint8_t* r, std::uint32_t at) {
    return {quarn::load_f32(r, at), quarn::load_f32(r, at + 4), quarn::load_f32(r, at + 8)};
}
// Exact comparison for values that are copied or computed without rounding. Negative zero equals
// zero here, and a NaN component makes the result false.
bool same(V p, V q) { return p.x == q.x && p.y == q.y && p.z == q.z; }
// Absolute tolerance of 1e-4 on each component, for results that went through sines, roots or
// divisions. A NaN component fails, since its comparison is false.
MATCHER_P(Near, v, "") {
    return std::fabs(arg.x - v.x) < 1e-4f && std::fabs(arg.y - v.y) < 1e-4f && std::fabs(arg.z - v.z) < 1e-4f;
}

// Support anchors and follow point.
class SupportAnchors : public FollowerTest {
protected:
    // Both phases run for real while the history average is faked: it writes (2, 2, 2) through its
    // third argument. The support stands at (5, 0, 0), so a result shows at once whether it
    // started from the raw position or from the average.
    SupportAnchors() {
        release(0x800626D8u);
        release(0x80062808u);
        put(support.global + 4, {5, 0, 0});
        fill();
        average = &fake(0x80031B24u, [](std::uint8_t* r, CpuContext* c) {
            quarn::store_f32(r, a(c, 2), 2);
            quarn::store_f32(r, a(c, 2) + 4, 2);
            quarn::store_f32(r, a(c, 2) + 8, 2);
        });
    }
    void anchors() { call(func_800626D8, {.a0 = context}); }
    // Builds on the smoothed anchor at context + 0x50, so anchors() has to run first whenever a
    // support is set.
    void follow() { call(func_80062808, {.a0 = context}); }
    // A node with its own global transform at `at`, placed at p.
    std::uint32_t node_at(std::uint32_t n, std::uint32_t transform, V p) {
        // The position sits at +4 and the 3x3 rows start at +0x10, +0x1C and +0x28, which puts the
        // diagonal at +0x10, +0x20 and +0x30. The other six elements are not written, so the
        // transform is unrotated only on zeroed memory.
        set32(n + 0x24, transform);
        set32(transform, 3);
        setf(transform + 0x10, 1);
        setf(transform + 0x20, 1);
        setf(transform + 0x30, 1);
        put(transform + 4, p);
        return n;
    }
    FakeFunction* average = nullptr;
};

TEST_F(SupportAnchors, NoSupportGivesZeroAnchorsAndFollowPoint) {
    // Nines in the outputs first, so that the zeros expected below must have been written by the
    // phases and can't be left over from setup.
    for (std::uint32_t i = 0x44; i < 0x74; i += 4) setf(context + i, 9.0f);
    setf(context + 0xA0, 9.0f);
    anchors();
    follow();
    for (std::uint32_t i = 0x44; i < 0x5C; i += 4) EXPECT_EQ(word(context + i), 0u) << std::hex << i;
    EXPECT_TRUE(same(get(context + 0xA0), {0, 0, 0}));

    put(mr() + 0x28, {1, 2, 3});
    // With bit 0x1000 in the block's controls and still no support, the follow point is copied
    // from the motion record at +0x28 instead of being zeroed.
    set16(blk() + 0x72, 0x1000);
    follow();
    EXPECT_TRUE(same(get(context + 0xA0), {1, 2, 3}));
}

TEST_F(SupportAnchors, SmoothedAnchorIsTheHistoryAverageUnlessSmoothingIsOff) {
    set32(blk() + 0x68, support.node);
    put(blk() + 0x0C, {1, 0, 0});
    // A quarter turn: the offset (1, 0, 0) becomes (0, 1, 0).
    setf(support.global + 0x10, 0);
    // The offset is multiplied as a row vector, so (1, 0, 0) picks out the first row, (0, 1, 0).
    // The raw anchor becomes (5, 0, 0) + (0, 1, 0) = (5, 1, 0) and the smoothed one (2, 2, 2) +
    // (0, 1, 0) = (2, 3, 2).
    setf(support.global + 0x14, 1);
    setf(support.global + 0x1C, -1);
    setf(support.global + 0x20, 0);
    anchors();
    EXPECT_TRUE(same(get(context + 0x44), {5, 1, 0}));
    EXPECT_TRUE(same(get(context + 0x50), {2, 3, 2}));
    EXPECT_EQ(static_cast<std::uint32_t>(average->calls()[0].a0), mr());

    set8(mr() + 0x74, 0x02); // support handling off
    anchors();
    EXPECT_TRUE(same(get(context + 0x50), {5, 1, 0}));
    set8(mr() + 0x74, 0);
    set32(support.data + 0x08, 0); // the support's ActorData has no DynamicsHolder
    anchors();
    EXPECT_TRUE(same(get(context + 0x50), {5, 1, 0}));
    // One call in total, from the first anchors(): the other two cases copied the raw anchor
    // without asking for an average.
    EXPECT_EQ(average->call_count(), 1u);
}

// The channel's node at (0, 7, 0) takes the place of the support's own (5, 0, 0), and the offset
// is left out of play. Channel 1 is the entry at table + 20, valid while the count at +0x94 is
// above 1.
TEST_F(SupportAnchors, AChannelPlacesByItsNodeWithoutSmoothing) {
    const std::uint32_t table = 0x80372000u;
    const std::uint32_t channel = node_at(0x80372100u, 0x80372200u, {0, 7, 0});
    set32(blk() + 0x68, support.node);
    set8(blk() + 0x78, 1);
    set32(support.behaviour + 0x90, table);
    set32(support.behaviour + 0x94, 2);
    set32(table + 20, channel);
    anchors();
    EXPECT_TRUE(same(get(context + 0x44), {0, 7, 0}));
    EXPECT_TRUE(same(get(context + 0x50), {0, 7, 0}));
    EXPECT_EQ(average->call_count(), 0u);

    // A channel past the table's count, a missing table or an empty entry: no support.
    for (auto spoil : {std::function<void()>([&] { set32(support.behaviour + 0x94, 1); }),
                       std::function<void()>([&] { set32(support.behaviour + 0x90, 0); }),
                       std::function<void()>([&] { set32(table + 20, 0); })}) {
        // All three values are restored before each spoiling, so a case fails for its own reason:
        // with the count at 1, channel 1 is already out of range. The nines written at 0x44 prove
        // that the anchor is cleared and not just skipped.
        set32(support.behaviour + 0x90, table);
        set32(support.behaviour + 0x94, 2);
        set32(table + 20, channel);
        spoil();
        put(context + 0x44, {9, 9, 9});
        anchors();
        follow();
        EXPECT_TRUE(same(get(context + 0x44), {0, 0, 0}));
        EXPECT_TRUE(same(get(context + 0x50), {0, 0, 0}));
        EXPECT_TRUE(same(get(context + 0xA0), {0, 0, 0}));
    }
}

// The weight at +0x58 runs from the first support to the second: 0 gives (5, 0, 0), 1 gives (1, 3,
// 0), and 0.5 gives ((5 + 1) / 2, (0 + 3) / 2, 0) = (3, 1.5, 0). Both anchors hold the same
// blended point because the history average is bypassed.
TEST_F(SupportAnchors, TwoSupportsBlendByTheWeightAndSkipSmoothing) {
    const Actor second = build(0x80322000u, 0x80370000u);
    put(second.global + 4, {1, 3, 0});
    set32(blk() + 0x68, support.node);
    set32(blk() + 0x6C, second.node);
    for (const auto& [w, expected] :
         {std::pair{0.0f, V{5, 0, 0}}, std::pair{1.0f, V{1, 3, 0}}, std::pair{0.5f, V{3, 1.5f, 0}}}) {
        setf(mr() + 0x58, w);
        anchors();
        EXPECT_TRUE(same(get(context + 0x44), expected)) << w;
        EXPECT_TRUE(same(get(context + 0x50), expected)) << w;
    }
    EXPECT_EQ(half(blk() + 0x72) & 0x0002, 0x0002);
    EXPECT_EQ(average->call_count(), 0u);
    follow();
    EXPECT_TRUE(same(get(context + 0xA0), {3, 1.5f, 0}));
}

TEST_F(SupportAnchors, FollowPointIsTheRotatedOffsetFromTheSmoothedAnchor) {
    set32(blk() + 0x68, support.node);
    // The support is unrotated, so the offset is added as it stands: (2, 2, 2) + (0, 0, 4) = (2,
    // 2, 6). Starting from the raw anchor would give (5, 0, 4).
    put(blk() + 0x00, {0, 0, 4});
    anchors();
    follow();
    EXPECT_TRUE(same(get(context + 0xA0), {2, 2, 6}));
}

// Yaw and pitch limits.
class AngleLimits : public FollowerTest {
protected:
    AngleLimits() { setf(yaw_step, 0.1f); }
    struct Out {
        float angle, stepped, remaining;
    };
    // The angle is read and clipped in place through the second argument, while the stepped angle
    // and the remaining turn are written to the next two. Base and half range go on the stack as
    // float bits, being the fifth and sixth arguments. The -7 values show whether an output was
    // written at all.
    Out limit(float g, float base, float range) {
        setf(out, g);
        setf(out + 4, -7.0f);
        setf(out + 8, -7.0f);
        call(func_8006299C,
             {.a0 = context, .a1 = out, .a2 = out + 4, .a3 = out + 8, .stack = {bits(base), bits(range)}});
        return {f(out), f(out + 4), f(out + 8)};
    }
};

TEST_F(AngleLimits, SectorThatWrapsThroughZero) {
    // The allowed sector runs from about 6.083 up through zero to 0.4001, so 6.2 and 0.35 stay.
    // Outside it the nearer edge wins: 3.0 is 2.6 from hi and 3.08 from lo, while 3.5 is 3.1 from
    // hi and 2.58 from lo. The sums keep this order of operations because the comparison is exact.
    const float lo = 0.1f - (0.3f + 0.0001f) + two_pi, hi = 0.1f + 0.3f + 0.0001f;
    const std::pair<float, float> cases[] = {{6.2f, 6.2f}, {0.35f, 0.35f}, {3.0f, hi}, {3.5f, lo}};
    for (auto [g, e] : cases) EXPECT_EQ(limit(g, 0.1f, 0.3f).angle, e) << g;
}

TEST_F(AngleLimits, HalfRangeOfPiOrMoreLeavesTheAngle) {
    for (float r : {pi, 4.0f}) {
        const Out o = limit(2.0f, 0.0f, r);
        EXPECT_EQ(o.angle, 2.0f);
        EXPECT_EQ(o.stepped, 2.0f);
        // Still the value set by limit(): with no limit in force the remaining turn is not
        // written, so a caller can't rely on it.
        EXPECT_EQ(o.remaining, -7.0f);
    }
}

TEST_F(AngleLimits, ZeroRangeStepsTowardTheBase) {
    Out o = limit(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(o.angle, 0.0f);
    EXPECT_EQ(o.remaining, -1.0f);
    EXPECT_EQ(o.stepped, 1.0f - 0.1f);
    o = limit(0.05f, 0.0f, 0.0f); // less than a step left: straight to the base
    EXPECT_EQ(o.stepped, 0.0f);
    // From 0.05 to the base at about 6.183 the short way is -0.15, longer than the step of 0.1.
    // The step gives -0.05, which is brought back into the circle as about 6.233.
    o = limit(0.05f, two_pi - 0.1f, 0.0f); // the step crosses zero backwards
    EXPECT_EQ(o.stepped, (0.05f - 0.1f) + two_pi);
}

// The turn t is about 0.133. A step equal to it still takes the adding path, whose result is g + t
// less a full turn, while a step one float larger goes directly to the base. The exact comparisons
// keep the two paths apart, since the sum may differ from b by rounding.
TEST_F(AngleLimits, ATurnEqualToTheStepIsStepped) {
    const float g = 6.2f, b = 0.05f;
    const float t = (b - g) + two_pi;
    setf(yaw_step, t);
    const Out at = limit(g, b, 0.0f);
    EXPECT_EQ(at.remaining, t);
    float expected = g + t;
    if (expected >= two_pi) expected -= two_pi;
    EXPECT_EQ(at.stepped, expected);
    setf(yaw_step, std::nextafter(t, 10.0f));
    EXPECT_EQ(limit(g, b, 0.0f).stepped, b);
}

TEST_F(AngleLimits, MeasureSetsTheTurningByteWhenTheYawIsStepped) {
    fill();
    put(context + 0xB8, {0, 0, 1});
    put(out + 0x20, {1, 0, 0});
    put(out + 0x30, {0, 1, 0});
    // Yaw and pitch go to the last two addresses, and the turning byte is read from the context
    // afterwards. The vectors at +0x20 and +0x30 are a quarter turn apart about the up direction
    // at context + 0xB8.
    auto measure = [&] {
        call(func_80062BC8,
             {.a0 = context, .a1 = out + 0x20, .a2 = out + 0x30, .a3 = out + 0x40, .stack = {out + 0x44}});
        return byte(context + 0x74);
    };
    // A half range of 0.2 clips the quarter turn to 0.2 plus the margin of 0.0001. That is more
    // than one step away, so the yaw at +0x78 moves by just 0.1 and the byte is set.
    setf(blk() + 0x2C, 0.2f);
    EXPECT_EQ(measure(), 1u);
    EXPECT_FLOAT_EQ(f(context + 0x78), half_pi - 0.1f);
    EXPECT_FLOAT_EQ(f(out + 0x40), 0.2001f);
    setf(blk() + 0x2C, pi);
    EXPECT_EQ(measure(), 0u);
    EXPECT_FLOAT_EQ(f(out + 0x40), half_pi);
    set8(mr() + 0x75, 0x04); // approach: both angles go to their bases
    // The base of 1.5 is about 0.071 from the quarter turn, less than the step of 0.1, so it is
    // reached at once and the turning byte stays 0.
    setf(blk() + 0x28, 1.5f);
    EXPECT_EQ(measure(), 0u);
    EXPECT_EQ(f(out + 0x40), 1.5f);
    // Mode 1 takes the pitch base from the parameter block.
    set32(mr() + 0x60, 1);
    setf(word(context + 0x10) + 0x30, 0.25f);
    measure();
    EXPECT_EQ(f(out + 0x44), 0.25f);
}

// The vector is turned in place, so the second call starts from the (0, 1, 0) left by the first.
// Its cross axis comes from that vector and the up direction, and a positive pitch raises the
// vector toward up.
TEST_F(AngleLimits, TurnRotatesAboutUpThenAboutTheCrossAxis) {
    put(out, {1, 0, 0});
    put(out + 0x10, {0, 0, 1});
    call(func_80062CE4, {.a0 = out, .a1 = bits(half_pi), .a2 = bits(0.0f), .a3 = out + 0x10});
    EXPECT_THAT(get(out), Near(V{0, 1, 0}));
    call(func_80062CE4, {.a0 = out, .a1 = bits(0.0f), .a2 = bits(half_pi), .a3 = out + 0x10});
    EXPECT_THAT(get(out), Near(V{0, 0, 1}));
}

// Orbit target.
class OrbitTarget : public FollowerTest {
protected:
    OrbitTarget() {
        release(0x800621A0u);
        release(0x800632B4u);
        // Yaw and pitch of the offset relative to the reference direction, about z.
        replace(0x8006ED00u, [](std::uint8_t* r, CpuContext* c) {
            const V d = get_at(r, a(c, 0)), v = get_at(r, a(c, 1));
            // The result goes into f0, the float return register. It is a plain difference that is
            // not wrapped into one turn.
            quarn::set_fpr_f32(c, 0, std::atan2(v.y, v.x) - std::atan2(d.y, d.x));
        });
        replace(0x8006F088u, [](std::uint8_t* r, CpuContext* c) {
            const V d = get_at(r, a(c, 0)), v = get_at(r, a(c, 1));
            quarn::set_fpr_f32(c, 0, std::atan2(v.z, std::hypot(v.x, v.y)) - std::atan2(d.z, std::hypot(d.x, d.y)));
        });
        setf(yaw_step, 0.1f);
        quarn::store_f64(rdram, 0x800CBF60u, 0.001);
        fill();
    }
    void orbit() { call(func_800632B4, {.a0 = context}); }
};

TEST_F(OrbitTarget, HeightClampTestsTheIncomingHeight) {
    const std::uint32_t b = word(mr() + 0x0C);
    struct Case {
        float lo, hi, z, expected;
    };
    // The lower limit is tested first, and the result isn't tested again. With the inverted pair 8
    // and 2, a height of 5 is below 8 and becomes 8, although 8 is above the upper limit; 9 passes
    // the lower test and drops to 2.
    const Case cases[] = {{0, 10, 12, 10}, {0, 10, -1, 0}, {0, 10, 5, 5}, {8, 2, 5, 8}, {8, 2, 1, 8}, {8, 2, 9, 2}};
    for (const Case& k : cases) {
        setf(b + 0x60, k.lo);
        setf(b + 0x64, k.hi);
        put(out, {1, 2, k.z});
        call(func_80063270, {.a0 = mr(), .a1 = out});
        EXPECT_EQ(f(out + 8), k.expected) << k.lo << " " << k.hi << " " << k.z;
    }
}

TEST_F(OrbitTarget, AnActorOnTheAnchorGetsTheMinimumDistanceOr001) {
    set32(blk() + 0x68, support.node);
    setf(blk() + 0x64, 100.0f);
    const V position = get(context + 0x20);
    // The smoothed anchor is put on the actor itself, so the offset between them has no direction
    // of its own and the phase has to supply one.
    put(context + 0x50, position);
    setf(blk() + 0x1C, 10.0f);
    orbit();
    // Nudged off the vertical, the distance 0.001 is raised to 0.01 along the support's second row.
    EXPECT_THAT(get(context + 0x2C), Near(V{position.x, position.y + 0.01f, position.z}));
    EXPECT_TRUE(same(get(context + 0xB8), {0, 0, 1}));
    // The actor at 0x20 has not moved, so it is on the anchor again. Now the minimum of 3 decides
    // the distance, and the vector at 0xAC is the target less the actor's position.
    setf(blk() + 0x18, 3.0f);
    orbit();
    EXPECT_THAT(get(context + 0x2C), Near(V{position.x, position.y + 3.0f, position.z}));
    EXPECT_THAT(get(context + 0xAC), Near(V{0, 3.0f, 0}));
}

TEST_F(OrbitTarget, DistanceBandIncludingAnInvertedOne) {
    set32(blk() + 0x68, support.node);
    setf(blk() + 0x64, 100.0f);
    setf(blk() + 0x2C, pi); // no yaw limit
    setf(blk() + 0x34, pi);
    struct Case {
        float lo, hi, y, expected;
    };
    // The minimum is tested before the maximum, as with the heights. In the inverted band of 5 and
    // 3, a distance of 4 is below 5 and becomes 5, while 6 passes that test and is cut to 3.
    const Case cases[] = {{1, 4, 2, 2}, {1, 4, 0.5f, 1}, {1, 4, 6, 4}, {5, 3, 4, 5}, {5, 3, 6, 3}, {5, 3, 2, 5}};
    for (const Case& k : cases) {
        put(context + 0x20, {0, k.y, 0});
        put(context + 0x50, {0, 0, 0});
        setf(blk() + 0x18, k.lo);
        setf(blk() + 0x1C, k.hi);
        orbit();
        EXPECT_THAT(get(context + 0x2C), Near(V{0, k.expected, 0})) << k.lo << " " << k.hi << " " << k.y;
    }
}

TEST_F(OrbitTarget, FixedTargetAndNoSupport) {
    // Bit 0x2000 takes the target from the motion record at +0x34, whatever the support. The move
    // at 0xAC is then (4, 5, 6) - (1, 1, 1) = (3, 4, 5).
    set16(blk() + 0x72, 0x2000);
    put(mr() + 0x34, {4, 5, 6});
    put(context + 0x20, {1, 1, 1});
    orbit();
    EXPECT_TRUE(same(get(context + 0x2C), {4, 5, 6}));
    EXPECT_TRUE(same(get(context + 0xAC), {3, 4, 5}));
    EXPECT_EQ(byte(0x800EFDC8u), 1u);

    // With neither a fixed target nor a support the follower stays where it is, so the target
    // equals its position and the move is zero.
    set16(blk() + 0x72, 0);
    set8(0x800F648Cu, 1);
    put(mr() + 0x4C, {0, 0, 2});
    orbit();
    EXPECT_TRUE(same(get(context + 0x2C), {1, 1, 1}));
    EXPECT_TRUE(same(get(context + 0xAC), {0, 0, 0}));
    EXPECT_TRUE(same(get(context + 0xB8), {0, 0, 1}));
    EXPECT_TRUE(same(get(mr() + 0x40), {0, -1, 0})); // the own direction was reset
}

TEST_F(OrbitTarget, ReferenceDirection) {
    call(func_800621A0, {.a0 = context, .a1 = out});
    EXPECT_TRUE(same(get(out), {0, 0, 0})); // no support: zero
    set32(blk() + 0x68, support.node);
    call(func_800621A0, {.a0 = context, .a1 = out});
    EXPECT_TRUE(same(get(out), {0, 1, 0}));
    set32(blk() + 0x6C, 0x80322000u);
    // With a second support the direction runs from the smoothed anchor at 0x50 to the point at
    // 0x68: (0, 3, 0), scaled to unit length.
    put(context + 0x50, {1, 1, 0});
    put(context + 0x68, {1, 4, 0});
    call(func_800621A0, {.a0 = context, .a1 = out});
    EXPECT_TRUE(same(get(out), {0, 1, 0}));
    set8(0x800F648Cu, 1);
    put(mr() + 0x40, {0, 0, 3});
    // Too short to give a direction, so it is replaced by (0, 0, 1) in the motion record, while
    // the own direction (0, 0, 3) is just scaled to length 1. The context's up vector at 0xB8 must
    // stay as it is here, hence the sevens.
    put(mr() + 0x4C, {0, 0.00001f, 0});
    put(context + 0xB8, {7, 7, 7});
    call(func_800621A0, {.a0 = context, .a1 = out});
    EXPECT_TRUE(same(get(out), {0, 0, 1}));
    EXPECT_TRUE(same(get(mr() + 0x4C), {0, 0, 1}));
    EXPECT_TRUE(same(get(context + 0xB8), {7, 7, 7}));
}

// Motion speeds.
class MotionSpeeds : public FollowerTest {
protected:
    MotionSpeeds() {
        fill();
        set32(blk() + 0x68, support.node);
        // Neutral values for the whole run of nine floats come first, and the entries that need
        // another value are set after the loop. Moving the loop below them would undo those
        // settings.
        for (std::uint32_t i = 0; i < 9; ++i) setf(0x800EFCB4u + 4 * i, 1.0f);
        setf(0x800EFCB8u, 5.0f);
        setf(0x800EFCC4u, 10.0f);
        setf(0x800EFCD0u, 5.0f);
        setf(0x800EFCBCu, 0.0f);
        setf(0x800EFCD4u, 0.0f);
        setf(0x800EFC90u, 0.5f);
        put(context + 0x20, {0, 0, 0});
        // Reports the test's `motion` vector as the support's motion and tolerates a null output
        // address. The vector is read at call time, so a test can change it between two speeds()
        // calls.
        average = &replace(0x800492ACu, [this](std::uint8_t*, CpuContext* c) {
            if (a(c, 1) != 0) put(a(c, 1), motion);
            quarn::set_gpr_u32(c, reg::v0, 1);
        });
    }
    void speeds() { call(func_8006375C, {.a0 = context}); }
    V motion{0, 0, 0};
    FakeFunction* average = nullptr;
};

TEST_F(MotionSpeeds, FixedSpeedsIgnoreTheSupport) {
    setf(blk() + 0x38, 1.5f);
    setf(blk() + 0x44, 2.5f);
    setf(blk() + 0x50, 3.5f);
    set16(blk() + 0x72, 0x0080);
    speeds();
    EXPECT_EQ(f(context + 0xC4), 1.5f);
    EXPECT_EQ(f(context + 0xC8), 2.5f);
    EXPECT_EQ(f(context + 0xCC), 3.5f);
    EXPECT_EQ(average->call_count(), 0u);
    // A fixed target keeps the block's target and angular speeds but computes the follow speed.
    set16(blk() + 0x72, 0x2000);
    put(context + 0xA0, {0, 2, 0});
    speeds();
    EXPECT_EQ(f(context + 0xC4), 1.5f);
    EXPECT_EQ(f(context + 0xCC), 2.0f);
}

TEST_F(MotionSpeeds, TargetSpeedCapIsStrictAndTheFloorRaisesIt) {
    struct Case {
        float distance, floor_factor;
        V motion;
        float expected;
    };
    // A distance of 7 is capped at 5, but a support moving by 3 with a factor of 2 sets a floor of
    // 6. The floor is applied after the cap, so the result may exceed it.
    const Case cases[] = {
        {3, 0, {0, 0, 0}, 3}, {5, 0, {0, 0, 0}, 5}, {7, 0, {0, 0, 0}, 5}, {3, 2, {0, 3, 0}, 6}, {3, 1, {0, 3, 0}, 3}};
    set16(blk() + 0x70, 0x0004); // angular speed equals the target speed
    for (const Case& k : cases) {
        put(context + 0x2C, {k.distance, 0, 0});
        setf(0x800EFCBCu, k.floor_factor);
        motion = k.motion;
        speeds();
        EXPECT_EQ(f(context + 0xC4), k.expected) << k.distance << " " << k.floor_factor;
        EXPECT_EQ(f(context + 0xC8), k.expected);
    }
    // Adding bit 0x0001 brings the target speed to 0 even though the distance from the last case
    // is still 3. The floor factor is cleared so that it can't raise the speed again.
    set16(blk() + 0x70, 0x0005);
    setf(0x800EFCBCu, 0);
    speeds();
    EXPECT_EQ(f(context + 0xC4), 0.0f);
}

TEST_F(MotionSpeeds, AngularSpeedByTheDistanceError) {
    put(context + 0x50, {1, 0, 0});
    put(context + 0x2C, {1, -1, 0});
    const float r = half_pi;
    // Seen from the anchor, actor and target are a quarter turn apart and the actor is at distance
    // 1. A minimum of 4 leaves it 3 too close, which divides the speed by 3; a minimum of -2 puts
    // it 3 too far, which multiplies it by 3. An error of up to 1 changes nothing.
    const std::pair<float, float> cases[] = {{1, r}, {2, r}, {0, r}, {4, r / 3}, {-2, 3 * r}};
    for (auto [minimum, expected] : cases) {
        setf(blk() + 0x18, minimum);
        speeds();
        EXPECT_FLOAT_EQ(f(context + 0xC8), expected) << minimum;
    }
    // On the anchor the base value is 0 unless the support turns.
    setf(blk() + 0x18, 0);
    put(context + 0x50, {0, 0, 0});
    speeds();
    EXPECT_EQ(f(context + 0xC8), 0.0f);
    setf(support.extension + 0x120, 0.75f);
    speeds();
    EXPECT_EQ(f(context + 0xC8), 0.75f);
}

TEST_F(MotionSpeeds, OpposedFollowOffsetWritesForty) {
    put(player.companion + 0x10, {0, 1, 0});
    put(context + 0xA0, {0, 3, 0});
    // On the scale that gives -0.8 for -0.4 below, this -0.5 gives -1, fully opposed, and the
    // value 40 goes into the block at +0x54 and +0x58.
    put(player.extension + 0x130, {0, -0.5f, 0});
    speeds();
    EXPECT_EQ(f(context + 0xCC), 2.0f);
    EXPECT_EQ(f(blk() + 0x54), 40.0f);
    EXPECT_EQ(f(blk() + 0x58), 40.0f);
    setf(blk() + 0x54, 0);
    put(player.extension + 0x130, {0, -0.4f, 0}); // dot -0.8: not opposed enough
    speeds();
    EXPECT_EQ(f(blk() + 0x54), 0.0f);
    // Without a support the follow speed is simply the block's value at +0x50.
    set32(blk() + 0x68, 0);
    setf(blk() + 0x50, 9.0f);
    speeds();
    EXPECT_EQ(f(context + 0xCC), 9.0f);
}

// Predicted target and re-anchoring.
class Prediction : public FollowerTest {
protected:
    Prediction() {
        fill();
        set32(blk() + 0x68, support.node);
    }
};

TEST_F(Prediction, OnlyThePredictedPointOfTheCallersContextChanges) {
    release(0x80062E44u);
    setf(blk() + 0x28, 0.0f);
    set_anchors({0, 0, 0}, {2, 0, 0});
    std::vector<std::uint32_t> before;
    for (std::uint32_t i = 0; i < 208; ++i) before.push_back(byte(context + i));
    std::uint32_t seen_block = 0;
    std::uint16_t seen_controls = 0;
    // The finishing phase is replaced to look at the context it is given: its block pointer leads
    // to the working copy at 0x800E1144, with bit 0x0040 set. Its target at 0x2C must come back as
    // the caller's 0x38, while the nines written to 0x20 must not reach the caller.
    logged(0x800636E8u, "finishing", [&](std::uint8_t* r, CpuContext* c) {
        seen_block = quarn::load_u32(r, a(c, 0) + 0x0C);
        seen_controls = quarn::load_u16(r, seen_block + 0x72);
        put(a(c, 0) + 0x2C, {3, 4, 5});
        put(a(c, 0) + 0x20, {9, 9, 9});
    });
    call(func_80062E44, {.a0 = context});
    EXPECT_EQ(seen_block, 0x800E1144u);
    EXPECT_EQ(seen_controls & 0x0040, 0x0040);
    EXPECT_TRUE(same(get(context + 0x38), {3, 4, 5}));
    for (std::uint32_t i = 0; i < 208; ++i) {
        if (i < 0x38 || i >= 0x44) {
            EXPECT_EQ(byte(context + i), before[i]) << i;
        }
    }
}

// Bit 0x02 at +0x75 makes the saved block the source of the working copy, so 1.25 arrives from
// there. The distance band is then taken from the current block: 3 and 4 are expected, and the
// saved 7 is dropped.
TEST_F(Prediction, SavedBlockKeepsTheCurrentDistanceBand) {
    release(0x80062E44u);
    set8(mr() + 0x75, 0x02);
    const std::uint32_t saved = word(context + 0x18);
    setf(saved + 0x28, 1.25f);
    setf(saved + 0x18, 7.0f);
    setf(blk() + 0x18, 3.0f);
    setf(blk() + 0x1C, 4.0f);
    call(func_80062E44, {.a0 = context});
    EXPECT_EQ(f(0x800E1144u + 0x28), 1.25f);
    EXPECT_EQ(f(0x800E1144u + 0x18), 3.0f);
    EXPECT_EQ(f(0x800E1144u + 0x1C), 4.0f);
}

TEST_F(Prediction, ReanchoringSignRule) {
    set32(support.extension + 0x04, 1);
    put(support.extension + 0x34, {0, 0, 1});
    replace(0x800494D0u, [](std::uint8_t* r, CpuContext* c) {
        quarn::store_f32(r, a(c, 0), 1);
        quarn::store_f32(r, a(c, 0) + 4, 0);
        quarn::store_f32(r, a(c, 0) + 8, 0);
    });
    replace(0x8004958Cu).returns_float(half_pi + 0.5f);
    // About 0.5, computed in these steps so that its rounding matches the exact comparisons below.
    const float P = 1.0f * ((half_pi + 0.5f) - half_pi);
    put(context + 0x50, {1, 0, 0});
    put(out, {0, 0, 0});
    struct Case {
        float q;
        bool changed;
        float base;
    };
    // An old base of the opposite sign is added to P: 0.5 - 0.2 = 0.3. One of the same sign and no
    // larger than P ends at P, the equal case included. A larger one, 0.9, stays and the call
    // returns 0.
    const Case cases[] = {
        {-0.2f, true, P + -0.2f}, {0.2f, true, (P - 0.2f) + 0.2f}, {P, true, (P - P) + P}, {0.9f, false, 0.9f}};
    for (const Case& k : cases) {
        setf(blk() + 0x30, k.q);
        EXPECT_EQ(call(func_80062FB8, {.a0 = context, .a1 = out}).v0_u32(), k.changed ? 1u : 0u) << k.q;
        EXPECT_EQ(f(blk() + 0x30), k.base) << k.q;
    }
    // The saved block's base is compared; the result goes into the current block.
    set8(mr() + 0x75, 0x02);
    setf(word(context + 0x18) + 0x30, -0.2f);
    setf(blk() + 0x30, 0.9f);
    EXPECT_EQ(call(func_80062FB8, {.a0 = context, .a1 = out}).v0_u32(), 1u);
    EXPECT_EQ(f(blk() + 0x30), P + -0.2f);
    EXPECT_EQ(f(word(context + 0x18) + 0x30), -0.2f);
    // No contact normal: nothing changes.
    set32(support.extension + 0x04, 0);
    EXPECT_EQ(call(func_80062FB8, {.a0 = context, .a1 = out}).v0_u32(), 0u);
}

// Hold position and obstacle turning.
class HoldTurning : public FollowerTest {
protected:
    HoldTurning() {
        fill();
        set32(blk() + 0x68, support.node);
        setf(yaw_step, 0.1f);
    }
    // Scripted trial answers, in order.
    FakeFunction& script_trials(std::deque<bool> answers) {
        trials = answers;
        // Every script starts with a new fake, so its call count begins at 0. When the answers run
        // out the trial reports a blocked way, so an unexpected extra attempt can't pass as a free
        // one.
        return replace(0x80064258u, [this](std::uint8_t*, CpuContext* c) {
            const bool free = !trials.empty() && trials.front();
            if (!trials.empty()) trials.pop_front();
            quarn::set_gpr_u32(c, reg::v0, free ? 1 : 0);
        });
    }
    std::deque<bool> trials;
};

TEST_F(HoldTurning, SideStateMachine) {
    struct Case {
        std::int8_t side;
        float remaining, remembered;
        std::deque<bool> answers;
        std::int8_t expected;
        std::size_t tries;
    };
    // From side 0 the sign of the remaining turn picks the side. Near a half turn, as with 3.1,
    // the other side gets a second try. A chosen side outlives a change of sign unless the
    // remembered turn at +0x5C has the opposite sign too. -2 means that no way was free, and from
    // there nothing is tried again.
    const Case cases[] = {
        {0, 0.5f, 0, {true}, 1, 1},         {0, -0.5f, 0, {true}, -1, 1},       {0, 0.5f, 0, {false}, -2, 1},
        {0, 3.1f, 0, {false, true}, -1, 2}, {0, -3.1f, 0, {false, true}, 1, 2}, {0, 3.1f, 0, {false, false}, -2, 2},
        {1, -0.5f, 0, {true}, 1, 1},        {1, -0.5f, 0.5f, {true}, -1, 1},    {-2, 0.5f, 0, {true}, -2, 0},
        {1, 0.5f, 0, {false}, -2, 1},
    };
    for (const Case& k : cases) {
        FakeFunction& trial = script_trials(k.answers);
        set8(mr() + 0x76, static_cast<std::uint8_t>(k.side));
        setf(context + 0x7C, k.remaining);
        setf(context + 0x78, 1.0f);
        setf(mr() + 0x5C, k.remembered);
        call(func_800644FC, {.a0 = context});
        EXPECT_EQ(static_cast<std::int8_t>(byte(mr() + 0x76)), k.expected) << int(k.side) << " " << k.remaining;
        EXPECT_EQ(trial.call_count(), k.tries) << int(k.side) << " " << k.remaining;
    }
}

// The yaw moves by twice the step, against the sign of the remaining turn: -0.5 gives 0.05 + 0.2,
// and 0.5 gives 0.05 - 0.2 = -0.15, wrapped by a full turn. The trial gets the same yaw in its
// second argument as the helper returns in f0.
TEST_F(HoldTurning, AChosenSideStepsItsWayAgainstTheRemainingTurn) {
    FakeFunction& trial = script_trials({true});
    set8(mr() + 0x76, 1);
    setf(context + 0x7C, -0.5f);
    setf(context + 0x78, 0.05f);
    call(func_800644FC, {.a0 = context});
    EXPECT_EQ(std::bit_cast<float>(static_cast<std::uint32_t>(trial.calls()[0].a1)), 0.05f + (0.1f + 0.1f));
    EXPECT_EQ(call(func_800644A0, {.a0 = context}).f0, 0.05f + 0.2f);
    setf(context + 0x7C, 0.5f);
    EXPECT_EQ(call(func_800644A0, {.a0 = context}).f0, 0.05f - 0.2f + two_pi);
}

TEST_F(HoldTurning, ExtensionForbidsTurningUnlessTheOptionAllows) {
    FakeFunction& trial = script_trials({true});
    set8(player.extension + 0x168, 0x01);
    setf(context + 0x7C, 0.5f);
    call(func_800644FC, {.a0 = context});
    EXPECT_EQ(static_cast<std::int8_t>(byte(mr() + 0x76)), -2);
    // The side has to go back to 0 first, because -2 would end the call without a trial whatever
    // the option says.
    set8(mr() + 0x76, 0);
    set16(options, 0x0001);
    call(func_800644FC, {.a0 = context});
    EXPECT_EQ(static_cast<std::int8_t>(byte(mr() + 0x76)), 1);
    EXPECT_EQ(trial.call_count(), 1u);
}

TEST_F(HoldTurning, HoldProjectsTheTargetOntoTheLineTowardTheAnchor) {
    FakeFunction& heading = replace(0x8004C460u);
    put(mr() + 0x1C, {0, 0, 0});
    put(context + 0x2C, {1, 1, 0});
    put(context + 0x50, {2, 0, 0});
    put(context + 0x20, {0, -1, 0});
    set8(context + 0x90, 1);
    call(func_80063F7C, {.a0 = context});
    // The line from the hold point (0, 0, 0) to the anchor (2, 0, 0) is the x axis, so the target
    // (1, 1, 0) falls on (1, 0, 0). The hold point moves along to it, and the move is (1, 0, 0) -
    // (0, -1, 0) = (1, 1, 0).
    EXPECT_TRUE(same(get(context + 0x2C), {1, 0, 0}));
    EXPECT_TRUE(same(get(context + 0xAC), {1, 1, 0}));
    EXPECT_TRUE(same(get(mr() + 0x1C), {1, 0, 0}));
    EXPECT_EQ(heading.call_count(), 1u);
    // Without motion, or with sliding off, the target is the hold point itself.
    for (auto setup : {std::pair<std::uint8_t, std::uint16_t>{0, 0}, {1, 0x0008}}) {
        // The first call moved the hold point and overwrote the target, so both are set again for
        // each case.
        put(mr() + 0x1C, {0, 0, 0});
        put(context + 0x2C, {1, 1, 0});
        set8(context + 0x90, setup.first);
        set16(options, setup.second);
        call(func_80063F7C, {.a0 = context});
        EXPECT_TRUE(same(get(context + 0x2C), {0, 0, 0}));
    }
}

TEST_F(HoldTurning, TrialOfOneYaw) {
    release(0x80064258u);
    FakeFunction& contact = replace(0x8004AD18u);
    set_anchors({0, 0, 0}, {0, 0, 0});
    put(player.global + 4, {0, 0, 0});
    fill();
    set32(blk() + 0x68, support.node);
    put(mr() + 0x10, {10, 0, 0});
    set8(0x800C87E0u, 1);
    auto trial = [&](float yaw) { return call(func_80064258, {.a0 = context, .a1 = bits(yaw)}).v0_u32(); };
    EXPECT_EQ(trial(0.0f), 0u); // the trial target (1, 0, 0) is nearer the reference than the actor
    EXPECT_EQ(contact.call_count(), 0u);
    // A half turn leads to (-1, 0, 0), 11 from the reference at (10, 0, 0) against the actor's 10,
    // so the contact query is reached. At yaw 0 the distance would be 9, and the trial is refused
    // before any query.
    EXPECT_EQ(trial(pi), 1u);
    EXPECT_THAT(get(context + 0x2C), Near(V{-1, 0, 0}));
    EXPECT_EQ(contact.calls().back().a2, 0u);
    set8(mr() + 0x75, 0x04);
    set32(mr() + 0x60, 1);
    trial(pi);
    EXPECT_EQ(contact.calls().back().a2, 3u);
    set16(blk() + 0x72, 0x0008);
    trial(pi);
    EXPECT_EQ(contact.calls().back().a2, 2u);
    // A reported contact refuses the trial, and the target must then keep its old value; the fives
    // make a stray write visible.
    contact.returns(1);
    put(context + 0x2C, {5, 5, 5});
    EXPECT_EQ(trial(pi), 0u);
    EXPECT_TRUE(same(get(context + 0x2C), {5, 5, 5}));
    EXPECT_EQ(f(blk() + 0x28), 0.0f); // the trial worked on its own block
}

TEST_F(HoldTurning, TailChoosesHoldOrTurning) {
    FakeFunction& hold = replace(0x80063F7Cu);
    FakeFunction& turn = replace(0x800644FCu);
    FakeFunction& ends = replace(0x8004C590u);
    set8(context + 0x74, 1);
    set8(mr() + 0x75, 0x08);
    call(func_80064780, {.a0 = context});
    EXPECT_EQ(hold.call_count(), 1u);
    // When the hold ends its bit is cleared, and the same call goes on to the turning phase
    // instead of waiting for the next one.
    ends.returns(1); // the hold ends
    call(func_80064780, {.a0 = context});
    EXPECT_EQ(byte(mr() + 0x75) & 0x08, 0u);
    EXPECT_EQ(turn.call_count(), 1u);
    set16(blk() + 0x72, 0x0004);
    set8(mr() + 0x76, 1);
    call(func_80064780, {.a0 = context});
    EXPECT_EQ(byte(mr() + 0x76), 0u);
    EXPECT_EQ(turn.call_count(), 1u);
    set8(mr() + 0x74, 0x02); // support handling off: nothing
    call(func_80064780, {.a0 = context});
    // Each of the three earlier calls asked once whether the hold ends, so a count still at 3
    // shows that the last call returned before asking.
    EXPECT_EQ(ends.call_count(), 3u);
}

} // namespace
