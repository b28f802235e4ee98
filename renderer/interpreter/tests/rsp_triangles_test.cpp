#include "interpreter_fixture.h"

#include <cmath>

namespace {

using namespace interpreter_tests;
using Lumo::FixedRect;
using Lumo::FlushReason;
using Lumo::RSP;

constexpr uint32_t VertexAddress = 0x4000;
constexpr uint32_t ViewportAddress = 0x3800;
constexpr uint32_t MatrixAddress = 0x3900;

// Identity matrices and a 320x240 viewport: a vertex at (x, y) lands at (160x + 160, 120 - 120y).
class RspTriangles : public InterpreterFixture {
protected:
    RspTriangles() {
        state.workload = &workload;
        useFamily(Lumo::GBIFamilyF3DEX2);
        prepare();
    }
    void prepare() {
        rsp.setModelViewChanged(1);
        g::write_console_bytes(rdram, ViewportAddress,
                               {0x02, 0x80, 0x01, 0xE0, 0x01, 0xFF, 0, 0, 0x02, 0x80, 0x01, 0xE0, 0x01, 0xFF, 0, 0});
        rsp.setViewport(ViewportAddress);
        g::write_matrix_s15_16(rdram, MatrixAddress, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
        rsp.setMatrix(MatrixAddress, static_cast<uint8_t>(rsp.loadFlag));
        rsp.setMatrix(MatrixAddress, static_cast<uint8_t>(rsp.projectionFlag | rsp.loadFlag));
    }
    // Vertices 0..count-1 on a small grid: (i % 2, i / 2 % 2), so 0 (160,120), 1 (320,120),
    // 2 (160,0), 3 (320,0); world index of all of them is the same.
    void load(uint32_t count, uint32_t first = 0) {
        for (uint32_t i = 0; i < count; ++i) {
            g::write_vertex(rdram, VertexAddress + 16 * i, static_cast<int16_t>(i % 2), static_cast<int16_t>(i / 2 % 2),
                            0, 0, 0, {255, 255, 255, 255});
        }
        rsp.setVertex(VertexAddress, count, first);
        state.drawAttributes.clearAll();
        log.names(&state);
        harness::clear_state_operations();
    }
    const std::vector<uint32_t>& faces() const { return workload.drawData.faceIndices; }
    const Lumo::FramebufferPair& pair() const { return workload.fbPairs[workload.fbPairCount - 1]; }

    Lumo::Workload workload;
};

// Every family's triangle commands decode their own index fields: vertices loaded at 0..7 make
// stream index = vertex number.
TEST_F(RspTriangles, TriangleCommandsOfEveryFamily) {
    using V = std::vector<uint32_t>;
    const struct {
        uint32_t family;
        g::Command command;
        V expected;
    } cases[] = {
        {Lumo::GBIFamilyF3D, g::f3d::tri1(0, 1, 2), V{0, 1, 2}},
        {Lumo::GBIFamilyF3D, {0xB5000000, (10u << 24) | (20u << 16) | (30u << 8) | 40u}, V{1, 2, 3, 1, 3, 4}},
        {Lumo::GBIFamilyF3DWaveRace, {0xBF000000, (0u << 16) | (5u << 8) | 10u}, V{0, 1, 2}},
        {Lumo::GBIFamilyF3DWaveRace,
         {0xB1000000 | (5u << 16) | (10u << 8) | 15u, (20u << 16) | (25u << 8) | 30u},
         V{1, 2, 3, 4, 5, 6}},
        {Lumo::GBIFamilyF3DWaveRace, {0xB5000000, (5u << 24) | (10u << 16) | (15u << 8) | 20u}, V{1, 2, 3, 1, 3, 4}},
        // Four-triangle command: one triangle while w1 < 256, up to four otherwise.
        {Lumo::GBIFamilyF3DGE007, {0xB1000003, 0x21}, V{1, 2, 3}},
        {Lumo::GBIFamilyF3DPD, {0xB1000543, 0x6521}, V{1, 2, 3, 5, 6, 4}},
        {Lumo::GBIFamilyF3DGE007, {0xB1000003, 0}, V{}},
        {Lumo::GBIFamilyF3DEX, g::f3dex::tri1(0, 1, 2), V{0, 1, 2}},
        {Lumo::GBIFamilyF3DEX, g::f3dex::tri2(0, 1, 2, 3, 4, 5), V{0, 1, 2, 3, 4, 5}},
        {Lumo::GBIFamilyF3DEX, {0xB5000000, (1u << 25) | (2u << 17) | (3u << 9) | (4u << 1)}, V{1, 2, 3, 1, 3, 4}},
        {Lumo::GBIFamilyF3DEX2, g::f3dex2::tri1(0, 1, 2), V{0, 1, 2}},
        {Lumo::GBIFamilyF3DEX2, g::f3dex2::tri2(0, 1, 2, 3, 4, 5), V{0, 1, 2, 3, 4, 5}},
        {Lumo::GBIFamilyF3DEX2,
         {0x07000000 | (7u << 17) | (6u << 9) | (5u << 1), (4u << 17) | (3u << 9) | (2u << 1)},
         V{7, 6, 5, 4, 3, 2}},
        {Lumo::GBIFamilyF3DZEX2, g::f3dex2::tri1(3, 2, 1), V{3, 2, 1}},
    };
    for (const auto& c : cases) {
        workload.reset();
        rsp.reset();
        useFamily(c.family);
        rsp.clearGeometryMode(0xFFFFFFFF);
        prepare();
        load(8);
        run({c.command});
        EXPECT_EQ(faces(), c.expected) << "family " << c.family << " w0 " << std::hex << c.command.w0;
    }
}

TEST_F(RspTriangles, CullingDropsOrReversesTriangles) {
    rsp.setGeometryMode(rsp.cullBothMask);
    load(3);
    rsp.drawTri(0, 1, 2);
    EXPECT_TRUE(faces().empty());

    rsp.clearGeometryMode(rsp.cullBothMask);
    rsp.setGeometryMode(rsp.cullFrontValue);
    rsp.drawTri(0, 1, 2);
    EXPECT_EQ(faces(), (std::vector<uint32_t>{2, 1, 0}));
}

// Stream indices come from vertexIndices; the used bits keep modifyVertex from rewriting data a
// recorded triangle uses; the draw call counts triangles and the world-index range.
TEST_F(RspTriangles, RecordsStreamIndicesAndDrawCallRange) {
    load(4);    // stream 0..3 at vertices 0..3
    load(3, 4); // stream 4..6 at vertices 4..6
    rsp.drawTri(4, 1, 6);
    EXPECT_EQ(faces(), (std::vector<uint32_t>{4, 1, 6}));
    EXPECT_TRUE(rsp.vertexUsed(4));
    EXPECT_TRUE(rsp.vertexUsed(6));
    EXPECT_FALSE(rsp.vertexUsed(5));
    EXPECT_EQ(state.drawCall.triangleCount, 1u);
    const uint16_t world = workload.drawData.worldIndices[4];
    EXPECT_EQ(state.drawCall.minWorldIndex, world);
    EXPECT_EQ(state.drawCall.maxWorldIndex, world);

    rsp.drawIndexedTri(0, 1, 2, true); // already stream indices
    EXPECT_EQ(faces().size(), 6u);
    EXPECT_FALSE(rsp.vertexUsed(0));
    EXPECT_EQ(state.drawCall.triangleCount, 2u);
}

// Vertex numbers come from commands: out of range or not loaded this frame, nothing is recorded.
TEST_F(RspTriangles, BadVertexNumbersDropTheTriangle) {
    load(3);
    rsp.drawTri(0, 1, 256);
    rsp.drawIndexedTri(0, 1, 3, true); // stream index past the streams
    rsp.vertexIndices[9] = 1000;
    rsp.drawTri(0, 1, 9);
    EXPECT_TRUE(faces().empty());
    EXPECT_EQ(state.drawCall.triangleCount, 0u);
    state.workload = nullptr;
    rsp.drawTri(0, 1, 2); // no workload: nothing to record into
    EXPECT_TRUE(faces().empty());
}

TEST_F(RspTriangles, AreasOfAVisibleTriangle) {
    rdp.setColorImage(0, 2, 320, 0x100000); // the draw area is held to the image's width
    load(4);
    rdp.setScissor(0, 0, 0, 200 * 4, 200 * 4);
    rdp.otherModeLow = 0;
    rsp.drawTri(0, 1, 2); // (160,120) (320,120) (160,0)
    const auto& p = pair();
    EXPECT_EQ(p.drawArea, FixedRect(0, 0, 200 * 4, 200 * 4));
    // The bounding box (160..320, 0..120) cut by the scissor.
    EXPECT_EQ(p.drawColorRect, FixedRect(160 * 4, 0, 200 * 4, 120 * 4));
    // The viewport (0..320, 0..240) cut by the scissor.
    EXPECT_EQ(p.drawViewportRect, FixedRect(0, 0, 200 * 4, 200 * 4));
    EXPECT_TRUE(p.drawDepthRect.isNull());

    rdp.otherModeLow = 0x20; // depth update on
    rsp.drawTri(3, 1, 2);    // (320,0) (320,120) (160,0)
    EXPECT_EQ(pair().drawDepthRect, FixedRect(160 * 4, 0, 200 * 4, 120 * 4));
}

// Behind the camera: the indices are kept, and the scissor stands for the unknown screen box.
TEST_F(RspTriangles, VertexBehindTheCameraUsesTheScissor) {
    load(3);
    workload.drawData.posTransformed[1].w = -1.0f;
    rdp.setScissor(0, 4, 8, 100, 104);
    rsp.drawTri(0, 1, 2);
    EXPECT_EQ(faces().size(), 3u);
    EXPECT_EQ(pair().drawColorRect, FixedRect(4, 8, 100, 104));

    // All three behind: not visible, so no colour area, but still recorded.
    workload.fbPairs[0].drawColorRect = FixedRect();
    for (auto& v : workload.drawData.posTransformed) v.w = 0.0f;
    rsp.drawTri(0, 1, 2);
    EXPECT_EQ(faces().size(), 6u);
    EXPECT_TRUE(pair().drawColorRect.isNull());
}

// With culling on, a triangle that faces away has no colour area; a NaN vertex makes the
// scissor stand in.
TEST_F(RspTriangles, CulledWindingAndInvalidScreenPositions) {
    load(4);
    rsp.setGeometryMode(rsp.cullBothMask & ~rsp.cullFrontValue); // back culling only
    rsp.drawTri(0, 2, 1);
    rsp.drawTri(0, 1, 2);
    EXPECT_EQ(faces().size(), 6u);
    EXPECT_EQ(pair().drawColorRect, FixedRect(160 * 4, 0, 320 * 4, 120 * 4));

    workload.fbPairs[0].drawColorRect = FixedRect();
    workload.drawData.posScreen[3].x = std::nanf("");
    rsp.drawTri(3, 1, 0);
    EXPECT_EQ(pair().drawColorRect.ulx, 0);
}

// A changed image closes the pair first; a changed texture state flushes the draw call.
TEST_F(RspTriangles, ImageAndTextureChangesFlushBeforeTheTriangle) {
    load(3);
    rdp.setDepthImage(0x200000);
    rsp.drawTri(0, 1, 2);
    ASSERT_GE(workload.fbPairCount, 1u);
    const uint32_t firstPair = workload.fbPairCount - 1;
    EXPECT_EQ(state.drawCall.triangleCount, 1u);

    rdp.setColorImage(0, 2, 320, 0x300000);
    state.drawAttributes.clearAll();
    rsp.drawTri(0, 1, 2);
    // The pair closed with the draw call it held; the new pair has the new images and a draw call
    // of its own under construction.
    ASSERT_EQ(workload.fbPairCount, firstPair + 2);
    const Lumo::FramebufferPair& closed = workload.fbPairs[firstPair];
    EXPECT_EQ(closed.flushReason, static_cast<uint32_t>(FlushReason::ColorImageChanged));
    EXPECT_EQ(closed.drawCallCount, 1);
    EXPECT_EQ(closed.depthAddress, 0x200000u);
    EXPECT_EQ(workload.closedPairCount, firstPair + 1);
    EXPECT_EQ(pair().colorAddress, 0x300000u);
    EXPECT_EQ(pair().depthAddress, 0x200000u);
    EXPECT_EQ(pair().drawCallCount, 0);
    EXPECT_EQ(state.drawCall.triangleCount, 1u);
    EXPECT_FALSE(rdp.colorImageChanged);
    EXPECT_FALSE(rdp.depthImageChanged);

    state.drawAttributes.clearAll();
    rsp.setTexture(2, 3, 1, 0x8000, 0x8000);
    state.drawAttributes.clearAll();
    rsp.drawTri(0, 1, 2);
    EXPECT_EQ(pair().drawCallCount, 1) << "the texture change closed the draw call";
    EXPECT_EQ(state.drawCall.triangleCount, 1u);
    EXPECT_EQ(state.drawCall.textureTile, 2);
    EXPECT_EQ(state.drawCall.textureOn, 1);
    EXPECT_EQ(state.drawAttributes.mask, 0u) << "and the changes were applied";

    rsp.drawTri(0, 1, 2); // nothing changed
    EXPECT_EQ(pair().drawCallCount, 1);
    EXPECT_EQ(state.drawCall.triangleCount, 2u);
}

// Each draw call starts at its own first corner in the face indices, so the framebuffer renderer
// draws its triangles and not the first draw call's.
TEST_F(RspTriangles, DrawCallsStartAtTheirFirstFaceIndex) {
    load(4);
    rsp.drawTri(0, 1, 2);
    rsp.drawTri(1, 3, 2);
    state.drawAttributes.clearAll();
    rsp.setTexture(2, 3, 1, 0x8000, 0x8000);
    state.drawAttributes.clearAll();
    rsp.drawTri(0, 1, 3);
    state.flush();
    ASSERT_EQ(pair().drawCallCount, 2);
    const Lumo::Projection& projection = pair().projections[pair().projectionCount - 1];
    ASSERT_EQ(projection.drawCallCount, 2u);
    EXPECT_EQ(projection.drawCalls[0].faceIndicesStart, 0u);
    EXPECT_EQ(projection.drawCalls[0].triangleCount, 2u);
    EXPECT_EQ(projection.drawCalls[1].faceIndicesStart, 6u);
    EXPECT_EQ(faces().size(), 9u);
}

TEST_F(RspTriangles, VertexDepthTestDrawsOneDegenerateTriangle) {
    load(3, 10);
    rsp.vertexTestZ(11);
    EXPECT_EQ(faces(), (std::vector<uint32_t>{1, 1, 1}));
    EXPECT_EQ(rsp.testVertexIndex, 1u);
    EXPECT_EQ(rsp.extendedDrawType, 0);
    rsp.endVertexTestZ(2);
    EXPECT_EQ(faces().size(), 6u);
    EXPECT_EQ(faces().back(), 2u);
    EXPECT_EQ(rsp.testVertexIndex, 2u);
    rsp.vertexTestZ(300);
    EXPECT_EQ(faces().size(), 6u);
}

} // namespace

namespace {

// The triangle's vertices widen the texel bounds of the draw call's tiles by their texture
// coordinates (s10.5 times the texture scale: 0x8000 halves them).
TEST_F(RspTriangles, TrianglesWidenTheirTilesBounds) {
    for (uint32_t i = 0; i < 3; ++i) {
        g::write_vertex(rdram, VertexAddress + 16 * i, 0, 0, 0, static_cast<int16_t>(i * 96),
                        static_cast<int16_t>(i * 33), {255, 255, 255, 255});
    }
    rsp.setTexture(0, 0, 1, 0x8000, 0x8000);
    rsp.setVertex(VertexAddress, 3, 0);
    // One cycle reading texel 0: the draw call gets one tile, after the tile of an earlier draw.
    rdp.setCombine(uint64_t{1} << 5);
    workload.drawData.drawTiles.resize(1);
    workload.drawData.rdpTiles.resize(1);
    rsp.drawTri(0, 1, 2);
    ASSERT_EQ(state.drawCall.tileCount, 1u);
    ASSERT_EQ(state.drawCall.tileIndex, 1u);
    // s: 0, 1.5, 3 texels; t: 0, 0.515625, 1.03125.
    EXPECT_EQ(workload.drawData.drawTiles[1].sampledArea, FixedRect(0, 0, 3, 2));
    EXPECT_EQ(workload.drawData.drawTiles[0].sampledArea, FixedRect());
}

} // namespace
