/*
 * Implements the functions a mod calls by name to read its options, switch save files, ask for the
 * version or reach a hooked function's result. Arguments come from the registers in the
 * CpuContext, and results go back into v0, f0, game memory or the current hook frame. Calls made
 * for a particular mod first turn the mod index into an id through the installed source, so that
 * source must be set before they run. Addresses from a mod are checked before use, and a bad one
 * ends the program with an error naming the export.
 */
#include "mod_exports.h"

#include "mod_hooks_events.h"
#include "quarn/heap.h"
#include "quarn/mods.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/save_memory.h"
#include "quarn/version.h"

#include "kalvane/error_handling.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <variant>

namespace quarn::mods {

namespace {

// Null until a source is installed; calling_mod treats null like an unknown index, which is fatal.
std::atomic<LoadedModIdSource> g_mod_id_source{nullptr};

// The longest string a mod may pass.
constexpr std::uint64_t max_guest_string = 1u << 20;

// Never returns, and callers lean on that: read_guest_string ends in this call without a return
// value, and the checks continue as if the bad case were gone.
[[noreturn]] void mod_error(const char* function, const std::string& text) {
    kalvane::report_error("Fatal error in mod - " + std::string(function) + ": " + text);
    kalvane::error_exit("libquarn\\src\\mod_exports", __LINE__, function, 1);
}

// A NUL-terminated string at a game address, read with the byte-order rule; it must start and
// end inside the committed RDRAM.
std::string read_guest_string(const std::uint8_t* rdram, std::uint32_t address, const char* function) {
    // Widened to 64 bits before subtracting, so an address below the base wraps to a huge offset
    // instead of a plausible 32-bit one.
    const std::uint64_t offset = static_cast<std::uint64_t>(address) - rdram_base_address;
    char where[64];
    std::snprintf(where, sizeof where, "the string at 0x%08X", address);
    if (address < rdram_base_address || offset >= rdram_committed_size) {
        mod_error(function, std::string(where) + " lies outside the game's memory");
    }
    // The check above leaves at least one byte of room, and the scan stops where committed memory
    // does even when no NUL was met.
    const std::uint64_t room = rdram_committed_size - offset;
    // The limit counts the terminator: with ample room, 1,048,575 characters plus NUL pass, while
    // 1,048,576 characters are refused.
    const std::uint64_t limit = room < max_guest_string ? room : max_guest_string;
    std::string text;
    for (std::uint64_t i = 0; i < limit; ++i) {
        const char c = static_cast<char>(load_u8(rdram, address + i));
        if (c == '\0') return text;
        text.push_back(c);
    }
    mod_error(function, std::string(where) + " has no end");
}

// A word the export writes for a mod: aligned and inside the committed RDRAM.
void check_guest_word(std::uint32_t address, const char* function) {
    const std::uint64_t offset = static_cast<std::uint64_t>(address) - rdram_base_address;
    // The test against the base can't be dropped: an address four below it gives offset 2^64 - 4,
    // and adding 4 wraps to 0, which would pass the size test. The last word accepted starts at
    // committed size - 4.
    if (address < rdram_base_address || offset + 4 > rdram_committed_size || (address & 3) != 0) {
        char text[80];
        std::snprintf(text, sizeof text, "cannot write a word at 0x%08X", address);
        mod_error(function, text);
    }
}

// A copy of `text` in the heap, NUL-terminated; 0 when the heap has no room.
std::uint32_t heap_string(std::uint8_t* rdram, const std::string& text) {
    // Keeps size + 1 within 32 bits; a size of 0xFFFFFFFF would become a request for 0 bytes.
    if (text.size() >= 0xFFFFFFFFu) return 0;
    const std::uint32_t address = alloc(rdram, static_cast<std::uint32_t>(text.size() + 1));
    if (address != 0) write_string(rdram, address, text);
    return address;
}

// Turns the index into an id or ends the program, so callers never see an empty id.
std::string calling_mod(std::size_t mod_index, const char* function) {
    // Loaded once, so the pointer tested for null is the same one that is called.
    const LoadedModIdSource source = g_mod_id_source.load();
    std::string id = source ? source(mod_index) : std::string();
    if (id.empty()) mod_error(function, "called by mod index " + std::to_string(mod_index) + ", which is not loaded");
    return id;
}

// The calling mod's option named by the string at a0, under the config lock only.
config::ConfigValue option_value(std::uint8_t* rdram, CpuContext* ctx, std::size_t mod_index, const char* function) {
    const std::string mod_id = calling_mod(mod_index, function);
    const std::string option_id = read_guest_string(rdram, gpr_u32(ctx, reg::a0), function);
    return mod_context().get_mod_config_value(mod_id, option_id);
}

// The innermost frame, which must be a return hook's.
const CpuContext& return_hook_frame(const char* function) {
    const HookFrame frame = current_hook_frame();
    // The kind is tested before the saved registers are touched, so both an entry hook and a call
    // outside hooks stop here.
    if (frame.kind != FrameKind::return_hook) {
        mod_error(function, frame.kind == FrameKind::entry_hook
                                ? "called from an entry hook; a result can only be read or set at return"
                                : "called outside a return hook");
    }
    return *frame.saved;
}

} // namespace

void set_loaded_mod_id_source(LoadedModIdSource source) { g_mod_id_source.store(source); }

void quarnhook_get_return_value(std::uint8_t*, CpuContext* ctx) {
    // Two register sets are involved: ctx belongs to the running callback, the frame holds those
    // of the hooked function.
    ctx->gpr[reg::v0] = return_hook_frame("quarnhook_get_return_value").gpr[reg::v0];
}

void quarnhook_set_return_value(std::uint8_t*, CpuContext* ctx) {
    // Called for its check alone; the returned registers are not needed.
    return_hook_frame("quarnhook_set_return_value");
    set_hook_return_v0(sign_extend(gpr_u32(ctx, reg::a0)));
}

void quarnhook_get_return_value_float(std::uint8_t*, CpuContext* ctx) {
    // The frame comes back const while fpr_word hands out a writable word, so the read goes
    // through a copy.
    CpuContext saved = return_hook_frame("quarnhook_get_return_value_float");
    *fpr_word(ctx, 0) = *fpr_word(&saved, 0);
}

void quarnhook_set_return_value_float(std::uint8_t*, CpuContext* ctx) {
    return_hook_frame("quarnhook_set_return_value_float");
    // f12 carries the first floating-point argument in the game's calling convention.
    set_hook_return_f0(*fpr_word(ctx, 12));
}

void quarn_get_config_u32(std::uint8_t* rdram, CpuContext* ctx, std::size_t mod_index) {
    const config::ConfigValue value = option_value(rdram, ctx, mod_index, "quarn_get_config_u32");
    // A value held as another type reads as 0 and is not converted: a double of 2.5 gives 0 here,
    // not 2.
    const auto* v = std::get_if<std::uint32_t>(&value);
    set_gpr_u32(ctx, reg::v0, v ? *v : 0);
}

void quarn_get_config_double(std::uint8_t* rdram, CpuContext* ctx, std::size_t mod_index) {
    const config::ConfigValue value = option_value(rdram, ctx, mod_index, "quarn_get_config_double");
    const auto* v = std::get_if<double>(&value);
    ctx->fpr[0].d = v ? *v : 0.0;
}

void quarn_get_config_string(std::uint8_t* rdram, CpuContext* ctx, std::size_t mod_index) {
    const config::ConfigValue value = option_value(rdram, ctx, mod_index, "quarn_get_config_string");
    const auto* v = std::get_if<std::string>(&value);
    // v0 is 0 both for a value that is not a string and for a full heap; an empty string still
    // gets an address, pointing at its NUL. A successful call makes a new copy, so the mod should
    // not expect the same address twice.
    set_gpr_u32(ctx, reg::v0, v ? heap_string(rdram, *v) : 0);
}

void quarn_get_config_bool(std::uint8_t* rdram, CpuContext* ctx, std::size_t mod_index) {
    const config::ConfigValue value = option_value(rdram, ctx, mod_index, "quarn_get_config_bool");
    const auto* v = std::get_if<bool>(&value);
    set_gpr_u32(ctx, reg::v0, v && *v ? 1 : 0);
}

void quarn_change_save_file(std::uint8_t* rdram, CpuContext* ctx, std::size_t mod_index) {
    // The id comes from the index, not from an argument, so a mod can't name another mod's saves.
    const std::string mod_id = calling_mod(mod_index, "quarn_change_save_file");
    const std::string name = read_guest_string(rdram, gpr_u32(ctx, reg::a0), "quarn_change_save_file");
    // Refuses anything but one plain name component with the mod-error message.
    change_save_file(mod_id, name);
}

void quarn_get_version(std::uint8_t* rdram, CpuContext* ctx) {
    const Version version = get_project_version();
    const std::int32_t parts[] = {version.major, version.minor, version.patch};
    for (int i = 0; i < 3; ++i) {
        // Relies on a0, a1 and a2 having consecutive register numbers, in step with the order of
        // parts.
        const std::uint32_t address = gpr_u32(ctx, reg::a0 + i);
        // Must come before the check, which would treat 0 as a bad address and end the program.
        if (address == 0) continue;
        check_guest_word(address, "quarn_get_version");
        store_u32(rdram, address, static_cast<std::uint32_t>(parts[i]));
    }
}

void quarn_get_save_file_path(std::uint8_t* rdram, CpuContext* ctx) {
    const std::u8string path = get_save_file_path().u8string();
    set_gpr_u32(ctx, reg::v0, heap_string(rdram, std::string(path.begin(), path.end())));
}

void register_hook_exports() {
    // Driven by the table in the header, so a hook export added there is registered without a
    // change here.
    for (const NamedExport& e : hook_exports) overlays::register_base_export(e.name, e.function);
}

} // namespace quarn::mods

namespace quarn {

void register_config_exports() {
    using namespace quarn::mods;
    // Extended exports receive the mod index as a third argument; those registered as base exports
    // below take only memory and registers.
    overlays::register_ext_export("quarn_get_config_u32", quarn_get_config_u32);
    overlays::register_ext_export("quarn_get_config_double", quarn_get_config_double);
    overlays::register_ext_export("quarn_get_config_string", quarn_get_config_string);
    overlays::register_ext_export("quarn_get_config_bool", quarn_get_config_bool);
    overlays::register_ext_export("quarn_change_save_file", quarn_change_save_file);
    overlays::register_base_export("quarn_get_version", quarn_get_version);
    overlays::register_base_export("quarn_get_save_file_path", quarn_get_save_file_path);
}

} // namespace quarn
