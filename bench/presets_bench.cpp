// The per-draw-call cost of the presets and of the Debugger's passes over a frame:
// - findMaterials over 1000 distinct keys with 0, 10 and 100 presets, every call after the first
//   per key a cache hit, beside XXH3-64 of the 88-byte key alone (the floor); the first misses
//   apart;
// - the Debugger's highlight pass and a pick under the cursor on a synthetic frame of 5000 draw
//   calls and 100000 triangles.
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <random>

#include "lumo/debugger_window.h"
#include "lumo/inspector_views.h"
#include "lumo/preset_draw_call.h"
#include "lumo/workload.h"

namespace {

using namespace Lumo;

std::vector<DrawCallKey> distinctKeys(size_t count) {
    std::vector<DrawCallKey> keys(count);
    std::mt19937_64 random(7);
    for (DrawCallKey& key : keys) {
        key.tmemHashes[0] = random();
        key.tmemHashes[1] = random() & 1 ? random() : 0;
        key.combineL = static_cast<uint32_t>(random());
        key.combineH = static_cast<uint32_t>(random());
        key.otherModeL = static_cast<uint32_t>(random());
        key.otherModeH = static_cast<uint32_t>(random());
        key.geometryMode = static_cast<uint32_t>(random());
    }
    return keys;
}

void fillLibrary(DrawCallLibrary& library, MaterialLibrary& materials, int presets) {
    std::mt19937 random(3);
    for (int i = 0; i < presets; i++) {
        PresetDrawCall preset;
        preset.key.combineL = random();
        preset.mask.attribute = DrawCallMask::CombineBit | DrawCallMask::OtherModeBit;
        preset.mask.otherModeL = 0xFFFF;
        preset.materialPresetName = "material" + std::to_string(i % 10);
        library.presets["preset" + std::to_string(i)] = preset;
    }
    for (int i = 0; i < 10; i++) materials["material" + std::to_string(i)] = PresetMaterial{};
}

// 10^5 queries over 10^3 keys: the cache answers all but the first per key.
void BM_FindMaterialsCacheHit(benchmark::State& state) {
    const std::vector<DrawCallKey> keys = distinctKeys(1000);
    DrawCallLibrary library;
    MaterialLibrary materials;
    fillLibrary(library, materials, static_cast<int>(state.range(0)));
    for (const DrawCallKey& key : keys) library.findMaterials(key, materials);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(library.findMaterials(keys[i], materials).size());
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindMaterialsCacheHit)->Arg(0)->Arg(10)->Arg(100);

void BM_KeyHashAlone(benchmark::State& state) {
    const std::vector<DrawCallKey> keys = distinctKeys(1000);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(XXH3_64bits(&keys[i], sizeof(DrawCallKey)));
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_KeyHashAlone);

// The first query of each key: every preset tested, the answer stored.
void BM_FindMaterialsFirstMiss(benchmark::State& state) {
    const std::vector<DrawCallKey> keys = distinctKeys(1000);
    MaterialLibrary materials;
    DrawCallLibrary library;
    fillLibrary(library, materials, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        library.clearCache();
        state.ResumeTiming();
        for (const DrawCallKey& key : keys) benchmark::DoNotOptimize(library.findMaterials(key, materials).size());
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_FindMaterialsFirstMiss)->Arg(0)->Arg(10)->Arg(100);

// 5000 draw calls of 20 triangles each over a 320x240 screen, in 10 perspective projections.
Workload& syntheticFrame(Workload& w) {
    w.fbPairs.resize(1);
    w.fbPairCount = 1;
    FramebufferPair& pair = w.fbPairs[0];
    pair.projections.resize(10);
    pair.projectionCount = 10;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> x(0.0f, 320.0f), y(0.0f, 240.0f), z(0.0f, 1.0f);
    for (Projection& projection : pair.projections) {
        projection.type = Projection::Perspective;
        projection.drawCalls.resize(500);
        projection.drawCallCount = 500;
        for (DrawCall& call : projection.drawCalls) {
            call.faceIndicesStart = static_cast<uint32_t>(w.drawData.faceIndices.size());
            call.triangleCount = 20;
            for (int t = 0; t < 20; t++) {
                const float cx = x(random), cy = y(random), cz = z(random);
                for (int v = 0; v < 3; v++) {
                    w.drawData.faceIndices.push_back(static_cast<uint32_t>(w.drawData.posScreen.size()));
                    w.drawData.posScreen.push_back(
                        {cx + (v == 1 ? 8.0f : 0.0f), cy + (v == 2 ? 8.0f : 0.0f), cz, 1.0f});
                }
            }
        }
    }
    w.drawCallCount = 5000;
    return w;
}

void BM_HighlightPass(benchmark::State& state) {
    Workload w;
    syntheticFrame(w);
    DebuggerInspector debugger;
    debugger.viewTransformGroups = true;
    for (auto _ : state) benchmark::DoNotOptimize(runHighlightPass(debugger, w).triangles);
}
BENCHMARK(BM_HighlightPass)->Unit(benchmark::kMicrosecond);

void BM_PickCallsAt(benchmark::State& state) {
    Workload w;
    syntheticFrame(w);
    for (auto _ : state) benchmark::DoNotOptimize(callsAt(w, {160.0f, 120.0f}).size());
}
BENCHMARK(BM_PickCallsAt)->Unit(benchmark::kMicrosecond);

} // namespace
