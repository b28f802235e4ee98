// The texture cache on lavapipe under the validation layers: uploads decoded on the GPU and read
// back, replacements loaded, streamed and edited, packs refused.
#include <gtest/gtest.h>

#include <random>

#include "cache_fixture.h"
#include "lumo/tmem_hasher.h"
#include "texture_decode_reference.h"

#include <stb_image_write.h>

namespace {

using namespace Lumo;
using namespace cache_test;

TEST_F(CacheOnLavapipe, UploadedCi4TextureMatchesTheDecoderReference) {
    lumo_test::Tmem tmem;
    // The fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
    std::mt19937 random(41);
    for (uint8_t& b : tmem) b = uint8_t(random());
    TileDescriptor tile;
    // Four-bit indexed texels: 16 of them fill 8 bytes, which is one line of 64 bits. Palette 3
    // makes the decode depend on the palette choice too.
    tile.fmt = 2;
    tile.siz = 0;
    tile.line = 1;
    tile.tmem = 0;
    tile.palette = 3;
    cache->queueGPUUploadTMEM(0x41, 3, tmem.data(), tmem.size(), 16, 4, 0x8000, tile, true);
    cache->waitForGPUUploads();
    const Use u = use(0x41, 3);
    ASSERT_TRUE(u.found);
    EXPECT_EQ(u.dimensions, (float3{16, 4, 1}));
    Texture* texture = cache->getTexture(u.index);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->texture, nullptr);
    EXPECT_EQ(texture->format, ostrel::RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(texture->bytesTMEM.size(), 4096u);
    // The same tile in the decoder's terms: the 8 is the row stride in bytes, from line = 1. The
    // reference decodes on the CPU, so this compares two separate decoders byte for byte.
    const TextureDecodeCB cb{{16, 4}, 2, 0, 0, 8, 0x8000, 3};
    EXPECT_EQ(readBack(texture->texture.get(), 16, 4), lumo_test::decodeTextureReference(tmem, cb));
}

TEST_F(CacheOnLavapipe, UploadWithoutBytesGetsAOneTexelTmemAndNoDecode) {
    // A null pointer with a size of 100 must count as having no bytes, so the size alone is not
    // believed.
    cache->queueGPUUploadTMEM(0x99, 0, nullptr, 100, 8, 8, 0, TileDescriptor{}, false);
    std::vector<uint8_t> tooMany(5000, 7);
    // 5000 bytes exceed the 4096 of TMEM; the last check expects the excess to be cut off.
    cache->queueGPUUploadTMEM(0x98, 0, tooMany.data(), tooMany.size(), 8, 8, 0, TileDescriptor{}, false);
    cache->waitForGPUUploads();
    const Use u = use(0x99);
    ASSERT_TRUE(u.found);
    Texture* texture = cache->getTexture(u.index);
    ASSERT_NE(texture, nullptr);
    // Without a decode the reported format is that of the raw TMEM texture, and the decoded
    // texture stays null.
    EXPECT_EQ(texture->format, ostrel::RenderFormat::R8_UINT);
    EXPECT_EQ(texture->texture, nullptr);
    ASSERT_NE(texture->tmem, nullptr);
    EXPECT_EQ(static_cast<ostrel::VulkanTexture*>(texture->tmem.get())->desc.width, 1u);
    Texture* capped = cache->getTexture(use(0x98).index);
    EXPECT_EQ(capped->bytesTMEM.size(), 4096u);
}

TEST_F(CacheOnLavapipe, DecrementLockDestroysEvictedTexturesOnlyAtZero) {
    cache->queueGPUUploadTMEM(1, 0, nullptr, 0, 4, 4, 0, TileDescriptor{}, false);
    cache->queueGPUUploadTMEM(2, 0, nullptr, 0, 4, 4, 0, TileDescriptor{}, false);
    cache->waitForGPUUploads();
    // Two locks stand for two users. Eviction then takes the textures out of use but parks them in
    // evictedTextures, where the first decrement must leave them and the second, reaching zero,
    // must free them.
    cache->incrementLock();
    cache->incrementLock();
    std::vector<uint64_t> evicted;
    ASSERT_TRUE(cache->evictTextures(500, evicted));
    EXPECT_EQ(evicted.size(), 2u);
    cache->decrementLock();
    EXPECT_EQ(cache->textureMap.evictedTextures.size(), 2u);
    cache->decrementLock();
    EXPECT_TRUE(cache->textureMap.evictedTextures.empty());
    // Nothing has been streamed, so the average has no samples and must come out as 0.
    EXPECT_EQ(cache->getAverageStreamLoadTime(), 0u);
}

// A folder pack whose hash 0xaa (and 0xbb) is streamed from tex/a.dds (16 x 8), with a 4 x 2
// low-mip texture for that path.
class StreamingPack : public CacheOnLavapipe {
protected:
    void SetUp() override {
        // The base set-up has to run first because folder is used right after it.
        CacheOnLavapipe::SetUp();
        pack = folder / "pack";
        writeFile(pack / "tex/a.dds", rgbaDDS(16, 8, 77));
        writeFile(pack / ReplacementLowMipCacheName, lowMipCacheFile({"tex/a.dds"}, 4, 2, 200));
        // The second hash names tex/a.png, which does not exist in the pack. It has to resolve to
        // tex/a.dds, so both hashes share one texture.
        harness::write_text(pack / ReplacementDatabaseName, R"({"textures": [
            {"hashes": {"lumo": "00000000000000aa"}, "path": "tex/a.dds"},
            {"hashes": {"lumo": "00000000000000bb"}, "path": "tex/a.png"}]})");
    }
    std::filesystem::path pack;
};

