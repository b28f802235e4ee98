// The contact list passes of the collision step (floor choice, inner corner, the discards), the
// friction of a contact and its precedence, and the edge and squeeze checks.

#include "game_functions.h"
#include "harness/contact_gatherer.h"
#include "harness/fakes.h"
#include "dynamics_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using dynamics_test::Vec;
using harness::ContactRecord;

// The contacts area has 0x1000 bytes before lateral begins, which is room for 37 entries of 108
// bytes.
constexpr std::uint32_t record = 0x80450000u, contacts = 0x80451000u, lateral = 0x80452000u, kept = 0x80452010u;
constexpr std::uint32_t rough = 0x80453000u, smooth = 0x80453010u, surfaces = 0x80453100u;

// Kind 7 makes a weak floor and kind 1 a strong one, a difference several passes depend on. The
// normal keeps the record's default, which these tests use as facing up.
ContactRecord floor_at(Vec point, float t = 0.5f, std::uint32_t kind = 7) {
    ContactRecord c;
    c.t = t;
    c.point = point;
    c.kind = kind;
    return c;
}
// Also used for ceilings and side faces, since only the normal and the kind tell them apart from a
// floor.
ContactRecord wall_at(Vec point, Vec normal, std::uint32_t kind = 1) {
    ContactRecord c = floor_at(point, 0.5f, kind);
    c.normal = normal;
    return c;
}

class ContactPasses : public dynamics_test::MotionTest {
protected:
    ContactPasses() {
        quarn::store_f32(rdram, record + 0x18, 0.5f);
        quarn::store_u32(rdram, rough + 0x0C, surfaces);
        quarn::store_u16(rdram, surfaces + 2, 0x0001);
        quarn::store_u32(rdram, smooth + 0x0C, 0xFFFFFFFFu);
    }
    void kind(std::uint32_t k) { quarn::store_u32(rdram, record + 0x0C, k); }
    // Writing the whole list again also restores kinds that an earlier pass set to 99. Entries
    // past the returned count may be left over from a longer list, so the count must go to the
    // pass along with the array.
    std::uint32_t lay(const std::vector<ContactRecord>& list) {
        for (std::uint32_t i = 0; i < list.size(); ++i) list[i].write(rdram, entry(i));
        return static_cast<std::uint32_t>(list.size());
    }
    static std::uint32_t entry(std::uint32_t i) { return contacts + 108 * i; }
    std::uint32_t kind_of(std::uint32_t i) const { return word(entry(i) + 0x30); }
    // A discarded contact stays in its slot with kind 99 and the list is not closed up, so result
    // i still belongs to input i.
    std::vector<bool> kept_list(std::uint32_t n) const {
        std::vector<bool> out;
        for (std::uint32_t i = 0; i < n; ++i) out.push_back(kind_of(i) != 99);
        return out;
    }
};

struct FloorCase {
    const char* what;
    std::uint32_t kind;
    std::vector<ContactRecord> list;
    int chosen; // index, or -1 for none
    // The byte the routine writes through its fourth argument: 0 when a later floor replaced the
    // first one, 1 otherwise, including when no floor was found.
    std::uint8_t first_kept;
};

// A later floor must be at least about 0.5 lower and have t nearer the middle, 0.5. From 1.0 to
// 0.5 with t going from 0.9 to 0.6 (0.4 away, then 0.1) it wins; a drop of 0.4 fails on height,
// and t going from 0.6 to 0.9 fails on time.
TEST_F(ContactPasses, FloorChoiceByHeightAndTime) {
    const std::vector<FloorCase> cases = {
        {"lower and nearer the middle wins", 0, {floor_at({0, 0, 1.0f}, 0.9f), floor_at({1, 0, 0.5f}, 0.6f)}, 1, 0},
        {"only 0.4 lower stays", 0, {floor_at({0, 0, 1.0f}, 0.9f), floor_at({1, 0, 0.6f}, 0.6f)}, 0, 1},
        {"lower but farther from the middle", 0, {floor_at({0, 0, 1.0f}, 0.6f), floor_at({1, 0, 0.0f}, 0.9f)}, 0, 1},
        {"following mode stops at t 0.2", 0x10, {floor_at({0, 0, 1.0f}, 0.2f), floor_at({1, 0, 0.0f}, 0.5f)}, 0, 1},
        {"following mode goes on at t -0.1", 0x10, {floor_at({0, 0, 1.0f}, -0.1f), floor_at({1, 0, 0.0f}, 0.5f)}, 1, 0},
        {"walls are no floor", 0, {wall_at({0, 0, 0}, {1, 0, 0}), floor_at({0, 0, 2.0f})}, 1, 1},
        {"no up-facing contact", 0, {wall_at({0, 0, 0}, {1, 0, 0})}, -1, 1},
    };
    for (const FloorCase& c : cases) {
        SCOPED_TRACE(c.what);
        kind(c.kind);
        const std::uint32_t n = lay(c.list);
        const std::uint32_t got = call(func_80080ABC, {.a0 = record, .a1 = n, .a2 = contacts, .a3 = kept}).v0_u32();
        // The result is the address of the chosen entry within the array, not an index, and 0 when
        // nothing faces up.
        EXPECT_EQ(got, c.chosen < 0 ? 0u : entry(static_cast<std::uint32_t>(c.chosen)));
        EXPECT_EQ(quarn::load_u8(rdram, kept), c.first_kept);
    }
}

