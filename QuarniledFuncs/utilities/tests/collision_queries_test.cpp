/*
 * Checks segment, point and model-contact queries against small collision models built for each
 * case. A test fills a ModelSpec, writes it to game memory, runs a game function through its
 * fixture and compares v0 and the records left in memory. SegmentQuery covers the query that lists
 * hits, ModelTests the tests that answer yes or no. A freshly written model has no octree, so
 * several tests query it once that way and again after build() and allocate_stamps(), in that
 * order, and expect the same answer.
 */
#include "collision_test.h"

#include <random>

namespace {

using namespace collision_test;
using geometry_test::bits;

// Addresses of the two triangle tests that the spies below replace. A spy then calls the _body
// function of the same address, so the query still gets a real answer.
constexpr std::uint32_t segment_triangle = 0x800699B8u;
constexpr std::uint32_t segment_front = 0x80069D80u;

// One hit record as read back from game memory. The defaulted comparison is exact, so expected
// points and distances must be values that float holds without rounding.
struct Hit {
    V point;
    float distance;
    std::uint32_t element, item;
    bool operator==(const Hit&) const = default;
};
// GoogleTest prints a failed comparison of hits through this operator; without it the message
// would show raw bytes.
[[maybe_unused]] std::ostream& operator<<(std::ostream& os, const Hit& h) {
    return os << "{" << h.point.x << "," << h.point.y << "," << h.point.z << " d " << h.distance << " e " << h.element
              << " i " << h.item << "}";
}

// Runs the segment query and turns its hit list into C++ values. The hit count and the records lie
// above the scratch area that put() fills, so inputs and results stay apart.
class SegmentQuery : public CollisionTest {
protected:
    static constexpr std::uint32_t count = 0x80690000u, list = 0x80690100u;

