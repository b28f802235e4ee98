#include "interpreter_fixture.h"

namespace {

using namespace interpreter_tests;
using Lumo::FixedRect;
using Lumo::Projection;

constexpr uint32_t FillMode = 3u << 20;
constexpr uint32_t CopyMode = 2u << 20;

class RdpDraw : public InterpreterFixture {
protected:
    RdpDraw() {
        state.workload = &workload;
        useFamily(Lumo::GBIFamilyF3D);
        rdp.setColorImage(0, 2, 640, 0x100000);
    }
    const Lumo::FramebufferPair& pair() const { return workload.fbPairs[workload.fbPairCount - 1]; }
    std::vector<float> texcoords() const { return rectangleCorners(workload.drawData.rawTcFloats); }
    // A GBI texture rectangle: the command, then s and t, then the steps, in the two half words.
    static std::vector<g::Command> textureRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t tile,
                                               int16_t s, int16_t t, int16_t dsdx, int16_t dtdy, bool flip) {
        const auto half = [](int16_t high, int16_t low) {
            return (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16) | static_cast<uint16_t>(low);
        };
        return {{(flip ? 0xE5000000u : 0xE4000000u) | g::field(lrx, 12, 12) | g::field(lry, 0, 12),
                 g::field(tile, 24, 3) | g::field(ulx, 12, 12) | g::field(uly, 0, 12)},
                {0xB4000000u, half(s, t)},
                {0xB3000000u, half(dsdx, dtdy)}};
    }
    void runCommands(const std::vector<g::Command>& commands) {
        g::ListWriter list(rdram, ListAddress);
        for (const g::Command& c : commands) list << c;
        list << endCommand();
        interpreter.processDisplayLists(ListAddress, rdram + ListAddress);
    }

    Lumo::Workload workload;
};

TEST_F(RdpDraw, FillRectanglesInFillModeCoverTheirLastPixel) {
    rdp.setOtherMode(FillMode, 0);
    run({g::rdp::fillRect(0, 0, 1276, 956)});
    EXPECT_EQ(state.drawCall.rect, FixedRect(0, 0, 1279, 959));
    EXPECT_EQ(state.drawCall.triangleCount, 2u);
    EXPECT_EQ(pair().colorAddress, 0x100000u);
    ASSERT_EQ(pair().projectionCount, 1u);
    EXPECT_EQ(pair().projections[0].type, Projection::Rectangles);

    rdp.setOtherMode(0, 0);
    state.drawCall = {};
    rdp.fillRect(8, 8, 4, 16); // inverted: ignored
    rdp.fillRect(8, 8, 8, 16); // empty: dropped
    EXPECT_EQ(state.drawCall.triangleCount, 0u);
}

// After a reset the draw call holds the RDP's state, whose scissor covers every image: a list that
// fills before it sets a scissor (the frames shown before a game do) is drawn, not clipped away.
TEST_F(RdpDraw, AListThatDrawsBeforeSettingAScissorDrawsOverTheImage) {
    state.reset();
    useFamily(Lumo::GBIFamilyF3D);
    rdp.setOtherMode(FillMode, 0);
    rdp.setFillColor(0xF801F801u);
    run({g::rdp::fillRect(0, 0, 1276, 956)});
    EXPECT_EQ(state.drawCall.scissor, FixedRect(0, 0, 8192, 8192));
    EXPECT_EQ(state.drawCall.scissor, rdp.scissorRect());
    EXPECT_EQ(state.drawCall.fillColor, 0xF801F801u);
    EXPECT_EQ(state.drawCall.triangleCount, 2u);
    ASSERT_GT(workload.fbPairCount, 0u);
    EXPECT_EQ(pair().colorAddress, 0x100000u);
}

TEST_F(RdpDraw, CopyModeTextureRectanglesStepOneTexelPerPixel) {
    rdp.setOtherMode(CopyMode, 0);
    runCommands(textureRect(0, 0, 32 * 4, 4 * 4, 3, 0, 0, 4096, 1024, false));
    EXPECT_EQ(state.drawCall.dsdx, 1024);
    EXPECT_EQ(state.drawCall.rect, FixedRect(0, 0, 32 * 4 + 3, 4 * 4 + 3));
    EXPECT_EQ(state.drawCall.textureTile, 3);
    EXPECT_EQ(state.drawCall.textureLevels, 1);
    EXPECT_EQ(state.drawCall.textureOn, 1);
}

