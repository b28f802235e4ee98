#include "interpreter_fixture.h"

namespace {

using namespace interpreter_tests;
using Lumo::FixedRect;
using Lumo::LoadType;

constexpr uint32_t CopyMode = 2u << 20;
constexpr uint32_t RecordAddress = 0x3000;
constexpr uint32_t ImageAddress = 0x100000;

class S2DEXCommands : public InterpreterFixture {
protected:
    S2DEXCommands() {
        state.workload = &workload;
        useFamily(Lumo::GBIFamilyS2DEX);
        rdp.setColorImage(0, 2, 320, 0x200000);
    }
    // The rectangles drawn, in order: the draw calls recorded in the frame's pairs, then the one
    // still under construction.
    std::vector<FixedRect> rectangles() const {
        std::vector<FixedRect> out;
        for (uint32_t p = 0; p < workload.fbPairCount; ++p) {
            const Lumo::FramebufferPair& pair = workload.fbPairs[p];
            for (uint32_t j = 0; j < pair.projectionCount; ++j) {
                const Lumo::Projection& projection = pair.projections[j];
                for (uint32_t d = 0; d < projection.drawCallCount; ++d) out.push_back(projection.drawCalls[d].rect);
            }
        }
        if (state.drawCall.triangleCount > 0) out.push_back(state.drawCall.rect);
        return out;
    }
    const std::vector<Lumo::LoadOperation>& loads() const { return rdp.loadOperations; }

    Lumo::Workload workload;
};

// A 320x240 16-bit image fills six rows of TMEM at a time: forty strips of one rectangle each,
// copied one texel per pixel.
TEST_F(S2DEXCommands, BackgroundCopyDrawsOneRectanglePerStrip) {
    g::Background bg;
    bg.imageW = 320 << 2;
    bg.imageH = 240 << 2;
    bg.frameW = 320 << 2;
    bg.frameH = 240 << 2;
    bg.imagePtr = ImageAddress;
    bg.siz = 2;
    g::write_background(rdram, RecordAddress, bg);
    rdp.setOtherMode(CopyMode, 0);
    run({g::s2dex::bgCopy(RecordAddress)});

    ASSERT_EQ(loads().size(), 40u);
    EXPECT_EQ(loads()[0].ult, 0);
    EXPECT_EQ(loads()[0].lrt, 5 << 2);
    EXPECT_EQ(loads()[0].lrs, 319 << 2);
    EXPECT_EQ(loads()[39].ult, 234 << 2);
    EXPECT_EQ(loads()[39].texture.address, ImageAddress);
    EXPECT_EQ(loads()[39].texture.width, 320);
    EXPECT_EQ(loads()[39].tile.line, 80);
    const std::vector<FixedRect> rects = rectangles();
    ASSERT_EQ(rects.size(), 40u);
    EXPECT_EQ(rects[0], FixedRect(0, 0, 1279, 23));
    EXPECT_EQ(rects[39], FixedRect(0, 39 * 24, 1279, 959));
    const std::vector<float> tc = rectangleCorners(workload.drawData.rawTcFloats);
    ASSERT_EQ(tc.size(), 40u * 8);
    EXPECT_EQ(std::vector<float>(tc.begin(), tc.begin() + 8), (std::vector<float>{0, 0, 320, 0, 0, 6, 320, 6}));
    EXPECT_EQ(rdp.tiles[0].siz, 2);
    // Strips of an image in RDRAM are no command record of their own (only the framebuffer fast
    // path's single draw is), and nothing is tracked after the command.
    EXPECT_TRUE(workload.s2dCommands.empty());
    EXPECT_EQ(state.s2dCommand.command, nullptr);
}

TEST_F(S2DEXCommands, BackgroundCopyWithRowsBeyondTheImageDrawsOnlyTheImage) {
    g::Background bg;
    bg.imageW = 16 << 2;
    bg.imageH = 8 << 2;
    bg.imageY = 6 << 5; // two rows left
    bg.frameW = 16 << 2;
    bg.frameH = 100 << 2;
    bg.siz = 2;
    g::write_background(rdram, RecordAddress, bg);
    run({g::s2dex::bgCopy(RecordAddress)});
    ASSERT_EQ(loads().size(), 1u);
    EXPECT_EQ(loads()[0].ult, 6 << 2);
    EXPECT_EQ(loads()[0].lrt, 7 << 2);
}

// Scaled backgrounds: half a texel per pixel, clipped to the scissor, strips of 31 rows (one row of
// the 32 that fit is kept for filtering).
TEST_F(S2DEXCommands, ScaledBackgroundClipsToTheScissorAndStepsThroughStrips) {
    g::Background bg;
    bg.imageW = 64 << 2;
    bg.imageH = 64 << 2;
    bg.frameW = 128 << 2;
    bg.frameH = 128 << 2;
    bg.siz = 2;
    bg.scaleW = bg.scaleH = 512;
    g::write_background(rdram, RecordAddress, bg);
    rdp.setScissor(0, 0, 0, 400, 400);
    run({g::s2dex::bg1Cycle(RecordAddress)});
    const std::vector<FixedRect> rects = rectangles();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], FixedRect(0, 0, 400, 248));
    EXPECT_EQ(rects[1], FixedRect(0, 248, 400, 400));
    ASSERT_EQ(loads().size(), 2u);
    EXPECT_EQ(loads()[1].ult, 31 << 2);
    EXPECT_EQ(state.drawCall.dsdx, 512);
}

