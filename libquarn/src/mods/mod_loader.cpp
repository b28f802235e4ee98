// Loading the enabled mods of a game: the set and its dependency checks, the code of each mod
// (parsed, placed in RDRAM, relocated, translated), linking against the game, the runtime's
// exports and each other, replacements, events, and the hooked game functions regenerated as
// patch code. An attempt that finds any error maps nothing and installs nothing: the start
// goes back to waiting with the whole list of problems.

#include "mod_loader.h"

#include "mod_code_handles.h"
#include "mod_context_state.h"
#include "mod_exports.h"
#include "mod_hooks_events.h"
#include "quarn/game.h"
#include "quarn/heap.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/rom.h"

#include "kalvane/error_handling.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <unordered_map>

namespace quarn::mods {

namespace {

// Builds a table from game addresses to callable functions for the enabled mods of one game. A
// Loader holds one Candidate per mod and runs its stages in a fixed order, since later ones use
// earlier results: addresses from place_sections feed translate, and the code handles made there
// feed link, replacements_and_hooks and events. A failure marks its Candidate, later stages pass
// it over and the other mods go on, so one attempt gathers the problems of several mods. Handles
// and trampolines end up in a LoadedSet, which load_mods publishes through loaded_set() for
// run_wrapped, unmet_dependency_handler and the queries to read.
constexpr std::uint64_t no_slot = ~0ull;

struct UnmetImport {
    std::string mod_id;
    std::string import_name;
    std::string dependency_id;
};

// A game function that keeps its native code but runs hooks around it: a replaced function
// (the replacement is what runs) or one the port patches itself (its patch must not be lost to
// code regenerated from the cartridge).
struct HookWrapper {
    GameFunction function = nullptr;
    std::uint64_t entry_slot = no_slot;
    std::uint64_t return_slot = no_slot;
};

// Owns what the loaded mods need while the game runs. Trampolines carry an index into unmet or
// wrappers, or a mod's position in mod_ids, so entries must keep their places once a trampoline
// has been made for them.
struct LoadedSet {
    std::vector<std::unique_ptr<ModCodeHandle>> handles;
    std::vector<N64Quarn::Trampoline> trampolines;
    std::vector<UnmetImport> unmet;
    std::vector<HookWrapper> wrappers;
    std::vector<std::string> mod_ids;
};

// Never destroyed at exit: game threads may still run mod code while static objects go.
LoadedSet*& loaded_set() {
    static LoadedSet* set = nullptr;
    return set;
}

// Reached through a trampoline that passes the position in wrappers. It reads the published set,
// so it may run just while loaded_set() is not null.
void run_wrapped(std::uint8_t* rdram, CpuContext* ctx, std::uint64_t index) {
    const HookWrapper& wrapper = loaded_set()->wrappers[index];
    if (wrapper.entry_slot != no_slot) run_hook(rdram, ctx, wrapper.entry_slot);
    wrapper.function(rdram, ctx);
    if (wrapper.return_slot != no_slot) run_hook(rdram, ctx, wrapper.return_slot);
}

// The tuple compares number by number, so 1.10.0 ranks above 1.9.5. It holds references to the
// version's members and must not outlive that version.
auto version_key(const Version& version) { return std::tie(version.major, version.minor, version.patch); }

// These names stand for the base game: such imports and events are looked up in the game's own
// tables and need no entry in the mod's dependency list.
bool is_base_dependency(const std::string& id) { return id == "*" || id == "."; }

const char* symbols_error_text(N64Quarn::ModSymbolsError error) {
    switch (error) {
    case N64Quarn::ModSymbolsError::ok: return "ok";
    case N64Quarn::ModSymbolsError::bad_header: return "not a mod symbol file";
    case N64Quarn::ModSymbolsError::bad_version: return "unknown symbol file version";
    case N64Quarn::ModSymbolsError::parse_failed: return "damaged or truncated";
    case N64Quarn::ModSymbolsError::code_out_of_range: return "code lies past the end of mod_binary.bin";
    }
    return "unknown error";
}

// One mod of the set while it loads.
struct Candidate {
    const ModContext::OpenedMod* mod = nullptr;
    std::string id;
    bool failed = false;
    // Set once the symbols have been parsed and kept when a later check fails the mod, so the
    // stages that work on a mod's code test failed as well.
    bool has_code = false;
    std::set<std::string> absent_optional; // optional dependencies that are not loaded
    N64Quarn::Context context;
    // One address per entry of context.sections, in the same order and with fixed-address sections
    // included; empty until the mod has been found to fit.
    std::vector<std::uint32_t> section_addresses;
    std::uint32_t first_event = 0;
    std::filesystem::path native_library; // empty for MIPS code
    // Null until translate has made it. A handle that turned out not good can remain here, with
    // failed set.
    std::unique_ptr<ModCodeHandle> code;
};

// Hooked base-game functions: (section position, offset) -> (entry slot, return slot), either
// no_slot when the function has no hook there.
using HookedFunctions = std::map<std::tuple<std::size_t, std::uint32_t>, std::pair<std::uint64_t, std::uint64_t>>;

// A base-game function named by (section rom, vram).
struct BaseFunction {
    std::size_t section = 0; // position in the section table
    overlays::FuncEntry entry{};
};

class Loader {
public:
    Loader(const GameEntry& game, const std::string& game_mode_id, std::uint8_t* rdram, std::uint32_t load_address)
        : game_(game), game_mode_id_(game_mode_id), rdram_(rdram), load_address_(load_address) {
        for (std::size_t p = 0; p < overlays::num_sections(); ++p) {
            // emplace keeps the first section when two share a ROM address, so a lookup by ROM
            // address gives the lowest position.
            sections_by_rom_.emplace(overlays::section(p).rom, static_cast<std::uint16_t>(p));
        }
    }

