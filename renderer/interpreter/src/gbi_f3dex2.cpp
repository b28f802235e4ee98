// The tables of the F3DEX2-numbered 3D families: F3DEX2 (7), F3DZEX2 (8) and L3DEX2 (11).
#include "gbi_common.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo::gbi {

using namespace DisplayListCommand;

namespace {

void moveWord(State* state, const uint8_t*& command) {
    const uint32_t index = bitsW0(command, 16, 8);
    if (index == 6) { // G_MW_SEGMENT
        state->rsp->setSegment(bitsW0(command, 2, 4), w1(command));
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
    setF3DEX2Flow(gbi);
}

} // namespace Lumo::gbi
