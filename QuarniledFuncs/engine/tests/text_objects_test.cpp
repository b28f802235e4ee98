/*
 * Drives the text functions, from layout and measuring to building glyph nodes, changing a
 * character and wrapping lines, on one hand-made text node in emulated RDRAM. The base fixture
 * links node, actor, record and glyph table, and fakes stand in for font lookup, node pool,
 * transforms and allocation, recording what they are given. Layout state lives at one fixed
 * address and is carried from call to call, so tests that step or measure start a layout first.
 * The wrapping fixture reuses all this with a fixed glyph width.
 */
#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

using namespace quarniled::globals;

namespace {

constexpr std::uint32_t node = 0x80200000u, actor = 0x80200100u, record = 0x80200200u, model = 0x80200400u;
constexpr std::uint32_t glyphs = 0x80200500u, glyph_entries = 0x80201000u;
constexpr std::uint32_t state = 0x80210000u, text = 0x80211000u;
constexpr std::uint32_t glyph_count = 200;

class TextObjects : public harness::RdramTest {
protected:
    TextObjects() {
        quarn::store_u32(rdram, node + 4, actor);
        quarn::store_u32(rdram, actor, record);
        quarn::store_u32(rdram, record + 0x14, model);
        quarn::store_u32(rdram, record + 0x10, glyphs);
        quarn::store_u32(rdram, glyphs, glyph_entries);
        quarn::store_u16(rdram, glyphs + 4, glyph_count);
        // Each image word carries its glyph index, so a test can tell which glyph a node shows:
        // 'A' is index 65 - 32 = 33 and gives 0x1021. Entry 0 gets no such word.
        for (std::uint32_t n = 1; n < glyph_count; ++n) quarn::store_u32(rdram, glyph_entries + 16 * n + 4, 0x1000 + n);
        for (std::uint32_t i = 0; i < 256; ++i) quarn::store_f32(rdram, glyph_widths + 4 * i, 1.0f);
        // All ones here makes the next layout start take a stream; once a number is stored, later
        // starts keep it.
        quarn::store_u32(rdram, 0x800C6F50u, 0xFFFFFFFFu);
        quarn::store_f32(rdram, 0x800C6F5Cu, 10.0f); // line height
        quarn::store_f32(rdram, 0x800C6F60u, 1.0f);  // size
    }
    void start_layout() { call(func_8002B57C, {.a0 = state, .a1 = node, .a2 = 0}); }
    float field(std::uint32_t offset) const { return quarn::load_f32(rdram, state + offset); }
    // Restarts the layout for each string, so that pen position and size left by the last one
    // don't affect the result. The width is the first float of the state.
    float measure(const std::string& s) {
        quarn::write_string(rdram, text, s);
        start_layout();
        call(func_8002C178, {.a0 = text, .a1 = state});
        return field(0);
    }
    // Builds `s`; shown = 0xFFFF for all at once. Returns the pause.
    std::uint32_t build(std::uint16_t& shown) {
        // The count of revealed characters passes through a 16-bit word in RDRAM: the function
        // reads it as its starting point and writes back how far it got, which lets successive
        // calls continue the same text.
        quarn::store_u16(rdram, shown_word, shown);
        const std::uint32_t pause =
            call(func_8002C9F8,
                 {.a0 = state, .a1 = node, .a2 = text, .a3 = 0, .stack = {0xFFFFFFFFu, build_flag, shown_word, delay}})
                .v0_u32();
        shown = quarn::load_u16(rdram, shown_word);
        return pause;
    }