TEST_F(StreamingPack, LowMipTextureIsShownFirstThenTheStreamedOne) {
    ASSERT_TRUE(cache->loadReplacementDirectory({pack, ""}));
    EXPECT_EQ(cache->textureMap.replacementMap.lowMipCache.size(), 1u);
    // The gate holds file loads of the first source until it is opened, which keeps the low-mip
    // stage in place long enough to be checked.
    GatedFileSystem* gate = gateSource0();
    cache->queueGPUUploadTMEM(0xaa, 0, nullptr, 0, 8, 4, 0, TileDescriptor{}, false);
    cache->queueGPUUploadTMEM(0xbb, 0, nullptr, 0, 8, 4, 0, TileDescriptor{}, false);
    cache->waitForGPUUploads();
    for (uint64_t hash : {0xaaull, 0xbbull}) {
        const Use u = use(hash);
        ASSERT_TRUE(u.replaced);
        EXPECT_EQ(u.dimensions, (float3{4, 2, 1}));
    }
    {
        // The lock covers just this block and is given back before the test waits for the streamed
        // texture to be installed.
        std::lock_guard lock(cache->textureMapMutex);
        const ReplacementMap& map = cache->textureMap.replacementMap;
        // Two textures wait for the path, but it was requested once: the second hash joins the
        // running request.
        EXPECT_EQ(map.pendingChecks[0].count("tex/a.dds"), 2u);
        EXPECT_EQ(map.streamedPaths[0].count("tex/a.dds"), 1u);
        const Texture* low = map.lowMipCache.at("tex/a.dds").texture;
        EXPECT_EQ(readBack(low->texture.get(), 4, 2), std::vector<uint8_t>(4 * 2 * 4, 200));
    }
    // Opening the gate only after a load has reached it proves that the checks above ran before
    // the streamed file could arrive.
    ASSERT_TRUE(gate->waitForLoads(1));
    gate->open();
    // The stream result arrives in a batch with no uploads, which still submits both lists.
    ASSERT_TRUE(waitForReplacementWidth(0xaa, 16));
    ASSERT_TRUE(waitForReplacementWidth(0xbb, 16));
    std::lock_guard lock(cache->textureMapMutex);
    const ReplacementMap& map = cache->textureMap.replacementMap;
    EXPECT_EQ(map.pendingChecks[0].count("tex/a.dds"), 0u);
    Texture* full = map.getFromRelativePath(0, "tex/a.dds");
    ASSERT_NE(full, nullptr);
    const std::vector<uint8_t> pixels = readBack(full->texture.get(), 16, 8);
    // The pixel at column 5, row 3 holds its column in red, its row in green and the value given
    // to rgbaDDS in blue, so swapped axes or a wrong pitch would show.
    EXPECT_EQ(pixels[(3 * 16 + 5) * 4 + 0], 5);
    EXPECT_EQ(pixels[(3 * 16 + 5) * 4 + 1], 3);
    EXPECT_EQ(pixels[(3 * 16 + 5) * 4 + 2], 77);
    // One reference for each of the two hashes. The low-mip texture stays loaded and keeps
    // counting towards usedBytes.
    EXPECT_EQ(map.loadedTextures.begin()->second.references, 2u);
    EXPECT_EQ(map.usedBytes, full->memorySize + map.lowMipCache.at("tex/a.dds").texture->memorySize);
    std::lock_guard perf(cache->streamPerformanceMutex);
    EXPECT_EQ(cache->streamLoadCount, 1u);
}

