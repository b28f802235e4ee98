// Loading mods through the real context from loose mod folders: the load errors, the order,
// linking against the game, the runtime's exports and other mods, events, replacements and
// hooked game functions regenerated from a synthetic cartridge's hand-assembled MIPS code.

#include "mod_code_handles.h"
#include "mod_hooks_events.h"
#include "mod_loader.h"
#include "quarn/function_map.h"
#include "quarn/game.h"
#include "quarn/mods.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/rom.h"

#include "harness/rdram_fixture.h"
#include "kalvane/error_handling.h"
#include "harness/rom_image.h"
#include "support/mips.h"
#include "support/mod_fixture.h"
#include "temp_folder.h"

#include <N64Quarn/decoder.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

namespace {

namespace fs = std::filesystem;
namespace m = N64Quarn::test::mips;
using json = nlohmann::json;
using N64Quarn::test::ModBuilder;
using N64Quarn::test::TestMod;
using quarn::mods::ModLoadError;
using quarn::mods::ModLoadErrorDetails;
using namespace reg;

// Mods are placed from here upwards, so tests write a mod's address as load_address plus the
// 16-byte-rounded sizes of the mods before it. With an 8-byte mod first, the second one starts at
// load_address + 0x10.
constexpr std::uint32_t load_address = 0x81000000u;
// The same string goes into each manifest's "game" field, the context's registered game and
// game.mod_game_id. The three have to agree for a mod written here to be taken as one for this
// game.
constexpr const char* game_id = "testgame";

// --- The synthetic game -----------------------------------------------------------------------
// Section 0 (cartridge 0x1000 at 0x80000400): add_one, add_two, a function the port patches and a
// routine the runtime supplies natively (MIPS size 0). Section 1 (0x2000 at 0x80100000): one
// function at offset 0. Every function has a slot; the tables hold the slot callers, as the
// generated tables do, so direct calls reach whatever the slot holds.

constexpr std::uint32_t add_one = 0x80000400u, add_two = 0x80000420u, patched = 0x80000440u, supplied = 0x80000460u,
                        other_section = 0x80100000u;
// Index i here, in built and in slots means the same function, and it is also the N of
// call_slot<N>. Adding a function means extending all three arrays at the same position.
constexpr std::array<std::uint32_t, 5> slot_addresses{add_one, add_two, patched, supplied, other_section};

// The native bodies of add_one and add_two compute the same as the MIPS words the constructor puts
// in the cartridge. A test can therefore expect a0 + 1 whether the built-in body or the
// regenerated code runs.
void add_one_body(std::uint8_t*, CpuContext* ctx) { ctx->gpr[v0] = quarn::sign_extend(quarn::gpr_u32(ctx, a0) + 1); }
void add_two_body(std::uint8_t*, CpuContext* ctx) { ctx->gpr[v0] = quarn::sign_extend(quarn::gpr_u32(ctx, a0) + 2); }
// This returns 77 while the cartridge code at 0x1040 returns 7. The difference shows which of the
// two ran when a hook is put on the patched function.
void patched_body(std::uint8_t*, CpuContext* ctx) { ctx->gpr[v0] = 77; }
void supplied_body(std::uint8_t*, CpuContext* ctx) { ctx->gpr[v0] = 55; }
void other_body(std::uint8_t*, CpuContext* ctx) { ctx->gpr[v0] = 0; }
// The value is what the import test expects back through "t2_patches_version".
void patches_version(std::uint8_t*, CpuContext* ctx) { ctx->gpr[v0] = 1; }

// built stays constant as the record of the game's own functions, while slots is what tests and
// loaded mods change. Copying built over slots restores the game.
const std::array<GameFunction, 5> built{add_one_body, add_two_body, patched_body, supplied_body, other_body};
std::array<GameFunction, 5> slots = built;
template <int N>
void call_slot(std::uint8_t* rdram, CpuContext* ctx) {
    // The slot is read at each call, so a function written into slots after the tables were built
    // is still reached by callers that hold call_slot<N>.
    slots[N](rdram, ctx);
}
// The table keeps a raw pointer to the elements of slots. Resetting with slots = built copies in
// place, so that pointer stays valid.
const quarn::overlays::SlotTable slot_table{slot_addresses.data(), slots.data(), built.data(), slots.size()};

// Owns the tables of the synthetic game and registers them for as long as it lives. The section
// tables hold raw pointers into its own arrays, so the object must not be copied or moved once
// constructed.
struct SyntheticCode {
    // Each entry is the callable, its offset in the section and its MIPS size. The fourth has size
    // 0, which marks a routine with no MIPS code to regenerate; the hook error case depends on it.
    std::array<quarn::overlays::FuncEntry, 4> s0{
        {{call_slot<0>, 0x00, 0x20}, {call_slot<1>, 0x20, 0x20}, {call_slot<2>, 0x40, 0x20}, {call_slot<3>, 0x60, 0}}};
    std::array<quarn::overlays::FuncEntry, 1> s1{{{call_slot<4>, 0x00, 0x20}}};
    // Each row starts with the cartridge address and the load address. Mods name a game section by
    // the cartridge address, such as 0x1000 or 0x2000, while load errors print the section's
    // index, such as 1.
    std::array<quarn::overlays::SectionTableEntry, 2> sections{{
        {0x1000, 0x80000400u, 0x100, s0.data(), s0.size(), nullptr, 0, 0},
        {0x2000, 0x80100000u, 0x100, s1.data(), s1.size(), nullptr, 0, 1},
    }};
    // The port's patch section: its version export, and the patched function's code.
    std::array<quarn::overlays::FuncEntry, 2> patch_funcs{{{patches_version, 0x0, 0x8}, {call_slot<2>, 0x8, 0x8}}};
    // The section starts at 0x80801000, the address the export table gives for
    // "t2_patches_version", so that export resolves to the entry at offset 0.
    std::array<quarn::overlays::SectionTableEntry, 1> patch_sections{
        {{0x0, 0x80801000u, 0x10, patch_funcs.data(), patch_funcs.size(), nullptr, 0, 0}}};
    std::array<std::uint8_t, 16> patch_data{};
    // The entry with a null name ends the list, because register_patch_exports is given no count.
    std::array<quarn::overlays::PatchExport, 2> exports{{{"t2_patches_version", 0x80801000u}, {nullptr, 0}}};
    // Positions are event numbers: base_tick is 0 and base_draw is 1, so the first event a mod
    // defines becomes 2. The null pointer ends the list.
    std::array<const char*, 3> base_events{"base_tick", "base_draw", nullptr};

