/*
 * Checks the SDK routines by placing arguments in simulated registers and game memory, calling the
 * routine and comparing the result registers and the bytes it left behind. Separate fixtures serve
 * numbers and byte copies, texts, and formatted output, with fixed game addresses for their data.
 * Snapshots taken before a call expose writes outside the expected ones. The float-to-integer
 * conversions are tested without a fixture, since they are plain functions that need neither
 * registers nor memory.
 */
#include "game_functions.h"
#include "quarniled/fpu.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using quarniled::FloatRounding;

class Sdk : public harness::RdramTest {
protected:
    static constexpr std::uint32_t buffer = 0x80100000u;

    // Offset k receives k + 1, so after a copy a byte's value tells which offset it came from. The
    // small counts used here keep the values distinct and nonzero.
    void fill_pattern(std::uint32_t address, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) quarn::store_u8(rdram, address + i, static_cast<std::uint8_t>(i + 1));
    }
    // Reads byte by byte through the game's addressing, so the vector is in game address order
    // whatever the host's layout of a word.
    std::vector<std::uint8_t> bytes(std::uint32_t address, std::uint32_t count) {
        std::vector<std::uint8_t> out(count);
        for (std::uint32_t i = 0; i < count; ++i) out[i] = quarn::load_u8(rdram, address + i);
        return out;
    }
};

TEST_F(Sdk, AssertionChangesNothing) {
    harness::RdramSnapshot before(rdram);
    // Marker values in both result registers: an empty routine must leave v0 as it was, which a
    // plain zero could not show as clearly.
    quarn::set_gpr_u32(&ctx, reg::v0, 0x1234);
    quarn::set_fpr_f32(&ctx, 0, 7.5f);
    harness::Result r = call(func_80004700, {.a0 = 0x800CC0B0u, .a1 = 0x800CC0D0u, .a2 = 1447});
    EXPECT_TRUE(before.diff().empty());
    EXPECT_EQ(r.v0, 0x1234u);
#if QUARN_CALL_CHECKS
    // A routine that returns no float leaves its caller no f0: the call check marks it.
    EXPECT_TRUE(std::isnan(r.f0));
#else
    EXPECT_EQ(r.f0, 7.5f);
#endif
    EXPECT_EQ(quarn::gpr_u32(&ctx, reg::sp), harness::test_stack_pointer);
}

TEST_F(Sdk, SquareRootIsCorrectlyRounded) {
    // 1e-40f is subnormal while its root, about 1e-20, is a normal float, so flushing the input to
    // zero would show up here.
    struct Case {
        float x, root;
    } cases[] = {{4.0f, 2.0f}, {2.0f, 1.41421354f}, {0.0f, 0.0f}, {-0.0f, -0.0f}, {1e-40f, std::sqrt(1e-40f)}};
    for (const Case& c : cases) {
        float f0 = call(func_800035B0, {.f12 = c.x}).f0;
        // Compares bit patterns because 0.0f == -0.0f holds for floats; the root of negative zero
        // must keep its sign.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(f0), std::bit_cast<std::uint32_t>(c.root)) << c.x;
    }
    // NaN compares unequal even to itself, so it needs isnan instead of a table row.
    EXPECT_TRUE(std::isnan(call(func_800035B0, {.f12 = -1.0f}).f0));
    EXPECT_EQ(call(func_800035B0, {.f12 = std::numeric_limits<float>::infinity()}).f0,
              std::numeric_limits<float>::infinity());
}

TEST_F(Sdk, SineAndCosine) {
    const float angles[] = {0.0f, 0.5f, 1.5707964f, 3.1415927f, -2.0f, 100.0f};
    for (float a : angles) {
        // The reference is computed in double precision, and the tolerance leaves room for the
        // rounding of a single-precision result.
        EXPECT_NEAR(call(func_80003A90, {.f12 = a}).f0, std::sin(double{a}), 1e-6) << a;
        EXPECT_NEAR(call(func_800035C0, {.f12 = a}).f0, std::cos(double{a}), 1e-6) << a;
    }
    // At zero the results are exact, so no tolerance is allowed.
    EXPECT_EQ(call(func_80003A90, {.f12 = 0.0f}).f0, 0.0f);
    EXPECT_EQ(call(func_800035C0, {.f12 = 0.0f}).f0, 1.0f);
}

