/*
 * Builds GPU resources for the Vulkan tests and counts C++ allocations per thread. The make
 * functions fill a description and hand it to the device; TriangleScene uses them to build
 * everything one indexed draw needs. A test moves the target to COLOR_WRITE, calls setTarget, then
 * draw, and may end with recordReadback and submitAndWait. The counter lives in thread-local
 * variables that the replaced operator new reads on each allocation.
 */
#include "render_scene.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "color_frag.h"
#include "triangle_vert.h"

// Counting replaces the global operator new. Under AddressSanitizer or ThreadSanitizer the
// sanitizer's own operators stay (a partial replacement would pair its new[] with our delete),
// and counting reports itself unavailable.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSTREL_COUNT_ALLOCATIONS 0
#else
#define OSTREL_COUNT_ALLOCATIONS 1
#endif

namespace {
// Thread-local, so allocations on other threads, such as a driver's own, do not disturb a count.
thread_local bool countingAllocations = false;
thread_local uint64_t allocationCount = 0;
} // namespace

#if OSTREL_COUNT_ALLOCATIONS
// The replacements pair malloc with free on purpose; they count only on threads that asked.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    if (countingAllocations) {
        allocationCount++;
    }
    // malloc(0) may return null, which would look like exhausted memory here, while operator new
    // must return a non-null pointer even for size 0. So an empty request asks for one byte.
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#endif

namespace ostrel::vktest {

bool allocationCountingAvailable() { return OSTREL_COUNT_ALLOCATIONS != 0; }

void startCountingAllocations() {
    // Each start begins again from zero, so counts do not add up across start and stop pairs and
    // pairs cannot be nested.
    allocationCount = 0;
    countingAllocations = true;
}

uint64_t stopCountingAllocations() {
    countingAllocations = false;
    return allocationCount;
}

std::unique_ptr<RenderBuffer> makeBuffer(RenderDevice& device, uint64_t size, RenderHeapType heap,
                                         RenderBufferFlags flags) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = heap;
    desc.flags = flags;
    return device.createBuffer(desc);
}

std::unique_ptr<RenderTexture> makeTexture2D(RenderDevice& device, uint32_t width, uint32_t height, RenderFormat format,
                                             RenderTextureFlags flags, uint32_t mipLevels) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = mipLevels;
    desc.arraySize = 1;
    desc.format = format;
    desc.flags = flags;
    return device.createTexture(desc);
}

std::unique_ptr<RenderBuffer> makeFilledBuffer(RenderDevice& device, const void* data, uint64_t size,
                                               RenderBufferFlags flags) {
    auto buffer = makeBuffer(device, size, RenderHeapType::UPLOAD, flags);
    if (void* p = buffer->map()) {
        std::memcpy(p, data, size);
        buffer->unmap();
    }
    return buffer;
}

void recordReadback(RenderCommandList& list, RenderTexture* texture, const RenderBuffer* buffer, RenderFormat format,
                    uint32_t width, uint32_t height) {
    const RenderTextureBarrier toCopy{texture, RenderTextureLayout::COPY_SOURCE};
    list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    RenderTextureCopyLocation src;
    src.texture = texture;
    src.type = RenderTextureCopyType::SUBRESOURCE;
    src.subresource = {0, 0};
    RenderTextureCopyLocation dst;
    dst.buffer = buffer;
    dst.type = RenderTextureCopyType::PLACED_FOOTPRINT;
    // The row width equals the image width and the offset is 0, so the buffer must hold width x
    // height texels. For 640 x 480 at 4 bytes each that is 1,228,800 bytes.
    dst.placedFootprint = {format, width, height, 1, width, 0};
    list.copyTextureRegion(dst, src, 0, 0, 0, nullptr);
}

void submitAndWait(RenderDevice& device, RenderCommandQueue& queue, RenderCommandList& list) {
    // The fence is destroyed on return, so the wait must come before that. The list must already
    // be ended when it is passed in.
    auto fence = device.createCommandFence();
    const RenderCommandList* lists[] = {&list};
    queue.executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue.waitForCommandFence(fence.get());
}

