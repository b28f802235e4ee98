/*
 * Script actions are called with operand nodes built in RDRAM, and their effects on flag words, a
 * gauge, two global tables and a script byte are checked. For variable bits the fixture replaces
 * the guest's read and write functions: reads supply stored_word, and writes are collected in
 * written. The other tests read guest memory directly. The fixture links the actor's data to a
 * mind record first, because the write function expects that address as an argument.
 */
#include "actions_test.h"

#include <vector>

namespace {

using namespace actions_test;

class Flags : public ActionTest {
protected:
    static constexpr std::uint32_t script = 0x8030A000u, mind = 0x8030A100u, list = 0x8030B000u;
    static std::uint32_t u(std::uint64_t r) { return static_cast<std::uint32_t>(r); }

    Flags() {
        quarn::store_u32(rdram, data + 0x0C, script);
        quarn::store_u32(rdram, script, mind);
    }
    // A keyed list of elements with keys 1, 2, 3 and the given flag words.
    void make_list(std::uint32_t f1, std::uint32_t f2, std::uint32_t f3) {
        const std::uint32_t flags[3] = {f1, f2, f3};
        quarn::store_u32(rdram, list, element(0));
        for (std::uint32_t k = 0; k < 3; ++k) {
            quarn::store_u32(rdram, element(k), k < 2 ? element(k + 1) : 0);
            quarn::store_u32(rdram, element(k) + 0x0C, k + 1);
            quarn::store_u32(rdram, element(k) + 0x10, flags[k]);
        }
    }
    static std::uint32_t element(std::uint32_t k) { return list + 0x20 + 0x20 * k; }
    std::vector<std::uint32_t> flag_words() const {
        return {word(element(0) + 0x10), word(element(1) + 0x10), word(element(2) + 0x10)};
    }
    // Action 217 on variable 5 of the current actor.
    void set_bit(std::int32_t number, std::int32_t b, std::int32_t on) {
        // Nodes are appended in call order, so the variable, the bit number and the on value must
        // follow in exactly this sequence before the end node.
        first_operand = nodes.call(number);
        nodes.node(10, 5, 1);
        nodes.integer(b);
        nodes.integer(on);
        nodes.end();
        call(func_8005DD28, {.a0 = actor, .a1 = first_operand});
    }

    // A read result of 1 lets the action go on to write; with 2 it writes nothing.
    std::uint32_t stored_word = 0x10, read_result = 1;
    FakeFunction read_variable{0x800444F0u, [this](std::uint8_t* r, CpuContext* c) {
                                   calls_value(r, quarn::gpr_u32(c, reg::a3));
                                   quarn::set_gpr_u32(c, reg::v0, read_result);
                               }};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> written; // (element, word)
    FakeFunction write_variable{0x800448C4u, [this](std::uint8_t* r, CpuContext* c) {
                                    // The read supplies its word with 8 at +12, but the write must
                                    // arrive with 6 there, so the action cannot pass the record
                                    // through unchanged.
                                    EXPECT_EQ(quarn::load_u32(r, quarn::gpr_u32(c, reg::a3) + 12), 6u);
                                    EXPECT_EQ(quarn::gpr_u32(c, reg::a0), 5u);
                                    EXPECT_EQ(quarn::gpr_u32(c, reg::a2), mind);
                                    written.emplace_back(quarn::gpr_u32(c, reg::a1),
                                                         quarn::load_u32(r, quarn::gpr_u32(c, reg::a3)));
                                }};
    void calls_value(std::uint8_t* r, std::uint32_t v) const {
        quarn::store_u32(r, v, stored_word);
        quarn::store_u32(r, v + 12, 8);
    }
    FakeFunction chain_links{0x8004650Cu};
};

TEST_F(Flags, BitOfAVariable) {
    // Bit numbers start at 1 and run across 32-bit elements. Bit 33 is the lowest bit of element
    // 1, so 0x10 becomes 0x11. Bit 0 steps back to bit 31 of element -1, which is passed as 255.
    // Clearing bit 5 removes 0x10 and leaves 0.
    set_bit(217, 1, 1);
    set_bit(217, 33, 1);
    set_bit(217, 0, 1);
    set_bit(217, 5, 0);
    EXPECT_EQ(written, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                           {0, 0x11}, {1, 0x11}, {255, 0x80000010u}, {0, 0x0}}));
    EXPECT_EQ(u(read_variable.calls()[2].a1), 255u);
    read_result = 2;
    set_bit(217, 1, 1);
    EXPECT_EQ(written.size(), 4u);
    EXPECT_EQ(harness::expect_stop([&] { set_bit(218, 1, 1); }).code, 40u);
}

