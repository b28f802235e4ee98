/*
 * A render device that does no GPU work and lets tests inspect what was asked of it. Most creation
 * calls log their description or raise a counter before they look at failCreations, so a failed
 * attempt is recorded too. Buffers, textures and descriptor sets add themselves to the device's
 * liveObjects when built and take themselves off when destroyed, so the device must outlive them.
 * Descriptor sets keep a history of their writes, and buffers are backed by ordinary host memory.
 */
#include "harness/fake_render_device.h"

namespace harness {

namespace {

class FakeTextureView final : public ostrel::RenderTextureView {};
class FakeShader final : public ostrel::RenderShader {
public:
    void reservedShaderOperation() override {}
};
class FakePipeline final : public ostrel::RenderPipeline {
public:
    void setName(const std::string&) const override {}
    uint32_t getProgram(const std::string&) const override { return 0; }
    void reservedPipelineOperation() override {}
};
class FakePipelineLayout final : public ostrel::RenderPipelineLayout {};
class FakeFence final : public ostrel::RenderCommandFence {};
class FakeSemaphore final : public ostrel::RenderCommandSemaphore {};

} // namespace

FakeBuffer::FakeBuffer(FakeRenderDevice& device, const ostrel::RenderBufferDesc& desc)
    : device(device), desc(desc), memory(desc.size) {
    device.liveObjects++;
}

FakeBuffer::~FakeBuffer() { device.liveObjects--; }

// Ignores the subresource and range and returns the start of the whole buffer, or null for a
// buffer of size zero. That call still counts. Since unmap does nothing, written data stays in
// memory for later inspection.
void* FakeBuffer::map(uint32_t, const void*) {
    mapCount++;
    return memory.empty() ? nullptr : memory.data();
}

void FakeBuffer::unmap(uint32_t, const void*) {}

// The requested format is logged on the buffer as well as given to the view, so it can still be
// checked once the view is gone.
std::unique_ptr<ostrel::RenderBufferFormattedView> FakeBuffer::createBufferFormattedView(ostrel::RenderFormat format) {
    viewFormats.push_back(format);
    return std::make_unique<FakeBufferFormattedView>(format);
}

FakeTexture::FakeTexture(FakeRenderDevice& device, const ostrel::RenderTextureDesc& desc) : device(device), desc(desc) {
    device.liveObjects++;
}

FakeTexture::~FakeTexture() { device.liveObjects--; }

std::unique_ptr<ostrel::RenderTextureView> FakeTexture::createTextureView(const ostrel::RenderTextureViewDesc&) {
    return std::make_unique<FakeTextureView>();
}

// The range entries are copied out of the caller's array, so the set's layout can be examined
// after the description has gone.
FakeDescriptorSet::FakeDescriptorSet(FakeRenderDevice& device, const ostrel::RenderDescriptorSetDesc& desc)
    : device(device), ranges(desc.descriptorRanges, desc.descriptorRanges + desc.descriptorRangesCount),
      lastRangeIsBoundless(desc.lastRangeIsBoundless), boundlessRangeSize(desc.boundlessRangeSize) {
    device.liveObjects++;
}

FakeDescriptorSet::~FakeDescriptorSet() { device.liveObjects--; }

// Appends a write and returns it, so that the setter can fill in the fields particular to its
// kind. The setters do this at once, before another append could move the entry.
DescriptorWrite& FakeDescriptorSet::record(DescriptorWrite::Kind kind, uint32_t index, const void* object) {
    DescriptorWrite& write = writes.emplace_back();
    write.kind = kind;
    write.index = index;
    write.object = object;
    return write;
}

void FakeDescriptorSet::setBuffer(uint32_t index, const ostrel::RenderBuffer* buffer, uint64_t size,
                                  const ostrel::RenderBufferStructuredView* structured,
                                  const ostrel::RenderBufferFormattedView* formatted) {
    DescriptorWrite& write = record(DescriptorWrite::Kind::Buffer, index, buffer);
    write.bufferSize = size;
    // The structured view is copied by value, while the formatted view is kept as a pointer. With
    // no structured view the field keeps its initial value.
    if (structured != nullptr) write.structuredView = *structured;
    write.formattedView = formatted;
}

void FakeDescriptorSet::setTexture(uint32_t index, const ostrel::RenderTexture* texture,
                                   ostrel::RenderTextureLayout layout, const ostrel::RenderTextureView* view) {
    DescriptorWrite& write = record(DescriptorWrite::Kind::Texture, index, texture);
    write.layout = layout;
    write.textureView = view;
}

void FakeDescriptorSet::setSampler(uint32_t index, const ostrel::RenderSampler* sampler) {
    record(DescriptorWrite::Kind::Sampler, index, sampler);
}

void FakeDescriptorSet::setAccelerationStructure(uint32_t index, const ostrel::RenderAccelerationStructure* structure) {
    record(DescriptorWrite::Kind::AccelerationStructure, index, structure);
}

// Writes are appended and never replaced, so the search runs backwards to find the newest one for
// the index. Returns null if the index was never written. The result points into the history, so
// don't hold it across further set calls.
const DescriptorWrite* FakeDescriptorSet::lastWrite(uint32_t index) const {
    for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
        if (it->index == index) return &*it;
    }
    return nullptr;
}

FakeRenderDevice::FakeRenderDevice() {
    capabilities.preferredSwapChainFormat = ostrel::RenderFormat::B8G8R8A8_UNORM;
    capabilities.specializedShaderCompilation = true;
    capabilities.maxTextureSize = 16384;
    description.name = "Fake device";
}

FakeRenderDevice::~FakeRenderDevice() = default;

