#pragma once
// The boot memory as the resource loader finds it at its first start, for the tests of the boot
// and of the areas above it that run the real loader.

#include "game_functions.h"
#include "quarn/rdram.h"

#include <cstdint>

namespace boot_test {

// The boot heap's floor and limit, as the boot memory's region table leaves them.
inline void set_boot_heap_bounds(std::uint8_t* rdram) {
    quarn::store_u32(rdram, 0x80021930u, 0x80400000u);
    quarn::store_u32(rdram, 0x80021E90u, 0x80406000u);
}

// The boot data the loader needs before its first start: the heap's bounds, the frame size, and
// the flag of the first start to come.
inline void set_boot_data(std::uint8_t* rdram) {
    set_boot_heap_bounds(rdram);
    quarn::store_u32(rdram, 0x8001A110u, 640);
    quarn::store_u32(rdram, 0x8001A114u, 480);
    quarn::store_u32(rdram, 0x8001A0F0u, 1);
}

// The boot data, then the boot heap and the cartridge access set up by the boot's own routines.
inline void prepare_boot_memory(std::uint8_t* rdram, CpuContext* ctx) {
    set_boot_data(rdram);
    func_800025D8(rdram, ctx);
    func_80002690(rdram, ctx);
}

} // namespace boot_test