    SyntheticCode() {
        namespace o = quarn::overlays;
        // The registrations are process-wide, so what an earlier test left is dropped before the
        // new tables go in.
        o::clear_registrations();
        slots = built;
        o::register_overlays(sections.data(), sections.size(), sections.size(), nullptr, 0);
        o::register_slot_table(&slot_table);
        o::register_patches(patch_data.data(), patch_data.size(), patch_sections.data(), patch_sections.size());
        o::register_patch_exports(exports.data());
        o::register_base_events(base_events.data());
        // The map is emptied after the tables are registered and before the two sections are
        // loaded. load_overlays then enters the functions at their addresses, which is what makes
        // get_function(add_one) work.
        o::reset_function_map();
        o::load_overlays(0x1000, 0x80000400u, 0x100);
        o::load_overlays(0x2000, 0x80100000u, 0x100);

        std::vector<std::uint8_t> image = harness::make_rom_image(0x3000, "SYNTHETIC");
        // In each pair the instruction after jr sits in its delay slot and still runs, so {jr ra,
        // addiu v0, a0, 1} returns a0 + 1. Nothing is written for the supplied routine at 0x1060.
        const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> code = {
            {0x1000, {m::jr(ra), m::addiu(v0, a0, 1)}},
            {0x1020, {m::jr(ra), m::addiu(v0, a0, 2)}},
            {0x1040, {m::jr(ra), m::addiu(v0, 0, 7)}},
            {0x2000, {m::jr(ra), m::nop}},
        };
        // Each function is filled to eight words with nops. That is 0x20 bytes, the size its table
        // entry declares, so the regenerated range holds only known instructions.
        for (const auto& [at, words] : code) {
            for (std::size_t i = 0; i < 8; ++i)
                harness::put_word(image, at + 4 * i, i < words.size() ? words[i] : m::nop);
        }
        quarn::set_loaded_rom(std::move(image));
    }
    // Undoes the process-wide registrations and the loaded cartridge, which would otherwise point
    // into this destroyed object or carry over into the next test.
    ~SyntheticCode() {
        quarn::overlays::clear_registrations();
        quarn::set_loaded_rom({});
        slots = built;
    }
};

// --- Built-in callbacks, recording what they saw ----------------------------------------------

std::vector<std::string>& seen() {
    // Callbacks are plain function pointers and cannot capture a list, so they share this one. The
    // fixture's constructor empties it, and a test that makes a second round of checks clears it
    // itself.
    static std::vector<std::string> list;
    return list;
}

// The tag tells apart several hooks or callbacks made from one body: record_a0<2> with a0 = 5 adds
// "2 a0=5". Each tag is its own function with its own pointer.
template <int Tag>
void record_a0(std::uint8_t*, CpuContext* ctx) {
    seen().push_back(std::to_string(Tag) + " a0=" + std::to_string(quarn::gpr_u32(ctx, a0)));
}

// --- Mods on disk -----------------------------------------------------------------------------

struct Dep {
    std::string id;
    std::string version = "0.0.0";
    bool optional = false;
};

// A mod of one section at 0x80000000 whose functions are the given word lists, each 16-byte
// aligned in order; function i is exported as `exports[i]` when given.
TestMod code_mod(const std::vector<std::vector<std::uint32_t>>& functions,
                 const std::vector<std::string>& exports = {}) {
    TestMod mod;
    std::vector<std::uint32_t> words;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    // Padding comes before a function, not after the last one. Two copies of the 28-byte calls_out
    // therefore start at 0 and 0x20, and the binary ends at 0x3C. Tests use these offsets to find
    // the second function.
    for (const auto& f : functions) {
        while (words.size() % 4 != 0) words.push_back(m::nop);
        spans.emplace_back(static_cast<std::uint32_t>(4 * words.size()), static_cast<std::uint32_t>(4 * f.size()));
        words.insert(words.end(), f.begin(), f.end());
    }
    mod.section(0x80000000u, 0, words);
    for (std::size_t i = 0; i < spans.size(); ++i)
        mod.function(0, spans[i].first, spans[i].second, i < exports.size() ? exports[i] : std::string{});
    return mod;
}

// The shortest valid function, 8 bytes, used where only a mod's presence or its place in memory
// matters. Its nop fills the delay slot of jr.
const std::vector<std::uint32_t> leaf = {m::jr(ra), m::nop};
// Calls what relocation 0 of its first word names and returns its v0.
const std::vector<std::uint32_t> calls_out = {
    m::addiu(sp, sp, 0xFFE8), m::sw(ra, 0x14, sp), m::jal(0), m::nop, m::lw(ra, 0x14, sp), m::jr(ra),
    m::addiu(sp, sp, 0x18)};
// calls_out opens a 0x18-byte frame and saves ra first, since jal overwrites ra. The jal is thus
// the third word, at 2 * 4 = 8. A changed prologue would move it, and the relocations that use
// this constant must follow.
constexpr std::uint32_t call_site = 8; // offset of the jal in calls_out

// Chooses which of the two code files write_mod puts beside mod.json, which is written in each
// case.
enum class Members { both, syms_only, binary_only };

// Fixture for the whole load path. A test writes mods to disk, calls enable to scan and order
// them, then load, and then runs the result through get_function or call_slot. The errors come
// back from load, while used and translator_output keep its other results.
class ModLoader : public harness::RdramTest {
public:
    // The SyntheticCode member is built before this body runs, so the game's tables are already
    // registered when the context is created.
    ModLoader() {
        N64Quarn::init_decoder();
        seen().clear();
        fresh_context();
        game.display_name = "Synthetic";
        game.game_id = "synthetic.test";
        game.mod_game_id = game_id;
    }
    // This body runs before the members are destroyed, so the loaded mods are released while the
    // context, the folder and the game's tables still exist. Built-in code and block entries are
    // held outside the fixture and need clearing by hand.
    ~ModLoader() override {
        quarn::mods::release_loaded_mods();
        quarn::mods::clear_builtin_mod_code();
        quarn::mods::clear_mod_block_entries_for_tests();
    }

    fs::path mods_folder() const { return folder.path() / "mods"; }

    // An empty mods folder and a context that has seen nothing of it.
    void fresh_context() {
        // Both the mods and the saved mods.json go, so neither an old folder nor an old enabled
        // state or order reaches the next case. Tests that loop over cases call this at the start
        // of each round.
        fs::remove_all(mods_folder());
        fs::remove(folder.path() / "mods.json");
        fs::create_directories(mods_folder());
        context_ = std::make_unique<quarn::mods::ModContext>();
        context_->register_game(game_id);
        context_->set_mods_json_path(folder.path() / "mods.json");
        context_->set_mod_config_folder(folder.path() / "mod_config");
    }
    quarn::mods::ModContext& context() { return *context_; }