std::unique_ptr<ostrel::RenderDescriptorSet>
FakeRenderDevice::createDescriptorSet(const ostrel::RenderDescriptorSetDesc& desc) {
    descriptorSetCreations++;
    if (failCreations) return nullptr;
    return std::make_unique<FakeDescriptorSet>(*this, desc);
}

std::unique_ptr<ostrel::RenderShader> FakeRenderDevice::createShader(const void* data, uint64_t size,
                                                                     const char* entryPointName,
                                                                     ostrel::RenderShaderFormat format) {
    // A null entry point name is logged as an empty string.
    shaderCreations.push_back({data, size, entryPointName != nullptr ? entryPointName : "", format});
    if (failCreations) return nullptr;
    return std::make_unique<FakeShader>();
}

std::unique_ptr<ostrel::RenderSampler> FakeRenderDevice::createSampler(const ostrel::RenderSamplerDesc& desc) {
    samplerCreations.push_back(desc);
    if (failCreations) return nullptr;
    return std::make_unique<FakeSampler>(desc);
}

std::unique_ptr<ostrel::RenderPipeline>
FakeRenderDevice::createComputePipeline(const ostrel::RenderComputePipelineDesc& desc) {
    computePipelineCreations++;
    // A description without a layout or compute shader also yields null, even when failCreations
    // is off, and is still counted.
    if (failCreations || desc.pipelineLayout == nullptr || desc.computeShader == nullptr) return nullptr;
    return std::make_unique<FakePipeline>();
}

std::unique_ptr<ostrel::RenderPipeline>
FakeRenderDevice::createGraphicsPipeline(const ostrel::RenderGraphicsPipelineDesc& desc) {
    // The lock keeps the log intact when graphics pipelines are created from several threads. The
    // other creation calls take no lock.
    std::lock_guard lock(pipelineMutex);
    graphicsPipelineCreations.push_back(desc);
    // The layout and vertex shader are required; a missing pixel shader is not treated as an
    // error.
    if (failCreations || desc.pipelineLayout == nullptr || desc.vertexShader == nullptr) return nullptr;
    return std::make_unique<FakePipeline>();
}

std::unique_ptr<ostrel::RenderPipeline>
FakeRenderDevice::createRaytracingPipeline(const ostrel::RenderRaytracingPipelineDesc&, const ostrel::RenderPipeline*) {
    // Ray tracing pipelines, command queues, acceleration structures, pools and query pools are
    // not provided: their creation calls return null whatever failCreations says, and log nothing.
    return nullptr;
}

std::unique_ptr<ostrel::RenderCommandQueue> FakeRenderDevice::createCommandQueue(ostrel::RenderCommandListType) {
    return nullptr;
}

std::unique_ptr<ostrel::RenderBuffer> FakeRenderDevice::createBuffer(const ostrel::RenderBufferDesc& desc) {
    bufferCreations.push_back(desc);
    if (failCreations) return nullptr;
    return std::make_unique<FakeBuffer>(*this, desc);
}

std::unique_ptr<ostrel::RenderTexture> FakeRenderDevice::createTexture(const ostrel::RenderTextureDesc& desc) {
    textureCreations.push_back(desc);
    if (failCreations) return nullptr;
    return std::make_unique<FakeTexture>(*this, desc);
}

std::unique_ptr<ostrel::RenderAccelerationStructure>
FakeRenderDevice::createAccelerationStructure(const ostrel::RenderAccelerationStructureDesc&) {
    return nullptr;
}

std::unique_ptr<ostrel::RenderPool> FakeRenderDevice::createPool(const ostrel::RenderPoolDesc&) { return nullptr; }

std::unique_ptr<ostrel::RenderPipelineLayout>
FakeRenderDevice::createPipelineLayout(const ostrel::RenderPipelineLayoutDesc&) {
    pipelineLayoutCreations++;
    if (failCreations) return nullptr;
    return std::make_unique<FakePipelineLayout>();
}

std::unique_ptr<ostrel::RenderCommandFence> FakeRenderDevice::createCommandFence() {
    // Fences and semaphores are handed out even when failCreations is set, and their creation is
    // not counted.
    return std::make_unique<FakeFence>();
}

std::unique_ptr<ostrel::RenderCommandSemaphore> FakeRenderDevice::createCommandSemaphore() {
    return std::make_unique<FakeSemaphore>();
}

std::unique_ptr<ostrel::RenderFramebuffer>
FakeRenderDevice::createFramebuffer(const ostrel::RenderFramebufferDesc& desc) {
    framebufferCreations.push_back(desc);
    if (failCreations) return nullptr;
    // The size of the first attachment, as the back ends report it.
    const ostrel::RenderTexture* first = desc.colorAttachmentsCount > 0 && desc.colorAttachments != nullptr
                                             ? desc.colorAttachments[0]
                                             : desc.depthAttachment;
    // The cast gives null both when there is no attachment and when the texture is not a
    // FakeTexture; the framebuffer then reports 0 by 0. With no colour attachments, the depth
    // attachment sets the size.
    const auto* texture = dynamic_cast<const FakeTexture*>(first);
    return std::make_unique<FakeFramebuffer>(texture != nullptr ? texture->desc.width : 0,
                                             texture != nullptr ? texture->desc.height : 0);
}

std::unique_ptr<ostrel::RenderQueryPool> FakeRenderDevice::createQueryPool(uint32_t) { return nullptr; }

// The first entry listed for the format wins; formats without one share the device-wide
// sampleCounts.
ostrel::RenderSampleCounts FakeRenderDevice::getSampleCountsSupported(ostrel::RenderFormat format) const {
    for (const auto& [entryFormat, counts] : formatSampleCounts) {
        if (entryFormat == format) return counts;
    }
    return sampleCounts;
}

} // namespace harness
