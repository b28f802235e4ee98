// The chain from the engine's world view to a drawn object, run through the game's own routines:
// the engine creates and changes the world view, the graphics code applies its block and builds
// the camera's projection for it, the visibility tests cull against that camera and the object
// drawing draws through that projection. Nothing is planted between a producer and its consumer;
// what the tests give are the inputs no link makes (the screen, a display, memory, the
// positions of camera and object).

#include "hooks/attach.h"
#include "hooks_fixture.h"

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/game_registration.h"
#include "harness/rdram_fixture.h"
#include "quarn/rdram.h"
#include "quarniled/camera_record.h"
#include "quarniled/globals.h"
#include "quarniled/port_hooks.h"
#include "quarniled/viewport_block.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using quarniled::CameraRecord;
using quarniled::ViewportBlock;
using quarniled::ViewRecord;
namespace g = quarniled::globals;

constexpr std::uint32_t display_table = 0x800EFE84u, display0 = 0x80400000u;
constexpr std::uint32_t world_block = 0x800E5E80u, world_mode_half = 0x800E5E7Cu, world_record = 0x800E5EF0u,
                        world_camera = 0x800E5FC0u;
constexpr std::uint32_t heap = 0x80500000u, lists = 0x80600000u, matrices = 0x80680000u, vertices = 0x806C0000u;
constexpr std::uint32_t scratch = 0x80700000u;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

class ViewChain : public t2_test::HooksTest {
protected:
    ViewChain()
        : allocator_(0x8008AD94u, [this](std::uint8_t* r, CpuContext* c) {
              // Memory for the views and cameras, zeroed as the graphics heap hands it out; the
              // heap is not a link of the chain.
              const std::uint32_t size = (quarn::gpr_u32(c, reg::a0) + 15) & ~15u;
              quarn::fill_rdram(r, next_, 0, size);
              quarn::set_gpr_u32(c, reg::v0, next_);
              next_ += size;
          }) {
        // A 300 x 224 screen and its display (what the display opening gives it).
        quarn::store_u32(rdram, g::frame_width, 300);
        quarn::store_u32(rdram, g::frame_height, 224);
        quarn::store_u32(rdram, display_table, display0);
        quarn::store_u32(rdram, display0 + 0x04, 300);
        quarn::store_u32(rdram, display0 + 0x24, 16);
        // The lists' buffers as the level set-up makes them, roomy.
        const std::uint32_t capacities[4] = {0x800E3E2Cu, 0x800E1548u, 0x800E7284u, 0x800E3F34u};
        const std::uint32_t starts[4] = {0x800F5C1Cu, 0x800E71ECu, 0x800E5B18u, 0x800F5BCCu};
        const std::uint32_t buffers[4] = {lists, lists + 0x40000, matrices, vertices};
        for (int i = 0; i < 4; ++i) {
            quarn::store_u32(rdram, capacities[i], 0x1000);
            quarn::store_u32(rdram, starts[i], buffers[i]);
        }
        quarn::store_u32(rdram, g::main_pointer, lists);
        quarn::store_u32(rdram, g::secondary_pointer, lists + 0x40000);
        quarn::store_u32(rdram, g::matrix_pointer, matrices);
        quarn::store_u32(rdram, g::vertex_pointer, vertices);
        quarn::store_u32(rdram, g::secondary_backward, lists + 0x7F000);
        quarn::store_f32(rdram, g::drawing_scale, 1.0f);
        quarn::store_f32(rdram, g::inverse_scale, 1.0f);
        // The identity template, as the engine's initialisation makes it.
        call(func_80085500);
    }

    // The engine's world view, created as the game creates it.
    std::uint32_t create_world_view() {
        call(func_800410FC, {.a0 = 0});
        return block();
    }
    std::int32_t mode() const { return static_cast<std::int16_t>(quarn::load_u16(rdram, world_mode_half)); }
    // The block the display keeps for the world view's mode.
    std::uint32_t block() const {
        return quarn::load_u32(rdram, display0 + 0x74 + 4 * static_cast<std::uint32_t>(mode() % 2));
    }
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    std::int32_t s32(std::uint32_t a) const { return static_cast<std::int32_t>(word(a)); }
    float f(std::uint32_t a) const { return quarn::load_f32(rdram, a); }