    // in_set returns pointers into this vector, so the mods are added before the first stage and
    // none after that.
    std::vector<Candidate> set;
    std::vector<ModLoadErrorDetails> errors;

    // Keeps the first error of a mod and ignores later ones, so errors holds at most one entry per
    // mod and callers need not check whether the mod has failed before.
    void fail(Candidate& c, ModLoadError error, std::string detail) {
        if (c.failed) return;
        c.failed = true;
        errors.push_back({c.id, error, std::move(detail)});
    }

    Candidate* in_set(const std::string& id) {
        for (Candidate& c : set) {
            if (c.id == id) return &c;
        }
        return nullptr;
    }

    void check_dependencies();
    void drop_dependents_of_failed();
    void read_code();
    std::uint32_t place_sections(); // returns the end address
    void translate();
    void link(LoadedSet& out);
    void replacements_and_hooks(LoadedSet& out);
    HookTables events();
    // Address and function pairs in the order load_mods registers them. A function that is both
    // replaced and hooked appears twice, the replacement first and its wrapper after it.
    std::vector<std::pair<std::uint32_t, GameFunction>> mappings;

private:
    std::optional<BaseFunction> find_base_function(std::uint32_t section_rom, std::uint32_t vram) const {
        const auto found = sections_by_rom_.find(section_rom);
        if (found == sections_by_rom_.end()) return std::nullopt;
        const overlays::SectionTableEntry& section = overlays::section(found->second);
        BaseFunction out;
        out.section = found->second;
        // The lower bound is tested first because the unsigned subtraction would otherwise wrap to
        // a large offset.
        if (vram < section.ram ||
            !overlays::get_func_entry_by_section_offset(found->second, vram - section.ram, &out.entry))
            return std::nullopt;
        return out;
    }
    // The base-game function a replacement or hook names; fails the mod with `error` when none.
    std::optional<BaseFunction> named_function(Candidate& c, std::uint32_t section_rom, std::uint32_t vram,
                                               ModLoadError error) {
        auto base = find_base_function(section_rom, vram);
        if (!base) fail(c, error, fmt::format("0x{:08X}", vram));
        return base;
    }
    void regenerate_hooked(LoadedSet& out, const HookedFunctions& hooked, const std::vector<std::string>& hooking_mods);

    const GameEntry& game_;
    const std::string& game_mode_id_;
    std::uint8_t* rdram_;
    std::uint32_t load_address_;
    std::unordered_map<std::uint32_t, std::uint16_t> sections_by_rom_;
    // A slot number is the index in both this list and slot_is_return_, so the two must grow
    // together.
    std::vector<std::vector<GameFunction>> hook_slots_;
    std::vector<bool> slot_is_return_;
};

void Loader::check_dependencies() {
    for (Candidate& c : set) {
        for (const Dependency& dependency : c.mod->details.dependencies) {
            const Candidate* found = in_set(dependency.mod_id);
            if (!found) {
                if (dependency.optional) {
                    // link and events use this record to tell a reference to an absent optional
                    // mod, which is tolerated, from one that cannot be resolved.
                    c.absent_optional.insert(dependency.mod_id);
                    continue;
                }
                fail(c, ModLoadError::MissingDependency, dependency.mod_id);
                break;
            }
            const Version& have = found->mod->details.version;
            // Applies to optional dependencies too: one that is present but older than asked for
            // fails the mod.
            if (version_key(have) < version_key(dependency.version)) {
                fail(c, ModLoadError::WrongDependencyVersion,
                     fmt::format("needs {} {}, found {}", dependency.mod_id, dependency.version.to_string(),
                                 have.to_string()));
                break;
            }
        }
    }
    // A cycle of required dependencies has no order to load in: every mod on one is refused,
    // with the cycle it is on.
    for (Candidate& start : set) {
        // Breadth-first from the mod's required dependencies, keeping the way back.
        std::map<std::string, std::string> parent;
        std::vector<std::string> queue{start.id};
        std::optional<std::string> closing;
        for (std::size_t i = 0; i < queue.size() && !closing; ++i) {
            const Candidate* at = in_set(queue[i]);
            if (!at) continue;
            for (const Dependency& dependency : at->mod->details.dependencies) {
                if (dependency.optional || !in_set(dependency.mod_id)) continue;
                // The start is matched before emplace, so it gets no parent entry and the walk
                // back ends there. An id gets its parent once, which keeps the search finite and
                // the reported cycle as short as possible.
                if (dependency.mod_id == start.id) {
                    closing = queue[i];
                    break;
                }
                if (parent.emplace(dependency.mod_id, queue[i]).second) queue.push_back(dependency.mod_id);
            }
        }
        if (!closing) continue;
        std::vector<std::string> path{start.id};
        // Follows the parents back from the mod that closes the cycle, inserting each right behind
        // the start. For a needing b, b needing c and c needing a, closing is c and the path grows
        // from a to a, c and then to a, b, c, which prints as a -> b -> c -> a. A mod that
        // requires itself skips the loop and prints a -> a.
        for (std::string at = *closing; at != start.id; at = parent[at]) path.insert(path.begin() + 1, at);
        std::string text = "cycle: ";
        for (const std::string& id : path) text += id + " -> ";
        fail(start, ModLoadError::DependencyCycle, text + start.id);
    }
}

void Loader::drop_dependents_of_failed() {
    // Repeats because a dependent can stand before its dependency. If a needs b, b needs c and c
    // has failed, in the order a, b, c, the first round marks b, the second a and the third finds
    // nothing. A round that changes something fails at least one more mod, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (Candidate& c : set) {
            if (c.failed) continue;
            for (const Dependency& dependency : c.mod->details.dependencies) {
                const Candidate* found = in_set(dependency.mod_id);
                if (!dependency.optional && found && found->failed) {
                    fail(c, ModLoadError::DependencyFailed, dependency.mod_id);
                    changed = true;
                    break;
                }
            }
        }
    }
}

