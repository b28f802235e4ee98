/*
 * Runs the script actions that change an actor's dynamics record and checks exactly which words of
 * it changed. The tests compare a copy of the record taken before the call with its words
 * afterwards, so an unexpected write shows up as well as a missing one. They also check the
 * returned node, because an action has to leave the script at the right place even when it does
 * nothing. Guards for smaller records, absent holders and absent extensions have tests of their
 * own.
 */
#include "actions_test.h"

#include <map>
#include <vector>

namespace {

using namespace actions_test;

// The record is compared word by word, so expected floats are written as their bit patterns.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

class DynamicsActions : public ActionTest {
protected:
    // Covers the offsets that the tables below write, the highest being +0x1B0. Writes beyond this
    // size would go unnoticed.
    static constexpr std::uint32_t record_size = 0x300;

    DynamicsActions() {
        with_holder();
        quarn::store_u32(rdram, dynamics + 0x0C, 0x7); // a kind-7 record: every field exists
    }
    // Words of the record that differ from `before`, by offset.
    std::map<std::uint32_t, std::uint32_t> changes(const std::vector<std::uint32_t>& before) const {
        std::map<std::uint32_t, std::uint32_t> out;
        for (std::uint32_t o = 0; o < record_size; o += 4)
            if (word(dynamics + o) != before[o / 4]) out[o] = word(dynamics + o);
        return out;
    }
    std::vector<std::uint32_t> record_words() const {
        std::vector<std::uint32_t> w;
        for (std::uint32_t o = 0; o < record_size; o += 4) w.push_back(word(dynamics + o));
        return w;
    }

