#pragma once
// The game's fatal stop, shown to the user as a message they can report, and the guards that
// stand in for console-library internals the supplied OS routines make unreachable.

#include "quarn/cpu_context.h"

#include <cstdint>

namespace t2 {

// Builds the message naming the game function whose check failed (from the host return address
// of the call into the fatal-stop routine) and the level being played, and reports it.
void patch_report_game_check(std::uint8_t* rdram, const void* return_address);
// The game address of the translated function whose native code contains `address`, or 0.
std::uint32_t patch_find_game_function(const void* address);

// Guards: stray calls fail harmlessly, with one line on standard error per run between them.
void __osPopThread_quarn(std::uint8_t* rdram, CpuContext* ctx);
void __osEnqueueThread_quarn(std::uint8_t* rdram, CpuContext* ctx);
void __osPfsSelectBank_quarn(std::uint8_t* rdram, CpuContext* ctx);
void __osContRamRead_quarn(std::uint8_t* rdram, CpuContext* ctx);
void __osContRamWrite_quarn(std::uint8_t* rdram, CpuContext* ctx);

// Lets the guards print again; for tests.
void reset_guard_flag();

} // namespace t2
