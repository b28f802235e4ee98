/*
 * Checks one frame of the world: the walks that update actors, the frame that runs them and draws,
 * the slots that tie actors to cameras, and the display's view. Each fixture builds nodes and
 * actors in emulated memory and replaces the called game functions with fakes. The fakes log their
 * arguments in calls() and their sequence in order; a behaviour also lets one write results to
 * memory. Erasing a fake puts the real function back under test. Logs grow through a test, so
 * repeated cases compare counts before and after.
 */
#include "actor_fixture.h"

#include "harness/fatal.h"

#include <gtest/gtest.h>

#include "quarniled/globals.h"
#include "quarniled/port_hooks.h"

#include <algorithm>
#include <bit>

using namespace quarniled::globals;

namespace {

using actor_test::ActorTest;

// ---- the walks and the per-actor update ----

class Walks : public ActorTest {
protected:
    Walks() {
        fake({0x800AA664u, 0x800AA6F4u, 0x80087D4Cu, 0x80037CD0u, 0x80037F28u, 0x80028B20u, 0x80041F60u, 0x80033C34u,
              0x800367FCu, 0x8002B3ECu, 0x8002D62Cu});
        fakes.at(0x8002B3ECu)->returns(1);
        fakes.at(0x8002D62Cu)->returns(0);
        fake({0x800AA4ECu, 0x800AA520u});
        // Stands for the step to the next sibling, whose link is at +0x14; the fake below follows
        // the previous link at +0x18. The walks need both to move through the real node list.
        behaviours[0x800AA4ECu] = [](std::uint8_t* r, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0) + 0x14));
        };
        behaviours[0x800AA520u] = [](std::uint8_t* r, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0) + 0x18));
        };
        fakes.at(0x80037CD0u)->returns(0);
        root = make_node(1);
        set(active_root, root);
        player = place(0, 0, 0);
        // The player is found through a global that points to a record, with the node in that
        // record's second word.
        const std::uint32_t entry = alloc(20);
        set(entry + 4, player.node);
        set(player_record, entry);
        set(game_frame_counter, 7);
    }
    // An actor at (x, y, z) under the root, in the scene and eligible, with a record.
    Actor place(float x, float y, float z) {
        const Actor a = make_actor();
        // The position is in a separate block, as three floats from +4 on.
        const std::uint32_t t = w(a.node + 0x24);
        quarn::store_f32(rdram, t + 4, x);
        quarn::store_f32(rdram, t + 8, y);
        quarn::store_f32(rdram, t + 12, z);
        // Bit 0x80 of this byte is the out-of-range mark the walks set and clear; it starts clear.
        set_b(a.base + 0x25, 0x06);
        // Makes the actor a carrier. The root walk stops at the first child with 0 here.
        set_b(a.base + 0x24, 1);
        set(a.record + 4, alloc(32));
        adopt(root, a.node);
        return a;
    }
    // Counts the update calls made for one node. Arguments are register values, so they are cut to
    // 32 bits before the comparison.
    std::size_t updates(std::uint32_t n) const {
        std::size_t count = 0;
        for (const auto& c : calls(0x80033C34u)) count += static_cast<std::uint32_t>(c.a0) == n;
        return count;
    }
    std::uint32_t root = 0;
    Actor player{};
};

TEST_F(Walks, AnActorExactlyAtItsRangeIsOutOfRange) {
    struct Case {
        float x, y, z;
        bool out;
    };
    // The distance is the sum of the absolute differences: 3 + 4 + 3 = 10 equals the range of 10
    // and is out, 3 + 4 + 2.5 = 9.5 is in. A straight-line distance would be about 5.8 for the
    // first case.
    for (const Case k : {Case{3.0f, -4.0f, 3.0f, true}, Case{3.0f, -4.0f, 2.5f, false}, Case{20.0f, 0, 0, true}}) {
        const Actor a = place(k.x, k.y, k.z);
        set(a.base + 0x20, 0x40000);
        set_b(a.base + 0x2F, 10);
        call(func_80027250, {.a0 = root, .a1 = player.node});
        EXPECT_EQ((b(a.base + 0x25) & 0x80) != 0, k.out) << k.x << " " << k.y << " " << k.z;
        // The actor was added last, behind the player. So its own next link, the player's next
        // link and the root's last-child link have to change together.
        quarn::fill_rdram(rdram, a.node + 0x14, 0, 4); // take it out of the walk again
        set(w(a.node + 0x18) + 0x14, 0);
        set(root + 0x0C, w(a.node + 0x18));
    }
}

