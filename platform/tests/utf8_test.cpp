#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
