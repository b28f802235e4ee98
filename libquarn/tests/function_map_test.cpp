#include "quarn/function_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

void f1(std::uint8_t*, CpuContext*) {}
void f2(std::uint8_t*, CpuContext*) {}

TEST(FunctionMap, InsertReplaceErase) {
    quarn::FunctionMap map;
    EXPECT_EQ(map.find(0x80000400u), nullptr);
    map.insert(0x80000400u, f1);
    EXPECT_EQ(map.find(0x80000400u), f1);
    map.insert(0x80000400u, f2);
    EXPECT_EQ(map.find(0x80000400u), f2);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_TRUE(map.erase(0x80000400u));
    EXPECT_FALSE(map.erase(0x80000400u));
    EXPECT_EQ(map.find(0x80000400u), nullptr);
    map.insert(0, f1);
    EXPECT_EQ(map.find(0), f1);
}

// Random inserts and erases against std::map, across growth and probe-run deletion.
TEST(FunctionMap, MatchesAReferenceMap) {
    quarn::FunctionMap map;
    std::map<std::uint32_t, GameFunction> reference;
    std::mt19937 rng(1234);
    for (int step = 0; step < 60000; ++step) {
        // Keys inside the direct range, outside it, unaligned, and near its end, in a narrow
        // range each so collisions, re-insertions and free-slot reuse are frequent.
        static constexpr std::uint32_t bases[] = {0x80000000u, 0x81000000u, 0x80000002u, 0x807FF000u};
        std::uint32_t key = bases[rng() % 4] + 4 * (rng() % 1500);
        if (rng() % 3 == 0) {
            EXPECT_EQ(map.erase(key), reference.erase(key) == 1);
        } else {
            GameFunction f = (rng() & 1) ? f1 : f2;
            map.insert(key, f);
            reference[key] = f;
        }
        if (step % 997 == 0) {
            for (std::uint32_t base : {0x80000000u, 0x81000000u, 0x80000002u, 0x807FF000u}) {
                for (std::uint32_t k = base; k < base + 4 * 1500; k += 4) {
                    auto it = reference.find(k);
                    ASSERT_EQ(map.find(k), it == reference.end() ? nullptr : it->second) << std::hex << k;
                }
            }
        }
    }
    EXPECT_EQ(map.size(), reference.size());
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    for (const auto& [k, f] : reference) ASSERT_EQ(map.find(k), nullptr);
}

// More functions in the direct range than the dense array indexes still all resolve.
TEST(FunctionMap, DenseOverflowFallsBackToTheTable) {
    quarn::FunctionMap map;
    for (std::uint32_t i = 0; i < 70000; ++i) map.insert(0x80000000u + 4 * i, (i & 1) ? f1 : f2);
    EXPECT_EQ(map.size(), 70000u);
    for (std::uint32_t i = 0; i < 70000; ++i) ASSERT_EQ(map.find(0x80000000u + 4 * i), (i & 1) ? f1 : f2) << i;
    EXPECT_TRUE(map.erase(0x80000000u + 4 * 69999));
    EXPECT_EQ(map.find(0x80000000u + 4 * 69999), nullptr);

    // An address in the open table, inserted again once a dense slot is free, is held once.
    const std::uint32_t overflowed = 0x80000000u + 4 * 69998;
    ASSERT_TRUE(map.erase(0x80000000u));
    map.insert(overflowed, f1);
    EXPECT_EQ(map.size(), 69998u);
    EXPECT_EQ(map.find(overflowed), f1);
    EXPECT_TRUE(map.erase(overflowed));
    EXPECT_EQ(map.find(overflowed), nullptr);
    EXPECT_FALSE(map.erase(overflowed));
    EXPECT_EQ(map.size(), 69997u);
}

} // namespace
