// The extended commands: one opcode, chosen by the game's own display list through the set-up
// command, routes commands to this table by the index in w0 0-23. The numbering is this renderer's
// own and lives in this one table. Commands of two or three words read the words after them only
// when those lie in RDRAM, and leave the command pointer on the last word they used.
//
// Decided here where the fields were open ("next" is the following 64-bit word):
//   2  texture rectangle with origins: the flip is w1 bit 27
//   7  vertex depth test of vertex w1 0-11 (two words; the next word is reserved)
//   10 vertex depth test of vertex w1 0-7
//   11 end of the vertex depth test (of the vertex the last test named)
//   12 matrix group: id = next w0, push, projection, mode and the fields in next w1 (the layout of
//      groupFields below); 19 the same (its two extra flags have no field in a group and are
//      ignored)
//   13 pop w1 0-7 matrix groups, of the view stack when w1 bit 8 is set
//   17 force every depth branch: w1 bit 0
//   20 edit matrix groups: view stack when w1 8-15 is non-zero, mode w1 bit 0, the fields in next
//      w0 (the layout of groupFields), the matrix address in next w1
//   45, 46 view and projection override: a float matrix at the segmented address w1
//   47 near clipping on when w1 bit 0 is set (the RSP's no-near-clipping flag is bit 0 == 0)
//   48 float matrix at the segmented address next w1, parameters (w1 0-7) XOR the family's push
//   49 vertex override: enable w1 bit 0, slot w1 1-4, floats at next w0, vertices based at next w1
//   50 the State's extended block: its first two floats = w1 16-31 and w1 0-15
#include "gbi_common.h"
#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo {

using namespace DisplayListCommand;

const uint8_t* gbi::following(State* state, const uint8_t* command, uint32_t words) {
    const uint64_t offset = static_cast<uint64_t>(command - state->rdram) + 8ull * words;
    if (!state->rdramRangeValid(offset, 8)) {
        State::warnOnce("a command of several words runs past the end of RDRAM; the command is skipped");
        return nullptr;
    }
    return command + 8 * words;
}

