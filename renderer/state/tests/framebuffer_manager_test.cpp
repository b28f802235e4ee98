/*
 * Tests the bookkeeping that ties images drawn in main memory to the texture memory words loaded
 * from them. An address range becomes a pixel rectangle of the image, regions record which words
 * hold it, and a later lookup over those words yields the tile copy to use. A region's tile and
 * copy id are filled in through the pointers that insertion returns. An id held by a region is
 * neither reused nor retired, and resetFrame releases ids handed out during the frame while ageing
 * unused copies.
 */
#include "lumo/framebuffer_manager.h"

#include <gtest/gtest.h>

namespace {

using namespace Lumo;

// 320 × 240 at 16 bits: 640 bytes a row; dither mode 3 dominates.
void image(Framebuffer& fb, uint8_t siz = 2, uint32_t width = 320, uint32_t height = 240) {
    fb.address = 0x100000;
    fb.siz = siz;
    fb.width = width;
    fb.height = height;
    // The end is exclusive: 640 bytes times 240 rows puts it at 0x125800. A load starting exactly
    // there lies outside the image.
    fb.addressEnd = fb.address + fb.imageRowBytes(width) * height;
    fb.ditherCounts[3] = 1;
}

// An offset splits into a row and a byte within it, and the byte becomes a pixel. In the second
// case, 6464 is row 10 and byte 64, so pixel 32; sixteen pixels and eight rows lead to right 48
// and bottom 18. Without a given line width, a load of several rows must start at a row's first
// pixel to be a rectangle.
TEST(ComputeTileRegionTest, LoadsIntoRectangles) {
    struct Case {
        const char* name;
        uint8_t siz;
        // Signed, so that a case can start before the image. The rows in front of it are then cut
        // off.
        int64_t start; // from the image's start
        int64_t end;
        uint32_t lineWidth;
        uint32_t rowCount;
        bool found;
        FramebufferTile tile;
    };
    const uint32_t a = 0x100000;
    const Case cases[] = {
        {"two whole rows", 2, 0, 1280, 0, 0, true, {a, 2, 0, 0, 0, 320, 2, 320, 3}},
        {"rows given", 2, 640 * 10 + 64, 640 * 18, 16, 8, true, {a, 2, 0, 32, 10, 48, 18, 16, 3}},
        {"one pixel in, one row", 2, 2, 640, 0, 0, true, {a, 2, 0, 1, 0, 320, 1, 319, 3}},
        {"one pixel in, several rows", 2, 2, 2 + 640 * 3, 0, 0, false, {}},
        {"half a pixel in", 2, 1, 640, 0, 0, false, {}},
        {"starting a row before the image", 2, -640, 640, 0, 0, true, {a, 2, 0, 0, 0, 320, 1, 320, 3}},
        {"past the image", 2, 640 * 240, 640 * 241, 0, 0, false, {}},
        {"clamped to the last row", 2, 640 * 238, 640 * 250, 0, 0, true, {a, 2, 0, 0, 238, 320, 240, 320, 3}},
        {"4-bit pixels count double", 0, 16, 160, 0, 0, true, {a, 0, 0, 32, 0, 320, 1, 288, 3}},
        {"line wider than the image", 2, 0, 640, 400, 1, true, {a, 2, 0, 0, 0, 320, 1, 400, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framebuffer fb;
        image(fb, c.siz);
        FramebufferTile tile;
        const bool found = FramebufferManager::computeTileRegion(
            fb, static_cast<uint32_t>(a + c.start), static_cast<uint32_t>(a + c.end), c.lineWidth, c.rowCount, tile);
        EXPECT_EQ(found, c.found);
        // The tile is compared only on success; after a failure its contents are not part of what
        // is tested.
        if (found) {
            EXPECT_EQ(tile, c.tile);
        }
    }
}

TEST(ComputeTileRegionTest, AnImageWithoutWidthHasNoRegions) {
    FramebufferTile tile;
    Framebuffer fb;
    image(fb, 2, 0, 240);
    // A width of zero leaves no row length to divide an offset by, so the call has to refuse
    // before computing a row.
    EXPECT_FALSE(FramebufferManager::computeTileRegion(fb, 0x100000, 0x100100, 0, 0, tile));
}

// Gives the half-open word ranges in the order the manager stores them, so the tests also pin that
// order.
std::vector<std::pair<uint32_t, uint32_t>> bounds(const FramebufferManager& manager) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const TMEMRegion& r : manager.getTMEMRegions()) out.emplace_back(r.start, r.end);
    return out;
}

TEST(TMEMRegionsTest, InsertionWrapsWithinEachHalf) {
    FramebufferManager manager;
    std::vector<TMEMRegion*> created;
    manager.insertTMEMRegions(0x100000, 0x40, 16, 0xFF, false, 1, created);
    EXPECT_EQ(bounds(manager), (std::vector<std::pair<uint32_t, uint32_t>>{{0x40, 0x50}}));
    // 0xF8 + 16 passes the mask at 0x100, so the range splits into [0xF8, 0x100) and [0, 8). The
    // upper flag repeats both pieces 0x100 words higher.
    manager.insertTMEMRegions(0x100000, 0xF8, 16, 0xFF, true, 0, created);
    // Four and not five: the list holds just the regions of the latest call, not those of the call
    // before.
    ASSERT_EQ(created.size(), 4u);
    EXPECT_EQ(bounds(manager), (std::vector<std::pair<uint32_t, uint32_t>>{
                                   {0x40, 0x50}, {0, 8}, {0xF8, 0x100}, {0x100, 0x108}, {0x1F8, 0x200}}));
    for (const TMEMRegion* r : created) {
        EXPECT_EQ(r->tile.address, 0x100000u);
        // Insertion sets the address alone. The tile stays invalid until the caller fills it in
        // through the returned pointer.
        EXPECT_FALSE(r->tile.isValid());
        EXPECT_EQ(r->flag, 0);
    }
    manager.clearTMEMRegionFlags();
    EXPECT_EQ(manager.getTMEMRegions().front().flag, 0);
}

TEST(TMEMRegionsTest, InvalidatingTheMiddleSplitsARegionKeepingItsId) {
    FramebufferManager manager;
    std::vector<TMEMRegion*> created;
    manager.insertTMEMRegions(0x100000, 0, 64, 0x1FF, false, 1, created);
    // These pointers lead to the manager's own regions, so the assignments change what the
    // invalidation below works on.
    created[0]->tileCopyId = 9;
    created[0]->tile = {0x100000, 2, 0, 0, 0, 32, 8, 32, 0};
    manager.invalidateTMEMRange(28, 8, 0x1FF);
    ASSERT_EQ(bounds(manager), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 28}, {36, 64}}));
    for (const TMEMRegion& r : manager.getTMEMRegions()) {
        EXPECT_EQ(r.tileCopyId, 9u);
        // Neither remaining piece matches the old rectangle any longer, so the tile is reset,
        // while the copy id and the flag survive on both sides.
        EXPECT_EQ(r.tile, FramebufferTile());
        EXPECT_EQ(r.flag, 1);
    }
}