    // A camera of kind 102 with a field of view of 90 degrees, placed by `placement` (world
    // points into its space: a translation), attached to the world view.
    std::uint32_t attached_camera(float tx, float ty, float tz) {
        call(func_80099610, {.a0 = scratch, .a1 = 102});
        const std::uint32_t camera = word(scratch);
        call(func_8009A2E8, {.a0 = camera, .a1 = bits(1.5707964f), .a2 = bits(1.0f)});
        const std::uint32_t t = scratch + 0x100;
        call(func_8009A250, {.a0 = camera, .a1 = t});
        const float v[3] = {tx, ty, tz};
        for (int i = 0; i < 3; ++i) quarn::store_f32(rdram, scratch + 0x200 + 4 * i, v[i]);
        call(func_80087D18, {.a0 = t, .a1 = scratch + 0x200});
        call(func_8009A29C, {.a0 = camera, .a1 = t});
        call(func_8009A31C, {.a0 = 0, .a1 = static_cast<std::uint32_t>(mode()), .a2 = camera});
        return camera;
    }

    // The sphere test of the view's camera, for a sphere given in the camera's own space.
    std::uint32_t sphere(std::uint32_t view, float x, float y, float z, float radius) {
        const std::uint32_t centre = scratch + 0x300, identity = scratch + 0x340;
        call(func_80085598, {.a0 = identity});
        const float v[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) quarn::store_f32(rdram, centre + 4 * i, v[i]);
        return call(func_800894AC, {.a0 = view, .a1 = centre, .a2 = bits(radius), .a3 = identity, .stack = {0, 0}})
            .v0_u32();
    }
    // The box test, for a world box.
    std::uint32_t box(std::uint32_t view, std::array<float, 3> lo, std::array<float, 3> hi) {
        const std::uint32_t a = scratch + 0x400, b = scratch + 0x40C;
        for (int i = 0; i < 3; ++i) {
            quarn::store_f32(rdram, a + 4 * i, lo[i]);
            quarn::store_f32(rdram, b + 4 * i, hi[i]);
        }
        return call(func_80089BC4, {.a0 = view, .a1 = a, .a2 = b, .a3 = 0}).v0_u32();
    }

    // A geometric object of one element slot, standing at the world's origin: its point 0 (a
    // sprite's anchor) there, scale 1, no mirror pass.
    std::uint32_t one_element_object(std::uint32_t kind, std::uint32_t record, std::uint16_t flags) {
        constexpr std::uint32_t object = scratch + 0x800, kinds = object + 0x80, records = object + 0x90,
                                points = object + 0xA0;
        quarn::store_u32(rdram, object + 0x00, points);
        quarn::store_u32(rdram, object + 0x0C, kinds);
        quarn::store_u32(rdram, object + 0x10, records);
        quarn::store_u32(rdram, kinds, kind);
        quarn::store_u32(rdram, records, record);
        quarn::store_f32(rdram, object + 0x28, 1.0f);
        quarn::store_u16(rdram, object + 0x30, 0xFFFF);
        quarn::store_u16(rdram, object + 0x32, flags);
        quarn::store_u32(rdram, object + 0x38, 1);
        return object;
    }

    std::uint32_t next_ = heap;
    harness::FakeFunction allocator_;
};

