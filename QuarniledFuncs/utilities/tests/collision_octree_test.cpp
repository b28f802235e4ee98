/*
 * Builds small models in emulated memory, runs the octree builder and its helpers on them, and
 * checks the resulting nodes, lists and global words by reading them back. The first fixture adds
 * readers that follow node addresses from a model's octree record. The second one skips the
 * builder: it lays out trees by hand, with numbered leaves and chosen boxes, and runs the box and
 * segment walks over them. Results come back through fixed output addresses, and leaf numbers are
 * recovered from the item-list addresses. Several functions also depend on global words, which a
 * test must set before it calls them directly.
 */
#include "collision_test.h"

#include <functional>

namespace {

using namespace collision_test;
using geometry_test::bits;

// Holds the address of the list in which pairs are gathered. The pair functions take no list
// argument, so a test that calls them directly stores an address here first.
constexpr std::uint32_t scratch_list_word = 0x800E729Cu;
// Read after a walk that listed leaves: it gives their level, counting the root as 1.
constexpr std::uint32_t listed_depth_word = 0x800F4B84u;

// The readers here do no null checks, so a test has to establish that a record, child table or
// item list exists before following it.
class Octree : public CollisionTest {
protected:
    V vec(std::uint32_t a) const {
        return {quarn::load_f32(rdram, a), quarn::load_f32(rdram, a + 4), quarn::load_f32(rdram, a + 8)};
    }
    // The first word of the octree record is the root node's address.
    std::uint32_t root(std::uint32_t model) const { return quarn::load_u32(rdram, octree(model)); }
    // Two loads: the node's children word gives a table of eight 4-byte node addresses, and entry
    // k of that is the child. Use it on inner nodes only, since a leaf has 0 in that word.
    std::uint32_t child(std::uint32_t node, std::uint32_t k) const {
        return quarn::load_u32(rdram, quarn::load_u32(rdram, node + node_children) + 4 * k);
    }
    // An item list starts with a 16-bit pair count. An empty leaf has no list at all, only a 0
    // word, so it must not be passed here.
    std::uint32_t pair_count(std::uint32_t node) const {
        return quarn::load_u16(rdram, quarn::load_u32(rdram, node + node_items));
    }
    // Depth of every leaf under `node` (the node itself at `depth`).
    void leaf_depths(std::uint32_t node, int depth, std::vector<int>& out) const {
        // A zero children word is what marks a leaf; the items word cannot serve, because inner
        // nodes and empty leaves both have 0 there.
        if (quarn::load_u32(rdram, node + node_children) == 0) return out.push_back(depth);
        for (std::uint32_t k = 0; k < 8; ++k) leaf_depths(child(node, k), depth + 1, out);
    }
};

// Eleven boxes spanning the whole model overlap every node's box (touching counts for boxes).
ModelSpec whole_boxes(int count) {
    // Since no split can separate these boxes, each octant inherits the full count, and only the
    // depth limit can stop the splitting.
    ModelSpec m;
    std::vector<std::pair<V, V>> boxes(static_cast<std::size_t>(count), {{0, 0, 0}, {8, 8, 8}});
    m.boxes(boxes);
    return m;
}

// The numbers passed to build are the leaf limit, the item count a model needs to get an octree,
// and the deepest level. Eleven items exceed ten at the root (level 1) and again in its 8 children
// (level 2), which gives 8 · 8 = 64 leaves at level 3.
TEST_F(Octree, ElevenItemsWithLeafLimitTenSplitDownToDepthThree) {
    const std::uint32_t model = whole_boxes(11).write(rdram, model_area);
    EXPECT_EQ(build(model, 10, 5, 3), 1u);
    ASSERT_NE(octree(model), 0u);
    const std::uint32_t r = root(model);
    ASSERT_NE(quarn::load_u32(rdram, r + node_children), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, r + node_items), 0u); // inner nodes keep no list
    std::vector<int> depths;
    leaf_depths(r, 1, depths);
    EXPECT_EQ(depths, std::vector<int>(64, 3));
    // Every leaf lists the eleven boxes of slot 0 in order.
    const std::uint32_t leaf = child(child(r, 0), 7);
    EXPECT_EQ(pair_count(leaf), 11u);
    const std::uint32_t list = quarn::load_u32(rdram, leaf + node_items);
    for (std::uint32_t j = 0; j < 11; ++j) {
        // After the 2-byte count, pair j takes two bytes, slot then item. The fixed stride of 2
        // holds only because both numbers are below 0x80.
        EXPECT_EQ(quarn::load_u8(rdram, list + 2 + 2 * j), 0u);
        EXPECT_EQ(quarn::load_u8(rdram, list + 3 + 2 * j), j);
    }
    // The depth word is back at 0, the scratch list freed and its word cleared.
    EXPECT_EQ(quarn::load_u32(rdram, depth_word), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, scratch_list_word), 0u);
    // The record and its base table now live in the current heap, the level's memory.
    const std::uint32_t current = heaps.descriptor(quarn::load_u8(rdram, 0x800C8C00u), 0);
    // The first two words of a heap descriptor are used as the bounds of its memory, and the
    // record's address must fall between them.
    const std::uint32_t base = quarn::load_u32(rdram, current), end = quarn::load_u32(rdram, current + 4);
    EXPECT_GE(octree(model), base);
    EXPECT_LE(octree(model), end);
    EXPECT_EQ(quarn::load_s32(rdram, octree(model) + 4), 11);
}