TEST_F(Flags, KeyListModes) {
    struct Case {
        std::uint32_t key, mode;
        std::vector<std::uint32_t> want;
    };
    // For the matching key, modes 0 and 2 set the mask, 1 and 3 replace the word with it, 4 clears
    // the mask, 5 zeroes the word and 6 changes nothing. Modes 2 and 3 also change the other
    // elements. Key 9 matches none and shows how: mode 2 clears only the mask, turning 0x6 into
    // 0x2, while mode 3 zeroes the whole word.
    const std::vector<Case> cases = {
        {2, 0, {0x4, 0x6, 0x4}}, {2, 1, {0x4, 0x4, 0x4}}, {2, 2, {0x0, 0x6, 0x0}}, {2, 3, {0x0, 0x4, 0x0}},
        {2, 4, {0x4, 0x2, 0x4}}, {2, 5, {0x4, 0x0, 0x4}}, {2, 6, {0x4, 0x6, 0x4}}, {9, 2, {0x0, 0x2, 0x0}},
        {9, 3, {0x0, 0x0, 0x0}}, {9, 0, {0x4, 0x6, 0x4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Rebuilt for each case because the modes overwrite the flag words.
        make_list(0x4, 0x6, 0x4);
        expect_next(run(func_8005F0C8, 0,
                        {i(static_cast<std::int32_t>(list)), i(static_cast<std::int32_t>(c.key)), i(0x4),
                         i(static_cast<std::int32_t>(c.mode))}),
                    [&] { return after(4); });
        EXPECT_EQ(flag_words(), c.want);
    }
    run(func_8005F0C8, 0, {i(0), i(1), i(1), i(0)}); // no list
    run(func_8005F0C8, 0, {i(0x80000002), i(1), i(1), i(0)});
}

TEST_F(Flags, GaugeClampsAtBothEnds) {
    run(func_8005E804, 235, {f(10)});
    run(func_8005E804, 234, {f(8)});
    // 8 + 5 would be 13, which is held at the limit of 10; the later -20 would give -10 and is
    // held at 0.
    run(func_8005E804, 237, {f(5)});
    EXPECT_EQ(quarn::load_f32(rdram, 0x800F4B90u), 10.0f);
    run(func_8005E804, 237, {f(-20)});
    EXPECT_EQ(quarn::load_f32(rdram, 0x800F4B90u), 0.0f);
    run(func_8005E804, 236, {f(3)});
    run(func_8005E804, 237, {f(1.5f)});
    EXPECT_EQ(quarn::load_f32(rdram, 0x800F4B90u), 4.5f);
    // 238 leaves the gauge alone, yet its operand is still stepped over.
    expect_next(run(func_8005E804, 238, {f(99)}), [&] { return after(1); });
    EXPECT_EQ(quarn::load_f32(rdram, 0x800F4B90u), 4.5f);
}

TEST_F(Flags, GlobalTables) {
    const harness::RdramSnapshot before(rdram, {{0x800E1100u, 0x100}, {0x800E3DF0u, 0x100}});
    run(func_8005E4A0, 0, {i(12), i(77)});
    run(func_8005E4A0, 0, {i(3), i(5)});
    run(func_8005E50C, 0, {i(0), f(2.5f)});
    // A negative index must write nothing. Index -1 would fall at 0x800E3E00, just below the word
    // table and inside the second snapshot range.
    run(func_8005E4A0, 0, {i(-1), i(66)});
    run(func_8005E50C, 0, {i(-7), f(1)});
    // Index 12 lands at +36, the tenth word, instead of +48, while index 3 lands at its plain
    // offset of 12.
    EXPECT_EQ(word(0x800E3E04u + 36), 77u);
    EXPECT_EQ(word(0x800E3E04u + 12), 5u);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800E1118u), 2.5f);
    EXPECT_TRUE(before.diff_outside({{0x800E3E04u + 36, 4}, {0x800E3E04u + 12, 4}, {0x800E1118u, 4}}).empty());
}

TEST_F(Flags, ScriptByteAndChain) {
    // Only the low byte is stored, so 0x1AB becomes 0xAB. The chain call below hands its operand
    // on at full width.
    run(func_8005E170, 0, {i(0x1AB)});
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C87A8u), 0xABu);
    expect_next(run(func_8005EB70, 0, {i(0x12340)}), [&] { return after(1); });
    EXPECT_EQ(u(chain_links.calls()[0].a0), 0x12340u);
}

} // namespace
