#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <functional>

#include "fake_command_worker.h"
#include "harness/fake_render_device.h"
#include "harness/rdram_fixture.h"
#include "lumo/framebuffer.h"
#include "lumo/rdp.h"
#include "lumo/renderer_configuration.h"
#include "lumo/rsp.h"
#include "lumo/shader_library.h"
#include "lumo/state.h"
#include "lumo/workload.h"
#include "lumo/workload_ring.h"

namespace {

using Lumo::DrawAttribute;
using Lumo::FlushReason;
using Lumo::TileDescriptor;

constexpr uint32_t ColorAddress = 0x100000;
constexpr uint32_t DepthAddress = 0x180000;
constexpr uint64_t CycleCopy = uint64_t{2} << 52;
constexpr uint64_t CycleFill = uint64_t{3} << 52;
constexpr uint64_t TwoCycle = uint64_t{1} << 52;

class DrawCalls : public harness::RdramTest {
protected:
    DrawCalls() {
        workload.reset();
        state.workload = &workload;
        workload.addFramebufferPair(ColorAddress, 0, 2, 320, DepthAddress);
    }
    // Opens a draw call of `triangles` triangles with the marked state applied, then closes it.
    void draw(uint32_t triangles) {
        state.flushIfChanged();
        state.applyPendingChanges();
        state.drawCall.triangleCount = triangles;
        state.flush();
    }
    Lumo::FramebufferPair& pair() { return workload.fbPairs[workload.fbPairCount - 1]; }

    uint32_t mi = 0;
    Lumo::State state{rdram, &mi, nullptr};
    Lumo::RDP& rdp = *state.rdp;
    Lumo::Workload workload;
};

TEST_F(DrawCalls, AZeroTriangleCallIsNeverRecorded) {
    for (uint32_t a = 0; a < 28; ++a) state.markChanged(a);
    state.flush();
    EXPECT_EQ(pair().drawCallCount, 0);
    EXPECT_EQ(workload.drawCallCount, 0u);

    state.drawCall.triangleCount = 2;
    state.drawCall.dsdx = 1024;
    state.flush();
    ASSERT_EQ(pair().drawCallCount, 1);
    const Lumo::DrawCall& recorded = pair().projections[0].drawCalls[0];
    EXPECT_EQ(recorded.triangleCount, 2u);
    EXPECT_EQ(recorded.dsdx, 1024);
    EXPECT_EQ(recorded.attributesChanged, state.drawAttributes.mask);
    // The draw call under construction starts over.
    EXPECT_EQ(state.drawCall.triangleCount, 0u);
    EXPECT_EQ(state.drawCall.dsdx, 0);
    EXPECT_EQ(state.drawCall.minWorldIndex, 0xFFFF);
    state.flush();
    EXPECT_EQ(pair().drawCallCount, 1);
}

TEST_F(DrawCalls, AppliedGroupsAreCopiedInAndTheMaskCleared) {
    rdp.setPrimColor(1, 2, 0x11223344);
    rdp.setFillColor(0xABCD);
    state.drawAttributes.reset();
    state.markChanged(DrawAttribute::FillColor); // only the fill colour is marked
    state.applyPendingChanges();
    EXPECT_EQ(state.drawCall.fillColor, 0xABCDu);
    EXPECT_EQ(state.drawCall.rdpParams.primColor.x, 0.0f) << "an unmarked group is not copied";
    EXPECT_EQ(state.drawAttributes.mask, 0u);
}

// One cycle reads only the second cycle's inputs, two cycles both; copy reads texel 0 alone and
// fill never texel 1.
TEST(UsesTexel, CombinerInputsAndCycleModes) {
    const auto combine = [](uint32_t high, uint32_t low) { return (uint64_t{low} << 32) | high; };
    const struct {
        const char* name;
        uint64_t combine;
        uint64_t otherMode;
        bool alphaOnly;
        bool texel0, texel1;
    } cases[] = {
        {"nothing", combine(0, 0), 0, false, false, false},
        {"1-cycle colour A texel 0", combine(1u << 5, 0), 0, false, true, false},
        {"1-cycle colour A texel 1", combine(2u << 5, 0), 0, false, false, true},
        {"1-cycle reads not the first cycle", combine(1u << 20, 0), 0, false, false, false},
        {"2-cycle reads the first cycle", combine(1u << 20, 0), TwoCycle, false, true, false},
        {"colour C texel 0 alpha", combine(8, 0), 0, false, true, false},
        {"colour C texel 1 alpha", combine(9, 0), 0, false, false, true},
        {"colour B", combine(0, 2u << 24), 0, false, false, true},
        {"colour D", combine(0, 1u << 6), 0, false, true, false},
        {"alpha A", combine(0, 1u << 21), 0, false, true, false},
        {"alpha C", combine(0, 2u << 18), 0, false, false, true},
        {"alpha only ignores colour", combine(1u << 5, 0), 0, true, false, false},
        {"alpha only reads alpha", combine(0, 1), 0, true, true, false},
        {"copy", combine(2u << 5, 0), CycleCopy, false, true, false},
        {"fill texel 1 never", combine(2u << 5, 0), CycleFill, false, false, false},
        {"fill texel 0 by the combiner", combine(1u << 5, 0), CycleFill, false, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Lumo::usesTexel(c.combine, c.otherMode, 0, c.alphaOnly), c.texel0) << c.name;
        EXPECT_EQ(Lumo::usesTexel(c.combine, c.otherMode, 1, c.alphaOnly), c.texel1) << c.name;
    }
}

TEST(TileDerivations, SampleSizesMasksAndClamps) {
    const struct {
        uint8_t mask, mode;
        uint16_t ul, lr;
        uint32_t size;
    } cases[] = {
        {0, 0, 0, 4 * 31, 0xFFFF}, // no mask, no clamp
        {5, 0, 0, 4 * 63, 32},     // the mask alone
        {5, 2, 0, 4 * 15, 16},     // a clamp inside the mask
        {5, 2, 0, 4 * 63, 32},     // a mask inside the clamp
        {0, 2, 0, 4 * 99, 100},    // clamp without a mask
        {0, 2, 40, 20, 1},         // lr below ul: one texel
        {0, 2, 40, 0, 1},          {0, 2, 2, 3, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Lumo::tileSampleSize(c.mask, c.mode, c.ul, c.lr), c.size)
            << int(c.mask) << " " << int(c.mode) << " " << c.ul << " " << c.lr;
    }
}

TEST(TileDerivations, ExceedsTMEMAtItsBoundary) {
    TileDescriptor tile;
    tile.siz = 2;
    tile.line = 8; // 64 bytes a row
    // 32 texels of 16 bits are 64 bytes; 64 rows bring 63 x 64 more: 4096 exactly fits.
    EXPECT_FALSE(Lumo::tileExceedsTMEM(tile, 32, 64, false));
    EXPECT_TRUE(Lumo::tileExceedsTMEM(tile, 34, 64, false));
    EXPECT_TRUE(Lumo::tileExceedsTMEM(tile, 32, 65, false));
    // A palette leaves half.
    EXPECT_FALSE(Lumo::tileExceedsTMEM(tile, 32, 32, true));
    EXPECT_TRUE(Lumo::tileExceedsTMEM(tile, 32, 33, true));
    // 32-bit RGBA too; its texels count as 16-bit in the low half.
    tile.siz = 3;
    EXPECT_FALSE(Lumo::tileExceedsTMEM(tile, 32, 32, false));
    EXPECT_TRUE(Lumo::tileExceedsTMEM(tile, 32, 33, false));
    tile.fmt = 2; // a 32-bit CI image is not RGBA
    EXPECT_FALSE(Lumo::tileExceedsTMEM(tile, 32, 64, false));
}

TEST(TileDerivations, NativeSamplerTable) {
    const auto tile = [](uint8_t cms, uint8_t masks, uint16_t lrs, uint8_t cmt, uint8_t maskt, uint16_t lrt) {
        TileDescriptor t;
        t.cms = cms;
        t.masks = masks;
        t.lrs = lrs;
        t.cmt = cmt;
        t.maskt = maskt;
        t.lrt = lrt;
        return t;
    };
    const struct {
        TileDescriptor tile;
        uint32_t sampler;
    } cases[] = {
        {tile(0, 5, 0, 0, 5, 0), 1},                                   // wrap, wrap
        {tile(0, 5, 0, 1, 5, 0), 2},                                   // wrap, mirror
        {tile(0, 5, 0, 2, 5, 31 * 4), 3},                              // wrap, clamp covering the mask
        {tile(0, 5, 0, 3, 5, 31 * 4), 3},                              // wrap, mirror-clamp
        {tile(1, 5, 0, 0, 5, 0), 4},                                   // mirror, wrap
        {tile(1, 5, 0, 1, 5, 0), 5},      {tile(1, 5, 0, 0, 0, 0), 6}, // no T mask: clamped
        {tile(2, 5, 31 * 4, 0, 5, 0), 7},                              // clamp, wrap
        {tile(3, 5, 31 * 4, 1, 5, 0), 8}, {tile(0, 0, 0, 0, 0, 0), 9}, // no masks: clamp, clamp
        {tile(2, 5, 15 * 4, 0, 5, 0), 0},                              // a clamp narrower than the mask
        {tile(0, 5, 0, 2, 4, 31 * 4), 0},                              // a clamp wider than the mask
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Lumo::nativeSamplerOf(cases[i].tile), cases[i].sampler) << "case " << i;
    }
}

