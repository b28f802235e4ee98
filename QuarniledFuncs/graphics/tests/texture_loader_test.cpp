/*
 * Runs the texture loader func_8009CEDC on emulated memory and checks the display-list commands it
 * writes. The fixture sets up a material, an image record and a frame stamp; draw() makes one
 * call, decodes the commands between the old and the new list pointer and moves the main pointer
 * on. Draws in a test therefore build on each other: the image record keeps the address and stamp
 * of its texel block, and each of the two lists has a cache of the state last sent. Tests change
 * flags, stamps or cached words between draws to cause or prevent a resend.
 */
#include "../texture.h"
#include "graphics_test.h"
#include "quarniled/globals.h"

#include <algorithm>

using namespace quarniled::globals;

namespace {

using namespace graphics_test;
namespace tx = quarniled::graphics::texture;
using Commands = std::vector<harness::f3dex::Command>;

// A float that scales texture scrolling and, when frames are not counted, picks the animation
// frame. func_8009CEA8 writes it.
constexpr std::uint32_t texture_clock = 0x800C9434;

class TextureLoader : public GraphicsTest {
protected:
    // The records must not overlap. AnimationFrames puts three images 0x40 apart from `image` on,
    // which end at 0x804601C0, just below `anim` at 0x80460200.
    static constexpr std::uint32_t material = 0x80460000u, image = 0x80460100u, texels = 0x80470000u;
    static constexpr std::uint32_t anim = 0x80460200u, frames = 0x80460300u, durations = 0x80460400u;
    static constexpr std::uint32_t palette = 0x80471000u;

    TextureLoader() {
        set_buffers();
        // Differs from the zero stamp of an image that has not been drawn yet, so the first draw
        // has to build a block.
        quarn::store_u32(rdram, frame_stamp, 100);
        quarn::store_u16(rdram, g::drawing_level, 255);
        quarn::store_u8(rdram, 0x800C8DBB, 1); // keep dither, so the listings end at G_TEXTURE
        quarn::store_u32(rdram, material + 0x04, 0x11223300);
        set_image(image, 0x0004, 4, 4);
    }
    // Fills the image record and makes it the material's image. The block address and stamp in the
    // record stay as they are, so a test that changes an image already drawn must also advance the
    // frame stamp, or the loader calls the old block.
    void set_image(std::uint32_t at, std::uint16_t flags, std::uint8_t log2_w, std::uint8_t log2_h) {
        quarn::store_u32(rdram, material + 0x1C, at);
        quarn::store_u32(rdram, at + tx::palette, palette);
        quarn::store_u16(rdram, at + tx::colour_page, 5);
        quarn::store_u16(rdram, at + tx::index_page, 6);
        quarn::store_u8(rdram, at + tx::log2_width, log2_w);
        quarn::store_u8(rdram, at + tx::log2_height, log2_h);
        quarn::store_u16(rdram, at + tx::flags, flags);
    }

    // The arguments that vary between draws. `options` goes in a3, the others on the stack;
    // `index` selects the list whose state cache is used and must agree with the `at` given to
    // draw().
    struct Draw {
        std::uint32_t options = 0, cull = 0, index = 0, unlit = 1;
    };
    Commands draw() { return draw(Draw{}); }
    // One loader call at the main pointer (or `at`); the pointer global follows the result.
    Commands draw(Draw d, std::uint32_t at = 0) {
        // Zero stands for "continue at the main pointer", so consecutive draws append to one list.
        const std::uint32_t p = at != 0 ? at : word(g::main_pointer);
        const std::uint32_t end =
            call(func_8009CEDC, {.a0 = p, .a1 = material, .a3 = d.options, .stack = {d.cull, 0, d.index, d.unlit}})
                .v0_u32();
        // A draw at an explicit address leaves the main pointer alone, so a secondary-list draw
        // does not disturb the main list.
        if (at == 0) quarn::store_u32(rdram, g::main_pointer, end);
        last_end = end;
        return harness::f3dex::decode_range(rdram, p, end);
    }
    static bool has(const Commands& c, std::uint8_t op) {
        return std::any_of(c.begin(), c.end(), [&](const auto& x) { return x.opcode() == op; });
    }
    // Gives null when the opcode is absent. Most callers dereference the result directly, so they
    // must first make sure the command is sent, for example by changing the cached state.
    static const harness::f3dex::Command* first(const Commands& c, std::uint8_t op) {
        for (const auto& x : c)
            if (x.opcode() == op) return &x;
        return nullptr;
    }
    // An absent command gives 0, which fails a comparison with the material's non-zero colour
    // instead of dereferencing null.
    std::uint32_t environment(const Commands& c) { return first(c, 0xFB) != nullptr ? first(c, 0xFB)->w1 : 0; }

