/*
 * Exercises player, per-frame actor, zone and template-pool routines over hand-built scene trees.
 * Callees are faked, and where a routine depends on an answer, the fake's behaviour supplies it.
 * The zone tests move actors between an active and a parked root and compare the child lists
 * afterwards. The template tests register one template, build a pool of instances and follow a
 * slot from spawn through release to reuse. Recorded calls accumulate through a test, so later
 * checks list earlier calls too.
 */
#include "actor_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <set>

using namespace quarniled::globals;

namespace {

using actor_test::ActorTest;

// ---- player list and actor services ----

class PlayerServices : public ActorTest {
protected:
    PlayerServices() { fake({0x800888C0u, 0x80088970u, 0x800ADC08u, 0x80040908u, 0x80085598u}); }
};

// The player record is a list head with the first entry at 0, the last at 4 and the count at 8. An
// entry holds its node at 4, the previous entry at 12 and the list head at 16.
TEST_F(PlayerServices, AppendingBuildsTheListAndRegistersTheNodeWord) {
    EXPECT_EQ(call(func_80029800).v0_u32(), 0u);
    call(func_800296D4, {.a0 = 0x80500000u});
    call(func_800296D4, {.a0 = 0x80500100u});
    const std::uint32_t first = call(func_80029800).v0_u32();
    const std::uint32_t second = call(func_8002980C, {.a0 = first}).v0_u32();
    EXPECT_EQ(call(func_800297F8, {.a0 = first}).v0_u32(), 0x80500000u);
    EXPECT_EQ(call(func_800297F8, {.a0 = second}).v0_u32(), 0x80500100u);
    EXPECT_EQ(w(player_record + 4), second);
    EXPECT_EQ(w(player_record + 8), 2u);
    EXPECT_EQ(w(second + 12), first);
    EXPECT_EQ(w(second + 16), player_record);
    // What gets registered is the address of the entry's node word, not the node itself, so the
    // callee is given the place where the pointer lives.
    EXPECT_EQ(a0s(0x800888C0u), (std::vector<std::uint32_t>{first + 4, second + 4}));
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x800888C0u).back().a1), 50u);
}

// With no placement node, the 88-byte saved transform is copied to 0x800E6004 and must itself stay
// as it was. The byte at 0x800E6A23 is raised, and 0x800ADC08 is called with the word stored at
// 0x800EFE64.
TEST_F(PlayerServices, RespawnWithoutPlacementsKeepsTheSavedCopyAndEndsTheLevel) {
    const Actor p = make_actor();
    call(func_800296D4, {.a0 = p.node});
    const std::uint32_t saved = alloc(88);
    for (std::uint32_t i = 0; i < 88; i += 4) set(saved + i, 0x700 + i);
    // The routine takes the saved copy's address from this callee. It asks with the record address
    // plus 0x18.
    behaviours[0x80088970u] = [&](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, saved); };
    set(0x800EFE64u, 3);
    harness::RdramSnapshot copy(rdram, {{saved, 88}});
    call(func_8002AA9C, {.a0 = 0, .a1 = 0});
    EXPECT_EQ(b(0x800E6A23u), 1u);
    EXPECT_EQ(w(0x800E6004u + 0x10), 0x710u);
    EXPECT_TRUE(copy.diff().empty());
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x80088970u).front().a0), p.record + 0x18);
    EXPECT_EQ(a0s(0x800ADC08u), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(a0s(0x80040908u), (std::vector<std::uint32_t>{8}));

    // A placement overwrites the saved copy with its world transform.
    const std::uint32_t place = make_node();
    set(w(place + 0x24) + 4, 0x4455);
    call(func_8002AA9C, {.a0 = place, .a1 = 0});
    EXPECT_EQ(w(saved + 4), 0x4455u);
    // Lowers the byte raised by the respawn. The two addresses handed to 0x80085598 lie 0x58, that
    // is 88, bytes apart, the size of one transform.
    call(func_8002AA4C);
    EXPECT_EQ(b(0x800E6A23u), 0u);
    EXPECT_EQ(a0s(0x80085598u), (std::vector<std::uint32_t>{0x800E6004u, 0x800E605Cu}));
}

