/*
 * Writes RDP triangle commands into RDRAM, runs them through the interpreter and checks the
 * vertices and draw state that come out. Each test describes a triangle by its edges, encodes it
 * as words, and reads back the workload's arrays, which hold four position floats, four colour
 * floats and two texture coordinates per vertex. The arrays grow with each triangle drawn, so a
 * test that draws again must reset them before comparing.
 */
#include "interpreter_fixture.h"

#include <cstring>

namespace {

using namespace interpreter_tests;
using Lumo::FixedRect;
using Lumo::Projection;

constexpr uint32_t BufferAddress = 0x8000;

class RdpTriangles : public InterpreterFixture {
protected:
    RdpTriangles() {
        state.workload = &workload;
        Lumo::buildGBI(raw, Lumo::GBIFamilyRDP);
        rdp.setGBI(&raw);
        rdp.setColorImage(0, 2, 320, 0x100000);
    }
    // Plants the words and runs them as one raw buffer.
    void runRaw(const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); ++i)
            g::write_word(rdram, BufferAddress + 4 * static_cast<uint32_t>(i), words[i]);
        // The end pointer is exclusive, at 4 bytes per word.
        interpreter.processRDPLists(BufferAddress, rdram + BufferAddress, rdram + BufferAddress + 4 * words.size());
    }
    // Returned by value, so a saved result outlives a later resetDrawData.
    std::vector<float> positions() const { return workload.drawData.rawPosFloats; }
    // The newest pair; needs fbPairCount to be at least 1.
    const Lumo::FramebufferPair& pair() const { return workload.fbPairs[workload.fbPairCount - 1]; }

    // Top (10, 4), middle (30, 8) to the right, bottom (10, 12): the major edge is x = 10.
    static g::rdp::TriangleEdges rightTriangle() {
        g::rdp::TriangleEdges e;
        e.yh = 4, e.ym = 8, e.yl = 12;
        e.xh = 10, e.dxhdy = 0;
        // From x = 10 at the top, 4 scanlines at 5 pixels each reach the middle vertex at x = 30.
        e.xm = 10, e.dxmdy = 5;
        // The lower edge starts at the middle vertex and comes back to 30 - 4 * 5 = 10 at y = 12.
        e.xl = 30, e.dxldy = -5;
        return e;
    }

    Lumo::GBI raw;
    Lumo::Workload workload;
};

TEST_F(RdpTriangles, EdgesGiveTheThreeCornersInAProjectionOfTheirOwn) {
    runRaw(g::rdp::triangle(0x08, 5, 0, rightTriangle()));
    EXPECT_EQ(positions(), (std::vector<float>{10, 4, 0, 1, 30, 8, 0, 1, 10, 12, 0, 1}));
    // Command 0x08 carries no shade or texture block, yet both arrays are filled with zeros to
    // stay in step with the three vertices.
    EXPECT_EQ(workload.drawData.rawColFloats, std::vector<float>(12, 0.0f));
    EXPECT_EQ(workload.drawData.rawTcFloats, std::vector<float>(6, 0.0f));
    ASSERT_EQ(pair().projectionCount, 1u);
    EXPECT_EQ(pair().projections[0].type, Projection::Triangles);
    EXPECT_EQ(state.drawCall.triangleCount, 1u);
    EXPECT_EQ(state.drawCall.textureTile, 5);
    EXPECT_EQ(state.drawCall.textureLevels, 1);
    // The rectangle is in quarter pixels: x from 10 to 30 and y from 4 to 12, each times 4.
    EXPECT_EQ(pair().drawColorRect, FixedRect(40, 16, 120, 48));
}

// The major edge starts on the scanline of the top: a top at y = 4.5 lies half a scanline down it.
TEST_F(RdpTriangles, ATopBetweenScanlinesStepsDownTheMajorEdge) {
    g::rdp::TriangleEdges e = rightTriangle();
    e.yh = 4.5;
    e.dxhdy = 2;
    runRaw(g::rdp::triangle(0x08, 0, 0, e));
    ASSERT_EQ(positions().size(), 12u);
    // xh is the edge's x at y = 4, so the top lies at 10 + 0.5 * 2 = 11.
    EXPECT_FLOAT_EQ(positions()[0], 11.0f);
    EXPECT_FLOAT_EQ(positions()[1], 4.5f);
    EXPECT_FLOAT_EQ(positions()[8], 10.0f + 2.0f * 8.0f); // the bottom: 8 scanlines down
}

