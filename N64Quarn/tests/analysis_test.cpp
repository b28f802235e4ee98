/*
 * Runs analyze_function on small hand-assembled MIPS functions and checks which jump tables it
 * finds, how it sizes them and what it prints on failure. Each test builds an image holding the
 * code and the table words, turns it into a Context, decodes the function's words and passes both
 * to the analysis. Many of the parameterised cases share the code shape that dispatch() builds, in
 * which a load from base plus index feeds a jr.
 */
#include "N64Quarn/analysis.h"
#include "support/mips.h"
#include "support/mod_fixture.h"

#include <gtest/gtest.h>

namespace N64Quarn {
namespace {

namespace m = test::mips;
// In the tests with one section, that section starts here at image offset 0, so subtracting base
// from an address gives its offset: 0x80000100 is offset 0x100.
constexpr std::uint32_t base = 0x80000000u;
constexpr std::uint32_t v0 = 2, a0 = 4, a1 = 5, a2 = 6, sp = 29;

// f.words holds each instruction with its bytes reversed from the order decode() takes, so they
// are swapped first: 0x0800E003 becomes 0x03E00008, which is jr $ra. Word i is decoded at f.vram +
// 4 * i.
std::vector<Instruction> decode_function(const CodeFunction& f) {
    std::vector<Instruction> out;
    for (std::size_t i = 0; i < f.words.size(); ++i) {
        const std::uint32_t w = f.words[i];
        const std::uint32_t be = (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
        out.push_back(decode(be, f.vram + 4 * static_cast<std::uint32_t>(i)));
    }
    return out;
}

struct ExpectedTable {
    std::uint32_t vram;
    std::uint32_t addend_reg;
    std::size_t entries;
    std::uint16_t section = 0;
};

struct AnalysisCase {
    const char* name;
    std::vector<std::uint32_t> code;    // the function, at 0x80000000
    std::vector<std::uint32_t> data;    // words at 0x80000100 of the same section
    // When false, tables is not compared and only the two printed texts matter.
    bool ok;
    std::vector<ExpectedTable> tables;
    std::string err; // standard error
    std::string out; // standard output
};

// Entries that point inside an 8-instruction function.
const std::vector<std::uint32_t> three_entries = {base + 0x8, base + 0x10, base + 0x14, 0};

// Loads an address from the table at 0x80000100 and jumps to it. after_load goes between the load
// and the jr, so a case can spill or copy the loaded address, and jr_reg names the register it
// ends up in. Padding to eight instructions makes the function 0x20 bytes long, which keeps the
// targets in three_entries inside it.
std::vector<std::uint32_t> dispatch(std::uint32_t lw_imm, std::vector<std::uint32_t> after_load,
                                    std::uint32_t jr_reg = v0, bool with_addiu = true) {
    std::vector<std::uint32_t> code = {m::lui(v0, 0x8000)};
    // Without the addiu, v0 holds 0x80000000 plus the index, and lw_imm has to carry the whole
    // 0x100.
    if (with_addiu) code.push_back(m::addiu(v0, v0, 0x100));
    code.push_back(m::addu(v0, v0, a0));
    code.push_back(m::lw(v0, lw_imm, v0));
    code.insert(code.end(), after_load.begin(), after_load.end());
    code.push_back(m::jr(jr_reg));
    code.push_back(m::nop);
    while (code.size() < 8) code.push_back(m::nop);
    return code;
}

// A table ends at the first entry outside the function: 0x8, 0x1C, 0x20, 0x4 gives two entries, as
// 0x20 is the first byte past the end and 0x4 is not reached. It also ends where the next table
// starts, so the one at 0x100 before 0x108 gets 8 / 4 = 2 entries. A table with no entries is a
// failure. Stack offsets are signed, and misalignment is reported before a negative value: 0xFFFA
// is -6 and gives the alignment message.
const AnalysisCase analysis_cases[] = {
    {"lui_addiu_addu_lw_jr", dispatch(0, {}), three_entries, true, {{base + 0x100, a0, 3}}, "", ""},
    {"offset_on_the_load", dispatch(0x100, {}, v0, false), three_entries, true, {{base + 0x100, a0, 3}}, "", ""},
    {"offset_on_the_load_and_the_addiu", dispatch(4, {}), three_entries, true, {}, "", ""},
    {"spill_and_reload", dispatch(0, {m::sw(v0, 16, sp), m::lw(a1, 16, sp)}, a1), three_entries, true,
     {{base + 0x100, a0, 3}}, "", ""},
    {"spill_misaligned", dispatch(0, {m::sw(v0, 18, sp)}), three_entries, false, {},
     "Invalid alignment on offset for sw to stack: 18\n", ""},
    {"spill_negative", dispatch(0, {m::sw(v0, 0xFFF8, sp)}), three_entries, false, {},
     "Negative offset for sw to stack: -8\n", ""},
    {"spill_negative_misaligned", dispatch(0, {m::sw(v0, 0xFFFA, sp)}), three_entries, false, {},
     "Invalid alignment on offset for sw to stack: -6\n", ""},
    {"reload_negative", dispatch(0, {m::lw(a1, 0xFFFC, sp)}), three_entries, false, {},
     "Negative offset for lw from stack: -4\n", ""},
    {"copy_by_or", dispatch(0, {m::or_(a1, 0, v0)}, a1), three_entries, true, {{base + 0x100, a0, 3}}, "", ""},
    {"copy_by_daddu", dispatch(0, {m::daddu(a1, v0, 0)}, a1), three_entries, true, {{base + 0x100, a0, 3}}, "", ""},
    {"copy_by_addu", dispatch(0, {m::addu(a1, 0, v0)}, a1), three_entries, true, {{base + 0x100, a0, 3}}, "", ""},
    {"or_with_another_register", dispatch(0, {m::or_(a1, v0, a2)}, a1), three_entries, true, {}, "", ""},
    {"return_is_no_table", {m::jr(31), m::nop}, {}, true, {}, "", ""},
    {"first_entry_outside", dispatch(0, {}), {base + 0x400, base + 0x8}, false, {},
     "", "Failed to determine size of jump table at 0x80000100 for instruction at 0x80000010\n"},
    {"table_ends_outside_the_function", dispatch(0, {}), {base + 0x8, base + 0x1C, base + 0x20, base + 0x4}, true,
     {{base + 0x100, a0, 2}}, "", ""},
    {"two_tables_at_one_address",
     {m::lui(v0, 0x8000), m::addiu(v0, v0, 0x100), m::addu(v0, v0, a0), m::lw(v0, 0, v0), m::jr(v0), m::or_(a1, 0, v0),
      m::jr(a1), m::nop},
     three_entries, false, {}, "", "Failed to determine size of jump table at 0x80000100 for instruction at 0x80000010\n"},
    {"table_stops_at_the_next_table",
     {m::lui(v0, 0x8000), m::addu(v0, v0, a0), m::lw(a1, 0x100, v0), m::jr(a1), m::lw(a2, 0x108, v0), m::jr(a2), m::nop,
      m::nop},
     {base + 0x8, base + 0xC, base + 0x10, base + 0x14, 0}, true, {{base + 0x100, a0, 2}, {base + 0x108, a0, 2}}, "", ""},
};

class Analysis : public ::testing::TestWithParam<AnalysisCase> {};

TEST_P(Analysis, FindsAndSizesJumpTables) {
    const AnalysisCase& c = GetParam();
    test::TestMod mod;
    const std::size_t s = mod.section(base, 0, c.code, 0x200);
    test::put_words(mod.binary, 0x100, c.data);
    mod.function(s, 0, static_cast<std::uint32_t>(4 * c.code.size()));
    const Context ctx = mod.build();
    std::vector<JumpTable> tables;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool ok = analyze_function(ctx, ctx.functions[0], decode_function(ctx.functions[0]), tables);
    // Both captures end before the first EXPECT, so googletest's own failure messages are not
    // swallowed into err or out.
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(out, c.out);
    if (!ok) return;
    ASSERT_EQ(tables.size(), c.tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        EXPECT_EQ(tables[i].vram, c.tables[i].vram) << i;
        EXPECT_EQ(tables[i].addend_reg, c.tables[i].addend_reg) << i;
        EXPECT_EQ(tables[i].entries.size(), c.tables[i].entries) << i;
        EXPECT_EQ(tables[i].section_index, c.tables[i].section) << i;
        EXPECT_EQ(tables[i].file_offset, tables[i].vram - base) << i;
    }
}

// The prefix names the suite Cases/Analysis, apart from the plain TEST(Analysis, ...) suite, which
// has a different fixture class. Case names become part of the test names, so they must be unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Analysis, ::testing::ValuesIn(analysis_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Analysis, RecordsTheInstructionsOfATable) {
    test::TestMod mod;
    mod.section(base, 0, dispatch(0, {}), 0x200);
    test::put_words(mod.binary, 0x100, three_entries);
    mod.function(0, 0, 32);
    const Context ctx = mod.build();
    std::vector<JumpTable> tables;
    ASSERT_TRUE(analyze_function(ctx, ctx.functions[0], decode_function(ctx.functions[0]), tables));
    ASSERT_EQ(tables.size(), 1u);
    // With nothing added after the load, dispatch() places the addu third, the lw fourth and the
    // jr fifth, hence offsets 8, 12 and 16.
    EXPECT_EQ(tables[0].addu_vram, base + 8);
    EXPECT_EQ(tables[0].lw_vram, base + 12);
    EXPECT_EQ(tables[0].jr_vram, base + 16);
    EXPECT_EQ(tables[0].entries, (std::vector<std::uint32_t>{base + 0x8, base + 0x10, base + 0x14}));
}

TEST(Analysis, LowHalfOf0x8000SubtractsFromTheUpperHalf) {
    test::TestMod mod;
    // lui v0, 0x8001; addu; lw v0, -0x8000(v0): the table is at 0x80008000.
    mod.section(base, 0, {m::lui(v0, 0x8001), m::addu(v0, v0, a0), m::lw(v0, 0x8000, v0), m::jr(v0), m::nop}, 0x8100);
    // 0x80010000 - 0x8000 = 0x80008000, so the words go at offset 0x8000 of the image. The 0 lies
    // outside the function and ends the table after two entries.
    test::put_words(mod.binary, 0x8000, {base + 4, base + 8, 0});
    mod.function(0, 0, 20);
    const Context ctx = mod.build();
    std::vector<JumpTable> tables;
    ASSERT_TRUE(analyze_function(ctx, ctx.functions[0], decode_function(ctx.functions[0]), tables));
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].vram, 0x80008000u);
    EXPECT_EQ(tables[0].entries.size(), 2u);
}

