/*
 * Checks radixSortStable and countingSort against std::stable_sort on seeded random lists. Each
 * item carries its key and its starting position, and whole items are compared, so a swap of two
 * equal keys fails the test just as a wrong key order does. The radix sort works in place with a
 * spare buffer, while the counting sort writes to a second list and uses a table of counts. Spare
 * storage is handed over in varying states, to show that its old size and contents do not matter.
 */
#include "stable_sorts.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Lumo;

// An item that remembers where it stood, so that a sort's stability shows.
template <typename Key>
struct Item {
    Key key = 0;
    uint32_t position = 0;
    friend bool operator==(const Item&, const Item&) = default;
};

// Builds n items whose keys hold random bits only where the mask, moved up by the shift, allows
// them: mask 0x3F with shift 22 varies bits 22 to 27 alone. The same seed gives the same list
// again, so a failure can be repeated.
template <typename Key>
std::vector<Item<Key>> items(size_t n, Key mask, Key shift, uint32_t seed) {
    std::mt19937_64 random(seed);
    std::vector<Item<Key>> list(n);
    for (size_t i = 0; i < n; i++)
        list[i] = {static_cast<Key>((static_cast<Key>(random()) & mask) << shift), uint32_t(i)};
    return list;
}

template <typename Key>
std::vector<Item<Key>> stableSorted(std::vector<Item<Key>> list) {
    std::stable_sort(list.begin(), list.end(), [](const Item<Key>& a, const Item<Key>& b) { return a.key < b.key; });
    return list;
}

// Short lists (the insertion sort), long ones (the passes), few distinct keys (stability), keys
// that differ in their low or high digits only (passes skipped), and all keys equal.
TEST(RadixSortStableTest, OrdersByKeyAndKeepsListOrderAmongEqualKeys) {
    struct Case {
        const char* what;
        size_t n;
        uint64_t mask;
        uint64_t shift;
    };
    const Case cases[] = {
        {"empty", 0, ~0ull, 0},
        {"one", 1, ~0ull, 0},
        {"short, wide keys", 63, ~0ull, 0},
        {"short, few keys", 50, 3, 0},
        {"long, wide keys", 5000, ~0ull, 0},
        {"long, few keys", 3000, 7, 0},
        {"long, high digits only", 2000, 0xFF, 56},
        {"long, a middle digit only", 2000, 0x3F, 22},
        {"long, all equal", 500, 0, 0},
        {"just long enough", 64, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t seed = 1; seed <= 3; seed++) {
            std::vector<Item<uint64_t>> wide = items<uint64_t>(c.n, c.mask, c.shift, seed);
            // Worked out before the sort, which overwrites the list.
            const auto expectedWide = stableSorted(wide);
            std::vector<Item<uint64_t>> buffer;
            radixSortStable(wide, buffer, [](const Item<uint64_t>& i) { return i.key; });
            EXPECT_EQ(wide, expectedWide);

            // The shift is reduced to fit a 32-bit key, since shifting by 56 would be undefined;
            // 56 % 32 = 24 keeps the 0xFF digit at the top of the narrow key.
            std::vector<Item<uint32_t>> narrow =
                items<uint32_t>(c.n, static_cast<uint32_t>(c.mask), static_cast<uint32_t>(c.shift % 32), seed);
            const auto expectedNarrow = stableSorted(narrow);
            std::vector<Item<uint32_t>> narrowBuffer(7); // a buffer left over from an earlier sort
            radixSortStable(narrow, narrowBuffer, [](const Item<uint32_t>& i) { return i.key; });
            EXPECT_EQ(narrow, expectedNarrow);
        }
    }
}

TEST(CountingSortTest, OrdersByIndexAndKeepsListOrderAmongEqualIndices) {
    struct Case {
        size_t n;
        uint32_t range;
    };
    // A range of 1 makes all indices equal, and a range above n, such as 3000 items below 70000,
    // leaves many indices with no item.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{100, 1}, Case{1000, 5}, Case{3000, 70000}, Case{10, 1000}}) {
        SCOPED_TRACE(testing::Message() << c.n << " below " << c.range);
        std::mt19937 random(c.n + c.range);
        std::vector<Item<uint32_t>> from(c.n);
        for (size_t i = 0; i < c.n; i++) from[i] = {static_cast<uint32_t>(random() % c.range), uint32_t(i)};
        std::vector<Item<uint32_t>> to(3); // stale contents are replaced
        // Wrong in size and not zero, so the sort has to set up the counts itself; counting on
        // from 99 would misplace items.
        std::vector<uint32_t> counts(2, 99);
        countingSort(from, to, counts, c.range, [](const Item<uint32_t>& i) { return i.key; });
        EXPECT_EQ(to, stableSorted(from));
    }
}

} // namespace
