/*
 * Tests how the scene walk carries state down the node tree and puts it back afterwards. The walk
 * starts at the registered roots, passes a mask and a clip result from parent to child, asks for a
 * cull test on actors, and lists an actor's light while its subtree is drawn. The base class
 * supplies the fakes, whose records in `drawn`, `visited` and `clips` show which nodes were
 * reached, which were drawn and with what state.
 */
#include "walk_test.h"

namespace {

using namespace walk_test;

class SceneWalk : public WalkTest {};

TEST_F(SceneWalk, MaskTestAndChildrenStillVisited) {
    // Having both 0x02000000 and 0x00800000 draws a node, with or without 0x01000000. By itself
    // 0x01000000 draws too, but not when 0x02000000 joins it without 0x00800000.
    struct Case {
        std::uint32_t bits;
        bool drawn;
    } cases[] = {{0x02800000, true},  {0x03800000, true},  {0x01000000, true}, {0x02000000, false},
                 {0x00800000, false}, {0x03000000, false}, {0, false}};
    for (const Case& c : cases) {
        drawn.clear();
        visited.clear();
        quarn::store_u32(rdram, root_count, 0);
        // The child's own mask is all ones, so when it is missing from `drawn` the cause is the
        // narrowed mask passed down from the root. Both nodes are visited either way.
        const std::uint32_t root = geometry(open_mask | c.bits, 1), kid = geometry(0xFFFFFFFF, 2);
        child(kid, root);
        register_root(root);
        draw_roots();
        EXPECT_EQ(drawn_objects(), c.drawn ? (std::vector<std::uint32_t>{objects + 0x801, objects + 0x802})
                                           : (std::vector<std::uint32_t>{}))
            << std::hex << c.bits;
        EXPECT_EQ(visited, (std::vector<std::uint32_t>{root, kid}));
        EXPECT_EQ(word(view_count), 1u);
    }
    // The view mask narrows the root's.
    drawn.clear();
    quarn::store_u32(rdram, root_count, 0);
    register_root(geometry(0xFFFFFFFF));
    // Taking 0x00800000 out of an open mask leaves the pair 0x03000000, which the table above
    // lists as not drawn.
    draw_roots(~0x00800000u);
    EXPECT_TRUE(drawn.empty());
}

TEST_F(SceneWalk, ActorsCulledMarkedAndLit) {
    const std::uint32_t a = actor(0xFFFFFFFF), g1 = geometry(0xFFFFFFFF, 1);
    child(g1, a);
    set_bounds(a, 2.0f);
    register_root(a);
    call(func_800912AC, {.a1 = 0x80460500u}); // a light already listed
    struct Case {
        std::uint32_t clip;
        bool visible;
    } cases[] = {{0, false}, {0x41, true}};
    for (const Case& c : cases) {
        drawn.clear();
        visited.clear();
        cull.returns(c.clip);
        // The flag word and the byte start out opposite to the expected result, so each check
        // proves that the walk changed them.
        quarn::store_u32(rdram, actor_data + 0x40 + 0x20, c.visible ? 0x800 : 0);
        quarn::store_u8(rdram, actor_data + 0x40 + 0x25, c.visible ? 0 : 0x20);
        actor_light_fake.returns(actor_light);
        draw_roots();
        EXPECT_EQ(actor_flags() & 0x800, c.visible ? 0u : 0x800u);
        EXPECT_EQ(actor_byte() & 0x20, c.visible ? 0x20u : 0u);
        EXPECT_EQ(visited.size(), c.visible ? 2u : 1u);
        ASSERT_EQ(drawn.size(), c.visible ? 1u : 0u);
        if (c.visible) {
            // The actor's light is listed while its subtree is drawn, and removed after.
            EXPECT_EQ(drawn[0].lights, 2u);
            // Removal lowers the count without wiping the slot, so the light can still be read
            // there after the walk.
            EXPECT_EQ(word(lr::list + 4), actor_light);
            EXPECT_EQ(clips[g1], 0x41u);
            // The mask: bits 0x039A0804 from above and at the actor, the rest from the actor.
            EXPECT_EQ(drawn[0].mask, 0xFFFFFFFFu);
        }
        EXPECT_EQ(word(lr::list_count), 1u);
        EXPECT_EQ(word(lr::list), 0x80460500u);
    }
    // Without children nothing is tested or marked.
    const std::uint32_t lonely = actor(0xFFFFFFFF);
    quarn::store_u32(rdram, root_count, 0);
    register_root(lonely);
    quarn::store_u32(rdram, actor_data + 0x40 + 0x20, 0x12340000);
    const std::size_t tests = cull.call_count();
    draw_roots();
    EXPECT_EQ(cull.call_count(), tests);
    EXPECT_EQ(actor_flags(), 0x12340000u);
}

TEST_F(SceneWalk, WhollyInsideIsNotTestedAgainAndUnlitActors) {
    const std::uint32_t a = actor(0xFFFFFFFF), g1 = geometry(0xFFFFFFFF, 1);
    child(g1, a);
    set_bounds(a, 2.0f);
    // With 0x20000 set, the actor's subtree is drawn without the light that is already listed: the
    // light's byte at 1 is zero during the draw and 1 again afterwards.
    quarn::store_u32(rdram, a + 0x30, quarn::load_u32(rdram, a + 0x30) | 0x20000);
    const std::uint32_t l = 0x80460500u;
    quarn::store_u8(rdram, l + 1, 1);
    call(func_800912AC, {.a1 = l});
    std::uint8_t mark_during = 0xFF;
    draw.set_behaviour([&](std::uint8_t* r, CpuContext*) { mark_during = quarn::load_u8(r, l + 1); });
    call(func_800A9100, {.a0 = view_block(0)});
    // A clip result of 127 means wholly inside, so the bounds are not tested and the child gets
    // the same 127.
    call(func_800A8B04, {.a0 = view_block(0), .a1 = a, .a2 = 0xFFFFFFFF, .a3 = 127});
    EXPECT_EQ(cull.call_count(), 0u);
    EXPECT_EQ(clips[g1], 127u);
    EXPECT_EQ(mark_during, 0u);
    EXPECT_EQ(quarn::load_u8(rdram, l + 1), 1u);
    // An actor without bounds counts as wholly inside.
    quarn::store_u32(rdram, a + 0x34, 0);
    call(func_800A8B04, {.a0 = view_block(0), .a1 = a, .a2 = 0xFFFFFFFF, .a3 = 5});
    EXPECT_EQ(cull.call_count(), 0u);
    EXPECT_EQ(clips[g1], 127u);
}

TEST_F(SceneWalk, HiddenNodesChildrenAreDrawn) {
    const std::uint32_t root = geometry(0xFFFFFFFF, 1), kid = geometry(0xFFFFFFFF, 2);
    child(kid, root);
    quarn::store_u32(rdram, root + 0x30, quarn::load_u32(rdram, root + 0x30) | 0x02);
    register_root(root);
    draw_roots();
    EXPECT_EQ(drawn_objects(), (std::vector<std::uint32_t>{objects + 0x802}));
}

TEST_F(SceneWalk, NodeGeometryLevelAndPreparation) {
    // The mask 0x5FFFBFFF lacks 0x80000000, 0x20000000 and 0x00004000. It is their absence that
    // turns on the waves, the colour waves and the reverse flag, all of them off under the full
    // mask.
    struct Case {
        std::uint32_t mask;
        std::uint32_t object_index;
        std::size_t waves, colour_waves;
        std::uint8_t reverse;
    } cases[] = {
        {0xFFFFFFFF, 1, 0, 0, 0},
        {0x5FFFBFFF, 1, 1, 1, 1},
        {0x5FFFBFFF, 0, 0, 0, 1}, // kind 8 without an object: no preparation, an empty draw
    };
    quarn::store_f32(rdram, fade_factor, 0.5f);
    quarn::store_u16(rdram, g::drawing_level, 77);
    for (const Case& c : cases) {
        drawn.clear();
        const std::size_t w = waves.call_count(), cw = colour_waves.call_count(), lit = emission.call_count();
        const std::uint32_t n = geometry(c.mask, c.object_index);
        // The node's own level is scaled by the fade factor, 200 * 0.5 = 100, and holds for the
        // draw only; the global level is 77 again afterwards.
        quarn::store_f32(rdram, n + 0x38, 200.0f);
        quarn::store_u8(rdram, 0x800C8DAE, 1);
        call(func_800AAA48, {.a0 = view_block(0), .a1 = n, .a2 = 0x1234});
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].object, c.object_index == 0 ? 0u : objects + 0x800 + c.object_index);
        EXPECT_EQ(drawn[0].mask, 0x1234u);
        EXPECT_EQ(drawn[0].level, 100u);
        EXPECT_EQ(drawn[0].reverse, c.reverse);
        EXPECT_EQ(waves.call_count() - w, c.waves);
        EXPECT_EQ(colour_waves.call_count() - cw, c.colour_waves);
        EXPECT_EQ(emission.call_count() - lit, 1u);
        EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DAE), 0u);
        EXPECT_EQ(quarn::load_u16(rdram, g::drawing_level), 77u);
    }
    // Kinds without geometry draw nothing.
    const std::uint32_t plain = new_node();
    call(func_800AAA48, {.a0 = view_block(0), .a1 = plain, .a2 = 0});
    // The one entry is left from the last case above, so this call has added nothing.
    EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(SceneWalk, FogAndSceneFlagPutBack) {
    quarn::store_u8(rdram, 0x800C8D5C, 1);
    quarn::store_u8(rdram, 0x800E3E58, 5);
    quarn::store_u8(rdram, 0x800F4B7E, 0);
    std::uint8_t fog_light = 0xFF, flag = 0xFF;
    // Both bytes are read while a root is being drawn, because they are zero only then: the walk
    // has them back at 1 and 5 by the time it returns.
    draw.set_behaviour([&](std::uint8_t* r, CpuContext*) {
        fog_light = quarn::load_u8(r, 0x800C8D5C);
        flag = quarn::load_u8(r, 0x800E3E58);
    });
    register_root(geometry(0xFFFFFFFF));
    EXPECT_EQ(call(func_800A8DDC, {.a0 = view_block(0), .a1 = 0xFFFFFFFF}).v0_u32(), 1u);
    EXPECT_EQ(fog_light, 0u);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C8D5C), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E3E58), 5u);
    EXPECT_EQ(word(g::fog_switch), 1u);
}

} // namespace