TEST_F(Walks, ThePlayerIsNeverOutOfRangeInTheRootAndRecursiveWalks) {
    set(player.base + 0x20, 0x40000);
    set_b(player.base + 0x2F, 0); // nothing is closer than 0
    // The mark is set beforehand, so the walk has to clear it and not just leave it alone.
    set_b(player.base + 0x25, 0x86);
    call(func_80027250, {.a0 = root, .a1 = player.node});
    EXPECT_EQ(b(player.base + 0x25) & 0x80, 0u);
    set(game_frame_counter, 8);
    set_b(player.base + 0x25, 0x86);
    set_b(player.base + 0x24, 0);
    // The third argument is the address of the player's x, y and z, 4 bytes into the position
    // block.
    call(func_80026F38, {.a0 = root, .a1 = player.node, .a2 = w(player.node + 0x24) + 4});
    EXPECT_EQ(b(player.base + 0x25) & 0x80, 0u);
    // The whole-tree walk applies the distance rule to the player too.
    set(game_frame_counter, 9);
    // Here a1 is 0, where the other two walks get the player's node. With range 0 a distance of 0
    // is not closer, so the mark is set.
    call(func_80027450, {.a0 = root, .a1 = 0});
    EXPECT_EQ(b(player.base + 0x25) & 0x80, 0x80u);
}

TEST_F(Walks, AnActorUpdatedInTheRootWalkIsNotUpdatedAgainInTheSameFrame) {
    const Actor carrier = place(1, 0, 0);
    const Actor plain = place(2, 0, 0);
    set_b(plain.base + 0x24, 0);
    set_b(player.base + 0x24, 1);
    // The children are player, carrier, plain in this order, so the walk updates two and stops at
    // the third.
    call(func_80027250, {.a0 = root, .a1 = player.node});
    EXPECT_EQ(updates(player.node), 1u);
    EXPECT_EQ(updates(carrier.node), 1u);
    EXPECT_EQ(updates(plain.node), 0u); // the root walk ends at the first non-carrier
    call(func_80026F38, {.a0 = root, .a1 = player.node, .a2 = w(player.node + 0x24) + 4});
    call(func_80027450, {.a0 = root, .a1 = 0});
    EXPECT_EQ(updates(player.node), 1u);
    EXPECT_EQ(updates(carrier.node), 1u);
    EXPECT_EQ(updates(plain.node), 1u);
    // The update stores the frame counter in the actor. That stamp is how later walks of frame 7
    // can tell that the actor is done.
    EXPECT_EQ(w(plain.base + 0x14), 7u);
}

TEST_F(Walks, ForcedActorsRunTheirBehaviourOnlyWhenAllowed) {
    struct Case {
        std::uint32_t flags;
        bool runs, forced;
    };
    // An actor is forced when 0x800 and 1 are both set; 0x800 alone changes nothing. A forced
    // actor skips its behaviour unless 0x800000 is set too.
    for (const Case k :
         {Case{0, true, false}, Case{0x801, false, true}, Case{0x800801, true, true}, Case{0x800, true, false}}) {
        const Actor a = place(0, 0, 0);
        set(a.base + 0x20, k.flags);
        const std::size_t before = calls(0x80037CD0u).size();
        call(func_80026C68, {.a0 = a.node});
        EXPECT_EQ(calls(0x80037CD0u).size() - before, k.runs ? 1u : 0u) << std::hex << k.flags;
        if (k.runs) {
            // When the behaviour runs, the forced state is passed on as the second argument.
            EXPECT_EQ(static_cast<std::uint32_t>(calls(0x80037F28u).back().a1), k.forced ? 1u : 0u);
        }
    }
}

