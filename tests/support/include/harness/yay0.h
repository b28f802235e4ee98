#pragma once
// The Yay0 block format of the game's packed resources, for tests that build cartridge data: an
// encoder, and a small reference decoder that stands in for the game's own.
//
// A block is "Yay0", the decoded size, the offsets of the link table and of the byte table, then
// big-endian control words from +0x10: each bit, high first, is a literal byte (1) or a copy of
// earlier output (0) described by one 16-bit link (length − 2 in the top four bits, or 0 and a
// length − 18 byte from the byte table; distance − 1 in the low twelve).

#include <cstdint>
#include <span>
#include <vector>

namespace harness {

std::vector<std::uint8_t> yay0_encode(std::span<const std::uint8_t> data);

// Throws std::runtime_error on a block that is not Yay0 or reads past its end.
std::vector<std::uint8_t> yay0_decode(std::span<const std::uint8_t> block);

} // namespace harness
