// The VI modes the renderer's tests show their pictures in.
#pragma once

#include <cstdint>

#include "lumo/vi_registers.h"

namespace lumo_test {

// The standard NTSC 320x240 16-bit mode without gamma, with anti-aliasing and resampling: a
// picture of aspect 4:3 whose framebuffer starts at `framebuffer`, one line before the origin.
inline Lumo::VIRegisters ntsc320x240(uint32_t framebuffer = 0x100000) {
    Lumo::VIRegisters vi;
    vi.STATUS = 0x3002;
    vi.WIDTH = 320;
    vi.ORIGIN = framebuffer + 320 * 2;
    vi.V_SYNC = 525;
    vi.H_START = (108u << 16) | 748u;
    vi.V_START = (37u << 16) | 511u;
    vi.X_SCALE = 0x200;
    vi.Y_SCALE = 0x400;
    return vi;
}

// A plain 16-bit 320-pixel mode (no other status bits, no sync) showing 240 rows of the
// framebuffer at `framebuffer`.
inline Lumo::VIRegisters shown320x240(uint32_t framebuffer) {
    Lumo::VIRegisters vi;
    vi.STATUS = 2;
    vi.WIDTH = 320;
    vi.ORIGIN = framebuffer + 640;
    vi.H_START = (0x6C << 16) | 0x2EC;
    vi.V_START = (0x25 << 16) | 0x1FF;
    vi.X_SCALE = 0x200;
    vi.Y_SCALE = 0x400;
    return vi;
}

} // namespace lumo_test
