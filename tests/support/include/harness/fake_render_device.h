#pragma once
// A recording stand-in for the render interface's device: it creates small fake objects, keeps a
// copy of every creation's description in order, and records every descriptor write, so renderer
// code can be tested for what it creates and binds without a GPU. Buffers map to host memory.
// Objects made by the device must not outlive it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/render_interface.h"

namespace harness {

class FakeRenderDevice;

class FakeBufferFormattedView final : public ostrel::RenderBufferFormattedView {
public:
    explicit FakeBufferFormattedView(ostrel::RenderFormat format) : format(format) {}
    const ostrel::RenderFormat format;
};

class FakeBuffer final : public ostrel::RenderBuffer {
public:
    FakeBuffer(FakeRenderDevice& device, const ostrel::RenderBufferDesc& desc);
    ~FakeBuffer() override;
    void* map(uint32_t subresource, const void* readRange) override;
    void unmap(uint32_t subresource, const void* writtenRange) override;
    std::unique_ptr<ostrel::RenderBufferFormattedView> createBufferFormattedView(ostrel::RenderFormat format) override;
    void setName(const std::string& name) override { this->name = name; }
    uint64_t getDeviceAddress() const override { return 0; }
    bool reservedBufferQuery() const override { return true; }

    FakeRenderDevice& device;
    const ostrel::RenderBufferDesc desc;
    std::vector<uint8_t> memory;
    std::vector<ostrel::RenderFormat> viewFormats; // every formatted view made, in order
    std::string name;
    uint32_t mapCount = 0;
};

class FakeTexture final : public ostrel::RenderTexture {
public:
    FakeTexture(FakeRenderDevice& device, const ostrel::RenderTextureDesc& desc);
    ~FakeTexture() override;
    std::unique_ptr<ostrel::RenderTextureView> createTextureView(const ostrel::RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override { this->name = name; }

    FakeRenderDevice& device;
    const ostrel::RenderTextureDesc desc;
    std::string name;
};

// One write into a descriptor set, by the kind of call that made it.
struct DescriptorWrite {
    enum class Kind { Buffer, Texture, Sampler, AccelerationStructure };
    Kind kind = Kind::Buffer;
    uint32_t index = 0;
    const void* object = nullptr; // the buffer, texture, sampler or structure
    uint64_t bufferSize = 0;
    std::optional<ostrel::RenderBufferStructuredView> structuredView;
    const ostrel::RenderBufferFormattedView* formattedView = nullptr;
    ostrel::RenderTextureLayout layout = ostrel::RenderTextureLayout::UNKNOWN;
    const ostrel::RenderTextureView* textureView = nullptr;
};

class FakeDescriptorSet final : public ostrel::RenderDescriptorSet {
public:
    FakeDescriptorSet(FakeRenderDevice& device, const ostrel::RenderDescriptorSetDesc& desc);
    ~FakeDescriptorSet() override;
    void setBuffer(uint32_t descriptorIndex, const ostrel::RenderBuffer* buffer, uint64_t bufferSize,
                   const ostrel::RenderBufferStructuredView* bufferStructuredView,
                   const ostrel::RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const ostrel::RenderTexture* texture, ostrel::RenderTextureLayout layout,
                    const ostrel::RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const ostrel::RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const ostrel::RenderAccelerationStructure* accelerationStructure) override;
    // The latest write at an index, or null.
    const DescriptorWrite* lastWrite(uint32_t index) const;

    FakeRenderDevice& device;
    std::vector<ostrel::RenderDescriptorRange> ranges; // copied; immutable-sampler pointers kept as given
    bool lastRangeIsBoundless = false;
    uint32_t boundlessRangeSize = 0;
    std::vector<DescriptorWrite> writes;

private:
    DescriptorWrite& record(DescriptorWrite::Kind kind, uint32_t index, const void* object);
};

class FakeSampler final : public ostrel::RenderSampler {
public:
    explicit FakeSampler(const ostrel::RenderSamplerDesc& desc) : desc(desc) {}
    const ostrel::RenderSamplerDesc desc;
};

class FakeFramebuffer final : public ostrel::RenderFramebuffer {
public:
    FakeFramebuffer(uint32_t width, uint32_t height) : width(width), height(height) {}
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    const uint32_t width, height;
};

// One shader the device was asked for.
struct ShaderCreation {
    const void* data = nullptr;
    uint64_t size = 0;
    std::string entryPointName;
    ostrel::RenderShaderFormat format = ostrel::RenderShaderFormat::UNKNOWN;
};

class FakeRenderDevice final : public ostrel::RenderDevice {
public:
    FakeRenderDevice();
    ~FakeRenderDevice() override;