TEST_F(Sdk, ArcTangentInSinglePrecision) {
    const float inf = std::numeric_limits<float>::infinity();
    // The infinities give the floats nearest to plus and minus pi/2; 1e-30f must come back
    // unchanged, since the arc tangent of a tiny x rounds to x itself.
    struct Case {
        float x, expected;
    } cases[] = {
        {0.0f, 0.0f},         {-0.0f, -0.0f},   {1.0f, 0.785398185f}, {-1.0f, -0.785398185f}, {inf, 1.57079637f},
        {-inf, -1.57079637f}, {1e-30f, 1e-30f}, {0.5f, 0.463647604f}, {-3.0f, -1.24904573f},  {1e6f, 1.57079530f},
    };
    for (const Case& c : cases) {
        harness::RdramSnapshot before(rdram);
        ctx.fpr[0].d = 0.0; // the float result goes into the word f0 names, not a double
        const float f0 = call(func_80015BB8, {.f12 = c.x}).f0;
        // Bit comparison again, so the negative zero row checks the sign as well as the value.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(f0), std::bit_cast<std::uint32_t>(c.expected)) << c.x;
        EXPECT_TRUE(before.diff().empty());
    }
    EXPECT_TRUE(std::isnan(call(func_80015BB8, {.f12 = std::numeric_limits<float>::quiet_NaN()}).f0));
}

TEST_F(Sdk, PowerInDoublePrecision) {
    struct Case {
        double x, y, expected;
    } cases[] = {
        {2.0, 10.0, 1024.0},
        {0.25, 0.5, 0.5},
        {0.5, 2.5, std::sqrt(2.0) / 8.0}, // far from any float: the routine keeps doubles
        {0.7, 1.5, std::pow(0.7, 1.5)},
        {1.5, 0.0, 1.0},
        {0.0, 1.5, 0.0},
        {0.0, 0.0, 1.0},
        {-2.0, 3.0, -8.0},
        {3.0, -2.0, 1.0 / 9.0},
    };
    for (const Case& c : cases) {
        harness::RdramSnapshot before(rdram);
        // EXPECT_DOUBLE_EQ accepts a difference of up to 4 units in the last place, far tighter
        // than any float result could meet for a value such as 0.7^1.5.
        EXPECT_DOUBLE_EQ(call(func_800162F0, {.d12 = c.x, .d14 = c.y}).d0, c.expected) << c.x << " ^ " << c.y;
        EXPECT_TRUE(before.diff().empty());
    }
    // 1.0 / 3.0 is not a whole number, so the answer is NaN and not the real cube root -2.
    EXPECT_TRUE(std::isnan(call(func_800162F0, {.d12 = -8.0, .d14 = 1.0 / 3.0}).d0));
}

TEST_F(Sdk, ByteFillWritesExactlyCountBytes) {
    for (std::uint32_t count : {0u, 1u, 3u, 7u}) {
        // The pattern holds 1 to 16 and never 0xA5, so every byte the fill writes counts as a
        // change in the diff.
        fill_pattern(buffer, 16);
        harness::RdramSnapshot before(rdram);
        // An unaligned start: byte order must follow the game's addresses, not the host's.
        harness::Result r = call(func_80016220, {.a0 = buffer + 1, .a1 = 0x1A5, .a2 = count});
        EXPECT_EQ(r.v0_u32(), buffer + 1);
        auto changes = before.diff();
        // Must be an ASSERT: with too few changes the loop below would index past the end of the
        // vector.
        ASSERT_EQ(changes.size(), count);
        for (std::uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(changes[i].address, buffer + 1 + i);
            // Only the low byte of 0x1A5 is stored.
            EXPECT_EQ(changes[i].after, 0xA5);
        }
    }
}