TEST_F(Walks, TheTwoStepsFollowTheFlagWord) {
    // The fixture fakes the function under test, so that fake has to go first; its two steps are
    // faked instead.
    fakes.erase(0x80028B20u);
    fake({0x8002892Cu, 0x800289ECu});
    struct Case {
        std::uint32_t flags;
        bool out;
        std::size_t first, second;
    };
    // 0x10000 drops the first step and 0x8000 the second, while 0x1800 drops both. 0x80000 drops
    // the first step only for an actor out of range, and 0x400000 on such an actor leaves just the
    // first.
    for (const Case k :
         {Case{0, false, 1, 1}, Case{0x1800, false, 0, 0}, Case{0x10000, false, 0, 1}, Case{0x80000, true, 0, 1},
          Case{0x80000, false, 1, 1}, Case{0x8000, false, 1, 0}, Case{0x400000, true, 1, 0}}) {
        const Actor a = place(0, 0, 0);
        set(a.base + 0x20, k.flags);
        set_b(a.base + 0x25, k.out ? 0x86 : 0x06);
        const std::size_t first = calls(0x8002892Cu).size(), second = calls(0x800289ECu).size();
        call(func_80028B20, {.a0 = a.node});
        EXPECT_EQ(calls(0x8002892Cu).size() - first, k.first) << std::hex << k.flags;
        EXPECT_EQ(calls(0x800289ECu).size() - second, k.second) << std::hex << k.flags;
    }
}

// ---- the world frame ----

class WorldFrame : public ActorTest {
protected:
    WorldFrame() {
        fake({0x800AD74Cu, 0x800A7734u, 0x800AA584u, 0x800BA560u, 0x80029800u, 0x8002981Cu, 0x80028460u, 0x800404ECu,
              0x800A8F44u, 0x80027250u, 0x80026F38u, 0x8002D7DCu, 0x80091C78u, 0x8008E5D8u, 0x80041DC0u, 0x8008DC44u,
              0x80091B10u, 0x8008E46Cu, 0x800BAE28u, 0x8002D4D4u, 0x80087D4Cu, 0x80027634u, 0x8009496Cu, 0x800A63B0u});
        // These calls report success with 1. A 0 from either would stop the frame with an error.
        fakes.at(0x8008E5D8u)->returns(1);
        fakes.at(0x8008DC44u)->returns(1);
        fakes.at(0x8002981Cu)->returns(0);
        // A plain return value is not enough here, as the frame also gets a word through its
        // fourth argument.
        behaviours[0x8008E46Cu] = [](std::uint8_t* r, CpuContext* c) {
            quarn::store_u32(r, quarn::gpr_u32(c, reg::a3), 1);
            quarn::set_gpr_u32(c, reg::v0, 1);
        };
        // The actor that drives the view. The first word of the block at data + 0x20 ends up as
        // the fifth argument of the scene draw.
        const Actor view = make_actor();
        set(view.data + 0x20, alloc(8));
        set(w(view.data + 0x20), 0x80690000u);
        behaviours[0x8002D4D4u] = [view](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, view.node); };
        set(active_root, make_node());
        set(0x800E5DA8u, 0x1234);
    }
};

TEST_F(WorldFrame, APausedWorldIsStillDrawn) {
    set_b(0x800E60B8u, 1);
    call(func_80027718);
    EXPECT_TRUE(calls(0x800AA584u).empty());
    EXPECT_TRUE(calls(0x80027250u).empty());
    EXPECT_EQ(calls(0x800A63B0u).size(), 1u);
    const auto& draw = calls(0x800A63B0u)[0];
    // Arguments five and six are on the stack at +0x10 and +0x14, behind the space kept for the
    // four register arguments. The sixth is the draw mask the fixture stored.
    EXPECT_EQ(quarn::load_u32(rdram, static_cast<std::uint32_t>(draw.sp) + 0x10), 0x80690000u);
    EXPECT_EQ(quarn::load_u32(rdram, static_cast<std::uint32_t>(draw.sp) + 0x14), 0x1234u);
    // The background layer is drawn under the view the frame started, the block the scene gets.
    ASSERT_EQ(calls(0x8009496Cu).size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8009496Cu)[0].a0), 0x800E5E08u);
    EXPECT_EQ(static_cast<std::uint32_t>(draw.a3), 0x800E5E08u);
}