TEST_F(RdpDraw, TextureCoordinatesOfPlainShiftedAndFlippedRectangles) {
    using V = std::vector<float>;
    const struct {
        int32_t uly;
        bool flip;
        V expected;
    } cases[] = {
        // 8 pixels wide and 4 high, s0 = 1, t0 = 2 texels.
        {0, false, V{1, 2, 9, 2, 1, 6, 9, 6}},
        // Flipped: width and height exchange, so s spans 4 texels and t 8.
        {0, true, V{1, 2, 1, 10, 5, 2, 5, 10}},
        // A top edge at 1.25 pixels offsets t by one texel.
        {5, false, V{1, 3, 9, 3, 1, 7, 9, 7}},
    };
    for (const auto& c : cases) {
        workload.resetDrawData();
        rdp.textureRect(0, c.uly, 8 * 4, c.uly + 4 * 4, 0, 32, 64, 1024, 1024, c.flip);
        EXPECT_EQ(texcoords(), c.expected) << c.uly << (c.flip ? " flipped" : "");
    }
}

TEST_F(RdpDraw, FixLRWithScissorSnapsOnlyNearEdges) {
    rdp.setScissor(0, 0, 0, 1280, 960);
    rdp.fixRectLRWithScissor = true;
    rdp.fillRect(0, 0, 1276, 956);
    EXPECT_EQ(state.drawCall.rect, FixedRect(0, 0, 1280, 960));
    rdp.fillRect(0, 0, 1270, 900);
    EXPECT_EQ(state.drawCall.rect, FixedRect(0, 0, 1270, 900));
    rdp.fixRectLRWithScissor = false;
    rdp.fillRect(0, 0, 1276, 956);
    EXPECT_EQ(state.drawCall.rect, FixedRect(0, 0, 1276, 956));
}

TEST_F(RdpDraw, AreasAreCutByTheScissorAndAlignmentMovesTheRectangle) {
    rdp.setScissor(0, 0, 0, 400, 400);
    rdp.fillRect(100, 200, 800, 300);
    EXPECT_EQ(pair().drawColorRect, FixedRect(100, 200, 400, 300));
    EXPECT_TRUE(pair().drawDepthRect.isNull());
    rdp.setOtherMode(0, 0x20);
    rdp.fillRect(0, 0, 40, 40);
    EXPECT_EQ(pair().drawDepthRect, FixedRect(0, 0, 40, 40));

    // Anchored at the middle of the 640-wide image, both edges move by 320 × 4 / 4.
    Lumo::AlignmentRecord alignment;
    alignment.leftOrigin = 128;
    alignment.rightOrigin = 128;
    alignment.ulyOffset = 4;
    rdp.fillRectAligned(0, 0, 40, 40, alignment);
    EXPECT_EQ(state.drawCall.alignedRect, FixedRect(320, 4, 360, 40));
    EXPECT_EQ(state.drawCall.scissorLeftOrigin, 128);
}

// Each rectangle closes the draw call before it; a pending image change closes the pair first.
TEST_F(RdpDraw, RectanglesFlushAndCloseChangedPairs) {
    rdp.fillRect(0, 0, 40, 40);
    rdp.setDepthImage(0x200000);
    state.drawAttributes.clearAll();
    rdp.fillRect(0, 0, 40, 40);
    // The first rectangle's draw call went into the pair that closed; the second opens its own.
    ASSERT_EQ(workload.fbPairCount, 2u);
    EXPECT_EQ(workload.fbPairs[0].drawCallCount, 1);
    EXPECT_EQ(workload.fbPairs[0].flushReason, static_cast<uint32_t>(Lumo::FlushReason::DepthImageChanged));
    EXPECT_EQ(workload.fbPairs[0].depthAddress, 0u);
    EXPECT_EQ(pair().depthAddress, 0x200000u);
    EXPECT_EQ(pair().drawCallCount, 0);
    EXPECT_EQ(state.drawCall.triangleCount, 2u);
    EXPECT_EQ(state.drawAttributes.mask, 0u) << "the pair change was applied to the new draw call";
}