    std::uint32_t last_end = 0;
    // Stands in for the function that supplies the texel address. Its call count shows whether a
    // draw built a block, and its recorded arguments show which image and page were asked for.
    harness::FakeFunction pages{0x8009A574u, [](std::uint8_t*, CpuContext* c) { g::set_result(c, texels); }};
};

TEST_F(TextureLoader, SecondDrawOfAnImageCallsItsBlock) {
    const Commands once = draw();
    ASSERT_GE(once.size(), 4u);
    EXPECT_EQ(once[0].text, "G_RDPPIPESYNC");
    EXPECT_EQ(once[1].w0, 0x06000000u);
    // The block starts two commands after the call: the call itself takes 8 bytes and the jump
    // over the block another 8.
    EXPECT_EQ(once[1].w1, once[1].address + 16);
    EXPECT_EQ(word(image + tx::block), once[1].address + 16);
    EXPECT_EQ(word(image + tx::stamp), 100u);
    // The block: the texels as one 16-bit load, 16 x 16 texels, then the jump over it.
    const auto block = harness::f3dex::decode_list(rdram, once[1].w1, 32);
    // For 16 x 16 texels, G_LOADBLOCK holds the last texel 255 (0x0FF) and 0x200, which is 2048 /
    // 4 because a row of 16 two-byte texels is four 64-bit words. G_SETTILESIZE holds 15 x 4 = 60
    // (0x03C) in both directions.
    EXPECT_EQ(harness::f3dex::texts(block),
              (std::vector<std::string>{"G_SETOTHERMODE_H shift 14 len 2 = 0x00000000",
                                        "G_SETTIMG fmt 0 siz 2 width 1 0x80470000", "G_SETTILE 0xF5100000 0x07090240",
                                        "G_RDPLOADSYNC", "G_LOADBLOCK 0xF3000000 0x070FF200", "G_RDPPIPESYNC",
                                        "G_SETTILE 0xF5100800 0x00090240", "G_SETTILESIZE 0xF2000000 0x0003C03C",
                                        "G_ENDDL"}));
    // The first command calls the block and returns here; this one jumps without a return address
    // to the command after the block's G_ENDDL. Without it the list would run into the block again
    // and stop at that G_ENDDL.
    EXPECT_EQ(once[2].w0, 0x06010000u);
    EXPECT_EQ(once[2].w1, block.back().address + 8);
    ASSERT_EQ(pages.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(pages.calls()[0].a0), image);
    EXPECT_EQ(pages.calls()[0].a1, 5u);
    EXPECT_EQ(pages.calls()[0].a2, 20u);
    // 16 x 16 texels of two bytes are 512 bytes.
    EXPECT_EQ(pages.calls()[0].a3, 512u);

    const Commands again = draw();
    EXPECT_EQ(again[1].text, once[1].text);
    // No G_SETTIMG and a single G_DL: the second draw in the same frame calls the existing block,
    // loads nothing and has no block to jump over.
    EXPECT_FALSE(has(again, 0xFD));
    EXPECT_EQ(std::count_if(again.begin(), again.end(), [](const auto& c) { return c.opcode() == 0x06; }), 1);
    EXPECT_EQ(pages.call_count(), 1u);

    // A new frame builds a new block.
    quarn::store_u32(rdram, frame_stamp, 101);
    EXPECT_NE(draw()[1].w1, once[1].w1);
}

TEST_F(TextureLoader, ExactModeRebuildsEveryBlockAndSendsEveryState) {
    quarn::store_u8(rdram, tx::exact_mode, 1);
    for (int i = 0; i < 2; ++i) {
        const Commands c = draw();
        // The subtraction wraps to 0xFFFFF894. That stamp does not match frame 100, so the second
        // pass builds the block again although the frame is the same.
        EXPECT_EQ(word(image + tx::stamp), 100u - 2000u);
        EXPECT_EQ(word(image + tx::block), c[1].address + 16);
        // The second pass matters here: nothing has changed since the first, and the state is
        // still sent in full.
        for (std::uint8_t op : {0xBA, 0xB9, 0xFC, 0xB6, 0xB7, 0xBB, 0xF8, 0xBC}) EXPECT_TRUE(has(c, op)) << int(op);
    }
    EXPECT_EQ(pages.call_count(), 2u);
    EXPECT_EQ(quarn::load_u8(rdram, tx::exact_mode), 1u);
    // The z-buffer request turns exact mode off for the call and the z-buffer off.
    quarn::store_u8(rdram, 0x800C7090, 1);
    const Commands c = draw();
    EXPECT_EQ(word(image + tx::stamp), 100u);
    EXPECT_EQ(first(c, 0xB9)->w1, 0x0C080000u | 0x442048u);
    EXPECT_EQ(quarn::load_u8(rdram, tx::no_zbuffer), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, tx::exact_mode), 1u);
}

