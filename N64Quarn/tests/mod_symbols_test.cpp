#include "N64Quarn/context.h"
#include "support/mod_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace N64Quarn {
namespace {

using test::ModBuilder;

const std::unordered_map<std::uint32_t, std::uint16_t> base_sections{{0x00001000u, 0}, {0x00010000u, 5}};

struct ParseResult {
    ModSymbolsError error;
    std::string out;
};

ParseResult parse(const std::vector<std::uint8_t>& syms, const std::vector<std::uint8_t>& binary, Context& ctx) {
    ::testing::internal::CaptureStdout();
    const ModSymbolsError error = parse_mod_symbols(syms.data(), syms.size(), binary.data(), binary.size(), base_sections, ctx);
    return {error, ::testing::internal::GetCapturedStdout()};
}

bool is_empty(const Context& c) {
    return c.named_symbols.empty() && c.sections.empty() && c.functions.empty() && c.functions_by_vram.empty() &&
           c.image_bytes.empty() && !c.resolve_calls_at_run_time && c.dependency_names.empty() &&
           c.dependency_by_name.empty() && c.imports.empty() && c.dependency_events.empty() &&
           c.dependency_event_by_name.empty() && c.import_by_name.empty() && c.replacements.empty() &&
           c.exports.empty() && c.callbacks.empty() && c.events.empty() && c.hooks.empty();
}

// A file that uses every record kind: two sections, three functions, relocations of every target
// kind, dependencies, imports, events, callbacks, replacements and hooks.
ModBuilder rich_mod() {
    ModBuilder b;
    ModBuilder::Section code{0, 0x0, 0x80400000u, 0x20, 0x10, {{0x0, 0x8}, {0x8, 0x18}}, {}};
    code.relocs = {{0x0, 4, 0, 0xFFFFFFFEu}, {0x4, 4, 0, 0xFFFFFFFDu}, {0x8, 5, 0x10, 0x80000001u},
                   {0xC, 6, 0x10, 0x80000001u}, {0x10, 4, 0x40, 0x00001000u}};
    b.sections.push_back(code);
    b.sections.push_back(ModBuilder::Section{0, 0x20, 0x80500000u, 0x10, 0, {{0x0, 0x10}}, {}});
    b.dependencies = {b.name("dep_a"), b.name("dep_b")};
    b.imports = {{b.name("imported_one"), 0}, {b.name("imported_two"), 1}};
    b.dependency_events = {{b.name("on_frame"), 1}};
    b.replacements = {{2, 0x00001000u, 0x80001234u, 1}};
    b.exports = {{0, b.name("first")}, {2, b.name("third")}};
    b.callbacks = {{0, 1}};
    b.events = {b.name("my_event")};
    b.hooks = {{1, 0x00010000u, 0x80020000u, 1}};
    return b;
}

std::vector<std::uint8_t> rich_binary() {
    std::vector<std::uint8_t> binary;
    test::put_words(binary, 0, {0x27BDFFE8u, 0, 0x3C040000u, 0x24840000u, 0x0C000010u, 0, 0x03E00008u, 0});
    test::put_words(binary, 0x20, {0x03E00008u, 0, 0, 0});
    return binary;
}

TEST(ModSymbols, MinimalFileReadsAsAnEmptyContext) {
    const std::vector<std::uint8_t> syms = ModBuilder{}.build();
    ASSERT_EQ(syms.size(), 52u);
    Context ctx;
    ctx.sections.resize(3); // replaced, whatever it held
    const ParseResult r = parse(syms, {}, ctx);
    EXPECT_EQ(r.error, ModSymbolsError::ok);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(is_empty(ctx));
}

TEST(ModSymbols, RichFileFillsEveryList) {
    Context ctx;
    const ParseResult r = parse(rich_mod().build(), rich_binary(), ctx);
    ASSERT_EQ(r.error, ModSymbolsError::ok) << r.out;
    ASSERT_EQ(ctx.sections.size(), 2u);
    EXPECT_EQ(ctx.sections[1].name, "mod_section_1");
    EXPECT_TRUE(ctx.sections[0].relocatable);
    EXPECT_EQ(ctx.sections[0].zero_fill_size, 0x10u);
    ASSERT_EQ(ctx.functions.size(), 3u);
    EXPECT_EQ(ctx.functions[1].vram, 0x80400008u);
    EXPECT_EQ(ctx.functions[2].vram, 0x80500000u);
    EXPECT_EQ(ctx.functions[2].file_offset, 0x20u);
    EXPECT_EQ(ctx.functions[2].section_index, 1);
    EXPECT_EQ(ctx.functions[0].name, "first");
    EXPECT_EQ(ctx.functions[1].name, "");
    EXPECT_EQ(ctx.functions[2].name, "third");
    EXPECT_EQ(ctx.functions_by_vram.at(0x80400008u), std::vector<std::size_t>{1});
    // The words are the big-endian bytes read as little-endian numbers.
    EXPECT_EQ(ctx.functions[0].words, (std::vector<std::uint32_t>{0xE8FFBD27u, 0}));
    ASSERT_EQ(ctx.functions[1].words.size(), 6u);
    EXPECT_EQ(ctx.functions[1].words[0], 0x0000043Cu);
    EXPECT_EQ(ctx.exports, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(ctx.dependency_names, (std::vector<std::string>{"dep_a", "dep_b"}));
    ASSERT_EQ(ctx.imports.size(), 2u);
    EXPECT_EQ(ctx.imports[1].dependency_index, 1u);
    EXPECT_EQ(ctx.imports[1].section_index, import_section);
    EXPECT_EQ(ctx.import_by_name[1].at("imported_two"), 1u);
    EXPECT_EQ(ctx.dependency_event_by_name[1].at("on_frame"), 0u);
    ASSERT_EQ(ctx.callbacks.size(), 1u);
    EXPECT_EQ(ctx.callbacks[0].function_index, 1u);
    EXPECT_EQ((ctx.named_symbols.at("my_event")), (NamedSymbol{event_section, 0}));
    EXPECT_EQ(ctx.replacements[0].game_vram, 0x80001234u);
    EXPECT_EQ(ctx.hooks[0].flags, 1u);
    EXPECT_TRUE(ctx.image_bytes.empty());

    const std::vector<Relocation>& relocs = ctx.sections[0].relocs;
    ASSERT_EQ(relocs.size(), 5u);
    EXPECT_EQ(relocs[0].target_section, import_section);
    EXPECT_TRUE(relocs[0].outside_mod);
    EXPECT_EQ(relocs[1].target_section, event_section);
    EXPECT_EQ(relocs[2].target_section, 1);
    EXPECT_FALSE(relocs[2].outside_mod);
    EXPECT_EQ(relocs[2].target_offset, 0x10u);
    EXPECT_EQ(relocs[2].kind, 5);
    EXPECT_EQ(relocs[2].vram, 0x80400008u);
    EXPECT_EQ(relocs[4].target_section, 0); // ROM 0x1000 is base-game section 0
    EXPECT_TRUE(relocs[4].outside_mod);
    EXPECT_EQ(relocs[4].target_offset, 0x40u);
}

TEST(ModSymbols, RelocationTargetsMapToReservedAndLocalSections) {
    ModBuilder b;
    b.sections.resize(4);
    b.sections[0].relocs = {{0, 4, 1, 0xFFFFFFFEu}, {4, 4, 0, 0xFFFFFFFDu}, {8, 0x302, 7, 0x80000003u},
                            {12, 6, 9, 0x80010003u}};
    b.imports = {{b.name("f"), 0}, {b.name("g"), 0}};
    b.dependencies = {b.name("d")};
    b.events = {b.name("e")};
    Context ctx;
    const ParseResult r = parse(b.build(), {}, ctx);
    ASSERT_EQ(r.error, ModSymbolsError::ok) << r.out;
    const auto& relocs = ctx.sections[0].relocs;
    const std::uint16_t expected[] = {0xFFFD, 0xFFFC, 3, 3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(relocs[i].target_section, expected[i]) << i;
    EXPECT_EQ(relocs[0].symbol_index, 1u);
    EXPECT_EQ(relocs[0].target_offset, 0u);
    EXPECT_EQ(relocs[2].kind, 2); // only the lowest byte of the type field
    EXPECT_EQ(relocs[3].target_offset, 9u);
}

TEST(ModSymbols, SectionNamesAndFunctionAlignment) {
    ModBuilder b;
    b.sections.resize(11);
    b.sections[10] = ModBuilder::Section{0, 2, 0x80000000u, 8, 0, {{2, 4}}, {}};
    std::vector<std::uint8_t> binary(8);
    Context ctx;
    const ParseResult r = parse(b.build(), binary, ctx);
    ASSERT_EQ(r.error, ModSymbolsError::ok) << r.out;
    EXPECT_EQ(ctx.sections[10].name, "mod_section_10");
    EXPECT_EQ(ctx.functions[0].file_offset, 4u);
}

TEST(ModSymbols, RepeatedDependencyIdsCollapse) {
    ModBuilder b;
    b.dependencies = {b.name("same"), b.name("same")};
    Context ctx;
    ASSERT_EQ(parse(b.build(), {}, ctx).error, ModSymbolsError::ok);
    EXPECT_EQ(ctx.dependency_names.size(), 1u);
    EXPECT_EQ(ctx.dependency_by_name.size(), 1u);
    EXPECT_EQ(ctx.import_by_name.size(), 1u);
    EXPECT_EQ(ctx.dependency_event_by_name.size(), 1u);
}

struct MalformedCase {
    const char* name;
    std::function<void(ModBuilder&, std::vector<std::uint8_t>& binary)> edit_builder;
    std::function<void(std::vector<std::uint8_t>& syms)> edit_bytes;
    ModSymbolsError error;
    std::string out;
};

const std::uint32_t string_size_2 = 2;

const MalformedCase malformed_cases[] = {
    {"eleven_bytes", nullptr, [](auto& s) { s.resize(11); }, ModSymbolsError::bad_header, ""},
    {"no_magic", nullptr, [](auto& s) { s[0] = 'X'; }, ModSymbolsError::bad_header, ""},
    {"version_2", [](ModBuilder& b, auto&) { b.version = 2; }, nullptr, ModSymbolsError::bad_version, ""},
    {"string_size_not_multiple_of_4", [](ModBuilder& b, auto&) { b.string_size_override = &string_size_2; }, nullptr,
     ModSymbolsError::parse_failed, "String data size of 2 is not a multiple of 4\n"},
    {"string_data_past_end", nullptr, [](auto& s) { s[48] = 0x40; }, ModSymbolsError::parse_failed, ""},
    {"name_one_past_string_data",
     [](ModBuilder& b, auto&) { b.dependencies = {b.name("abcd")}; b.dependencies[0].size = 5; }, nullptr,
     ModSymbolsError::parse_failed,
     "Dependency 0 has a name start of 0 and size of 5, which extend beyond the string data's total size of 4\n"},
    {"name_start_near_top",
     [](ModBuilder& b, auto&) {
         b.dependencies = {b.name("dep")};
         b.imports = {{{0xFFFFFFFCu, 8}, 0}};
     },
     nullptr, ModSymbolsError::parse_failed,
     "Import 0 has a name start of 4294967292 and size of 8, which extend beyond the string data's total size of 4\n"},
    {"event_name_past_end", [](ModBuilder& b, auto&) { b.events = {{1, 4}}; }, nullptr, ModSymbolsError::parse_failed,
     "Event 0 has a name start of 1 and size of 4, which extend beyond the string data's total size of 0\n"},
    {"bad_local_section",
     [](ModBuilder& b, auto&) { b.sections = {ModBuilder::Section{0, 0, 0, 0, 0, {}, {{0, 2, 0, 0x80000001u}}}}; },
     nullptr, ModSymbolsError::parse_failed, "Reloc 0 in section 0 references local section 1, but only 1 exist\n"},
    {"unknown_rom",
     [](ModBuilder& b, auto&) { b.sections = {ModBuilder::Section{0, 0, 0, 0, 0, {}, {{0, 2, 0, 0x00123456u}}}}; },
     nullptr, ModSymbolsError::parse_failed,
     "Reloc 0 in section 0 has a target section vrom (00123456) that doesn't match any original section\n"},
    {"import_index_out_of_range",
     [](ModBuilder& b, auto&) { b.sections = {ModBuilder::Section{0, 0, 0, 0, 0, {}, {{0, 4, 0, 0xFFFFFFFEu}}}}; },
     nullptr, ModSymbolsError::parse_failed, "Reloc 0 in section 0 references import 0, but only 0 exist\n"},
    {"event_index_out_of_range",
     [](ModBuilder& b, auto&) {
         b.events = {b.name("e")};
         b.sections = {ModBuilder::Section{0, 0, 0, 0, 0, {}, {{0, 4, 1, 0xFFFFFFFDu}}}};
     },
     nullptr, ModSymbolsError::parse_failed, "Reloc 0 in section 0 references event 1, but only 1 exist\n"},
    {"fixed_without_global",
     [](ModBuilder& b, auto&) { b.sections = {ModBuilder::Section{1, 0, 0, 0, 0, {}, {}}}; }, nullptr,
     ModSymbolsError::parse_failed, "Fixed address sections that aren't globally loaded aren't currently supported\n"},
    {"global_without_fixed",
     [](ModBuilder& b, auto&) { b.sections = {ModBuilder::Section{2, 0, 0, 0, 0, {}, {}}}; }, nullptr,
     ModSymbolsError::parse_failed, "A globally loaded section must have a fixed address\n"},
    {"function_size_6",
     [](ModBuilder& b, auto&) { b.sections = {ModBuilder::Section{0, 0, 0, 8, 0, {{0, 6}}, {}}}; }, nullptr,
     ModSymbolsError::parse_failed, "Function 0 in section 0 size is not a multiple of 4\n"},
    {"function_offset_2",
     [](ModBuilder& b, auto&) { b.sections = {ModBuilder::Section{0, 0, 0, 8, 0, {{2, 4}}, {}}}; }, nullptr,
     ModSymbolsError::parse_failed, "Function 0 in section 0 file offset is not a multiple of 4\n"},
    {"functions_past_end", nullptr,
     [](auto& s) {
         // one section header claiming 1000 functions
         ModBuilder b;
         b.sections.resize(1);
         s = b.build();
         s[52 + 20] = 0xE8;
         s[52 + 21] = 0x03;
     },
     ModSymbolsError::parse_failed, "Failed to read funcs (count: 1000)\n"},
    {"export_twice",
     [](ModBuilder& b, auto& binary) {
         b.sections = {ModBuilder::Section{0, 0, 0x80000000u, 4, 0, {{0, 4}}, {}}};
         b.exports = {{0, b.name("a")}, {0, b.name("b")}};
         binary.resize(4);
     },
     nullptr, ModSymbolsError::parse_failed, "Function 0 is exported twice (a and b)\n"},
    {"export_bad_function", [](ModBuilder& b, auto&) { b.exports = {{3, b.name("a")}}; }, nullptr,
     ModSymbolsError::parse_failed, "Export 0 has a function index of 3, but the symbol file only has 0 functions\n"},
    {"import_of_collapsed_dependency",
     [](ModBuilder& b, auto&) {
         b.dependencies = {b.name("d"), b.name("d")};
         b.imports = {{b.name("f"), 1}};
     },
     nullptr, ModSymbolsError::parse_failed,
     "Import 0 belongs to dependency 1, but only 1 dependencies were specified\n"},
    {"callback_of_collapsed_event",
     [](ModBuilder& b, auto& binary) {
         b.sections = {ModBuilder::Section{0, 0, 0x80000000u, 4, 0, {{0, 4}}, {}}};
         b.dependencies = {b.name("d")};
         b.dependency_events = {{b.name("e"), 0}, {b.name("e"), 0}};
         b.callbacks = {{1, 0}};
         binary.resize(4);
     },
     nullptr, ModSymbolsError::parse_failed, "Failed to add callback 0\n"},
    {"callback_bad_function",
     [](ModBuilder& b, auto&) {
         b.dependencies = {b.name("d")};
         b.dependency_events = {{b.name("e"), 0}};
         b.callbacks = {{0, 4}};
     },
     nullptr, ModSymbolsError::parse_failed, "Callback 0 uses function 4, but only 0 functions were specified\n"},
    {"trailing_byte", nullptr, [](auto& s) { s.push_back(0); }, ModSymbolsError::parse_failed, ""},
    {"code_past_binary",
     [](ModBuilder& b, auto& binary) {
         b.sections = {ModBuilder::Section{0, 0, 0x80000000u, 8, 0, {{0, 8}}, {}}};
         binary.resize(7);
     },
     nullptr, ModSymbolsError::code_out_of_range, ""},
};

class MalformedFile : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFile, GivesItsResultAndLineAndAnEmptyContext) {
    const MalformedCase& c = GetParam();
    ModBuilder b;
    std::vector<std::uint8_t> binary;
    if (c.edit_builder) c.edit_builder(b, binary);
    std::vector<std::uint8_t> syms = b.build();
    if (c.edit_bytes) c.edit_bytes(syms);
    Context ctx;
    const ParseResult r = parse(syms, binary, ctx);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(is_empty(ctx));
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedFile, ::testing::ValuesIn(malformed_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModSymbols, EveryShortHeaderFailsWithoutAMessage) {
    const std::vector<std::uint8_t> full = ModBuilder{}.build();
    for (std::size_t size = 12; size < 52; ++size) {
        std::vector<std::uint8_t> syms(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
        Context ctx;
        const ParseResult r = parse(syms, {}, ctx);
        EXPECT_EQ(r.error, ModSymbolsError::parse_failed) << size;
        EXPECT_EQ(r.out, "") << size;
    }
}

// Truncations and bit flips of a valid file: every outcome is a result code, and a failure
// leaves nothing behind. Run under the sanitizers, this is the check that no count, offset or
// length reads outside the buffers.
TEST(ModSymbols, DamagedFilesNeverReadOutsideTheirBuffers) {
    const std::vector<std::uint8_t> good = rich_mod().build();
    const std::vector<std::uint8_t> binary = rich_binary();
    std::mt19937 rng(45);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> syms = good;
        if (round % 3 == 0) {
            syms.resize(rng() % syms.size());
        } else {
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int f = 0; f < flips; ++f) syms[rng() % syms.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        // Keep the copies exactly sized so the sanitizers see any overrun.
        std::vector<std::uint8_t> exact(syms);
        Context ctx;
        ::testing::internal::CaptureStdout();
        const ModSymbolsError e =
            parse_mod_symbols(exact.data(), exact.size(), binary.data(), binary.size(), base_sections, ctx);
        ::testing::internal::GetCapturedStdout();
        if (e != ModSymbolsError::ok) {
            ASSERT_TRUE(is_empty(ctx)) << round;
        }
    }
}

} // namespace
} // namespace N64Quarn
