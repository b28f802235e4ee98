#pragma once
// The code of one loaded mod, whatever produced it: MIPS code translated at load time, or native
// functions the program supplies itself (built-in code). The loader places the mod's sections,
// then tells the handle where each one went, links its base-game calls and imports, and reads
// its functions back by index.

#include "quarn/cpu_context.h"
#include "quarn/mods.h"

#include "platform/dynamic_library.h"

#include <N64Quarn/context.h>
#include <N64Quarn/live_generator.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quarn::mods {

// A function an import is bound to. An empty value is never valid: binding one raises
// std::bad_variant_access.
using GenericFunction = std::variant<std::monostate, GameFunction>;

class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
    virtual bool good() const = 0;
    // Where the loader placed the section; the code reads it whenever it runs.
    virtual void set_local_section_address(std::size_t section_index, std::int32_t address) = 0;
    // The mod's first global event index (its event i is delivered as this + i).
    virtual void set_base_event_index(std::uint32_t index) = 0;
    // Links every call of a base-game function; the first one that does not exist gives
    // InvalidReferenceSymbol with the detail "section: N func offset: 0xX".
    virtual ModLoadError populate_reference_symbols(std::string& detail) = 0;
    virtual void set_imported_function(std::size_t import_index, const GenericFunction& function) = 0;
    // Null for an index past the mod's functions.
    virtual GameFunction get_function_handle(std::size_t function_index) const = 0;
};

// The routines generated code calls, as the loader supplies them.
struct ModRoutines {
    std::uint32_t base_event_index = 0;
    void (*trigger_event)(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t event_index) = nullptr;
    N64Quarn::TranslatedFunction (*get_function)(std::uint32_t vram) = nullptr;
    void (*cop0_status_write)(CpuContext* ctx, std::uint32_t value) = nullptr;
    std::uint64_t (*cop0_status_read)(CpuContext* ctx) = nullptr;
    void (*switch_error)(const char* func, std::uint32_t vram, std::uint32_t jtbl) = nullptr;
    void (*do_break)(std::uint32_t vram) = nullptr;
    // Indexed by base-game section index; kept up to date by the overlay loader.
    const std::int32_t* reference_section_addresses = nullptr;
};

// The runtime's own routines: every translated mod and the patch code get these.
ModRoutines runtime_mod_routines(std::uint32_t base_event_index);

// Which table the code's own relocations read: one owned by the handle (a mod), or the
// base game's (the regenerated patch code, whose sections are the game's).
enum class SectionTable { own, base_game };

using HookMap = std::unordered_map<std::uint64_t, std::uint64_t>; // function index -> hook slot

// MIPS code translated into native code by the live generator.
class LiveQuarnilerCodeHandle final : public ModCodeHandle {
public:
    LiveQuarnilerCodeHandle(const N64Quarn::Context& context, const ModRoutines& routines, HookMap entry_hooks,
                            HookMap return_hooks, std::vector<std::uint64_t> section_index_map, SectionTable table);

    bool good() const override { return good_; }
    void set_local_section_address(std::size_t section_index, std::int32_t address) override;
    void set_base_event_index(std::uint32_t) override {} // fixed when the code was generated
    ModLoadError populate_reference_symbols(std::string& detail) override;
    void set_imported_function(std::size_t import_index, const GenericFunction& function) override;
    GameFunction get_function_handle(std::size_t function_index) const override;

private:
    N64Quarn::LiveGeneratorOutput output_;
    bool good_ = false;
    // One entry per section of the context; the generated code holds its address, so it never
    // moves after construction.
    std::unique_ptr<std::int32_t[]> section_addresses_;
    std::size_t num_sections_ = 0;
};

// Native functions the program supplies for a mod in place of its MIPS code. The mod still
// carries its symbol file, which names the functions by index; the loader writes what the code
// needs to reach into the vectors the record points at (owned by the program, sized by the
// loader).
struct BuiltInModCode {
    std::vector<GameFunction> functions; // index = function index of the symbol file
    std::vector<GameFunction>* imports = nullptr;
    std::vector<std::int32_t>* section_addresses = nullptr;
    std::uint32_t* base_event_index = nullptr;
};

// Registers built-in code for the mod id, replacing any before (before a load).
void register_builtin_mod_code(const std::string& mod_id, BuiltInModCode code);
// The registered code, or null.
const BuiltInModCode* find_builtin_mod_code(const std::string& mod_id);
void clear_builtin_mod_code();

class BuiltInCodeHandle final : public ModCodeHandle {
public:
    BuiltInCodeHandle(const BuiltInModCode& code, const N64Quarn::Context& context);

    bool good() const override { return good_; }
    void set_local_section_address(std::size_t section_index, std::int32_t address) override;
    void set_base_event_index(std::uint32_t index) override;
    // Built-in code calls the game through its slots: nothing to link.
    ModLoadError populate_reference_symbols(std::string&) override { return ModLoadError::Good; }
    void set_imported_function(std::size_t import_index, const GenericFunction& function) override;
    GameFunction get_function_handle(std::size_t function_index) const override;

private:
    const BuiltInModCode& code_;
    bool good_ = false;
};

// A native library in place of MIPS code. The runtime hands it `cop0_status_read`,
// `cop0_status_write` and `get_function` by writing their addresses into the library's
// function-pointer variables of those names, when it has them; each function of the symbol file
// is the library's symbol of its export name, or "mod_func_<index>" for an unnamed one. Native
// code calls the game and the runtime itself: it can bind no imports.
class NativeCodeHandle final : public ModCodeHandle {
public:
    NativeCodeHandle(const std::filesystem::path& library, const N64Quarn::Context& context);

    bool good() const override { return good_; }
    // Why the library did not load (the loader's text, or the symbol that is missing).
    const std::string& error() const { return error_; }
    void set_local_section_address(std::size_t, std::int32_t) override {}
    void set_base_event_index(std::uint32_t) override {}
    ModLoadError populate_reference_symbols(std::string&) override { return ModLoadError::Good; }
    void set_imported_function(std::size_t, const GenericFunction& function) override;
    GameFunction get_function_handle(std::size_t function_index) const override;

private:
    platform::DynamicLibrary library_;
    std::vector<GameFunction> functions_;
    bool good_ = false;
    std::string error_;
};

} // namespace quarn::mods