    static constexpr std::uint32_t build_flag = 0x80212000u, shown_word = 0x80212004u, delay = 0x80212008u;
    // Nodes are handed out 0x100 apart from this address, so tests can name the n-th glyph node
    // directly, such as 0x80220100 for the second.
    std::uint32_t next_glyph_node = 0x80220000u;
    std::uint32_t next_block = 0x80230000u;
    harness::FakeFunction font{0x80042050u,
                               [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, glyphs); }};
    harness::FakeFunction new_stream{0x800A55F4u,
                                     [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 3); }};
    // A constant 0.0 in f0 keeps the results repeatable.
    harness::FakeFunction random{0x800A591Cu, [](std::uint8_t*, CpuContext* c) { quarn::set_fpr_f32(c, 0, 0.0f); }};
    harness::FakeFunction pool{0x80038744u, [this](std::uint8_t* r, CpuContext* c) {
                                   quarn::fill_rdram(r, next_glyph_node, 0, 60);
                                   // The word at 0x20 must hold a usable address, so it points
                                   // into the same node's 0x100-byte slot, past the 60 bytes
                                   // cleared above.
                                   quarn::store_u32(r, next_glyph_node + 0x20, next_glyph_node + 0x40);
                                   quarn::set_gpr_u32(c, reg::v0, next_glyph_node);
                                   next_glyph_node += 0x100;
                               }};
    harness::FakeFunction identity{0x80085598u};
    // What the transform calls were given, read while they run (the vectors are on the stack).
    std::vector<float> placed_x, scales;
    harness::FakeFunction translate{0x80087D18u, [this](std::uint8_t* r, CpuContext* c) {
                                        placed_x.push_back(quarn::load_f32(r, quarn::gpr_u32(c, reg::a1)));
                                    }};
    harness::FakeFunction scale{0x8008767Cu, [this](std::uint8_t* r, CpuContext* c) {
                                    scales.push_back(quarn::load_f32(r, quarn::gpr_u32(c, reg::a1)));
                                }};
    harness::FakeFunction utility_alloc{0x80089308u, [this](std::uint8_t* r, CpuContext* c) {
                                            const std::uint32_t size = quarn::gpr_u32(c, reg::a0);
                                            quarn::fill_rdram(r, next_block, 0, size);
                                            quarn::set_gpr_u32(c, reg::v0, next_block);
                                            // Rounds to 8 bytes and leaves a gap of at least 8
                                            // between blocks: a size of 80 advances by 88. Blocks
                                            // are not reused, since the fake free does nothing
                                            // with them.
                                            next_block += (size + 15) & ~7u;
                                        }};
    harness::FakeFunction utility_free{0x800893B8u};
};

TEST_F(TextObjects, LayoutStartTakesOneStream) {
    // A stale font base, which the start must reset to 0.
    quarn::store_u32(rdram, 0x800C6F54u, 9);
    start_layout();
    start_layout();
    // The second start finds the number 3 stored by the first and asks for no other stream.
    EXPECT_EQ(new_stream.call_count(), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800C6F50u), 3u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800C6F54u), 0u);
    EXPECT_EQ(field(0x18), 10.0f);
    EXPECT_EQ(field(0x1C), 1.0f);
    EXPECT_EQ(quarn::load_u8(rdram, state + 0x2C), 'l');
    EXPECT_EQ(quarn::load_u32(rdram, state + 0x28), glyphs);
}

TEST_F(TextObjects, CodesOfTheBuildDialect) {
    start_layout();
    const std::uint32_t flags = 0x80212100u;
    struct Case {
        std::string code;
        // The length includes the closing colon but not what follows, so "z1500:x" gives 6. The
        // end of the string also closes a code, as in "W3". All cases act on the same state, and
        // the checks after the loop see their combined effect.
        std::uint32_t length;
    } cases[] = {{"W250:", 5}, {"z1500:x", 6}, {"C:", 2}, {"O7:", 3}, {"R100:", 5}, {"L:", 2}, {"W3", 2}};
    for (const Case& c : cases) {
        quarn::write_string(rdram, text, c.code);
        EXPECT_EQ(call(func_8002C020, {.a0 = state, .a1 = text, .a2 = flags, .a3 = flags + 1}).v0_u32(), c.length)
            << c.code;
    }
    // Numbers are in thousandths, so 3 becomes 0.003. It isn't multiplied by the size of 1.5 set
    // earlier, unlike in the wrapping functions.
    EXPECT_EQ(field(0x14), 3.0f / 1000.0f); // the last W, ended by the string's end
    EXPECT_EQ(field(0x1C), 1.5f);
    EXPECT_EQ(quarn::load_u8(rdram, state + 0x2C), 'c');
    EXPECT_EQ(quarn::load_u32(rdram, 0x800C6F54u), 7u);
    EXPECT_EQ(field(0x10), 0.0f); // jitter is not a build code
    // The line break moves down by the plain line height of 10, although the size is 1.5 by then.
    EXPECT_EQ(field(0x08), -10.0f);
    EXPECT_EQ(quarn::load_u8(rdram, flags), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, flags + 1), 1u);
}

