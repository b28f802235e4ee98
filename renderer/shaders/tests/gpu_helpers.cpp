/*
 * Records uploads, draws and dispatches into one command list that the constructor opens. The
 * resources made on the way go into owning vectors, so the raw pointers handed out stay valid
 * while the GpuRun lives. run() closes the list, submits it, waits and copies the readbacks into
 * the results that read() returns, so recording has to come before it.
 */
#include "gpu_helpers.h"

#include <gtest/gtest.h>

namespace lumo_test {

using namespace ostrel;

// Leaves the texture in the copy-destination layout; callers add the barrier to the layout they
// need next.
void recordTextureUpload(RenderCommandList& list, RenderTexture* texture, const RenderBuffer* buffer,
                         RenderFormat format, uint32_t width, uint32_t height) {
    RenderTextureBarrier toCopy{texture, RenderTextureLayout::COPY_DEST};
    list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    RenderTextureCopyLocation dst;
    dst.texture = texture;
    dst.type = RenderTextureCopyType::SUBRESOURCE;
    dst.subresource = {0, 0};
    RenderTextureCopyLocation src;
    src.buffer = buffer;
    src.type = RenderTextureCopyType::PLACED_FOOTPRINT;
    // The row length equals the width and the offset is 0, so padded rows in the buffer would come
    // out skewed.
    src.placedFootprint = {format, width, height, 1, width, 0};
    list.copyTextureRegion(dst, src, 0, 0, 0, nullptr);
}

// Keeps a reference to the device, which must outlive the run. Members are destroyed in reverse
// order of declaration, so views and framebuffers go before the buffers and textures they refer
// to.
GpuRun::GpuRun(RenderDevice& device) : device(device) {
    queue = device.createCommandQueue(RenderCommandListType::DIRECT);
    commandList = queue->createCommandList();
    commandList->begin();
}

// A failed creation is reported but does not stop the test, so the returned pointer can be null.
// No layout barrier is recorded here.
RenderTexture* GpuRun::target(uint32_t width, uint32_t height, RenderFormat format, RenderTextureFlags flags) {
    textures.push_back(vktest::makeTexture2D(device, width, height, format, flags));
    EXPECT_NE(textures.back(), nullptr);
    return textures.back().get();
}

RenderTexture* GpuRun::texture(uint32_t width, uint32_t height, RenderFormat format, const void* bytes,
                               RenderTextureFlags flags) {
    RenderTexture* result = target(width, height, format, flags);
    const uint64_t size = uint64_t(width) * height * RenderFormatSize(format);
    // The copy executes only in run(), so the upload buffer has to stay in `buffers` until then.
    buffers.push_back(vktest::makeFilledBuffer(device, bytes, size, 0));
    recordTextureUpload(*commandList, result, buffers.back().get(), format, width, height);
    RenderTextureBarrier toRead{result, RenderTextureLayout::SHADER_READ};
    // Both stages are named because a draw or a dispatch may be the first to read the texture.
    commandList->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
    return result;
}

RenderTexture* GpuRun::bytes1D(const uint8_t* bytes, uint32_t size) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_1D;
    desc.width = size;
    desc.height = 1;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = RenderFormat::R8_UINT;
    textures.push_back(device.createTexture(desc));
    RenderTexture* result = textures.back().get();
    buffers.push_back(vktest::makeFilledBuffer(device, bytes, size, 0));
    recordTextureUpload(*commandList, result, buffers.back().get(), RenderFormat::R8_UINT, size, 1);
    RenderTextureBarrier toRead{result, RenderTextureLayout::SHADER_READ};
    commandList->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
    return result;
}

RenderBuffer* GpuRun::input(const void* bytes, uint64_t size) {
    // Both flags are set so that one buffer can be bound directly or through view().
    buffers.push_back(
        vktest::makeFilledBuffer(device, bytes, size, RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED));
    EXPECT_NE(buffers.back(), nullptr);
    return buffers.back().get();
}

RenderBufferFormattedView* GpuRun::view(RenderBuffer* buffer, RenderFormat format) {
    views.push_back(buffer->createBufferFormattedView(format));
    return views.back().get();
}

// Uses three buffers: an upload buffer with the starting bytes, the storage buffer shaders write,
// and a readback buffer the CPU can map.
RenderBuffer* GpuRun::output(const void* bytes, uint64_t size) {
    buffers.push_back(vktest::makeFilledBuffer(device, bytes, size, 0));
    RenderBuffer* initial = buffers.back().get();
    buffers.push_back(vktest::makeBuffer(device, size, RenderHeapType::DEFAULT,
                                         RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED |
                                             RenderBufferFlag::UNORDERED_ACCESS));
    RenderBuffer* storage = buffers.back().get();
    buffers.push_back(vktest::makeBuffer(device, size, RenderHeapType::READBACK, 0));
    RenderBuffer* readback = buffers.back().get();
    RenderBufferBarrier toCopy{storage, RenderBufferAccess::WRITE};
    commandList->barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
    commandList->copyBufferRegion({storage, 0}, {initial, 0}, size);
    RenderBufferBarrier toWrite{storage, RenderBufferAccess::WRITE};
    // Makes the initial copy finish before shaders touch the storage buffer.
    commandList->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, &toWrite, 1, nullptr, 0);
    outputs.push_back({storage, readback});
    // Takes the read() index now, although the copy back is recorded later in run(). An output()
    // followed by a readTexture() gives read(0) and read(1).
    readbacks.push_back({readback, size});
    return storage;
}

