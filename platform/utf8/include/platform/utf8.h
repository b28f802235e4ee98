#pragma once
// UTF-8 encoding of single code points, header-only so that every layer can use it without
// linking the host layer: the document library's text, the input layer's glyphs and the
// Direct3D 12 back end's wide-string conversion all write text through it.

#include <string>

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

} // namespace platform
