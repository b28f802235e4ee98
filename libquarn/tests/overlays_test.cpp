/*
 * Drives the overlay tables through a fixture that registers three sample sections and resets the
 * function map before a test body runs. Loading a rom range maps the sections lying wholly inside
 * it, unloading a ram range takes them out again, and the tests watch both through get_function,
 * mapped_sections and the load addresses. The registrations are shared global state, so they are
 * cleared on the way in and on the way out. Fatal exits arrive as harness::FatalError, which lets
 * a test read the message and status instead of ending.
 */
#include "quarn/overlays.h"
#include "harness/fatal.h"
#include "sample_overlays.h"

#include <gtest/gtest.h>

#include <array>

namespace {

namespace ov = quarn::overlays;

// The sample functions are numbered across the sections: 0 and 1 belong to section 0, 2 to section
// 1, and 3 and 4 to section 2. Numbers from 7 up are used below as functions that no sample
// section holds.
template <int N>
constexpr GameFunction fn = quarn_test::overlay_fn<N>;

using Tables = quarn_test::SampleOverlays;

class Overlays : public ::testing::Test {
protected:
    // The members are built before this body runs, so tables is ready to be registered. The reset
    // comes after registration because it builds the map from what is registered at that moment.
    Overlays() {
        ov::clear_registrations();
        ov::register_overlays(tables.sections.data(), tables.sections.size(), 3, nullptr, 0);
        ov::reset_function_map();
    }
    // A destructor body runs before the members go, so the registrations are dropped while the
    // arrays in tables still exist.
    ~Overlays() override { ov::clear_registrations(); }

    Tables tables;
    harness::ThrowOnFatal fatal_guard;
};

// After a reset a section's load address is its link address, even though nothing is mapped there
// and get_function still fails.
TEST_F(Overlays, ResetSortsByRomAndMapsNothing) {
    EXPECT_EQ(ov::section(0).rom, 0x1000u);
    EXPECT_EQ(ov::section(1).rom, 0x2000u);
    EXPECT_EQ(ov::section_load_addresses(), (std::vector<std::uint32_t>{0x80000400u, 0x80100000u, 0x80200000u}));
    EXPECT_EQ(ov::get_sections_by_vram().at(0x80100000u), 1u);
    EXPECT_TRUE(ov::mapped_sections().empty());
    EXPECT_THROW(get_function(0x80000400u), harness::FatalError);
}

TEST_F(Overlays, LoadMapsOnlyWholeSectionsInsideTheRange) {
    // [0x1000, 0x2010) holds section 0 only; section 1 sticks out.
    ov::load_overlays(0x1000, 0x80000400u, 0x1010);
    // Section 0 is 0x20 bytes long and has functions at offsets 0 and 0x10, hence the two
    // addresses.
    EXPECT_EQ(get_function(0x80000400u), fn<0>);
    EXPECT_EQ(get_function(0x80000410u), fn<1>);
    EXPECT_EQ(ov::mapped_sections(), (std::vector<ov::MappedSection>{{0x80000400u, 0}}));

    // A range holding no whole section changes nothing.
    ov::load_overlays(0x2004, 0x80500000u, 0x10);
    // The range is [0x2004, 0x2014), which starts 4 bytes after section 1 does.
    EXPECT_EQ(ov::mapped_sections().size(), 1u);

    // Loaded somewhere else: the load address follows the rom offset within the range.
    ov::load_overlays(0x2000, 0x80400000u, 0x2000);
    // Section 1 starts the range and so lands on the given ram address. Section 2 lies 0x1000
    // further on in rom, which gives 0x80400000 + 0x1000 = 0x80401000.
    EXPECT_EQ(get_function(0x80400000u), fn<2>);
    EXPECT_EQ(get_function(0x80401000u), fn<3>);
    EXPECT_EQ(ov::section_load_addresses()[1], 0x80400000u);
    EXPECT_EQ(ov::section_load_addresses()[2], 0x80401000u);
}

TEST_F(Overlays, UnloadRemovesCoveredSectionsAndKeepsNeighbours) {
    ov::load_overlays(0x2000, 0x80400000u, 0x2000); // s1 at 0x80400000 (0x20 bytes), s2 at 0x80401000
    // Exactly covers s1; s2 starts far beyond.
    ov::unload_overlays(0x80400000u, 0x20);
    // An unloaded section's load address goes back to its link address.
    EXPECT_EQ(ov::section_load_addresses()[1], 0x80100000u);
    EXPECT_EQ(ov::mapped_sections(), (std::vector<ov::MappedSection>{{0x80401000u, 2}}));
    EXPECT_THROW(get_function(0x80400000u), harness::FatalError);
    EXPECT_EQ(get_function(0x80401008u), fn<4>);

    // A section that starts exactly at ram + size stays mapped.
    ov::unload_overlays(0x80400FF0u, 0x10);
    EXPECT_EQ(ov::mapped_sections().size(), 1u);
}

TEST_F(Overlays, PartialUnloadIsFatal) {
    ov::load_overlays(0x1000, 0x80000400u, 0x20);
    // Section 0 occupies [0x80000400, 0x80000420), so an unload starting at 0x80000408 would cut
    // it in two.
    harness::FatalError e = harness::expect_fatal([] { ov::unload_overlays(0x80000408u, 0x100); });
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.stream, kalvane::FatalStream::standard_error);
    EXPECT_EQ(e.message, "Cannot partially unload section\n  rom: 0x00001000 size: 0x00000020 loaded_addr: 0x80000400\n"
                         "  unloaded_ram: 0x80000408 unloaded_size : 0x00000100\n");
}

