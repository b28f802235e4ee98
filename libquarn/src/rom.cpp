#include "quarn/rom.h"

namespace quarn {

namespace {
// Written on the Game Start Thread before any game thread exists; read-only afterwards.
std::vector<std::uint8_t>& loaded_rom() {
    static std::vector<std::uint8_t> image;
    return image;
}
} // namespace

std::span<const std::uint8_t> get_rom() { return loaded_rom(); }

void set_loaded_rom(std::vector<std::uint8_t> image) { loaded_rom() = std::move(image); }

} // namespace quarn
