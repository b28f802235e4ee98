#pragma once
// Map from a 32-bit game address to a native function, read on every indirect call of the
// game. Lookups take no lock and never allocate.
//
// Functions inside the console's 8 MiB (where all of the game's code runs) are found through a
// direct table: one 16-bit index per word address into a dense array of functions, so a lookup
// is two loads and no probing. Everything else (mod code above 0x81000000, patch functions,
// and the rare overflow of the dense array) sits in a small open-addressing table.

#include "quarn/cpu_context.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace quarn {

class FunctionMap {
public:
    FunctionMap();

    GameFunction find(std::uint32_t address) const {
        const std::uint32_t offset = address - direct_base;
        if (offset < direct_size && (offset & 3) == 0) {
            const std::uint16_t i = direct_[offset >> 2];
            if (i != 0) return dense_[i];
        }
        return find_other(address);
    }

    // Adds or replaces the function at `address`.
    void insert(std::uint32_t address, GameFunction function);
    // Removes `address`; returns whether it was present.
    bool erase(std::uint32_t address);
    void clear();
    std::size_t size() const;

    static constexpr std::uint32_t direct_base = 0x80000000u;
    static constexpr std::uint32_t direct_size = 0x800000u;

private:
    struct Entry {
        std::uint32_t address; // 0: empty
        GameFunction function;
    };
    struct FreeDeleter {
        void operator()(std::uint16_t* p) const { std::free(p); }
    };

    GameFunction find_other(std::uint32_t address) const {
        if (address == 0) return zero_value_;
        std::uint32_t i = index_of(address);
        for (;;) {
            const Entry& e = entries_[i];
            if (e.address == address) return e.function;
            if (e.address == 0) return nullptr;
            i = (i + 1) & mask_;
        }
    }
    std::uint32_t index_of(std::uint32_t address) const { return (address * 0x9E3779B1u) >> shift_; }
    void insert_other(std::uint32_t address, GameFunction function);
    bool erase_other(std::uint32_t address);
    void grow();

    // Direct table: zero means "not here"; dense_[0] is unused.
    std::unique_ptr<std::uint16_t[], FreeDeleter> direct_;
    std::vector<GameFunction> dense_;
    std::vector<std::uint32_t> dense_addresses_; // address of each dense entry, 0 when free
    std::vector<std::uint16_t> free_dense_;
    std::size_t direct_count_ = 0;

    std::vector<Entry> entries_;
    std::uint32_t mask_ = 0;
    std::uint32_t shift_ = 0;
    std::size_t other_count_ = 0;
    GameFunction zero_value_ = nullptr;
};

} // namespace quarn