TEST_F(TextObjects, MeasuringTakesTheWidestLine) {
    // With zero here the widths come from the glyph_widths table, which the checks below change
    // entry by entry.
    quarn::store_f32(rdram, 0x800C6F58u, 0.0f);
    EXPECT_EQ(measure("ab/L:cd"), 2.0f);
    EXPECT_EQ(field(0x08), -10.0f);
    EXPECT_EQ(measure("a/L:bcd"), 3.0f);
    // Character 200 counts as index 0 here (a signed byte), 136 elsewhere.
    quarn::store_f32(rdram, glyph_widths, 5.0f);
    // The two entries differ so that the result shows which index was used: 5 for index 0, 7 for
    // 136.
    quarn::store_f32(rdram, glyph_widths + 4 * 136, 7.0f);
    EXPECT_EQ(measure("\xC8"), 5.0f);
    EXPECT_EQ(measure("/Z2000:a"), 2.0f);
}

TEST_F(TextObjects, AllAtOnceBuildWithTheSizeCycle) {
    quarn::store_f32(rdram, 0x800C6F60u, 0.0f); // size 0: the cycle
    // Four characters run through three sizes, so the fourth starts the cycle again at 0.5.
    quarn::store_u32(rdram, 0x800C6F64u, 3);
    const float cycle[] = {0.5f, 0.75f, 1.5f};
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, 0x800E4E44u + 4 * i, cycle[i]);
    // The literal is split because a hex escape takes in all hex digits that follow, and 'd' is
    // one.
    quarn::write_string(rdram, text,
                        "aB\xC8"
                        "d");
    quarn::store_u8(rdram, build_flag, 1);
    std::uint16_t shown = 0xFFFF;
    EXPECT_EQ(build(shown), 0u);
    // Stops here on a wrong count, as the checks below read all four nodes.
    ASSERT_EQ(pool.call_count(), 4u);
    EXPECT_EQ(scales, (std::vector<float>{0.5f, 0.75f, 1.5f, 0.5f}));
    // Pen x moves by the previous glyph's advance; each glyph sits at its middle.
    EXPECT_EQ(placed_x, (std::vector<float>{0.25f, 0.5f + 0.375f, 1.25f + 0.75f, 2.75f + 0.25f}));
    // 'a' and 'B' show the same glyph; 200 shows glyph 136.
    const std::uint32_t first = 0x80220000u;
    // Lower case is folded to upper case before 32 is subtracted, so 'a' gives 65 - 32 = 33. Code
    // 200 takes another offset, 64, and gives 136.
    EXPECT_EQ(quarn::load_u32(rdram, first + 4), 0x1000u + 'A' - 32);
    EXPECT_EQ(quarn::load_u32(rdram, first + 0x100 + 4), 0x1000u + 'B' - 32);
    EXPECT_EQ(quarn::load_u32(rdram, first + 0x200 + 4), 0x1000u + 136);
    EXPECT_EQ(quarn::load_u32(rdram, first), 8u);
    EXPECT_EQ(quarn::load_f32(rdram, first + 0x38), 255.0f);
    // The nodes are the text node's children, in order, and the entry chain ends.
    EXPECT_EQ(quarn::load_u32(rdram, node + 0x10), 4u);
    EXPECT_EQ(quarn::load_u32(rdram, node + 0x08), first);
    EXPECT_EQ(quarn::load_u32(rdram, node + 0x0C), first + 0x300);
    const std::uint32_t entries = quarn::load_u32(rdram, record + 0x90);
    EXPECT_EQ(quarn::load_u32(rdram, record + 0x94), 4u);
    // Entries are 20 bytes long with the link to the next at offset 8. The fourth, at 60, ends the
    // chain with 0.
    EXPECT_EQ(quarn::load_u32(rdram, entries + 8), entries + 20);
    EXPECT_EQ(quarn::load_u32(rdram, entries + 60 + 8), 0u);
    // The build clears the flag that was set to 1 before the call.
    EXPECT_EQ(quarn::load_u8(rdram, build_flag), 0u);
}

