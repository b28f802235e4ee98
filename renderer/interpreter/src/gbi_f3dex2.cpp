// The tables of the F3DEX2-numbered 3D families: F3DEX2 (7), F3DZEX2 (8) and L3DEX2 (11).
#include "gbi_common.h"
#include "lumo/display_list_interpreter.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo::gbi {

using namespace DisplayListCommand;

namespace {

// S2DEX2 takes the version without fog, in which index 8 does nothing; the other indices act the
// same in both.
template <bool WithFog>
void moveWordOf(State* state, const uint8_t*& command) {
    RSP& rsp = *state->rsp;
    const uint32_t offset = bitsW0(command, 0, 16);
    const uint32_t value = w1(command);
    switch (bitsW0(command, 16, 8)) {
    case 0: rsp.modifyMatrixElement(static_cast<int32_t>(offset), value); break; // G_MW_MATRIX
    // The value is the light count times 24, the size of a light here: 48 means two lights, with
    // no extra one to subtract as in moveWordF3D.
    case 2: rsp.setLightCount(value / 24); break;                                // G_MW_NUMLIGHT
    case 4: rsp.setClipRatio((offset - 4) >> 3, static_cast<int16_t>(value & 0xFFFF)); break;
    case 6: rsp.setSegment(bitsW0(command, 2, 4), value); break;
    case 8:
        if (WithFog) {
            rsp.setFog(static_cast<int16_t>(value >> 16), static_cast<int16_t>(value & 0xFFFF));
        }
        break;
    // Offsets 0x18 and 0x1C both fall in light 1, being the two copies of its colour.
    case 10: rsp.setLightColor(offset / 24, value); break;       // G_MW_LIGHTCOL
    case 12: rsp.setModelViewChanged(value == 0 ? 1 : 0); break; // G_MW_FORCEMTX
    default: break;
    }
}

// One command carries two masks, 24 bits in w0 and 32 in w1, where the F3D numbering has separate
// set and clear commands.
void geometryMode(State* state, const uint8_t*& command) {
    state->rsp->modifyGeometryMode(bitsW0(command, 0, 24), w1(command));
}
// Length and shift as the microcode takes them: length (w0 0-7) + 1, from the top of the word.
uint32_t otherModeShift(const uint8_t* command) {
    // Example: a 2-bit field at bit 20 is sent as length 1 and shift 10, and 31 - 1 - 10 gives
    // back 20. The sum is signed so that oversized fields end at 0 instead of wrapping to a huge
    // shift.
    const int32_t shift =
        31 - static_cast<int32_t>(bitsW0(command, 0, 8)) - static_cast<int32_t>(bitsW0(command, 8, 8));
    return shift > 0 ? static_cast<uint32_t>(shift) : 0;
}
void otherModeL(State* state, const uint8_t*& command) {
    state->rsp->setOtherModeL(bitsW0(command, 0, 8) + 1, otherModeShift(command), w1(command));
}
void otherModeH(State* state, const uint8_t*& command) {
    state->rsp->setOtherModeH(bitsW0(command, 0, 8) + 1, otherModeShift(command), w1(command));
}
void rdpOtherMode(State* state, const uint8_t*& command) {
    state->rsp->setOtherMode(bitsW0(command, 0, 24), w1(command));
}
void texture(State* state, const uint8_t*& command) {
    // The tile-on field is bits 1-7 here, while the F3D version reads bits 0-7; the other fields
    // match.
    state->rsp->setTexture(static_cast<uint8_t>(bitsW0(command, 8, 3)), static_cast<uint8_t>(bitsW0(command, 11, 3)),
                           static_cast<uint8_t>(bitsW0(command, 1, 7)), static_cast<uint16_t>(bitsW1(command, 16, 16)),
                           static_cast<uint16_t>(bitsW1(command, 0, 16)));
}

// G_SPECIAL_1: the H builds compute the combined matrix again from the current stacks.
void special1(State* state, const uint8_t*& command) {
    const DisplayListInterpreter* interpreter = state->ext.interpreter;
    // The build is known only through the current GBI's flags, so without an interpreter or a
    // current GBI the command does nothing.
    if (bitsW0(command, 0, 8) == 1 && interpreter != nullptr && interpreter->currentGBI != nullptr &&
        (interpreter->currentGBI->flags & GBIFlagH) != 0) {
        state->rsp->computeModelViewProjection();
    }
}

// Used as both start and reload hook, so the clip ratios return to 2 in either case.
void clipRatiosTwo(State* state) { state->rsp->setClipRatioAll(2); }

void loadMatrix(State* state, const uint8_t*& command) {
    // The push bit is sent inverted.
    const uint32_t params = bitsW0(command, 0, 8) ^ state->rsp->pushFlag;
    state->rsp->setMatrix(w1(command), static_cast<uint8_t>(params));
}

// The operand is in bytes and a matrix takes 64: 128 pops two, and anything under 64 pops none.
void popMatrix(State* state, const uint8_t*& command) { state->rsp->popMatrix(w1(command) >> 6); }

void moveMemory(State* state, const uint8_t*& command) {
    RSP& rsp = *state->rsp;
    switch (bitsW0(command, 0, 8)) {
    case 8: rsp.setViewport(w1(command)); break; // G_MV_VIEWPORT
    case 10: {                                   // G_MV_LIGHT
        // The offset is in units of 8 bytes, so each 24-byte record spans 3: offsets 0 and 3 are
        // the two look-at vectors, 6 is light 0 and 9 is light 1.
        const uint32_t o = bitsW0(command, 8, 8);
        const uint32_t n = (o & 0x1F) / 3;
        // True exactly when n is 0 or 1, so n - 2 below cannot wrap under zero.
        if (((o >> 1) & 0xF) < 3) {
            rsp.setLookAt(n == 1, w1(command));
        } else {
            rsp.setLight(n - 2, w1(command)); // past the eight lights is skipped there
        }
        break;
    }
    // The whole matrix comes with this one command, so nothing is skipped as in the F3D version.
    case 14: rsp.forceMatrix(w1(command)); break; // G_MV_MATRIX
    default: break;
    }
}

// n = w0 12-19 vertices ending before index w0 1-7; a count past that end is refused by the load.
void vertexF3DEX2(State* state, const uint8_t*& command) {
    // With w0 = 0x0100400C the count is 4 and the end index 6, so vertices 2 to 5 are loaded.
    const uint32_t count = bitsW0(command, 12, 8);
    state->rsp->setVertex(w1(command), count, bitsW0(command, 1, 7) - count);
}

} // namespace

