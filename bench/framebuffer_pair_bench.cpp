// Framebuffer pair recording and drawing per 1,000 draw instances on the recording device: CPU time
// and the RHI calls recorded, beside the same instances drawn with every piece of state bound for
// every draw (no deduplication). The scene mixes perspective triangles in runs of five draws that
// share their state, full-screen rectangles and RDP triangles, with a decal every 25 draws.
#include <benchmark/benchmark.h>

#include <memory>

#include "framebuffer_pair_fixture.h"

namespace {

using lumo_test::FramebufferPairFixture;

// Counts the calls and records nothing else, so the figure is the renderer's own time.
class CountingCommandList final : public ostrel::RenderCommandList {
public:
    // Set back to zero by the benchmarks before each pass, so the reported figure is the calls of
    // one pass and not a sum over iterations.
    uint64_t calls = 0;

    void begin() override { calls++; }
    void end() override { calls++; }
    void barriers(ostrel::RenderBarrierStages, const ostrel::RenderBufferBarrier*, uint32_t,
                  const ostrel::RenderTextureBarrier*, uint32_t) override {
        calls++;
    }
    void dispatch(uint32_t, uint32_t, uint32_t) override { calls++; }
    void traceRays(uint32_t, uint32_t, uint32_t, ostrel::RenderBufferReference,
                   const ostrel::RenderShaderBindingGroupsInfo&) override {
        calls++;
    }
    void drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) override { calls++; }
    void drawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) override { calls++; }
    void setPipeline(const ostrel::RenderPipeline*) override { calls++; }
    void setComputePipelineLayout(const ostrel::RenderPipelineLayout*) override { calls++; }
    void setComputePushConstants(uint32_t, const void*, uint32_t, uint32_t) override { calls++; }
    void setComputeDescriptorSet(ostrel::RenderDescriptorSet*, uint32_t) override { calls++; }
    void setGraphicsPipelineLayout(const ostrel::RenderPipelineLayout*) override { calls++; }
    void setGraphicsPushConstants(uint32_t, const void*, uint32_t, uint32_t) override { calls++; }
    void setGraphicsDescriptorSet(ostrel::RenderDescriptorSet*, uint32_t) override { calls++; }
    void setGraphicsRootDescriptor(ostrel::RenderBufferReference, uint32_t) override { calls++; }
    void setRaytracingPipelineLayout(const ostrel::RenderPipelineLayout*) override { calls++; }
    void setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) override { calls++; }
    void setRaytracingDescriptorSet(ostrel::RenderDescriptorSet*, uint32_t) override { calls++; }
    void setIndexBuffer(const ostrel::RenderIndexBufferView*) override { calls++; }
    void setVertexBuffers(uint32_t, const ostrel::RenderVertexBufferView*, uint32_t,
                          const ostrel::RenderInputSlot*) override {
        calls++;
    }
    void setViewports(const ostrel::RenderViewport*, uint32_t) override { calls++; }
    void setScissors(const ostrel::RenderRect*, uint32_t) override { calls++; }
    void setFramebuffer(const ostrel::RenderFramebuffer*) override { calls++; }
    void setDepthBias(float, float, float) override { calls++; }
    void clearColor(uint32_t, const float*, const ostrel::RenderRect*, uint32_t) override { calls++; }
    void clearDepthStencil(bool, bool, float, uint32_t, const ostrel::RenderRect*, uint32_t) override { calls++; }
    void copyBufferRegion(ostrel::RenderBufferReference, ostrel::RenderBufferReference, uint64_t) override { calls++; }
    void copyTextureRegion(const ostrel::RenderTextureCopyLocation&, const ostrel::RenderTextureCopyLocation&, uint32_t,
                           uint32_t, uint32_t, const ostrel::RenderBox*) override {
        calls++;
    }
    void copyBuffer(const ostrel::RenderBuffer*, const ostrel::RenderBuffer*) override { calls++; }
    void copyTexture(const ostrel::RenderTexture*, const ostrel::RenderTexture*) override { calls++; }
    void resolveTexture(const ostrel::RenderTexture*, const ostrel::RenderTexture*) override { calls++; }
    void resolveTextureRegion(const ostrel::RenderTexture*, uint32_t, uint32_t, const ostrel::RenderTexture*,
                              const ostrel::RenderRect*, ostrel::RenderResolveMode) override {
        calls++;
    }
    void buildBottomLevelAS(const ostrel::RenderAccelerationStructure*, ostrel::RenderBufferReference,
                            const ostrel::RenderBottomLevelASBuildInfo&) override {
        calls++;
    }
    void buildTopLevelAS(const ostrel::RenderAccelerationStructure*, ostrel::RenderBufferReference,
                         ostrel::RenderBufferReference, const ostrel::RenderTopLevelASBuildInfo&) override {
        calls++;
    }
    void discardTexture(const ostrel::RenderTexture*) override { calls++; }
    void resetQueryPool(const ostrel::RenderQueryPool*, uint32_t, uint32_t) override { calls++; }
    void writeTimestamp(const ostrel::RenderQueryPool*, uint32_t) override { calls++; }
};