TEST_F(TextureLoader, UntexturedMaterialAndTheStateCache) {
    quarn::store_u32(rdram, material + 0x1C, 0);
    // The alpha 0xFF comes from the drawing level 255 set in the fixture, placed under the
    // material's 0x112233.
    EXPECT_EQ(harness::f3dex::texts(draw()),
              (std::vector<std::string>{"G_RDPPIPESYNC", "G_SETENVCOLOR 0x112233FF",
                                        "G_SETOTHERMODE_L shift 3 len 29 = 0x00442230",
                                        "G_SETCOMBINE 0xFCFFFFFF 0xFFFE793C", "G_CLEARGEOMETRYMODE 0xFFFFFFFF",
                                        "G_SETGEOMETRYMODE 0x00002205", "G_TEXTURE off 0xFFFFFFFF"}));
    // The same state again: only what is sent every time.
    EXPECT_EQ(harness::f3dex::texts(draw()),
              (std::vector<std::string>{"G_RDPPIPESYNC", "G_SETENVCOLOR 0x112233FF", "G_TEXTURE off 0xFFFFFFFF"}));
    // Front culling, lighting allowed, double-sided material, dither off.
    quarn::store_u8(rdram, 0x800C8DBB, 0);
    // In the F3DEX geometry bits 0x21205 is lighting 0x20000, front culling 0x1000 and the common
    // 0x205; the earlier 0x2205 had back culling 0x2000 and no lighting.
    EXPECT_EQ(harness::f3dex::texts(draw({.cull = 1, .unlit = 0})),
              (std::vector<std::string>{"G_RDPPIPESYNC", "G_SETENVCOLOR 0x112233FF", "G_CLEARGEOMETRYMODE 0xFFFFFFFF",
                                        "G_SETGEOMETRYMODE 0x00021205", "G_TEXTURE off 0xFFFFFFFF",
                                        "G_SETOTHERMODE_H shift 6 len 2 = 0x000000C0"}));
    quarn::store_u32(rdram, material, 0x400);
    // Index 2 is the geometry clear, right after the pipe sync and the environment colour. The
    // resulting 0x205 has neither a culling bit nor the lighting bit.
    EXPECT_EQ(draw({.options = 0x1000, .cull = 1, .unlit = 0})[2].text, "G_CLEARGEOMETRYMODE 0xFFFFFFFF");
    EXPECT_EQ(word(tx::cache_of(0) + tx::geometry), 0x205u);
    // The secondary list's cache is its own.
    EXPECT_EQ(word(tx::cache_of(1) + tx::geometry), 0u);
    quarn::store_u32(rdram, material, 0);
    // Index and address change together: the commands go to the secondary list and the state to
    // the second cache.
    draw({.index = 1}, secondary_list);
    EXPECT_EQ(word(tx::cache_of(1) + tx::geometry), 0x2205u);
}