void Loader::read_code() {
    for (Candidate& c : set) {
        if (c.failed) continue;
        ModFileHandle& files = *c.mod->files;
        const bool has_syms = files.exists("mod_syms.bin");
        const bool has_binary = files.exists("mod_binary.bin");
        const bool native = !c.mod->native_library.empty();
        if (native) {
            c.native_library = native_library_path(*c.mod);
        } else if (!has_syms && !has_binary) {
            continue; // no code: content only
        }
        // A native library's functions come from the same records; its data is optional.
        if (native ? !has_syms : has_syms != has_binary) {
            fail(c, ModLoadError::MissingCodeFile, has_syms ? "mod_binary.bin is missing" : "mod_syms.bin is missing");
            continue;
        }
        std::string why;
        const auto syms = files.read("mod_syms.bin", &why);
        // A native mod without data gets an engaged optional with an empty vector, so the test
        // below does not take it for a failed read.
        auto binary = !syms                   ? std::nullopt
                      : native && !has_binary ? std::optional<std::vector<std::uint8_t>>(std::in_place)
                                              : files.read("mod_binary.bin", &why);
        if (!syms || !binary) {
            fail(c, ModLoadError::FailedToParseSymbols, why);
            continue;
        }
        const N64Quarn::ModSymbolsError result = N64Quarn::parse_mod_symbols(
            syms->data(), syms->size(), binary->data(), binary->size(), sections_by_rom_, c.context);
        if (result != N64Quarn::ModSymbolsError::ok) {
            fail(c, ModLoadError::FailedToParseSymbols, symbols_error_text(result));
            continue;
        }
        c.context.image_bytes = std::move(*binary);
        c.has_code = true;
        // A mod named in the symbols must also be listed in the mod's details. Then
        // check_dependencies has already looked at it, and link and events find it in the set or
        // among the absent optional ones.
        for (const std::string& name : c.context.dependency_names) {
            if (is_base_dependency(name)) continue;
            const auto& listed = c.mod->details.dependencies;
            if (std::none_of(listed.begin(), listed.end(), [&](const Dependency& d) { return d.mod_id == name; })) {
                fail(c, ModLoadError::UnknownSymbolDependency, name);
                break;
            }
        }
        if (c.failed) continue;
        const std::size_t num_functions = c.context.functions.size();
        for (const auto& r : c.context.replacements) {
            // Checked here because replacements_and_hooks passes these indices, and those of the
            // hooks below, on to get_function_handle without a test of its own.
            if (r.function_index >= num_functions) {
                fail(c, ModLoadError::InvalidFunctionReplacement, fmt::format("function index {}", r.function_index));
                break;
            }
        }
        for (const auto& h : c.context.hooks) {
            if (h.function_index >= num_functions) {
                fail(c, ModLoadError::InvalidHook, fmt::format("function index {}", h.function_index));
                break;
            }
        }
        for (const N64Quarn::CodeSection& section : c.context.sections) {
            // Added in 64 bits, since a 32-bit sum could wrap: 0xFFFFFFF0 plus 0x20 would give
            // 0x10 and pass. place_sections relies on this range when it copies the bytes.
            if (static_cast<std::uint64_t>(section.file_offset) + section.byte_size > c.context.image_bytes.size()) {
                fail(c, ModLoadError::FailedToParseSymbols, "a section lies past the end of mod_binary.bin");
                break;
            }
        }
    }
}