TEST_F(StreamingPack, PreloadsAreInMemoryWhenLoadingReturns) {
    // Replaces the database from the set-up with one whose filter turns every path into a preload.
    harness::write_text(pack / ReplacementDatabaseName, R"({
        "operationFilters": [{"wildcard": "*", "operation": "preload"}],
        "textures": [{"hashes": {"lumo": "00000000000000aa"}, "path": "tex/a.dds"}]})");
    ASSERT_TRUE(cache->loadReplacementDirectory({pack, ""}));
    {
        // The cache's lock order; the batch lock waits out a batch that already took the result.
        std::lock_guard batch(cache->uploadBatchMutex);
        std::lock_guard mapLock(cache->textureMapMutex);
        std::lock_guard lock(cache->uploadQueueMutex);
        // Either place proves that the file was read before loading returned: the result still
        // waits in the queue, or a batch has already moved it into the map.
        const bool queued = cache->streamResultQueue.size() == 1;
        const bool taken = cache->textureMap.replacementMap.getFromRelativePath(0, "tex/a.dds") != nullptr;
        EXPECT_TRUE(queued || taken);
    }
    cache->queueGPUUploadTMEM(0xaa, 0, nullptr, 0, 8, 4, 0, TileDescriptor{}, false);
    cache->waitForGPUUploads();
    const Use u = use(0xaa);
    EXPECT_TRUE(u.replaced);
    // The first use already has the full 16 texels, without a low-mip stage.
    EXPECT_EQ(u.dimensions.x, 16);
    uint64_t used, cached, limit;
    cache->getReplacementPoolStats(used, cached, limit);
    // The low-mip texture has 2 rows of 4 texels, 16 bytes each, padded to 256 per row. With the 8
    // rows of the full texture that makes 512 + 2048 = 2560 bytes.
    const uint64_t lowMipBytes = 256 * 2;
    EXPECT_EQ(used, lowMipBytes + 256 * 8); // 16 texels of 4 bytes padded to 256 per row
    EXPECT_EQ(cached, used);
    std::lock_guard mapLock(cache->textureMapMutex);
    EXPECT_TRUE(cache->textureMap.replacementMap.unusedTextures.empty());
}

TEST_F(CacheOnLavapipe, StallReplacementsAreReadInTheBatchAndPooled) {
    const auto pack = folder / "pack";
    writeFile(pack / "a.dds", rgbaDDS(8, 8, 1));
    // The magic is right but the header ends after 7 bytes, so the file is found and read and then
    // fails to decode.
    writeFile(pack / "bad.dds", std::vector<uint8_t>{'D', 'D', 'S', ' ', 1, 2, 3});
    harness::write_text(pack / ReplacementDatabaseName, R"({"configuration": {"defaultOperation": "stall",
        "hashVersion": 5}, "textures": [{"hashes": {"lumo": "1"}, "path": "a.dds"},
        {"hashes": {"lumo": "2"}, "path": "bad.dds"}]})");
    ASSERT_TRUE(cache->loadReplacementDirectory({pack, ""}));
    cache->queueGPUUploadTMEM(1, 0, nullptr, 0, 4, 4, 0, TileDescriptor{}, false);
    // Capturing starts before the upload that fails, since the batch may run as soon as it is
    // queued.
    testing::internal::CaptureStderr();
    cache->queueGPUUploadTMEM(2, 0, nullptr, 0, 4, 4, 0, TileDescriptor{}, false);
    cache->waitForGPUUploads();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bad.dds"), std::string::npos) << err;
    EXPECT_NE(err.find(pack.string()), std::string::npos) << err;
    // Stall needs no further waiting: once the upload batch is done, the replacement is in place.
    // The broken file leaves its texture unreplaced.
    EXPECT_EQ(use(1).dimensions, (float3{8, 8, 1}));
    EXPECT_FALSE(use(2).replaced);
    // Clearing drops the replacement from the cached texture and defers its destruction.
    cache->clearReplacements();
    EXPECT_FALSE(use(1).replaced);
    EXPECT_FALSE(cache->textureMap.evictedTextures.empty());
}

