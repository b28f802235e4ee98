/*
 * Builds geometry objects, triangle sets, surfaces and point sets from small hand-written
 * resources and checks the records that result. Each test puts its resources by type and id, calls
 * start(), and then asks a game routine for one id, which follows the ids inside that resource to
 * others. Fakes stand in for the geometric object library and the drawing material lookup, so
 * results can be read straight from memory. Several tests also check that a finished record is
 * kept as resident and shared by later requests.
 */
#include "builder_fixture.h"

namespace {

using boot_test::BuilderTest;
using boot_test::Bytes;

// As an id this means no resource: the matching pointer or slot ends up 0, or a default is made.
constexpr std::uint32_t none = 0xFFFF;
// The scale a new object starts with, which a header scale of 0 leaves in effect.
constexpr float default_scale = 2.0f;

// Geometric objects reduced to their arrays; drawing materials prepared by id.
class Geometry : public BuilderTest {
protected:
    Geometry() {
        call(func_8009E1F0); // the game material handlers
        // The second argument sizes the point array, at 12 bytes a point. The third sizes two
        // parallel arrays with one word a slot: element types at +0x0C and their records at +0x10.
        // The object's address is returned through the first argument.
        fake(0x8008B984u, [this](std::uint8_t*, CpuContext* c) {
            const std::uint32_t obj = take(68), points = quarniled::arg(c, 1), slots = quarniled::arg(c, 2);
            quarn::store_u32(rdram, obj, take(12 * points));
            quarn::store_u32(rdram, obj + 0x0C, take(4 * slots));
            quarn::store_u32(rdram, obj + 0x10, take(4 * slots));
            quarn::store_f32(rdram, obj + 0x28, default_scale);
            quarn::store_f32(rdram, obj + 0x2C, 7.0f);
            quarn::store_u32(rdram, obj + 0x38, slots);
            quarn::store_u32(rdram, arg0(c), obj);
        });
        // Stores one point of three floats at the given index. The next fake reads one back, which
        // lets the normals be computed from stored points.
        fake(0x8008B9E4u, [this](std::uint8_t*, CpuContext* c) {
            for (std::uint32_t i = 0; i < 12; i += 4)
                quarn::store_u32(rdram, word(arg0(c)) + 12 * quarniled::arg(c, 2) + i, word(quarniled::arg(c, 1) + i));
        });
        fake(0x8008BA14u, [this](std::uint8_t*, CpuContext* c) {
            for (std::uint32_t i = 0; i < 12; i += 4)
                quarn::store_u32(rdram, quarniled::arg(c, 1) + i, word(word(arg0(c)) + 12 * quarniled::arg(c, 2) + i));
        });
        for (const std::uint32_t f : {0x8008CD5Cu, 0x8008C318u, 0x8006E1C4u}) fake(f);
        // The lookup throws for an id that was not prepared, so a test must call material() before
        // it loads a resource naming that id.
        fake(0x800FD9C4u,
             [this](std::uint8_t*, CpuContext* c) { quarniled::set_result(c, materials.at(arg0(c) & 0xFFFF)); });
        maker(0x80091B80u, 36);
    }
    // A drawing material whose single image has the format code `format`.
    void material(std::uint16_t id, std::uint16_t format) {
        const std::uint32_t m = take(36), image = take(24);
        quarn::store_u16(rdram, image + 0x12, format);
        quarn::store_u32(rdram, m + 0x1C, image);
        materials[id] = m;
    }
    // A geometry header.
    void geometry(std::uint16_t id, float scale, std::uint16_t points_id, std::uint16_t elements_id,
                  std::uint16_t extras_id, std::uint16_t points, std::uint16_t elements, std::uint16_t extras,
                  std::uint16_t mode = 0) {
        // The three ids come before the three counts, in the same order: points, elements, extras.
        put(31, id,
            Bytes().f32(scale).f32(0.0f).halves(
                {points_id, elements_id, extras_id, points, elements, extras, 0x3C, 0x30, 0x4032, mode}));
    }
    std::uint32_t object(std::uint32_t id) { return call(func_800FE688, {.a0 = id}).v0_u32(); }
    std::uint32_t type(std::uint32_t obj, std::uint32_t slot) { return word(word(obj + 0x0C) + 4 * slot); }
    std::uint32_t record(std::uint32_t obj, std::uint32_t slot) { return word(word(obj + 0x10) + 4 * slot); }