TEST_F(TextureLoader, EnvironmentAlphaOfTintedFormats) {
    struct Case {
        std::uint16_t level;
        std::uint32_t options;
        std::uint8_t follows;
        std::uint32_t alpha;
    } cases[] = {{250, 0, 0, 250}, {250, 8, 0, 255}, {251, 0, 0, 255}, {250, 8, 1, 250}, {40, 0, 1, 40}};
    set_image(image, 0x0300, 4, 4);
    for (const Case& c : cases) {
        quarn::store_u16(rdram, g::drawing_level, c.level);
        quarn::store_u8(rdram, tx::level_follows, c.follows);
        EXPECT_EQ(environment(draw({.options = c.options})), 0x11223300u | c.alpha) << c.level << " " << c.options;
    }
    // Translucent render modes at 250 without bit 3.
    quarn::store_u8(rdram, tx::level_follows, 0);
    quarn::store_u16(rdram, g::drawing_level, 250);
    // Clearing the cached word makes the render mode differ from the cache. Otherwise the command
    // could be left out as already sent, and first() would return null.
    quarn::store_u32(rdram, tx::cache_of(0) + tx::render_mode, 0);
    EXPECT_EQ(first(draw({.options = 0}), 0xB9)->w1, 0x0C080000u | 0x104240u);
}

TEST_F(TextureLoader, AnimationFrames) {
    quarn::store_u32(rdram, material + 0x1C, 0);
    quarn::store_u32(rdram, material + 0x20, anim);
    quarn::store_u32(rdram, anim + 0x00, frames);
    quarn::store_u32(rdram, anim + 0x04, durations);
    quarn::store_u16(rdram, anim + 0x08, 3);
    quarn::store_u16(rdram, anim + 0x0A, 10);
    // The frames cover 0-2, 3-5 and 6-9 of a total of 10.
    const std::uint16_t lengths[] = {3, 3, 4};
    for (std::uint32_t f = 0; f < 3; ++f) {
        quarn::store_u32(rdram, frames + 4 * f, image + 0x40 * f);
        quarn::store_u16(rdram, durations + 2 * f, lengths[f]);
        set_image(image + 0x40 * f, 0x0004, 3, 3);
    }
    // set_image has left the material pointing at the last frame's image. Clearing it again leaves
    // the animation record as the source of the image.
    quarn::store_u32(rdram, material + 0x1C, 0);
    quarn::store_f32(rdram, 0x800F6350, 1.0f);
    // The start stamp. Each case sets the frame stamp to 1000 plus its elapsed count.
    quarn::store_u32(rdram, 0x800F6150, 1000);
    struct Case {
        std::uint8_t frame_counter, hold;
        std::uint32_t elapsed;
        float clock;
        std::uint16_t total;
        std::uint8_t fixed_frame;
        // Counted frames: 4 falls in frame 1, and 12 is past the total, giving frame 0, or the
        // last frame when `hold` is set, with `ran` at 1 both times. By the clock, 25.5 leaves 5.5
        // after two rounds of 10, so frame 1. A total of 0 uses the fixed frame, with 200 limited
        // to the last frame, 2.
        std::uint32_t frame, ran;
    } cases[] = {
        {1, 0, 4, 0, 10, 0, 1, 0},     {1, 0, 9, 0, 10, 0, 2, 0}, {1, 0, 12, 0, 10, 0, 0, 1},
        {1, 1, 12, 0, 10, 0, 2, 1},    {1, 1, 5, 0, 10, 0, 1, 0}, {0, 0, 20, 25.5f, 10, 0, 1, 0},
        {0, 0, 21, 2.0f, 10, 0, 0, 0}, {0, 0, 22, 0, 0, 2, 2, 0}, {0, 0, 23, 0, 0, 200, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.elapsed << " " << c.clock << " " << int(c.fixed_frame));
        quarn::store_u8(rdram, tx::level_follows, c.frame_counter);
        quarn::store_u8(rdram, 0x800C9431, c.hold);
        quarn::store_u32(rdram, frame_stamp, 1000 + c.elapsed);
        quarn::store_f32(rdram, texture_clock, c.clock);
        quarn::store_u16(rdram, anim + 0x0A, c.total);
        quarn::store_u8(rdram, g::animation_frame, c.fixed_frame);
        reset_pointers();
        // The check below needs one new block per case. The two rows at 12 share a stamp but
        // choose different images, so both still build one.
        const std::size_t before = pages.call_count();
        draw();
        ASSERT_EQ(pages.call_count(), before + 1);
        EXPECT_EQ(static_cast<std::uint32_t>(pages.calls().back().a0), image + 0x40 * c.frame);
        EXPECT_EQ(quarn::load_u8(rdram, 0x800F5C21), c.ran);
    }
    // No frames: drawn untextured.
    quarn::store_u16(rdram, anim + 0x08, 0);
    EXPECT_EQ(draw().back().text, "G_TEXTURE off 0xFFFFFFFF");
}