// The background colour from the level's fog light (the first element of kind 6), packed
// red | green << 8 | blue << 16 for display 0.
TEST_F(WorldFrame, TheFogLightGivesTheBackgroundColour) {
    fakes.erase(0x80027634u);
    fake({0x800912A4u, 0x800910E0u, 0x8008E7DCu});
    const std::uint32_t other = alloc(16), fog = alloc(16), record = alloc(0x14), list = alloc(8), zone = alloc(8);
    set(list, other);
    set(list + 4, fog);
    set(record + 0x0C, list);
    set(record + 0x10, 2);
    set(zone + 4, record);
    // The first element answers kind 3, so the search has to go past it to find the fog light.
    behaviours[0x800912A4u] = [fog](std::uint8_t*, CpuContext* c) {
        quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a0) == fog ? 6 : 3);
    };
    behaviours[0x800910E0u] = [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t out = quarn::gpr_u32(c, reg::a1);
        quarn::store_f32(r, out, 1.0f);
        quarn::store_f32(r, out + 4, 0.5f);
        quarn::store_f32(r, out + 8, 0.25f);
    };
    call(func_80027634, {.a0 = zone});
    ASSERT_EQ(calls(0x8008E7DCu).size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8008E7DCu)[0].a0), 0u);
    // Each channel is scaled by 255 and cut: 1.0 gives 0xFF, 0.5 gives 127 (0x7F) and 0.25 gives
    // 63 (0x3F). Rounding would give 0x80 and 0x40.
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8008E7DCu)[0].a1), 0x003F7FFFu);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x800910E0u)[0].a0), fog);
}

TEST_F(WorldFrame, TheWorldUpdatesInOrderAndTheFrameTimeIsInSeconds) {
    // The player object's replacement node takes the player's place.
    fake({0x800297F0u, 0x80029814u});
    fakes.at(0x80029800u)->returns(0x80780000u);
    fakes.at(0x8002981Cu)->returns(0x80790000u);
    set(0x800E5DFCu, 500);
    quarn::store_f32(rdram, 0x800E5E04u, 0.001f * 1000.0f / 1000.0f);
    call(func_80027718);
    // Gives the position of a function's first call. One that was not called counts as the end of
    // the list.
    const auto at = [&](std::uint32_t f) { return std::find(order.begin(), order.end(), f) - order.begin(); };
    EXPECT_LT(at(0x80028460u), at(0x800404ECu));
    EXPECT_LT(at(0x80027250u), at(0x80026F38u));
    EXPECT_LT(at(0x80026F38u), at(0x8002D7DCu));
    EXPECT_LT(at(0x80091C78u), at(0x8008E5D8u));
    // The word at 0x800E5DFC is divided by 1000 times the float at 0x800E5E04: 500 / (0.001 *
    // 1000) is 500.
    EXPECT_FLOAT_EQ(calls(0x80091C78u)[0].f12, 500.0f / (0.001f * 1000.0f));
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8008DC44u)[0].a2), 2u);
    // The replacement goes in as second argument, and the call checked next sets the player
    // object's replacement to 0, so it is used once.
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x800297F0u).at(0).a1), 0x80790000u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x80029814u).at(0).a0), 0x80780000u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x80029814u).at(0).a1), 0u);
    // A wide display sets bit 0 of the mode through the program's hook.
    {
        // The hook lives to the end of this block. It turns mode 2 into 3 for the second frame,
        // whose call is entry 1 of the log.
        const quarniled::ScopedPortHooks wide({.view_mode = [](std::uint32_t mode) { return mode | 1; }});
        call(func_80027718);
    }
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8008DC44u)[1].a2), 3u);
}

TEST_F(WorldFrame, FailedFrameSetUpsStop) {
    for (const auto& [f, code] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0x8008E5D8u, 44}, {0x8008DC44u, 41}, {0x8008E46Cu, 42}}) {
        // A behaviour would go on answering 1, so it is removed before the return value is set to
        // 0.
        behaviours.erase(f);
        fakes.at(f)->returns(0);
        EXPECT_TRUE(stops([&] { call(func_80027718); }));
        EXPECT_EQ(codes().back(), code);
        // Success is put back so that the next case gets past this call and fails at its own.
        fakes.at(f)->returns(1);
    }
}

