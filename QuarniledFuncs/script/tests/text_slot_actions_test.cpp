/*
 * Runs script calls that join strings, replace one character, and write or restore save slot
 * names, then reads the bytes they leave in emulated memory. The fixture installs a handler for
 * string operands and plants percentage formats, a fallback text and one slot name. Each test adds
 * its own strings with put() or buffer(), runs a numbered call and reads the result back with
 * get().
 */
#include "function_calls_test.h"
#include "quarniled/globals.h"

#include <string>

using namespace quarniled::globals;

namespace {

using namespace script_test;
using harness::FakeFunction;

constexpr std::uint8_t string_node = 28;
constexpr std::uint32_t backup = 0x800C87A2u;

Node text(std::uint32_t address) { return {address, 1, string_node}; }

class TextActions : public FunctionCallTest {
protected:
    TextActions() {
        // A string literal: the value word is the string's address, type 9.
        tables.handler(string_node, [](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t n = quarn::gpr_u32(c, reg::a1), v = quarn::gpr_u32(c, reg::a2);
            quarn::store_u32(r, v, quarn::load_u32(r, n));
            quarn::store_u32(r, v + 12, 9);
            quarn::set_gpr_u32(c, reg::v0, n + 8);
        });
        // The tested code reads its formats from these addresses: the first for progress below
        // 100, the second from 100 to 999, the third from 1000.
        put(0x800CBD88u, "%s %.1f%%");
        put(0x800CBD94u, "%s%.1f%%");
        put(0x800CBDA0u, "%s 100%%");
        put(0x800CBDACu, "??");
        put(save_slot_names + 20, "OLDNAME99");
    }
    // Writes a terminated string and returns its address.
    std::uint32_t put(std::uint32_t at, const std::string& s) {
        for (std::size_t i = 0; i <= s.size(); ++i)
            quarn::store_u8(rdram, at + static_cast<std::uint32_t>(i), i < s.size() ? s[i] : 0);
        return at;
    }
    std::string get(std::uint32_t at, std::size_t limit = 300) const {
        std::string s;
        for (std::uint32_t i = 0; i < limit; ++i) {
            const char ch = static_cast<char>(byte(at + i));
            if (ch == 0) break;
            s += ch;
        }
        return s;
    }
    // A rewritable string with capacity `cap` in the byte after its terminator.
    std::uint32_t buffer(std::uint32_t at, const std::string& s, std::uint8_t cap) {
        put(at, s);
        quarn::store_u8(rdram, at + static_cast<std::uint32_t>(s.size()) + 1, cap);
        return at;
    }
    std::uint32_t slot_name(std::int32_t n) const { return save_slot_names + 10 * static_cast<std::uint32_t>(n); }
};

TEST_F(TextActions, JoinFitsTheCapacityOrFallsBack) {
    const std::uint32_t a = put(0x80320001u, "ab"), b = put(0x80320011u, "cd");
    // Capacity counts the terminator: "abcd" needs 5, so 4 gives the two-character fallback, 2
    // leaves room for one character of it, and 0 leaves the old text alone.
    const std::tuple<std::uint8_t, std::string> cases[] = {{5, "abcd"}, {4, "??"}, {2, "?"}, {0, "x"}};
    for (auto [cap, expected] : cases) {
        const std::uint32_t d = buffer(0x80320023u, "x", cap);
        EXPECT_EQ(run(func_8005E578, {calling(265), text(a), text(b), text(d), end()}), node_at(4));
        EXPECT_EQ(get(d), expected) << int(cap);
        if (cap != 0) {
            EXPECT_EQ(byte(d + static_cast<std::uint32_t>(expected.size()) + 1), cap);
        }
    }
    // Other indexes evaluate and change nothing.
    const std::uint32_t d = buffer(0x80320023u, "x", 9);
    run(func_8005E578, {calling(264), text(a), text(b), text(d), end()});
    EXPECT_EQ(get(d), "x");
}

TEST_F(TextActions, JoinLongerThanTheWorkingBufferFallsBack) {
    // The 300 joined characters exceed even 255, the largest capacity one byte can state.
    const std::uint32_t a = put(0x80321001u, std::string(200, 'a')), b = put(0x80322001u, std::string(100, 'b'));
    const std::uint32_t d = buffer(0x80323003u, "", 255);
    run(func_8005E578, {calling(265), text(a), text(b), text(d), end()});
    EXPECT_EQ(get(d), "??");
}

TEST_F(TextActions, CharacterAfterThePrefixAndTheLastCharacterRule) {
    FakeFunction glyph(0x8002CF98u);
    const std::uint32_t h = 0x80324000u, base = 0x80324100u, object = 0x80324200u;
    quarn::store_u32(rdram, h + 4, base);
    quarn::store_u32(rdram, base + 8, object);
    // The index counts from after the last colon-ended prefix, so 1 in "/a:/b:xyz" picks y. An
    // index past the end, such as 3 or 5 in "xyz", picks the last character, and an empty
    // remainder is left as it is.
    const std::tuple<std::string, std::uint32_t, std::string> cases[] = {
        {"/lvl:xyz", 0, "/lvl:Qyz"}, {"/a:/b:xyz", 1, "/a:/b:xQz"},
        {"xyz", 3, "xyQ"},           {"xyz", 5, "xyQ"},
        {"xyz", 0, "Qyz"},           {"", 0, ""},
        {"/lvl:", 0, "/lvl:"},
    };
    for (const auto& [s, n, expected] : cases) {
        const std::uint32_t at = put(0x80325003u, s);
        // For an empty string, a last character at length minus one would be this byte.
        quarn::store_u8(rdram, at - 1, 0xEE);
        run(func_8005E6A4,
            {calling(264), integer(static_cast<std::int32_t>(h)), text(at), integer(n), integer('Q'), end()});
        EXPECT_EQ(get(at), expected) << s << " " << n;
        EXPECT_EQ(byte(at - 1), 0xEEu) << "nothing is written before the string";
    }
    ASSERT_EQ(glyph.call_count(), 7u);
    EXPECT_EQ(static_cast<std::uint32_t>(glyph.calls()[0].a0), object);
    EXPECT_EQ(glyph.calls()[2].a1, 3u);
    EXPECT_EQ(glyph.calls()[2].a2, static_cast<std::uint64_t>('Q'));
}

TEST_F(TextActions, SlotNameFormatsByProgress) {
    // Progress is in tenths of a percent: 55 prints 5.5. Values below 0 print as 0.0 and values
    // from 1000 up as 100%. From 100 the space is dropped, which keeps the text at eight
    // characters.
    const std::tuple<std::int32_t, std::string> cases[] = {{55, "Abc 5.5%"},  {-5, "Abc 0.0%"},  {99, "Abc 9.9%"},
                                                           {100, "Abc10.0%"}, {999, "Abc99.9%"}, {1000, "Abc 100%"},
                                                           {4000, "Abc 100%"}};
    for (const auto& [p, expected] : cases) {
        const std::uint32_t s = put(0x80326001u, "/x:Abcdef");
        run(func_8005E198, {calling(266), integer(2), text(s), integer(p), end()});
        EXPECT_EQ(get(slot_name(2), 10), expected) << p;
        EXPECT_EQ(get(s), "/x:Abc"); // the text is cut after three characters
    }
}

TEST_F(TextActions, SlotNameIsCutToNineCharactersAndRestores) {
    // With this wider format the full text "Abc   5.5%" is ten characters, one more than a slot
    // holds beside its terminator, so the percent sign is lost.
    put(0x800CBD88u, "%s   %.1f%%");
    put(slot_name(1), "Previous");
    const std::uint32_t s = put(0x80326001u, "Abcdef");
    quarn::store_u8(rdram, slot_name(1) + 10, 0x77); // the next slot's first byte
    run(func_8005E198, {calling(266), integer(1), text(s), integer(55), end()});
    EXPECT_EQ(get(slot_name(1), 10), "Abc   5.5");
    EXPECT_EQ(byte(slot_name(1) + 9), 0u);
    EXPECT_EQ(byte(slot_name(1) + 10), 0x77u);
    // Call 266 has copied slot 1's old name to the same ten-byte spacing in the backup, and call
    // 267 restores from that copy.
    EXPECT_EQ(get(backup + 10, 10), "Previous");
    run(func_8005E3BC, {calling(267), integer(1), end()});
    EXPECT_EQ(get(slot_name(1), 10), "Previous");
}

TEST_F(TextActions, SlotsOutsideTheTablesAndShortTexts) {
    const std::uint32_t s = put(0x80326001u, "Abcdef");
    // 0 and 4 lie just outside slots 1 to 3.
    for (std::int32_t n : {0, 4, -1, 1000000}) {
        run(func_8005E198, {calling(266), integer(n), text(s), integer(5), end()});
        run(func_8005E3BC, {calling(267), integer(n), end()});
    }
    EXPECT_EQ(get(s), "Abcdef");
    EXPECT_EQ(get(save_slot_names + 20, 10), "OLDNAME99");
    // A text shorter than three characters is taken as it is.
    const std::uint32_t shorter = put(0x80327001u, "Ab");
    // Cutting at three characters would write a zero here, one byte past the terminator of "Ab".
    quarn::store_u8(rdram, shorter + 3, 0x55);
    run(func_8005E198, {calling(266), integer(3), text(shorter), integer(5), end()});
    EXPECT_EQ(get(slot_name(3), 10), "Ab 0.5%");
    EXPECT_EQ(byte(shorter + 3), 0x55u);
    // Without a string only the terminator is written, whatever the index.
    put(slot_name(2), "ABCDEFGHIJK");
    run(func_8005E198, {calling(1), integer(2), integer(0), integer(5), end()});
    EXPECT_EQ(get(slot_name(2), 20), "ABCDEFGHI");
}

} // namespace
