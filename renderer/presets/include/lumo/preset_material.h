// Material presets (shading attributes a matched draw call takes, and the lights it brings) and
// lights presets (named sets of lights).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "lumo/preset_base.h"

namespace Lumo {

// The shading attributes of one draw call, in the layout of the per-draw material record the GPU
// reads (27 words).
struct MaterialAttributes {
    enum Bit : uint32_t {
        IgnoreNormalFactorBit = 0x1,
        UvDetailScaleBit = 0x2,
        ReflectionFactorBit = 0x4,
        ReflectionFresnelFactorBit = 0x8,
        RoughnessFactorBit = 0x10,
        RefractionFactorBit = 0x20,
        ShadowCatcherFactorBit = 0x40,
        SpecularColorBit = 0x80,
        SpecularExponentBit = 0x100,
        SolidAlphaMultiplierBit = 0x200,
        ShadowAlphaMultiplierBit = 0x400,
        DepthOrderBiasBit = 0x800,
        // 0x1000 selects nothing.
        ShadowRayBiasBit = 0x2000,
        SelfLightBit = 0x4000,
        LightGroupMaskBitsBit = 0x8000,
        DiffuseColorMixBit = 0x10000,
        RspLightDiffuseMixBit = 0x20000,
        DepthDecalBiasBit = 0x40000,
    };

    float rspLightDiffuseMix = 0.0f;
    uint32_t reserved = 0; // neither read nor written by presets
    float ignoreNormalFactor = 0.0f;
    float uvDetailScale = 0.0f;
    float reflectionFactor = 0.0f;
    float reflectionFresnelFactor = 0.0f;
    float roughnessFactor = 0.0f;
    float refractionFactor = 0.0f;
    float shadowCatcherFactor = 0.0f;
    float3 specularColor;
    float specularExponent = 0.0f;
    float solidAlphaMultiplier = 0.0f;
    float shadowAlphaMultiplier = 0.0f;
    float depthOrderBias = 0.0f;
    float depthDecalBias = 0.0f;
    float shadowRayBias = 0.0f;
    float3 selfLight;
    uint32_t lightGroupMaskBits = 0;
    float4 diffuseColorMix;
    uint32_t enabledAttributes = 0;

    friend bool operator==(const MaterialAttributes&, const MaterialAttributes&) = default;

    // Copies into `target` every field whose bit `enabledAttributes` sets.
    void applyTo(MaterialAttributes& target) const;
    // The record that changes nothing, as an empty JSON object reads: multipliers, specular colour
    // and exponent 1, the rest 0.
    static MaterialAttributes neutral();
};

static_assert(sizeof(MaterialAttributes) == 108);

// Every key but the unnamed field; reading starts from zero and takes each key's default.
void to_json(nlohmann::json& json, const MaterialAttributes& value);
void from_json(const nlohmann::json& json, MaterialAttributes& value);

class PresetMaterial : public PresetBase {
public:
    MaterialAttributes description;
    std::string lightPresetName; // empty: no lights
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    uint32_t reserved = 0;
    bool interpolationEnabled = true;

    // False, with only "enabled" read, when the object has no "description".
    bool readJson(const nlohmann::json& json) override;
    bool writeJson(nlohmann::json& json) const override;
};

// One light, in the layout of the frame's light records (80 bytes).
struct LightDescription {
    float3 position;
    float3 direction;
    float3 diffuseColor;
    float attenuationRadius = 0.0f;
    float pointRadius = 0.0f;
    float spotFalloffCosine = 0.0f;
    float spotMaxCosine = 0.0f;
    float3 specularColor;
    float shadowOffset = 0.0f;
    float attenuationExponent = 0.0f;
    float flickerIntensity = 0.0f;
    uint32_t groupBits = 0;

    friend bool operator==(const LightDescription&, const LightDescription&) = default;
};

static_assert(sizeof(LightDescription) == 80);

void to_json(nlohmann::json& json, const LightDescription& value);
void from_json(const nlohmann::json& json, LightDescription& value);

struct LightEntry {
    LightDescription description;
    bool enabled = false;
};

class PresetLights : public PresetBase {
public:
    std::map<std::string, LightEntry> lights;

    // False when the object has no "lights". Elements with an empty name are skipped; a later
    // element of a name replaces an earlier one.
    bool readJson(const nlohmann::json& json) override;
    bool writeJson(nlohmann::json& json) const override;
};

// A light a matched material brings, placed at its draw call: scaled by `lightScale`, moved by the
// call's world translation (row 3 of `world`) and tinted by the call's primitive and environment
// colours as the material asks.
LightDescription placeMaterialLight(const PresetMaterial& material, const LightDescription& light,
                                    const float4x4& world, const float4& primColor, const float4& envColor);

} // namespace Lumo