TEST_F(RdpDraw, RawTrianglesAfterARectangleOpenTheirOwnProjection) {
    rdp.fillRect(0, 0, 40, 40);
    const float positions[24] = {10, 10, 0, 1, 20, 10, 0, 1, 10, 20.5f, 0, 1, 30, 30, 0, 1, 40, 30, 0, 1, 30, 40, 0, 1};
    const float texcoords[12] = {};
    const float colors[24] = {};
    rdp.drawTriangles(2, positions, texcoords, colors, 1, 2);
    ASSERT_EQ(workload.fbPairCount, 1u);
    ASSERT_EQ(pair().projectionCount, 2u);
    EXPECT_EQ(pair().projections[1].type, Projection::Triangles);
    // The rectangle's six vertices come first; the triangles' draw call starts after them.
    EXPECT_EQ(workload.drawData.rawPosFloats.size(), 24u + 24u);
    EXPECT_EQ(workload.drawData.rawColFloats.size(), 24u + 24u);
    EXPECT_EQ(std::vector<float>(workload.drawData.rawPosFloats.begin() + 24, workload.drawData.rawPosFloats.end()),
              std::vector<float>(positions, positions + 24));
    EXPECT_EQ(state.drawCall.rawVertexStart, 6u);
    EXPECT_EQ(state.drawCall.textureLevels, 3);
    EXPECT_EQ(state.drawCall.textureTile, 1);
    FixedRect expected(0, 0, 40, 40);
    expected.merge(FixedRect(40, 40, 160, 160));
    EXPECT_EQ(pair().drawColorRect, expected);
}

// Every rectangle adds its fixed entries, and widens the bounds of the draw call's tiles by the
// corners the scissor leaves visible.
TEST_F(RdpDraw, RectanglesWidenTheirTilesBoundsByTheVisibleCorners) {
    const struct {
        FixedRect scissor;
        bool flip;
        FixedRect bounds; // s and t, min truncated, max rounded up
    } cases[] = {
        {FixedRect(0, 0, 8192, 8192), false, FixedRect(0, 0, 8, 4)},
        {FixedRect(0, 0, 16, 8192), false, FixedRect(0, 0, 4, 4)}, // only the left 4 pixels
        {FixedRect(0, 8, 8192, 8192), false, FixedRect(0, 2, 8, 4)},
        {FixedRect(0, 0, 8192, 8192), true, FixedRect(0, 0, 4, 8)},
        {FixedRect(0, 0, 8, 8192), true, FixedRect(0, 0, 4, 2)}, // flipped: x runs along t
        {FixedRect(100, 100, 200, 200), false, FixedRect()},     // nothing visible
    };
    for (const auto& c : cases) {
        workload.resetDrawData();
        // One cycle reading texel 1: the draw call gets two tiles, after the tile of an earlier draw.
        workload.drawData.drawTiles.resize(1);
        workload.drawData.rdpTiles.resize(1);
        state.drawCall = {};
        state.drawCall.combine = uint64_t{2} << 5;
        rdp.setScissor(0, c.scissor.ulx, c.scissor.uly, c.scissor.lrx, c.scissor.lry);
        runCommands(textureRect(0, 0, 8 * 4, 4 * 4, 0, 0, 0, 1024, 1024, c.flip));
        const auto& tiles = workload.drawData.drawTiles;
        ASSERT_EQ(tiles.size(), 3u);
        EXPECT_EQ(tiles[0].sampledArea, FixedRect());
        EXPECT_EQ(tiles[1].sampledArea, c.bounds) << c.scissor.lrx << " " << c.flip;
        EXPECT_EQ(tiles[2].sampledArea, c.bounds);
        EXPECT_EQ(workload.drawData.rectangleFixedFloats, (std::vector<float>{-1, 1, 0, 1, 1, 1}));
        EXPECT_EQ(workload.drawData.rectangleZeroFloats, std::vector<float>(6, 0.0f));
    }
    // A draw call whose tiles run past the list widens only the tiles that exist.
    state.drawCall.tileIndex = 2;
    state.drawCall.tileCount = 5;
    rdp.extendTileBounds(1.5f, -2.5f);
    EXPECT_EQ(workload.drawData.drawTiles[2].sampledArea, FixedRect(1, -2, 2, -2));
}

// The raw form carries s, t and the steps in the command's second 64-bit word.
TEST_F(RdpDraw, RawTextureRectangleReadsItsSecondWord) {
    Lumo::GBI raw;
    Lumo::buildGBI(raw, Lumo::GBIFamilyRDP);
    const uint32_t words[4] = {0x24000000u | (32u << 12) | 16u, (0u << 12) | 0u, (64u << 16) | 32u,
                               (1024u << 16) | 1024u};
    const uint8_t* command = reinterpret_cast<const uint8_t*>(words);
    raw.handlers[0x24](&state, command);
    EXPECT_EQ(texcoords(), (std::vector<float>{2, 1, 10, 1, 2, 5, 10, 5}));
}

// A display-list texture rectangle whose operands would lie past RDRAM is skipped.
TEST_F(RdpDraw, TextureRectangleAtTheEndOfRdramIsSkipped) {
    state.rdramSize = ListAddress + 16;
    runCommands(textureRect(0, 0, 32, 32, 0, 0, 0, 1024, 1024, false));
    EXPECT_TRUE(texcoords().empty());
}

} // namespace
