#pragma once
// The loaded cartridge image, in the cartridge's own (big-endian) byte order. Cartridge
// address 0x10000000 + n is byte n.

#include <cstdint>
#include <span>
#include <vector>

namespace quarn {

// Read-only view of the image; empty before an image is loaded. The view stays valid until the
// next set_loaded_rom.
std::span<const std::uint8_t> get_rom();

// Takes the image that the game start loaded; replaces any earlier one. Called before game
// threads run, never while they read it.
void set_loaded_rom(std::vector<std::uint8_t> image);

// Copies `size` bytes of the image from cartridge address `cartridge_address` (0x10000000 and
// up) to the game address, byte by byte in RDRAM's order. False, with nothing copied, when the
// range does not lie inside the image.
bool copy_cartridge_to_rdram(std::uint8_t* rdram, std::uint32_t address, std::uint32_t cartridge_address,
                             std::uint32_t size);

} // namespace quarn