TEST_F(WorldFrame, AFrameWithoutAnActorDrivingTheViewStopsWithTheReason) {
    behaviours[0x8002D4D4u] = [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0); };
    const harness::FatalError e = harness::expect_fatal([&] { call(func_80027718); });
    EXPECT_EQ(e.message, "The game data cannot be used (world frame): no actor of the level drives view 1, the view "
                         "the frame is drawn from.\n");
    // The frame stops before it makes this call, so no later step works with the missing node.
    EXPECT_TRUE(calls(0x80087D4Cu).empty());
}

// ---- view slots ----

class ViewSlots : public ActorTest {
protected:
    ViewSlots() {
        fake({0x80099610u, 0x8009A2E8u, 0x80030680u, 0x80087614u, 0x80087334u, 0x800858F0u, 0x8009A29Cu, 0x8009A308u,
              0x8009A31Cu, 0x8009989Cu, 0x80027450u, 0x8002D650u});
        // The real update of a single slot runs in these tests; the one that checks the slot order
        // fakes it again.
        fakes.erase(0x8002D650u);
        call(func_8002D5B0);
    }
    // An actor with a motion record whose blocks name `view` with the given widths.
    Actor viewer(std::uint32_t view, float current, float previous) {
        const Actor a = make_actor();
        const std::uint32_t m = alloc(0x80);
        set(a.data + 0x10, m);
        // Three blocks of 124 bytes hang off the motion record: the one at +0 names the view, +4
        // holds the current width and +12 the previous one.
        for (const std::uint32_t o : {0u, 4u, 12u}) set(m + o, alloc(124));
        set(w(m) + 0x74, view);
        set_b(w(m) + 0x79, 1);
        set(w(m + 4) + 0x74, view);
        quarn::store_f32(rdram, w(m + 4) + 0x5C, current);
        quarn::store_f32(rdram, w(m + 12) + 0x5C, previous);
        return a;
    }
};

TEST_F(ViewSlots, TheLaterOfTwoActorsForASlotDrivesIt) {
    // Just slots 1 and 2 exist; the numbers on both sides of them give 0.
    EXPECT_EQ(call(func_8002D4A0, {.a0 = 0}).v0_u32(), 0u);
    EXPECT_EQ(call(func_8002D4A0, {.a0 = 3}).v0_u32(), 0u);
    const Actor first = viewer(1, 1.0f, 0.0f), second = viewer(1, 1.0f, 0.0f);
    set(0x800E5FC8u, link_list({first.node, second.node}));
    // Goes through the actor list and enters each viewer in the slot it names, so the later of two
    // overwrites the earlier.
    call(func_8002D524);
    EXPECT_EQ(call(func_8002D4D4, {.a0 = 1}).v0_u32(), second.node);
    // Byte 0x0C of a slot record tells whether an actor drives it: 1 for slot 1, 0 for the unused
    // slot 2.
    EXPECT_EQ(b(call(func_8002D4A0, {.a0 = 1}).v0_u32() + 0x0C), 1u);
    EXPECT_EQ(b(call(func_8002D4A0, {.a0 = 2}).v0_u32() + 0x0C), 0u);
}

TEST_F(ViewSlots, SlotTwoIsUpdatedBeforeSlotOne) {
    fake({0x8002D650u});
    const Actor one = viewer(1, 1.0f, 0.0f), two = viewer(2, 1.0f, 0.0f);
    set(0x800E5FC8u, link_list({one.node, two.node}));
    call(func_8002D524);
    call(func_8002D7DC);
    EXPECT_EQ(a0s(0x8002D650u), (std::vector<std::uint32_t>{2, 1}));
    // The walks under the two viewers keep the order of slots 1 and 2, unlike the slot updates.
    EXPECT_EQ(a0s(0x80027450u), (std::vector<std::uint32_t>{one.node, two.node}));
}

TEST_F(ViewSlots, ASlotWithoutADriverKeepsItsCamera) {
    set(0x800E5FC8u, 0);
    call(func_8002D524);
    call(func_8002D650, {.a0 = 1});
    // Without a driver neither call is made, so whatever the camera was set to stays.
    EXPECT_TRUE(calls(0x8009A29Cu).empty());
    EXPECT_TRUE(calls(0x8009A31Cu).empty());
}