TEST_F(DrawCalls, TilesFollowTheTexelsUsedAndTheLevels) {
    rdp.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTile(1, 0, 2, 8, 0x80, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTileSize(0, 0, 0, 31 * 4, 15 * 4);
    state.drawCall.textureOn = 1;

    // Texture LOD: as many tiles as levels, none with 0 levels.
    rdp.setOtherMode(1u << 16, 0);
    state.drawCall.textureLevels = 0;
    draw(1);
    EXPECT_EQ(pair().projections[0].drawCalls[0].tileCount, 0u);
    EXPECT_TRUE(workload.drawData.drawTiles.empty());
    state.drawCall.textureLevels = 3;
    state.markChanged(DrawAttribute::Texture);
    draw(1);
    EXPECT_EQ(pair().projections[0].drawCalls[1].tileCount, 3u);
    ASSERT_EQ(workload.drawData.drawTiles.size(), 3u);
    ASSERT_EQ(workload.drawData.rdpTiles.size(), 3u);
    EXPECT_FALSE(workload.drawData.drawTiles[2].valid) << "tile 2 has no line";

    // Without LOD the combiner decides: texel 1 takes two tiles.
    rdp.setOtherMode(0, 0);
    rdp.setCombine(uint64_t{2} << 5);
    draw(1);
    const Lumo::DrawCall& two = pair().projections[0].drawCalls[2];
    EXPECT_EQ(two.tileIndex, 3u);
    EXPECT_EQ(two.tileCount, 2u);
    const Lumo::DrawTile& first = workload.drawData.drawTiles[3];
    EXPECT_TRUE(first.valid);
    EXPECT_EQ(first.lineWidth, 8u << 2);
    EXPECT_EQ(first.sampleWidth, 0xFFFF);
    EXPECT_EQ(first.exceedsTMEM, 1);
    const Lumo::RDPTile& gpu = workload.drawData.rdpTiles[4];
    EXPECT_EQ(gpu.address, 0x80 * 8);
    EXPECT_EQ(gpu.stride, 64);
    EXPECT_EQ(gpu.cms, 2) << "no mask: clamped";
    EXPECT_EQ(gpu.nativeSampler, 9u);
}

// A tile copy is sampled in the format its texels hold: the framebuffer's own, or the tile's once
// the copy is reinterpreted for it.
TEST(TileCopyFormat, IsTheDrawnFormatOrTheTileFormatAfterReinterpretation) {
    constexpr uint32_t Framebuffer = 0x200000;
    const struct {
        const char* name;
        uint8_t drawnFormat; // of the framebuffer; 5: a depth image
        uint8_t tileFormat;
        uint8_t reinterpret;
        uint8_t expected;
    } cases[] = {
        {"RGBA read as RGBA", 0, 0, 0, 0},
        {"IA read as IA", 3, 3, 0, 3},
        {"RGBA read as IA is reinterpreted", 0, 3, 1, 3},
        {"a depth image read as RGBA", 5, 0, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> memory(0x400000);
        uint32_t mi = 0;
        Lumo::State state{memory.data(), &mi, nullptr};
        state.rdramSize = memory.size();
        Lumo::Workload workload;
        workload.reset();
        state.workload = &workload;
        workload.addFramebufferPair(ColorAddress, 0, 2, 320, DepthAddress);
        Lumo::RDP& rdp = *state.rdp;
        Lumo::FramebufferManager& manager = state.framebufferManager;
        Lumo::Framebuffer& fb = manager.get(Framebuffer, 2, 320, 240);
        fb.lastUseTime = manager.nextWriteTimestamp();
        fb.lastFormat = c.drawnFormat;
        rdp.copyFramebuffersWithGPU = true;
        rdp.setTextureImage(c.tileFormat, 2, 320, Framebuffer);
        rdp.setTile(0, c.tileFormat, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp.loadTile(0, 32 << 2, 16 << 2, 95 << 2, 19 << 2);
        rdp.setTile(0, c.tileFormat, 2, 16, 0, 0, 2, 2, 0, 0, 0, 0);
        rdp.setTileSize(0, 0, 0, 63 << 2, 3 << 2);
        rdp.setCombine(uint64_t{1} << 5);
        state.flushIfChanged();
        state.applyPendingChanges();
        state.drawCall.triangleCount = 1;
        state.flush();
        ASSERT_EQ(workload.drawData.drawTiles.size(), 1u);
        const Lumo::DrawTile& tile = workload.drawData.drawTiles[0];
        ASSERT_EQ(tile.fromTileCopy, 1);
        EXPECT_EQ(tile.reinterpret, c.reinterpret);
        EXPECT_EQ(tile.tileCopyFormat, c.expected);
    }
}

TEST_F(DrawCalls, TileOverridesAreCarriedAsHandles) {
    rdp.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTileOverride(0, 0xDEADBEEF00000010ull);
    rdp.setCombine(uint64_t{1} << 5);
    draw(1);
    ASSERT_EQ(workload.drawData.drawTiles.size(), 1u);
    EXPECT_EQ(workload.drawData.drawTiles[0].hash, 0xDEADBEEF00000010ull);
}

// A tile that samples TMEM loaded out of a framebuffer samples its tile copy instead, when
// framebuffer copies run on the GPU.
TEST_F(DrawCalls, TilesOfFramebufferLoadsSampleTheTileCopy) {
    constexpr uint32_t Framebuffer = 0x200000;
    Lumo::FramebufferManager& manager = state.framebufferManager;
    manager.get(Framebuffer, 2, 320, 240).lastUseTime = manager.nextWriteTimestamp();
    rdp.copyFramebuffersWithGPU = true;
    rdp.setTextureImage(0, 2, 320, Framebuffer);
    rdp.setTile(0, 0, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.loadTile(0, 32 << 2, 16 << 2, 95 << 2, 19 << 2); // 64 x 4 texels into TMEM words [0, 64)
    ASSERT_EQ(manager.getTMEMRegions().size(), 1u);
    // Clamped to the 64 x 4 texels loaded.
    rdp.setTile(0, 0, 2, 16, 0, 0, 2, 2, 0, 0, 0, 0);
    rdp.setTileSize(0, 0, 0, 63 << 2, 3 << 2);
    rdp.setTileOverride(0, 0x77);
    rdp.setCombine(uint64_t{1} << 5);
    draw(1);
    ASSERT_EQ(workload.drawData.drawTiles.size(), 1u);
    const Lumo::DrawTile& copied = workload.drawData.drawTiles[0];
    EXPECT_EQ(copied.fromTileCopy, 1);
    EXPECT_EQ(copied.hash, manager.getTMEMRegions().front().tileCopyId);
    EXPECT_EQ(copied.tileCopyWidth, 64);
    EXPECT_EQ(copied.tileCopyHeight, 4);
    EXPECT_EQ(copied.reinterpret, 0);
    EXPECT_NE(copied.tileCopyKey, 0u);
    EXPECT_EQ(workload.drawData.rdpTiles[0].nativeSampler, 0u);

    // With copies off the tile samples TMEM: its override handle, and the native sampler it fits.
    rdp.copyFramebuffersWithGPU = false;
    state.markChanged(DrawAttribute::Texture);
    draw(1);
    ASSERT_EQ(workload.drawData.drawTiles.size(), 2u);
    EXPECT_EQ(workload.drawData.drawTiles[1].fromTileCopy, 0);
    EXPECT_EQ(workload.drawData.drawTiles[1].hash, 0x77u);
    EXPECT_EQ(workload.drawData.rdpTiles[1].nativeSampler, 9u);
}

TEST_F(DrawCalls, SubmittingMovesThePendingListsAndFlagsThePreviousPair) {
    // A 16-bit colour image filled first (a depth clear), then used as the next pair's depth image.
    workload.fbPairs[0].colorAddress = DepthAddress;
    rdp.setScissor(0, 0, 0, 320 * 4, 240 * 4);
    workload.fbPairs[0].extendDrawArea(Lumo::FixedRect(0, 0, 320 * 4, 100 * 4));
    rdp.setOtherMode(static_cast<uint32_t>(CycleFill >> 32), 0);
    draw(1);
    state.submitFramebufferPair(FlushReason::ColorImageChanged);
    EXPECT_EQ(workload.fbPairs[0].pairFlags, 0);
    EXPECT_EQ(rdp.colorImageChanged, 1) << "the next draw starts a pair of its own";

    workload.addFramebufferPair(ColorAddress, 0, 2, 320, DepthAddress);
    Lumo::FramebufferOperation operation;
    operation.type = Lumo::FramebufferOperation::CreateTileCopy;
    state.pendingFramebufferOperations.push_back(operation);
    state.pendingRamAddresses.push_back(ColorAddress);
    state.displayListAddress = 0x4000;
    pair().depthWrite = 1;
    pair().extendDrawArea(Lumo::FixedRect(0, 0, 320 * 4, 50 * 4));
    state.submitFramebufferPair(FlushReason::SamplingColorImage);

    const Lumo::FramebufferPair& closed = workload.fbPairs[1];
    EXPECT_EQ(closed.flushReason, static_cast<uint32_t>(FlushReason::SamplingColorImage));
    EXPECT_EQ(closed.startOperations.size(), 1u);
    EXPECT_EQ(closed.syncedFramebuffers, std::vector<uint32_t>{ColorAddress});
    EXPECT_TRUE(state.pendingFramebufferOperations.empty());
    EXPECT_TRUE(state.pendingRamAddresses.empty());
    EXPECT_EQ(closed.colorNeedsSync, 1);
    EXPECT_EQ(closed.syncRequired, 1);
    EXPECT_EQ(closed.displayListAddress, 0x4000u);
    EXPECT_EQ(workload.fbPairs[0].pairFlags & 1, 1) << "its colour image is this pair's depth image";
    ASSERT_NE(state.framebufferManager.find(ColorAddress), nullptr);
    EXPECT_EQ(state.framebufferManager.find(ColorAddress)->height, 50u);
    ASSERT_NE(state.framebufferManager.find(DepthAddress), nullptr);
    EXPECT_EQ(state.framebufferManager.find(DepthAddress)->lastFormat, 5u);

    // A closed pair is not closed again.
    state.submitFramebufferPair(FlushReason::ColorImageChanged);
    EXPECT_EQ(closed.flushReason, static_cast<uint32_t>(FlushReason::SamplingColorImage));
}

// The depth clear of a pair that reads or writes depth is the latest earlier pair that drew into its
// depth image as a colour image, when that pair only filled it: pairs of other images between the
// two (the colour image's own clear) leave it so, and a pair that drew anything else into the
// depth image is no depth clear.
TEST_F(DrawCalls, TheDepthClearOfAPairIsTheLatestPairThatOnlyFilledItsDepthImage) {
    struct Case {
        const char* what;
        uint64_t cycle; // of the pair drawn into the depth image
        bool between;   // a pair of the colour image lies between
        uint8_t flagged;
    };
    const Case cases[] = {
        {"a fill, then the pair", CycleFill, false, 1},
        {"a fill, the colour image's clear, then the pair", CycleFill, true, 1},
        {"triangles, the colour image's clear, then the pair", 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        workload.reset();
        state.workload = &workload;
        rdp.setScissor(0, 0, 0, 320 * 4, 240 * 4);
        workload.addFramebufferPair(DepthAddress, 0, 2, 320, DepthAddress);
        pair().extendDrawArea(Lumo::FixedRect(0, 0, 320 * 4, 100 * 4));
        rdp.setOtherMode(static_cast<uint32_t>(c.cycle >> 32), 0);
        draw(1);
        state.submitFramebufferPair(FlushReason::ColorImageChanged);
        if (c.between) {
            workload.addFramebufferPair(ColorAddress, 0, 2, 320, DepthAddress);
            pair().extendDrawArea(Lumo::FixedRect(0, 0, 320 * 4, 100 * 4));
            rdp.setOtherMode(static_cast<uint32_t>(CycleFill >> 32), 0);
            draw(1);
            state.submitFramebufferPair(FlushReason::ColorImageChanged);
        }
        workload.addFramebufferPair(ColorAddress, 0, 2, 320, DepthAddress);
        pair().extendDrawArea(Lumo::FixedRect(0, 0, 320 * 4, 100 * 4));
        pair().depthRead = 1;
        state.submitFramebufferPair(FlushReason::ColorImageChanged);
        EXPECT_EQ(workload.fbPairs[0].pairFlags & 1, c.flagged);
        if (c.between) {
            EXPECT_EQ(workload.fbPairs[1].pairFlags & 1, 0) << "the colour image's clear";
        }
    }
}

TEST_F(DrawCalls, PairsPastTheLimitDropTheirDrawsWithOneWarning) {
    // Every rectangle into another colour image closes its pair and starts the next.
    rdp.setScissor(0, 0, 0, 320 * 4, 240 * 4);
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i <= Lumo::Workload::FramebufferPairLimit + 2; ++i) {
        rdp.setColorImage(0, 2, 320, ColorAddress + i * 0x100);
        rdp.fillRect(0, 0, 40, 40);
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    state.flush();
    EXPECT_NE(printed.find("framebuffer pairs"), std::string::npos);
    ASSERT_EQ(workload.fbPairCount, Lumo::Workload::FramebufferPairLimit);
    EXPECT_EQ(workload.drawCallCount, Lumo::Workload::FramebufferPairLimit) << "one draw call per pair, no more";
    EXPECT_EQ(pair().colorAddress, ColorAddress + (Lumo::Workload::FramebufferPairLimit - 1) * 0x100);
    EXPECT_EQ(pair().drawCallCount, 1) << "no draw of a later image lands in the last pair";
    EXPECT_EQ(std::count_if(workload.warnings.begin(), workload.warnings.end(),
                            [](const Lumo::WorkloadWarning& w) { return w.kind == Lumo::WorkloadWarning::PairLimit; }),
              1);
    // The next frame starts with room again.
    workload.reset();
    EXPECT_FALSE(workload.pairLimitReached);
    EXPECT_TRUE(workload.warnings.empty());
}

TEST_F(DrawCalls, LightsFeedTheProjectionsEstimate) {
    Lumo::RSP& rsp = *state.rsp;
    rsp.setLightColor(0, 0xFF000000); // light 0: red, pointing along +x
    rsp.lights[0][8] = 127;
    rsp.setLightColor(1, 0x20202000); // the ambient light
    rsp.setLightCount(1);
    state.markChanged(DrawAttribute::Lights);
    draw(1);
    const Lumo::LightEstimate& estimate = pair().projections[0].lightEstimate;
    ASSERT_EQ(estimate.directionalSums.size(), 1u);
    EXPECT_FLOAT_EQ(estimate.directionalSums[0].direction.x, 1.0f);
    EXPECT_EQ(estimate.ambientCount, 1u);
    EXPECT_FLOAT_EQ(estimate.ambientSum.x, 0x20 / 255.0f);
}

// The draw calls between the begin and the end of an extended vertex depth test count their
// indices into the workload.
TEST_F(DrawCalls, VertexTestRunsSumTheirIndices) {
    const struct {
        uint8_t mode;
        uint32_t triangles;
    } draws[] = {{0, 5}, {1, 1}, {0, 2}, {0, 3}, {2, 1}, {0, 7}};
    for (const auto& d : draws) {
        state.rsp->extendedDrawType = d.mode;
        state.markChanged(DrawAttribute::Extended);
        draw(d.triangles);
    }
    EXPECT_EQ(workload.indexCount, 3u * (2 + 3));
    EXPECT_EQ(state.vertexTestActive, 0);
}

TEST_F(DrawCalls, S2DRecordsOnlyForCommandsThatDrew) {
    const uint8_t commands[2] = {};
    state.beginS2DCommand(&commands[0]);
    state.endS2DCommand();
    EXPECT_TRUE(workload.s2dCommands.empty());

    state.drawCall.triangleCount = 2;
    state.flush(); // before the command: not its draw call
    state.beginS2DCommand(&commands[1]);
    state.drawCall.triangleCount = 2;
    state.beginS2DCommand(&commands[1]); // the same command: still tracked, nothing flushed
    EXPECT_EQ(state.drawCall.triangleCount, 2u);
    state.flush();
    state.drawCall.triangleCount = 2;
    state.endS2DCommand();
    ASSERT_EQ(workload.s2dCommands.size(), 1u);
    const Lumo::S2DCommandRecord& record = workload.s2dCommands[0];
    EXPECT_EQ(record.pairIndex, 0u);
    EXPECT_EQ(record.projectionIndex, 0u);
    EXPECT_EQ(record.firstDrawCall, 1u);
    EXPECT_EQ(record.drawCallCount, 2u);
    EXPECT_EQ(record.displayListPointer, reinterpret_cast<uintptr_t>(&commands[1]));
    EXPECT_EQ(state.s2dCommand.command, nullptr);
}

// The RAM sync before a display list, on the fake device: a framebuffer the CPU wrote since the
// GPU last drew it is uploaded into the workload's pool on the framebuffer worker, and the next
// pair takes the operation that writes it over the render target and the flags that say so.
struct RamSyncScene {
    static constexpr uint32_t Rows = 8; // 320 x 8 16-bit pixels: 5,120 bytes an image

    explicit RamSyncScene(uint8_t* rdram) : state(rdram, &mi, nullptr) {
        library.setupCommonShaders(renderInterface, device);
        library.setupMultisamplingShaders(renderInterface, device, ostrel::RenderMultisampling{});
        state.rdramSize = 0x800000;
        state.framebufferWorker = &worker;
        state.ext.shaderLibrary = &library;
        workload.reset();
        state.workload = &workload;
        state.rdp->setScissor(0, 0, 0, 320 * 4, 240 * 4);
    }
    // One pair drawing `rows` rows of the colour image (and of the depth image with `depth`).
    Lumo::FramebufferPair& drawPair(uint32_t rows, bool depth) {
        workload.addFramebufferPair(ColorAddress, 0, 2, 320, DepthAddress);
        Lumo::FramebufferPair& pair = workload.fbPairs[workload.fbPairCount - 1];
        pair.depthWrite = depth ? 1 : 0;
        pair.extendDrawArea(Lumo::FixedRect(0, 0, 320 * 4, int32_t(rows) * 4));
        state.submitFramebufferPair(FlushReason::ColorImageChanged);
        return pair;
    }
    // The end of a frame as the frame submission ends it: the framebuffers drawn are hashed and the
    // next list's sync is armed.
    void endFrame() {
        state.framebufferManager.hashUsedFramebuffers(state.rdram, state.rdramSize);
        state.framebufferManager.resetFrameUse();
        state.ramSyncPending = 1;
    }

    uint32_t mi = 0;
    harness::FakeRenderDevice device;
    harness::FakeRenderInterface renderInterface;
    Lumo::ShaderLibrary library{false, false};
    lumo_test::FakeCommandWorker worker{&device};
    Lumo::State state;
    Lumo::Workload workload;
};

class RamSync : public harness::RdramTest {
protected:
    void cpuWrite(uint32_t address, uint32_t value) { std::memcpy(rdram + address, &value, 4); }
};

TEST_F(RamSync, CpuWritesBecomeUploadsForTheNextPair) {
    constexpr uint32_t ImageBytes = 320 * 2 * RamSyncScene::Rows;
    const struct {
        const char* name;
        bool depth;
        uint32_t writeAddress;    // 0: nothing written
        uint32_t expectedAddress; // 0: nothing to upload
        uint32_t expectedKind;
    } cases[] = {
        {"nothing written", false, 0, 0, 0},
        {"a word of the colour image", false, ColorAddress + 100, ColorAddress, Lumo::TexturePool::Color},
        {"its last drawn word", false, ColorAddress + ImageBytes - 4, ColorAddress, Lumo::TexturePool::Color},
        {"past the drawn rows", false, ColorAddress + ImageBytes, 0, 0},
        {"the depth image", true, DepthAddress + 8, DepthAddress, Lumo::TexturePool::Depth},
        {"the depth image of a pair without depth", false, DepthAddress + 8, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(rdram + ColorAddress, 0, 0x100000);
        RamSyncScene scene(rdram);
        Lumo::State& state = scene.state;
        scene.drawPair(RamSyncScene::Rows, c.depth);
        scene.endFrame();
        if (c.writeAddress != 0) cpuWrite(c.writeAddress, 0x12345678);

        state.syncFramebuffersFromRam();
        EXPECT_EQ(state.ramSyncPending, 0);
        if (c.expectedAddress == 0) {
            EXPECT_TRUE(state.pendingFramebufferOperations.empty());
            EXPECT_TRUE(state.pendingRamAddresses.empty());
            EXPECT_EQ(scene.worker.submissions, 0) << "nothing waits on the GPU";
            continue;
        }
        ASSERT_EQ(state.pendingFramebufferOperations.size(), 1u);
        const Lumo::FramebufferOperation op = state.pendingFramebufferOperations[0];
        EXPECT_EQ(op.type, Lumo::FramebufferOperation::WriteChanges);
        EXPECT_EQ(op.address, c.expectedAddress);
        const Lumo::TexturePool::PooledTexture* pooled = scene.workload.texturePool.find(op.id);
        ASSERT_NE(pooled, nullptr) << "the upload lives in the workload's pool";
        EXPECT_EQ(pooled->kind, c.expectedKind);
        EXPECT_EQ(pooled->width, 320u);
        EXPECT_EQ(scene.worker.list.count("dispatch"), 1u) << "the whole image written into the texture";
        EXPECT_EQ(scene.worker.submissions, 1) << "run before the workload is handed over";
        EXPECT_EQ(state.pendingRamAddresses, std::vector<uint32_t>{c.expectedAddress});

        // The next pair of that image starts with the write and is flagged as refreshed from RDRAM.
        const Lumo::FramebufferPair& next = scene.drawPair(4, c.depth);
        ASSERT_EQ(next.startOperations.size(), 1u);
        EXPECT_EQ(next.startOperations[0].id, op.id);
        EXPECT_EQ(next.syncedFramebuffers, std::vector<uint32_t>{c.expectedAddress});
        EXPECT_EQ(next.colorNeedsSync, c.depth ? 0 : 1);
        EXPECT_EQ(next.depthNeedsSync, c.depth ? 1 : 0);
        EXPECT_EQ(next.syncRequired, 1);
        EXPECT_TRUE(state.pendingFramebufferOperations.empty());
    }
}

TEST_F(RamSync, RunsOncePerFrameAndTheBytesRefreshedWearOffWithGpuDraws) {
    RamSyncScene scene(rdram);
    Lumo::State& state = scene.state;
    scene.drawPair(RamSyncScene::Rows, false);
    scene.endFrame();
    cpuWrite(ColorAddress, 1);
    state.syncFramebuffersFromRam();
    ASSERT_EQ(state.pendingFramebufferOperations.size(), 1u);
    Lumo::Framebuffer& fb = *state.framebufferManager.find(ColorAddress);
    EXPECT_EQ(fb.remainingBytes, 320u * 2 * RamSyncScene::Rows) << "every pixel of the image was refreshed";

    // Later lists of the same frame do not look again.
    cpuWrite(ColorAddress + 4, 2);
    state.syncFramebuffersFromRam();
    EXPECT_EQ(state.pendingFramebufferOperations.size(), 1u);
    EXPECT_EQ(scene.worker.submissions, 1);

    // Each GPU draw takes its extent off, never below 0.
    scene.drawPair(4, false);
    EXPECT_EQ(fb.remainingBytes, 320u * 2 * 4);
    scene.drawPair(6, false);
    EXPECT_EQ(fb.remainingBytes, 0u);
    EXPECT_EQ(fb.maxDrawnBytes, 320u * 2 * RamSyncScene::Rows) << "the hashed extent only grows";

    // Nothing changed since the frame ended: the next frame's sync uploads nothing.
    scene.endFrame();
    state.syncFramebuffersFromRam();
    EXPECT_TRUE(state.pendingFramebufferOperations.empty());
    EXPECT_EQ(scene.worker.submissions, 1);
}

TEST_F(RamSync, WithoutAGpuTheChangedImagesAreOnlyFlagged) {
    RamSyncScene scene(rdram);
    Lumo::State& state = scene.state;
    state.framebufferWorker = nullptr;
    scene.drawPair(RamSyncScene::Rows, false);
    scene.endFrame();
    cpuWrite(ColorAddress, 1);
    state.syncFramebuffersFromRam();
    EXPECT_TRUE(state.pendingFramebufferOperations.empty());
    EXPECT_EQ(state.pendingRamAddresses, std::vector<uint32_t>{ColorAddress});
    EXPECT_EQ(scene.drawPair(4, false).colorNeedsSync, 1);
}

TEST(CpuWriteMessage, PrintedForTheFirstSixteenThenAtPowersOfTwo) {
    std::vector<uint32_t> printed;
    for (uint32_t count = 1; count <= 130; ++count) {
        if (Lumo::reportsCpuWrite(count)) printed.push_back(count);
    }
    EXPECT_EQ(printed, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64, 128}));
}

// A readback buffer whose mapping lets a test run code at the moment the write-back reads the
// converted rows, after it compared RDRAM with the snapshot and before it writes.
class HookedBuffer final : public ostrel::RenderBuffer {
public:
    void* map(uint32_t, const void*) override {
        if (onMap) onMap();
        return memory.data();
    }
    void unmap(uint32_t, const void*) override {}
    std::unique_ptr<ostrel::RenderBufferFormattedView> createBufferFormattedView(ostrel::RenderFormat) override {
        return nullptr;
    }
    void setName(const std::string&) override {}
    uint64_t getDeviceAddress() const override { return 0; }
    bool reservedBufferQuery() const override { return true; }

    std::vector<uint8_t> memory;
    std::function<void()> onMap;
};

class RamWriteBack : public DrawCalls {
protected:
    static constexpr uint32_t Address = 0x200000;
    static constexpr uint32_t Width = 8; // 16-bit: 16 bytes a row
    RamWriteBack() {
        framebuffer.address = Address;
        framebuffer.width = Width;
        framebuffer.siz = 2;
        framebuffer.height = 4;
    }
    // The GPU's conversion of rows [0, 4): every pixel 0x1234.
    HookedBuffer& convertRows() { return convertRows(framebuffer); }
    HookedBuffer& convertRows(Lumo::Framebuffer& target) {
        Lumo::FramebufferChanges& changes = target.changes;
        changes.readbacks.resize(1);
        Lumo::ReadbackRecord& record = changes.readbacks[0];
        auto buffer = std::make_unique<HookedBuffer>();
        buffer->memory.assign(Width * 4 * 4, 0);
        for (uint32_t i = 0; i < Width * 4; ++i) {
            buffer->memory[i * 4] = 0x12;
            buffer->memory[i * 4 + 1] = 0x34;
        }
        HookedBuffer& hooked = *buffer;
        record.readbackBuffer = std::move(buffer);
        record.begin = 0;
        record.end = Width * 4 * 4;
        changes.readbackCount = 1;
        changes.readbackCursor = 0;
        return hooked;
    }
    uint32_t word(uint32_t address) {
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(rdram + address)).load();
    }

    Lumo::Framebuffer framebuffer;
};

TEST_F(RamWriteBack, CleanRowsAreWrittenAndHashed) {
    convertRows();
    state.addPendingRamCopy(framebuffer, Width, 0, 4);
    state.checkPendingRamCopies();
    EXPECT_EQ(word(Address), 0x12341234u);
    EXPECT_EQ(word(Address + 60), 0x12341234u);
    EXPECT_EQ(word(Address + 64), 0u) << "past the rows";
    EXPECT_TRUE(state.pendingRamCopies.empty());
    EXPECT_TRUE(state.ramSnapshots.empty());
    ASSERT_TRUE(state.writtenBackHashes.count(Address));
    EXPECT_TRUE(state.writtenBackHashes[Address].valid);

    // The CPU changing the written bytes afterwards is found by the next frame's RAM sync.
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(rdram + Address + 8)).store(7);
    state.ramSyncPending = 1;
    state.syncFramebuffersFromRam();
    EXPECT_EQ(state.pendingRamAddresses, std::vector<uint32_t>{Address});
    EXPECT_EQ(state.ramSyncPending, 0);
}

TEST_F(RamWriteBack, TheGpusRowsWrittenBackAreNotTakenForACpuWrite) {
    Lumo::FramebufferManager& manager = state.framebufferManager;
    Lumo::Framebuffer& record = manager.get(Address, 2, Width, 4);
    record.noteGpuDraw(Width * 2 * 4);
    manager.hashUsedFramebuffers(rdram, state.rdramSize);
    convertRows(record);
    state.addPendingRamCopy(record, Width, 0, 4);
    state.ramSyncPending = 1;
    state.syncFramebuffersFromRam(); // writes the rows back first
    ASSERT_EQ(word(Address), 0x12341234u);
    EXPECT_TRUE(state.pendingRamAddresses.empty());
    EXPECT_TRUE(record.ramHashValid);

    // A CPU write after the write-back is found.
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(rdram + Address + 4)).store(9);
    state.ramSyncPending = 1;
    state.syncFramebuffersFromRam();
    EXPECT_EQ(state.pendingRamAddresses, std::vector<uint32_t>{Address});
}

TEST_F(RamWriteBack, ACpuWriteBeforeTheCopyKeepsTheCpusBytes) {
    convertRows();
    state.addPendingRamCopy(framebuffer, Width, 0, 4);
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(rdram + Address + 20)).store(0xCAFEF00D);
    testing::internal::CaptureStderr();
    state.checkPendingRamCopies();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("0x00200000 before its frame"), std::string::npos) << printed;
    EXPECT_EQ(word(Address + 20), 0xCAFEF00Du);
    EXPECT_EQ(word(Address), 0u) << "nothing of the framebuffer is written";
    EXPECT_EQ(state.cpuWriteCount, 1u);
}