TEST_F(CacheOnLavapipe, LaterPacksWinAndOlderHashVersionsAreFoundByRehashing) {
    TMEMImage tmem{};
    for (size_t i = 0; i < tmem.size(); i++) tmem[i] = uint8_t(i * 13);
    TileDescriptor tile;
    // 16-bit texels, 3 to a row, in lines of 2 x 8 = 16 bytes.
    tile.fmt = 0;
    tile.siz = 2;
    tile.line = 2;
    // Rows of 6 bytes: the odd rows' tails differ between versions 2 and 5.
    const uint64_t hash5 = TMEMHasher::hash(tmem, tile, 3, 4, 0, 5);
    const uint64_t hash2 = TMEMHasher::hash(tmem, tile, 3, 4, 0, 2);
    // If both versions hashed alike, the search by rehashing below would prove nothing.
    ASSERT_NE(hash5, hash2);
    const auto a = folder / "a", b = folder / "b", old = folder / "old";
    // Both packs hold the same hash and the same file name, so only the source index can tell
    // which one won.
    for (const auto& dir : {a, b}) {
        writeFile(dir / "t.dds", rgbaDDS(4, 4, 0));
        harness::write_text(dir / ReplacementDatabaseName, R"({"textures": [{"hashes": {"lumo": ")" +
                                                               ReplacementDatabase::hashToString(hash5) +
                                                               R"("}, "path": "t.dds"}]})");
    }
    // This pack knows the texture only by its version 2 hash and says so in hashVersion.
    writeFile(old / "v2.dds", rgbaDDS(4, 4, 0));
    harness::write_text(old / ReplacementDatabaseName,
                        R"({"configuration": {"hashVersion": 2}, "textures": [{"hashes": {"lumo": ")" +
                            ReplacementDatabase::hashToString(hash2) + R"("}, "path": "v2.dds"}]})");
    const std::vector<uint8_t> bytes(tmem.begin(), tmem.end());
    // Calls the lookup directly, under the map's lock, and returns the checks it produced; an
    // empty list means no replacement was found.
    auto find = [&](uint64_t hash, bool decodeTMEM) {
        std::vector<ReplacementCheck> checks;
        std::lock_guard lock(cache->textureMapMutex);
        cache->findReplacement(hash, 3, 4, 0, tile, bytes, decodeTMEM, checks);
        return checks;
    };
    ASSERT_TRUE(cache->loadReplacementDirectories({{a, ""}, {b, ""}}));
    auto checks = find(hash5, true);
    ASSERT_EQ(checks.size(), 1u);
    // Index 1 is b, the pack given last.
    EXPECT_EQ(checks[0].sourceIndex, 1u);
    EXPECT_FALSE(cache->textureMap.replacementMap.singleDirectory);

    // Loading again replaces the earlier sources, so from here on the old pack is the only one.
    ASSERT_TRUE(cache->loadReplacementDirectories({{old, ""}}));
    // The search starts with the version 5 hash. It succeeds because the TMEM bytes are hashed
    // again with the pack's version 2, giving the hash that is in its database.
    checks = find(hash5, true);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].relativePath, "v2.dds");
    EXPECT_TRUE(find(hash5, false).empty()); // not from TMEM: only the hash itself
    // This query gets a hash and no bytes, so it cannot rehash and finds just the hash stored in
    // the pack.
    EXPECT_FALSE(cache->hasReplacement(hash5));
    EXPECT_TRUE(cache->hasReplacement(hash2));
    EXPECT_TRUE(hasTextureReplacement(cache.get(), hash2));
    // A null cache is allowed and simply has no replacements.
    EXPECT_FALSE(hasTextureReplacement(nullptr, hash2));
}

TEST_F(CacheOnLavapipe, EditingNeedsOneFolderSource) {
    const auto dir = folder / "edit";
    writeFile(dir / "x.dds", rgbaDDS(4, 4, 0));
    harness::ZipWriter zip;
    zip.add("x.dds", rgbaDDS(4, 4, 0));
    zip.write(folder / "p.lmz");
    // Two refusals are told apart: first a folder together with a zip, then the zip alone. A
    // single folder is the case that sets singleDirectory.
    ASSERT_TRUE(cache->loadReplacementDirectories({{dir, ""}, {folder / "p.lmz", ""}}));
    EXPECT_FALSE(cache->addReplacement(7, "x.dds", ReplacementShift::Half));
    EXPECT_FALSE(cache->saveReplacementDatabase());
    ASSERT_TRUE(cache->loadReplacementDirectories({{folder / "p.lmz", ""}}));
    EXPECT_FALSE(cache->addReplacement(7, "x.dds", ReplacementShift::Half));
    ASSERT_TRUE(cache->loadReplacementDirectory({dir, ""}));
    EXPECT_TRUE(cache->textureMap.replacementMap.singleDirectory);
}

