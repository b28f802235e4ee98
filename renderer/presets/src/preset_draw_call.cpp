/*
 * Matches draw calls against named presets and turns the matches into shading attributes and
 * lights. loadPresetFile fills the libraries through readPresetLibrary; for each draw call
 * applyMaterialPresets asks findMaterials for the matching materials, overlays them on the
 * defaults and appends their lights. Matches are cached by key hash together with copies of the
 * materials, so a change to the draw call presets or materials shows only after clearCache. The
 * inspector part builds a preset from a picked call and commits it to the library.
 */
#include "lumo/preset_draw_call.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <type_traits>

#include "lumo/preset_scene.h"
#include "quarn/json_integer.h"
#include "quarn/printable.h"

namespace Lumo {

// Hashes the key's raw bytes, so slot order counts here although `matches` ignores it: the same
// textures in other slots get a cache entry of their own.
uint64_t hashDrawCallKey(const DrawCallKey& key) { return XXH3_64bits(&key, sizeof(key)); }

void to_json(nlohmann::json& json, const DrawCallKey& key) {
    json = nlohmann::json::object();
    json["tmemHashes"] = nlohmann::json::array();
    for (uint64_t hash : key.tmemHashes) json["tmemHashes"].push_back(hash);
    json["combineL"] = key.combineL;
    json["combineH"] = key.combineH;
    json["otherModeL"] = key.otherModeL;
    json["otherModeH"] = key.otherModeH;
    json["geometryMode"] = key.geometryMode;
}

void from_json(const nlohmann::json& json, DrawCallKey& key) {
    key = DrawCallKey{};
    if (json.contains("textureHashes")) {
        // The older form's hashes cannot be compared with TMEM hashes: all ones matches no call.
        std::fill(std::begin(key.tmemHashes), std::end(key.tmemHashes), ~uint64_t{0});
    } else {
        const nlohmann::json hashes = json.value("tmemHashes", nlohmann::json::array());
        if (!hashes.is_array())
            throw nlohmann::json::type_error::create(
                302, std::string("\"tmemHashes\" must be an array, but is ") + hashes.type_name(), nullptr);
        // Surplus hashes are dropped, and a shorter array leaves the remaining slots as the fresh
        // key has them.
        const size_t count = std::min<size_t>(hashes.size(), DrawCallKey::TileSlots);
        for (size_t k = 0; k < count; k++)
            key.tmemHashes[k] = quarn::json_integer_or_throw<uint64_t>(hashes[k], "tmemHashes");
    }
    if (json.contains("combine")) {
        const uint64_t combine = quarn::json_integer_or_throw<uint64_t>(json.at("combine"), "combine");
        // The older single number holds combineL in its low half and combineH in its high half:
        // 0x0000000200000001 gives 1 and 2.
        key.combineL = static_cast<uint32_t>(combine);
        key.combineH = static_cast<uint32_t>(combine >> 32);
    } else {
        key.combineL = quarn::json_integer_member(json, "combineL", uint32_t{0});
        key.combineH = quarn::json_integer_member(json, "combineH", uint32_t{0});
    }
    key.otherModeL = quarn::json_integer_member(json, "otherModeL", uint32_t{0});
    key.otherModeH = quarn::json_integer_member(json, "otherModeH", uint32_t{0});
    key.geometryMode = quarn::json_integer_member(json, "geometryMode", uint32_t{0});
}

void to_json(nlohmann::json& json, const DrawCallMask& mask) {
    json = nlohmann::json::object();
    json["otherModeL"] = mask.otherModeL;
    json["otherModeH"] = mask.otherModeH;
    json["geometryMode"] = mask.geometryMode;
    json["attribute"] = mask.attribute;
}

void from_json(const nlohmann::json& json, DrawCallMask& mask) {
    mask.otherModeL = quarn::json_integer_member(json, "otherModeL", uint32_t{0});
    mask.otherModeH = quarn::json_integer_member(json, "otherModeH", uint32_t{0});
    mask.geometryMode = quarn::json_integer_member(json, "geometryMode", uint32_t{0});
    // Left at 0, this switches every comparison in `matches` off, so the preset matches any call.
    mask.attribute = quarn::json_integer_member(json, "attribute", uint64_t{0});
}

namespace {

// Every non-zero hash of `from` is among the non-zero hashes of `in`. Zero slots are gaps on both
// sides (a tile copy or a tile without a hash), so a key always matches itself.
bool hashesFoundIn(const uint64_t (&from)[DrawCallKey::TileSlots], const uint64_t (&in)[DrawCallKey::TileSlots]) {
    for (uint64_t hash : from) {
        if (hash == 0) continue;
        if (std::find(std::begin(in), std::end(in), hash) == std::end(in)) return false;
    }
    return true;
}

} // namespace

bool PresetDrawCall::matches(const DrawCallKey& call) const {
    const uint64_t attributes = mask.attribute;
    if ((attributes & DrawCallMask::TextureBit) != 0) {
        // Both directions are needed to compare the hashes as sets. A key with A and a call with A
        // and B pass the first test but fail the second; order and duplicates do not matter.
        if (!hashesFoundIn(key.tmemHashes, call.tmemHashes) || !hashesFoundIn(call.tmemHashes, key.tmemHashes)) {
            return false;
        }
    }
    if ((attributes & DrawCallMask::CombineBit) != 0) {
        if (key.combineL != call.combineL && key.combineH != call.combineH) return false;
    }
    if ((attributes & DrawCallMask::OtherModeBit) != 0) {
        // XOR leaves the bits that differ and the mask keeps those that count: 0x1F against 0x0F
        // differs in 0x10, which a mask of 0x0F ignores.
        if (((call.otherModeL ^ key.otherModeL) & mask.otherModeL) != 0) return false;
        if (((call.otherModeH ^ key.otherModeH) & mask.otherModeH) != 0) return false;
    }
    if ((attributes & DrawCallMask::GeometryModeBit) != 0) {
        if (((call.geometryMode ^ key.geometryMode) & mask.geometryMode) != 0) return false;
    }
    return true;
}

bool PresetDrawCall::readJson(const nlohmann::json& json) {
    if (!PresetBase::readJson(json)) return false;
    if (json.contains("filter")) {
        const nlohmann::json& filter = json.at("filter");
        key = filter.get<DrawCallKey>();
        // The older form has no masks of its own, so every bit of these words counts when its
        // comparison is enabled.
        mask.otherModeL = 0xFFFFFFFFu;
        mask.otherModeH = 0xFFFFFFFFu;
        mask.geometryMode = 0xFFFFFFFFu;
        // The older form's 32 flags, signed or not, widened as a signed number (-1 is every bit).
        const int64_t flags = quarn::json_integer_member(filter, "enabledAttributes", int64_t{0});
        // The range has to be checked before the narrowing below, which would turn 0x100000000
        // into 0. Both -1 and 4294967295 pass and end as 64 set bits.
        if (flags < int64_t{INT32_MIN} || flags > int64_t{UINT32_MAX})
            quarn::throw_json_integer_error("enabledAttributes", filter.at("enabledAttributes"));
        mask.attribute =
            static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(flags))));
    } else {
        key = json.value("key", DrawCallKey{});
        mask = json.value("mask", DrawCallMask{});
    }
    materialPresetName = json.value("materialPresetName", std::string());
    return true;
}

