// The engine's error reporter. Modules register for a number and report numbered codes under it;
// a code below the caller's threshold stops the game, any other code is kept as a warning in a
// table of three entries, one per key, until it is cleared or reported over. The entries in use
// are always the first ones: a free entry ends every search and clearing moves later entries down.

#include "engine.h"

#include "quarn/overlays.h"
#include "quarniled/globals.h"

using namespace quarniled::engine;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t error_table = 0x800F5BB0u;
constexpr std::uint32_t entry_count = 3;
constexpr std::uint32_t fatal_hook = 0x800C89A4u;

// Texts of the game's data handed to the print routines and to the fatal hook.
constexpr std::uint32_t text_other_module = 0x800CC2A4u;
constexpr std::uint32_t text_table_full = 0x800CC320u;
constexpr std::uint32_t text_table_full_detail = 0x800CC334u;
constexpr std::uint32_t text_fatal = 0x800CC3D0u;
constexpr std::uint32_t text_fatal_with_message = 0x800CC3E0u;

// Entry fields: u16 code (0 = free), u8 module, u32 key.
constexpr std::uint32_t entry(std::uint32_t i) { return error_table + 8 * i; }
std::uint16_t code_of(const std::uint8_t* rdram, std::uint32_t e) { return quarn::load_u16(rdram, e); }
std::uint32_t key_of(const std::uint8_t* rdram, std::uint32_t e) { return quarn::load_u32(rdram, e + 4); }
void free_entry(std::uint8_t* rdram, std::uint32_t e) {
    quarn::store_u16(rdram, e, 0);
    quarn::store_u32(rdram, e + 4, 0);
}

// The entry in use that holds `key`, or 0.
std::uint32_t find_key(const std::uint8_t* rdram, std::uint32_t key) {
    for (std::uint32_t i = 0; i < entry_count; ++i) {
        const std::uint32_t e = entry(i);
        if (code_of(rdram, e) == 0) return 0;
        if (key_of(rdram, e) == key) return e;
    }
    return 0;
}

// Calls the game's fatal hook, when its data sets one, then halts the game for good.
void stop_game(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t message, std::uint32_t detail,
               std::uint32_t argument) {
    const std::uint32_t hook = quarn::load_u32(rdram, fatal_hook);
    if (hook != 0) {
        set_arg(ctx, 0, message);
        set_arg(ctx, 1, detail);
        set_arg(ctx, 2, argument);
        get_function(hook)(rdram, ctx);
    }
    set_arg(ctx, 0, 0xFFFFFFFFu);
    func_80002B40(rdram, ctx);
}

} // namespace

// Hands out the next module number (v0). The first registration of a run (counter 0) empties the
// table's codes and keys; the module bytes are left.
void func_80082960_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint8_t number = quarn::load_u8(rdram, reporter_modules);
    if (number == 0) {
        for (std::uint32_t i = 0; i < entry_count; ++i) free_entry(rdram, entry(i));
    }
    quarn::store_u8(rdram, reporter_modules, static_cast<std::uint8_t>(number + 1));
    set_result(ctx, number);
}

// Code of the outstanding error of key a1 (v0, 0 when none). a0 = the asking module; a code
// recorded by another module is still returned.
void func_800829BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint8_t module = static_cast<std::uint8_t>(arg(ctx, 0));
    const std::uint32_t e = find_key(rdram, arg(ctx, 1));
    if (e == 0) return set_result(ctx, 0);
    const std::uint16_t code = code_of(rdram, e);
    if (quarn::load_u8(rdram, e + 2) != module) {
        StackFrame frame(rdram, ctx, 0x218);
        set_arg(ctx, 0, frame.at(0x18)); // the routine's 512-byte text buffer
        set_arg(ctx, 1, text_other_module);
        func_80082E00(rdram, ctx);
    }
    set_result(ctx, code);
}

// Address of the entry of key a0, or of the first free entry; 0 when three other keys hold the
// table.
void func_80082AA4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t key = arg(ctx, 0);
    for (std::uint32_t i = 0; i < entry_count; ++i) {
        const std::uint32_t e = entry(i);
        if (code_of(rdram, e) == 0 || key_of(rdram, e) == key) return set_result(ctx, e);
    }
    set_result(ctx, 0);
}

// Clears the error of key a0 and moves the later entries down; nothing for a key without one.
void func_80082B24_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t found = find_key(rdram, arg(ctx, 0));
    if (found == 0) return;
    free_entry(rdram, found);
    for (std::uint32_t j = (found - error_table) / 8 + 1; j < entry_count; ++j) {
        const std::uint32_t e = entry(j);
        if (code_of(rdram, e) == 0) break;
        quarn::store_u32(rdram, e - 8, quarn::load_u32(rdram, e));
        quarn::store_u32(rdram, e - 4, quarn::load_u32(rdram, e + 4));
        free_entry(rdram, e);
    }
}

// Reports code a3 of module a1 under key a2 with threshold a0; the eighth argument is a message
// address or 0. A report under a key already in the table replaces that entry. A full table with
// other keys, or a code below the threshold, stops the game.
void func_80082C8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint16_t threshold = static_cast<std::uint16_t>(arg(ctx, 0));
    const std::uint8_t module = static_cast<std::uint8_t>(arg(ctx, 1));
    const std::uint32_t key = arg(ctx, 2);
    const std::uint16_t code = static_cast<std::uint16_t>(arg(ctx, 3));
    const std::uint32_t message = quarniled::geometry::stack_arg(rdram, ctx, 7);

    set_arg(ctx, 0, key);
    func_80082AA4(rdram, ctx);
    const std::uint32_t e = result(ctx);
    if (e == 0) return stop_game(rdram, ctx, text_table_full, text_table_full_detail, message != 0 ? message : key);

    quarn::store_u16(rdram, e, code);
    quarn::store_u8(rdram, e + 2, module);
    quarn::store_u32(rdram, e + 4, key);
    if (code < threshold) {
        stop_game(rdram, ctx, message != 0 ? text_fatal_with_message : text_fatal, text_other_module,
                  message != 0 ? message : key);
    }
}

// The debug print routines: the game's release build prints nothing.
void func_80082E00_body(std::uint8_t*, CpuContext*) {}
void func_80082E08_body(std::uint8_t*, CpuContext*) {}
