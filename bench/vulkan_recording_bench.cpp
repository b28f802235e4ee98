// Recording one frame of 5,000 indexed draws on the Vulkan back end (lavapipe here), with a
// descriptor-set change every 8 draws and a push-constant change on every draw: time per draw,
// and the C++ allocations made after the first frame (expected: none).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ostrel/render_interface.h"
#include "render_scene.h"

namespace {

using namespace ostrel;

constexpr int drawsPerFrame = 5000;
constexpr int setCount = 16;

void BM_RecordIndexedDraws(benchmark::State& state) {
    auto renderInterface = CreateVulkanInterface();
    if (!renderInterface) {
        state.SkipWithError("no Vulkan instance");
        return;
    }
    auto device = renderInterface->createDevice();
    if (!device) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    {
        const float noBias[4] = {};
        vktest::TriangleScene scene(*device, noBias);
        std::vector<std::unique_ptr<RenderDescriptorSet>> sets;
        for (int i = 0; i < setCount; i++) {
            sets.push_back(device->createDescriptorSet(scene.setDesc));
            sets.back()->setBuffer(0, scene.bias.get(), 16, nullptr, nullptr);
        }
        auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();

        auto recordFrame = [&] {
            list->begin();
            RenderTextureBarrier toTarget{scene.target.get(), RenderTextureLayout::COLOR_WRITE};
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toTarget, 1);
            scene.setTarget(*list);
            scene.bind(*list);
            for (int i = 0; i < drawsPerFrame; i++) {
                if (i % 8 == 0) {
                    list->setGraphicsDescriptorSet(sets[(i / 8) % setCount].get(), 0);
                }
                const float color[4] = {float(i), 0, 0, 1};
                list->setGraphicsPushConstants(0, color);
                list->drawIndexedInstanced(3, 1, 0, 0, 0);
            }
            RenderTextureBarrier toRead{scene.target.get(), RenderTextureLayout::SHADER_READ};
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
            list->end();
        };

        recordFrame(); // the first frame grows the scratch vectors
        vktest::startCountingAllocations();
        for (auto _ : state) {
            recordFrame();
        }
        const uint64_t allocations = vktest::stopCountingAllocations();
        state.counters["per_draw"] = benchmark::Counter(double(state.iterations()) * drawsPerFrame,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        // -1: not counted (a sanitizer build).
        state.counters["allocations_after_first_frame"] =
            vktest::allocationCountingAvailable() ? double(allocations) : -1.0;
    }
}
BENCHMARK(BM_RecordIndexedDraws)->Unit(benchmark::kMillisecond);

} // namespace
