/*
 * Maps a scene preset's lighting and tonemap settings to and from JSON, with the same fourteen
 * scene keys in both directions. The base class handles its part first in each method, and a false
 * from it ends the call before any scene field or key is touched. Reading assigns each field
 * whether or not its key is there, so nothing is merged with earlier values.
 */
#include "lumo/preset_scene.h"

#include "checked_float.h"

namespace Lumo {

bool PresetScene::readJson(const nlohmann::json& json) {
    if (!PresetBase::readJson(json)) return false;
    estimateAmbientLight = json.value("estimateAmbientLight", true);
    ambientLightIntensity = floatMember(json, "ambientLightIntensity", 0.03f);
    // An absent colour reads as float3{}; a key that is present with too few elements throws, and
    // the fields assigned before it keep their new values.
    ambientBaseColor = json.value("ambientBaseColor", float3{});
    ambientNoGIColor = json.value("ambientNoGIColor", float3{});
    eyeLightDiffuseColor = json.value("eyeLightDiffuseColor", float3{});
    eyeLightSpecularColor = json.value("eyeLightSpecularColor", float3{});
    giDiffuseStrength = floatMember(json, "giDiffuseStrength", 0.0f);
    giBackgroundStrength = floatMember(json, "giBackgroundStrength", 0.0f);
    tonemapExposure = floatMember(json, "tonemapExposure", 0.0f);
    // An absent key gives 0 here, not the 1.05 that a constructed scene holds.
    tonemapWhite = floatMember(json, "tonemapWhite", 0.0f);
    tonemapBlack = floatMember(json, "tonemapBlack", 0.0f);
    minLuminance = floatMember(json, "minLuminance", 0.0f);
    luminanceRange = floatMember(json, "luminanceRange", 0.0f);
    lumaUpdateTime = floatMember(json, "lumaUpdateTime", 0.0f);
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