// Shade, texture and depth are each their value at the top, stepped down the major edge and then
// across to the vertex.
TEST_F(RdpTriangles, ShadeTextureAndDepthFollowTheirGradients) {
    g::rdp::TriangleBlock shade;
    shade.value = {100, 255, 0, 51};
    shade.ddx = {2, 0, 0, 0};
    shade.dde = {10, 0, 0, 0};
    g::rdp::TriangleBlock texture;
    texture.value = {8192, 16384, 2, 0};
    texture.ddx = {1024, 0, 0, 0};
    texture.dde = {0, 2048, 0, 0};
    g::rdp::TriangleBlock depth;
    depth.value[0] = 0x40000000;
    depth.dde[0] = 0x01000000;
    // The low three bits of 0x0F ask for shade (4), texture (2) and depth (1).
    runRaw(g::rdp::triangle(0x0F, 3, 2, rightTriangle(), shade, texture, depth));

    const std::vector<float>& colors = workload.drawData.rawColFloats;
    ASSERT_EQ(colors.size(), 12u);
    EXPECT_FLOAT_EQ(colors[0], 100.0f / 255.0f);
    EXPECT_FLOAT_EQ(colors[1], 1.0f);
    EXPECT_FLOAT_EQ(colors[3], 0.2f);
    EXPECT_FLOAT_EQ(colors[4], (100.0f + 4 * 10 + 20 * 2) / 255.0f); // 4 scanlines down, 20 pixels across
    EXPECT_FLOAT_EQ(colors[8], (100.0f + 8 * 10) / 255.0f);

    // Without perspective, s and t are scaled by 1/16384.
    const std::vector<float>& tc = workload.drawData.rawTcFloats;
    ASSERT_EQ(tc.size(), 6u);
    EXPECT_FLOAT_EQ(tc[0], 0.5f);
    EXPECT_FLOAT_EQ(tc[1], 1.0f);
    EXPECT_FLOAT_EQ(tc[2], (8192.0f + 20 * 1024.0f) / 16384.0f);
    // Bottom t: (16384 + 8 * 2048) / 16384.
    EXPECT_FLOAT_EQ(tc[5], 2.0f);

    const std::vector<float> p = positions();
    // Depth is scaled by 1/2^31, so 0x40000000 gives 0.5 and each scanline adds 1/128.
    EXPECT_FLOAT_EQ(p[2], 0.5f);
    EXPECT_FLOAT_EQ(p[10], 0.5f + 8.0f / 128.0f);
    EXPECT_FLOAT_EQ(p[3], 2.0f); // w from the texture block
    EXPECT_EQ(state.drawCall.textureTile, 3);
    // The command holds the highest level, 2, which makes three levels.
    EXPECT_EQ(state.drawCall.textureLevels, 3);
}

TEST_F(RdpTriangles, PerspectiveDividesByW) {
    // Bit 19 of the high mode word turns perspective on: s and t become 64 / 2 and 32 / 2.
    rdp.setOtherMode(1u << 19, 0);
    g::rdp::TriangleBlock texture;
    texture.value = {64, 32, 2, 0};
    runRaw(g::rdp::triangle(0x0A, 0, 0, rightTriangle(), {}, texture));
    ASSERT_EQ(workload.drawData.rawTcFloats.size(), 6u);
    EXPECT_FLOAT_EQ(workload.drawData.rawTcFloats[0], 32.0f);
    EXPECT_FLOAT_EQ(workload.drawData.rawTcFloats[1], 16.0f);
}

// A 22-word triangle cut anywhere across two buffers draws what the whole one does.
TEST_F(RdpTriangles, ATriangleSplitAcrossBuffersDrawsTheSame) {
    g::rdp::TriangleBlock shade;
    shade.value = {10, 20, 30, 40};
    const std::vector<uint32_t> words = g::rdp::triangle(0x0F, 1, 0, rightTriangle(), shade, {}, {});
    runRaw(words);
    const std::vector<float> whole = positions();
    const std::vector<float> wholeColors = workload.drawData.rawColFloats;
    // Byte offsets into 176 bytes: after the first 64-bit word, in the middle of a 64-bit word,
    // and just before the last one.
    for (uint32_t cut : {8u, 100u, 168u}) {
        workload.resetDrawData();
        for (size_t i = 0; i < words.size(); ++i)
            g::write_word(rdram, BufferAddress + 4 * static_cast<uint32_t>(i), words[i]);
        uint8_t* begin = rdram + BufferAddress;
        interpreter.processRDPLists(BufferAddress, begin, begin + cut);
        // An incomplete command must draw nothing; its words are kept until the next call brings
        // the rest.
        EXPECT_TRUE(positions().empty()) << cut;
        interpreter.processRDPLists(BufferAddress + cut, begin + cut, begin + 4 * words.size());
        EXPECT_EQ(positions(), whole) << cut;
        EXPECT_EQ(workload.drawData.rawColFloats, wholeColors) << cut;
    }
}

} // namespace
