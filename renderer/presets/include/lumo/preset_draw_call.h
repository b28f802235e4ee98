// Draw-call presets: which recorded draw calls a material preset applies to, and the library that
// matches every draw call's key against them, remembering the answer per distinct key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "lumo/preset_material.h"

namespace Lumo {

// The state of a draw call that presets match on. Its bytes are hashed, so every byte is defined.
struct DrawCallKey {
    static constexpr uint32_t TileSlots = 8;

    uint64_t tmemHashes[TileSlots] = {}; // slot k: the k-th tile's TMEM hash; 0 for none or a tile copy
    uint32_t combineL = 0;               // the set-combine command's first word
    uint32_t combineH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    uint32_t reserved = 0; // keeps the record's tail defined

    friend bool operator==(const DrawCallKey&, const DrawCallKey&) = default;
};

static_assert(sizeof(DrawCallKey) == 88);

// XXH3-64 (seed 0) of the key's bytes.
uint64_t hashDrawCallKey(const DrawCallKey& key);

struct DrawCallMask {
    // Draw attributes matching looks at; other bits are carried but select nothing.
    static constexpr uint64_t CombineBit = 0x80;
    static constexpr uint64_t TextureBit = 0x100;
    static constexpr uint64_t OtherModeBit = 0x200;
    static constexpr uint64_t GeometryModeBit = 0x800;

    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    uint64_t attribute = 0;

    friend bool operator==(const DrawCallMask&, const DrawCallMask&) = default;
};

void to_json(nlohmann::json& json, const DrawCallKey& key);
void from_json(const nlohmann::json& json, DrawCallKey& key);
void to_json(nlohmann::json& json, const DrawCallMask& mask);
void from_json(const nlohmann::json& json, DrawCallMask& mask);

class PresetDrawCall : public PresetBase {
public:
    DrawCallKey key;
    DrawCallMask mask;
    std::string materialPresetName;

    PresetDrawCall() { enabled = true; }

    // Every test the mask's attributes select must pass; a mask without attributes matches all.
    bool matches(const DrawCallKey& call) const;
    // Reads the "key"/"mask" form, or the older "filter" form (its words compared in full).
    bool readJson(const nlohmann::json& json) override;
    // Always the "key"/"mask" form.
    bool writeJson(nlohmann::json& json) const override;
};

using MaterialLibrary = std::map<std::string, PresetMaterial>;
using LightsLibrary = std::map<std::string, PresetLights>;

class DrawCallLibrary {
public:
    std::map<std::string, PresetDrawCall> presets;
    // A copy of every material a match named, taken at its first match and read by index.
    std::vector<PresetMaterial> materialCopies;
    std::unordered_map<std::string, uint32_t> materialIndexByName;
    // Per key hash seen, the indices into `materialCopies` of the matching presets' materials in
    // ascending preset name order. A hash present here has been tested, even with no match.
    std::unordered_map<uint64_t, std::vector<uint32_t>> matchCache;

    // The materials to apply to a call of this key, in order (the last one wins an attribute).
    // The presets are tested the first time a key is seen; the answer is cached after that, so
    // `clearCache` must run whenever the presets or the material library change.
    std::span<const uint32_t> findMaterials(const DrawCallKey& key, const MaterialLibrary& materials);
    void clearCache();
};

// The inspector's state for the draw-call library window.
struct DrawCallLibraryInspector {
    char newPresetPopupName[32] = "New preset name";
    char deletePresetPopupName[32] = "Delete preset";
    std::string selectedPresetName;
    std::string editedPresetName;
    char newPresetName[257] = {};
    std::wstring exportPath;
    char windowTitle[32] = "Draw call library";
    PresetDrawCall editablePreset;
    bool newPresetRequested = false;
    bool deletePresetRequested = false;

    // A new preset from a call the debugger shows: its whole key, every word and attribute
    // compared. The caller brings the library window forward.
    void startNewPreset(const DrawCallKey& key);
    // Ends a started preset: under `newPresetName` with `materialName`, it goes into the library
    // (replacing one of that name) and the library's remembered matches are dropped. False, with
    // the request kept, when no preset was started or the name is empty.
    bool commitNewPreset(DrawCallLibrary& library, const std::string& materialName);
};

// Reads a library of presets from a JSON object of name -> preset object. A preset that fails to
// read (its reader returns false or throws on a wrong kind or a short array) is left out whole and
// named in `errors`, one line each; nothing is half-read into the library.
template <typename Preset>
void readPresetLibrary(const nlohmann::json& json, std::map<std::string, Preset>& library,
                       std::vector<std::string>& errors);

class PresetScene;
using SceneLibrary = std::map<std::string, PresetScene>;

// The libraries a preset file fills; each may be null (its member is then not read).
struct PresetLibraries {
    DrawCallLibrary* drawCalls = nullptr;
    MaterialLibrary* materials = nullptr;
    LightsLibrary* lights = nullptr;
    SceneLibrary* scenes = nullptr;
};

// A preset file: one JSON object whose members "drawCalls", "materials", "lights" and "scenes"
// are each a library of named presets (any of them may be missing). Presets read are added to the
// libraries, replacing presets of the same name; bad presets are left out as `readPresetLibrary`
// says; a file that cannot be read or is not JSON changes nothing. Every problem is one line of
// `errors`. The draw-call library's remembered matches are dropped.
void loadPresetFile(const std::filesystem::path& path, const PresetLibraries& libraries,
                    std::vector<std::string>& errors);

// The frame's use of the presets for one draw call: `material` is reset to `defaults`, then every
// matched material is applied in order (its interpolation flag too) and the enabled lights of a
// named lights preset are placed at the call and appended to `lights`.
void applyMaterialPresets(DrawCallLibrary& library, const MaterialLibrary& materials,
                          const LightsLibrary& lightsLibrary, const DrawCallKey& key,
                          const MaterialAttributes& defaults, const float4x4& world, const float4& primColor,
                          const float4& envColor, MaterialAttributes& material, uint8_t& interpolationEnabled,
                          std::vector<LightDescription>& lights);
// The world-space lights of the enabled lights presets (their enabled entries), once per frame.
void appendSceneLights(const LightsLibrary& lightsLibrary, std::vector<LightDescription>& lights);

} // namespace Lumo