    // As fixture members these fakes are in place for every test, and their call counts start at
    // zero each time.
    FakeFunction support_height{0x800755F0u};
    FakeFunction extension_support{0x8002874Cu};
};

TEST_F(DynamicsActions, WordChangesByIndex) {
    struct Case {
        const char* name;
        GameFunction f;
        std::int32_t number;
        std::vector<OperandValue> operands;
        // Both map record offsets to words. want lists changed words alone, so a preset word that
        // the action leaves as it was must not appear in it.
        std::map<std::uint32_t, std::uint32_t> preset, want;
    };
    // Flag actions keep the unrelated bits: 150 off turns 0x5 into 0x1. Action 112 clears 0x4000
    // and sets 0xE0000, while 114 with one float sets just 0x40000. In 170 the components -1 and 0
    // are ignored, so two words keep their 5 and just +0x180 becomes 3. Action 178 sets bit
    // 0x400000 in the kind word, and 179 takes it out again.
    const std::vector<Case> cases = {
        {"150 on", func_8005ACF4, 150, {i(7)}, {}, {{0x08, 0x4}}},
        {"150 off", func_8005ACF4, 150, {i(0)}, {{0x08, 0x5}}, {{0x08, 0x1}}},
        {"150 with -0.0 counts as set", func_8005ACF4, 150, {f(-0.0f)}, {}, {{0x08, 0x4}}},
        {"152 in the kind word", func_8005ACF4, 152, {i(1)}, {}, {{0x0C, 0x207}}},
        {"161", func_8005ACF4, 161, {i(1)}, {}, {{0x08, 0x2000}}},
        {"149 copies the translation",
         func_8005ACF4,
         149,
         {i(1)},
         {{0xD4, 1}, {0xD8, 2}, {0xDC, 3}},
         {{0x08, 0x2}, {0x1A8, 1}, {0x1AC, 2}, {0x1B0, 3}}},
        {"163 stores an integer as bits", func_8005AFAC, 163, {i(2)}, {}, {{0x1C, 2}}},
        {"162", func_8005AFAC, 162, {f(1.5f)}, {}, {{0x10, bits(1.5f)}}},
        {"171", func_8005AFAC, 171, {f(4)}, {}, {{0x160, bits(4)}}},
        {"172 in the single-float routine does nothing", func_8005AFAC, 172, {f(4)}, {}, {}},
        {"178",
         func_8005AFAC,
         178,
         {f(2.5f)},
         {{0x20, bits(9)}},
         {{0x20, 0}, {0x0C, 0x400007}, {0x08, 0x182}, {0x1C, bits(1)}}},
        {"169", func_8005B114, 169, {f(1), f(2), f(3)}, {}, {{0x154, bits(1)}, {0x158, bits(2)}, {0x15C, bits(3)}}},
        {"170 takes the positive components",
         func_8005B1F0,
         170,
         {v(-1, 0, 3)},
         {{0x178, bits(5)}, {0x17C, bits(5)}, {0x180, bits(5)}},
         {{0x180, bits(3)}}},
        {"172", func_8005B1F0, 172, {v(1, 2, 3)}, {}, {{0x184, bits(1)}, {0x188, bits(2)}, {0x18C, bits(3)}}},
        {"112",
         func_8005B32C,
         112,
         {v(1, 2, 3)},
         {{0x08, 0x4000}},
         {{0x08, 0xE0000}, {0x24, bits(1)}, {0x28, bits(2)}, {0x2C, bits(3)}}},
        {"126",
         func_8005B32C,
         126,
         {v(1, 2, 3)},
         {},
         {{0x08, 0x708000}, {0x30, bits(1)}, {0x34, bits(2)}, {0x38, bits(3)}}},
        {"130",
         func_8005B32C,
         130,
         {v(1, 2, 3)},
         {},
         {{0x08, 0x3810000}, {0x190, bits(1)}, {0x194, bits(2)}, {0x198, bits(3)}}},
        {"114", func_8005B4C4, 114, {f(6)}, {{0x08, 0x4000}}, {{0x08, 0x40000}, {0x28, bits(6)}}},
        {"116", func_8005B4C4, 116, {f(6), f(7)}, {}, {{0x08, 0x60000}, {0x24, bits(6)}, {0x28, bits(7)}}},
        {"128", func_8005B4C4, 128, {f(6), f(7)}, {}, {{0x08, 0x308000}, {0x30, bits(6)}, {0x34, bits(7)}}},
        {"174", func_8005B4C4, 174, {}, {{0x08, 0x1C000001}}, {{0x08, 0x1}}},
        {"179", func_8005B4C4, 179, {}, {{0x0C, 0x400007}}, {{0x0C, 0x7}}},
        {"175",
         func_8005BCF0,
         175,
         {f(2), f(3), f(4)},
         {},
         {{0x48, bits(2)}, {0x4C, bits(3)}, {0x50, bits(4)}, {0x0C, 0x1007}}},
        {"176", func_8005BCF0, 176, {f(2), f(3), f(4)}, {}, {{0x168, bits(2)}, {0x16C, bits(3)}, {0x170, bits(4)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a zeroed record of kind 7. The order matters: the preset comes
        // last because it may replace the kind word, as case 179 does.
        quarn::fill_rdram(rdram, dynamics, 0, record_size);
        quarn::store_u32(rdram, dynamics + 0x0C, 0x7);
        for (const auto& [o, w] : c.preset) quarn::store_u32(rdram, dynamics + o, w);
        // Taken after the preset, so that the preset words do not count as changes made by the
        // action.
        const std::vector<std::uint32_t> before = record_words();
        first_operand = nodes.call(c.number);
        for (const OperandValue& o : c.operands) nodes.operand(o);
        nodes.end();
        // Each action must return the node right after its operands: after(3) for three floats,
        // after(0) for none.
        EXPECT_EQ(call(c.f, {.a0 = actor, .a1 = first_operand}).v0_u32(), after(static_cast<int>(c.operands.size())));
        EXPECT_EQ(changes(before), c.want);
    }
}

TEST_F(DynamicsActions, TangentAndSupportHeight) {
    run(func_8005AFAC, 165, {f(45)});
    // The operand is an angle in degrees and its tangent is stored: 45 gives 1, up to rounding.
    EXPECT_NEAR(quarn::load_f32(rdram, dynamics + 0x14), 1.0f, 1e-6f);
    // Action 165 above makes no call here, so the single recorded call belongs to 178. It receives
    // the record and the float's bits in an integer register.
    run(func_8005AFAC, 178, {f(2.5f)});
    ASSERT_EQ(support_height.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(support_height.calls()[0].a0), dynamics);
    EXPECT_EQ(static_cast<std::uint32_t>(support_height.calls()[0].a1), bits(2.5f));
}

// A kind-1 record ends at +0x154: the fields past it are not written, the rest of the action is.
TEST_F(DynamicsActions, KindGuardedFieldsLeaveASmallerRecordAlone) {
    struct Case {
        GameFunction f;
        std::int32_t number;
        std::vector<OperandValue> operands;
    };
    // These actions write at or past +0x154 or belong to larger kinds, so each has to look at the
    // kind word first.
    const std::vector<Case> cases = {
        {func_8005ACF4, 149, {i(1)}},
        {func_8005AFAC, 166, {f(1)}},
        {func_8005AFAC, 173, {f(1)}},
        {func_8005AFAC, 178, {f(1)}},
        {func_8005B114, 169, {f(1), f(2), f(3)}},
        {func_8005B1F0, 170, {v(1, 2, 3)}},
        {func_8005B1F0, 172, {v(1, 2, 3)}},
        {func_8005B32C, 130, {v(1, 2, 3)}},
        {func_8005BCF0, 176, {f(1), f(2), f(3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Reset for each case, since an action may add bits to the kind word. The flags at +0x08
        // are left to add up for the check after the loop.
        quarn::store_u32(rdram, dynamics + 0x0C, 0x1);
        // A pattern instead of zeros, so that even a stray write of 0 would show in the
        // comparison.
        quarn::fill_rdram(rdram, dynamics + 0x154, 0xAA, 0x100);
        const harness::RdramSnapshot past_the_end(rdram, {{dynamics + 0x154, 0x100}});
        run(c.f, c.number, c.operands);
        EXPECT_TRUE(past_the_end.diff().empty()) << harness::describe(past_the_end.diff());
    }
    // The sum of three cases: 0x2 from 149, 0x182 from 178 and 0x3810000 from 130.
    EXPECT_EQ(word(dynamics + 0x08), 0x3810182u); // 149, 178 and 130 still set their flags
    // Action 178 was among the cases, so a small record must also keep it from asking for the
    // support height.
    EXPECT_EQ(support_height.call_count(), 0u);
}

TEST_F(DynamicsActions, WithoutAHolder) {
    // Cuts the link from the actor's data to the dynamics record; the record itself stays in
    // memory, so stray writes to it would still be seen.
    quarn::store_u32(rdram, data + 0x08, 0);
    const std::vector<std::uint32_t> before = record_words();
    // The expected node is given as a lambda because run() builds the script and sets
    // first_operand, and the order in which arguments are evaluated is unspecified.
    expect_next(run(func_8005B4C4, 117, {f(1), f(2), f(3)}), [&] { return first_operand; });
    EXPECT_EQ(evaluator.count(), 0u);
    expect_next(run(func_8005BCF0, 175, {f(1), f(2), f(3)}), [&] { return first_operand; });
    // There are two ways out without a holder: 117 and 175 return at the first operand without
    // evaluating it, while 150 and 112 still take their operand and return the node after it.
    expect_next(run(func_8005ACF4, 150, {i(1)}), [&] { return after(1); });
    expect_next(run(func_8005B32C, 112, {v(1, 2, 3)}), [&] { return after(1); });
    EXPECT_TRUE(changes(before).empty());
}

TEST_F(DynamicsActions, ExtensionWords) {
    constexpr std::uint32_t extension = 0x80300800u;
    expect_next(run(func_8005BC48, 144, {}), [&] { return first_operand; }); // no extension: nothing
    quarn::store_u32(rdram, dynamics + 0x150, extension);
    // Action 144 clears the whole flag word, so all sixteen planted bits must go.
    quarn::store_u32(rdram, extension + 4, 0xFFFF);
    run(func_8005BC48, 144, {});
    EXPECT_EQ(word(extension + 4), 0u);
    // Action 143 needs the base record as well as the extension. Without it the support function
    // is not called, which the count of 0 confirms before the link is restored.
    quarn::store_u32(rdram, data + 0x04, 0);
    run(func_8005BC48, 143, {});
    EXPECT_EQ(extension_support.call_count(), 0u); // no base record
    quarn::store_u32(rdram, data + 0x04, base);
    run(func_8005BC48, 143, {});
    ASSERT_EQ(extension_support.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(extension_support.calls()[0].a0), actor);
    EXPECT_EQ(static_cast<std::uint32_t>(extension_support.calls()[0].a1), 0u);
}

TEST_F(DynamicsActions, RepeatedTargetVectorsOverwrite) {
    // A second target replaces the first and is not added to it: the result is (4, 5, 6) and not
    // (5, 7, 9).
    run(func_8005B32C, 112, {v(1, 2, 3)});
    run(func_8005B32C, 112, {v(4, 5, 6)});
    EXPECT_TRUE(near(vec(dynamics + 0x24), {4, 5, 6}));
    EXPECT_EQ(word(dynamics + 0x08) & 0x4000, 0u);
}

} // namespace