TEST_F(Overlays, MissingFunctionMessage) {
    harness::FatalError e = harness::expect_fatal([] { get_function(0x8001D0C0u); });
    EXPECT_EQ(e.message, "Failed to find function at 0x8001D0C0\n");
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.kind, kalvane::ExitKind::quick); // from a game thread a normal exit would wait for good
}

TEST_F(Overlays, LookupsBySectionNeverFail) {
    EXPECT_EQ(ov::get_function_by_section_offset(0, 0x10), fn<1>);
    // Offset 0x08 is inside section 0, but no function starts there; an offset has to match a
    // function's start exactly.
    EXPECT_EQ(ov::get_function_by_section_offset(0, 0x08), nullptr);
    EXPECT_EQ(ov::get_function_by_section_offset(2, 0x10), nullptr); // at the section's size
    EXPECT_EQ(ov::get_function_by_section_offset(7, 0), nullptr);
    // 0xFFFE is the section index for manual patch symbols, and its offset is the full address.
    // Nothing is registered yet, so the answer is null.
    EXPECT_EQ(ov::get_function_by_section_offset(0xFFFE, 0x8F000010u), nullptr);
    EXPECT_EQ(ov::get_function_by_section_vram(0x80200000u, 0x80200008u), fn<4>);
    EXPECT_EQ(ov::get_function_by_section_vram(0x80300000u, 0x80300000u), nullptr);

    ov::FuncEntry e{};
    EXPECT_TRUE(ov::get_func_entry_by_section_offset(1, 0, &e));
    EXPECT_EQ(e.size, 0x20u);
    EXPECT_FALSE(ov::get_func_entry_by_section_offset(3, 0, &e));
    EXPECT_EQ(ov::get_section_relocs(5).second, 0u);
    EXPECT_EQ(ov::get_section_ram_addr(2), 0x80200000u);
    // Past the last section, as the patch sections' lookups answer.
    EXPECT_EQ(ov::get_section_ram_addr(3), 0xFFFFFFFFu);
    EXPECT_EQ(ov::get_patch_section_ram_addr(0), 0xFFFFFFFFu);
    EXPECT_EQ(ov::section(3).num_funcs, 0u);
    EXPECT_EQ(ov::section(3).funcs, nullptr);
    // With the largest index, a bounds check written as index + 1 would wrap to 0 and let it
    // through.
    EXPECT_EQ(ov::section(~std::size_t{0}).size, 0u);
}

