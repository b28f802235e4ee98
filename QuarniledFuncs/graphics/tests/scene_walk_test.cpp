#include "../lights.h"
#include "objects_test.h"

#include <map>

namespace {

using namespace objects_test;
namespace lr = quarniled::graphics::light;

constexpr std::uint32_t view_count = 0x800E71E8, root_slots = 0x800EA410, root_count = 0x800C9580;
constexpr std::uint32_t fade = 0x800E0EC0;
// Every mask bit but the three of the mask test.
constexpr std::uint32_t open_mask = 0xFFFFFFFF & ~0x03800000u;

// The scene walks' fixture: nodes through the tree's own functions, a camera on view 0, and
// recording fakes of the object drawing, the light emission, the cull test and the actor
// services.
class WalkTest : public ObjectTest {
protected:
    static constexpr std::uint32_t identity = 0x80460000u, camera = 0x80460100u, actor_data = 0x80460300u,
                                   actor_light = 0x80460400u, objects = 0x80461000u;

    WalkTest() {
        quarn::store_u32(rdram, 0x800F5BF8, identity);
        quarn::store_u32(rdram, identity, 1);
        for (std::uint32_t row = 0; row < 3; ++row) {
            quarn::store_f32(rdram, identity + 0x10 + 16 * row, 1.0f);
            quarn::store_f32(rdram, identity + 0x34 + 16 * row, 1.0f);
        }
        call(func_800A8F14);
        call(func_800A8F44);
        quarn::store_u32(rdram, view_block(0) + 0x68, view_record);
        quarn::store_u32(rdram, view_record, camera);
        call(func_80085598, {.a0 = camera + 0x0C});
        quarn::store_f32(rdram, fade, 1.0f);
        quarn::store_u16(rdram, g::drawing_level, 255);
        quarn::store_u8(rdram, 0x800F4B7E, 1);
        draw.set_behaviour([this](std::uint8_t* r, CpuContext* c) {
            drawn.push_back({static_cast<std::uint32_t>(g::arg(c, 1)), g::arg(c, 2),
                             quarn::load_u16(r, g::drawing_level), quarn::load_u32(r, lr::list_count),
                             quarn::load_u8(r, 0x800C8DA2)});
        });
        walk.set_behaviour([this](std::uint8_t* r, CpuContext* c) {
            visited.push_back(g::arg(c, 1));
            clips[g::arg(c, 1)] = g::arg(c, 3);
            func_800A8B04_body(r, c);
        });
        actor_light_fake.returns(0);
        display.returns(0);
    }

    // A new node with an identity local transform.
    std::uint32_t new_node() {
        const std::uint32_t n = call(func_800AA36C).v0_u32();
        const std::uint32_t local = call(func_800A8EE0).v0_u32();
        call(func_80085598, {.a0 = local});
        quarn::store_u32(rdram, n + 0x20, local);
        return n;
    }
    // A geometry node of kind 8 whose content word holds object i (0: none).
    std::uint32_t geometry(std::uint32_t mask, std::uint32_t object_index = 1) {
        const std::uint32_t n = new_node();
        const std::uint32_t content = objects + 0x10 * (next_content_++);
        quarn::store_u32(rdram, content, object_index == 0 ? 0 : objects + 0x800 + object_index);
        quarn::store_u32(rdram, n + 0x00, 8);
        quarn::store_u32(rdram, n + 0x04, content);
        quarn::store_u32(rdram, n + 0x2C, mask);
        return n;
    }
    std::uint32_t actor(std::uint32_t mask) {
        const std::uint32_t n = new_node();
        quarn::store_u32(rdram, n + 0x00, 2);
        quarn::store_u32(rdram, n + 0x04, actor_data);
        quarn::store_u32(rdram, actor_data + 4, actor_data + 0x40);
        quarn::store_u32(rdram, n + 0x2C, mask);
        return n;
    }
    void child(std::uint32_t n, std::uint32_t parent) { call(func_800AA7A4, {.a0 = n, .a1 = parent, .a2 = 0}); }
    void set_bounds(std::uint32_t n, float radius) {
        const std::uint32_t b = call(func_8008AD94, {.a0 = 16}).v0_u32();
        quarn::store_f32(rdram, b + 12, radius);
        quarn::store_u32(rdram, n + 0x34, b);
    }
    std::uint32_t actor_flags() const { return word(actor_data + 0x40 + 0x20); }
    std::uint8_t actor_byte() const { return quarn::load_u8(rdram, actor_data + 0x40 + 0x25); }
    void register_root(std::uint32_t n) { call(func_800A9FCC, {.a0 = n}); }
    void draw_roots(std::uint32_t view_mask = 0xFFFFFFFF) {
        call(func_800A8DDC, {.a0 = view_block(0), .a1 = view_mask});
    }
    std::vector<std::uint32_t> drawn_objects() const {
        std::vector<std::uint32_t> out;
        for (const auto& d : drawn) out.push_back(d.object);
        return out;
    }

