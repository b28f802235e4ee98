// The raster shader cache's cost on the draw path: one frame's 2,000 draws, each a submit and a
// getGPUShader (one hash and one guarded look-up each), with every description already known, and
// the same while seven compiler threads keep storing shaders into the map. Builds are stand-ins,
// so only the cache's own work is measured.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "harness/fake_render_device.h"
#include "lumo/raster_shader_cache.h"

namespace {

using namespace Lumo;

constexpr uint32_t drawsPerFrame = 2000;
// A frame's descriptions: a few hundred distinct states, as a scene has.
std::vector<RenderParams> frameDescriptions() {
    std::vector<RenderParams> draws;
    for (uint32_t i = 0; i < drawsPerFrame; i++) {
        const uint32_t state = (i * 2654435761u) % 300;
        draws.push_back({0xFC000000u | state, 0x11FFFFFFu, 0x00504240u | (state << 16), (state % 4) << 20, state});
    }
    return draws;
}

void drawFrame(RasterShaderCache& cache, const std::vector<RenderParams>& draws) {
    for (const RenderParams& desc : draws) {
        cache.submit(desc);
        benchmark::DoNotOptimize(cache.getGPUShader(desc));
    }
}

void BM_SubmitAndLookUp(benchmark::State& state) {
    harness::FakeRenderDevice device;
    const bool busy = state.range(0) != 0;
    std::atomic<bool> slow{false};
    RasterShaderCache cache(busy ? 7 : 1, 1);
    cache.setBuilder([&device, &slow](const RenderParams& desc) {
        // Once the frame's own shaders exist, a build takes about 50 us, as a specialisation does.
        if (slow) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        auto shader = std::make_unique<RasterShader>(&device, desc);
        shader->failed = false;
        return shader;
    });
    const std::vector<RenderParams> draws = frameDescriptions();
    drawFrame(cache, draws); // every description of the frame known and stored
    while (cache.specializedShaderCount() < 300) std::this_thread::yield();
    if (busy) {
        // Enough other descriptions to keep the seven threads building and storing throughout.
        slow = true;
        for (uint32_t n = 0; n < 100000; n++) cache.submit(RenderParams{n, 1, 2, 3, 4});
    }
    for (auto _ : state) drawFrame(cache, draws);
    cache.discardQueue();
    state.SetItemsProcessed(state.iterations() * drawsPerFrame);
    state.SetLabel(busy ? "7 compiler threads storing" : "idle compiler");
}

BENCHMARK(BM_SubmitAndLookUp)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
