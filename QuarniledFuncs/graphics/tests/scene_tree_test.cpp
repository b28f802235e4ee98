/*
 * Tests the scene's node tree together with the transform stacks and the registry of root nodes. A
 * node has a local transform, a world transform and a stamp; a push computes the world transform
 * when the stamp is behind the scene's, except for fixed nodes, and a pop takes it off the stack
 * again. The fixture runs the engine's resets before a test touches nodes or stacks, and counts
 * compositions through a fake that still does the real work. The last fixture checks that a failed
 * bound reports the function it belongs to.
 */
#include "objects_test.h"

#include "quarn/overlays.h"
#include "quarniled/game_code.h"
#include "quarniled/globals.h"
#include "quarniled/port_hooks.h"

#include <cstdio>
#include <functional>
#include <string>

using namespace quarniled::globals;

namespace {

using namespace objects_test;

// The world stack starts with one record after the reset, so a depth of 1 means that nothing has
// been pushed, and 19 pushes fill it to 20.
constexpr std::uint32_t world_depth = 0x800C9590, world_top = 0x800F4B80;
constexpr std::uint32_t view_count = 0x800E71E8, view_top = 0x800E5D20, view_records = 0x800EFF44;
constexpr std::uint32_t saved_count = 0x800C9584;

class SceneTree : public ObjectTest {
protected:
    static constexpr std::uint32_t identity = 0x80460000u;

    SceneTree() {
        // The identity template the reset copies.
        plant_identity_template(identity);
        // Runs the real composition behind the fake, so that world transforms come out right while
        // call_count() tells how often one was computed.
        compose.set_behaviour([](std::uint8_t* r, CpuContext* c) { func_80086144_body(r, c); });
        call(func_800A8F14);
        call(func_800A8F44);
    }

    std::uint32_t new_node() { return call(func_800AA36C).v0_u32(); }
    // A translation-only transform record.
    std::uint32_t translation(float x, float y, float z) {
        const std::uint32_t t = call(func_800A8EE0).v0_u32();
        quarn::store_u32(rdram, t, 2);
        quarn::store_f32(rdram, t + 4, x);
        quarn::store_f32(rdram, t + 8, y);
        quarn::store_f32(rdram, t + 12, z);
        return t;
    }
    V translation_of(std::uint32_t record) const { return vec(record + 4); }
    std::uint32_t world(std::uint32_t n) const { return word(n + 0x24); }
    // Puts n under parent as its first or last child. The engine also rewrites the local transform
    // of n to keep its world transform, so a test that wants a given local has to set it after the
    // move.
    void move(std::uint32_t n, std::uint32_t parent, bool first) {
        call(func_800AA7A4, {.a0 = n, .a1 = parent, .a2 = first ? 1u : 0u});
    }
    std::vector<std::uint32_t> children(std::uint32_t p) const {
        std::vector<std::uint32_t> out;
        // Follows the first child and then the next links. The limit of 10 ends the loop if a
        // broken link forms a ring.
        for (std::uint32_t c = word(p + 0x08); c != 0 && out.size() < 10; c = word(c + 0x14)) out.push_back(c);
        return out;
    }
    std::vector<std::uint32_t> roots() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < word(root_count); ++i) out.push_back(word(root_slots + 4 * i));
        return out;
    }

    harness::FakeFunction compose{0x80086144u};
    // The engine's float maximum (boot code), which the composition asks.
    harness::FakeFunction float_max{0x800032A0u, [](std::uint8_t*, CpuContext* c) {
                                        const float a = quarn::fpr_f32(c, 12), b = quarn::fpr_f32(c, 14);
                                        quarn::set_fpr_f32(c, 0, a > b ? a : b);
                                    }};
};