// A second thread writes one word while the write-back runs: the compare-exchange finds it, the
// CPU's word stays and the framebuffer's write-back stops there.
TEST_F(RamWriteBack, ACpuWriteWhileTheCopyRunsKeepsTheCpusWord) {
    HookedBuffer& buffer = convertRows();
    std::mutex mutex;
    std::condition_variable changed;
    bool go = false, written = false;
    std::thread cpu([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return go; });
        std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(rdram + Address + 32)).store(0x0BADF00D);
        written = true;
        changed.notify_all();
    });
    buffer.onMap = [&] {
        std::unique_lock lock(mutex);
        go = true;
        changed.notify_all();
        changed.wait(lock, [&] { return written; });
    };
    state.addPendingRamCopy(framebuffer, Width, 0, 4);
    testing::internal::CaptureStderr();
    state.checkPendingRamCopies();
    const std::string printed = testing::internal::GetCapturedStderr();
    cpu.join();
    EXPECT_NE(printed.find("Lumo: the CPU wrote to the framebuffer at 0x00200000 while its frame was copied to RAM a "
                           "list late; it keeps what the CPU wrote (1 times so far)"),
              std::string::npos)
        << printed;
    EXPECT_EQ(word(Address + 32), 0x0BADF00Du);
    EXPECT_EQ(word(Address), 0x12341234u) << "the words before it were written";
    EXPECT_EQ(word(Address + 36), 0u) << "and none after it";
    EXPECT_FALSE(state.writtenBackHashes.count(Address)) << "a raced framebuffer gets no hash";
    EXPECT_EQ(state.ramCopySkips[Address], 1u);
}

