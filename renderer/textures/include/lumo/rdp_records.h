// The records of the RDP and RSP emulation that the texture code and the frame state read, declared
// here, below both, so that the hasher and the workload need nothing of the interpreter above them.
//
// TMEM, as the RDP keeps it after its load commands: 4096 bytes; the odd rows of a load hold the two
// 32-bit words of every 64-bit word swapped; a 32-bit texel is split, its first two bytes in the
// lower 2048-byte half and its last two at the same offset in the upper half; palettes live in the
// upper half, each 16-bit entry repeated to fill 8 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Lumo {

constexpr uint32_t TMEMBytes = 4096;
constexpr uint32_t TMEMHalfBytes = 2048;
constexpr uint32_t TMEMWords = TMEMBytes / 8;
using TMEMImage = std::array<uint8_t, TMEMBytes>;

// The RDP's tile descriptor, 22 bytes as the RDP keeps it.
struct TileDescriptor {
    uint8_t fmt = 0;     // 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I
    uint8_t siz = 0;     // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint16_t line = 0;   // row stride in 64-bit words
    uint16_t tmem = 0;   // start in 64-bit words
    uint8_t palette = 0; // palette of a 4-bit tile, 0..15
    uint8_t cms = 0;
    uint8_t cmt = 0;
    uint8_t masks = 0;
    uint8_t maskt = 0;
    uint8_t shifts = 0;
    uint8_t shiftt = 0;
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;

    friend bool operator==(const TileDescriptor&, const TileDescriptor&) = default;
};

static_assert(sizeof(TileDescriptor) == 22);
static_assert(offsetof(TileDescriptor, uls) == 14);

// The texture image a load read.
struct TextureImage {
    uint32_t address = 0;
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0;

    friend bool operator==(const TextureImage&, const TextureImage&) = default;
};

static_assert(sizeof(TextureImage) == 8);

enum class LoadType : uint32_t { Tile = 0, Block = 1, TLUT = 2 };

// One load into TMEM; the RDP keeps one per 64-bit TMEM word, the last load that began writing at
// that word.
struct LoadOperation {
    LoadType type = LoadType::Tile;
    TileDescriptor tile;
    TextureImage texture;
    // The load command's coordinates: for a block load lrs is the last texel and lrt the dxt step.
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;
    uint32_t tileNumber = 0; // the tile descriptor the command named, 0-7
};

static_assert(sizeof(LoadOperation) == 48);
static_assert(offsetof(LoadOperation, tile) == 4);
static_assert(offsetof(LoadOperation, texture) == 28);

// One light of the RSP's light table, as the scene-light estimate reads it.
struct RSPLightSource {
    uint8_t pointLight = 0; // non-zero: a point light (skipped by the directional estimate under point lighting)
    uint8_t r = 0, g = 0, b = 0;
    int8_t x = 0, y = 0, z = 0; // direction, 127 = 1.0
};

} // namespace Lumo
