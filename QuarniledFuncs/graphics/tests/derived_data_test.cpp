/*
 * Checks the data derived from a model object's points and elements: normals, used-point lists,
 * edges, per-point materials, part boxes, merged objects and a texture direction. A test typically
 * builds an object with the fixture's helpers, runs the function that derives one kind of data,
 * and reads the result back through the object's table pointers. Edges and per-point materials
 * need two calls in order, one that sets up a table and one that fills it. The last test feeds
 * oversized or broken models and expects a stop with memory unchanged.
 */
#include "objects_test.h"

#include <cmath>

namespace {

using namespace objects_test;

class Derived : public ObjectTest {
protected:
    V normal(std::uint32_t obj, std::uint32_t i) const { return vec(word(obj + ob::normals_array) + 12 * i); }
    V face(std::uint32_t obj, std::uint32_t slot, std::uint32_t t) const {
        return vec(word(element(obj, slot) + ob::tri::face_normals) + 12 * t);
    }
    // A lines element in slot `slot` (type written by hand: the game has no adder for it).
    void set_lines(std::uint32_t obj, std::uint32_t slot, const std::vector<std::array<std::uint32_t, 3>>& lines) {
        // Each slot gets its own 0x1000 bytes: end pairs of 8 bytes from +0x100, materials from
        // +0x800. More than 224 lines would run the pairs into the materials.
        const std::uint32_t e = 0x80470000u + 0x1000 * slot, ends = e + 0x100, materials = e + 0x800;
        quarn::store_u32(rdram, word(obj + ob::types_array) + 4 * slot, ob::kind_lines);
        quarn::store_u32(rdram, word(obj + ob::elements_array) + 4 * slot, e);
        quarn::store_u32(rdram, e + 0x04, ends);
        quarn::store_u32(rdram, e + 0x08, materials);
        quarn::store_u32(rdram, e + 0x10, static_cast<std::uint32_t>(lines.size()));
        for (std::uint32_t i = 0; i < lines.size(); ++i) {
            quarn::store_u32(rdram, ends + 8 * i, lines[i][0]);
            quarn::store_u32(rdram, ends + 8 * i + 4, lines[i][1]);
            quarn::store_u32(rdram, materials + 4 * i, lines[i][2]);
        }
    }
    // The lower point index comes first, whichever way round the element named the two, so a line
    // {1, 0} is read back as {0, 1}.
    struct Edge {
        std::uint32_t low, high, material;
        bool operator==(const Edge&) const = default;
    };
    std::vector<Edge> edges(std::uint32_t obj) {
        // The first call counts the edges and sets up both tables, so it must come before the
        // second, which fills them. The pairs are at +0x18, 8 bytes each, and their materials at
        // +0x1C in the same order.
        call(func_8008BAA4, {.a0 = obj});
        call(func_8008BCF4, {.a0 = obj});
        std::vector<Edge> out;
        for (std::uint32_t i = 0; i < word(obj + ob::edge_count_word); ++i) {
            out.push_back(
                {word(word(obj + 0x18) + 8 * i), word(word(obj + 0x18) + 8 * i + 4), word(word(obj + 0x1C) + 4 * i)});
        }
        return out;
    }
};

TEST_F(Derived, CrossProductOfTheTwoSides) {
    const std::uint32_t p = scratch;
    const float pts[9] = {1, 1, 1, 3, 1, 1, 1, 1, 4};
    for (std::uint32_t i = 0; i < 9; ++i) quarn::store_f32(rdram, p + 4 * i, pts[i]);
    // The sides run from the first point to the other two. The result isn't normalised: its length
    // 6 is twice the triangle's area of 3, and a sum of such products weighs triangles by area.
    call(func_8008AEA0, {.a0 = scratch + 0x40, .a1 = p, .a2 = p + 12, .a3 = p + 24});
    EXPECT_EQ(vec(scratch + 0x40), (V{0, -6, 0})); // (2,0,0) x (0,0,3)
}

TEST_F(Derived, NormalsWeighEachTriangleByItsArea) {
    const std::uint32_t obj = make(7, 2);
    // A large triangle in the x-y plane and a tiny one in the x-z plane share point 0.
    set_point(obj, 0, {0, 0, 0});
    set_point(obj, 1, {10, 0, 0});
    set_point(obj, 2, {0, 10, 0});
    set_point(obj, 3, {0, 0, 0.1f});
    set_point(obj, 4, {5, 5, 5}); // no triangle touches it
    set_point(obj, 5, {1, 1, 1});
    set_point(obj, 6, {1, 1, 1});
    add_triangles(obj, {{0, 1, 2}, {0, 3, 1}});
    add_triangles(obj, {{5, 6, 5}}); // degenerate: its corners coincide
    call(func_8008AF5C, {.a0 = obj});
    EXPECT_EQ(face(obj, 0, 0), (V{0, 0, 1}));
    EXPECT_EQ(face(obj, 0, 1), (V{0, 1, 0}));
    // The unnormalised products are (0, 0, 100) and (0, 1, 0). Their sum (0, 1, 100) scaled to
    // length 1 is about (0, 0.01, 0.99995), whereas adding the two unit normals would give equal y
    // and z.
    const V n0 = normal(obj, 0);
    EXPECT_GT(n0.z, 0.99f); // the large triangle dominates
    EXPECT_GT(n0.y, 0.0f);
    EXPECT_NEAR(n0.y * n0.y + n0.z * n0.z, 1.0f, 1e-6f);
    EXPECT_EQ(normal(obj, 2), (V{0, 0, 1}));
    EXPECT_EQ(normal(obj, 4), (V{0, 0, 1})); // untouched
    // Sides of length zero give a zero product that can't be scaled to length 1. The face normal
    // is (0, 0, 0) instead of NaN, and its points end up with (0, 0, 1), as does a point in no
    // triangle.
    EXPECT_EQ(face(obj, 1, 0), (V{0, 0, 0}));
    EXPECT_EQ(normal(obj, 5), (V{0, 0, 1})); // the degenerate triangle added nothing
}

TEST_F(Derived, UsedPointLists) {
    const std::uint32_t single = make(6, 1);
    add_triangles(single, {{0, 1, 2}});
    call(func_8008B498, {.a0 = single});
    EXPECT_EQ(word(element(single, 0) + ob::tri::used_points), 0u);
    EXPECT_EQ(word(element(single, 0) + ob::tri::used_count), 0u);

    const std::uint32_t obj = make(6, 2);
    add_triangles(obj, {{5, 1, 3}, {3, 1, 1}});
    add_triangles(obj, {{0, 1, 2}, {3, 4, 5}});
    call(func_8008B498, {.a0 = obj});
    const std::uint32_t e = element(obj, 0);
    ASSERT_EQ(word(e + ob::tri::used_count), 3u);
    const std::uint32_t list = word(e + ob::tri::used_points);
    EXPECT_EQ((std::vector<std::uint32_t>{word(list), word(list + 4), word(list + 8)}),
              (std::vector<std::uint32_t>{1, 3, 5}));
    // A null list with a count equal to the point count means all points, so a reader has to check
    // for it before following the pointer.
    EXPECT_EQ(word(element(obj, 1) + ob::tri::used_count), 6u);
    EXPECT_EQ(word(element(obj, 1) + ob::tri::used_points), 0u); // every point used: no list
}

TEST_F(Derived, EachEdgeOnceWithTheMaterialOfItsFirstMeeting) {
    const std::uint32_t obj = make(5, 3);
    set_lines(obj, 0, {{1, 0, 0xA1}, {3, 4, 0xA2}});
    add_triangles(obj, {{0, 1, 2}, {2, 1, 3}}, 0xB1);
    add_triangles(obj, {{4, 3, 2}}, 0xC1);
    // Slots are walked in order, so slot 0's line gives edge 0-1 its 0xA1 although a triangle has
    // it too, and edge 2-3 keeps 0xB1 over slot 2's 0xC1. The table is sorted by lower point, then
    // higher.
    EXPECT_EQ(edges(obj),
              (std::vector<Edge>{
                  {0, 1, 0xA1}, {0, 2, 0xB1}, {1, 2, 0xB1}, {1, 3, 0xB1}, {2, 3, 0xB1}, {2, 4, 0xC1}, {3, 4, 0xA2}}));
    // Counted once: a second count keeps the tables.
    const std::uint32_t pairs = word(obj + 0x18);
    call(func_8008BAA4, {.a0 = obj});
    EXPECT_EQ(word(obj + 0x18), pairs);
}

TEST_F(Derived, AppendingToAWordSet) {
    quarn::store_u32(rdram, scratch + 0x100, 0);
    EXPECT_EQ(call(func_8008BA44, {.a0 = scratch, .a1 = scratch + 0x100, .a2 = 7}).v0, 1u);
    EXPECT_EQ(call(func_8008BA44, {.a0 = scratch, .a1 = scratch + 0x100, .a2 = 9}).v0, 1u);
    EXPECT_EQ(call(func_8008BA44, {.a0 = scratch, .a1 = scratch + 0x100, .a2 = 7}).v0, 0u);
    EXPECT_EQ(word(scratch + 0x100), 2u);
    EXPECT_EQ(word(scratch + 4), 9u);
}

TEST_F(Derived, PerPointMaterialsLaterSlotsWin) {
    const std::uint32_t obj = make(6, 3);
    add_triangles(obj, {{0, 1, 2}}, 0xB1);
    const std::uint32_t spheres = add(func_8008A558, obj, 1);
    call(func_8008A638, {.a0 = obj, .a1 = spheres, .a2 = 0, .a3 = 2});
    call(func_8008A72C, {.a0 = obj, .a1 = spheres, .a2 = 0, .a3 = 0xD1});
    const std::uint32_t boxes = add(func_8008A79C, obj, 1);
    const std::uint32_t box = word(element(obj, boxes));
    quarn::store_u32(rdram, box, 4);
    quarn::store_u32(rdram, box + 4, 5);
    quarn::store_u32(rdram, box + 8, 0xE1);
    call(func_8008C078, {.a0 = obj}); // no table yet: nothing is stored
    // Makes the table that the other call fills. Without it the fill stores nothing, so a caller
    // that skips this step gets no materials.
    call(func_8008C03C, {.a0 = obj});
    call(func_8008C078, {.a0 = obj});
    const std::uint32_t table = word(obj + ob::point_materials_array);
    std::vector<std::uint32_t> got;
    for (std::uint32_t i = 0; i < 6; ++i) got.push_back(word(table + 4 * i));
    // Point 2 is in the triangle and is also the sphere's centre; the sphere's slot comes later,
    // so 0xD1 replaces 0xB1. Point 3 is in no element and gets 0.
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0xB1, 0xB1, 0xD1, 0, 0xE1, 0xE1}));
}

