// The tables of the F3D-numbered families: Fast3D (2) and the game builds told as differences
// from it (3, 4, 5), and F3DEX (6).
#include "gbi_common.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo::gbi {

using namespace DisplayListCommand;

// Serves the F3D-numbered families, and S2DEX too for any index but 8. The low byte of w0 selects
// the target and bits 8-23 hold a byte offset into it, which each case divides by its own record
// size. An index without a case changes nothing.
void moveWordF3D(State* state, const uint8_t*& command) {
    RSP& rsp = *state->rsp;
    const uint32_t offset = bitsW0(command, 8, 16);
    const uint32_t value = w1(command);
    switch (bitsW0(command, 0, 8)) {
    // The count arrives as (lights + 1) * 32, so 0x40 means one light; the mask drops what a flag
    // in the top bit leaves after the shift.
    case 2: rsp.setLightCount(((value >> 5) - 1) & 0xFF); break; // G_MW_NUMLIGHT
    case 4: rsp.setClipRatio((offset - 4) >> 3, static_cast<int16_t>(value & 0xFFFF)); break;
    // Bits 10-13 of w0 are the offset divided by 4, so offset 0x18 names segment 6.
    case 6: rsp.setSegment(bitsW0(command, 10, 4), value); break;
    case 8: rsp.setFog(static_cast<int16_t>(value >> 16), static_cast<int16_t>(value & 0xFFFF)); break;
    // Lights lie 32 bytes apart, so offsets 0x20 and 0x24, the two colour copies of one light,
    // both give index 1.
    case 10: rsp.setLightColor(offset >> 5, value); break;                                   // G_MW_LIGHTCOL
    // Vertices are 40 bytes apart here: offset 96 is byte 16 of vertex 2.
    case 12: rsp.modifyVertex(offset / 40, static_cast<uint8_t>(offset % 40), value); break; // G_MW_POINTS
    default: break;
    }
}