TEST_F(Sdk, ForwardCopyGoesLowestFirst) {
    fill_pattern(buffer, 8);
    // Source and destination start at different offsets within a word, 1 and 2, so a copy by whole
    // words would have to realign. Offsets 1 to 5 hold 2 to 6.
    harness::Result r = call(func_8000C08C, {.a0 = buffer + 0x100 + 2, .a1 = buffer + 1, .a2 = 5});
    EXPECT_EQ(r.v0_u32(), buffer + 0x102);
    EXPECT_EQ(bytes(buffer + 0x102, 5), (std::vector<std::uint8_t>{2, 3, 4, 5, 6}));

    // Overlapping with the destination one above the source: the first byte repeats.
    fill_pattern(buffer, 8);
    // Each step reads the byte the step before wrote: offset 0's value 1 travels through offsets 1
    // to 4, and offset 5 keeps its 6.
    call(func_8000C08C, {.a0 = buffer + 1, .a1 = buffer, .a2 = 4});
    EXPECT_EQ(bytes(buffer, 6), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 6}));

    harness::RdramSnapshot before(rdram);
    // A zero count still returns the destination while memory stays as it was.
    EXPECT_EQ(call(func_8000C08C, {.a0 = buffer + 1, .a1 = buffer, .a2 = 0}).v0_u32(), buffer + 1);
    EXPECT_TRUE(before.diff().empty());
}

