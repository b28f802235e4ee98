#pragma once
// Accessors of the game's memory. RDRAM holds 32-bit words in host order at word-aligned
// offsets, so a byte of game address A lies at host offset A ^ 3 and a halfword at A ^ 2.
// Game addresses are 0x80000000-based; the sign-extended 64-bit form reaches the same byte.
// All game code goes through these functions; nothing else does its own "^ 3" arithmetic.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace quarn {

inline constexpr std::uint32_t rdram_base_address = 0x80000000u;
inline constexpr std::uint64_t rdram_reserved_size = 0x100000000ull; // 4 GiB of address space
inline constexpr std::uint64_t rdram_committed_size = 0x20000000ull; // 512 MiB read/write
inline constexpr std::uint32_t console_rdram_size = 0x800000u;       // the console's 8 MiB

// Offset of a game address inside the RDRAM block. Every 32-bit address lands inside the
// 4 GiB reservation, so a stray address faults there instead of reaching other host memory.
// The pages after the block fault too, for an unaligned halfword or word at the very top; the
// byte-stream helpers below wrap from the top of the 32-bit space to its bottom, as the
// console's addresses do.
inline constexpr std::uint32_t rdram_offset(std::uint64_t address) {
    return static_cast<std::uint32_t>(address) - rdram_base_address;
}

// The stack-frame half of the call check (quarn/call_check.h): stores mark a live frame's bytes
// written, loads of bytes nothing wrote are reported. Hooked in only with QUARN_CALL_CHECKS.
namespace call_check::detail {
inline thread_local std::uint32_t frames_low = ~0u; // lowest byte of a live frame, or ~0
inline thread_local std::uint32_t frames_high = 0;  // one past the highest, or 0
void stored_in_frame(std::uint32_t address, std::uint32_t size);
void loaded_from_frame(std::uint32_t address, std::uint32_t size);
inline void stored(std::uint64_t address, std::uint64_t size) {
    const auto a = static_cast<std::uint32_t>(address);
    if (a < frames_high && a + size > frames_low) stored_in_frame(a, static_cast<std::uint32_t>(size));
}
inline void loaded(std::uint64_t address, std::uint32_t size) {
    const auto a = static_cast<std::uint32_t>(address);
    if (a < frames_high && a + size > frames_low) loaded_from_frame(a, size);
}
} // namespace call_check::detail
#if QUARN_CALL_CHECKS
#define QUARN_FRAME_STORED(address, size) call_check::detail::stored(address, size)
#define QUARN_FRAME_LOADED(rdram, address, size) call_check::detail::loaded(address, size)
#else
#define QUARN_FRAME_STORED(address, size) ((void)0)
#define QUARN_FRAME_LOADED(rdram, address, size) ((void)0)
#endif

inline std::uint8_t* host_pointer(std::uint8_t* rdram, std::uint64_t address) { return rdram + rdram_offset(address); }

inline std::uint32_t load_u32(const std::uint8_t* rdram, std::uint64_t address) {
    QUARN_FRAME_LOADED(rdram, address, 4);
    std::uint32_t v;
    std::memcpy(&v, rdram + rdram_offset(address), 4);
    return v;
}
inline std::int32_t load_s32(const std::uint8_t* rdram, std::uint64_t address) {
    return static_cast<std::int32_t>(load_u32(rdram, address));
}
inline void store_u32(std::uint8_t* rdram, std::uint64_t address, std::uint32_t value) {
    QUARN_FRAME_STORED(address, 4);
    std::memcpy(rdram + rdram_offset(address), &value, 4);
}

inline std::uint16_t load_u16(const std::uint8_t* rdram, std::uint64_t address) {
    QUARN_FRAME_LOADED(rdram, address, 2);
    std::uint16_t v;
    std::memcpy(&v, rdram + (rdram_offset(address) ^ 2), 2);
    return v;
}
inline std::int16_t load_s16(const std::uint8_t* rdram, std::uint64_t address) {
    return static_cast<std::int16_t>(load_u16(rdram, address));
}
inline void store_u16(std::uint8_t* rdram, std::uint64_t address, std::uint16_t value) {
    QUARN_FRAME_STORED(address, 2);
    std::memcpy(rdram + (rdram_offset(address) ^ 2), &value, 2);
}

inline std::uint8_t load_u8(const std::uint8_t* rdram, std::uint64_t address) {
    QUARN_FRAME_LOADED(rdram, address, 1);
    return rdram[rdram_offset(address) ^ 3];
}
inline std::int8_t load_s8(const std::uint8_t* rdram, std::uint64_t address) {
    return static_cast<std::int8_t>(load_u8(rdram, address));
}
inline void store_u8(std::uint8_t* rdram, std::uint64_t address, std::uint8_t value) {
    QUARN_FRAME_STORED(address, 1);
    rdram[rdram_offset(address) ^ 3] = value;
}

inline float load_f32(const std::uint8_t* rdram, std::uint64_t address) {
    return std::bit_cast<float>(load_u32(rdram, address));
}
inline void store_f32(std::uint8_t* rdram, std::uint64_t address, float value) {
    store_u32(rdram, address, std::bit_cast<std::uint32_t>(value));
}

// 64-bit values are two words, the high word at the lower address (the console is big-endian).
inline std::uint64_t load_u64(const std::uint8_t* rdram, std::uint64_t address) {
    return (static_cast<std::uint64_t>(load_u32(rdram, address)) << 32) | load_u32(rdram, address + 4);
}
inline void store_u64(std::uint8_t* rdram, std::uint64_t address, std::uint64_t value) {
    store_u32(rdram, address, static_cast<std::uint32_t>(value >> 32));
    store_u32(rdram, address + 4, static_cast<std::uint32_t>(value));
}
inline double load_f64(const std::uint8_t* rdram, std::uint64_t address) {
    return std::bit_cast<double>(load_u64(rdram, address));
}
inline void store_f64(std::uint8_t* rdram, std::uint64_t address, double value) {
    store_u64(rdram, address, std::bit_cast<std::uint64_t>(value));
}

// Byte streams: byte i of the host buffer is the byte at game address `address + i`.
void copy_to_rdram(std::uint8_t* rdram, std::uint64_t address, const void* source, std::size_t size);
void copy_from_rdram(void* destination, const std::uint8_t* rdram, std::uint64_t address, std::size_t size);
// Game-to-game byte copy (overlapping ranges are not supported).
void copy_within_rdram(std::uint8_t* rdram, std::uint64_t destination, std::uint64_t source, std::size_t size);
void fill_rdram(std::uint8_t* rdram, std::uint64_t address, std::uint8_t value, std::size_t size);

// A NUL-terminated string at a game address, at most max_length bytes.
std::string read_string(const std::uint8_t* rdram, std::uint64_t address, std::size_t max_length = 4096);
// Writes the bytes of `text` and a terminating NUL.
void write_string(std::uint8_t* rdram, std::uint64_t address, const std::string& text);

} // namespace quarn