namespace {

void geometryModeSet(State* state, const uint8_t*& command) { state->rsp->setGeometryMode(w1(command)); }
void geometryModeClear(State* state, const uint8_t*& command) { state->rsp->clearGeometryMode(w1(command)); }
void texture(State* state, const uint8_t*& command) {
    state->rsp->setTexture(static_cast<uint8_t>(bitsW0(command, 8, 3)), static_cast<uint8_t>(bitsW0(command, 11, 3)),
                           static_cast<uint8_t>(bitsW0(command, 0, 8)), static_cast<uint16_t>(bitsW1(command, 16, 16)),
                           static_cast<uint16_t>(bitsW1(command, 0, 16)));
}

// Start hook for each family built by buildF3DFamily. It supplies look-at axes and fog values for
// lists that use them before sending their own.
void startF3D(State* state) {
    state->rsp->setLookAtVectors({1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    state->rsp->setFog(256, 0);
}

void loadMatrix(State* state, const uint8_t*& command) {
    state->rsp->setMatrix(w1(command), static_cast<uint8_t>(bitsW0(command, 16, 8)));
}

void moveMemory(State* state, const uint8_t*& command) {
    const uint32_t index = bitsW0(command, 16, 8);
    RSP& rsp = *state->rsp;
    // Even indices 0x86 to 0x94 are the eight lights, so 0x8A gives light 2. Odd ones fall through
    // to the switch, which ignores them.
    if (index >= 0x86 && index <= 0x94 && (index & 1) == 0) {
        rsp.setLight((index - 0x86) / 2, w1(command));
        return;
    }
    switch (index) {
    case 0x80: rsp.setViewport(w1(command)); break;
    case 0x82: rsp.setLookAt(true, w1(command)); break;
    case 0x84: rsp.setLookAt(false, w1(command)); break;
    case 0x9E:
        state->rsp->forceMatrix(w1(command));
        // Commands are 8 bytes, so the pointer ends on the fourth command of the group, the last
        // one used.
        command += 24; // the three movemem commands that carry the rest of the same matrix
        break;
    default: break;
    }
}

void popMatrix(State* state, const uint8_t*& command) {
    // Pops a single matrix, and only for a zero operand; the F3DEX2 form takes a byte count
    // instead.
    if (w1(command) == 0) {
        state->rsp->popMatrix(1);
    }
}

// G_VTX in each family's fields: address w1, then count and first index.
void vertexF3D(State* state, const uint8_t*& command) {
    // The count is stored minus one so that 16 fits in four bits: a byte of 0x32 loads 4 vertices
    // starting at index 2.
    state->rsp->setVertex(w1(command), bitsW0(command, 20, 4) + 1, bitsW0(command, 16, 4));
}
void vertexColorBuffer(State* state, const uint8_t*& command) {
    // Same count and index fields as vertexF3D. The colours are not in this command: their table
    // address comes separately, through colorBuffer.
    state->rsp->setVertexIndexedColor(w1(command), bitsW0(command, 20, 4) + 1, bitsW0(command, 16, 4));
}
void colorBuffer(State* state, const uint8_t*& command) { state->rsp->setColorTable(w1(command)); }
void vertexWaveRace(State* state, const uint8_t*& command) {
    // The count is stored as it is, without the minus one of vertexF3D, and the first index is
    // stored times five: 15 means vertex 3.
    state->rsp->setVertex(w1(command), bitsW0(command, 9, 7), bitsW0(command, 16, 8) / 5);
}
void vertexF3DEX(State* state, const uint8_t*& command) {
    // Bits 17-23 are the upper seven bits of a byte holding the first index times two, so low bits
    // 0x040800 of w0 load 2 vertices from index 2.
    state->rsp->setVertex(w1(command), bitsW0(command, 10, 6), bitsW0(command, 17, 7));
}

// Triangles with indices stored as vertex number times `Scale`, one per byte of w1 (or w0).
template <uint32_t Scale>
void triangle1(State* state, const uint8_t*& command) {
    // With Scale 10, w1 = 0x000A141E draws vertices 1, 2, 3; the top byte is not read.
    state->rsp->drawTri(bitsW1(command, 16, 8) / Scale, bitsW1(command, 8, 8) / Scale, bitsW1(command, 0, 8) / Scale);
}
// Splits the quad along its a-c diagonal. Both triangles list their corners in the order a, b, c,
// d, so they wind the same way and culling treats them alike.
template <uint32_t Scale>
void quad(State* state, const uint8_t*& command) {
    RSP& rsp = *state->rsp;
    const uint32_t a = bitsW1(command, 24, 8) / Scale;
    const uint32_t b = bitsW1(command, 16, 8) / Scale;
    const uint32_t c = bitsW1(command, 8, 8) / Scale;
    const uint32_t d = bitsW1(command, 0, 8) / Scale;
    rsp.drawTri(a, b, c);
    rsp.drawTri(a, c, d);
}
void triangle2WaveRace(State* state, const uint8_t*& command) {
    RSP& rsp = *state->rsp;
    rsp.drawTri(bitsW0(command, 16, 8) / 5, bitsW0(command, 8, 8) / 5, bitsW0(command, 0, 8) / 5);
    rsp.drawTri(bitsW1(command, 16, 8) / 5, bitsW1(command, 8, 8) / 5, bitsW1(command, 0, 8) / 5);
}
// Up to four triangles of 4-bit vertex numbers: two from each byte of w1, the third from w0's nibbles.
void triangle4(State* state, const uint8_t*& command) {
    uint32_t a = w1(command);
    uint32_t b = w0(command);
    // The loop draws before it tests for the end, so an all-zero w1 has to leave here or it would
    // yield one triangle.
    if (a == 0) return;
    for (int i = 0; i < 4; ++i) {
        state->rsp->drawTri(a & 0xF, (a >> 4) & 0xF, b & 0xF);
        // Stops once no higher byte of w1 is set. A zero byte below a used one is still drawn, as
        // a degenerate triangle, which keeps b's nibbles in step: 0x00430021 makes three passes.
        if (a < 256) break;
        a >>= 8;
        b >>= 4;
    }
}

} // namespace

// Length and shift are taken directly from w0, unlike the F3DEX2 commands, which encode both
// differently.
void otherModeLF3D(State* state, const uint8_t*& command) {
    state->rsp->setOtherModeL(bitsW0(command, 0, 8), bitsW0(command, 8, 8), w1(command));
}
void otherModeHF3D(State* state, const uint8_t*& command) {
    state->rsp->setOtherModeH(bitsW0(command, 0, 8), bitsW0(command, 8, 8), w1(command));
}

// F3DEX and F3DEX2 pack vertex numbers times two into bits 17-23, 9-15 and 1-7 of a word.
void triangleWord(State* state, uint32_t word) {
    // The word 0x00020406 draws 1, 2, 3. Bits 24-31 are masked off, so w0 can be passed with its
    // opcode still in place.
    state->rsp->drawTri((word >> 17) & 0x7F, (word >> 9) & 0x7F, (word >> 1) & 0x7F);
}
void triangleW0(State* state, const uint8_t*& command) { triangleWord(state, w0(command)); }
void triangleW1(State* state, const uint8_t*& command) { triangleWord(state, w1(command)); }
void triangle2(State* state, const uint8_t*& command) {
    triangleWord(state, w0(command));
    triangleWord(state, w1(command));
}
void quadF3DEX(State* state, const uint8_t*& command) {
    const uint32_t word = w1(command);
    RSP& rsp = *state->rsp;
    // All four bytes of w1 carry a vertex here, so 0x02040608 becomes triangles 1, 2, 3 and 1, 3,
    // 4.
    const uint32_t a = (word >> 25) & 0x7F, b = (word >> 17) & 0x7F, c = (word >> 9) & 0x7F, d = (word >> 1) & 0x7F;
    rsp.drawTri(a, b, c);
    rsp.drawTri(a, c, d);
}

void modifyVertex(State* state, const uint8_t*& command) {
    // The vertex number is stored times two, hence the field starting at bit 1; bits 16-23 choose
    // which part of the vertex w1 replaces.
    state->rsp->modifyVertex(bitsW0(command, 1, 15), static_cast<uint8_t>(bitsW0(command, 16, 8)), w1(command));
}

void branchZ(State* state, const uint8_t*& command) {
    // The branch target comes from the preceding rdpHalf1 command, which must have run first. The
    // command pointer is passed on by reference so that a taken branch can redirect the list.
    state->rsp->branchZ(state->rdpHalf1, bitsW0(command, 1, 11), w1(command), command);
}

// Fills the Fast3D table first and then overwrites the slots in which a family differs, so the
// switch must stay last. Family 2 has no case and keeps the base table.
void buildF3DFamily(GBI& gbi, uint32_t family) {
    setF3DConstants(gbi);
    gbi.startHook = &startF3D;
    auto& h = gbi.handlers;
    h[0x00] = &extendedSetup;
    h[0x01] = &loadMatrix;
    h[0x03] = &moveMemory;
    h[0x04] = &vertexF3D;
    h[0x06] = &displayList;
    h[0x09] = &noOp; // G_SPRITE2D_BASE
    h[0xB3] = &rdpHalf2;
    h[0xB4] = &rdpHalf1;
    h[0xB5] = &quad<10>;
    h[0xB6] = &geometryModeClear;
    h[0xB7] = &geometryModeSet;
    h[0xB8] = &endDisplayList;
    h[0xB9] = &otherModeLF3D;
    h[0xBA] = &otherModeHF3D;
    h[0xBB] = &texture;
    h[0xBC] = &moveWordF3D;
    h[0xBD] = &popMatrix;
    h[0xBE] = &noOp; // G_CULLDL
    h[0xBF] = &triangle1<10>;
    h[0xC0] = &noOp;
    switch (family) {
    case GBIFamilyF3DGE007:
        h[0xB1] = &triangle4;
        // Replaces popMatrix, so this family has no pop command and both 0xBC and 0xBD move words.
        h[0xBD] = &moveWordF3D;
        break;
    case GBIFamilyF3DPD:
        h[0xB1] = &triangle4;
        h[0x04] = &vertexColorBuffer;
        h[0x07] = &colorBuffer;
        break;
    case GBIFamilyF3DWaveRace:
        h[0x04] = &vertexWaveRace;
        // The two half-word commands sit one opcode lower in this family, so the base entry at
        // 0xB4 is cleared below.
        h[0xB3] = &rdpHalf1;
        h[0xB2] = &rdpHalf2;
        h[0xB4] = nullptr;
        h[0xBF] = &triangle1<5>;
        h[0xB1] = &triangle2WaveRace;
        h[0xB5] = &quad<5>;
        break;
    case GBIFamilyF3DEX:
        h[0x04] = &vertexF3DEX;
        h[0xAF] = &loadUCode;
        h[0xB0] = &branchZ;
        h[0xB2] = &modifyVertex;
        h[0xB1] = &triangle2;
        h[0xB5] = &quadF3DEX;
        h[0xBF] = &triangleW1;
        break;
    default: break;
    }
}

} // namespace Lumo::gbi