// The shape's kind indexes a table of routine addresses with 4-byte entries. Two entries are
// filled here, so kind 1 calls 0x80073400 and kind 2 has nothing to call.
TEST_F(PlayerServices, TheCollisionStepRunsTheShapesRoutineAndGuardsTheTable) {
    fake({0x80028858u, 0x800727C4u, 0x80032F54u, 0x80073010u, 0x800721B8u, 0x80073400u, 0x80032F64u});
    const Actor a = make_actor();
    // The shape record is reached through two pointers: the ActorData word at 8 gives the holder,
    // and the holder's first word gives the record.
    const std::uint32_t holder = alloc(12), d = alloc(0x160);
    set(a.data + 8, holder);
    set(holder, d);
    set(0x800E3F28u, 0x800721B8u);
    set(0x800E3F28u + 4, 0x80073400u);
    set(0x800E5DFCu, 250);
    std::uint32_t kind = 1;
    behaviours[0x80028858u] = [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0x80600000u); };
    // Captures kind by reference, so changing the variable later changes the answer without
    // installing a new behaviour.
    behaviours[0x80073010u] = [&](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, kind); };
    // The fifth argument is passed on the stack at sp + 0x10, so it is checked while the call is
    // running. It is the frame time in seconds: 250 / 1000 is 0.25.
    behaviours[0x80073400u] = [&](std::uint8_t* r, CpuContext* c) {
        EXPECT_EQ(quarn::load_f32(r, quarn::gpr_u32(c, reg::sp) + 0x10), 0.25f);
    };
    call(func_800289EC, {.a0 = a.node});
    ASSERT_EQ(calls(0x80073400u).size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x80073400u)[0].a0), d);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x80073400u)[0].a1), a.node);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x80073400u)[0].a3), 0x80600000u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x80032F64u).back().a1), 1u);
    // A kind beyond the filled entries is reported and the step skipped.
    kind = 2;
    call(func_800289EC, {.a0 = a.node});
    // The two counts still add up to the single call of the first step, so neither table routine
    // ran for kind 2. Code 72 is recorded without a throw.
    EXPECT_EQ(calls(0x80073400u).size() + calls(0x800721B8u).size(), 1u);
    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{72}));
    EXPECT_EQ(calls(0x80032F64u).size(), 1u);
}

// One callee answers with a vector, which is copied to 0x54 of the dynamics record on both passes.
// The other answers with a rotation matrix or zero, and zero means that the record is not turned.
TEST_F(PlayerServices, TheElementStepTurnsTheDynamicsByTheRotationTheStepListAnswers) {
    fake({0x80039AC0u, 0x80039C78u, 0x80074BDCu});
    const Actor a = make_actor();
    const std::uint32_t holder = alloc(12), d = alloc(0x160), vector = alloc(12);
    set(a.data + 8, holder);
    set(holder, d);
    // Three different words, so a swapped or repeated component would show in the copy.
    for (std::uint32_t i = 0; i < 3; ++i) set(vector + 4 * i, 0x3F800000u + i);
    constexpr std::uint32_t rotation = 0x800CDB8Cu;
    behaviours[0x80039AC0u] = [&](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, vector); };
    for (const std::uint32_t answer : {rotation, 0u}) {
        SCOPED_TRACE(answer);
        behaviours[0x80039C78u] = [answer](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, answer); };
        // Only the low halfword of a1 counts, and it is sign-extended: 0x1FFFE becomes 0xFFFE,
        // which is -2, or 0xFFFFFFFE as a word.
        call(func_80028888, {.a0 = a.node, .a1 = 0x1FFFE});
        EXPECT_EQ(static_cast<std::uint32_t>(calls(0x80039C78u).back().a0), a.node);
        EXPECT_EQ(static_cast<std::uint32_t>(calls(0x80039C78u).back().a1), 0xFFFFFFFEu); // signed halfword
        for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(w(d + 0x54 + 4 * i), 0x3F800000u + i);
    }
    // Only the answered rotation turns the record, and the turn is given that matrix.
    ASSERT_EQ(calls(0x80074BDCu).size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x80074BDCu)[0].a0), d);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x80074BDCu)[0].a1), rotation);
}

