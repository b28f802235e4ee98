#pragma once
// A decoder of F3DEX (version 1) display lists in game memory, for assertions: each command is
// kept with its two words and a readable text such as "G_DL call 0x00123458" or
// "G_MOVEWORD SEGMENT 2 = 0x00100000".

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace harness::f3dex {

struct Command {
    std::uint32_t address; // game address of word 0
    std::uint32_t w0, w1;
    std::string text;
    std::uint8_t opcode() const { return static_cast<std::uint8_t>(w0 >> 24); }
};

// The readable form of one command.
std::string describe(std::uint32_t w0, std::uint32_t w1);

// The commands from `address` on, up to and including the first G_ENDDL, at most `limit`.
std::vector<Command> decode_list(const std::uint8_t* rdram, std::uint32_t address, std::size_t limit = 4096);
// The commands in [begin, end), whatever they are.
std::vector<Command> decode_range(const std::uint8_t* rdram, std::uint32_t begin, std::uint32_t end);
// Only the texts, for comparison against an expected listing.
std::vector<std::string> texts(const std::vector<Command>& commands);

} // namespace harness::f3dex
