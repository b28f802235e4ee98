/*
 * Checks texture loads from the command down to the bytes in TMEM, and the side effects a load has
 * on rendering. The RDP's load calls just record an operation in rdp.loadOperations; TMEM changes
 * when executeLoad runs, so the byte checks come after a replay. Other tests cover the warnings,
 * the decoding of tile commands and the hash used to find replacement textures. A second fixture
 * sets up an image that has been drawn to and checks that loading from its drawn rows closes the
 * framebuffer pair first.
 */
#include "interpreter_fixture.h"

#include <numeric>

#include <xxhash.h>

namespace {

using namespace interpreter_tests;
using Lumo::RDP;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t Image = 0x200000;

class RdpTmem : public InterpreterFixture {
protected:
    // Addresses here are in bytes, while tiles give theirs in 8-byte words: word 256 is byte
    // 0x800, where the upper half of TMEM starts.
    Bytes tmemAt(uint32_t address, uint32_t count) const {
        return Bytes(rdp.tmem.begin() + address, rdp.tmem.begin() + address + count);
    }
    // Console bytes 0, 1, 2, ... of the image.
    void plantCounting(uint32_t count) {
        Bytes bytes(count);
        // The values wrap after 255, so a longer image repeats itself.
        std::iota(bytes.begin(), bytes.end(), uint8_t{0});
        g::write_console_bytes(rdram, Image, bytes);
    }
    // Runs the recorded loads in order and leaves the list as it is. A test that replays twice
    // must clear rdp.loadOperations in between, or the earlier loads run again.
    void replay() {
        for (const Lumo::LoadOperation& load : rdp.loadOperations) {
            rdp.executeLoad(load);
        }
    }
};

TEST_F(RdpTmem, SplitRGBA32TilesPutRedGreenLowAndBlueAlphaHigh) {
    // Two rows of two 32-bit texels: R G B A per texel.
    g::write_console_bytes(rdram, Image,
                           {0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23, //
                            0x30, 0x31, 0x32, 0x33, 0x40, 0x41, 0x42, 0x43});
    rdp.setTextureImage(0, 3, 2, Image);
    rdp.setTile(0, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    // Tile coordinates are in quarter texels and the end is inclusive, so 1 << 2 on both axes
    // loads two texels by two rows.
    rdp.loadTile(0, 0, 0, 1 << 2, 1 << 2);
    ASSERT_EQ(rdp.loadOperations.size(), 1u);
    replay();
    EXPECT_EQ(tmemAt(0, 4), (Bytes{0x10, 0x11, 0x20, 0x21}));
    EXPECT_EQ(tmemAt(0x800, 4), (Bytes{0x12, 0x13, 0x22, 0x23}));
    // The second row, one line (8 bytes) on, with its 32-bit halves exchanged.
    EXPECT_EQ(tmemAt(8, 8), (Bytes{0, 0, 0, 0, 0x30, 0x31, 0x40, 0x41}));
    EXPECT_EQ(tmemAt(0x808, 8), (Bytes{0, 0, 0, 0, 0x32, 0x33, 0x42, 0x43}));
    // Records are indexed by the TMEM word the load starts at, which is 0 for this tile.
    EXPECT_EQ(rdp.loadRecords[0].type, Lumo::LoadType::Tile);
}

TEST_F(RdpTmem, PlainTilesCopyRowsAtTheirLineWithTheOddRowSwap) {
    plantCounting(64);
    rdp.setTextureImage(0, 2, 8, Image);             // 16-bit, 8 texels: 16-byte rows
    rdp.setTile(1, 0, 2, 2, 4, 0, 0, 0, 0, 0, 0, 0); // line 2 words, at word 4
    rdp.loadTile(1, 0, 0, 7 << 2, 1 << 2);
    replay();
    Bytes firstRow(16);
    std::iota(firstRow.begin(), firstRow.end(), uint8_t{0});
    // Word 4 is byte 32, and a line of 2 words puts the second row 16 bytes on, at byte 48.
    EXPECT_EQ(tmemAt(32, 16), firstRow);
    // The odd row has the two 32-bit halves of each 8-byte word exchanged: source bytes 16-23
    // arrive as 20-23, then 16-19.
    EXPECT_EQ(tmemAt(48, 16), (Bytes{20, 21, 22, 23, 16, 17, 18, 19, 28, 29, 30, 31, 24, 25, 26, 27}));
}

TEST_F(RdpTmem, BlockLoadsSwapEachTimeTheStepPassesALine) {
    plantCounting(32);
    rdp.setTextureImage(0, 2, 1, Image);
    // The step is added once per word and 2048 makes one line, so with 2048 each word starts a new
    // line and words 1 and 3 are swapped. With 0 the line never advances and nothing is swapped.
    for (const uint16_t dxt : {uint16_t{2048}, uint16_t{0}}) {
        // The filler keeps bytes left by the first pass from satisfying the checks of the second.
        rdp.tmem.fill(0xEE);
        rdp.loadOperations.clear();
        rdp.setTile(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp.loadBlock(0, 0, 0, 15, dxt); // 16 texels: four words
        replay();
        if (dxt == 2048) {
            EXPECT_EQ(tmemAt(0, 16), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 8, 9, 10, 11}));
            EXPECT_EQ(tmemAt(16, 8), (Bytes{16, 17, 18, 19, 20, 21, 22, 23}));
        } else {
            Bytes straight(32);
            std::iota(straight.begin(), straight.end(), uint8_t{0});
            EXPECT_EQ(tmemAt(0, 32), straight);
        }
    }
}

TEST_F(RdpTmem, PaletteEntriesAreRepeatedFourTimes) {
    g::write_console_bytes(rdram, Image, {0x12, 0x34, 0xAB, 0xCD});
    rdp.setTextureImage(0, 2, 2, Image);
    // Palettes live in the upper half of TMEM. Each 16-bit entry fills a whole 64-bit word there,
    // so two entries take up 16 bytes from byte 2048.
    rdp.setTile(7, 0, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0);
    rdp.loadTLUT(7, 0, 0, 1 << 2, 0);
    replay();
    EXPECT_EQ(tmemAt(2048, 16), (Bytes{0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, //
                                       0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}));
    EXPECT_EQ(rdp.loadRecords[256].type, Lumo::LoadType::TLUT);
}

TEST_F(RdpTmem, InvertedAndOversizedLoadsOnlyStoreTheirSize) {
    // The left edge, 40, lies beyond the right one, 20. The tile's size fields take the values all
    // the same, but no operation is recorded.
    rdp.loadTile(2, 40, 0, 20, 8);
    EXPECT_EQ(rdp.tiles[2].uls, 40);
    EXPECT_EQ(rdp.tiles[2].lrs, 20);
    // From texel 0, an end of 2048 is one too many and an end of 2047 is accepted. For block loads
    // the tile's lrt field holds the step instead of a bottom edge.
    rdp.loadBlock(3, 0, 0, 2048, 100);
    EXPECT_EQ(rdp.tiles[3].lrs, 2048);
    EXPECT_EQ(rdp.tiles[3].lrt, 100);
    EXPECT_TRUE(rdp.loadOperations.empty());
    rdp.loadBlock(3, 0, 0, 2047, 100);
    EXPECT_EQ(rdp.loadOperations.size(), 1u);
}

// Guard: an image past the committed RDRAM loads zeros, and a load spanning all of TMEM stays in it.
TEST_F(RdpTmem, ReadsBeyondRdramSeeZeros) {
    state.extendedState.extendedAddressing = 1;
    // TMEM must not be zero beforehand, since the test counts zeros to prove that the load wrote
    // every byte.
    rdp.tmem.fill(0xEE);
    rdp.setTextureImage(0, 2, 1024, 0xFFFFFF00u); // 31 bits: 2 GiB, far past the block
    rdp.setTile(0, 0, 2, 256, 0, 0, 0, 0, 0, 0, 0, 0);
    // 256 rows of 2048 bytes are far more than TMEM's 4096, so the destination has to wrap as
    // well.
    rdp.loadTile(0, 0, 0, 1023 << 2, 255 << 2);
    replay();
    EXPECT_EQ(std::count(rdp.tmem.begin(), rdp.tmem.end(), uint8_t{0}), 4096);

    // An image that ends just past the block: the part inside loads, the rest is zero.
    state.extendedState.extendedAddressing = 0;
    // The limit falls in the middle of the row. Bytes 5 to 8 are written to memory all the same,
    // so the zeros expected below show that the load obeys rdramSize and not what happens to lie
    // there.
    state.rdramSize = Image + 4;
    g::write_console_bytes(rdram, Image, {1, 2, 3, 4, 5, 6, 7, 8});
    rdp.loadOperations.clear();
    rdp.setTextureImage(0, 2, 4, Image);
    rdp.setTile(0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.loadTile(0, 0, 0, 3 << 2, 0);
    replay();
    EXPECT_EQ(tmemAt(0, 8), (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));
}

TEST_F(RdpTmem, DeveloperModeNamesLoadsWithMismatchedPixelSizes) {
    Lumo::Workload workload;
    state.workload = &workload;
    // The first value is the index the load gets in rdp.loadOperations. Refused loads take no
    // index, and loads 1 and 3 match their tile's size, so the messages name 0, 2 and 4. The
    // palette load breaks both of its rules and gets two messages under one index.
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {0, "Load Operation #0: RDP::loadTile called with texture image siz 2 and tile descriptor #0 with siz 1. "
            "Pixel size mismatch might not work correctly."},
        {2, "Load Operation #2: RDP::loadBlock called with texture image siz 2 and tile descriptor #2 with siz 3. "
            "Pixel size mismatch might not work correctly."},
        {4, "Load Operation #4: RDP::loadTLUT called with incorrect texture image siz 1. Loading TLUTs that don't "
            "use 16-bit formats might not work correctly."},
        {4, "Load Operation #4: RDP::loadTLUT called with incorrect tile descriptor #7 with siz 1. Loading TLUTs "
            "that don't use 4-bit formats as their tile size might not work correctly."},
    };
    for (const bool developer : {true, false}) {
        SCOPED_TRACE(developer);
        workload.warnings.clear();
        // The messages number loads by their place in this list, so it must start empty on each
        // pass.
        rdp.loadOperations.clear();
        rdp.developerMode = developer;
        run(Lumo::GBIFamilyF3DEX2,
            {g::rdp::setTextureImage(0, 2, 64, Image), g::rdp::setTile(0, 0, 1, 8, 0), g::rdp::setTile(1, 0, 2, 8, 0),
             g::rdp::setTile(2, 0, 3, 8, 0), g::rdp::setTile(7, 0, 1, 0, 256), g::rdp::loadTile(0, 0, 0, 60, 60),
             // Refused loads say nothing, whatever their sizes.
             g::rdp::loadTile(0, 60, 0, 0, 60), g::rdp::loadBlock(2, 0, 0, 2048, 0),
             g::rdp::loadBlock(1, 0, 0, 255, 512), g::rdp::loadBlock(2, 0, 0, 255, 512),
             g::rdp::loadTile(1, 0, 0, 60, 60), g::rdp::setTextureImage(0, 1, 64, Image),
             g::rdp::loadTLUT(7, 0, 0, 60, 0)});
        // Every load goes ahead after its message.
        EXPECT_EQ(rdp.loadOperations.size(), 5u);
        std::vector<std::pair<uint32_t, std::string>> seen;
        for (const Lumo::WorkloadWarning& w : workload.warnings) {
            EXPECT_EQ(w.kind, Lumo::WorkloadWarning::LoadOperation);
            seen.emplace_back(w.value, w.message);
        }
        EXPECT_EQ(seen, developer ? expected : decltype(expected){});
    }
    // The workload is local to this test and state outlives the test body, so the pointer is
    // withdrawn before it dangles.
    state.workload = nullptr;
}

TEST_F(RdpTmem, TheTileCommandsDecodeTheirFields) {
    // Loads also write the size of the tile they use. They go to tiles 5, 4 and 7 here so that
    // tile 6 keeps the fields and size decoded from its own commands.
    run(Lumo::GBIFamilyF3DEX2,
        {g::rdp::setTextureImage(0, 2, 64, Image),
         g::Command{0xF5000000u | (2u << 21) | (1u << 19) | (5u << 9) | 300,
                    (6u << 24) | (9u << 20) | (2u << 18) | (7u << 14) | (3u << 10) | (1u << 8) | (6u << 4) | 5},
         g::rdp::setTileSize(6, 4, 8, 252, 124), g::rdp::loadBlock(5, 0, 0, 255, 512),
         g::rdp::loadTile(4, 0, 0, 60, 60), g::rdp::loadTLUT(7, 0, 0, 60, 0)});
    const Lumo::TileDescriptor& t = rdp.tiles[6];
    EXPECT_EQ(t.fmt, 2);
    EXPECT_EQ(t.siz, 1);
    EXPECT_EQ(t.line, 5);
    EXPECT_EQ(t.tmem, 300);
    EXPECT_EQ(t.palette, 9);
    EXPECT_EQ(t.cmt, 2);
    EXPECT_EQ(t.maskt, 7);
    EXPECT_EQ(t.shiftt, 3);
    EXPECT_EQ(t.cms, 1);
    EXPECT_EQ(t.masks, 6);
    EXPECT_EQ(t.shifts, 5);
    EXPECT_EQ(t.uls, 4);
    EXPECT_EQ(t.ult, 8);
    EXPECT_EQ(t.lrs, 252);
    EXPECT_EQ(t.lrt, 124);
    ASSERT_EQ(rdp.loadOperations.size(), 3u);
    EXPECT_EQ(rdp.loadOperations[0].type, Lumo::LoadType::Block);
    // For a block this is the step between lines, passed on unscaled.
    EXPECT_EQ(rdp.loadOperations[0].lrt, 512);
    EXPECT_EQ(rdp.loadOperations[1].type, Lumo::LoadType::Tile);
    EXPECT_EQ(rdp.loadOperations[2].type, Lumo::LoadType::TLUT);
    EXPECT_EQ(rdp.loadOperations[2].texture.address, Image);
    EXPECT_EQ(rdp.loadOperations[0].tileNumber, 5u);
    EXPECT_EQ(rdp.loadOperations[1].tileNumber, 4u);
    EXPECT_EQ(rdp.loadOperations[2].tileNumber, 7u);
}

} // namespace

