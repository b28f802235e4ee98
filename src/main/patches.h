#pragma once
// The port's patch section: native functions placed at game addresses of their own, above the
// console's 8 MiB, with the patch data copied there at game start.

#include <cstdint>

namespace t2 {

inline constexpr std::uint32_t patch_data_address = 0x80801000u;

// Registers the patch section, its exports, the (empty) base event list and the (empty)
// manual patch symbol table with the function lookup.
void register_port_patches();

} // namespace t2