// The lateral direction is +x and the wall's normal is -x, so the wall stands against the
// movement, with the second floor at x = 1 beyond it. Only the order in the array changes between
// the first four checks.
TEST_F(ContactPasses, InnerCornerNeedsTheWallBeforeTheSecondFloor) {
    put(lateral, {1, 0, 0});
    const ContactRecord f = floor_at({0, 0, 1}), wall = wall_at({0, 0, 1}, {-1, 0, 0}), second = floor_at({1, 0, 1});
    // Each call lays the list afresh, and floor_index must name the slot where F ended up, since
    // the routine gets F by address.
    const auto corner = [&](const std::vector<ContactRecord>& list, std::uint32_t floor_index) {
        const std::uint32_t n = lay(list);
        return call(func_80080C78,
                    {.a0 = record, .a1 = n, .a2 = contacts, .a3 = entry(floor_index), .stack = {lateral}})
            .v0_u32();
    };
    EXPECT_EQ(corner({f, wall, second}, 0), 1u);
    EXPECT_EQ(corner({f, second, wall}, 0), 0u);
    EXPECT_EQ(corner({wall, f, second}, 1), 1u) << "the wall may come before F";
    EXPECT_EQ(corner({second, f, wall}, 1), 0u);
    ContactRecord strong = f;
    strong.kind = 1;
    EXPECT_EQ(corner({strong, wall, second}, 0), 0u) << "only weak floors have inner corners";
    // With its normal along the lateral direction the wall no longer opposes the movement, so the
    // same order gives no corner.
    ContactRecord away = wall;
    away.normal = {1, 0, 0};
    EXPECT_EQ(corner({f, away, second}, 0), 0u);
}

// A corner contact (kind 8) needs a partner at nearly the same point. One 0.0005 away in x saves
// both, and flag 4 exempts a lone corner from the discard.
TEST_F(ContactPasses, LoneCornersAreDiscarded) {
    const ContactRecord corner = wall_at({1, 1, 1}, {1, 0, 0}, 8);
    ContactRecord partner = wall_at({1.0005f, 1, 1}, {0, 1, 0}, 8), excluded = corner;
    excluded.flags = 4;
    struct Case {
        std::vector<ContactRecord> list;
        std::vector<bool> stays;
    };
    const std::vector<Case> cases = {
        {{corner, partner}, {true, true}},
        {{corner}, {false}},
        {{excluded}, {true}},
        {{corner, wall_at({1.002f, 1, 1}, {0, 1, 0}, 7)}, {false, true}},
    };
    for (const Case& c : cases) {
        const std::uint32_t n = lay(c.list);
        call(func_800806C0, {.a0 = n, .a1 = contacts, .a2 = record});
        EXPECT_EQ(kept_list(n), c.stays);
    }
}

