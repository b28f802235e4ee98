/*
 * Tests func_8009784C, which draws a screen rectangle, by comparing the display list it writes as
 * decoded text. The fixture fills a rectangle record in RDRAM; a test changes globals or the
 * record, then draw() calls the routine and decodes the commands from main_list to the returned
 * end. A fit hook, reached through the static pointer current, notes its calls and can rewrite the
 * record on the way. The drawing level, fog settings, cache words and colour memo are RDRAM state
 * too, so a draw sees what earlier steps of the test left there.
 */
#include "../rectangle.h"
#include "graphics_test.h"
#include "quarniled/globals.h"
#include "quarniled/port_hooks.h"

#include <algorithm>
#include <optional>

using namespace quarniled::globals;

namespace {

using namespace graphics_test;
namespace rc = quarniled::graphics::rectangle;
namespace tx = quarniled::graphics::texture;
using Texts = std::vector<std::string>;

class ScreenRectangles : public GraphicsTest {
protected:
    static constexpr std::uint32_t record = 0x80460000u, material = 0x80460100u;

    ScreenRectangles() {
        set_buffers();
        quarn::store_u16(rdram, g::drawing_level, 255);
        quarn::store_u8(rdram, 0x800C8DBB, 1);
        set_record(0, 0, 400, 200, 0.0f);
        // The high halves 0x1234 and 0xFFFF must not reach the list. Only the low 16 bits of s, t,
        // dsdx and dtdy are sent, which gives the 0x00200040 of half1 and the 0x04000200 of half2.
        quarn::store_u32(rdram, record + rc::s, 0x12340020);
        quarn::store_u32(rdram, record + rc::t, 0x00000040);
        quarn::store_u32(rdram, record + rc::dsdx, 0x00000400);
        quarn::store_u32(rdram, record + rc::dtdy, 0xFFFF0200);
        quarn::store_u32(rdram, material + 0x04, 0xFFFFFFFF);
        // fit is a plain function pointer without a context argument, so it finds the live fixture
        // through this static. Two fixtures alive at once would overwrite each other's pointer.
        current = this;
    }
    ~ScreenRectangles() override { current = nullptr; }

    // The program's rectangle fit, recorded; it may rewrite the record's left corner.
    static void fit(std::uint8_t* r, std::uint32_t rec, std::uint32_t p) {
        current->hook_calls.push_back({rec, p});
        // The call is logged before the record changes, so hook_calls counts it either way. The
        // stored word is 0xFFFFFFB0.
        if (current->rewrite) quarn::store_u32(r, rec + rc::x0, static_cast<std::uint32_t>(-80));
    }
    static inline ScreenRectangles* current = nullptr;
    // Being a member, this is attached before the constructor body sets current and detached after
    // the destructor body clears it. A rectangle drawn in either gap would make fit go through a
    // null pointer.
    quarniled::ScopedPortHooks hooks{{.fit_rectangle = &fit}};

    // Corners are in the quarter pixels of G_TEXRECT: 400 and 200 go into the command as 0x190 and
    // 0x0C8, which makes the 0xE41900C8 of rect.
    void set_record(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, float z) {
        quarn::store_u32(rdram, record + rc::x0, static_cast<std::uint32_t>(x0));
        quarn::store_u32(rdram, record + rc::y0, static_cast<std::uint32_t>(y0));
        quarn::store_u32(rdram, record + rc::x1, static_cast<std::uint32_t>(x1));
        quarn::store_u32(rdram, record + rc::y1, static_cast<std::uint32_t>(y1));
        quarn::store_f32(rdram, record + rc::z, z);
    }
    // Each call starts over at main_list, and decoding stops at the end address returned in v0, so
    // leftovers of a longer earlier draw are not seen. flags carries the kind as a small number
    // beside the draw_ bits.
    Texts draw(std::uint32_t flags, std::uint32_t parameter = 0, std::uint32_t options = 0) {
        const std::uint32_t end =
            call(func_8009784C, {.a0 = main_list, .a1 = record, .a2 = parameter, .stack = {flags, options}}).v0_u32();
        return harness::f3dex::texts(harness::f3dex::decode_range(rdram, main_list, end));
    }

