// The JSON faults the program names for the person who wrote the text: each at its line and
// column (in characters), with what was expected there; and texts the grammar accepts name none.

#include "../src/json_error.h"

#include <gtest/gtest.h>

namespace {

// The text is a std::string, so that it can hold a NUL; expected is compared as a whole message,
// position included.
struct Case {
    const char* label;
    std::string text;
    std::string expected; // empty: no fault
};

// Each text is scanned up to its first fault, and lines and columns count from 1. In {"a" 1} the
// blank after the name is skipped, so the fault is at the 1, column 6. A bad escape is reported at
// its backslash and a number out of range at its first digit, but a missing digit at the place
// where it should stand.
TEST(JsonSyntaxError, NamesTheFirstFaultAndWhereItIs) {
    const std::vector<Case> cases = {
        {"object", R"({"a": [1, -2.5e+3, true, false, null, "x\n\u00e9\ud83d\ude00"], "b": {}})", ""},
        {"byte-order mark", "\xEF\xBB\xBF[]", ""},
        {"blanks around", " \t\r\n 0 \n", ""},
        {"a NUL ends the text", std::string("[1]\0 junk", 9), ""},
        {"a NUL in a string", std::string("[\"a\0\"]", 6),
         "line 1, column 4: expected a character that may stand in a "
         "string (write control characters as \\u escapes)"},
        {"a NUL before the value ends", std::string("[1,\0]", 5),
         "line 1, column 4: expected a value (an object, "
         "array, string, number, true, false or null)"},
        {"colon missing", R"({"a" 1})", "line 1, column 6: expected ':' after the member name"},
        {"value missing", R"({"a": })",
         "line 1, column 7: "
         "expected a value (an object, array, string, number, true, "
         "false or null)"},
        {"comma before ]", "[1,]",
         "line 1, column 4: expected a value after the comma (a comma may not come before ']')"},
        {"array not closed", "[1 2]", "line 1, column 4: expected ',' or ']'"},
        {"text ends in an array", "[", "line 1, column 2: expected a value or ']'"},
        {"text ends in a string", "\"abc", "line 1, column 5: expected a closing '\"' before the end of the text"},
        {"misspelt literal", "[tru]",
         "line 1, column 2: expected a value (an object, array, string, number, true, "
         "false or null)"},
        {"single quotes", "{'a': 1}", "line 1, column 2: expected a quoted member name or '}'"},
        {"comment", "// note\n{}",
         "line 1, column 1: expected a value (an object, array, string, number, true, "
         "false or null)"},
        {"bad escape", R"(["\x"])",
         "line 1, column 3: expected an escape: \\\" \\\\ \\/ \\b \\f \\n \\r \\t or \\u "
         "and four hexadecimal digits"},
        {"short \\u", R"(["\u12"])", "line 1, column 3: expected four hexadecimal digits after \\u"},
        {"lone high surrogate", R"(["\ud83d x"])",
         "line 1, column 3: expected a second \\u escape (\\uDC00 to "
         "\\uDFFF) completing the pair"},
        {"lone low surrogate", R"(["\ude00"])",
         "line 1, column 3: expected a \\u escape other than a lone second "
         "half of a pair (\\uDC00 to \\uDFFF)"},
        {"tab in a string", "[\"a\tb\"]",
         "line 1, column 4: expected a character that may stand in a string (write "
         "control characters as \\u escapes)"},
        {"not UTF-8", "[\"a\xC3(\"]", "line 1, column 4: expected UTF-8 text"},
        {"an overlong form", "[\"\xC3\xA9\xC0\xAF\"]", "line 1, column 4: expected UTF-8 text"},
        {"a surrogate", "[\"\xED\xA0\x80\"]", "line 1, column 3: expected UTF-8 text"},
        {"past U+10FFFF", "[\"\xF4\x90\x80\x80\"]", "line 1, column 3: expected UTF-8 text"},
        {"cut short by the end", "[\"\xE2\x82", "line 1, column 3: expected UTF-8 text"},
        {"minus alone", "[-]", "line 1, column 3: expected a digit after '-'"},
        {"point alone", "[1.]", "line 1, column 4: expected a digit after the decimal point"},
        {"exponent alone", "[1e+]", "line 1, column 5: expected a digit in the exponent"},
        {"leading zero", "[01]", "line 1, column 3: expected ',' or ']'"},
        {"a number too large", "[1, 3e313]",
         "line 1, column 5: expected a number within a double's range (at most "
         "about 1.8e308)"},
        {"a long integer is read as a double", "[123456789012345678901234567890]", ""},
        {"a tiny number rounds to zero", "[1e-400]", ""},
        // Columns count characters: the two-byte é is one.
        {"after a wide character", "{\"é\": 1,\n \"ü\" 2}", "line 2, column 6: expected ':' after the member name"},
    };
    for (const Case& c : cases) {
        // Adds the label to a failure message, as all cases share the same two checks.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(quarn::find_json_syntax_error(c.text), c.expected);
        // The library agrees on which texts are JSON.
        EXPECT_EQ(nlohmann::json::accept(c.text), c.expected.empty());
    }
}

// A checker that called itself for each level would need 200000 nested calls here and could
// exhaust the stack.
TEST(JsonSyntaxError, DeepNestingIsCheckedWithoutRecursion) {
    // One closing bracket is missing. The text has 200000 + 199999 = 399999 characters, so the
    // fault is at its end, column 400000, with the outermost array still open.
    const std::string deep = std::string(200000, '[') + std::string(199999, ']');
    EXPECT_EQ(quarn::find_json_syntax_error(deep), "line 1, column 400000: expected ',' or ']'");
}

TEST(JsonSyntaxError, TheLibrarysRefusalIsDescribedInTheProgramsWords) {
    // The closing bracket after the stray comma is the 13th character, where the fault must be
    // placed.
    const std::string text = "{\"a\": [1, 2,]}";
    try {
        const nlohmann::json parsed = nlohmann::json::parse(text);
        (void)parsed;
        // Reached only if parse accepts the text. Without it, the test would pass with no
        // exception and nothing checked.
        FAIL() << "accepted";
    } catch (const nlohmann::json::exception& error) {
        // Takes the text as well as the exception, so the place and the wording can match what
        // find_json_syntax_error reports for the same fault.
        const std::string described = quarn::describe_json_error(text, error);
        EXPECT_EQ(described, "line 1, column 13: expected a value after the comma (a comma may not come before ']')");
        // The library's own messages carry this tag, so finding it would mean that its wording
        // leaked through.
        EXPECT_EQ(described.find("json.exception"), std::string::npos);
    }
}

} // namespace
