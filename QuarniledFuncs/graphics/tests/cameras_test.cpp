#include "objects_test.h"

#include <cmath>

namespace {

using namespace objects_test;

class Cameras : public ObjectTest {
protected:
    static constexpr std::uint32_t identity = 0x80460000u, out = 0x80450100u;

    Cameras() {
        plant_identity_template(identity);
        set_framebuffers();
        set_screen(400, 300);
        set_display(0, display0, {0});
        set_view(0, 0, 0, 640, 480);
    }
    std::uint32_t camera(std::uint32_t kind) {
        call(func_80099610, {.a0 = out, .a1 = kind});
        return word(out);
    }
    float f(std::uint32_t a) const { return quarn::load_f32(rdram, a); }
};

TEST_F(Cameras, DefaultsByKind) {
    struct Case {
        std::uint32_t kind;
        float size;
    } cases[] = {{100, 1.0f}, {101, 1.0f}, {102, 0.7853982f}, {103, 0.7853982f}, {104, 0.0f}};
    for (const Case& c : cases) {
        const std::uint32_t cam = camera(c.kind);
        EXPECT_EQ(allocations.back(), 220u);
        EXPECT_EQ(word(cam + 0x08), c.kind);
        EXPECT_EQ(word(cam + 0x0C), 1u); // the placement is the identity
        EXPECT_EQ(f(cam + 0x64), c.size);
        EXPECT_EQ(f(cam + 0x68), c.size);
        EXPECT_EQ(f(cam + 0x6C), 1.0f);
        EXPECT_EQ(f(cam + 0x70), 256.0f);
        if (c.size != 0) {
            EXPECT_EQ(f(cam + 0xD8), 1.0f) << c.kind;
        } else {
            EXPECT_TRUE(std::isnan(f(cam + 0xD8)));
        }
    }
    allocator.returns(0);
    quarn::store_u32(rdram, out, 0x1234);
    call(func_80099610, {.a0 = out, .a1 = 102});
    EXPECT_EQ(word(out), 0u);
}

TEST_F(Cameras, NearFarAndSize) {
    const std::uint32_t cam = camera(102);
    for (float far : {0.0f, -0.0f, 500.0f}) {
        call(func_8009A208, {.a0 = cam, .a2 = bits(far)});
        EXPECT_EQ(f(cam + 0x6C), 0.25f);
        EXPECT_EQ(f(cam + 0x70), far == 0.0f ? 100000.0f : far);
    }
    call(func_8009A2E8, {.a0 = cam, .a1 = bits(2.0f), .a2 = bits(0.75f)});
    EXPECT_EQ(f(cam + 0x68), 1.5f);
    call(func_8009A308, {.a0 = cam, .a1 = scratch, .a2 = scratch + 4});
    EXPECT_EQ(f(scratch), 2.0f);
    EXPECT_EQ(f(scratch + 4), 0.75f);
}

TEST_F(Cameras, AttachingBuildsThePerspectiveForTheView) {
    const std::uint32_t cam = camera(102);
    call(func_8009A2E8, {.a0 = cam, .a1 = bits(1.5707964f), .a2 = bits(1.0f)}); // 90 degrees
    call(func_8009A31C, {.a0 = 0, .a1 = 0, .a2 = cam});
    EXPECT_EQ(word(view_record), cam);
    EXPECT_EQ(word(0x800CF2E0), cam);
    EXPECT_EQ(word(cam + 0x74), 1u);
    // The viewport of the 400 x 300 view in quarter pixels: half size, then centre.
    const std::uint16_t viewport[8] = {800, 600, 0x1FF, 0, 800, 600, 0x1FF, 0};
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(quarn::load_u16(rdram, cam + 0x78 + 2 * i), viewport[i]) << i;
    EXPECT_NEAR(f(cam + 0x88), 0.75f, 1e-6f); // 1 / aspect 4:3
    EXPECT_NEAR(f(cam + 0x8C), 1.0f, 1e-6f);
    // The matrix the drawing reads, in the view record.
    EXPECT_NEAR(f(view_record + 0x88), 0.75f, 1e-6f);
    EXPECT_EQ(f(view_record + 0x88 + 16 * 2 + 12), -1.0f);
    // The view's own list: the viewport, the fixed-point projection (loaded), the end.
    const std::uint32_t list[6] = {
        0x03800010, cam + 0x78 - 0x80000000u, 0x01030040, view_record + 0x48 - 0x80000000u, 0xB8000000, 0};
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(word(view_record + 8 + 4 * i), list[i]) << i;
    EXPECT_EQ(word(view_record + 0x48), 0u) << "the integer halves of the first row: 0 and 0.75's 0";
    EXPECT_EQ(word(view_record + 0x48 + 0x20), 0xC0000000u) << "0.75's fraction half";
    // The side planes of a 90-degree view 4:3 across: |x| <= 4/3 z and |y| <= z, through the eye.
    const float lx = std::sqrt(1.0f + 16.0f / 9.0f), ly = std::sqrt(2.0f);
    const struct {
        std::uint32_t normal, distance;
        V n;
    } planes[] = {{0xA8, 0xA4, {1 / lx, 0, -4.0f / 3.0f / lx}},
                  {0x98, 0xB4, {-1 / lx, 0, -4.0f / 3.0f / lx}},
                  {0xB8, 0xC4, {0, 1 / ly, -1 / ly}},
                  {0xC8, 0xD4, {0, -1 / ly, -1 / ly}}};
    for (const auto& p : planes) {
        const V n = vec(cam + p.normal);
        EXPECT_NEAR(n.x, p.n.x, 1e-6f) << p.normal;
        EXPECT_NEAR(n.y, p.n.y, 1e-6f) << p.normal;
        EXPECT_NEAR(n.z, p.n.z, 1e-6f) << p.normal;
        EXPECT_EQ(f(cam + p.distance), 0.0f);
    }
    call(func_8009A388, {.a0 = 0, .a1 = 0, .a2 = scratch});
    EXPECT_EQ(word(scratch), cam);

    // The point under a place of the screen, in the 640 x 480 frame's units, at a depth in front of
    // the camera, through the placement's inverse: the camera looks along +z of its space.
    quarn::store_u32(rdram, cam + 0x0C, 2);
    quarn::store_f32(rdram, cam + 0x0C + 12, 5.0f); // world points move by +5 on z into the camera's space
    struct Case {
        float x, y, depth;
        V world;
    } cases[] = {
        {320, 240, 1, {0, 0, -4}},                      // the centre of the 400 x 300 screen
        {640, 0, 1, {-4.0f / 3.0f, 1, -4}},             // the top right corner; the drawing turns x about
        {640, 0, 3, {-4, 3, -2}},                       // three times as deep, three times as wide
        {160, 360, 0.5f, {1.0f / 3.0f, -0.25f, -4.5f}}, // a quarter from the left, a quarter from the bottom
    };
    for (const Case& c : cases) {
        call(func_8009A004, {.a0 = cam, .a1 = scratch, .a2 = bits(c.x), .a3 = bits(c.y), .stack = {bits(c.depth)}});
        const V p = vec(scratch);
        EXPECT_NEAR(p.x, c.world.x, 1e-5f) << c.x << " " << c.y << " " << c.depth;
        EXPECT_NEAR(p.y, c.world.y, 1e-5f) << c.x << " " << c.y << " " << c.depth;
        EXPECT_NEAR(p.z, c.world.z, 1e-5f) << c.x << " " << c.y << " " << c.depth;
    }
}

// Every caller names the view as the display code does, (0, display mode): a camera attached to
// mode 1 is that view's, built for its rectangle, and read back from it alone.
TEST_F(Cameras, TheViewIsTheDisplayModeInA1) {
    constexpr std::uint32_t second_record = 0x80440480u;
    set_display(0, display0, {0, 1});
    set_view(1, 320, 0, 640, 480);
    quarn::store_u32(rdram, view_block(1) + 0x68, second_record);
    const std::uint32_t cam = camera(102);
    call(func_8009A31C, {.a0 = 0, .a1 = 1, .a2 = cam});
    EXPECT_EQ(word(second_record), cam);
    EXPECT_EQ(word(view_record), 0u) << "view 0 got the camera of view 1";
    EXPECT_EQ(quarn::load_u16(rdram, cam + 0x80), 1200u); // the centre of the right half of the 400-pixel screen
    EXPECT_EQ(quarn::load_u16(rdram, cam + 0x78), 400u);  // its half width
    quarn::store_u32(rdram, scratch, 0);
    call(func_8009A388, {.a0 = 0, .a1 = 1, .a2 = scratch});
    EXPECT_EQ(word(scratch), cam);
    quarn::store_u32(rdram, scratch, 0x1234);
    call(func_8009A388, {.a0 = 0, .a1 = 0, .a2 = scratch});
    EXPECT_EQ(word(scratch), 0u);
}

TEST_F(Cameras, AttachingToAMissingViewChangesNothing) {
    const std::uint32_t cam = camera(102);
    harness::FakeFunction build(0x8009989Cu);
    harness::RdramSnapshot before(rdram, {{0x80000000u, 0x7F0000u}});
    call(func_8009A31C, {.a0 = 0, .a1 = 1, .a2 = cam}); // display 0 has no view 1
    call(func_8009A31C, {.a0 = 0, .a1 = 6, .a2 = cam}); // display 3 does not exist
    EXPECT_EQ(build.call_count(), 0u);
    EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
}

TEST_F(Cameras, ProjectionLeftAloneWhereNoneCanBeBuilt) {
    const std::uint32_t odd = camera(104), flat = camera(102);
    quarn::store_f32(rdram, flat + 0x70, 1.0f); // near equal to far
    for (std::uint32_t cam : {odd, flat}) {
        quarn::store_u32(rdram, view_record + 8, 0x12345678);
        call(func_8009989C, {.a0 = 0, .a1 = 0, .a2 = cam});
        EXPECT_EQ(word(cam + 0x74), 0u);
        EXPECT_EQ(word(cam + 0x98), 0u);
        EXPECT_EQ(word(view_record + 0x88), 0u);
        // The view's list only ends, so the view start's call of it returns at once.
        EXPECT_EQ(word(view_record + 8), 0xB8000000u);
        EXPECT_EQ(word(view_record + 12), 0u);
        call(func_8009A004, {.a0 = cam, .a1 = scratch, .a2 = bits(1.0f), .a3 = bits(1.0f), .stack = {bits(1.0f)}});
        EXPECT_EQ(vec(scratch), (V{0, 0, 0}));
    }
}

TEST_F(Cameras, Shakes) {
    for (std::uint32_t i = 0; i < 128; ++i) quarn::store_f32(rdram, 0x800E0EC4 + 4 * i, static_cast<float>(i));
    quarn::store_f32(rdram, 0x800CA4B8, 1.0f); // index (int)(40.74) = 40
    quarn::store_f32(rdram, scratch, 0.0f);
    quarn::store_f32(rdram, scratch + 4, 0.0f);
    call(func_800996EC, {.a0 = scratch, .a1 = scratch + 4});
    EXPECT_EQ(f(scratch), -1.9f * 40.0f);
    EXPECT_EQ(f(scratch + 4), 0.1f * 40.0f);

    harness::FakeFunction random(0x800165D0u);
    random.returns(0);
    quarn::store_u32(rdram, 0x800CCF30, 0x3FF00000); // 1.0
    quarn::store_f32(rdram, scratch, 0.0f);
    quarn::store_f32(rdram, scratch + 4, 0.0f);
    call(func_800997A8, {.a0 = scratch, .a1 = scratch + 4});
    // (int)(1 x 35 x 20.371832) = 713; 713 mod 128 = 73, (713 + 32) mod 128 = 105.
    EXPECT_EQ(f(scratch), -0.1f * 105.0f);
    EXPECT_EQ(f(scratch + 4), 0.006f * 73.0f);
}

} // namespace
