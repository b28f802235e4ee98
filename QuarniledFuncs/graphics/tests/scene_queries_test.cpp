/*
 * Checks two line-segment queries over a node tree: one finds the nearest contact, the other only
 * asks whether anything blocks. The fixture replaces the collision routines with fakes, so a test
 * decides in `contacts` how far away a model is hit, and reads from `tested` and `displacements`
 * what the query asked for, in call order. Nodes, their content and the models are written by hand
 * into emulated memory, laid out so that both queries reach the same model.
 */
#include "walk_test.h"

#include <cmath>
#include <map>

namespace {

using namespace walk_test;

class SceneQueries : public WalkTest {
protected:
    static constexpr std::uint32_t segment = 0x80490000u, models = 0x804A0000u, outs = 0x80490100u;

    SceneQueries() {
        set_vec(segment, {0, 0, 0});
        set_vec(segment + 12, {10, 0, 0});
        // The collision test: a model's scripted contact, if it is within the displacement.
        segment_test.set_behaviour([this](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t model = g::arg(c, 3);
            tested.push_back(model);
            const V d = read(g::arg(c, 2));
            displacements.push_back(d);
            const auto it = contacts.find(model);
            const float reach = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // A contact exactly at the reach still counts, which the tie case needs: after a hit
            // at 5, the second model at 5 is reported too, and the query has to keep the first.
            if (it == contacts.end() || it->second > reach) return g::set_result(c, 0);
            const std::uint32_t sp = quarn::gpr_u32(c, reg::sp);
            // The count and list pointers are the sixth and seventh arguments, which the caller
            // leaves on its stack at 0x14 and 0x18.
            const std::uint32_t count = quarn::load_u32(r, sp + 0x14), list = quarn::load_u32(r, sp + 0x18);
            const V p = read(g::arg(c, 0));
            quarn::store_u32(r, count, 1);
            set_vec(list, {p.x + it->second, p.y, p.z});
            quarn::store_u32(r, list + 0x10, 0);
            quarn::store_u32(r, list + 0x14, 0);
            g::set_result(c, 1);
        });
        sphere.returns(1);
        // The length is 2, so a query that handed on the normal without scaling it to unit length
        // would fail.
        normal.set_behaviour([this](std::uint8_t*, CpuContext* c) { set_vec(g::arg(c, 3), {0, 0, 2}); });
        actor_flags.returns(0);
    }
    void set_vec(std::uint32_t a, V v) {
        quarn::store_f32(rdram, a, v.x);
        quarn::store_f32(rdram, a + 4, v.y);
        quarn::store_f32(rdram, a + 8, v.z);
    }
    V read(std::uint32_t a) const { return vec(a); }
    // A geometry node whose content leads to `model` for both queries.
    std::uint32_t solid(std::uint32_t model) {
        // Contents are 0x20 apart and start 0x1000 past the models, so models 0 to 15, at 0x100
        // each, stay clear of them.
        const std::uint32_t n = new_node(), content = models + 0x1000 + 0x20 * (next_++);
        quarn::store_u32(rdram, n + 0x00, 8);
        quarn::store_u32(rdram, n + 0x04, content);
        quarn::store_u32(rdram, content + 0x00, model);       // the blocking query's word
        quarn::store_u32(rdram, content + 0x04, content + 8); // the nearest query's record ...
        quarn::store_u32(rdram, content + 8 + 0x0C, model);   // ... and its model word
        return n;
    }
    // A model whose element 0 is a triangles element.
    std::uint32_t model(std::uint32_t i) {
        // A repeated call for an index writes the same words again, so a test may call model(i)
        // just to get the address it uses as a key.
        const std::uint32_t m = models + 0x100 * i;
        quarn::store_u32(rdram, m + 0x0C, m + 0x80);
        quarn::store_u32(rdram, m + 0x10, m + 0x90);
        quarn::store_u32(rdram, m + 0x80, 1);
        quarn::store_u32(rdram, m + 0x38, 1);
        return m;
    }
    std::uint32_t nearest(std::uint32_t root) {
        // The contact point goes to outs, the normal to outs + 16 and the hit node to outs + 32;
        // the last two pointers are passed on the stack.
        return call(func_800A998C,
                    {.a0 = segment, .a1 = segment + 12, .a2 = root, .a3 = outs, .stack = {outs + 16, outs + 32}})
            .v0_u32();
    }

    std::map<std::uint32_t, float> contacts; // model -> distance of its contact
    std::vector<std::uint32_t> tested;
    std::vector<V> displacements;

