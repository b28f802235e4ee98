// One microcode family's command table, and the decoding every handler shares. A command is two
// host-order 32-bit words in RDRAM, w0 then w1; the command byte is the top byte of w0. A handler
// takes the State and the pointer to the current command: it may move the pointer (a branch leaves
// it 8 bytes before the target, a command that consumes more leaves it on the last word it used)
// or set it to null to end the list.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>

namespace Lumo {

class State;

using GBIHandler = void (*)(State* state, const uint8_t*& command);
using GBIHook = void (*)(State* state);

namespace DisplayListCommand {

inline uint32_t w0(const uint8_t* command) {
    uint32_t w;
    std::memcpy(&w, command, 4);
    return w;
}
inline uint32_t w1(const uint8_t* command) {
    uint32_t w;
    std::memcpy(&w, command + 4, 4);
    return w;
}
inline uint8_t opcode(const uint8_t* command) { return command[3]; }
// (w >> shift) & ((1 << width) - 1); widths are below 32.
inline uint32_t bitsW0(const uint8_t* command, uint32_t shift, uint32_t width) {
    return (w0(command) >> shift) & ((1u << width) - 1u);
}
inline uint32_t bitsW1(const uint8_t* command, uint32_t shift, uint32_t width) {
    return (w1(command) >> shift) & ((1u << width) - 1u);
}

} // namespace DisplayListCommand

// The renderer's ids of the GBI constants whose values differ between families.
enum GBIConstant : int {
    G_MTX_MODELVIEW = 0,
    G_MTX_PROJECTION = 1,
    G_MTX_MUL = 2,
    G_MTX_LOAD = 3,
    G_MTX_NOPUSH = 4,
    G_MTX_PUSH = 5,
    G_TEXTURE_ENABLE = 6,
    G_SHADING_SMOOTH = 7,
    G_CULL_FRONT = 8,
    G_CULL_BACK = 9,
    G_CULL_BOTH = 10,
};

// The four flag bytes of a microcode build.
enum GBIFlag : uint32_t {
    GBIFlagLX = 1u << 0,   // the LX and LP builds
    GBIFlagNoN = 1u << 8,  // no near-plane clipping
    GBIFlagRej = 1u << 16, // the Rej builds
    GBIFlagH = 1u << 24,   // the H builds
};

struct GBI {
    uint32_t family = 0; // 0: not built yet (family 0 itself stays so)
    GBIHook startHook = nullptr;
    GBIHook reloadHook = nullptr;
    std::array<GBIHandler, 256> handlers{};
    std::map<int, int> constants;
    uint32_t flags = 0;
    uint8_t pointLighting = 0;

    void clear() { *this = GBI{}; }
    int constant(int id) const {
        const auto found = constants.find(id);
        return found == constants.end() ? 0 : found->second;
    }
};

// The family numbers.
enum GBIFamily : uint32_t {
    GBIFamilyUnsupported = 0,
    GBIFamilyRDP = 1,
    GBIFamilyF3D = 2,
    GBIFamilyF3DGE007 = 3,
    GBIFamilyF3DPD = 4,
    GBIFamilyF3DWaveRace = 5,
    GBIFamilyF3DEX = 6,
    GBIFamilyF3DEX2 = 7,
    GBIFamilyF3DZEX2 = 8,
    GBIFamilyS2DEX = 9,
    GBIFamilyS2DEX2 = 10,
    GBIFamilyL3DEX2 = 11,
    GBIFamilyCount = 12,
};

// Fills a record for a family: the base table of RDP commands in GBI numbering (or, for family 1,
// in raw RDP numbering), then the family's own commands, constants and hooks.
void buildGBI(GBI& gbi, uint32_t family);

// The extended commands, selected by the opcode a display list chose with the set-up command.
constexpr uint32_t ExtendedCommandCount = 52;
// The interpreter's extended handler: runs entry w0 0-23 of the extended table; larger indices do
// nothing.
void runExtendedCommand(State* state, const uint8_t*& command);
// The extended table, filled once.
const std::array<GBIHandler, ExtendedCommandCount>& extendedCommandTable();

} // namespace Lumo
