// Texture loads out of a framebuffer the renderer knows: the TMEM regions they leave behind, the
// tile copies they ask for, and the loads that overwrite such regions.
#include "interpreter_fixture.h"

#include <algorithm>

#include "lumo/framebuffer_manager.h"

namespace {

using namespace interpreter_tests;
using Lumo::FramebufferOperation;
using Lumo::FramebufferTile;
using Lumo::TMEMRegion;

constexpr uint32_t FbAddress = 0x200000; // a framebuffer of 320x240, 16-bit: 640-byte rows
constexpr uint32_t Pitch = 640;
constexpr uint32_t Elsewhere = 0x100000;

struct RegionView {
    uint32_t start, end;
    uint64_t tileCopyId;
    bool hasTile;
    uint8_t flag;
    bool operator==(const RegionView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RegionView& r) {
    return out << "[" << r.start << ", " << r.end << ") id " << r.tileCopyId << (r.hasTile ? " tile" : "") << " flag "
               << int(r.flag);
}

class FramebufferReads : public InterpreterFixture {
protected:
    FramebufferReads() {
        useFamily(Lumo::GBIFamilyF3DEX2);
        rdp.copyFramebuffersWithGPU = true;
        manager.get(FbAddress, 2, 320, 240).lastUseTime = manager.nextWriteTimestamp();
    }
    std::vector<RegionView> regions() const {
        std::vector<RegionView> out;
        for (const TMEMRegion& r : manager.getTMEMRegions()) {
            out.push_back({r.start, r.end, r.tileCopyId, r.tile.isValid(), r.flag});
        }
        return out;
    }
    void runList(const std::vector<g::Command>& commands) {
        g::ListWriter list(rdram, ListAddress);
        for (const g::Command& command : commands) list << command;
        list << endCommand();
        interpreter.processDisplayLists(ListAddress, rdram + ListAddress);
    }
    const std::vector<FramebufferOperation>& operations() const { return state.pendingFramebufferOperations; }
    // 64 16-bit texels of rows [row, row + 4) from x = 32, at TMEM word 0: 16-word lines.
    g::Command tileLoad(uint32_t row) const { return g::rdp::loadTile(0, 32 << 2, row << 2, 95 << 2, (row + 3) << 2); }
    g::Command tileAt(uint32_t tmem, uint32_t siz = 2, uint32_t fmt = 0, uint32_t line = 16) const {
        return g::rdp::setTile(0, fmt, siz, line, tmem);
    }