// Writes the key and mask form only, so a preset read from the older "filter" form changes form
// when saved.
bool PresetDrawCall::writeJson(nlohmann::json& json) const {
    if (!PresetBase::writeJson(json)) return false;
    json["key"] = key;
    json["mask"] = mask;
    json["materialPresetName"] = materialPresetName;
    return true;
}

// The first call for a key scans the presets in name order; later calls return the stored list,
// even an empty one. The span views the cached vector, so it must not be used after clearCache. An
// index can occur twice when two matching presets name the same material.
std::span<const uint32_t> DrawCallLibrary::findMaterials(const DrawCallKey& key, const MaterialLibrary& materials) {
    const uint64_t hash = hashDrawCallKey(key);
    const auto [entry, inserted] = matchCache.try_emplace(hash);
    std::vector<uint32_t>& indices = entry->second;
    if (inserted) {
        for (const auto& [name, preset] : presets) {
            if (!preset.enabled || !preset.matches(key)) continue;
            const auto material = materials.find(preset.materialPresetName);
            if (material == materials.end()) continue;
            // The size before the push is the index the new copy will get, so the push must follow
            // directly whenever the name was added. Presets naming the same material share one
            // copy.
            auto [copy, added] = materialIndexByName.try_emplace(preset.materialPresetName,
                                                                 static_cast<uint32_t>(materialCopies.size()));
            if (added) materialCopies.push_back(material->second);
            indices.push_back(copy->second);
        }
    }
    return indices;
}

// The three go together: the other two hold indices into materialCopies, which would point at
// wrong or absent elements if only the copies were dropped.
void DrawCallLibrary::clearCache() {
    materialCopies.clear();
    materialIndexByName.clear();
    matchCache.clear();
}

// Starts from the strictest mask, with every comparison and every bit on, for the user to loosen
// before commitNewPreset.
void DrawCallLibraryInspector::startNewPreset(const DrawCallKey& key) {
    editablePreset.key = key;
    editablePreset.mask.otherModeL = 0xFFFFFFFFu;
    editablePreset.mask.otherModeH = 0xFFFFFFFFu;
    editablePreset.mask.geometryMode = 0xFFFFFFFFu;
    editablePreset.mask.attribute = ~uint64_t{0};
    newPresetRequested = true;
}

bool DrawCallLibraryInspector::commitNewPreset(DrawCallLibrary& library, const std::string& materialName) {
    // The length is bounded by the buffer, so a name that fills it without a terminator is still
    // read correctly.
    const std::string name(newPresetName, strnlen(newPresetName, sizeof(newPresetName)));
    if (!newPresetRequested || name.empty()) return false;
    PresetDrawCall preset = editablePreset;
    preset.materialPresetName = materialName;
    library.presets.insert_or_assign(name, std::move(preset));
    // Lists cached before the insertion lack the new preset, or still reflect one it replaced.
    library.clearCache();
    selectedPresetName = name;
    newPresetRequested = false;
    return true;
}

