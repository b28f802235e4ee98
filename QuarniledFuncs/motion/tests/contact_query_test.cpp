// The contact query over a scripted contact gatherer: which contacts stay, which are handed to the
// step's classification and which are discarded, by surface flags; the soft pair and the marker
// rules; the completion pass; the back-facing, own-surface and level-height filters.

#include "game_functions.h"
#include "harness/contact_gatherer.h"
#include "harness/fakes.h"
#include "dynamics_test.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using harness::ContactRecord;
using dynamics_test::Vec;

constexpr std::uint32_t count_at = 0x80470000u, contacts = 0x80471000u, record = 0x80472000u, node = 0x80473000u,
                        world = 0x80473100u, actor_data = 0x80473200u, script = 0x80473300u, start = 0x80474000u,
                        end = 0x80474100u, support = 0x80475000u, support_world = 0x80475100u;
constexpr std::uint32_t elements = 0x80476000u, surfaces = 0x80477000u;

// A collision element whose surface record has the flags (or none for -1); one element per flag
// value within a test.
std::uint32_t element_address(std::uint32_t flags) {
    // The modulus yields 0 to 0x1FFE, so slot 0x1FFF is free for the element without a record.
    // Flag values a multiple of 0x1FFF apart share a slot: 0x8000 and 0x0004 both land in slot 4
    // and must not be used in the same test.
    return elements + 0x10 * (flags == 0xFFFFFFFFu ? 0x1FFF : flags % 0x1FFF);
}

class ContactQuery : public dynamics_test::MotionTest {
protected:
    // Builds the pointer chains the query follows from the node: through its actor data to the
    // script, and separately to its world data.
    ContactQuery() {
        quarn::store_f32(rdram, record + 0x18, 0.5f);
        quarn::store_u32(rdram, record + 0x0C, 0x7);
        quarn::store_u32(rdram, node + 0x04, actor_data);
        quarn::store_u32(rdram, actor_data + 0x0C, script);
        quarn::store_u32(rdram, node + 0x24, world);
        // The direction r that marker contacts are measured against; the position it is measured
        // from is at +0x04 of the same block.
        put(world + 0x1C, {0, 1, 0});
        quarn::store_f64(rdram, 0x800CC230u, 0.5);
        quarn::store_f32(rdram, 0x800CC2A0u, 1e9f);
    }
    // Writes the element and its surface record as a side effect, so a contact can name it
    // straight away. Calling it again with the same flags writes the same words. The flags are the
    // 16-bit value at +2 of the record.
    std::uint32_t element(std::uint32_t flags) {
        const std::uint32_t e = element_address(flags);
        if (flags == 0xFFFFFFFFu) {
            quarn::store_u32(rdram, e + 0x0C, 0xFFFFFFFFu);
        } else {
            const std::uint32_t s = surfaces + 4 * (flags % 0x1FFF);
            quarn::store_u32(rdram, e + 0x0C, s);
            quarn::store_u16(rdram, s + 2, static_cast<std::uint16_t>(flags));
        }
        return e;
    }
    std::uint32_t kind(std::uint32_t i) const { return word(contacts + 108 * i + 0x30); }
    // Start and end go in as addresses of blocks whose vector begins 4 bytes in. The seventh
    // argument is 1 by default and skips the back-facing filter, so most tests need no consistent
    // directions.
    std::uint32_t query(bool skip_back_facing = true) {
        return call(func_8007BFB0, {.a0 = count_at,
                                    .a1 = contacts,
                                    .a2 = record,
                                    .a3 = node,
                                    .stack = {start, end, skip_back_facing ? 1u : 0u}})
            .v0_u32();
    }
    ContactRecord contact(std::uint32_t own_flags, std::uint32_t touched_flags, Vec normal = {0, 1, 0}) {
        ContactRecord c;
        c.own = element(own_flags);
        c.touched = element(touched_flags);
        c.normal = normal;
        return c;
    }

    harness::ContactGatherer gatherer;
    std::vector<float> handed; // the parameter t of each contact handed to the classification
    // Contacts arrive one at a time, which the count of 1 checks. The first word of a contact is
    // its t, so giving contacts different t values shows which of them was handed over.
    harness::FakeFunction classify_{0x8007C748u, [this](std::uint8_t* r, CpuContext* c) {
                                        EXPECT_EQ(quarn::gpr_u32(c, reg::a2), 1u);
                                        handed.push_back(quarn::load_f32(r, quarn::gpr_u32(c, reg::a3)));
                                    }};
};

// The expected outcome has three independent parts: whether the query reports a blocking contact,
// whether the entry keeps its kind or becomes 99, and how many contacts reached the
// classification.
struct FateCase {
    const char* what;
    std::uint32_t touched_flags, behaviour;
    std::uint32_t blocking, kind;
    std::size_t handed;
};