    Lumo::FramebufferManager& manager = state.framebufferManager;
};

TEST_F(FramebufferReads, ATileLoadOutOfAFramebufferGetsOneTileCopyPerTile) {
    run({g::rdp::setTextureImage(0, 2, 320, FbAddress), tileAt(0), tileLoad(16)});
    // Three 128-byte lines and one row of 64 texels: 64 words, flagged as read where the image was drawn.
    ASSERT_EQ(regions(), (std::vector<RegionView>{{0, 64, 1, true, 1}}));
    const FramebufferTile& tile = manager.getTMEMRegions().front().tile;
    EXPECT_EQ(tile, (FramebufferTile{FbAddress, 2, 0, 32, 16, 96, 20, 64, 0}));
    ASSERT_EQ(operations().size(), 1u);
    EXPECT_EQ(operations()[0].type, FramebufferOperation::CreateTileCopy);
    EXPECT_EQ(operations()[0].address, FbAddress);
    EXPECT_EQ(operations()[0].id, 1u);
    EXPECT_EQ(operations()[0].tile, tile);
    ASSERT_NE(manager.findTileCopy(1), nullptr);
    EXPECT_EQ(manager.findTileCopy(1)->width, 64u);
    EXPECT_EQ(manager.findTileCopy(1)->height, 4u);
    EXPECT_EQ(rdp.loadOperations.size(), 1u); // recorded as any load

    // The same tile again reuses its copy; the region it replaces goes.
    run({tileAt(128), tileLoad(16)});
    EXPECT_EQ(regions(), (std::vector<RegionView>{{0, 64, 1, true, 1}, {128, 192, 1, true, 1}}));
    EXPECT_EQ(operations().size(), 1u);

    // Once the framebuffer was drawn into again, the tile is copied anew, into a copy of its own.
    manager.find(FbAddress)->lastUseTime = manager.nextWriteTimestamp();
    run({tileAt(0), tileLoad(16)});
    ASSERT_EQ(operations().size(), 2u);
    EXPECT_EQ(operations()[1].id, 2u);
    EXPECT_EQ(regions(), (std::vector<RegionView>{{128, 192, 1, true, 1}, {0, 64, 2, true, 1}}));
}

TEST_F(FramebufferReads, LoadsThatReadNoKnownFramebufferRecordNothing) {
    const struct {
        const char* name;
        uint32_t image;
        bool gpuCopies;
    } cases[] = {{"another image", Elsewhere, true}, {"copies on the CPU", FbAddress, false}};
    for (const auto& c : cases) {
        rdp.copyFramebuffersWithGPU = c.gpuCopies;
        run({g::rdp::setTextureImage(0, 2, 320, c.image), tileAt(0), tileLoad(16), g::rdp::loadBlock(0, 0, 0, 319, 0),
             g::rdp::loadTLUT(0, 0, 0, 255 << 2, 0)});
        EXPECT_TRUE(regions().empty()) << c.name;
        EXPECT_TRUE(operations().empty()) << c.name;
        EXPECT_FALSE(rdp.checkTileFramebuffer(0, 32 << 2, 16 << 2, 95 << 2, 19 << 2)) << c.name;
    }
}

// A block of one whole row is a tile of that row; a palette is remembered without a copy.
TEST_F(FramebufferReads, BlockLoadsCopyWholeRowsAndPaletteLoadsOnlyMarkTheirWords) {
    run({g::rdp::setTextureImage(0, 2, 320, FbAddress + 10 * Pitch), tileAt(0), g::rdp::loadBlock(0, 0, 0, 319, 0)});
    ASSERT_EQ(operations().size(), 1u);
    EXPECT_EQ(operations()[0].tile, (FramebufferTile{FbAddress, 2, 0, 0, 10, 320, 11, 320, 0}));
    EXPECT_EQ(regions(), (std::vector<RegionView>{{0, 80, 1, true, 1}}));

    // 16 entries at word 256, each filling a whole word.
    run({g::rdp::setTextureImage(0, 2, 320, FbAddress), tileAt(256, 0), g::rdp::loadTLUT(0, 0, 0, 15 << 2, 0)});
    EXPECT_EQ(regions(), (std::vector<RegionView>{{0, 80, 1, true, 1}, {256, 272, 0, false, 1}}));
    EXPECT_EQ(operations().size(), 1u);
}

TEST_F(FramebufferReads, LoadsDropTheFramebufferRegionsTheyOverwrite) {
    const struct {
        const char* name;
        std::vector<g::Command> load;
        std::vector<RegionView> left;
    } cases[] = {
        {"a load over all of it", {tileAt(0, 2, 0, 80), g::rdp::loadBlock(0, 0, 0, 319, 0)}, {}},
        {"a load in its middle",
         {tileAt(16), g::rdp::loadTile(0, 0, 0, 7 << 2, 0)},
         {{0, 16, 1, false, 1}, {18, 64, 1, false, 1}}},
        {"a load wrapping past the end of TMEM",
         {tileAt(500), g::rdp::loadBlock(0, 0, 0, 79, 0)},
         {{8, 64, 1, false, 1}}},
        {"elsewhere", {tileAt(64), g::rdp::loadTile(0, 0, 0, 7 << 2, 0)}, {{0, 64, 1, true, 1}}},
    };
    for (const auto& c : cases) {
        manager.invalidateTMEMRange(0, 512, 511);
        run({g::rdp::setTextureImage(0, 2, 320, FbAddress), tileAt(0), tileLoad(16),
             g::rdp::setTextureImage(0, 2, 320, Elsewhere)});
        ASSERT_EQ(regions(), (std::vector<RegionView>{{0, 64, 1, true, 1}})) << c.name;
        runList(c.load);
        EXPECT_EQ(regions(), c.left) << c.name;
    }
}

// A split 32-bit load writes the same words of both halves, so it drops regions of the upper half too.
TEST_F(FramebufferReads, SplitLoadsDropRegionsInBothHalves) {
    run({g::rdp::setTextureImage(0, 2, 320, FbAddress), tileAt(256, 0), g::rdp::loadTLUT(0, 0, 0, 15 << 2, 0),
         g::rdp::setTextureImage(0, 3, 16, Elsewhere), tileAt(4, 3, 0, 8), g::rdp::loadTile(0, 0, 0, 15 << 2, 0)});
    EXPECT_EQ(regions(), (std::vector<RegionView>{{256, 260, 0, false, 1}, {264, 272, 0, false, 1}}));
}

TEST_F(FramebufferReads, TileFramebufferChecksWhetherTheLoadFormsATile) {
    rdp.setTextureImage(0, 2, 320, FbAddress);
    rdp.setTile(0, 0, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(rdp.checkTileFramebuffer(0, 32 << 2, 16 << 2, 95 << 2, 19 << 2));
    EXPECT_FALSE(rdp.checkTileFramebuffer(0, 95 << 2, 16 << 2, 32 << 2, 19 << 2)); // inverted
    // Rows past the image's bottom form no tile.
    EXPECT_FALSE(rdp.checkTileFramebuffer(0, 32 << 2, 240 << 2, 95 << 2, 243 << 2));
    // Only asking: nothing is recorded.
    EXPECT_TRUE(regions().empty());
    EXPECT_TRUE(operations().empty());
}

// With the fast path, a background that is a framebuffer is one load and one rectangle, tracked
// as one 2D command; without it, or for an image in RDRAM only, the strips are drawn.
TEST_F(FramebufferReads, CopiedBackgroundsOfAFramebufferTakeOneTileCopy) {
    constexpr uint32_t RecordAddress = 0x3000;
    Lumo::Workload workload;
    state.workload = &workload;
    rdp.setColorImage(0, 2, 320, 0x300000);
    rdp.setOtherMode(2u << 20, 0);
    const struct {
        const char* name;
        uint32_t image;
        bool fastPath;
        size_t loads;
        size_t copies;
        bool tracked;
    } cases[] = {
        {"fast path", FbAddress, true, 1, 1, true},
        {"fast path off", FbAddress, false, 40, 40, false},
        {"an image in RDRAM", Elsewhere, true, 40, 0, false},
    };
    for (const auto& c : cases) {
        workload.s2dCommands.clear();
        rdp.loadOperations.clear();
        state.pendingFramebufferOperations.clear();
        manager.invalidateTMEMRange(0, 512, 511);
        manager.find(FbAddress)->lastUseTime = manager.nextWriteTimestamp();
        rdp.s2dexFramebufferFastPath = c.fastPath;
        g::Background bg;
        bg.imageW = bg.frameW = 320 << 2;
        bg.imageH = bg.frameH = 240 << 2;
        bg.imagePtr = c.image;
        bg.siz = 2;
        g::write_background(rdram, RecordAddress, bg);
        run(Lumo::GBIFamilyS2DEX, {g::s2dex::bgCopy(RecordAddress)});
        EXPECT_EQ(rdp.loadOperations.size(), c.loads) << c.name;
        EXPECT_EQ(operations().size(), c.copies) << c.name;
        // The command's draw calls are recorded as one S2D command when it is tracked.
        EXPECT_EQ(state.s2dCommand.command, nullptr) << c.name;
        ASSERT_EQ(workload.s2dCommands.size(), c.tracked ? 1u : 0u) << c.name;
        if (c.tracked) {
            EXPECT_EQ(rdp.loadOperations[0].lrt, 239 << 2);
            EXPECT_EQ(operations()[0].tile, (FramebufferTile{FbAddress, 2, 0, 0, 0, 320, 240, 320, 0}));
            EXPECT_EQ(state.drawCall.rect, Lumo::FixedRect(0, 0, 1279, 959));
            // Tracking starts before the rectangle flushes anything: its one draw call is the record's.
            const Lumo::S2DCommandRecord& record = workload.s2dCommands[0];
            EXPECT_EQ(record.drawCallCount, 1u);
            const Lumo::FramebufferPair& pair = workload.fbPairs.at(record.pairIndex);
            EXPECT_EQ(pair.projections.at(record.projectionIndex).drawCalls.at(record.firstDrawCall).rect,
                      Lumo::FixedRect(0, 0, 1279, 959));
        }
    }
}

} // namespace
