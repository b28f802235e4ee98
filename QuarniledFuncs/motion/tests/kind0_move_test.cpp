// The kind-0 sliding move over a scripted contact gatherer (no contact, one plane, the same plane
// twice, a sixth plane, an overlap with and without a correction, the eleven-query bound) and the
// whole step's transforms.

#include "game_functions.h"
#include "harness/contact_gatherer.h"
#include "harness/fakes.h"
#include "harness/game_registration.h"
#include "dynamics_test.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <memory>

namespace {

using harness::ContactRecord;
using dynamics_test::Vec;

// Game addresses spaced so that nothing overlaps: the record takes 824 bytes, the extension 364
// and each transform 88. The goal copy and the reached point are 12-byte vectors placed 16 bytes
// apart.
constexpr std::uint32_t record = 0x80490000u, extension = 0x80491000u, goal = 0x80492000u, node = 0x80493000u,
                        local = 0x80493100u, global = 0x80493200u, identity = 0x80493300u, scratch = 0x80494000u,
                        goal_copy = 0x80494100u, reached = 0x80494110u, buffer = 0x80495000u;

class Kind0Move : public dynamics_test::MotionTest {
protected:
    Kind0Move() {
        quarn::fill_rdram(rdram, record, 0, 824);
        // Bit 0x4000 tells the step that the record has an extension; the last Kind0Move test
        // clears it while the pointer at 0x150 stays.
        quarn::store_u32(rdram, record + 0x0C, 0x4007);
        quarn::store_u32(rdram, record + 0x150, extension);
        quarn::fill_rdram(rdram, extension, 0, 364);
        quarn::store_u32(rdram, 0x800C8990u, buffer);
        quarn::store_u32(rdram, 0x800F5BF8u, identity);
        quarn::fill_rdram(rdram, identity, 0, 88);
        quarn::store_u32(rdram, identity, 1);
        // A transform holds two 3x3 matrices of floats, at +0x10 and +0x34. In rows of three
        // floats the diagonal elements are 16 bytes apart, so this sets both to the identity; the
        // second ends at byte 88.
        for (std::uint32_t i = 0; i < 3; ++i) {
            quarn::store_f32(rdram, identity + 0x10 + 16 * i, 1.0f);
            quarn::store_f32(rdram, identity + 0x34 + 16 * i, 1.0f);
        }
        quarn::store_u32(rdram, node + 0x20, local);
        quarn::store_u32(rdram, node + 0x24, global);
        // Local and global start as equal copies of the identity, which puts the node at the
        // origin, where the slides begin.
        for (std::uint32_t t : {local, global}) {
            for (std::uint32_t i = 0; i < 88; i += 4)
                quarn::store_u32(rdram, t + i, quarn::load_u32(rdram, identity + i));
        }
        put(record + 0x260, {100, 100, 100}); // a pivot far away
        quarn::store_u16(rdram, record + 0x25E, 0x0001 | 0x0004 | 0x0080);
    }
    // Runs one slide from the node's position to `to`. The function returns its first argument,
    // and the point it reached comes back through an address passed on the stack.
    Vec slide(const Vec& to) {
        put(goal_copy, to);
        EXPECT_EQ(
            call(func_800707B0, {.a0 = scratch, .a1 = record, .a2 = goal, .a3 = node, .stack = {goal_copy, reached, 0}})
                .v0_u32(),
            scratch);
        return get(reached);
    }
    // The tests read two bits here: 0x01 after a contact and 0x02 when the move was blocked.
    std::uint8_t mover() const { return quarn::load_u8(rdram, extension + 0x168); }
    // A plane contact at parameter t whose surface lies 0.5 beyond the contact position.
    static ContactRecord plane(const Vec& n, float t, const Vec& at) {
        ContactRecord c;
        c.t = t;
        c.normal = n;
        // For the normal (-1, 0, 0) met at (5, 2.5, 0) the surface point is (5.5, 2.5, 0), and the
        // direction (1, 0, 0) runs against the normal.
        c.point = {at[0] - 0.5f * n[0], at[1] - 0.5f * n[1], at[2] - 0.5f * n[2]};
        c.direction = {-n[0], -n[1], -n[2]};
        return c;
    }