// Lays the mods out one behind the other from load_address_, in set order, and writes them to
// RDRAM. The result is the address just past the last mod placed, or the load address itself when
// nothing was placed.
std::uint32_t Loader::place_sections() {
    // Room for the guest heap that starts where the mods end.
    constexpr std::uint64_t heap_room = heap_min_size + 16;
    const std::uint64_t limit = rdram_base_address + rdram_committed_size;
    std::uint64_t cursor = load_address_;
    for (Candidate& c : set) {
        if (c.failed || !c.has_code) continue;
        // The whole mod is checked before any byte is written, so that a mod that does not fit
        // leaves memory as it was.
        // A fixed-address section keeps the address it was linked at and takes no room here:
        // its code is translated from the package, and nothing of it is written to game memory.
        std::uint64_t end = cursor;
        std::optional<std::uint64_t> start;
        std::vector<std::uint64_t> addresses;
        for (const N64Quarn::CodeSection& section : c.context.sections) {
            if (section.fixed_address) {
                addresses.push_back(section.vram);
                continue;
            }
            // Rounds up to a multiple of 16: 0x80100004 becomes 0x80100010, and 0x80100010 stays
            // as it is.
            end = (end + 15) & ~15ull;
            addresses.push_back(end);
            if (!start) start = end;
            end += static_cast<std::uint64_t>(section.byte_size) + section.zero_fill_size;
        }
        if (end + heap_room > limit) {
            const std::uint64_t from = start.value_or(cursor);
            fail(c, ModLoadError::ModsDoNotFit,
                 fmt::format("0x{:X} bytes needed from 0x{:08X}", end - from, static_cast<std::uint32_t>(from)));
            // cursor has not moved, so the following mods are tried from the same address and a
            // smaller one may still fit.
            continue;
        }
        for (std::size_t s = 0; s < c.context.sections.size(); ++s) {
            const N64Quarn::CodeSection& section = c.context.sections[s];
            c.section_addresses.push_back(static_cast<std::uint32_t>(addresses[s]));
            if (section.fixed_address) continue;
            copy_to_rdram(rdram_, addresses[s], c.context.image_bytes.data() + section.file_offset, section.byte_size);
            fill_rdram(rdram_, addresses[s] + section.byte_size, 0, section.zero_fill_size);
        }
        // Data words that hold addresses inside the mod itself, in the sections written here.
        for (std::size_t s = 0; s < c.context.sections.size() && !c.failed; ++s) {
            const N64Quarn::CodeSection& section = c.context.sections[s];
            if (section.fixed_address) continue;
            for (const N64Quarn::Relocation& reloc : section.relocs) {
                if (reloc.kind != N64Quarn::reloc_mips_32 || reloc.outside_mod ||
                    reloc.target_section >= c.context.sections.size())
                    continue;
                // For an address below the section this difference wraps to a huge value, and
                // adding 4 could wrap again to a small one; the first test of the condition
                // catches that case before the sum is used.
                const std::uint64_t at = static_cast<std::uint64_t>(reloc.vram) - section.vram;
                if (reloc.vram < section.vram ||
                    at + 4 > static_cast<std::uint64_t>(section.byte_size) + section.zero_fill_size) {
                    fail(c, ModLoadError::FailedToParseSymbols,
                         fmt::format("relocation at 0x{:08X} lies outside its section", reloc.vram));
                    break;
                }
                store_u32(rdram_, c.section_addresses[s] + at,
                          c.section_addresses[reloc.target_section] + reloc.target_offset);
            }
        }
        cursor = end;
    }
    return static_cast<std::uint32_t>(cursor);
}

void Loader::translate() {
    // Global event indices: the base game's first, then each mod's in mod order.
    std::uint32_t next_event = static_cast<std::uint32_t>(overlays::num_base_events());
    // The start must be known before translation, which hands it to the runtime routines, so the
    // numbers are given out in a pass of their own. With 10 base events, a mod with 3 events and
    // one with 2, the mods start at 10 and 13. A failed mod or one without code takes up no
    // numbers.
    for (Candidate& c : set) {
        c.first_event = next_event;
        if (!c.failed && c.has_code) next_event += static_cast<std::uint32_t>(c.context.events.size());
    }
    for (Candidate& c : set) {
        if (c.failed || !c.has_code) continue;
        if (const BuiltInModCode* builtin = find_builtin_mod_code(c.id)) {
            c.code = std::make_unique<BuiltInCodeHandle>(*builtin, c.context);
        } else if (!c.native_library.empty()) {
            auto native = std::make_unique<NativeCodeHandle>(c.native_library, c.context);
            if (!native->good()) {
                fail(c, ModLoadError::FailedToLoadNativeLibrary, native->error());
                continue;
            }
            c.code = std::move(native);
        } else {
            c.code =
                std::make_unique<LiveQuarnilerCodeHandle>(c.context, runtime_mod_routines(c.first_event), HookMap{},
                                                          HookMap{}, std::vector<std::uint64_t>{}, SectionTable::own);
        }
        if (!c.code->good()) {
            fail(c, ModLoadError::FailedToTranslate, "");
            continue;
        }
        c.code->set_base_event_index(c.first_event);
        for (std::size_t s = 0; s < c.section_addresses.size(); ++s) {
            c.code->set_local_section_address(s, static_cast<std::int32_t>(c.section_addresses[s]));
        }
        for (std::size_t f = 0; f < c.context.functions.size(); ++f) {
            const N64Quarn::CodeFunction& function = c.context.functions[f];
            const N64Quarn::CodeSection& section = c.context.sections[function.section_index];
            // Turns the linked address into the placed one: a function at 0x80800120 in a section
            // linked at 0x80800000 and placed at 0x80100010 is mapped at 0x80100130. For a
            // fixed-address section the two are the same.
            mappings.emplace_back(c.section_addresses[function.section_index] + (function.vram - section.vram),
                                  c.code->get_function_handle(f));
        }
    }
}

