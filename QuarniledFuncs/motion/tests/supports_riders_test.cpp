// Supports and riders: attach and release keep the scene tree consistent, locks, the support update
// from the step's actor contact (a carrier never rides), and carrying riders with a translating and
// a turning support.

#include "game_functions.h"
#include "harness/fakes.h"
#include "dynamics_test.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace quarniled::globals;

namespace {

using dynamics_test::Vec;
using harness::FakeFunction;

// Covers two halves of riding on a moving support. The Supports tests attach, lock, update and
// release a rider, and compare both the support stored at record + 0x284 and the linked child
// lists of the scene tree. The update takes its input from two globals, the step summary and the
// touched actor, so a test sets these before calling it. The Riders tests then carry a rider's
// transforms from a support's old placement to its new one.
constexpr std::uint32_t record = 0x80480000u, shape = 0x80481000u, rider = 0x80490000u, old_parent = 0x80490100u,
                        support = 0x80490200u, left = 0x80490300u, right = 0x80490400u, other = 0x80490500u;
// Word offsets in a tree node. A parent holds its first and last child and their count; a child
// holds its two siblings and its parent, and 0 ends a chain.
constexpr std::uint32_t first = 0x08, last = 0x0C, count = 0x10, next = 0x14, previous = 0x18, parent = 0x1C;
constexpr std::uint32_t touched = 0x800E6B98u;

// Fakes answer the questions that the support code asks about shapes, actors and contact bands. By
// default they all let a support through, so a test can turn one answer off and see that this
// alone blocks the attach.
class Supports : public dynamics_test::MotionTest {
protected:
    Supports()
        : kind_(0x80073010u),
          carrier_(0x800372F4u,
                   [this](std::uint8_t*, CpuContext* c) {
                       const std::uint32_t n = quarn::gpr_u32(c, reg::a0);
                       quarn::set_gpr_u32(c, reg::v0, n == support || n == other || n == carrier_rider_);
                   }),
          actor_of_(0x800824F0u,
                    [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a0)); }),
          up_(0x800800DCu), steep_(0x80080050u), down_(0x80080138u),
          relink_(0x80027A04u,
                  [this](std::uint8_t*, CpuContext* c) { released_.push_back(quarn::gpr_u32(c, reg::a0)); }) {
        kind_.returns(1);
        up_.returns(1);
        steep_.returns(1);
        down_.returns(1);
        set(record + 0x04, shape);
        // old_parent: left, rider, right.
        children(old_parent, {left, rider, right});
    }
    void set(std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
    // Rewrites the parent's list and the links of each listed node. A node left out keeps its old
    // links, so lists that share a node must be set in the right order: the last call owns it.
    void children(std::uint32_t p, const std::vector<std::uint32_t>& list) {
        set(p + first, list.empty() ? 0 : list.front());
        set(p + last, list.empty() ? 0 : list.back());
        set(p + count, static_cast<std::uint32_t>(list.size()));
        for (std::size_t i = 0; i < list.size(); ++i) {
            set(list[i] + parent, p);
            set(list[i] + previous, i == 0 ? 0 : list[i - 1]);
            set(list[i] + next, i + 1 == list.size() ? 0 : list[i + 1]);
        }
    }
    // The children of p read forwards, checked against the backward links, the parent links and the count.
    std::vector<std::uint32_t> links(std::uint32_t p) const {
        std::vector<std::uint32_t> out;
        std::uint32_t prev = 0;
        for (std::uint32_t c = word(p + first); c != 0 && out.size() < 16; c = word(c + next)) {
            EXPECT_EQ(word(c + previous), prev);
            EXPECT_EQ(word(c + parent), p);
            out.push_back(c);
            prev = c;
        }
        EXPECT_EQ(word(p + last), prev);
        EXPECT_EQ(word(p + count), out.size());
        return out;
    }
    // Returns v0, which the tests below read as 1 when the support changed and 0 when it did not.
    std::uint32_t update() {
        call(func_8007F874, {.a0 = record, .a1 = rider});
        return quarn::gpr_u32(&ctx, reg::v0);
    }
    FakeFunction kind_, carrier_, actor_of_, up_, steep_, down_, relink_;
    std::uint32_t carrier_rider_ = 0;
    std::vector<std::uint32_t> released_;
};