    std::unique_ptr<ostrel::RenderDescriptorSet>
    createDescriptorSet(const ostrel::RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<ostrel::RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                                       ostrel::RenderShaderFormat format) override;
    std::unique_ptr<ostrel::RenderSampler> createSampler(const ostrel::RenderSamplerDesc& desc) override;
    std::unique_ptr<ostrel::RenderPipeline>
    createComputePipeline(const ostrel::RenderComputePipelineDesc& desc) override;
    std::unique_ptr<ostrel::RenderPipeline>
    createGraphicsPipeline(const ostrel::RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<ostrel::RenderPipeline> createRaytracingPipeline(const ostrel::RenderRaytracingPipelineDesc& desc,
                                                                     const ostrel::RenderPipeline* previous) override;
    std::unique_ptr<ostrel::RenderCommandQueue> createCommandQueue(ostrel::RenderCommandListType type) override;
    std::unique_ptr<ostrel::RenderBuffer> createBuffer(const ostrel::RenderBufferDesc& desc) override;
    std::unique_ptr<ostrel::RenderTexture> createTexture(const ostrel::RenderTextureDesc& desc) override;
    std::unique_ptr<ostrel::RenderAccelerationStructure>
    createAccelerationStructure(const ostrel::RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<ostrel::RenderPool> createPool(const ostrel::RenderPoolDesc& desc) override;
    std::unique_ptr<ostrel::RenderPipelineLayout>
    createPipelineLayout(const ostrel::RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<ostrel::RenderCommandFence> createCommandFence() override;
    std::unique_ptr<ostrel::RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<ostrel::RenderFramebuffer> createFramebuffer(const ostrel::RenderFramebufferDesc& desc) override;
    std::unique_ptr<ostrel::RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(ostrel::RenderBottomLevelASBuildInfo&, const ostrel::RenderBottomLevelASMesh*,
                                   uint32_t, bool, bool) override {}
    void setTopLevelASBuildInfo(ostrel::RenderTopLevelASBuildInfo&, const ostrel::RenderTopLevelASInstance*, uint32_t,
                                bool, bool) override {}
    void setShaderBindingTableInfo(ostrel::RenderShaderBindingTableInfo&, const ostrel::RenderShaderBindingGroups&,
                                   const ostrel::RenderPipeline*, ostrel::RenderDescriptorSet* const*,
                                   uint32_t) override {}
    const ostrel::RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const ostrel::RenderDeviceDescription& getDescription() const override { return description; }
    ostrel::RenderSampleCounts getSampleCountsSupported(ostrel::RenderFormat format) const override;
    uint64_t reservedDeviceValueA() const override { return 0; }
    uint64_t reservedDeviceValueB() const override { return 0; }
    bool isLost() override { return lost.load(); }

    ostrel::RenderDeviceCapabilities capabilities;
    // The sample counts reported for every format, unless the format has its own entry.
    ostrel::RenderSampleCounts sampleCounts = 1;
    std::vector<std::pair<ostrel::RenderFormat, ostrel::RenderSampleCounts>> formatSampleCounts;
    // What isLost reports; a test sets it to play a lost device.
    std::atomic<bool> lost{false};
    ostrel::RenderDeviceDescription description;
    // While set, every creation is recorded but hands back null, as a device does when it fails.
    bool failCreations = false;

    // Every creation, in order, whether it succeeded or not.
    std::vector<ostrel::RenderBufferDesc> bufferCreations;
    std::vector<ostrel::RenderTextureDesc> textureCreations;
    std::vector<ostrel::RenderSamplerDesc> samplerCreations;
    uint32_t descriptorSetCreations = 0;
    uint32_t pipelineLayoutCreations = 0;
    std::vector<ShaderCreation> shaderCreations;
    // The attachment pointers are only valid during the call.
    std::vector<ostrel::RenderFramebufferDesc> framebufferCreations;
    uint32_t computePipelineCreations = 0;
    // The graphics pipelines asked for; the shader and layout pointers are only valid during the call.
    // Pipelines may be asked for from several threads at once (under pipelineMutex).
    std::vector<ostrel::RenderGraphicsPipelineDesc> graphicsPipelineCreations;
    std::mutex pipelineMutex;
    // The objects alive now, of every kind the device makes.
    int liveObjects = 0;
};

// An interface that makes no devices and reports one shader format, for code that only asks the
// interface for its capabilities.
class FakeRenderInterface final : public ostrel::RenderInterface {
public:
    explicit FakeRenderInterface(ostrel::RenderShaderFormat format = ostrel::RenderShaderFormat::SPIRV) {
        capabilities.shaderFormat = format;
    }
    std::unique_ptr<ostrel::RenderDevice> createDevice(const std::string&) override { return nullptr; }
    const std::vector<std::string>& getDeviceNames() const override { return names; }
    const ostrel::RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }

    ostrel::RenderInterfaceCapabilities capabilities;
    std::vector<std::string> names;
};

} // namespace harness