// Surface bit 0x8000 makes a contact conditional. With 0x40 it stays only if the record's
// behaviour word has 0x40, with 0x20 only if that word has 0x10, and with 0x100 it is handed over
// and then discarded. Bit 0x8000 alone just discards it.
TEST_F(ContactQuery, SurfaceFlagsDecideKeepHandOverOrDiscard) {
    const FateCase cases[] = {
        {"no surface record", 0xFFFFFFFFu, 0, 1, 1, 0},
        {"a plain surface", 0x0000, 0, 1, 1, 0},
        {"a wall event surface without the wall bit", 0x8040, 0, 0, 99, 0},
        {"a wall event surface with it", 0x8040, 0x40, 1, 1, 0},
        {"a ground event surface with the ground bit", 0x8020, 0x10, 1, 1, 0},
        {"a ground event surface without it", 0x8020, 0x40, 0, 99, 0},
        {"an event surface", 0x8100, 0, 0, 99, 1},
        {"0x8000 alone", 0x8000, 0, 0, 99, 0},
    };
    for (const FateCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The log spans the whole test, so without this the hand-over of one case would be counted
        // in the next.
        handed.clear();
        quarn::store_u32(rdram, record + 0x08, c.behaviour);
        gatherer.queue({contact(0x0000, c.touched_flags)});
        EXPECT_EQ(query(), c.blocking);
        // The count still includes a discarded contact, because the entry is only marked and not
        // removed.
        EXPECT_EQ(word(count_at), 1u);
        EXPECT_EQ(kind(0), c.kind);
        EXPECT_EQ(handed.size(), c.handed);
    }
}

// A contact is a soft pair when both surfaces have 0x4000. The first one is handed over and still
// blocks; the second is discarded without being handed over, which is why only t = 0.1 appears in
// the log.
TEST_F(ContactQuery, OnlyTheFirstSoftPairIsHandedOverAndAnUpwardOneNeverBlocks) {
    quarn::store_u8(rdram, script + 0x08, 1);
    ContactRecord first = contact(0x4000, 0x4000, {0, 0, -1}), second = first, upward = first;
    first.t = 0.1f;
    second.t = 0.2f;
    first.direction = second.direction = {0, 0.1f, 1}; // |z| above the bound: normal . direction < 0 passes
    gatherer.queue({first, second});
    EXPECT_EQ(query(), 1u);
    EXPECT_EQ(handed, (std::vector<float>{0.1f}));
    EXPECT_EQ((std::vector<std::uint32_t>{kind(0), kind(1)}), (std::vector<std::uint32_t>{1, 99}));
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8994u), 0.0f) << "each soft contact's height";

    handed.clear();
    upward.normal = {0, 0, 1};
    // The normal . direction product is -1, so the contact is accepted and handed over. Being
    // discarded afterwards is due to its upward normal.
    upward.direction = {0, 0, -1};
    gatherer.queue({upward});
    EXPECT_EQ(query(), 0u);
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_EQ(kind(0), 99u);
}

// A marker pairs flag 0x0008 on the own side with 0x0004 on the touched side. Alignment ignores
// the sign, so (0, 2, 0) and (0, -5, 0) both score 1, and a later marker must be strictly better
// to replace the best. All three end up as 99, the chosen one included.
TEST_F(ContactQuery, TheBestAlignedMarkerIsHandedOverOnceAndNoMarkerStays) {
    put(world + 0x04, {0, 0, 0});
    std::vector<ContactRecord> markers;
    for (float t : {0.1f, 0.2f, 0.3f}) {
        ContactRecord m = contact(0x0008, 0x0004, {0, 0, 1});
        m.t = t;
        markers.push_back(m);
    }
    markers[0].point = {0, 2, 0};  // along r: alignment 1
    markers[1].point = {0, -5, 0}; // alignment 1 again: the first stays the best
    markers[2].point = {3, 0, 0};  // alignment 0
    gatherer.queue(markers);
    EXPECT_EQ(query(), 0u);
    EXPECT_EQ(handed, (std::vector<float>{0.1f}));
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(kind(i), 99u);
}

// The count is written even when it is 0, and the gatherer receives the caller's own start and end
// addresses.
TEST_F(ContactQuery, AQueryWithoutContactsReturnsZero) {
    gatherer.queue({});
    EXPECT_EQ(query(false), 0u);
    EXPECT_EQ(word(count_at), 0u);
    ASSERT_EQ(gatherer.calls().size(), 1u);
    EXPECT_EQ(gatherer.calls()[0].start, start);
    EXPECT_EQ(gatherer.calls()[0].end, end);
}