TEST_F(Overlays, ManualPatchSymbolsAndDuplicates) {
    // The entry with address 0 and a null function ends the list.
    const ov::ManualPatchSymbol symbols[] = {{0x8F000010u, fn<7>}, {0, nullptr}};
    ov::register_manual_patch_symbols(symbols);
    EXPECT_EQ(ov::get_function_by_section_offset(0xFFFE, 0x8F000010u), fn<7>);
    EXPECT_EQ(ov::get_function_by_section_offset(0xFFFE, 0x80000010u), nullptr);

    testing::internal::CaptureStdout();
    // Registering the same table again meets 0x8F000010 a second time. The address goes to stdout,
    // apart from the fatal message, so the two are checked separately.
    harness::FatalError e = harness::expect_fatal([&] { ov::register_manual_patch_symbols(symbols); });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Duplicate manual patch symbol address: 8F000010\n");
    EXPECT_EQ(e.kind, kalvane::ExitKind::quick);
    EXPECT_EQ(e.message, "Exiting with exit status '1'. Function quarn::overlays::register_manual_patch_symbols, at "
                         "file libquarn\\src\\overlays:324\n");
}

TEST_F(Overlays, NameTables) {
    ov::register_base_export("a", fn<1>);
    ov::register_base_export("a", fn<2>);
    // The first registration of a name wins.
    EXPECT_EQ(ov::get_base_export("a"), fn<1>);
    EXPECT_EQ(ov::get_base_export("b"), nullptr);
    EXPECT_EQ(ov::get_ext_export("a"), nullptr);

    const char* empty[] = {nullptr};
    ov::register_base_events(empty);
    EXPECT_EQ(ov::num_base_events(), 0u);
    const char* events[] = {"x", "y", "x", "z", nullptr};
    // An index is the position of a name's first appearance, so z gets 3, while the count takes
    // the repeated x once and gives 3.
    ov::register_base_events(events);
    EXPECT_EQ(ov::get_base_event_index("x"), 0);
    EXPECT_EQ(ov::get_base_event_index("z"), 3);
    EXPECT_EQ(ov::get_base_event_index("never"), -1);
    EXPECT_EQ(ov::num_base_events(), 3u);
}

TEST_F(Overlays, PatchSectionsAreMappedAtReset) {
    std::array<ov::FuncEntry, 1> pf{{{fn<9>, 0, 8}}};
    // Both sections have rom word 0, to show which one the index map keeps.
    std::array<ov::SectionTableEntry, 2> ps{
        {{0, 0x80801000u, 8, pf.data(), 1, nullptr, 0, 2}, {0, 0x80900000u, 0, nullptr, 0, nullptr, 0, 3}}};
    const std::uint8_t data[] = {1, 2, 3};
    ov::register_patches(data, sizeof data, ps.data(), ps.size());
    // A patch export gives an address, and get_base_export answers with the function found there.
    const ov::PatchExport exports[] = {{"v", 0x80801000u}, {nullptr, 0}};
    ov::register_patch_exports(exports);
    ov::reset_function_map();

    EXPECT_EQ(get_function(0x80801000u), fn<9>);
    EXPECT_EQ(ov::get_base_export("v"), fn<9>);
    EXPECT_EQ(ov::get_patch_data().size(), 3u);
    EXPECT_EQ(ov::get_patch_section_index_map().at(0), 0u); // first of a repeated rom word
    EXPECT_EQ(ov::get_patch_section_ram_addr(1), 0x80900000u);
    EXPECT_EQ(ov::get_patch_section_ram_addr(2), 0xFFFFFFFFu);
    EXPECT_EQ(ov::get_patch_section_rom_addr(2), 0xFFFFFFFFu);
    // Patch section 0 has one function, so index 1 gives an empty optional.
    EXPECT_FALSE(ov::get_patch_function(0, 1).has_value());
    EXPECT_EQ(ov::get_patch_function(0, 0)->func, fn<9>);
}

TEST_F(Overlays, PatchedFunctionsStandInBothKindsOfSection) {
    std::array<ov::FuncEntry, 2> pf{{{fn<3>, 0, 8}, {fn<8>, 8, 8}}};
    std::array<ov::SectionTableEntry, 1> ps{{{0, 0x80801000u, 16, pf.data(), 2, nullptr, 0, 3}}};
    ov::register_patches(nullptr, 0, ps.data(), ps.size());
    auto patched = ov::get_patched_functions();
    ASSERT_EQ(patched.size(), 1u);
    // fn<3> is also in sample section 2, so it counts as patched; fn<8> is in the patch section
    // alone and is left out. The value is the pair of patch section index and function index.
    EXPECT_EQ(patched.at(fn<3>), std::make_pair(std::size_t{0}, std::size_t{0}));
}

} // namespace