    // The dependencies given here go into the manifest only. Those in the symbol file come from
    // mod.builder.dependencies, so a test can make the two disagree, as the "stranger" case does.
    void write_mod(const std::string& id, const TestMod& mod, const std::vector<Dep>& dependencies = {},
                   Members members = Members::both, const std::string& version = "1.0.0",
                   const std::function<void(std::vector<std::uint8_t>&)>& damage = {}, bool game_mode = false) {
        const fs::path dir = mods_folder() / id;
        fs::create_directories(dir);
        json manifest = {{"id", id}, {"game", game_id}, {"display_name", id}, {"version", version}};
        if (game_mode) manifest["custom_game_mode"] = true;
        json deps = json::array();
        for (const Dep& d : dependencies)
            deps.push_back({{"id", d.id}, {"version", d.version}, {"optional", d.optional}});
        manifest["dependencies"] = deps;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything scans the folder. The other writes in this function rely on the same thing.
        std::ofstream(dir / "mod.json") << manifest.dump();
        std::vector<std::uint8_t> syms = mod.builder.build();
        // The damage callback gets the finished symbol bytes just before they are written. The
        // binary and the manifest stay intact.
        if (damage) damage(syms);
        if (members != Members::binary_only)
            std::ofstream(dir / "mod_syms.bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(syms.data()), static_cast<std::streamsize>(syms.size()));
        if (members != Members::syms_only)
            std::ofstream(dir / "mod_binary.bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(mod.binary.data()),
                       static_cast<std::streamsize>(mod.binary.size()));
    }

    // Scans, enables the mods and puts them in this order.
    void enable(const std::vector<std::string>& order) {
        // The scan's output is captured and dropped to keep it out of the test log.
        testing::internal::CaptureStdout();
        context().scan_mods(mods_folder());
        testing::internal::GetCapturedStdout();
        // A failed ASSERT here returns from enable only. The calling test goes on, so a later
        // failure may be just the result of a mod that could not be enabled.
        for (const std::string& id : order) ASSERT_TRUE(context().enable_mod(id, true)) << id;
        // The order is set after enabling and replaces whatever order the scan and the enabling
        // produced. It lists just the mods the test names.
        context().set_mod_order(game_id, order);
    }

    // An empty result means the load succeeded. The call also overwrites used and
    // translator_output, so those values belong to the latest attempt.
    std::vector<ModLoadErrorDetails> load(const std::string& mode = "") {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto errors = context().load_mods(game, mode, rdram, load_address, used);
        translator_output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        return errors;
    }

    // Gives one line per error and an empty string for none, which lets tests compare with "" and
    // still show the details on failure. For example: "bad: 10 (section: 1 func offset: 0x40)".
    static std::string describe(const std::vector<ModLoadErrorDetails>& errors) {
        std::string out;
        for (const auto& e : errors)
            out += e.mod_id + ": " + std::to_string(static_cast<int>(e.error)) + " (" + e.error_param + ")\n";
        return out;
    }

    // Members are destroyed in reverse order, so the context goes first, then the folder its paths
    // point into, and the game's tables last.
    SyntheticCode code;
    quarn_test::TempFolder folder;
    std::unique_ptr<quarn::mods::ModContext> context_;
    quarn::GameEntry game;
    // Receives the number of bytes taken from load_address, including alignment gaps between mods
    // but no padding after the last one.
    std::uint32_t used = 0;
    std::string translator_output;
};

// --- Errors -----------------------------------------------------------------------------------

struct ErrorCase {
    const char* label;
    std::function<void(ModLoader&)> write; // writes the mods besides "good"
    std::vector<std::string> enabled;      // enabled after "good"
    std::vector<ModLoadErrorDetails> expected;
};

// Builds a mod whose one function calls an imported function and returns its v0. The dependency is
// a mod id, or "*" for the game and the runtime.
TestMod with_import(const std::string& dependency, const std::string& name) {
    TestMod mod = code_mod({calls_out});
    mod.builder.dependencies = {mod.builder.name(dependency)};
    mod.builder.imports = {{mod.builder.name(name), 0}};
    // Ties the jal at call_site to import 0. Relocation type 4 goes with a jal and type 2 with a
    // data word, and 0xFFFFFFFE as the section marks the target as an import index.
    mod.reloc(0, call_site, 4, 0, 0xFFFFFFFEu);
    return mod;
}

// The record names function 0 of the mod, the game section's cartridge address 0x1000 and the
// address to replace. Bit 0 of flags lets the replacement take a function the port already
// patches.
TestMod replacing(std::uint32_t vram, std::uint32_t flags = 0) {
    TestMod mod = code_mod({leaf});
    mod.builder.replacements = {{0, 0x1000, vram, flags}};
    return mod;
}

TEST_F(ModLoader, EveryBadMod_GetsItsOwnEntryAndTheOtherModLoads) {
    const std::vector<ErrorCase> cases = {
        {"missing dependency",
         [](ModLoader& t) { t.write_mod("bad", code_mod({leaf}), {{"absent"}}); },
         {"bad"},
         {{"bad", ModLoadError::MissingDependency, "absent"}}},
        {"dependency version too low",
         [](ModLoader& t) {
             // "good" is written as version 1.1.0, so it is present but below the required 1.2.0.
             t.write_mod("bad", code_mod({leaf}), {{"good", "1.2.0"}});
         },
         {"bad"},
         {{"bad", ModLoadError::WrongDependencyVersion, "needs good 1.2.0, found 1.1.0"}}},
        {"cycle of two",
         [](ModLoader& t) {
             // Each member of the cycle gets its own error, and the path printed begins and ends
             // with that member.
             auto& l = t;
             l.write_mod("cy_a", code_mod({leaf}), {{"cy_b"}});
             l.write_mod("cy_b", code_mod({leaf}), {{"cy_a"}});
         },
         {"cy_a", "cy_b"},
         {{"cy_a", ModLoadError::DependencyCycle, "cycle: cy_a -> cy_b -> cy_a"},
          {"cy_b", ModLoadError::DependencyCycle, "cycle: cy_b -> cy_a -> cy_b"}}},
        {"cycle of one",
         [](ModLoader& t) { t.write_mod("self", code_mod({leaf}), {{"self"}}); },
         {"self"},
         {{"self", ModLoadError::DependencyCycle, "cycle: self -> self"}}},
        {"a mod requiring a failing one",
         [](ModLoader& t) {
             // The second mod is sound by itself. It fails because its dependency did, and its
             // error names that dependency, not the id "absent" behind it.
             auto& l = t;
             l.write_mod("base_bad", code_mod({leaf}), {{"absent"}});
             l.write_mod("user", code_mod({leaf}), {{"base_bad"}});
         },
         {"base_bad", "user"},
         {{"base_bad", ModLoadError::MissingDependency, "absent"},
          {"user", ModLoadError::DependencyFailed, "base_bad"}}},
        {"import of an unknown name",
         [](ModLoader& t) { t.write_mod("bad", with_import("*", "no_such_export")); },
         {"bad"},
         {{"bad", ModLoadError::InvalidImport, "*:no_such_export"}}},
        {"callback on an unknown event",
         [](ModLoader& t) {
             TestMod mod = code_mod({leaf});
             mod.builder.dependencies = {mod.builder.name("*")};
             mod.builder.dependency_events = {{mod.builder.name("no_such_event"), 0}};
             mod.builder.callbacks = {{0, 0}};
             t.write_mod("bad", mod);
         },
         {"bad"},
         {{"bad", ModLoadError::InvalidCallbackEvent, "*:no_such_event"}}},
        {"replacement of an unknown vram",
         [](ModLoader& t) { t.write_mod("bad", replacing(add_one + 4)); },
         {"bad"},
         {{"bad", ModLoadError::InvalidFunctionReplacement, "0x80000404"}}},
        {"replacement of a patched function",
         [](ModLoader& t) { t.write_mod("bad", replacing(patched)); },
         {"bad"},
         {{"bad", ModLoadError::ReplacedPatchedFunction, "0x80000440"}}},
        {"replacement of a patched function with flag bit 0",
         [](ModLoader& t) { t.write_mod("fine", replacing(patched, 1)); },
         {"fine"},
         {}},
        {"two replacements of one function",
         [](ModLoader& t) {
             // Both mods replace add_two. The one earlier in the load order keeps the function and
             // the later one gets the error.
             auto& l = t;
             l.write_mod("first", replacing(add_two));
             l.write_mod("second", replacing(add_two));
         },
         {"first", "second"},
         {{"second", ModLoadError::ConflictingFunctionReplacement, "0x80000420, replaced by first first"}}},
        {"hook of a natively supplied routine",
         [](ModLoader& t) {
             // The routine has MIPS size 0, so there is no cartridge code from which a version
             // with hook calls could be regenerated.
             TestMod mod = code_mod({leaf});
             mod.builder.hooks = {{0, 0x1000, supplied, 0}};
             t.write_mod("bad", mod);
         },
         {"bad"},
         {{"bad", ModLoadError::InvalidHook, "0x80000460 is supplied natively"}}},
        {"truncated mod_syms.bin",
         [](ModLoader& t) {
             t.write_mod("bad", code_mod({leaf}), {}, Members::both, "1.0.0",
                         [](std::vector<std::uint8_t>& s) { s.resize(s.size() - 4); });
         },
         {"bad"},
         {{"bad", ModLoadError::FailedToParseSymbols, "damaged or truncated"}}},
        {"mod_syms.bin without mod_binary.bin",
         [](ModLoader& t) { t.write_mod("bad", code_mod({leaf}), {}, Members::syms_only); },
         {"bad"},
         {{"bad", ModLoadError::MissingCodeFile, "mod_binary.bin is missing"}}},
        {"sections too large",
         [](ModLoader& t) {
             // The 8 bytes of code plus the zero fill make 0x1F000008 bytes. The start in the
             // message is 0x81000010 because "good" takes 8 bytes at 0x81000000 and the next mod
             // begins at a 16-byte boundary.
             TestMod mod = code_mod({leaf});
             mod.builder.sections[0].zero_fill = 0x1F000000u;
             t.write_mod("bad", mod);
         },
         {"bad"},
         {{"bad", ModLoadError::ModsDoNotFit, "0x1F000008 bytes needed from 0x81000010"}}},
        {"base-game call to a missing function",
         [](ModLoader& t) {
             // The game section at cartridge address 0x2000 has one function, at offset 0, so a
             // call to offset 0x40 finds nothing. The message gives the section's index, 1, not
             // its cartridge address.
             TestMod mod = code_mod({calls_out});
             mod.reloc(0, call_site, 4, 0x40, 0x2000u);
             t.write_mod("bad", mod);
         },
         {"bad"},
         {{"bad", ModLoadError::InvalidReferenceSymbol, "section: 1 func offset: 0x40"}}},
        {"symbol file naming a dependency the manifest lacks",
         [](ModLoader& t) { t.write_mod("bad", with_import("stranger", "f")); },
         {"bad"},
         {{"bad", ModLoadError::UnknownSymbolDependency, "stranger"}}},
    };
    // Every case runs in one test body on the same game tables, so each round begins with a fresh
    // context and ends by rebuilding the function map.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.label);
        fresh_context();
        write_mod("good", code_mod({leaf}), {}, Members::both, "1.1.0");
        c.write(*this);
        std::vector<std::string> order{"good"};
        order.insert(order.end(), c.enabled.begin(), c.enabled.end());
        enable(order);
        const auto errors = load();
        // The sizes must match before the loop below indexes c.expected with positions from
        // errors.
        ASSERT_EQ(errors.size(), c.expected.size()) << describe(errors) << translator_output;
        for (std::size_t i = 0; i < errors.size(); ++i) {
            EXPECT_EQ(errors[i].mod_id, c.expected[i].mod_id);
            EXPECT_EQ(errors[i].error, c.expected[i].error) << describe(errors);
            EXPECT_EQ(errors[i].error_param, c.expected[i].error_param);
        }
        // A failed attempt installs nothing: the good mod's function is not mapped either.
        const bool mapped = quarn::overlays::detail::function_map.find(load_address) != nullptr;
        // "good" is first in the order, so its function would be at load_address. It must be
        // mapped exactly when the case expects no errors.
        EXPECT_EQ(mapped, c.expected.empty());
        // Drops the functions a successful case mapped and puts the game's own back at their
        // addresses for the next round.
        quarn::overlays::reset_function_map();
        quarn::overlays::load_overlays(0x1000, 0x80000400u, 0x100);
        quarn::overlays::load_overlays(0x2000, 0x80100000u, 0x100);
    }
}

TEST(LoadErrorText, EveryCodeHasItsOwnText) {
    std::set<std::string> texts;
    // Walks the codes from 0 up to FailedToLoadCode. An error code added after that one would not
    // be covered unless this bound is moved.
    for (int code = 0; code <= static_cast<int>(ModLoadError::FailedToLoadCode); ++code) {
        const std::string text = quarn::mods::load_error_to_string(static_cast<ModLoadError>(code));
        EXPECT_EQ(text.find("Unknown"), std::string::npos) << code;
        // insert reports false in second when the text is already in the set, so two codes that
        // share a text fail here.
        EXPECT_TRUE(texts.insert(text).second) << text;
    }
    // Pins the number itself as well as the text, so inserting a code before this one makes the
    // test fail.
    EXPECT_EQ(static_cast<int>(ModLoadError::InvalidReferenceSymbol), 10);
    EXPECT_EQ(quarn::mods::load_error_to_string(ModLoadError::InvalidReferenceSymbol),
              "Reference symbol does not exist");
    EXPECT_EQ(quarn::mods::load_error_to_string(ModLoadError::FailedToParseSymbols), "Failed to parse mod symbol file");
    EXPECT_EQ(quarn::mods::load_error_to_string(ModLoadError::ReplacedPatchedFunction),
              "Attempted to replace a function that's been patched by the base quarn");
    EXPECT_EQ(quarn::mods::load_error_to_string(static_cast<ModLoadError>(99)), "Unknown mod loading error 99");
}

// --- Order and linking -----------------------------------------------------------------------

TEST_F(ModLoader, ModsLoadInTheConfiguredOrderAndImportEachOthersExports) {
    write_mod("c", code_mod({leaf}));
    // "a" depends on "b", yet the order below puts it first. The load keeps the configured order
    // and still binds the import to a mod placed later.
    write_mod("a", with_import("b", "b_add"), {{"b"}});
    write_mod("b", code_mod({{m::jr(ra), m::addiu(v0, a0, 100)}}, {"b_add"}));
    enable({"c", "a", "b"});
    ASSERT_EQ(describe(load()), "") << translator_output;
    ASSERT_EQ(quarn::mods::loaded_mod_count(), 3u);
    EXPECT_EQ(quarn::mods::loaded_mod_id(0), "c");
    EXPECT_EQ(quarn::mods::loaded_mod_id(1), "a");
    EXPECT_EQ(quarn::mods::loaded_mod_id(2), "b");
    // An index past the last loaded mod gives an empty id.
    EXPECT_EQ(quarn::mods::loaded_mod_id(3), "");
    // Placed in the same order, each at the next 16-byte boundary: c 8 bytes, a 28, b 8.
    EXPECT_EQ(used, 0x38u);
    // This enters "a", whose jal goes to b_add in the mod after it: 5 + 100 = 105. The next line
    // calls b_add directly at its own address.
    EXPECT_EQ(call(::get_function(load_address + 0x10), {.a0 = 5}).v0, 105u);
    EXPECT_EQ(call(::get_function(load_address + 0x30), {.a0 = 1}).v0, 101u);
}

TEST_F(ModLoader, AnImportOfThePortsVersionExportReturnsOne) {
    write_mod("versioned", with_import("*", "t2_patches_version"));
    enable({"versioned"});
    ASSERT_EQ(describe(load()), "") << translator_output;
    // The mod's jal goes through the export's address to patches_version, whose 1 comes back
    // unchanged in v0.
    EXPECT_EQ(call(::get_function(load_address)).v0, 1u);
}

TEST_F(ModLoader, DataWordsPointingIntoTheModAreRelocatedToWhereItWasPlaced) {
    write_mod("first", code_mod({leaf}));
    TestMod mod = code_mod({leaf});
    N64Quarn::test::put_words(mod.binary, 8, {0x80000000u, 0});
    // The two words added to the binary lie past the 8 bytes of code, so the section has to grow
    // to 16 for them to be loaded with it.
    mod.builder.sections[0].size = 16;
    mod.reloc(0, 8, 2, 4, 0x80000000u); // the word at +8 holds the address of +4
    write_mod("second", mod);
    enable({"first", "second"});
    ASSERT_EQ(describe(load()), "") << translator_output;
    // "second" is placed at 0x81000010, so its word at 0x81000018 must hold 0x81000014 where the
    // file had 0x80000000.
    EXPECT_EQ(quarn::load_u32(rdram, load_address + 0x10 + 8), load_address + 0x10 + 4);
    // The mod's original MIPS words are also copied into RDRAM, although calls run the translated
    // code.
    EXPECT_EQ(quarn::load_u32(rdram, load_address + 0x10), m::jr(ra));
    EXPECT_EQ(used, 0x20u);
}

// --- Fixed-address sections ----------------------------------------------------------------

constexpr std::uint32_t fixed_vram = 0x80600000u;

// Section 0, placed: a function that calls the fixed section's function (at +0) and a data word
// (at +0x20) that holds the fixed function's address. Section 1, at its own address: a0 + 40.
TestMod with_fixed_section(std::uint32_t fixed_flags) {
    TestMod mod;
    std::vector<std::uint32_t> placed = calls_out;
    placed[call_site / 4] = m::jal(fixed_vram); // as linked
    // The seven words of calls_out are padded to eight, so the word pushed next lands at 8 * 4 =
    // 0x20, the offset the second relocation uses.
    placed.resize(8, m::nop);
    placed.push_back(0x80000000u);
    mod.section(0x80000000u, 0, placed);
    // The function's size covers the 28 bytes of code only. The data word at 0x20 stays outside it
    // and is not translated as instructions.
    mod.function(0, 0, static_cast<std::uint32_t>(4 * calls_out.size()));
    // Here the last argument points at the mod's own second section, 0x80000001, just as
    // 0x80000000 stands for its first. The target is offset 0 in that section.
    mod.reloc(0, call_site, 4, 0, 0x80000001u);
    mod.reloc(0, 0x20, 2, 0, 0x80000001u);
    mod.section(fixed_vram, 0x40, {m::jr(ra), m::addiu(v0, a0, 40)});
    mod.builder.sections[1].flags = fixed_flags;
    // Makes the fixed section larger than its 8 bytes of code, so the memory check also covers the
    // fill after the code.
    mod.builder.sections[1].zero_fill = 0x100;
    mod.function(1, 0, 8);
    return mod;
}

TEST_F(ModLoader, AFixedGloballyLoadedSectionRunsAtItsOwnAddressAndOnlyTheOtherIsWritten) {
    write_mod("first", code_mod({leaf}));
    write_mod("fixed", with_fixed_section(3)); // fixed address, globally loaded
    enable({"first", "fixed"});
    // Everything but the mods' area, from the bottom of memory to well past its end.
    const harness::RdramSnapshot before(rdram,
                                        {{0x80000000u, load_address - 0x80000000u}, {load_address + 0x40, 0x100000}});
    ASSERT_EQ(describe(load()), "") << translator_output;

    // Only the placed sections took room: first's 8 bytes, then the other section's 0x24.
    EXPECT_EQ(used, 0x34u);
    EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
    EXPECT_EQ(quarn::load_u32(rdram, load_address + 0x10), calls_out[0]);
    EXPECT_EQ(quarn::load_u32(rdram, load_address + 0x10 + 0x20), fixed_vram);

    // The fixed function is found at its own address, called directly and through the placed code.
    ASSERT_NE(::get_function(fixed_vram), nullptr);
    EXPECT_EQ(call(::get_function(fixed_vram), {.a0 = 2}).v0, 42u);
    // The placed function's jal reaches the fixed one: 5 + 40 = 45.
    EXPECT_EQ(call(::get_function(load_address + 0x10), {.a0 = 5}).v0, 45u);
    // Nothing is mapped directly after the placed section, so the fixed section did not also get a
    // function there.
    EXPECT_EQ(quarn::overlays::detail::function_map.find(load_address + 0x10 + 0x24), nullptr);
}

// The symbol-file reader refuses the two other combinations of the flags, with its own lines.
TEST_F(ModLoader, AFixedOrGloballyLoadedSectionWithoutTheOtherFlagIsRefusedByTheReader) {
    // The flags are 1 for a fixed address and 2 for globally loaded. The test above loads the
    // valid combination, 3, and these are the two single flags.
    const struct {
        std::uint32_t flags;
        const char* line;
    } cases[] = {
        {1, "Fixed address sections that aren't globally loaded aren't currently supported\n"},
        {2, "A globally loaded section must have a fixed address\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        fresh_context();
        write_mod("bad", with_fixed_section(c.flags));
        enable({"bad"});
        // Unlike the snapshot in the test above, this one runs on through the first megabyte at
        // load_address, because a refused mod must not write to the mods' area either.
        const harness::RdramSnapshot before(rdram, {{0x80000000u, 0x01100000u}});
        const auto errors = load();
        ASSERT_EQ(errors.size(), 1u) << describe(errors);
        EXPECT_EQ(errors[0].error, ModLoadError::FailedToParseSymbols);
        EXPECT_EQ(errors[0].error_param, "damaged or truncated");
        // The error itself says only that the file is damaged or truncated. The reader's reason
        // appears in the captured output.
        EXPECT_NE(translator_output.find(c.line), std::string::npos) << translator_output;
        EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
        EXPECT_EQ(quarn::overlays::detail::function_map.find(fixed_vram), nullptr);
    }
}

TEST_F(ModLoader, AGameModeModLoadsOnlyInItsOwnMode) {
    write_mod("plain", code_mod({leaf}));
    // The final argument sets custom_game_mode in the manifest. The mod's id then serves as the
    // mode name passed to load.
    write_mod("mode", code_mod({leaf}), {}, Members::both, "1.0.0", {}, true);
    enable({"plain", "mode"});
    ASSERT_EQ(describe(load()), "");
    EXPECT_EQ(quarn::mods::loaded_mod_count(), 1u);
    // The second load replaces the first, so the count is 2 and not 3: "plain" loads in a custom
    // mode as well.
    ASSERT_EQ(describe(load("mode")), "");
    EXPECT_EQ(quarn::mods::loaded_mod_count(), 2u);
}

TEST_F(ModLoader, AModWithoutCodeLoadsWithoutTakingMemory) {
    // The manifest is written by hand because write_mod always builds code along with it. With
    // neither code file present the mod counts as loaded but has no code block.
    fs::create_directories(mods_folder() / "pack");
    std::ofstream(mods_folder() / "pack" / "mod.json")
        << json{{"id", "pack"}, {"game", game_id}, {"display_name", "Pack"}, {"version", "1.0.0"}}.dump();
    enable({"pack"});
    ASSERT_EQ(describe(load()), "");
    EXPECT_EQ(quarn::mods::loaded_mod_count(), 1u);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(quarn::mods::loaded_code_blocks(), 0u);
}

using ModLoaderDeathTest = ModLoader;

TEST_F(ModLoaderDeathTest, CallingAnImportOfAnAbsentOptionalDependencyEndsWithTheModError) {
    // The dependency is optional, so its absence is no load error. The import stays unresolved,
    // and the failure is put off until the mod calls it.
    write_mod("opt", with_import("ghost", "ghost_fn"), {{"ghost", "1.0.0", true}});
    enable({"opt"});
    ASSERT_EQ(describe(load()), "") << translator_output;
    GameFunction f = ::get_function(load_address);
    // EXPECT_DEATH runs the statement in a child process, so clearing the fatal handler and ending
    // the program there leave this process untouched. The message must name the mod, the function
    // and the missing dependency.
    EXPECT_DEATH(
        {
            kalvane::set_fatal_handler(nullptr);
            call(f);
        },
        "Fatal error in mod - opt: called ghost_fn, but its dependency ghost is not loaded");
}

// --- Retry ------------------------------------------------------------------------------------

TEST_F(ModLoader, ARetryAfterAFailedLoadKeepsNothingOfTheFirstAttempt) {
    write_mod("good", code_mod({{m::jr(ra), m::addiu(v0, a0, 3)}}));
    write_mod("bad", with_import("*", "nope"));
    enable({"good", "bad"});
    const auto first = load();
    ASSERT_EQ(first.size(), 1u) << describe(first);
    EXPECT_EQ(first[0].error, ModLoadError::InvalidImport);
    // Both mods were translated before linking failed; nothing of them stays.
    EXPECT_EQ(quarn::mods::loaded_code_blocks(), 0u);
    // "good" would have been at load_address and "bad" at 0x10 after it. Neither may stay mapped,
    // though only "bad" had an error.
    EXPECT_EQ(quarn::overlays::detail::function_map.find(load_address), nullptr);
    EXPECT_EQ(quarn::overlays::detail::function_map.find(load_address + 0x10), nullptr);

    ASSERT_TRUE(context().enable_mod("bad", false));
    ASSERT_EQ(describe(load()), "");
    EXPECT_EQ(quarn::mods::loaded_code_blocks(), 1u);
    EXPECT_EQ(quarn::mods::loaded_mod_count(), 1u);
    // With "bad" disabled, only "good" is placed, so the second mod's address stays free.
    EXPECT_EQ(quarn::overlays::detail::function_map.find(load_address + 0x10), nullptr);
    EXPECT_EQ(call(::get_function(load_address), {.a0 = 4}).v0, 7u);

    // A third attempt releases the second's code before it starts.
    ASSERT_EQ(describe(load()), "");
    // The count stays 1. Code left over from the second attempt would make it 2.
    EXPECT_EQ(quarn::mods::loaded_code_blocks(), 1u);
    EXPECT_EQ(call(::get_function(load_address), {.a0 = 4}).v0, 7u);
}

// --- Hooks ------------------------------------------------------------------------------------

constexpr std::uint32_t log_address = 0x80200000u;

// Appends (tag, value) to a log in RDRAM: count at log_address, pairs after it.
void log_word(std::uint8_t* rdram, std::uint32_t tag, std::uint32_t value) {
    // The count word has to be 0 before the first entry. Entry n has its tag at log_address + 4 +
    // 8n and its value 4 bytes later, so entry 1 uses +12 and +16.
    const std::uint32_t n = quarn::load_u32(rdram, log_address);
    quarn::store_u32(rdram, log_address + 4 + 8 * n, tag);
    quarn::store_u32(rdram, log_address + 8 + 8 * n, value);
    quarn::store_u32(rdram, log_address, n + 1);
}
std::vector<std::pair<std::uint32_t, std::uint32_t>> read_log(const std::uint8_t* rdram) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    // Reads as many pairs as the count word says, in the order they were logged.
    for (std::uint32_t i = 0; i < quarn::load_u32(rdram, log_address); ++i)
        out.emplace_back(quarn::load_u32(rdram, log_address + 4 + 8 * i),
                         quarn::load_u32(rdram, log_address + 8 + 8 * i));
    return out;
}

// Logs a0 and then overwrites it. If the wrapper did not restore the registers after an entry
// hook, add_one would return 100 instead of a0 + 1.
void entry_writes_a0(std::uint8_t* rdram, CpuContext* ctx) {
    log_word(rdram, 1, quarn::gpr_u32(ctx, a0));
    ctx->gpr[a0] = 99;
}
// Destroys s0 and the stack pointer on purpose. The caller must get both back, and v0 must still
// be the function's own result.
void return_clobbers_s0(std::uint8_t* rdram, CpuContext* ctx) {
    log_word(rdram, 2, quarn::gpr_u32(ctx, v0));
    ctx->gpr[s0] = 0xDEAD;
    ctx->gpr[sp] = 0;
}
// Records the result it was given and then replaces it. A return hook changes v0 through
// set_hook_return_v0, since a plain write to the register is undone with the rest of the context.
void return_sets_result(std::uint8_t*, CpuContext* ctx) {
    seen().push_back("result was " + std::to_string(quarn::gpr_u32(ctx, v0)));
    EXPECT_TRUE(quarn::mods::set_hook_return_v0(42));
}
void times_ten(std::uint8_t*, CpuContext* ctx) { ctx->gpr[v0] = quarn::sign_extend(quarn::gpr_u32(ctx, a0) * 10); }

// A mod of `count` leaf functions whose code is built in.
TestMod leaves(std::size_t count) { return code_mod(std::vector<std::vector<std::uint32_t>>(count, leaf)); }

// The position in the list is the index of the function in the mod that this code stands in for,
// so the order must match the mod's functions. Register before load, which looks the code up by
// mod id.
void register_builtin(const std::string& id, std::vector<GameFunction> functions) {
    quarn::mods::BuiltInModCode code;
    code.functions = std::move(functions);
    quarn::mods::register_builtin_mod_code(id, std::move(code));
}

// Sets every callee-saved register, sp and fp to a marker, calls, and checks they came back.
void expect_callee_saved_kept(const std::function<void(CpuContext&)>& body) {
    CpuContext ctx{};
    // Each register gets a different value, 0x1000 plus its number, so two swapped registers are
    // noticed as well as a lost one.
    for (int r : {s0, s1, s2, s3, s4, s5, s6, s7, fp, gp}) ctx.gpr[r] = 0x1000u + static_cast<std::uint32_t>(r);
    // sp must be a usable stack address, not a marker like the others, because the called code may
    // store to its stack frame.
    ctx.gpr[sp] = harness::test_stack_pointer;
    const CpuContext before = ctx;
    body(ctx);
    for (int r : {s0, s1, s2, s3, s4, s5, s6, s7, fp, gp, sp}) EXPECT_EQ(ctx.gpr[r], before.gpr[r]) << "register " << r;
}

TEST_F(ModLoader, HooksRunBeforeAndAfterTheRegeneratedGameFunctionWithTheContextRestored) {
    TestMod mod = leaves(2);
    // The last number picks the kind of hook: 0 runs before the game function and 1 after it.
    // Function 0 of the mod is the entry hook and function 1 the return hook.
    mod.builder.hooks = {{0, 0x1000, add_one, 0}, {1, 0x1000, add_one, 1}};
    write_mod("hooker", mod);
    register_builtin("hooker", {entry_writes_a0, return_clobbers_s0});
    enable({"hooker"});
    ASSERT_EQ(describe(load()), "") << translator_output;
    EXPECT_EQ(quarn::mods::loaded_code_blocks(), 2u); // the mod's code and the patch code

    // Through the function map, as an indirect call finds it.
    expect_callee_saved_kept([&](CpuContext& c) {
        c.gpr[a0] = 5;
        ::get_function(add_one)(rdram, &c);
        EXPECT_EQ(c.gpr[v0], 6u);
    });
    using Log = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // Tag 1 holds a0 on entry and tag 2 holds v0 on return. The 6 shows that the function ran with
    // a0 = 5, not with the 99 the entry hook wrote.
    EXPECT_EQ(read_log(rdram), (Log{{1, 5}, {2, 6}}));
    // Through the slot, as a direct call from game code reaches it.
    expect_callee_saved_kept([&](CpuContext& c) {
        c.gpr[a0] = 10;
        call_slot<0>(rdram, &c);
        EXPECT_EQ(c.gpr[v0], 11u);
    });
    EXPECT_EQ(read_log(rdram), (Log{{1, 5}, {2, 6}, {1, 10}, {2, 11}}));
}

TEST_F(ModLoader, TwoModsHookingOneFunctionRunInModOrderAndAReturnHookCanSetTheResult) {
    TestMod one = leaves(1);
    one.builder.hooks = {{0, 0x1000, add_one, 0}};
    TestMod two = leaves(2);
    two.builder.hooks = {{0, 0x1000, add_one, 0}, {1, 0x1000, add_one, 1}};
    write_mod("h1", one);
    write_mod("h2", two);
    register_builtin("h1", {record_a0<1>});
    register_builtin("h2", {record_a0<2>, return_sets_result});
    // "h2" comes before "h1" here although it was written and registered second, so the expected
    // list below shows that the configured order decides.
    enable({"h2", "h1"});
    ASSERT_EQ(describe(load()), "") << translator_output;
    EXPECT_EQ(call(::get_function(add_one), {.a0 = 5}).v0, 42u);
    // The return hook still sees the function's own 5 + 1 = 6, and the caller gets the 42 it sets.
    EXPECT_EQ(seen(), (std::vector<std::string>{"2 a0=5", "1 a0=5", "result was 6"}));
}

// The counterpart of record_a0 for return hooks, where v0 holds the result.
template <int Tag>
void record_v0(std::uint8_t*, CpuContext* ctx) {
    seen().push_back(std::to_string(Tag) + " v0=" + std::to_string(quarn::gpr_u32(ctx, v0)));
}

TEST_F(ModLoader, HooksOfAReplacedOrPortPatchedFunctionRunAroundTheCodeThatRuns) {
    TestMod replacer = leaves(1);
    replacer.builder.replacements = {{0, 0x1000, add_two, 0}};
    // An entry and a return hook on the replaced function, an entry and a return hook on the
    // function the port patches: each return hook sees the result of the code that ran.
    TestMod hooker = leaves(4);
    hooker.builder.hooks = {
        {0, 0x1000, add_two, 0}, {1, 0x1000, add_two, 1}, {2, 0x1000, patched, 0}, {3, 0x1000, patched, 1}};
    write_mod("replacer", replacer);
    write_mod("hooker", hooker);
    register_builtin("replacer", {times_ten});
    register_builtin("hooker", {record_a0<1>, record_v0<1>, record_a0<2>, record_v0<2>});
    enable({"replacer", "hooker"});
    ASSERT_EQ(describe(load()), "") << translator_output;
    // The replacement gives 5 * 10 = 50. The game's add_two would give 7, so both the value and
    // the return hook's record show that the replacement ran between the hooks.
    EXPECT_EQ(call(::get_function(add_two), {.a0 = 5}).v0, 50u);
    harness::Result direct = call(call_slot<1>, {.a0 = 6});
    EXPECT_EQ(direct.v0, 60u);
    // Regenerating this function from the cartridge would give 7. The expected 77 shows that the
    // hooks were put around the port's body instead.
    EXPECT_EQ(call(call_slot<2>, {.a0 = 7}).v0, 77u); // the port's patched body, kept
    EXPECT_EQ(seen(), (std::vector<std::string>{"1 a0=5", "1 v0=50", "1 a0=6", "1 v0=60", "2 a0=7", "2 v0=77"}));
}

TEST_F(ModLoader, AReplacementIsReachedByDirectAndIndirectCalls) {
    TestMod replacer = code_mod({{m::jr(ra), m::addiu(v0, a0, 50)}});
    replacer.builder.replacements = {{0, 0x1000, add_two, 0}};
    write_mod("replacer", replacer);
    enable({"replacer"});
    ASSERT_EQ(describe(load()), "") << translator_output;
    EXPECT_EQ(call(::get_function(add_two), {.a0 = 1}).v0, 51u);
    EXPECT_EQ(call(call_slot<1>, {.a0 = 2}).v0, 52u);
    // The next start rebuilds the map: the game's own function is back.
    quarn::overlays::reset_function_map();
    // Resetting the map also puts the game's function back into its slot, so the result is 2 + 2 =
    // 4 and no longer 52.
    EXPECT_EQ(call(call_slot<1>, {.a0 = 2}).v0, 4u);
}

// --- Events -----------------------------------------------------------------------------------

void record_and_clobber(std::uint8_t*, CpuContext* ctx) {
    seen().push_back("B a0=" + std::to_string(quarn::gpr_u32(ctx, a0)));
    ctx->gpr[a0] = 99;
}
void record_after(std::uint8_t*, CpuContext* ctx) {
    seen().push_back("A a0=" + std::to_string(quarn::gpr_u32(ctx, a0)));
}

// Builds a mod whose single function is a callback on one event of the named dependency. "*"
// stands for the game's base events.
TestMod listener(const std::string& dependency, const std::string& event) {
    TestMod mod = leaves(1);
    mod.builder.dependencies = {mod.builder.name(dependency)};
    mod.builder.dependency_events = {{mod.builder.name(event), 0}};
    mod.builder.callbacks = {{0, 0}};
    return mod;
}

TEST_F(ModLoader, AnEventReachesItsCallbacksInModOrderEachWithTheTriggerTimeRegisters) {
    TestMod trigger = code_mod({calls_out});
    trigger.builder.events = {trigger.builder.name("c_event")};
    // The jal in "c" is tied to event 0 of the same mod: 0xFFFFFFFD as the section marks an event,
    // as 0xFFFFFFFE marks an import. Calling the function triggers the event.
    trigger.reloc(0, call_site, 4, 0, 0xFFFFFFFDu);
    write_mod("c", trigger);
    write_mod("b", listener("c", "c_event"), {{"c"}});
    write_mod("a", listener("c", "c_event"), {{"c"}});
    write_mod("l", listener("*", "base_draw"));
    register_builtin("b", {record_and_clobber});
    register_builtin("a", {record_after});
    register_builtin("l", {record_a0<9>});
    // Both listeners come before the mod that defines the event, so callbacks must also bind to an
    // event of a mod later in the order.
    enable({"b", "a", "c", "l"});
    ASSERT_EQ(describe(load()), "") << translator_output;
    // b and a take no memory of their own beyond a leaf each: c's code is third.
    call(::get_function(load_address + 0x20), {.a0 = 7});
    EXPECT_EQ(seen(), (std::vector<std::string>{"B a0=7", "A a0=7"}));

    // c's event comes after the two base events; base events reach callbacks that name "*".
    seen().clear();
    CpuContext c{};
    c.gpr[a0] = 3;
    // Event 2 is c_event and event 1 is base_draw, which only "l" listens to. The caller's a0 is 3
    // again at the end, although "b" wrote 99 to it.
    quarn_trigger_event(rdram, &c, 2);
    quarn_trigger_event(rdram, &c, 1);
    EXPECT_EQ(seen(), (std::vector<std::string>{"B a0=3", "A a0=3", "9 a0=3"}));
    EXPECT_EQ(c.gpr[a0], 3u);
}

} // namespace