TEST_F(ViewSlots, AWidthOfZeroFallsBackToTheCurrentBlock) {
    // Reports the camera's present width as 1.5, with 0.75 as the second value, which has to be
    // passed back unchanged.
    behaviours[0x8009A308u] = [](std::uint8_t* r, CpuContext* c) {
        quarn::store_f32(r, quarn::gpr_u32(c, reg::a1), 1.5f);
        quarn::store_f32(r, quarn::gpr_u32(c, reg::a2), 0.75f);
    };
    struct Case {
        float current, previous, set_to; // 0: the width is kept
    };
    // A previous width of 0 gives way to the current 2.0, while 3.0 is taken as it is. In the last
    // case the result 1.5 is what the camera already has, so neither the width nor the projection
    // is set.
    for (const Case k : {Case{2.0f, 0.0f, 2.0f}, Case{2.0f, 3.0f, 3.0f}, Case{1.5f, 0.0f, 0.0f}}) {
        const Actor a = viewer(1, k.current, k.previous);
        set(0x800E5FC8u, link_list({a.node}));
        call(func_8002D524);
        const std::size_t widths = calls(0x8009A2E8u).size(), projections = calls(0x8009989Cu).size();
        call(func_8002D650, {.a0 = 1});
        if (k.set_to == 0.0f) {
            EXPECT_EQ(calls(0x8009A2E8u).size(), widths);
            EXPECT_EQ(calls(0x8009989Cu).size(), projections);
        } else {
            // The floats travel in integer registers, so their bits are turned back into a float.
            EXPECT_EQ(std::bit_cast<float>(static_cast<std::uint32_t>(calls(0x8009A2E8u).back().a1)), k.set_to);
            EXPECT_EQ(std::bit_cast<float>(static_cast<std::uint32_t>(calls(0x8009A2E8u).back().a2)), 0.75f);
            EXPECT_EQ(calls(0x8009989Cu).size(), projections + 1);
        }
        EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8009A31Cu).back().a1), 0u);
    }
}

// ---- the world view ----

class WorldView : public ActorTest {};

TEST_F(WorldView, MaskKinds) {
    struct Case {
        std::uint32_t before, kind, on, after;
    };
    // Kinds 3 and 6 work the other way round: on clears the bit and off sets it. With 2 a set bit
    // is cleared, and for kind 0 the whole mask counts as one switch, so 0x1234 becomes 0 and not
    // its complement. An unknown kind such as 7 leaves the mask alone.
    const Case cases[] = {
        {0xFFFFFFFFu, 3, 1, 0xFFFF7FFFu},
        {0, 3, 0, 0x8000},
        {0, 4, 1, 0x1000},
        {0x1000, 4, 2, 0},
        {0x1234, 0, 2, 0},
        {0, 0, 1, 0xFFFFFFFFu},
        {0, 1, 1, 2},
        {3, 2, 0, 2},
        {0x404, 5, 3, 0x400},
        {0, 6, 0, 0x400000},
        {0x55, 7, 1, 0x55},
    };
    for (const Case& k : cases) {
        set(0x800E5DA8u, k.before);
        call(func_80040D3C, {.a0 = k.kind, .a1 = k.on});
        EXPECT_EQ(w(0x800E5DA8u), k.after) << k.kind << " " << k.on;
    }
}

TEST_F(WorldView, HidingMarksChildrenBeforeTheirParent) {
    const Actor parent = make_actor(), child = make_actor();
    adopt(parent.node, child.node);
    // A node of this kind is visited like the others but is not marked.
    const std::uint32_t group = make_node(1); // no bit of 6
    adopt(parent.node, group);
    std::vector<std::uint32_t> done;
    // The wrapper sits at the function's own address, so the recursive calls go through it too. It
    // notes a node after the real body has returned, which gives the order in which nodes are
    // finished.
    harness::FakeFunction wrapper{0x80040C70u, [&](std::uint8_t* r, CpuContext* c) {
                                      const std::uint32_t n = quarn::gpr_u32(c, reg::a0);
                                      func_80040C70_body(r, c);
                                      done.push_back(n);
                                      // The parent is still unmarked when a child is done.
                                      if (n != parent.node && done.size() <= 3) {
                                          EXPECT_EQ(w(parent.node + 0x2C) & 0x880, 0u);
                                      }
                                  }};
    call(func_80040C70, {.a0 = parent.node, .a1 = 0});
    EXPECT_EQ(done, (std::vector<std::uint32_t>{child.node, group, parent.node}));
    EXPECT_EQ(w(parent.node + 0x2C), 0x880u);
    // For an actor the mark is also copied to its record, at +0xD4.
    EXPECT_EQ(w(child.record + 0xD4), 0x880u);
    EXPECT_EQ(w(group + 0x2C), 0u);
    done.clear();
    // Four entries push the size past the limit of 3, which turns the check in the wrapper off.
    done.resize(4); // the order is checked on the first call only
    // The value 2 leaves a hidden node hidden; 1 clears the marks again, down to the children.
    call(func_80040C70, {.a0 = parent.node, .a1 = 2});
    EXPECT_EQ(w(parent.node + 0x2C), 0x880u);
    call(func_80040C70, {.a0 = parent.node, .a1 = 1});
    EXPECT_EQ(w(child.node + 0x2C), 0u);
}

