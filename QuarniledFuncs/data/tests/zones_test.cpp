// The draw record (placing an actor into a zone, attaching it) and the per-frame zone tracking,
// with the zone look-ups and list services of the scene faked.

#include "records_test.h"

#include "harness/fakes.h"

namespace {

using namespace records_test;
using harness::FakeFunction;

constexpr std::uint32_t base = 0x80200500u, draw_record = 0x80200600u, link = 0x80200700u, visual = 0x80200800u;
// The root and the zones hung below it. The last zone is the fallback for a position that no zone
// holds.
constexpr std::uint32_t root = 0x80230000u, zone_a = 0x80231000u, zone_b = 0x80232000u, zone_last = 0x80233000u;
constexpr std::uint32_t record_a = 0x80231100u, record_b = 0x80232100u;
constexpr std::uint32_t main_record = 0x80234100u, outside = 0x80235000u;

class Zones : public RecordsTest {
protected:
    // Links actor data, base record, node and draw record both ways, so a function can start from
    // the node or from the actor data. The root claims 3 children, which fixes the index expected
    // by the child look-up below.
    Zones() {
        quarn::store_u32(rdram, actor_data + 0x04, base);
        quarn::store_u32(rdram, base + 0x08, node);
        quarn::store_u32(rdram, actor_data + 0x20, draw_record);
        quarn::store_u32(rdram, draw_record + 4, link);
        quarn::store_u32(rdram, 0x800E5C80u, root);
        quarn::store_u32(rdram, root + 0x10, 3);
        quarn::store_u32(rdram, zone_a + 4, record_a);
        quarn::store_u32(rdram, zone_b + 4, record_b);
    }
    FakeFunction find_zone{0x800A65F8u};
    // The last of 3 children has index 2, so any other index fails the test at once.
    FakeFunction child_at{0x800AA554u, [](std::uint8_t*, CpuContext* ctx) {
                              EXPECT_EQ(quarn::gpr_u32(ctx, reg::a1), 2u);
                              quarn::set_gpr_u32(ctx, reg::v0, zone_last);
                          }};
    FakeFunction set_link{0x800A64F0u};
    FakeFunction unlink{0x800A691Cu};
    FakeFunction to_head{0x800A6A6Cu};
    FakeFunction to_tail{0x800A699Cu};
    FakeFunction bind{0x800A6520u};
    FakeFunction unlink_draw{0x800A6B3Cu};
    FakeFunction to_drawing{0x800A6BBCu};
};

// Placing stores the zone in the draw record, points the link at the node, takes the link out of
// its old list and adds it to the zone's list. The byte at +0x24 of the base record selects the
// head or the tail. When the search answers 0, the last child of the root is used.
TEST_F(Zones, PlacingPicksTheZoneOrTheLast) {
    constexpr std::uint32_t position = 0x80236000u;
    struct Case {
        const char* what;
        std::uint32_t found, want;
        std::uint8_t at_head;
    } cases[] = {
        {"inside a zone, to the tail", zone_a, zone_a, 0},
        {"inside a zone, to the head", zone_b, zone_b, 1},
        {"outside every zone", 0, zone_last, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        find_zone.returns(c.found);
        quarn::store_u8(rdram, base + 0x24, c.at_head);
        // Both counts are taken because the sum of their increases must be 1: the link goes into
        // one list, never into both.
        const std::size_t head = to_head.call_count(), tail = to_tail.call_count();
        call(func_800364E4, {.a0 = node, .a1 = position});
        EXPECT_EQ(u32(find_zone.calls().back().a0), root);
        EXPECT_EQ(u32(find_zone.calls().back().a1), position);
        EXPECT_EQ(word(draw_record), c.want);
        EXPECT_EQ(u32(set_link.calls().back().a0), link);
        EXPECT_EQ(u32(set_link.calls().back().a1), node);
        EXPECT_EQ(u32(unlink.calls().back().a0), link);
        const FakeFunction& moved = c.at_head ? to_head : to_tail;
        EXPECT_EQ(to_head.call_count() - head + to_tail.call_count() - tail, 1u);
        EXPECT_EQ(u32(moved.calls().back().a0), c.want);
        EXPECT_EQ(u32(moved.calls().back().a1), link);
    }
    EXPECT_EQ(bind.call_count(), 0u) << "no light";
}

// Modes 1 and 3 place the actor when it has a node. Mode 1 without a node clears the zone field,
// and the other rows leave it at 0x77.
TEST_F(Zones, ResetModes) {
    // A placement copies this 4.0 to +8 of the draw record, which the loop zeroes before each row
    // to tell a fresh copy from an old one.
    quarn::store_f32(rdram, behaviour_state + 0x1C, 4.0f);
    find_zone.returns(zone_a);
    struct Case {
        std::uint32_t mode;
        bool with_node;
        std::uint32_t want_zone; // the zone field before it is 0x77
        bool placed;
    } cases[] = {
        {0, true, 0x77, false}, {1, true, zone_a, true}, {3, true, zone_a, true},
        {1, false, 0, false},   {2, false, 0x77, false}, {6, true, 0x77, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        quarn::store_u32(rdram, draw_record, 0x77);
        quarn::store_f32(rdram, draw_record + 8, 0);
        quarn::store_u32(rdram, base + 0x08, c.with_node ? node : 0);
        const std::size_t before = find_zone.call_count();
        call(func_80036210, {.a0 = actor_data, .a1 = c.mode});
        EXPECT_EQ(word(draw_record), c.want_zone);
        EXPECT_EQ(find_zone.call_count() - before, c.placed ? 1u : 0u);
        EXPECT_EQ(quarn::load_f32(rdram, draw_record + 8), c.placed ? 4.0f : 0.0f);
    }
}

// While the first visual byte is 1, the call just makes bit 0x20000 of the node's word at +0x30
// follow the second byte, and nothing is queued for drawing.
TEST_F(Zones, HandedOutLightOnlyShowsOrHidesTheNode) {
    quarn::store_u32(rdram, actor_data + 0x1C, visual);
    quarn::store_u8(rdram, base + 0x1C, 1);
    quarn::store_u8(rdram, visual, 1);
    quarn::store_u8(rdram, visual + 1, 1);
    call(func_80036590, {.a0 = zone_a, .a1 = node});
    EXPECT_EQ(word(node + 0x30) & 0x20000u, 0x20000u);
    quarn::store_u8(rdram, visual + 1, 0);
    call(func_80036590, {.a0 = zone_a, .a1 = node});
    EXPECT_EQ(word(node + 0x30) & 0x20000u, 0u);
    EXPECT_EQ(to_drawing.call_count(), 0u);
    // With the first byte at 0 the same call takes the other path and passes the word at +0x34 on
    // with the zone.
    quarn::store_u8(rdram, visual, 0);
    quarn::store_u32(rdram, visual + 0x34, 0x80237000u);
    call(func_80036590, {.a0 = zone_a, .a1 = node});
    ASSERT_EQ(to_drawing.call_count(), 1u);
    EXPECT_EQ(u32(to_drawing.calls()[0].a0), zone_a);
    EXPECT_EQ(u32(to_drawing.calls()[0].a1), 0x80237000u);
}

// The fixture has already filled the draw record pointer at +0x20 of the actor data, so a single
// create call is the second one and must stop the engine with code 13.
TEST_F(Zones, CreatingTwiceStops) {
    const harness::EngineStop stop = harness::expect_stop([&] { call(func_80036058, {.a0 = actor_data}); });
    EXPECT_EQ(stop.code, 13u);
}

// Tracking: the actor at (1, 2, 3) facing +z, last placed at (0, 0, 0), in zone A.
class Tracking : public Zones {
protected:
    Tracking() {
        quarn::store_u32(rdram, draw_record, zone_a);
        quarn::store_f32(rdram, transform + 4, 1);
        quarn::store_f32(rdram, transform + 8, 2);
        quarn::store_f32(rdram, transform + 12, 3);
        // The matrix starts at +0x10 with three floats to a row, so the third element of the third
        // row is at 4 * (3 * 2 + 2) = 32.
        quarn::store_f32(rdram, transform + 0x10 + 32, 1); // third row (0, 0, 1)
        // The main set is this zone together with the zones listed in its record, here one entry,
        // zone B. The record set here replaces the one the base fixture gave zone A.
        quarn::store_u32(rdram, 0x800F6348u, zone_a);
        quarn::store_u32(rdram, zone_a + 4, main_record);
        quarn::store_u32(rdram, main_record + 0x30, 0x80234200u);
        quarn::store_u32(rdram, 0x80234200u, zone_b);
        quarn::store_u32(rdram, main_record + 0x34, 1);
        quarn::store_u32(rdram, 0x800E3F4Cu, outside);
        quarn::store_u32(rdram, 0x800F5C4Cu, 0x44);
    }
    void step() { call(func_800367FC, {.a0 = node}); }
    // Both points handed to the zone tracker are moved 0.2 along the facing direction: z goes from
    // 3 to 3.2 for the new position and from 0 to 0.2 for the last one. Returning the zone it was
    // given means the actor has not left it. Tests that replace this behaviour lose these checks.
    FakeFunction track{0x800A67F4u, [](std::uint8_t* r, CpuContext* ctx) {
                           const std::uint32_t point = quarn::gpr_u32(ctx, reg::a1);
                           EXPECT_FLOAT_EQ(quarn::load_f32(r, point + 8), 3.2f);
                           EXPECT_FLOAT_EQ(quarn::load_f32(r, quarn::gpr_u32(ctx, reg::a2) + 8), 0.2f);
                           quarn::set_gpr_u32(ctx, reg::v0, quarn::gpr_u32(ctx, reg::a0));
                       }};
    FakeFunction detach{0x800AA268u};
    FakeFunction start_sound{0x800AD8D0u};
    FakeFunction player_moved{0x8002A930u};
};

// The stored position is the actor's own z of 3.0, not the shifted 3.2 used for the search.
// Without a zone change the lists and the parent stay untouched.
TEST_F(Tracking, StayOnlyRefreshesThePosition) {
    step();
    EXPECT_EQ(word(draw_record), zone_a);
    EXPECT_EQ(quarn::load_f32(rdram, draw_record + 0x10), 3.0f);
    EXPECT_EQ(unlink.call_count(), 0u);
    EXPECT_EQ(detach.call_count(), 0u);
}

// The new zone's record lists pairs of a previous zone and a sound. A previous zone of 0 matches
// any origin, so coming from zone A starts sounds 0x500 and 0x502 and skips 0x501, which asks for
// zone B.
TEST_F(Tracking, EntrySoundsOnlyForTheTrackedActorAndMatchingZone) {
    constexpr std::uint32_t new_zone = 0x80238000u, new_record = 0x80238100u, entries = 0x80238200u;
    quarn::store_u32(rdram, new_zone + 4, new_record);
    quarn::store_u32(rdram, new_record + 0x40, entries);
    quarn::store_u32(rdram, new_record + 0x44, 3);
    const std::uint32_t from[3] = {0, zone_b, zone_a};
    for (std::uint32_t i = 0; i < 3; ++i) {
        quarn::store_u32(rdram, entries + 8 * i, from[i]);
        quarn::store_u32(rdram, entries + 8 * i + 4, 0x500 + i);
    }
    track.set_behaviour([](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, new_zone); });
    step();
    EXPECT_EQ(start_sound.call_count(), 0u) << "not the tracked actor";
    // The first step moved the actor into the new zone, so it must be put back for the second step
    // to count as an entry.
    quarn::store_u32(rdram, draw_record, zone_a);
    quarn::store_u32(rdram, 0x800F6070u, node);
    step();
    ASSERT_EQ(start_sound.call_count(), 2u);
    EXPECT_EQ(u32(start_sound.calls()[0].a2), 0x500u);
    EXPECT_EQ(u32(start_sound.calls()[1].a2), 0x502u);
    EXPECT_EQ(u32(start_sound.calls()[0].a0), 0xFFFFFFFFu);
    EXPECT_EQ(u32(start_sound.calls()[0].a1), 0x44u);
}

// Leaving the main set moves the node below the outside node and clears bit 0x04 of the flag byte.
// Bit 4 (0x14 is 0x10 + 0x04) or bit 6 (0x44 is 0x40 + 0x04) prevents that, but the zone field and
// the zone's list are updated in every row.
TEST_F(Tracking, ReparentingOutsideTheMainSet) {
    constexpr std::uint32_t far_zone = 0x80239000u;
    struct Case {
        const char* what;
        std::uint32_t to;
        std::uint8_t flags;
        bool reparented;
    } cases[] = {
        {"into the main set", zone_b, 0x04, false},
        {"out of the main set", far_zone, 0x04, true},
        {"bit 4 blocks", far_zone, 0x14, false},
        {"bit 6 blocks", far_zone, 0x44, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quarn::store_u32(rdram, draw_record, zone_a);
        quarn::store_u32(rdram, far_zone + 4, 0x80239100u);
        quarn::store_u8(rdram, base + 0x25, c.flags);
        // Clears the child left by an earlier row, so a node found here afterwards was put there
        // by this step.
        quarn::store_u32(rdram, outside + 0x08, 0);
        const std::uint32_t to = c.to;
        track.set_behaviour([to](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, to); });
        const std::size_t before = detach.call_count();
        step();
        EXPECT_EQ(word(draw_record), c.to);
        EXPECT_EQ(detach.call_count() - before, c.reparented ? 1u : 0u);
        EXPECT_EQ(word(outside + 0x08), c.reparented ? node : 0u);
        EXPECT_EQ(byte(base + 0x25) & 0x04u, c.reparented ? 0u : 0x04u);
        EXPECT_EQ(u32(unlink.calls().back().a0), link) << "listed in the new zone";
    }
}

// The actor is the player when the player's record holds its node at +4. The report passes the new
// zone before the old one.
TEST_F(Tracking, PlayerZoneChangeIsReported) {
    constexpr std::uint32_t player = 0x8023A000u;
    quarn::store_u32(rdram, 0x800E5FE0u, player);
    quarn::store_u32(rdram, player + 4, node);
    track.set_behaviour([](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, zone_b); });
    step();
    ASSERT_EQ(player_moved.call_count(), 1u);
    EXPECT_EQ(u32(player_moved.calls()[0].a1), zone_b);
    EXPECT_EQ(u32(player_moved.calls()[0].a2), zone_a);
}

} // namespace