TEST_F(Derived, PartBoxes) {
    // Starting values for the lowest and highest corner. A part that no element names keeps them,
    // so its box is inside out, with the minimum above the maximum.
    quarn::store_f32(rdram, 0x800CC6F0, 1e9f);
    quarn::store_f32(rdram, 0x800CC6F4, -1e9f);
    const std::uint32_t obj = make(4, 2);
    set_point(obj, 0, {1, 5, -1});
    set_point(obj, 1, {-2, 3, 4});
    set_point(obj, 2, {0, 0, 0});
    set_point(obj, 3, {7, 7, 7});
    const std::uint32_t tri = add_triangles(obj, {{0, 1, 2}});
    call(func_8008CD5C, {.a0 = obj, .a1 = tri, .a2 = 1});
    const std::uint32_t caps = add(func_8008A910, obj, 1);
    call(func_8008AA00, {.a0 = obj, .a1 = caps, .a2 = 0, .a3 = 3, .stack = {3}});
    call(func_8008CD5C, {.a0 = obj, .a1 = caps, .a2 = 1});
    quarn::store_u32(rdram, obj + ob::part_count_word, 3);
    call(func_8008CC00, {.a0 = obj});
    const std::uint32_t boxes = word(obj + ob::part_boxes_array);
    EXPECT_EQ(vec(boxes), (V{1e9f, 1e9f, 1e9f})); // part 0: no element names it
    EXPECT_EQ(vec(boxes + 12), (V{-1e9f, -1e9f, -1e9f}));
    EXPECT_EQ(vec(boxes + 24), (V{-2, 0, -1}));
    // The capsule in the same part widens the box: the triangle alone reaches (1, 5, 4), and point
    // 3 takes it to (7, 7, 7).
    EXPECT_EQ(vec(boxes + 36), (V{7, 7, 7}));
    EXPECT_EQ(call(func_8008CC74, {.a0 = obj, .a1 = 3}).v0, 0u);
    // Boxes are 24 bytes, so part 2 is at 2 x 24 = 48; 3 is not below the part count of 3 and
    // gives null.
    EXPECT_EQ(call(func_8008CC74, {.a0 = obj, .a1 = 2}).v0_u32(), boxes + 48);
}

