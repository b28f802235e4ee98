#pragma once
// Open-addressing map from a 32-bit game address to a native function. Lookups take no lock
// and never allocate; the table grows only on insertion, which happens while code is loaded.

#include "quarn/cpu_context.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn {

class FunctionMap {
public:
    FunctionMap();

    GameFunction find(std::uint32_t address) const {
        if (address == 0) return zero_value_;
        std::uint32_t i = index_of(address);
        for (;;) {
            const Entry& e = entries_[i];
            if (e.address == address) return e.function;
            if (e.address == 0) return nullptr;
            i = (i + 1) & mask_;
        }
    }

    // Adds or replaces the function at `address`.
    void insert(std::uint32_t address, GameFunction function);
    // Removes `address`; returns whether it was present.
    bool erase(std::uint32_t address);
    void clear();
    std::size_t size() const { return size_ + (zero_value_ ? 1 : 0); }

private:
    struct Entry {
        std::uint32_t address; // 0: empty
        GameFunction function;
    };

    std::uint32_t index_of(std::uint32_t address) const { return (address * 0x9E3779B1u) >> shift_; }
    void grow();

    std::vector<Entry> entries_;
    std::uint32_t mask_ = 0;
    std::uint32_t shift_ = 0;
    std::size_t size_ = 0;
    GameFunction zero_value_ = nullptr;
};

} // namespace quarn