// Link 1: the view the engine asks for is the view the graphics code draws.
TEST_F(ViewChain, TheWorldViewHasTheSizeItsParametersAskFor) {
    const std::uint32_t b = create_world_view();
    ASSERT_NE(b, 0u);
    EXPECT_EQ(s32(b + ViewportBlock::frame_width), 640);
    EXPECT_EQ(s32(b + ViewportBlock::frame_height), 480);
    EXPECT_EQ(word(b + ViewportBlock::top), 0u);
    EXPECT_EQ(word(b + ViewportBlock::bottom), 224u);
    EXPECT_EQ(word(b + ViewportBlock::left), 0u);
    EXPECT_EQ(word(b + ViewportBlock::right), 300u);
    // The engine's copy of the block carries the applied fields, which action 250 scales by.
    EXPECT_EQ(s32(world_block + ViewportBlock::frame_width), 640);

    // The screen clears fill the whole screen.
    call(func_8008DC44, {.a1 = static_cast<std::uint32_t>(mode()), .a2 = 3});
    std::uint32_t fills = 0;
    for (std::uint32_t p = lists; p < word(g::main_pointer); p += 8) {
        if ((word(p) >> 24) != 0xF6) continue;
        ++fills;
        EXPECT_EQ(word(p), 0xF6000000u | (299u << 14) | (223u << 2));
        EXPECT_EQ(word(p + 4), 0u);
    }
    EXPECT_EQ(fills, 2u) << "the depth and the colour fill";

    // A change of the view's size (kind 1) takes effect: half of it, centred.
    call(func_80040EA0, {.a0 = 0, .a1 = 1, .a2 = 50, .a3 = 50, .stack = {0, 0, 0, 0, 0, 0}});
    EXPECT_EQ(word(b + ViewportBlock::left), 75u);
    EXPECT_EQ(word(b + ViewportBlock::right), 225u);
    EXPECT_EQ(word(b + ViewportBlock::top), 56u);
    EXPECT_EQ(word(b + ViewportBlock::bottom), 168u);
    // And an offset in thousandths of the view (kind 4) is taken of the size just derived.
    call(func_80040EA0, {.a0 = 0, .a1 = 4, .stack = {0, 0, 0, 0, 500, 0}});
    EXPECT_EQ(word(b + ViewportBlock::left), 150u) << "moved by half of the 320-unit width";
}

// Link 2: the camera's side planes are the projection's, and the culling reads them.
TEST_F(ViewChain, TheCullingSeesWhatTheCameraLooksAt) {
    const std::uint32_t b = create_world_view();
    attached_camera(0, 0, 0);
    EXPECT_NE(sphere(b, 0, 0, 10, 1), 0u) << "in front of the camera";
    EXPECT_NE(sphere(b, 8, 0, 10, 1), 0u) << "inside the wider side";
    EXPECT_EQ(sphere(b, 0, 0, -10, 1), 0u) << "behind the camera";
    EXPECT_EQ(sphere(b, 30, 0, 10, 1), 0u) << "past a side";
    EXPECT_EQ(sphere(b, 0, 30, 10, 1), 0u) << "past the top";
    // Wholly inside every side: all four side flags.
    EXPECT_EQ(sphere(b, 0, 0, 10, 1) & 0x0F, 0x0Fu);

    call(func_80089810, {.a0 = b, .a1 = 0});
    EXPECT_NE(box(b, {-1, -1, 9}, {1, 1, 11}), 0u) << "in front of the camera";
    EXPECT_EQ(box(b, {-1, -1, -11}, {1, 1, -9}), 0u) << "behind the camera";
    EXPECT_EQ(box(b, {29, -1, 9}, {31, 1, 11}), 0u) << "past a side";
}

// The fixed-point matrix at `m` (the console's format) as floats.
std::array<std::array<float, 4>, 4> fixed_matrix(const std::uint8_t* rdram, std::uint32_t m) {
    std::array<std::array<float, 4>, 4> out{};
    for (std::uint32_t e = 0; e < 16; ++e) {
        const std::uint32_t shift = e % 2 == 0 ? 16 : 0;
        const auto whole = static_cast<std::int16_t>(quarn::load_u32(rdram, m + 4 * (e / 2)) >> shift);
        const auto part = static_cast<std::uint16_t>(quarn::load_u32(rdram, m + 0x20 + 4 * (e / 2)) >> shift);
        out[e / 4][e % 4] = static_cast<float>(static_cast<std::int32_t>(whole) * 65536 + part) / 65536.0f;
    }
    return out;
}

// A point of the camera's space through the view's projection: turned into the drawing's
// model-view space (x and z about), times the view record's float matrix; clip x, y, z, w.
std::array<float, 4> world_view_clip(const std::uint8_t* rdram, std::array<float, 3> p) {
    const float mv[4] = {-p[0], p[1], -p[2], 1.0f};
    std::array<float, 4> clip{};
    for (std::uint32_t j = 0; j < 4; ++j) {
        for (std::uint32_t i = 0; i < 4; ++i)
            clip[j] += mv[i] * quarn::load_f32(rdram, world_record + ViewRecord::projection + 16 * i + 4 * j);
    }
    return clip;
}