namespace {

// --- The translated code handle on its own ----------------------------------------------------

TEST_F(ModLoader, TheTranslatedHandleLinksItsCallsAndRefusesAnEmptyImport) {
    // Builds the handle directly, without a mod folder or a context, so each linking step can be
    // checked alone. The second function starts at 0x20, hence the 0x20 + call_site below.
    TestMod mod = code_mod({calls_out, calls_out});
    mod.builder.dependencies = {mod.builder.name("*")};
    mod.builder.imports = {{mod.builder.name("imp"), 0}};
    mod.reloc(0, call_site, 4, 0, 0xFFFFFFFEu);
    mod.reloc(0, 0x20 + call_site, 4, 0x0, 0x2000u); // section 1's function at offset 0
    // The pairs map the cartridge addresses used in relocations to section indices, so the call to
    // 0x2000 resolves to section 1.
    const N64Quarn::Context parsed = mod.build({{0x1000u, 0}, {0x2000u, 1}});
    quarn::mods::LiveQuarnilerCodeHandle handle(parsed, quarn::mods::runtime_mod_routines(0), {}, {}, {},
                                                quarn::mods::SectionTable::own);
    ASSERT_TRUE(handle.good());
    std::string detail;
    EXPECT_EQ(handle.populate_reference_symbols(detail), ModLoadError::Good);
    // An empty function must be refused when it is set, not when it is later called. The import
    // can still be set properly afterwards, as the next line does.
    EXPECT_THROW(handle.set_imported_function(0, quarn::mods::GenericFunction{}), std::bad_variant_access);
    handle.set_imported_function(0, quarn::mods::GenericFunction{add_two_body});
    EXPECT_EQ(call(handle.get_function_handle(0), {.a0 = 1}).v0, 3u);
    // The slot is changed after linking, and the call still reaches the new function: 1 + 1 = 2
    // instead of other_body's 0. The handle was therefore linked to the slot caller. The fixture's
    // destructor restores the slot.
    slots[4] = add_one_body; // section 1's function, reached through its slot caller
    EXPECT_EQ(call(handle.get_function_handle(1), {.a0 = 1}).v0, 2u);
    // The mod has two functions, so index 2 is out of range and gives a null pointer.
    EXPECT_EQ(handle.get_function_handle(2), nullptr);
}

} // namespace

