#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(Utf8, EachLengthAtItsBoundsAndEveryNonCharacterAsTheReplacement) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        char32_t cp;
        std::string bytes;
    };
    const Case cases[] = {
        {0x0, std::string(1, '\0')},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xE000, "\xEE\x80\x80"},
        {0xFF21, "\xEF\xBC\xA1"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // Surrogates, alone or at either end of their range, have no UTF-8 form.
        {0xD800, replacement},
        {0xDBFF, replacement},
        {0xDC00, replacement},
        {0xDFFF, replacement},
        // Past the last code point: the four-byte form would encode values no decoder accepts.
        {0x110000, replacement},
        {0x1FFFFF, replacement},
        {0x7FFFFFFF, replacement},
        {0xFFFFFFFF, replacement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(c.cp));
        EXPECT_EQ(platform::utf8(c.cp), c.bytes);
    }
}

TEST(Utf8, AppendingKeepsWhatIsThere) {
    std::string text = "x";
    platform::append_utf8(text, 0xE9);
    platform::append_utf8(text, 0xD800);
    platform::append_utf8(text, 'y');
    EXPECT_EQ(text, "x\xC3\xA9\xEF\xBF\xBDy");
}

std::string encoded(const std::u32string& code_points) {
    std::string out;
    for (const char32_t cp : code_points) platform::append_utf8(out, cp);
    return out;
}

// Every kind of sequence, valid and not, decoded under both policies. An invalid sequence is one
// U+FFFD a byte; `first_invalid` is where the first one starts (npos: none).
TEST(Utf8, DecodesValidTextAndReplacesOrReportsEachInvalidSequence) {
    constexpr std::size_t none = std::string_view::npos;
    const std::u32string R = U"\uFFFD";
    struct Case {
        const char* label;
        std::string bytes;
        std::u32string code_points;
        std::size_t first_invalid;
    };
    const Case cases[] = {
        {"empty", "", U"", none},
        {"ASCII with a NUL", std::string("a\0b", 3), std::u32string(U"a\0b", 3), none},
        {"each length at its bounds",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         U"\x7F\x80\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF", none},
        {"mixed text", "GPU \xC3\xA9\xE2\x82\xAC \xF0\x9F\x8E\xAE", U"GPU \u00E9\u20AC \U0001F3AE", none},
        // Overlong forms: a shorter form exists, so the longer one is no character.
        {"overlong '/' in two bytes", "\xC0\xAF", R + R, 0},
        {"overlong U+007F in two bytes", "\xC1\xBF", R + R, 0},
        {"overlong '/' in three bytes", "x\xE0\x80\xAF", U"x" + R + R + R, 1},
        {"overlong U+07FF in three bytes", "\xE0\x9F\xBF", R + R + R, 0},
        {"overlong '/' in four bytes", "\xF0\x80\x80\xAF", R + R + R + R, 0},
        {"overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", R + R + R + R, 0},
        // Surrogates, alone or as a pair written in UTF-8, are no characters.
        {"first surrogate", "\xED\xA0\x80", R + R + R, 0},
        {"last surrogate", "\xED\xBF\xBF", R + R + R, 0},
        {"a surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", R + R + R + R + R + R, 0},
        // Past U+10FFFF.
        {"U+110000", "\xF4\x90\x80\x80", R + R + R + R, 0},
        {"a lead byte past F4", "\xF5\x80\x80\x80", R + R + R + R, 0},
        {"a five-byte form", "\xF8\x88\x80\x80\x80", R + R + R + R + R, 0},
        {"FF", "ok\xFF", U"ok" + R, 2},
        // Truncated: the end of the text, or a byte that does not continue, cuts the sequence.
        {"a lead byte at the end", "\xC3", R, 0},
        {"two of three bytes", "a\xE2\x82", U"a" + R + R, 1},
        {"three of four bytes", "\xF0\x9F\x98", R + R + R, 0},
        {"three of four bytes before a letter", "\xF0\x9F\x98x", R + R + R + U"x", 0},
        {"a lead byte before a lead byte", "\xC3\xC3\xA9", R + U"\u00E9", 0},
        {"continuation bytes alone", "\x80\xBF", R + R, 0},
        {"valid text after the first invalid byte", "ab\xFF\xC3\xA9\x80", U"ab" + R + U"\u00E9" + R, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const platform::DecodedUtf8 replaced = platform::decode_utf8(c.bytes, platform::InvalidUtf8::replace);
        EXPECT_EQ(replaced.code_points, c.code_points);
        EXPECT_EQ(replaced.first_invalid, c.first_invalid);

        const platform::DecodedUtf8 reported = platform::decode_utf8(c.bytes, platform::InvalidUtf8::report);
        EXPECT_EQ(reported.first_invalid, c.first_invalid);
        const std::size_t before = c.first_invalid == none ? c.bytes.size() : c.first_invalid;
        EXPECT_EQ(encoded(reported.code_points), c.bytes.substr(0, before)) << "stops at the first invalid sequence";

        EXPECT_EQ(platform::valid_utf8(c.bytes), encoded(c.code_points));
        if (!c.bytes.empty()) {
            const platform::Utf8Char first = platform::decode_utf8_char(c.bytes, 0);
            EXPECT_EQ(first.code_point, c.code_points[0]);
            EXPECT_EQ(first.valid, c.first_invalid != 0);
            EXPECT_EQ(first.length, first.valid ? encoded(c.code_points.substr(0, 1)).size() : 1u);
        }
    }
}

} // namespace
