// The family dispatch of the command tables, and the display-list flow commands every family
// shares.
#include <cstring>

#include "gbi_common.h"
#include "lumo/display_list_interpreter.h"
#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo {

using namespace DisplayListCommand;

void buildGBI(GBI& gbi, uint32_t family) {
    gbi.clear();
    gbi.family = family;
    if (family == GBIFamilyRDP) {
        gbi::buildRDPTable(gbi, gbi::Numbering::RawRDP);
        return;
    }
    gbi::buildRDPTable(gbi, gbi::Numbering::GBI);
    if (family != GBIFamilyUnsupported) {
        gbi::useRSPImageSetters(gbi);
    }
    switch (family) {
    case GBIFamilyF3D:
    case GBIFamilyF3DGE007:
    case GBIFamilyF3DPD:
    case GBIFamilyF3DWaveRace:
    case GBIFamilyF3DEX: gbi::buildF3DFamily(gbi, family); break;
    case GBIFamilyF3DEX2:
    case GBIFamilyF3DZEX2:
    case GBIFamilyL3DEX2: gbi::buildF3DEX2Family(gbi, family); break;
    case GBIFamilyS2DEX:
    case GBIFamilyS2DEX2: gbi::buildS2DEXFamily(gbi, family); break;
    default: break; // family 0: the RDP commands only
    }
}

namespace gbi {

void setF3DConstants(GBI& gbi) {
    gbi.constants = {{G_MTX_MODELVIEW, 0},   {G_MTX_PROJECTION, 1}, {G_MTX_MUL, 0},        {G_MTX_LOAD, 2},
                     {G_MTX_NOPUSH, 0},      {G_MTX_PUSH, 4},       {G_TEXTURE_ENABLE, 2}, {G_SHADING_SMOOTH, 0x200},
                     {G_CULL_FRONT, 0x1000}, {G_CULL_BACK, 0x2000}, {G_CULL_BOTH, 0x3000}};
}

void setF3DEX2Constants(GBI& gbi) {
    gbi.constants = {{G_MTX_MODELVIEW, 0},  {G_MTX_PROJECTION, 4}, {G_MTX_MUL, 0},        {G_MTX_LOAD, 2},
                     {G_MTX_NOPUSH, 0},     {G_MTX_PUSH, 1},       {G_TEXTURE_ENABLE, 0}, {G_SHADING_SMOOTH, 0x200000},
                     {G_CULL_FRONT, 0x200}, {G_CULL_BACK, 0x400},  {G_CULL_BOTH, 0x600}};
}

void noOp(State*, const uint8_t*&) {}

void displayList(State* state, const uint8_t*& command) {
    const uint32_t target = state->rsp->fromSegmented(w1(command));
    if (!state->rdramRangeValid(target, 8)) {
        State::warnOnce("a display-list call or branch leads outside RDRAM; the command is skipped");
        return;
    }
    if (bitsW0(command, 16, 1) == 0 && !state->pushReturnAddress(command)) {
        command = nullptr;
        return;
    }
    // The interpreter steps 8 bytes on, onto the target.
    command = state->rdramPointer(target) - 8;
}

void endDisplayList(State* state, const uint8_t*& command) { command = state->popReturnAddress(); }

void rdpHalf1(State* state, const uint8_t*& command) { state->rdpHalf1 = w1(command); }

void rdpHalf2(State* state, const uint8_t*& command) { state->rdpHalf2 = w1(command); }

void loadUCode(State* state, const uint8_t*& command) {
    if (state->ext.interpreter != nullptr) {
        state->ext.interpreter->loadUCodeGBI(w1(command), state->rdpHalf1, false);
    }
}

// The set-up command's sub-commands (w1 28-31), with value = w1 0-27:
//   0 write 1 at the segmented address value (the game learns the extended commands exist)
//   1 turn the extended commands on with opcode value 0-7; 2 turn them off
//   3 call the display list at value; 4 branch to it
//   5 tile override: tile value 0-2 takes the handle in the next 64-bit word (w0 high, w1 low),
//     an RDRAM address or texture hash that the texture code checks when it uses it
//   6 clear the override of tile value 0-2
void extendedSetup(State* state, const uint8_t*& command) {
    constexpr uint32_t Magic = 0x4C554D; // "LUM"
    if (bitsW0(command, 0, 24) != Magic) {
        return;
    }
    const uint32_t value = bitsW1(command, 0, 28);
    switch (bitsW1(command, 28, 4)) {
    case 0: {
        // The game learns that extended commands exist: a word 1 where it asked.
        const uint32_t address = state->rsp->fromSegmented(value) & ~3u;
        if (!state->rdramRangeValid(address, 4)) {
            State::warnOnce("the extended set-up command writes outside RDRAM; the command is skipped");
            return;
        }
        const uint32_t one = 1;
        std::memcpy(state->rdramPointer(address), &one, 4);
        break;
    }
    case 1: state->enableExtendedGBI(static_cast<uint8_t>(value & 0xFF)); break;
    case 2: state->disableExtendedGBI(); break;
    case 3:
    case 4: {
        // 3 calls the list at the value (returning here), 4 branches to it.
        const uint32_t target = state->rsp->fromSegmented(value);
        if (!state->rdramRangeValid(target, 8)) {
            State::warnOnce("an extended display-list call or branch leads outside RDRAM; the command is skipped");
            return;
        }
        if (bitsW1(command, 28, 4) == 3 && !state->pushReturnAddress(command)) {
            command = nullptr;
            return;
        }
        command = state->rdramPointer(target) - 8;
        break;
    }
    case 5: {
        const uint8_t* handle = following(state, command, 1);
        if (handle == nullptr) return;
        state->rdp->setTileOverride(value & 7, (static_cast<uint64_t>(w0(handle)) << 32) | w1(handle));
        command = handle;
        break;
    }
    case 6: state->rdp->clearTileOverride(value & 7); break;
    default: break;
    }
}

} // namespace gbi
} // namespace Lumo