// A node splits only when it has more items than the limit, so 10 items against a limit of 10
// leave the root as a leaf.
TEST_F(Octree, ExactlyTheLeafLimitStaysOneLeaf) {
    const std::uint32_t model = whole_boxes(10).write(rdram, model_area);
    EXPECT_EQ(build(model, 10, 5, 3), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, root(model) + node_children), 0u);
    EXPECT_EQ(pair_count(root(model)), 10u);
    // The record also keeps the model's bounds, the low corner at 0x0C and the high corner at
    // 0x18.
    EXPECT_EQ(vec(octree(model) + 0x0C), (V{0, 0, 0}));
    EXPECT_EQ(vec(octree(model) + 0x18), (V{8, 8, 8}));
}

TEST_F(Octree, OctantsWithoutItemsAreEmptyLeaves) {
    ModelSpec m;
    std::vector<std::pair<V, float>> spheres;
    for (int i = 0; i < 11; ++i) spheres.push_back({{1, 1, 1}, 0.5f});
    m.spheres(spheres);
    m.point({0, 0, 0});
    m.point({10, 10, 10});
    const std::uint32_t model = m.write(rdram, model_area);
    // With a deepest level of 2, child 0 stays a leaf even though its 11 items exceed the limit of
    // 10.
    EXPECT_EQ(build(model, 10, 5, 2), 1u);
    const std::uint32_t r = root(model);
    // The split point is the centroid of the points in the box: (11·1 + 0 + 10) / 13 on each axis.
    const float c = (11.0f + 10.0f) * (1.0f / 13.0f);
    // The high corner of octant 0 is the split point itself. The comparison is exact, so the
    // expected value is formed as a sum times a reciprocal; dividing by 13 could round
    // differently.
    EXPECT_EQ(vec(child(r, 0) + 0x0C), (V{c, c, c}));
    EXPECT_EQ(pair_count(child(r, 0)), 11u);
    // The spheres reach from 0.5 to 1.5 on each axis and the split lies at 21 / 13, about 1.615,
    // so none of them enters another octant.
    for (std::uint32_t k = 1; k < 8; ++k) {
        EXPECT_EQ(quarn::load_u32(rdram, child(r, k) + node_children), 0u) << k;
        // An empty leaf has both words zero: no children and no list, rather than a list with a
        // count of 0.
        EXPECT_EQ(quarn::load_u32(rdram, child(r, k) + node_items), 0u) << k;
    }
}

