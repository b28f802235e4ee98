#include "transform_test.h"
#include "quarniled/globals.h"

#include <limits>

using namespace quarniled::globals;

namespace {

using namespace transform_test;

constexpr std::uint32_t viewport = 0x80340000u, view = 0x80340100u, camera = 0x80340200u;
constexpr std::uint32_t view_record = 0x80340400u; // the record taking centres into view space
constexpr std::uint32_t centre = 0x80340500u, box_lo = 0x80340510u, box_hi = 0x80340520u;
constexpr float near_distance = 1.0f;

// A camera whose side planes bound x ≤ 10, x ≥ −9, y ≤ 11 and y ≥ −12 in view space, the first two
// with their distances stored crosswise.
class Visibility : public TransformTest {
protected:
    Visibility() {
        quarn::store_u32(rdram, viewport + 0x68, view);
        quarn::store_u32(rdram, view, camera);
        put(camera + 0x0C, identity_record());
        quarn::store_f32(rdram, camera + 0x6C, near_distance);
        put_row(camera + 0xA8, {1, 0, 0}); // plane 1, distance at +0xA4
        quarn::store_f32(rdram, camera + 0xA4, 10);
        put_row(camera + 0x98, {-1, 0, 0}); // plane 2, distance at +0xB4
        quarn::store_f32(rdram, camera + 0xB4, 9);
        put_row(camera + 0xB8, {0, 1, 0});
        quarn::store_f32(rdram, camera + 0xC4, 11);
        put_row(camera + 0xC8, {0, -1, 0});
        quarn::store_f32(rdram, camera + 0xD4, 12);
        put(view_record, identity_record());
        set_distance(0);
        set_fade_length(20);
        call(func_80089810, {.a0 = viewport, .a1 = bits(0)});
    }

    void set_distance(float d) { call(func_8008944C, {.f12 = d}); }
    void set_fade_length(float l) { call(func_80089464, {.f12 = l}); }
    float fade() const { return quarn::load_f32(rdram, fade_factor); }
    void set_fade(float f) { quarn::store_f32(rdram, fade_factor, f); }