TEST_F(RamWriteBack, SnapshotsCoverTheRegisteredRows) {
    framebuffer.address = Address + 2; // not word aligned
    state.addPendingRamCopy(framebuffer, Width, 1, 3);
    const Lumo::RamSnapshot& snapshot = state.ramSnapshots.at(Address + 2);
    EXPECT_EQ(snapshot.base, Address);
    EXPECT_EQ(snapshot.words.size(), (2u + 3 * 16 + 3) / 4);
    ASSERT_EQ(snapshot.ranges.size(), 1u);
    EXPECT_EQ(snapshot.ranges[0], (std::pair<uint32_t, uint32_t>{(2 + 16) / 4, (2 + 48 + 3) / 4}));
    // Nothing pending after a check: the snapshots go.
    state.pendingRamCopies.clear();
    state.checkPendingRamCopies();
    EXPECT_TRUE(state.ramSnapshots.empty());
}

// Conversions named by a tag are read by it, whatever the order they were recorded in, and a
// frame's conversions are forgotten once its copies were resolved.
TEST_F(RamWriteBack, ATaggedCopyReadsTheConversionOfItsTag) {
    HookedBuffer& first = convertRows();
    for (size_t i = 0; i < first.memory.size(); i += 4) first.memory[i] = 0x56; // every pixel 0x5634
    Lumo::FramebufferChanges& changes = framebuffer.changes;
    changes.readbacks[0].tag = 7;
    Lumo::ReadbackRecord second;
    auto buffer = std::make_unique<HookedBuffer>();
    buffer->memory.assign(Width * 4 * 4, 0);
    for (size_t i = 0; i < buffer->memory.size(); i += 4) buffer->memory[i] = 0x9A; // 0x9A00
    second.readbackBuffer = std::move(buffer);
    second.end = Width * 4 * 4;
    second.tag = 9;
    changes.readbacks.push_back(std::move(second));
    changes.readbackCount = 2;

    state.addPendingRamCopy(framebuffer, Width, 0, 4, 9);
    state.checkPendingRamCopies();
    EXPECT_EQ(word(Address), 0x9A009A00u);
    EXPECT_EQ(word(Address + 60), 0x9A009A00u);
    EXPECT_EQ(changes.readbackCount, 0u) << "the frame's conversions are forgotten";
    EXPECT_TRUE(state.writtenBackHashes[Address].valid);

    // A tag nothing was converted for writes nothing.
    std::vector<uint8_t> rows;
    uint64_t key = 0;
    EXPECT_FALSE(changes.copyReadback(Width, 2, 0, 4, rows, key, 7));
}

