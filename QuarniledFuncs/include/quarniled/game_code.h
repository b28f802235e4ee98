#pragma once
// The game's translated code as one unit: its section table, its slots, and how much of it is
// still missing.

#include "quarn/overlays.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace quarn::game_code {

const overlays::SlotTable& game_slot_table();
// The game's code sections in cartridge order, index equal to position.
std::span<overlays::SectionTableEntry> game_sections();
std::size_t game_section_count();

// Registers the sections and the slots with the function lookup.
void register_game_code();
// The game address of the translated function whose native code contains `address` (a host
// code address, such as the return address of a call out of a body), or 0.
std::uint32_t find_game_function(const void* address);

// Functions of the list that have no body yet.
std::size_t count_placeholders();
bool is_placeholder(std::uint32_t address);
std::span<const std::uint32_t> function_addresses();
const char* function_area(std::size_t index);
bool function_known(std::size_t index);
// A console routine that the runtime supplies (its slot holds the routine, its size is 0).
bool function_supplied(std::size_t index);
// Why a function of the list has no body yet (its row's reason); null for a known or supplied one.
const char* function_reason(std::size_t index);

} // namespace quarn::game_code
