// Handlers shared by several families' tables, and the table builders of each family group.
#pragma once

#include "lumo/gbi.h"

namespace Lumo::gbi {

// The base table of RDP commands, at 0xC0 + id (GBI numbering) or at id (raw numbering).
enum class Numbering { GBI, RawRDP };
void buildRDPTable(GBI& gbi, Numbering numbering);
// Families 2-11 translate image addresses through the RSP's segments first.
void useRSPImageSetters(GBI& gbi);

void buildF3DFamily(GBI& gbi, uint32_t family);    // families 2-6
void buildF3DEX2Family(GBI& gbi, uint32_t family); // families 7, 8, 11
void buildS2DEXFamily(GBI& gbi, uint32_t family);  // families 9, 10
// The flow commands at F3DEX2 numbering.
void setF3DEX2Flow(GBI& gbi);
// G_MOVEWORD of F3DEX2 without the fog index.
void setS2DEX2MoveWord(GBI& gbi);

void setF3DConstants(GBI& gbi);
void setF3DEX2Constants(GBI& gbi);

// The command `words` commands on in a display list, or null (with a warning) when that would leave
// RDRAM: for the commands that carry their operands in the commands after them.
const uint8_t* following(State* state, const uint8_t* command, uint32_t words);

// Display-list flow, the same in every family.
void noOp(State* state, const uint8_t*& command);
void displayList(State* state, const uint8_t*& command);    // G_DL
void endDisplayList(State* state, const uint8_t*& command); // G_ENDDL
void moveWordF3D(State* state, const uint8_t*& command);    // G_MOVEWORD of the F3D numbering
void rdpHalf1(State* state, const uint8_t*& command);
void rdpHalf2(State* state, const uint8_t*& command);
void loadUCode(State* state, const uint8_t*& command);     // G_LOAD_UCODE
void extendedSetup(State* state, const uint8_t*& command); // G_SPNOOP with the magic word
void branchZ(State* state, const uint8_t*& command);       // G_BRANCH_Z: target in the first half word, vertex w0 1-11
void modifyVertex(State* state, const uint8_t*& command);  // G_MODIFYVTX: vertex w0 1-15, field w0 16-23
// Triangles of the F3DEX-style fields (vertex numbers times two in bits 17-23, 9-15 and 1-7).
void triangleW0(State* state, const uint8_t*& command);    // G_TRI1 of F3DEX2: w0
void triangleW1(State* state, const uint8_t*& command);    // G_TRI1 of F3DEX: w1
void triangle2(State* state, const uint8_t*& command);     // G_TRI2: w0, then w1
void otherModeLF3D(State* state, const uint8_t*& command); // G_SETOTHERMODE_L: length w0 0-7, shift w0 8-15
void otherModeHF3D(State* state, const uint8_t*& command);
void textureRectangle(State* state, const uint8_t*& command); // G_TEXRECT in display-list form
// G_QUAD of F3DEX: w1 25-31, 17-23, 9-15, 1-7.
void quadF3DEX(State* state, const uint8_t*& command);

} // namespace Lumo::gbi