// Four items are fewer than the five asked for, so build returns 0, leaves the octree word at 0
// and runs the edge functions once each. The largest-total word must not count such a model.
TEST_F(Octree, ModelWithTooFewItemsGetsEdgeTablesInstead) {
    const std::uint32_t model = whole_boxes(4).write(rdram, model_area);
    EXPECT_EQ(build(model, 10, 5, 3), 0u);
    EXPECT_EQ(octree(model), 0u);
    EXPECT_EQ(edge_tables.call_count(), 1u);
    EXPECT_EQ(edge_values.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(edge_tables.calls()[0].a0), model);
    EXPECT_EQ(quarn::load_u32(rdram, largest_total_word), 0u);
}

TEST_F(Octree, ABuiltModelIsLeftAloneButForItsPointValues) {
    const std::uint32_t model = whole_boxes(11).write(rdram, model_area);
    ASSERT_EQ(build(model, 10, 5, 3), 1u);
    const std::uint32_t first = octree(model);
    // Taken after the first build, so any byte that the second call changes in these two ranges
    // shows up in the diff.
    harness::RdramSnapshot before(rdram, {{0x80400000u, 0x200000u}, {model_area, 0x1000}});
    EXPECT_EQ(build(model, 5, 1, 3), 0u);
    EXPECT_EQ(octree(model), first);
    // The count covers both builds: the point functions run once per call, even when the octree
    // already exists.
    EXPECT_EQ(point_table.call_count(), 2u);
    EXPECT_EQ(point_values.call_count(), 2u);
    EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
    // The parameters of the latest call are kept.
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E6A28u), 5u);
}

TEST_F(Octree, BaseTableNumbersTheItemsOfCollisionSlots) {
    ModelSpec m;
    m.boxes({{{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {2, 2, 2}}});
    m.add({5});
    m.spheres({{{1, 1, 1}, 0.5f}});
    m.triangles({{V{0, 0, 0}, V{1, 0, 0}, V{0, 1, 0}}, {V{0, 0, 1}, V{1, 0, 1}, V{0, 1, 1}}});
    const std::uint32_t model = m.write(rdram, model_area);
    ASSERT_EQ(build(model, 10, 1, 3), 1u);
    const std::uint32_t table = quarn::load_u32(rdram, octree(model) + 8);
    std::vector<std::uint32_t> bases;
    for (std::uint32_t v = 0; v < 4; ++v) bases.push_back(quarn::load_u16(rdram, table + 2 * v));
    // Slot 0 has two boxes, slot 1 has no collision items, slot 2 has one sphere and slot 3 has
    // two triangles. The bases are therefore 0, then 0 for the skipped slot (not the running total
    // of 2), then 2 and 3, and the total is 5.
    EXPECT_EQ(bases, (std::vector<std::uint32_t>{0, 0, 2, 3}));
    EXPECT_EQ(quarn::load_u32(rdram, octree(model) + 4), 5u);
}

TEST_F(Octree, StampArrayHoldsTheLargestModelsItems) {
    const std::uint32_t small = whole_boxes(11).write(rdram, model_area);
    const std::uint32_t large = whole_boxes(30).write(rdram, model_area + 0x10000);
    const std::uint32_t medium = whole_boxes(20).write(rdram, model_area + 0x20000);
    // The largest model is built second, so a word that merely kept the latest total would end at
    // 20 instead of 30.
    for (std::uint32_t model : {small, large, medium}) ASSERT_EQ(build(model, 10, 5, 2), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, largest_total_word), 30u);
    // The fake forwards to the real body, so the allocation still takes place while its size
    // argument is recorded.
    harness::FakeFunction spy(0x8008AD94u, [](std::uint8_t* r, CpuContext* c) { func_8008AD94_body(r, c); });
    allocate_stamps();
    ASSERT_EQ(spy.call_count(), 1u);
    // 30 items at 4 bytes per stamp.
    EXPECT_EQ(static_cast<std::uint32_t>(spy.calls()[0].a0), 120u);
    EXPECT_NE(quarn::load_u32(rdram, stamp_array_word), 0u);
    // The reset forgets them for the next level; no stamps are allocated then.
    call(func_8006D530);
    EXPECT_EQ(quarn::load_u32(rdram, largest_total_word), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, stamp_array_word), 0u);
    allocate_stamps();
    EXPECT_EQ(spy.call_count(), 1u);
}

