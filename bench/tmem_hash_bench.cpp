// Texture-memory hashing: the staged hasher against one-shot XXH3 over the same input materialised
// in a buffer, per tile shape and hash version. The "allocs/hash" counter comes from a counting
// global operator new and must stay 0 for the staged path.
#include <benchmark/benchmark.h>

#include <vector>

#include <xxhash.h>

#include "counting_allocator.h"
#include "lumo/tmem_hasher.h"

namespace {

using Lumo::TileDescriptor;

struct Shape {
    const char* name;
    TileDescriptor tile;
    uint16_t width, height;
    uint32_t tlut;
};

// Fields not set here keep the defaults TileDescriptor gives them. The line argument counts 64-bit
// words: a row of 32 texels of 16 bits takes 64 bytes, so 8 is packed and 12 leaves a 32-byte gap.
TileDescriptor tile(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette = 0) {
    TileDescriptor t;
    t.fmt = fmt, t.siz = siz, t.line = line, t.tmem = tmem, t.palette = palette;
    return t;
}

// The position in this array is the first benchmark argument, and shapesAndVersions loops to a
// literal 4, so a shape added here runs only once that bound grows too.
const Shape shapes[] = {
    {"rgba16_32x32", tile(0, 2, 8, 0), 32, 32, 0},
    {"rgba16_strided", tile(0, 2, 12, 0), 32, 32, 0}, // 96-byte stride over 64-byte rows
    {"ci4_palette", tile(2, 0, 4, 0, 2), 64, 32, 0x8000},
    {"rgba32_32x32", tile(0, 3, 8, 0), 32, 32, 0},
};

const Lumo::TMEMImage& image() {
    static const Lumo::TMEMImage tmem = [] {
        Lumo::TMEMImage t;
        // The product alone repeats every 256 bytes; adding i >> 7 makes such blocks differ, so
        // byte 0 is 0 and byte 256 is 2.
        for (uint32_t i = 0; i < t.size(); i++) t[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
        return t;
    }();
    return tmem;
}

void stagedHash(benchmark::State& state) {
    const Shape& shape = shapes[state.range(0)];
    const uint32_t version = static_cast<uint32_t>(state.range(1));
    state.SetLabel(shape.name);
    // Read after SetLabel, so whatever the label allocates stays out of the count.
    const uint64_t before = bench::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Lumo::TMEMHasher::hash(image(), shape.tile, shape.width, shape.height, shape.tlut, version));
    }
    state.counters["allocs/hash"] =
        static_cast<double>(bench::allocationCount() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void materialisedHash(benchmark::State& state) {
    const Shape& shape = shapes[state.range(0)];
    const uint32_t version = static_cast<uint32_t>(state.range(1));
    state.SetLabel(shape.name);
    // Declared outside the loop because clear() keeps the capacity: once the buffer has grown, an
    // iteration pays for filling and hashing it, not for growing it.
    std::vector<uint8_t> input;
    for (auto _ : state) {
        input.clear();
        Lumo::TMEMHasher::hashInput(image(), shape.tile, shape.width, shape.height, shape.tlut, version, input);
        benchmark::DoNotOptimize(XXH3_64bits(input.data(), input.size()));
    }
    state.SetItemsProcessed(state.iterations());
}

void shapesAndVersions(benchmark::internal::Benchmark* b) {
    for (int shape = 0; shape < 4; shape++) {
        for (int version = 1; version <= 5; version++) b->Args({shape, version});
    }
}

BENCHMARK(stagedHash)->Apply(shapesAndVersions);
BENCHMARK(materialisedHash)->Apply(shapesAndVersions);

} // namespace