namespace {

// --- Native libraries -------------------------------------------------------------------------

// Three functions of no MIPS code: "native_add" by name, then two unnamed ones.
TestMod native_records() {
    // The four zero words only provide addresses. Functions of size 0 at offsets 0, 4 and 8 each
    // get their own address, by which the function map can find the library's code.
    TestMod mod;
    mod.section(0x80000000u, 0, {0, 0, 0, 0});
    mod.function(0, 0, 0, "native_add");
    mod.function(0, 4, 0);
    mod.function(0, 8, 0);
    return mod;
}

void write_native_manifest(const fs::path& dir, const std::string& id, const std::string& library) {
    // Call this after write_mod, since it replaces the mod.json written there with one that names
    // a library. In the other order write_mod would remove that name.
    std::ofstream(dir / "mod.json") << json{
        {"id", id},
        {"game", game_id},
        {"display_name", id},
        {"version", "1.0.0"},
        {"native_library", library}}.dump();
}

TEST_F(ModLoader, ANativeLibraryGetsTheRuntimesRoutinesAndItsFunctionsJoinTheTables) {
    TestMod mod = native_records();
    mod.builder.replacements = {{0, 0x1000, add_two, 0}};
    write_mod("native", mod);
    write_native_manifest(mods_folder() / "native", "native", "native_mod.so");
    fs::copy_file(QUARN_TEST_NATIVE_MOD, mods_folder() / "native" / "native_mod.so");
    enable({"native"});
    ASSERT_EQ(describe(load()), "") << translator_output;
    // Function 0 replaces add_two, so the library's 1005 comes back where the game's own function
    // would give 7.
    EXPECT_EQ(call(call_slot<1>, {.a0 = 5}).v0, 1005u);
    // The unnamed function receives a game function's address and an argument for it, and the
    // expected 42 is add_one(41). The library can thus reach game code through the runtime's
    // routines.
    EXPECT_EQ(call(::get_function(load_address + 4), {.a0 = add_one, .a1 = 41}).v0, 42u);
    EXPECT_EQ(call(::get_function(load_address + 8), {.a0 = 0x1234}).v0, 0x1234u);
}

// A loose mod's library is looked for in its own folder only: one beside the folder is not it.
TEST_F(ModLoader, ANativeLibraryThatDoesNotOpenOrLacksAFunctionFailsItsMod) {
    write_mod("broken", native_records());
    write_native_manifest(mods_folder() / "broken", "broken", "native_mod.so");
    // The library is put one level above the mod's own folder, so it exists on disk but not where
    // the loader may look.
    fs::copy_file(QUARN_TEST_NATIVE_MOD, mods_folder() / "native_mod.so");
    TestMod more = native_records();
    // Adds a fourth function without a name. An unnamed function is looked up by its index, so the
    // library would need mod_func_3, which the expected error reports as absent.
    more.function(0, 12, 0);
    write_mod("short", more);
    write_native_manifest(mods_folder() / "short", "short", "native_mod.so");
    fs::copy_file(QUARN_TEST_NATIVE_MOD, mods_folder() / "short" / "native_mod.so");
    enable({"broken", "short"});
    const auto errors = load();
    // One failing library does not stop the check of the next mod. Both errors come from a single
    // attempt, in load order.
    ASSERT_EQ(errors.size(), 2u) << describe(errors);
    EXPECT_EQ(errors[0].error, ModLoadError::FailedToLoadNativeLibrary);
    EXPECT_NE(errors[0].error_param.find((mods_folder() / "broken" / "native_mod.so").string()), std::string::npos)
        << errors[0].error_param;
    EXPECT_EQ(errors[1].error, ModLoadError::FailedToLoadNativeLibrary);
    EXPECT_EQ(errors[1].error_param, "native_mod.so has no function mod_func_3");
}

// A compiled library has no jump slots to bind imports into: a native mod that imports is refused.
TEST_F(ModLoader, ANativeLibraryThatImportsFailsItsMod) {
    write_mod("good", code_mod({leaf}), {}, Members::both, "1.1.0");
    TestMod mod = native_records();
    mod.builder.dependencies = {mod.builder.name("good")};
    mod.builder.imports = {{mod.builder.name("f"), 0}};
    write_mod("importer", mod);
    // Written out here because write_native_manifest has no dependency list, and the symbol file's
    // dependency on "good" has to appear in the manifest too. Otherwise the mod would fail for
    // that reason instead.
    std::ofstream(mods_folder() / "importer" / "mod.json") << json{
        {"id", "importer"},
        {"game", game_id},
        {"display_name", "importer"},
        {"version", "1.0.0"},
        {"native_library", "native_mod.so"},
        {"dependencies", json::array({{{"id", "good"}, {"version", "1.0.0"}, {"optional", false}}})}}.dump();
    fs::copy_file(QUARN_TEST_NATIVE_MOD, mods_folder() / "importer" / "native_mod.so");
    enable({"good", "importer"});
    const auto errors = load();
    ASSERT_EQ(errors.size(), 1u) << describe(errors);
    EXPECT_EQ(errors[0].mod_id, "importer");
    EXPECT_NE(errors[0].error_param.find("a native library cannot import functions"), std::string::npos)
        << describe(errors);
}

} // namespace