    // pointer is the display list position at the moment the hook is called.
    struct HookCall {
        std::uint32_t record, pointer;
    };
    std::vector<HookCall> hook_calls;
    bool rewrite = false;
};

const std::string open_block = "G_DL call 0x800C8E70", close_block = "G_DL call 0x800C92D8";
const std::string rect = "G_TEXRECT 0xE41900C8 0x00000000", half1 = "G_RDPHALF_1 0xB4000000 0x00200040",
                  half2 = "G_RDPHALF_2 0xB3000000 0x04000200";
// Adds the tail of a rectangle that is drawn to its end, so a case lists just what comes before
// it. Copy mode, draw_no_reset and the kinds that stop early do not have this tail and spell out
// their whole list.
Texts closed(Texts head) {
    for (const std::string& t : {rect, half1, half2, std::string("G_RDPPIPESYNC"), close_block}) head.push_back(t);
    return head;
}

TEST_F(ScreenRectangles, KindsAndFlags) {
    constexpr std::uint32_t loaded = rc::draw_texture_loaded, keep = rc::draw_keep_mode, depth = rc::draw_prim_depth;
    struct Case {
        const char* name;
        // Without a texture, kind 7 is drawn when the whole flags word is 7; the same kind with a
        // further bit, 0x40000007, gives an empty list.
        std::uint32_t flags, parameter;
        // Level 254 still takes the opaque list 0x800C9138, while 253 takes 0x800C91D0 and sends
        // the level as environment alpha, 0xFD. With draw_keep_mode, kind 3 at 253 sends the
        // colour alone.
        std::uint16_t level;
        // The complete list in order. In copy mode G_RDPHALF_2 holds the steps 0x1000 and 0x0400,
        // not the record's 0x0400 and 0x0200, because the RDP copies four texels per cycle and
        // needs a horizontal step of four.
        Texts expected;
    } cases[] = {
        {"kind 7 alone, no texture", 7, 0, 255,
         closed({open_block, "G_DL call 0x800C9258", "G_SETENVCOLOR 0x00000000"})},
        {"kind 7 word with a flag, no texture", 0x40000007, 0, 255, {}},
        {"no texture, not 7 or 11", loaded | 2, 0, 255, {}},
        {"kind 11 alone", 11, 0, 255, closed({open_block, "G_DL call 0x800C9288"})},
        {"kind 11, selector 1", loaded | 11, 1, 255, closed({open_block, "G_DL call 0x800C92B0"})},
        {"kind 2 plain", loaded | 2, material, 255, closed({open_block, "G_DL call 0x800C8EE8"})},
        {"kind 2 kept", keep | 2, material, 255, closed({})},
        {"kind 3 opaque kept", keep | 3, material, 255, closed({"G_DL call 0x800C9138"})},
        {"kind 3 at 254", loaded | 3, material, 254, closed({open_block, "G_DL call 0x800C9138"})},
        {"kind 3 at 253", loaded | 3, material, 253,
         closed({open_block, "G_DL call 0x800C91D0", "G_SETENVCOLOR 0x000000FD"})},
        {"kind 3 at 253 kept", keep | 3, material, 253, closed({"G_SETENVCOLOR 0x000000FD"})},
        {"kind 4 depth", loaded | depth | 4, material, 200,
         closed(
             {open_block, "G_SETPRIMDEPTH 0xEE000000 0x00000000", "G_DL call 0x800C8FD8", "G_SETENVCOLOR 0x000000C8"})},
        {"kind 5 depth", loaded | depth | 5, material, 255,
         closed(
             {open_block, "G_SETPRIMDEPTH 0xEE000000 0x00000000", "G_DL call 0x800C9200", "G_SETENVCOLOR 0x000000FF"})},
        {"kind 6 ends after the depth",
         loaded | depth | 6,
         material,
         255,
         {open_block, "G_SETPRIMDEPTH 0xEE000000 0x00000000"}},
        {"kind 10 whatever its flags", loaded | keep | depth | 10, material, 255,
         closed({"G_SETPRIMDEPTH 0xEE000000 0x00000000", "G_DL call 0x800C91D0", "G_SETENVCOLOR 0x000000FF"})},
        {"kind 12", loaded | 12, material, 255, {open_block}},
        {"kind 1 copy mode",
         loaded | 1,
         material,
         255,
         {open_block, "G_DL call 0x800C8EC0", rect, half1, "G_RDPHALF_2 0xB3000000 0x10000400", "G_RDPPIPESYNC",
          close_block}},
        {"no reset",
         loaded | rc::draw_no_reset | 2,
         material,
         255,
         {open_block, "G_DL call 0x800C8EE8", rect, half1, half2, "G_RDPPIPESYNC"}},
    };
    for (const Case& c : cases) {
        quarn::store_u16(rdram, g::drawing_level, c.level);
        EXPECT_EQ(draw(c.flags, c.parameter), c.expected) << c.name;
    }
}

// z goes into the upper half of the depth word as an integer cut towards zero: 1000.5 gives 0x03E8
// and -3.5 gives 0xFFFD, where rounding down would give 0xFFFC. -98304 keeps its low 16 bits,
// 0x8000.
TEST_F(ScreenRectangles, DepthAndFog) {
    quarn::store_u32(rdram, 0x800C8D60, 0x10203000);
    quarn::store_u16(rdram, tx::fog_scale, 100);
    quarn::store_u16(rdram, tx::fog_offset, 200);
    struct Case {
        float z;
        std::uint32_t flags;
        std::uint32_t fog_switch;
        // The commands right after the opening block. For z = -98304 the fog is -3 x 100 + 200 =
        // -100, clamped to 0, so the alpha is 00. DRAW_FOG brings a depth command even without
        // draw_prim_depth.
        Texts head;
    } cases[] = {
        {1000.5f, rc::draw_prim_depth, 0, {"G_SETPRIMDEPTH 0xEE000000 0x03E80000"}},
        {-3.5f, rc::draw_prim_depth, 0, {"G_SETPRIMDEPTH 0xEE000000 0xFFFD0000"}},
        // The fog switch sets DRAW_FOG: 32768 / 32768 x 100 + 200 = 300, clamped.
        {32768.0f, 0, 1, {"G_SETPRIMDEPTH 0xEE000000 0x80000000", "G_SETFOGCOLOR 0x102030FF"}},
        {-32768.0f * 3, 0, 1, {"G_SETPRIMDEPTH 0xEE000000 0x80000000", "G_SETFOGCOLOR 0x10203000"}},
        // A fixed fog keeps the switch from adding DRAW_FOG.
        {5.0f, rc::draw_fixed_fog, 1, {"G_SETFOGCOLOR 0x0A141E07"}},
    };
    // The fixed fog colour is three floats, each cut to an integer: 10.9, 20.0 and 30.2 become
    // 0x0A, 0x14 and 0x1E. The byte at 0x800C8DB8 gives the alpha 07.
    quarn::store_f32(rdram, 0x800F5C28, 10.9f);
    quarn::store_f32(rdram, 0x800F5C2C, 20.0f);
    quarn::store_f32(rdram, 0x800F5C30, 30.2f);
    quarn::store_u8(rdram, 0x800C8DB8, 7);
    for (const Case& c : cases) {
        set_record(0, 0, 400, 200, c.z);
        quarn::store_u32(rdram, g::fog_switch, c.fog_switch);
        const Texts all = draw(c.flags | rc::draw_texture_loaded | 2, material);
        // Keeps the slice below, which skips the opening block, inside the vector.
        ASSERT_GT(all.size(), c.head.size() + 1);
        EXPECT_EQ(Texts(all.begin() + 1, all.begin() + 1 + static_cast<std::ptrdiff_t>(c.head.size())), c.head) << c.z;
    }
}

// The hook runs after the opening block and the mode list, two commands of 8 bytes, so it gets
// main_list + 16. The corner is read after it returns, so the rewritten x0 shows up in the
// rectangle at index 2.
TEST_F(ScreenRectangles, HookRewriteIsWhatIsDrawn) {
    rewrite = true;
    const Texts texts = draw(rc::draw_texture_loaded | 2, material);
    ASSERT_EQ(hook_calls.size(), 1u);
    EXPECT_EQ(hook_calls[0].record, record);
    EXPECT_EQ(hook_calls[0].pointer, main_list + 16);
    // x0 = -80 in 12 bits.
    EXPECT_EQ(texts[2], "G_TEXRECT 0xE41900C8 0x00FB0000");
    // Copy-mode rectangles do not go past the hook.
    draw(rc::draw_texture_loaded | 1, material);
    EXPECT_EQ(hook_calls.size(), 1u);
}

TEST_F(ScreenRectangles, TextureLoadAndCacheReset) {
    // A textured kind loads through the loader, then the closing block resets the list's cache.
    quarn::store_u32(rdram, material + 0x1C, 0);
    // Each word gets a different value, so finding 0xA0 + 0x24 = 0xC4 at offset 0x24 shows that it
    // came from the same offset of the template.
    for (std::uint32_t o = 0; o < tx::cache_size; o += 4) quarn::store_u32(rdram, 0x800C8C48 + o, 0xA0 + o);
    const Texts texts = draw(2, material);
    EXPECT_EQ(texts.front(), "G_RDPPIPESYNC");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "G_TEXTURE off 0xFFFFFFFF"), texts.end());
    EXPECT_EQ(texts.back(), close_block);
    EXPECT_EQ(word(tx::cache_of(0) + 0x24), 0xA0u + 0x24);
    // The secondary list's cache when it is the one being built; none with DRAW_NO_RESET.
    quarn::store_u8(rdram, rc::list_selector, 1);
    draw(rc::draw_texture_loaded | 2, material);
    EXPECT_EQ(word(tx::cache_of(1) + 0x24), 0xA0u + 0x24);
    quarn::store_u32(rdram, tx::cache_of(1) + 0x24, 5);
    // This byte holds back the reset although the flags lack draw_no_reset; the marker 5 has to
    // survive the draw.
    quarn::store_u8(rdram, rc::force_no_reset, 1);
    draw(rc::draw_texture_loaded | 2, material);
    EXPECT_EQ(word(tx::cache_of(1) + 0x24), 5u);
}