TEST_F(SceneTree, NewNodeFields) {
    // A new node is stamped one behind the scene, so that its first push computes it: 5 gives 4.
    // For 0 the result would be 0xFFFFFFFF, the mark of a fixed node, so it becomes 0xFFFFFFFE
    // instead.
    struct Case {
        std::uint32_t scene, stamp;
    } cases[] = {{5, 4}, {0, 0xFFFFFFFE}};
    for (const Case& c : cases) {
        quarn::store_u32(rdram, scene_stamp, c.scene);
        const std::uint32_t n = new_node();
        EXPECT_EQ(word(n + 0x00), 1u);
        EXPECT_EQ(word(n + 0x04), 0u);
        EXPECT_EQ(word(n + 0x20), 0u);
        EXPECT_EQ(word(n + 0x28), c.stamp);
        EXPECT_EQ(word(n + 0x2C), 0xFFFFFFFFu);
        EXPECT_EQ(word(n + 0x30), 0u);
        EXPECT_EQ(word(n + 0x34), 0u);
        EXPECT_EQ(quarn::load_f32(rdram, n + 0x38), 255.0f);
        ASSERT_NE(world(n), 0u);
        EXPECT_EQ(word(world(n)), 1u); // the identity
    }
    const std::uint32_t many = call(func_800AA3FC, {.a0 = 3}).v0_u32();
    EXPECT_EQ(word(many + 60 + 0x2C), 0xFFFFFFFFu);
    EXPECT_NE(world(many + 120), world(many + 60));
}

TEST_F(SceneTree, FrameStampSkipsTheFixedMark) {
    // Both functions keep the scene's stamp off 0xFFFFFFFF, since a node carrying that value
    // counts as fixed: advancing from 0xFFFFFFFE goes to 0, and setting 0xFFFFFFFF directly also
    // gives 0.
    struct Case {
        GameFunction f;
        std::uint32_t a0, before, after;
    } cases[] = {{func_800AA584, 0, 0xFFFFFFFE, 0},
                 {func_800AA584, 0, 7, 8},
                 {func_800AA63C, 0xFFFFFFFF, 3, 0},
                 {func_800AA63C, 9, 3, 9}};
    for (const Case& c : cases) {
        quarn::store_u32(rdram, scene_stamp, c.before);
        call(c.f, {.a0 = c.a0});
        EXPECT_EQ(word(scene_stamp), c.after) << c.before;
    }
}

TEST_F(SceneTree, WorldTransformsAreComputedOncePerFrameAndNeverWhenFixed) {
    quarn::store_u32(rdram, scene_stamp, 10);
    const std::uint32_t n = new_node();
    quarn::store_u32(rdram, n + 0x20, translation(1, 2, 3));
    compose.calls();
    const std::size_t before = compose.call_count();
    // The node's stamp is 9 against the scene's 10, so the first push composes and brings the
    // stamp up to date; the second push in the same frame finds it current and reuses the result.
    call(func_800AA664, {.a0 = n});
    call(func_800AA6F4);
    call(func_800AA664, {.a0 = n});
    EXPECT_EQ(compose.call_count() - before, 1u);
    EXPECT_EQ(translation_of(world(n)), (V{1, 2, 3}));
    EXPECT_EQ(word(world_top), world(n));
    EXPECT_EQ(word(world_top_record), world(n));
    call(func_800AA6F4);

    call(func_800AA584); // a new frame: computed again at the first push
    call(func_800AA664, {.a0 = n});
    call(func_800AA6F4);
    EXPECT_EQ(compose.call_count() - before, 2u);

    // A fixed node: stale marks and new frames leave it alone.
    const std::uint32_t fixed = new_node();
    call(func_800AA5E4, {.a0 = fixed, .a1 = translation(5, 5, 5)});
    // Marking as stale must not overwrite the fixed mark; otherwise the pushes below would compose
    // again and (5, 5, 5) would be lost.
    call(func_800AA5B4, {.a0 = fixed});
    EXPECT_EQ(word(fixed + 0x28), 0xFFFFFFFFu);
    for (int frame = 0; frame < 3; ++frame) {
        call(func_800AA584);
        call(func_800AA664, {.a0 = fixed});
        call(func_800AA6F4);
    }
    EXPECT_EQ(compose.call_count() - before, 2u);
    EXPECT_EQ(translation_of(world(fixed)), (V{5, 5, 5}));
}

