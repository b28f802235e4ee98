/*
 * Drives the matrix half of the RSP state, first by calling its methods directly and then through
 * F3D and F3DEX2 display lists. Each test plants s15.16 matrices in RDRAM, loads or multiplies
 * them by address, and compares the stack tops and changed flags with expected float matrices. The
 * projection side is kept as a view part, a projection part and their full product, and several
 * tests pin down which part a matrix goes to. Stack tests push and pop past both ends, and address
 * tests check that unreachable memory changes nothing.
 */
#include "interpreter_fixture.h"
#include "lumo/fixed_rect.h"
#include "lumo/matrix.h"

namespace {

using namespace interpreter_tests;
using Lumo::float4x4;
using Lumo::RSP;
using Matrix = std::array<std::array<float, 4>, 4>;

// The matrices in these tests are mostly whole numbers and halves, which s15.16 holds exactly, so
// expected values can be compared with equality and no tolerance.
float4x4 toFloat4x4(const Matrix& m) {
    float4x4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[r][c] = m[r][c];
        }
    }
    return out;
}

const Matrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// The offsets sit in the last row, so vectors multiply from the left and the left factor of a
// product acts first.
const Matrix translation = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, -3, 2, 1}}};
// Its [3][3] is 0, as in a projection with no view multiplied in. Translation × perspective has 2
// × -1 = -2 there instead.
const Matrix perspective = {{{1.5f, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}}};

class RspMatrices : public InterpreterFixture {
protected:
    // The family decides what the flag bits given to setMatrix mean, so it is chosen before any
    // matrix call.
    RspMatrices() { useFamily(Lumo::GBIFamilyF3D); }
    uint32_t plant(uint32_t address, const Matrix& m) {
        g::write_matrix_s15_16(rdram, address, m);
        return address;
    }
};

// F3D parameters: 1 projection, 2 load, 4 push.
TEST_F(RspMatrices, APushAtThirtyTwoLevelsDoesNotGrowTheStackButStillLoads) {
    plant(0x2000, translation);
    // The stack starts with one level, so 31 pushes fill it and the other nine only replace the
    // top.
    for (int i = 0; i < 40; ++i) {
        rsp.setMatrix(0x2000, 4 | 2);
    }
    EXPECT_EQ(rsp.modelViewCount, RSP::ModelViewLevels);
    EXPECT_EQ(rsp.modelViewTop(), toFloat4x4(translation));
    EXPECT_EQ(rsp.modelViewPhysical[31], 0x2000u);
    // Popping more levels than exist stops at the last one, so there is still a top to read.
    rsp.popMatrix(100);
    EXPECT_EQ(rsp.modelViewCount, 1);
}

TEST_F(RspMatrices, ModelViewMultipliesApplyTheNewMatrixFirst) {
    const Matrix scale = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}};
    plant(0x2000, translation);
    plant(0x2040, scale);
    rsp.setMatrix(0x2000, 2);
    rsp.setMatrix(0x2040, 0);
    // Scale on the left keeps the offset at (5, -3, 2). The opposite order would double it to (10,
    // -6, 4).
    EXPECT_EQ(rsp.modelViewTop(), Lumo::multiply(toFloat4x4(scale), toFloat4x4(translation)));
    EXPECT_EQ(rsp.modelViewChanged, 1);
}

TEST_F(RspMatrices, ProjectionLoadsSplitOnlyCombinedViewProjections) {
    // A [3][3] of 0 or 1 means a plain projection, and any other value a view multiplied in. The
    // last two cases lie within a millionth of 1 and 0, far less than one s15.16 step (about
    // 1.5e-5), and must count as plain.
    const struct {
        float m33;
        bool splits;
    } cases[] = {{0.5f, true}, {0.0f, false}, {1.0f, false}, {1.0f - 5e-7f, false}, {4e-7f, false}};
    for (const auto& c : cases) {
        Matrix m = perspective;
        m[3][3] = c.m33;
        m[3][2] = -2; // keep a projective matrix apart from the m[3][3] under test
        plant(0x2000, m);
        rsp.reset();
        rsp.setMatrix(0x2000, 1 | 2);
        // Read back from RDRAM rather than converted from m, because values such as 4e-7 do not
        // survive the trip through fixed point.
        const float4x4 loaded = Lumo::loadFixedMatrix(rdram + 0x2000);
        EXPECT_EQ(rsp.fullProjectionTop(), loaded) << c.m33;
        if (c.splits) {
            float4x4 view, projection;
            Lumo::splitViewProjection(loaded, view, projection);
            EXPECT_EQ(rsp.viewTop(), view) << c.m33;
            EXPECT_EQ(rsp.projectionTop(), projection) << c.m33;
        } else {
            // Without a split the whole matrix is the projection and the view part stays the
            // identity.
            EXPECT_EQ(rsp.viewTop(), Lumo::identityMatrix()) << c.m33;
            EXPECT_EQ(rsp.projectionTop(), loaded) << c.m33;
        }
        EXPECT_EQ(rsp.projectionChanged, 1);
    }
}

