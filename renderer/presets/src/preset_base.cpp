#include "lumo/preset_base.h"

namespace Lumo {

bool PresetBase::readJson(const nlohmann::json& json) {
    enabled = json.value("enabled", false);
    return true;
}

bool PresetBase::writeJson(nlohmann::json& json) const {
    json["enabled"] = enabled;
    return true;
}

void to_json(nlohmann::json& json, const float3& value) { json = nlohmann::json::array({value.x, value.y, value.z}); }

void from_json(const nlohmann::json& json, float3& value) {
    value.x = json.at(0).get<float>();
    value.y = json.at(1).get<float>();
    value.z = json.at(2).get<float>();
}

void to_json(nlohmann::json& json, const float4& value) {
    json = nlohmann::json::array({value.x, value.y, value.z, value.w});
}

void from_json(const nlohmann::json& json, float4& value) {
    value.x = json.at(0).get<float>();
    value.y = json.at(1).get<float>();
    value.z = json.at(2).get<float>();
    value.w = json.at(3).get<float>();
}

} // namespace Lumo