// A number below 0x80 takes one byte. A larger one takes two: the high byte with its top bit set,
// then the low byte. So 300 = 0x12C becomes 0x81, 0x2C, and 0x7FFF, the largest that fits in the
// remaining 15 bits, becomes 0xFF, 0xFF.
TEST_F(Octree, PairsTakeOneOrTwoBytesPerNumber) {
    struct Case {
        std::uint32_t slot, item;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {3, 4, {0x03, 0x04}},
        {200, 5, {0x80, 0xC8, 0x05}},
        {0x7F, 0x80, {0x7F, 0x80, 0x80}},
        {5, 300, {0x05, 0x81, 0x2C}},
        {0x7FFF, 0x100, {0xFF, 0xFF, 0x81, 0x00}},
    };
    const std::uint32_t scratch = put({}), size_word = put({}), write = 0x80610000u;
    quarn::store_u32(rdram, scratch_list_word, scratch);
    for (const Case& c : cases) {
        // The list's count is set anew for each case, so each call must raise it from 7 to 8.
        quarn::store_u16(rdram, scratch, 7);
        quarn::store_u32(rdram, size_word, 1);
        const auto r = call(func_8006D744, {.a0 = write, .a1 = c.slot, .a2 = c.item, .a3 = size_word});
        // The returned address is just past the written bytes, where the next pair would go.
        EXPECT_EQ(r.v0_u32(), write + c.bytes.size()) << c.slot;
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            EXPECT_EQ(quarn::load_u8(rdram, write + static_cast<std::uint32_t>(i)), c.bytes[i]) << c.slot << " " << i;
        }
        // Only bytes beyond the usual two per pair are added to the size word: the pair 0x7FFF,
        // 0x100 takes four bytes and moves it from 1 to 3.
        EXPECT_EQ(quarn::load_u32(rdram, size_word), 1 + (c.bytes.size() - 2)) << c.slot;
        EXPECT_EQ(quarn::load_u16(rdram, scratch), 8u) << c.slot;
    }
}

TEST_F(Octree, SplitPointIsTheCentroidOfTwoOrMorePointsInTheBox) {
    struct Case {
        const char* what;
        std::vector<V> points;
        V split;
    } cases[] = {
        {"two inside, one outside", {{0, 0, 0}, {4, 2, 0}, {20, 0, 0}}, {2, 1, 0}},
        {"one inside: the centre", {{1, 1, 1}, {20, 0, 0}}, {5, 5, 5}},
        {"none: the centre", {}, {5, 5, 5}},
        {"bounds included", {{0, 0, 0}, {10, 10, 10}, {10, 0, 10}}, {20.0f / 3, 10.0f / 3, 20.0f / 3}},
    };
    // In the first case the point at x = 20 is ignored, giving (0 + 4) / 2 = 2 and (0 + 2) / 2 =
    // 1. A single inside point is not enough, so the box centre is used instead.
    for (const Case& c : cases) {
        ModelSpec m;
        for (V p : c.points) m.point(p);
        const std::uint32_t model = m.write(rdram, model_area);
        const std::uint32_t min = put({0, 0, 0}), max = put({10, 10, 10}), out = put({});
        call(func_8006DB08, {.a0 = model, .a1 = min, .a2 = max, .a3 = out});
        const V got = vec(out);
        EXPECT_NEAR(got.x, c.split.x, 1e-5) << c.what;
        EXPECT_NEAR(got.y, c.split.y, 1e-5) << c.what;
        EXPECT_NEAR(got.z, c.split.z, 1e-5) << c.what;
    }
}