namespace {

using gbi::following;

int32_t signedHigh(uint32_t w) { return static_cast<int16_t>(w >> 16); }
int32_t signedLow(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }

AlignmentRecord unbounded(uint16_t left, uint16_t right) {
    AlignmentRecord a;
    a.leftOrigin = left;
    a.rightOrigin = right;
    return a;
}

// Texture rectangle with its own origins: tile w1 0-2, left origin w1 3-14, right origin w1 15-26
// and flip w1 27 (the flip cannot share bit 7 with the left origin); next: the corners; the one
// after: s, t, dsdx and dtdy in the same places.
void textureRectangleAligned(State* state, const uint8_t*& command) {
    const uint8_t* steps = following(state, command, 2);
    if (steps == nullptr) return;
    const uint8_t* corners = command + 8;
    const AlignmentRecord a =
        unbounded(static_cast<uint16_t>(bitsW1(command, 3, 12)), static_cast<uint16_t>(bitsW1(command, 15, 12)));
    state->rdp->textureRectAligned(
        signedHigh(w0(corners)), signedLow(w0(corners)), signedHigh(w1(corners)), signedLow(w1(corners)),
        static_cast<uint8_t>(bitsW1(command, 0, 3)), static_cast<int16_t>(signedHigh(w0(steps))),
        static_cast<int16_t>(signedLow(w0(steps))), static_cast<int16_t>(signedHigh(w1(steps))),
        static_cast<int16_t>(signedLow(w1(steps))), bitsW1(command, 27, 1) != 0, a);
    command = steps;
}

void fillRectangleAligned(State* state, const uint8_t*& command) {
    const uint8_t* corners = following(state, command, 1);
    if (corners == nullptr) return;
    const AlignmentRecord a =
        unbounded(static_cast<uint16_t>(bitsW1(command, 0, 12)), static_cast<uint16_t>(bitsW1(command, 12, 12)));
    state->rdp->fillRectAligned(signedHigh(w0(corners)), signedLow(w0(corners)), signedHigh(w1(corners)),
                                signedLow(w1(corners)), a);
    command = corners;
}

void viewportWithOrigin(State* state, const uint8_t*& command) {
    const uint8_t* next = following(state, command, 1);
    if (next == nullptr) {
        return;
    }
    RSP& rsp = *state->rsp;
    rsp.setViewportAligned(w1(next), static_cast<uint16_t>(bitsW1(command, 0, 12)), rsp.viewportOffsetX,
                           rsp.viewportOffsetY);
    command = next;
}

void scissorAligned(State* state, const uint8_t*& command) {
    const uint8_t* next = following(state, command, 1);
    if (next == nullptr) {
        return;
    }
    const AlignmentRecord a =
        unbounded(static_cast<uint16_t>(bitsW1(command, 2, 12)), static_cast<uint16_t>(bitsW1(command, 14, 12)));
    state->rdp->setScissorAligned(static_cast<uint8_t>(bitsW1(command, 0, 2)), signedHigh(w0(next)),
                                  signedLow(w0(next)), signedHigh(w1(next)), signedLow(w1(next)), a);
    command = next;
}

AlignmentRecord alignmentWithOffsets(const uint8_t* command, const uint8_t* offsets) {
    AlignmentRecord a =
        unbounded(static_cast<uint16_t>(bitsW1(command, 0, 12)), static_cast<uint16_t>(bitsW1(command, 12, 12)));
    a.ulxOffset = signedHigh(w0(offsets));
    a.ulyOffset = signedLow(w0(offsets));
    a.lrxOffset = signedHigh(w1(offsets));
    a.lryOffset = signedLow(w1(offsets));
    return a;
}

void rectAlign(State* state, const uint8_t*& command) {
    const uint8_t* next = following(state, command, 1);
    if (next == nullptr) {
        return;
    }
    state->rdp->setRectAlign(alignmentWithOffsets(command, next));
    command = next;
}

void scissorAlign(State* state, const uint8_t*& command) {
    const uint8_t* clamps = following(state, command, 2);
    if (clamps == nullptr) {
        return;
    }
    AlignmentRecord a = alignmentWithOffsets(command, command + 8);
    a.minX = signedHigh(w0(clamps));
    a.minY = signedLow(w0(clamps));
    a.maxX = signedHigh(w1(clamps));
    a.maxY = signedLow(w1(clamps));
    state->rdp->setScissorAlign(a);
    command = clamps;
}

void extendedValue16(State* state, const uint8_t*& command) {
    state->extendedState.value16 = static_cast<uint16_t>(bitsW1(command, 0, 16));
}
void extendedValueF32(State* state, const uint8_t*& command) {
    state->extendedState.valueF32 = static_cast<float>(bitsW1(command, 0, 16)) / 1024.0f;
}
void extendedFlag(State* state, const uint8_t*& command) {
    state->extendedState.value8 = static_cast<uint8_t>(bitsW1(command, 0, 1));
}
void extendedAddressing(State* state, const uint8_t*& command) {
    state->extendedState.extendedAddressing = static_cast<uint8_t>(bitsW1(command, 0, 1));
}

void rdpFlag0(State* state, const uint8_t*& command) { state->rdp->setExtendedFlag0(bitsW1(command, 0, 1) != 0); }
void rdpFlags12(State* state, const uint8_t*& command) { state->rdp->setExtendedFlags12(bitsW1(command, 0, 2)); }
void rdpFlag3(State* state, const uint8_t*& command) { state->rdp->setExtendedFlag3(bitsW1(command, 0, 1) != 0); }
void rectFlag(State* state, const uint8_t*& command) {
    state->rdp->setRectFlag(static_cast<uint8_t>(bitsW1(command, 0, 2)));
}

// Push (bit 0), projection (bit 1), mode (bit 2), POS (3-4), ROT (5-6), SCA (7-8), SKEW (9-10),
// PERSP (11-12), VERT (13-14), TILE (15-16), ORDER (17-18), EDIT (19), ASPECT (20-21), TC (22-23),
// LOOKAT (24-25).
TransformGroup groupFields(uint32_t w) {
    const auto f = [w](uint32_t shift, uint32_t width) {
        return static_cast<uint8_t>((w >> shift) & ((1u << width) - 1u));
    };
    TransformGroup g;
    g.flag = f(2, 1);
    g.position = f(3, 2);
    g.rotation = f(5, 2);
    g.scale = f(7, 2);
    g.skew = f(9, 2);
    g.perspective = f(11, 2);
    g.vertices = f(13, 2);
    g.tiles = f(15, 2);
    g.ordering = f(17, 2);
    g.editing = f(19, 1);
    g.aspect = f(20, 2);
    g.texcoords = f(22, 2);
    g.lookAt = f(24, 2);
    return g;
}

void matrixGroup(State* state, const uint8_t*& command) {
    const uint8_t* next = following(state, command, 1);
    if (next == nullptr) return;
    const uint32_t fields = w1(next);
    state->rsp->matrixGroup(w0(next), (fields & 1) != 0, (fields & 2) != 0, groupFields(fields));
    command = next;
}

void popMatrixGroup(State* state, const uint8_t*& command) {
    state->rsp->popMatrixGroup(static_cast<uint8_t>(bitsW1(command, 0, 8)), bitsW1(command, 8, 1) != 0);
}

void editMatrixGroup(State* state, const uint8_t*& command) {
    const uint8_t* next = following(state, command, 1);
    if (next == nullptr) return;
    TransformGroup fields = groupFields(w0(next));
    fields.flag = static_cast<uint8_t>(bitsW1(command, 0, 1));
    state->rsp->editMatrixGroup(w1(next), bitsW1(command, 8, 8) != 0, fields);
    command = next;
}

void vertexTestLong(State* state, const uint8_t*& command) {
    const uint8_t* next = following(state, command, 1);
    if (next == nullptr) return;
    state->rsp->vertexTestZ(bitsW1(command, 0, 12));
    command = next;
}
void vertexTest(State* state, const uint8_t*& command) { state->rsp->vertexTestZ(bitsW1(command, 0, 8)); }
void endVertexTest(State* state, const uint8_t*&) { state->rsp->endVertexTestZ(state->rsp->testVertexIndex); }
void forceBranch(State* state, const uint8_t*& command) { state->rsp->setForceBranch(bitsW1(command, 0, 1) != 0); }
void viewOverride(State* state, const uint8_t*& command) { state->rsp->setViewOverride(w1(command)); }
void projectionOverride(State* state, const uint8_t*& command) { state->rsp->setProjectionOverride(w1(command)); }
void nearClipping(State* state, const uint8_t*& command) { state->rsp->setNearClipping(bitsW1(command, 0, 1) != 0); }

void floatMatrix(State* state, const uint8_t*& command) {
    const uint8_t* next = following(state, command, 1);
    if (next == nullptr) return;
    const uint32_t params = bitsW1(command, 0, 8) ^ state->rsp->pushFlag;
    state->rsp->setMatrixFloat(w1(next), static_cast<uint8_t>(params));
    command = next;
}

void vertexOverride(State* state, const uint8_t*& command) {
    const uint8_t* next = following(state, command, 1);
    if (next == nullptr) return;
    state->rsp->setVertexOverride(bitsW1(command, 0, 1) != 0, static_cast<uint8_t>(bitsW1(command, 1, 4)), w0(next),
                                  w1(next));
    command = next;
}

void extendedBlock(State* state, const uint8_t*& command) {
    state->extendedState.block[0] = static_cast<float>(bitsW1(command, 16, 16));
    state->extendedState.block[1] = static_cast<float>(bitsW1(command, 0, 16));
}

template <RDP::Stack S>
void rdpPush(State* state, const uint8_t*&) {
    state->rdp->push(S);
}
template <RDP::Stack S>
void rdpPop(State* state, const uint8_t*&) {
    state->rdp->pop(S);
}
template <void (RSP::*Operation)()>
void rspStack(State* state, const uint8_t*&) {
    (state->rsp.get()->*Operation)();
}

} // namespace