// The ring as the State sees it, drawn up to workload `processed`; a wait is counted and, as no
// thread draws here, runs out.
class DrawnUpTo final : public Lumo::WorkloadRing {
public:
    Lumo::Workload& workload(uint32_t) override { return held; }
    Lumo::WorkloadInfo& info(uint32_t) override { return heldInfo; }
    uint32_t writeCursorValue() const override { return 0; }
    bool advanceCursor() override { return false; }
    uint32_t previousCursor() const override { return 0; }
    void repeatLastWorkload() override {}
    void waitForIdle() override { ++waits; }
    bool waitForWorkloadId(uint64_t id, std::chrono::milliseconds) override {
        ++waits;
        return id <= processed;
    }
    uint64_t processedWorkloadId() const override { return processed; }

    uint64_t processed = 0;
    int waits = 0;
    Lumo::Workload held;
    Lumo::WorkloadInfo heldInfo;
};

// Until the workload thread has drawn the workload the copies come from, a check (alone, or the
// RAM sync's at a display list's start) leaves them pending and RDRAM as it is, and does not wait;
// the first check after it was drawn writes the rows.
TEST_F(RamWriteBack, CopiesWaitForTheirWorkloadToBeDrawnWithoutAWaitOfTheirOwn) {
    DrawnUpTo ring;
    ring.processed = 4;
    state.ext.workloadQueue = &ring;
    state.pendingRamCopyWorkload = 5;
    convertRows();
    state.addPendingRamCopy(framebuffer, Width, 0, 4);
    state.checkPendingRamCopies();
    state.ramSyncPending = 1;
    state.syncFramebuffersFromRam();
    EXPECT_EQ(word(Address), 0u);
    EXPECT_EQ(state.pendingRamCopies.size(), 1u);
    EXPECT_EQ(ring.waits, 0);

    ring.processed = 5;
    state.checkPendingRamCopies();
    EXPECT_EQ(word(Address), 0x12341234u);
    EXPECT_TRUE(state.pendingRamCopies.empty());
    EXPECT_EQ(ring.waits, 0);
    state.ext.workloadQueue = nullptr;
}

