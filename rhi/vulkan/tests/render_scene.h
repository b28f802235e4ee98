// Resources for tests and benchmarks of the Vulkan back end, made through the render interface
// alone: buffers, textures, shaders from the compiled test shaders, and a scene of one coloured
// triangle with everything a draw needs. Also a counter of C++ allocations, for checking that
// recording allocates nothing in the steady state.
#pragma once

#include <cstdint>
#include <memory>

#include "ostrel/render_interface.h"

namespace ostrel::vktest {

std::unique_ptr<RenderBuffer> makeBuffer(RenderDevice& device, uint64_t size, RenderHeapType heap,
                                         RenderBufferFlags flags);
std::unique_ptr<RenderTexture> makeTexture2D(RenderDevice& device, uint32_t width, uint32_t height, RenderFormat format,
                                             RenderTextureFlags flags, uint32_t mipLevels = 1);
// An upload buffer holding the given bytes.
std::unique_ptr<RenderBuffer> makeFilledBuffer(RenderDevice& device, const void* data, uint64_t size,
                                               RenderBufferFlags flags);

template <size_t N>
std::unique_ptr<RenderShader> makeShader(RenderDevice& device, const uint32_t (&code)[N]) {
    return device.createShader(code, sizeof(code), "main", RenderShaderFormat::SPIRV);
}

// Moves the texture to COPY_SOURCE and copies its first mip, tightly packed, to the buffer.
void recordReadback(RenderCommandList& list, RenderTexture* texture, const RenderBuffer* buffer, RenderFormat format,
                    uint32_t width, uint32_t height);

// Submits one list with a fence of its own and waits for it.
void submitAndWait(RenderDevice& device, RenderCommandQueue& queue, RenderCommandList& list);

// The pipeline of the triangle shaders: a vec3 position from slot 0 (stride 12), one
// R8G8B8A8_UNORM target. The input descriptions it points to are static.
RenderGraphicsPipelineDesc trianglePipelineDesc(const RenderPipelineLayout* layout, const RenderShader* vertexShader,
                                                const RenderShader* pixelShader);

// A 640 x 480 target and its framebuffer, a pipeline whose pixel colour is a push constant
// (16 bytes, range 0) plus a uniform-buffer bias (set 0, binding 0), and one indexed triangle
// covering the centre.
struct TriangleScene {
    static constexpr uint32_t width = 640;
    static constexpr uint32_t height = 480;

    RenderDevice& device;
    RenderDescriptorRange range{RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc{&range, 1, false, 0};
    std::unique_ptr<RenderTexture> target;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderShader> vertexShader, pixelShader;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderPipeline> pipeline;
    std::unique_ptr<RenderBuffer> vertices, indices, bias;
    std::unique_ptr<RenderDescriptorSet> set;

    TriangleScene(RenderDevice& device, const float biasValue[4]);

    // Framebuffer, viewport and scissor over the whole target.
    void setTarget(RenderCommandList& list) const;
    // Pipeline, layout, set, vertex and index buffers.
    void bind(RenderCommandList& list) const;
    // The bindings, a colour and one indexed triangle.
    void draw(RenderCommandList& list, const float color[4]) const;
};

// Allocations through operator new on the calling thread between start and stop; not
// available in sanitizer builds, whose allocators must stay whole.
bool allocationCountingAvailable();
void startCountingAllocations();
uint64_t stopCountingAllocations();

} // namespace ostrel::vktest