template <typename Preset>
void readPresetLibrary(const nlohmann::json& json, std::map<std::string, Preset>& library,
                       std::vector<std::string>& errors) {
    if (!json.is_object()) {
        errors.push_back("Lumo: a preset library must be a JSON object of named presets.");
        return;
    }
    for (const auto& [name, value] : json.items()) {
        // A fresh preset for each entry keeps a failed read from leaving values behind in the next
        // one or in the library; the remaining entries are still read.
        Preset preset;
        try {
            if (!preset.readJson(value)) {
                errors.push_back("Lumo: preset \"" + quarn::printable(name) + "\" is incomplete and was skipped.");
                continue;
            }
        } catch (const std::exception& error) {
            errors.push_back("Lumo: preset \"" + quarn::printable(name) +
                             "\" could not be read: " + quarn::printable(error.what()));
            continue;
        }
        library.insert_or_assign(name, std::move(preset));
    }
}

// The template is defined in this source file, so each preset type used elsewhere needs its
// instantiation here.
template void readPresetLibrary(const nlohmann::json&, std::map<std::string, PresetDrawCall>&,
                                std::vector<std::string>&);
template void readPresetLibrary(const nlohmann::json&, std::map<std::string, PresetMaterial>&,
                                std::vector<std::string>&);
template void readPresetLibrary(const nlohmann::json&, std::map<std::string, PresetLights>&, std::vector<std::string>&);
template void readPresetLibrary(const nlohmann::json&, std::map<std::string, PresetScene>&, std::vector<std::string>&);

void loadPresetFile(const std::filesystem::path& path, const PresetLibraries& libraries,
                    std::vector<std::string>& errors) {
    const std::string shown = reinterpret_cast<const char*>(path.u8string().c_str());
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors.push_back("Lumo: failed to open the preset file " + quarn::printable(shown) + ".");
        return;
    }
    // With exceptions off, a syntax error yields a discarded value, which the next test reports.
    const nlohmann::json file = nlohmann::json::parse(in, nullptr, false);
    if (file.is_discarded() || !file.is_object()) {
        errors.push_back("Lumo: the preset file " + quarn::printable(shown) + " is not a JSON object.");
        return;
    }
    // Each library is read whole into a copy first, so that a member of the wrong kind leaves
    // its library as it was.
    const auto merge = [&](const char* member, auto* library) {
        if (library == nullptr || !file.contains(member)) return;
        std::remove_reference_t<decltype(*library)> read;
        readPresetLibrary(file.at(member), read, errors);
        // Names in the file replace presets of the same name; the others in the library stay.
        for (auto& [name, preset] : read) library->insert_or_assign(name, std::move(preset));
    };
    merge("drawCalls", libraries.drawCalls != nullptr ? &libraries.drawCalls->presets : nullptr);
    merge("materials", libraries.materials);
    merge("lights", libraries.lights);
    merge("scenes", libraries.scenes);
    // Cleared after all merges, because cached lists depend on the materials as well as on the
    // draw call presets.
    if (libraries.drawCalls != nullptr) libraries.drawCalls->clearCache();
}

void applyMaterialPresets(DrawCallLibrary& library, const MaterialLibrary& materials,
                          const LightsLibrary& lightsLibrary, const DrawCallKey& key,
                          const MaterialAttributes& defaults, const float4x4& world, const float4& primColor,
                          const float4& envColor, MaterialAttributes& material, uint8_t& interpolationEnabled,
                          std::vector<LightDescription>& lights) {
    // Matches are laid over the defaults in name order, so the last one that enables a field wins:
    // roughness 0.2 from "a" and 0.8 from "b" gives 0.8. `interpolationEnabled` is written only on
    // a match, so the caller must set it beforehand, and `lights` is only appended to.
    material = defaults;
    for (uint32_t index : library.findMaterials(key, materials)) {
        const PresetMaterial& preset = library.materialCopies[index];
        preset.description.applyTo(material);
        interpolationEnabled = preset.interpolationEnabled ? 1 : 0;
        if (preset.lightPresetName.empty()) continue;
        const auto lightsPreset = lightsLibrary.find(preset.lightPresetName);
        if (lightsPreset == lightsLibrary.end()) continue;
        // The set's own enabled flag is not consulted here. It decides in appendSceneLights, so a
        // disabled set can still serve a material without lighting the whole scene.
        for (const auto& [name, entry] : lightsPreset->second.lights) {
            if (entry.enabled)
                lights.push_back(placeMaterialLight(preset, entry.description, world, primColor, envColor));
        }
    }
}

void appendSceneLights(const LightsLibrary& lightsLibrary, std::vector<LightDescription>& lights) {
    for (const auto& [presetName, preset] : lightsLibrary) {
        if (!preset.enabled) continue;
        for (const auto& [name, entry] : preset.lights) {
            // Scene lights go in as stored, without the scaling, moving and tinting of
            // placeMaterialLight.
            if (entry.enabled) lights.push_back(entry.description);
        }
    }
}

} // namespace Lumo