// Bit 4 of the octant selects the upper half in x, bit 2 in y and bit 1 in z. Octant 5 = 4 + 1 is
// thus upper in x and z: x from 1 to 10, y from 0 to 2, z from 3 to 30.
TEST_F(Octree, OctantBoxesTakeTheUpperHalfPerBit) {
    const std::uint32_t min = put({0, 0, 0}), max = put({10, 20, 30}), split = put({1, 2, 3});
    struct Case {
        std::uint32_t octant;
        V lo, hi;
    } cases[] = {
        {0, {0, 0, 0}, {1, 2, 3}},  {7, {1, 2, 3}, {10, 20, 30}}, {4, {1, 0, 0}, {10, 2, 3}},
        {2, {0, 2, 0}, {1, 20, 3}}, {1, {0, 0, 3}, {1, 2, 30}},   {5, {1, 0, 3}, {10, 2, 30}},
    };
    for (const Case& c : cases) {
        const std::uint32_t lo = put({}), hi = put({});
        call(func_8006DC64, {.a0 = lo, .a1 = hi, .a2 = min, .a3 = max, .stack = {split, c.octant}});
        EXPECT_EQ(vec(lo), c.lo) << c.octant;
        EXPECT_EQ(vec(hi), c.hi) << c.octant;
    }
    // Octant 8 is out of range and writes nothing, so the -1 markers must survive in both corners.
    const std::uint32_t lo = put({-1, -1, -1}), hi = put({-1, -1, -1});
    call(func_8006DC64, {.a0 = lo, .a1 = hi, .a2 = min, .a3 = max, .stack = {split, 8}});
    EXPECT_EQ(vec(lo), (V{-1, -1, -1}));
    EXPECT_EQ(vec(hi), (V{-1, -1, -1}));
}

TEST_F(Octree, BoundsCoverThePointsAndTheSpheres) {
    ModelSpec m;
    m.point({1, -2, 3});
    m.point({-4, 5, 0});
    m.spheres({{{0, 0, 0}, 6.0f}, {{0, 9, 0}, 0.5f}});
    m.boxes({{{2, 2, 2}, {3, 3, 3}}});
    const std::uint32_t model = m.write(rdram, model_area);
    const std::uint32_t lo = put({}), hi = put({});
    call(func_8006EB50, {.a0 = lo, .a1 = hi, .a2 = model});
    // The first sphere sets -6 and 6 on the axes, and the second raises y to 9 + 0.5 = 9.5. Points
    // and the box lie inside that range and do not show in the result.
    EXPECT_EQ(vec(lo), (V{-6, -6, -6}));
    EXPECT_EQ(vec(hi), (V{6, 9.5f, 6}));

    // The sphere box alone, and the point box of no points.
    const std::uint32_t c = put({1, 2, 3});
    call(func_8006EA14, {.a0 = lo, .a1 = hi, .a2 = c, .a3 = bits(0.5f)});
    EXPECT_EQ(vec(lo), (V{0.5f, 1.5f, 2.5f}));
    EXPECT_EQ(vec(hi), (V{1.5f, 2.5f, 3.5f}));
    const std::uint32_t points = put({7, 8, 9});
    // With a count of 0 both corners still take the first point, so the address must be readable
    // even then.
    call(func_8006E914, {.a0 = lo, .a1 = hi, .a2 = 0, .a3 = points});
    EXPECT_EQ(vec(lo), (V{7, 8, 9}));
    EXPECT_EQ(vec(hi), (V{7, 8, 9}));
}

TEST_F(Octree, SpheresThatTouchANodeAreNotListedButBoxesAre) {
    ModelSpec m;
    m.spheres({{{-1, 0.5f, 0.5f}, 1.0f}, {{-0.9f, 0.5f, 0.5f}, 1.0f}});
    m.boxes({{{-2, 0, 0}, {0, 1, 1}}, {{-2, 0, 0}, {-0.1f, 1, 1}}});
    const std::uint32_t model = m.write(rdram, model_area);
    const std::uint32_t size_word = put({});
    quarn::store_u32(rdram, scratch_list_word, 0x80610000u);
    const std::uint32_t min = put({0, 0, 0}), max = put({1, 1, 1});
    const auto r = call(func_8006D7D8, {.a0 = model, .a2 = min, .a3 = max, .stack = {size_word}});
    // Sphere 0 ends exactly at x = 0 and is left out, while sphere 1 reaches 0.1 and is listed.
    // Box 0 also ends at x = 0 but is listed, and box 1 stops at -0.1, short of the node.
    ASSERT_EQ(r.v0_u32(), 2u);
    const std::uint32_t list = 0x80610000u;
    std::vector<std::uint32_t> bytes;
    for (std::uint32_t i = 0; i < 4; ++i) bytes.push_back(quarn::load_u8(rdram, list + 2 + i));
    EXPECT_EQ(bytes, (std::vector<std::uint32_t>{0, 1, 1, 0})); // (0, 1), (1, 0)
    EXPECT_EQ(quarn::load_u32(rdram, size_word), 1u);
}

