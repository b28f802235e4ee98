// The RSP's geometry state as the microcode would keep it: so far the segment table, address
// translation and the GBI constants of the bound family.
#pragma once

#include <cstdint>

#include "lumo/gbi.h"

namespace Lumo {

class State;

class RSP {
public:
    explicit RSP(State* state);
    void reset();

    // Copies the near-clipping flag and the constants the RSP decodes with.
    void setGBI(const GBI& gbi);

    // Bit-31 addresses pass unchanged only with the extended addressing of the extended commands;
    // anything else is a 24-bit offset into the segment chosen by bits 24-27.
    uint32_t fromSegmented(uint32_t address) const;
    // fromSegmented, then masked to 31 bits (extended addressing) or to 8-byte aligned 24 bits.
    uint32_t fromSegmentedMasked(uint32_t address) const;
    void setSegment(uint32_t segment, uint32_t base) { segments[segment & 0xF] = base; }

    State* state = nullptr;
    uint32_t segments[16] = {};
    uint8_t noNearClipping = 0;
    uint32_t cullBothMask = 0;
    uint32_t cullFrontValue = 0;
    uint32_t projectionFlag = 0;
    uint32_t loadFlag = 0;
    uint32_t pushFlag = 0;
    uint32_t shadingSmoothMask = 0;
};

} // namespace Lumo
