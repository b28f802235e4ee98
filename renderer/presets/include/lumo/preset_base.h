// The base of the renderer's presets and the JSON form of the vectors they hold. A preset reads
// itself from one JSON object with value-or-default lookups (a missing key takes the preset's
// default; a present key of the wrong kind throws the JSON library's type error) and writes itself
// into one object, whose keys serialise in ascending order.
#pragma once

#include <nlohmann/json.hpp>

#include "lumo/math_types.h"

namespace Lumo {

class PresetBase {
public:
    bool enabled = false;

    virtual ~PresetBase() = default;
    // "enabled", false when missing; only JSON booleans are flags.
    virtual bool readJson(const nlohmann::json& json);
    virtual bool writeJson(nlohmann::json& json) const;
};

// Vectors are arrays of numbers. Reading takes the first three (four) elements through checked
// access, so a short array throws out_of_range and extra elements are ignored.
void to_json(nlohmann::json& json, const float3& value);
void from_json(const nlohmann::json& json, float3& value);
void to_json(nlohmann::json& json, const float4& value);
void from_json(const nlohmann::json& json, float4& value);

} // namespace Lumo
