// Frame interpolation's per-game-frame work: `set` and `match` of one workload against the one
// before it, on a synthetic scene of 1,000 world transforms, 2,000 draw calls and 50,000 vertices
// that moves a little every frame. The steady-state allocation count per frame is reported (goal:
// zero).
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "counting_allocator.h"
#include "lumo/interpolation_frame.h"
#include "lumo/matrix.h"
#include "lumo/workload.h"

namespace {

using namespace Lumo;

// With the 50 vertices per transform below, 1,000 transforms make the 50,000 vertices of the
// scene; the 2,000 draw calls come to two per transform.
constexpr uint32_t Transforms = 1000;
constexpr uint32_t DrawCalls = 2000;
constexpr uint32_t VerticesPerTransform = 50;

// Adds up how many uploads it is handed and drops them, so `match` can run with a null device and
// without waiting for a GPU copy.
class NullUploader final : public BufferUploaderInterface {
public:
    void submit(ostrel::RenderDevice*, const std::vector<BufferUpload>& uploads) override { count += uploads.size(); }
    void wait() override {}
    size_t count = 0;
};

// Refills the workload after a reset. `time` is the one input, so two calls differ in positions
// and texture coordinates but agree in the number and order of transforms, vertices, tiles and
// draw calls.
void buildScene(Workload& w, float time) {
    w.reset();
    DrawData& d = w.drawData;
    TransformGroup tiles;
    tiles.tiles = 1;
    d.transformGroups.push_back(tiles);
    float4x4 projection;
    projection[0][0] = projection[1][1] = 1.0f;
    projection[2][2] = projection[2][3] = -1.0f;
    projection[3][2] = -2.0f;
    const float4x4 view = translationMatrix({time, 0.0f, -10.0f});
    d.viewTransforms.push_back(view);
    d.projTransforms.push_back(projection);
    d.viewProjTransforms.push_back(multiply(view, projection));
    d.viewProjTransformGroups.push_back(0);
    for (uint32_t t = 0; t < Transforms; t++) {
        // A grid of 40 columns, three units apart, where neighbours move at one, two or three
        // times `time`. For t = 41 that is column 1 and row 1: x = 3 + 3 * time, z = 3.
        const float x = static_cast<float>(t % 40) * 3.0f + time * ((t % 3) + 1);
        const float z = static_cast<float>(t / 40) * 3.0f;
        d.worldTransforms.push_back(translationMatrix({x, 0.0f, z}));
        d.worldTransformGroups.push_back(t % 4 == 0 ? 1 : 0);
        // Taken before the inner loop appends this transform's vertices, so it is the index of the
        // first of them; each start is 50 above the last.
        d.worldTransformVertexStarts.push_back(static_cast<uint32_t>(d.worldIndices.size()));
        for (uint32_t v = 0; v < VerticesPerTransform; v++) {
            const float a = static_cast<float>(v);
            // The y term with `t % 2` deforms the mesh of odd transforms as well as moving it;
            // even ones move rigidly.
            d.posFloats.insert(d.posFloats.end(), {x + a * 0.01f, a * 0.02f + time * 0.001f * (t % 2), z});
            d.velFloats.insert(d.velFloats.end(), {0.0f, 0.0f, 0.0f});
            d.tcFloats.insert(d.tcFloats.end(), {a * 0.1f, time});
            d.tcVelFloats.insert(d.tcVelFloats.end(), {0.0f, 0.0f});
            // World indices are one above the loop counter here and in the draw calls below; the
            // two must keep the same offset.
            d.worldIndices.push_back(static_cast<uint16_t>(t + 1));
            d.lookAtIndices.push_back(0);
        }
        RDPTile tile;
        tile.uls = time * 4.0f;
        tile.masks = 5;
        d.rdpTiles.push_back(tile);
        d.drawTiles.emplace_back();
    }
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    FramebufferPair& pair = w.fbPairs[w.fbPairCount - 1];
    pair.addProjection(1, Projection::Perspective);
    for (uint32_t i = 0; i < DrawCalls; i++) {
        // Draws 2t and 2t + 1 share transform t, so the last draw, 1999, lands on transform 999.
        const uint32_t t = i / 2;
        DrawCall call;
        call.minWorldIndex = call.maxWorldIndex = static_cast<uint16_t>(t + 1);
        // The cycles of 7, 11 and 5 in the next fields coincide only after 385 draws, so
        // neighbouring draws differ in these values.
        call.triangleCount = 16 + i % 7;
        call.combine = 0xFC000000ull | (i % 11);
        call.otherModeL = i % 5;
        call.tileIndex = t;
        call.tileCount = i % 2;
        pair.projections[0].addDrawCall(call);
        pair.drawCallCount++;
    }
}

void BM_FrameMatching(benchmark::State& state) {
    auto queue = std::make_unique<std::array<Workload, 4>>();
    for (uint32_t slot = 0; slot < 2; slot++) buildScene((*queue)[slot], static_cast<float>(slot) * 0.1f);
    WorkloadSlots slots(queue->data(), queue->size());
    InterpolationFrame frames[2];
    NullUploader uploader;
    uint32_t current = 0;
    bool uploaded = false, tiles = false, lookAts = false;
    uint32_t next = 0;
    // The first call sets frame 1 from slot 0, the second frame 0 from slot 1, and so on in turn.
    // Each call matches against the frame object set by the call before it.
    const auto frame = [&] {
        current ^= 1;
        frames[current].set(slots, &next, 1);
        frames[current].match(nullptr, slots, frames[current ^ 1], uploader, uploaded, tiles, lookAts);
        next ^= 1;
    };
    // The first call has no earlier frame to match against. Four calls also set each frame object
    // twice, so storage grown at the start is not counted as steady state.
    for (int warm = 0; warm < 4; warm++) frame();
    const uint64_t before = bench::allocationCount();
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(frames[current].valid);
    }
    const uint64_t allocations = bench::allocationCount() - before;
    state.counters["allocations_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    // The lambda flips `next` on its way out, so `next ^ 1` is the slot the last call worked on.
    state.counters["matched_transforms"] =
        static_cast<double>(std::count_if(frames[current].workloadMatches[next ^ 1].worldRecords.begin(),
                                          frames[current].workloadMatches[next ^ 1].worldRecords.end(),
                                          [](const TransformInterpolation& r) { return r.matched != 0; }));
}
BENCHMARK(BM_FrameMatching)->Unit(benchmark::kMillisecond);

} // namespace
