/*
 * Tests how the world is drawn sector by sector, and how a shadow object is drawn under a
 * transform of its own. The sector fixture lays out nodes and records in RDRAM and fakes the
 * routines around the walk: the geometry and actor fakes note their arguments and then run the
 * real bodies, while others return set values or count calls. A draw starts at the camera's
 * sector, goes on to its neighbours and hands each sector's clip state to its actors. Fade, light
 * and transform state is read inside the faked draw call, because it is put back before the tested
 * routine returns.
 */
#include "walk_test.h"
#include "quarniled/globals.h"

using namespace quarniled::globals;

namespace {

using namespace walk_test;

class SectorDrawing : public WalkTest {
protected:
    // Each sector takes 0x400 bytes: the record at 0, the neighbour array at 0x200, the actor link
    // at 0x300 and the light pointers at 0x380. The array has room for 32 entries of 8 bytes
    // before it runs into the link.
    static constexpr std::uint32_t sectors = 0x80480000u; // records 0x100 apart, with their arrays

    SectorDrawing() {
        sector_geometry.set_behaviour([this](std::uint8_t* r, CpuContext* c) {
            geometry_of.push_back(g::arg(c, 2));
            func_800A5C64_body(r, c);
        });
        sector_actors.set_behaviour([this](std::uint8_t* r, CpuContext* c) {
            // The fifth argument lies at sp + 0x10 in the o32 calling convention. It is noted
            // before the body runs, while the caller's frame is still untouched.
            actors_of.push_back({g::arg(c, 2), quarn::load_u32(r, quarn::gpr_u32(c, reg::sp) + 0x10)});
            func_800A5FAC_body(r, c);
        });
        // Each box test gets the same answer, so box_result decides the visibility of all sectors
        // at once and has to be set before the draw. box_tests keeps the address of the box that
        // was asked about.
        boxes.set_behaviour([this](std::uint8_t*, CpuContext* c) {
            box_tests.push_back(g::arg(c, 1));
            g::set_result(c, box_result);
        });
        actor_flags_fake.set_behaviour([](std::uint8_t* r, CpuContext* c) {
            // Finds the flags through two pointers, each at +4, and reads the word at +0x20, the
            // offset at which listed_actor() writes base_flags.
            const std::uint32_t base = quarn::load_u32(r, quarn::load_u32(r, g::arg(c, 0) + 4) + 4);
            g::set_result(c, quarn::load_u32(r, base + 0x20));
        });
        // An end of 80 and a start of 70 make the band of 10 that the fade test expects during the
        // draw.
        fade_end_fake.returns(80);
        fade_start_fake.returns(70);
        player.returns(0);
        player_id.returns(0);
        call(func_80089464, {.f12 = 0.0f});
    }

    // Sector node i with record S at sectors + 0x400 i; its box (-10..10) and no bounds.
    std::uint32_t sector(std::uint32_t i) {
        const std::uint32_t x = new_node(), s = sectors + 0x400 * i;
        quarn::store_u32(rdram, x + 0x04, s);
        quarn::store_u32(rdram, x + 0x2C, 0xFFFFFFFF);
        for (std::uint32_t k = 0; k < 3; ++k) {
            quarn::store_f32(rdram, s + 0x48 + 4 * k, -10.0f);
            quarn::store_f32(rdram, s + 0x54 + 4 * k, 10.0f);
        }
        // The camera sector's value reaches prepare as its second argument, and it is what
        // func_80089440 gives again once an actor's own fade is over.
        quarn::store_f32(rdram, s + 0x60, 1000.0f);
        return x;
    }
    // Entries are 8 bytes, with the kind at +2 and the node at +4; the other bytes are not
    // written. A second call for the same sector overwrites its first list.
    void neighbours(std::uint32_t x, std::initializer_list<std::pair<std::uint8_t, std::uint32_t>> list) {
        const std::uint32_t s = word(x + 4), array = s + 0x200;
        quarn::store_u32(rdram, s + 0x20, array);
        quarn::store_u32(rdram, s + 0x24, static_cast<std::uint32_t>(list.size()));
        std::uint32_t i = 0;
        for (const auto& [kind, node] : list) {
            quarn::store_u8(rdram, array + 8 * i + 2, kind);
            quarn::store_u32(rdram, array + 8 * i + 4, node);
            ++i;
        }
    }
    // An actor listed in sector x with one geometry child.
    std::uint32_t listed_actor(std::uint32_t x, std::uint32_t base_flags) {
        const std::uint32_t a = actor(0xFFFFFFFF), g1 = geometry(0xFFFFFFFF, 7);
        child(g1, a);
        quarn::store_u32(rdram, actor_data + 0x40 + 0x20, base_flags);
        quarn::store_u8(rdram, actor_data + 0x40 + 0x25, 0x04);
        // A link is an actor pointer and a next pointer, with 0 ending the list, and the record's
        // first word is the head. There is room for one link, so a second call for the same sector
        // replaces its actor. The flags written above lie at a fixed address, shared by the actors
        // made here.
        const std::uint32_t link = word(x + 4) + 0x300;
        quarn::store_u32(rdram, link, a);
        quarn::store_u32(rdram, link + 4, 0);
        quarn::store_u32(rdram, word(x + 4), link);
        return a;
    }
    void draw_world(std::uint32_t x) { call(func_800A63B0, {.a3 = view_block(0), .stack = {x, 0xFFFFFFFF}}); }

