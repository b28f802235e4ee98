// The end of a frame on the display-list thread: ms per submitFrameWorkload of a representative
// synthetic frame (8 framebuffer pairs, 64 projections, 2,048 draw calls with two texture tiles
// each, 512 TMEM loads to replay), against the 16.7 ms of a 60 Hz frame. Without a GPU: no texture
// cache, workers or shader cache are bound, so the GPU waits are left out and the tiles are hashed
// from the replayed TMEM alone. The frame is rebuilt outside the timing before every submission.
#include <benchmark/benchmark.h>

#include <vector>

#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace {

constexpr uint32_t MemoryBytes = 8u << 20;
constexpr uint32_t Pairs = 8;
constexpr uint32_t ProjectionsPerPair = 8;
constexpr uint32_t DrawCallsPerProjection = 32;
constexpr uint32_t TilesPerDrawCall = 2;
constexpr uint32_t DrawCallsPerLoad = 4;

// A 32 x 32 RGBA16 tile at TMEM word `tmem`.
Lumo::TileDescriptor tileAt(uint16_t tmem) {
    Lumo::TileDescriptor tile;
    tile.siz = 2;
    tile.line = 8;
    tile.tmem = tmem;
    tile.lrs = tile.lrt = 31 << 2;
    tile.cms = tile.cmt = 2;
    return tile;
}

void buildFrame(Lumo::State& state) {
    Lumo::Workload& w = *state.workload;
    std::vector<Lumo::LoadOperation>& loads = state.rdp->loadOperations;
    uint32_t drawCalls = 0;
    for (uint32_t p = 0; p < Pairs; ++p) {
        w.addFramebufferPair(0x100000 + p * 0x40000, 0, 2, 320, 0x380000);
        Lumo::FramebufferPair& pair = w.fbPairs[w.fbPairCount - 1];
        for (uint32_t j = 0; j < ProjectionsPerPair; ++j) {
            pair.addProjection(j, Lumo::Projection::Perspective);
            for (uint32_t k = 0; k < DrawCallsPerProjection; ++k, ++drawCalls) {
                Lumo::DrawCall drawCall;
                drawCall.id = drawCalls;
                drawCall.triangleCount = 24;
                drawCall.otherModeL = 0x0F0A0000;
                drawCall.tileIndex = static_cast<uint32_t>(w.drawData.drawTiles.size());
                drawCall.tileCount = TilesPerDrawCall;
                if (drawCalls % DrawCallsPerLoad == 0) {
                    Lumo::LoadOperation load;
                    load.tile = tileAt(0);
                    load.texture = {0x400000 + (drawCalls % 64) * 0x800, 0, 2, 32};
                    loads.push_back(load);
                }
                drawCall.loadOperationStart = static_cast<uint32_t>(loads.size()) - 1;
                drawCall.loadOperationCount = drawCalls % DrawCallsPerLoad == 0 ? 1 : 0;
                for (uint32_t t = 0; t < TilesPerDrawCall; ++t) {
                    Lumo::DrawTile tile;
                    tile.valid = true;
                    tile.tile = tileAt(static_cast<uint16_t>(t * 256));
                    tile.sampleWidth = tile.sampleHeight = 32;
                    tile.sampledArea = Lumo::FixedRect(0, 0, 32, 32);
                    w.drawData.drawTiles.push_back(tile);
                }
                pair.addDrawCall(drawCall);
            }
        }
    }
    w.drawCallCount = drawCalls;
}

void BM_SubmitFrameWorkload(benchmark::State& bench) {
    std::vector<uint8_t> memory(MemoryBytes);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    uint32_t mi = 0;
    Lumo::State state(memory.data(), &mi, nullptr);
    state.rdramSize = MemoryBytes;
    Lumo::Workload workload;
    workload.reset();
    state.workload = &workload;
    for (auto _ : bench) {
        bench.PauseTiming();
        buildFrame(state);
        bench.ResumeTiming();
        state.submitFrameWorkload();
    }
    bench.counters["draw_calls"] = Pairs * ProjectionsPerPair * DrawCallsPerProjection;
    bench.counters["frame_budget_ms"] = 1000.0 / 60.0;
}
BENCHMARK(BM_SubmitFrameWorkload)->Unit(benchmark::kMillisecond);

} // namespace
