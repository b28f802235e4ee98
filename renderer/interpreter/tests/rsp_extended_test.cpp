#include "interpreter_fixture.h"

#include "lumo/matrix.h"

#include <cstring>

namespace {

using namespace interpreter_tests;
using Lumo::float4x4;
using Lumo::RSP;
using Lumo::TransformGroup;
using Matrix = std::array<std::array<float, 4>, 4>;

constexpr uint8_t Opcode = 0x42;
constexpr uint32_t VertexAddress = 0x4000;
constexpr uint32_t MatrixAddress = 0x3000;
constexpr uint32_t OverrideAddress = 0x3800;
constexpr uint32_t LightAddress = 0x3A00;

const Matrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
const Matrix translation = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, -3, 2, 1}}};
// A quarter turn about z: x goes to y.
const Matrix turn = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

float4x4 toFloat4x4(const Matrix& m) {
    float4x4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out[r][c] = m[r][c];
    }
    return out;
}

// The second word of a matrix-group command: push, projection, mode, then the fields.
uint32_t groupWord(bool push, bool projection, uint32_t position, bool edit) {
    return (push ? 1u : 0u) | (projection ? 2u : 0u) | 4u | (position << 3) | (edit ? 1u << 19 : 0u);
}

class RspExtended : public InterpreterFixture {
protected:
    RspExtended() {
        state.workload = &workload;
        workload.resetDrawData();
        useFamily(Lumo::GBIFamilyF3DEX2);
        g::write_matrix_s15_16(rdram, MatrixAddress, identity);
        g::write_matrix_s15_16(rdram, MatrixAddress + 64, translation);
        rsp.setMatrix(MatrixAddress, static_cast<uint8_t>(rsp.projectionFlag | rsp.loadFlag));
        for (uint32_t i = 0; i < 4; ++i) {
            g::write_vertex(rdram, VertexAddress + 16 * i, static_cast<int16_t>(i), 0, 0, 0, 0, {1, 2, 3, 4});
        }
    }
    g::Command ext(uint32_t index, uint32_t w1 = 0) { return g::extended::command(Opcode, index, w1); }
    void runExtended(std::initializer_list<g::Command> commands) {
        g::ListWriter list(rdram, ListAddress);
        list << g::extended::setup(0xE0, 1, Opcode);
        list.add(commands) << g::rdp::pipeSync() << g::f3dex2::enddl();
        interpreter.processDisplayLists(ListAddress, rdram + ListAddress);
    }
    void loadModelView(uint32_t address) { rsp.setMatrix(address, static_cast<uint8_t>(rsp.loadFlag)); }
    void loadVertices() { rsp.setVertex(VertexAddress, 4, 0); }
    const Lumo::DrawData& data() const { return workload.drawData; }

    Lumo::Workload workload;
};

// A group set before a load is appended once, and labels the world transform that follows it.
TEST_F(RspExtended, APendingWorldGroupLabelsTheNextWorldTransform) {
    runExtended({ext(12), g::Command{77, groupWord(true, false, 1, false)}});
    EXPECT_EQ(rsp.worldGroups.count, 2);
    EXPECT_EQ(rsp.worldGroups.pending, 1);
    loadModelView(MatrixAddress + 64);
    loadVertices();
    ASSERT_EQ(data().transformGroups.size(), 2u);
    EXPECT_EQ(data().transformGroups[1].groupId, 77);
    EXPECT_EQ(data().transformGroups[1].position, 1);
    EXPECT_EQ(data().worldTransformGroups.back(), 1u);
    EXPECT_EQ(data().worldTransformPhysicalAddresses.back(), MatrixAddress + 64);
    EXPECT_EQ(data().worldTransformVertexStarts.back(), 0u);
    EXPECT_EQ(rsp.worldGroups.pending, 0);
    // A view group goes with the next projection record.
    rsp.matrixGroup(9, false, true, TransformGroup{});
    rsp.setMatrix(MatrixAddress, static_cast<uint8_t>(rsp.projectionFlag | rsp.loadFlag));
    loadVertices();
    ASSERT_EQ(data().transformGroups.size(), 3u);
    EXPECT_EQ(data().transformGroups[2].groupId, 9);
    EXPECT_EQ(data().viewProjTransformGroups.back(), 2u);
}

TEST_F(RspExtended, PoppingGroupsStopsAtTheLastLevel) {
    rsp.matrixGroup(1, true, false, TransformGroup{});
    ASSERT_EQ(rsp.worldGroups.count, 2);
    runExtended({ext(13, 5)});
    EXPECT_EQ(rsp.worldGroups.count, 1);
    EXPECT_EQ(rsp.worldGroups.pending, 1);
    // Bit 8 names the view stack.
    rsp.matrixGroup(1, true, true, TransformGroup{});
    rsp.matrixGroup(2, true, true, TransformGroup{});
    runExtended({ext(13, (1u << 8) | 1)});
    EXPECT_EQ(rsp.viewGroups.count, 2);
    for (int i = 0; i < 300; ++i) rsp.matrixGroup(1, true, false, TransformGroup{});
    EXPECT_EQ(rsp.worldGroups.count, RSP::GroupLevels);
}

