#pragma once
// The translator context of one mod: its sections, functions and relocations as its symbol
// file describes them, with its dependencies, imports, exports, events, callbacks, replacements
// and hooks. parse_mod_symbols fills it from a mod's mod_syms.bin and mod_binary.bin.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace N64Quarn {

// Reserved section numbers of relocation targets.
inline constexpr std::uint16_t import_section = 0xFFFD;
inline constexpr std::uint16_t event_section = 0xFFFC;

// MIPS ELF relocation types.
inline constexpr std::uint8_t reloc_mips_32 = 2;
inline constexpr std::uint8_t reloc_mips_26 = 4;
inline constexpr std::uint8_t reloc_mips_hi16 = 5;
inline constexpr std::uint8_t reloc_mips_lo16 = 6;

struct Relocation {
    std::uint32_t vram = 0;          // address of the relocated instruction or word
    std::uint32_t target_offset = 0; // offset inside the target section; 0 for imports and events
    std::uint32_t symbol_index = 0;  // import or event index for those two targets, else 0
    std::uint16_t target_section = 0;
    std::uint8_t kind = 0;
    bool outside_mod = false; // base-game section, import or event
};

struct CodeSection {
    std::uint32_t file_offset = 0;
    std::uint32_t vram = 0;
    std::uint32_t byte_size = 0;
    std::uint32_t zero_fill_size = 0;
    std::vector<Relocation> relocs;
    std::string name;
    bool relocatable = false;
    bool fixed_address = false;
    bool globally_loaded = false;
};

struct CodeFunction {
    std::uint32_t vram = 0;
    std::uint32_t file_offset = 0;
    // Instruction words as little-endian reads of the big-endian bytes: byte-reverse before
    // decoding.
    std::vector<std::uint32_t> words;
    std::string name;
    std::uint16_t section_index = 0;
};

struct ImportSymbol {
    std::string name;
    std::uint16_t section_index = import_section;
    std::uint32_t offset = 0;
    bool is_function = true;
    std::uint64_t dependency_index = 0;
};

struct EventSymbol {
    std::string name;
    std::uint16_t section_index = event_section;
    std::uint32_t offset = 0;
    bool is_function = true;
};

struct DependencyEvent {
    std::uint64_t dependency_index = 0;
    std::string name;
};

struct EventCallback {
    std::uint64_t function_index = 0;
    std::uint64_t dependency_event_index = 0;
};

struct FunctionReplacement {
    std::uint32_t function_index = 0;
    std::uint32_t game_section_rom = 0;
    std::uint32_t game_vram = 0;
    std::uint32_t flags = 0; // bit 0: may replace a function the program patches itself
};

struct FunctionHook {
    std::uint32_t function_index = 0;
    std::uint32_t game_section_rom = 0;
    std::uint32_t game_vram = 0;
    std::uint32_t flags = 0; // bit 0: attach at the hooked function's return, else at its entry
};

struct NamedSymbol {
    std::uint16_t section_index = 0;
    std::size_t index = 0;
    bool operator==(const NamedSymbol&) const = default;
};

class Context {
public:
    Context() = default;
    ~Context() = default;
    Context(Context&&) noexcept = default;
    Context& operator=(Context&&) noexcept = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // False, changing nothing, when the id is already present.
    bool add_dependency(const std::string& id);
    // The dependency index must be below the number of dependencies held.
    void add_import(const std::string& name, std::size_t dependency_index);
    // False when the dependency index is out of range; a repeated name gives the earlier index.
    bool add_dependency_event(const std::string& name, std::size_t dependency_index, std::size_t& event_index);
    bool add_callback(std::size_t dependency_event_index, std::size_t function_index);
    void add_event(const std::string& name);

    std::unordered_map<std::string, NamedSymbol> named_symbols;
    std::vector<CodeSection> sections;
    std::vector<CodeFunction> functions;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> functions_by_vram;
    std::vector<std::uint8_t> image_bytes; // filled by the mod system after a successful read
    // Set only for the regenerated patch code: direct calls without an outside symbol are
    // looked up at run time.
    bool resolve_calls_at_run_time = false;
    std::vector<std::string> dependency_names;
    std::unordered_map<std::string, std::size_t> dependency_by_name;
    std::vector<ImportSymbol> imports;
    std::vector<DependencyEvent> dependency_events;
    std::vector<std::unordered_map<std::string, std::size_t>> dependency_event_by_name;
    std::vector<std::unordered_map<std::string, std::size_t>> import_by_name;
    std::vector<FunctionReplacement> replacements;
    std::vector<std::size_t> exports;
    std::vector<EventCallback> callbacks;
    std::vector<EventSymbol> events;
    std::vector<FunctionHook> hooks;
};

enum class ModSymbolsError {
    ok = 0,
    bad_header = 1,
    bad_version = 2,
    parse_failed = 3,
    code_out_of_range = 4,
};

// Reads both members into `context_out`. Every result but ok leaves the context empty; the
// reader's messages go to standard output.
ModSymbolsError parse_mod_symbols(const void* syms, std::size_t syms_size, const void* binary, std::size_t binary_size,
                                  const std::unordered_map<std::uint32_t, std::uint16_t>& base_sections_by_rom,
                                  Context& context_out);

// Everything after the magic and version; false on the first error.
bool read_symbol_tables(const std::uint8_t* data, std::size_t size,
                        const std::unordered_map<std::uint32_t, std::uint16_t>& base_sections_by_rom,
                        Context& context);

} // namespace N64Quarn
