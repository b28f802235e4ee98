// The box's text broken to a width, with a measure of 10 px a character (UTF-8 sequences count as
// one character).

#include <gtest/gtest.h>

#include <string>

#include "platform/message_box.h"

namespace {

// Counts the bytes that do not have the form 10xxxxxx, so C3 A9 measures 10 px: C3 counts, A9 does
// not.
int ten_a_character(const std::string& line, void*) {
    int characters = 0;
    for (const char c : line) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return characters * 10;
}

// One text, the width in pixels and the text expected back, with '\n' at the breaks. At 100 px,
// "the game" takes 80 and "the game reached" would take 160, so the break falls between them and
// the space there is dropped.
struct BreakCase {
    const char* what;
    const char* text;
    int width;
    const char* broken;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failed case
// instead of the struct's raw bytes.
void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.what; }

class BreakLines : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakLines, NoLineIsWiderThanTheWidth) {
    const BreakCase& c = GetParam();
    // The width is inclusive: "abcde" fills 50 px exactly and stays whole. The null pointer is the
    // measure's second argument, which it ignores.
    EXPECT_EQ(platform::break_lines_to_width(c.text, c.width, &ten_a_character, nullptr), c.broken);
}

INSTANTIATE_TEST_SUITE_P(
    Box, BreakLines,
    ::testing::Values(
        BreakCase{"ALineThatFitsIsKept", "a line that fits", 160, "a line that fits"},
        BreakCase{"TheTextsOwnBreaksAndEmptyLinesAreKept", "one\n\ntwo three\n", 50, "one\n\ntwo\nthree\n"},
        BreakCase{"AtTheLastSpaceThatKeepsTheLineWithinTheWidth", "the game reached a part", 100,
                  "the game\nreached a\npart"},
        BreakCase{"ASpaceRightAtTheWidthBreaks", "abcde fgh", 50, "abcde\nfgh"},
        BreakCase{"ALongWordAfterItsLastSlashThatFits", "see /home/a/folder/file.txt", 110,
                  "see\n/home/a/\nfolder/\nfile.txt"},
        BreakCase{"ALongWordWithoutASlashBetweenCharacters", "abcdefghij", 40, "abcd\nefgh\nij"},
        BreakCase{"AMultibyteCharacterIsNeverSplit", "\xC3\xA9\xC3\xA9\xC3\xA9", 20, "\xC3\xA9\xC3\xA9\n\xC3\xA9"},
        BreakCase{"ACharacterWiderThanTheWidthStandsAlone", "ab", 5, "a\nb"}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