// A strip that crosses the image's last row is loaded in two parts, the second from the top.
TEST_F(S2DEXCommands, ScaledBackgroundWrapsAtTheImageBottom) {
    g::Background bg;
    bg.imageW = 64 << 2;
    bg.imageH = 64 << 2;
    bg.imageY = 50 << 5;
    bg.frameW = 64 << 2;
    bg.frameH = 20 << 2;
    bg.siz = 2;
    g::write_background(rdram, RecordAddress, bg);
    run({g::s2dex::bg1Cycle(RecordAddress)});
    ASSERT_EQ(loads().size(), 2u);
    EXPECT_EQ(loads()[0].ult, 50 << 2);
    EXPECT_EQ(loads()[0].lrt, 63 << 2);
    EXPECT_EQ(loads()[1].ult, 0);
    EXPECT_EQ(loads()[1].lrt, 17 << 2);
    EXPECT_EQ(loads()[1].tile.tmem, 14 * 16);
    EXPECT_EQ(rectangles(), (std::vector<FixedRect>{FixedRect(0, 0, 256, 80)}));
}

// Mirrored backgrounds start each rectangle at the right edge of the columns they show and step
// back through them: copied (two strips of a 16x8 image drawn from column 2) and scaled (half a
// texel per pixel, clipped to 100 of the frame's 128 pixels).
TEST_F(S2DEXCommands, FlippedBackgroundsStepBackFromTheRightEdge) {
    g::Background bg;
    bg.imageX = 2 << 5;
    bg.imageW = 18 << 2;
    bg.imageH = 8 << 2;
    bg.frameW = 16 << 2;
    bg.frameH = 8 << 2;
    bg.siz = 2;
    bg.flip = 1;
    g::write_background(rdram, RecordAddress, bg);
    rdp.setOtherMode(CopyMode, 0);
    run({g::s2dex::bgCopy(RecordAddress)});
    std::vector<float> tc = rectangleCorners(workload.drawData.rawTcFloats);
    ASSERT_EQ(tc.size(), 8u);
    EXPECT_EQ(tc, (std::vector<float>{18, 0, 2, 0, 18, 8, 2, 8}));

    workload.drawData.rawTcFloats.clear();
    bg = g::Background{};
    bg.imageW = 64 << 2;
    bg.imageH = 64 << 2;
    bg.frameW = 128 << 2;
    bg.frameH = 16 << 2;
    bg.siz = 2;
    bg.flip = 1;
    bg.scaleW = bg.scaleH = 512;
    g::write_background(rdram, RecordAddress, bg);
    rdp.setOtherMode(0, 0);
    rdp.setScissor(0, 0, 0, 400, 400);
    run({g::s2dex::bg1Cycle(RecordAddress)});
    EXPECT_EQ(state.drawCall.dsdx, -512);
    tc = rectangleCorners(workload.drawData.rawTcFloats);
    ASSERT_EQ(tc.size(), 8u);
    EXPECT_EQ(tc[0], 64);
    EXPECT_EQ(tc[2], 14);
}

// A scaled background's rows repeat from its origin row: drawing starts imageY's distance below
// it, or that far above it counted up from the image's bottom.
TEST_F(S2DEXCommands, ScaledBackgroundsStartFromTheirOriginRow) {
    const struct {
        uint16_t imageY;
        int32_t imageYorig;
        uint16_t firstRow;
        size_t loadCount;
    } cases[] = {{10 << 5, 4 << 5, 6, 1}, {2 << 5, 10 << 5, 56, 2}, {0, -(70 << 5), 6, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.imageYorig);
        rdp.loadOperations.clear();
        g::Background bg;
        bg.imageW = 64 << 2;
        bg.imageH = 64 << 2;
        bg.imageY = c.imageY;
        bg.imageYorig = c.imageYorig;
        bg.frameW = 64 << 2;
        bg.frameH = 20 << 2;
        bg.siz = 2;
        g::write_background(rdram, RecordAddress, bg);
        run({g::s2dex::bg1Cycle(RecordAddress)});
        ASSERT_EQ(loads().size(), c.loadCount);
        EXPECT_EQ(loads()[0].ult, c.firstRow << 2);
    }
}

