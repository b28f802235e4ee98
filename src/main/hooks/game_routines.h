#pragma once
// Native steps for game routines that cannot run as the console ran them: a table unpacked from
// the cartridge's boot area, two ranges the game would stop on, and the level loader's wait for
// the video output to leave the frame buffer it is about to draw into.

#include "quarn/cpu_context.h"

#include <cstdint>

namespace t2 {

// The whole of func_800F7960: fills the 32-byte records at `table` from the bit-packed table
// at cartridge image byte 0xB70.
void patch_unpack_rom_table(std::uint8_t* rdram, std::uint32_t table);
// Inside func_8009138C: makes (f20, f22) and (f24, f26) non-empty.
void patch_fix_degenerate_ranges(std::uint8_t* rdram, CpuContext* ctx);
// Inside func_800FADC8: waits, at most about two game frames, while `target` is on screen.
void patch_wait_framebuffer_swap(std::uint8_t* rdram, std::uint32_t target);

} // namespace t2