// ---- walks ----

class Walks : public Octree {
protected:
    // A hand-made tree of `levels` levels under one root, every inner node with eight children;
    // leaf i (in walk order) gets the box `leaf_box(i)` and an item list unless `empty(i)`.
    std::uint32_t tree(int levels, std::function<std::pair<V, V>(int)> leaf_box, std::function<bool(int)> empty) {
        // Leaf numbers restart for each tree, but next_ does not, so a test can hold several trees
        // at once without overlap.
        leaf_index_ = 0;
        const std::uint32_t record = allocate(36);
        quarn::store_u32(rdram, record, node(levels, leaf_box, empty));
        return record;
    }
    // Hands out addresses in rising order, rounded up to 16 bytes (36 becomes 48), and takes
    // nothing back.
    std::uint32_t allocate(std::uint32_t size) {
        const std::uint32_t a = next_;
        next_ += (size + 15) & ~15u;
        return a;
    }
    // Builds a subtree depth first, and the child order fixes the leaf numbers. Two levels give 8
    // leaves and four levels give 8 · 8 · 8 = 512.
    std::uint32_t node(int levels, const std::function<std::pair<V, V>(int)>& leaf_box,
                       const std::function<bool(int)>& empty) {
        const std::uint32_t n = allocate(32);
        // Clearing the node first makes a zero children word the default, and a zero items word
        // for leaves that are to be empty.
        quarn::fill_rdram(rdram, n, 0, 32);
        if (levels == 1) {
            const auto [lo, hi] = leaf_box(leaf_index_);
            geometry_put(n, lo);
            geometry_put(n + 12, hi);
            // The address stands in for an item list and encodes the leaf's number, 4 apart, so
            // that leaf_of can turn it back.
            if (!empty(leaf_index_)) quarn::store_u32(rdram, n + node_items, 0x80700000u + 4 * leaf_index_);
            // Empty leaves are counted too, which keeps a leaf's number equal to its position in
            // the tree.
            ++leaf_index_;
            return n;
        }
        // Wide enough to hold the leaf boxes used in these tests, so a query is not turned away
        // before it reaches the leaves. Boxes beyond 1000 would need a larger range.
        geometry_put(n, {-1000, -1000, -1000});
        geometry_put(n + 12, {1000, 1000, 1000});
        const std::uint32_t children = allocate(32);
        quarn::store_u32(rdram, n + node_children, children);
        for (std::uint32_t k = 0; k < 8; ++k)
            quarn::store_u32(rdram, children + 4 * k, node(levels - 1, leaf_box, empty));
        return n;
    }
    void geometry_put(std::uint32_t a, V v) {
        quarn::store_f32(rdram, a, v.x);
        quarn::store_f32(rdram, a + 4, v.y);
        quarn::store_f32(rdram, a + 8, v.z);
    }
    // Index of a listed leaf by its item-list address.
    int leaf_of(std::uint32_t node) const {
        return static_cast<int>((quarn::load_u32(rdram, node + node_items) - 0x80700000u) / 4);
    }

    std::vector<int> box_walk(std::uint32_t octree, V lo, V hi) {
        const std::uint32_t min = put(lo), max = put(hi);
        call(func_8006E544, {.a0 = octree, .a1 = min, .a2 = max, .a3 = leaves, .stack = {count}});
        return listed(false);
    }
    std::vector<int> segment_walk(std::uint32_t octree, V s, V d) {
        const std::uint32_t sa = put(s), da = put(d);
        call(func_8006E800, {.a0 = octree, .a1 = sa, .a2 = da, .a3 = leaves, .stack = {parameters, count}});
        return listed(true);
    }
    // Parameters are appended to params, not replaced, so a test that runs a second segment walk
    // and looks at them has to clear params first.
    std::vector<int> listed(bool with_parameters) {
        std::vector<int> out;
        for (std::uint32_t i = 0; i < quarn::load_u32(rdram, count); ++i) {
            out.push_back(leaf_of(quarn::load_u32(rdram, leaves + 4 * i)));
            if (with_parameters) params.push_back(quarn::load_f32(rdram, parameters + 4 * i));
        }
        return out;
    }

