// The tables of the 2D object families: S2DEX (9, F3D numbering) and S2DEX2 (10, F3DEX2 numbering).
#include "gbi_common.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo::gbi {

using namespace DisplayListCommand;

namespace {

// G_MOVEWORD of Fast3D except the fog index.
void moveWordS2DEX(State* state, const uint8_t*& command) {
    if (bitsW0(command, 0, 8) != 8) {
        moveWordF3D(state, command);
    }
}

} // namespace

void buildS2DEXFamily(GBI& gbi, uint32_t family) {
    auto& h = gbi.handlers;
    if (family == GBIFamilyS2DEX) {
        setF3DConstants(gbi);
        h[0x00] = &extendedSetup;
        h[0x06] = &displayList;
        h[0xAF] = &loadUCode;
        h[0xB3] = &rdpHalf2;
        h[0xB4] = &rdpHalf1;
        h[0xB8] = &endDisplayList;
        h[0xBC] = &moveWordS2DEX;
        return;
    }
    setF3DEX2Constants(gbi);
    setF3DEX2Flow(gbi);
    setS2DEX2MoveWord(gbi);
}

} // namespace Lumo::gbi
