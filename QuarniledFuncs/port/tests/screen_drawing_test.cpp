#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "quarn/rdram.h"
#include "quarniled/globals.h"
#include "quarniled/port_hooks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

using namespace quarniled::globals;

namespace {

constexpr std::uint32_t secondary_list = 0x80410000u, main_list = 0x80400000u;
constexpr std::uint32_t material = 0x80450000u, image = 0x80450100u;
constexpr std::uint32_t record = 0x80460000u, list = 0x80470000u;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// What the program's widescreen hooks were told, in order.
std::vector<std::string> g_hook_log;
std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

class ScreenDrawing : public harness::RdramTest {
protected:
    ScreenDrawing() {
        g_hook_log.clear();
        quarn::store_u32(rdram, overlay_context + 0x1C, 300);
        quarn::store_u32(rdram, overlay_context + 0x14, 224);
        quarn::store_u32(rdram, 0x8001A110u, 300);
        quarn::store_u32(rdram, 0x8001A114u, 224);
        quarn::store_u32(rdram, main_pointer, main_list);
        quarn::store_u32(rdram, secondary_pointer, secondary_list);
        room.returns(1);
    }
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    std::int32_t s32(std::uint32_t a) const { return static_cast<std::int32_t>(word(a)); }

    harness::FakeFunction room{0x8008EEA4u};
};

// ---- func_80096EAC: the screen sprite ----

class ScreenSprite : public ScreenDrawing {
protected:
    // The draw records its record and appends one marker command, as the real draw appends its
    // commands at the pointer it is given.
    struct Seen {
        std::uint32_t p, material, screen, flags, options;
        std::int32_t rect[4], s, t, dsdx, dtdy;
        float z;
        std::uint8_t selector;
    };
    std::vector<Seen> seen;
    harness::FakeFunction draw{0x8009784Cu, [this](std::uint8_t* r, CpuContext* c) {
                                   const std::uint32_t rec = quarn::gpr_u32(c, reg::a1);
                                   const std::uint32_t sp = quarn::gpr_u32(c, reg::sp);
                                   Seen s{quarn::gpr_u32(c, reg::a0),
                                          quarn::gpr_u32(c, reg::a2),
                                          quarn::gpr_u32(c, reg::a3),
                                          quarn::load_u32(r, sp + 0x10),
                                          quarn::load_u32(r, sp + 0x14),
                                          {},
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0};
                                   for (int i = 0; i < 4; ++i)
                                       s.rect[i] = static_cast<std::int32_t>(quarn::load_u32(r, rec + 4 * i));
                                   s.z = quarn::load_f32(r, rec + 0x10);
                                   s.s = static_cast<std::int32_t>(quarn::load_u32(r, rec + 0x14));
                                   s.t = static_cast<std::int32_t>(quarn::load_u32(r, rec + 0x18));
                                   s.dsdx = static_cast<std::int32_t>(quarn::load_u32(r, rec + 0x1C));
                                   s.dtdy = static_cast<std::int32_t>(quarn::load_u32(r, rec + 0x20));
                                   s.selector = quarn::load_u8(r, 0x800C8DA0u);
                                   seen.push_back(s);
                                   quarn::store_u32(r, s.p, 0xE7000000u);
                                   quarn::store_u32(r, s.p + 4, 0);
                                   quarn::set_gpr_u32(c, reg::v0, s.p + 8);
                               }};