TEST_F(SceneTree, SubtreeUpdateAndStaleMarks) {
    quarn::store_u32(rdram, scene_stamp, 3);
    const std::uint32_t root = new_node(), a = new_node(), b = new_node();
    quarn::store_u32(rdram, root + 0x20, translation(1, 0, 0));
    quarn::store_u32(rdram, a + 0x20, translation(0, 2, 0));
    quarn::store_u32(rdram, b + 0x20, translation(0, 0, 4));
    move(a, root, false);
    move(b, a, false);
    call(func_800AA9F8, {.a0 = root}); // moving recomputed the locals from stale worlds: set them again
    quarn::store_u32(rdram, a + 0x20, translation(0, 2, 0));
    quarn::store_u32(rdram, b + 0x20, translation(0, 0, 4));
    // Works down from the root, adding each local on the way: (1, 0, 0), then (1, 2, 0), then (1,
    // 2, 4).
    call(func_800AA9AC, {.a0 = root});
    EXPECT_EQ(translation_of(world(b)), (V{1, 2, 4}));
    EXPECT_EQ(word(world_depth), 1u); // every push popped again
    for (std::uint32_t n : {root, a, b}) EXPECT_EQ(word(n + 0x28), 3u);
    // Marking from a reaches b below it but not the root above, so a and b drop to 2, one behind
    // the scene's 3.
    call(func_800AA9F8, {.a0 = a});
    EXPECT_EQ(word(root + 0x28), 3u);
    EXPECT_EQ(word(a + 0x28), 2u);
    EXPECT_EQ(word(b + 0x28), 2u);
}

TEST_F(SceneTree, DetachAndMoveKeepTheLinksConsistent) {
    const std::uint32_t p = new_node(), a = new_node(), b = new_node(), c = new_node();
    for (std::uint32_t n : {a, b, c}) move(n, p, false);
    EXPECT_EQ(children(p), (std::vector<std::uint32_t>{a, b, c}));
    EXPECT_EQ(word(p + 0x0C), c);
    EXPECT_EQ(word(p + 0x10), 3u);
    EXPECT_EQ(call(func_800AA554, {.a0 = p, .a1 = 2}).v0_u32(), c);

    // Taking out the middle child must join a and c in both directions, lower the count and clear
    // the links of b itself.
    call(func_800AA268, {.a0 = b});
    EXPECT_EQ(children(p), (std::vector<std::uint32_t>{a, c}));
    EXPECT_EQ(word(c + 0x18), a);
    EXPECT_EQ(word(p + 0x10), 2u);
    for (std::uint32_t f : {0x14u, 0x18u, 0x1Cu}) EXPECT_EQ(word(b + f), 0u);

    move(b, p, true);
    EXPECT_EQ(children(p), (std::vector<std::uint32_t>{b, a, c}));
    EXPECT_EQ(word(a + 0x18), b);
    call(func_800AA268, {.a0 = c});
    EXPECT_EQ(word(p + 0x0C), a);
    // Also takes a out of the list, leaving 0x1234 in its next link; detaching b afterwards
    // therefore empties p.
    call(func_800AA2E8, {.a0 = a, .a1 = 0x1234});
    call(func_800AA268, {.a0 = b});
    EXPECT_EQ(word(p + 0x08), 0u);
    EXPECT_EQ(word(p + 0x0C), 0u);
    EXPECT_EQ(word(p + 0x10), 0u);
    EXPECT_EQ(word(a + 0x14), 0x1234u);
    EXPECT_EQ(call(func_800AA4EC, {.a0 = 0}).v0, 0u);
    EXPECT_EQ(call(func_800A9F20, {.a0 = p}).v0, 1u);
}

TEST_F(SceneTree, ReparentingKeepsTheWorldTransform) {
    const std::uint32_t parent = new_node(), n = new_node();
    call(func_800AA5E4, {.a0 = parent, .a1 = translation(1, 0, 0)});
    call(func_800AA5E4, {.a0 = n, .a1 = translation(3, 5, 0)});
    // This local differs from what the two world transforms imply, so it shows whether the move
    // recomputes it: (3, 5, 0) minus (1, 0, 0) gives (2, 5, 0).
    quarn::store_u32(rdram, n + 0x20, translation(9, 9, 9));
    move(n, parent, true);
    EXPECT_EQ(word(parent + 0x08), n);
    EXPECT_EQ(word(parent + 0x0C), n);
    EXPECT_EQ(translation_of(world(n)), (V{3, 5, 0}));
    EXPECT_EQ(translation_of(word(n + 0x20)), (V{2, 5, 0}));
}

