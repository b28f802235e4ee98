// The 64-bit key of a texture read from TMEM: XXH3 (seed 0) of the TMEM bytes the tile reads with
// the parameters that change their decoding. Texture packs name their textures by this value, in one
// of five versions, so every version's byte string is kept exactly.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lumo/rdp_records.h"

namespace Lumo {

struct TMEMHasher {
    static constexpr uint32_t LatestVersion = 5;

    // Pure and thread-safe; reads only the 4096 bytes of `tmem`, whatever the tile says. Versions
    // below 1 hash as 1 and above 5 as 5. `tlut` is the palette mode; 0: the texels are no indices.
    static uint64_t hash(std::span<const uint8_t, TMEMBytes> tmem, const TileDescriptor& tile, uint16_t width,
                         uint16_t height, uint32_t tlut, uint32_t version);
    // The byte string `hash` digests, appended to `out` (texture dumps and comparisons).
    static void hashInput(std::span<const uint8_t, TMEMBytes> tmem, const TileDescriptor& tile, uint16_t width,
                          uint16_t height, uint32_t tlut, uint32_t version, std::vector<uint8_t>& out);
};

} // namespace Lumo
