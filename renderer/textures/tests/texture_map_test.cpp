// The texture map and the replacement pool as pure bookkeeping: textures without GPU objects.
#include <gtest/gtest.h>

#include "lumo/texture_cache.h"

namespace {

using namespace Lumo;

// The caller gets a raw owning pointer. The memorySize argument is what the pool's byte counters
// add up, so tests that check those counters pass it explicitly.
Texture* makeTexture(uint32_t width, uint32_t height, uint64_t memorySize = 0, uint32_t mipmaps = 1) {
    auto* texture = new Texture();
    texture->width = width;
    texture->height = height;
    texture->memorySize = memorySize;
    texture->mipmaps = mipmaps;
    return texture;
}

// Drops the outputs most tests don't need. The locals start uninitialized, so copying index out
// after a miss relies on map.use writing it even then, which the unknown-hash test below checks.
bool use(TextureMap& map, uint64_t hash, uint64_t frame, uint32_t* indexOut = nullptr) {
    uint32_t index;
    float2 scale;
    float3 dimensions;
    bool replaced, mipmaps, shiftHalf;
    const bool found = map.use(hash, frame, index, scale, dimensions, replaced, mipmaps, shiftHalf);
    if (indexOut) *indexOut = index;
    return found;
}

TEST(TextureMap, FreedIndicesAreReusedWithRisingVersions) {
    TextureMap map;
    map.add(0xA, 0, makeTexture(8, 8)); // index 0
    map.add(0xB, 0, makeTexture(8, 8)); // index 1
    EXPECT_EQ(map.globalVersion, 2u);
    std::vector<uint64_t> evicted;
    // Both textures were last used at frame 0, so by frame 100 they are well past the idle time
    // that eviction requires.
    ASSERT_TRUE(map.evict(100, evicted));
    EXPECT_EQ(evicted, (std::vector<uint64_t>{0xA, 0xB})); // least recently used first
    EXPECT_EQ(map.evictedTextures.size(), 2u);
    EXPECT_EQ(map.textures[0], nullptr);
    EXPECT_EQ(map.versions, (std::vector<uint32_t>{1, 1})); // eviction keeps versions
    map.add(0xC, 100, makeTexture(4, 4));
    uint32_t index = 99;
    ASSERT_TRUE(use(map, 0xC, 100, &index));
    // Free indices come back last in, first out: 0 was freed first and 1 second, so the new
    // texture takes 1.
    EXPECT_EQ(index, 1u); // the most recently freed
    // The version is per index, not per hash. Index 1 goes from 1 to 2 when a different texture
    // moves in, which lets a holder of the old index and version notice the change.
    EXPECT_EQ(map.versions[1], 2u);
    EXPECT_EQ(map.textures.size(), 2u);
    EXPECT_EQ(map.hashes[1], 0xCu);
    // The third component is the mipmap count, here makeTexture's default of 1.
    EXPECT_EQ(map.cachedTextureDimensions[1], (float3{4, 4, 1}));
    EXPECT_FALSE(use(map, 0xA, 100));
}

TEST(TextureMap, UseOfAnUnknownHashGivesIndexZeroAndUnitScale) {
    TextureMap map;
    uint32_t index = 7;
    float2 scale{3, 3};
    float3 dimensions;
    bool replaced = true, mipmaps = true, shiftHalf = true;
    EXPECT_FALSE(map.use(0x1234, 0, index, scale, dimensions, replaced, mipmaps, shiftHalf));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(scale, (float2{1, 1}));
    EXPECT_FALSE(mipmaps || shiftHalf);
}

TEST(TextureMap, EvictionThresholdsFollowTheTextureAge) {
    struct Case {
        uint64_t lastUse;    // created at 0
        uint64_t evictFrame; // first frame at which it goes
    };
    // The cases fit one rule: a texture goes once it has been idle for as long as its age at last
    // use, held between 8 and 128 frames. Last use 5 gives 5 + 8 = 13, 50 gives 50 + 50 = 100, and
    // 200 gives 200 + 128 = 328.
    const Case cases[] = {{0, 8}, {5, 13}, {50, 100}, {200, 328}, {1000, 1128}};
    for (const Case& c : cases) {
        TextureMap map;
        map.add(1, 0, makeTexture(1, 1));
        use(map, 1, c.lastUse);
        std::vector<uint64_t> evicted;
        // Checked on the same map as the next call, so an eviction that comes one frame early
        // fails here, and the texture is still present for the exact frame.
        EXPECT_FALSE(map.evict(c.evictFrame - 1, evicted)) << c.lastUse;
        EXPECT_TRUE(map.evict(c.evictFrame, evicted)) << c.lastUse;
    }
}

TEST(TextureMap, TheWalkStopsAtANodeUsedInTheCurrentFrame) {
    TextureMap map;
    map.add(1, 0, makeTexture(1, 1)); // least recently used: old, evictable
    map.add(2, 0, makeTexture(1, 1));
    map.add(3, 0, makeTexture(1, 1));
    use(map, 2, 50); // list front to back: 2 (50), 3 (0), 1 (0)
    use(map, 3, 0);
    use(map, 2, 50);
    // Order front to back is now 2, 3, 1. Make the middle one current.
    use(map, 3, 50);
    use(map, 2, 50);
    // front: 2 (50), 3 (50), 1 (0). Frame 50: 1 goes, then 3 is current and stops the walk.
    std::vector<uint64_t> evicted;
    ASSERT_TRUE(map.evict(50, evicted));
    EXPECT_EQ(evicted, (std::vector<uint64_t>{1}));
    EXPECT_TRUE(use(map, 2, 50));
    EXPECT_TRUE(use(map, 3, 50));
}

TEST(TextureMap, UseNeverMovesTheLastUseBackwards) {
    TextureMap map;
    map.add(1, 0, makeTexture(1, 1));
    use(map, 1, 40);
    // If this call moved the last use back to 10, the texture would count as idle from frame 10
    // and be evicted too early.
    use(map, 1, 10); // an older frame's request
    EXPECT_EQ(map.accessList.front().lastUseFrame, 40u);
}

TEST(TextureMap, ReplacementsScaleAndCountReferences) {
    TextureMap map;
    Texture* replacement = makeTexture(32, 16, 1000, 3);
    map.replacementMap.addLoadedTexture(replacement, 0, "a.dds", true);
    EXPECT_EQ(map.replacementMap.cachedBytes, 1000u);
    map.add(1, 0, makeTexture(8, 8));
    map.replace(1, replacement, true, true);
    // The first reference moves the replacement's 1000 bytes into usedBytes and takes it off the
    // unused list, where it waited after loading.
    EXPECT_EQ(map.replacementMap.usedBytes, 1000u);
    EXPECT_TRUE(map.replacementMap.unusedTextures.empty());
    map.replace(1, replacement, false, true); // itself: only the shift changes
    // A second count here would never be released, because evicting the one cached texture gives
    // back a single reference.
    EXPECT_EQ(map.replacementMap.loadedTextures.begin()->second.references, 1u);
    uint32_t index;
    float2 scale;
    float3 dimensions;
    bool replaced, mipmaps, shiftHalf;
    ASSERT_TRUE(map.use(1, 0, index, scale, dimensions, replaced, mipmaps, shiftHalf));
    EXPECT_TRUE(replaced && mipmaps);
    EXPECT_FALSE(shiftHalf);
    // Scale is replacement size over original size: 32 / 8 = 4 and 16 / 8 = 2.
    EXPECT_EQ(scale, (float2{4, 2}));
    EXPECT_EQ(dimensions, (float3{32, 16, 3}));
    // Turning the flag off makes use report the original's size again without undoing the
    // replacement, so the reference is still held for the eviction below.
    map.replacementMapEnabled = false;
    ASSERT_TRUE(map.use(1, 0, index, scale, dimensions, replaced, mipmaps, shiftHalf));
    EXPECT_FALSE(replaced);
    EXPECT_EQ(dimensions, (float3{8, 8, 1}));
    // Evicting the cached texture releases the replacement into the unused list.
    std::vector<uint64_t> evicted;
    ASSERT_TRUE(map.evict(1000, evicted));
    EXPECT_EQ(map.replacementMap.usedBytes, 0u);
    EXPECT_EQ(map.replacementMap.unusedTextures.size(), 1u);
}

TEST(ReplacementMap, PoolLimitZeroEvictsEveryUnreferencedReplacement) {
    TextureMap map;
    ReplacementMap& pool = map.replacementMap;
    pool.streamedPaths.resize(1);
    Texture* used = makeTexture(4, 4, 100);
    Texture* idle1 = makeTexture(4, 4, 200);
    Texture* idle2 = makeTexture(4, 4, 300);
    pool.addLoadedTexture(used, 0, "used.dds", true);
    pool.addLoadedTexture(idle1, 0, "idle1.dds", true);
    pool.addLoadedTexture(idle2, 0, "idle2.dds", true);
    // idle2.dds is left out on purpose: eviction must also cope with a path that is not in the
    // streamed set.
    pool.streamedPaths[0] = {"idle1.dds", "used.dds"};
    map.add(1, 0, makeTexture(4, 4));
    map.replace(1, used, false, true);
    // The pool holds 600 bytes. A limit of 0 asks for all of them, yet the 100 referenced bytes
    // stay, so cachedBytes can remain above the limit.
    pool.poolLimit = 0;
    std::vector<Texture*> released;
    pool.evictToLimit(released);
    EXPECT_EQ(released, (std::vector<Texture*>{idle1, idle2})); // oldest release first
    EXPECT_EQ(pool.cachedBytes, 100u);
    EXPECT_EQ(pool.getFromRelativePath(0, "idle1.dds"), nullptr);
    EXPECT_EQ(pool.getFromRelativePath(0, "used.dds"), used);
    EXPECT_EQ(pool.streamedPaths[0], (ReplacementPathSet{"used.dds"}));
    // evictToLimit only unlinks the textures and hands them over; deleting them is up to the
    // caller.
    for (Texture* texture : released) delete texture;
}

TEST(ReplacementMap, PreloadedTexturesAreNeverPooled) {
    ReplacementMap pool;
    Texture* preloaded = makeTexture(4, 4, 500);
    // The final false keeps the texture out of the pool accounting: it can be found by path but is
    // never a candidate for eviction.
    pool.addLoadedTexture(preloaded, 2, "p.dds", false);
    EXPECT_TRUE(pool.unusedTextures.empty());
    EXPECT_EQ(pool.cachedBytes, 0u);
    pool.addReference(preloaded); // no pool entry: nothing changes
    EXPECT_EQ(pool.usedBytes, 0u);
    std::vector<Texture*> released;
    pool.evictToLimit(released);
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(pool.getFromRelativePath(2, "p.dds"), preloaded);
    // The number is part of the lookup key, so the same path under 1 is a miss.
    EXPECT_EQ(pool.getFromRelativePath(1, "p.dds"), nullptr);
}

TEST(ReplacementMap, ClearHandsEveryTextureToTheReleaseList) {
    ReplacementMap pool;
    pool.addLoadedTexture(makeTexture(1, 1, 10), 0, "a.dds", true);
    pool.lowMipCache["b.dds"] = {makeTexture(1, 1, 5), false};
    // Set by hand, since nothing here takes a reference, so that the check below proves clear
    // resets both counters.
    pool.usedBytes = 5;
    pool.singleDirectory = true;
    pool.poolLimit = 77;
    std::vector<Texture*> released;
    pool.clear(released);
    EXPECT_EQ(released.size(), 2u);
    EXPECT_TRUE(pool.loadedTextures.empty() && pool.lowMipCache.empty() && pool.unusedTextures.empty());
    EXPECT_EQ(pool.usedBytes + pool.cachedBytes, 0u);
    EXPECT_FALSE(pool.singleDirectory);
    // The limit is a setting rather than loaded content, so it outlives a clear, while
    // singleDirectory is reset.
    EXPECT_EQ(pool.poolLimit, 77u);
    for (Texture* texture : released) delete texture;
}

TEST(ReplacementMap, PruningKeepsEntriesWithAPathOrAResolvedFile) {
    ReplacementMap pool;
    // Entry 1 has its own path, entry 2 gets one from the resolved map, and entry 3 resolves to an
    // empty path, so only 3 is dropped.
    pool.database.textures = {{"a", {"1", ""}}, {"", {"2", ""}}, {"", {"3", ""}}};
    pool.resolvedPathMaps.resize(1);
    pool.resolvedPathMaps[0][2] = {0, 2, "x/2.dds"};
    pool.resolvedPathMaps[0][3] = {0, 3, ""};
    pool.removeUnusedEntriesFromDatabase();
    ASSERT_EQ(pool.database.textures.size(), 2u);
    EXPECT_EQ(pool.database.textures[1].hashes.lumo, "2");
    // The argument is a hash, not a position: the two remaining entries sit at 0 and 1, so the
    // lookup must still lead to position 1 after pruning.
    EXPECT_EQ(pool.database.getEntry(2).hashes.lumo, "2");
}

// The division truncates, so 7 / 4 gives 1, while 1 and 3 would give 0 and are raised to 1.
TEST(StreamThreadCount, IsAQuarterOfTheHardwareThreadsAtLeastOne) {
    EXPECT_EQ(streamThreadCountFor(1), 1u);
    EXPECT_EQ(streamThreadCountFor(3), 1u);
    EXPECT_EQ(streamThreadCountFor(7), 1u);
    EXPECT_EQ(streamThreadCountFor(16), 4u);
}

} // namespace
