// The VI modes the renderer application's tests show their pictures in.
#pragma once

#include "lumo/vi_registers.h"

namespace lumo_test {

// The standard NTSC 320x240 16-bit mode without gamma: a picture of aspect 4:3 whose framebuffer
// starts at 0x100000, one line before the origin.
inline Lumo::VIRegisters ntsc320x240() {
    Lumo::VIRegisters vi;
    vi.STATUS = 0x3002;
    vi.WIDTH = 320;
    vi.ORIGIN = 0x100000 + 320 * 2;
    vi.V_SYNC = 525;
    vi.H_START = (108u << 16) | 748u;
    vi.V_START = (37u << 16) | 511u;
    vi.X_SCALE = 0x200;
    vi.Y_SCALE = 0x400;
    return vi;
}

} // namespace lumo_test