TEST_F(CacheOnLavapipe, SavingWithoutADatabaseCreatesItAndLeavesNoOldCopy) {
    const auto dir = folder / "new";
    writeFile(dir / "tex/x.dds", rgbaDDS(8, 4, 9));
    ASSERT_TRUE(cache->loadReplacementDirectory({dir, ""}));
    cache->queueGPUUploadTMEM(0x77, 0, nullptr, 0, 4, 4, 0, TileDescriptor{}, false);
    cache->waitForGPUUploads();
    // Given with a backslash and an extension; the database is expected to store it as tex/x, with
    // a forward slash and no extension.
    ASSERT_TRUE(cache->addReplacement(0x77, "tex\\x.dds", ReplacementShift::None));
    // A path with no file behind it is refused, and the single entry checked below shows that
    // nothing of it was saved.
    EXPECT_FALSE(cache->addReplacement(0x78, "tex/missing.dds", ReplacementShift::None));
    ASSERT_TRUE(waitForReplacementWidth(0x77, 8));
    ASSERT_TRUE(cache->saveReplacementDatabase());
    // There was no earlier database, so there is nothing to keep as .old, and the temporary .new
    // file must be gone after the save.
    EXPECT_FALSE(std::filesystem::exists(dir / "lumo.json.old"));
    EXPECT_FALSE(std::filesystem::exists(dir / "lumo.json.new"));
    const auto saved = harness::read_text(dir / ReplacementDatabaseName);
    ASSERT_TRUE(saved.has_value());
    const ReplacementDatabase db = nlohmann::json::parse(*saved).get<ReplacementDatabase>();
    ASSERT_EQ(db.textures.size(), 1u);
    EXPECT_EQ(db.textures[0].path, "tex/x");
    // Hashes are written as 16 hex digits, padded with zeros.
    EXPECT_EQ(db.textures[0].hashes.lumo, "0000000000000077");
    EXPECT_EQ(db.textures[0].shift, ReplacementShift::None);
}

TEST_F(CacheOnLavapipe, EditsAreSavedOverTheOldDatabaseWhichIsKept) {
    const auto dir = folder / "edit";
    writeFile(dir / "x.dds", rgbaDDS(4, 4, 0));
    const std::string original = R"({"textures": [{"hashes": {"lumo": "0000000000000005"}, "path": "x"}]})";
    harness::write_text(dir / ReplacementDatabaseName, original);
    ASSERT_TRUE(cache->loadReplacementDirectory({dir, ""}));
    cache->setReplacementOperation(5, ReplacementOperation::Stall);
    cache->setReplacementShift(5, ReplacementShift::None);
    cache->setReplacementDefaultOperation(ReplacementOperation::Preload);
    {
        std::lock_guard lock(cache->textureMapMutex);
        // The edits must show in the resolved map at once, without a reload. at() throws if the
        // hash was not resolved, which also fails the test.
        const ReplacementResolvedPath& resolved = cache->textureMap.replacementMap.resolvedPathMaps[0].at(5);
        EXPECT_EQ(resolved.operation, ReplacementOperation::Stall);
        EXPECT_EQ(resolved.shift, ReplacementShift::None);
    }
    ASSERT_TRUE(cache->saveReplacementDatabase());
    // The kept copy must equal the original text exactly, not a rewritten form of it.
    EXPECT_EQ(harness::read_text(dir / "lumo.json.old"), original);
    const ReplacementDatabase db =
        nlohmann::json::parse(*harness::read_text(dir / ReplacementDatabaseName)).get<ReplacementDatabase>();
    EXPECT_EQ(db.textures[0].operation, ReplacementOperation::Stall);
    EXPECT_EQ(db.configuration.defaultOperation, ReplacementOperation::Preload);

    // A save that cannot complete leaves the database in place.
    std::filesystem::create_directory(dir / "lumo.json.new");
    // Capturing here only keeps the expected error message out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache->saveReplacementDatabase());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(harness::read_text(dir / ReplacementDatabaseName).has_value());
    std::filesystem::remove(dir / "lumo.json.new");
    // The second failure comes one step later: the temporary file can now be written, but its
    // target is a folder, which must survive.
    std::filesystem::remove(dir / ReplacementDatabaseName);
    std::filesystem::create_directory(dir / ReplacementDatabaseName); // the rename cannot replace a folder
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache->saveReplacementDatabase());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::filesystem::is_directory(dir / ReplacementDatabaseName));
}