TEST_F(Supports, AttachMovesTheRiderAndKeepsTheTreeConsistent) {
    // The rider sits in the middle, at the front, at the end and alone, because unlinking touches
    // different words in each: sibling links, the parent's first, its last, or both.
    for (const std::vector<std::uint32_t>& before :
         {std::vector{left, rider, right}, std::vector{rider, right}, std::vector{left, rider}, std::vector{rider}}) {
        children(old_parent, before);
        children(support, {other});
        set(record + 0x284, 0);
        call(func_8007F9EC, {.a0 = record, .a1 = rider, .a2 = support});
        std::vector<std::uint32_t> rest = before;
        std::erase(rest, rider);
        EXPECT_EQ(links(old_parent), rest);
        // A new child goes to the end, behind the existing one.
        EXPECT_EQ(links(support), (std::vector{other, rider}));
        EXPECT_EQ(word(record + 0x284), support);
    }
}

TEST_F(Supports, AttachRefusesABrokenTree) {
    // Makes the support a child of the rider, so attaching the rider to it would close a loop. The
    // other two bad parents are none at all and the rider itself.
    children(rider, {support});
    for (const std::uint32_t bad : {0u, rider, support}) {
        call(func_8007F9EC, {.a0 = record, .a1 = rider, .a2 = bad});
        EXPECT_EQ(word(record + 0x284), 0u);
        EXPECT_EQ(links(old_parent), (std::vector{left, rider, right}));
    }
}

TEST_F(Supports, LockAndRelease) {
    // Attaches and sets the lock bit in one call. The plain release that follows must then leave
    // the support in place, and only the unlocking call at the end clears the bit and lets go.
    call(func_8007FB70, {.a0 = record, .a1 = rider, .a2 = support});
    EXPECT_EQ(word(record + 0x08), 0x40000000u);
    call(func_8007FB3C, {.a0 = record, .a1 = rider});
    EXPECT_EQ(word(record + 0x284), support) << "locked";
    // A locked support survives an update without a support contact.
    set(step_summary, 0);
    update();
    EXPECT_EQ(word(record + 0x284), support);
    EXPECT_TRUE(released_.empty());
    call(func_8007FBA4, {.a0 = record, .a1 = rider});
    EXPECT_EQ(word(record + 0x08), 0u);
    EXPECT_EQ(word(record + 0x284), 0u);
    EXPECT_EQ(released_, (std::vector{rider}));
}

TEST_F(Supports, UpdateFromTheActorContact) {
    set(step_summary, 0x10000);
    set(touched, support);
    // The first update finds no support stored, attaches and reports a change. The same contact
    // again changes nothing, which keeps a rider from being relinked on each step.
    EXPECT_EQ(update(), 1u);
    EXPECT_EQ(word(record + 0x284), support);
    EXPECT_EQ(update(), 0u) << "already the support";
    set(touched, other);
    EXPECT_EQ(update(), 1u);
    EXPECT_EQ(word(record + 0x284), other);
    // Exactly one release so far: the first attach had no old support to let go, and the switch to
    // the other one released the rider once.
    EXPECT_EQ(released_, (std::vector{rider})) << "the old support released first";
    EXPECT_EQ(links(other), (std::vector{rider}));
    // No carrier under the contact: released once, then nothing to report.
    set(touched, left);
    EXPECT_EQ(update(), 1u);
    EXPECT_EQ(word(record + 0x284), 0u);
    EXPECT_EQ(update(), 0u);
}

TEST_F(Supports, UpdateGuards) {
    set(step_summary, 0x10000);
    set(touched, support);
    // The guards are broken one at a time and put back before the next, so each 0 has a single
    // cause.
    carrier_rider_ = rider;
    EXPECT_EQ(update(), 0u) << "a carrier never rides";
    carrier_rider_ = 0;
    up_.returns(0);
    EXPECT_EQ(update(), 0u) << "the band test failed";
    up_.returns(1);
    kind_.returns(0);
    EXPECT_EQ(update(), 0u) << "not a kind-1 shape";
    kind_.returns(1);
    set(record + 0x04, 0);
    EXPECT_EQ(update(), 0u) << "no shape";
    EXPECT_EQ(word(record + 0x284), 0u);
    // The band test follows the record's mode.
    set(record + 0x04, shape);
    // An update with mode 0 uses neither the steep nor the down test, so the single calls counted
    // below come from the 0x10 and 0x40 passes.
    for (const std::uint32_t mode : {0x10u, 0x40u, 0u}) {
        set(record + 0x08, mode);
        set(record + 0x284, 0);
        update();
    }
    EXPECT_EQ(down_.call_count(), 1u);
    EXPECT_EQ(steep_.call_count(), 1u);
}