    std::uint32_t sphere(Row c, float r, std::uint32_t flags = 0) {
        put_row(centre, c);
        return call(func_800894AC,
                    {.a0 = viewport, .a1 = centre, .a2 = bits(r), .a3 = view_record, .stack = {0, flags}})
            .v0_u32();
    }
    std::uint32_t box(Row lo, Row hi, std::uint32_t flags = 0) {
        put_row(box_lo, lo);
        put_row(box_hi, hi);
        return call(func_80089BC4, {.a0 = viewport, .a1 = box_lo, .a2 = box_hi, .a3 = flags}).v0_u32();
    }
};

// Every plane's own boundary: a shape reaching past a plane is culled, one touching it from inside
// is neither culled nor inside, one clear of it is inside.
TEST_F(Visibility, SideFlagsAtThePlaneBoundaries) {
    struct Case {
        const char* what;
        Row c;
        std::uint32_t result;
    } cases[] = {
        {"centre of the volume", {0, 0, 50}, 0x7F},
        {"touching plane 1 from inside", {9, 0, 50}, 0x7E},
        {"crossing plane 1", {9.5f, 0, 50}, 0x7E},
        {"past plane 1", {11.001f, 0, 50}, 0},
        {"on plane 1 exactly (dot = r + d)", {11, 0, 50}, 0x7E},
        {"touching plane 2 (distance of +0xB4)", {-8, 0, 50}, 0x7D},
        {"past plane 2", {-10.5f, 0, 50}, 0},
        {"touching plane 3", {0, 10, 50}, 0x7B},
        {"past plane 3", {0, 12.5f, 50}, 0},
        {"touching plane 4", {0, -11, 50}, 0x77},
        {"past plane 4", {0, -13.5f, 50}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sphere(c.c, 1), c.result) << "sphere " << c.what;
        // The box of the same extent.
        const Row lo{c.c[0] - 1, c.c[1] - 1, c.c[2] - 1}, hi{c.c[0] + 1, c.c[1] + 1, c.c[2] + 1};
        EXPECT_EQ(box(lo, hi), c.result) << "box " << c.what;
    }
}

TEST_F(Visibility, NearDistance) {
    struct Case {
        const char* what;
        float z;
        std::uint32_t near_flag;
        bool culled;
    } cases[] = {
        {"wholly beyond", 2.5f, 0x10, false}, {"touching from beyond", 2.0f, 0, false},
        {"crossing", 1.0f, 0, false},         {"touching from the near side", 0.0f, 0, false},
        {"wholly nearer", -0.5f, 0, true},
    };
    for (const Case& c : cases) {
        set_fade(0.25f);
        const std::uint32_t s = sphere({0, 0, c.z}, 1);
        EXPECT_EQ(s, c.culled ? 0 : 0x6F | c.near_flag) << "sphere " << c.what;
        const std::uint32_t b = box({-1, -1, c.z - 1}, {1, 1, c.z + 1});
        EXPECT_EQ(b, c.culled ? 0 : 0x6F | c.near_flag) << "box " << c.what;
        if (c.culled) {
            EXPECT_EQ(fade(), 0.25f) << "culled before the distance test: " << c.what;
        }
    }
}

TEST_F(Visibility, DistanceAndFade) {
    set_distance(100);
    set_fade_length(20);
    struct Case {
        float nearest;
        std::uint32_t result; // side planes and near all passed
        float fade;
    } cases[] = {{90, 0x5F, 0.5f},  {70, 0x7F, 1.0f},  {80, 0x7F, 1.0f},
                 {99, 0x5F, 0.05f}, {100, 0x5F, 0.0f}, {101, 0, 0.0f}};
    for (const Case& c : cases) {
        set_fade(0.25f);
        EXPECT_EQ(sphere({0, 0, c.nearest + 1}, 1), c.result) << "sphere at " << c.nearest;
        EXPECT_NEAR(fade(), c.fade, 1e-6) << "sphere at " << c.nearest;
        set_fade(0.25f);
        EXPECT_EQ(box({-1, -1, c.nearest}, {1, 1, c.nearest + 2}), c.result) << "box at " << c.nearest;
        // A box culled by distance keeps the previous factor.
        EXPECT_NEAR(fade(), c.result == 0 ? 0.25f : c.fade, 1e-6) << "box at " << c.nearest;
    }
    // No visibility distance: nothing is culled by distance.
    set_distance(0);
    set_fade(0.25f);
    EXPECT_EQ(sphere({0, 0, 5000}, 1), 0x7Fu);
    EXPECT_EQ(fade(), 1.0f);
    set_distance(-0.0f);
    set_fade(0.25f);
    EXPECT_EQ(box({-1, -1, 5000}, {1, 1, 5002}), 0x7Fu);
    EXPECT_EQ(fade(), 1.0f);
}

TEST_F(Visibility, FlagsOnEntrySkipTheirTests) {
    set_distance(100);
    set_fade(0.25f);
    // Everything settled: nothing is tested, even for a shape outside.
    EXPECT_EQ(sphere({500, 500, -500}, 1, 0x3F), 0x7Fu);
    EXPECT_EQ(fade(), 1.0f);
    set_fade(0.25f);
    EXPECT_EQ(box({500, 500, -500}, {501, 501, -499}, 0x3F), 0x7Fu);
    EXPECT_EQ(fade(), 1.0f);
    // The near flag alone still leaves the distance test, on the sphere's near side.
    EXPECT_EQ(sphere({0, 0, 101.5f}, 1, 0x10), 0u);
    EXPECT_EQ(sphere({0, 0, 100.5f}, 1, 0x10), 0x5Fu);
}

TEST_F(Visibility, TheRadiusTakesTheRecordsLargestScale) {
    // The sphere's centre sits 1.5 in front of the near distance's near side.
    put(view_record, general_record({0, 0, -0.5f}, unit, scaled(unit, 2)));
    EXPECT_NE(sphere({0, 0, 0}, 1), 0u) << "radius 2 reaches the near distance";
    put(view_record, rigid_record({0, 0, -0.5f}, unit));
    EXPECT_EQ(sphere({0, 0, 0}, 1), 0u) << "radius 1 does not";
    // The centre goes through the record as a point.
    put(view_record, translation_record({0, 0, 50}));
    EXPECT_EQ(sphere({9, 0, 0}, 1), 0x7Eu);
}

TEST_F(Visibility, ViewPreparationFollowsTheCamerasInverse) {
    const Rows r = rotation({0, 1, 0}, 0.5);
    const Record cam = rigid_record({5, -2, 3}, r);
    put(camera + 0x0C, cam);
    harness::RdramSnapshot before(rdram);
    call(func_80089810, {.a0 = viewport, .a1 = bits(250.0f)});
    const Affine inverse = Affine::of(cam).inverse();
    const auto v = inverse.direction({0, 0, -1});
    const auto e = inverse.point({0, 0, 0});
    const Row got_v = get_row(0x800CE230u), got_e = get_row(0x800CE23Cu);
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(got_v[j], v[j], 1e-6);
        EXPECT_NEAR(got_e[j], e[j], 1e-5);
    }
    const std::uint32_t normals[] = {0xA8, 0x98, 0xB8, 0xC8};
    for (std::uint32_t i = 0; i < 4; ++i) {
        const auto n = inverse.direction(get_row(camera + normals[i]));
        const Row got = get_row(0x800CE200u + 12 * i);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[j], n[j], 1e-6) << "plane " << i + 1;
    }
    EXPECT_EQ(call(func_80089440).f0, 250.0f);
    EXPECT_EQ(harness::describe(before.diff_outside(
                  {{0x800CE200u, 0x48}, {0x800C8BF0u, 4}, {harness::test_stack_pointer - 0x1000, 0x1040}})),
              "");

    // The camera's transform takes world space into view space: a box 50 in front of the camera
    // is seen, one 50 behind it is not.
    set_distance(0);
    const auto ahead = inverse.point({0, 0, 50});
    const Row lo{static_cast<float>(ahead[0]) - 1, static_cast<float>(ahead[1]) - 1, static_cast<float>(ahead[2]) - 1};
    const Row hi{lo[0] + 2, lo[1] + 2, lo[2] + 2};
    EXPECT_NE(box(lo, hi), 0u);
    const auto behind = inverse.point({0, 0, -50});
    const Row lo2{static_cast<float>(behind[0]) - 1, static_cast<float>(behind[1]) - 1,
                  static_cast<float>(behind[2]) - 1};
    EXPECT_EQ(box(lo2, {lo2[0] + 2, lo2[1] + 2, lo2[2] + 2}), 0u);
}