    // The query's result and hit list.
    std::pair<std::uint32_t, std::vector<Hit>> query(std::uint32_t model, V s, V e, std::uint32_t capacity) {
        const std::uint32_t sa = put(s), ea = put(e), da = put({e.x - s.x, e.y - s.y, e.z - s.z});
        // The third argument is the full vector from start to end, not a unit vector. The capacity
        // and the two output addresses go on the stack.
        const auto r =
            call(func_8006BA3C, {.a0 = sa, .a1 = ea, .a2 = da, .a3 = model, .stack = {capacity, count, list}});
        std::vector<Hit> hits;
        // Records are 32 bytes apart, and the first 24 bytes are read: point, distance, element,
        // item. The count is not cleared here before the call, so the tests that query repeatedly
        // rely on the query to reset it.
        for (std::uint32_t i = 0; i < quarn::load_u32(rdram, count); ++i) {
            const std::uint32_t h = list + 32 * i;
            hits.push_back({{quarn::load_f32(rdram, h), quarn::load_f32(rdram, h + 4), quarn::load_f32(rdram, h + 8)},
                            quarn::load_f32(rdram, h + 12),
                            quarn::load_u32(rdram, h + 16),
                            quarn::load_u32(rdram, h + 20)});
        }
        return {r.v0_u32(), hits};
    }
    // Keeps just the item indices, which is enough to identify hits when the model has a single
    // element.
    std::vector<std::uint32_t> items(const std::vector<Hit>& hits) {
        std::vector<std::uint32_t> out;
        for (const Hit& h : hits) out.push_back(h.item);
        return out;
    }
};

// Spheres of radius 0.5 along the x axis, in the order given.
ModelSpec spheres_along_x(std::vector<float> xs) {
    // All spheres go into one slot, so the position of an x in the argument is the item index a
    // hit reports.
    ModelSpec m;
    std::vector<std::pair<V, float>> list;
    for (float x : xs) list.push_back({{x, 0, 0}, 0.5f});
    m.spheres(list);
    return m;
}

// The list must stay sorted while nearer hits push out farther ones. With capacity 3, the spheres
// at 6, 2 and 10 fill it; the one at 4 then goes between 2 and 6 and drops 10, and the one at 8
// finds no place. That leaves items 1, 3, 0. Capacity 8 shows that five hits do not fill unused
// places.
TEST_F(SegmentQuery, HitListsKeepTheNearestInOrder) {
    const std::uint32_t model = spheres_along_x({6, 2, 10, 4, 8}).write(rdram, model_area);
    struct Case {
        std::uint32_t capacity;
        std::vector<std::uint32_t> items;
    } cases[] = {{1, {1}}, {3, {1, 3, 0}}, {5, {1, 3, 0, 4, 2}}, {8, {1, 3, 0, 4, 2}}};
    for (const Case& c : cases) {
        // The nearest sphere is centred at 2 with radius 0.5, so the segment enters it at x = 1.5.
        // As a parameter of this 12 long segment that would be 0.125.
        const auto [v0, hits] = query(model, {0, 0, 0}, {12, 0, 0}, c.capacity);
        EXPECT_EQ(v0, 1u);
        EXPECT_EQ(items(hits), c.items) << c.capacity;
        // Distances from the start, not segment parameters.
        EXPECT_EQ(hits[0].distance, 1.5f);
        EXPECT_EQ(hits[0].point, (V{1.5f, 0, 0}));
    }
}

TEST_F(SegmentQuery, EqualDistancesKeepTheOrderOfDiscovery) {
    ModelSpec m;
    // One call per box puts the boxes in three slots, so the hits differ in element and share item
    // 0. All three are entered at x = 2, and a hit that ties must go behind those already listed.
    for (int i = 0; i < 3; ++i) m.boxes({{{2, -1, -1}, {4, 1, 1}}});
    const std::uint32_t model = m.write(rdram, model_area);
    const auto [v0, hits] = query(model, {0, 0, 0}, {10, 0, 0}, 3);
    ASSERT_EQ(hits.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(hits[i], (Hit{{2, 0, 0}, 2.0f, i, 0}));
    }
}

// Starting inside a volume or coming from behind a triangle must give an empty list and a v0 of 0.
// The last query reverses the segment through the same triangle, which shows that the miss came
// from the direction and not from the placement.
TEST_F(SegmentQuery, SegmentsThatGiveNoHits) {
    struct Case {
        const char* what;
        std::function<void(ModelSpec&)> make;
        V s, e;
    } cases[] = {
        {"start inside a box",
         [](ModelSpec& m) {
             m.boxes({{{-1, -1, -1}, {1, 1, 1}}});
         },
         {0, 0, 0},
         {5, 0, 0}},
        {"start inside a sphere",
         [](ModelSpec& m) {
             m.spheres({{{0, 0, 0}, 1.0f}});
         },
         {0, 0, 0},
         {5, 0, 0}},
        // Counter-clockwise seen from +z: the front faces +z.
        {"from behind a triangle",
         [](ModelSpec& m) {
             m.triangles({{V{-1, -1, 0}, V{2, -1, 0}, V{-1, 2, 0}}});
         },
         {0, 0, -1},
         {0, 0, 1}},
        {"elements of types 5, 6 and 9",
         [](ModelSpec& m) {
             // write() gives types 5 and 6 an item count of 3 with no items behind it, so a query
             // that read them as primitives would work on meaningless data. Type 9 gets an empty
             // cone list.
             for (std::uint32_t type : {5u, 6u, 9u}) m.add({type});
         },
         {0, 0, -1},
         {0, 0, 1}},
    };
    for (const Case& c : cases) {
        ModelSpec m;
        c.make(m);
        const auto [v0, hits] = query(m.write(rdram, model_area), c.s, c.e, 3);
        EXPECT_EQ(v0, 0u) << c.what;
        EXPECT_TRUE(hits.empty()) << c.what;
    }
    // The same triangle from its front is hit.
    ModelSpec m;
    m.triangles({{V{-1, -1, 0}, V{2, -1, 0}, V{-1, 2, 0}}});
    const auto [v0, hits] = query(m.write(rdram, model_area), {0, 0, 1}, {0, 0, -1}, 3);
    EXPECT_EQ(v0, 1u);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].point, (V{0, 0, 0}));
}

