// The upload tracker against a real cache on lavapipe and a State whose RDP the tests fill: each
// hash is queued once, forgotten hashes queue again, and dumps write the expected files, with every
// range taken from game state kept inside RDRAM.
#include <gtest/gtest.h>

#include <set>

#include "cache_fixture.h"
#include "harness/fake_state_operations.h"
#include "lumo/rdp.h"
#include "lumo/state.h"
#include "lumo/texture_upload_tracker.h"
#include "lumo/tmem_hasher.h"
#include "lumo/workload.h"

namespace {

using namespace Lumo;
using namespace cache_test;

// Joins the base fixture's texture cache to a `State` over a small RDRAM buffer. Tests fill TMEM
// and the load records directly instead of running commands, then call the tracker and inspect the
// cache or the dump folder.
class Tracker : public CacheOnLavapipe {
protected:
    void SetUp() override {
        CacheOnLavapipe::SetUp();
        rdram.assign(RdramBytes, 0);
        for (size_t i = 0; i < rdram.size(); i++) rdram[i] = uint8_t(i * 7);
        // `State` keeps raw pointers to the buffer and to `mi`, so `rdram` must not be resized
        // from here on. The null interrupt callback is enough because no test here raises an
        // interrupt.
        state = std::make_unique<State>(rdram.data(), &mi, nullptr);
        state->rdramSize = RdramBytes;
        for (size_t i = 0; i < TMEMBytes; i++) state->rdp->tmem[i] = uint8_t(i * 3 + 1);
        request.tile.fmt = 0;
        request.tile.siz = 2;
        // Counted in 64-bit words: 2 words are 16 bytes, one row of eight 16-bit texels, which
        // fits the 8-wide requests below.
        request.tile.line = 2;
        request.tile.tmem = 0;
    }
    void TearDown() override {
        // Undoes `SetUp` in reverse: the `State` goes first, then the base fixture's cache.
        state.reset();
        CacheOnLavapipe::TearDown();
    }
    std::set<std::string> dumpFiles() const {
        // A sorted set of bare names, so comparisons don't depend on directory order. The iterator
        // throws if the folder is missing, so `startDumping` must have run.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "dump")) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    void startDumping() {
        // Call this before the hash calls whose files a test expects.
        std::filesystem::create_directory(folder / "dump");
        state->textureDumpFolder = folder / "dump";
    }
    // A tile load into TMEM word `word` from `address` (image 16 texels of 16 bits wide), rows 0..3.
    void recordTileLoad(uint32_t word, uint32_t address, uint16_t lrt = 3 << 2) {
        // The tracker finds a tile's source by its TMEM word, so `word` must equal the request's
        // `tile.tmem` (0 here) or the matching palette word. Coordinates carry two fraction bits:
        // 15 << 2 is texel 15, and with both ends included a row has 16 texels.
        LoadOperation& load = state->rdp->loadRecords[word];
        load.type = LoadType::Tile;
        load.texture = {address, 0, 2, 16};
        load.tile.siz = 2;
        load.tile.uls = 0;
        load.tile.ult = 0;
        load.tile.lrs = 15 << 2;
        load.tile.lrt = lrt;
    }

