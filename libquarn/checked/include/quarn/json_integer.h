#pragma once
// JSON numbers turned into integer fields. The JSON library converts a number of any kind to any
// integer type without a check, and a float outside the target's range is undefined behaviour:
// every reader of a person's file goes through these instead.

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// What a number with a fraction becomes: refused, or cut toward zero (for readers that always
// took fractions that way).
enum class JsonFraction { Refuse, Truncate };

// The number as a T, or nullopt when `value` is not a number, holds a fraction (unless
// `fraction` truncates it) or lies outside T's range. Floats without a fraction ("3.0") count as
// integers.
template <std::integral T>
std::optional<T> json_integer(const nlohmann::json& value, JsonFraction fraction = JsonFraction::Refuse) {
    using Limits = std::numeric_limits<T>;
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(Limits::max())) return std::nullopt;
        return static_cast<T>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if constexpr (std::is_signed_v<T>) {
            if (number < static_cast<std::int64_t>(Limits::min()) || number > static_cast<std::int64_t>(Limits::max()))
                return std::nullopt;
        } else {
            if (number < 0 || static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(Limits::max()))
                return std::nullopt;
        }
        return static_cast<T>(number);
    }
    if (!value.is_number_float()) return std::nullopt;
    double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    if (fraction == JsonFraction::Truncate) number = std::trunc(number);
    if (number != std::trunc(number)) return std::nullopt;
    // T's range is [-2^digits, 2^digits) for signed types and [0, 2^digits) for unsigned ones;
    // both ends are exact doubles, where Limits::max() as a double may round up past the range.
    const double end = std::ldexp(1.0, Limits::digits);
    const double start = std::is_signed_v<T> ? -end : 0.0;
    if (!(number >= start && number < end)) return std::nullopt;
    return static_cast<T>(number);
}

// The number held to T's range, fractions cut toward zero; nullopt when `value` is not a number.
template <std::integral T>
std::optional<T> json_integer_clamped(const nlohmann::json& value) {
    using Limits = std::numeric_limits<T>;
    if (!value.is_number()) return std::nullopt;
    if (const std::optional<T> exact = json_integer<T>(value, JsonFraction::Truncate)) return exact;
    if (value.is_number_unsigned()) return Limits::max();
    if (value.is_number_integer()) return value.get<std::int64_t>() < 0 ? Limits::min() : Limits::max();
    const double number = value.get<double>();
    if (std::isnan(number)) return T{0};
    return number < 0 ? Limits::min() : Limits::max();
}

// Throws the error of a field whose value is no integer of the field's type, naming the field: one
// of the JSON library's own exceptions, so readers that refuse a file on those refuse this too.
[[noreturn]] inline void throw_json_integer_error(std::string_view field, const nlohmann::json& value) {
    if (value.is_number())
        throw nlohmann::json::out_of_range::create(
            406, "\"" + std::string(field) + "\" must be an integer in the field's range, but is " + value.dump(),
            nullptr);
    throw nlohmann::json::type_error::create(
        302, "\"" + std::string(field) + "\" must be an integer, but is " + value.type_name(), nullptr);
}

// The field's integer, for readers that refuse a file by throwing. Throws (throw_json_integer_error)
// when the value is no integer that T holds.
template <std::integral T>
T json_integer_or_throw(const nlohmann::json& value, std::string_view field) {
    if (const std::optional<T> number = json_integer<T>(value)) return *number;
    throw_json_integer_error(field, value);
}

// The member `key` of `object` as a T, `fallback` when it is absent. Throws (throw_json_integer_error)
// when the member is no integer that T holds, and the library's type error when `object` is not
// an object (as its `value` does).
template <std::integral T>
T json_integer_member(const nlohmann::json& object, const char* key, T fallback) {
    if (!object.is_object())
        throw nlohmann::json::type_error::create(
            306, std::string("cannot read \"") + key + "\" of " + object.type_name(), nullptr);
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    return json_integer_or_throw<T>(*found, key);
}

} // namespace quarn