// Link 3: an object drawn through the projection the camera's attachment built lands where that
// projection and the view's own viewport put it.
TEST_F(ViewChain, AnObjectLandsWhereTheProjectionPutsIt) {
    const std::uint32_t b = create_world_view();
    // World points move by (2, 1, 10) into the camera's space: the object's origin lies 10 in
    // front of the camera, 2 across and 1 up.
    const std::uint32_t camera = attached_camera(2, 1, 10);
    // The scene walk's start puts the camera's placement on top of the view transforms: the
    // object stands at the world's origin.
    call(func_800A9100, {.a0 = b});

    // An element the drawing skips: the matrices alone are drawn.
    const std::uint32_t object = one_element_object(7, scratch + 0xA00, 0);
    const std::uint32_t list = lists + 0x1000;
    const std::uint32_t end = call(func_800931EC, {.a0 = list, .a1 = object, .a2 = b, .a3 = 0, .stack = {0}}).v0_u32();
    ASSERT_EQ(end, list + 5 * 8) << "the model-view matrix and the forced matrix";
    ASSERT_EQ(word(list + 8), 0x039E0010u);
    const std::uint32_t forced = word(list + 12) | 0x80000000u;

    // The view's own list loads the viewport the drawing maps into.
    const std::uint32_t view_list = world_record + ViewRecord::display_list;
    ASSERT_EQ(word(view_list), 0x03800010u);
    const std::uint32_t vp = word(view_list + 4) | 0x80000000u;
    EXPECT_EQ(vp, camera + CameraRecord::viewport);
    const auto half = [&](std::uint32_t i) {
        return static_cast<float>(static_cast<std::int16_t>(quarn::load_u16(rdram, vp + 2 * i))) / 4.0f;
    };

    // The object's origin through the forced matrix, then the viewport, as the microcode maps it.
    const auto p = fixed_matrix(rdram, forced);
    const float clip_x = p[3][0], clip_y = p[3][1], clip_w = p[3][3];
    ASSERT_GT(clip_w, 0.0f) << "in front of the camera";
    const float screen_x = clip_x / clip_w * half(0) + half(4), screen_y = -clip_y / clip_w * half(1) + half(5);
    // Where the projection puts it: 90 degrees up and down over the 224 rows, the same scale
    // across; the camera's x runs to the screen's left, its y up.
    EXPECT_NEAR(screen_x, 150.0f - 2.0f / 10.0f * 112.0f, 0.05f);
    EXPECT_NEAR(screen_y, 112.0f - 1.0f / 10.0f * 112.0f, 0.05f);
    EXPECT_NEAR(clip_w, 10.0f, 1e-3f);
}

// The same for a screen sprite: the clears' view step stores the view's screen mapping, and the
// sprite drawing puts the sprite's rectangle where the projection puts its anchor, at a depth
// inside the depth range.
TEST_F(ViewChain, AScreenSpriteLandsWhereTheProjectionPutsIt) {
    const std::uint32_t b = create_world_view();
    attached_camera(2, 1, 10);
    call(func_8008DC44, {.a1 = static_cast<std::uint32_t>(mode()), .a2 = 3});
    call(func_800A9100, {.a0 = b});

    constexpr std::uint32_t sprite = scratch + 0xA00, material = scratch + 0xA40, image = scratch + 0xA80;
    quarn::store_u32(rdram, sprite, material);
    quarn::store_f32(rdram, sprite + 4, 0.5f);
    quarn::store_f32(rdram, sprite + 8, 0.5f);
    quarn::store_u32(rdram, material + 0x1C, image);
    quarn::store_u16(rdram, image + 0x12, 0x0100);
    // Drawn with the plain model-view matrix.
    const std::uint32_t object = one_element_object(3, sprite, 1);
    quarn::store_u8(rdram, 0x800CA4C8u, 1); // the sprite's texture is not what this test follows
    std::vector<std::array<std::int32_t, 4>> rectangles;
    std::vector<float> depths;
    harness::FakeFunction draw(0x800976E0u, [&](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t rect = quarn::gpr_u32(c, reg::a1);
        rectangles.push_back({static_cast<std::int32_t>(quarn::load_u32(r, rect)),
                              static_cast<std::int32_t>(quarn::load_u32(r, rect + 4)),
                              static_cast<std::int32_t>(quarn::load_u32(r, rect + 8)),
                              static_cast<std::int32_t>(quarn::load_u32(r, rect + 12))});
        depths.push_back(quarn::load_f32(r, rect + 0x10));
        quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a0));
    });
    call(func_800931EC, {.a0 = lists + 0x1000, .a1 = object, .a2 = b, .a3 = 0, .stack = {0}});
    ASSERT_EQ(rectangles.size(), 1u) << "the sprite is drawn";
    const auto& q = rectangles[0]; // x0, y0, x1, y1 in quarter pixels
    EXPECT_NEAR((q[0] + q[2]) / 8.0f, 150.0f - 2.0f / 10.0f * 112.0f, 0.5f);
    EXPECT_NEAR((q[1] + q[3]) / 8.0f, 112.0f - 1.0f / 10.0f * 112.0f, 0.5f);
    // Half a unit each way at 10 in front: 5.6 pixels of the 112 per unit at depth 1.
    EXPECT_NEAR((q[2] - q[0]) / 4.0f, 11.2f, 0.5f);
    EXPECT_NEAR((q[3] - q[1]) / 4.0f, 11.2f, 0.5f);
    EXPECT_GT(depths[0], 0.0f);
    EXPECT_LT(depths[0], 32767.0f);
    // The depth is the projection's own at the sprite's anchor, (2, 1, 10) in the camera's space,
    // after the divide, on the console's depth scale.
    const std::array<float, 4> clip = world_view_clip(rdram, {2, 1, 10});
    EXPECT_NEAR(depths[0], (clip[2] / clip[3] * 511.0f + 511.0f) * 32.0f, 1.0f);
}

