#pragma once
// What the last load of a mod set keeps alive for the game: the code of every mod and of the
// regenerated hooked functions, the trampolines, and the ids of the loaded mods by mod index.

#include "quarn/cpu_context.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn::mods {

// The id of the loaded mod with this index (the index extended exports receive); empty when the
// index is past the loaded set.
std::string loaded_mod_id(std::size_t mod_index);
std::size_t loaded_mod_count();

// Releases the code, trampolines and hook and event tables of the last load. Each load does this
// first; the function map is the Game Start Thread's to rebuild.
void release_loaded_mods();

// Code blocks (code handles and trampolines) the last load keeps alive.
std::size_t loaded_code_blocks();

// Reached through a trampoline from a call of an import whose optional dependency is not loaded;
// `value` names the mod and the import. Ends the program with the mod-error message.
[[noreturn]] void unmet_dependency_handler(std::uint8_t* rdram, CpuContext* ctx, std::uint64_t value);

} // namespace quarn::mods