// Looks for an import among the base exports, then the extended exports, then the exports of the
// mod it names. The game's exports come first whatever dependency is named, so a mod's export of
// the same name is not reached. A provider may stand later in the set, since translate has already
// made the handles.
void Loader::link(LoadedSet& out) {
    for (std::size_t index = 0; index < set.size(); ++index) {
        Candidate& c = set[index];
        if (c.failed || !c.code) continue;
        std::string detail;
        if (const ModLoadError e = c.code->populate_reference_symbols(detail); e != ModLoadError::Good) {
            fail(c, e, detail);
            continue;
        }
        for (std::size_t i = 0; i < c.context.imports.size(); ++i) {
            const N64Quarn::ImportSymbol& import = c.context.imports[i];
            const std::string& dependency = c.context.dependency_names[import.dependency_index];
            GameFunction target = overlays::get_base_export(import.name);
            if (!target) {
                if (const overlays::ExtendedExportFunction extended = overlays::get_ext_export(import.name)) {
                    // The trampoline carries the mod's position in the set. load_mods fills
                    // mod_ids from the same vector without leaving out a mod, so loaded_mod_id can
                    // turn the number back into the id.
                    out.trampolines.push_back(N64Quarn::create_trampoline(extended, index));
                    target = out.trampolines.back().func;
                }
            }
            if (!target && !is_base_dependency(dependency)) {
                const Candidate* provider = in_set(dependency);
                if (provider && !provider->failed && provider->code) {
                    for (std::size_t f : provider->context.exports) {
                        if (provider->context.functions[f].name == import.name) {
                            target = provider->code->get_function_handle(f);
                            break;
                        }
                    }
                } else if (c.absent_optional.contains(dependency) || (provider && provider->failed)) {
                    // A failed provider is treated like an absent one here, so that the importer
                    // does not get an InvalidImport for another mod's error; if the dependency is
                    // required, drop_dependents_of_failed reports it. The number passed is the
                    // position in unmet, from which unmet_dependency_handler takes the names.
                    out.unmet.push_back({c.id, import.name, dependency});
                    out.trampolines.push_back(
                        N64Quarn::create_trampoline(&unmet_dependency_handler, out.unmet.size() - 1));
                    target = out.trampolines.back().func;
                }
            }
            if (!target) {
                fail(c, ModLoadError::InvalidImport, dependency + ":" + import.name);
                break;
            }
            c.code->set_imported_function(i, GenericFunction{target});
        }
    }
}

// Must come after replacements_and_hooks, because it moves the hook slots gathered there out of
// the loader and into the tables it returns.
HookTables Loader::events() {
    std::size_t total = overlays::num_base_events();
    for (const Candidate& c : set) {
        if (!c.failed && c.has_code) total = std::max<std::size_t>(total, c.first_event + c.context.events.size());
    }
    HookTables tables;
    tables.event_callbacks.resize(total);
    for (Candidate& c : set) {
        if (c.failed || !c.code) continue;
        for (const N64Quarn::EventCallback& callback : c.context.callbacks) {
            const N64Quarn::DependencyEvent& event = c.context.dependency_events[callback.dependency_event_index];
            const std::string& dependency = c.context.dependency_names[event.dependency_index];
            std::optional<std::size_t> global;
            if (is_base_dependency(dependency)) {
                const int base = overlays::get_base_event_index(event.name);
                if (base >= 0) global = static_cast<std::size_t>(base);
            } else if (c.absent_optional.contains(dependency)) {
                continue; // nothing can trigger it
            } else if (const Candidate* provider = in_set(dependency); provider && provider->has_code) {
                // The symbol's index counts within the provider, so first_event is added: index 1
                // of a mod that starts at 13 is event 14. A name that belongs to another kind of
                // symbol does not count.
                const auto& named = provider->context.named_symbols;
                const auto found = named.find(event.name);
                if (found != named.end() && found->second.section_index == N64Quarn::event_section)
                    global = provider->first_event + found->second.index;
            }
            if (!global || *global >= tables.event_callbacks.size()) {
                fail(c, ModLoadError::InvalidCallbackEvent, dependency + ":" + event.name);
                break;
            }
            tables.event_callbacks[*global].push_back(c.code->get_function_handle(callback.function_index));
        }
    }
    tables.hook_slots = std::move(hook_slots_);
    tables.slot_is_return_hook = std::move(slot_is_return_);
    return tables;
}