    harness::FakeFunction segment_test{0x8006BA3Cu};
    harness::FakeFunction blocking{0x8006C228u};
    harness::FakeFunction sphere{0x8006AC18u};
    harness::FakeFunction box{0x80068C7Cu};
    harness::FakeFunction normal{0x8008C378u};
    harness::FakeFunction actor_model{0x8002F148u};
    harness::FakeFunction actor_flags{0x800372D4u};

private:
    std::uint32_t next_ = 0;
};

TEST_F(SceneQueries, RegisteredRootFindsNothing) {
    const std::uint32_t root = solid(model(0));
    contacts[model(0)] = 3.0f;
    register_root(root);
    harness::RdramSnapshot before(rdram, {{outs, 48}});
    EXPECT_EQ(nearest(root), 0u);
    EXPECT_TRUE(before.diff().empty());
    EXPECT_TRUE(tested.empty());
}

TEST_F(SceneQueries, NearestOfSiblingsAndTheShortenedSegment) {
    struct Case {
        float a, b;
        std::uint32_t winner; // 0 = A, 1 = B
        float b_reach;        // length of the displacement B was tested with
    } cases[] = {{5.0f, 5.0f, 0, 5.0f}, {5.0f, 8.0f, 0, 5.0f}, {5.0f, 3.0f, 1, 5.0f}};
    // Trace of {5, 3}: A is hit at 5 and the end of the segment moves to x = 5, so B is tested
    // with a displacement of 5, is hit at 3 and wins, leaving the end at 3. With {5, 8} the
    // shortened segment no longer reaches B's contact.
    for (const Case& c : cases) {
        tested.clear();
        displacements.clear();
        // A query writes the shortened end back into the segment, so each case has to restore the
        // full length of 10.
        set_vec(segment + 12, {10, 0, 0});
        const std::uint32_t root = new_node(), a = solid(model(1)), b = solid(model(2));
        child(a, root);
        child(b, root);
        contacts[model(1)] = c.a;
        contacts[model(2)] = c.b;
        ASSERT_EQ(nearest(root), 1u);
        EXPECT_EQ(word(outs + 32), c.winner == 0 ? a : b) << c.a << " " << c.b;
        EXPECT_EQ(read(outs).x, c.winner == 0 ? c.a : c.b);
        ASSERT_EQ(tested.size(), 2u);
        EXPECT_EQ(displacements[1].x, c.b_reach);
        EXPECT_EQ(read(segment + 12).x, std::min(c.a, c.b));
        // The element's normal, in world space and of unit length.
        EXPECT_EQ(read(outs + 16), (V{0, 0, 1}));
    }
}

TEST_F(SceneQueries, BoundsMissWithAndWithoutFlag0x200) {
    sphere.returns(0); // every sphere misses
    for (bool keep_children : {false, true}) {
        tested.clear();
        const std::uint32_t root = new_node(), kid = solid(model(3));
        child(kid, root);
        const std::uint32_t b = call(func_8008AD94, {.a0 = 16}).v0_u32();
        quarn::store_f32(rdram, b + 12, 1.0f);
        quarn::store_u32(rdram, root + 0x34, b);
        // With 0x200 set, a node whose bounds are missed still lets its children be tested;
        // without it the child is never reached.
        if (keep_children) quarn::store_u32(rdram, root + 0x30, word(root + 0x30) | 0x200);
        contacts[model(3)] = 2.0f;
        EXPECT_EQ(nearest(root), keep_children ? 1u : 0u);
        EXPECT_EQ(tested.size(), keep_children ? 1u : 0u);
    }
}

TEST_F(SceneQueries, TranslationOnlyNodes) {
    const std::uint32_t n = solid(model(4));
    // A turned and moved local transform.
    const std::uint32_t local = word(n + 0x20);
    quarn::store_u32(rdram, local, 3);
    set_vec(local + 4, {2, 0, 0});
    // The rows describe a quarter turn. The dot products of the displacement (10, 0, 0) with the
    // three rows undo that turn and give 0, -10 and 0, the value expected from the first query.
    set_vec(local + 0x10, {0, 1, 0});
    set_vec(local + 0x1C, {-1, 0, 0});
    set_vec(local + 0x28, {0, 0, 1});
    set_vec(local + 0x34, {0, 1, 0});
    set_vec(local + 0x40, {-1, 0, 0});
    set_vec(local + 0x4C, {0, 0, 1});
    contacts[model(4)] = 100.0f; // never reached: only the local segment matters
    std::vector<V> starts;
    // Reports a miss each time, so the first query does not shorten the segment and both work on
    // the same 10 units.
    segment_test.set_behaviour([&](std::uint8_t*, CpuContext* c) {
        starts.push_back(read(g::arg(c, 0)));
        displacements.push_back(read(g::arg(c, 2)));
        g::set_result(c, 0);
    });
    nearest(n);
    quarn::store_u32(rdram, n + 0x30, word(n + 0x30) | 0x04);
    quarn::store_u32(rdram, n + 0x28, 0); // stale again
    nearest(n);
    ASSERT_EQ(starts.size(), 2u);
    // Through the inverse: the displacement turned; with 0x04 only the start moves.
    EXPECT_EQ(displacements[0], (V{0, -10, 0}));
    EXPECT_EQ(starts[1], (V{-2, 0, 0}));
    EXPECT_EQ(displacements[1], (V{10, 0, 0}));
}

TEST_F(SceneQueries, BlockingStopsAtTheFirstHit) {
    const std::uint32_t root = new_node(), a = solid(model(5)), b = solid(model(6)), c = solid(model(7));
    for (std::uint32_t k : {a, b, c}) child(k, root);
    std::vector<std::uint32_t> blocked_tests;
    blocking.set_behaviour([&](std::uint8_t*, CpuContext* cx) {
        blocked_tests.push_back(g::arg(cx, 2));
        g::set_result(cx, g::arg(cx, 2) == model(6) ? 1 : 0);
    });
    EXPECT_EQ(call(func_800A9BDC, {.a0 = segment, .a1 = segment + 12, .a2 = root}).v0_u32(), 1u);
    EXPECT_EQ(blocked_tests, (std::vector<std::uint32_t>{model(5), model(6)}));
    // Actor children are not entered; nothing else blocks.
    blocked_tests.clear();
    // Turning b into an actor node takes model 6 out of the search, so the query runs on to model
    // 7 and ends without a hit.
    quarn::store_u32(rdram, b + 0x00, 2);
    EXPECT_EQ(call(func_800A9BDC, {.a0 = segment, .a1 = segment + 12, .a2 = root}).v0_u32(), 0u);
    EXPECT_EQ(blocked_tests, (std::vector<std::uint32_t>{model(5), model(7)}));
}

} // namespace