// With a period of 2 at 0xEA, two frames must give one script run. The halfword at 0xEC also goes
// up only once, from 0x1FF to 0x200, so it counts runs and not frames.
TEST_F(PlayerServices, TheScriptRunsOnlyOnItsTick) {
    fake({0x800436B8u, 0x80043674u});
    fakes.at(0x800436B8u)->returns(0);
    const Actor a = make_actor();
    const std::uint32_t script = alloc(12);
    set(a.data + 0x0C, script);
    set(script, alloc(20));
    set_b(a.record + 0xEA, 2);
    set_b(a.record + 0xEB, 255);
    quarn::store_u16(rdram, a.record + 0xEC, 0x1FF);
    call(func_8002892C, {.a0 = a.node});
    call(func_8002892C, {.a0 = a.node});
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0x800436B8u, 0x80043674u}));
    EXPECT_EQ(b(0x800C6F20u), 0x00u); // 0x200 has a low byte of 0
    EXPECT_EQ(quarn::load_u16(rdram, a.record + 0xEC), 0x200);
}

// The first query reads bit 0x04 of the byte at 0x25 in the base record; the second actor is
// linked under the active root and still answers 0. The key search returns the ActorData, not the
// node, and has to descend, because the matching actor sits two levels below the root. An unknown
// key gives 0.
TEST_F(PlayerServices, ActorQueries) {
    const Actor a = make_actor(), c = make_actor();
    const std::uint32_t root = make_node(), holder = make_node();
    set(active_root, root);
    adopt(root, holder);
    adopt(holder, a.node);
    adopt(root, c.node);
    set_b(a.base + 0x25, 0x04);
    EXPECT_EQ(call(func_80027C50, {.a0 = a.node}).v0_u32(), 1u);
    EXPECT_EQ(call(func_80027C50, {.a0 = c.node}).v0_u32(), 0u);
    set(a.base + 4, 77);
    EXPECT_EQ(call(func_8002B0CC, {.a0 = 77, .a1 = root}).v0_u32(), a.data);
    EXPECT_EQ(call(func_8002B0CC, {.a0 = 78, .a1 = root}).v0_u32(), 0u);
    call(func_80029FF4, {.a0 = 0x99, .a1 = 3});
    EXPECT_EQ(call(func_8002A008, {.a0 = 3}).v0_u32(), 0x99u);
}

// ---- zones ----