// Both walls are below the strong floor at z = 1 that is passed in, yet the one at 0.6 stays. The
// plane therefore comes from the weak floor at 0.5, and a wall exactly on it goes.
TEST_F(ContactPasses, WallsBehindTheFloorPlaneGo) {
    const std::uint32_t n = lay({floor_at({0, 0, 1}, 0.5f, 1), floor_at({0, 0, 0.5f}, 0.5f, 7),
                                 wall_at({2, 0, 0.5f}, {1, 0, 0}), wall_at({2, 0, 0.6f}, {1, 0, 0})});
    call(func_800808D4, {.a0 = n, .a1 = contacts, .a2 = record, .a3 = entry(0)});
    EXPECT_EQ(kept_list(n), (std::vector<bool>{true, true, false, true})) << "the plane is the weak lower floor's";
    // The list is not laid again, so this call starts with entry 2 already discarded and shows
    // that a null floor leaves the other three as they are.
    call(func_800808D4, {.a0 = n, .a1 = contacts, .a2 = record, .a3 = 0});
    EXPECT_EQ(kept_list(n), (std::vector<bool>{true, true, false, true}));
}

// The wall facing +x goes because its normal points along the lateral movement. For the others w .
// n decides: facing gives (3, 0, 0) . (-1, 0, 0) = -3 and stays, passed gives (-3, 0, 0) . (-1, 0,
// 0) = 3 and goes. Of the two ceilings over the floor at z = 0, the one at 1.0 stays and the one
// at 0.85 goes.
TEST_F(ContactPasses, WallsMovedAwayFromAndLowCeilings) {
    put(lateral, {1, 0, 0});
    put(record + 0x7C, {0, 0, 0});
    // The support normal, which the reach is multiplied by: a reach of 4 moves the point at x = 3
    // to w = (-1, 0, 0), so w . n becomes 1 and that contact is discarded.
    put(record + 0x1C0, {1, 0, 0});
    ContactRecord behind = wall_at({3, 0, 0}, {1, 0, 0}), facing = wall_at({3, 0, 0}, {-1, 0, 0});
    ContactRecord ceiling_high = wall_at({0, 0, 1.0f}, {0, 0, -1}), ceiling_low = wall_at({0, 0, 0.85f}, {0, 0, -1});
    ContactRecord passed = wall_at({-3, 0, 0}, {-1, 0, 0}); // behind Prev: w . n > 0
    ContactRecord reached = facing;
    reached.reach = 4.0f; // w = point - Prev - reach x support normal = (-1, 0, 0)
    const std::uint32_t n = lay({floor_at({0, 0, 0}), behind, facing, ceiling_high, ceiling_low, passed, reached});
    call(func_80081818, {.a0 = n, .a1 = contacts, .a2 = record, .a3 = lateral, .stack = {entry(0)}});
    EXPECT_EQ(kept_list(n), (std::vector<bool>{true, false, true, true, false, false, false}));
    // Without a floor the ceilings stay.
    const std::uint32_t m = lay({ceiling_low});
    call(func_80081818, {.a0 = m, .a1 = contacts, .a2 = record, .a3 = lateral, .stack = {0}});
    EXPECT_EQ(kept_list(m), (std::vector<bool>{true}));
}

TEST_F(ContactPasses, ShortCorrectionsAndContactsBehindAReference) {
    ContactRecord shortish = floor_at({0, 0, 0}), longer = floor_at({0, 0, 0});
    // Each component is below 0.001 although the whole vector is about 0.00156 long, so the bound
    // applies per component and not to the length. One component of 0.001 is enough to keep a
    // contact.
    shortish.correction = {0.0009f, -0.0009f, 0.0009f};
    longer.correction = {0, 0, 0.001f};
    const std::uint32_t n = lay({shortish, longer});
    call(func_80082400, {.a0 = n, .a1 = contacts});
    EXPECT_EQ(kept_list(n), (std::vector<bool>{false, true}));

    // Points may lie up to about 0.001 behind the reference: -0.0009 stays and -0.0011 goes. The
    // reference entry is in the list itself and survives at distance 0.
    const std::uint32_t m = lay({floor_at({0, 0, 0}), floor_at({0, 0, -0.0011f}), floor_at({0, 0, -0.0009f})});
    call(func_8008234C, {.a0 = m, .a1 = contacts, .a2 = entry(0)});
    EXPECT_EQ(kept_list(m), (std::vector<bool>{true, false, true}));
}

