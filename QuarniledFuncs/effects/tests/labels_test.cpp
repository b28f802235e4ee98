// The screen text labels through their register contract: label texts in game memory, and
// recording stand-ins for the glyph bank, the screen sprites, the drawing level and the text
// cache.

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "quarniled/port_hooks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Several calls below pass floats in integer registers, so the value has to travel as its bit
// pattern; an ordinary conversion would turn 255.0 into the integer 255.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// One sprite call as it looked at the moment it was made. The corners and the glyph word come from
// its arguments, while plain is a byte of drawing state read from game memory during the call.
struct Glyph {
    std::uint32_t glyph;
    float x0, y0, x1, y1;
    std::uint8_t plain;
};

class LabelTest : public harness::RdramTest {
protected:
    static constexpr std::uint32_t labels = 0x800E5598u, text = 0x80210000u, place = 0x80200000u, context = 0x80230000u;

    LabelTest() {
        // The result carries the index that was asked for, so a test can tell which character was
        // looked up: 'A' asks for 0x41 - 0x20 = 0x21 and yields 0x1021.
        bank.set_behaviour(
            [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0x1000u + quarn::gpr_u32(c, reg::a0)); });
        // The first four arguments arrive in registers and the next two on the stack, at sp + 0x10
        // and sp + 0x14. They must be read inside the call, because the stack slots and the state
        // byte can be overwritten as soon as it returns.
        sprite.set_behaviour([this](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t sp = quarn::gpr_u32(c, reg::sp);
            glyphs.push_back({quarn::load_u32(r, sp + 0x14), std::bit_cast<float>(quarn::gpr_u32(c, reg::a1)),
                              std::bit_cast<float>(quarn::gpr_u32(c, reg::a2)),
                              std::bit_cast<float>(quarn::gpr_u32(c, reg::a3)), quarn::load_f32(r, sp + 0x10),
                              quarn::load_u8(r, 0x800C9360u)});
        });
        quarn::store_f32(rdram, 0x800CA4C0u, 0.1f); // frame time
    }
    // Label records are 28 bytes apart, so label 3 starts 84 bytes after the first.
    std::uint32_t label(std::uint32_t i) const { return labels + 28 * i; }
    void write_text(const std::string& s, std::uint32_t at = text) {
        // The loop runs one step past the last character to write the terminating zero, which also
        // cuts off longer text left at the same address.
        for (std::size_t k = 0; k <= s.size(); ++k) quarn::store_u8(rdram, at + k, k < s.size() ? s[k] : 0);
    }
    // Label i showing `s` at (100, 200), size 15 (advance 32, line 46, height 38).
    void set(std::uint32_t i, const std::string& s, float opacity = 255.0f, std::uint32_t at = text) {
        write_text(s, at);
        quarn::store_f32(rdram, place, 100.0f);
        quarn::store_f32(rdram, place + 4, 200.0f);
        quarn::store_f32(rdram, place + 8, 15.0f);
        call(func_800C2588, {.a0 = i, .a1 = place, .a2 = at, .a3 = bits(opacity)});
    }
    // The number f picks the setting. The tests use 2 to fade in, 3 to fade out, 6 for the panel
    // and 7 for a value kept at offset 0x18 of the record.
    void field(std::uint32_t i, std::uint32_t f, float v) { call(func_800C261C, {.a0 = i, .a1 = f, .a2 = bits(v)}); }
    void draw_all() { call(func_800C2844, {.a0 = context}); }
    std::uint8_t opacity(std::uint32_t i) const { return quarn::load_u8(rdram, label(i) + 0x10); }
    std::uint8_t flags(std::uint32_t i) const { return quarn::load_u8(rdram, label(i) + 0x13); }

    std::vector<Glyph> glyphs;
    harness::FakeFunction bank{0x80097398u}, sprite{0x80096EACu}, panel{0x80094834u}, level{0x800918BCu};
    harness::FakeFunction cache{0x8003F21Cu}, render{0x8009840Cu};
};