class Zones : public ActorTest {
protected:
    // Both roots must exist before any zone routine runs, since actors are unlinked from one and
    // linked under the other.
    Zones() {
        set(active_root, make_node());
        set(parked_root, make_node());
        fake({0x8002D62Cu, 0x800AA268u, 0x8002A844u, 0x80039138u, 0x800ADBB8u});
        // Answers 1 for nodes in the moving set. The set is read at call time, so a test can fill
        // it after construction.
        behaviours[0x8002D62Cu] = [this](std::uint8_t*, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, moving.count(quarn::gpr_u32(c, reg::a0)) ? 1 : 0);
        };
        // This fake does the unlinking for real; a fake that only recorded the call would leave a
        // moved node in its old parent's child list.
        behaviours[0x800AA268u] = [this](std::uint8_t*, CpuContext* c) { detach(quarn::gpr_u32(c, reg::a0)); };
    }
    // The node must be linked under a parent, as the parent's first, last and count words are
    // updated without a null check. Neighbours and end pointers are joined first, then the node's
    // own links are cleared so that it can be adopted again.
    void detach(std::uint32_t n) {
        const std::uint32_t parent = w(n + 0x1C), next = w(n + 0x14), previous = w(n + 0x18);
        if (next) set(next + 0x18, previous);
        if (previous) set(previous + 0x14, next);
        if (w(parent + 0x08) == n) set(parent + 0x08, next);
        if (w(parent + 0x0C) == n) set(parent + 0x0C, previous);
        set(parent + 0x10, w(parent + 0x10) - 1);
        set(n + 0x14, 0);
        set(n + 0x18, 0);
        set(n + 0x1C, 0);
    }
    // A zone record with its data block, listing `neighbours`.
    std::uint32_t zone(std::initializer_list<std::uint32_t> neighbours = {}) {
        // The neighbour array has room for eight words, and neither this helper nor neighbours()
        // checks the limit.
        const std::uint32_t z = alloc(8), d = alloc(0x70), array = alloc(4 * 8);
        set(z + 4, d);
        std::uint32_t i = 0;
        for (const std::uint32_t n : neighbours) set(array + 4 * i++, n);
        set(d + 0x30, array);
        set(d + 0x34, i);
        return z;
    }
    // Rewrites the list in place, which lets two zones name each other once both exist. Entries
    // left over from a longer list are ignored because the count is set to the new length.
    void neighbours(std::uint32_t z, std::initializer_list<std::uint32_t> list) {
        const std::uint32_t d = w(z + 4);
        std::uint32_t i = 0;
        for (const std::uint32_t n : list) set(w(d + 0x30) + 4 * i++, n);
        set(d + 0x34, i);
    }
    std::set<std::uint32_t> moving;
};

// The player's zone is found from the player entry's node, its ActorData and the word at 0x20.
// When it equals current_zone, the routine must return before it writes game memory or calls any
// of the faked callees.
TEST_F(Zones, StayingInTheSameZoneDoesNothing) {
    const Actor p = make_actor();
    set(player_record, alloc(20));
    set(w(player_record) + 4, p.node);
    const std::uint32_t z = zone();
    set(p.data + 0x20, alloc(8));
    set(w(p.data + 0x20), z);
    set(current_zone, z);
    harness::RdramSnapshot snapshot(rdram);
    call(func_80028460);
    EXPECT_TRUE(snapshot.diff().empty());
    EXPECT_TRUE(order.empty());
}

// Of three actors under the active root, only the moving one stays. A non-zero byte at 0x24 does
// not keep an actor from being parked, and the parked actors end up in the reverse of their former
// order.
TEST_F(Zones, MovingActorsAreNeverParked) {
    const Actor still = make_actor(), mover = make_actor(), carrier = make_actor();
    set_b(carrier.base + 0x24, 1);
    for (const std::uint32_t n : {still.node, mover.node, carrier.node}) adopt(w(active_root), n);
    moving.insert(mover.node);
    const std::uint32_t old = zone();
    set(0x800E5DACu, 0x1234);
    call(func_80027CA8, {.a0 = old});
    EXPECT_EQ(children(w(active_root)), (std::vector<std::uint32_t>{mover.node}));
    EXPECT_EQ(children(w(parked_root)), (std::vector<std::uint32_t>{carrier.node, still.node}));
    EXPECT_EQ(w(w(parked_root) + 0x10), 2u);
    // The zone left behind is stamped with the low byte of the word at 0x800E5DAC: 0x1234 gives
    // 0x34.
    EXPECT_EQ(b(w(old + 4) + 0x6E), 0x34u);
}

// A lists B, C and D, and B lists A and C. Leaving A therefore resets only D: C is still listed
// and B is the zone being entered. Once B lists just C, A itself is reset too, after D.
TEST_F(Zones, LeavingAForBResetsOnlyTheNeighboursBDoesNotList) {
    const std::uint32_t a = zone(), bz = zone(), c = zone(), d = zone();
    neighbours(a, {bz, c, d});
    neighbours(bz, {a, c});
    call(func_8002A930, {.a0 = 0, .a1 = a, .a2 = bz});
    EXPECT_EQ(a0s(0x8002A844u), (std::vector<std::uint32_t>{d}));
    neighbours(bz, {c});
    call(func_8002A930, {.a0 = 0, .a1 = a, .a2 = bz});
    // The first call's D is still in the recording, so the second call added D and A.
    EXPECT_EQ(a0s(0x8002A844u), (std::vector<std::uint32_t>{d, d, a}));
}

