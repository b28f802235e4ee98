#pragma once
// A scalar model of the audio microcode written straight from its formulas: byte-addressed DMEM,
// 64-bit arithmetic everywhere, no shortcuts. The tests compare the microcode against it word for
// word, and the benchmark times it beside the microcode. It shares no code with the microcode.

#include <array>
#include <cstdint>

namespace audio_reference {

struct Machine {
    std::array<std::uint8_t, 4096> dmem{}; // byte a at index a
    std::uint8_t* rdram = nullptr;         // guest memory base (RDRAM accessors)
    // Registers whose lanes outlive a partial vector load, one per load site (bytes).
    std::array<std::array<std::uint8_t, 16>, 10> sites{};
};

// Fills dmem the way the task runner does: 0x000-0xF7F from RDRAM at ucode_data & 0xFFFFF8 and
// the 64-byte task record at 0xFC0 (a game address).
void load_task(Machine& m, std::uint32_t task_address);

// Runs the command list named at DMEM 0xFF0/0xFF4. Returns 1 when the list is consumed, 3 for a
// table value that names no command.
int run(Machine& m);

} // namespace audio_reference