    // A gatherer that meets the listed planes in turn, each half-way along the sweep with its surface
    // 0.5 beyond the contact position; after the list, no contact.
    std::unique_ptr<harness::FakeFunction> planes_in_turn(std::vector<Vec> normals) {
        // The caller has to keep the returned pointer for as long as it slides, since the fake
        // lasts no longer than its object. The start and end of the sweep are read from the
        // positions of the two transforms in a2 and a3.
        return std::make_unique<harness::FakeFunction>(0x800C3580u, [this, normals](std::uint8_t* r, CpuContext* c) {
            ++sweeps;
            if (sweeps > normals.size()) return quarn::set_gpr_u32(c, reg::v0, 0);
            const Vec s = get(quarn::gpr_u32(c, reg::a2) + 4), q = get(quarn::gpr_u32(c, reg::a3) + 4);
            const Vec k{s[0] + 0.5f * (q[0] - s[0]), s[1] + 0.5f * (q[1] - s[1]), s[2] + 0.5f * (q[2] - s[2])};
            plane(normals[sweeps - 1], 0.5f, k).write(r, quarn::gpr_u32(c, reg::a0));
            quarn::set_gpr_u32(c, reg::v0, 1);
        });
    }
    // Counts the final query without a contact too, so three planes make four sweeps. It is not
    // reset within a test.
    std::size_t sweeps = 0;

