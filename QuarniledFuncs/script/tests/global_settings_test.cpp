/*
 * Runs numbered script actions over emulated memory and checks the globals they change, the engine
 * calls they make and the node they return as the next one. The fixture links actor data to a
 * script and the script to a mind, which is the chain action 211 needs before it can write
 * variables. Engine functions are replaced by fakes at fixed addresses, so arguments are checked
 * from recorded calls. The letterbox is covered in two halves that share the same globals: one
 * sets them through action 190, the other stores them directly and calls the drawing function.
 */
#include "actions_test.h"
#include "quarniled/globals.h"

#include <bit>
#include <vector>

using namespace quarniled::globals;

namespace {

using namespace actions_test;

constexpr std::uint32_t byte_g = 0x800E6A1Eu;

class GlobalSettings : public ActionTest {
protected:
    static constexpr std::uint32_t script = 0x80307000u, mind = 0x80307100u;
    // Recorded registers are 64 bits wide and a MIPS word such as 0x80308000 sits in them
    // sign-extended, so comparisons use the low half.
    static std::uint32_t u(std::uint64_t r) { return static_cast<std::uint32_t>(r); }

    GlobalSettings() {
        // Two loads lead from the actor data to the mind: the word at data + 0x0C gives the
        // script, and the script's first word gives the mind that write_variable expects in a2.
        quarn::store_u32(rdram, data + 0x0C, script);
        quarn::store_u32(rdram, script, mind);
    }
    std::uint32_t byte(std::uint32_t at) const { return quarn::load_u8(rdram, at); }
    // Action 211 with two variable references.
    std::uint32_t store_back(std::uint32_t u_var, std::uint32_t w_var) {
        first_operand = nodes.call(211);
        nodes.node(2, u_var, 1);
        nodes.node(2, w_var, 1);
        nodes.end();
        return call(func_8005A5E0, {.a0 = actor, .a1 = first_operand}).v0_u32();
    }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> stored; // (variable, value)
    // Stands in for the variable writer: a0 is the variable, a2 the mind and a3 points at a value
    // record with the value at +0 and 6 at +12. The value is copied out during the call, while the
    // record is still valid.
    FakeFunction write_variable{0x800448C4u, [this](std::uint8_t* r, CpuContext* c) {
                                    EXPECT_EQ(quarn::gpr_u32(c, reg::a1), 0u);
                                    EXPECT_EQ(quarn::gpr_u32(c, reg::a2), mind);
                                    const std::uint32_t v = quarn::gpr_u32(c, reg::a3);
                                    EXPECT_EQ(quarn::load_u32(r, v + 12), 6u);
                                    stored.emplace_back(quarn::gpr_u32(c, reg::a0), quarn::load_u32(r, v));
                                }};
    FakeFunction music{0x8003E160u}, effects{0x8003E1A0u}, record_parameter{0x80085270u}, element{0x80040EA0u};
};

TEST_F(GlobalSettings, TheAttractSequenceGatesTheGlobalBytes) {
    // The globals are bytes, so 0x1FF is stored as 0xFF.
    expect_next(run(func_8005A5E0, 210, {i(0x1FF), i(7)}), [&] { return after(2); });
    EXPECT_EQ(byte(option_10), 0xFFu);
    EXPECT_EQ(byte(option_10_mark), 7u);
    // The reference 0x1203 reaches the writer as variable 3, its low byte, while 4 passes through
    // unchanged.
    expect_next(store_back(0x1203, 4), [&] { return first_operand + 16; });
    EXPECT_EQ(stored, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 0xFF}, {4, 7}}));

    // With attract_flag set, action 210 still evaluates both operands but leaves the bytes at 0xFF
    // and 7. Action 211 then writes 0 to both variables and clears the bytes too.
    quarn::store_u8(rdram, attract_flag, 1);
    const std::size_t before = evaluator.count();
    run(func_8005A5E0, 210, {i(1), i(2)});
    EXPECT_EQ(evaluator.count() - before, 2u);
    EXPECT_EQ(byte(option_10), 0xFFu);
    EXPECT_EQ(byte(option_10_mark), 7u);
    stored.clear();
    store_back(5, 6);
    EXPECT_EQ(stored, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{5, 0}, {6, 0}}));
    EXPECT_EQ(byte(option_10), 0u);
    EXPECT_EQ(byte(option_10_mark), 0u);

    // Action 212 is not held back by attract_flag, which is still set here; 0x133 is cut to the
    // byte 0x33.
    run(func_8005A5E0, 212, {i(0x133)});
    EXPECT_EQ(byte(byte_g), 0x33u);
    // Action 213 consumes no operand: the next node is the very operand it was given.
    expect_next(run(func_8005A5E0, 213, {i(1)}), [&] { return first_operand; });
}