TEST(Analysis, TableInASeparateDataSection) {
    test::TestMod mod;
    const std::vector<std::uint32_t> code = {m::lui(v0, 0x8010), m::addiu(v0, v0, 0x10), m::addu(v0, v0, a0),
                                             m::lw(v0, 0, v0), m::jr(v0), m::nop};
    mod.section(base, 0, code);
    // lui and addiu give 0x80100010, which is 0x10 into this section, past four filler words. The
    // section begins at image offset 0x40, so the table's file offset is 0x40 + 0x10 = 0x50.
    mod.section(0x80100000u, 0x40, {0, 0, 0, 0, base + 4, base + 8, 0}, 0x40);
    mod.function(0, 0, 24);
    const Context ctx = mod.build();
    std::vector<JumpTable> tables;
    ASSERT_TRUE(analyze_function(ctx, ctx.functions[0], decode_function(ctx.functions[0]), tables));
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].section_index, 1);
    EXPECT_EQ(tables[0].file_offset, 0x50u);
    EXPECT_EQ(tables[0].entries, (std::vector<std::uint32_t>{base + 4, base + 8}));
}

// An entry address near the top of the address space must not wrap into the image.
TEST(Analysis, TableNearTheTopOfTheAddressSpaceReadsNothing) {
    test::TestMod mod;
    // 0x7FFFFFFC + (0 - 0x80000000) is image offset 0xFFFFFFFC, whose end wraps to 0 in 32 bits.
    mod.section(base, 0, {m::lui(v0, 0x8000), m::addiu(v0, v0, 0xFFFC), m::addu(v0, v0, a0), m::lw(v0, 0, v0),
                          m::jr(v0), m::nop});
    mod.function(0, 0, 24);
    Context ctx = mod.build();
    std::vector<JumpTable> tables;
    ::testing::internal::CaptureStdout();
    // The table address lies four bytes below the section, so the result is the same failure as
    // for a table whose first entry is outside the function.
    EXPECT_FALSE(analyze_function(ctx, ctx.functions[0], decode_function(ctx.functions[0]), tables));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Failed to determine size of jump table at 0x7FFFFFFC for instruction at 0x80000010\n");
}

} // namespace
} // namespace N64Quarn