TEST_F(Derived, MergingTwoOneSphereObjects) {
    auto one_sphere = [&](V centre, float radius) {
        const std::uint32_t o = make(1, 1);
        set_point(o, 0, centre);
        const std::uint32_t s = add(func_8008A558, o, 1);
        call(func_8008A690, {.a0 = o, .a1 = s, .a2 = 0, .a3 = bits(radius)});
        call(func_8008A638, {.a0 = o, .a1 = s, .a2 = 0, .a3 = 0});
        return o;
    };
    const std::uint32_t a = one_sphere({1, 2, 3}, 0.5f), b = one_sphere({4, 5, 6}, 0.25f);
    const std::uint32_t dest = make(30, 4);
    add(func_8008A558, dest, 10);
    add(func_8008A79C, dest, 10);
    add(func_8008A910, dest, 10);
    add(func_8008A468, dest, 10);
    // An object without points in the middle must not shift the ones after it: b's centre, index 0
    // in b, still becomes 1.
    const std::uint32_t empty = make(0, 1);
    quarn::store_u32(rdram, scratch, a);
    quarn::store_u32(rdram, scratch + 4, empty);
    quarn::store_u32(rdram, scratch + 8, b);
    call(func_8008C3F4, {.a0 = dest, .a1 = scratch, .a2 = 3});
    EXPECT_EQ(word(dest + ob::point_count_word), 2u);
    EXPECT_EQ(vec(ob::point_address(rdram, dest, 1)), (V{4, 5, 6}));
    const std::uint32_t spheres = element(dest, 0);
    EXPECT_EQ(word(spheres + 4), 2u);
    EXPECT_EQ(word(word(spheres) + 8), 0u);
    EXPECT_EQ(word(word(spheres) + 12 + 8), 1u); // the second centre moved past the first object's point
    EXPECT_EQ(quarn::load_f32(rdram, word(spheres) + 12), 0.25f);
    EXPECT_EQ(word(element(dest, 1) + 4), 0u);
}