TEST_F(TextureLoader, ScrolledTileSizes) {
    // 16 x 8 texels, s scrolled by a quarter of the width per clock unit.
    set_image(image, 0x0004 | 0x0080 | 0x0010, 4, 3);
    quarn::store_f32(rdram, material + 0x08, 0.25f);
    quarn::store_f32(rdram, material + 0x0C, -0.5f);
    quarn::store_f32(rdram, texture_clock, 1.0f);
    const Commands c = draw();
    std::vector<std::string> sizes;
    for (const auto& x : c)
        if (x.opcode() == 0xF2) sizes.push_back(x.text);
    // os = 16, ot = trunc(-0.5 x 32) = -16 -> 0xFFF0 + 2 in 12 bits.
    // The load block's own size first, then the scrolled tiles 0 and 1.
    EXPECT_EQ(sizes,
              (std::vector<std::string>{"G_SETTILESIZE 0xF2000000 0x0003C01C", "G_SETTILESIZE 0xF2012FF2 0x00050010",
                                        "G_SETTILESIZE 0xF2012FF2 0x01050010"}));
    EXPECT_EQ(quarn::load_u16(rdram, 0x800F5BC8), 18u);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800F5BCA), 511u);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800F61FC), 255u);
    EXPECT_EQ(word(0x800E72B4), 0u); // s wraps
    EXPECT_EQ(word(0x800EA3F8), 1u); // t mirrors
    // Classes 3 and 4 have no tile 1 (the second draw calls the block built by the first).
    set_image(image, 0x0300, 4, 3);
    quarn::store_u32(rdram, frame_stamp, 101);
    draw();
    const Commands tinted = draw();
    EXPECT_EQ(std::count_if(tinted.begin(), tinted.end(), [](const auto& x) { return x.opcode() == 0xF2; }), 1);
}

TEST_F(TextureLoader, PaletteImages) {
    // A 4-bit palette image. The block loads the palette first and the texels second, so the
    // command indices below depend on that order.
    set_image(image, 0x0001, 4, 4);
    draw();
    const auto block = harness::f3dex::texts(harness::f3dex::decode_list(rdram, word(image + tx::block), 32));
    EXPECT_EQ(block[0], "G_SETOTHERMODE_H shift 14 len 2 = 0x00008000");
    EXPECT_EQ(block[1], "G_SETTIMG fmt 0 siz 2 width 1 0x80471000");
    // The count is stored as the last colour: 15 << 14 = 0x3C000. For 256 colours it is 255 << 14
    // = 0x3FC000.
    EXPECT_EQ(block[5], "G_LOADTLUT 0xF0000000 0x0703C000");
    EXPECT_EQ(block[7], "G_SETTIMG fmt 2 siz 2 width 1 0x80470000");
    // The index page 6 is asked for, not the colour page 5, and 256 texels of 4 bits are 128
    // bytes.
    EXPECT_EQ(pages.calls().back().a1, 6u);
    EXPECT_EQ(pages.calls().back().a2, 18u);
    EXPECT_EQ(pages.calls().back().a3, 128u);
    // 8-bit: 256 colours.
    set_image(image, 0x0002, 4, 4);
    // The image is the same record, so without a new stamp the 16-colour block would be called
    // again.
    quarn::store_u32(rdram, frame_stamp, 101);
    draw();
    EXPECT_EQ(harness::f3dex::texts(harness::f3dex::decode_list(rdram, word(image + tx::block), 32))[5],
              "G_LOADTLUT 0xF0000000 0x073FC000");
    EXPECT_EQ(pages.calls().back().a2, 19u);
}