namespace {

// Hands the loader code of its own for the hooked function: v0 = a0 + 5.
void provide_code(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> rom, const quarn::GameEntry&,
                  const std::string& mode) {
    // Copies the whole cartridge and changes just the word at 0x1004, the delay slot of add_one.
    // The mode chooses between 5 and 4, so the result also shows whether the mode was passed on.
    out.assign(rom.begin(), rom.end());
    harness::put_word(out, 0x1004, m::addiu(v0, a0, mode == "five" ? 5 : 4));
}

TEST_F(ModLoader, HookedFunctionsAreRegeneratedFromTheDataProvidersCodeWhenTheGameUsesOne) {
    TestMod mod = leaves(1);
    mod.builder.hooks = {{0, 0x1000, add_one, 0}};
    write_mod("hooker", mod);
    register_builtin("hooker", {record_a0<1>});
    enable({"hooker"});
    game.data_provider = provide_code;
    // A provider alone changes nothing. While use_data_provider is false, the function is
    // regenerated from the cartridge and gives 1 + 1 = 2.
    ASSERT_EQ(describe(load("five")), "") << translator_output; // not set to be used: the cartridge
    EXPECT_EQ(call(::get_function(add_one), {.a0 = 1}).v0, 2u);
    game.use_data_provider = true;
    ASSERT_EQ(describe(load("five")), "") << translator_output;
    // Now the provider's code is used: 1 + 5 = 6. A lost mode string would give 5.
    EXPECT_EQ(call(::get_function(add_one), {.a0 = 1}).v0, 6u);
    EXPECT_EQ(seen(), (std::vector<std::string>{"1 a0=1", "1 a0=1"}));
}

} // namespace

