#pragma once
// UTF-8 encoding and decoding, header-only so that every layer can use it without linking the
// host layer: the document library's text, the input layer's glyphs and serials, the runtime's
// JSON and mod file checks and the wide-string conversions all read and write text through it.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char32_t replacement_character = 0xFFFD;

// Appends `cp` as UTF-8. Surrogates (U+D800 to U+DFFF) and values past U+10FFFF are not
// characters and have no UTF-8 form: they are written as U+FFFD, so the text stays valid UTF-8
// whatever a caller decoded.
inline void append_utf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = replacement_character;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

inline std::string utf8(char32_t cp) {
    std::string out;
    append_utf8(out, cp);
    return out;
}

// One character decoded from UTF-8. An invalid sequence (a byte that starts none, a
// continuation byte missing or cut off by the end of the text, an overlong form, a surrogate, a
// value past U+10FFFF) is U+FFFD of one byte: each byte that starts no character stands for one
// replacement, and decoding always moves on.
struct Utf8Char {
    char32_t code_point = replacement_character;
    std::size_t length = 1; // the bytes it takes
    bool valid = false;
};

// Decodes the character that starts at `at`, which must be inside the text.
constexpr Utf8Char decode_utf8_char(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;  // no overlong forms
        if (lead == 0xF4) high = 0x8F; // nothing past U+10FFFF
    } else {
        return {}; // a continuation byte, C0 and C1 (overlong only) and F5 to FF
    }
    if (text.size() - at < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = byte(i);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return {};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, length, true};
}

// What a whole-text decoder does at an invalid sequence: `replace` it with U+FFFD and go on, or
// `report` it, stopping there.
enum class InvalidUtf8 { replace, report };

struct DecodedUtf8 {
    std::u32string code_points;
    // The byte offset of the first invalid sequence; npos when the text is valid UTF-8.
    std::size_t first_invalid = std::string_view::npos;
};

// Decodes the whole text. Under `report`, `code_points` hold the characters before the first
// invalid sequence.
inline DecodedUtf8 decode_utf8(std::string_view text, InvalidUtf8 policy) {
    DecodedUtf8 out;
    out.code_points.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = decode_utf8_char(text, at);
        if (!c.valid && out.first_invalid == std::string_view::npos) {
            out.first_invalid = at;
            if (policy == InvalidUtf8::report) break;
        }
        out.code_points += c.code_point;
        at += c.length;
    }
    return out;
}

// The text with every invalid sequence replaced by U+FFFD; valid text comes back as it was.
inline std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = decode_utf8_char(text, at);
        if (c.valid) {
            out.append(text.substr(at, c.length));
        } else {
            append_utf8(out, replacement_character);
        }
        at += c.length;
    }
    return out;
}

} // namespace platform