    // A 32 x 16 texel image of format class f.
    void sprite_material(std::uint32_t format_class) {
        quarn::store_u32(rdram, material + 0x1C, image);
        quarn::store_u8(rdram, image + 0x11, 5);
        quarn::store_u8(rdram, image + 0x10, 4);
        quarn::store_u16(rdram, image + 0x12, static_cast<std::uint16_t>(format_class << 8));
    }
    void draw_sprite(float x0, float y0, float x1, float y1) {
        call(func_80096EAC,
             {.a0 = overlay_context, .a1 = bits(x0), .a2 = bits(y0), .a3 = bits(x1), .stack = {bits(y1), material}});
    }
};

// Percent of the 300 x 224 screen to 10.2 pixels, the texture stretched over the box, the kind
// by the image's format class, into the secondary list, whose pointer moves past the draw.
TEST_F(ScreenSprite, DrawsThePercentBoxWithTheWholeTexture) {
    struct Case {
        std::uint32_t format_class, kind;
    };
    for (const Case c : {Case{3, 9}, Case{1, 3}, Case{2, 5}, Case{4, 4}, Case{5, 8}, Case{0, 2}, Case{7, 2}}) {
        seen.clear();
        quarn::store_u32(rdram, secondary_pointer, secondary_list);
        sprite_material(c.format_class);
        draw_sprite(10.0f, 25.0f, 50.0f, 75.0f);
        ASSERT_EQ(seen.size(), 1u);
        const Seen& s = seen[0];
        EXPECT_EQ(s.flags, c.kind) << "class " << c.format_class;
        EXPECT_EQ(s.options, 0u);
        EXPECT_EQ(s.p, secondary_list);
        EXPECT_EQ(s.material, material);
        EXPECT_EQ(s.screen, overlay_context);
        EXPECT_EQ(s.selector, 1) << "the secondary list's state cache";
        // x: 300 x 0.04 x 10 = 120, x 50 = 600; y: 224 x 0.04 x 25 = 224, x 75 = 672.
        EXPECT_EQ(s.rect[0], 120);
        EXPECT_EQ(s.rect[1], 224);
        EXPECT_EQ(s.rect[2], 600);
        EXPECT_EQ(s.rect[3], 672);
        EXPECT_EQ(s.z, 0.0f);
        EXPECT_EQ(s.s, 0);
        EXPECT_EQ(s.t, 0);
        // 32 texels over 120 pixels: 32 / 120 x 1024 = 273 (5.10); 16 texels over 112: 146.
        EXPECT_EQ(s.dsdx, 273);
        EXPECT_EQ(s.dtdy, 146);
        EXPECT_EQ(word(secondary_pointer), secondary_list + 8);
    }
}

TEST_F(ScreenSprite, NoRoomDrawsNothing) {
    room.returns(0);
    sprite_material(3);
    harness::RdramSnapshot before(rdram, {{0x80000000u, 0x7F0000u}});
    draw_sprite(10.0f, 25.0f, 50.0f, 75.0f);
    EXPECT_EQ(draw.call_count(), 0u);
    EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
}

// The program's hooks around the draw: the draw writes where the prefix hook says, and the
// pending reset after it moves the secondary list's pointer on.
TEST_F(ScreenSprite, DrawsBetweenTheProgramsPrefixAndReset) {
    sprite_material(3);
    const quarniled::ScopedPortHooks hooks(
        {.record_rectangle =
             [](std::uint8_t* r, std::uint32_t dl, std::uint32_t rectangle, std::uint32_t on) {
                 g_hook_log.push_back("record " + hex(dl) + " " + hex(quarn::load_u32(r, rectangle + 8)) + " " + hex(on));
                 return dl + 48;
             },
         .insert_pending_command =
             [](std::uint8_t*, std::uint32_t dl) {
                 g_hook_log.push_back("reset " + hex(dl));
                 return dl + 24;
             }});
    draw_sprite(10.0f, 5.0f, 30.0f, 20.0f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].p, secondary_list + 48);
    // The record handed over is the sprite's: 30 percent of 300 pixels is 360 in 10.2 pixels.
    EXPECT_EQ(g_hook_log,
              (std::vector<std::string>{"record " + hex(secondary_list) + " " + hex(360) + " " + hex(overlay_context),
                                        "reset " + hex(secondary_list + 56)}));
    EXPECT_EQ(word(secondary_pointer), secondary_list + 48 + 8 + 24);
}

// ---- func_800976E0: the textured rectangle clipped to the screen ----