TEST_F(CacheOnLavapipe, UnusableSourcesAreRefusedWithAMessage) {
    std::filesystem::create_directory(folder / "real");
    std::filesystem::create_directory_symlink(folder / "real", folder / "link");
    // A link to itself, so looking up a path through it ends in a file system error rather than in
    // "not found".
    std::filesystem::create_symlink(folder / "loop", folder / "loop");
    harness::write_text(folder / "bad.lmz", "not a zip");
    struct Case {
        std::filesystem::path path;
        const char* message;
    };
    // The first two paths are looked up normally but are no usable source; the link is refused
    // although it leads to a real folder. The loop and the 5000-character name make the lookup
    // itself fail, which must end in a message and not in an escaping exception.
    const Case cases[] = {
        {folder / "missing", "Failed to identify what type of filesystem the path is.\n"},
        {folder / "link", "Failed to identify what type of filesystem the path is.\n"},
        {folder / "loop/inside", "Failed to load replacement sources: "},
        {folder / std::string(5000, 'n'), "Failed to load replacement sources: "},
        {folder / "bad.lmz", "Failed to load file system as a pack for replacements.\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // The good folder comes first, so the empty list below shows that one bad source undoes
        // the whole load.
        EXPECT_FALSE(cache->loadReplacementDirectories({{folder / "real", ""}, {c.path, ""}}));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.path << ": " << err;
        EXPECT_TRUE(cache->textureMap.replacementMap.fileSystems.empty());
    }
    // A damaged database and low-mip cache leave the source loaded without them.
    const auto pack = folder / "real";
    harness::write_text(pack / ReplacementDatabaseName, "{ not json");
    // The right magic followed by a version cut short after one byte.
    writeFile(pack / ReplacementLowMipCacheName, {'L', 'O', 'M', 'C', 9});
    testing::internal::CaptureStderr();
    EXPECT_TRUE(cache->loadReplacementDirectory({pack, ""}));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("JSON parsing error: "), std::string::npos) << err;
    EXPECT_NE(err.find("Failed to load low mip cache.\n"), std::string::npos) << err;
}

TEST_F(CacheOnLavapipe, DatabaseEntriesLeavingThePackAreRefusedAndNeverSavedBack) {
    const auto dir = folder / "pack";
    writeFile(dir / "x.dds", rgbaDDS(4, 4, 0));
    // The file outside really exists, so the refusal must be about where the path leads and not
    // about a missing file.
    writeFile(folder / "outside.dds", rgbaDDS(4, 4, 0));
    harness::write_text(dir / ReplacementDatabaseName, R"({"textures": [
        {"hashes": {"lumo": "0000000000000001"}, "path": "../outside.dds"},
        {"hashes": {"lumo": "0000000000000002"}, "path": "x.dds"}]})");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(cache->loadReplacementDirectory({dir, ""}));
    const std::string err = testing::internal::GetCapturedStderr();
    // Compares the whole output, so an extra message about the good entry would fail too.
    EXPECT_EQ(err, "Replacement database of " + pathToUtf8(dir) +
                       ": the path \"../outside.dds\" of texture 0000000000000001 is refused: it leaves the pack.\n");
    const auto& resolved = cache->textureMap.replacementMap.resolvedPathMaps.at(0);
    EXPECT_EQ(resolved.count(1), 0u);
    EXPECT_EQ(resolved.count(2), 1u);
    // Saving writes the database as it was loaded, and the refused entry must already be gone from
    // it.
    ASSERT_TRUE(cache->saveReplacementDatabase());
    const auto saved = harness::read_text(dir / ReplacementDatabaseName);
    ASSERT_TRUE(saved.has_value());
    const ReplacementDatabase db = nlohmann::json::parse(*saved).get<ReplacementDatabase>();
    ASSERT_EQ(db.textures.size(), 1u);
    EXPECT_EQ(db.textures[0].hashes.lumo, "0000000000000002");
}

TEST_F(CacheOnLavapipe, EditingWhileTheUploadThreadLooksUpIsSafe) {
    const auto dir = folder / "edit";
    writeFile(dir / "x.dds", rgbaDDS(4, 4, 0));
    harness::write_text(dir / ReplacementDatabaseName,
                        R"({"configuration": {"defaultOperation": "stall", "hashVersion": 5},
                            "textures": [{"hashes": {"lumo": "0000000000000005"}, "path": "x"}]})");
    ASSERT_TRUE(cache->loadReplacementDirectory({dir, ""}));
    // Flips the shifts back and forth while the main thread queues uploads that look up the same
    // hash, so edits and lookups overlap in many orders.
    std::thread editor([&] {
        for (int i = 0; i < 60; i++) {
            cache->setReplacementShift(5, i % 2 ? ReplacementShift::None : ReplacementShift::Half);
            cache->setReplacementDefaultShift(i % 2 ? ReplacementShift::None : ReplacementShift::Half);
        }
    });
    for (uint64_t i = 0; i < 30; i++) {
        // Every third upload uses hash 5, which has the replacement; the others get a hash of
        // their own, such as 101 for i = 1.
        cache->queueGPUUploadTMEM(i % 3 == 0 ? 5 : 100 + i, i, nullptr, 0, 4, 4, 0, TileDescriptor{}, false);
        // Waiting now and then splits the uploads into several batches, so lookups keep happening
        // while the edits run.
        if (i % 5 == 0) cache->waitForGPUUploads();
    }
    // Joined before the last check, so no edit can still be running when the result is read.
    editor.join();
    cache->waitForGPUUploads();
    EXPECT_TRUE(use(5).replaced);
}

} // namespace