// A nonzero mask lets a triangle element through when its surface flags share a bit with it: 0x10
// and 0x30 share 0x10, while 0x10 and 0x20 share nothing. An element with no material or no
// surface record then fails, but mask 0 accepts it.
TEST_F(SegmentQuery, SurfaceMaskChoosesTheTriangleElements) {
    struct Case {
        const char* what;
        std::uint32_t mask;
        int material; // -1: none, -2: without surface record, else the flags
        bool hit;
    } cases[] = {
        {"mask 0: every element", 0, -1, true},
        {"no material", 0x10, -1, false},
        {"material without surface record", 0x10, -2, false},
        {"flags share a bit", 0x10, 0x30, true},
        {"flags share none", 0x10, 0x20, false},
    };
    for (const Case& c : cases) {
        quarn::store_u32(rdram, surface_mask, c.mask);
        // The local variable hides the fixture's method of the same name, hence the this-> in the
        // last branch.
        const std::uint32_t material = c.material == -1   ? 0
                                       : c.material == -2 ? material_without_surface()
                                                          : this->material(static_cast<std::uint32_t>(c.material));
        ModelSpec m;
        m.triangles({{V{-1, -1, 0}, V{2, -1, 0}, V{-1, 2, 0}}}, material);
        const std::uint32_t model = m.write(rdram, model_area);
        EXPECT_EQ(query(model, {0, 0, 1}, {0, 0, -1}, 3).first, c.hit ? 1u : 0u) << c.what;
        // With an octree the mask is asked for each listed triangle, with the same answers.
        ASSERT_EQ(build(model, 10, 1, 2), 1u);
        allocate_stamps();
        EXPECT_EQ(query(model, {0, 0, 1}, {0, 0, -1}, 3).first, c.hit ? 1u : 0u) << c.what << " (octree)";
        // The constructor makes the same call at set-up. Here it ends the octree round before the
        // next case writes a new model over this one.
        call(func_8006D530);
    }
}

// A leaf lists a triangle that reaches into it, so one triangle can stand in several leaves. The
// stamps must keep a query from testing it again in the second leaf, yet let the next query test
// it afresh.
TEST_F(SegmentQuery, ATriangleInSeveralLeavesIsTestedOncePerQuery) {
    ModelSpec m;
    // A big triangle facing +z across the whole model, and eleven small boxes that force a split.
    m.triangles({{V{0, 0, 5}, V{10, 0, 5}, V{0, 10, 5}}});
    std::vector<std::pair<V, V>> boxes;
    // Eleven boxes and the triangle make 12 items, more than the leaf limit of 10 passed to
    // build().
    for (int i = 0; i < 11; ++i) boxes.push_back({{float(i) * 0.1f, 9, 9}, {float(i) * 0.1f + 0.05f, 9.5f, 9.5f}});
    m.boxes(boxes);
    // This point belongs to no element; it raises the largest z among the model's points from 9.5
    // to 10.
    m.point({10, 10, 10});
    const std::uint32_t model = m.write(rdram, model_area);
    ASSERT_EQ(build(model, 10, 1, 2), 1u);
    allocate_stamps();

    std::vector<std::uint32_t> triangle_tests;
    // The spy notes a2 and passes the call on to the real test, so the hits are unchanged while
    // the calls are counted.
    harness::FakeFunction spy(segment_triangle, [&](std::uint8_t* r, CpuContext* c) {
        triangle_tests.push_back(quarn::gpr_u32(c, reg::a2));
        func_800699B8_body(r, c);
    });
    // Crosses the x split through two leaves that both list the triangle, and its front.
    for (int round = 0; round < 2; ++round) {
        triangle_tests.clear();
        // The segment reaches z = 5 halfway, at (4.75, 0.5, 5), which is inside the triangle. It
        // moves towards -z, against the normal, so it meets the front.
        const auto [v0, hits] = query(model, {0.5f, 0.5f, 5.5f}, {9, 0.5f, 4.5f}, 3);
        EXPECT_EQ(triangle_tests.size(), 1u) << round;
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].element, 0u);
        EXPECT_EQ(hits[0].item, 0u);
    }
    // The stamp starts at 0 in the constructor and stands at 2 after two queries. Were it not
    // moved on, the mark left by round 0 would make round 1 skip the triangle.
    EXPECT_EQ(quarn::load_u32(rdram, stamp_word), 2u);
}