TEST_F(RspMatrices, ProjectionMultipliesSendTranslationsToTheViewPart) {
    plant(0x2000, perspective);
    plant(0x2040, translation);
    plant(0x2080, identity);
    rsp.setMatrix(0x2000, 1 | 2);
    // This matrix has a last column of 0, 0, 0, 1, so it joins the view part and leaves the
    // projection part alone.
    rsp.setMatrix(0x2040, 1);
    EXPECT_EQ(rsp.viewTop(), toFloat4x4(translation));
    EXPECT_EQ(rsp.projectionTop(), toFloat4x4(perspective));
    EXPECT_EQ(rsp.fullProjectionTop(), Lumo::multiply(toFloat4x4(translation), toFloat4x4(perspective)));
    rsp.setMatrix(0x2080, 1); // the identity is not a view
    EXPECT_EQ(rsp.viewTop(), toFloat4x4(translation));
    // A perspective matrix multiplies into the projection part. The new [3][3] is -2 × -1 = 2.
    rsp.setMatrix(0x2000, 1);
    EXPECT_EQ(rsp.projectionTop(), Lumo::multiply(toFloat4x4(perspective), toFloat4x4(perspective)));
    EXPECT_EQ(rsp.projectionType(), 2); // the product's [3][3] is no longer 0
}

TEST_F(RspMatrices, ProjectionStackPushesAndPopsWithinSixteenLevels) {
    for (int i = 0; i < 20; ++i) {
        rsp.pushProjectionMatrix();
    }
    EXPECT_EQ(rsp.projectionCount, RSP::ProjectionLevels);
    // Cleared after the pushes, so the final check can only see a flag raised by a pop.
    rsp.projectionChanged = 0;
    for (int i = 0; i < 20; ++i) {
        rsp.popProjectionMatrix();
    }
    EXPECT_EQ(rsp.projectionCount, 1);
    EXPECT_EQ(rsp.projectionChanged, 1);
}

TEST_F(RspMatrices, ExtendedAddressingPassesBit31AddressesOnlyWhenOn) {
    rsp.setSegment(1, 0x100000);
    EXPECT_EQ(rsp.fromSegmented(0x81000010), 0x100010u); // segment 1 of the low 24 bits
    // The masked form also clears the low three bits, so 0x1C becomes 0x18.
    EXPECT_EQ(rsp.fromSegmentedMasked(0x8100001C), 0x100018u);
    state.extendedState.extendedAddressing = 1;
    EXPECT_EQ(rsp.fromSegmented(0x81000010), 0x81000010u);
    // With extended addressing bit 31 is removed and the low bits stay, so 0x1C is not rounded
    // here.
    EXPECT_EQ(rsp.fromSegmentedMasked(0x8100001C), 0x0100001Cu);
    EXPECT_EQ(rsp.fromSegmented(0x01000010), 0x100010u);
}

TEST_F(RspMatrices, MatricesOutsideRdramAreSkipped) {
    // Needed for the address to stay large: as a segmented address 0xF0000000 would be offset 0 of
    // segment 0.
    state.extendedState.extendedAddressing = 1;
    rsp.modelViewChanged = 0;
    rsp.setMatrix(0xF0000000, 2); // 31 bits: far past the committed 512 MiB
    rsp.forceMatrix(0xF0000000);
    rsp.setMatrixFloat(0xF0000000, 2);
    EXPECT_EQ(rsp.modelViewChanged, 0);
    EXPECT_EQ(rsp.modelViewProjectionChanged, 0);
}

TEST_F(RspMatrices, ElementWritesAlignToWordsWithinTheMatrix) {
    // Offsets round down to a multiple of four, so 30 and 31 both write the word at 28. Words
    // below 32 hold the integer halves of two neighbouring elements, and those from 32 up hold the
    // fractions.
    const struct {
        int32_t offset;
        uint32_t d; // where the word lands
    } cases[] = {{0, 0}, {30, 28}, {31, 28}, {62, 60}, {63, 60}, {33, 32}};
    for (const auto& c : cases) {
        float4x4 expected = Lumo::identityMatrix();
        Lumo::insertMatrixWord(expected, c.d, 0x00030004);
        rsp.modelViewProjection = Lumo::identityMatrix();
        rsp.modifyMatrixElement(c.offset, 0x00030004);
        EXPECT_EQ(rsp.modelViewProjection, expected) << c.offset;
        EXPECT_EQ(rsp.modelViewProjectionChanged, 1);
    }
    // Negative offsets reach the model-view (-128..-65) and the full projection (-64..-1); 64 and
    // above nothing.
    rsp.modelViewTop() = Lumo::identityMatrix();
    rsp.modifyMatrixElement(-128, 0x00070000);
    EXPECT_EQ(rsp.modelViewTop()[0][0], 7.0f);
    rsp.fullProjectionTop() = Lumo::identityMatrix();
    // Byte 20 is the eleventh half word, the integer part of [2][2].
    rsp.modifyMatrixElement(-64 + 20, 0x00090000);
    EXPECT_EQ(rsp.fullProjectionTop()[2][2], 9.0f);
    EXPECT_EQ(rsp.projectionChanged, 1);
    const float4x4 before = rsp.modelViewProjection;
    rsp.modifyMatrixElement(64, 0xFFFFFFFF);
    EXPECT_EQ(rsp.modelViewProjection, before);
}