// Settles the replacements of the whole set before it gathers hooks, since whether a hooked
// function is wrapped or regenerated depends on them.
void Loader::replacements_and_hooks(LoadedSet& out) {
    const auto patched = overlays::get_patched_functions();
    std::map<std::uint32_t, std::pair<std::string, GameFunction>> replaced; // vram -> (mod, function)
    for (Candidate& c : set) {
        if (c.failed || !c.code) continue;
        for (const N64Quarn::FunctionReplacement& r : c.context.replacements) {
            const auto base =
                named_function(c, r.game_section_rom, r.game_vram, ModLoadError::InvalidFunctionReplacement);
            if (!base) break;
            // Bit 0 of the flags lets a replacement override a function the port has patched;
            // without it the mod is refused.
            if (patched.contains(base->entry.func) && (r.flags & 1) == 0) {
                fail(c, ModLoadError::ReplacedPatchedFunction, fmt::format("0x{:08X}", r.game_vram));
                break;
            }
            // The mod earlier in the order keeps the function. A second replacement of one address
            // by the same mod also ends here.
            if (const auto earlier = replaced.find(r.game_vram); earlier != replaced.end()) {
                fail(c, ModLoadError::ConflictingFunctionReplacement,
                     fmt::format("0x{:08X}, replaced by {} first", r.game_vram, earlier->second.first));
                break;
            }
            replaced.emplace(r.game_vram, std::pair{c.id, c.code->get_function_handle(r.function_index)});
        }
    }

    // One slot per (hooked function, entry or return), callbacks in mod order.
    HookedFunctions hooked;
    std::map<std::tuple<std::size_t, std::uint32_t>, std::uint32_t> hooked_vram;
    // regenerate_hooked translates its functions as one unit, so a failure there is charged to
    // these mods together.
    std::vector<std::string> hooking_mods;
    for (Candidate& c : set) {
        if (c.failed || !c.code) continue;
        for (const N64Quarn::FunctionHook& h : c.context.hooks) {
            const auto base = named_function(c, h.game_section_rom, h.game_vram, ModLoadError::InvalidHook);
            if (!base) break;
            const bool replaced_here = replaced.contains(h.game_vram);
            // With size 0 there is no MIPS code to regenerate with hooks inside. A replaced
            // function is wrapped instead, which needs none.
            if (base->entry.size == 0 && !replaced_here) {
                fail(c, ModLoadError::InvalidHook, fmt::format("0x{:08X} is supplied natively", h.game_vram));
                break;
            }
            const auto key = std::tuple{base->section, base->entry.offset};
            auto& slots = hooked.try_emplace(key, no_slot, no_slot).first->second;
            hooked_vram[key] = h.game_vram;
            const bool at_return = (h.flags & 1) != 0;
            // If the first mod hooks a function's entry and then its return, the hooks get slots 0
            // and 1; an entry hook by a second mod on that function joins slot 0 as its second
            // callback.
            std::uint64_t& slot = at_return ? slots.second : slots.first;
            if (slot == no_slot) {
                slot = hook_slots_.size();
                hook_slots_.emplace_back();
                slot_is_return_.push_back(at_return);
            }
            hook_slots_[slot].push_back(c.code->get_function_handle(h.function_index));
            if (std::find(hooking_mods.begin(), hooking_mods.end(), c.id) == hooking_mods.end())
                hooking_mods.push_back(c.id);
        }
    }

    for (const auto& [vram, by] : replaced) mappings.emplace_back(vram, by.second);

    // Hooked functions that keep their native code run it between their hooks; the others are
    // regenerated from the game's MIPS code with the hooks inside.
    HookedFunctions regenerate;
    for (const auto& [key, slots] : hooked) {
        const std::uint32_t vram = hooked_vram[key];
        const auto replacement = replaced.find(vram);
        overlays::FuncEntry entry{};
        overlays::get_func_entry_by_section_offset(std::get<0>(key), std::get<1>(key), &entry);
        if (replacement == replaced.end() && !patched.contains(entry.func)) {
            regenerate.emplace(key, slots);
            continue;
        }
        GameFunction body = nullptr;
        if (replacement != replaced.end()) {
            body = replacement->second.second;
        } else {
            // What the slot holds, not the slot's caller: the wrapper takes the slot's place.
            GameFunction* slot = overlays::find_slot(vram);
            body = slot ? *slot : entry.func;
        }
        // The position just taken is the number run_wrapped receives, so this push must come
        // before the trampoline is made.
        out.wrappers.push_back({body, slots.first, slots.second});
        out.trampolines.push_back(N64Quarn::create_trampoline(&run_wrapped, out.wrappers.size() - 1));
        mappings.emplace_back(vram, out.trampolines.back().func);
    }
    if (!regenerate.empty()) regenerate_hooked(out, regenerate, hooking_mods);
}