TEST_F(WorldView, ViewParameterGroups) {
    fake({0x8009A388u, 0x8008E3E8u, 0x8008E6B0u, 0x8009989Cu});
    std::uint32_t camera = 0x80700000u;
    behaviours[0x8009A388u] = [&](std::uint8_t* r, CpuContext* c) {
        quarn::store_u32(r, quarn::gpr_u32(c, reg::a2), camera);
    };
    // Fills the view record the function reads first, with 240 at +0x08 and 320 at +0x0C. The
    // group in thousandths below is scaled by these sizes.
    behaviours[0x8008E3E8u] = [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t dest = quarn::gpr_u32(c, reg::a2);
        quarn::store_u32(r, dest + 0x08, 240);
        quarn::store_u32(r, dest + 0x0C, 320);
    };
    std::uint32_t at58 = 0, at5c = 0;
    // The two words are copied during the call, because the record passed in need not outlive it.
    behaviours[0x8008E6B0u] = [&](std::uint8_t* r, CpuContext* c) {
        at58 = quarn::load_u32(r, quarn::gpr_u32(c, reg::a2) + 0x58);
        at5c = quarn::load_u32(r, quarn::gpr_u32(c, reg::a2) + 0x5C);
    };
    // Group 4 takes thousandths of the view size: 500 * 320 / 1000 is 160 and -250 * 240 / 1000 is
    // -60. The first four stack words are the space of the register arguments, so the values are
    // arguments five and six.
    call(func_80040EA0, {.a0 = 0, .a1 = 4, .stack = {0, 0, 0, 0, 500, static_cast<std::uint32_t>(-250)}});
    EXPECT_EQ(at58, 160u);
    EXPECT_EQ(static_cast<std::int32_t>(at5c), -60);
    // Group 3 stores its two values as they are, without scaling.
    call(func_80040EA0, {.a0 = 0, .a1 = 3, .stack = {0, 0, 0, 0, 7, 8}});
    EXPECT_EQ(at58, 7u);
    EXPECT_EQ(at5c, 8u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8009989Cu).back().a2), camera);
    camera = 0;
    call(func_80040EA0, {.a0 = 0, .a1 = 3, .stack = {0, 0, 0, 0, 9, 9}});
    EXPECT_EQ(calls(0x8008E6B0u).size(), 2u); // no camera: nothing changes
}

