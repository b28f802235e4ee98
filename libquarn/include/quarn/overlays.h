#pragma once
// The translated code's section tables, the port's patch sections, the mapping of sections
// to game addresses ("overlays") and the lookup of the native function at a game address.

#include "quarn/cpu_context.h"
#include "quarn/function_map.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn::overlays {

struct FuncEntry {
    GameFunction func;
    std::uint32_t offset; // from the start of the section
    std::uint32_t size;   // MIPS size in bytes; 0 for a console routine supplied natively
};

// A relocation of a section's code; read only by the mod system.
struct RelocEntry {
    std::uint32_t offset;
    std::uint32_t type;
    std::uint16_t target_section;
    std::uint32_t target_section_offset;
};

struct SectionTableEntry {
    std::uint32_t rom;
    std::uint32_t ram;
    std::uint32_t size;
    FuncEntry* funcs;
    std::size_t num_funcs;
    RelocEntry* relocs;
    std::size_t num_relocs;
    std::uint32_t index;
};

struct PatchExport {
    const char* name; // null ends a table
    std::uint32_t ram;
};

struct ManualPatchSymbol {
    std::uint32_t ram;
    GameFunction func; // null ends a table
};

// A function exported to mods that also receives the index of the calling mod.
using ExtendedExportFunction = void (*)(std::uint8_t* rdram, CpuContext* ctx, std::size_t mod_index);

// One game function's slot: every direct and indirect call of that address goes through it.
struct SlotTable {
    const std::uint32_t* addresses; // ascending
    GameFunction* slots;
    const GameFunction* built; // what each slot holds at start
    std::size_t count;
};

// Registration, once, before the runtime starts.
void register_overlays(SectionTableEntry* sections, std::size_t num_sections, std::size_t total_sections,
                       const std::size_t* overlays_by_index, std::size_t num_overlays_by_index);
void register_slot_table(const SlotTable* table);
void register_patches(const std::uint8_t* patch_data, std::size_t patch_size, SectionTableEntry* sections,
                      std::size_t num_sections);
void register_patch_exports(const PatchExport* exports);
void register_base_export(const std::string& name, GameFunction function);
void register_ext_export(const std::string& name, ExtendedExportFunction function);
void register_base_events(const char* const* names);
void register_manual_patch_symbols(const ManualPatchSymbol* symbols);

// Loading and lookup.
void reset_function_map();
void load_overlays(std::uint32_t rom, std::uint32_t ram, std::uint32_t size);
void unload_overlays(std::uint32_t ram, std::uint32_t size);
// Maps `function` at `address`; when `address` is a game function's, its slot takes it too, so
// direct calls reach it as well. Slots set this way return to their built functions at the next
// reset_function_map.
void add_loaded_function(std::uint32_t address, GameFunction function);
GameFunction get_function_by_section_offset(std::uint16_t section_index, std::uint32_t offset);
GameFunction get_function_by_section_vram(std::uint32_t section_ram, std::uint32_t function_ram);
bool get_func_entry_by_section_offset(std::size_t section_index, std::uint32_t offset, FuncEntry* out);
const std::unordered_map<std::uint32_t, std::size_t>& get_sections_by_vram();
// 0xFFFFFFFF for an index at or past the section count, as for the patch sections.
std::uint32_t get_section_ram_addr(std::size_t section_index);
std::pair<const RelocEntry*, std::size_t> get_section_relocs(std::size_t section_index);
std::map<GameFunction, std::pair<std::size_t, std::size_t>> get_patched_functions();

// Runtime state read by the loader and the mod system.
const std::vector<std::uint32_t>& section_load_addresses();
struct MappedSection {
    std::uint32_t load_address;
    std::size_t position;
    bool operator==(const MappedSection&) const = default;
};
const std::vector<MappedSection>& mapped_sections();
std::size_t num_sections();
// An entry of all zeros (no functions) for a position at or past the section count.
const SectionTableEntry& section(std::size_t position);

// Patch sections and name tables.
void copy_patch_data(std::uint8_t* rdram, std::uint32_t address);
std::span<const std::uint8_t> get_patch_data();
std::uint32_t get_patch_section_ram_addr(std::size_t index);
std::uint32_t get_patch_section_rom_addr(std::size_t index);
std::optional<FuncEntry> get_patch_function(std::size_t section_index, std::size_t function_index);
bool get_patch_func_entry_by_section_offset(std::size_t section_index, std::uint32_t offset, FuncEntry* out);
std::pair<const RelocEntry*, std::size_t> get_patch_section_relocs(std::size_t index);
const std::unordered_map<std::uint32_t, std::size_t>& get_patch_section_index_map();
GameFunction get_base_export(const std::string& name);
ExtendedExportFunction get_ext_export(const std::string& name);
int get_base_event_index(const std::string& name);
std::size_t num_base_events();

// Slot access for the game's functions: the slot of `address`, or null when no game function
// starts there; find_slot looks in the registered table.
GameFunction* find_slot_in(const SlotTable& table, std::uint32_t address);
GameFunction* find_slot(std::uint32_t address);

// Forgets every registration; for tests that register their own tables.
void clear_registrations();

} // namespace quarn::overlays

namespace quarn::overlays::detail {
// Read by every indirect call of the game; changed only while code is loaded.
extern FunctionMap function_map;
[[noreturn]] void function_not_found(std::uint32_t address);
} // namespace quarn::overlays::detail

// The native function mapped at a game address; an unmapped address ends the program with
// "Failed to find function at 0x%08X".
inline GameFunction get_function(std::uint32_t address) {
    GameFunction f = quarn::overlays::detail::function_map.find(address);
    if (f == nullptr) [[unlikely]] {
        quarn::overlays::detail::function_not_found(address);
    }
    return f;
}

namespace quarn::overlays {
// get_function as one out-of-line function, for the table handed to native mod code under the
// name "get_function".
GameFunction get_function_export(std::uint32_t address);
} // namespace quarn::overlays
