#pragma once
// Text from a person's input placed in a message that must stay one line of plain text.

#include <string>
#include <string_view>

namespace quarn {

// The text with every control byte (below 0x20, and 0x7F) written as "\xNN", in capitals, so
// that a quoted line break or escape sequence reads as what it is. Other bytes are kept.
inline std::string printable(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace quarn
