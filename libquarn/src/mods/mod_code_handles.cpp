// The kinds of mod code: translated at load time (LiveQuarnilerCodeHandle) and native functions
// the program supplies (BuiltInCodeHandle).

#include "mod_code_handles.h"

#include "mod_hooks_events.h"
#include "quarn/overlays.h"
#include "quarn/traps.h"

#include "kalvane/message_queue.h"

#include <fmt/format.h>

#include <map>
#include <sstream>

namespace quarn::mods {

// Gives mod code one interface, whether it is translated from MIPS, registered by the program or
// taken from a native library. Each handle does the work that can fail in its constructor and
// keeps the outcome for good(). After that the loader places sections, links base-game calls,
// binds imports and reads functions back by index. Translated code reaches the runtime through the
// routines collected here, and its section addresses are read through pointers, so they may change
// after translation. Built-in code is looked up by mod id in a table shared by the whole process.
ModRoutines runtime_mod_routines(std::uint32_t base_event_index) {
    ModRoutines routines;
    routines.base_event_index = base_event_index;
    routines.trigger_event = &quarn_trigger_event;
    routines.get_function = &overlays::get_function_export;
    routines.cop0_status_write = &cop0_status_write;
    routines.cop0_status_read = &cop0_status_read;
    routines.switch_error = &switch_error;
    routines.do_break = &do_break;
    // This points at the overlay loader's own table, not a copy, so a section that moves is seen
    // at its new address without another call. The pointer holds only while the table's storage
    // stays where it is.
    routines.reference_section_addresses =
        reinterpret_cast<const std::int32_t*>(overlays::section_load_addresses().data());
    return routines;
}

LiveQuarnilerCodeHandle::LiveQuarnilerCodeHandle(const N64Quarn::Context& context, const ModRoutines& routines,
                                                 HookMap entry_hooks, HookMap return_hooks,
                                                 std::vector<std::uint64_t> section_index_map, SectionTable table) {
    N64Quarn::LiveGeneratorInputs inputs;
    inputs.base_event_index = routines.base_event_index;
    inputs.cop0_status_write = routines.cop0_status_write;
    inputs.cop0_status_read = routines.cop0_status_read;
    inputs.switch_error = routines.switch_error;
    inputs.do_break = routines.do_break;
    inputs.get_function = routines.get_function;
    inputs.syscall_func = nullptr; // a syscall has no meaning in mod code: it fails the translation
    inputs.pause_self = &kalvane::idle_forever;
    inputs.trigger_event = routines.trigger_event;
    inputs.reference_section_addresses = routines.reference_section_addresses;
    // The table must exist before generation because the generated code keeps its address; the
    // values may come later.
    if (table == SectionTable::own) {
        num_sections_ = context.sections.size();
        // A context without sections still gets one entry. make_unique zeroes the array, so a
        // section reads as 0 until it is placed.
        section_addresses_ = std::make_unique<std::int32_t[]>(num_sections_ == 0 ? 1 : num_sections_);
        inputs.local_section_addresses = section_addresses_.get();
    } else {
        inputs.local_section_addresses = routines.reference_section_addresses;
    }
    inputs.run_hook = &run_hook;
    inputs.entry_func_hooks = std::move(entry_hooks);
    inputs.return_func_hooks = std::move(return_hooks);
    inputs.section_index_map = std::move(section_index_map);

    N64Quarn::LiveGenerator generator(context.functions.size(), inputs);
    bool translated = true;
    // Functions go through the generator in index order, and the first failure ends the loop.
    for (std::size_t i = 0; i < context.functions.size() && translated; ++i) {
        std::ostringstream text; // the live path writes no text anyone reads
        translated = N64Quarn::translate_function_live(generator, context, i, text, {}, true);
    }
    // This runs after a failed translation too, so output_ is filled either way and good_ has to
    // combine both results.
    output_ = generator.finish();
    good_ = translated && output_.good;
}

// Indexes past the table are ignored. With SectionTable::base_game num_sections_ stays 0, so every
// call is ignored and the game's addresses are left alone.
void LiveQuarnilerCodeHandle::set_local_section_address(std::size_t section_index, std::int32_t address) {
    if (section_index < num_sections_) section_addresses_[section_index] = address;
}

ModLoadError LiveQuarnilerCodeHandle::populate_reference_symbols(std::string& detail) {
    for (std::size_t i = 0; i < output_.num_reference_symbol_jumps(); ++i) {
        const std::uint64_t key = output_.get_reference_symbol(i);
        // The key packs the section into its low 16 bits and the offset into its high 32:
        // 0x0000012000000005 is section 5, offset 0x120. The signed type only affects the message,
        // where 0xFFFF prints as -1; the lookup gets 65535.
        const auto section = static_cast<std::int16_t>(key & 0xFFFF);
        const auto offset = static_cast<std::uint32_t>(key >> 32);
        GameFunction function = overlays::get_function_by_section_offset(static_cast<std::uint16_t>(section), offset);
        // Jumps before the missing one are already linked when this returns, so after an error the
        // handle is only partly linked.
        if (function == nullptr) {
            detail = fmt::format("section: {} func offset: 0x{:X}", section, offset);
            return ModLoadError::InvalidReferenceSymbol;
        }
        output_.set_reference_symbol_jump(i, function);
    }
    return ModLoadError::Good;
}

void LiveQuarnilerCodeHandle::set_imported_function(std::size_t import_index, const GenericFunction& function) {
    output_.populate_import_symbol_jumps(import_index, std::get<GameFunction>(function));
}

GameFunction LiveQuarnilerCodeHandle::get_function_handle(std::size_t function_index) const {
    return function_index < output_.functions.size() ? output_.functions[function_index] : nullptr;
}

namespace {
// The table is built on the first call, so code can register during static initialization whatever
// the order of the source files.
std::map<std::string, BuiltInModCode>& builtin_table() {
    static std::map<std::string, BuiltInModCode> table;
    return table;
}
} // namespace

void register_builtin_mod_code(const std::string& mod_id, BuiltInModCode code) {
    builtin_table()[mod_id] = std::move(code);
}

// The pointer leads into the map itself. Adding other mods does not move the entry, but
// registering the same id again overwrites it in place.
const BuiltInModCode* find_builtin_mod_code(const std::string& mod_id) {
    const auto found = builtin_table().find(mod_id);
    return found == builtin_table().end() ? nullptr : &found->second;
}

// This ends every pointer find_builtin_mod_code gave out, and with it the record a
// BuiltInCodeHandle refers to, so such handles must be gone first.
void clear_builtin_mod_code() { builtin_table().clear(); }

BuiltInCodeHandle::BuiltInCodeHandle(const BuiltInModCode& code, const N64Quarn::Context& context) : code_(code) {
    // The counts must match exactly and no entry may be null: a symbol file with 3 functions needs
    // 3 non-null pointers.
    good_ = code.functions.size() == context.functions.size();
    for (GameFunction function : code.functions) good_ = good_ && function != nullptr;
    // assign also wipes what an earlier load left in the program's vectors, so no old import or
    // address survives.
    if (code.imports) code.imports->assign(context.imports.size(), nullptr);
    if (code.section_addresses) code.section_addresses->assign(context.sections.size(), 0);
}

void BuiltInCodeHandle::set_local_section_address(std::size_t section_index, std::int32_t address) {
    if (code_.section_addresses && section_index < code_.section_addresses->size())
        (*code_.section_addresses)[section_index] = address;
}

void BuiltInCodeHandle::set_base_event_index(std::uint32_t index) {
    if (code_.base_event_index) *code_.base_event_index = index;
}

void BuiltInCodeHandle::set_imported_function(std::size_t import_index, const GenericFunction& function) {
    // The function is unpacked before the slot is checked, so an empty one raises even if the code
    // keeps no imports.
    GameFunction target = std::get<GameFunction>(function);
    if (code_.imports && import_index < code_.imports->size()) (*code_.imports)[import_index] = target;
}

GameFunction BuiltInCodeHandle::get_function_handle(std::size_t function_index) const {
    return function_index < code_.functions.size() ? code_.functions[function_index] : nullptr;
}

// Every early return leaves good_ false and the reason in error_.
NativeCodeHandle::NativeCodeHandle(const std::filesystem::path& library, const N64Quarn::Context& context) {
    if (!context.imports.empty()) {
        error_ = "a native library cannot import functions";
        return;
    }
    if (!library_.open(library, error_)) return;
    struct Routine {
        const char* name;
        void* address;
    };
    const Routine routines[] = {
        {"cop0_status_read", reinterpret_cast<void*>(&cop0_status_read)},
        {"cop0_status_write", reinterpret_cast<void*>(&cop0_status_write)},
        {"get_function", reinterpret_cast<void*>(&overlays::get_function_export)},
    };
    for (const Routine& routine : routines) {
        // own_symbol yields the address of the library's pointer variable, so the routine is
        // stored through it. A library without the variable is accepted.
        if (void* variable = library_.own_symbol(routine.name)) *static_cast<void**>(variable) = routine.address;
    }
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        const std::string& name = context.functions[i].name;
        const std::string symbol = name.empty() ? fmt::format("mod_func_{}", i) : name;
        void* address = library_.own_symbol(symbol);
        if (address == nullptr) {
            error_ = fmt::format("{} has no function {}", library.filename().string(), symbol);
            // Dropping the functions found so far makes get_function_handle answer null for every
            // index of a failed library.
            functions_.clear();
            return;
        }
        functions_.push_back(reinterpret_cast<GameFunction>(address));
    }
    good_ = true;
}

// The constructor refuses a context with imports, so nothing is bound here; std::get still raises
// on an empty function.
void NativeCodeHandle::set_imported_function(std::size_t, const GenericFunction& function) {
    (void)std::get<GameFunction>(function);
}

GameFunction NativeCodeHandle::get_function_handle(std::size_t function_index) const {
    return function_index < functions_.size() ? functions_[function_index] : nullptr;
}

} // namespace quarn::mods