// A zone is fresh when its stamp byte differs from the low byte of the word at 0x800E5DAC. With
// both at 5 the actor stays parked; with the stamp at 4 it moves to the active root, and bits 0x04
// and 0x800 are set in its base record.
TEST_F(Zones, AFreshZoneBringsInALatchedActorAStampedOneDoesNot) {
    const Actor latched = make_actor();
    set_b(latched.base + 0x25, 0x03);
    set(latched.base + 0x10, 1);
    adopt(w(parked_root), latched.node);
    const std::uint32_t z = zone();
    set(w(z + 4), link_list({latched.node}));
    set(0x800E5DACu, 5);
    set_b(w(z + 4) + 0x6E, 5); // stamped: not fresh
    call(func_80028214, {.a0 = z, .a1 = 0});
    EXPECT_EQ(children(w(parked_root)), (std::vector<std::uint32_t>{latched.node}));
    set_b(w(z + 4) + 0x6E, 4);
    call(func_80028214, {.a0 = z, .a1 = 0});
    EXPECT_EQ(children(w(active_root)), (std::vector<std::uint32_t>{latched.node}));
    EXPECT_EQ(b(latched.base + 0x25) & 0x04, 0x04u);
    EXPECT_EQ(w(latched.base + 0x20) & 0x800, 0x800u);
}

// Both routines start from bits 0x06. The first, with kind 0, clears the byte; the second, with
// kind 5, drops both bits and leaves only the latch 0x01. The two recorded calls cover both
// routines.
TEST_F(Zones, RefreshAndOutOfPlayBits) {
    const Actor a = make_actor();
    set_b(a.base + 0x25, 0x06);
    call(func_8002A5B8, {.a0 = a.data});
    EXPECT_EQ(b(a.base + 0x25), 0u);
    set(a.base + 0x10, 5);
    set_b(a.base + 0x25, 0x06);
    call(func_8002A650, {.a0 = a.data});
    EXPECT_EQ(b(a.base + 0x25), 0x01u); // latched, not eligible (kind 5), out of the scene
    EXPECT_EQ(calls(0x800ADBB8u).size(), 2u);
}

// ---- templates and the instance pool ----

