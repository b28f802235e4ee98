/*
 * Reads and writes material and lights presets as JSON, overlays a material's enabled attributes
 * on a draw call's record, and places a material's lights at the call. Reading supplies a default
 * for most missing keys, and these defaults often differ from the constructed values. A value of
 * the wrong type throws, while a missing "description" or "lights" member makes readJson return
 * false. A new attribute has to be added to applyTo, to_json and from_json alike, or it is lost on
 * one of these ways.
 */
#include "lumo/preset_material.h"

#include "checked_float.h"

#include "quarn/json_integer.h"

#include <cstdint>

namespace Lumo {

namespace {

// A 32-bit set of flags, which files hold either as the unsigned number this program writes or as
// the signed one of older writers (-1 for every bit).
uint32_t flagsMember(const nlohmann::json& json, const char* key) {
    // Read as 64 bits so that both forms fit before the range check; the cast then maps -1 and
    // 4294967295 to the same 0xFFFFFFFF. An absent key gives 0, which is in range, so `at` is
    // reached only for a key that exists.
    const int64_t number = quarn::json_integer_member(json, key, int64_t{0});
    if (number < int64_t{INT32_MIN} || number > int64_t{UINT32_MAX}) quarn::throw_json_integer_error(key, json.at(key));
    return static_cast<uint32_t>(number);
}

} // namespace

MaterialAttributes MaterialAttributes::neutral() {
    MaterialAttributes value;
    // Reading an empty object keeps the defaults in one place, from_json. The enabled bits come
    // out as 0, so applying this record to another changes nothing.
    from_json(nlohmann::json::object(), value);
    return value;
}

// Fields whose bit is clear keep the target's value, which lets several materials be applied in
// turn. The target's own `enabledAttributes` is left alone; the bits only steer the copying. With
// RoughnessFactorBit | SelfLightBit, for example, just those two fields are overwritten.
void MaterialAttributes::applyTo(MaterialAttributes& target) const {
    // Generic because the fields are of several types: float, uint32_t, float3 and float4.
    const auto copy = [this](uint32_t bit, auto& to, const auto& from) {
        if ((enabledAttributes & bit) != 0) to = from;
    };
    copy(IgnoreNormalFactorBit, target.ignoreNormalFactor, ignoreNormalFactor);
    copy(UvDetailScaleBit, target.uvDetailScale, uvDetailScale);
    copy(ReflectionFactorBit, target.reflectionFactor, reflectionFactor);
    copy(ReflectionFresnelFactorBit, target.reflectionFresnelFactor, reflectionFresnelFactor);
    copy(RoughnessFactorBit, target.roughnessFactor, roughnessFactor);
    copy(RefractionFactorBit, target.refractionFactor, refractionFactor);
    copy(ShadowCatcherFactorBit, target.shadowCatcherFactor, shadowCatcherFactor);
    copy(SpecularColorBit, target.specularColor, specularColor);
    copy(SpecularExponentBit, target.specularExponent, specularExponent);
    copy(SolidAlphaMultiplierBit, target.solidAlphaMultiplier, solidAlphaMultiplier);
    copy(ShadowAlphaMultiplierBit, target.shadowAlphaMultiplier, shadowAlphaMultiplier);
    copy(DepthOrderBiasBit, target.depthOrderBias, depthOrderBias);
    copy(DepthDecalBiasBit, target.depthDecalBias, depthDecalBias);
    copy(ShadowRayBiasBit, target.shadowRayBias, shadowRayBias);
    copy(SelfLightBit, target.selfLight, selfLight);
    copy(LightGroupMaskBitsBit, target.lightGroupMaskBits, lightGroupMaskBits);
    copy(DiffuseColorMixBit, target.diffuseColorMix, diffuseColorMix);
    copy(RspLightDiffuseMixBit, target.rspLightDiffuseMix, rspLightDiffuseMix);
}

void to_json(nlohmann::json& json, const MaterialAttributes& v) {
    json = nlohmann::json::object();
    json["ignoreNormalFactor"] = v.ignoreNormalFactor;
    json["uvDetailScale"] = v.uvDetailScale;
    json["reflectionFactor"] = v.reflectionFactor;
    json["reflectionFresnelFactor"] = v.reflectionFresnelFactor;
    json["roughnessFactor"] = v.roughnessFactor;
    json["refractionFactor"] = v.refractionFactor;
    json["shadowCatcherFactor"] = v.shadowCatcherFactor;
    json["specularColor"] = v.specularColor;
    json["specularExponent"] = v.specularExponent;
    json["solidAlphaMultiplier"] = v.solidAlphaMultiplier;
    json["shadowAlphaMultiplier"] = v.shadowAlphaMultiplier;
    json["depthOrderBias"] = v.depthOrderBias;
    json["depthDecalBias"] = v.depthDecalBias;
    json["shadowRayBias"] = v.shadowRayBias;
    json["selfLight"] = v.selfLight;
    json["lightGroupMaskBits"] = v.lightGroupMaskBits;
    json["diffuseColorMix"] = v.diffuseColorMix;
    json["rspLightDiffuseMix"] = v.rspLightDiffuseMix;
    json["enabledAttributes"] = v.enabledAttributes;
}

void from_json(const nlohmann::json& json, MaterialAttributes& v) {
    // The reset clears the one field that has no key, so nothing of the old record survives.
    v = MaterialAttributes{};
    v.ignoreNormalFactor = floatMember(json, "ignoreNormalFactor", 0.0f);
    v.uvDetailScale = floatMember(json, "uvDetailScale", 0.0f);
    v.reflectionFactor = floatMember(json, "reflectionFactor", 0.0f);
    v.reflectionFresnelFactor = floatMember(json, "reflectionFresnelFactor", 0.0f);
    v.roughnessFactor = floatMember(json, "roughnessFactor", 0.0f);
    v.refractionFactor = floatMember(json, "refractionFactor", 0.0f);
    v.shadowCatcherFactor = floatMember(json, "shadowCatcherFactor", 0.0f);
    v.specularColor = json.value("specularColor", float3{1.0f, 1.0f, 1.0f});
    // Exponent and multipliers default to 1 where the constructor has 0, so a file that enables
    // one of these bits but omits the value gets 1.
    v.specularExponent = floatMember(json, "specularExponent", 1.0f);
    v.solidAlphaMultiplier = floatMember(json, "solidAlphaMultiplier", 1.0f);
    v.shadowAlphaMultiplier = floatMember(json, "shadowAlphaMultiplier", 1.0f);
    v.depthOrderBias = floatMember(json, "depthOrderBias", 0.0f);
    v.depthDecalBias = floatMember(json, "depthDecalBias", 0.0f);
    v.shadowRayBias = floatMember(json, "shadowRayBias", 0.0f);
    v.selfLight = json.value("selfLight", float3{});
    v.lightGroupMaskBits = quarn::json_integer_member(json, "lightGroupMaskBits", uint32_t{0});
    v.diffuseColorMix = json.value("diffuseColorMix", float4{});
    v.rspLightDiffuseMix = floatMember(json, "rspLightDiffuseMix", 0.0f);
    v.enabledAttributes = flagsMember(json, "enabledAttributes");
}

bool PresetMaterial::readJson(const nlohmann::json& json) {
    if (!PresetBase::readJson(json)) return false;
    if (!json.contains("description")) return false;
    // The description is built as a separate object and then assigned, so a value that throws
    // leaves the old description in place.
    description = json.at("description").get<MaterialAttributes>();
    lightPresetName = json.value("lightPresetName", std::string());
    lightPrimColorTint = floatMember(json, "lightPrimColorTint", 0.0f);
    lightPrimAlphaAttenuation = floatMember(json, "lightPrimAlphaAttenuation", 0.0f);
    lightEnvColorTint = floatMember(json, "lightEnvColorTint", 0.0f);
    lightEnvAlphaAttenuation = floatMember(json, "lightEnvAlphaAttenuation", 0.0f);
    lightScale = floatMember(json, "lightScale", 1.0f);
    // A matched material without this key therefore switches interpolation on for its draw call,
    // since applyMaterialPresets writes the flag for every match.
    interpolationEnabled = json.value("interpolationEnabled", true);
    return true;
}

bool PresetMaterial::writeJson(nlohmann::json& json) const {
    if (!PresetBase::writeJson(json)) return false;
    json["description"] = description;
    json["lightPresetName"] = lightPresetName;
    json["lightPrimColorTint"] = lightPrimColorTint;
    json["lightPrimAlphaAttenuation"] = lightPrimAlphaAttenuation;
    json["lightEnvColorTint"] = lightEnvColorTint;
    json["lightEnvAlphaAttenuation"] = lightEnvAlphaAttenuation;
    json["lightScale"] = lightScale;
    json["interpolationEnabled"] = interpolationEnabled;
    return true;
}

// The keys are those from_json looks up; one renamed on a single side would silently read back as
// its default.
void to_json(nlohmann::json& json, const LightDescription& v) {
    json = nlohmann::json::object();
    json["position"] = v.position;
    json["direction"] = v.direction;
    json["attenuationRadius"] = v.attenuationRadius;
    json["pointRadius"] = v.pointRadius;
    json["spotFalloffCosine"] = v.spotFalloffCosine;
    json["spotMaxCosine"] = v.spotMaxCosine;
    json["diffuseColor"] = v.diffuseColor;
    json["specularColor"] = v.specularColor;
    json["shadowOffset"] = v.shadowOffset;
    json["attenuationExponent"] = v.attenuationExponent;
    json["flickerIntensity"] = v.flickerIntensity;
    json["groupBits"] = v.groupBits;
}

// Every field is assigned, so no reset is needed first. The defaults describe a usable white
// light, unlike the zeros of a constructed one: an empty object gives an attenuation radius of
// 500, a point radius of 5 and group bit 1.
void from_json(const nlohmann::json& json, LightDescription& v) {
    v.position = json.value("position", float3{});
    v.direction = json.value("direction", float3{0.0f, -10.0f, 0.0f});
    v.attenuationRadius = floatMember(json, "attenuationRadius", 500.0f);
    v.pointRadius = floatMember(json, "pointRadius", 5.0f);
    v.spotFalloffCosine = floatMember(json, "spotFalloffCosine", 1.0f);
    v.spotMaxCosine = floatMember(json, "spotMaxCosine", 1.0f);
    v.diffuseColor = json.value("diffuseColor", float3{1.0f, 1.0f, 1.0f});
    v.specularColor = json.value("specularColor", float3{0.5f, 0.5f, 0.5f});
    v.shadowOffset = floatMember(json, "shadowOffset", 5.0f);
    v.attenuationExponent = floatMember(json, "attenuationExponent", 1.0f);
    v.flickerIntensity = floatMember(json, "flickerIntensity", 0.0f);
    v.groupBits = quarn::json_integer_member(json, "groupBits", uint32_t{1});
}

bool PresetLights::readJson(const nlohmann::json& json) {
    if (!PresetBase::readJson(json)) return false;
    if (!json.contains("lights")) return false;
    // Elements must be objects holding "name", "description" and "enabled": `at` throws for a
    // missing member, so a malformed element rejects the preset instead of being half-read.
    for (const nlohmann::json& element : json.at("lights")) {
        const std::string name = element.at("name").get<std::string>();
        // The name is tested before the other members are read, so an unnamed element is skipped
        // even if its description is missing or malformed.
        if (name.empty()) continue;
        LightEntry entry;
        entry.description = element.at("description").get<LightDescription>();
        entry.enabled = element.at("enabled").get<bool>();
        // Entries are added to what the map already holds, and those read before a throwing
        // element stay in it. readPresetLibrary avoids both effects by using a new preset each
        // time and dropping it on failure.
        lights[name] = entry;
    }
    return true;
}

bool PresetLights::writeJson(nlohmann::json& json) const {
    if (!PresetBase::writeJson(json)) return false;
    for (const auto& [name, entry] : lights) {
        // Each element carries its name as a member, as readJson expects, and the map's order
        // makes the output sorted by name.
        nlohmann::json element = nlohmann::json::object();
        element["name"] = name;
        element["description"] = entry.description;
        element["enabled"] = entry.enabled;
        json["lights"].push_back(std::move(element));
    }
    return true;
}

// Works on a copy, so the library's light can be placed again for other draw calls. Position,
// attenuation radius and the two colours can change; the direction, point radius and remaining
// fields stay as stored.
LightDescription placeMaterialLight(const PresetMaterial& material, const LightDescription& light,
                                    const float4x4& world, const float4& primColor, const float4& envColor) {
    LightDescription placed = light;
    const float scale = material.lightScale;
    // The scale applies to the light's offset and not to the translation: x = 2 with scale 3 and
    // world[3][0] = 10 gives 16. The rest of the matrix is not used, so the call's rotation does
    // not turn the offset.
    placed.position = {light.position.x * scale + world[3][0], light.position.y * scale + world[3][1],
                       light.position.z * scale + world[3][2]};
    placed.attenuationRadius = light.attenuationRadius * scale;
    const auto tint = [&placed](float strength, const float4& color) {
        // Written as a negated comparison so that a NaN strength also leaves the colours alone,
        // like zero or a negative one.
        if (!(strength > 0.0f)) return;
        // Blends from 1 towards the colour by the strength: strength 0.5 and a channel of 0.2 give
        // 1 + 0.5 * (0.2 - 1) = 0.6, and strength 1 gives the channel itself.
        const float3 factor{1.0f + strength * (color.x - 1.0f), 1.0f + strength * (color.y - 1.0f),
                            1.0f + strength * (color.z - 1.0f)};
        for (float3* target : {&placed.diffuseColor, &placed.specularColor}) {
            target->x *= factor.x;
            target->y *= factor.y;
            target->z *= factor.z;
        }
    };
    const auto attenuate = [&placed](float strength, float alpha) {
        // The same blend applied to the radius: with strength 1, an alpha of 0.5 halves it and an
        // alpha of 0 shrinks it to 0, so a fading object takes its light with it.
        if (strength > 0.0f) placed.attenuationRadius *= 1.0f + strength * (alpha - 1.0f);
    };
    // The primitive and environment factors multiply: if each halves the radius, a quarter of the
    // scaled radius remains.
    tint(material.lightPrimColorTint, primColor);
    attenuate(material.lightPrimAlphaAttenuation, primColor.w);
    tint(material.lightEnvColorTint, envColor);
    attenuate(material.lightEnvAlphaAttenuation, envColor.w);
    return placed;
}

} // namespace Lumo
