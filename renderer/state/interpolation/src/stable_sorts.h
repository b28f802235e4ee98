// Stable sorts of the matching's keys and index pairs, generic over the item and its key: a radix
// sort by an unsigned key and a counting sort by a small index. Both keep list order among equal
// keys, so the order the items were generated in breaks ties.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "interpolation_math.h"

namespace Lumo {

// Stable least-significant-digit radix sort by an unsigned key, eleven bits per pass (three passes
// for 32 bits); a digit that is the same in every key needs no pass. Short lists take an insertion sort, stable too, so
// the order is the same either way: by key, and in list order among equal keys.
template <typename T, typename KeyOf>
void radixSortStable(std::vector<T>& items, std::vector<T>& buffer, KeyOf keyOf) {
    using Key = decltype(keyOf(items.front()));
    const size_t n = items.size();
    if (n < 64) {
        for (size_t i = 1; i < n; i++) {
            const T item = items[i];
            const Key key = keyOf(item);
            size_t j = i;
            for (; j > 0 && key < keyOf(items[j - 1]); j--) items[j] = items[j - 1];
            items[j] = item;
        }
        return;
    }
    constexpr int Bits = 11, Buckets = 1 << Bits;
    constexpr int Digits = (int(sizeof(Key)) * 8 + Bits - 1) / Bits;
    const auto digit = [](Key key, int d) { return static_cast<uint32_t>(key >> (Bits * d)) & (Buckets - 1); };
    struct Counts {
        uint32_t digit[Digits][Buckets];
    };
    auto& counts = threadScratch<Counts>().digit;
    std::fill(&counts[0][0], &counts[0][0] + Digits * Buckets, 0u);
    for (const T& item : items) {
        const Key key = keyOf(item);
        for (int d = 0; d < Digits; d++) counts[d][digit(key, d)]++;
    }
    buffer.resize(n);
    T* from = items.data();
    T* to = buffer.data();
    const Key firstKey = keyOf(items.front());
    for (int d = 0; d < Digits; d++) {
        if (counts[d][digit(firstKey, d)] == n) continue;
        // The counts become each digit's first slot.
        uint32_t* const offsets = counts[d];
        for (uint32_t b = 0, sum = 0; b < uint32_t(Buckets); b++) {
            const uint32_t count = offsets[b];
            offsets[b] = sum;
            sum += count;
        }
        for (size_t i = 0; i < n; i++) to[offsets[digit(keyOf(from[i]), d)]++] = from[i];
        std::swap(from, to);
    }
    if (from != items.data()) std::copy(from, from + n, items.data());
}

// Stable counting sort of `from` into `to` by an index below `range`; `counts` is its storage.
template <typename T, typename IndexOf>
void countingSort(const std::vector<T>& from, std::vector<T>& to, std::vector<uint32_t>& counts, uint32_t range,
                  IndexOf indexOf) {
    counts.assign(size_t(range) + 1, 0);
    for (const T& p : from) counts[indexOf(p) + 1]++;
    for (uint32_t i = 0; i < range; i++) counts[i + 1] += counts[i];
    to.resize(from.size());
    for (const T& p : from) to[counts[indexOf(p)]++] = p;
}

} // namespace Lumo