// Every world matrix loaded from the address this frame is reached, but only groups marked for
// editing change, and projections from the same address are not world matrices.
TEST_F(RspExtended, EditingReachesOnlyEditableGroupsOfThatAddress) {
    TransformGroup editable;
    editable.editing = 1;
    rsp.matrixGroup(1, false, false, editable);
    loadModelView(MatrixAddress + 64);
    loadVertices();
    rsp.matrixGroup(2, false, false, TransformGroup{});
    loadModelView(MatrixAddress + 64);
    loadVertices();
    rsp.matrixGroup(3, false, false, editable);
    loadModelView(MatrixAddress);
    loadVertices();
    ASSERT_EQ(data().transformGroups.size(), 4u);

    runExtended({ext(20, 1), g::Command{7u << 5, MatrixAddress + 64}}); // rotation 3, mode 1
    EXPECT_EQ(data().transformGroups[1].rotation, 3);
    EXPECT_EQ(data().transformGroups[1].groupId, 1);
    EXPECT_EQ(data().transformGroups[2].rotation, 2); // not editable
    EXPECT_EQ(data().transformGroups[3].rotation, 2); // another address
    // The identity projection was loaded from MatrixAddress; a view-stack edit there finds no
    // editable group, and a world edit leaves the projection's group alone.
    TransformGroup fields;
    fields.rotation = 1;
    rsp.editMatrixGroup(MatrixAddress, true, fields);
    EXPECT_EQ(data().transformGroups[3].rotation, 2);
    rsp.editMatrixGroup(MatrixAddress, false, fields);
    EXPECT_EQ(data().transformGroups[3].rotation, 1);
}

// World transforms carry the override, the view-projection its inverse, so their product stays.
TEST_F(RspExtended, OverridesSitBetweenWorldAndViewProjection) {
    g::write_float_matrix(rdram, OverrideAddress, translation);
    runExtended({ext(45, OverrideAddress)});
    EXPECT_EQ(rsp.viewOverride, toFloat4x4(translation));
    EXPECT_EQ(rsp.projectionChanged, 1);
    EXPECT_EQ(rsp.lookAtChanged, 1);
    loadModelView(MatrixAddress);
    loadVertices();
    EXPECT_EQ(data().worldTransforms.back(), toFloat4x4(translation));
    EXPECT_LT(Lumo::matrixDifference(data().viewTransforms.back(), Lumo::translationMatrix({-5, 3, -2})), 1e-5f);
    EXPECT_LT(Lumo::matrixDifference(Lumo::multiply(data().worldTransforms.back(), data().viewProjTransforms.back()),
                                     Lumo::identityMatrix()),
              1e-5f);

    // Light directions turn with the override rows.
    g::write_float_matrix(rdram, OverrideAddress + 64, turn);
    runExtended({ext(46, OverrideAddress + 64)});
    g::write_light(rdram, LightAddress, {255, 255, 255}, {100, 0, 0});
    rsp.setLight(0, LightAddress);
    rsp.setGeometryMode(RSP::LightingBit);
    loadVertices();
    ASSERT_FALSE(data().lights.empty());
    EXPECT_FLOAT_EQ(data().lights.back().posDir.x, 0.0f);
    EXPECT_FLOAT_EQ(data().lights.back().posDir.y, 100.0f);

    // An override outside RDRAM is skipped.
    state.rdramSize = 0x10000;
    rsp.setViewOverride(0x10000 - 32);
    EXPECT_EQ(rsp.viewOverride, toFloat4x4(translation));
}

TEST_F(RspExtended, NearClippingFlushesOnlyWhenItChanges) {
    // A draw call under construction shows the flushes: it is closed by the change only.
    state.drawCall.triangleCount = 1;
    runExtended({ext(47, 0)});
    EXPECT_EQ(rsp.noNearClipping, 1);
    EXPECT_EQ(state.drawCall.triangleCount, 0u);
    state.drawCall.triangleCount = 1;
    runExtended({ext(47, 0)});
    EXPECT_EQ(state.drawCall.triangleCount, 1u);
    runExtended({ext(47, 1)});
    EXPECT_EQ(rsp.noNearClipping, 0);
}