namespace {

using namespace Lumo;
using namespace cache_test;

// Red holds the column, green the row and blue their XOR, so a shifted or skewed row shows in the
// pixels. Columns and rows are distinct up to 256.
std::vector<uint8_t> pngOf(uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x ^ y);
            p[3] = 255;
        }
    }
    std::vector<uint8_t> png;
    // The lambda captures nothing because stb takes a plain function pointer; the vector travels
    // as the context. The writer may hand over its output in several pieces, so each is appended.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &png, int(width), int(height), 4, pixels.data(), int(width * 4));
    return png;
}

// Runs the static decode function on its own, with a command list made for it and without the
// cache's threads or maps.
class Decoding : public CacheOnLavapipe {
protected:
    // Returns a raw pointer that the caller owns; the tests wrap it in a unique_ptr. Null means
    // that the file was refused, with the cause in reason.
    Texture* decode(const std::vector<uint8_t>& bytes, std::string* reason = nullptr) {
        auto queue = device()->createCommandQueue(ostrel::RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();
        list->begin();
        Texture* texture =
            TextureCache::decodeReplacementTexture(device(), list.get(), bytes, staging, nullptr, nullptr, reason);
        // A refused file has no texture to move to the readable layout, but the list is still
        // ended and submitted.
        if (texture) {
            ostrel::RenderTextureBarrier toRead{texture->texture.get(), ostrel::RenderTextureLayout::SHADER_READ};
            list->barriers(ostrel::RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
        }
        list->end();
        // Waits for the GPU, because the list, the queue and the staging data must stay alive
        // until the copy has run.
        ostrel::vktest::submitAndWait(*device(), *queue, *list);
        return texture;
    }
    std::unique_ptr<ostrel::RenderBuffer> staging;
};

TEST_F(Decoding, PngRowsArePaddedTo256ByteRowsAndReadBackWhole) {
    const std::unique_ptr<Texture> texture(decode(pngOf(100, 60)));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, ostrel::RenderFormat::R8G8B8A8_UNORM);
    // 100 texels take 400 bytes, padded to 512, and there are 60 such rows.
    EXPECT_EQ(texture->memorySize, 60u * 512);
    const std::vector<uint8_t> pixels = readBack(texture->texture.get(), 100, 60);
    for (uint32_t y : {0u, 1u, 59u}) {
        // Columns 63 and 64 lie on either side of the 256-byte mark, and 99 is the last one before
        // the padding.
        for (uint32_t x : {0u, 63u, 64u, 99u}) {
            const uint8_t* p = &pixels[(size_t(y) * 100 + x) * 4];
            EXPECT_EQ(p[0], x);
            EXPECT_EQ(p[1], y);
            EXPECT_EQ(p[2], uint8_t(x ^ y));
        }
    }
    // 64 texels fill 256 bytes exactly, so no padding may be added.
    const std::unique_ptr<Texture> aligned(decode(pngOf(64, 2)));
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(aligned->memorySize, 2u * 256);
}

TEST_F(Decoding, Bc1UploadsRunOnThisDevice) {
    std::vector<uint8_t> dds(128, 0);
    std::memcpy(dds.data(), "DDS ", 4);
    put32(dds, 4, 124);
    put32(dds, 12, 6);
    put32(dds, 16, 6);
    put32(dds, 28, 1);
    put32(dds, 76, 32);
    put32(dds, 80, 4);
    std::memcpy(dds.data() + 84, "DXT1", 4);
    // 6 x 6 texels need 2 x 2 blocks of 8 bytes, and the texture gets the padded size of 8 x 8.
    dds.resize(128 + 4 * 8, 0x55);
    const std::unique_ptr<Texture> texture(decode(dds));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, ostrel::RenderFormat::BC1_UNORM);
    EXPECT_EQ(texture->width, 8u);
    EXPECT_EQ(texture->height, 8u);
}

TEST_F(Decoding, UnknownAndHostileFilesGiveNoTexture) {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'};
    std::vector<uint8_t> hugePng = pngOf(4, 4);
    // IHDR width at byte 16: a side far beyond any device limit (stb does not check the CRC).
    put32(hugePng, 16, 0);
    // PNG stores numbers with the high byte first, unlike put32, so the bytes are set one by one:
    // 00 10 00 00 is a width of 1048576.
    hugePng[16] = 0x00;
    hugePng[17] = 0x10;
    hugePng[18] = 0x00;
    hugePng[19] = 0x00;
    std::vector<uint8_t> truncatedPng = pngOf(16, 16);
    // 40 bytes keep the signature and the whole IHDR chunk (8 + 25 = 33) but none of the image
    // data, so the size reads well and the decode fails.
    truncatedPng.resize(40);
    for (const auto* bytes : {&jpeg, &hugePng, &truncatedPng}) {
        std::string reason;
        EXPECT_EQ(decode(*bytes, &reason), nullptr);
        EXPECT_FALSE(reason.empty());
    }
}