// Link 4: with a wide picture the projection build has the port widen the camera's side planes
// and put the camera-cut marker into the view's list before its end.
TEST_F(ViewChain, AWidePictureWidensTheSidePlanesAndMarksTheViewsList) {
    const std::uint32_t b = create_world_view();
    const std::uint32_t narrow = attached_camera(0, 0, 0);
    const float narrow_x = f(narrow + 0xA8), narrow_z = f(narrow + 0xB0);
    EXPECT_EQ(sphere(b, 16, 0, 10, 1), 0u) << "past the side of a 4:3 picture";

    const quarniled::ScopedPortHooks attached(quarniled::port_hooks());
    t2::attach_game_hooks();
    set_aspect(t2_test::aspect_16_9);
    call(func_8009989C, {.a0 = 0, .a1 = static_cast<std::uint32_t>(mode()), .a2 = narrow});
    // The horizontal planes lean outward: more depth per unit across.
    EXPECT_LT(f(narrow + 0xA8), narrow_x);
    EXPECT_LT(f(narrow + 0xB0), narrow_z);
    EXPECT_NE(sphere(b, 16, 0, 10, 1), 0u) << "inside the side of the wider picture";

    // The view's list: viewport, projection, the marker's two commands, then the end.
    const std::uint32_t view_list = world_record + ViewRecord::display_list;
    EXPECT_EQ(word(view_list + 0x10), 0x004C4D64u);
    EXPECT_EQ(word(view_list + 0x18), 0x6400002Eu);
    EXPECT_EQ(word(view_list + 0x20), 0xB8000000u);
    EXPECT_EQ(word(view_list + 0x24), 0u);
}

// The views as the game makes them: the full-screen picture object first (the display's opening,
// its view 0), then the world view (the display's second view), as the message display's set-up
// does. Nothing is planted in the display table; the display's memory and the first opening's
// video and scheduler set-up are the inputs no link of the chain makes.
class GameViews : public ViewChain {
protected:
    GameViews()
        : records_(0x80089308u,
                   [this](std::uint8_t* r, CpuContext* c) {
                       const std::uint32_t size = (quarn::gpr_u32(c, reg::a0) + 15) & ~15u;
                       quarn::fill_rdram(r, next_, 0, size);
                       quarn::set_gpr_u32(c, reg::v0, next_);
                       next_ += size;
                   }),
          video_(0x8008FE90u) {
        quarn::store_u32(rdram, display_table, 0);
        quarn::store_u32(rdram, first_call, 1);
        quarn::store_u32(rdram, first_opening, 1);
        EXPECT_EQ(call(func_80025C50, {.a0 = 300, .a1 = 224}).v0_u32(), 1u) << "the picture object";
        call(func_800410D0);
    }
    std::uint32_t display() const { return word(display_table); }
    std::uint32_t view0() const { return word(display() + 0x74); }