TEST_F(TextObjects, TypewriterRevealsOneCharacterPerCall) {
    quarn::write_string(rdram, text, "ab/p40:c");
    quarn::store_u8(rdram, build_flag, 1);
    std::uint16_t shown = 0;
    build(shown); // 'a'
    build(shown); // 'b'
    EXPECT_EQ(shown, 2u);
    EXPECT_EQ(pool.call_count(), 2u);
    EXPECT_EQ(build(shown), 0u); // the code: a delay, no glyph
    // The code's number is stored negated in the delay word, while the returned pause stays 0.
    EXPECT_EQ(quarn::load_s32(rdram, delay), -40);
    // The count is a position in the string, code included: "ab" takes 2 characters and "/p40:"
    // another 5.
    EXPECT_EQ(shown, 7u);
    EXPECT_EQ(pool.call_count(), 2u);
    build(shown); // 'c', where it would have been without the code
    EXPECT_EQ(shown, 8u);
    EXPECT_EQ(placed_x, (std::vector<float>{0.5f, 1.5f, 2.5f}));
    const std::uint32_t entries = quarn::load_u32(rdram, record + 0x90);
    // The third entry holds the third glyph node, so the code took up no entry of its own.
    EXPECT_EQ(quarn::load_u32(rdram, entries + 2 * 20), 0x80220200u);

    quarn::write_string(rdram, text, "/e5:x");
    shown = 0;
    // This code reports its number through the return value, where the p code above returned 0.
    EXPECT_EQ(build(shown), 5u);
}

TEST_F(TextObjects, ChangingOneCharacter) {
    quarn::write_string(rdram, text, "ab");
    quarn::store_u8(rdram, build_flag, 1);
    std::uint16_t shown = 0xFFFF;
    build(shown);
    const std::uint32_t second = 0x80220100u;
    // The character index counts from 0, so 1 picks the second node.
    call(func_8002CF98, {.a0 = node, .a1 = 1, .a2 = ' '});
    EXPECT_EQ(quarn::load_u32(rdram, second), 1u); // space: no image
    EXPECT_EQ(quarn::load_u32(rdram, second + 4), 0u);
    quarn::store_u32(rdram, 0x800C6F54u, 100);             // font base
    call(func_8002CF98, {.a0 = node, .a1 = 1, .a2 = 250}); // glyph 186 + 100: past the font, nothing changes
    EXPECT_EQ(quarn::load_u32(rdram, second), 1u);
    call(func_8002CF98, {.a0 = node, .a1 = 1, .a2 = 'a'});
    // With the font base still 100, 'a' becomes 33 + 100 = 133, which lies within the 200 glyphs.
    EXPECT_EQ(quarn::load_u32(rdram, second + 4), 0x1000u + 133);
}

// The wrapping family.

class TextWrapping : public TextObjects {
protected:
    TextWrapping() {
        quarn::store_f32(rdram, 0x800C6F58u, 1.0f); // every glyph one unit wide
        quarn::store_f32(rdram, 0x800C6F60u, 1.0f);
    }
    // Takes one step from `position` and returns the address to continue from, or 0 at the end of
    // the text. The character goes to `out`, and the byte at `flag` is set where a line ends.
    std::uint32_t step_at(std::uint32_t position) {
        return call(func_8002B644, {.a0 = state, .a1 = node, .a2 = position, .a3 = out, .stack = {flag}}).v0_u32();
    }
    static constexpr std::uint32_t out = 0x80213000u, flag = 0x80213001u, table = 0x80214000u;
    harness::FakeFunction copy_entry{0x800420A0u};
};

TEST_F(TextWrapping, CodesScaleBySize) {
    quarn::write_string(rdram, text, "/Z2000:/W250:/H5000:/R100:/Jr:/C3:x");
    call(func_8002B57C, {.a0 = state, .a1 = node, .a2 = std::bit_cast<std::uint32_t>(10.0f)});
    // The six codes take 34 characters and 'x' one more, so one step reads them all and returns
    // offset 35.
    EXPECT_EQ(step_at(text), text + 35);
    EXPECT_EQ(quarn::load_u8(rdram, out), 'x');
    EXPECT_EQ(field(0x1C), 2.0f);
    // 0.25 times the size of 2 gives 0.5, and the line height likewise becomes 5 * 2 = 10. The
    // jitter below stays at its plain 0.1.
    EXPECT_EQ(field(0x14), 0.5f);
    EXPECT_EQ(field(0x18), 10.0f);
    EXPECT_EQ(field(0x10), 0.1f);
    EXPECT_EQ(quarn::load_u8(rdram, state + 0x2C), 'r');
    // The number of the C code reaches the font lookup as its second argument.
    EXPECT_EQ(font.calls().back().a1, 3u);
    EXPECT_EQ(step_at(text + 35), 0u); // the end
    EXPECT_EQ(quarn::load_u8(rdram, flag), 1u);
    EXPECT_EQ(step_at(0), 0u);
}

