#include "lumo/preset_scene.h"

namespace Lumo {

bool PresetScene::readJson(const nlohmann::json& json) {
    if (!PresetBase::readJson(json)) return false;
    estimateAmbientLight = json.value("estimateAmbientLight", true);
    ambientLightIntensity = json.value("ambientLightIntensity", 0.03f);
    ambientBaseColor = json.value("ambientBaseColor", float3{});
    ambientNoGIColor = json.value("ambientNoGIColor", float3{});
    eyeLightDiffuseColor = json.value("eyeLightDiffuseColor", float3{});
    eyeLightSpecularColor = json.value("eyeLightSpecularColor", float3{});
    giDiffuseStrength = json.value("giDiffuseStrength", 0.0f);
    giBackgroundStrength = json.value("giBackgroundStrength", 0.0f);
    tonemapExposure = json.value("tonemapExposure", 0.0f);
    tonemapWhite = json.value("tonemapWhite", 0.0f);
    tonemapBlack = json.value("tonemapBlack", 0.0f);
    minLuminance = json.value("minLuminance", 0.0f);
    luminanceRange = json.value("luminanceRange", 0.0f);
    lumaUpdateTime = json.value("lumaUpdateTime", 0.0f);
    return true;
}

bool PresetScene::writeJson(nlohmann::json& json) const {
    if (!PresetBase::writeJson(json)) return false;
    json["estimateAmbientLight"] = estimateAmbientLight;
    json["ambientLightIntensity"] = ambientLightIntensity;
    json["ambientBaseColor"] = ambientBaseColor;
    json["ambientNoGIColor"] = ambientNoGIColor;
    json["eyeLightDiffuseColor"] = eyeLightDiffuseColor;
    json["eyeLightSpecularColor"] = eyeLightSpecularColor;
    json["giDiffuseStrength"] = giDiffuseStrength;
    json["giBackgroundStrength"] = giBackgroundStrength;
    json["tonemapExposure"] = tonemapExposure;
    json["tonemapWhite"] = tonemapWhite;
    json["tonemapBlack"] = tonemapBlack;
    json["minLuminance"] = minLuminance;
    json["luminanceRange"] = luminanceRange;
    json["lumaUpdateTime"] = lumaUpdateTime;
    return true;
}

} // namespace Lumo
