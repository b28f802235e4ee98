// Recording one frame of 5,000 indexed draws on the Vulkan back end (lavapipe here), with a
// descriptor-set change every 8 draws and a push-constant change on every draw: time per draw,
// and the C++ allocations made after the first frame (expected: none).

#include "ostrel/render_interface.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "color_frag.h"
#include "triangle_vert.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};
} // namespace

void* operator new(size_t size) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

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
        RenderTextureDesc targetDesc;
        targetDesc.dimension = RenderTextureDimension::TEXTURE_2D;
        targetDesc.width = 640;
        targetDesc.height = 480;
        targetDesc.depth = 1;
        targetDesc.mipLevels = 1;
        targetDesc.arraySize = 1;
        targetDesc.format = RenderFormat::R8G8B8A8_UNORM;
        targetDesc.flags = RenderTextureFlag::RENDER_TARGET;
        auto target = device->createTexture(targetDesc);
        const RenderTexture* attachments[] = {target.get()};
        RenderFramebufferDesc fbDesc;
        fbDesc.colorAttachments = attachments;
        fbDesc.colorAttachmentsCount = 1;
        auto framebuffer = device->createFramebuffer(fbDesc);

        RenderDescriptorRange range{RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr};
        RenderDescriptorSetDesc setDesc{&range, 1, false, 0};
        RenderPushConstantRange push{0, 0, 0, 16, RenderShaderStageFlag::PIXEL};
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &push;
        layoutDesc.pushConstantRangesCount = 1;
        layoutDesc.descriptorSetDescs = &setDesc;
        layoutDesc.descriptorSetDescsCount = 1;
        auto layout = device->createPipelineLayout(layoutDesc);
        auto vertexShader =
            device->createShader(triangle_vert, sizeof(triangle_vert), "main", RenderShaderFormat::SPIRV);
        auto pixelShader = device->createShader(color_frag, sizeof(color_frag), "main", RenderShaderFormat::SPIRV);
        RenderInputSlot slot{0, 12, RenderInputSlotClassification::PER_VERTEX_DATA};
        RenderInputElement element{"POSITION", 0, 0, RenderFormat::R32G32B32_FLOAT, 0, 0};
        RenderGraphicsPipelineDesc pipelineDesc;
        pipelineDesc.pipelineLayout = layout.get();
        pipelineDesc.vertexShader = vertexShader.get();
        pipelineDesc.pixelShader = pixelShader.get();
        pipelineDesc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        pipelineDesc.renderTargetCount = 1;
        pipelineDesc.inputSlots = &slot;
        pipelineDesc.inputSlotsCount = 1;
        pipelineDesc.inputElements = &element;
        pipelineDesc.inputElementsCount = 1;
        auto pipeline = device->createGraphicsPipeline(pipelineDesc);

        RenderBufferDesc bufferDesc;
        bufferDesc.size = 256;
        bufferDesc.heapType = RenderHeapType::UPLOAD;
        bufferDesc.flags = RenderBufferFlag::VERTEX | RenderBufferFlag::INDEX | RenderBufferFlag::CONSTANT;
        auto buffer = device->createBuffer(bufferDesc);
        std::memset(buffer->map(), 0, 256);
        buffer->unmap();
        std::vector<std::unique_ptr<RenderDescriptorSet>> sets;
        for (int i = 0; i < setCount; i++) {
            sets.push_back(device->createDescriptorSet(setDesc));
            sets.back()->setBuffer(0, buffer.get(), 16, nullptr, nullptr);
        }
        auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();

        auto recordFrame = [&] {
            list->begin();
            RenderTextureBarrier toTarget{target.get(), RenderTextureLayout::COLOR_WRITE};
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toTarget, 1);
            list->setFramebuffer(framebuffer.get());
            RenderViewport viewport{0, 0, 640, 480, 0, 1};
            list->setViewports(&viewport, 1);
            RenderRect scissor{0, 0, 640, 480};
            list->setScissors(&scissor, 1);
            list->setPipeline(pipeline.get());
            list->setGraphicsPipelineLayout(layout.get());
            RenderVertexBufferView vertexView{{buffer.get(), 0}, 36};
            list->setVertexBuffers(0, &vertexView, 1, nullptr);
            RenderIndexBufferView indexView{{buffer.get(), 64}, 6, RenderFormat::R16_UINT};
            list->setIndexBuffer(&indexView);
            for (int i = 0; i < drawsPerFrame; i++) {
                if (i % 8 == 0) {
                    list->setGraphicsDescriptorSet(sets[(i / 8) % setCount].get(), 0);
                }
                const float color[4] = {float(i), 0, 0, 1};
                list->setGraphicsPushConstants(0, color);
                list->drawIndexedInstanced(3, 1, 0, 0, 0);
            }
            RenderTextureBarrier toRead{target.get(), RenderTextureLayout::SHADER_READ};
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
            list->end();
        };

        recordFrame(); // the first frame grows the scratch vectors
        allocations = 0;
        counting = true;
        for (auto _ : state) {
            recordFrame();
        }
        counting = false;
        state.counters["per_draw"] = benchmark::Counter(double(state.iterations()) * drawsPerFrame,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["allocations_after_first_frame"] = double(allocations.load());
    }
}
BENCHMARK(BM_RecordIndexedDraws)->Unit(benchmark::kMillisecond);

} // namespace
