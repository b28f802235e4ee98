#pragma once
// The RSP task runner: non-graphics tasks (audio) run as translated microcode functions over a
// host copy of the signal processor's data memory, looked up per task by the port.

#include "kalvane/rsp_task.h"

#include <array>
#include <cstdint>

namespace kalvane::rsp {

// A translated microcode function: (rdram, microcode address) → exit reason; 1 means the task
// ran to its end.
using UcodeFunction = int (*)(std::uint8_t* rdram, std::uint32_t ucode_address);
// Chooses the microcode for a task (the host copy of its record); null when there is none.
using UcodeLookup = UcodeFunction (*)(const kalvane::OSTask& task);

inline constexpr std::size_t dmem_size = 0x1000;
inline constexpr std::size_t dmem_task_offset = 0xFC0; // the task record sits in the last 64 bytes
inline constexpr std::size_t dmem_data_size = 0xF80;   // bytes loaded from the microcode data

// The SP data memory, shared with the translated microcode: bytes in RDRAM order (byte i of the
// SP's memory at index i ^ 3).
extern std::array<std::uint8_t, dmem_size> dmem;

// The SP's ROM tables, read by the translated microcode once constants_init has built them.
extern std::array<std::uint16_t, 512> reciprocal_table;
extern std::array<std::uint16_t, 512> inverse_sqrt_table;

// Builds the two ROM tables (the runtime's RSP init callback, run on the Gfx Thread).
void constants_init();

// Runs a task given by the host address of its record in RDRAM (the runtime's RSP run-task
// callback, run on the SP Task Thread). False, after a line on standard error, when no
// microcode is registered for its type or the microcode did not end normally.
bool run_task(std::uint8_t* rdram, const std::uint8_t* task);

void set_ucode_lookup(UcodeLookup lookup);

} // namespace kalvane::rsp