// Collects the hooked functions into one translation unit that refers to the base game's sections.
// The mappings and the handle are added at the very end, so an early return leaves both out and
// mappings as they were.
void Loader::regenerate_hooked(LoadedSet& out, const HookedFunctions& hooked,
                               const std::vector<std::string>& hooking_mods) {
    auto fail_all = [&](ModLoadError error, const std::string& detail) {
        for (const std::string& id : hooking_mods) {
            if (Candidate* c = in_set(id)) fail(*c, error, detail);
        }
    };
    std::vector<std::uint8_t> bytes;
    const std::span<const std::uint8_t> rom = get_rom();
    if (game_.use_data_provider && game_.data_provider) {
        game_.data_provider(bytes, rom, game_, game_mode_id_);
    } else {
        bytes.assign(rom.begin(), rom.end());
    }

    N64Quarn::Context patch;
    patch.resolve_calls_at_run_time = true;
    std::vector<std::uint64_t> section_index_map;
    std::map<std::size_t, std::uint16_t> patch_section_of; // base position -> patch section
    HookMap entry_hooks, return_hooks;
    std::vector<std::uint32_t> vrams;
    for (const auto& [key, slots] : hooked) {
        const std::size_t position = std::get<0>(key);
        const overlays::SectionTableEntry& base = overlays::section(position);
        // Hooked functions of one section share a patch section. Its number is the count before
        // the push below, and section_index_map grows in step, so entry n names the base section
        // behind patch section n.
        auto [it, added] = patch_section_of.try_emplace(position, static_cast<std::uint16_t>(patch.sections.size()));
        if (added) {
            N64Quarn::CodeSection section;
            section.file_offset = base.rom;
            section.vram = base.ram;
            section.byte_size = base.size;
            section.name = fmt::format("section_{}", position);
            section.relocatable = true;
            const auto [relocs, count] = overlays::get_section_relocs(position);
            for (std::size_t r = 0; r < count; ++r) {
                N64Quarn::Relocation reloc;
                reloc.vram = base.ram + relocs[r].offset;
                reloc.kind = static_cast<std::uint8_t>(relocs[r].type);
                reloc.target_section = relocs[r].target_section;
                reloc.target_offset = relocs[r].target_section_offset;
                reloc.outside_mod = true; // every target is a base-game section
                section.relocs.push_back(reloc);
            }
            std::sort(section.relocs.begin(), section.relocs.end(),
                      [](const auto& a, const auto& b) { return a.vram < b.vram; });
            patch.sections.push_back(std::move(section));
            section_index_map.push_back(base.index);
            // Every function of the section is known by address, so that a jump to one is a tail
            // call (looked up at run time) rather than a branch out of the function.
            for (std::size_t f = 0; f < base.num_funcs; ++f) patch.functions_by_vram[base.ram + base.funcs[f].offset];
        }
        overlays::FuncEntry entry{};
        overlays::get_func_entry_by_section_offset(position, std::get<1>(key), &entry);
        N64Quarn::CodeFunction function;
        function.vram = base.ram + entry.offset;
        function.file_offset = base.rom + entry.offset;
        function.section_index = it->second;
        function.name = fmt::format("func_{:08X}", function.vram);
        if (static_cast<std::uint64_t>(function.file_offset) + entry.size > bytes.size()) {
            fail_all(ModLoadError::InvalidHook,
                     fmt::format("0x{:08X}: its code lies outside the game's code", function.vram));
            return;
        }
        for (std::uint32_t w = 0; w < entry.size / 4; ++w) {
            const std::uint8_t* p = bytes.data() + function.file_offset + 4 * w;
            // The first byte becomes the lowest one: the bytes 12 34 56 78 in hexadecimal give
            // 0x78563412.
            function.words.push_back(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
        }
        // Taken before the function is pushed, so it is the index the function will have. The hook
        // maps, vrams and the final mappings rely on that numbering.
        const std::size_t index = patch.functions.size();
        if (slots.first != no_slot) entry_hooks[index] = slots.first;
        if (slots.second != no_slot) return_hooks[index] = slots.second;
        // Functions of the section that are not hooked keep an empty list: their address is known,
        // but they have no body in this unit.
        patch.functions_by_vram[function.vram].push_back(index);
        vrams.push_back(function.vram);
        patch.functions.push_back(std::move(function));
    }
    patch.image_bytes = std::move(bytes);

    auto handle = std::make_unique<LiveQuarnilerCodeHandle>(patch, runtime_mod_routines(0), std::move(entry_hooks),
                                                            std::move(return_hooks), std::move(section_index_map),
                                                            SectionTable::base_game);
    if (!handle->good()) {
        fail_all(ModLoadError::FailedToTranslate, "hooked game functions");
        return;
    }
    std::string detail;
    if (const ModLoadError e = handle->populate_reference_symbols(detail); e != ModLoadError::Good) {
        fail_all(e, detail);
        return;
    }
    for (std::size_t f = 0; f < vrams.size(); ++f) mappings.emplace_back(vrams[f], handle->get_function_handle(f));
    // Ownership passes to the set, so that the handle lives as long as the functions mapped from
    // it can be called.
    out.handles.push_back(std::move(handle));
}

} // namespace