TEST_F(RspExtended, ResetReturnsEveryExtendedPieceToItsDefault) {
    g::write_float_matrix(rdram, OverrideAddress, translation);
    rsp.setViewOverride(OverrideAddress);
    rsp.setProjectionOverride(OverrideAddress);
    rsp.matrixGroup(5, true, true, TransformGroup{});
    rsp.setVertexOverride(true, 0, 0x5000, VertexAddress);
    rsp.setViewportAlign(100, 4, 4);
    rsp.resetExtendedState();
    EXPECT_EQ(rsp.viewOverride, Lumo::identityMatrix());
    EXPECT_EQ(rsp.overrideProduct, Lumo::identityMatrix());
    EXPECT_EQ(rsp.inverseOverrideProduct, Lumo::identityMatrix());
    EXPECT_EQ(rsp.overrideRows[1], (Lumo::float4{0, 1, 0, 0}));
    EXPECT_EQ(rsp.viewGroups.count, 1);
    EXPECT_EQ(rsp.viewGroups.pending, 0);
    EXPECT_EQ(rsp.viewGroups.groups[0].groupId, -1);
    EXPECT_FALSE(rsp.vertexOverrides[0].enabled);
    EXPECT_EQ(rsp.viewportOrigin, 2048);
    EXPECT_EQ(rsp.viewportOffsetX, 0);
}

// The remaining RSP entries of the extended table, by their effect.
TEST_F(RspExtended, TableEntriesReachTheirOperations) {
    runExtended({ext(17, 1)});
    EXPECT_EQ(rsp.forceBranch, 1);

    g::write_float_matrix(rdram, OverrideAddress, translation);
    // 48: the push bit is sent inverted, as with G_MTX; 2 loads without a push.
    runExtended({ext(48, 2 ^ rsp.pushFlag), g::Command{0, OverrideAddress}});
    EXPECT_EQ(rsp.modelViewTop(), toFloat4x4(translation));
    EXPECT_EQ(rsp.modelViewCount, 1);

    runExtended({ext(49, 1 | (1u << 1)), g::Command{0x5000, VertexAddress}});
    EXPECT_TRUE(rsp.vertexOverrides[1].enabled);
    EXPECT_EQ(rsp.vertexOverrides[1].floatsAddress, 0x5000u);
    runExtended({ext(49, 1 | (2u << 1)), g::Command{0x5000, VertexAddress}}); // slot 2 is refused
    EXPECT_FALSE(rsp.vertexOverrides[0].enabled);

    runExtended({ext(50, (3u << 16) | 4)});
    EXPECT_EQ(state.extendedState.block[0], 3.0f);
    EXPECT_EQ(state.extendedState.block[1], 4.0f);

    // 10 and 7 test a loaded vertex, 11 ends the test on the same stream vertex.
    loadVertices();
    runExtended({ext(10, 2), ext(7, 3), g::Command{0, 0}, ext(11), ext(7, 300), g::Command{0, 0}});
    EXPECT_EQ(data().faceIndices, (std::vector<uint32_t>{2, 2, 2, 3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(rsp.extendedDrawType, 0);
}

// Sub-commands 3 and 4 of the set-up command call and branch; a target outside RDRAM is skipped.
TEST_F(RspExtended, SetUpCallsAndBranches) {
    constexpr uint32_t Called = 0x2000;
    g::ListWriter(rdram, Called) << g::extended::command(Opcode, 17, 1) << g::f3dex2::enddl();
    runExtended({g::extended::setup(0xE0, 3, Called), ext(14, 1)});
    EXPECT_EQ(rsp.forceBranch, 1);
    EXPECT_EQ(rdp.extendedFlags, 1u); // the list went on after the call
    rsp.setForceBranch(false);
    runExtended({g::extended::setup(0xE0, 4, Called), ext(15, 2)});
    EXPECT_EQ(rsp.forceBranch, 1);
    EXPECT_EQ(rdp.extendedFlags, 1u); // the branch does not return
    state.rdramSize = 0x8000;
    rsp.setForceBranch(false);
    runExtended({g::extended::setup(0xE0, 4, 0xFFFFFF), ext(16, 1)});
    EXPECT_EQ(rdp.extendedFlags, 0b1001u);
}

// Sub-commands 5 and 6 set and clear a tile's override handle; 5 consumes the word after it.
TEST_F(RspExtended, SetUpSetsAndClearsTileOverrides) {
    runExtended({g::extended::setup(0xE0, 5, 3), g::Command{0x12345678, 0x9ABCDEF0}, ext(14, 1)});
    EXPECT_EQ(rdp.tileOverrides[3], 0x123456789ABCDEF0ull);
    EXPECT_EQ(rdp.extendedFlags, 1u);
    runExtended({g::extended::setup(0xE0, 6, 3)});
    EXPECT_EQ(rdp.tileOverrides[3], 0u);
}

} // namespace