void GpuRun::readTexture(RenderTexture* texture, RenderFormat format, uint32_t width, uint32_t height) {
    const uint64_t size = uint64_t(width) * height * RenderFormatSize(format);
    buffers.push_back(vktest::makeBuffer(device, size, RenderHeapType::READBACK, 0));
    // This copy is recorded on the spot, so the call must come after the draws or dispatches whose
    // result it captures.
    vktest::recordReadback(*commandList, texture, buffers.back().get(), format, width, height);
    readbacks.push_back({buffers.back().get(), size});
}

void GpuRun::drawFullScreen(const Lumo::ShaderRecord& record, RenderTexture* color, RenderTexture* depth,
                            uint32_t width, uint32_t height, const void* pushConstants, RenderDescriptorSet* set) {
    std::vector<RenderTextureBarrier> toWrite;
    if (color != nullptr) toWrite.push_back({color, RenderTextureLayout::COLOR_WRITE});
    if (depth != nullptr) toWrite.push_back({depth, RenderTextureLayout::DEPTH_WRITE});
    commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toWrite.data(), uint32_t(toWrite.size()));
    const RenderTexture* attachments[] = {color};
    RenderFramebufferDesc desc;
    desc.colorAttachments = attachments;
    // The array may hold a null pointer for a depth-only draw; a count of 0 keeps it from being
    // used.
    desc.colorAttachmentsCount = color != nullptr ? 1 : 0;
    desc.depthAttachment = depth;
    framebuffers.push_back(device.createFramebuffer(desc));
    commandList->setFramebuffer(framebuffers.back().get());
    const RenderViewport viewport{0, 0, float(width), float(height), 0, 1};
    commandList->setViewports(&viewport, 1);
    const RenderRect scissor{0, 0, int32_t(width), int32_t(height)};
    commandList->setScissors(&scissor, 1);
    // Depth is cleared at each call, so depth from an earlier draw into the same target is lost.
    // Colour is not cleared.
    if (depth != nullptr) commandList->clearDepthStencil(true, false, 1.0f, 0, nullptr, 0);
    commandList->setPipeline(record.pipeline.get());
    commandList->setGraphicsPipelineLayout(record.pipelineLayout.get());
    if (pushConstants != nullptr) commandList->setGraphicsPushConstants(0, pushConstants);
    commandList->setGraphicsDescriptorSet(set, 0);
    // No vertex buffer is bound here, so the vertex shader must derive the three corners itself.
    commandList->drawInstanced(3, 1, 0, 0);
    // Unbinds the targets so that barriers, copies and dispatches recorded next do not run with
    // them bound.
    commandList->setFramebuffer(nullptr);
}

// x and y count thread groups, not pixels. No barrier is recorded, so a dispatch that reads what
// an earlier one wrote needs one added through list().
void GpuRun::dispatch(const Lumo::ShaderRecord& record, const void* pushConstants,
                      std::initializer_list<RenderDescriptorSet*> sets, uint32_t x, uint32_t y) {
    commandList->setPipeline(record.pipeline.get());
    commandList->setComputePipelineLayout(record.pipelineLayout.get());
    if (pushConstants != nullptr) commandList->setComputePushConstants(0, pushConstants);
    uint32_t index = 0;
    for (RenderDescriptorSet* set : sets) commandList->setComputeDescriptorSet(set, index++);
    commandList->dispatch(x, y, 1);
}

void GpuRun::run() {
    for (auto [storage, readback] : outputs) {
        // Makes shader writes to the storage buffer visible to the copy that follows.
        RenderBufferBarrier toRead{storage, RenderBufferAccess::READ};
        commandList->barriers(RenderBarrierStage::COPY, &toRead, 1, nullptr, 0);
        uint64_t size = 0;
        for (auto [buffer, bytes] : readbacks) {
            // `outputs` holds no size, so it is looked up by the readback pointer, which is unique
            // to its output.
            if (buffer == readback) size = bytes;
        }
        commandList->copyBufferRegion({readback, 0}, {storage, 0}, size);
    }
    commandList->end();
    vktest::submitAndWait(device, *queue, *commandList);
    // Walking `readbacks` in order is what ties a read() index to the order of recording.
    for (auto [buffer, size] : readbacks) {
        const auto* bytes = static_cast<const uint8_t*>(buffer->map());
        results.emplace_back(bytes, bytes + size);
        buffer->unmap();
    }
}

} // namespace lumo_test