TEST(TMEMRegionsTest, InvalidationCutsRemovesAndWraps) {
    FramebufferManager manager;
    std::vector<TMEMRegion*> created;
    for (uint32_t start : {0u, 16u, 32u, 240u}) manager.insertTMEMRegions(0, start, 16, 0xFF, false, 0, created);
    manager.invalidateTMEMRange(8, 16, 0xFF); // cuts [0,16) at its end and [16,32) at its start
    EXPECT_EQ(bounds(manager), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 8}, {24, 32}, {32, 48}, {240, 256}}));
    manager.invalidateTMEMRange(248, 12, 0xFF); // wraps: [248,256) and [0,4)
    EXPECT_EQ(bounds(manager), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 8}, {24, 32}, {32, 48}, {240, 248}}));
    // A length above the 256 words of the mask covers everything. Wrapping only its end would
    // leave words between the end and the start standing.
    manager.invalidateTMEMRange(100, 1000, 0xFF); // more than all of it
    EXPECT_TRUE(manager.getTMEMRegions().empty());
}

void addRegion(FramebufferManager& manager, uint32_t start, uint32_t size, const FramebufferTile& tile, uint64_t id,
               bool upper) {
    std::vector<TMEMRegion*> created;
    manager.insertTMEMRegions(tile.address, start, size, 0xFF, upper, 0, created);
    // With the upper flag there is a region in each half, and both must carry the same tile and id
    // to count as a pair.
    for (TMEMRegion* r : created) {
        r->tile = tile;
        r->tileCopyId = id;
    }
}

// A 32-bit texel is split between the two halves of texture memory, so a 32-bit tile is found only
// if the upper half holds its twin.
TEST(FindTMEMRegionTest, TheRgba32TwinRule) {
    const FramebufferTile tile{0x100000, 3, 0, 0, 0, 16, 4, 16, 0};
    for (bool twin : {false, true}) {
        SCOPED_TRACE(twin);
        FramebufferManager manager;
        addRegion(manager, 0, 32, tile, 5, twin);
        TMEMRegionMatch match;
        EXPECT_EQ(manager.findTMEMRegion(match, 0, 32, 16, 3, 0, false, 0), twin);
        if (twin) {
            EXPECT_EQ(match.tileCopyId, 5u);
            EXPECT_EQ(match.texelWidth, 16u);
            EXPECT_EQ(match.rows, 4u);
            EXPECT_EQ(match.reinterpret, 0);
        }
    }
}

