// The presets' JSON form: value-or-default reading, the library's exceptions for wrong kinds and
// short arrays, sorted keys on output and exact round trips.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "lumo/preset_draw_call.h"
#include "lumo/preset_material.h"
#include "lumo/preset_scene.h"

namespace {

using nlohmann::json;
using namespace Lumo;

// A missing key sets the default and does not keep the current value: enabled was true and an
// empty object turns it off.
TEST(PresetBaseJson, ValueOrDefaultAndKinds) {
    PresetBase base;
    base.enabled = true;
    EXPECT_TRUE(base.readJson(json::object()));
    EXPECT_FALSE(base.enabled);

    // Kinds are strict. The number 1 is not a boolean, and a key that is present with null is not
    // treated as absent.
    EXPECT_THROW(base.readJson(json{{"enabled", 1}}), json::type_error);
    EXPECT_THROW(base.readJson(json::array()), json::type_error);
    EXPECT_THROW(base.readJson(json{{"enabled", nullptr}}), json::type_error);
    EXPECT_TRUE(base.readJson(json{{"enabled", true}}));
    EXPECT_TRUE(base.enabled);
}

// A vector takes its elements from the front of an array. Extra ones are ignored, too few throw
// out_of_range, and anything that is not an array throws type_error.
TEST(PresetBaseJson, Vectors) {
    EXPECT_EQ((json{1, 2, 3, 4}.get<float3>()), (float3{1, 2, 3}));
    EXPECT_EQ((json{1, 2, 3, 4, 5}.get<float4>()), (float4{1, 2, 3, 4}));
    EXPECT_EQ((json{true, 2u, -3}.get<float3>()), (float3{1, 2, -3})); // any number or boolean converts
    EXPECT_THROW((json{1, 2}.get<float3>()), json::out_of_range);
    EXPECT_THROW((json{1, 2, 3}.get<float4>()), json::out_of_range);
    EXPECT_THROW(json(5).get<float3>(), json::type_error);
    EXPECT_THROW((json{1, "2", 3}.get<float3>()), json::type_error);

    // The exception passes through the preset's readJson, so a direct caller has to expect it as
    // well as a false result.
    PresetScene scene;
    EXPECT_THROW(scene.readJson(json{{"ambientBaseColor", {1, 2}}}), json::out_of_range);
}

// The plain json type keeps object keys sorted, so asking it for the order would prove nothing
// about the text. The dump is parsed again with the type that keeps the order of the text.
TEST(PresetBaseJson, KeysSerialiseSorted) {
    PresetMaterial material;
    json object;
    ASSERT_TRUE(material.writeJson(object));
    // The text's own key order, as a reader that keeps order sees it.
    const nlohmann::ordered_json text = nlohmann::ordered_json::parse(object.dump());
    std::vector<std::string> keys;
    for (const auto& item : text.items()) keys.push_back(item.key());
    const std::vector<std::string> expected = {
        "description",       "enabled",         "interpolationEnabled",      "lightEnvAlphaAttenuation",
        "lightEnvColorTint", "lightPresetName", "lightPrimAlphaAttenuation", "lightPrimColorTint",
        "lightScale"};
    EXPECT_EQ(keys, expected);
    std::vector<std::string> description;
    for (const auto& item : text["description"].items()) description.push_back(item.key());
    EXPECT_TRUE(std::is_sorted(description.begin(), description.end()));
    // The count guards against a description field that is added or lost without this test being
    // changed.
    EXPECT_EQ(description.size(), 19u);
}

// The description is the one part a material must have. It may be empty, and each absent attribute
// then takes its JSON default.
TEST(PresetMaterialJson, EmptyDescriptionReadsTableDefaults) {
    PresetMaterial material;
    EXPECT_TRUE(material.readJson(json{{"description", json::object()}}));
    // Four of the expected attributes are set to 1 by hand; the others are expected to equal a
    // constructed MaterialAttributes.
    MaterialAttributes expected;
    expected.specularColor = {1, 1, 1};
    expected.specularExponent = 1;
    expected.solidAlphaMultiplier = 1;
    expected.shadowAlphaMultiplier = 1;
    EXPECT_EQ(material.description, expected);
    // Outside the description, an absent scale reads as 1 and interpolation as on, but the preset
    // itself reads as disabled.
    EXPECT_EQ(material.lightScale, 1.0f);
    EXPECT_TRUE(material.interpolationEnabled);
    EXPECT_FALSE(material.enabled);

    PresetMaterial noDescription;
    // A missing description gives false and no exception. By then the base part has been assigned,
    // so an object that returned false is half read.
    EXPECT_FALSE(noDescription.readJson(json{{"enabled", true}, {"lightScale", 3}}));
    EXPECT_TRUE(noDescription.enabled);
    EXPECT_EQ(noDescription.lightScale, 1.0f); // nothing past "enabled" was read
}

// Values such as 0.1f have no exact decimal form, yet they must come back bit for bit. The text
// carries enough digits for that, so the comparisons use equality and no tolerance.
TEST(PresetMaterialJson, RoundTripIsExact) {
    PresetMaterial material;
    material.enabled = true;
    MaterialAttributes& d = material.description;
    d.rspLightDiffuseMix = 0.1f;
    d.ignoreNormalFactor = 0.2f;
    d.uvDetailScale = 1.0f / 3.0f;
    d.reflectionFactor = 0.4f;
    d.reflectionFresnelFactor = 0.5f;
    d.roughnessFactor = 0.6f;
    d.refractionFactor = 0.7f;
    d.shadowCatcherFactor = 0.8f;
    d.specularColor = {0.9f, 1.1f, 1.2f};
    d.specularExponent = 13.3f;
    d.solidAlphaMultiplier = 1.4f;
    d.shadowAlphaMultiplier = 1.5f;
    d.depthOrderBias = -1.6f;
    d.depthDecalBias = 1.7f;
    d.shadowRayBias = 1.8f;
    d.selfLight = {1.9f, 2.1f, 2.2f};
    d.lightGroupMaskBits = 0xFFFFFFFFu;
    d.diffuseColorMix = {0.25f, 0.5f, 0.75f, 1e-7f};
    // The top bit makes this larger than a signed 32-bit integer can hold, so it also checks that
    // the flags are not cut or changed in sign.
    d.enabledAttributes = 0x8007FFFFu;
    material.lightPresetName = "torches";
    material.lightPrimColorTint = 0.3f;
    material.lightPrimAlphaAttenuation = 0.31f;
    material.lightEnvColorTint = 0.32f;
    material.lightEnvAlphaAttenuation = 0.33f;
    material.lightScale = 2.5f;
    // An absent key reads as true, so only false can show that this field is really written and
    // read.
    material.interpolationEnabled = false;

    json object;
    ASSERT_TRUE(material.writeJson(object));
    EXPECT_EQ(object["description"].size(), 19u);
    PresetMaterial back;
    // Goes through text and not straight from the json object, so that number formatting and
    // parsing are tested too.
    ASSERT_TRUE(back.readJson(json::parse(object.dump())));
    EXPECT_EQ(back.description, material.description);
    EXPECT_EQ(back.lightPresetName, material.lightPresetName);
    EXPECT_EQ(back.lightPrimColorTint, material.lightPrimColorTint);
    EXPECT_EQ(back.lightPrimAlphaAttenuation, material.lightPrimAlphaAttenuation);
    EXPECT_EQ(back.lightEnvColorTint, material.lightEnvColorTint);
    EXPECT_EQ(back.lightEnvAlphaAttenuation, material.lightEnvAlphaAttenuation);
    EXPECT_EQ(back.lightScale, material.lightScale);
    EXPECT_EQ(back.interpolationEnabled, false);
    EXPECT_TRUE(back.enabled);
}

// applyTo copies only the fields whose bit is set in the source's enabledAttributes. The five
// fields hold different numbers, so a bit tied to the wrong field gives a visibly wrong target.
TEST(PresetMaterial, AttributeBitsSelectFields) {
    MaterialAttributes source;
    source.ignoreNormalFactor = 1;
    source.depthOrderBias = 2;
    source.depthDecalBias = 3;
    source.roughnessFactor = 4;
    source.rspLightDiffuseMix = 5;

    struct Case {
        uint32_t bits;
        MaterialAttributes expected;
    };
    MaterialAttributes decal;
    decal.depthDecalBias = 3;
    MaterialAttributes diffuseMix;
    diffuseMix.rspLightDiffuseMix = 5;
    MaterialAttributes order;
    order.depthOrderBias = 2;
    // 0x40000 brings over only the decal bias, 0x20000 the diffuse mix and 0x800 the order bias.
    // 0x1000 and 0x80000 must leave the target as constructed, although the source has other
    // values set.
    const Case cases[] = {
        {0x40000, decal}, {0x1000, MaterialAttributes{}}, {0x20000, diffuseMix}, {0x800, order}, {0x80000, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // A fresh target for each row keeps a field copied by one row from hiding a failure in the
        // next.
        MaterialAttributes target;
        source.enabledAttributes = c.bits;
        source.applyTo(target);
        EXPECT_EQ(target, c.expected);
    }
}

// Lights are an array of named objects in JSON but a map by name in memory, so this covers what
// happens to empty and repeated names on the way in and to the order on the way out.
TEST(PresetLightsJson, NamesDuplicatesAndEmptyLists) {
    PresetLights lights;
    lights.enabled = true;
    json object;
    ASSERT_TRUE(lights.writeJson(object));
    // A preset without lights is written without the key, and reading requires the key, so the
    // result is false. An array that is present but empty does read, as the library reader's test
    // shows.
    EXPECT_FALSE(object.contains("lights"));
    PresetLights back;
    EXPECT_FALSE(back.readJson(object));

    // Four entries become two lights: the one with the empty name is dropped, and the second "a"
    // replaces the first as a whole, with radius 2 and disabled.
    const json read = {{"enabled", true},
                       {"lights",
                        {{{"name", "a"}, {"description", {{"pointRadius", 1}}}, {"enabled", true}},
                         {{"name", ""}, {"description", json::object()}, {"enabled", true}},
                         {{"name", "a"}, {"description", {{"pointRadius", 2}}}, {"enabled", false}},
                         {{"name", "b"}, {"description", json::object()}, {"enabled", true}}}}};
    ASSERT_TRUE(back.readJson(read));
    ASSERT_EQ(back.lights.size(), 2u);
    EXPECT_EQ(back.lights.at("a").description.pointRadius, 2.0f);
    EXPECT_FALSE(back.lights.at("a").enabled);
    // An empty description gives these values, which are not all zero: the light points down,
    // belongs to group 1 and has a radius of 500.
    const LightDescription& defaults = back.lights.at("b").description;
    EXPECT_EQ(defaults.direction, (float3{0, -10, 0}));
    EXPECT_EQ(defaults.groupBits, 1u);
    EXPECT_EQ(defaults.attenuationRadius, 500.0f);
    EXPECT_EQ(defaults.specularColor, (float3{0.5f, 0.5f, 0.5f}));

    json element = read;
    // One wrong kind inside a single light makes the whole read throw; the light is not skipped.
    element["lights"][0]["enabled"] = 1;
    PresetLights wrongKind;
    EXPECT_THROW(wrongKind.readJson(element), json::type_error);

    // Written back: one object per light in name order, read back to the same lights.
    json written;
    ASSERT_TRUE(back.writeJson(written));
    ASSERT_EQ(written["lights"].size(), 2u);
    EXPECT_EQ(written["lights"][0]["name"], "a");
    PresetLights again;
    ASSERT_TRUE(again.readJson(written));
    EXPECT_EQ(again.lights.at("a").description, back.lights.at("a").description);
}

// A scene has two sets of defaults: those of a constructed object and those used for keys absent
// from JSON. They differ, for example in enabled and in the white point, so neither can stand in
// for the other.
TEST(PresetSceneJson, ConstructedValuesAndJsonDefaults) {
    const PresetScene constructed;
    EXPECT_TRUE(constructed.enabled);
    EXPECT_EQ(constructed.ambientBaseColor, (float3{0.03f, 0.03f, 0.03f}));
    EXPECT_EQ(constructed.tonemapWhite, 1.05f);

    json object;
    ASSERT_TRUE(constructed.writeJson(object));
    // Fourteen scene keys and "enabled" from the base.
    EXPECT_EQ(object.size(), 15u);
    PresetScene back;
    // Set to a value the file does not hold, so the check below fails if reading leaves the field
    // alone.
    back.giDiffuseStrength = 9;
    ASSERT_TRUE(back.readJson(json::parse(object.dump())));
    EXPECT_EQ(back.eyeLightSpecularColor, constructed.eyeLightSpecularColor);
    EXPECT_EQ(back.giDiffuseStrength, constructed.giDiffuseStrength);
    EXPECT_EQ(back.lumaUpdateTime, constructed.lumaUpdateTime);
    EXPECT_EQ(back.minLuminance, constructed.minLuminance);

    // The empty object reads successfully, but as a disabled scene with black ambient light and a
    // white point of 0. Only the ambient estimate and its intensity have defaults other than zero.
    PresetScene empty;
    ASSERT_TRUE(empty.readJson(json::object()));
    EXPECT_FALSE(empty.enabled);
    EXPECT_TRUE(empty.estimateAmbientLight);
    EXPECT_EQ(empty.ambientLightIntensity, 0.03f);
    EXPECT_EQ(empty.ambientBaseColor, float3{});
    EXPECT_EQ(empty.giDiffuseStrength, 0.0f);
    EXPECT_EQ(empty.tonemapWhite, 0.0f);
    EXPECT_EQ(empty.lumaUpdateTime, 0.0f);

    PresetScene four;
    // The fourth element is ignored, so a colour stored with alpha still reads.
    ASSERT_TRUE(four.readJson(json{{"ambientBaseColor", {0.1, 0.2, 0.3, 0.4}}}));
    EXPECT_EQ(four.ambientBaseColor, (float3{0.1f, 0.2f, 0.3f}));
}

// Covers the current form with "key" and "mask", the older one with "filter", and hash lists of
// the wrong length.
TEST(PresetDrawCallJson, RoundTripAndOlderForms) {
    PresetDrawCall preset;
    // These hashes are above 2^63, so they survive only as unsigned 64-bit integers; a double
    // would lose their low digits.
    for (uint32_t k = 0; k < 8; k++) preset.key.tmemHashes[k] = 0xFEDCBA9876543210ull + k;
    preset.key.combineL = 0xFC121824u;
    preset.key.combineH = 0xFF33FFFFu;
    preset.key.otherModeL = 1;
    preset.key.otherModeH = 2;
    preset.key.geometryMode = 3;
    preset.mask = {4, 5, 6, ~uint64_t{0}};
    preset.materialPresetName = "water";
    json object;
    ASSERT_TRUE(preset.writeJson(object));
    PresetDrawCall back;
    // Turned off first, so that the true below must have come from the file.
    back.enabled = false;
    ASSERT_TRUE(back.readJson(json::parse(object.dump())));
    EXPECT_EQ(back.key, preset.key);
    EXPECT_EQ(back.mask, preset.mask);
    EXPECT_EQ(back.materialPresetName, "water");
    EXPECT_TRUE(back.enabled);

    PresetDrawCall legacy;
    // The older form holds both combiner halves in one number: the low 32 bits become combineL and
    // the high 32 bits combineH. It wins over the separate combineL of 7.
    ASSERT_TRUE(legacy.readJson(json{{"filter",
                                      {{"textureHashes", {1, 2}},
                                       {"combine", 0x1111111122222222ull},
                                       {"combineL", 7},
                                       {"otherModeL", 9},
                                       {"enabledAttributes", -1}}},
                                     {"materialPresetName", "m"}}));
    // The older texture hashes 1 and 2 are not carried over; all eight slots become all ones,
    // which the matching test shows do not match an ordinary hash.
    for (uint64_t hash : legacy.key.tmemHashes) EXPECT_EQ(hash, ~uint64_t{0});
    EXPECT_EQ(legacy.key.combineL, 0x22222222u);
    EXPECT_EQ(legacy.key.combineH, 0x11111111u);
    EXPECT_EQ(legacy.key.otherModeL, 9u);
    // The older -1 widens to all 64 attribute bits, and the three bit masks become all ones.
    EXPECT_EQ(legacy.mask, (DrawCallMask{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, ~uint64_t{0}}));
    json rewritten;
    ASSERT_TRUE(legacy.writeJson(rewritten));
    // An older preset is saved in the current form, so reading and writing converts it.
    EXPECT_FALSE(rewritten.contains("filter"));
    EXPECT_EQ(rewritten["mask"]["otherModeH"], 0xFFFFFFFFu);

    PresetDrawCall counts;
    // Only the first eight of ten hashes are kept. The second read has three and must clear the
    // remaining slots, which still hold 4 to 8 from the first.
    ASSERT_TRUE(counts.readJson(json{{"key", {{"tmemHashes", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}}}));
    EXPECT_EQ(counts.key.tmemHashes[7], 8u);
    ASSERT_TRUE(counts.readJson(json{{"key", {{"tmemHashes", {1, 2, 3}}}}}));
    EXPECT_EQ(counts.key.tmemHashes[2], 3u);
    EXPECT_EQ(counts.key.tmemHashes[3], 0u);
    // With no "mask" in the file the mask is the default one, which selects no comparison and so
    // matches any call.
    EXPECT_EQ(counts.mask, DrawCallMask{});

    PresetDrawCall wrong;
    EXPECT_THROW(wrong.readJson(json{{"key", {{"tmemHashes", 5}}}}), json::type_error);
    EXPECT_THROW(wrong.readJson(json{{"mask", "all"}}), json::type_error);
}

// Each preset succeeds or fails by itself: a bad one adds a message and no entry, while the others
// still load.
TEST(PresetLibraryReader, BadPresetsAreLeftOutWhole) {
    std::map<std::string, PresetLights> library;
    std::vector<std::string> errors;
    // Three ways to fail: the required list is missing, a vector inside a light is too short, or a
    // light has no name key. An empty name would only drop that light, but a missing one fails the
    // whole preset.
    const json file = {
        {"good", {{"enabled", true}, {"lights", json::array()}}},
        {"noLights", {{"enabled", true}}},
        {"shortVector", {{"lights", {{{"name", "a"}, {"description", {{"position", {1, 2}}}}, {"enabled", true}}}}}},
        {"noName", {{"lights", {{{"description", json::object()}, {"enabled", true}}}}}},
    };
    readPresetLibrary(file, library, errors);
    ASSERT_EQ(library.size(), 1u);
    EXPECT_TRUE(library.count("good"));
    ASSERT_EQ(errors.size(), 3u);
    // Presets are visited in the sorted order of their names, so "noLights" comes before "noName"
    // and "shortVector", whatever the order above.
    EXPECT_NE(errors[0].find("\"noLights\""), std::string::npos) << errors[0];

    std::map<std::string, PresetScene> scenes;
    errors.clear();
    // A library that is not an object gives one message in all, not one for each element.
    readPresetLibrary(json::array(), scenes, errors);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(scenes.empty());
}

// A preset file fills every library it names; what it cannot read is one message each, and a file
// that is missing or not JSON leaves the libraries as they were.
TEST(PresetFile, FillsTheLibrariesAndReportsWhatItCannotRead) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumo-presets-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto write = [&](const char* name, const std::string& text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to the loader.
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    };
    DrawCallLibrary drawCalls;
    MaterialLibrary materials;
    LightsLibrary lights;
    SceneLibrary scenes;
    const PresetLibraries libraries{&drawCalls, &materials, &lights, &scenes};
    DrawCallKey key;
    key.geometryMode = 4;
    EXPECT_TRUE(drawCalls.findMaterials(key, materials).empty()); // remembered: no match

    struct Case {
        const char* name;
        std::string text;
    };
    // The first text ends in the middle of an object and is not JSON; the second is valid JSON but
    // has no named sections.
    const Case unreadable[] = {{"broken.json", "{\"drawCalls\": "}, {"array.json", "[1, 2]"}};
    std::vector<std::string> errors;
    loadPresetFile(folder / "missing.json", libraries, errors);
    for (const Case& c : unreadable) loadPresetFile(write(c.name, c.text), libraries, errors);
    // One message for each file, in the order they were loaded; the list is added to and not
    // cleared by the loader.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("failed to open"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("broken.json"), std::string::npos) << errors[1];
    EXPECT_TRUE(drawCalls.presets.empty() && materials.empty() && lights.empty() && scenes.empty());

    // One section for each library. In "materials" the colour of "bad" is too short, which must
    // cost neither "shiny" nor the other sections.
    const json file = {
        {"drawCalls", {{"door", {{"enabled", true}, {"materialPresetName", "shiny"}}}}},
        {"materials",
         {{"shiny", {{"description", {{"roughnessFactor", 0.5}, {"enabledAttributes", 0x10}}}}},
          {"bad", {{"description", {{"specularColor", {1, 2}}}}}}}},
        {"lights", {{"lamps", {{"enabled", true}, {"lights", json::array()}}}}},
        {"scenes", {{"day", json::object()}}},
    };
    errors.clear();
    loadPresetFile(write("good.json", file.dump()), libraries, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("\"bad\""), std::string::npos) << errors[0];
    EXPECT_EQ(drawCalls.presets.count("door"), 1u);
    EXPECT_EQ(materials.count("shiny"), 1u);
    EXPECT_EQ(materials.count("bad"), 0u);
    EXPECT_EQ(lights.count("lamps"), 1u);
    EXPECT_EQ(scenes.count("day"), 1u);
    // The earlier answer for the key is gone: the new preset matches it.
    const std::span<const uint32_t> found = drawCalls.findMaterials(key, materials);
    // "door" has no mask and so matches the key with geometry mode 4. "shiny" does not set enabled
    // and is still found, because the query does not look at a material's own flag.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(drawCalls.materialCopies[found[0]].description.roughnessFactor, 0.5f);
    std::filesystem::remove_all(folder);
}

// A number that is no integer of its field's type is refused with the field named, in place of
// the JSON library's unchecked conversion (a float out of range was undefined behaviour); the
// signed and unsigned forms of a 32-bit set of flags both still read.
TEST(PresetFile, IntegerFieldsTakeOnlyIntegersTheyHold) {
    // An empty field means that the file must read. Otherwise it is the name that the message has
    // to quote.
    const struct {
        const char* label;
        json file;
        std::string field; // empty: read
    } cases[] = {
        {"a mask attribute of 1e20", json::parse(R"({"drawCalls":{"p":{"mask":{"attribute":1e20}}}})"), "attribute"},
        {"enabled attributes of 1e10", json::parse(R"({"materials":{"m":{"description":{"enabledAttributes":1e10}}}})"),
         "enabledAttributes"},
        {"a fraction", json::parse(R"({"drawCalls":{"p":{"key":{"otherModeL":1.5}}}})"), "otherModeL"},
        {"a negative unsigned field", json::parse(R"({"drawCalls":{"p":{"mask":{"geometryMode":-1}}}})"),
         "geometryMode"},
        {"past 32 bits", json::parse(R"({"drawCalls":{"p":{"key":{"combineH":4294967296}}}})"), "combineH"},
        {"a hash that is a float", json::parse(R"({"drawCalls":{"p":{"key":{"tmemHashes":[1, 2.5e30]}}}})"),
         "tmemHashes"},
        {"a combine of 2^64", json::parse(R"({"drawCalls":{"p":{"key":{"combine":18446744073709551616.0}}}})"),
         "combine"},
        {"older filter flags past 32 bits",
         json::parse(R"({"drawCalls":{"p":{"filter":{"enabledAttributes":4294967296}}}})"), "enabledAttributes"},
        {"light group bits as text",
         json::parse(R"({"lights":{"l":{"lights":[{"name":"a","enabled":true,"description":{"groupBits":"1"}}]}}})"),
         "groupBits"},
        {"flags of -1", json::parse(R"({"materials":{"m":{"description":{"enabledAttributes":-1}}}})"), ""},
        {"flags with the top bit",
         json::parse(R"({"materials":{"m":{"description":{"enabledAttributes":2147745791}}}})"), ""},
        {"an integer written as a float", json::parse(R"({"drawCalls":{"p":{"mask":{"attribute":3.0}}}})"), ""},
        {"the largest hash", json::parse(R"({"drawCalls":{"p":{"key":{"tmemHashes":[18446744073709551615]}}}})"), ""},
    };
    // One folder serves all rows, and each row overwrites the same file in it.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumo-preset-integers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // New libraries for each row keep the count of presets read from including earlier rows.
        DrawCallLibrary drawCalls;
        MaterialLibrary materials;
        LightsLibrary lights;
        SceneLibrary scenes;
        std::ofstream(folder / "presets.json", std::ios::binary | std::ios::trunc) << c.file.dump();
        std::vector<std::string> errors;
        loadPresetFile(folder / "presets.json", {&drawCalls, &materials, &lights, &scenes}, errors);
        // No row has a scene, so the scenes are left out of the sum.
        const std::size_t read = drawCalls.presets.size() + materials.size() + lights.size();
        if (c.field.empty()) {
            // The streamed text is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(errors.empty()) << errors.front();
            EXPECT_EQ(read, 1u);
            continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("\"" + c.field + "\""), std::string::npos) << errors[0];
        // A refused number costs the whole preset; it is not loaded with a default in that field.
        EXPECT_EQ(read, 0u);
    }
    MaterialLibrary materials;
    std::vector<std::string> errors;
    readPresetLibrary(json::parse(R"({"m":{"description":{"enabledAttributes":-1}}})"), materials, errors);
    // The file test shows only that -1 is accepted. This shows its value: all 32 bits set, the
    // same as the unsigned form 4294967295.
    EXPECT_EQ(materials.at("m").description.enabledAttributes, 0xFFFFFFFFu);
    std::filesystem::remove_all(folder);
}

// A number past the float range would read as infinity, which is written as null and then no
// longer reads: refused, naming the field.
TEST(PresetFile, FloatFieldsTakeOnlyNumbersOfTheFloatRange) {
    const struct {
        const char* label;
        const char* text;
        std::string field; // empty: read
    } cases[] = {
        {"a scene's white point", R"({"tonemapWhite": 1e300})", "tonemapWhite"},
        {"a colour's element", R"({"ambientBaseColor": [1e39, 0, 0]})", "a vector's element"},
        {"a negative intensity", R"({"ambientLightIntensity": -3.5e38})", "ambientLightIntensity"},
        {"the largest float", R"({"tonemapWhite": 3.4028234e38})", ""},
        {"text in a float field", R"({"tonemapBlack": "dark"})", "tonemapBlack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SceneLibrary scenes;
        std::vector<std::string> errors;
        readPresetLibrary(json{{"s", json::parse(c.text)}}, scenes, errors);
        if (c.field.empty()) {
            EXPECT_TRUE(errors.empty()) << errors.front();
            ASSERT_EQ(scenes.count("s"), 1u);
            // Writing and reading once more shows that the accepted number was stored as a finite
            // float, since infinity would come back as null.
            json written;
            ASSERT_TRUE(scenes.at("s").writeJson(written));
            PresetScene again;
            EXPECT_TRUE(again.readJson(json::parse(written.dump())));
            continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("\"" + c.field + "\""), std::string::npos) << errors[0];
        EXPECT_TRUE(scenes.empty());
    }
    MaterialLibrary materials;
    std::vector<std::string> errors;
    // The description is empty but present, so reading gets as far as lightScale; without it the
    // preset would be refused earlier for another reason.
    readPresetLibrary(json::parse(R"({"m": {"description": {}, "lightScale": 1e39}})"), materials, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("\"lightScale\""), std::string::npos) << errors[0];
}

// A preset's name is quoted in its message with control characters as escapes, so the message
// stays one line.
TEST(PresetLibraryReader, NamesInMessagesStayOneLine) {
    SceneLibrary scenes;
    MaterialLibrary materials;
    std::vector<std::string> errors;
    // The parser turns the JSON escapes into a real newline and a real escape character, so the
    // names hold control characters when the messages are built. The first preset fails with an
    // exception and the second with a false result, which covers both kinds of message.
    readPresetLibrary(json::parse(R"({"a\nb": {"ambientBaseColor": [1]}})"), scenes, errors);
    readPresetLibrary(json::parse(R"({"c\u001bd": {}})"), materials, errors);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("preset \"a\\x0Ab\" could not be read: "), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("preset \"c\\x1Bd\" is incomplete"), std::string::npos) << errors[1];
    for (const std::string& error : errors) EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

} // namespace