// Compares two ways to the same answer on 380 random items: 300 triangles, 40 spheres and 40
// boxes. The fixed seed repeats the same model from run to run, so a failing index i can be
// examined again.
TEST_F(SegmentQuery, OctreeAndBruteForceListTheSameHits) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 20.0f), small(-1.0f, 1.0f);
    ModelSpec m;
    std::vector<std::array<V, 3>> triangles;
    for (int i = 0; i < 300; ++i) {
        const V a{u(rng), u(rng), u(rng)};
        triangles.push_back({a, V{a.x + 2 * small(rng), a.y + 2 * small(rng), a.z + 2 * small(rng)},
                             V{a.x + 2 * small(rng), a.y + 2 * small(rng), a.z + 2 * small(rng)}});
    }
    m.triangles(triangles);
    std::vector<std::pair<V, float>> spheres;
    // The radius lies between 0.3 and 1.3, because small() gives -1 to 1.
    for (int i = 0; i < 40; ++i) spheres.push_back({{u(rng), u(rng), u(rng)}, 0.3f + (small(rng) + 1) * 0.5f});
    m.spheres(spheres);
    std::vector<std::pair<V, V>> boxes;
    for (int i = 0; i < 40; ++i) {
        const V a{u(rng), u(rng), u(rng)};
        boxes.push_back({a, {a.x + 1, a.y + 0.5f, a.z + 1.5f}});
    }
    m.boxes(boxes);
    const std::uint32_t model = m.write(rdram, model_area);
    ASSERT_EQ(build(model, 10, 5, 3), 1u);
    allocate_stamps();
    const std::uint32_t tree = octree(model);

    int with_hits = 0;
    for (int i = 0; i < 60; ++i) {
        const V s{u(rng), u(rng), u(rng)}, e{u(rng), u(rng), u(rng)};
        const auto [v0, by_octree] = query(model, s, e, 3);
        // A zero octree word makes the query go through all elements directly. The saved address
        // must go back afterwards, or the remaining rounds would compare brute force with itself.
        quarn::store_u32(rdram, model + octree_word, 0);
        const auto [v0_brute, brute] = query(model, s, e, 3);
        quarn::store_u32(rdram, model + octree_word, tree);
        EXPECT_EQ(v0, v0_brute) << i;
        // The order of discovery differs; the nearest hits are the same.
        ASSERT_EQ(by_octree.size(), brute.size()) << i;
        // Element and item are not compared, since hits at equal distance may be listed in a
        // different order.
        for (std::size_t k = 0; k < brute.size(); ++k) EXPECT_EQ(by_octree[k].distance, brute[k].distance) << i;
        with_hits += by_octree.empty() ? 0 : 1;
    }
    // Two empty lists agree trivially, so more than 20 of the 60 segments must hit something for
    // the comparison to mean much.
    EXPECT_GT(with_hits, 20);
}

// An 8-bit pair count would wrap at 256 and never reach the last pairs of a large leaf.
TEST_F(SegmentQuery, LeavesOfMoreThan255PairsAreReadToTheEnd) {
    // The segment misses the 299 equal boxes at 50; the one box in its way comes last, as item
    // 299. A count cut to 8 bits would be 44 for these 300 pairs, and the query would stop long
    // before it.
    ModelSpec m;
    std::vector<std::pair<V, V>> boxes(299, {{50, 50, 50}, {51, 51, 51}});
    boxes.push_back({{0, 0, 0}, {1, 1, 1}});
    m.boxes(boxes);
    const std::uint32_t model = m.write(rdram, model_area);
    ASSERT_EQ(build(model, 10, 5, 1), 1u);
    allocate_stamps();
    // Follows the octree to its first node, then to that node's item list, whose first halfword is
    // the pair count. Depth 1 keeps all pairs in this one leaf; without that the test would not
    // cover a large count.
    ASSERT_EQ(quarn::load_u16(rdram, quarn::load_u32(rdram, quarn::load_u32(rdram, octree(model)) + node_items)), 300u);
    const auto [v0, hits] = query(model, {-1, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, 3);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].item, 299u);
    EXPECT_EQ(hits[0].point, (V{0, 0.5f, 0.5f}));
}

// The two calls differ just in bit 0 of the flags, 0x101 against 0x100, so that bit alone decides
// whether the hit is stored. The distance is measured from ref to p: (3, 4, 0) gives 5.
TEST_F(SegmentQuery, InsertionWithTheSkipFlagDoesNothing) {
    const std::uint32_t ref = put({0, 0, 0}), p = put({3, 4, 0});
    quarn::store_u32(rdram, count, 0);
    call(func_8006B8C0, {.a0 = 3, .a1 = count, .a2 = list, .a3 = ref, .stack = {0x101, p, 7, 8}});
    EXPECT_EQ(quarn::load_u32(rdram, count), 0u);
    call(func_8006B8C0, {.a0 = 3, .a1 = count, .a2 = list, .a3 = ref, .stack = {0x100, p, 7, 8}});
    ASSERT_EQ(quarn::load_u32(rdram, count), 1u);
    EXPECT_EQ(quarn::load_f32(rdram, list + 12), 5.0f);
    EXPECT_EQ(quarn::load_u32(rdram, list + 16), 7u);
    EXPECT_EQ(quarn::load_u32(rdram, list + 20), 8u);
}