    static constexpr std::uint32_t first_call = 0x800C8C10u, first_opening = 0x800C8C14u;
    harness::FakeFunction records_, video_;
};

// View 0, the picture object's view that the level's sectors, its background and the screen-size
// readers draw through, is the whole screen; a slot camera attached to it (the per-frame camera
// update) gets its projection and its view's list, and an object drawn through the view's copy that
// the frame's view start hands out lands where that projection puts it.
TEST_F(GameViews, ViewZeroIsTheWholeScreenAndItsSlotCameraDrawsThroughIt) {
    ASSERT_NE(display(), 0u);
    const std::uint32_t v0 = view0();
    ASSERT_NE(v0, 0u);
    EXPECT_EQ(mode(), 1) << "the world view takes the display's second view";
    EXPECT_EQ(s32(v0 + ViewportBlock::frame_width), 640);
    EXPECT_EQ(s32(v0 + ViewportBlock::frame_height), 480);
    EXPECT_EQ(word(v0 + ViewportBlock::top), 0u);
    EXPECT_EQ(word(v0 + ViewportBlock::bottom), 224u) << "the height, as the screen-size readers read it";
    EXPECT_EQ(word(v0 + ViewportBlock::left), 0u);
    EXPECT_EQ(word(v0 + ViewportBlock::right), 300u) << "the width, as the screen-size readers read it";
    // The world view beside it is the whole screen as before.
    const std::uint32_t world_view = word(display() + 0x78);
    ASSERT_NE(world_view, 0u);
    EXPECT_EQ(word(world_view + ViewportBlock::bottom), 224u);
    EXPECT_EQ(word(world_view + ViewportBlock::right), 300u);

    // The slot: its actor at (-2, 10, -1), so that the world's origin lies 10 in front of its
    // camera (the camera looks down the actor's -y, its up the actor's z), 2 across and 1 up.
    constexpr std::uint32_t slots = scratch + 0x1000, node = scratch + 0x1100, actor = scratch + 0x1200,
                            motion = scratch + 0x1240, current = scratch + 0x1280, previous = scratch + 0x1300,
                            world = scratch + 0x1380, point = scratch + 0x13E0;
    quarn::store_u32(rdram, 0x800E5FC4u, slots);
    call(func_80099610, {.a0 = slots + 8, .a1 = 103});
    const std::uint32_t camera = word(slots + 8);
    call(func_8009A2E8, {.a0 = camera, .a1 = bits(1.5f), .a2 = bits(0.75f)});
    quarn::store_u32(rdram, slots, node);
    quarn::store_u8(rdram, slots + 0x0C, 1);
    quarn::store_u32(rdram, node, 2);
    quarn::store_u32(rdram, node + 0x04, actor);
    quarn::store_u32(rdram, node + 0x24, world);
    quarn::store_u32(rdram, actor + 0x10, motion);
    quarn::store_u32(rdram, motion + 0x04, current);
    quarn::store_u32(rdram, motion + 0x0C, previous);
    quarn::store_f32(rdram, current + 0x5C, 1.5f);
    call(func_80085598, {.a0 = world});
    const float at[3] = {-2, 10, -1};
    for (int i = 0; i < 3; ++i) quarn::store_f32(rdram, point + 4 * i, at[i]);
    call(func_80087D18, {.a0 = world, .a1 = point});

    // The frame, in the engine's order: the slot's camera update (attached to view 0), the world
    // view's screen clears, view 0's start, which hands its copy to the frame's drawing, and an
    // object drawn through that copy, standing at the world's origin.
    call(func_8002D650, {.a0 = 1});
    EXPECT_EQ(word(CameraRecord::projection_kind + camera), 1u) << "a perspective built";
    EXPECT_EQ(word(0x800E72D8u + ViewRecord::camera), camera) << "the slot's camera is view 0's";
    call(func_8008DC44, {.a1 = static_cast<std::uint32_t>(mode()), .a2 = 3});
    constexpr std::uint32_t copy = 0x800E5E08u, started = scratch + 0x1400;
    const std::uint32_t view_call = word(g::main_pointer);
    EXPECT_EQ(call(func_8008E46C, {.a0 = 0, .a1 = 0, .a2 = copy, .a3 = started}).v0_u32(), 1u);
    constexpr std::uint32_t record = 0x800E72D8u;
    EXPECT_EQ(word(view_call), 0x06000000u);
    EXPECT_EQ(word(view_call + 4), record + ViewRecord::display_list + 0x80000000u) << "view 0's own list";
    // Its list: the camera's viewport, the projection, then the end.
    const std::uint32_t list0 = record + ViewRecord::display_list;
    EXPECT_EQ(word(list0), 0x03800010u);
    EXPECT_EQ(word(list0 + 4) | 0x80000000u, camera + CameraRecord::viewport);
    EXPECT_EQ(word(list0 + 8), 0x01030040u);
    EXPECT_EQ(word(list0 + 12) | 0x80000000u, record + ViewRecord::fixed_projection);

    call(func_800A9100, {.a0 = copy});
    const std::uint32_t object = one_element_object(7, scratch + 0xA00, 0);
    const std::uint32_t list = lists + 0x2000;
    const std::uint32_t end =
        call(func_800931EC, {.a0 = list, .a1 = object, .a2 = copy, .a3 = 0, .stack = {0}}).v0_u32();
    ASSERT_EQ(end, list + 5 * 8) << "the model-view matrix and the forced matrix";
    ASSERT_EQ(word(list + 8), 0x039E0010u);
    const auto p = fixed_matrix(rdram, word(list + 12) | 0x80000000u);
    const std::uint32_t vp = word(list0 + 4) | 0x80000000u;
    const auto half = [&](std::uint32_t i) {
        return static_cast<float>(static_cast<std::int16_t>(quarn::load_u16(rdram, vp + 2 * i))) / 4.0f;
    };
    const float clip_w = p[3][3];
    ASSERT_GT(clip_w, 0.0f) << "in front of the camera";
    const float screen_x = p[3][0] / clip_w * half(0) + half(4), screen_y = -p[3][1] / clip_w * half(1) + half(5);
    // Kind 103's height of 1.5 x 0.75 radians over the 224 rows, the same scale across.
    const float per_unit = 112.0f / std::tan(0.5f * 1.125f);
    EXPECT_NEAR(screen_x, 150.0f - 2.0f / 10.0f * per_unit, 0.05f);
    EXPECT_NEAR(screen_y, 112.0f - 1.0f / 10.0f * per_unit, 0.05f);
    EXPECT_NEAR(clip_w, 10.0f, 1e-3f);
}

