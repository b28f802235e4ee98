#include "quarn/rdram.h"
#include "quarn/rdram_block.h"

#include "platform/virtual_memory.h"

namespace quarn {

namespace {

enum class Direction { to_rdram, from_rdram };

// Moves a byte stream between RDRAM (from `offset`) and a host buffer. Head and tail bytes go
// one at a time; whole words in between have their bytes reversed, which is the same swap in
// either direction.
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
    const std::uint8_t* from = direction == Direction::to_rdram ? host : rdram + offset;
    std::uint8_t* to = direction == Direction::to_rdram ? rdram + offset : host;
    const std::size_t words = whole / 4;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint32_t w;
        std::memcpy(&w, from + 4 * i, 4);
        w = __builtin_bswap32(w);
        std::memcpy(to + 4 * i, &w, 4);
    }
    offset += static_cast<std::uint32_t>(whole);
    host += whole;
    for (size -= whole; size > 0; --size) move_byte(offset++, host++);
}

} // namespace

void copy_to_rdram(std::uint8_t* rdram, std::uint64_t address, const void* source, std::size_t size) {
    // The host buffer is only read in this direction.
    transfer<Direction::to_rdram>(rdram, rdram_offset(address), static_cast<std::uint8_t*>(const_cast<void*>(source)),
                                  size);
}

void copy_from_rdram(void* destination, const std::uint8_t* rdram, std::uint64_t address, std::size_t size) {
    // RDRAM is only read in this direction.
    transfer<Direction::from_rdram>(const_cast<std::uint8_t*>(rdram), rdram_offset(address),
                                    static_cast<std::uint8_t*>(destination), size);
}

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
    std::memset(rdram + offset, value, words * 4);
    offset += static_cast<std::uint32_t>(words * 4);
    size -= words * 4;
    while (size > 0) {
        rdram[offset ^ 3] = value;
        ++offset;
        --size;
    }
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

platform::Reservation reserve_rdram() {
    platform::Reservation block(rdram_reserved_size);
    if (block && !platform::commit_memory(block.data(), rdram_committed_size)) {
        block.reset();
    }
    return block;
}

} // namespace quarn