// Option 8 with to_reverse set gives an empty list and leaves the level at 100. With to_reverse
// clear, the kind 8 draw ends with the level at 255.
TEST_F(ScreenRectangles, SuppressedAndFullLevel) {
    quarn::store_u16(rdram, g::drawing_level, 100);
    quarn::store_u8(rdram, rc::to_reverse, 1);
    EXPECT_TRUE(draw(rc::draw_texture_loaded | 2, material, 8).empty());
    EXPECT_EQ(quarn::load_u16(rdram, g::drawing_level), 100u);
    quarn::store_u8(rdram, rc::to_reverse, 0);
    draw(rc::draw_texture_loaded | 8, material, 8);
    EXPECT_EQ(quarn::load_u16(rdram, g::drawing_level), 255u);
}

TEST_F(ScreenRectangles, Kind9ColourMemo) {
    quarn::store_u8(rdram, kind9_colour, 0x11);
    quarn::store_u8(rdram, kind9_colour + 1, 0x22);
    quarn::store_u8(rdram, kind9_colour + 2, 0x33);
    // Counting instead of searching makes a colour sent twice fail as well. The alpha FF is the
    // level 255 set by the fixture.
    auto env = [&] {
        const Texts t = draw(rc::draw_texture_loaded | 9, material);
        return std::count(t.begin(), t.end(), "G_SETENVCOLOR 0x112233FF");
    };
    struct Step {
        std::uint8_t memo, enabled, force;
        long sent;
        std::uint8_t invalid;
    } steps[] = {
        {0, 0, 0, 0, 0}, {0, 1, 0, 1, 0}, {1, 0, 0, 0, 1}, {1, 1, 0, 1, 0},
        {1, 1, 0, 0, 0}, {1, 1, 1, 1, 0}, {1, 1, 0, 0, 0},
    };
    // The order of the steps matters, since each draw starts from the memo the last one left. The
    // third step, not enabled, sets the invalid byte, so the fourth sends the same colour again
    // and clears it. The fifth sends nothing because nothing changed, and the sixth sends because
    // of force.
    for (const Step& s : steps) {
        quarn::store_u8(rdram, 0x800C8E64, s.memo);
        quarn::store_u8(rdram, 0x800C9360, s.enabled);
        quarn::store_u8(rdram, 0x800C8E65, s.force);
        EXPECT_EQ(env(), s.sent) << int(s.memo) << int(s.enabled) << int(s.force);
        EXPECT_EQ(quarn::load_u8(rdram, 0x800C9361), s.invalid);
    }
    // A new level is a new colour.
    quarn::store_u16(rdram, g::drawing_level, 128);
    const Texts t = draw(rc::draw_texture_loaded | 9, material);
    EXPECT_NE(std::find(t.begin(), t.end(), "G_SETENVCOLOR 0x11223380"), t.end());
    EXPECT_EQ(quarn::load_u8(rdram, 0x800CF2D3), 128u);
}

// The program attaches its seam fitting through the hook slots; detaching leaves the game's
// rectangle as it was.
TEST_F(ScreenRectangles, TheProgramsFitHookSeesEveryRectangleUntilDetached) {
    draw(rc::draw_texture_loaded | 2, material);
    ASSERT_EQ(hook_calls.size(), 1u);
    EXPECT_EQ(hook_calls[0].record, record);
    // Empties the hook slots while the fixture is still alive. The second draw has to get by with
    // no hook, and the count staying at 1 shows that fit was not reached.
    quarniled::set_port_hooks({});
    draw(rc::draw_texture_loaded | 2, material);
    EXPECT_EQ(hook_calls.size(), 1u);
}

} // namespace