// Widths agree when a row takes the same number of bytes: 32 texels of 16 bits, 64 of 8 and 16 of
// 32 are all 64 bytes, but 48 of 8 are not.
TEST(FindTMEMRegionTest, PixelSizeChangesAndFormats) {
    const FramebufferTile tile{0x100000, 2, 0, 0, 0, 32, 4, 32, 0};
    FramebufferManager manager;
    // The region has no twin in the upper half, yet the 32-bit lookup succeeds, so the twin rule
    // goes by the size of the stored tile and not by the size asked for.
    addRegion(manager, 0, 64, tile, 3, false);
    struct Case {
        uint32_t width;
        uint8_t siz;
        uint8_t fmt;
        bool found;
        uint32_t texelWidth;
        uint8_t reinterpret;
    };
    const Case cases[] = {
        {32, 2, 0, true, 32, 0}, // as drawn
        {32, 2, 5, true, 32, 0}, // depth format reads as colour
        {32, 2, 3, true, 32, 1}, // another format
        {64, 1, 2, true, 64, 1}, // 8-bit over 16-bit: twice the texels
        {16, 3, 3, true, 16, 1}, // 32-bit over 16-bit: half
        {48, 1, 2, false, 0, 0}, // widths that do not agree
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << int(c.siz) << " " << int(c.fmt));
        TMEMRegionMatch match;
        EXPECT_EQ(manager.findTMEMRegion(match, 0, 16, c.width, c.siz, c.fmt, false, 0), c.found);
        EXPECT_EQ(match.texelWidth, c.texelWidth);
        EXPECT_EQ(match.reinterpret, c.reinterpret);
    }
    TMEMRegionMatch outside;
    // The region ends at word 64, and a lookup reaching to 70 is not wholly inside it.
    EXPECT_FALSE(manager.findTMEMRegion(outside, 60, 70, 32, 2, 0, false, 0));
}

TEST(FindTMEMRegionTest, FlaggedOverlapAlsoChecksTheUpperHalf) {
    FramebufferManager manager;
    std::vector<TMEMRegion*> created;
    // The flagged words are 288 to 296. A 16-bit lookup reports them though it asks for words 0 to
    // 16, while a 4-bit lookup considers just the sixteen words of its palette, starting at 256 +
    // 16 × palette.
    manager.insertTMEMRegions(0x100000, 0x100 + 32, 8, 0x1FF, false, 1, created); // flagged, upper half
    TMEMRegionMatch match;
    EXPECT_FALSE(manager.findTMEMRegion(match, 0, 16, 16, 2, 0, true, 0));
    EXPECT_EQ(match.flaggedOverlap, 1);
    EXPECT_FALSE(manager.findTMEMRegion(match, 0, 16, 16, 0, 2, true, 0)); // palette 0: words 256..272
    // The same match object is passed again, so the overlap found by the previous lookup has to be
    // cleared.
    EXPECT_EQ(match.flaggedOverlap, 0);
    EXPECT_FALSE(manager.findTMEMRegion(match, 0, 16, 16, 0, 2, true, 2)); // palette 2: words 288..304
    EXPECT_EQ(match.flaggedOverlap, 1);
}

TEST(TMEMRegionsTest, HashesDependOnTheRegionAndTheOffset) {
    FramebufferManager manager;
    const FramebufferTile tile{0x100000, 2, 0, 0, 0, 32, 4, 32, 0};
    addRegion(manager, 0, 64, tile, 3, false);
    // An id that no region holds hashes to zero, which keeps it apart from the region that exists.
    EXPECT_EQ(manager.hashTMEMRegion(4, 0), 0u);
    EXPECT_NE(manager.hashTMEMRegion(3, 0), 0u);
    EXPECT_NE(manager.hashTMEMRegion(3, 0), manager.hashTMEMRegion(3, 8));
    EXPECT_EQ(manager.hashTMEMRegion(3, 100), manager.hashTMEMRegion(3, 0)); // outside: no offset
}

TEST(TileCopyIdTest, NeverAnIdInUseOrHandedOutThisFrame) {
    FramebufferManager manager;
    const uint64_t first = manager.findTileCopyId(100, 50);
    // Sizes round up to multiples of 32, so 100 × 50 becomes 128 × 64. Copies match on the rounded
    // size, which is why 97 × 33 can take one of them later.
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(manager.findTileCopyId(100, 50), 2u); // first is taken this frame
    EXPECT_EQ(manager.findTileCopyId(130, 60), 3u); // 160 × 64: another size
    manager.resetFrame();
    // Held by a TMEM region: not reused.
    addRegion(manager, 0, 16, FramebufferTile{0x100000, 2, 0, 0, 0, 16, 4, 16, 0}, first, false);
    // After the reset both copies of this size could be reused, but a region holds the first, so
    // the second is chosen.
    EXPECT_EQ(manager.findTileCopyId(97, 33), 2u); // 128 × 64 like the first
}

