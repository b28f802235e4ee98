// Texture-memory loads: bytes per second of the tile (plain and split RGBA32), block (with a dxt
// step) and palette copies into TMEM, beside memcpy of the same number of bytes as the floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "lumo/rdp.h"
#include "lumo/state.h"

namespace {

constexpr uint32_t MemoryBytes = 1u << 20;
constexpr uint32_t Image = 0x10000;

struct Loader {
    std::vector<uint8_t> memory = std::vector<uint8_t>(MemoryBytes, 0x5A);
    uint32_t mi = 0;
    Lumo::State state{memory.data(), &mi, nullptr};
    Lumo::RDP& rdp = *state.rdp;
    Loader() { state.rdramSize = MemoryBytes; }
};

Lumo::TileDescriptor tile(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t lrs, uint16_t lrt) {
    Lumo::TileDescriptor t;
    t.fmt = fmt, t.siz = siz, t.line = line, t.lrs = lrs, t.lrt = lrt;
    return t;
}

enum class Kind { Tile, Block, TLUT };

// Each case copies 2 KiB of TMEM, except the palette, which reads 512 bytes of RDRAM for it.
void BM_Load(benchmark::State& bench, Kind kind, Lumo::TileDescriptor t, Lumo::TextureImage image, int64_t bytes) {
    Loader loader;
    for (auto _ : bench) {
        switch (kind) {
        case Kind::Tile: loader.rdp.executeLoadTile(t, image); break;
        case Kind::Block: loader.rdp.executeLoadBlock(t, image); break;
        case Kind::TLUT: loader.rdp.executeLoadTLUT(t, image); break;
        }
        benchmark::DoNotOptimize(loader.rdp.tmem.data());
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) * bytes);
}

Lumo::TextureImage image(uint8_t fmt, uint8_t siz, uint16_t width) { return {Image, fmt, siz, width}; }

Lumo::TileDescriptor palette() {
    auto t = tile(0, 0, 0, 255 << 2, 0);
    t.tmem = 256;
    return t;
}

// A 32x32 16-bit tile, a 32x16 RGBA32 tile (split), a 1024-texel 16-bit block with the dxt of
// 64-byte rows, and a 256-entry palette.
BENCHMARK_CAPTURE(BM_Load, TilePlain, Kind::Tile, tile(0, 2, 8, 31 << 2, 31 << 2), image(0, 2, 32), 2048);
BENCHMARK_CAPTURE(BM_Load, TileSplit, Kind::Tile, tile(0, 3, 8, 31 << 2, 15 << 2), image(0, 3, 32), 2048);
BENCHMARK_CAPTURE(BM_Load, BlockDxt, Kind::Block, tile(0, 2, 0, 1023, 2048 / 8), image(0, 2, 1), 2048);
BENCHMARK_CAPTURE(BM_Load, TLUT, Kind::TLUT, palette(), image(0, 2, 256), 512);

void BM_MemcpyFloor(benchmark::State& bench) {
    Loader loader;
    for (auto _ : bench) {
        std::memcpy(loader.rdp.tmem.data(), loader.memory.data() + Image, 2048);
        benchmark::DoNotOptimize(loader.rdp.tmem.data());
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) * 2048);
}
BENCHMARK(BM_MemcpyFloor);

} // namespace
