#pragma once
// Records placed in RDRAM with a sentinel pattern behind their end, so that a test sees a write
// past a record's size.

#include <cstdint>

namespace harness {

inline constexpr std::uint8_t sentinel_byte = 0xA5;
inline constexpr std::uint32_t sentinel_size = 64;

// Fills `size` bytes at `address` with `fill` and the sentinel_size bytes after them with the
// sentinel pattern.
void place_record(std::uint8_t* rdram, std::uint32_t address, std::uint32_t size, std::uint8_t fill);
// True while the sentinel after a record of `size` bytes at `address` is intact.
bool sentinel_intact(const std::uint8_t* rdram, std::uint32_t address, std::uint32_t size);

} // namespace harness
