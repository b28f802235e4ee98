#pragma once
// Traps that translated code calls where the console would not have survived either: an
// indexed jump past the end of its table, and the MIPS break instruction.

#include <cstdint>

// "Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", then exit status 1.
[[noreturn]] void switch_error(const char* function, std::uint32_t jump_address, std::uint32_t table_address);
// "Encountered break at original vram 0x%08X\n", then exit status 1.
[[noreturn]] void do_break(std::uint32_t address);