// The table decodes: F3D G_MTX, G_POPMTX, the forced matrix and its three consumed commands.
TEST_F(RspMatrices, TheFast3DCommandsReachTheStacks) {
    plant(0x2000, translation);
    plant(0x2040, perspective);
    rsp.setSegment(6, 0x2000);
    // The first 0x9E command takes all 64 bytes. Were the next three run as well, the forced
    // matrix would end up read from 0x2070 and no longer equal the perspective.
    run({g::f3d::mtx(0x06000000, 4 | 2), g::f3d::mtx(0x06000000, 4 | 2), g::f3d::mtx(0x06000040, 1 | 2),
         g::Command{0xBD000000u, 1}, // G_POPMTX with w1 != 0: nothing
         g::f3d::movemem(0x9E, 16, 0x06000040), g::f3d::movemem(0x9E, 16, 0x06000050),
         g::f3d::movemem(0x9E, 16, 0x06000060), g::f3d::movemem(0x9E, 16, 0x06000070),
         g::f3d::movemem(0x96, 16, 0x06000000)}); // an index no microcode has: ignored
    EXPECT_EQ(rsp.modelViewCount, 3);
    EXPECT_EQ(rsp.projectionTop(), toFloat4x4(perspective));
    EXPECT_EQ(rsp.modelViewProjection, toFloat4x4(perspective));
    EXPECT_EQ(rsp.modelViewProjectionChanged, 1);
    // The address is kept as the command gave it, before segment 6 turns it into 0x2000.
    EXPECT_EQ(rsp.modelViewSegmented[2], 0x06000000u);
    run({g::Command{0xBD000000u, 0}});
    EXPECT_EQ(rsp.modelViewCount, 2);
}

TEST_F(RspMatrices, TheF3DEX2CommandsReachTheStacks) {
    useFamily(Lumo::GBIFamilyF3DEX2);
    plant(0x2000, translation);
    // F3DEX2 parameters: 4 projection, 2 load, 1 push (sent inverted).
    g::ListWriter list(rdram, 0x1000);
    list.add({g::f3dex2::mtx(0x2000, 1 | 2), g::f3dex2::mtx(0x2000, 1 | 2), g::f3dex2::mtx(0x2000, 1 | 2),
              g::Command{0xD8380002u, 2 * 64}, // pop two
              g::f3dex2::movemem(14, 0, 64, 0x2000), g::f3dex2::moveword(0, 0, 0x00020000),
              g::f3dex2::moveword(12, 0, 0), g::f3dex2::enddl()});
    interpreter.processDisplayLists(0x1000, rdram + 0x1000);
    // One level, plus three pushes, minus the two popped as 2 × 64 bytes.
    EXPECT_EQ(rsp.modelViewCount, 2);
    // The moveword after the forced matrix replaces its first word, so [0][0] goes from 1 to 2.
    EXPECT_EQ(rsp.modelViewProjection[0][0], 2.0f);
    EXPECT_EQ(rsp.modelViewChanged, 1);
}

// G_SPECIAL_1 with 1 computes the combined matrix again, but only in the H builds.
TEST_F(RspMatrices, SpecialOneRecombinesOnlyInTheHBuilds) {
    plant(0x2000, translation);
    for (const bool hBuild : {false, true}) {
        useFamily(Lumo::GBIFamilyF3DEX2);
        gbi.flags = hBuild ? uint32_t{Lumo::GBIFlagH} : 0u;
        rsp.reset();
        rsp.setMatrix(0x2000, static_cast<uint8_t>(rsp.loadFlag));
        rsp.setMatrix(0x2000, static_cast<uint8_t>(rsp.loadFlag | rsp.projectionFlag));
        // The command with 0 must do nothing in either build. Only the one with 1 may clear the
        // changed flag.
        run({g::Command{0xD5000000u, 0}, g::Command{0xD5000001u, 0}});
        EXPECT_EQ(rsp.modelViewChanged, hBuild ? 0 : 1);
        if (hBuild) {
            EXPECT_EQ(rsp.modelViewProjection, Lumo::multiply(toFloat4x4(translation), toFloat4x4(translation)));
        }
    }
}

} // namespace
