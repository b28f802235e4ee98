/*
 * Turns segmented addresses into physical ones through a table that reset clears, and caches the
 * flag and mask values of the GBI passed to setGBI.
 */
#include "lumo/rsp.h"

#include "lumo/state.h"

namespace Lumo {

RSP::RSP(State* owner) : state(owner) { reset(); }

void RSP::reset() {
    for (uint32_t& segment : segments) {
        segment = 0;
    }
}

void RSP::setGBI(const GBI& gbi) {
    noNearClipping = static_cast<uint8_t>((gbi.flags >> 8) & 0xFF);
    cullBothMask = static_cast<uint32_t>(gbi.constant(G_CULL_BOTH));
    cullFrontValue = static_cast<uint32_t>(gbi.constant(G_CULL_FRONT));
    projectionFlag = static_cast<uint32_t>(gbi.constant(G_MTX_PROJECTION));
    loadFlag = static_cast<uint32_t>(gbi.constant(G_MTX_LOAD));
    pushFlag = static_cast<uint32_t>(gbi.constant(G_MTX_PUSH));
    shadingSmoothMask = static_cast<uint32_t>(gbi.constant(G_SHADING_SMOOTH));
}

// Bits 24 to 27 pick the segment: with segments[6] at 0x200000, 0x06001234 becomes 0x201234.
uint32_t RSP::fromSegmented(uint32_t address) const {
    if ((address & 0x80000000u) != 0 && state->extendedState.extendedAddressing != 0) {
        return address;
    }
    return (address & 0xFFFFFFu) + segments[(address >> 24) & 0xF];
}

// An address not taken as extended is cut to 24 bits and rounded down to 8 bytes, so 0x201237
// becomes 0x201230.
uint32_t RSP::fromSegmentedMasked(uint32_t address) const {
    const uint32_t translated = fromSegmented(address);
    if ((translated & 0x80000000u) != 0 && state->extendedState.extendedAddressing != 0) {
        return translated & 0x7FFFFFFFu;
    }
    return translated & 0xFFFFF8u;
}

} // namespace Lumo