// The correction is (1 - t) times start minus end: for t = 0.25 that is 0.75 x 4 = 3 along x. At t
// = 1 the factor is 0.
TEST_F(ContactQuery, CompletionClampsLateContactsAndSetsCorrections) {
    put(start + 0x04, {4, 0, 0});
    put(end + 0x04, {0, 0, 0});
    ContactRecord at_one = contact(0x0000, 0x0000), late = at_one, early = at_one;
    at_one.t = 1.0f;
    late.t = 1.25f;
    // Not unit length on purpose. The late contact's point is rebuilt as reference plus reach
    // times the normalised direction: (1, 1, 1) + 0.5 x (0, 0, -1) = (1, 1, 0.5).
    late.direction = {0, 0, -2};
    late.reference = {1, 1, 1};
    late.reach = 0.5f;
    early.t = 0.25f;
    gatherer.queue({at_one, late, early});
    query();
    EXPECT_EQ(get(contacts + 0x34), (Vec{0, 0, 0})) << "t = 1: no correction";
    EXPECT_EQ(quarn::load_f32(rdram, contacts + 108), 1.0f);
    EXPECT_EQ(get(contacts + 108 + 0x10), (Vec{1, 1, 0.5f})) << "the point rebuilt";
    EXPECT_EQ(get(contacts + 216 + 0x34), (Vec{3, 0, 0}));
}

// Four contacts, of which only front may stay. It shares its geometry with behind but has the
// opposite normal, so w . n is -1 instead of 1.
TEST_F(ContactQuery, TheBackFacingAndOwnSurfaceFilters) {
    ContactRecord away = contact(0x0000, 0x0000, {0, 0, 1}), behind = away, front = away, up_own = away;
    away.direction = {0, 0, 1}; // the normal points along the contact direction
    behind.normal = {0, 1, 0};
    behind.direction = {0, 0, -1};
    behind.reach = 1;
    behind.point = {0, 1, 0};
    behind.reference = {0, 0, 1}; // w = (0, 1, -2): w . n > 0, discarded
    front.normal = {0, -1, 0};
    front.direction = {0, 0, -1};
    front.reach = 1;
    front.point = {0, 1, 0};
    front.reference = {0, 0, 1};
    // The normal is square to the direction, as it is for front, so the product 0 does not discard
    // it. What sets this contact apart is flag 0x0010 on its own surface together with an upward
    // normal.
    up_own.own = element(0x0010);
    up_own.direction = {1, 0, 0};
    gatherer.queue({away, behind, front, up_own});
    // Passing false turns the back-facing filter on, which the other tests in this file that
    // expect contacts leave off.
    query(false);
    EXPECT_EQ((std::vector<std::uint32_t>{kind(0), kind(1), kind(2), kind(3)}),
              (std::vector<std::uint32_t>{99, 99, 1, 99}));
}

TEST_F(ContactQuery, InLevelHeightModeOnlyWallsAndCeilingsRemain) {
    // Adds the level-height bit 0x400000 to the usual 0x7.
    quarn::store_u32(rdram, record + 0x0C, 0x400007);
    quarn::store_f32(rdram, record + 0x1EC, 1.0f);
    ContactRecord floor = contact(0x0000, 0x0000, {0, 0, 1}), wall_low = contact(0x0000, 0x0000, {1, 0, 0}),
                  wall_high = wall_low, weak = wall_low;
    floor.point = {0, 0, 2};
    wall_low.point = {0, 0, 1.5f}; // (p - floor) . up = -0.5: below the floor, discarded
    wall_high.point = {0, 0, 3};
    weak.point = {0, 0, 3};
    // Placed as high as wall_high, so only its weak kind can be the reason it is discarded.
    weak.kind = 7;
    gatherer.queue({floor, wall_low, wall_high, weak});
    EXPECT_EQ(query(), 1u);
    EXPECT_EQ((std::vector<std::uint32_t>{kind(0), kind(1), kind(2), kind(3)}),
              (std::vector<std::uint32_t>{99, 99, 1, 99}));
    // No floor below the search start: the level height (on the support actor) decides.
    quarn::store_u32(rdram, record + 0x284, support);
    quarn::store_u32(rdram, support + 0x24, support_world);
    put(support_world + 0x04, {0, 0, 1});
    wall_low.point = {0, 0, 2.0f}; // at the level 1 + 1: discarded
    wall_high.point = {0, 0, 2.5f};
    gatherer.queue({wall_low, wall_high});
    EXPECT_EQ(query(), 1u);
    EXPECT_EQ((std::vector<std::uint32_t>{kind(0), kind(1)}), (std::vector<std::uint32_t>{99, 1}));
}

} // namespace
