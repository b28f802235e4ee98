/*
 * Reads and writes the enabled flag that presets have in common, and stores vectors as plain JSON
 * arrays. The draw call, material and lights presets call these two methods before handling their
 * own keys.
 */
#include "lumo/preset_base.h"

#include "checked_float.h"

namespace Lumo {

bool PresetBase::readJson(const nlohmann::json& json) {
    // A missing flag reads as false whatever the constructor set, so a file has to enable a preset
    // explicitly.
    enabled = json.value("enabled", false);
    return true;
}

bool PresetBase::writeJson(nlohmann::json& json) const {
    json["enabled"] = enabled;
    return true;
}

void to_json(nlohmann::json& json, const float3& value) { json = nlohmann::json::array({value.x, value.y, value.z}); }

void from_json(const nlohmann::json& json, float3& value) {
    // `at` throws for a short array; elements past the third are ignored.
    value.x = checkedFloat(json.at(0), "a vector\'s element");
    value.y = checkedFloat(json.at(1), "a vector\'s element");
    value.z = checkedFloat(json.at(2), "a vector\'s element");
}

void to_json(nlohmann::json& json, const float4& value) {
    json = nlohmann::json::array({value.x, value.y, value.z, value.w});
}

void from_json(const nlohmann::json& json, float4& value) {
    value.x = checkedFloat(json.at(0), "a vector\'s element");
    value.y = checkedFloat(json.at(1), "a vector\'s element");
    value.z = checkedFloat(json.at(2), "a vector\'s element");
    value.w = checkedFloat(json.at(3), "a vector\'s element");
}

} // namespace Lumo
