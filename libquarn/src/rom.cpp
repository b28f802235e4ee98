/*
 * Holds the one loaded cartridge image, gives out a read-only view of it and copies checked ranges
 * of it into RDRAM.
 */
#include "quarn/rom.h"

#include "quarn/rdram.h"

namespace quarn {

namespace {
// Written on the Game Start Thread before any game thread exists; read-only afterwards.
std::vector<std::uint8_t>& loaded_rom() {
    static std::vector<std::uint8_t> image;
    return image;
}
} // namespace

std::span<const std::uint8_t> get_rom() { return loaded_rom(); }

// Replacing the image invalidates spans that get_rom gave out earlier.
void set_loaded_rom(std::vector<std::uint8_t> image) { loaded_rom() = std::move(image); }

bool copy_cartridge_to_rdram(std::uint8_t* rdram, std::uint32_t address, std::uint32_t cartridge_address,
                             std::uint32_t size) {
    constexpr std::uint32_t cartridge_start = 0x10000000u;
    const std::vector<std::uint8_t>& image = loaded_rom();
    if (cartridge_address < cartridge_start) return false;
    const std::uint64_t offset = cartridge_address - cartridge_start;
    // The 64-bit sum cannot wrap; a range ending exactly at the image's end passes.
    if (offset + size > image.size()) return false;
    copy_to_rdram(rdram, address, image.data() + offset, size);
    return true;
}

} // namespace quarn