// Render to RAM registers every image the frame drew, once, over the rows its pairs drew.
class RamWriteBackRegistration : public DrawCalls {
protected:
    RamWriteBackRegistration() {
        state.ext.emulatorConfiguration = &configuration;
        workload.reset();
        // Pair 0: colour rows 10..20, depth written. Pair 1: the same colour image, rows 30..40.
        // Pair 2: a 4-bit image. Pair 3: an 8-bit image that draws nothing.
        addPair(ColorAddress, 2, 320, 10, 20, true);
        addPair(ColorAddress, 2, 320, 30, 40, false);
        addPair(0x300000, 0, 64, 0, 8, false);
        workload.addFramebufferPair(0x310000, 2, 1, 64, DepthAddress);
    }
    void addPair(uint32_t address, uint8_t siz, uint16_t width, int32_t top, int32_t bottom, bool depth) {
        workload.addFramebufferPair(address, 0, siz, width, DepthAddress);
        Lumo::FramebufferPair& added = pair();
        added.drawArea.ulx = 0;
        added.drawArea.uly = top * 4;
        added.drawArea.lrx = width * 4;
        added.drawArea.lry = bottom * 4;
        added.depthWrite = depth ? 1 : 0;
        added.drawCallCount = 2; // a pair that drew is not reused by the next
        added.ditherCounts[3] = 2;
        state.framebufferManager.get(address, siz, width, uint32_t(bottom));
        if (depth) state.framebufferManager.get(DepthAddress, 2, width, uint32_t(bottom));
    }

