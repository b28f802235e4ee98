// The tables of the F3D-numbered families: Fast3D (2) and the game builds told as differences
// from it (3, 4, 5), and F3DEX (6).
#include "gbi_common.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo::gbi {

using namespace DisplayListCommand;

namespace {

void moveWord(State* state, const uint8_t*& command) {
    const uint32_t index = bitsW0(command, 0, 8);
    if (index == 6) { // G_MW_SEGMENT
        state->rsp->setSegment(bitsW0(command, 10, 4), w1(command));
    }
}

void loadMatrix(State* state, const uint8_t*& command) {
    state->rsp->setMatrix(w1(command), static_cast<uint8_t>(bitsW0(command, 16, 8)));
}

void moveMemory(State* state, const uint8_t*& command) {
    switch (bitsW0(command, 16, 8)) {
    case 0x9E:
        state->rsp->forceMatrix(w1(command));
        command += 24; // the three movemem commands that carry the rest of the same matrix
        break;
    default: break; // viewport, look-at and lights come with the RSP's vertex state
    }
}

void popMatrix(State* state, const uint8_t*& command) {
    if (w1(command) == 0) {
        state->rsp->popMatrix(1);
    }
}

} // namespace

void buildF3DFamily(GBI& gbi, uint32_t family) {
    setF3DConstants(gbi);
    auto& h = gbi.handlers;
    h[0x00] = &extendedSetup;
    h[0x01] = &loadMatrix;
    h[0x03] = &moveMemory;
    h[0x06] = &displayList;
    h[0x09] = &noOp; // G_SPRITE2D_BASE
    h[0xB3] = &rdpHalf2;
    h[0xB4] = &rdpHalf1;
    h[0xB8] = &endDisplayList;
    h[0xBC] = &moveWord;
    h[0xBD] = &popMatrix;
    h[0xBE] = &noOp; // G_CULLDL
    h[0xC0] = &noOp;
    switch (family) {
    case GBIFamilyF3DGE007: h[0xBD] = &moveWord; break;
    case GBIFamilyF3DWaveRace:
        h[0xB3] = &rdpHalf1;
        h[0xB2] = &rdpHalf2;
        h[0xB4] = nullptr;
        break;
    case GBIFamilyF3DEX: h[0xAF] = &loadUCode; break;
    default: break;
    }
}

} // namespace Lumo::gbi
