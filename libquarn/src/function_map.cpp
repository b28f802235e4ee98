#include "quarn/function_map.h"

namespace quarn {

namespace {
constexpr std::uint32_t initial_bits = 12;
}

FunctionMap::FunctionMap() {
    entries_.assign(std::size_t{1} << initial_bits, Entry{0, nullptr});
    mask_ = (1u << initial_bits) - 1;
    shift_ = 32 - initial_bits;
}

void FunctionMap::insert(std::uint32_t address, GameFunction function) {
    if (address == 0) {
        zero_value_ = function;
        return;
    }
    // Keep the load factor at or below one half so probe runs stay short.
    if ((size_ + 1) * 2 > entries_.size()) {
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
            ++size_;
            return;
        }
        i = (i + 1) & mask_;
    }
}

bool FunctionMap::erase(std::uint32_t address) {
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
    // home position does not lie strictly between the hole and their current position.
    std::uint32_t hole = i;
    std::uint32_t j = i;
    for (;;) {
        j = (j + 1) & mask_;
        if (entries_[j].address == 0) break;
        std::uint32_t home = index_of(entries_[j].address);
        bool between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!between) {
            entries_[hole] = entries_[j];
            hole = j;
        }
    }
    entries_[hole] = Entry{0, nullptr};
    --size_;
    return true;
}

void FunctionMap::clear() {
    for (Entry& e : entries_) e = Entry{0, nullptr};
    size_ = 0;
    zero_value_ = nullptr;
}

void FunctionMap::grow() {
    std::vector<Entry> old = std::move(entries_);
    entries_.assign(old.size() * 2, Entry{0, nullptr});
    mask_ = static_cast<std::uint32_t>(entries_.size() - 1);
    shift_ -= 1;
    size_ = 0;
    for (const Entry& e : old) {
        if (e.address != 0) insert(e.address, e.function);
    }
}

} // namespace quarn
