// The checked conversions every reader of a person's files shares: JSON numbers to integer fields,
// and text quoted in one-line messages.

#include "quarn/json_integer.h"
#include "quarn/printable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using nlohmann::json;
using quarn::JsonFraction;

// One JSON number with the result expected from each of the three conversions to T. An empty
// optional means the conversion must refuse the number.
template <typename T>
struct IntegerCase {
    const char* text; // the JSON number
    std::optional<T> exact, truncated, clamped;
};

// Runs all three conversions on one parsed number. Parsing from text matters, because the spelling
// decides whether the library stores a signed integer, an unsigned integer or a double.
template <typename T>
void check(const IntegerCase<T>& c) {
    SCOPED_TRACE(c.text);
    const json value = json::parse(c.text);
    EXPECT_EQ(quarn::json_integer<T>(value), c.exact);
    EXPECT_EQ(quarn::json_integer<T>(value, JsonFraction::Truncate), c.truncated);
    EXPECT_EQ(quarn::json_integer_clamped<T>(value), c.clamped);
}

// The ends of each type, as integers and as floats (2^31 and 2^63 as doubles are one past the
// signed ranges; where the library's own conversion would be undefined).
TEST(JsonInteger, EveryKindOfNumberAtTheEndsOfEachType) {
    // Truncation comes before the range check: 2147483647.5 is refused as an exact value but
    // truncates to INT32_MAX, while 2147483648.0 stays out of range in both modes. A whole float
    // such as 3.0 counts as exact. Clamping accepts every row and drops fractions too.
    const IntegerCase<std::int32_t> int32_cases[] = {
        {"0", 0, 0, 0},
        {"-0.0", 0, 0, 0},
        {"2147483647", INT32_MAX, INT32_MAX, INT32_MAX},
        {"2147483648", std::nullopt, std::nullopt, INT32_MAX},
        {"-2147483648", INT32_MIN, INT32_MIN, INT32_MIN},
        {"-2147483649", std::nullopt, std::nullopt, INT32_MIN},
        {"2147483647.0", INT32_MAX, INT32_MAX, INT32_MAX},
        {"2147483648.0", std::nullopt, std::nullopt, INT32_MAX},
        {"-2147483648.0", INT32_MIN, INT32_MIN, INT32_MIN},
        {"2147483647.5", std::nullopt, INT32_MAX, INT32_MAX},
        {"-2147483648.5", std::nullopt, INT32_MIN, INT32_MIN},
        {"1.5", std::nullopt, 1, 1},
        {"-1.5", std::nullopt, -1, -1},
        {"3.0", 3, 3, 3},
        {"1e20", std::nullopt, std::nullopt, INT32_MAX},
        {"-1e308", std::nullopt, std::nullopt, INT32_MIN},
        {"18446744073709551615", std::nullopt, std::nullopt, INT32_MAX},
    };
    for (const auto& c : int32_cases) check(c);
    // For an unsigned type the sign alone does not refuse a number: -0.5 truncates to 0 and fits,
    // while -1 fits in neither mode and clamps to 0.
    const IntegerCase<std::uint32_t> uint32_cases[] = {
        {"4294967295", UINT32_MAX, UINT32_MAX, UINT32_MAX},
        {"4294967296", std::nullopt, std::nullopt, UINT32_MAX},
        {"-1", std::nullopt, std::nullopt, 0},
        {"-0.5", std::nullopt, 0, 0},
        {"4294967295.0", UINT32_MAX, UINT32_MAX, UINT32_MAX},
        {"4294967296.0", std::nullopt, std::nullopt, UINT32_MAX},
    };
    for (const auto& c : uint32_cases) check(c);
    // 9223372036854774784 is 2^63 - 1024, the largest double below 2^63, so it must convert
    // exactly while the next double up, 2^63 itself, must be refused. Comparing against INT64_MAX
    // converted to double would let 2^63 through, since that conversion rounds up to 2^63.
    const IntegerCase<std::int64_t> int64_cases[] = {
        {"9223372036854775807", INT64_MAX, INT64_MAX, INT64_MAX},
        {"9223372036854775808", std::nullopt, std::nullopt, INT64_MAX},
        {"-9223372036854775808", INT64_MIN, INT64_MIN, INT64_MIN},
        {"9223372036854775808.0", std::nullopt, std::nullopt, INT64_MAX},
        {"9223372036854774784.0", 9223372036854774784LL, 9223372036854774784LL, 9223372036854774784LL},
        {"-9223372036854775808.0", INT64_MIN, INT64_MIN, INT64_MIN},
        {"-1e19", std::nullopt, std::nullopt, INT64_MIN},
    };
    for (const auto& c : int64_cases) check(c);
    // 18446744073709549568 is 2^64 - 2048, the largest double that still fits. The row with -2^63
    // checks that a negative integer is not wrapped into a large unsigned value.
    const IntegerCase<std::uint64_t> uint64_cases[] = {
        {"18446744073709551615", UINT64_MAX, UINT64_MAX, UINT64_MAX},
        {"18446744073709551616", std::nullopt, std::nullopt, UINT64_MAX}, // read as a float: 2^64
        {"1e20", std::nullopt, std::nullopt, UINT64_MAX},
        {"-9223372036854775808", std::nullopt, std::nullopt, 0},
        {"18446744073709549568.0", 18446744073709549568ULL, 18446744073709549568ULL, 18446744073709549568ULL},
    };
    for (const auto& c : uint64_cases) check(c);
    // A type narrower than int must be checked against its own range: 256 is refused, not wrapped
    // to 0.
    const IntegerCase<std::uint8_t> uint8_cases[] = {
        {"255", 255, 255, 255},
        {"256", std::nullopt, std::nullopt, 255},
        {"255.9", std::nullopt, 255, 255},
    };
    for (const auto& c : uint8_cases) check(c);
}

