/*
 * Tracks which code sections are loaded at which RAM addresses and maps those addresses to native
 * functions. The program first registers its section, patch, export and slot tables, then calls
 * reset_function_map, which sorts the sections and enters the patch functions. After that,
 * load_overlays and unload_overlays add and remove whole sections, keeping the function map, the
 * load addresses and the list of mapped sections in step. The getters read the same shared State,
 * which has no lock. clear_registrations brings everything back to the empty start.
 */
#include "quarn/overlays.h"

#include "quarn/function_map.h"
#include "quarn/rdram.h"

#include "kalvane/error_handling.h"

#include <algorithm>
#include <cstdio>

namespace quarn::overlays {

namespace detail {
FunctionMap function_map;

void function_not_found(std::uint32_t address) {
    char buffer[64];
    // The text is at most 38 characters long, so it fits the buffer and n can serve as the length
    // of the view below without a cut.
    int n = std::snprintf(buffer, sizeof buffer, "Failed to find function at 0x%08X\n", address);
    // A quick exit: the look-up fails on a game thread while the runtime's threads run, and a
    // normal exit's static destructors would wait for threads that never end.
    kalvane::fatal_exit(kalvane::FatalStream::standard_error, kalvane::ExitKind::quick, 1,
                        std::string_view(buffer, static_cast<std::size_t>(n)));
}
} // namespace detail

GameFunction get_function_export(std::uint32_t address) { return ::get_function(address); }

namespace {

// Everything registered or loaded, apart from the function map. The table pointers are borrowed,
// so the arrays behind them must live until they are replaced or clear_registrations runs;
// patch_data is an owned copy.
struct State {
    // Sorted in place by reset_function_map. A "position" is a place in this sorted array and
    // differs from an entry's own index field.
    SectionTableEntry* sections = nullptr;
    std::size_t num_sections = 0;
    std::size_t total_sections = 0;
    const std::size_t* overlays_by_index = nullptr;
    std::size_t num_overlays_by_index = 0;

    // Looked up by an entry's index field, not its position, and sized by total_sections. A
    // section that is not loaded shows its ram value from the table.
    std::vector<std::uint32_t> section_load_addresses;
    // From a section's ram in the table, not its load address, to its position. When sections
    // share a ram value, the last one in rom order is kept.
    std::unordered_map<std::uint32_t, std::size_t> sections_by_vram;
    // One item for each loaded copy of a section, in load order; unload_overlays works from this
    // list.
    std::vector<MappedSection> mapped_sections;

    SectionTableEntry* patch_sections = nullptr;
    std::size_t num_patch_sections = 0;
    std::vector<std::uint8_t> patch_data;
    std::unordered_map<std::uint32_t, std::size_t> patch_section_index_map;

    // The value may be null, when register_patch_exports found no function at the export's
    // address.
    std::unordered_map<std::string, GameFunction> base_exports;
    std::unordered_map<std::string, ExtendedExportFunction> ext_exports;
    std::unordered_map<std::string, std::size_t> base_events;
    std::map<std::uint32_t, GameFunction> manual_patch_symbols;

