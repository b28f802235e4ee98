// Texture-memory loads: bytes per second of the tile (plain and split RGBA32), block (with a dxt
// step) and palette copies into TMEM, beside memcpy of the same number of bytes as the floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "lumo/rdp.h"
#include "lumo/state.h"

namespace Lumo {
void State::flush() {}
void State::applyPendingChanges() {}
void State::submitFramebufferPair(FlushReason) {}
void State::syncFramebuffersFromRam() {}
void State::submitFrameWorkload() {}
} // namespace Lumo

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

// A 32x32 16-bit tile (2 KiB), a 32x16 RGBA32 tile (2 KiB, split), a 1024-texel 16-bit block with
// the dxt of 64-byte rows, and a 256-entry palette.
void BM_LoadTilePlain(benchmark::State& bench) {
    Loader loader;
    const auto t = tile(0, 2, 8, 31 << 2, 31 << 2);
    const Lumo::TextureImage image{Image, 0, 2, 32};
    for (auto _ : bench) {
        loader.rdp.executeLoadTile(t, image);
        benchmark::DoNotOptimize(loader.rdp.tmem.data());
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) * 2048);
}
BENCHMARK(BM_LoadTilePlain);

void BM_LoadTileSplit(benchmark::State& bench) {
    Loader loader;
    const auto t = tile(0, 3, 8, 31 << 2, 15 << 2);
    const Lumo::TextureImage image{Image, 0, 3, 32};
    for (auto _ : bench) {
        loader.rdp.executeLoadTile(t, image);
        benchmark::DoNotOptimize(loader.rdp.tmem.data());
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) * 2048);
}
BENCHMARK(BM_LoadTileSplit);

void BM_LoadBlockDxt(benchmark::State& bench) {
    Loader loader;
    auto t = tile(0, 2, 0, 1023, 2048 / 8); // a line of 64 bytes: eight words
    const Lumo::TextureImage image{Image, 0, 2, 1};
    for (auto _ : bench) {
        loader.rdp.executeLoadBlock(t, image);
        benchmark::DoNotOptimize(loader.rdp.tmem.data());
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) * 2048);
}
BENCHMARK(BM_LoadBlockDxt);

void BM_LoadTLUT(benchmark::State& bench) {
    Loader loader;
    auto t = tile(0, 0, 0, 255 << 2, 0);
    t.tmem = 256;
    const Lumo::TextureImage image{Image, 0, 2, 256};
    for (auto _ : bench) {
        loader.rdp.executeLoadTLUT(t, image);
        benchmark::DoNotOptimize(loader.rdp.tmem.data());
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) * 512); // RDRAM bytes read
}
BENCHMARK(BM_LoadTLUT);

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