// With a frame time of 0.1 a fade moves opacity by 20 per draw pass, and the numbers below follow
// from that step.
TEST_F(LabelTest, HiddenLabelsAreNeitherDrawnNorFaded) {
    set(0, "AB", 0.0f);
    field(0, 3, 1.0f);
    draw_all();
    EXPECT_TRUE(glyphs.empty());
    // The fade-out request is still pending after the pass: a label at opacity 0 is skipped before
    // its fade is handled, so the flag is not cleared.
    EXPECT_EQ(flags(0), 0x02u);
    field(0, 2, 1.0f); // fading in lifts opacity 0 to 1
    EXPECT_EQ(opacity(0), 1u);
    EXPECT_EQ(flags(0), 0x01u);
    draw_all();
    // The same pass that raises opacity from 1 to 21 also draws both letters.
    EXPECT_EQ(opacity(0), 21u);
    EXPECT_EQ(glyphs.size(), 2u);
    // Twelve steps of 20 cover the 234 still missing, so twenty passes also show that the value
    // stops at 255 instead of wrapping in its byte, and that the fade flag is dropped on arrival.
    for (int n = 0; n < 20; ++n) draw_all();
    EXPECT_EQ(opacity(0), 255u);
    EXPECT_EQ(flags(0), 0u);
    field(0, 3, 1.0f);
    // From 255 the thirteenth step would go below zero; the result has to stop at 0.
    for (int n = 0; n < 20; ++n) draw_all();
    EXPECT_EQ(opacity(0), 0u);
    EXPECT_EQ(flags(0), 0u);
}

// The port's hooks bracket each drawn label's glyphs: the group's bounds open before its first
// glyph and close after its last, once per label drawn; a hidden label gets neither.
TEST_F(LabelTest, EachDrawnLabelsGlyphsLieBetweenThePortsBounds) {
    // The hook lambdas capture nothing, so what they write to must have static storage. Statics
    // outlive a single run, hence the clearing and the new pointer to this fixture's glyphs.
    static std::vector<std::string> log;
    static std::vector<Glyph>* seen;
    log.clear();
    seen = &glyphs;
    const quarniled::ScopedPortHooks hooks(
        {.begin_bounds = [](std::uint8_t*) { log.push_back("begin after " + std::to_string(seen->size())); },
         .end_bounds = [](std::uint8_t*) { log.push_back("end after " + std::to_string(seen->size())); }});
    set(0, "AB", 255.0f, text);
    set(1, "C", 0.0f, text + 0x20);
    set(2, "DEF", 255.0f, text + 0x40);
    draw_all();
    // The numbers count the glyphs drawn so far: "AB" takes the count from 0 to 2, hidden "C"
    // leaves no entry, and "DEF" takes it from 2 to 5.
    EXPECT_EQ(log, (std::vector<std::string>{"begin after 0", "end after 2", "begin after 2", "end after 5"}));
}

TEST_F(LabelTest, MarkupAndUpperCase) {
    set(0, "ab /O600:c/O800:d/O200:e/L:f");
    draw_all();
    // Only the six letters produce sprites; the space and the slash codes do not.
    ASSERT_EQ(glyphs.size(), 6u);
    EXPECT_EQ(glyphs[0].glyph, 0x1000u + 'A' - 0x20);
    EXPECT_EQ(glyphs[1].glyph, 0x1000u + 'B' - 0x20);
    EXPECT_FLOAT_EQ(glyphs[1].x0, 13.2f);             // 0.1 x (100 + 32)
    // The space starts at 100 + 2 x 32 = 164 and takes 19, which is 32 x 0.6 = 19.2 with the
    // fraction dropped.
    EXPECT_FLOAT_EQ(glyphs[2].x0, 0.1f * (164 + 19)); // a space is 0.6 of the advance
    // The number in an /O code is added to the glyph index, so 'C' becomes 35 + 600 = 635 on top
    // of the 0x1000 base.
    EXPECT_EQ(glyphs[2].glyph, 0x1000u + 'C' - 0x20 + 600);
    EXPECT_EQ(glyphs[2].plain, 1u);
    EXPECT_EQ(glyphs[3].glyph, 0x1000u + 'D' - 0x20 + 800);
    EXPECT_EQ(glyphs[3].plain, 0u);       // bank 800 and above draw without the plain state
    EXPECT_FLOAT_EQ(glyphs[5].x0, 10.0f); // new line back at the start
    EXPECT_FLOAT_EQ(glyphs[5].y0, 24.6f); // 0.1 x (200 + 46)
    // The bottom edge is the line's top plus the glyph height: 0.1 x (246 + 38).
    EXPECT_FLOAT_EQ(glyphs[5].y1, 28.4f);
    // The last colour code was /O200: the second colour.
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E7294u), 0xFAu);

    glyphs.clear();
    set(0, "/C:AB/L:C");
    draw_all();
    ASSERT_EQ(glyphs.size(), 3u);
    // Centring works within a width of 1000: two letters take 64, leaving (1000 - 64) / 2 = 468 on
    // the left. The second line is centred by its own width, giving 484.
    EXPECT_FLOAT_EQ(glyphs[0].x0, 0.1f * ((1000 - 64) >> 1));
    EXPECT_FLOAT_EQ(glyphs[2].x0, 0.1f * ((1000 - 32) >> 1));
    EXPECT_EQ(call(func_800C2A38, {.a0 = 'q'}).v0_u32(), static_cast<std::uint32_t>('Q'));
    write_text("A B/O600:C/L:DD");
    // At an advance of 10 the first line measures 10 + 6 + 10 + 10 = 36. The codes add no width,
    // and the 20 of the second line is not added on.
    EXPECT_EQ(call(func_800C2A50, {.a0 = text, .a1 = 10}).v0_u32(), 36u);
}