TEST_F(Sdk, OverlappingCopyKeepsTheSource) {
    // In the first row offsets 1 to 5 receive the old values 1 to 5, while offsets 6 and 7 keep 7
    // and 8. Copying that row from the bottom up would fill offsets 1 to 5 with 1.
    struct Case {
        std::uint32_t dest_offset, src_offset, count;
        std::vector<std::uint8_t> expected; // bytes 0..7 after the copy
    } cases[] = {
        {1, 0, 5, {1, 1, 2, 3, 4, 5, 7, 8}}, // source below destination: from the top down
        {0, 1, 5, {2, 3, 4, 5, 6, 6, 7, 8}}, // source above: from the bottom up
        {3, 3, 4, {1, 2, 3, 4, 5, 6, 7, 8}}, // the same range
        {2, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        // Refilled for each row, because the row before has changed the bytes.
        fill_pattern(buffer, 8);
        harness::Result r =
            call(func_800161B4, {.a0 = buffer + c.dest_offset, .a1 = buffer + c.src_offset, .a2 = c.count});
        EXPECT_EQ(r.v0_u32(), buffer + c.dest_offset);
        EXPECT_EQ(bytes(buffer, 8), c.expected) << c.dest_offset << " " << c.src_offset;
    }
}

TEST_F(Sdk, UnsignedDivisionOf64BitPairs) {
    // The row with divisor 0x100000000 has the quotient halves 0 and 0xFFFFFFFF, so swapped result
    // registers would fail. It also needs the divisor's high word, as its low word is 0.
    struct Case {
        std::uint64_t dividend, divisor, quotient;
    } cases[] = {
        {100, 7, 14},
        {0xFFFFFFFFFFFFFFFFull, 1, 0xFFFFFFFFFFFFFFFFull},
        {0xFFFFFFFFFFFFFFFFull, 0x100000000ull, 0xFFFFFFFFull},
        {0x8000000000000000ull, 3, 0x2AAAAAAAAAAAAAAAull},
        {5, 9, 0},
        {0x123456789ABCDEF0ull, 0x0FEDCBA9ull, 0x123456789ABCDEF0ull / 0x0FEDCBA9ull},
        {42, 0, 0xFFFFFFFFFFFFFFFFull}, // the divider's answer, not a host fault
    };
    for (const Case& c : cases) {
        harness::Result r = call(func_800172D0, {.a0 = static_cast<std::uint32_t>(c.dividend >> 32),
                                                 .a1 = static_cast<std::uint32_t>(c.dividend),
                                                 .a2 = static_cast<std::uint32_t>(c.divisor >> 32),
                                                 .a3 = static_cast<std::uint32_t>(c.divisor)});
        // The registers are wider than the 32-bit halves and hold them sign-extended, so a half of
        // 0xFFFFFFFF is expected with its upper bits set too.
        EXPECT_EQ(r.v0, quarn::sign_extend(static_cast<std::uint32_t>(c.quotient >> 32))) << c.dividend;
        EXPECT_EQ(r.v1, quarn::sign_extend(static_cast<std::uint32_t>(c.quotient))) << c.dividend;
    }
}

TEST(Fpu, ConversionRoundsAndSaturates) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Ties go to the even neighbour (2.5 to 2, 3.5 to 4), values beyond the range stop at its
    // nearer end, and NaN gives the maximum. 2147483520 is the largest float below 2^31 and must
    // pass through unsaturated. The minimum is written as -2147483647 - 1 because 2147483648 does
    // not fit an int literal.
    struct Case {
        double value; // floats, and doubles at the edges of the range
        FloatRounding rounding;
        std::int32_t expected;
    } cases[] = {
        {2.5f, FloatRounding::nearest_even, 2},
        {3.5f, FloatRounding::nearest_even, 4},
        {-2.5f, FloatRounding::nearest_even, -2},
        {-3.5f, FloatRounding::nearest_even, -4},
        {2.4999998f, FloatRounding::nearest_even, 2},
        {-1.7f, FloatRounding::toward_zero, -1},
        {1.7f, FloatRounding::toward_zero, 1},
        {-1.2f, FloatRounding::toward_minus, -2},
        {-1.2f, FloatRounding::toward_plus, -1},
        {1.2f, FloatRounding::toward_plus, 2},
        {2147483520.0f, FloatRounding::toward_zero, 2147483520},
        {2147483648.0f, FloatRounding::toward_zero, 2147483647},
        {-2147483648.0f, FloatRounding::toward_zero, -2147483647 - 1},
        {-3e9f, FloatRounding::nearest_even, -2147483647 - 1},
        {3e9f, FloatRounding::nearest_even, 2147483647},
        {inf, FloatRounding::toward_zero, 2147483647},
        {-inf, FloatRounding::toward_zero, -2147483647 - 1},
        {nan, FloatRounding::nearest_even, 2147483647},
        // Truncation at the edges of the range, where the host's own conversion stops.
        {nan, FloatRounding::toward_zero, 2147483647},
        {-1.9, FloatRounding::toward_zero, -1},
        {2147483647.9, FloatRounding::toward_zero, 2147483647},
        {-2147483648.9, FloatRounding::toward_zero, -2147483647 - 1},
        {-2147483649.0, FloatRounding::toward_zero, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quarniled::to_s32(c.value, c.rounding), c.expected) << c.value;
    }
    // 1e19 lies beyond 2^63, about 9.22e18, so both signs saturate.
    EXPECT_EQ(quarniled::to_s64(1e19, FloatRounding::toward_zero), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(quarniled::to_s64(-1e19, FloatRounding::toward_zero), std::numeric_limits<std::int64_t>::min());
    // A tie just below -2^32: it goes to the even neighbour, and the result needs more than 32
    // bits.
    EXPECT_EQ(quarniled::to_s64(-4294967296.5, FloatRounding::nearest_even), -4294967296ll);
    // Called without a rounding mode, so this also covers the default argument.
    EXPECT_EQ(quarniled::to_s64(nan), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(quarniled::to_s64(nan, FloatRounding::toward_zero), std::numeric_limits<std::int64_t>::max());
    // -2^63 is exactly representable and in range, so the minimum is the true result here; +2^63
    // below is one past the maximum and saturates.
    EXPECT_EQ(quarniled::to_s64(-9223372036854775808.0, FloatRounding::toward_zero),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(quarniled::to_s64(9223372036854775808.0, FloatRounding::toward_zero),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(quarniled::to_s64(-2.5, FloatRounding::toward_zero), -2);
}

} // namespace

namespace {

// The two text areas lie 0x1000 bytes apart, so the short texts of a test cannot run into each
// other.
class SdkText : public harness::RdramTest {
protected:
    static constexpr std::uint32_t text = 0x80110000u;
    static constexpr std::uint32_t other = 0x80111000u;
    // Returns the address so that a text can be stored and passed as an argument in one
    // expression.
    std::uint32_t put(std::uint32_t address, const std::string& s) {
        quarn::write_string(rdram, address, s);
        return address;
    }
};

TEST_F(SdkText, LengthAndSearch) {
    EXPECT_EQ(call(func_8000C068, {.a0 = put(text, "hello")}).v0_u32(), 5u);
    EXPECT_EQ(call(func_8000C068, {.a0 = put(text, "")}).v0_u32(), 0u);
    put(text, "a:b:c");
    // The colon occurs at offsets 1 and 3; the first one must be found.
    EXPECT_EQ(call(func_8000C030, {.a0 = text, .a1 = ':'}).v0_u32(), text + 1);
    EXPECT_EQ(call(func_8000C030, {.a0 = text, .a1 = 0x100 + 'c'}).v0_u32(), text + 4); // low byte only
    EXPECT_EQ(call(func_8000C030, {.a0 = text, .a1 = 'z'}).v0_u32(), 0u);
}

TEST_F(SdkText, CaseBlindCompare) {
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {{"Hello", "hELLO", 0}, {"abc", "abd", -1}, {"b", "A", 1}, {"ab", "abc", -1}, {"", "", 0}};
    for (const Case& c : cases) {
        const std::int32_t r = call(func_80016CA0, {.a0 = put(text, c.a), .a1 = put(other, c.b)}).v0_s32();
        // Only the sign is compared, since the routine returns a byte difference: "ab" against
        // "abc" gives 0 - 'C' = -67, which reduces to -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
}

TEST_F(SdkText, TokensKeepTheirPositionAcrossCalls) {
    // Leading blanks and the doubled comma must yield no empty tokens. The blank after 1000 is
    // overwritten with a terminator and the saved position moves past it, so the next call meets
    // the end of the text and answers 0.
    put(text, "  500:250,,1000 ");
    const std::uint32_t delimiters = put(other, ":, ");
    std::vector<std::string> tokens;
    // The first call passes the text, the later ones 0, which makes the routine continue from its
    // saved position in game memory.
    for (std::uint32_t start = text;; start = 0) {
        const std::uint32_t token = call(func_80016D30, {.a0 = start, .a1 = delimiters}).v0_u32();
        if (token == 0) break;
        tokens.push_back(quarn::read_string(rdram, token));
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"500", "250", "1000"}));
    EXPECT_EQ(call(func_80016D30, {.a0 = 0, .a1 = delimiters}).v0_u32(), 0u); // stays exhausted
    // A text made only of delimiters has no token, even on the first call.
    EXPECT_EQ(call(func_80016D30, {.a0 = put(text, " ,"), .a1 = delimiters}).v0_u32(), 0u);
}

TEST_F(SdkText, UpperCaseOfACharacter) {
    // '`' and '{' are the direct neighbours of 'a' and 'z'. 0x161 has 'a' as its low byte but must
    // stay whole, since only values up to 0xFF are converted.
    struct Case {
        std::uint32_t c, upper;
    } cases[] = {{'a', 'A'}, {'z', 'Z'}, {'m', 'M'}, {'A', 'A'},   {'Z', 'Z'},   {'`', '`'},    {'{', '{'},
                 {'0', '0'}, {'%', '%'}, {0, 0},     {0xE1, 0xE1}, {0xFF, 0xFF}, {0x161, 0x161}};
    for (const Case& c : cases) {
        harness::RdramSnapshot before(rdram);
        EXPECT_EQ(call(func_80016DE0, {.a0 = c.c}).v0_u32(), c.upper) << c.c;
        EXPECT_TRUE(before.diff().empty());
    }
}

TEST_F(SdkText, IntegerToTextInABase) {
    // 0x80000000 has no positive counterpart in 32 bits; its unsigned negation is itself and
    // prints as 2147483648 after the '-'. The 32 ones in base 2 are the longest digit string
    // possible, and 35 in base 36 reaches the last digit, 'z'.
    struct Case {
        std::uint32_t value, base;
        const char* text;
    } cases[] = {
        {0, 10, "0"},
        {42, 10, "42"},
        {static_cast<std::uint32_t>(-17), 10, "-17"},
        {0x80000000u, 10, "-2147483648"},
        {0x7FFFFFFFu, 10, "2147483647"},
        {1000000, 10, "1000000"},
        {255, 16, "ff"},
        {0xFFFFFFFFu, 16, "ffffffff"}, // only base 10 is signed
        {0xFFFFFFFFu, 8, "37777777777"},
        {5, 2, "101"},
        {0xFFFFFFFFu, 2, "11111111111111111111111111111111"},
        {35, 36, "z"},
        {7, 0, ""},
        {7, 1, ""},
        {7, 37, ""},
    };
    for (const Case& c : cases) {
        // Nonzero filler makes a missing terminator visible. 40 bytes cover the longest result, 32
        // digits and its terminator.
        quarn::fill_rdram(rdram, text, 0xEE, 40);
        harness::RdramSnapshot before(rdram);
        EXPECT_EQ(call(func_80015F00, {.a0 = c.value, .a1 = text, .a2 = c.base}).v0_u32(), text);
        EXPECT_EQ(quarn::read_string(rdram, text), c.text) << c.value << " in base " << c.base;
        // The text and its terminator are the only bytes that may change; whatever else differs is
        // reported as stray.
        const auto stray = before.diff_outside({{text, static_cast<std::uint32_t>(std::string(c.text).size()) + 1}});
        EXPECT_TRUE(stray.empty()) << harness::describe(stray);
    }
}

TEST_F(SdkText, DecimalValues) {
    // 4294967297 is 2^32 + 1, which wraps to 1. A sign without digits and a text that starts with
    // a letter both give 0, and conversion stops at the first byte that is not a digit, as in "12
    // 34".
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {{"42", 42}, {"  -17x", -17}, {"\t+8", 8}, {"-", 0},
                 {"abc", 0}, {"12 34", 12},   {"0007", 7}, {"4294967297", 1}}; // no overflow check: the value wraps
    for (const Case& c : cases) {
        EXPECT_EQ(call(func_80015E5C, {.a0 = put(text, c.text)}).v0_s32(), c.value) << c.text;
        // The second entry point reads the text stored one line above and must agree with the
        // first.
        EXPECT_EQ(call(func_80015E40, {.a0 = text}).v0_s32(), c.value) << c.text;
    }
}

} // namespace

namespace {

class SdkFormat : public harness::RdramTest {
protected:
    static constexpr std::uint32_t buffer = 0x80120000u;
    static constexpr std::uint32_t format = 0x80121000u;
    static constexpr std::uint32_t text = 0x80122000u;
    // Fills in the buffer and format registers itself, so a test passes only the values. `args` is
    // a copy, which leaves the caller's untouched.
    std::string run(const std::string& f, harness::Args args) {
        quarn::write_string(rdram, format, f);
        args.a0 = buffer;
        args.a1 = format;
        const std::uint32_t n = call(func_8000C0C0, args).v0_u32();
        const std::string s = quarn::read_string(rdram, buffer);
        // Checked on every run: the returned length must match the text actually found in game
        // memory.
        EXPECT_EQ(n, s.size());
        return s;
    }
};

TEST_F(SdkFormat, ConversionsAndArgumentSlots) {
    quarn::write_string(rdram, text, "pak");
    // The first two values come from a2 and a3, the third from the first stack word. Width 5 pads
    // "pak" on the left, and the '-' flag pads the character on the right.
    EXPECT_EQ(run("%d/%5s/%-3c|", {.a2 = static_cast<std::uint32_t>(-12), .a3 = text, .stack = {'x'}}),
              "-12/  pak/x  |");
    // "%%" takes no value, so four values serve five conversions.
    EXPECT_EQ(run("%08X %x %o %u %%", {.a2 = 0xBEEF, .a3 = 255, .stack = {8, 0xFFFFFFFFu}}),
              "0000BEEF ff 10 4294967295 %");
    // The `*` takes its width 4 from a2 before the number 7 is read from a3; the precision then
    // cuts "pak" to two characters.
    EXPECT_EQ(run("%*d|%.2s", {.a2 = 4, .a3 = 7, .stack = {text}}), "   7|pa");
    // A double takes an even pair of slots: after one word in a2 it skips a3.
    const std::uint64_t half = std::bit_cast<std::uint64_t>(2.5);
    EXPECT_EQ(
        run("%d %.3f", {.a2 = 1, .stack = {static_cast<std::uint32_t>(half >> 32), static_cast<std::uint32_t>(half)}}),
        "1 2.500");
    // With no word before it the double starts at slot 2, already even, and so sits in a2 and a3.
    EXPECT_EQ(run("%.1f", {.a2 = static_cast<std::uint32_t>(half >> 32), .a3 = static_cast<std::uint32_t>(half)}),
              "2.5");
    // a2 is the high word: 0xFFFFFFFFFFFFFFFE read as signed is -2.
    EXPECT_EQ(run("%lld", {.a2 = 0xFFFFFFFFu, .a3 = 0xFFFFFFFEu}), "-2");
    EXPECT_EQ(run("plain", {}), "plain");
}

} // namespace