// Gives the renderer a device and the counting list, and executes nothing. The device is borrowed
// and must outlive the worker; the list is a member, so the pointer handed out is good for as long
// as the worker lives.
class CountingWorker final : public Lumo::CommandWorker {
public:
    explicit CountingWorker(ostrel::RenderDevice* device) : device(device) {}
    ostrel::RenderDevice* workerDevice() override { return device; }
    ostrel::RenderCommandList* workerCommandList() override { return &list; }
    void executeAndWait() override {}

    ostrel::RenderDevice* device;
    CountingCommandList list;
};

// Must equal the 600 + 300 + 100 draws that the scene adds, because the items per second of the
// three benchmarks are computed from it and not from the recorded instances.
constexpr uint32_t InstanceCount = 1000;

// 1,000 draw calls: 600 perspective triangles (state changes every fifth, a decal every 25th),
// 300 rectangles and 100 RDP triangles, each run with one scissor.
std::unique_ptr<FramebufferPairFixture> makeScene() {
    auto f = std::make_unique<FramebufferPairFixture>();
    constexpr uint32_t depth = FramebufferPairFixture::DepthTest | FramebufferPairFixture::DepthWrite;
    for (uint32_t i = 0; i < 600; i++) {
        // Draws 0 to 4 leave the extra bit clear, 5 to 9 set it, 10 to 14 clear it again: the mode
        // changes at the start of each run of five and stays put within it.
        uint32_t omL = depth | ((i / 5) % 2 == 0 ? 0u : 0x100u);
        // Hits i = 24, 49, 74 and so on, 24 decals in 600 draws. The mode is replaced, not
        // extended, so a decal tests depth without writing it, and it breaks the run at its last
        // draw.
        if (i % 25 == 24) omL = FramebufferPairFixture::DepthTest | FramebufferPairFixture::Decal;
        Lumo::DrawCall& d = f->addDrawCall(Lumo::Projection::Perspective, omL, 0, 6);
        // Six triangles take 18 indices, so the draws read consecutive ranges: draw 2 starts at
        // index 36.
        d.faceIndicesStart = 18 * i;
    }
    for (uint32_t i = 0; i < 300; i++) {
        // Two triangles per rectangle, six raw vertices each; the 300 rectangles fill vertices 0
        // to 1799.
        f->addDrawCall(Lumo::Projection::Rectangles, 0, 0, 2).rawVertexStart = 6 * i;
    }
    for (uint32_t i = 0; i < 100; i++) {
        // The triangles continue where the rectangles end, 300 * 6 = 1800, in the same raw vertex
        // numbering. The last one starts at 1800 + 3 * 99 = 2097. Changing the number of
        // rectangles means changing this base.
        f->addDrawCall(Lumo::Projection::Triangles, depth, 0, 1).rawVertexStart = 1800 + 3 * i;
    }
    return f;
}

// The frame has to be begun before a pair is recorded into it; the recording benchmark times both
// steps together.
void recordScene(FramebufferPairFixture& f) {
    f.renderer->beginFrame(&f.worker, 0, 1.0f, f.multisampling);
    f.renderer->recordFramebufferPair(f.params);
}

// The scene is built once, outside the loop, and the same parameters are recorded again in each
// iteration. The instance counter is read after the loop, from what the last recording left
// behind.
void BM_FramebufferPairRecording(benchmark::State& state) {
    auto f = makeScene();
    for (auto _ : state) {
        recordScene(*f);
        benchmark::DoNotOptimize(f->renderer->instances.data());
    }
    state.counters["instances"] = double(f->renderer->instances.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * InstanceCount);
}
BENCHMARK(BM_FramebufferPairRecording);

// Records once before the timing and then draws pair 0 over and over, so the loop holds only the
// cost of turning finished instances into commands. The fixture must have recorded before
// `drawFramebufferPair` has a pair to draw.
void BM_FramebufferPairDrawing(benchmark::State& state) {
    auto f = makeScene();
    f->record();
    CountingWorker worker(&f->device);
    uint64_t calls = 0;
    for (auto _ : state) {
        worker.list.calls = 0;
        f->renderer->drawFramebufferPair(&worker, 0);
        // Overwritten, not added: the scene does not change between passes, so the last pass
        // stands for the others.
        calls = worker.list.calls;
    }
    state.counters["rhi_calls"] = double(calls);
    state.SetItemsProcessed(int64_t(state.iterations()) * InstanceCount);
}
BENCHMARK(BM_FramebufferPairDrawing);