// Nothing is coerced: the string "5" is not read as 5, nor true as 1. Even the clamping form,
// which accepts every number, gives an empty result here.
TEST(JsonInteger, WhatIsNoNumberIsNothing) {
    for (const char* text : {R"("5")", "true", "null", "[1]", R"({"a":1})"}) {
        SCOPED_TRACE(text);
        const json value = json::parse(text);
        EXPECT_EQ(quarn::json_integer<int>(value), std::nullopt);
        EXPECT_EQ(quarn::json_integer<int>(value, JsonFraction::Truncate), std::nullopt);
        EXPECT_EQ(quarn::json_integer_clamped<int>(value), std::nullopt);
    }
}

// The throwing forms name the field in one of the JSON library's own exceptions.
TEST(JsonInteger, TheThrowingFormsNameTheField) {
    const json object = json::parse(R"({"small": 7, "big": 1e20, "text": "7", "half": 0.5})");
    // The third argument is the fallback for an absent member, and its type is the integer type to
    // read, here std::uint16_t.
    EXPECT_EQ(quarn::json_integer_member(object, "small", std::uint16_t{1}), 7u);
    EXPECT_EQ(quarn::json_integer_member(object, "absent", std::uint16_t{1}), 1u);
    // A fraction and a value out of range share the out_of_range exception and quote the value,
    // while a member of the wrong type gives a type_error that names the type found.
    const struct {
        const char* key;
        std::string what;
    } refused[] = {
        {"big", "[json.exception.out_of_range.406] \"big\" must be an integer in the field's range, but is 1e+20"},
        {"half", "[json.exception.out_of_range.406] \"half\" must be an integer in the field's range, but is 0.5"},
        {"text", "[json.exception.type_error.302] \"text\" must be an integer, but is string"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.key);
        try {
            (void)quarn::json_integer_member(object, c.key, std::int32_t{0});
            // Reached when the call returns normally; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const json::exception& error) {
            EXPECT_EQ(error.what(), c.what);
        }
    }
    // A container that is no object is an error, not an absent member, so the fallback is not
    // used.
    EXPECT_THROW((void)quarn::json_integer_member(json::array(), "small", 0), json::type_error);
    EXPECT_THROW((void)quarn::json_integer_or_throw<std::uint8_t>(json(256), "byte"), json::out_of_range);
}

// Bytes below 0x20 and the byte 0x7F become \xNN with two upper-case digits. The zero byte case
// passes its length, since a plain literal would end at the zero. The last literals are split
// after \xBC because the following "be" would otherwise be read as more hex digits. A backslash in
// the input is not escaped itself.
TEST(Printable, ControlBytesBecomeEscapes) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain text", "plain text"},
        {"a\nb", "a\\x0Ab"},
        {"\r\t\x1b[2J", "\\x0D\\x09\\x1B[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x7f\x1f", "\\x7F\\x1F"},
        {"\xC3\xBC"
         "ber \\x41",
         "\xC3\xBC"
         "ber \\x41"}, // other bytes are kept as they are
    };
    for (const auto& c : cases) EXPECT_EQ(quarn::printable(c.text), c.shown);
}

} // namespace