TEST_F(GlobalSettings, AnActorWithoutAScriptHasNoVariablesWritten) {
    // Breaks the chain built by the fixture at its first link, so action 211 has no mind to write
    // to and must skip the writer.
    quarn::store_u32(rdram, data + 0x0C, 0);
    quarn::store_u8(rdram, option_10, 9);
    store_back(1, 2);
    EXPECT_TRUE(stored.empty());
}

TEST_F(GlobalSettings, VolumesAndTheRecordParameter) {
    run(func_8005A780, 90, {i(300)});
    run(func_8005A780, 91, {i(20)});
    expect_next(run(func_8005A780, 92, {i(0x80308000), i(55)}), [&] { return after(2); });
    // Action 93 steps over one operand although two are present, and the single recorded call
    // below shows that it does not reach record_parameter.
    expect_next(run(func_8005A780, 93, {i(1), i(2)}), [&] { return after(1); });
    ASSERT_EQ(music.call_count(), 1u);
    EXPECT_EQ(u(music.calls()[0].a0), 300u); // the volume setter clamps it
    EXPECT_EQ(u(effects.calls()[0].a0), 20u);
    ASSERT_EQ(record_parameter.call_count(), 1u);
    EXPECT_EQ(u(record_parameter.calls()[0].a0), 0x80308000u);
    EXPECT_EQ(u(record_parameter.calls()[0].a1), 55u);
}

TEST_F(GlobalSettings, Letterbox) {
    // The drawing test below uses the last two addresses as the top and bottom edges of the open
    // picture.
    constexpr std::uint32_t on = 0x800C8DABu, height = 0x800ECC20u, visible = 0x800F5C38u;
    quarn::store_u32(rdram, height, 11);
    quarn::store_u32(rdram, visible, 22);
    quarn::store_u8(rdram, on, 1);
    quarn::store_u8(rdram, exact_mode, 1);
    // An extent of 100 out of 100 leaves nothing to cover: both bytes are cleared, while the words
    // keep the marker values 11 and 22.
    expect_next(run(func_8005A844, 190, {i(9), i(0), i(0), i(100), i(100)}), [&] { return after(5); });
    EXPECT_EQ(byte(on), 0u);
    EXPECT_EQ(byte(exact_mode), 0u);
    EXPECT_EQ(word(height), 11u);
    EXPECT_EQ(word(visible), 22u);
    // With 80 in the fourth operand the words become 0 and 80, so the picture runs from 0 to 80
    // and a single band from 80 to 100 remains to be drawn.
    run(func_8005A844, 190, {i(9), i(0), i(0), i(80), i(100)});
    EXPECT_EQ(byte(on), 1u);
    EXPECT_EQ(byte(exact_mode), 1u);
    EXPECT_EQ(word(height), 0u);
    EXPECT_EQ(word(visible), 80u);
    expect_next(run(func_8005A844, 189, {i(1), i(2), i(3)}), [&] { return after(3); });
    expect_next(run(func_8005A844, 188, {i(1), i(2), i(3)}), [&] { return after(1); });
}