    struct Drawn {
        std::uint32_t object, mask;
        std::uint16_t level;
        std::uint32_t lights;
        std::uint8_t reverse;
    };
    std::vector<Drawn> drawn;
    std::vector<std::uint32_t> visited;
    std::map<std::uint32_t, std::uint32_t> clips;

    harness::FakeFunction draw{0x80093D18u};
    harness::FakeFunction walk{0x800A8B04u};
    harness::FakeFunction emission{0x80094004u};
    harness::FakeFunction cull{0x80089B54u};
    harness::FakeFunction actor_light_fake{0x800344F0u};
    harness::FakeFunction display{0x80034488u};
    harness::FakeFunction waves{0x80098984u};
    harness::FakeFunction colour_waves{0x800991A4u};
    harness::FakeFunction compose_max{0x800032A0u, [](std::uint8_t*, CpuContext* c) {
                                          const float a = quarn::fpr_f32(c, 12), b = quarn::fpr_f32(c, 14);
                                          quarn::set_fpr_f32(c, 0, a > b ? a : b);
                                      }};

private:
    std::uint32_t next_content_ = 0;
};

class SceneWalk : public WalkTest {};

TEST_F(SceneWalk, MaskTestAndChildrenStillVisited) {
    struct Case {
        std::uint32_t bits;
        bool drawn;
    } cases[] = {{0x02800000, true},  {0x03800000, true},  {0x01000000, true}, {0x02000000, false},
                 {0x00800000, false}, {0x03000000, false}, {0, false}};
    for (const Case& c : cases) {
        drawn.clear();
        visited.clear();
        quarn::store_u32(rdram, root_count, 0);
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
        quarn::store_u32(rdram, actor_data + 0x40 + 0x20, c.visible ? 0x800 : 0);
        quarn::store_u8(rdram, actor_data + 0x40 + 0x25, c.visible ? 0 : 0x20);
        actor_light_fake.returns(actor_light);
        draw_roots();
        EXPECT_EQ(actor_flags() & 0x800, c.visible ? 0u : 0x800u);
        EXPECT_EQ(actor_byte() & 0x20, c.visible ? 0x20u : 0u);
        EXPECT_EQ(visited.size(), c.visible ? 2u : 1u);
        EXPECT_EQ(drawn.size(), c.visible ? 1u : 0u);
        if (c.visible) {
            // The actor's light is listed while its subtree is drawn, and removed after.
            EXPECT_EQ(drawn[0].lights, 2u);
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
    quarn::store_u32(rdram, a + 0x30, quarn::load_u32(rdram, a + 0x30) | 0x20000);
    const std::uint32_t l = 0x80460500u;
    quarn::store_u8(rdram, l + 1, 1);
    call(func_800912AC, {.a1 = l});
    std::uint8_t mark_during = 0xFF;
    draw.set_behaviour([&](std::uint8_t* r, CpuContext*) { mark_during = quarn::load_u8(r, l + 1); });
    call(func_800A9100, {.a0 = view_block(0)});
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
    quarn::store_f32(rdram, fade, 0.5f);
    quarn::store_u16(rdram, g::drawing_level, 77);
    for (const Case& c : cases) {
        drawn.clear();
        const std::size_t w = waves.call_count(), cw = colour_waves.call_count(), lit = emission.call_count();
        const std::uint32_t n = geometry(c.mask, c.object_index);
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
    EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(SceneWalk, FogAndSceneFlagPutBack) {
    quarn::store_u8(rdram, 0x800C8D5C, 1);
    quarn::store_u8(rdram, 0x800E3E58, 5);
    quarn::store_u8(rdram, 0x800F4B7E, 0);
    std::uint8_t fog_light = 0xFF, flag = 0xFF;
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