TEST_F(TextWrapping, LeadingSpacesAndLineBreaks) {
    quarn::write_string(rdram, text, "  a/L:b");
    start_layout();
    EXPECT_EQ(step_at(text), text + 3); // the spaces at the line's start are dropped
    EXPECT_EQ(quarn::load_u8(rdram, out), 'a');
    // A step that meets a break yields no character of the next line: it returns the address of
    // 'b', offset 6, with the pen already moved down.
    const std::uint32_t after_break = step_at(text + 3);
    EXPECT_EQ(after_break, text + 6); // 'b' is read again by the next step
    EXPECT_EQ(quarn::load_u8(rdram, flag), 1u);
    EXPECT_EQ(field(0x08), -10.0f);
    EXPECT_EQ(step_at(after_break), text + 7);
    EXPECT_EQ(quarn::load_u8(rdram, out), 'b');
}

TEST_F(TextWrapping, LineFittingLeavesTheStateAlone) {
    quarn::write_string(rdram, text, "abcdef");
    // Three unit-wide glyphs fit in 3.5, and a fourth would reach 4. The width travels as the bit
    // pattern of a float in an integer register.
    call(func_8002B57C, {.a0 = state, .a1 = node, .a2 = std::bit_cast<std::uint32_t>(3.5f)});
    std::vector<std::uint8_t> before(48), after(48);
    quarn::copy_from_rdram(before.data(), rdram, state, 48);
    const std::uint32_t total = 0x80213100u;
    EXPECT_EQ(call(func_8002B9C8, {.a0 = state, .a1 = node, .a2 = text, .a3 = total}).v0_u32(), 3u);
    EXPECT_EQ(quarn::load_f32(rdram, total), 3.0f);
    quarn::copy_from_rdram(after.data(), rdram, state, 48);
    // Fitting only looks ahead, so a caller can go on stepping from the same state afterwards.
    EXPECT_EQ(after, before);
}

TEST_F(TextWrapping, FillingAModelWritesOnlyTheTableEntriesAsked) {
    quarn::write_string(rdram, text, "abcdefgh");
    quarn::fill_rdram(rdram, table, 0xEE, 64);
    // The width of 3.5 breaks the text into "abc", "def" and "gh". The last stack argument, 1, is
    // the highest table entry to write, so entries 0 and 1 are filled and the third keeps its 0xEE
    // bytes.
    const std::uint32_t lines =
        call(func_8002BB20, {.a0 = state,
                             .a1 = node,
                             .a2 = text,
                             .a3 = 0,
                             .stack = {0xFFFFFFFFu, std::bit_cast<std::uint32_t>(3.5f), table, 1}})
            .v0_u32();
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(quarn::load_u16(rdram, table), 0u);
    EXPECT_EQ(quarn::load_u16(rdram, table + 2), 3u);
    // Entries are 16 bytes: start and end positions as 16-bit values, with the end exclusive, and
    // the line's y at offset 12.
    EXPECT_EQ(quarn::load_u16(rdram, table + 16), 3u);
    EXPECT_EQ(quarn::load_u16(rdram, table + 18), 6u);
    EXPECT_EQ(quarn::load_f32(rdram, table + 16 + 12), -10.0f);
    EXPECT_EQ(quarn::load_u32(rdram, table + 32), 0xEEEEEEEEu);
    // With a table no glyph is copied; the slots past the 8 stepped characters take glyph 0.
    ASSERT_EQ(copy_entry.call_count(), glyph_count - 8);
    EXPECT_EQ(copy_entry.calls()[0].a3, 0u);

    // Without a table, each character fills its slot; the rest get glyph 0. Centred lines.
    copy_entry.set_behaviour({});
    // The fake keeps the calls of the first run, so the second run's calls are indexed from this
    // count.
    const std::size_t before = copy_entry.call_count();
    quarn::write_string(rdram, text, "/Jc:ab");
    call(func_8002BB20, {.a0 = state,
                         .a1 = node,
                         .a2 = text,
                         .a3 = 0,
                         .stack = {0xFFFFFFFFu, std::bit_cast<std::uint32_t>(4.0f), 0, 0}});
    ASSERT_GE(copy_entry.call_count(), before + 2);
    EXPECT_EQ(copy_entry.calls()[before].a2, 0u);
    // Here a2 is the slot and a3 the glyph index: 'a' folds to 'A' and gives 33. The "/Jc:" code
    // takes no slot.
    EXPECT_EQ(copy_entry.calls()[before].a3, static_cast<std::uint64_t>('A' - 32));
    EXPECT_EQ(copy_entry.calls()[before + 1].a2, 1u);
    EXPECT_EQ(copy_entry.calls()[before + 2].a3, 0u);
}

} // namespace