    harness::ContactGatherer gatherer;
    harness::FakeFunction arc_cosine_{0x80015958u,
                                      [](std::uint8_t*, CpuContext* c) { c->fpr[0].d = std::acos(c->fpr[12].d); }};
};

void expect_near(const Vec& got, const Vec& want, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

TEST_F(Kind0Move, WithoutContactTheGoalIsReached) {
    EXPECT_EQ(slide({3, 4, 0}), (Vec{3, 4, 0}));
    EXPECT_EQ(quarn::load_u32(rdram, extension + 0x04), 0u);
    EXPECT_EQ(mover() & 0x01, 0);
    EXPECT_EQ(get(extension + 0xF8), (Vec{3, 4, 0}));
    EXPECT_EQ(gatherer.calls().size(), 1u);
}

// Contact comes half-way, at (5, 2.5, 0), after a path of about 5.59. The move stops 0.02 short of
// it along that path, at x = 4.982, and the rest slides along the wall, so y still reaches 5. The
// second query finds nothing and ends the loop.
TEST_F(Kind0Move, OnePlaneStandsOffAndSlides) {
    gatherer.queue({plane({-1, 0, 0}, 0.5f, {5, 2.5f, 0})});
    const Vec s = slide({10, 5, 0});
    const float l = std::sqrt(5.0f * 5.0f + 2.5f * 2.5f);
    expect_near(s, {5 * (l - 0.02f) / l, 5, 0});
    EXPECT_EQ(quarn::load_u32(rdram, extension + 0x04), 4u);
    EXPECT_EQ(mover() & 0x01, 0x01);
    EXPECT_EQ(get(extension + 0x0C), (Vec{-1, 0, 0}));
    EXPECT_EQ(gatherer.calls().size(), 2u);
}

// Meeting the same normal again leaves no new direction to slide in, so the blocked bit is set and
// the y of the goal is not reached.
TEST_F(Kind0Move, TheSamePlaneTwiceBlocks) {
    gatherer.queue({plane({-1, 0, 0}, 0.5f, {5, 2.5f, 0})});
    gatherer.queue({plane({-1, 0, 0}, 0.5f, {5, 3.0f, 0})});
    const Vec s = slide({10, 5, 0});
    EXPECT_EQ(mover() & 0x02, 0x02) << "blocked";
    EXPECT_LT(s[1], 5.0f) << "stays where the loop stopped";
}

TEST_F(Kind0Move, TwoPlanesFollowTheirCrease) {
    // A floor, a wall, then the floor again: the rest of the move runs along the crease (the y axis).
    const auto gather = planes_in_turn({{0, 0, 1}, {-1, 0, 0}, {0, 0, 1}});
    const Vec s = slide({4, 6, -2});
    // Three contacts and one free sweep along the crease.
    EXPECT_EQ(sweeps, 4u);
    EXPECT_EQ(mover() & 0x02, 0) << "a crease is no block";
    EXPECT_NEAR(s[1], 6.0f, 1e-4f) << "the whole of the move along the crease";
    EXPECT_LT(s[0], 4.0f);
    EXPECT_GT(s[2], -2.0f);
}

TEST_F(Kind0Move, ASixthPlaneReturnsToTheStart) {
    std::vector<Vec> normals;
    // Normals 0.1 radians apart count as different planes. Five can be handled; the sixth gives
    // the move up, and both the reached point and the copy at +0xF8 return to the origin.
    for (int i = 0; i < 6; ++i) {
        const float a = 0.1f * static_cast<float>(i);
        normals.push_back({-std::cos(a), std::sin(a), 0});
    }
    const auto gather = planes_in_turn(normals);
    const Vec s = slide({10, 10, 0});
    EXPECT_EQ(sweeps, 6u);
    EXPECT_EQ(s, (Vec{0, 0, 0}));
    EXPECT_EQ(get(extension + 0xF8), (Vec{0, 0, 0}));
}

TEST_F(Kind0Move, AnOverlapIsPushedOutAndAZeroCorrectionIsNot) {
    ContactRecord overlap = plane({0, 0, 1}, -0.5f, {0, 0, 0});
    // The push goes along the correction, by its length plus the stand-off of 0.02, which makes
    // 2.02 on top of the target. A zero correction has no direction, and scaling it to unit length
    // would divide by zero, hence the finiteness check below.
    overlap.correction = {0, 0, 2};
    gatherer.queue({overlap});
    expect_near(slide({1, 0, 0}), {1, 0, 2.02f});
    overlap.correction = {0, 0, 0};
    gatherer.queue({overlap});
    const Vec s = slide({1, 0, 0});
    EXPECT_EQ(s, (Vec{1, 0, 0})) << "no direction: the target as it is";
    for (float c : s) EXPECT_TRUE(std::isfinite(c));
}

TEST_F(Kind0Move, TheLoopNeverExceedsElevenQueries) {
    // Five planes and then creases between planes met again, as many as the move can take.
    std::vector<Vec> normals;
    // Thirty contacts are on offer, far more than eleven, so the end of the list can't be what
    // stops the loop. The indices modulo 5 and 2 repeat after ten normals.
    for (int i = 0; i < 30; ++i) {
        const float a = 0.25f * static_cast<float>(i % 5);
        normals.push_back({-std::cos(a), std::sin(a), 0.2f * static_cast<float>(i % 2)});
    }
    const auto gather = planes_in_turn(normals);
    slide({50, 20, 5});
    EXPECT_LE(sweeps, 11u);
}

TEST_F(Kind0Move, AWholeStepLeavesTheTransformsEqual) {
    put(record + 0x218, {2, 0, 0});
    for (std::uint16_t flags : {std::uint16_t{0x0001 | 0x0004 | 0x0080 | 0x0040}, std::uint16_t{0x0001 | 0x0004}}) {
        SCOPED_TRACE(flags);
        quarn::store_u16(rdram, record + 0x25E, flags);
        put(record + 0x20C, {0, -10, 0});
        put(record + 0x270, {0, 0, 1});
        quarn::store_f32(rdram, record + 0x224, 100.0f);
        quarn::store_f32(rdram, record + 0x26C, 1.0f);
        quarn::store_f32(rdram, record + 0x27C, 1.0f);
        // Read anew for each set of flags, because the second step starts where the first one
        // ended: x goes from 0 to 2, then to 4.
        const Vec before = get(global + 0x04);
        call(func_800721B8,
             {.a0 = record, .a1 = node, .a2 = goal, .a3 = 0, .stack = {std::bit_cast<std::uint32_t>(0.5f)}});
        for (std::uint32_t i = 0; i < 88; i += 4)
            EXPECT_EQ(quarn::load_u32(rdram, local + i), quarn::load_u32(rdram, global + i)) << i;
        expect_near(get(global + 0x04), {before[0] + 2, before[1], before[2]});
    }
    // The last step faced its aim point: local +Y points from the aim point toward the node.
    const Vec row1 = get(global + 0x1C);
    // From the aim point (0, -10, 0) to the node at (4, 0, 0) is (4, 10, 0), of length 10.77, so
    // the y part is about 0.928, just above the bound.
    EXPECT_GT(row1[1], 0.9f);
}

TEST_F(Kind0Move, AStepOfARecordWithoutExtensionChangesNothing) {
    // Without bit 0x4000 the step must return before it moves the node or asks for contacts, even
    // though the extension's address is still stored.
    quarn::store_u32(rdram, record + 0x0C, 0x0007);
    put(record + 0x218, {2, 0, 0});
    const Vec before = get(global + 0x04);
    call(func_800721B8, {.a0 = record, .a1 = node, .a2 = goal, .a3 = 0, .stack = {std::bit_cast<std::uint32_t>(0.5f)}});
    EXPECT_EQ(get(global + 0x04), before);
    EXPECT_TRUE(gatherer.calls().empty());
}

// The engine reaches the kind-0 step only through the step table at 0x800E3F28.
TEST(Kind0Registration, TheStepIsFoundAtItsOwnAddress) {
    harness::GameRegistration registration;
    EXPECT_TRUE(harness::found_at_own_address(0x800721B8u, func_800721B8));
}

} // namespace