class Templates : public ActorTest {
protected:
    // These words hold the addresses of two arrays indexed by instance: 44-byte kept records and
    // one owner word each. A zero owner marks an instance that nobody holds.
    static constexpr std::uint32_t kept = 0x800C6F18u, owners = 0x800C6F1Cu;
    Templates() {
        fake({0x800372B4u, 0x80086144u, 0x80036720u, 0x80036728u, 0x800A6528u, 0x800A65F8u, 0x80042030u, 0x8002FEF8u,
              0x80030658u, 0x8002FAACu, 0x80030460u, 0x8002D204u, 0x800ADBB8u, 0x800366D0u, 0x80039138u, 0x800417A4u,
              0x800AA2E8u, 0x8002A718u, 0x80039F40u});
        // Answers with the word stored at the address it is given, so the caller gets real memory
        // contents back.
        behaviours[0x80036720u] = [](std::uint8_t* r, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0)));
        };
        behaviours[0x800A6528u] = [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 1); };
        // Slots 0 and 3: copy handlers at 0x800C6DE0 + 24 j, mode handlers at 0x800C6DF0 + 24 j.
        set(0x800C6DE0u, 0x8002FEF8u);
        set(0x800C6DF0u, 0x8002FAACu);
        set(0x800C6DE0u + 24, 0x8002FED0u); // slot 1: nothing to copy or run here
        set(0x800C6DF0u + 24, 0x8002FED0u);
        set(0x800C6DE0u + 24 * 8, 0x8002FED0u); // slot 8, the draw record, likewise
        set(0x800C6DF0u + 24 * 8, 0x8002FED0u);
        set(0x800C6DE0u + 24 * 3, 0x80030658u);
        set(0x800C6DF0u + 24 * 3, 0x80030460u);
        // A template with key 9: its behaviour record and script record.
        templ = alloc(44);
        set(templ, alloc(240));
        set(templ + 4, alloc(0x30));
        set(templ + 0x0C, alloc(12));
        set(templ + 0x20, alloc(8));
        set(w(templ + 4) + 4, 9);
        // Registering here gives every test of this class one known template, found by key 9.
        call(func_8003F918, {.a0 = templ});
    }
    // A pool of `n` instances whose kept records exist (a behaviour, base, script and draw record each).
    void pool(std::uint32_t n) {
        set(scene_list_count, n);
        set(scene_list_nodes, alloc(60 * n));
        set(kept, alloc(44 * n));
        set(owners, alloc(4 * n));
        // Nodes are 60 bytes apart and kept records 44, so instance 1 has its node at 60 and its
        // kept record at 44. The live ActorData behind the node starts zeroed; a spawn fills it
        // from the kept record.
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t node = w(scene_list_nodes) + 60 * i, k = w(kept) + 44 * i;
            set(node, 2);
            set(node + 4, alloc(44));
            set(node + 0x20, alloc(88));
            set(node + 0x24, alloc(88));
            set(k, alloc(240));
            set(k + 4, alloc(0x30));
            set(k + 0x0C, alloc(12));
            set(k + 0x20, alloc(8));
            set(w(k + 0x20), 0x80610000u); // its zone
        }
    }
    // Each call allocates a fresh 88-byte start transform and passes it on the stack, so next
    // moves on by 88 even when the spawn fails.
    std::uint32_t spawn(std::uint32_t owner) {
        const std::uint32_t start = alloc(88);
        return call(func_8003FBD8, {.a0 = 9, .a1 = parent, .a2 = owner, .stack = {start}}).v0_u32();
    }
    std::uint32_t templ = 0;
    std::uint32_t parent = make_node();
};

// Instance keys have 0x10000 added to the instance number, so 0x10003 is recognised while the
// plain key 8 is not. Key 9 is accepted because the template was registered.
TEST_F(Templates, RegistrationMarksTheTemplateAndInstancesAreRecognised) {
    EXPECT_EQ(call(func_8003FB74, {.a0 = templ}).v0_u32(), 1u);
    EXPECT_EQ(w(0x800C6F10u), 1u);
    EXPECT_EQ(call(func_8003FB88, {.a0 = templ}).v0_u32(), 1u);
    const Actor instance = make_actor(), plain = make_actor();
    set(instance.base + 4, 0x10003);
    set(plain.base + 4, 8);
    EXPECT_EQ(call(func_8003FB88, {.a0 = instance.data}).v0_u32(), 1u);
    EXPECT_EQ(call(func_8003FB88, {.a0 = plain.data}).v0_u32(), 0u);
    // An ordinary actor has no owner (and the owner table is not read with its key).
    pool(1);
    // The owner asked for is 0, so treating key 8 as an index into zeroed memory could give a
    // false match. Only an instance key such as 0x10000, which is index 0, may reach the table.
    EXPECT_EQ(call(func_800405FC, {.a0 = plain.node, .a1 = 0}).v0_u32(), 0u);
    set(w(owners), 0x80620000u);
    set(plain.base + 4, 0x10000);
    EXPECT_EQ(call(func_800405FC, {.a0 = plain.node, .a1 = 0x80620000u}).v0_u32(), 1u);
}