    // The arrays lie 0x1000 bytes apart, ample for the hundred 4-byte entries that a walk keeps.
    static constexpr std::uint32_t leaves = 0x80680000u, parameters = 0x80681000u, count = 0x80682000u;
    std::vector<float> params;

private:
    std::uint32_t next_ = 0x80640000u;
    int leaf_index_ = 0;
};

std::pair<V, V> unit_box(int) { return {{0, 0, 0}, {1, 1, 1}}; }
bool never(int) { return false; }

TEST_F(Walks, BoxWalkOfNoOctreeListsNothing) {
    // Both words start with wrong values, so the zeros found afterwards must have been written by
    // the walk, even though it had no tree.
    quarn::store_u32(rdram, count, 55);
    quarn::store_u32(rdram, depth_word, 9);
    EXPECT_TRUE(box_walk(0, {0, 0, 0}, {1, 1, 1}).empty());
    EXPECT_EQ(quarn::load_u32(rdram, count), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, depth_word), 0u);
}

TEST_F(Walks, BoxWalkListsTouchedLeavesButNeverEmptyOnes) {
    // Leaf i spans x from i to i + 1; leaves 2 and 3 have no items.
    const std::uint32_t o = tree(
        2,
        [](int i) {
            return std::pair<V, V>{{float(i), 0, 0}, {float(i) + 1, 1, 1}};
        },
        [](int i) { return i == 2 || i == 3; });
    // The query box overlaps leaves 1 to 4 and only touches leaf 5's box (at x = 5).
    EXPECT_EQ(box_walk(o, {1.5f, 0.5f, 0.5f}, {5, 0.6f, 0.6f}), (std::vector<int>{1, 4, 5}));
    // The query is a flat box at x = 6, which touches the high face of leaf 5 and the low face of
    // leaf 6.
    EXPECT_EQ(box_walk(o, {6, 0, 0}, {6, 1, 1}), (std::vector<int>{5, 6}));
    EXPECT_EQ(quarn::load_u32(rdram, listed_depth_word), 2u);
    EXPECT_EQ(quarn::load_u32(rdram, depth_word), 0u);
}