    std::map<std::uint16_t, std::uint32_t> materials;
};

// Header 1 has scale 0 and keeps the default 2, so the point (8, -4) becomes (4, -2). Header 2 has
// scale 4 and gives (2, -1). Mode 3 ends as 0 while mode 2 is kept, and the zero second float
// leaves the object's 7.0 untouched.
TEST_F(Geometry, HeaderFields) {
    geometry(1, 0.0f, 1, none, none, 1, 0, 0, 3);
    geometry(2, 4.0f, 1, none, none, 1, 0, 0, 2);
    put(50, 1, Bytes().halves({8, 0xFFFC, 2}));
    start();
    struct Case {
        std::uint32_t id;
        float scale, x, y;
        std::uint32_t mode;
    } cases[] = {{1, default_scale, 4.0f, -2.0f, 0}, {2, 4.0f, 2.0f, -1.0f, 2}};
    for (const Case& c : cases) {
        const std::uint32_t obj = object(c.id);
        EXPECT_EQ(f32(obj + 0x28), c.scale) << c.id;
        EXPECT_EQ(f32(word(obj)), c.x) << c.id; // divided by the scale in effect
        EXPECT_EQ(f32(word(obj) + 4), c.y) << c.id;
        EXPECT_EQ(word(obj + 0x24), c.mode) << c.id;
        EXPECT_EQ(f32(obj + 0x2C), 7.0f);
        EXPECT_EQ(half(obj + 0x30), 0x30u);
        // Bit 14 survives here because the header names no extras.
        EXPECT_EQ(half(obj + 0x32), 0x4032u);
        EXPECT_EQ(word(obj + 0x3C), 0x3Cu);
        EXPECT_EQ(resident(31, c.id), obj);
    }
}

// One element list holds a triangle set and an element with an unknown code, whose slot stays
// empty instead of failing the load.
TEST_F(Geometry, TriangleNormals) {
    geometry(1, 1.0f, 1, 1, none, 4, 2, 0);
    put(50, 1, Bytes().halves({0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 2}));
    // Each entry is a resource id, its type code and a part number.
    put(150, 1, Bytes().halves({1, 149, 4, 0}).halves({1, 99, 0, 0}));
    put(149, 1, Bytes().halves({none, 1, none, 2, 0, 0}));
    put(42, 1, Bytes().halves({0, 0, 0, 0, 1, 3}));
    start();
    const std::uint32_t obj = object(1);
    EXPECT_EQ(type(obj, 0), 1u);
    EXPECT_EQ(type(obj, 1), 0u); // an unknown code
    EXPECT_EQ(record(obj, 1), 0u);
    const std::uint32_t set = record(obj, 0);
    EXPECT_EQ(word(set + 4), 2u);
    // The halfword indices have been widened to words, so byte 16 is the fifth index.
    EXPECT_EQ(word(word(set + 0x0C) + 16), 1u);
    const std::uint32_t normals = word(set + 0x14);
    // Triangle (0, 0, 0) has no area and gets the fallback normal (0, 0, 1). Triangle (0, 1, 3)
    // has edges (2, 0, 0) and (0, 0, 2), whose cross product (0, -4, 0) normalises to (0, -1, 0).
    const float expected[2][3] = {{0, 0, 1}, {0, -1, 0}}; // degenerate, then a real triangle
    for (std::uint32_t t = 0; t < 2; ++t)
        for (std::uint32_t c = 0; c < 3; ++c) EXPECT_EQ(f32(normals + 12 * t + 4 * c), expected[t][c]) << t << c;
    // The object's part count must exceed the highest part number in use.
    EXPECT_GE(word(obj + 0x40), 5u); // part number 4
    EXPECT_EQ(static_cast<std::uint32_t>(last_call(0x8008CD5Cu).a2), 4u);
    EXPECT_EQ(resident(42, 1), word(set + 0x0C));
}

// Extras can change the header's flag halfword. Object 1 mixes image formats 0x300 and 0x700, and
// the first is enough to set bit 14. Object 2 has only 0x700.
TEST_F(Geometry, ExtraElementsTestTheirMaterialsImages) {
    material(1, 0x0300);
    material(2, 0x0700);
    geometry(1, 1.0f, none, none, 1, 0, 0, 3);
    geometry(2, 1.0f, none, none, 2, 0, 0, 1);
    put(148, 1, Bytes().halves({1, 25, 0, 0}).halves({none, 25, 0, 0}).halves({2, 24, 0, 0}));
    put(148, 2, Bytes().halves({3, 25, 0, 0}));
    put(25, 1, Bytes().f32(3.0f).f32(6.0f).halves({1, 0x10, 2}).pad(16));
    put(25, 3, Bytes().f32(0.0f).f32(0.0f).halves({2, 0, 1}).pad(16));
    put(24, 2, Bytes().halves({2, 5, none, 0, 48}));
    // The divisor for the two leading floats of a code-25 record: 3 and 6 become 1 and 2. It has
    // to be in memory before the object is built.
    quarn::store_f64(rdram, 0x801011B0u, 3.0);
    start();
    const std::uint32_t obj = object(1);
    EXPECT_EQ(half(obj + 0x32) & 0x4000u, 0x4000u); // format 0x300
    EXPECT_EQ(half(obj + 0x32) & 0x0100u, 0x0100u); // a code-25 record of kind 2
    EXPECT_EQ(type(obj, 0), 3u);
    EXPECT_EQ(type(obj, 1), 0u); // an empty slot
    EXPECT_EQ(type(obj, 2), 128u);
    const std::uint32_t c25 = record(obj, 0);
    EXPECT_EQ(f32(c25 + 4), 1.0f);
    EXPECT_EQ(f32(c25 + 8), 2.0f);
    EXPECT_EQ(word(c25 + 0x10), 0x10u);
    EXPECT_EQ(half(c25 + 0x14), 8u);
    const std::uint32_t vertices = record(obj, 2);
    EXPECT_EQ(word(vertices), materials[2]);
    EXPECT_EQ(word(vertices + 4), 0u);
    EXPECT_EQ(word(vertices + 8), 0x80100A30u); // block B named with size 0
    // The resource's 48 bytes make 3 vertices of 16 bytes each.
    EXPECT_EQ(word(vertices + 0x0C), 3u);
    // The header's bit 14 is cleared first; format 0x700 does not set it again.
    EXPECT_EQ(half(object(2) + 0x32) & 0x4000u, 0u);
}

// The last halfword selects the surface kind. Kind 34 wraps the drawing material in a new game
// material, while kind 33 is a fatal error whose message names the resource.
TEST_F(Geometry, TriangleSurfaceKinds) {
    material(4, 0);
    put(149, 1, Bytes().halves({4, none, none, 0, 0, 34}));
    put(149, 2, Bytes().halves({4, none, none, 0, 0, 33}));
    start();
    const std::uint32_t set = call(func_800FDEA4, {.a0 = 1}).v0_u32();
    EXPECT_EQ(word(word(set)), materials[4]); // a new game material holding the drawing material
    const auto error = harness::expect_fatal([&] { call(func_800FDEA4, {.a0 = 2}); });
    EXPECT_NE(error.message.find("triangle surface kind 33 in resource (149, 2)"), std::string::npos) << error.message;
}

// Both sets list geometry 5, so the object is created once and the two sets point at the same
// address. An entry without an id keeps its place as a 0 pointer and still counts, giving set 1 a
// count of 2.
TEST_F(Geometry, GeometrySetsShareObjects) {
    geometry(5, 1.0f, none, none, none, 0, 0, 0);
    put(15, 1, Bytes().halves({1, 2}));
    put(83, 1, Bytes().halves({5, none}));
    put(15, 2, Bytes().halves({2, 1}));
    put(83, 2, Bytes().halves({5}));
    start();
    const std::uint32_t a = call(func_800FCF40, {.a0 = 1}).v0_u32();
    const std::uint32_t b = call(func_800FCF40, {.a0 = 2}).v0_u32();
    EXPECT_EQ(word(word(a)), word(word(b)));
    EXPECT_EQ(word(word(a) + 4), 0u);
    EXPECT_EQ(half(a + 8), 2u);
    EXPECT_EQ(calls(0x8008B984u), 1u);
    // This routine ran twice although one object was built, so it is not tied to creating the
    // object.
    EXPECT_EQ(calls(0x8006E1C4u), 2u);
    EXPECT_EQ(call(func_800FCF40, {.a0 = 1}).v0_u32(), a);
}

// Surface 1 is loaded first and becomes resident. The point set names no surface and so gets a
// material of its own, while the sphere names surface 1 and must receive the same address.
TEST_F(Geometry, SurfacesAndPointSets) {
    material(1, 0);
    put(32, 1, Bytes().halves({1, 2, 3, 0x66}));
    put(37, 2, Bytes().u32(1).u32(2));
    put(33, 3, Bytes().halves({5, 6}));
    put(28, 1, Bytes().u32(0x99).halves({1, none, 2}).pad(12));
    put(87, 1, Bytes().halves({4, 7}));
    put(26, 1, Bytes().halves({1, 1}));
    put(85, 1, Bytes().u32(0xAB).halves({1, 0x12}));
    start();
    const std::uint32_t g = call(func_800FED78, {.a0 = 1}).v0_u32();
    EXPECT_EQ(word(g), materials[1]);
    EXPECT_EQ(word(word(g + 4) + 4), 2u);
    EXPECT_EQ(word(g + 8), 0x66u);
    EXPECT_EQ(half(word(g + 0x0C)), 6u);
    EXPECT_EQ(resident(32, 1), g);

    const std::uint32_t points = call(func_800FE44C, {.a0 = 1}).v0_u32();
    EXPECT_EQ(word(points), 0x99u);
    // Point indices are stored as halfwords and widened to words, so the second one, 7, is at byte
    // 4.
    EXPECT_EQ(word(word(points + 4) + 4), 7u);
    EXPECT_EQ(word(points + 0x0C), 2u);
    const std::uint32_t own = word(points + 8);
    EXPECT_NE(own, g);
    EXPECT_NE(word(own), 0u); // a default drawing material of its own

    const std::uint32_t spheres = call(func_800FE1DC, {.a0 = 1}).v0_u32();
    EXPECT_EQ(word(spheres + 4), 1u);
    EXPECT_EQ(word(word(spheres)), 0xABu);
    EXPECT_EQ(word(word(spheres) + 4), g);
    EXPECT_EQ(word(word(spheres) + 8), 0x12u);
}

} // namespace