    struct ActorsCall {
        std::uint32_t sector, clip;
    };
    std::vector<std::uint32_t> geometry_of, box_tests;
    std::vector<ActorsCall> actors_of;
    // The value also comes back as the clip argument of the actor calls, so 0x41 can be followed
    // from the box test through both routines.
    std::uint32_t box_result = 0x41;

    harness::FakeFunction sector_geometry{0x800A5C64u};
    harness::FakeFunction sector_actors{0x800A5FACu};
    harness::FakeFunction boxes{0x80089BC4u};
    harness::FakeFunction prepare{0x80089810u};
    harness::FakeFunction particles{0x800BC844u};
    harness::FakeFunction shadow{0x800A78ACu};
    harness::FakeFunction fog_set{0x8009138Cu};
    harness::FakeFunction actor_flags_fake{0x800372D4u};
    harness::FakeFunction fade_end_fake{0x80037328u};
    harness::FakeFunction fade_start_fake{0x8003730Cu};
    harness::FakeFunction player{0x800297F8u};
    harness::FakeFunction player_id{0x80029800u};
};

TEST_F(SectorDrawing, CameraSectorAndNeighboursByKind) {
    const std::uint32_t x = sector(0), n1 = sector(1), n2 = sector(2), n3 = sector(3);
    neighbours(x, {{1, n1}, {2, n2}, {3, n3}});
    struct Case {
        // Kinds 1 and 3 are drawn in both cases, kind 2 only with the byte at 0x800E6A24 set. The
        // order is checked too: the camera's sector first, then the neighbours as they stand in
        // the array.
        std::uint8_t kind_2_too;
        std::vector<std::uint32_t> drawn;
    } cases[] = {{0, {x, n1, n3}}, {1, {x, n1, n2, n3}}};
    for (const Case& c : cases) {
        // The fakes keep adding to these vectors. Without clearing, the second case would compare
        // 3 + 4 = 7 entries with its four.
        geometry_of.clear();
        actors_of.clear();
        quarn::store_u8(rdram, 0x800E6A24, c.kind_2_too);
        draw_world(x);
        EXPECT_EQ(geometry_of, c.drawn);
        ASSERT_EQ(actors_of.size(), c.drawn.size());
        for (std::size_t i = 0; i < c.drawn.size(); ++i) {
            EXPECT_EQ(actors_of[i].sector, c.drawn[i]);
            EXPECT_EQ(actors_of[i].clip, 0x41u);
        }
    }
    // There were two draws of three and four sectors, so a count of 2 means once per draw and not
    // once per sector. The distance travels in an integer register, hence the bit_cast.
    EXPECT_EQ(prepare.call_count(), 2u);
    EXPECT_EQ(std::bit_cast<float>(static_cast<std::uint32_t>(prepare.calls()[0].a1)), 1000.0f);
    EXPECT_EQ(particles.call_count(), 2u);
    EXPECT_EQ(word(lr::list_count), 0u);
}

TEST_F(SectorDrawing, NoBackgroundDrawsOnlyActorsWhollyInside) {
    const std::uint32_t x = sector(0), n1 = sector(1), n2 = sector(2);
    neighbours(x, {{1, n1}, {2, n2}});
    // With this byte set neither the geometry nor the box test runs, so there is no box state to
    // hand on and the actors get the fixed clip 127. The kind 2 neighbour takes part although this
    // test does not set 0x800E6A24.
    quarn::store_u8(rdram, 0x800C87D0, 1);
    draw_world(x);
    EXPECT_TRUE(geometry_of.empty());
    EXPECT_TRUE(box_tests.empty());
    ASSERT_EQ(actors_of.size(), 3u);
    for (const auto& a : actors_of) EXPECT_EQ(a.clip, 127u);
    EXPECT_EQ(actors_of[2].sector, n2);
}

TEST_F(SectorDrawing, SectorWithoutBoundsTakesItsBoxState) {
    const std::uint32_t x = sector(0);
    call(func_800A9100, {.a0 = view_block(0)});
    // Differs from the default 0x41, so the 0x45 returned further down can be traced to the box
    // test.
    box_result = 0x45;
    call(func_800A5C64, {.a1 = view_block(0), .a2 = x, .a3 = 0xFFFFFFFF});
    EXPECT_EQ(box_tests, (std::vector<std::uint32_t>{sectors + 0x48}));
    EXPECT_TRUE(drawn.empty());
    // With bounds equal to the sector box the bounds' state is used and the geometry walked.
    const std::uint32_t r = call(func_8008AD94, {.a0 = 24}).v0_u32();
    // Six floats, the lower corner and then the upper, make 24 bytes. The two boxes are equal in
    // value, so it is the address r in box_tests that shows which one was used.
    g::copy_bytes(rdram, r, sectors + 0x48, 24);
    quarn::store_u32(rdram, x + 0x34, r);
    quarn::store_u32(rdram, x + 0x00, 8);
    quarn::store_u32(rdram, x + 0x04, sectors);
    box_tests.clear();
    EXPECT_EQ(call(func_800A5C64, {.a1 = view_block(0), .a2 = x, .a3 = 0xFFFFFFFF}).v0_u32(), 0x45u);
    EXPECT_EQ(box_tests, (std::vector<std::uint32_t>{r}));
    EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(SectorDrawing, ActorsCulledSectorAndFade) {
    const std::uint32_t x = sector(0);
    const std::uint32_t a = listed_actor(x, 0x200000 | 0x100);
    quarn::store_u32(rdram, a + 0x2C, 0xFFFFFFFF);
    // A culled sector marks its actors not drawn.
    box_result = 0;
    draw_world(x);
    EXPECT_EQ(actor_flags() & 0x800, 0x800u);
    EXPECT_TRUE(drawn.empty());

    // A visible one draws the actor with its own fade, then puts the sector's back.
    box_result = 0x41;
    // Neither value is expected from the fade routines, so the checks fail if the draw never runs.
    float end_during = -1, band_during = -1;
    draw.set_behaviour([&](std::uint8_t* r, CpuContext* c) {
        // Both routines leave their result in f0, so each has to be read before the next call
        // overwrites it. During the draw they give the actor's end of 80 and its band, 80 - 70 =
        // 10; afterwards the sector's 1000 and 0 are back.
        func_80089440(r, c);
        end_during = quarn::fpr_f32(c, 0);
        func_80089458(r, c);
        band_during = quarn::fpr_f32(c, 0);
    });
    quarn::store_f32(rdram, fade_factor, 0.5f);
    draw_world(x);
    EXPECT_EQ(actor_flags() & 0x800, 0u);
    EXPECT_EQ(actor_byte() & 0x20, 0x20u);
    EXPECT_EQ(end_during, 80.0f);
    EXPECT_EQ(band_during, 10.0f);
    EXPECT_EQ(call(func_80089440).f0, 1000.0f);
    EXPECT_EQ(call(func_80089458).f0, 0.0f);
    EXPECT_EQ(word(a + 0x2C), 0xFFFFFFFFu);
    // Counted over both draws, the culled one included.
    EXPECT_EQ(shadow.call_count(), 1u);
    EXPECT_EQ(word(lr::list_count), 0u);
}

TEST_F(SectorDrawing, SectorLightsAndFog) {
    const std::uint32_t x = sector(0), s = word(x + 4);
    const std::uint32_t lights = s + 0x380, fog_light = 0x80490000u, lamp = 0x80490100u;
    quarn::store_u8(rdram, lamp + 2, 1);
    quarn::store_u8(rdram, fog_light + 2, 6);
    // Has to come out as the first float argument of fog_set, f12.
    quarn::store_f32(rdram, fog_light + 0x28, 3.0f);
    // The lamp stands first, so the fog light has to be found past the first entry. Both count
    // towards the two lights listed during the draw.
    quarn::store_u32(rdram, lights, lamp);
    quarn::store_u32(rdram, lights + 4, fog_light);
    quarn::store_u32(rdram, s + 0x0C, lights);
    quarn::store_u32(rdram, s + 0x10, 2);
    listed_actor(x, 0);
    quarn::store_u32(rdram, x + 0x2C, ~0x8000u); // the sector's own lights are wanted
    std::uint32_t listed_during = 0;
    draw.set_behaviour([&](std::uint8_t* r, CpuContext*) { listed_during = quarn::load_u32(r, lr::list_count); });
    // The fog's far distance, the fifth argument, read while the caller's frame holds it.
    float far = 0;
    fog_set.set_behaviour([&](std::uint8_t* r, CpuContext* c) {
        far = quarn::load_f32(r, static_cast<std::uint32_t>(c->gpr[reg::sp]) + 0x10);
    });
    draw_world(x);
    EXPECT_EQ(listed_during, 2u);
    EXPECT_EQ(word(lr::list_count), 0u);
    ASSERT_GE(fog_set.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(fog_set.calls()[0].a0), fog_light);
    EXPECT_EQ(fog_set.calls()[0].f12, 3.0f);
    EXPECT_EQ(word(g::fog_switch), 1u);
    EXPECT_EQ(far, 50000.0f);
}

// ---- the shadow's own world transform ----

class ShadowTransform : public WalkTest {
protected:
    // A record is 88 bytes and a vector 12, both indexed by the signed halfword at 0x800EFE88.
    // Index -1 therefore lies just before the bases, at 0x800F47B0 and 0x800E5BFC.
    static constexpr std::uint32_t records = 0x800F4808u, vectors = 0x800E5C08u, placed = 0x800EFF20u;
    static constexpr std::uint32_t depth = 0x800C9590u;
    static constexpr std::uint32_t reference = 0x80470000u, object = 0x80471000u;

    ShadowTransform() {
        draw.set_behaviour([this](std::uint8_t* r, CpuContext*) {
            during.push_back(
                {quarn::load_u32(r, world_top_record), quarn::load_u32(r, depth), quarn::load_u8(r, sorted_request)});
        });
    }
    struct During {
        std::uint32_t top, depth;
        std::uint8_t sorted_request;
    };
    std::vector<During> during;
};

TEST_F(ShadowTransform, TheObjectIsDrawnAtItsVectorOverTheWorldRoot) {
    struct Case {
        std::int16_t k;
        // The draw gets the caller's mask with 0x8 cleared and 0xF7FC4000 set: 0x0F becomes 0x07
        // and then 0xF7FC4007. 0x08000008 becomes 0xFFFC4000, which keeps the caller's 0x08000000.
        std::uint32_t placed, mask, drawn_mask;
        // The request byte before the call, which must be back afterwards; during the draw it is
        // 1. The values 5 and 7 tell restoring it from merely clearing it.
        std::uint8_t kept;
    } cases[] = {
        {0, 1, 0x0000000Fu, 0xF7FC4007u, 0},
        {3, 0xFFFFFFFFu, 0x08000008u, 0xFFFC4000u, 5},
        {-1, 1, 0xFFFFFFFFu, 0xFFFFFFF7u, 0}, // the index is signed
        {2, 0, 0xFFFFFFFFu, 0, 7},            // nothing placed: nothing drawn
    };
    for (const Case& c : cases) {
        during.clear();
        const std::size_t drawn_before = draw.call_count();
        // The index is sign-extended before the unsigned product, which then wraps: for -1 it is
        // 0xFFFFFFA8, and adding that goes back 88 bytes.
        const std::uint32_t t = records + 88 * static_cast<std::uint32_t>(static_cast<std::int32_t>(c.k));
        const std::uint32_t v = vectors + 12 * static_cast<std::uint32_t>(static_cast<std::int32_t>(c.k));
        quarn::fill_rdram(rdram, t, 0x5A, 88); // not a transform until the routine makes one
        quarn::store_f32(rdram, v, 1.5f);
        quarn::store_f32(rdram, v + 4, -2.0f);
        quarn::store_f32(rdram, v + 8, 40.0f);
        quarn::store_u16(rdram, 0x800EFE88u, static_cast<std::uint16_t>(c.k));
        quarn::store_u32(rdram, placed, c.placed);
        // A different word for each index, 0x1233 for -1. It has to arrive at 0x800F645C even when
        // nothing is placed.
        quarn::store_u32(rdram, 0x800E73B8u, 0x1234u + static_cast<std::uint32_t>(c.k));
        quarn::store_u8(rdram, sorted_request, c.kept);
        // The expected transform is made with the game's own routines. With nothing placed the
        // vector is left out, and the record must still be written and equal this base alone.
        call(func_80085598, {.a0 = reference});
        if (c.placed != 0) call(func_80087D18, {.a0 = reference, .a1 = v});
        const std::uint32_t depth_before = word(depth), top_before = word(world_top_record);
        // Taken after all the set-up writes, so the comparison at the end shows just what the call
        // changed.
        harness::RdramSnapshot before(rdram);

        // a1 and a2 hold markers that must not reach the draw: its object comes from the stack and
        // its mask from a3.
        call(func_800A7740, {.a0 = view_block(0), .a1 = 0xBAD1, .a2 = 0xBAD2, .a3 = c.mask, .stack = {object}});

        EXPECT_EQ(word(0x800F645Cu), 0x1234u + static_cast<std::uint32_t>(c.k));
        for (std::uint32_t i = 0; i < 88; i += 4) EXPECT_EQ(word(t + i), word(reference + i)) << c.k << " +" << i;
        if (c.placed != 0) {
            // Leaves the test before during[0] is read from an empty vector.
            ASSERT_EQ(draw.call_count(), drawn_before + 1) << c.k;
            const harness::RecordedCall& d = draw.calls().back();
            EXPECT_EQ(static_cast<std::uint32_t>(d.a0), view_block(0));
            EXPECT_EQ(static_cast<std::uint32_t>(d.a1), object);
            EXPECT_EQ(static_cast<std::uint32_t>(d.a2), c.drawn_mask);
            EXPECT_EQ(during[0].top, t);
            EXPECT_EQ(during[0].depth, depth_before + 2);
            EXPECT_EQ(during[0].sorted_request, 1u);
        } else {
            EXPECT_EQ(draw.call_count(), drawn_before);
        }
        EXPECT_EQ(word(depth), depth_before);
        EXPECT_EQ(word(world_top_record), top_before);
        EXPECT_EQ(quarn::load_u8(rdram, sorted_request), c.kept);
        // The writes the routine may leave behind. The world stack's entries are among them
        // because putting the depth back does not undo the words written above it.
        const auto stray = before.diff_outside({{0x800F645Cu, 4},
                                                {t, 88},
                                                {0x800EA3A8u, 4 * 20}, // the world stack's entries
                                                {0x800F4B80u, 4},      // its top
                                                {world_top_record, 4},
                                                {depth, 4},
                                                {harness::test_stack_pointer + 0x10, 4}}); // the argument
        EXPECT_TRUE(stray.empty()) << harness::describe(stray);
    }
}

} // namespace