class ClippedRectangle : public ScreenSprite {
protected:
    void rectangle(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        const std::int32_t v[9] = {x0, y0, x1, y1, 0, 64, 32, 0x800, 0x400};
        for (int i = 0; i < 9; ++i)
            quarn::store_u32(rdram, record + 4 * static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(v[i]));
    }
    harness::Result draw_rectangle() {
        return call(func_800976E0,
                    {.a0 = list, .a1 = record, .a2 = material, .a3 = overlay_context, .stack = {0x40000009u, 8}});
    }
};

// The screen is 1200 x 896 in 10.2 pixels. A corner cut on the left or top moves the texture
// start by cut x step >> 7 (step 0x800 = 2.0 texels per pixel, 0x400 = 1.0).
TEST_F(ClippedRectangle, ClipsToTheScreenAndHandsTheDrawItsOwnArguments) {
    struct Case {
        const char* name;
        std::int32_t in[4], out[4], s, t;
    };
    const Case cases[] = {
        {"inside", {40, 40, 400, 400}, {40, 40, 400, 400}, 64, 32},
        {"left", {-40, 40, 400, 400}, {0, 40, 400, 400}, 64 + (40 * 0x800 >> 7), 32},
        {"top", {40, -100, 400, 400}, {40, 0, 400, 400}, 64, 32 + (100 * 0x400 >> 7)},
        {"right_bottom", {1000, 800, 1300, 1000}, {1000, 800, 1200, 896}, 64, 32},
    };
    for (const Case& c : cases) {
        seen.clear();
        rectangle(c.in[0], c.in[1], c.in[2], c.in[3]);
        const harness::Result r = draw_rectangle();
        ASSERT_EQ(seen.size(), 1u) << c.name;
        const Seen& s = seen[0];
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.rect[i], c.out[i]) << c.name << " corner word " << i;
        EXPECT_EQ(s.s, c.s) << c.name;
        EXPECT_EQ(s.t, c.t) << c.name;
        EXPECT_EQ(s.dsdx, 0x800) << c.name;
        EXPECT_EQ(s.p, list);
        EXPECT_EQ(s.material, material);
        EXPECT_EQ(s.screen, overlay_context);
        EXPECT_EQ(s.flags, 0x40000009u) << "the caller's draw flags";
        EXPECT_EQ(s.options, 8u);
        EXPECT_EQ(r.v0_u32(), list + 8);
    }
}

TEST_F(ClippedRectangle, NothingOnTheScreenIsNotDrawn) {
    for (const auto& box : {std::vector<std::int32_t>{-400, 40, -10, 400},
                            {40, 900, 400, 1000},
                            {1200, 40, 1300, 400},
                            {40, -50, 400, 0}}) {
        rectangle(box[0], box[1], box[2], box[3]);
        EXPECT_EQ(draw_rectangle().v0_u32(), list);
    }
    EXPECT_EQ(draw.call_count(), 0u);
}

// A wide picture: the program's hook draws the rectangle itself (it says so with 1 and v0), and
// the game's own clip and draw are skipped; a 0 lets the game clip and draw.
TEST_F(ClippedRectangle, TheProgramsHookMayDrawTheRectangleItself) {
    rectangle(-40, 40, 1300, 400);
    {
        const quarniled::ScopedPortHooks hooks({.widen_texture_rectangle = [](std::uint8_t*, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a0) + 48);
            return 1u;
        }});
        EXPECT_EQ(draw_rectangle().v0_u32(), list + 48);
    }
    EXPECT_EQ(seen.size(), 0u);
    EXPECT_EQ(s32(record), -40) << "not clipped";
    const quarniled::ScopedPortHooks hooks({.widen_texture_rectangle = [](std::uint8_t*, CpuContext*) { return 0u; }});
    EXPECT_EQ(draw_rectangle().v0_u32(), list + 8);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rect[0], 0) << "clipped by the game";
}

// ---- func_800BC53C: the HUD pass ----