namespace {

using namespace interpreter_tests;
using Lumo::FlushReason;

constexpr uint32_t Color = 0x100000;
constexpr uint32_t Depth = 0x180000;

// A pair that drew rows 10-19 of a 320-wide 16-bit colour image (640-byte rows) and of its depth
// image.
class LoadOverlap : public InterpreterFixture {
protected:
    // The rectangles are in quarter pixels with an exclusive end: 40 to 80 are rows 10 to 19, and
    // 1280 is 320 pixels. The tile's line of 80 words matches one 640-byte row.
    LoadOverlap() {
        state.workload = &workload;
        workload.addFramebufferPair(Color, 0, 2, 320, Depth);
        Lumo::FramebufferPair& p = workload.fbPairs[0];
        p.drawColorRect = Lumo::FixedRect(0, 40, 1280, 80);
        p.drawDepthRect = p.drawColorRect;
        p.depthWrite = 1;
        rdp.setTile(0, 0, 2, 80, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    // Loads one 640-byte row of the image at `address`.
    void loadRow(uint32_t address, uint32_t row) {
        rdp.setTextureImage(0, 2, 320, address);
        rdp.loadTile(0, 0, static_cast<uint16_t>(row << 2), 319 << 2, static_cast<uint16_t>(row << 2));
    }
    // The reason the pair was closed with, if it was; the pair is open again after.
    std::vector<FlushReason> submitted() {
        // Reopening the pair leaves its drawn rectangles alone, so each case is tested against the
        // same rows.
        std::vector<FlushReason> out;
        if (workload.closedPairCount > 0) out.push_back(static_cast<FlushReason>(workload.fbPairs[0].flushReason));
        workload.closedPairCount = 0;
        workload.fbPairs[0].flushReason = 0;
        return out;
    }
    Lumo::Workload workload;
};

TEST_F(LoadOverlap, ReadingDrawnRowsClosesThePairWithTheImageRead) {
    // Overlap is judged on bytes with exclusive ends. The drawn rows cover offsets 6400 to 12800
    // of the image: row 15 starts at 9600 and overlaps, row 9 ends at exactly 6400, and row 20
    // starts at exactly 12800.
    const struct {
        uint32_t address, row;
        bool depthUsed;
        std::vector<FlushReason> reasons;
    } cases[] = {
        {Color, 15, true, {FlushReason::SamplingColorImage}},
        {Color, 9, true, {}},  // ends where the drawn rows begin
        {Color, 20, true, {}}, // starts where they end
        {Depth, 12, true, {FlushReason::SamplingDepthImage}},
        {Depth, 12, false, {}},
        {Depth, 25, true, {}},
    };
    for (const auto& c : cases) {
        // Closing the pair raises the flag of the image that was read, so both must be down before
        // each case.
        rdp.colorImageChanged = rdp.depthImageChanged = 0;
        // The depth rectangle stays set in either case. Without a depth write it doesn't count as
        // drawn, and the same load of row 12 closes nothing.
        workload.fbPairs[0].depthWrite = c.depthUsed ? 1 : 0;
        rdp.loadOperations.clear();
        loadRow(c.address, c.row);
        EXPECT_EQ(submitted(), c.reasons) << c.address << " row " << c.row;
        EXPECT_EQ(rdp.colorImageChanged, c.reasons == std::vector{FlushReason::SamplingColorImage} ? 1 : 0);
        EXPECT_EQ(rdp.depthImageChanged, c.reasons == std::vector{FlushReason::SamplingDepthImage} ? 1 : 0);
        EXPECT_EQ(rdp.loadOperations.size(), 1u); // the load is recorded either way
    }
    // Nothing is closed while the pair has drawn nothing.
    workload.fbPairs[0].drawColorRect = Lumo::FixedRect();
    // This is the load that closed the pair in the first case; now the colour rectangle is empty.
    loadRow(Color, 15);
    EXPECT_TRUE(submitted().empty());
}

TEST_F(LoadOverlap, TileFramebufferChecksOnlyWithGPUCopies) {
    rdp.setTextureImage(0, 2, 320, Color);
    EXPECT_FALSE(rdp.checkTileFramebuffer(0, 0, 15 << 2, 319 << 2, 15 << 2));
    EXPECT_TRUE(submitted().empty());
    rdp.copyFramebuffersWithGPU = true;
    // The answer is false both times, yet with GPU copies on the check closes the overlapping
    // pair, so it can't be treated as a mere query.
    EXPECT_FALSE(rdp.checkTileFramebuffer(0, 0, 15 << 2, 319 << 2, 15 << 2));
    EXPECT_EQ(submitted(), std::vector{FlushReason::SamplingColorImage});
}

// The cache in this test is a single hash, passed through the untyped pointer that the extension
// hook receives.
bool replacementFor(void* cache, uint64_t hash) { return *static_cast<uint64_t*>(cache) == hash; }

// The hash covers the rows the load reads, then siz, fmt and the two values' low halves.
TEST_F(RdpTmem, TileLoadHashesItsBytesAndValues) {
    plantCounting(64);
    rdp.setTextureImage(0, 2, 8, Image); // 16-byte rows
    rdp.setTile(2, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0);
    uint64_t hash = 0;
    EXPECT_FALSE(rdp.hashTileLoad(2, 0, 0, 3 << 2, 1 << 2, 2, 0, 0x12345, 0xABCDE, hash));
    // Four 16-bit texels are one word, so one row on: 16 + 8 bytes.
    std::vector<uint8_t> bytes(rdram + Image, rdram + Image + 24);
    // Values are cut to 16 bits and appended low byte first: 0x12345 gives 0x45, 0x23 and 0xABCDE
    // gives 0xDE, 0xBC. The bits above don't affect the hash.
    bytes.insert(bytes.end(), {2, 0, 0x45, 0x23, 0xDE, 0xBC});
    EXPECT_EQ(hash, XXH3_64bits(bytes.data(), bytes.size()));

    // With a cache that holds it, the load has a replacement.
    uint64_t cached = hash;
    // The first call already produced the hash without a hook; the hook decides the return value
    // alone.
    state.ext.hasTextureReplacement = &replacementFor;
    state.ext.textureCache = &cached;
    EXPECT_TRUE(rdp.hashTileLoad(2, 0, 0, 3 << 2, 1 << 2, 2, 0, 0x12345, 0xABCDE, hash));

    // Bytes past RDRAM hash as zeros; an inverted load hashes nothing.
    state.rdramSize = Image + 10;
    // The load needs 24 bytes and 10 are in range. The fill below zeroes the other 14 and keeps
    // the six appended value bytes.
    rdp.hashTileLoad(2, 0, 0, 3 << 2, 1 << 2, 2, 0, 0x12345, 0xABCDE, hash);
    std::fill(bytes.begin() + 10, bytes.begin() + 24, 0);
    EXPECT_EQ(hash, XXH3_64bits(bytes.data(), bytes.size()));
    // An arbitrary value, to show that a refused load leaves the caller's hash untouched.
    hash = 7;
    EXPECT_FALSE(rdp.hashTileLoad(2, 8, 0, 4, 0, 2, 0, 0, 0, hash));
    EXPECT_EQ(hash, 7u);
}

} // namespace