TEST_F(S2DEXCommands, BackgroundRecordsOutsideRdramAreSkipped) {
    state.rdramSize = 0x8000;
    run({g::s2dex::bgCopy(0x8000 - 16), g::s2dex::bg1Cycle(0x8000 - 16)});
    EXPECT_TRUE(loads().empty());
    EXPECT_EQ(workload.drawCallCount, 0u);
    EXPECT_TRUE(workload.s2dCommands.empty());
    EXPECT_EQ(state.drawCall.triangleCount, 0u);
}

// Each record type selects its load; the same record with its flag already in the sprite id's
// status word loads nothing more.
TEST_F(S2DEXCommands, ObjectTextureLoadsRunOncePerStatus) {
    const struct {
        uint32_t type;
        uint16_t tmem, size, line;
        LoadType load;
        uint16_t width, lrs, lrt;
    } cases[] = {
        {0x00FC1034, 0, 31, 63, LoadType::Tile, 32, 31 << 2, 63},
        {0x00001033, 64, 255, 2048, LoadType::Block, 1, 255, 2048},
        {0x00000030, 256, 15, 0, LoadType::TLUT, 1, 15 << 2, 0},
    };
    for (const auto& c : cases) {
        rdp.loadOperations.clear();
        rsp.objTextureStatus[1] = 0;
        g::write_object_texture(rdram, RecordAddress, {c.type, ImageAddress, c.tmem, c.size, c.line, 4, 1, 0xFF});
        run({g::s2dex::objLoadTexture(RecordAddress), g::s2dex::objLoadTexture(RecordAddress)});
        ASSERT_EQ(loads().size(), 1u) << c.type;
        EXPECT_EQ(loads()[0].type, c.load);
        EXPECT_EQ(loads()[0].tile.tmem, c.tmem);
        EXPECT_EQ(loads()[0].texture.width, c.width);
        EXPECT_EQ(loads()[0].texture.address, ImageAddress);
        EXPECT_EQ(loads()[0].lrs, c.lrs);
        EXPECT_EQ(loads()[0].lrt, c.lrt);
        EXPECT_EQ(rsp.objTextureStatus[1], 1u);
        EXPECT_EQ(rsp.objTextureStatusByte, 129);
        EXPECT_EQ(rsp.objTextureRecord[3], c.type & 0xFF);
    }
    // S2DEX2 numbers them 05-08 and clears the status at its start.
    useFamily(Lumo::GBIFamilyS2DEX2);
    gbi.startHook(&state);
    EXPECT_EQ(rsp.objTextureStatus[1], 0u);
    EXPECT_EQ(rsp.objTextureStatusByte, 128);
    rdp.loadOperations.clear();
    run({g::s2dex::objLoadTexture(RecordAddress, true)});
    EXPECT_EQ(loads().size(), 1u);
}

// G_RDPHALF_0 is a texture rectangle only with G_RDPHALF_1 after it.
TEST_F(S2DEXCommands, RdpHalfZeroDrawsOnlyBeforeItsHalfWords) {
    const g::Command rect{0xE4000000u | (64u << 12) | 64u, 0};
    run({rect, g::f3d::rdphalf2(0), g::f3d::rdphalf2(1024u << 16 | 1024)});
    EXPECT_EQ(state.drawCall.triangleCount, 0u);
    run({rect, g::f3d::rdphalf1(0), g::f3d::rdphalf2(1024u << 16 | 1024)});
    EXPECT_EQ(state.drawCall.triangleCount, 2u);
    EXPECT_EQ(state.drawCall.rect, FixedRect(0, 0, 64, 64));
}

TEST_F(S2DEXCommands, RenderModeMarksAndFogIsIgnored) {
    state.drawAttributes.clearAll();
    run({g::s2dex::objRenderMode(0x18), g::f3d::moveword(8, 0, 0x01000200)});
    EXPECT_EQ(rsp.objRenderMode, 0x18u);
    EXPECT_TRUE(state.drawAttributes.isChanged(static_cast<uint32_t>(Lumo::DrawAttribute::ObjRenderMode)));
    EXPECT_EQ(rsp.fogMul, 0.0f);
    gbi.startHook(&state);
    EXPECT_EQ(rsp.objRenderMode, 0u);
}

} // namespace
