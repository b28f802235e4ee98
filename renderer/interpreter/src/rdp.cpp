/*
 * Builds the table of RDP command lengths in 64-bit words once, on first use, shares it with the
 * RDP objects constructed here, and zeroes the pending-command counters on reset.
 */
#include "lumo/rdp.h"

namespace Lumo {

const std::array<uint8_t, 256>& rdpCommandLengths() {
    static const std::array<uint8_t, 256> lengths = [] {
        std::array<uint8_t, 256> table{};
        table.fill(1);
        // Triangles: 4 edge words, 8 more when shaded, 8 when textured, 2 when z-buffered.
        for (uint32_t command = 0x08; command <= 0x0F; ++command) {
            // 0x08 takes 4 words, while 0x0F takes 4 + 8 + 8 + 2 = 22.
            table[command] = static_cast<uint8_t>(4 + ((command & 4) ? 8 : 0) + ((command & 2) ? 8 : 0) +
                                                  ((command & 1) ? 2 : 0));
        }
        table[0x24] = 2; // texture rectangles
        table[0x25] = 2;
        return table;
    }();
    return lengths;
}

RDP::RDP(State* owner) : state(owner), commandLength(rdpCommandLengths()) {}

void RDP::reset() {
    pendingHeld = 0;
    pendingMissing = 0;
}

} // namespace Lumo