const std::array<GBIHandler, ExtendedCommandCount>& extendedCommandTable() {
    static const std::array<GBIHandler, ExtendedCommandCount> table = [] {
        std::array<GBIHandler, ExtendedCommandCount> e{};
        e[0] = &gbi::noOp;
        e[1] = &gbi::noOp;
        e[2] = &textureRectangleAligned;
        e[3] = &fillRectangleAligned;
        e[4] = &viewportWithOrigin;
        e[7] = &vertexTestLong;
        e[10] = &vertexTest;
        e[11] = &endVertexTest;
        e[12] = &matrixGroup;
        e[13] = &popMatrixGroup;
        e[17] = &forceBranch;
        e[19] = &matrixGroup;
        e[20] = &editMatrixGroup;
        e[45] = &viewOverride;
        e[46] = &projectionOverride;
        e[47] = &nearClipping;
        e[48] = &floatMatrix;
        e[49] = &vertexOverride;
        e[50] = &extendedBlock;
        e[5] = &scissorAligned;
        e[6] = &rectAlign;
        e[8] = &scissorAlign;
        e[9] = &extendedValue16;
        e[14] = &rdpFlag0;
        e[15] = &rdpFlags12;
        e[16] = &rdpFlag3;
        e[18] = &extendedFlag;
        e[21] = &rspStack<&RSP::pushViewport>;
        e[22] = &rspStack<&RSP::popViewport>;
        e[23] = &rdpPush<RDP::Scissor>;
        e[24] = &rdpPop<RDP::Scissor>;
        e[25] = &rspStack<&RSP::pushOtherMode>;
        e[26] = &rspStack<&RSP::popOtherMode>;
        e[27] = &rdpPush<RDP::Combine>;
        e[28] = &rdpPop<RDP::Combine>;
        e[29] = &rspStack<&RSP::pushProjectionMatrix>;
        e[30] = &rspStack<&RSP::popProjectionMatrix>;
        e[31] = &rdpPush<RDP::Env>;
        e[32] = &rdpPop<RDP::Env>;
        e[33] = &rdpPush<RDP::Blend>;
        e[34] = &rdpPop<RDP::Blend>;
        e[35] = &rdpPush<RDP::Fog>;
        e[36] = &rdpPop<RDP::Fog>;
        e[37] = &rdpPush<RDP::Fill>;
        e[38] = &rdpPop<RDP::Fill>;
        e[39] = &rdpPush<RDP::Prim>;
        e[40] = &rdpPop<RDP::Prim>;
        e[41] = &rspStack<&RSP::pushGeometryMode>;
        e[42] = &rspStack<&RSP::popGeometryMode>;
        e[43] = &extendedValueF32;
        e[44] = &extendedAddressing;
        e[51] = &rectFlag;
        return e;
    }();
    return table;
}

void runExtendedCommand(State* state, const uint8_t*& command) {
    const uint32_t index = bitsW0(command, 0, 24);
    if (index >= ExtendedCommandCount) {
        return;
    }
    const GBIHandler handler = extendedCommandTable()[index];
    if (handler != nullptr) {
        handler(state, command);
    }
}

} // namespace Lumo
