/*
 * Checks how vertices get from RDRAM into the RSP's 256-entry vertex buffer and on into the
 * workload's per-vertex streams. A load copies records into buffer slots, appends one entry per
 * vertex to each stream, and notes in vertexIndices which stream entry a slot now stands for.
 * Streams grow across loads until the draw data is reset, so tests that loop over cases reset both
 * the workload and the RSP first. The later tests send the same work through each family's
 * commands, then cover vertex modification and depth branches.
 */
#include "interpreter_fixture.h"

#include "lumo/matrix.h"

#include <cstring>

namespace {

using namespace interpreter_tests;
using Lumo::RSP;

constexpr uint32_t VertexAddress = 0x4000;
constexpr uint32_t LightAddress = 0x3000;
constexpr uint32_t ViewportAddress = 0x3800;
constexpr uint32_t MatrixAddress = 0x3900;

class RspVertexLoads : public InterpreterFixture {
protected:
    // The workload is attached first because loads write their streams into it. The model view is
    // marked changed up front, since several tests load vertices without setting a matrix.
    RspVertexLoads() {
        state.workload = &workload;
        useFamily(Lumo::GBIFamilyF3DEX2);
        rsp.setModelViewChanged(1);
    }
    // Identity model view and projection.
    void loadIdentity() {
        g::write_matrix_s15_16(rdram, MatrixAddress + 128, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
        // The flag values are read from rsp because they differ between families, so useFamily has
        // to come before this call.
        rsp.setMatrix(MatrixAddress + 128, static_cast<uint8_t>(rsp.loadFlag));
        rsp.setMatrix(MatrixAddress + 128, static_cast<uint8_t>(rsp.projectionFlag | rsp.loadFlag));
    }
    // Vertex i at (i, 2i, -i), texture (32i, 64i), colour (i, 1, 2, 255).
    void writeVertices(uint32_t address, uint32_t count) {
        // Nearly every component grows at its own rate, so a swapped or shifted field shows up in
        // the checks. Texture coordinates are s10.5, which makes 32i exactly i texels.
        for (uint32_t i = 0; i < count; ++i) {
            const auto v = static_cast<int16_t>(i);
            g::write_vertex(rdram, address + 16 * i, v, static_cast<int16_t>(2 * v), static_cast<int16_t>(-v),
                            static_cast<int16_t>(32 * v), static_cast<int16_t>(64 * v),
                            {static_cast<uint8_t>(i), 1, 2, 255});
        }
    }
    // Counts the vertices of all loads since the draw data was last reset, not only those of the
    // latest one.
    size_t streamVertices() const { return data().posFloats.size() / 3; }
    const Lumo::DrawData& data() const { return workload.drawData; }

    Lumo::Workload workload;
};

// Loads that would pass vertex 255 are skipped whole; the rest land at `first`.
TEST_F(RspVertexLoads, LoadRangeIsCheckedAgainstTheVertexBuffer) {
    // 224 + 32 = 256 just fits and 225 + 32 does not. The last case adds up to 1 in 32 bits, so a
    // check on the wrapped sum would let it through.
    const struct {
        uint32_t count, first;
        bool loaded;
    } cases[] = {{32, 224, true}, {32, 225, false}, {1, 255, true},
                 {1, 256, false}, {0, 256, false},  {0xFFFFFFFF, 2, false}};
    writeVertices(VertexAddress, 32);
    for (const auto& c : cases) {
        workload.resetDrawData();
        rsp.reset();
        rsp.setModelViewChanged(1);
        rsp.setVertex(VertexAddress, c.count, c.first);
        EXPECT_EQ(streamVertices(), c.loaded ? c.count : 0) << c.count << " at " << c.first;
        if (c.loaded) {
            // Stream entries count from 0 whatever the slot: for 32 vertices at 224, slot 255
            // holds stream index 31.
            EXPECT_EQ(rsp.vertexIndices[c.first + c.count - 1], c.count - 1);
            EXPECT_EQ(rsp.vertices[c.first][13], 1); // green byte of the first record
        }
    }
}

TEST_F(RspVertexLoads, RecordsPastRdramAreSkipped) {
    state.rdramSize = 0x10000;
    // In each of these loads the first record ends exactly at the end of RDRAM and the second lies
    // past it. The whole load is dropped, not just the second record. The record sizes are 16, 12
    // and 24 bytes.
    rsp.setVertex(0x10000 - 16, 2, 0);
    rsp.setVertexIndexedColor(0x10000 - 12, 2, 0);
    rsp.setVertexExtended(0x10000 - 24, 2, 0);
    EXPECT_EQ(streamVertices(), 0u);
}

// Every stream gets one entry per vertex: position, colour, texture coordinate scaled by the
// texture command, zero velocities, and the CPU screen position through the top viewport.
TEST_F(RspVertexLoads, LoadAppendsEveryStream) {
    // Scale and then translation, as big-endian half words with two fraction bits in x and y:
    // 0x0280 is 640 / 4 = 160 and 0x01E0 is 480 / 4 = 120.
    g::write_console_bytes(rdram, ViewportAddress,
                           {0x02, 0x80, 0x01, 0xE0, 0x01, 0xFF, 0, 0, 0x02, 0x80, 0x01, 0xE0, 0x01, 0xFF, 0, 0});
    rsp.setViewport(ViewportAddress);
    loadIdentity();
    rsp.setTexture(0, 0, 1, 0x8000, 0xFFFF);
    writeVertices(VertexAddress, 3);
    // Set by hand to stand for an open draw call, which the load has to close because it brings a
    // new projection.
    state.drawCall.triangleCount = 1; // a draw call under construction
    rsp.setVertex(VertexAddress, 3, 4);

    ASSERT_EQ(streamVertices(), 3u);
    // Three floats per vertex put vertex 2, at (2, 4, -2), in elements 6 to 8.
    EXPECT_EQ(data().posFloats[6], 2.0f);
    EXPECT_EQ(data().posFloats[7], 4.0f);
    EXPECT_EQ(data().posFloats[8], -2.0f);
    EXPECT_EQ(data().normColBytes[8], 2);
    EXPECT_EQ(data().normColBytes[11], 255);
    // The divisor is 65536 × 32, for the 16-bit scale and the five fraction bits. Here 64 × 0x8000
    // / 2097152 gives 1 texel.
    EXPECT_FLOAT_EQ(data().tcFloats[4], 64.0f * 0x8000 / 2097152.0f);
    EXPECT_FLOAT_EQ(data().tcFloats[5], 128.0f * 0xFFFF / 2097152.0f);
    EXPECT_EQ(data().velFloats.size(), 9u);
    EXPECT_EQ(data().tcVelFloats.size(), 6u);
    EXPECT_EQ(data().lightCounts.size(), 3u);
    EXPECT_EQ(rsp.vertexIndices[6], 2u);
    // Identity matrices: screen = (x × 160 + 160, -y × 120 + 120, z × scale.z + translate.z).
    EXPECT_FLOAT_EQ(data().posScreen[1].x, 1.0f * 160.0f + 160.0f);
    // Screen y points down: vertex 1 has y = 2, so it lands at -240 + 120 = -120.
    EXPECT_FLOAT_EQ(data().posScreen[1].y, -2.0f * 120.0f + 120.0f);
    ASSERT_EQ(data().viewports.size(), 1u);
    EXPECT_EQ(data().worldTransforms.size(), 1u);
    EXPECT_EQ(state.drawCall.triangleCount, 0u) << "the new projection closed the draw call before it";
    // A second load with nothing changed adds no projection, world or viewport record.
    rsp.setVertex(VertexAddress, 3, 0);
    EXPECT_EQ(data().viewports.size(), 1u);
    EXPECT_EQ(data().worldTransforms.size(), 1u);
    EXPECT_EQ(streamVertices(), 6u);
}

TEST_F(RspVertexLoads, LightsFogAndLookAtAreRecordedOncePerChange) {
    g::write_light(rdram, LightAddress, {255, 0, 51}, {0, 127, 0});
    rsp.setLight(0, LightAddress);
    // With a count of 0 the light in slot 0 serves as the ambient light, and each vertex still
    // reports one light.
    rsp.setLightCount(0);
    writeVertices(VertexAddress, 2);

    rsp.setGeometryMode(RSP::FogBit);
    rsp.setVertex(VertexAddress, 2, 0);
    EXPECT_TRUE(data().lights.empty()); // lighting off
    EXPECT_EQ(data().fogs.size(), 1u);
    // The stored index is one more than the position of the record in fogs.
    EXPECT_EQ(data().fogIndices[0], 1);
    EXPECT_TRUE(data().lookAts.empty());

    rsp.setGeometryMode(RSP::LightingBit);
    rsp.setVertex(VertexAddress, 2, 0);
    rsp.setVertex(VertexAddress, 2, 0);
    ASSERT_EQ(data().lights.size(), 1u); // the ambient light, shared by both loads
    // Colours are divided by 255, so 51 becomes 0.2, while the direction below keeps its raw 127.
    EXPECT_FLOAT_EQ(data().lights[0].col.x, 1.0f);
    EXPECT_FLOAT_EQ(data().lights[0].col.z, 0.2f);
    EXPECT_EQ(data().lights[0].posDir.y, 127.0f);
    EXPECT_EQ(data().lightCounts.back(), 1);
    EXPECT_EQ(data().fogs.size(), 1u);
    EXPECT_TRUE(data().lookAts.empty()); // texture generation off

    rsp.setGeometryMode(RSP::TextureGenBit | RSP::TextureGenLinearBit);
    rsp.setVertex(VertexAddress, 2, 0);
    ASSERT_EQ(data().lookAts.size(), 1u);
    EXPECT_EQ(data().lookAtIndices.back(), 1 + 2);
    // With texture generation on, the stream receives the scale itself, 0x400 = 1024 and 0x200 =
    // 512. Vertex 0 has texture coordinate (0, 0), so ordinary scaling would give 0 for both.
    rsp.setTexture(0, 0, 1, 0x400, 0x200);
    rsp.setVertex(VertexAddress, 1, 0);
    EXPECT_EQ(data().tcFloats[data().tcFloats.size() - 2], 1024.0f);
    EXPECT_EQ(data().tcFloats.back(), 512.0f);
}

TEST_F(RspVertexLoads, IndexedColorAndExtendedRecords) {
    rsp.setColorTable(0x5000);
    // Bytes 6 and 7 of the 12-byte record below are a byte offset into the colour table, here 8,
    // hence 0x5008.
    g::write_console_bytes(rdram, 0x5008, {10, 20, 30, 40});
    g::write_console_bytes(rdram, VertexAddress, {0, 5, 0, 6, 0, 7, 0, 8, 0, 32, 0, 64});
    rsp.setVertexIndexedColor(VertexAddress, 1, 0);
    ASSERT_EQ(streamVertices(), 1u);
    EXPECT_EQ(data().posFloats[1], 6.0f);
    EXPECT_EQ((std::vector<uint8_t>(data().normColBytes.begin(), data().normColBytes.end())),
              (std::vector<uint8_t>{10, 20, 30, 40}));

    constexpr uint32_t Extended = 0x6000;
    g::write_vertex(rdram, Extended, 10, 20, 30, 0, 0, {1, 2, 3, 4});
    // The extra eight bytes hold the previous position (4, 30, -1). Velocity is the current
    // position minus that: 10 - 4 = 6, 20 - 30 = -10 and 30 + 1 = 31.
    g::write_console_bytes(rdram, Extended + 16, {0, 4, 0, 30, 0xFF, 0xFF, 0, 0});
    rsp.setVertexExtended(Extended, 1, 1);
    ASSERT_EQ(streamVertices(), 2u);
    EXPECT_EQ(data().velFloats[3], 6.0f);
    EXPECT_EQ(data().velFloats[4], -10.0f);
    EXPECT_EQ(data().velFloats[5], 31.0f);
}

TEST_F(RspVertexLoads, ForcedMatrixGivesWorldTimesInverseProjection) {
    const std::array<std::array<float, 4>, 4> projection{{{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 1, 1}, {0, 0, -2, 0}}};
    g::write_matrix_s15_16(rdram, MatrixAddress, projection);
    rsp.setMatrix(MatrixAddress, static_cast<uint8_t>(rsp.projectionFlag | rsp.loadFlag));
    // Only the last row differs from the projection, by 5 = 2.5 × 2 and 6 = 1.5 × 4.
    const std::array<std::array<float, 4>, 4> forced{{{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 1, 1}, {5, 6, -2, 0}}};
    g::write_matrix_s15_16(rdram, MatrixAddress + 64, forced);
    rsp.forceMatrix(MatrixAddress + 64);
    writeVertices(VertexAddress, 1);
    // The world transform is worked out during the load, so one vertex is enough to get it
    // recorded.
    rsp.setVertex(VertexAddress, 1, 0);
    ASSERT_EQ(data().worldTransforms.size(), 1u);
    // forced = translation(2.5, 1.5, 0) × projection, so the world transform is that translation.
    const Lumo::float4x4 expected = Lumo::translationMatrix({2.5f, 1.5f, 0.0f});
    // Inverting the projection in floats can round, so this compares with a tolerance.
    EXPECT_LT(Lumo::matrixDifference(data().worldTransforms[0], expected), 1e-4f);
}

// A vertex used by a triangle is copied before a modify, so the triangle keeps its colour; modify
// indices past the buffer are skipped.
TEST_F(RspVertexLoads, ModifyVertexKeepsEarlierTrianglesData) {
    writeVertices(VertexAddress, 2);
    rsp.setVertex(VertexAddress, 2, 0);
    // Takes the place of drawing a triangle with the vertex.
    rsp.markVertexUsed(1);
    rsp.modifyVertex(1, 0x10, 0x11223344);
    ASSERT_EQ(streamVertices(), 3u);
    EXPECT_EQ(data().normColBytes[4], 1); // the used copy is unchanged
    EXPECT_EQ(data().normColBytes[8], 0x11);
    EXPECT_EQ(data().normColBytes[11], 0x44);
    EXPECT_EQ(rsp.vertexIndices[1], 2u);
    // The slot now points at the fresh copy, which no triangle uses yet, so another modify could
    // write it in place.
    EXPECT_FALSE(rsp.vertexUsed(1));

    // Screen x and y have two fraction bits: 0x0028 is 40 / 4 = 10 and 0xFFF8 is -8 / 4 = -2.
    rsp.modifyVertex(0, 0x18, 0x0028FFF8);
    EXPECT_EQ(streamVertices(), 3u); // vertex 0 was not used
    EXPECT_EQ(data().posScreen[0].x, 10.0f);
    EXPECT_EQ(data().posScreen[0].y, -2.0f);
    // Depth is 16.16, so 0x20000 is 2.
    rsp.modifyVertex(0, 0x1C, 0x20000);
    EXPECT_EQ(data().posScreen[0].z, 2.0f);
    // Texture coordinates are s10.5: 0x40 / 32 = 2 and 0x20 / 32 = 1.
    rsp.modifyVertex(0, 0x14, 0x00400020);
    EXPECT_EQ(data().tcFloats[0], 2.0f);
    EXPECT_EQ(data().tcFloats[1], 1.0f);
    // Just the two screen position writes leave a record here, x and y with target 0 and z with
    // target 1. The colour and texture writes go straight into their streams.
    ASSERT_EQ(data().modifyPos.size(), 2u);
    EXPECT_EQ(data().modifyPos[0].target, 0u);
    EXPECT_EQ(data().modifyPos[1].target, 1u);

    const auto before = data().normColBytes;
    rsp.modifyVertex(256, 0x10, 0);
    rsp.modifyVertex(2047, 0x10, 0);
    EXPECT_EQ(data().normColBytes, before);
}

TEST_F(RspVertexLoads, OverridesReplacePositionsOrVelocities) {
    writeVertices(VertexAddress, 4);
    constexpr uint32_t Floats = 0x7000;
    for (uint32_t i = 0; i < 12; ++i) {
        const float f = 100.0f + static_cast<float>(i);
        std::memcpy(rdram + Floats + 4 * i, &f, 4);
    }
    rsp.setVertexOverride(true, 0, Floats, VertexAddress);
    rsp.setVertexOverride(true, 2, Floats, VertexAddress); // no such slot
    // The distance from the base address picks the floats: 32 bytes on is vertex 2, whose three
    // floats start at element 6.
    rsp.setVertex(VertexAddress + 32, 2, 0);               // vertices 2 and 3: floats from element 6
    EXPECT_EQ(data().posFloats[0], 106.0f);
    EXPECT_EQ(data().posFloats[5], 111.0f);
    EXPECT_EQ(data().velFloats[0], 0.0f);

    // Slot 0 replaces positions and slot 1 velocities. With slot 0 off, the position comes from
    // the record again while the velocity reads 100.
    rsp.setVertexOverride(false, 0, 0, 0);
    rsp.setVertexOverride(true, 1, Floats, VertexAddress);
    rsp.setVertex(VertexAddress, 1, 0);
    EXPECT_EQ(data().posFloats[6], 0.0f);
    EXPECT_EQ(data().velFloats[6], 100.0f);
}

} // namespace

namespace {

// Each family's vertex command: which buffer slots it fills and how many stream entries it adds.
TEST_F(RspVertexLoads, VertexCommandsDecodeTheirFamilysFields) {
    using g::field;
    // Wave Race sends the first slot times five. F3DEX2 sends the end slot instead, so the start
    // is end minus count; in the last case that is 4 - 8, below zero, and must not be used as a
    // slot.
    const struct {
        uint32_t family;
        g::Command command;
        uint32_t first, count; // count 0: the command loads nothing
    } cases[] = {
        {Lumo::GBIFamilyF3D, g::f3d::vtx(VertexAddress, 3, 5), 5, 3},
        {Lumo::GBIFamilyF3D, g::f3d::vtx(VertexAddress, 16, 0), 0, 16},
        {Lumo::GBIFamilyF3DGE007, g::f3d::vtx(VertexAddress, 2, 1), 1, 2},
        {Lumo::GBIFamilyF3DWaveRace,
         {field(0x04, 24, 8) | field(10 * 5, 16, 8) | field(4, 9, 7), VertexAddress},
         10,
         4},
        {Lumo::GBIFamilyF3DEX, g::f3dex::vtx(VertexAddress, 32, 8), 8, 32},
        {Lumo::GBIFamilyF3DEX2, g::f3dex2::vtx(VertexAddress, 4, 4), 4, 4},
        {Lumo::GBIFamilyF3DEX2, g::f3dex2::vtx(VertexAddress, 32, 0), 0, 32},
        // The end index below the count would start before vertex 0.
        {Lumo::GBIFamilyF3DEX2, {field(0x01, 24, 8) | field(8, 12, 8) | field(4, 1, 7), VertexAddress}, 0, 0},
    };
    writeVertices(VertexAddress, 32);
    for (const auto& c : cases) {
        workload.resetDrawData();
        rsp.reset();
        run(c.family, {c.command});
        EXPECT_EQ(streamVertices(), c.count) << "family " << c.family << " w0 " << std::hex << c.command.w0;
        if (c.count > 0) {
            EXPECT_EQ(rsp.vertexIndices[c.first + c.count - 1], c.count - 1);
            // Reads the second record, so each case that loads anything needs a count of at least
            // 2.
            EXPECT_EQ(rsp.vertices[c.first + 1][12], 1); // red byte of the second record
        }
    }
}

TEST_F(RspVertexLoads, ColorBufferFamilyTakesColoursFromTheTable) {
    using g::field;
    g::write_console_bytes(rdram, VertexAddress, {0, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0});
    g::write_console_bytes(rdram, 0x5004, {7, 8, 9, 10});
    // The first command sets the colour table to 0x5000, and the record's offset 4 then selects
    // the colour at 0x5004. A count field of 0 loads one vertex, into slot 2.
    run(Lumo::GBIFamilyF3DPD, {{field(0x07, 24, 8), 0x5000}, {field(0x04, 24, 8) | field(2, 16, 4), VertexAddress}});
    ASSERT_EQ(streamVertices(), 1u);
    EXPECT_EQ(rsp.vertexIndices[2], 0u);
    EXPECT_EQ(data().normColBytes[0], 7);
    EXPECT_EQ(data().normColBytes[3], 10);
}

// G_MODIFYVTX in F3DEX and F3DEX2 numbering; vertex numbers past 255 are skipped.
TEST_F(RspVertexLoads, ModifyVertexCommandsAreBoundsChecked) {
    using g::field;
    writeVertices(VertexAddress, 2);
    for (const uint32_t family : {Lumo::GBIFamilyF3DEX, Lumo::GBIFamilyF3DEX2}) {
        workload.resetDrawData();
        rsp.reset();
        const uint32_t op = family == Lumo::GBIFamilyF3DEX ? 0xB2 : 0x02;
        useFamily(family);
        rsp.setVertex(VertexAddress, 2, 0);
        // The vertex number is sent doubled, hence the shift by 1, and the field is wide enough to
        // carry 300.
        run({{field(op, 24, 8) | field(0x10, 16, 8) | field(1, 1, 15), 0xAABBCCDD},
             {field(op, 24, 8) | field(0x10, 16, 8) | field(300, 1, 15), 0x01020304}});
        EXPECT_EQ(data().normColBytes[4], 0xAA) << family;
        EXPECT_EQ(data().normColBytes[7], 0xDD) << family;
        // Two vertices of four bytes: neither was used by a triangle, so nothing was copied, and
        // vertex 300 added nothing.
        EXPECT_EQ(data().normColBytes.size(), 8u);
    }
    // Fast3D's G_MW_POINTS: vertex offset / 40, the field at offset % 40; vertex 300 is refused.
    workload.resetDrawData();
    rsp.reset();
    useFamily(Lumo::GBIFamilyF3D);
    rsp.setVertex(VertexAddress, 2, 0);
    // 40 + 0x10 = 56 splits into vertex 1 and field 0x10, the colour.
    run({g::f3d::moveword(12, 40 + 0x10, 0x11223344), g::f3d::moveword(12, 300 * 40 + 0x10, 0x55667788)});
    EXPECT_EQ(data().normColBytes[4], 0x11);
    EXPECT_EQ(data().normColBytes[7], 0x44);
    EXPECT_EQ(data().normColBytes.size(), 8u);
}

} // namespace

namespace {

// G_BRANCH_Z in both numberings: the list moves to the half word's target when the vertex is
// nearer than the depth or the branch is forced; bad vertex numbers and targets are skipped.
TEST_F(RspVertexLoads, DepthBranchesFollowTheVertexDepth) {
    using g::field;
    constexpr uint32_t Target = 0x8000;
    constexpr uint32_t Outside = 0x00FFFFF8;
    constexpr uint32_t F3DTarget = 0x9000; // the same target list in F3D numbering
    // The target list sets mode bit 2 and the command after the branch sets bit 1. Reading exactly
    // 2 therefore proves both that the branch was taken and that the list did not return to run
    // the next command.
    g::ListWriter(rdram, Target).add({g::f3dex2::geometryMode(~0u, 2), g::f3dex2::enddl()});
    g::ListWriter(rdram, F3DTarget).add({g::f3d::setGeometryMode(2), g::f3d::enddl()});
    const struct {
        uint32_t family;
        uint32_t vertex, z, target;
        bool force, branched;
    } cases[] = {
        {Lumo::GBIFamilyF3DEX2, 1, 0, Target, false, false},   // screen z 0 is not nearer than 0
        {Lumo::GBIFamilyF3DEX2, 1, 1, Target, false, true},    //
        {Lumo::GBIFamilyF3DEX2, 1, 0, Target, true, true},     // forced
        {Lumo::GBIFamilyF3DEX2, 300, 1, Target, true, false},  // past the vertex buffer
        {Lumo::GBIFamilyF3DEX2, 2047, 1, Target, true, false}, //
        {Lumo::GBIFamilyF3DEX2, 1, 1, Outside, false, false},  // target past RDRAM
        {Lumo::GBIFamilyF3DEX, 1, 1, Target, false, true},     //
        {Lumo::GBIFamilyF3DEX, 256, 1, Target, true, false},   //
    };
    // Shrinks RDRAM to 1 MiB, which leaves both target lists inside and puts Outside, almost 16
    // MiB, past the end.
    state.rdramSize = 0x100000;
    writeVertices(VertexAddress, 2);
    for (const auto& c : cases) {
        workload.resetDrawData();
        rsp.reset();
        useFamily(c.family);
        loadIdentity();
        rsp.setVertex(VertexAddress, 2, 0);
        rsp.setForceBranch(c.force);
        const bool dex2 = c.family == Lumo::GBIFamilyF3DEX2;
        // Command numbers differ between the families, so the F3DEX cases need the list written in
        // F3D numbering. The outside address is passed on unchanged.
        const uint32_t target = dex2 || c.target != Target ? c.target : F3DTarget;
        const g::Command half = dex2 ? g::f3dex2::rdphalf1(target) : g::f3d::rdphalf1(target);
        const g::Command branch{field(dex2 ? 0x04 : 0xB0, 24, 8) | field(c.vertex, 1, 11), c.z};
        const g::Command fallThrough = dex2 ? g::f3dex2::geometryMode(~0u, 1) : g::f3d::setGeometryMode(1);
        // The half word has to come before the branch, which carries only the vertex and the depth
        // and takes its target from there.
        run({half, branch, fallThrough});
        EXPECT_EQ(rsp.geometryMode() & 3, c.branched ? 2u : 1u) << c.family << " vertex " << c.vertex << " z " << c.z;
    }
}

} // namespace