class HudPass : public ScreenDrawing {
protected:
    static constexpr std::uint32_t entries = 0x800EF6BCu;
    std::vector<std::string> order;
    std::vector<std::uint32_t> rectangles; // first-corner addresses given to the flat rectangle
    harness::FakeFunction flat{0x80094834u, [this](std::uint8_t*, CpuContext* c) {
                                   order.push_back("overlay");
                                   rectangles.push_back(quarn::gpr_u32(c, reg::a0));
                                   EXPECT_EQ(quarn::gpr_u32(c, reg::a1), quarn::gpr_u32(c, reg::a0) + 8);
                                   EXPECT_EQ(quarn::gpr_u32(c, reg::a3), overlay_context);
                               }};
    harness::FakeFunction second{0x800BC460u, [this](std::uint8_t*, CpuContext* c) {
                                     order.push_back("second");
                                     EXPECT_EQ(quarn::gpr_u32(c, reg::a0), overlay_context);
                                 }};
    harness::FakeFunction labels{0x800C2844u, [this](std::uint8_t*, CpuContext* c) {
                                     order.push_back("labels");
                                     EXPECT_EQ(quarn::gpr_u32(c, reg::a0), overlay_context);
                                 }};

    void entry(std::uint32_t k, float x0, float y0, float x1, float y1, float colour) {
        const std::uint32_t e = entries + 32 * k;
        quarn::store_f32(rdram, e, x0);
        quarn::store_f32(rdram, e + 4, y0);
        quarn::store_f32(rdram, e + 8, x1);
        quarn::store_f32(rdram, e + 12, y1);
        quarn::store_f32(rdram, e + 16, colour);
    }
};

// Entries with a colour and a box are drawn, in order, with the colour float passed on; then
// the second step and the labels.
TEST_F(HudPass, DrawsTheColouredEntriesThenTheSecondStepAndTheLabels) {
    entry(0, 10, 10, 30, 20, 255.0f);
    entry(2, 70, 60, 90, 80, 4096.0f);
    entry(3, 70, 60, 90, 80, 0.0f);   // no colour
    entry(5, 50, 60, 40, 80, 255.0f); // empty box
    entry(7, 0, 0, 100, 100, 1.0f);
    call(func_800BC53C, {.a0 = overlay_context});
    EXPECT_EQ(rectangles, (std::vector<std::uint32_t>{entries, entries + 64, entries + 224}));
    EXPECT_EQ(order, (std::vector<std::string>{"overlay", "overlay", "overlay", "second", "labels"}));
    EXPECT_EQ(std::bit_cast<float>(static_cast<std::uint32_t>(flat.calls()[1].a2)), 4096.0f);
}

// The pass tells the program's widescreen hooks its steps: the start, each drawn entry's anchor
// around its draw, the end of the anchored entries before the second step, the end of recording
// before the labels, and the reset after them.
TEST_F(HudPass, TellsTheProgramsHooksEachStep) {
    entry(1, 75, 10, 95, 20, 255.0f);
    entry(4, 5, 10, 25, 20, 255.0f);
    flat.set_behaviour([](std::uint8_t*, CpuContext*) { g_hook_log.push_back("overlay"); });
    second.set_behaviour([](std::uint8_t*, CpuContext*) { g_hook_log.push_back("second"); });
    labels.set_behaviour([](std::uint8_t*, CpuContext*) { g_hook_log.push_back("labels"); });
    const quarniled::ScopedPortHooks hooks(
        {.get_aspect_factor =
             [] {
                 g_hook_log.push_back("start");
                 return 1.0f;
             },
         .set_hud_anchor = [](std::uint32_t e) { g_hook_log.push_back("anchor " + hex(e)); },
         .clear_hud_anchor = [] { g_hook_log.push_back("clear anchor"); },
         .clear_hud_recording = [] { g_hook_log.push_back("clear recording"); },
         .reset_widescreen_state = [] { g_hook_log.push_back("reset"); }});
    call(func_800BC53C, {.a0 = overlay_context});
    EXPECT_EQ(g_hook_log, (std::vector<std::string>{"start", "anchor " + hex(entries + 32), "overlay",
                                                    "anchor " + hex(entries + 128), "overlay", "clear anchor", "second",
                                                    "clear recording", "labels", "reset"}));
}

} // namespace
