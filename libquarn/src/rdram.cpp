/*
 * Moves blocks, fills and strings in and out of the game's RDRAM, and reserves the memory behind
 * it. RDRAM is held as host-order 32-bit words, so the game's byte n sits at index n ^ 3. The bulk
 * functions therefore work in three parts: single bytes up to a word boundary, whole words, then
 * the leftover bytes. They check no bounds; the caller must have made sure that the range fits.
 */
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"

#include "platform/virtual_memory.h"

namespace quarn {

namespace {
// The bytes of one game word in address order are the host word's bytes reversed.
inline std::uint32_t load_host_le(const std::uint8_t* p) {
    // memcpy allows a source pointer that is not aligned to four bytes.
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

// With offset 2 and size 7, the head writes game bytes 2 and 3 at indexes 1 and 0, one whole word
// covers bytes 4 to 7, and the tail writes byte 8 at index 11.
void copy_to_rdram(std::uint8_t* rdram, std::uint64_t address, const void* source, std::size_t size) {
    const auto* src = static_cast<const std::uint8_t*>(source);
    std::uint32_t offset = rdram_offset(address);
    // Head: bytes up to the next word boundary.
    while (size > 0 && (offset & 3) != 0) {
        rdram[offset ^ 3] = *src++;
        ++offset;
        --size;
    }
    std::uint8_t* dst = rdram + offset;
    std::size_t words = size / 4;
    for (std::size_t i = 0; i < words; ++i) {
        // Source bytes 11 22 33 44 load as 0x44332211 and swap to 0x11223344, which lies in memory
        // as 44 33 22 11, so game byte 0 is found at index 3.
        std::uint32_t w = __builtin_bswap32(load_host_le(src + 4 * i));
        std::memcpy(dst + 4 * i, &w, 4);
    }
    offset += static_cast<std::uint32_t>(words * 4);
    src += words * 4;
    size -= words * 4;
    // At most three bytes are left. Writing them one by one leaves the rest of the last word
    // untouched.
    while (size > 0) {
        rdram[offset ^ 3] = *src++;
        ++offset;
        --size;
    }
}

void copy_from_rdram(void* destination, const std::uint8_t* rdram, std::uint64_t address, std::size_t size) {
    auto* dst = static_cast<std::uint8_t*>(destination);
    std::uint32_t offset = rdram_offset(address);
    while (size > 0 && (offset & 3) != 0) {
        *dst++ = rdram[offset ^ 3];
        ++offset;
        --size;
    }
    const std::uint8_t* src = rdram + offset;
    std::size_t words = size / 4;
    for (std::size_t i = 0; i < words; ++i) {
        // Reversing a word twice restores it, so the same swap serves both directions.
        std::uint32_t w = __builtin_bswap32(load_host_le(src + 4 * i));
        std::memcpy(dst + 4 * i, &w, 4);
    }
    offset += static_cast<std::uint32_t>(words * 4);
    dst += words * 4;
    size -= words * 4;
    while (size > 0) {
        *dst++ = rdram[offset ^ 3];
        ++offset;
        --size;
    }
}

// Addresses such as 0x1002 and 0x2006 share their low two bits, so both reach a word boundary
// after the same head bytes. memmove then allows the word ranges to overlap, and the last loop
// gets the 0 to 3 bytes left. With different low bits that loop copies everything.
void copy_within_rdram(std::uint8_t* rdram, std::uint64_t destination, std::uint64_t source, std::size_t size) {
    // Same word phase: whole words move unchanged.
    if (((destination ^ source) & 3) == 0) {
        while (size > 0 && (destination & 3) != 0) {
            store_u8(rdram, destination++, load_u8(rdram, source++));
            --size;
        }
        std::size_t words = size / 4;
        std::memmove(rdram + rdram_offset(destination), rdram + rdram_offset(source), words * 4);
        destination += words * 4;
        source += words * 4;
        size -= words * 4;
    }
    for (std::size_t i = 0; i < size; ++i) {
        store_u8(rdram, destination + i, load_u8(rdram, source + i));
    }
}

void fill_rdram(std::uint8_t* rdram, std::uint64_t address, std::uint8_t value, std::size_t size) {
    std::uint32_t offset = rdram_offset(address);
    while (size > 0 && (offset & 3) != 0) {
        rdram[offset ^ 3] = value;
        ++offset;
        --size;
    }
    std::size_t words = size / 4;
    // All four bytes of a filled word are equal, so their order does not matter here.
    std::memset(rdram + offset, value, words * 4);
    offset += static_cast<std::uint32_t>(words * 4);
    size -= words * 4;
    while (size > 0) {
        rdram[offset ^ 3] = value;
        ++offset;
        --size;
    }
}

// Stops before the first zero byte; a text without one gives max_length characters.
std::string read_string(const std::uint8_t* rdram, std::uint64_t address, std::size_t max_length) {
    std::string out;
    for (std::size_t i = 0; i < max_length; ++i) {
        char c = static_cast<char>(load_u8(rdram, address + i));
        if (c == '\0') break;
        out.push_back(c);
    }
    return out;
}

// Writes text.size() + 1 bytes, so the destination needs room for the closing zero.
void write_string(std::uint8_t* rdram, std::uint64_t address, const std::string& text) {
    copy_to_rdram(rdram, address, text.data(), text.size());
    store_u8(rdram, address + text.size(), 0);
}

platform::Reservation reserve_rdram() {
    platform::Reservation block(rdram_reserved_size);
    // A failed commit also gives up the reservation, so the caller has just one thing to test:
    // whether the block is empty.
    if (block && !platform::commit_memory(block.data(), rdram_committed_size)) {
        block.reset();
    }
    return block;
}

} // namespace quarn