// The record's own friction, enabled by flag 0x80, comes before everything, even a missing
// contact. Next a null contact or a null touched element gives 0. After that a value block selects
// the contact's 0.25, then surface flag 1 gives 1.0, and no surface record gives 0.
TEST_F(ContactPasses, FrictionPrecedence) {
    // Returns the word at +4 of the element it is given, so a case switches its value block on or
    // off by writing that word.
    harness::FakeFunction block(0x8009E11Cu, [](std::uint8_t* rdram, CpuContext* ctx) {
        quarn::set_gpr_u32(ctx, reg::v0, quarn::load_u32(rdram, quarn::gpr_u32(ctx, reg::a0) + 4));
    });
    struct Case {
        const char* what;
        std::uint32_t touched, block, flags;
        bool no_contact;
        float friction;
    };
    const std::vector<Case> cases = {
        {"no contact", rough, 0, 0, true, 0.0f},
        {"no touched element", 0, 0, 0, false, 0.0f},
        {"surface flag 1", rough, 0, 0, false, 1.0f},
        {"no surface record", smooth, 0, 0, false, 0.0f},
        {"surface value block wins", rough, 0x80460000u, 0, false, 0.25f},
        {"the record's own friction wins", rough, 0x80460000u, 0x80, false, 0.75f},
        {"own friction without a contact", rough, 0, 0x80, true, 0.75f},
    };
    quarn::store_f32(rdram, record + 0x1C, 0.75f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case without a touched element has no element to write to. The others must write the
        // word even when it is 0, because rough is reused and would keep the block of an earlier
        // case.
        if (c.touched != 0) quarn::store_u32(rdram, c.touched + 4, c.block);
        quarn::store_u32(rdram, record + 0x08, c.flags);
        ContactRecord e;
        e.touched = c.touched;
        e.friction = 0.25f;
        e.write(rdram, contacts);
        EXPECT_EQ(call(func_80080398, {.a0 = record, .a1 = c.no_contact ? 0u : contacts}).f0, c.friction);
    }
}

// R at the origin; its reference point plus correction gives E, so that D = E - P.
ContactRecord edge_floor(Vec e, std::uint32_t kind = 7) {
    // The offset is split between reference and correction so that neither alone gives D. For e =
    // (0.3, 0.4, 0.5) the parts are (0.05, 0.4, 0.25) and (0.25, 0, 0.25).
    ContactRecord r = floor_at({0, 0, 0}, 0.5f, kind);
    r.reference = {e[0] - 0.25f, e[1], e[2] - 0.25f};
    r.correction = {0.25f, 0, 0.25f};
    return r;
}
// A unit vector in the xz plane, so z is the cosine of its angle to the vertical: z = 0.5 gives x
// = 0.866. z must stay within -1 to 1, or the square root is NaN.
Vec tilted(float z) { return {std::sqrt(1.0f - z * z), 0, z}; }

