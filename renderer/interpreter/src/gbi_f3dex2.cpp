// The tables of the F3DEX2-numbered 3D families: F3DEX2 (7), F3DZEX2 (8) and L3DEX2 (11).
#include "gbi_common.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo::gbi {

using namespace DisplayListCommand;

namespace {

void moveWord(State* state, const uint8_t*& command) {
    switch (bitsW0(command, 16, 8)) {
    case 0: // G_MW_MATRIX
        state->rsp->modifyMatrixElement(static_cast<int32_t>(bitsW0(command, 0, 16)), w1(command));
        break;
    case 6: state->rsp->setSegment(bitsW0(command, 2, 4), w1(command)); break;
    case 12: state->rsp->setModelViewChanged(w1(command) == 0 ? 1 : 0); break; // G_MW_FORCEMTX
    default: break;
    }
}

void loadMatrix(State* state, const uint8_t*& command) {
    // The push bit is sent inverted.
    const uint32_t params = bitsW0(command, 0, 8) ^ state->rsp->pushFlag;
    state->rsp->setMatrix(w1(command), static_cast<uint8_t>(params));
}

void popMatrix(State* state, const uint8_t*& command) { state->rsp->popMatrix(w1(command) >> 6); }

void moveMemory(State* state, const uint8_t*& command) {
    switch (bitsW0(command, 0, 8)) {
    case 14: state->rsp->forceMatrix(w1(command)); break; // G_MV_MATRIX
    default: break;                                       // viewport and lights come with the RSP's vertex state
    }
}

} // namespace

void setF3DEX2Flow(GBI& gbi) {
    auto& h = gbi.handlers;
    h[0xDB] = &moveWord;
    h[0xDD] = &loadUCode;
    h[0xDE] = &displayList;
    h[0xDF] = &endDisplayList;
    h[0xE0] = &extendedSetup;
    h[0xE1] = &rdpHalf1;
    h[0xF1] = &rdpHalf2;
}

void buildF3DEX2Family(GBI& gbi, uint32_t) {
    setF3DEX2Constants(gbi);
    auto& h = gbi.handlers;
    h[0x00] = &noOp;
    h[0x03] = &noOp; // G_CULLDL
    h[0x08] = &noOp; // G_LINE3D
    h[0xD6] = &noOp; // G_DMA_IO
    h[0xD8] = &popMatrix;
    h[0xDA] = &loadMatrix;
    h[0xDC] = &moveMemory;
    setF3DEX2Flow(gbi);
}

} // namespace Lumo::gbi
