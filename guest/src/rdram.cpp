#include "quarn/rdram.h"
#include "quarn/rdram_block.h"

#include "platform/virtual_memory.h"
#include "word_swap.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quarn {

namespace {

// The RDRAM block is followed by pages without access, so that a halfword or word accessor given
// an unaligned address at the very top of the 32-bit space (it reads up to 3 bytes past it)
// faults inside the reservation too.
constexpr std::size_t top_guard_size = 0x10000;

// Calls `piece(offset, size, done)` for consecutive parts of `size` bytes from RDRAM `offset`,
// none of which crosses the top of the 32-bit space: a range that does continues at offset 0,
// as the console's addresses wrap. `done` is the number of bytes before the part. The top is
// word-aligned, so no word is ever split between two parts.
template <typename Piece>
void for_each_wrapped_part(std::uint32_t offset, std::size_t size, Piece&& piece) {
    std::size_t done = 0;
    while (size > 0) {
        const std::uint64_t room = 0x100000000ull - offset;
        const std::size_t part = room < size ? static_cast<std::size_t>(room) : size;
        piece(offset, part, done);
        offset += static_cast<std::uint32_t>(part); // wraps to 0 at the top
        done += part;
        size -= part;
    }
}

enum class Direction { to_rdram, from_rdram };

// Moves a byte stream between RDRAM (from `offset`, not crossing the top of the 32-bit space)
// and a host buffer. Head and tail bytes go one at a time; whole words in between have their
// bytes reversed.
template <Direction direction>
void transfer(std::uint8_t* rdram, std::uint32_t offset, std::uint8_t* host, std::size_t size) {
    auto move_byte = [rdram](std::uint32_t at, std::uint8_t* h) {
        if constexpr (direction == Direction::to_rdram) {
            rdram[at ^ 3] = *h;
        } else {
            *h = rdram[at ^ 3];
        }
    };
    for (; size > 0 && (offset & 3) != 0; --size) move_byte(offset++, host++);
    const std::size_t whole = size & ~std::size_t{3};
    if constexpr (direction == Direction::to_rdram) {
        detail::swap_words(rdram + offset, host, whole / 4);
    } else {
        detail::swap_words(host, rdram + offset, whole / 4);
    }
    offset += static_cast<std::uint32_t>(whole);
    host += whole;
    for (size -= whole; size > 0; --size) move_byte(offset++, host++);
}

} // namespace

void copy_to_rdram(std::uint8_t* rdram, std::uint64_t address, const void* source, std::size_t size) {
    QUARN_FRAME_STORED(address, size);
    // The host buffer is only read in this direction.
    auto* host = static_cast<std::uint8_t*>(const_cast<void*>(source));
    for_each_wrapped_part(rdram_offset(address), size, [&](std::uint32_t offset, std::size_t part, std::size_t done) {
        transfer<Direction::to_rdram>(rdram, offset, host + done, part);
    });
}

void copy_from_rdram(void* destination, const std::uint8_t* rdram, std::uint64_t address, std::size_t size) {
    // RDRAM is only read in this direction.
    auto* host = static_cast<std::uint8_t*>(destination);
    for_each_wrapped_part(rdram_offset(address), size, [&](std::uint32_t offset, std::size_t part, std::size_t done) {
        transfer<Direction::from_rdram>(const_cast<std::uint8_t*>(rdram), offset, host + done, part);
    });
}

void copy_within_rdram(std::uint8_t* rdram, std::uint64_t destination, std::uint64_t source, std::size_t size) {
    QUARN_FRAME_STORED(destination, size);
    // Parts end where either range crosses the top, so each part's words are whole in both.
    const std::uint32_t from = rdram_offset(source);
    for_each_wrapped_part(rdram_offset(destination), size, [&](std::uint32_t to, std::size_t part, std::size_t done) {
        for_each_wrapped_part(from + static_cast<std::uint32_t>(done), part,
                              [&](std::uint32_t at, std::size_t piece, std::size_t before) {
                                  std::uint32_t out = to + static_cast<std::uint32_t>(before);
                                  std::size_t n = piece;
                                  // Same word phase: whole words move unchanged.
                                  if (((out ^ at) & 3) == 0) {
                                      for (; n > 0 && (out & 3) != 0; --n) rdram[out++ ^ 3] = rdram[at++ ^ 3];
                                      const std::size_t whole = n & ~std::size_t{3};
                                      std::memmove(rdram + out, rdram + at, whole);
                                      out += static_cast<std::uint32_t>(whole);
                                      at += static_cast<std::uint32_t>(whole);
                                      n -= whole;
                                  }
                                  for (; n > 0; --n) rdram[out++ ^ 3] = rdram[at++ ^ 3];
                              });
    });
}

void fill_rdram(std::uint8_t* rdram, std::uint64_t address, std::uint8_t value, std::size_t size) {
    QUARN_FRAME_STORED(address, size);
    for_each_wrapped_part(rdram_offset(address), size, [&](std::uint32_t offset, std::size_t part, std::size_t) {
        for (; part > 0 && (offset & 3) != 0; --part) rdram[offset++ ^ 3] = value;
        const std::size_t whole = part & ~std::size_t{3};
        std::memset(rdram + offset, value, whole);
        offset += static_cast<std::uint32_t>(whole);
        for (part -= whole; part > 0; --part) rdram[offset++ ^ 3] = value;
    });
}

std::string read_string(const std::uint8_t* rdram, std::uint64_t address, std::size_t max_length) {
    std::string out;
    for (std::size_t i = 0; i < max_length; ++i) {
        char c = static_cast<char>(load_u8(rdram, address + i));
        if (c == '\0') break;
        out.push_back(c);
    }
    return out;
}

void write_string(std::uint8_t* rdram, std::uint64_t address, const std::string& text) {
    copy_to_rdram(rdram, address, text.data(), text.size());
    store_u8(rdram, address + text.size(), 0);
}

namespace {
std::atomic<const std::uint8_t*> g_game_memory_base{nullptr};
std::atomic<std::size_t> g_game_memory_size{0};
} // namespace

void set_game_memory_block(const platform::Reservation& block) {
    g_game_memory_size.store(0);
    g_game_memory_base.store(block.data());
    g_game_memory_size.store(block.size());
}

void clear_game_memory_block() {
    g_game_memory_size.store(0);
    g_game_memory_base.store(nullptr);
}

GameMemoryBlock game_memory_block() {
    GameMemoryBlock block;
    block.base = g_game_memory_base.load();
    block.size = g_game_memory_size.load();
    return block;
}

platform::Reservation reserve_rdram() {
    platform::Reservation block(rdram_reserved_size + top_guard_size);
    if (!block) {
        std::fprintf(stderr, "RDRAM: cannot reserve 0x%llX bytes of address space: %s\n",
                     static_cast<unsigned long long>(rdram_reserved_size + top_guard_size), std::strerror(errno));
        return block;
    }
    if (!platform::commit_memory(block.data(), rdram_committed_size)) {
        std::fprintf(stderr, "RDRAM: cannot commit its first 0x%llX bytes: %s\n",
                     static_cast<unsigned long long>(rdram_committed_size), std::strerror(errno));
        block.reset();
    }
    return block;
}

} // namespace quarn