TEST_F(SceneTree, StackBoundsStopTheGame) {
    const std::uint32_t t = translation(0, 0, 0);
    // The depth starts at 1 and reaches 20 after 19 pushes; one more must stop before it changes
    // the transform stack or its depth.
    for (int i = 0; i < 19; ++i) call(func_800A9080, {.a0 = t});
    EXPECT_EQ(word(world_depth), 20u);
    harness::RdramSnapshot full(rdram);
    harness::expect_fatal([&] { call(func_800A9080, {.a0 = t}); });
    EXPECT_TRUE(full.diff_outside({{0x807F0000u, 0x10000}}).empty()); // only the stack of the stop itself
    for (int i = 0; i < 20; ++i) call(func_800A9020);
    EXPECT_EQ(word(world_depth), 0u);
    harness::expect_fatal([&] { call(func_800A9020); });

    // The view stack: no push before it is started, none past 20 records.
    harness::expect_fatal([&] { call(func_800A91A0, {.a0 = t}); });
    const std::uint32_t camera = 0x80470000u, view = 0x80470100u, block = 0x80470200u;
    // The start follows block to view to camera and takes the 88-byte transform at camera + 0x0C
    // as the first view record.
    g::copy_bytes(rdram, camera + 0x0C, translation(0, 0, -5), 88);
    quarn::store_u32(rdram, view, camera);
    quarn::store_u32(rdram, block + 0x68, view);
    call(func_800A9100, {.a0 = block});
    EXPECT_EQ(word(view_count), 1u);
    EXPECT_EQ(word(view_top), view_records + 88);
    call(func_800A91A0, {.a0 = translation(1, 0, 0)});
    EXPECT_EQ(translation_of(call(func_800A83A0).v0_u32()), (V{1, 0, -5}));
    // Two records are in place already, so these 18 pushes bring the count to 20.
    for (int i = 2; i < 20; ++i) call(func_800A91A0, {.a0 = t});
    harness::expect_fatal([&] { call(func_800A91A0, {.a0 = t}); });
    for (int i = 0; i < 20; ++i) call(func_800A925C);
    EXPECT_EQ(word(view_count), 0u);
    harness::expect_fatal([&] { call(func_800A925C); });
}

TEST_F(SceneTree, RootRegistry) {
    std::vector<std::uint32_t> n;
    for (int i = 0; i < 34; ++i) n.push_back(new_node());
    call(func_800A9FCC, {.a0 = n[0]});
    call(func_800A9FCC, {.a0 = n[0]});
    EXPECT_EQ(roots(), (std::vector<std::uint32_t>{n[0]}));
    EXPECT_EQ(word(n[0] + 0x30), 0x21u);
    call(func_800A9FCC, {.a0 = n[1]});
    call(func_800A9FCC, {.a0 = n[2]});
    call(func_800A9FCC, {.a0 = n[3]});
    // Removal moves the last root into the freed slot, so the order changes: n[3] takes the place
    // of n[1], and the slot it came from is cleared.
    call(func_800AA014, {.a0 = n[1]});
    EXPECT_EQ(roots(), (std::vector<std::uint32_t>{n[0], n[3], n[2]}));
    EXPECT_EQ(word(root_slots + 12), 0u);
    EXPECT_EQ(word(n[1] + 0x30), 0u);
    EXPECT_EQ(call(func_800A9F9C, {.a0 = 2}).v0_u32(), n[2]);
    EXPECT_EQ(call(func_800A9F9C, {.a0 = 3}).v0, 0u);
    call(func_800AA014, {.a0 = n[30]}); // never registered: nothing

    // Three roots are left, and these 30 would make 33; the last one is refused at the limit of
    // 32.
    for (int i = 4; i < 34; ++i) call(func_800A9FCC, {.a0 = n[i]});
    EXPECT_EQ(word(root_count), 32u);
    EXPECT_EQ(word(n[33] + 0x30), 0x21u); // marked, but not added
    call(func_800A9F3C);
    EXPECT_EQ(word(root_count), 0u);
    EXPECT_EQ(word(n[0] + 0x30), 0u);
}

TEST_F(SceneTree, SaveRegisterUnregisterRestore) {
    harness::FakeFunction has_base(0x80037344u);
    const std::uint32_t gone = 0x80480000u;
    has_base.set_behaviour([&](std::uint8_t*, CpuContext* cx) { g::set_result(cx, g::arg(cx, 0) == gone ? 0 : 1); });
    const std::uint32_t a = new_node(), b = new_node(), c = new_node(), d = new_node(), e = new_node();
    for (std::uint32_t r : {a, b, c}) call(func_800A9FCC, {.a0 = r});
    // An argument of 1 moves the roots out of the registry onto the save stack. With 0 they come
    // back from the top of that stack, hence in reverse: c, b, a.
    call(func_800AA0A8, {.a0 = 1});
    EXPECT_TRUE(roots().empty());
    EXPECT_EQ(word(a + 0x30), 0x21u); // saved roots stay marked
    call(func_800A9FCC, {.a0 = d});
    call(func_800A9FCC, {.a0 = e});
    call(func_800AA014, {.a0 = d});
    call(func_800AA014, {.a0 = e});
    call(func_800AA0A8, {.a0 = 0});
    EXPECT_EQ(roots(), (std::vector<std::uint32_t>{c, b, a}));
    EXPECT_EQ(word(saved_count), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C95B0), 0);
}

