// The audio code's 16.16 arithmetic and the timers' word pairs, by their register contract.

#include "harness/rdram_fixture.h"
#include "game_functions.h"

#include <gtest/gtest.h>

namespace {

// Runs the game's fixed-point and word-pair routines with chosen argument registers and checks
// what they return or store. The fixture adds nothing to its base; its tests share the base's
// memory and its `call`, which places the given arguments and hands back v0. The multiply and
// divide cases compare v0 alone. The split and word-pair cases work through addresses in RDRAM, so
// they plant or read words around the call.
class AudioArithmetic : public harness::RdramTest {};

// For the products, `x` and `y` are raw 16.16 values and so is `expected`. For the quotients the
// operands may be plain integers, since only their ratio counts: 3 / 4 gives 0.75 × 65536 = 49152.
struct BinaryCase {
    std::int32_t x, y, expected;
};

// Keeps the bit pattern, as registers are unsigned here: -0x200 becomes 0xFFFFFE00.
std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }

TEST_F(AudioArithmetic, MultiplyFollowsItsFourPaths) {
    // The third case tells the small path from an exact product: 0x7FF × 0x300 >> 16 would be 23,
    // not 21. In the last case the partial products are 6 << 16, 0x789A, 6 × 0x2345 and (0x2345 ×
    // 0x789A) >> 16, or 393216 + 30874 + 54174 + 4253 = 482517 = 0x75CD5.
    const BinaryCase cases[] = {
        {0x10000, 0x10000, 0x10000}, // halves
        {0x100, 0x100, 1},           // both small: (x >> 8) × (y >> 8)
        {0x7FF, 0x300, 7 * 3},       // still the small path
        {100, 0x30000, 300},         // x tiny: 64-bit (x × (y >> 8)) >> 8
        {-100, 0x30000, -300},
        {0x30000, 50, 150},           // y tiny
        {-0x20000, 0x8000, -0x10000}, // sign applied after the unsigned product
        {-0x20000, -0x8000, 0x10000},
        {0x18000, 0x18000, 0x24000}, // 1.5 × 1.5
        {0x12345, 0x6789A, 0x75CD5}, // low halves' product shifted, then summed
    };
    for (const BinaryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " * " << c.y);
        EXPECT_EQ(call(func_800B5960, {.a0 = u(c.x), .a1 = u(c.y)}).v0_s32(), c.expected);
    }
}

TEST_F(AudioArithmetic, QuickMultiplyAndDivide) {
    EXPECT_EQ(call(func_800B5A90, {.a0 = 0x10000, .a1 = 0x10000}).v0_s32(), 0x10000);
    // Both operands are multiples of 0x100, so dropping their low bytes would lose nothing: -2 × 3
    // = -6.
    EXPECT_EQ(call(func_800B5A90, {.a0 = u(-0x200), .a1 = 0x300}).v0_s32(), -6);
    // Quotients truncate towards zero: -65536 / 3 is -21845.33 and gives -21845, where rounding
    // down would give -21846.
    const BinaryCase divides[] = {{3, 4, 49152}, {-1, 3, -21845}, {0x10000, 0x20000, 0x8000}, {7, -2, -229376}};
    for (const BinaryCase& c : divides) {
        SCOPED_TRACE(testing::Message() << c.x << " / " << c.y);
        EXPECT_EQ(call(func_800B5AA8, {.a0 = u(c.x), .a1 = u(c.y)}).v0_s32(), c.expected);
    }
}

TEST_F(AudioArithmetic, SplitStoresTheWholeAndTheFraction) {
    constexpr std::uint32_t a = 0x80100000u, b = 0x80100004u;
    // Both parts come out scaled by 256: the whole 1 is stored as 0x100, the fraction 0x2345 as
    // 0x234500, which is also returned.
    EXPECT_EQ(call(func_800B5AE4, {.a0 = 0x00012345, .a1 = a, .a2 = b}).v0_u32(), 0x234500u);
    EXPECT_EQ(quarn::load_u32(rdram, a), 0x100u);
    EXPECT_EQ(quarn::load_u32(rdram, b), 0x234500u);
    // A marker value, so that the next call, with a null second address, can be seen to leave the
    // word alone. That call returns the fraction before its shift down by 8, hence 0x23450000.
    quarn::store_u32(rdram, b, 0xDEADBEEF);
    EXPECT_EQ(call(func_800B5AE4, {.a0 = 0x00012345, .a1 = a, .a2 = 0}).v0_u32(), 0x23450000u);
    EXPECT_EQ(quarn::load_u32(rdram, b), 0xDEADBEEFu);
    // A negative fraction shifts arithmetically.
    EXPECT_EQ(call(func_800B5AE4, {.a0 = 0x00008000, .a1 = 0, .a2 = b}).v0_u32(), 0xFF800000u);
}

// `op` carries the routine with its operands, so additions and subtractions run through the same
// loop.
struct PairCase {
    std::uint64_t a, b, expected;
    GameFunction op;
};

TEST_F(AudioArithmetic, WordPairsCarryAndBorrow) {
    constexpr std::uint32_t a = 0x80100000u, b = 0x80100010u;
    const PairCase cases[] = {
        {0x1FFFFFFFFull, 1, 0x200000000ull, func_800AAD20},
        {0x3'00000005ull, 0x1'FFFFFFFFull, 0x5'00000004ull, func_800AAD20},
        {0x200000000ull, 1, 0x1FFFFFFFFull, func_800AAD5C},
        {0x5'00000004ull, 0x1'FFFFFFFFull, 0x3'00000005ull, func_800AAD5C},
        {0x7'00000009ull, 0x7'00000002ull, 7, func_800AAD5C}, // equal high words leave high 0
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " op " << c.b);
        // The low word lies at the lower address, so a pair can't be stored as one big-endian
        // 64-bit value. In the second addition the low words 5 + 0xFFFFFFFF leave 4 and carry 1,
        // and the high words give 3 + 1 + 1 = 5.
        quarn::store_u32(rdram, a, static_cast<std::uint32_t>(c.a));
        quarn::store_u32(rdram, a + 4, static_cast<std::uint32_t>(c.a >> 32));
        quarn::store_u32(rdram, b, static_cast<std::uint32_t>(c.b));
        quarn::store_u32(rdram, b + 4, static_cast<std::uint32_t>(c.b >> 32));
        call(c.op, {.a0 = a, .a1 = b});
        // The result replaces the first pair in place, which is why the operands are planted
        // afresh for each case.
        EXPECT_EQ(quarn::load_u32(rdram, a), static_cast<std::uint32_t>(c.expected));
        EXPECT_EQ(quarn::load_u32(rdram, a + 4), static_cast<std::uint32_t>(c.expected >> 32));
        EXPECT_EQ(quarn::load_u32(rdram, b), static_cast<std::uint32_t>(c.b)) << "the second pair is left";
    }
}

} // namespace