// An edge needs a weak floor whose D leans far enough from the vertical, with the limit between z
// = 0.98 and 0.99. A second contact can cancel it: a seam partner close to the point, a strong
// floor even 5 units away, or a wall between the point and the shape.
TEST_F(ContactPasses, EdgeCheck) {
    struct Case {
        const char* what;
        std::vector<ContactRecord> list;
        // Chooses between passing the floor's address and passing 0, which leaves the routine to
        // find the floor in the list.
        bool given;
        bool edge;
    };
    ContactRecord excluded = edge_floor(tilted(0.5f));
    excluded.flags = 4;
    // Both lie next to the floor's point and differ in which way they face. With D = (0.866, 0,
    // 0.5) the first has n . D of about 0.67 and the second about -0.72.
    ContactRecord side = wall_at({0, 0.0005f, 0}, {0.6f, 0, 0.3f}, 8), back_side = wall_at({0, 0, 0}, {-1, 0, 0.3f}, 8);
    const std::vector<Case> cases = {
        {"D.z 0.98 is an edge", {edge_floor(tilted(0.98f))}, false, true},
        {"D.z 0.99 is not", {edge_floor(tilted(0.99f))}, false, false},
        {"a strong floor is no edge", {edge_floor(tilted(0.5f), 1)}, false, false},
        {"a given strong floor neither", {edge_floor(tilted(0.5f), 1)}, true, false},
        {"excluded by its flags", {excluded}, false, false},
        {"a seam with c = 2", {edge_floor(tilted(0.5f)), floor_at({0.0005f, 0, 0}, 0.5f, 8)}, false, false},
        {"a strong floor elsewhere", {edge_floor(tilted(0.5f)), floor_at({5, 0, 0}, 0.5f, 1)}, false, false},
        {"a side face toward D", {edge_floor(tilted(0.5f)), side}, false, true},
        {"a side face turned away is not S", {edge_floor(tilted(0.5f)), back_side}, false, true},
        {"a wall between the point and the shape",
         {edge_floor(tilted(0.5f)), wall_at({1, 0, 1}, {1, 0, 0})},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The edge bit is set beforehand, so a case expecting no edge passes only if the check
        // actively clears it.
        kind(0x40);
        const std::uint32_t n = lay(c.list);
        call(func_8007D8A0, {.a0 = record, .a1 = n, .a2 = contacts, .a3 = c.given ? entry(0) : 0u});
        EXPECT_EQ((word(record + 0x0C) & 0x40) != 0, c.edge);
    }
}

// Both kinds are marked as edges, but only 0x4 gets a slide direction. It is the horizontal part
// of D made unit length: (0.3, 0.4) has length 0.5, giving (0.6, 0.8, 0).
TEST_F(ContactPasses, EdgeSlideDirectionOnlyForTheLargestKind) {
    for (const std::uint32_t k : {0x1u, 0x4u}) {
        kind(k);
        // A marker value, so that an untouched vector can be told from one that was written.
        put(record + 0x1FC, {9, 9, 9});
        const std::uint32_t n = lay({edge_floor({0.3f, 0.4f, 0.5f})});
        call(func_8007D8A0, {.a0 = record, .a1 = n, .a2 = contacts, .a3 = 0});
        EXPECT_NE(word(record + 0x0C) & 0x40, 0u);
        const Vec d = get(record + 0x1FC);
        if (k == 0x4) {
            EXPECT_NEAR(d[0], 0.6f, 1e-6f);
            EXPECT_NEAR(d[1], 0.8f, 1e-6f);
            EXPECT_EQ(d[2], 0.0f);
        } else {
            EXPECT_EQ(d, (Vec{9, 9, 9}));
        }
    }
    kind(0x4);
    // D has no horizontal part here, so there is no length to divide by. The vector still holds
    // (0.6, 0.8, 0) from the loop, which makes the zeros proof of a write.
    const std::uint32_t n = lay({edge_floor({0, 0, 0})});
    call(func_8007D8A0, {.a0 = record, .a1 = n, .a2 = contacts, .a3 = 0});
    EXPECT_EQ(get(record + 0x1FC), (Vec{0, 0, 0})) << "a vertical direction is stored as zero";
}

// A squeeze takes a floor, a down-facing contact with actor flag 2, and an actor whose base flags
// lack 0x40. Each failing case removes one of the three.
TEST_F(ContactPasses, SqueezeNeedsAnActorThatCanCrush) {
    constexpr std::uint32_t weak_actor = 0x80470000u, hard_actor = 0x80470100u;
    // Returns its argument, so the node address in the contact doubles as the actor that the base
    // lookup below compares.
    harness::FakeFunction owner(0x800824F0u, [](std::uint8_t*, CpuContext* ctx) {
        quarn::set_gpr_u32(ctx, reg::v0, quarn::gpr_u32(ctx, reg::a0));
    });
    harness::FakeFunction base(0x800372D4u, [](std::uint8_t*, CpuContext* ctx) {
        quarn::set_gpr_u32(ctx, reg::v0, quarn::gpr_u32(ctx, reg::a0) == hard_actor ? 0x40u : 0u);
    });
    const auto ceiling = [](std::uint32_t flags, std::uint32_t node) {
        ContactRecord c = wall_at({0, 0, 2}, {0, 0, -1});
        c.flags = flags;
        c.node = node;
        return c;
    };
    struct Case {
        const char* what;
        std::vector<ContactRecord> list;
        bool squeezed;
    };
    const std::vector<Case> cases = {
        {"no actor contact", {floor_at({0, 0, 0}), ceiling(0, weak_actor)}, false},
        {"crushing ceiling", {floor_at({0, 0, 0}), ceiling(2, weak_actor)}, true},
        {"ceiling actor with flag 0x40", {floor_at({0, 0, 0}), ceiling(2, hard_actor)}, false},
        {"no floor", {ceiling(2, weak_actor)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The squeeze bit starts set, so the false cases check that it is taken away, not merely
        // left alone.
        kind(0x80000);
        const std::uint32_t n = lay(c.list);
        call(func_8007E1B0, {.a0 = record, .a1 = n, .a2 = contacts});
        EXPECT_EQ((word(record + 0x0C) & 0x80000) != 0, c.squeezed);
    }
}

} // namespace