namespace {

// --- Runtime exports ----------------------------------------------------------------------------

void report_mod_index(std::uint8_t*, CpuContext* ctx, std::size_t mod_index) { ctx->gpr[v0] = mod_index; }

TEST_F(ModLoader, AnExtendedExportReceivesTheCallingModsIndex) {
    // The export has to be registered before load, because the imports are bound by name at that
    // point.
    quarn::overlays::register_ext_export("test_mod_index", report_mod_index);
    write_mod("first", with_import("*", "test_mod_index"));
    write_mod("second", with_import("*", "test_mod_index"));
    enable({"first", "second"});
    ASSERT_EQ(describe(load()), "") << translator_output;
    EXPECT_EQ(call(::get_function(load_address)).v0, 0u);
    // The first mod's 28 bytes are rounded up to 0x20, so the second begins there. Both call the
    // same export but get their own index.
    EXPECT_EQ(call(::get_function(load_address + 0x20)).v0, 1u);
    EXPECT_EQ(quarn::mods::loaded_code_blocks(), 4u); // two mods, a trampoline each
}

TEST_F(ModLoader, ATranslatedReturnHookSetsTheResultThroughTheHookExport) {
    // Makes quarnhook_set_return_value known under that name, so the import below can be resolved.
    quarn::mods::register_hook_exports();
    // Same frame as calls_out, so the jal is again at call_site. The instruction after it runs in
    // the delay slot and loads 42 into a0 before the export starts.
    TestMod mod = code_mod({{m::addiu(sp, sp, 0xFFE8), m::sw(ra, 0x14, sp), m::jal(0), m::addiu(a0, 0, 42),
                             m::lw(ra, 0x14, sp), m::jr(ra), m::addiu(sp, sp, 0x18)}});
    mod.builder.dependencies = {mod.builder.name("*")};
    mod.builder.imports = {{mod.builder.name("quarnhook_set_return_value"), 0}};
    mod.reloc(0, call_site, 4, 0, 0xFFFFFFFEu);
    mod.builder.hooks = {{0, 0x1000, add_one, 1}};
    write_mod("setter", mod);
    enable({"setter"});
    ASSERT_EQ(describe(load()), "") << translator_output;
    harness::Result result = call(::get_function(add_one), {.a0 = 5});
    // add_one itself gives 6. The 42 shows that the value set from translated code reached the
    // caller.
    EXPECT_EQ(result.v0, 42u);
}

} // namespace

