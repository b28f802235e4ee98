#pragma once
// Runtime functions that mods import by name: configuration, version, save file and path, and
// the hook return values. Each follows the game's calling convention (a0.. in, v0 or f0 out).

#include "quarn/cpu_context.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn::mods {

// The id of the loaded mod with an index, as extended exports receive it; empty for none. The
// loader names the mods it loaded; until it does, every index is unknown.
using LoadedModIdSource = std::string (*)(std::size_t mod_index);
void set_loaded_mod_id_source(LoadedModIdSource source);

// Hook return values, for return-hook callbacks only: the callbacks' registers are restored after
// each, so the hooked function's result is read from and replaced through these.
void quarnhook_get_return_value(std::uint8_t* rdram, CpuContext* ctx);       // v0 := its v0
void quarnhook_set_return_value(std::uint8_t* rdram, CpuContext* ctx);       // it returns a0 in v0
void quarnhook_get_return_value_float(std::uint8_t* rdram, CpuContext* ctx); // f0 := its f0 (single)
void quarnhook_set_return_value_float(std::uint8_t* rdram, CpuContext* ctx); // it returns f12 in f0

struct NamedExport {
    const char* name;
    GameFunction function;
};
inline constexpr NamedExport hook_exports[] = {
    {"quarnhook_get_return_value", quarnhook_get_return_value},
    {"quarnhook_set_return_value", quarnhook_set_return_value},
    {"quarnhook_get_return_value_float", quarnhook_get_return_value_float},
    {"quarnhook_set_return_value_float", quarnhook_set_return_value_float},
};

// Extended exports: they read or act for the calling mod. a0 is the address of the option id.
void quarn_get_config_u32(std::uint8_t* rdram, CpuContext* ctx, std::size_t mod_index);    // enum: v0 value index
void quarn_get_config_double(std::uint8_t* rdram, CpuContext* ctx, std::size_t mod_index); // number: f0 (double)
void quarn_get_config_string(std::uint8_t* rdram, CpuContext* ctx, std::size_t mod_index); // v0 string in the heap
void quarn_get_config_bool(std::uint8_t* rdram, CpuContext* ctx, std::size_t mod_index);   // bool: v0 0 or 1
// a0 the address of the save name: the mod's saves go to "saves/<mod id>/<name>.bin".
void quarn_change_save_file(std::uint8_t* rdram, CpuContext* ctx, std::size_t mod_index);

// Base exports. a0, a1, a2: addresses of three words for major, minor and patch (0 skips one).
void quarn_get_version(std::uint8_t* rdram, CpuContext* ctx);
// v0: the save file's path as a NUL-terminated string in the heap, 0 when the heap is full.
void quarn_get_save_file_path(std::uint8_t* rdram, CpuContext* ctx);

} // namespace quarn::mods