// The bands run from the top to the first word and from the second word to the bottom, full
// width, opaque black (the colour word 0x000000FF as a float), through the flat rectangle.
TEST_F(GlobalSettings, LetterboxBandsAreDrawnFromTheTwoEdges) {
    constexpr std::uint32_t on = 0x800C8DABu, top = 0x800ECC20u, bottom = 0x800F5C38u;
    // The defaulted comparison is exact on floats, so the drawn corners have to match the whole
    // numbers in the table without any tolerance.
    struct Band {
        float x0, y0, x1, y1;
        bool operator==(const Band&) const = default;
    };
    std::vector<Band> drawn;
    FakeFunction room{0x8008EEA4u};
    room.returns(1);
    // Both corners are passed by address, a0 for the upper left and a1 for the lower right, so
    // they are read during the call. The colour arrives in a2 as the raw bits of a float.
    FakeFunction flat{0x80094834u, [&](std::uint8_t* r, CpuContext* c) {
                          const std::uint32_t a = quarn::gpr_u32(c, reg::a0), b = quarn::gpr_u32(c, reg::a1);
                          drawn.push_back({quarn::load_f32(r, a), quarn::load_f32(r, a + 4), quarn::load_f32(r, b),
                                           quarn::load_f32(r, b + 4)});
                          EXPECT_EQ(std::bit_cast<float>(quarn::gpr_u32(c, reg::a2)), 255.0f);
                          EXPECT_EQ(quarn::gpr_u32(c, reg::a3), overlay_context);
                      }};
    struct Case {
        std::uint8_t on;
        // Signed so that an edge above the screen can be written; -5 is stored as 0xFFFFFFFB and
        // has to be read back as negative.
        std::int32_t top, bottom;
        std::vector<Band> bands;
    };
    // A band without height is not drawn at all, hence one entry for 0..80 and none for 0..100. In
    // the crossed case 60..40 the second band starts at 60 instead of 40, so the two meet without
    // overlapping.
    const Case cases[] = {
        {1, 12, 88, {{0, 0, 100, 12}, {0, 88, 100, 100}}},
        {1, 0, 80, {{0, 80, 100, 100}}},
        {1, 20, 100, {{0, 0, 100, 20}}},
        {1, 0, 100, {}},
        {1, -5, 120, {}},                                  // limited to the screen
        {1, 60, 40, {{0, 0, 100, 60}, {0, 60, 100, 100}}}, // crossed edges: the whole screen
        {0, 12, 88, {}},                                   // bands off
    };
    for (const Case& c : cases) {
        drawn.clear();
        quarn::store_u8(rdram, on, c.on);
        quarn::store_u32(rdram, top, static_cast<std::uint32_t>(c.top));
        quarn::store_u32(rdram, bottom, static_cast<std::uint32_t>(c.bottom));
        call(func_80094D88, {.a0 = overlay_context});
        EXPECT_EQ(drawn, c.bands) << c.top << ".." << c.bottom << " on " << int{c.on};
    }
    // The last case left the bands off, so they are switched on again. Its bottom edge of 88 is
    // still stored; with top 12 two bands would be drawn if the room function returned 1.
    room.returns(0);
    quarn::store_u8(rdram, on, 1);
    quarn::store_u32(rdram, top, 12);
    drawn.clear();
    call(func_80094D88, {.a0 = overlay_context});
    EXPECT_TRUE(drawn.empty()) << "no room, no bands";
}

TEST_F(GlobalSettings, ScreenElementInModeThree) {
    run(func_8005A844, 191, {i(4), i(120), i(-30)});
    ASSERT_EQ(element.call_count(), 1u);
    const auto& c = element.calls()[0];
    EXPECT_EQ(u(c.a0), 4u);
    EXPECT_EQ(u(c.a1), 3u);
    EXPECT_EQ(u(c.a2) | u(c.a3), 0u);
    // In the o32 calling convention the first 16 stack bytes belong to a0 to a3, so the fifth
    // argument is at sp + 0x10. Four zero words follow from there, then the operands 120 and -30
    // at 0x20 and 0x24.
    const std::uint32_t sp = u(c.sp);
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(word(sp + 0x10 + 4 * k), 0u);
    EXPECT_EQ(word(sp + 0x20), 120u);
    EXPECT_EQ(word(sp + 0x24), static_cast<std::uint32_t>(-30));
}

TEST_F(GlobalSettings, TheStopSpeedIsStoredAsBits) {
    quarn::store_u32(rdram, override_word, other);
    set_flag(77, 1);
    // The integer 5 is stored as the word 5, not converted to the float pattern 0x40A00000; the
    // float operand further down likewise keeps its own bits.
    expect_next(run(func_8005BE00, 77, {i(5)}), [&] { return after(1); });
    EXPECT_EQ(word(0x800C8970u), 5u);
    EXPECT_EQ(word(override_word), 0u); // the override is consumed
    run(func_8005BE00, 77, {f(2.5f)});
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8970u), 2.5f);
}

} // namespace