namespace {

TEST_F(ModLoader, BlockedModsAreNeverLoaded) {
    write_mod("plain", code_mod({leaf}));
    write_mod("known_bad", code_mod({leaf}));
    enable({"plain", "known_bad"});
    quarn::Version any;
    quarn::Version::from_string("9.9.9", any);
    // The range runs from a default version up to 9.9.9 and so includes the mod's 1.0.0. The entry
    // is added after the mods are enabled, so the block has to take effect at load time.
    quarn::mods::add_mod_block_entry_for_tests("known_bad", quarn::Version{}, any, 3);
    // A blocked mod is left out without an error, and the other mod still loads and takes index 0.
    ASSERT_EQ(describe(load()), "");
    EXPECT_EQ(quarn::mods::loaded_mod_count(), 1u);
    EXPECT_EQ(quarn::mods::loaded_mod_id(0), "plain");
}

// Game code the translator refuses (a syscall) in the hooked function.
void provide_syscall(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> rom, const quarn::GameEntry&,
                     const std::string&) {
    out.assign(rom.begin(), rom.end());
    // Puts the syscall in the first word of add_one, so the translation of the hooked function
    // fails while the rest of the game's code stays unchanged.
    harness::put_word(out, 0x1000, m::syscall);
}

TEST_F(ModLoader, HookedGameCodeThatCannotBeTranslatedFailsTheModsThatHookIt) {
    TestMod mod = leaves(1);
    mod.builder.hooks = {{0, 0x1000, add_one, 0}};
    write_mod("hooker", mod);
    write_mod("bystander", code_mod({leaf}));
    register_builtin("hooker", {record_a0<1>});
    enable({"hooker", "bystander"});
    game.data_provider = provide_syscall;
    game.use_data_provider = true;
    // The error goes to the mod that placed the hook, not to "bystander". Nothing is installed for
    // either of them, as the block count of 0 below shows.
    const auto errors = load();
    ASSERT_EQ(errors.size(), 1u) << describe(errors);
    EXPECT_EQ(errors[0].mod_id, "hooker");
    EXPECT_EQ(errors[0].error, ModLoadError::FailedToTranslate);
    EXPECT_EQ(errors[0].error_param, "hooked game functions");
    EXPECT_EQ(quarn::mods::loaded_code_blocks(), 0u);
}

} // namespace
