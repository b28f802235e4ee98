#include "json_error.h"

#include <platform/utf8.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace quarn {

namespace {

constexpr const char* kValue = "a value (an object, array, string, number, true, false or null)";

// Line and column of a byte offset: lines from 1, columns in characters from 1.
std::string place(std::string_view text, std::size_t offset) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            ++line;
            column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

class Checker {
public:
    explicit Checker(std::string_view text) : text_(text) {}

    // The first fault, or empty.
    std::string run() {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
        enum class Want { Value, ValueOrClose, Key, KeyOrClose, Colon, CommaOrClose, End };
        Want want = Want::Value;
        std::vector<char> open; // '{' or '[' for each container entered
        for (;;) {
            skip_blanks();
            // The library reads a NUL between tokens as the end of the text; so does the check.
            const bool end = at_ >= text_.size() || text_[at_] == '\0';
            const char c = end ? '\0' : text_[at_];
            switch (want) {
            case Want::Value:
            case Want::ValueOrClose:
                if (want == Want::ValueOrClose && c == ']') {
                    ++at_;
                    open.pop_back();
                    want = open.empty() ? Want::End : Want::CommaOrClose;
                    break;
                }
                if (end) {
                    return fail(open.empty() && at_ == start_of_text() ? "a value; the text is empty"
                                : want == Want::ValueOrClose           ? "a value or ']'"
                                                                       : kValue);
                }
                if (c == '{' || c == '[') {
                    ++at_;
                    open.push_back(c);
                    want = c == '{' ? Want::KeyOrClose : Want::ValueOrClose;
                    break;
                }
                if (c == ']' && !open.empty() && open.back() == '[')
                    return fail("a value after the comma (a comma may not come before ']')");
                if (!scalar()) return fault_;
                want = open.empty() ? Want::End : Want::CommaOrClose;
                break;
            case Want::Key:
            case Want::KeyOrClose:
                if (want == Want::KeyOrClose && c == '}') {
                    ++at_;
                    open.pop_back();
                    want = open.empty() ? Want::End : Want::CommaOrClose;
                    break;
                }
                if (c == '}') return fail("a quoted member name after the comma (a comma may not come before '}')");
                if (c != '"')
                    return fail(want == Want::KeyOrClose ? "a quoted member name or '}'" : "a quoted member name");
                if (!string()) return fault_;
                want = Want::Colon;
                break;
            case Want::Colon:
                if (c != ':') return fail("':' after the member name");
                ++at_;
                want = Want::Value;
                break;
            case Want::CommaOrClose: {
                const char close = open.back() == '{' ? '}' : ']';
                if (c == ',') {
                    ++at_;
                    want = open.back() == '{' ? Want::Key : Want::Value;
                } else if (c == close) {
                    ++at_;
                    open.pop_back();
                    want = open.empty() ? Want::End : Want::CommaOrClose;
                } else {
                    return fail(close == '}' ? "',' or '}'" : "',' or ']'");
                }
                break;
            }
            case Want::End:
                if (!end) return fail("the end of the text after the value");
                return {};
            }
        }
    }

private:
    std::size_t start_of_text() const { return text_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0; }

    void skip_blanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool fail_bool(const std::string& expected) {
        fault_ = fail(expected);
        return false;
    }
    std::string fail(const std::string& expected) const { return place(text_, at_) + ": expected " + expected; }

    bool digit(std::size_t i) const { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; }
    bool hex(std::size_t i) const {
        if (i >= text_.size()) return false;
        const char c = text_[i];
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    unsigned hex4(std::size_t i) const {
        unsigned value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text_[i + k];
            value = value * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        return value;
    }

    bool scalar() {
        const char c = text_[at_];
        if (c == '"') return string();
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        for (std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return true;
            }
        }
        return fail_bool(kValue);
    }

    bool number() {
        const std::size_t start = at_;
        if (!number_grammar()) return false;
        // Read as the library reads it: a number beyond a double's range is refused.
        const std::string literal(text_.substr(start, at_ - start));
        if (std::isinf(std::strtod(literal.c_str(), nullptr))) {
            at_ = start;
            return fail_bool("a number within a double's range (at most about 1.8e308)");
        }
        return true;
    }

    bool number_grammar() {
        if (text_[at_] == '-') {
            ++at_;
            if (!digit(at_)) return fail_bool("a digit after '-'");
        }
        if (text_[at_] == '0') {
            ++at_;
        } else {
            while (digit(at_)) ++at_;
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!digit(at_)) return fail_bool("a digit after the decimal point");
            while (digit(at_)) ++at_;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!digit(at_)) return fail_bool("a digit in the exponent");
            while (digit(at_)) ++at_;
        }
        return true;
    }

    bool string() {
        ++at_; // the opening quote
        for (;;) {
            if (at_ >= text_.size()) return fail_bool("a closing '\"' before the end of the text");
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) {
                return fail_bool(c == '\n' || c == '\r'
                                     ? "a closing '\"' before the end of the line (write a line break as \\n)"
                                     : "a character that may stand in a string (write control characters as \\u "
                                       "escapes)");
            }
            if (c == '\\') {
                const char e = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
                if (e == 'u') {
                    if (!(hex(at_ + 2) && hex(at_ + 3) && hex(at_ + 4) && hex(at_ + 5)))
                        return fail_bool("four hexadecimal digits after \\u");
                    const unsigned unit = hex4(at_ + 2);
                    if (unit >= 0xDC00 && unit <= 0xDFFF)
                        return fail_bool("a \\u escape other than a lone second half of a pair (\\uDC00 to \\uDFFF)");
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        const std::size_t next = at_ + 6;
                        const bool pair = next + 1 < text_.size() && text_[next] == '\\' && text_[next + 1] == 'u' &&
                                          hex(next + 2) && hex(next + 3) && hex(next + 4) && hex(next + 5) &&
                                          hex4(next + 2) >= 0xDC00 && hex4(next + 2) <= 0xDFFF;
                        if (!pair) return fail_bool("a second \\u escape (\\uDC00 to \\uDFFF) completing the pair");
                        at_ = next;
                    }
                    at_ += 6;
                    continue;
                }
                if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
                    return fail_bool("an escape: \\\" \\\\ \\/ \\b \\f \\n \\r \\t or \\u and four hexadecimal digits");
                at_ += 2;
                continue;
            }
            if (c >= 0x80) {
                const platform::Utf8Char character = platform::decode_utf8_char(text_, at_);
                if (!character.valid) return fail_bool("UTF-8 text");
                at_ += character.length;
                continue;
            }
            ++at_;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string fault_;
};

} // namespace

std::string find_json_syntax_error(std::string_view text) { return Checker(text).run(); }

std::string describe_json_error(std::string_view text, const nlohmann::json::exception& error) {
    if (std::string found = find_json_syntax_error(text); !found.empty()) return found;
    // The grammar holds, yet the library refused: a number it cannot hold, for one.
    if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&error)) {
        const std::size_t offset = parse->byte > 0 ? parse->byte - 1 : 0;
        return place(text, offset) + ": expected " + kValue;
    }
    if (error.id == 406) return "a number too large to read";
    return "not readable as JSON";
}

} // namespace quarn