// Flow and mode commands shared by the 3D families and S2DEX2. It installs the fog version at
// 0xDB, so setS2DEX2MoveWord has to run after it.
void setF3DEX2Flow(GBI& gbi) {
    auto& h = gbi.handlers;
    h[0xDB] = &moveWordOf<true>;
    h[0xDD] = &loadUCode;
    h[0xDE] = &displayList;
    h[0xDF] = &endDisplayList;
    h[0xE0] = &extendedSetup;
    h[0xE1] = &rdpHalf1;
    h[0xE2] = &otherModeL;
    h[0xE3] = &otherModeH;
    h[0xEF] = &rdpOtherMode;
    h[0xF1] = &rdpHalf2;
}

void setS2DEX2MoveWord(GBI& gbi) { gbi.handlers[0xDB] = &moveWordOf<false>; }

// The family number is ignored: each family built here gets the same table.
void buildF3DEX2Family(GBI& gbi, uint32_t) {
    setF3DEX2Constants(gbi);
    gbi.startHook = &clipRatiosTwo;
    gbi.reloadHook = &clipRatiosTwo;
    auto& h = gbi.handlers;
    h[0x00] = &noOp;
    h[0x01] = &vertexF3DEX2;
    h[0x02] = &modifyVertex;
    h[0x04] = &branchZ;
    h[0x05] = &triangleW0;
    h[0x06] = &triangle2;
    h[0x07] = &triangle2; // G_QUAD: the same fields as G_TRI2
    h[0x03] = &noOp;      // G_CULLDL
    h[0x08] = &noOp;      // G_LINE3D
    h[0xD5] = &special1;
    h[0xD6] = &noOp; // G_DMA_IO
    h[0xD7] = &texture;
    h[0xD9] = &geometryMode;
    h[0xD8] = &popMatrix;
    h[0xDA] = &loadMatrix;
    h[0xDC] = &moveMemory;
    setF3DEX2Flow(gbi);
}

} // namespace Lumo::gbi