// ---- yes-or-no tests ----

class ModelTests : public CollisionTest {
protected:
    ModelTests() {
        // The twelve edges of a box: corners that differ in one bit.
        std::uint32_t e = 0;
        // Corner bits are 4 for x, 2 for y and 1 for z. Bit 4 gives the pairs 0-4, 1-5, 2-6 and
        // 3-7, and the other bits give four each. The numbering must match the corner order
        // checked in BoxCornersFollowTheOctantOrder.
        for (std::uint32_t bit : {4u, 2u, 1u}) {
            for (std::uint32_t k = 0; k < 8; ++k) {
                // Starting from corners without the bit lists an edge once, lower corner first.
                if (k & bit) continue;
                quarn::store_u32(rdram, edge_table + 8 * e, k);
                quarn::store_u32(rdram, edge_table + 8 * e + 4, k | bit);
                ++e;
            }
        }
        // The identity template, and the records the tests place models with.
        quarn::store_u32(rdram, 0x800F5BF8u, identity);
        for (std::uint32_t record : {identity, ta, tb}) set_translation(record, {0, 0, 0});
        quarn::store_u32(rdram, identity, 1);
        // The direction (0, 0, 100), stored as float bits, is the one the point test follows
        // through triangle elements. Its length limits how far crossings are counted.
        quarn::store_u32(rdram, 0x800CC0FCu, bits(0));
        quarn::store_u32(rdram, 0x800CC100u, bits(0));
        quarn::store_u32(rdram, 0x800CC104u, bits(100));
    }
    // A rigid record of the unit rotation with translation t (kind 1 when t is 0).
    void set_translation(std::uint32_t record, V t) {
        // Clearing all 88 bytes first removes the values of an earlier placement, as the tests
        // reuse these records.
        quarn::fill_rdram(rdram, record, 0, 88);
        const bool moved = t.x != 0 || t.y != 0 || t.z != 0;
        quarn::store_u32(rdram, record, moved ? 2 : 1);
        quarn::store_f32(rdram, record + 4, t.x);
        quarn::store_f32(rdram, record + 8, t.y);
        quarn::store_f32(rdram, record + 12, t.z);
        // Two 3x3 float matrices start at 0x10 and 0x34. A step of 16 bytes is one row of 12 plus
        // one column of 4, so it lands on the diagonal: 0x10, 0x20, 0x30.
        for (std::uint32_t i = 0; i < 3; ++i) {
            quarn::store_f32(rdram, record + 0x10 + 16 * i, 1.0f);
            quarn::store_f32(rdram, record + 0x34 + 16 * i, 1.0f);
        }
    }
    // Takes a start and a direction, not an end point as query() does; the segment ends at s + d.
    std::uint32_t touches(std::uint32_t model, V s, V d) {
        const std::uint32_t sa = put(s), da = put(d);
        return call(func_8006C228, {.a0 = sa, .a1 = da, .a2 = model}).v0_u32();
    }
    std::uint32_t inside(std::uint32_t model, V p) { return call(func_8006C928, {.a0 = put(p), .a1 = model}).v0_u32(); }
    // Model a is placed by ta and model b by tb, so a test moves b by rewriting tb. The materials
    // of the touching pair are returned through the last two addresses.
    std::uint32_t contact(std::uint32_t a, std::uint32_t b) {
        return call(func_8006CC90, {.a0 = a, .a1 = ta, .a2 = b, .a3 = tb, .stack = {material_a, material_b}}).v0_u32();
    }

    static constexpr std::uint32_t edge_table = 0x800C8908u;
    static constexpr std::uint32_t identity = 0x806A0000u, ta = 0x806A0100u, tb = 0x806A0200u;
    static constexpr std::uint32_t material_a = 0x806A0300u, material_b = 0x806A0304u;
};