TEST(TileCopyIdTest, CopiesAreReusedAcrossFramesAtEveryScale) {
    for (float scale : {1.0f, 2.0f, 3.0f}) {
        SCOPED_TRACE(scale);
        FramebufferManager manager;
        const uint64_t id = manager.findTileCopyId(100, 50);
        // Setting the copy up allocates its texture at the resolution scale.
        TileCopy* copy = manager.findTileCopy(id);
        ASSERT_NE(copy, nullptr);
        // The texture size is not simply the rounded size times the scale: at scale 3, 300 rounds
        // up to 320, not 384. Reuse therefore cannot be decided by dividing the texture size by
        // the scale.
        copy->textureWidth = (static_cast<uint32_t>(100 * scale) + 31) & ~31u;
        copy->textureHeight = (static_cast<uint32_t>(50 * scale) + 31) & ~31u;
        for (int frame = 0; frame < 5; frame++) {
            manager.resetFrame();
            EXPECT_EQ(manager.findTileCopyId(100, 50), id);
        }
        // A single copy after five frames shows that no frame failed to match and quietly added
        // another.
        EXPECT_EQ(manager.getTileCopies().size(), 1u);
    }
}

TEST(TileCopyIdTest, UnusedCopiesRetire) {
    FramebufferManager manager;
    const uint64_t kept = manager.findTileCopyId(64, 64);
    const uint64_t held = manager.findTileCopyId(64, 64);
    addRegion(manager, 0, 16, FramebufferTile{0x100000, 2, 0, 0, 0, 16, 4, 16, 0}, held, false);
    manager.findTileCopyId(32, 32);
    for (uint64_t frame = 0; frame < FramebufferManager::TileCopyRetireFrames; frame++) {
        manager.resetFrame();
        EXPECT_EQ(manager.findTileCopyId(64, 64), kept);
    }
    // Being unused for exactly the limit is still allowed; the next reset passes it and drops the
    // copy.
    EXPECT_EQ(manager.getTileCopies().size(), 3u);
    manager.resetFrame();
    // The 32 × 32 copy went unused for too long; the one a region holds stays.
    EXPECT_EQ(manager.getTileCopies().size(), 2u);
    EXPECT_NE(manager.findTileCopy(held), nullptr);
    // Clearing removes even the copy that a region still holds, unlike retirement.
    manager.clearTileCopies();
    EXPECT_TRUE(manager.getTileCopies().empty());
}

TEST(FramebufferOperationTest, TileCopyAndReinterpretOperations) {
    FramebufferOperation op;
    const FramebufferTile tile{0x200000, 2, 0, 1, 2, 3, 4, 5, 6};
    FramebufferManager::makeTileCopyOperation(op, 7, tile);
    EXPECT_EQ(op.type, FramebufferOperation::CreateTileCopy);
    EXPECT_EQ(op.address, 0x200000u);
    EXPECT_EQ(op.id, 7u);
    EXPECT_EQ(op.tile, tile);
    const uint32_t shift[2] = {1, 2};
    const uint32_t mask[2] = {3, 4};
    FramebufferManager::makeReinterpretTileOperation(op, 7, 2, 0, 8, 1, 2, 1, 0, shift, mask, 0xABC, 2);
    EXPECT_EQ(op.type, FramebufferOperation::ReinterpretTile);
    EXPECT_EQ(op.id, 7u);
    EXPECT_EQ(op.dstId, 8u);
    EXPECT_EQ(op.dstSiz, 1);
    EXPECT_EQ(op.texelMask[1], 4u);
    EXPECT_EQ(op.tlutHash, 0xABCu);
    // The operation is used twice on purpose: building the second kind must reset the tile left by
    // the first.
    EXPECT_EQ(op.tile, FramebufferTile());
}

TEST(FramebufferManagerTest, Counters) {
    FramebufferManager manager;
    // Timestamps are raised before they are returned, so the first is 1 and 0 is never handed out
    // at the start.
    EXPECT_EQ(manager.nextWriteTimestamp(), 1u);
    EXPECT_EQ(manager.nextWriteTimestamp(), 2u);
    manager.resetFrame();
    EXPECT_EQ(manager.getFrameCounter(), 1u);
}

} // namespace
