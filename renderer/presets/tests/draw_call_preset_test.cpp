// The draw-call matching rule and the library's cached queries.
#include <gtest/gtest.h>

#include <cstdio>

#include "lumo/preset_draw_call.h"

namespace {

using namespace Lumo;

// Fills the hash slots from the front and leaves the rest as the key constructs them. A 0 in the
// list makes a gap, and the list must not be longer than the key's slots.
DrawCallKey hashes(std::initializer_list<uint64_t> values) {
    DrawCallKey key;
    uint32_t k = 0;
    for (uint64_t v : values) key.tmemHashes[k++] = v;
    return key;
}

// The mask's attribute bits choose which parts of the key are compared, and its other three values
// choose which bits of the other mode and geometry mode count. Each row sets one preset key and
// mask against one call.
TEST(PresetDrawCall, MatchCases) {
    const uint64_t A = 0xAAAA, B = 0xBBBB, C = 0xCCCC;
    struct Case {
        const char* name;
        DrawCallKey preset;
        DrawCallMask mask;
        DrawCallKey call;
        bool matches;
    };
    const auto combine = [](uint32_t l, uint32_t h) {
        DrawCallKey key;
        key.combineL = l, key.combineH = h;
        return key;
    };
    const auto otherMode = [](uint32_t l, uint32_t h, uint32_t g) {
        DrawCallKey key;
        key.otherModeL = l, key.otherModeH = h, key.geometryMode = g;
        return key;
    };
    const DrawCallMask texture{0, 0, 0, DrawCallMask::TextureBit};
    const DrawCallMask combiner{0, 0, 0, DrawCallMask::CombineBit};
    const DrawCallMask fullOther{0xFFFFFFFFu, 0xFFFFFFFFu, 0, DrawCallMask::OtherModeBit};
    // The other-mode comparison is selected here but no bits are, so 1, 2 still matches 8, 9.
    const DrawCallMask noOther{0, 0, 0, DrawCallMask::OtherModeBit};
    // Only the low four bits count: 0x13 and 0xF3 both leave 3 and match, while 0x12 leaves 2 and
    // does not.
    const DrawCallMask geometry{0, 0, 0x0F, DrawCallMask::GeometryModeBit};
    // Hashes are compared as sets with zeros skipped, and both sides must hold the same ones; a
    // preset without hashes therefore matches only a call without hashes. For the combiner it is
    // enough that one half is equal. All-ones hashes are ordinary values, not a wildcard.
    const Case cases[] = {
        {"attribute 0 matches anything", hashes({A}), {}, combine(1, 2), true},
        {"same set any order", hashes({A, B}), texture, hashes({B, A}), true},
        {"call has one more", hashes({A, B}), texture, hashes({A, B, C}), false},
        {"preset has one more", hashes({A, B, C}), texture, hashes({A, B}), false},
        {"tile copy gap on the call", hashes({A}), texture, hashes({0, A}), true},
        {"zero gap on both sides", hashes({0, A}), texture, hashes({0, A}), true},
        {"gap against a plain list", hashes({0, A, 0, B}), texture, hashes({B, A}), true},
        {"all-zero preset, no hashes", hashes({}), texture, combine(5, 6), true},
        {"all-zero preset, a hash", hashes({}), texture, hashes({0, 0, C}), false},
        {"older form all ones", hashes({~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull}), texture, hashes({A}),
         false},
        {"combine low equal", combine(1, 2), combiner, combine(1, 3), true},
        {"combine high equal", combine(1, 2), combiner, combine(4, 2), true},
        {"combine neither", combine(1, 2), combiner, combine(4, 3), false},
        {"other mode full mask equal", otherMode(1, 2, 0), fullOther, otherMode(1, 2, 7), true},
        {"other mode full mask differs", otherMode(1, 2, 0), fullOther, otherMode(1, 3, 0), false},
        {"other mode no mask", otherMode(1, 2, 0), noOther, otherMode(8, 9, 0), true},
        {"geometry under mask", otherMode(0, 0, 0x13), geometry, otherMode(0, 0, 0xF3), true},
        {"geometry differs in mask", otherMode(0, 0, 0x13), geometry, otherMode(0, 0, 0x12), false},
        {"unselected bits ignored",
         combine(1, 2),
         {0, 0, 0,
          ~(DrawCallMask::CombineBit | DrawCallMask::TextureBit | DrawCallMask::OtherModeBit |
            DrawCallMask::GeometryModeBit)},
         combine(3, 4),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetDrawCall preset;
        preset.key = c.preset;
        preset.mask = c.mask;
        EXPECT_EQ(preset.matches(c.call), c.matches);
    }
}

// findMaterials returns indices into materialCopies, one for each enabled preset that matches and
// whose material exists, and remembers that answer under the key.
TEST(DrawCallLibrary, QueriesAreCachedInPresetNameOrder) {
    MaterialLibrary materials;
    materials["X"].description.roughnessFactor = 1;
    materials["X"].description.enabledAttributes = MaterialAttributes::RoughnessFactorBit;
    materials["Y"].description.roughnessFactor = 2;
    materials["Y"].description.enabledAttributes = MaterialAttributes::RoughnessFactorBit;
    materials["Y"].enabled = false; // a material's own flag is not consulted

    DrawCallLibrary library;
    const DrawCallKey key = hashes({1, 2});
    EXPECT_TRUE(library.findMaterials(key, materials).empty());
    // An empty answer is remembered as well, which is why the cache is cleared before the presets
    // are added.
    EXPECT_EQ(library.matchCache.size(), 1u);

    library.clearCache();
    // The presets are added out of order to show that the answer follows their names. They keep
    // the default mask, which matches any key. "c" drops out because its material does not exist
    // and "e" because it is disabled, leaving a, b and d.
    library.presets["b"].materialPresetName = "Y";
    library.presets["a"].materialPresetName = "X";
    library.presets["c"].materialPresetName = "missing";
    library.presets["d"].materialPresetName = "X";
    library.presets["e"].materialPresetName = "X";
    library.presets["e"].enabled = false;
    const std::span<const uint32_t> first = library.findMaterials(key, materials);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(library.materialCopies[first[0]].description.roughnessFactor, 1.0f);
    EXPECT_EQ(library.materialCopies[first[1]].description.roughnessFactor, 2.0f);
    EXPECT_EQ(first[2], first[0]); // the same material twice: one copy, two entries
    EXPECT_EQ(library.materialCopies.size(), 2u);

    // A second query is the cached answer: presets changed since are not seen until the cache
    // is cleared.
    library.presets["a"].enabled = false;
    const std::span<const uint32_t> second = library.findMaterials(key, materials);
    // The same address shows that the stored answer was returned and not an equal one built again.
    EXPECT_EQ(second.data(), first.data());
    EXPECT_EQ(second.size(), 3u);
    library.clearCache();
    // With "a" disabled, only b and d remain. The earlier spans are not read again after the cache
    // is cleared.
    EXPECT_EQ(library.findMaterials(key, materials).size(), 2u);

    // Applied in order: the later material wins an attribute both set.
    MaterialAttributes material;
    uint8_t interpolation = 0;
    std::vector<LightDescription> lights;
    library.clearCache();
    library.presets["a"].enabled = true;
    applyMaterialPresets(library, materials, {}, key, MaterialAttributes{}, float4x4{}, {}, {}, material, interpolation,
                         lights);
    // Roughness goes 1, 2, 1 as the three materials are applied, so the last one, not the largest
    // value, decides.
    EXPECT_EQ(material.roughnessFactor, 1.0f); // a: X, b: Y, d: X
    EXPECT_EQ(interpolation, 1);
    EXPECT_TRUE(lights.empty());
}

// Follows one light from a lights preset through a matching material to its place in the world,
// with the scale, tint and attenuation of that material applied on the way.
TEST(DrawCallLibrary, MaterialLightsArePlacedAtTheCall) {
    MaterialLibrary materials;
    PresetMaterial& material = materials["glow"];
    material.lightPresetName = "lamps";
    material.lightScale = 2;
    material.lightPrimColorTint = 1;
    material.lightEnvAlphaAttenuation = 0.5f;
    LightsLibrary lightsLibrary;
    // This refers to the entry inside the library, so the lights added and the flag changed below
    // are seen by the calls that take the library.
    PresetLights& lamps = lightsLibrary["lamps"];
    lamps.enabled = false; // placed lights do not consult the lights preset's own flag
    LightEntry lamp;
    lamp.enabled = true;
    lamp.description.position = {1, 2, 3};
    lamp.description.attenuationRadius = 10;
    lamp.description.diffuseColor = {1, 1, 1};
    lamp.description.specularColor = {0.5f, 0.5f, 0.5f};
    lamp.description.groupBits = 7;
    lamps.lights["on"] = lamp;
    // The same lamp goes in a second time, disabled; only the first copy may come out.
    lamp.enabled = false;
    lamps.lights["off"] = lamp;

    DrawCallLibrary library;
    library.presets["all"].materialPresetName = "glow";
    float4x4 world;
    // The translation is in the fourth row of the matrix.
    world[3][0] = 100, world[3][1] = 200, world[3][2] = 300;
    MaterialAttributes attributes;
    uint8_t interpolation = 0;
    std::vector<LightDescription> lights;
    applyMaterialPresets(library, materials, lightsLibrary, DrawCallKey{}, MaterialAttributes{}, world,
                         {0.5f, 0.25f, 1, 1}, {1, 1, 1, 0.5f}, attributes, interpolation, lights);
    ASSERT_EQ(lights.size(), 1u);
    // The light's own position is scaled before the matrix is applied: 1 * 2 + 100 is 102. Scaling
    // afterwards would give 202.
    EXPECT_EQ(lights[0].position, (float3{102, 204, 306}));
    // A tint of 1 multiplies both colours fully by the primitive colour, so specular green is 0.5
    // * 0.25 = 0.125.
    EXPECT_EQ(lights[0].diffuseColor, (float3{0.5f, 0.25f, 1}));
    EXPECT_EQ(lights[0].specularColor, (float3{0.25f, 0.125f, 0.5f}));
    // The radius is scaled to 10 * 2 = 20. An environment alpha of 0.5 at half attenuation then
    // gives a factor halfway between 1 and 0.5, which is 0.75.
    EXPECT_FLOAT_EQ(lights[0].attenuationRadius, 20.0f * 0.75f);
    EXPECT_EQ(lights[0].groupBits, 7u);

    std::vector<LightDescription> scene;
    // Unlike the lights placed by a material, scene lights do obey the preset's own flag, so
    // nothing is added until it is set. They then keep their position as written.
    appendSceneLights(lightsLibrary, scene);
    EXPECT_TRUE(scene.empty());
    lamps.enabled = true;
    appendSceneLights(lightsLibrary, scene);
    ASSERT_EQ(scene.size(), 1u);
    EXPECT_EQ(scene[0].position, (float3{1, 2, 3}));
}

TEST(DrawCallLibraryInspector, StartNewPreset) {
    DrawCallLibraryInspector inspector;
    EXPECT_STREQ(inspector.windowTitle, "Draw call library");
    EXPECT_STREQ(inspector.newPresetPopupName, "New preset name");
    EXPECT_TRUE(inspector.editablePreset.enabled);
    const DrawCallKey key = hashes({5, 0, 6});
    inspector.startNewPreset(key);
    EXPECT_TRUE(inspector.newPresetRequested);
    EXPECT_EQ(inspector.editablePreset.key, key);
    // Every comparison is selected with every bit, so a new preset starts as narrow as it can be.
    EXPECT_EQ(inspector.editablePreset.mask, (DrawCallMask{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, ~uint64_t{0}}));
    // The preset made from a call matches that call.
    EXPECT_TRUE(inspector.editablePreset.matches(key));
}

// A started preset goes into the library only with a name; once in, the next query sees it (the
// remembered answer for its key is dropped).
TEST(DrawCallLibraryInspector, CommitNewPresetFillsTheLibrary) {
    DrawCallLibraryInspector inspector;
    DrawCallLibrary library;
    MaterialLibrary materials;
    materials["shiny"].description.roughnessFactor = 1.0f;
    const DrawCallKey key = hashes({5, 0, 6});
    // This leaves an empty answer in the cache for the key. The last query of the test would
    // return it again if the commit did not drop it.
    EXPECT_TRUE(library.findMaterials(key, materials).empty());

    EXPECT_FALSE(inspector.commitNewPreset(library, "shiny")) << "nothing was started";
    inspector.startNewPreset(key);
    // A refusal for want of a name keeps the request open, so the same preset can be committed
    // once a name is typed.
    EXPECT_FALSE(inspector.commitNewPreset(library, "shiny")) << "no name";
    EXPECT_TRUE(inspector.newPresetRequested);
    std::snprintf(inspector.newPresetName, sizeof(inspector.newPresetName), "%s", "door");
    ASSERT_TRUE(inspector.commitNewPreset(library, "shiny"));
    // Success ends the request and selects the new entry.
    EXPECT_FALSE(inspector.newPresetRequested);
    EXPECT_EQ(inspector.selectedPresetName, "door");
    ASSERT_EQ(library.presets.count("door"), 1u);
    EXPECT_EQ(library.presets["door"].materialPresetName, "shiny");
    const std::span<const uint32_t> found = library.findMaterials(key, materials);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(library.materialCopies[found[0]].description.roughnessFactor, 1.0f);
}

} // namespace
