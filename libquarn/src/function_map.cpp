/*
 * Maps 32-bit addresses to functions in two tiers. Word-aligned addresses in the direct range go
 * through a table of 16-bit indices into a dense array; the rest, and those that find the dense
 * array full, go to an open hash table with linear probing. Index 0 and address 0 both mean empty,
 * so dense slot 0 stays reserved and address 0 has its own variable.
 */
#include "quarn/function_map.h"

#include <new>

namespace quarn {

namespace {
constexpr std::uint32_t initial_bits = 10;
// The highest index 16 bits can hold: with slot 0 reserved, the dense array takes at most 65535
// functions.
constexpr std::size_t max_dense = 0xFFFF;
} // namespace

FunctionMap::FunctionMap()
    // calloc leaves the pages of a large block untouched until they are written.
    : direct_(static_cast<std::uint16_t*>(std::calloc(direct_size / 4, sizeof(std::uint16_t)))), dense_(1, nullptr),
      dense_addresses_(1, 0) {
    if (!direct_) throw std::bad_alloc();
    entries_.assign(std::size_t{1} << initial_bits, Entry{0, nullptr});
    mask_ = (1u << initial_bits) - 1;
    shift_ = 32 - initial_bits;
}

void FunctionMap::insert(std::uint32_t address, GameFunction function) {
    // Unsigned subtraction wraps, so an address below direct_base becomes a huge offset and fails
    // the range test.
    const std::uint32_t offset = address - direct_base;
    if (offset < direct_size && (offset & 3) == 0) {
        std::uint16_t& i = direct_[offset >> 2];
        if (i != 0) {
            dense_[i] = function;
            return;
        }
        // An address that overflowed into the open table while the dense array was full moves
        // to the dense slot it takes now, so that it is never in both.
        if (other_count_ != 0 && (!free_dense_.empty() || dense_.size() <= max_dense)) {
            erase_other(address);
        }
        if (!free_dense_.empty()) {
            i = free_dense_.back();
            free_dense_.pop_back();
            dense_[i] = function;
            dense_addresses_[i] = address;
            ++direct_count_;
            return;
        }
        if (dense_.size() <= max_dense) {
            i = static_cast<std::uint16_t>(dense_.size());
            dense_.push_back(function);
            dense_addresses_.push_back(address);
            ++direct_count_;
            return;
        }
    }
    insert_other(address, function);
}

bool FunctionMap::erase(std::uint32_t address) {
    const std::uint32_t offset = address - direct_base;
    if (offset < direct_size && (offset & 3) == 0) {
        std::uint16_t& i = direct_[offset >> 2];
        if (i != 0) {
            dense_[i] = nullptr;
            dense_addresses_[i] = 0;
            free_dense_.push_back(i);
            i = 0;
            --direct_count_;
            return true;
        }
    }
    return erase_other(address);
}

void FunctionMap::clear() {
    // Resets only the direct slots in use, found through their recorded addresses, so the rest of
    // the large table stays untouched.
    for (std::size_t i = 1; i < dense_addresses_.size(); ++i) {
        if (dense_addresses_[i] != 0) direct_[(dense_addresses_[i] - direct_base) >> 2] = 0;
    }
    dense_.assign(1, nullptr);
    dense_addresses_.assign(1, 0);
    free_dense_.clear();
    direct_count_ = 0;
    for (Entry& e : entries_) e = Entry{0, nullptr};
    other_count_ = 0;
    zero_value_ = nullptr;
}

std::size_t FunctionMap::size() const { return direct_count_ + other_count_ + (zero_value_ ? 1 : 0); }

void FunctionMap::insert_other(std::uint32_t address, GameFunction function) {
    if (address == 0) {
        zero_value_ = function;
        return;
    }
    // Keep the load factor at or below one half so probe runs stay short.
    if ((other_count_ + 1) * 2 > entries_.size()) {
        grow();
    }
    std::uint32_t i = index_of(address);
    for (;;) {
        Entry& e = entries_[i];
        if (e.address == address) {
            e.function = function;
            return;
        }
        if (e.address == 0) {
            e = Entry{address, function};
            ++other_count_;
            return;
        }
        i = (i + 1) & mask_;
    }
}

bool FunctionMap::erase_other(std::uint32_t address) {
    if (address == 0) {
        bool had = zero_value_ != nullptr;
        zero_value_ = nullptr;
        return had;
    }
    std::uint32_t i = index_of(address);
    for (;;) {
        if (entries_[i].address == 0) return false;
        if (entries_[i].address == address) break;
        i = (i + 1) & mask_;
    }
    // Backward-shift deletion: move later members of the probe run into the hole when their
    // home position does not lie cyclically in (hole, current].
    std::uint32_t hole = i;
    std::uint32_t j = i;
    for (;;) {
        j = (j + 1) & mask_;
        if (entries_[j].address == 0) break;
        std::uint32_t home = index_of(entries_[j].address);
        // With the hole at 5 and j at 7, a home of 6 stays, while a home of 5 moves back. The
        // second form serves a run that wraps past the end of the table.
        bool between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!between) {
            entries_[hole] = entries_[j];
            hole = j;
        }
    }
    entries_[hole] = Entry{0, nullptr};
    --other_count_;
    return true;
}

void FunctionMap::grow() {
    std::vector<Entry> old = std::move(entries_);
    entries_.assign(old.size() * 2, Entry{0, nullptr});
    mask_ = static_cast<std::uint32_t>(entries_.size() - 1);
    shift_ -= 1;
    // insert_other counts each entry again, so the count must restart at zero. The old entries
    // fill at most a quarter of the doubled table, so reinserting them cannot call grow again.
    other_count_ = 0;
    for (const Entry& e : old) {
        if (e.address != 0) insert_other(e.address, e.function);
    }
}

} // namespace quarn