// The hooks the game's routines call, each run through its game routine with a recording hook:
// called where the routine's contract says, with the arguments it names. (The others' game
// routines have such cases beside their own tests.)
std::vector<std::string> g_hook_log;
std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

TEST_F(ViewChain, EachHookIsCalledByItsGameRoutineWithItsArguments) {
    const std::uint32_t b = create_world_view();
    const std::uint32_t camera = attached_camera(0, 0, 0);
    const std::uint32_t end = world_record + ViewRecord::display_list + 16;
    struct Case {
        const char* routine;
        std::function<void()> run;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"func_8009989C: the camera once its planes are built, then the view record and the end's "
         "first word",
         [&] { call(func_8009989C, {.a0 = 0, .a1 = static_cast<std::uint32_t>(mode()), .a2 = camera}); },
         {"widen " + hex(camera) + " planes built",
          "marker " + hex(world_record) + " " + hex(end) + " at " + hex(0xB8000000u)}},
        {"func_80098D58: the positions once all 30 are written",
         [&] { call(func_80098D58, {.a0 = lists + 0x2000, .a3 = b, .stack = {0}}); },
         {"positions " + hex(static_cast<std::uint32_t>(-699)) + " " +
          hex(static_cast<std::uint32_t>(-699 + 29 % 15 * 100))}},
    };
    const quarniled::ScopedPortHooks hooks(
        {.widen_x_positions =
             [](std::uint8_t* r) {
                 constexpr std::uint32_t positions = 0x800E53B8u;
                 g_hook_log.push_back("positions " + hex(static_cast<std::uint32_t>(quarn::load_s16(r, positions))) +
                                      " " + hex(static_cast<std::uint32_t>(quarn::load_s16(r, positions + 16 * 29))));
             },
         .widen_side_planes =
             [](std::uint8_t* r, std::uint32_t c) {
                 g_hook_log.push_back("widen " + hex(c) + " planes " +
                                      (quarn::load_f32(r, c + 0xA8) != 0 ? "built" : "empty"));
             },
         .update_matrix_cache =
             [](std::uint8_t* r, std::uint32_t record, std::uint32_t at) {
                 g_hook_log.push_back("marker " + hex(record) + " " + hex(at) + " at " + hex(quarn::load_u32(r, at)));
                 return at;
             }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        g_hook_log.clear();
        c.run();
        EXPECT_EQ(g_hook_log, c.log);
    }
}