// The same instances with the layout, every set, the viewport, the buffers, the scissor, the
// depth mode and the pipeline bound again for every draw: what the deduplication saves.
// Through the interface, as the renderer calls it, so that no call is inlined away.
[[gnu::noinline]] void drawWithoutDeduplication(FramebufferPairFixture& f, ostrel::RenderCommandList& list) {
    Lumo::FramebufferRenderer& r = *f.renderer;
    Lumo::FramebufferRenderer::PairData& pair = r.pairs[0];
    // Both targets go to their writable layouts once before the loop. The loop then sets the depth
    // layout again for each draw, as part of the cost being measured.
    std::vector<ostrel::RenderTextureBarrier> barriers = {
        {f.color.texture.get(), ostrel::RenderTextureLayout::COLOR_WRITE},
        {f.depth.texture.get(), ostrel::RenderTextureLayout::DEPTH_WRITE}};
    list.barriers(ostrel::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    list.setFramebuffer(f.entry.framebuffer.get());
    // The list holds indices into `r.instances`, not instances. The same index is passed on below
    // as `renderIndex`, so it must stay the position in the full array and not the position in
    // this list.
    for (const uint32_t i : pair.instanceLists[0]) {
        const Lumo::FramebufferRenderer::DrawInstance& d = r.instances[i];
        // Bits 10 and 11 of the other mode word hold the depth mode, and 3 (both bits set, 0xC00)
        // is decal.
        const bool decal = ((d.payload.draw.renderParams.omL >> 10) & 3) == 3;
        // A decal differs in three places that have to agree: the read-only depth layout here, the
        // framebuffer with read-only depth, and the descriptor set with the depth texture at index
        // 3. Mixing them would attach the depth for writing while the set exposes it for reading.
        const ostrel::RenderTextureBarrier depth{f.depth.texture.get(), decal
                                                                            ? ostrel::RenderTextureLayout::DEPTH_READ
                                                                            : ostrel::RenderTextureLayout::DEPTH_WRITE};
        list.barriers(ostrel::RenderBarrierStage::GRAPHICS, nullptr, 0, &depth, 1);
        list.setFramebuffer(decal ? f.entry.readOnlyDepthFramebuffer.get() : f.entry.framebuffer.get());
        list.setGraphicsPipelineLayout(r.rasterLayout);
        list.setGraphicsDescriptorSet(r.drawBufferSet->get(), 0);
        list.setGraphicsDescriptorSet(r.textureSet->get(), 1);
        // Indices 1 and 2 take the same texture set; both are bound, so both calls count.
        list.setGraphicsDescriptorSet(r.textureSet->get(), 2);
        list.setGraphicsDescriptorSet((decal ? pair.depthSet : pair.noDepthSet)->get(), 3);
        list.setViewports(&pair.viewport, 1);
        // Only `RSPTriangles` instances go through an index buffer; the other types read the RDP
        // vertex views in order, which also decides the draw call at the end of the loop.
        const bool indexed = d.type == Lumo::FramebufferRenderer::RSPTriangles;
        list.setVertexBuffers(0, indexed ? r.rspVertexViews : r.rdpVertexViews, 3, r.inputSlots);
        // The low flag bit chooses between the two index views.
        if (indexed) list.setIndexBuffer(&r.indexViews[d.flags & 1]);
        list.setScissors(&d.scissor, 1);
        list.setPipeline(d.payload.draw.pipeline);
        // Pushed for each draw, since `renderIndex` differs even between instances that share the
        // rest of their state.
        Lumo::RasterParams constants;
        constants.renderIndex = i;
        constants.screenScale = d.screenScale;
        constants.screenOffset = d.screenOffset;
        list.setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
        if (indexed) {
            // `start` means the first index here and the first vertex in the branch below. Six
            // faces become 18 indices.
            list.drawIndexedInstanced(3 * d.faceCount, 1, d.start, 0, 0);
        } else {
            list.drawInstanced(3 * d.faceCount, 1, d.start, 0);
        }
    }
}

// Draws the same scene, recorded the same way and through the same counting worker, as the
// benchmark above, so the time and `rhi_calls` of the two can be set side by side.
void BM_FramebufferPairDrawingWithoutDeduplication(benchmark::State& state) {
    auto f = makeScene();
    f->record();
    CountingWorker worker(&f->device);
    ostrel::RenderCommandList* list = worker.workerCommandList();
    // Hides from the optimizer which class the pointer refers to, so the calls stay virtual as
    // they are for the renderer.
    benchmark::DoNotOptimize(list);
    uint64_t calls = 0;
    for (auto _ : state) {
        worker.list.calls = 0;
        drawWithoutDeduplication(*f, *list);
        calls = worker.list.calls;
    }
    state.counters["rhi_calls"] = double(calls);
    state.SetItemsProcessed(int64_t(state.iterations()) * InstanceCount);
}
BENCHMARK(BM_FramebufferPairDrawingWithoutDeduplication);

} // namespace