    static constexpr size_t RdramBytes = 1 << 20;
    std::vector<uint8_t> rdram;
    uint32_t mi = 0;
    std::unique_ptr<State> state;
    DrawTile request;
    TextureUploadTracker tracker;
};

TEST_F(Tracker, TheSameHashTwiceInAFrameQueuesOneUpload) {
    const uint64_t first = tracker.hashTmemAndRequest(*state, request, *cache, 4, 8, 4, 0);
    const uint64_t second = tracker.hashTmemAndRequest(*state, request, *cache, 4, 8, 4, 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, TMEMHasher::hash(state->rdp->tmem, request.tile, 8, 4, 0, TMEMHasher::LatestVersion));
    // Uploads finish asynchronously; the cache's maps can be checked only after this wait.
    cache->waitForGPUUploads();
    EXPECT_EQ(cache->textureMap.hashMap.size(), 1u);
    EXPECT_EQ(cache->textureMap.accessList.size(), 1u);
    // The tracker's own record of queued hashes is what stops the second upload.
    EXPECT_EQ(tracker.requested, (std::set<uint64_t>{first}));
    const Use u = use(first, 4);
    ASSERT_TRUE(u.found);
    EXPECT_NE(cache->getTexture(u.index)->texture, nullptr); // decoded from TMEM
}

TEST_F(Tracker, ForgettingAfterEvictionQueuesAgain) {
    tracker.requestTexture(*state, *cache, 0, 4, 4, 0xF00D);
    cache->waitForGPUUploads();
    std::vector<uint64_t> evicted;
    // The texture was last used in frame 0, so by frame 1000 it is old enough to evict. The
    // evicted hashes come back through `evicted`.
    ASSERT_TRUE(cache->evictTextures(1000, evicted));
    // The cache does not update the tracker, so the caller must pass the evicted hashes on.
    // Otherwise the hash would still count as requested and the request below would queue nothing.
    tracker.forget(evicted);
    tracker.forget({0x1234}); // unknown hashes are ignored
    EXPECT_TRUE(tracker.requested.empty());
    tracker.requestTexture(*state, *cache, 1000, 4, 4, 0xF00D);
    cache->waitForGPUUploads();
    EXPECT_TRUE(use(0xF00D, 1000).found);
}

TEST_F(Tracker, RangeHashesCoverTheBytesAndTheirPlace) {
    const uint64_t whole = tracker.hashTmemRangeAndRequest(*state, request, *cache, 0, 0, 4096, 0, 0, 0);
    const uint64_t palette = tracker.hashTmemRangeAndRequest(*state, request, *cache, 0, 2048, 256, 0, 0, 0);
    // Only 4096 - 4000 = 96 of the requested bytes exist in TMEM; the range is cut there.
    const uint64_t clipped = tracker.hashTmemRangeAndRequest(*state, request, *cache, 0, 4000, 4000, 0, 0, 0);
    EXPECT_EQ(std::set<uint64_t>({whole, palette, clipped}).size(), 3u);
    cache->waitForGPUUploads();
    Texture* texture = cache->getTexture(use(whole).index);
    ASSERT_NE(texture, nullptr);
    // With no width and height there is nothing to decode, so the texture carries the raw TMEM
    // bytes.
    EXPECT_FALSE(texture->decodeTMEM);
    EXPECT_EQ(texture->bytesTMEM.size(), 4096u);
}

TEST_F(Tracker, DumpWritesTheTileFilesOnceWithoutPaletteFilesForTlutZero) {
    startDumping();
    recordTileLoad(0, 0x1000);
    // The files are checked right after this call, with no wait for the GPU: dumping is done by
    // the time the hash is returned.
    const uint64_t hash = tracker.hashTmemAndRequest(*state, request, *cache, 0, 8, 4, 0);
    const std::string name = ReplacementDatabase::hashToString(hash) + ".v5";
    EXPECT_EQ(dumpFiles(),
              (std::set<std::string>{name + ".tmem", name + ".rice.rdram", name + ".rice.json", name + ".tile.json"}));
    // 16 texels of 2 bytes, rows 0..3.
    const auto rice = harness::read_text(folder / "dump" / (name + ".rice.rdram"));
    ASSERT_TRUE(rice.has_value());
    // 16 texels * 2 bytes * 4 rows = 128. The size follows the load record, not the 8-texel width
    // of the request.
    EXPECT_EQ(rice->size(), 128u);
    EXPECT_EQ(uint8_t((*rice)[0]), rdram[0x1000]);
    const auto tileJson = nlohmann::json::parse(*harness::read_text(folder / "dump" / (name + ".tile.json")));
    EXPECT_EQ(tileJson["tlut"], "None");
    EXPECT_EQ(tileJson["width"], 8);
    EXPECT_EQ(tileJson["tile"]["line"], 2);
    const auto riceJson = nlohmann::json::parse(*harness::read_text(folder / "dump" / (name + ".rice.json")));
    EXPECT_EQ(riceJson["type"], "Tile");
    EXPECT_EQ(riceJson["texture"]["address"], 0x1000);
    // Empties the folder, so any file found afterwards must come from the second call. Nothing
    // reappears, because the tracker remembers the hash rather than looking for files.
    std::filesystem::remove_all(folder / "dump");
    std::filesystem::create_directory(folder / "dump");
    tracker.hashTmemAndRequest(*state, request, *cache, 1, 8, 4, 0);
    EXPECT_TRUE(dumpFiles().empty()); // dumped once per dump folder
    cache->waitForGPUUploads();
}

TEST_F(Tracker, PaletteDumpsAndTheirEmptyRange) {
    startDumping();
    request.tile.fmt = 2;
    request.tile.siz = 0;
    request.tile.palette = 2;
    recordTileLoad(0, 0x2000);
    // The palette's load at word 256 + 16 x 2, a TLUT load whose range comes to zero bytes.
    LoadOperation& pload = state->rdp->loadRecords[256 + 32];
    pload.type = LoadType::TLUT;
    pload.texture = {0x3000, 0, 2, 0};
    // The start lies one texel past the end: 0 - 1 + 1 = 0 entries, hence zero bytes.
    pload.tile.uls = 4;
    pload.tile.lrs = 0;
    const uint64_t hash = tracker.hashTmemAndRequest(*state, request, *cache, 0, 16, 4, 0x8000);
    const std::string name = ReplacementDatabase::hashToString(hash) + ".v5";
    const auto files = dumpFiles();
    // The description of an empty palette load is still written; only the file of bytes is left
    // out.
    EXPECT_TRUE(files.count(name + ".rice.palette.json"));
    EXPECT_FALSE(files.count(name + ".rice.palette.rdram"));
    EXPECT_EQ(nlohmann::json::parse(*harness::read_text(folder / "dump" / (name + ".tile.json")))["tlut"], "RGBA16");
    // With a real palette range the bytes are written too.
    pload.tile.lrs = 15 << 2;
    pload.tile.uls = 0;
    // The changed `tlut` value gives a new hash. Under the old one, the tile would count as
    // already dumped and the palette bytes would not be written.
    const uint64_t other = tracker.hashTmemAndRequest(*state, request, *cache, 0, 16, 4, 0xC000);
    const std::string otherName = ReplacementDatabase::hashToString(other) + ".v5";
    const auto palette = harness::read_text(folder / "dump" / (otherName + ".rice.palette.rdram"));
    ASSERT_TRUE(palette.has_value());
    EXPECT_EQ(palette->size(), 128u);
    EXPECT_EQ(nlohmann::json::parse(*harness::read_text(folder / "dump" / (otherName + ".tile.json")))["tlut"], "IA16");
    cache->waitForGPUUploads();
}

TEST_F(Tracker, RangeHashesAreDumpedOnlyWithASensibleSize) {
    startDumping();
    // Neither a zero size nor a width of 5000 is dumped, though both ranges are still hashed and
    // requested.
    tracker.hashTmemRangeAndRequest(*state, request, *cache, 0, 2048, 256, 0, 0, 0x8000);
    tracker.hashTmemRangeAndRequest(*state, request, *cache, 0, 0, 4096, 5000, 4, 0);
    EXPECT_TRUE(dumpFiles().empty());
    const uint64_t hash = tracker.hashTmemRangeAndRequest(*state, request, *cache, 0, 0, 4096, 16, 4, 0x4000);
    const std::string name = ReplacementDatabase::hashToString(hash) + ".v5";
    EXPECT_TRUE(dumpFiles().count(name + ".tile.json"));
    // 0x4000 lacks the 0x8000 bit that the RGBA16 and IA16 values share, so no palette type is
    // reported.
    EXPECT_EQ(nlohmann::json::parse(*harness::read_text(folder / "dump" / (name + ".tile.json")))["tlut"], "None");
    cache->waitForGPUUploads();
}

TEST_F(Tracker, DumpRangesStayInsideRdram) {
    startDumping();
    struct Case {
        uint32_t address;
        uint16_t lrt;
        bool rdramFile;
        uint64_t size;
    };
    // The first load wants 128 bytes but starts 40 before the end of RDRAM, so 40 are written. The
    // second starts far beyond the 1 MiB buffer and gets no bytes file.
    const Case cases[] = {
        {uint32_t(RdramBytes - 40), 3 << 2, true, 40}, // cut at the end
        {0x7FFFFFF0u, 3 << 2, false, 0},               // wild address
        {0x100, 0, true, 32 * 4},                      // lrt < ult: the rows wrap around; cut to RDRAM
    };
    // Widened for each case (8, 9, 10) to get a new hash. The load record is not part of the hash,
    // so with a fixed width the later cases would count as already dumped.
    uint16_t width = 8;
    for (const Case& c : cases) {
        recordTileLoad(0, c.address, c.lrt);
        const uint64_t hash = tracker.hashTmemAndRequest(*state, request, *cache, 0, width++, 4, 0);
        const std::string name = ReplacementDatabase::hashToString(hash) + ".v5";
        const auto rice = harness::read_text(folder / "dump" / (name + ".rice.rdram"));
        EXPECT_EQ(rice.has_value(), c.rdramFile) << c.address;
        if (rice && c.lrt != 0) {
            EXPECT_EQ(rice->size(), c.size);
        }
        if (rice && c.lrt == 0) {
            // Only an upper bound is checked here: from 0x100 to the end of RDRAM there are
            // 1048576 - 256 = 1048320 bytes.
            EXPECT_LE(rice->size(), RdramBytes - 0x100);
        }
        // The load's description is written in all three cases, even when there are no bytes to go
        // with it.
        EXPECT_TRUE(harness::read_text(folder / "dump" / (name + ".rice.json")).has_value());
    }
    cache->waitForGPUUploads();
}

} // namespace