// Action 249 places the acting actor at a place of the screen, given in the 640 x 480 frame's
// units, at a depth in front of the world view's camera: run through the action and the camera's
// screen-to-world mapping, the actor's translation is the world point that the projection the
// camera built puts back at that place of the 300 x 224 screen, that far in front.
TEST_F(ViewChain, ActionTwoFortyNinePlacesTheActorWhereTheProjectionShowsIt) {
    create_world_view();
    const std::uint32_t camera = attached_camera(2, 1, 10);
    // The integer operand nodes are evaluated by the interpreter's own handler, which it calls by
    // its address.
    const harness::GameRegistration registration;
    constexpr std::uint32_t handler_table = 0x800C7238u, int_node = 2, end_node = 8;
    quarn::store_u32(rdram, handler_table + 4 * int_node, 0x80044BE8u);
    // An actor without a parent or a dynamics holder, drawn from a record with an unlinked link.
    constexpr std::uint32_t actor = 0x80710000u, data = actor + 0x100, transform = actor + 0x200, draw = actor + 0x300,
                            link = actor + 0x340, script = actor + 0x400;
    quarn::store_u32(rdram, actor + 0x00, 2);
    quarn::store_u32(rdram, actor + 0x04, data);
    quarn::store_u32(rdram, actor + 0x24, transform);
    quarn::store_u32(rdram, data + 0x20, draw);
    quarn::store_u32(rdram, draw + 0x04, link);
    struct Case {
        std::int32_t x, y, z;
        float pixel_x, pixel_y, depth;
    } cases[] = {
        {160000, 120000, 500, 75.0f, 56.0f, 0.5f},    // a quarter from the left and from the top
        {480000, 360000, 2000, 225.0f, 168.0f, 2.0f}, // three quarters, four times as deep
        {320000, 240000, 7000, 150.0f, 112.0f, 7.0f}, // the centre
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        call(func_80085598, {.a0 = transform});
        const std::uint32_t nodes[5][2] = {{249, 0},
                                           {static_cast<std::uint32_t>(c.x), int_node},
                                           {static_cast<std::uint32_t>(c.y), int_node},
                                           {static_cast<std::uint32_t>(c.z), int_node},
                                           {0, end_node}};
        for (std::uint32_t i = 0; i < 5; ++i) {
            quarn::store_u32(rdram, script + 8 * i, nodes[i][0]);
            quarn::store_u32(rdram, script + 8 * i + 4, (i != 0 && i != 4 ? 1u << 8 : 0u) | nodes[i][1]);
        }
        const std::uint32_t next = call(func_8005EDC0, {.a0 = actor, .a1 = script + 8, .a2 = scratch + 0xF00}).v0_u32();
        EXPECT_EQ(next, script + 32);
        // The actor's translation, into the camera's space, through the view's projection and the
        // camera's viewport.
        const std::array<float, 4> clip =
            world_view_clip(rdram, {f(transform + 4) + 2.0f, f(transform + 8) + 1.0f, f(transform + 12) + 10.0f});
        const auto half = [&](std::uint32_t i) {
            return static_cast<float>(
                       static_cast<std::int16_t>(quarn::load_u16(rdram, camera + CameraRecord::viewport + 2 * i))) /
                   4.0f;
        };
        EXPECT_NEAR(clip[3], c.depth, 1e-4f) << "the depth in front of the camera";
        EXPECT_NEAR(clip[0] / clip[3] * half(0) + half(4), c.pixel_x, 0.01f);
        EXPECT_NEAR(-clip[1] / clip[3] * half(1) + half(5), c.pixel_y, 0.01f);
    }
}

} // namespace