RenderGraphicsPipelineDesc trianglePipelineDesc(const RenderPipelineLayout* layout, const RenderShader* vertexShader,
                                                const RenderShader* pixelShader) {
    // Static because the returned description points to them; plain locals would be gone before
    // the caller creates the pipeline. The stride of 12 is three 4-byte floats.
    static const RenderInputSlot slot{0, 12, RenderInputSlotClassification::PER_VERTEX_DATA};
    static const RenderInputElement element{"POSITION", 0, 0, RenderFormat::R32G32B32_FLOAT, 0, 0};
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vertexShader;
    desc.pixelShader = pixelShader;
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetCount = 1;
    desc.inputSlots = &slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = &element;
    desc.inputElementsCount = 1;
    return desc;
}

// The order follows the dependencies: target before framebuffer, shaders and layout before
// pipeline, bias buffer before the set that refers to it. The members are declared in a matching
// order, so destruction, which runs backwards, releases each user before what it uses.
TriangleScene::TriangleScene(RenderDevice& d, const float biasValue[4]) : device(d) {
    target = makeTexture2D(device, width, height, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    const RenderTexture* attachments[] = {target.get()};
    RenderFramebufferDesc fbDesc;
    fbDesc.colorAttachments = attachments;
    fbDesc.colorAttachmentsCount = 1;
    framebuffer = device.createFramebuffer(fbDesc);

    vertexShader = makeShader(device, triangle_vert);
    pixelShader = makeShader(device, color_frag);
    const RenderPushConstantRange push{0, 0, 0, 16, RenderShaderStageFlag::PIXEL};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &push;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    layout = device.createPipelineLayout(layoutDesc);
    pipeline = device.createGraphicsPipeline(trianglePipelineDesc(layout.get(), vertexShader.get(), pixelShader.get()));

    const float triangle[] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f};
    vertices = makeFilledBuffer(device, triangle, sizeof(triangle), RenderBufferFlag::VERTEX);
    // Four 16-bit indices make 8 bytes, the size bind puts in the index view; draw reads only the
    // first three.
    const uint16_t triangleIndices[] = {0, 1, 2, 0};
    indices = makeFilledBuffer(device, triangleIndices, sizeof(triangleIndices), RenderBufferFlag::INDEX);
    // Four floats, 16 bytes. They are copied into the buffer here, so the caller's array may go
    // away after construction.
    bias = makeFilledBuffer(device, biasValue, 16, RenderBufferFlag::CONSTANT);
    set = device.createDescriptorSet(setDesc);
    set->setBuffer(0, bias.get(), 0, nullptr, nullptr);
}

// Records no barrier: the caller must have moved the target to COLOR_WRITE before anything is
// drawn or cleared.
void TriangleScene::setTarget(RenderCommandList& list) const {
    list.setFramebuffer(framebuffer.get());
    const RenderViewport viewport{0, 0, float(width), float(height), 0, 1};
    list.setViewports(&viewport, 1);
    const RenderRect scissor{0, 0, int32_t(width), int32_t(height)};
    list.setScissors(&scissor, 1);
}

void TriangleScene::bind(RenderCommandList& list) const {
    list.setPipeline(pipeline.get());
    list.setGraphicsPipelineLayout(layout.get());
    list.setGraphicsDescriptorSet(set.get(), 0);
    // Three vertices of 12 bytes each.
    const RenderVertexBufferView vertexView{{vertices.get(), 0}, 36};
    list.setVertexBuffers(0, &vertexView, 1, nullptr);
    const RenderIndexBufferView indexView{{indices.get(), 0}, 8, RenderFormat::R16_UINT};
    list.setIndexBuffer(&indexView);
}

// Binds everything again on each call, so one draw relies on no bindings left by another, only on
// setTarget having been called on the list.
void TriangleScene::draw(RenderCommandList& list, const float color[4]) const {
    bind(list);
    list.setGraphicsPushConstants(0, color);
    list.drawIndexedInstanced(3, 1, 0, 0, 0);
}

} // namespace ostrel::vktest