// The old placement and its inverse are both the identity, so the new placement equals the
// support's whole movement. The rider starts tilted about x, which makes a kept orientation easy
// to tell from a straightened one.
class Riders : public dynamics_test::MotionTest {
protected:
    Riders() {
        rigid(old_t, {0, 0, 0}, upright);
        rigid(inverse_t, {0, 0, 0}, upright);
        rigid(rider_record + 0x78, {1, 1, 0}, tilted);
        rigid(rider_record + 0xD0, {1, 1, 0}, tilted);
        put(rider_record + 0x48, {1, 1, 1});
        set(rider_node + 0x24, rider_global);
    }
    using Rows = std::array<Vec, 3>;
    static constexpr Rows upright{Vec{1, 0, 0}, Vec{0, 1, 0}, Vec{0, 0, 1}};
    // Rows of unit length, as 0.36 + 0.64 = 1, and at right angles to each other.
    static constexpr Rows tilted{Vec{1, 0, 0}, Vec{0, 0.6f, 0.8f}, Vec{0, -0.8f, 0.6f}};
    static constexpr std::uint32_t rider_record = 0x804A0000u, rider_node = 0x804B0000u, rider_global = 0x804B1000u,
                                   old_t = 0x804C0000u, inverse_t = 0x804C0100u, new_t = 0x804C0200u;
    void set(std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
    void rigid(std::uint32_t t, const Vec& at, const Rows& r) {
        set(t, 3);
        put(t + 4, at);
        for (std::uint32_t i = 0; i < 3; ++i) {
            put(t + 0x10 + 12 * i, r[i]);
            put(t + 0x34 + 12 * i, r[i]);
        }
    }
    // The new placement is the fifth argument and therefore goes on the stack.
    void carry() {
        call(func_8007FBD0, {.a0 = rider_record, .a1 = rider_node, .a2 = old_t, .a3 = inverse_t, .stack = {new_t}});
    }
    FakeFunction local_{0x800AA748u};
    FakeFunction float_max_{0x800032A0u, [](std::uint8_t*, CpuContext* c) {
                                const float a = quarn::fpr_f32(c, 12), b = quarn::fpr_f32(c, 14);
                                quarn::set_fpr_f32(c, 0, a > b ? a : b);
                            }};
};

TEST_F(Riders, TranslatedSupportKeepsTheOrientation) {
    rigid(new_t, {1, 2, 3}, upright);
    carry();
    // The position (1, 1, 0) plus (1, 2, 3) gives (2, 3, 3). The previous and the current
    // transform both move, so the ride does not appear as a displacement of the rider's own. The
    // rows are compared exactly, since a pure translation must not alter them.
    for (const std::uint32_t t : {0x78u, 0xD0u}) {
        EXPECT_EQ(get(rider_record + t + 4), (Vec{2, 3, 3}));
        for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(get(rider_record + t + 0x10 + 12 * i), tilted[i]);
    }
    EXPECT_EQ(get(rider_global + 4), (Vec{2, 3, 3}));
    EXPECT_EQ(local_.call_count(), 1u);
}

TEST_F(Riders, RotatedSupportStraightensTheRider) {
    rigid(new_t, {0, 0, 0}, Rows{Vec{0, 1, 0}, Vec{-1, 0, 0}, Vec{0, 0, 1}});
    carry();
    for (const std::uint32_t t : {0x78u, 0xD0u}) {
        // The third row snaps to world up exactly, the second row is flattened to z = 0 and
        // brought back to unit length, and the first stays at right angles to it.
        EXPECT_EQ(get(rider_record + t + 0x28), (Vec{0, 0, 1}));
        const Vec r1 = get(rider_record + t + 0x1C), r0 = get(rider_record + t + 0x10);
        EXPECT_EQ(r1[2], 0.0f);
        EXPECT_NEAR(std::hypot(r1[0], r1[1]), 1.0f, 1e-6f);
        EXPECT_NEAR(r0[0] * r1[0] + r0[1] * r1[1], 0.0f, 1e-6f);
    }
    // Bit 0x1000 keeps the carried orientation.
    rigid(rider_record + 0xD0, {1, 1, 0}, tilted);
    set(rider_record + 0x08, 0x1000);
    // Without straightening, the quarter turn takes the third row (0, -0.8, 0.6) to (0.8, 0, 0.6),
    // so it stays away from upright.
    carry();
    EXPECT_NE(get(rider_record + 0xD0 + 0x28), (Vec{0, 0, 1}));
}

} // namespace