    const SlotTable* slot_table = nullptr;
    std::vector<std::size_t> replaced_slots; // slots set by add_loaded_function
};

State& state() {
    static State s;
    return s;
}

FunctionMap& g_function_map = detail::function_map;

// snprintf returns the length the full text would need, so the result is capped to what the buffer
// holds: a text of 600 characters comes back as its first 511. A formatting error gives an empty
// string.
std::string format(const char* fmt, auto... args) {
    char buffer[512];
    int n = std::snprintf(buffer, sizeof buffer, fmt, args...);
    return std::string(buffer, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// Puts the slots that add_loaded_function replaced back to their built functions.
void restore_replaced_slots(State& s) {
    if (const SlotTable* table = s.slot_table) {
        // An index may be listed more than once; writing the built function again changes nothing.
        for (std::size_t i : s.replaced_slots) table->slots[i] = table->built[i];
    }
    s.replaced_slots.clear();
}

// Matches only the exact start of a function, so an offset into the middle of one fails. On
// failure `out` is left as it was.
bool find_entry(const SectionTableEntry* sections, std::size_t count, std::size_t index, std::uint32_t offset,
                FuncEntry* out) {
    if (index >= count || offset >= sections[index].size) return false;
    const SectionTableEntry& s = sections[index];
    for (std::size_t i = 0; i < s.num_funcs; ++i) {
        if (s.funcs[i].offset == offset) {
            *out = s.funcs[i];
            return true;
        }
    }
    return false;
}

} // namespace

// Only stores the pointers. Call reset_function_map afterwards and before load_overlays, whose
// searches need the sections sorted by rom.
void register_overlays(SectionTableEntry* sections, std::size_t num_sections, std::size_t total_sections,
                       const std::size_t* overlays_by_index, std::size_t num_overlays_by_index) {
    State& s = state();
    s.sections = sections;
    s.num_sections = num_sections;
    s.total_sections = total_sections;
    s.overlays_by_index = overlays_by_index;
    s.num_overlays_by_index = num_overlays_by_index;
}

void register_slot_table(const SlotTable* table) { state().slot_table = table; }

// The patch bytes are copied, but the sections are only pointed to. Must come before
// register_patch_exports, which searches these sections.
void register_patches(const std::uint8_t* patch_data, std::size_t patch_size, SectionTableEntry* sections,
                      std::size_t num_sections) {
    State& s = state();
    s.patch_data.assign(patch_data, patch_data + patch_size);
    s.patch_sections = sections;
    s.num_patch_sections = num_sections;
    s.patch_section_index_map.clear();
    for (std::size_t i = 0; i < num_sections; ++i) {
        s.patch_section_index_map.emplace(sections[i].rom, i); // the first keeps a repeated rom word
    }
}

// The list ends at an entry with a null name, and a null list counts as empty. Each address is
// turned into a function by finding the patch function whose section ram plus offset equals it.
void register_patch_exports(const PatchExport* exports) {
    State& s = state();
    for (const PatchExport* e = exports; e && e->name; ++e) {
        GameFunction found = nullptr;
        for (std::size_t i = 0; i < s.num_patch_sections && !found; ++i) {
            const SectionTableEntry& sec = s.patch_sections[i];
            for (std::size_t f = 0; f < sec.num_funcs; ++f) {
                if (sec.ram + sec.funcs[f].offset == e->ram) {
                    found = sec.funcs[f].func;
                    break;
                }
            }
        }
        // emplace keeps the first entry for a name, so a later export of the same name is ignored,
        // even when the stored function is null.
        s.base_exports.emplace(e->name, found);
    }
}

void register_base_export(const std::string& name, GameFunction function) {
    state().base_exports.emplace(name, function);
}

void register_ext_export(const std::string& name, ExtendedExportFunction function) {
    state().ext_exports.emplace(name, function);
}

// An event's index is its place in the null-terminated list: for {"a", "b"}, "b" gets 1. A name
// that is already registered keeps its earlier index.
void register_base_events(const char* const* names) {
    State& s = state();
    for (std::size_t i = 0; names && names[i]; ++i) {
        s.base_events.emplace(names[i], i);
    }
}

// The list ends at a null func, not at a zero address. An address registered twice is reported and
// treated as fatal, because the look-up by address could return only one of the two functions.
void register_manual_patch_symbols(const ManualPatchSymbol* symbols) {
    State& s = state();
    for (const ManualPatchSymbol* sym = symbols; sym && sym->func; ++sym) {
        if (!s.manual_patch_symbols.emplace(sym->ram, sym->func).second) {
            std::printf("Duplicate manual patch symbol address: %08X\n", sym->ram);
            std::fflush(stdout);
            kalvane::report_error("Duplicate manual patch symbol address (syms.ld)!");
            kalvane::error_exit("libquarn\\src\\overlays", 324, "quarn::overlays::register_manual_patch_symbols", 1);
        }
    }
}

// Returns to the state with no section loaded. Only patch functions are in the map afterwards;
// functions of ordinary sections enter it through load_overlays.
void reset_function_map() {
    State& s = state();
    g_function_map.clear();
    restore_replaced_slots(s);
    s.mapped_sections.clear();
    // Sized by total_sections, so an index that has no entry in the table keeps the address 0.
    s.section_load_addresses.assign(s.total_sections, 0);
    // load_overlays searches by rom, and the positions stored in sections_by_vram just below are
    // valid only for this order, so the sort has to come first.
    std::sort(s.sections, s.sections + s.num_sections,
              [](const SectionTableEntry& a, const SectionTableEntry& b) { return a.rom < b.rom; });
    s.sections_by_vram.clear();
    for (std::size_t p = 0; p < s.num_sections; ++p) {
        const SectionTableEntry& e = s.sections[p];
        if (e.index < s.section_load_addresses.size()) s.section_load_addresses[e.index] = e.ram;
        s.sections_by_vram[e.ram] = p;
    }
    for (std::size_t i = 0; i < s.num_patch_sections; ++i) {
        const SectionTableEntry& sec = s.patch_sections[i];
        for (std::size_t f = 0; f < sec.num_funcs; ++f) {
            g_function_map.insert(sec.ram + sec.funcs[f].offset, sec.funcs[f].func);
        }
    }
}

// Loads the sections that lie wholly inside the rom range. With rom 0x1000, size 0x300 and ram
// 0x80400000, a section at rom 0x1100 of size 0x200 ends exactly at 0x1300 and is taken; one byte
// more and it would be left out.
void load_overlays(std::uint32_t rom, std::uint32_t ram, std::uint32_t size) {
    State& s = state();
    SectionTableEntry* begin = s.sections;
    SectionTableEntry* end = s.sections + s.num_sections;
    // Widened to 64 bits so that a range reaching the top of the address space does not wrap to a
    // small end.
    const std::uint64_t range_end = static_cast<std::uint64_t>(rom) + size;
    SectionTableEntry* first =
        std::partition_point(begin, end, [&](const SectionTableEntry& e) { return e.rom < rom; });
    // The binary search needs section ends to rise along with their starts, which holds when
    // sections do not overlap in rom.
    SectionTableEntry* last = std::partition_point(begin, end, [&](const SectionTableEntry& e) {
        return static_cast<std::uint64_t>(e.rom) + e.size <= range_end;
    });
    // `last` can lie before `first`: a range inside a single section puts `first` after that
    // section and `last` on it. The test is therefore < and not !=, and nothing is loaded.
    for (SectionTableEntry* it = first; it < last; ++it) {
        // Keeps the section's distance from the start of the range: 0x1100 + 0x80400000 - 0x1000
        // gives 0x80400100.
        const std::uint32_t load_address = it->rom + ram - rom;
        for (std::size_t f = 0; f < it->num_funcs; ++f) {
            g_function_map.insert(load_address + it->funcs[f].offset, it->funcs[f].func);
        }
        s.mapped_sections.push_back({load_address, static_cast<std::size_t>(it - begin)});
        if (it->index < s.section_load_addresses.size()) s.section_load_addresses[it->index] = load_address;
    }
}

// Both ranges are half-open, so a section that merely touches the unloaded range stays. An
// overlapping one must lie wholly inside. For a section at 0x80400100 up to 0x80400300, unloading
// 0x200 bytes from 0x80400000 covers only half of it and ends the program.
void unload_overlays(std::uint32_t ram, std::uint32_t size) {
    State& s = state();
    const std::uint64_t lo = ram;
    const std::uint64_t hi = lo + size;
    for (std::size_t i = 0; i < s.mapped_sections.size();) {
        const MappedSection m = s.mapped_sections[i];
        const SectionTableEntry& sec = s.sections[m.position];
        const std::uint64_t g = m.load_address;
        const std::uint64_t g_end = g + sec.size;
        if (hi <= g || g_end <= lo) {
            ++i;
            continue;
        }
        if (g < lo || g_end > hi) {
            kalvane::fatal_exit(kalvane::FatalStream::standard_error, kalvane::ExitKind::normal, 1,
                                format("Cannot partially unload section\n  rom: 0x%08X size: 0x%08X loaded_addr: "
                                       "0x%08X\n  unloaded_ram: 0x%08X unloaded_size : 0x%08X\n",
                                       sec.rom, sec.size, m.load_address, ram, size));
        }
        for (std::size_t f = 0; f < sec.num_funcs; ++f) {
            g_function_map.erase(m.load_address + sec.funcs[f].offset);
        }
        // Back to the address from the table, the same value reset_function_map gives it.
        if (sec.index < s.section_load_addresses.size()) s.section_load_addresses[sec.index] = sec.ram;
        // The erase moves the next item into place i, so i is not advanced here; doing so would
        // skip that item.
        s.mapped_sections.erase(s.mapped_sections.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Sets the function in both places it can be reached from, the address map and the slot table. An
// address without a slot changes only the map.
void add_loaded_function(std::uint32_t address, GameFunction function) {
    g_function_map.insert(address, function);
    State& s = state();
    if (GameFunction* slot = find_slot(address)) {
        *slot = function;
        // Remembered so that restore_replaced_slots can put the built function back on a reset or
        // clear.
        s.replaced_slots.push_back(static_cast<std::size_t>(slot - s.slot_table->slots));
    }
}

// The addresses must be in ascending order, with slots[i] belonging to addresses[i]. For addresses
// 0x80001000 and 0x80001040, asking for 0x80001020 lands on the second, which differs, so the
// result is null.
GameFunction* find_slot_in(const SlotTable& table, std::uint32_t address) {
    const std::uint32_t* end = table.addresses + table.count;
    const std::uint32_t* it = std::lower_bound(table.addresses, end, address);
    return it == end || *it != address ? nullptr : &table.slots[it - table.addresses];
}

GameFunction* find_slot(std::uint32_t address) {
    const SlotTable* table = state().slot_table;
    return table ? find_slot_in(*table, address) : nullptr;
}

// section_index is a position in the sorted table. The index 0xFFFE instead selects the manual
// patch symbols, and there the offset is the full address, not one relative to a section.
GameFunction get_function_by_section_offset(std::uint16_t section_index, std::uint32_t offset) {
    State& s = state();
    if (section_index < s.num_sections && offset < s.sections[section_index].size) {
        FuncEntry e{};
        return find_entry(s.sections, s.num_sections, section_index, offset, &e) ? e.func : nullptr;
    }
    if (section_index == 0xFFFE && offset >= 0x8F000000u && offset <= 0x8FFFFFFFu) {
        auto it = s.manual_patch_symbols.find(offset);
        return it == s.manual_patch_symbols.end() ? nullptr : it->second;
    }
    return nullptr;
}

// Both addresses are those of the section table, wherever the section is loaded now. A function
// address below the section wraps to a huge offset, for example 4 bytes below gives 0xFFFFFFFC,
// which the size check then turns away.
GameFunction get_function_by_section_vram(std::uint32_t section_ram, std::uint32_t function_ram) {
    const auto& map = state().sections_by_vram;
    auto it = map.find(section_ram);
    if (it == map.end()) return nullptr;
    return get_function_by_section_offset(static_cast<std::uint16_t>(it->second), function_ram - section_ram);
}

bool get_func_entry_by_section_offset(std::size_t section_index, std::uint32_t offset, FuncEntry* out) {
    State& s = state();
    return find_entry(s.sections, s.num_sections, section_index, offset, out);
}

const std::unordered_map<std::uint32_t, std::size_t>& get_sections_by_vram() { return state().sections_by_vram; }

// Gives the address from the table, not the current load address; section_load_addresses() holds
// that one. 0xFFFFFFFF marks a position out of range.
std::uint32_t get_section_ram_addr(std::size_t section_index) {
    State& s = state();
    return section_index < s.num_sections ? s.sections[section_index].ram : 0xFFFFFFFFu;
}

std::pair<const RelocEntry*, std::size_t> get_section_relocs(std::size_t section_index) {
    State& s = state();
    if (section_index >= s.num_sections) return {nullptr, 0};
    return {s.sections[section_index].relocs, s.sections[section_index].num_relocs};
}

// A function counts as patched when the same function pointer stands in both a patch section and
// an ordinary section. The result maps it to its patch section and its place in that section, not
// to its place in the ordinary one.
std::map<GameFunction, std::pair<std::size_t, std::size_t>> get_patched_functions() {
    State& s = state();
    std::map<GameFunction, std::pair<std::size_t, std::size_t>> out;
    std::map<GameFunction, std::pair<std::size_t, std::size_t>> in_patches;
    for (std::size_t p = 0; p < s.num_patch_sections; ++p) {
        for (std::size_t f = 0; f < s.patch_sections[p].num_funcs; ++f) {
            in_patches.emplace(s.patch_sections[p].funcs[f].func, std::make_pair(p, f));
        }
    }
    for (std::size_t i = 0; i < s.num_sections; ++i) {
        for (std::size_t f = 0; f < s.sections[i].num_funcs; ++f) {
            auto it = in_patches.find(s.sections[i].funcs[f].func);
            if (it != in_patches.end()) out.insert(*it);
        }
    }
    return out;
}

const std::vector<std::uint32_t>& section_load_addresses() { return state().section_load_addresses; }
const std::vector<MappedSection>& mapped_sections() { return state().mapped_sections; }
std::size_t num_sections() { return state().num_sections; }
const SectionTableEntry& section(std::size_t position) {
    // Lets an out-of-range position return a valid reference to an entry whose fields are all zero
    // or null.
    static const SectionTableEntry none{};
    State& s = state();
    return position < s.num_sections ? s.sections[position] : none;
}

void copy_patch_data(std::uint8_t* rdram, std::uint32_t address) {
    const auto& data = state().patch_data;
    copy_to_rdram(rdram, address, data.data(), data.size());
}

// A view into State's own vector: it must not be used after register_patches or
// clear_registrations.
std::span<const std::uint8_t> get_patch_data() { return state().patch_data; }

std::uint32_t get_patch_section_ram_addr(std::size_t index) {
    State& s = state();
    return index < s.num_patch_sections ? s.patch_sections[index].ram : 0xFFFFFFFFu;
}

std::uint32_t get_patch_section_rom_addr(std::size_t index) {
    State& s = state();
    return index < s.num_patch_sections ? s.patch_sections[index].rom : 0xFFFFFFFFu;
}

// Takes the function's place in the section, whereas the next look-up takes its byte offset.
std::optional<FuncEntry> get_patch_function(std::size_t section_index, std::size_t function_index) {
    State& s = state();
    if (section_index >= s.num_patch_sections) return std::nullopt;
    const SectionTableEntry& sec = s.patch_sections[section_index];
    if (function_index >= sec.num_funcs) return std::nullopt;
    return sec.funcs[function_index];
}

bool get_patch_func_entry_by_section_offset(std::size_t section_index, std::uint32_t offset, FuncEntry* out) {
    State& s = state();
    return find_entry(s.patch_sections, s.num_patch_sections, section_index, offset, out);
}

std::pair<const RelocEntry*, std::size_t> get_patch_section_relocs(std::size_t index) {
    State& s = state();
    if (index >= s.num_patch_sections) return {nullptr, 0};
    return {s.patch_sections[index].relocs, s.patch_sections[index].num_relocs};
}

const std::unordered_map<std::uint32_t, std::size_t>& get_patch_section_index_map() {
    return state().patch_section_index_map;
}

// Null stands both for an unknown name and for an export registered without a function.
GameFunction get_base_export(const std::string& name) {
    const auto& m = state().base_exports;
    auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
}

ExtendedExportFunction get_ext_export(const std::string& name) {
    const auto& m = state().ext_exports;
    auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
}

int get_base_event_index(const std::string& name) {
    const auto& m = state().base_events;
    auto it = m.find(name);
    return it == m.end() ? -1 : static_cast<int>(it->second);
}

std::size_t num_base_events() { return state().base_events.size(); }

void clear_registrations() {
    State& s = state();
    // Has to run before State is replaced, because the slot table pointer and the list of replaced
    // slots are lost with it, and the slots themselves lie outside State.
    restore_replaced_slots(s);
    s = State{};
    g_function_map.clear();
}

} // namespace quarn::overlays