TEST_F(LabelTest, FrozenLabelsAndThePanel) {
    set(3, "A");
    set(20, "B", 100.0f, text + 0x100);
    field(20, 2, 1.0f);
    // While this byte is set, only one of the two labels is drawn and the fade of label 20 stands
    // still; once it is cleared the fade resumes from 100.
    quarn::store_u8(rdram, 0x800E6A22u, 1);
    draw_all();
    EXPECT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(opacity(20), 100u);
    quarn::store_u8(rdram, 0x800E6A22u, 0);
    draw_all();
    EXPECT_EQ(opacity(20), 120u);

    set(0, "ABC/L:DDDD");
    field(0, 6, 1.0f);
    // The routine writes the text's two opposite corners, the near one to a1 and the far one to
    // a2.
    call(func_800C2BF8, {.a0 = label(0), .a1 = place + 0x20, .a2 = place + 0x28});
    EXPECT_EQ(quarn::load_f32(rdram, place + 0x20), 100.0f);
    EXPECT_EQ(quarn::load_f32(rdram, place + 0x24), 200.0f);
    // The width comes from the longer line, DDDD, and the height from the two lines, giving a far
    // corner of (228, 292).
    EXPECT_EQ(quarn::load_f32(rdram, place + 0x28), 100.0f + 4 * 32);
    EXPECT_EQ(quarn::load_f32(rdram, place + 0x2C), 200.0f + 2 * 46);
    // Taking the difference leaves out any panel calls made by the earlier passes.
    const std::size_t before = panel.call_count();
    draw_all();
    ASSERT_EQ(panel.call_count(), before + 1);
    // The product is 178.5 and the fraction is dropped.
    EXPECT_EQ(static_cast<std::uint32_t>(panel.calls().back().a2), 178u); // 255 x 0.7
}

TEST_F(LabelTest, TextWritesStayInsideTheText) {
    set(0, "ABC");
    // A marker beyond the terminator shows whether a write got past the end of the text.
    quarn::store_u8(rdram, text + 10, 0x55);
    call(func_800C2810, {.a0 = 0, .a1 = 1, .a2 = 'Z'});
    EXPECT_EQ(quarn::load_u8(rdram, text + 1), 'Z');
    // The offsets are the terminator itself, a place after it and a huge value. Overwriting the
    // terminator would join the text to whatever bytes follow it.
    for (const std::uint32_t offset : {3u, 10u, 0x7FFFFFFFu}) {
        call(func_800C2810, {.a0 = 0, .a1 = offset, .a2 = 'Q'});
    }
    EXPECT_EQ(quarn::load_u8(rdram, text + 3), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, text + 10), 0x55u);
    call(func_800C2810, {.a0 = 50, .a1 = 0, .a2 = 'Q'}); // no such label
    EXPECT_EQ(quarn::load_u8(rdram, text), 'A');

    call(func_800C2528, {.a0 = text});
    // Given a text address, the call finds the label that uses it and points that label at a fixed
    // text instead.
    EXPECT_EQ(quarn::load_u32(rdram, label(0)), 0x800CDA14u);
    EXPECT_EQ(quarn::load_f32(rdram, label(0) + 0x0C), 13.0f);
    field(0, 7, 2.0f);
    EXPECT_EQ(flags(0) & 0x10, 0x10u);
    field(0, 7, 9.0f);
    // The value 9 is refused, so the 2 stored before it remains.
    EXPECT_EQ(quarn::load_u8(rdram, label(0) + 0x18), 2u);
    call(func_800C24C0);
    EXPECT_EQ(quarn::load_u32(rdram, label(0)), 0u);
    EXPECT_EQ(flags(0), 0u);
}

} // namespace