    Lumo::EmulatorConfiguration configuration;
};

TEST_F(RamWriteBackRegistration, EveryDrawnImageOfEightBitsOrMoreIsListedOnce) {
    state.registerRamWriteBacks(5);
    ASSERT_EQ(workload.ramWriteBacks.size(), 2u);
    const Lumo::RamWriteBack& color = workload.ramWriteBacks[0];
    EXPECT_EQ(color.address, ColorAddress);
    EXPECT_EQ(color.fmt, 0u);
    EXPECT_EQ(color.rowStart, 10u);
    EXPECT_EQ(color.rowEnd, 40u);
    EXPECT_EQ(color.tag, 5u);
    const Lumo::RamWriteBack& depth = workload.ramWriteBacks[1];
    EXPECT_EQ(depth.address, DepthAddress);
    EXPECT_EQ(depth.fmt, 5u);
    EXPECT_EQ(depth.rowEnd, 20u);
    ASSERT_EQ(state.pendingRamCopies.size(), 2u);
    EXPECT_EQ(state.pendingRamCopies[0].tag, 5u);
    EXPECT_EQ(state.pendingRamCopyWorkload, 5u);
    EXPECT_TRUE(state.ramSnapshots.count(ColorAddress));
    // The conversion dithers as the frame's draws did (none).
    EXPECT_EQ(state.framebufferManager.find(ColorAddress)->dominantDitherMode(), 3u);

    // Until those are resolved, no later frame registers more.
    workload.ramWriteBacks.clear();
    state.registerRamWriteBacks(6);
    EXPECT_TRUE(workload.ramWriteBacks.empty());
    EXPECT_EQ(state.pendingRamCopyWorkload, 5u);
}

TEST_F(RamWriteBackRegistration, NothingIsRegisteredWhenOffOrWhileTheDebuggerHoldsTheGame) {
    const std::function<void()> cases[] = {
        [&] { configuration.framebufferRenderToRAM = false; },
        [&] { state.ext.emulatorConfiguration = nullptr; },
        [&] { state.debuggerPaused = true; },
        [&] { state.debuggerFramebufferPairLimit = 0; },
        [&] { state.debuggerDrawCallLimit = 3; },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        configuration = Lumo::EmulatorConfiguration{};
        state.ext.emulatorConfiguration = &configuration;
        state.debuggerPaused = false;
        state.debuggerFramebufferPairLimit = -1;
        state.debuggerDrawCallLimit = -1;
        cases[i]();
        state.registerRamWriteBacks(5);
        EXPECT_TRUE(workload.ramWriteBacks.empty()) << "case " << i;
        EXPECT_TRUE(state.pendingRamCopies.empty()) << "case " << i;
    }
}

} // namespace
