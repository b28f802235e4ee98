// The RDP's rasteriser state: so far the command lengths of raw RDP buffers, the command that
// straddles the end of one buffer, and the bound raw-numbered command table.
#pragma once

#include <array>
#include <cstdint>

#include "lumo/gbi.h"

namespace Lumo {

class State;

// The length in 64-bit words of each raw RDP command, by its 6-bit number (entries past 0x3F: 1).
const std::array<uint8_t, 256>& rdpCommandLengths();

class RDP {
public:
    // The longest raw command: a shaded, textured, z-buffered triangle.
    static constexpr uint32_t MaxCommandWords = 22;

    explicit RDP(State* state);
    void reset();
    // Binds the record with the raw RDP numbering that processRDPLists runs.
    void setGBI(GBI* rdpGBI) { gbi = rdpGBI; }

    State* state = nullptr;
    GBI* gbi = nullptr;
    const std::array<uint8_t, 256>& commandLength;
    // A command cut off at the end of a buffer: the bytes held and the bytes still missing.
    std::array<uint8_t, MaxCommandWords * 8> pendingCommand{};
    uint32_t pendingHeld = 0;
    uint32_t pendingMissing = 0;
};

} // namespace Lumo
