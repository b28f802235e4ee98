// The C library's double sine and its sort, the sort's comparison routine named by game address
// and reached through the function lookup.

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/game_registration.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr std::uint32_t table = 0x80400000u;
// Signed words, smaller first: one of the scripts' own comparison routines.
constexpr std::uint32_t ascending_words = 0x8005F618u;

class CLibrary : public harness::RdramTest {
protected:
    // Held for the whole test, because the sort finds its comparison routine by game address.
    harness::GameRegistration registration;

    // 12-byte elements: the key word, then the element's original position twice.
    void fill(const std::vector<std::int32_t>& keys) {
        for (std::uint32_t i = 0; i < keys.size(); ++i) {
            quarn::store_u32(rdram, table + 12 * i, static_cast<std::uint32_t>(keys[i]));
            quarn::store_u32(rdram, table + 12 * i + 4, i);
            quarn::store_u32(rdram, table + 12 * i + 8, 100 + i);
        }
    }
    // Returns, for each place in the table, the index its element had when filled. The third word
    // must still be 100 more than the second, which catches an element whose words were not moved
    // together.
    std::vector<std::uint32_t> positions(std::size_t n) const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(quarn::load_u32(rdram, table + 12 * i + 8), 100 + quarn::load_u32(rdram, table + 12 * i + 4));
            out.push_back(quarn::load_u32(rdram, table + 12 * i + 4));
        }
        return out;
    }
    // The element size of 12 must match the stride used by fill and positions.
    void sort(std::uint32_t count, std::uint32_t compare = ascending_words) {
        call(func_80016470, {.a0 = table, .a1 = count, .a2 = 12, .a3 = compare});
    }
};

TEST_F(CLibrary, DoubleSine) {
    // The comparison is exact, so the result must equal the host's std::sin to the last bit.
    for (double x : {0.0, 0.5, -1.25, 3.141592653589793, 100.0})
        EXPECT_EQ(call(func_80016830, {.d12 = x}).d0, std::sin(x));
}

TEST_F(CLibrary, SortsAscendingKeepingEqualElementsInOrder) {
    struct Case {
        std::vector<std::int32_t> keys;
        std::vector<std::uint32_t> order;
    };
    // order lists original indices: 5, -2, 9, 0, -7 sorts to -7, -2, 0, 5, 9, which were at 4, 1,
    // 3, 0, 2. In the second case the equal keys keep their order: the 1s from 1, 3, 5 come first,
    // then the 3s from 0, 2, 4.
    const Case cases[] = {
        {{5, -2, 9, 0, -7}, {4, 1, 3, 0, 2}},
        {{3, 1, 3, 1, 3, 1}, {1, 3, 5, 0, 2, 4}},
        {{1, 2, 3}, {0, 1, 2}},
        {{9, 8, 7, 6, 5, 4, 3, 2, 1}, {8, 7, 6, 5, 4, 3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        fill(c.keys);
        sort(static_cast<std::uint32_t>(c.keys.size()));
        EXPECT_EQ(positions(c.keys.size()), c.order);
    }
}

TEST_F(CLibrary, ComparesThroughTheLookupAndTouchesOnlyTheArray) {
    fill({4, 3, 2, 1});
    // The element past the count stays where it is.
    quarn::store_u32(rdram, table + 48, 0xAAAAAAAAu);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> compared;
    // Stands in at the address of the real comparison and gives the same signed order, while
    // recording the addresses it receives.
    harness::FakeFunction compare{ascending_words, [&](std::uint8_t* rdram, CpuContext* ctx) {
                                      const std::uint32_t a = quarn::gpr_u32(ctx, reg::a0),
                                                          b = quarn::gpr_u32(ctx, reg::a1);
                                      compared.emplace_back(a, b);
                                      const auto x = static_cast<std::int32_t>(quarn::load_u32(rdram, a));
                                      const auto y = static_cast<std::int32_t>(quarn::load_u32(rdram, b));
                                      quarn::set_gpr_u32(ctx, reg::v0, x < y ? 0xFFFFFFFFu : x == y ? 0 : 1);
                                  }};
    // Taken after the marker word is written, so a change to it counts as a difference outside the
    // 4 * 12 = 48 bytes of the array.
    harness::RdramSnapshot before(rdram);
    sort(4);
    EXPECT_EQ(positions(4), (std::vector<std::uint32_t>{3, 2, 1, 0}));
    EXPECT_TRUE(before.diff_outside({{table, 48}}).empty());
    EXPECT_FALSE(compared.empty());
    // Both arguments must point at the start of an element inside the array, never at a copy held
    // elsewhere.
    for (const auto& [a, b] : compared) {
        EXPECT_TRUE(a >= table && a < table + 48 && (a - table) % 12 == 0);
        EXPECT_TRUE(b >= table && b < table + 48 && (b - table) % 12 == 0);
    }

    // Nothing to order: no comparison at all.
    compared.clear();
    sort(1);
    sort(0);
    EXPECT_TRUE(compared.empty());
}

TEST_F(CLibrary, AComparisonThatContradictsItselfStaysInsideTheArray) {
    fill({1, 2, 3, 4, 5, 6, 7});
    // Answers 1, -1, -1 in turn whatever the elements are, so no order can satisfy it. The counter
    // lives in the lambda and carries on from call to call.
    harness::FakeFunction contrary{ascending_words, [n = 0](std::uint8_t*, CpuContext* ctx) mutable {
                                       quarn::set_gpr_u32(ctx, reg::v0, (n++ % 3) == 0 ? 1 : 0xFFFFFFFFu);
                                   }};
    harness::RdramSnapshot before(rdram);
    sort(7);
    EXPECT_TRUE(before.diff_outside({{table, 84}}).empty());
    auto order = positions(7);
    // The final order is arbitrary, so the indices are sorted first; this checks only that no
    // element was lost or duplicated.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6})) << "a permutation of the elements";
}

TEST_F(CLibrary, AnAddressWithoutAFunctionStops) {
    fill({2, 1});
    // Two elements are needed, since a shorter array makes no comparison and would never look up
    // the address.
    EXPECT_THROW(sort(2, 0x80000004u), harness::FatalError);
}

} // namespace