// The view is created in the display's free slot, whose mode the display code hands back in the
// world view's halfword; the view record, the copy back, the projection and the camera all go to
// that mode, never to the one asked for (display 0's first view belongs to the picture object).
TEST_F(WorldView, CreatingTheViewUsesTheModeTheDisplayCodeHandsBack) {
    constexpr std::uint32_t camera = 0x80700000u;
    constexpr std::int16_t created = 1;
    fake({0x8008E218u, 0x8008E794u, 0x8008E3E8u, 0x8009989Cu, 0x8009A31Cu, 0x8004126Cu});
    // Hands back mode 1 through the pointer, so a caller that goes on with 0 fails the checks
    // below.
    behaviours[0x8008E218u] = [](std::uint8_t* r, CpuContext* c) {
        quarn::store_u16(r, quarn::gpr_u32(c, reg::a2), static_cast<std::uint16_t>(created));
        quarn::set_gpr_u32(c, reg::v0, 1);
    };
    fakes.at(0x8008E794u)->returns(1);
    set(0x800E5FC0u, camera);
    call(func_800410FC, {.a0 = 0});
    ASSERT_EQ(calls(0x8008E218u).size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8008E218u)[0].a0), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8008E218u)[0].a1), 0x800E5E80u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8008E218u)[0].a2), 0x800E5E7Cu);
    EXPECT_EQ(static_cast<std::int16_t>(quarn::load_u16(rdram, 0x800E5E7Cu)), created);
    ASSERT_EQ(calls(0x8008E794u).size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8008E794u)[0].a1), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8008E794u)[0].a2), 0x800E5EF0u);
    // These three calls must address display 0 with the created mode 1.
    for (const std::uint32_t f : {0x8008E3E8u, 0x8009989Cu, 0x8009A31Cu}) {
        ASSERT_EQ(calls(f).size(), 1u) << std::hex << f;
        EXPECT_EQ(static_cast<std::uint32_t>(calls(f)[0].a0), 0u) << std::hex << f;
        EXPECT_EQ(static_cast<std::uint32_t>(calls(f)[0].a1), 1u) << std::hex << f;
    }
    // The record is copied back to the same block that was passed when the view was created.
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8008E3E8u)[0].a2), 0x800E5E80u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8009989Cu)[0].a2), camera);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8009A31Cu)[0].a2), camera);
    EXPECT_TRUE(calls(0x8004126Cu).empty());

    // A display without a free slot stops the game with error 40.
    behaviours.erase(0x8008E218u);
    // With the behaviour gone the plain return value counts, and 0 means that no view was created.
    fakes.at(0x8008E218u)->returns(0);
    EXPECT_TRUE(stops([&] { call(func_800410FC, {.a0 = 0}); }));
    EXPECT_EQ(codes().back(), 40u);
}

TEST_F(WorldView, OneFrameDrawsInTheFixedOrder) {
    const std::vector<std::uint32_t> steps = {0x80091B10u, 0x8008E46Cu, 0x80089810u, 0x80094D88u, 0x800A8DDCu,
                                              0x800BC53Cu, 0x8009F5FCu, 0x800959D8u, 0x80094FD8u, 0x80091B18u};
    fake({0x80091B10u, 0x8008E46Cu, 0x80089810u, 0x80094D88u, 0x800A8DDCu, 0x800BC53Cu, 0x8009F5FCu, 0x800959D8u,
          0x80094FD8u, 0x80091B18u});
    fakes.at(0x8008E46Cu)->returns(1);
    fakes.at(0x8009F5FCu)->returns(0);
    std::vector<std::uint32_t> drawing;
    // The byte at 0x800C7090 is sampled at an early step and at the last one: it is 1 at both and
    // 0 again once the frame returns.
    behaviours[0x800A8DDCu] = [&](std::uint8_t* r, CpuContext*) { drawing.push_back(quarn::load_u8(r, 0x800C7090u)); };
    behaviours[0x80091B18u] = [&](std::uint8_t* r, CpuContext*) { drawing.push_back(quarn::load_u8(r, 0x800C7090u)); };
    call(func_8003DC70);
    EXPECT_EQ(order, steps);
    EXPECT_EQ(drawing, (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(b(0x800C7090u), 0u);
    // A failed frame start stops with 42, the same code as in the world frame.
    fakes.at(0x8008E46Cu)->returns(0);
    EXPECT_TRUE(stops([&] { call(func_8003DC70); }));
    EXPECT_EQ(codes().back(), 42u);
}

TEST_F(WorldView, TheLevelStartMarkSetsOnlyItsWord) {
    // Starting from 0, 1 and 0xFFFFFFFF shows that the word is set to 1 and neither counted up nor
    // merged with the old value.
    for (const std::uint32_t before : {0u, 1u, 0xFFFFFFFFu}) {
        set(0x800C9560u, before);
        harness::RdramSnapshot snapshot(rdram);
        EXPECT_EQ(call(func_800A59B0).v0_u32(), 1u);
        EXPECT_EQ(w(0x800C9560u), 1u);
        // Leaves out the four bytes of the word itself; a change anywhere else counts as stray.
        const auto stray = snapshot.diff_outside({{0x800C9560u, 4}});
        EXPECT_TRUE(stray.empty()) << describe(stray);
    }
}

} // namespace
