#pragma once
// JSON numbers read into the presets' single-precision fields. A double past the float range would
// become infinity, which JSON cannot hold: the preset would be written with a null there and no
// longer read back. Such a number is refused, naming the field, as one of the JSON library's own
// exceptions (so the preset is left out with its message, as for any other wrong value).

#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <string>

namespace Lumo {

// A boolean reads as 0 or 1, as the JSON library has always converted it.
inline float checkedFloat(const nlohmann::json& value, const char* field) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0f : 0.0f;
    if (!value.is_number())
        throw nlohmann::json::type_error::create(
            302, std::string("\"") + field + "\" must be a number, but is " + value.type_name(), nullptr);
    const double number = value.get<double>();
    if (!(std::fabs(number) <= double{FLT_MAX}))
        throw nlohmann::json::out_of_range::create(
            406, std::string("\"") + field + "\" must be a number in the float range, but is " + value.dump(), nullptr);
    return static_cast<float>(number);
}

// The member `key` of `object` as a float, `fallback` when it is absent; as `value` of the JSON
// library, a type error when `object` is not an object.
inline float floatMember(const nlohmann::json& object, const char* key, float fallback) {
    if (!object.is_object())
        throw nlohmann::json::type_error::create(
            306, std::string("cannot read \"") + key + "\" of " + object.type_name(), nullptr);
    const auto found = object.find(key);
    return found == object.end() ? fallback : checkedFloat(*found, key);
}

} // namespace Lumo