TEST_F(Derived, TextureDirection) {
    const std::uint32_t obj = make(3, 2);
    set_point(obj, 0, {0, 0, 0});
    set_point(obj, 1, {2, 0, 0});
    set_point(obj, 2, {0, 0, 3});
    const std::uint32_t material = 0x80460000u, handle = 0x80460100u;
    quarn::store_u32(rdram, handle, material);
    quarn::store_f32(rdram, material + 0x10, 0.1f);
    quarn::store_f32(rdram, material + 0x14, 0.05f);
    const std::uint32_t slot = add_triangles(obj, {{0, 1, 2}}, handle);
    const std::uint32_t e = element(obj, slot);
    auto set_uv = [&](std::initializer_list<float> uv) {
        std::uint32_t i = 0;
        // Three texture coordinates, one per corner, in a table of their own.
        const std::uint32_t table = 0x80461000u;
        for (float f : uv) quarn::store_f32(rdram, table + 4 * i++, f);
        quarn::store_u32(rdram, e + ob::tri::texcoords, table);
        for (std::uint32_t k = 0; k < 3; ++k) quarn::store_u32(rdram, word(e + ob::tri::texcoord_corners) + 4 * k, k);
    };
    set_uv({0, 0, 1, 0, 0, 1});
    call(func_8008C7D4, {.a0 = obj, .a1 = slot, .a2 = 0, .a3 = scratch});
    EXPECT_EQ(vec(scratch), (V{-12, 0, -9})); // (-6, -3) along the sides (2,0,0) and (0,0,3)

    // Texture coordinates on one line: no direction, and no NaN.
    set_uv({0, 0, 1, 1, 2, 2});
    // The coordinate sides are (1, 1) and (2, 2), whose determinant 1 x 2 - 1 x 2 is 0, and
    // dividing by it would give NaN or infinity.
    call(func_8008C7D4, {.a0 = obj, .a1 = slot, .a2 = 0, .a3 = scratch});
    EXPECT_EQ(vec(scratch), (V{0, 0, 0}));
    quarn::store_u32(rdram, word(obj + ob::types_array) + 4, 7);
    call(func_8008C7D4, {.a0 = obj, .a1 = 1, .a2 = 0, .a3 = scratch});
    EXPECT_EQ(vec(scratch), (V{0, 0, 0}));
}

TEST_F(Derived, ModelDataPastTheScratchBoundsStopsBeforeWriting) {
    struct Case {
        const char* what;
        std::function<std::uint32_t()> build;
        GameFunction run;
    } cases[] = {
        {"1281 points for the used-point bit set",
         [&] {
             const std::uint32_t o = make(1281, 2);
             add_triangles(o, {{0, 1, 2}});
             return o;
         },
         func_8008B498},
        {"a point with 301 higher neighbours",
         [&] {
             const std::uint32_t o = make(303, 2);
             std::vector<std::array<std::uint32_t, 3>> fan;
             for (std::uint32_t i = 1; i + 1 < 303; i += 1) fan.push_back({0, i, i + 1});
             add_triangles(o, fan);
             return o;
         },
         func_8008BAA4},
        {"a corner past the point count",
         [&] {
             const std::uint32_t o = make(3, 1);
             add_triangles(o, {{0, 1, 2}, {0, 1, 3}});
             set_point(o, 0, {1, 2, 3});
             // The first triangle is valid, so work begun before all corners were checked would
             // show: the 0.5 in the first normal would be overwritten.
             quarn::store_f32(rdram, word(o + ob::normals_array), 0.5f);
             return o;
         },
         func_8008AF5C},
    };
    for (const Case& c : cases) {
        const std::uint32_t obj = c.build();
        // Taken after the build, which writes memory itself, so what shows up in the difference is
        // a store the function made before stopping.
        harness::RdramSnapshot before(rdram, {{0x80000000u, 0x700000u}});
        harness::expect_fatal([&] { call(c.run, {.a0 = obj}); });
        EXPECT_TRUE(before.diff().empty()) << c.what << harness::describe(before.diff());
    }
}

} // namespace