// Surface flags 0x4000, 0x8000 or both let the segment pass, while other flags keep the primitive
// solid. Unlike the segment query, a start inside a box counts as a touch.
TEST_F(ModelTests, SegmentTouchesSolidPrimitives) {
    struct Case {
        const char* what;
        int kind;  // 7 sphere, 8 box, 1 triangle
        int flags; // -1: material 0, -2: no surface record, else the surface flags
        V s, d;
        std::uint32_t touched;
    } cases[] = {
        {"starting inside a box", 8, -2, {0.5f, 0.5f, 0.5f}, {3, 0, 0}, 1},
        {"crossing a sphere", 7, -2, {-3, 0.5f, 0.5f}, {6, 0, 0}, 1},
        {"a triangle's front", 1, -2, {0.2f, 0.2f, 1}, {0, 0, -2}, 1},
        {"a triangle from behind", 1, -2, {0.2f, 0.2f, -1}, {0, 0, 2}, 0},
        {"box flagged 0x4000", 8, 0x4000, {-1, 0.5f, 0.5f}, {3, 0, 0}, 0},
        {"sphere flagged 0x8000", 7, 0x8000, {-3, 0.5f, 0.5f}, {6, 0, 0}, 0},
        {"triangle flagged 0xC000", 1, 0xC000, {0.2f, 0.2f, 1}, {0, 0, -2}, 0},
        {"other flags keep it solid", 8, 0x0001, {-1, 0.5f, 0.5f}, {3, 0, 0}, 1},
        {"material 0 counts as solid", 7, -1, {-3, 0.5f, 0.5f}, {6, 0, 0}, 1},
        {"missing the box", 8, -2, {-1, 5, 0.5f}, {3, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        // Material 0 and a material without surface record both count as solid here, whereas a
        // nonzero surface mask rejects both in the segment query.
        const std::uint32_t mat = c.flags == -1   ? 0
                                  : c.flags == -2 ? material_without_surface()
                                                  : material(static_cast<std::uint32_t>(c.flags));
        ModelSpec m;
        if (c.kind == 8) m.boxes({{{0, 0, 0}, {1, 1, 1}}}, mat);
        if (c.kind == 7) m.spheres({{{0, 0.5f, 0.5f}, 1.0f}}, mat);
        if (c.kind == 1) m.triangles({{V{0, 0, 0}, V{1, 0, 0}, V{0, 1, 0}}}, mat);
        const std::uint32_t model = m.write(rdram, model_area);
        EXPECT_EQ(touches(model, c.s, c.d), c.touched) << c.what;
        ASSERT_EQ(build(model, 10, 1, 2), 1u);
        allocate_stamps();
        EXPECT_EQ(touches(model, c.s, c.d), c.touched) << c.what << " (octree)";
        call(func_8006D530);
    }
}

// The segment comes from behind on purpose. A touch could end the search in the first leaf and
// hide a second test; a miss forces the search on through the other leaves that list the triangle.
TEST_F(ModelTests, SegmentTestTestsAnItemInSeveralLeavesOnce) {
    ModelSpec m;
    m.triangles({{V{0, 0, 5}, V{0, 10, 5}, V{10, 0, 5}}}, material_without_surface()); // faces −z
    std::vector<std::pair<V, V>> boxes;
    for (int i = 0; i < 11; ++i) boxes.push_back({{float(i) * 0.1f, 9, 9}, {float(i) * 0.1f + 0.05f, 9.5f, 9.5f}});
    m.boxes(boxes, material_without_surface());
    m.point({10, 10, 10});
    const std::uint32_t model = m.write(rdram, model_area);
    ASSERT_EQ(build(model, 10, 1, 2), 1u);
    allocate_stamps();
    harness::FakeFunction spy(segment_front, [](std::uint8_t* r, CpuContext* c) { func_80069D80_body(r, c); });
    // Crosses the triangle from its back through several leaves: no touch, one test.
    EXPECT_EQ(touches(model, {0.5f, 0.5f, 5.5f}, {8.5f, 0, -1}), 0u);
    EXPECT_EQ(spy.call_count(), 1u);
}

// The surface of a box or sphere counts as inside: x = 6 is exactly the centre 5 plus radius 1.
// The cone widens from its apex at z = 0 to radius 2 at z = 4, so it allows 1.5 at z = 3, where
// 0.5 is inside, and 0.5 at z = 1, where 1.5 is outside.
TEST_F(ModelTests, PointsInsideVolumes) {
    ModelSpec boxes_and_spheres;
    boxes_and_spheres.boxes({{{0, 0, 0}, {1, 1, 1}}});
    boxes_and_spheres.spheres({{{5, 0, 0}, 1.0f}});
    // ModelSpec has no helper for cones, so the slot is filled by hand with the indices that
    // point() returns.
    ModelSpec::Slot cones{9};
    const std::uint32_t apex = boxes_and_spheres.point({10, 0, 0}), base = boxes_and_spheres.point({10, 0, 4});
    cones.cones.push_back({apex, base, 2.0f, 0});
    boxes_and_spheres.add(cones);
    const std::uint32_t model = boxes_and_spheres.write(rdram, model_area);
    struct Case {
        const char* what;
        V p;
        std::uint32_t inside;
    } cases[] = {
        {"on a box face", {1, 0.5f, 0.5f}, 1}, {"on a sphere", {6, 0, 0}, 1},         {"in a cone", {10, 0.5f, 3}, 1},
        {"outside all", {3, 3, 3}, 0},         {"beside the cone", {10, 1.5f, 1}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(inside(model, c.p), c.inside) << c.what;
}

// An odd number of crossings within one element means inside. Heights 5 and 7 in one element give
// two crossings, so outside; in two elements they give one each, so inside. A total over the whole
// model would get the latter case wrong. Height 500 lies beyond the direction's length of 100.
TEST_F(ModelTests, TriangleVolumesCountCrossingsPerElement) {
    // Triangles facing −z above the origin: the stored direction (0, 0, 100) crosses their fronts.
    auto facing_down = [](float z) { return std::array<V, 3>{V{-1, -1, z}, V{-1, 2, z}, V{2, -1, z}}; };
    struct Case {
        const char* what;
        std::vector<std::vector<float>> elements; // heights of the triangles of each element
        std::uint32_t inside;
    } cases[] = {
        {"one crossing", {{5}}, 1},
        {"two crossings of one element", {{5, 7}}, 0},
        {"one crossing in each of two elements", {{5}, {7}}, 1},
        {"beyond the direction's reach", {{500}}, 0},
    };
    for (const Case& c : cases) {
        ModelSpec m;
        for (const auto& heights : c.elements) {
            std::vector<std::array<V, 3>> list;
            for (float z : heights) list.push_back(facing_down(z));
            m.triangles(list);
        }
        EXPECT_EQ(inside(m.write(rdram, model_area), {0, 0, 0}), c.inside) << c.what;
    }
}

// Touching counts as contact between two spheres or two boxes: radii 1 and 1 meet at distance 2
// but not at 2.1. A sphere must reach into a box, since the one at distance exactly 1 from the
// face gives no contact.
TEST_F(ModelTests, ContactOfPlacedModels) {
    struct Case {
        const char* what;
        std::function<void(ModelSpec&, ModelSpec&)> make;
        V b_offset;
        std::uint32_t contact;
    } cases[] = {
        {"spheres whose centres lie 2 apart",
         [](ModelSpec& a, ModelSpec& b) {
             a.spheres({{{0, 0, 0}, 1}}, 11);
             b.spheres({{{2, 0, 0}, 1}}, 22);
         },
         {},
         1},
        {"spheres 2.1 apart",
         [](ModelSpec& a, ModelSpec& b) {
             a.spheres({{{0, 0, 0}, 1}}, 11);
             b.spheres({{{2.1f, 0, 0}, 1}}, 22);
         },
         {},
         0},
        {"boxes sharing a face",
         [](ModelSpec& a, ModelSpec& b) {
             a.boxes({{{0, 0, 0}, {1, 1, 1}}}, 11);
             b.boxes({{{1, 0, 0}, {2, 1, 1}}}, 22);
         },
         {},
         1},
        {"a box inside a box",
         [](ModelSpec& a, ModelSpec& b) {
             // No edge of either box crosses a face of the other, so this contact has to be found
             // by containment.
             a.boxes({{{0, 0, 0}, {4, 4, 4}}}, 11);
             b.boxes({{{1, 1, 1}, {2, 2, 2}}}, 22);
         },
         {},
         1},
        {"boxes apart",
         [](ModelSpec& a, ModelSpec& b) {
             a.boxes({{{0, 0, 0}, {1, 1, 1}}}, 11);
             b.boxes({{{1.5f, 0, 0}, {2, 1, 1}}}, 22);
         },
         {},
         0},
        {"a sphere touching a box is no contact",
         [](ModelSpec& a, ModelSpec& b) {
             a.boxes({{{0, 0, 0}, {1, 1, 1}}}, 11);
             b.spheres({{{2, 0.5f, 0.5f}, 1}}, 22);
         },
         {},
         0},
        {"a sphere of A in a box of B",
         [](ModelSpec& a, ModelSpec& b) {
             a.spheres({{{0, 0, 0}, 0.5f}}, 11);
             b.boxes({{{0.2f, -1, -1}, {3, 1, 1}}}, 22);
         },
         {},
         1},
        {"B placed away from A",
         [](ModelSpec& a, ModelSpec& b) {
             a.spheres({{{0, 0, 0}, 1}}, 11);
             b.spheres({{{0, 0, 0}, 1}}, 22);
         },
         {5, 0, 0},
         0},
        {"B's box placed onto A's box",
         [](ModelSpec& a, ModelSpec& b) {
             a.boxes({{{0, 0, 0}, {1, 1, 1}}}, 11);
             // The offset moves this box from 10..11 to 0.5..1.5 on x, where it overlaps A's 0..1.
             // Without the placement the boxes would be 9 apart.
             b.boxes({{{10, 0, 0}, {11, 1, 1}}}, 22);
         },
         {-9.5f, 0, 0},
         1},
    };
    for (const Case& c : cases) {
        ModelSpec a, b;
        c.make(a, b);
        // The second model starts 0x1000 bytes above the first, so A must stay smaller than that.
        const std::uint32_t ma = a.write(rdram, model_area), mb = b.write(rdram, model_area + 0x1000);
        set_translation(tb, c.b_offset);
        // Marker values that no case uses as a material, so a failed test can be seen to leave
        // both outputs untouched.
        quarn::store_u32(rdram, material_a, 0xAAAA);
        quarn::store_u32(rdram, material_b, 0xBBBB);
        EXPECT_EQ(contact(ma, mb), c.contact) << c.what;
        EXPECT_EQ(quarn::load_u32(rdram, material_a), c.contact ? 11u : 0xAAAAu) << c.what;
        EXPECT_EQ(quarn::load_u32(rdram, material_b), c.contact ? 22u : 0xBBBBu) << c.what;
    }
}

// The order of the search decides which materials are reported. A's slots form the outer loop: its
// sphere misses B's box and first sphere, then meets the second at distance 0.5, giving 1 and 4.
// With B outermost, the two boxes would be found first, giving 2 and 3.
TEST_F(ModelTests, ContactReportsTheFirstPairInOrder) {
    ModelSpec a, b;
    a.spheres({{{10, 0, 0}, 1}}, 1);
    a.boxes({{{0, 0, 0}, {1, 1, 1}}}, 2);
    b.boxes({{{0.5f, 0.5f, 0.5f}, {3, 3, 3}}}, 3);
    b.spheres({{{0.5f, 0.5f, 0.5f}, 0.2f}, {{10.5f, 0, 0}, 1}}, 4);
    const std::uint32_t ma = a.write(rdram, model_area), mb = b.write(rdram, model_area + 0x1000);
    // A's sphere slot comes first and meets B's second sphere; A's box would meet both of B's.
    EXPECT_EQ(contact(ma, mb), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, material_a), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, material_b), 4u);
}

// Bit 4 of the index picks the high x, bit 2 the high y and bit 1 the high z, so corner 5 is (10,
// 1, 12). The edge table of the fixture relies on this numbering.
TEST_F(ModelTests, BoxCornersFollowTheOctantOrder) {
    const std::uint32_t out = 0x806B0000u, lo = put({0, 1, 2}), hi = put({10, 11, 12});
    call(func_8006E850, {.a0 = out, .a1 = lo, .a2 = hi});
    for (std::uint32_t k = 0; k < 8; ++k) {
        const V want{k & 4 ? 10.0f : 0.0f, k & 2 ? 11.0f : 1.0f, k & 1 ? 12.0f : 2.0f};
        const V got{quarn::load_f32(rdram, out + 12 * k), quarn::load_f32(rdram, out + 12 * k + 4),
                    quarn::load_f32(rdram, out + 12 * k + 8)};
        EXPECT_EQ(got, want) << k;
    }
}

} // namespace
