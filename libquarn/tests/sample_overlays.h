#pragma once
// Three small game sections, registered out of cartridge order as tables may come, and one
// patch section: shared by the overlay tests and the overlay fuzz target.

#include "quarn/overlays.h"

#include <array>
#include <cstdint>

namespace quarn_test {

template <int N>
void overlay_fn(std::uint8_t*, CpuContext*) {}

struct SampleOverlays {
    using FuncEntry = quarn::overlays::FuncEntry;
    using SectionTableEntry = quarn::overlays::SectionTableEntry;
    std::array<FuncEntry, 2> s0{{{overlay_fn<0>, 0x0, 0x10}, {overlay_fn<1>, 0x10, 0x10}}};
    std::array<FuncEntry, 1> s1{{{overlay_fn<2>, 0x0, 0x20}}};
    std::array<FuncEntry, 2> s2{{{overlay_fn<3>, 0x0, 0x8}, {overlay_fn<4>, 0x8, 0x8}}};
    std::array<SectionTableEntry, 3> sections{{
        {0x2000, 0x80100000u, 0x20, s1.data(), 1, nullptr, 0, 1},
        {0x1000, 0x80000400u, 0x20, s0.data(), 2, nullptr, 0, 0},
        {0x3000, 0x80200000u, 0x10, s2.data(), 2, nullptr, 0, 2},
    }};
    std::array<FuncEntry, 1> patch{{{overlay_fn<5>, 0x0, 0x10}}};
    std::array<SectionTableEntry, 1> patch_sections{{{0x0, 0x8F000000u, 0x10, patch.data(), 1, nullptr, 0, 0}}};
    std::array<std::uint8_t, 16> patch_data{};
};

} // namespace quarn_test
