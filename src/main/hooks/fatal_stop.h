#pragma once
// The game's fatal stop, shown to the user as a message they can report, the word to the user when
// the game reaches a function without a body, and the guards that stand in for console-library
// internals the supplied OS routines make unreachable.

#include "quarn/cpu_context.h"

#include <cstdint>
#include <string>

namespace t2 {

// Builds the message naming the game function whose check failed (from the host return address
// of the call into the fatal-stop routine) and the level being played, and reports it.
void patch_report_game_check(std::uint8_t* rdram, const void* return_address);
// Tells the person, in the error box titled with the program name, that the game reached a game
// function this port has no body for (its address), and where the README lists them; the stop that
// follows ends the program.
void patch_report_unbuilt_function(std::uint32_t address);
// The box's text for that function.
std::string unbuilt_function_message(std::uint32_t address);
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