// Instance 0 has an owner, so the spawn must take instance 1 and give it the key 0x10001. The live
// ActorData points at the kept blocks themselves, the copy handler then gets the live data and the
// template, and the mode handler runs with mode 5.
TEST_F(Templates, ASpawnTakesAFreeInstanceCopiesTheTemplateAndLinksItUnderTheParent) {
    pool(2);
    set(w(owners), 0x80620000u); // instance 0 taken
    const std::uint32_t n = spawn(0x80630000u);
    const std::uint32_t node1 = w(scene_list_nodes) + 60;
    ASSERT_EQ(n, node1);
    const std::uint32_t live = w(n + 4);
    EXPECT_EQ(w(w(owners) + 4), 0x80630000u);
    EXPECT_EQ(w(live), w(w(kept) + 44));
    EXPECT_EQ(w(live + 0x0C), w(w(kept) + 44 + 0x0C));
    EXPECT_EQ(w(w(live + 4) + 4), 0x10001u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8002FEF8u).back().a0), live);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8002FEF8u).back().a1), templ);
    EXPECT_EQ(a0s(0x8002FAACu).size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8002FAACu).back().a1), 5u);
    EXPECT_EQ(children(parent), (std::vector<std::uint32_t>{n}));
    // Asked by owner, the query now finds the instance just spawned.
    EXPECT_EQ(call(func_80040374, {.a0 = 0x80630000u}).v0_u32(), 1u);
}

TEST_F(Templates, AFullPoolOrAMissingTemplateGivesZeroAndChangesNothing) {
    pool(2);
    set(w(owners), 1);
    set(w(owners) + 4, 2);
    harness::RdramSnapshot snapshot(rdram);
    EXPECT_EQ(spawn(3), 0u);
    // The first range left out is the start transform that spawn itself allocated: 88 is a
    // multiple of 8, so it fills exactly the last 88 bytes before next.
    EXPECT_TRUE(snapshot.diff_outside({{next - 88, 88}, {0x807FF000u, 0x1000}}).empty());
    EXPECT_TRUE(reporter.calls().empty());
    // An unknown key also returns zero but is reported with code 54, unlike a full pool, which is
    // silent.
    EXPECT_EQ(call(func_8003FBD8, {.a0 = 10, .a1 = parent, .a2 = 3, .stack = {0}}).v0_u32(), 0u);
    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{54}));
}

// An instance can be taken only when its owner word and its node's sibling link are both clear.
// Release clears the owner at once, but the link set here by hand blocks a new spawn until the end
// check clears it.
TEST_F(Templates, AReleasedSlotIsFreeOnlyAfterTheNextEndCheck) {
    pool(1);
    const std::uint32_t n = spawn(0x80630000u);
    ASSERT_NE(n, 0u);
    call(func_80040130, {.a0 = 0x10000});
    EXPECT_EQ(w(w(owners)), 0u);
    EXPECT_EQ(w(w(n + 4) + 4), 0u); // the live ActorData is cleared
    set(n + 0x14, 0x80640000u);     // still linked among siblings until the end check
    EXPECT_EQ(spawn(0x80630000u), 0u);
    call(func_800404EC);
    EXPECT_EQ(w(n + 0x14), 0u);
    // With a pool of one, getting the same node back shows that the slot was reused.
    EXPECT_EQ(spawn(0x80630000u), n);
}

// The owner has to be a real actor, because the check reads bit 0x04 of its base record. While the
// bit is set the instance is left alone; once it is cleared, the next check passes the instance's
// live ActorData to 0x8002A718.
TEST_F(Templates, TheEndCheckEndsInstancesWhoseOwnerLeftTheScene) {
    pool(1);
    const Actor owner = make_actor();
    ASSERT_NE(spawn(owner.node), 0u);
    const std::uint32_t live = w(w(scene_list_nodes) + 4);
    set(w(live + 4) + 0x0C, 7);
    set_b(owner.base + 0x25, 0x04);
    call(func_800404EC);
    EXPECT_TRUE(calls(0x8002A718u).empty());
    set_b(owner.base + 0x25, 0);
    call(func_800404EC);
    EXPECT_EQ(a0s(0x8002A718u), (std::vector<std::uint32_t>{live}));
}

} // namespace
