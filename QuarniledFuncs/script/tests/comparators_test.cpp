// The sort comparators over word and float pairs in RDRAM, NaN and signed zeros included, and their
// registration at their own addresses, since only the game's data names them.

#include "game_functions.h"
#include "harness/game_registration.h"
#include "harness/rdram_fixture.h"

#include "quarn/overlays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr std::uint32_t x_at = 0x80310000u, y_at = 0x80310004u;
// less is -1 seen as an unsigned word, matching how v0_u32 returns it.
constexpr std::uint32_t less = 0xFFFFFFFFu, equal = 0, more = 1;

// Passes the addresses of x and y, not their values, as the sort does with its elements.
class Comparators : public harness::RdramTest {
protected:
    std::uint32_t compare(GameFunction f) { return call(f, {.a0 = x_at, .a1 = y_at}).v0_u32(); }
};

// The larger-first result comes before the smaller-first one here; FloatCase has them the other
// way round.
struct WordCase {
    std::int32_t x, y;
    std::uint32_t larger_first, smaller_first;
};

TEST_F(Comparators, SignedWordsInBothOrders) {
    // The pair -1 and 1 shows that the words are signed: compared as unsigned, 0xFFFFFFFF would be
    // the larger and both results would swap.
    const WordCase cases[] = {{3, 7, more, less}, {7, 3, less, more}, {5, 5, equal, equal}, {-1, 1, more, less}};
    for (const WordCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
        quarn::store_u32(rdram, x_at, static_cast<std::uint32_t>(c.x));
        quarn::store_u32(rdram, y_at, static_cast<std::uint32_t>(c.y));
        EXPECT_EQ(compare(func_8005F5F4), c.larger_first);
        EXPECT_EQ(compare(func_8005F618), c.smaller_first);
    }
}

struct FloatCase {
    float x, y;
    std::uint32_t smaller_first, larger_first;
};

TEST_F(Comparators, FloatsPutNaNLastAndSignedZerosTogether) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With a NaN on either side both routines answer more, because a NaN is neither less than nor
    // equal to anything; swapping the operands does not change that. Negative and positive zero
    // compare as equal.
    const FloatCase cases[] = {
        {1.0f, 2.0f, less, more}, {2.0f, 1.0f, more, less}, {-0.0f, 0.0f, equal, equal},
        {nan, 1.0f, more, more},  {1.0f, nan, more, more},  {nan, nan, more, more},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
        quarn::store_f32(rdram, x_at, c.x);
        quarn::store_f32(rdram, y_at, c.y);
        EXPECT_EQ(compare(func_8005F63C), c.smaller_first);
        EXPECT_EQ(compare(func_8005F67C), c.larger_first);
    }
}

TEST_F(Comparators, EachIsFoundAtItsOwnAddress) {
    // The registration must exist before the lookups below.
    harness::GameRegistration registration;
    const struct {
        std::uint32_t address;
        GameFunction function;
    } routines[] = {{0x8005F5F4u, func_8005F5F4},
                    {0x8005F618u, func_8005F618},
                    {0x8005F63Cu, func_8005F63C},
                    {0x8005F67Cu, func_8005F67C}};
    for (const auto& r : routines)
        EXPECT_TRUE(harness::found_at_own_address(r.address, r.function)) << std::hex << r.address;
}

} // namespace