TEST_F(SceneTree, NestedSavesPastTheSaveStackStop) {
    harness::FakeFunction has_base(0x80037344u);
    has_base.returns(1);
    std::vector<std::uint32_t> nodes;
    for (int i = 0; i < 32; ++i) nodes.push_back(new_node());
    auto register_all = [&] {
        for (std::uint32_t r : nodes) {
            // Nodes saved earlier keep their flags, so the flags are cleared here to let the same
            // nodes be registered afresh for the next level.
            quarn::store_u32(rdram, r + 0x30, 0);
            call(func_800A9FCC, {.a0 = r});
        }
    };
    for (int level = 0; level < 8; ++level) {
        register_all();
        call(func_800AA0A8, {.a0 = 1});
    }
    // Eight levels of 32 roots fill the 256 entries, so a ninth save has to stop without changing
    // anything.
    EXPECT_EQ(word(saved_count), 256u);
    register_all();
    harness::RdramSnapshot before(rdram, {{0x80000000u, 0x700000u}});
    harness::expect_fatal([&] { call(func_800AA0A8, {.a0 = 1}); });
    EXPECT_TRUE(before.diff().empty());
    // The eight saved levels come back one by one.
    call(func_800A9F3C);
    // The count and the level byte are set by hand to their state after eight saves. One restore
    // then takes back the top level, so 256 - 32 = 224 entries remain.
    quarn::store_u32(rdram, saved_count, 256);
    quarn::store_u8(rdram, 0x800C95B0, 8);
    call(func_800AA0A8, {.a0 = 0});
    EXPECT_EQ(word(root_count), 32u);
    EXPECT_EQ(word(saved_count), 224u);
}

} // namespace

namespace {

using namespace objects_test;

// The stop's report is handed where the stop was called from, in the native code of the game
// function whose check failed: that is how the user's message names the check.
std::vector<std::uint32_t> g_reported;
class NamedStops : public SceneTree {
protected:
    NamedStops() { quarn::game_code::register_game_code(); }
    ~NamedStops() override { quarn::overlays::clear_registrations(); }
    // The hook is a plain function pointer and cannot capture the test, so the results go to a
    // global list. The native address `at` is turned back into the game function it lies in.
    static void report(std::uint8_t*, const void* at) { g_reported.push_back(quarn::game_code::find_game_function(at)); }
    quarniled::ScopedPortHooks hooks{{.report_game_check = &report}};
};

TEST_F(NamedStops, EachBoundNamesItsFunction) {
    const std::uint32_t t = translation(0, 0, 0);
    struct Case {
        const char* check;
        std::function<void()> stop;
    } cases[] = {
        {"func_800A9080",
         [&] {
             // From a depth of 1, the twentieth push is the one that stops.
             for (int i = 0; i < 20; ++i) call(func_800A9080, {.a0 = t});
         }},
        {"func_800A9020",
         [&] {
             quarn::store_u32(rdram, world_depth, 0);
             call(func_800A9020);
         }},
        {"func_800A91A0",
         [&] {
             quarn::store_u32(rdram, view_count, 0);
             call(func_800A91A0, {.a0 = t});
         }},
        {"func_8008B498",
         [&] {
             const std::uint32_t o = make(2000, 2);
             add_triangles(o, {{0, 1, 2}});
             call(func_8008B498, {.a0 = o});
         }},
        {"func_8008AF5C",
         [&] {
             const std::uint32_t o = make(3, 1);
             add_triangles(o, {{0, 1, 7}});
             call(func_8008AF5C, {.a0 = o});
         }},
    };
    for (const Case& c : cases) {
        g_reported.clear();
        // Gives each case a fresh world stack, since the push case leaves it full and the pop case
        // leaves it empty.
        call(func_800A8F44);
        harness::expect_fatal(c.stop);
        ASSERT_EQ(g_reported.size(), 1u) << c.check;
        char name[16];
        std::snprintf(name, sizeof name, "func_%08X", g_reported[0]);
        EXPECT_EQ(std::string(name), c.check);
    }
}

} // namespace