TEST_F(Walks, FullBoxWalkKeepsTheFirstHundred) {
    // The list takes leaves in walk order until it has a hundred; the other 412 overlap the query
    // just as well but are dropped.
    const std::uint32_t o = tree(4, unit_box, never); // 512 leaves
    std::vector<int> want(100);
    for (int i = 0; i < 100; ++i) want[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(box_walk(o, {0, 0, 0}, {1, 1, 1}), want);
}

TEST_F(Walks, SegmentWalkSortsLeavesByEntryParameter) {
    // Leaf i lies at x from 7 − i: the walk meets the farthest first.
    const std::uint32_t o = tree(
        2,
        [](int i) {
            return std::pair<V, V>{{7.0f - i, 0, 0}, {8.0f - i, 1, 1}};
        },
        [](int i) { return i == 4; });
    // Leaf i is entered at t = (7 - i + 1) / 10, so leaf 7 comes first at 0.1 and leaf 0 last at
    // 0.8. Leaf 4 has no items and is missing.
    EXPECT_EQ(segment_walk(o, {-1, 0.5f, 0.5f}, {10, 0, 0}), (std::vector<int>{7, 6, 5, 3, 2, 1, 0}));
    for (std::size_t i = 1; i < params.size(); ++i) EXPECT_LT(params[i - 1], params[i]);
    // A start inside leaf 5's box (x 2 to 3): that leaf first, with parameter 0.
    params.clear();
    const std::vector<int> from_inside = segment_walk(o, {2.5f, 0.5f, 0.5f}, {4, 0, 0});
    // Stops the test here if nothing was listed, because the next lines index element 0.
    ASSERT_FALSE(from_inside.empty());
    EXPECT_EQ(from_inside[0], 5);
    EXPECT_EQ(params[0], 0.0f);
}

TEST_F(Walks, EqualEntryParametersKeepWalkOrderAndAFullListKeepsTheNearest) {
    // All 512 leaves share one box: the same parameter, the first hundred met stay.
    std::vector<int> first(100);
    for (int i = 0; i < 100; ++i) first[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(segment_walk(tree(4, unit_box, never), {-1, 0.5f, 0.5f}, {3, 0, 0}), first);
    // Leaf i at x from 511 − i: every leaf met is nearer than all before it; the hundred nearest
    // stay, in order.
    params.clear();
    const std::uint32_t o = tree(
        4,
        [](int i) {
            return std::pair<V, V>{{511.0f - i, 0, 0}, {512.0f - i, 1, 1}};
        },
        never);
    std::vector<int> nearest(100);
    for (int i = 0; i < 100; ++i) nearest[static_cast<std::size_t>(i)] = 511 - i;
    // Leaf i is entered at (512 - i) / 600. Each new leaf goes to the front and, once the list is
    // full, pushes the last one out, which leaves 511 down to 412.
    EXPECT_EQ(segment_walk(o, {-1, 0.5f, 0.5f}, {600, 0, 0}), nearest);
    EXPECT_EQ(quarn::load_u32(rdram, count), 100u);
}

TEST_F(Walks, SortedInsertionAtTheEdges) {
    auto insert = [&](std::uint32_t node, float t) {
        // The parameter travels as float bits in an integer argument. The node is only stored, so
        // plain small numbers will do in place of addresses.
        call(func_8006E580, {.a0 = node, .a1 = bits(t), .a2 = leaves, .a3 = parameters, .stack = {count}});
    };
    quarn::store_u32(rdram, count, 0);
    insert(1, 0.5f);
    insert(2, 0.25f);
    insert(3, 0.5f); // behind the older equal entry
    insert(4, 0.75f);
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < 4; ++i) order.push_back(quarn::load_u32(rdram, leaves + 4 * i));
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 1, 3, 4}));
    // A full list whose last parameter is not above t stays as it was.
    quarn::store_u32(rdram, count, 100);
    // A full list is imitated by setting just the count and the last entry. Since 0.95 is not
    // below the last parameter, 0.9, the insertion changes nothing.
    quarn::store_f32(rdram, parameters + 4 * 99, 0.9f);
    quarn::store_u32(rdram, leaves + 4 * 99, 99);
    insert(5, 0.95f);
    EXPECT_EQ(quarn::load_u32(rdram, count), 100u);
    EXPECT_EQ(quarn::load_u32(rdram, leaves + 4 * 99), 99u);
}

TEST_F(Walks, StrictOverlapRefusesTouchingBoxes) {
    const std::uint32_t lo1 = put({0, 0, 0}), hi1 = put({1, 1, 1}), lo2 = put({1, 1, 1}), hi2 = put({2, 2, 2});
    const std::uint32_t lo3 = put({0.5f, 0.5f, 0.5f});
    // This function takes the high corner before the low one for both boxes, unlike the inclusive
    // test on the next line. The boxes share only the corner (1, 1, 1), which the strict test
    // refuses and the inclusive one accepts.
    EXPECT_EQ(call(func_8006EC60, {.a0 = hi1, .a1 = lo1, .a2 = hi2, .a3 = lo2}).v0, 0u);
    EXPECT_EQ(call(func_80067B98, {.a0 = lo1, .a1 = hi1, .a2 = lo2, .a3 = hi2}).v0, 1u);
    // With its low corner moved to 0.5 the second box overlaps the first from 0.5 to 1 on each
    // axis, so the strict test accepts it.
    EXPECT_EQ(call(func_8006EC60, {.a0 = hi1, .a1 = lo1, .a2 = hi2, .a3 = lo3}).v0, 1u);
}

} // namespace