TEST_F(TextureLoader, ScratchModeLeavesTheCacheAndRemembersNoBlock) {
    quarn::store_u8(rdram, tx::to_reverse, 1);
    harness::RdramSnapshot cache(rdram, {{tx::caches, 2 * tx::cache_size}});
    const Commands c = draw();
    EXPECT_TRUE(cache.diff().empty()) << harness::describe(cache.diff());
    // The load commands follow the pipe sync directly in the list, with no call and no jump around
    // them.
    EXPECT_EQ(c[1].text, "G_SETOTHERMODE_H shift 14 len 2 = 0x00000000");
    EXPECT_EQ(word(image + tx::block), 0u);
    EXPECT_EQ(word(image + tx::stamp), 0u);
    EXPECT_EQ(std::count_if(c.begin(), c.end(), [](const auto& x) { return x.opcode() == 0x06; }), 0);
}

TEST_F(TextureLoader, FogState) {
    quarn::store_u32(rdram, g::fog_switch, 1);
    quarn::store_u32(rdram, tx::fog_colour_word, 0x80808000);
    quarn::store_u16(rdram, tx::fog_scale, 0x1234);
    quarn::store_u16(rdram, tx::fog_offset, 0x5678);
    Commands c = draw();
    EXPECT_EQ(first(c, 0xF8)->w1, 0x80808000u);
    // Scale in the upper half and offset in the lower half of one word.
    EXPECT_EQ(first(c, 0xBC)->text, "G_MOVEWORD FOG 0x12345678");
    EXPECT_EQ(first(c, 0xB9)->w1, 0xC8000000u | 0x442230u);
    // Colour, scale and offset are unchanged, so the cache suppresses both fog commands.
    c = draw();
    EXPECT_FALSE(has(c, 0xF8));
    EXPECT_FALSE(has(c, 0xBC));
    // White fog forced, then the fog forced off again.
    quarn::store_u8(rdram, 0x800CA4B5, 1);
    c = draw();
    EXPECT_EQ(first(c, 0xF8)->w1, 0xFFFFFFFFu);
    EXPECT_EQ(first(c, 0xBC)->w1, (12000u << 16) | 12000u);
    quarn::store_u8(rdram, 0x800C87D0, 1);
    draw();
    // The loader writes the global switch itself, so the effect outlasts the draw.
    EXPECT_EQ(word(g::fog_switch), 0u);
}

TEST_F(TextureLoader, NoRoomOrNoListLeavesThePointer) {
    struct Case {
        std::uint32_t index, main;
    } cases[] = {{2, main_list}, {0, main_list + 8 * main_cap + 8}};
    for (const Case& c : cases) {
        harness::RdramSnapshot before(rdram, {{main_list, 0x2000}, {tx::caches, 2 * tx::cache_size}});
        const std::uint32_t v0 =
            call(func_8009CEDC, {.a0 = c.main, .a1 = material, .stack = {0, 0, c.index, 1}}).v0_u32();
        EXPECT_EQ(v0, c.main);
        EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
    }
}

TEST_F(TextureLoader, EnvironmentAlphaUpdateAndClock) {
    quarn::store_u32(rdram, tx::cache_of(1) + tx::environment, 0xAABBCCDD);
    quarn::store_u16(rdram, g::drawing_level, 0x80);
    // Two commands of 8 bytes. The low byte 0xDD of the cached colour gives way to the level 0x80,
    // and the result goes back into the cache of list 1.
    EXPECT_EQ(call(func_8009E05C, {.a0 = main_list, .a1 = 1}).v0_u32(), main_list + 16);
    EXPECT_EQ(harness::f3dex::texts(harness::f3dex::decode_range(rdram, main_list, main_list + 16)),
              (std::vector<std::string>{"G_RDPPIPESYNC", "G_SETENVCOLOR 0xAABBCC80"}));
    EXPECT_EQ(word(tx::cache_of(1) + tx::environment), 0xAABBCC80u);

    harness::FakeFunction now{0x800BBC44u};
    now.returns_float(2.5f);
    call(func_8009CEA8);
    // 2.5 x 36 = 90.
    EXPECT_EQ(quarn::load_f32(rdram, texture_clock), 90.0f);
}

} // namespace