std::string loaded_mod_id(std::size_t mod_index) {
    const LoadedSet* set = loaded_set();
    return set && mod_index < set->mod_ids.size() ? set->mod_ids[mod_index] : std::string{};
}

std::size_t loaded_mod_count() {
    const LoadedSet* set = loaded_set();
    return set ? set->mod_ids.size() : 0;
}

void release_loaded_mods() {
    // The tables hold functions of the loaded code, so they are cleared before that code is
    // deleted. The pointer is reset last, after which the queries answer as if nothing had been
    // loaded.
    clear_hook_tables();
    delete loaded_set();
    loaded_set() = nullptr;
}

std::size_t loaded_code_blocks() {
    const LoadedSet* set = loaded_set();
    return set ? set->handles.size() + set->trampolines.size() : 0;
}

// Called through the trampolines that link makes for unmet imports, with the position in unmet as
// value. It ends the process, so the call does not return to the mod.
void unmet_dependency_handler(std::uint8_t*, CpuContext*, std::uint64_t value) {
    const LoadedSet* set = loaded_set();
    std::string message;
    if (set && value < set->unmet.size()) {
        const UnmetImport& unmet = set->unmet[value];
        message = fmt::format("Fatal error in mod - {}: called {}, but its dependency {} is not loaded\n", unmet.mod_id,
                              unmet.import_name, unmet.dependency_id);
    } else {
        message = fmt::format("Fatal error in mod - called an import of a dependency that is not loaded ({})\n", value);
    }
    kalvane::fatal_exit(kalvane::FatalStream::standard_error, kalvane::ExitKind::quick, 1, message);
}

// Releases the previous set before checking anything, so a failed attempt leaves no mods loaded
// and ram_used at 0. An empty result means success, also when no mod was selected.
std::vector<ModLoadErrorDetails> ModContext::load_mods(const GameEntry& game, const std::string& game_mode_id,
                                                       std::uint8_t* rdram, std::uint32_t load_address,
                                                       std::uint32_t& ram_used) {
    release_loaded_mods();
    ram_used = 0;

    Loader loader(game, game_mode_id, rdram, load_address);
    for (const auto& mod : mods_) {
        const std::string& id = mod->details.mod_id;
        if (mod->game != game.mod_game_id || !effective_enabled_.contains(id)) continue;
        if (get_mod_block_reason(id, mod->details.version) != 0) continue;
        // A mod that is a game mode of its own runs only in that mode.
        if (mod->details.custom_gamemode && id != game_mode_id) continue;
        Candidate c;
        // A plain pointer to a mod owned by mods_, which must therefore stay unchanged while the
        // attempt runs.
        c.mod = mod.get();
        c.id = id;
        loader.set.push_back(std::move(c));
    }

    loader.check_dependencies();
    // Run at this point so that dependents are not read, placed or translated in vain; the later
    // calls pass on failures that came up since.
    loader.drop_dependents_of_failed();
    loader.read_code();
    const std::uint32_t end = loader.place_sections();
    loader.translate();
    loader.drop_dependents_of_failed();

    auto out = std::make_unique<LoadedSet>();
    loader.link(*out);
    loader.replacements_and_hooks(*out);
    HookTables tables = loader.events();
    loader.drop_dependents_of_failed();

    if (!loader.errors.empty()) {
        // Listed in mod order, so one attempt reads as the launcher shows the mods.
        std::vector<ModLoadErrorDetails> sorted;
        for (const Candidate& c : loader.set) {
            for (const ModLoadErrorDetails& e : loader.errors) {
                if (e.mod_id == c.id) sorted.push_back(e);
            }
        }
        return sorted; // `out` goes with everything this attempt made
    }

    for (Candidate& c : loader.set) {
        // Mods without code are listed too, which keeps the positions equal to those link gave to
        // its trampolines.
        out->mod_ids.push_back(c.id);
        if (c.code) out->handles.push_back(std::move(c.code));
    }
    // Published before the hook tables and functions are installed, because wrapped functions and
    // unmet imports read the set as soon as they can be called.
    loaded_set() = out.release();
    set_loaded_mod_id_source(&loaded_mod_id);
    install_hook_tables(std::move(tables));
    for (const auto& [address, function] : loader.mappings) overlays::add_loaded_function(address, function);
    // Counts from the load address to the end of the last placed mod, alignment gaps included.
    ram_used = end - load_address;
    return {};
}

} // namespace quarn::mods
