/*
 * Fills the global function registrations while a GameRegistration lives and clears them when it
 * goes, and guards records in emulated memory with a run of sentinel bytes. place_record writes
 * the run that sentinel_intact later checks, so both must be given the same address and size.
 */
#include "harness/game_registration.h"
#include "harness/sentinels.h"

#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarniled/game_code.h"

namespace harness {

GameRegistration::GameRegistration() {
    namespace ov = quarn::overlays;
    ov::clear_registrations();
    quarn::game_code::register_game_code();
    ov::reset_function_map();
    // The game's main code section, as the boot loads it.
    ov::load_overlays(0x1DCC0, 0x80025C50u, 0xA1150);
}
GameRegistration::~GameRegistration() { quarn::overlays::clear_registrations(); }

bool found_at_own_address(std::uint32_t address, GameFunction function) {
    return ::get_function(address) == function && !quarn::game_code::is_placeholder(address);
}

void place_record(std::uint8_t* rdram, std::uint32_t address, std::uint32_t size, std::uint8_t fill) {
    quarn::fill_rdram(rdram, address, fill, size);
    // The run begins at the first byte past the record: 0x20 bytes at 0x80100000 put it at
    // 0x80100020.
    quarn::fill_rdram(rdram, address + size, sentinel_byte, sentinel_size);
}
bool sentinel_intact(const std::uint8_t* rdram, std::uint32_t address, std::uint32_t size) {
    for (std::uint32_t i = 0; i < sentinel_size; ++i) {
        if (quarn::load_u8(rdram, address + size + i) != sentinel_byte) return false;
    }
    return true;
}

} // namespace harness