TEST_F(CacheOnLavapipe, TheLaterPacksLowMipTextureWins) {
    const auto a = folder / "a", b = folder / "b";
    writeFile(a / ReplacementLowMipCacheName, lowMipCacheFile({"t.dds", "only-a.dds"}, 4, 2, 10));
    // Both packs offer t.dds with different fill values, so the first byte read back tells whose
    // texture was kept.
    writeFile(b / ReplacementLowMipCacheName, lowMipCacheFile({"t.dds"}, 4, 2, 20));
    ASSERT_TRUE(cache->loadReplacementDirectories({{a, ""}, {b, ""}}));
    std::lock_guard lock(cache->textureMapMutex);
    const auto& lowMips = cache->textureMap.replacementMap.lowMipCache;
    ASSERT_EQ(lowMips.size(), 2u);
    EXPECT_EQ(readBack(lowMips.at("t.dds").texture->texture.get(), 4, 2)[0], 20);
    EXPECT_EQ(readBack(lowMips.at("only-a.dds").texture->texture.get(), 4, 2)[0], 10);
    // Two textures of 2 rows, each row padded to 256 bytes.
    EXPECT_EQ(cache->textureMap.replacementMap.usedBytes, 2u * 512); // the skipped entry counts nothing
}

TEST_F(CacheOnLavapipe, OversizedPackMembersAreRefusedBeforeAllocating) {
    harness::ZipWriter zip;
    zip.add(ReplacementDatabaseName, std::string(R"({"configuration": {"defaultOperation": "stall",
        "hashVersion": 5}, "textures": [{"hashes": {"lumo": "1"}, "path": "big.dds"}]})"));
    // The member is really tiny but its zip entry claims 300 MiB. The refusal must therefore rest
    // on the stated size, before a buffer of that size is made.
    zip.add("big.dds", rgbaDDS(4, 4, 0)).claimedUncompressedSize = 300u << 20;
    zip.write(folder / "p.lmz");
    ASSERT_TRUE(cache->loadReplacementDirectory({folder / "p.lmz", ""}));
    testing::internal::CaptureStderr();
    cache->queueGPUUploadTMEM(1, 0, nullptr, 0, 4, 4, 0, TileDescriptor{}, false);
    cache->waitForGPUUploads();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("big.dds of " + (folder / "p.lmz").string() + " is refused: it is larger than 256 MiB"),
              std::string::npos)
        << err;
    EXPECT_FALSE(use(1).replaced);
}

} // namespace

namespace {

using namespace Lumo;
using namespace cache_test;

TEST_F(CacheOnLavapipe, APooledReplacementInUseIsNeverEvicted) {
    // An added replacement whose path a filter makes Preload is pooled (it was decoded on demand),
    // so its use must hold a reference, or a pool limit of 0 would free it while it is shown.
    const auto dir = folder / "edit";
    writeFile(dir / "x.dds", rgbaDDS(8, 8, 3));
    harness::write_text(dir / ReplacementDatabaseName,
                        R"({"operationFilters": [{"wildcard": "*", "operation": "preload"}]})");
    // The database lists no textures, so nothing is preloaded here; the filter takes effect when
    // the replacement is added below.
    ASSERT_TRUE(cache->loadReplacementDirectory({dir, ""}));
    // With a limit of 0, any pooled texture without a reference is over the limit at once.
    cache->setReplacementPoolLimit(0);
    cache->queueGPUUploadTMEM(0x31, 0, nullptr, 0, 4, 4, 0, TileDescriptor{}, false);
    cache->waitForGPUUploads();
    ASSERT_TRUE(cache->addReplacement(0x31, "x.dds", ReplacementShift::Half));
    ASSERT_TRUE(waitForReplacementWidth(0x31, 8));
    // Gives the cache another batch in which it could evict, now that the replacement is shown.
    cache->queueGPUUploadTMEM(0x32, 0, nullptr, 0, 4, 4, 0, TileDescriptor{}, false); // another batch
    cache->waitForGPUUploads();
    std::lock_guard lock(cache->textureMapMutex);
    const ReplacementMap& map = cache->textureMap.replacementMap;
    EXPECT_NE(map.getFromRelativePath(0, "x.dds"), nullptr);
    EXPECT_TRUE(map.unusedTextures.empty());
    // The one reference belongs to hash 0x31; it keeps the texture off the unused list.
    EXPECT_EQ(map.loadedTextures.begin()->second.references, 1u);
}

} // namespace
