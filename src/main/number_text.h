#pragma once
// Numbers read from the program's text inputs (the command line, replay scripts): a value is the
// whole text or nothing, so a typing slip is refused rather than read as part of a number.
// Reading does not depend on the C locale.

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

namespace t2 {

// The whole text as a number of type T in `base` (integers) or decimal (floating point); none
// for an empty text, a sign of trailing text, a value out of range, or one that is not finite.
template <typename T>
std::optional<T> whole_number(std::string_view text, int base = 10) {
    T value{};
    const char* const end = text.data() + text.size();
    std::from_chars_result result;
    if constexpr (std::is_floating_point_v<T>) {
        result = std::from_chars(text.data(), end, value);
        if (!std::isfinite(value)) return std::nullopt;
    } else {
        result = std::from_chars(text.data(), end, value, base);
    }
    if (text.empty() || result.ec != std::errc{} || result.ptr != end) return std::nullopt;
    return value;
}

// A number of seconds: a whole decimal number, 0 or more.
inline std::optional<double> whole_seconds(std::string_view text) {
    const std::optional<double> value = whole_number<double>(text);
    if (!value || *value < 0) return std::nullopt;
    return value;
}

} // namespace t2