TEST_F(Visibility, TheWrapperUsesTheSceneDrawingsRecord) {
    put(0x80340600u, translation_record({0, 0, 50}));
    harness::FakeFunction current(0x800A83A0u);
    current.returns(0x80340600u);
    // Past plane 1, but that plane is settled by the flags handed in.
    put_row(centre, {11.5f, 0, 0});
    const auto r = call(func_80089B54, {.a0 = viewport, .a1 = centre, .a2 = bits(1.0f), .a3 = 0x1234, .stack = {0x01}});
    EXPECT_EQ(r.v0_u32(), 0x7Fu) << "flag 0x01 handed in and the record at z = 50 used";
    EXPECT_EQ(current.call_count(), 1u);
}

TEST_F(Visibility, DistanceAndFadeLengthAccessors) {
    set_distance(42);
    EXPECT_EQ(call(func_80089440).f0, 42.0f);
    set_fade_length(4);
    EXPECT_EQ(call(func_80089458).f0, 4.0f);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8BF8u), 0.25f);
    set_fade_length(0);
    EXPECT_EQ(call(func_80089458).f0, 0.0f);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8BF8u), 0.25f) << "a zero length keeps the old reciprocal";
    set_fade_length(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(quarn::load_f32(rdram, 0x800C8BF8u)));
    set_fade(0.75f);
    EXPECT_EQ(call(func_800894A0).f0, 0.75f);

    // With no fade band nothing lies inside it: a sphere is either culled or wholly visible.
    set_fade_length(0);
    set_distance(100);
    EXPECT_EQ(sphere({0, 0, 100}, 1), 0x7Fu);
    EXPECT_EQ(sphere({0, 0, 101.5f}, 1), 0u);
}

} // namespace
