// The Direct3D 12 back end of the render interface. Private to rhi/d3d12 and its tests: code
// above the interface only sees ostrel/render_interface.h. The back end is compiled on hosts
// without a Direct3D 12 runtime against directx-headers and compat/; the pure translations it
// makes are free functions below, so that they can be checked without a device.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "d3d12_headers.h"
#include "d3d12_memory_allocator.h"
#include "ostrel/device_loss.h"
#include "ostrel/raytracing_programs.h"
#include "ostrel/render_interface.h"

namespace ostrel {

class D3D12Device;
class D3D12Interface;
class D3D12CommandQueue;
class D3D12Pool;
class D3D12PipelineLayout;
class D3D12Framebuffer;

// Prints "<call> failed with error code 0x%lX.\n" on standard error.
void printD3D12Error(const char* call, HRESULT result);

// The name of a device-removed reason, "unknown" for codes outside the table.
const char* deviceRemovedReasonName(HRESULT reason);

// ---- formats and heap types ----

DXGI_FORMAT toNativeFormat(RenderFormat format);
// Shader-resource and unordered-access views: D32_FLOAT reads as R32_FLOAT, the typeless
// depth-stencil format as R32_FLOAT_X8X24_TYPELESS.
DXGI_FORMAT shaderViewFormat(DXGI_FORMAT format);
// Depth-stencil views and pipeline depth formats: the typeless depth-stencil format becomes
// D32_FLOAT_S8X24_UINT.
DXGI_FORMAT depthViewFormat(DXGI_FORMAT format);
D3D12_HEAP_TYPE toD3D12(RenderHeapType type);
D3D12_COMMAND_LIST_TYPE toD3D12(RenderCommandListType type);
bool isBlockCompressed(RenderFormat format);

// ---- descriptor heap allocator ----

constexpr uint32_t noDescriptorRun = 0xFFFFFFFF;

class D3D12DescriptorHeapAllocator {
public:
    struct FreeBlock;
    using OffsetIndex = std::map<uint32_t, FreeBlock>;
    using SizeIndex = std::multimap<uint32_t, OffsetIndex::iterator>;
    struct FreeBlock {
        uint32_t count = 0;
        SizeIndex::iterator sizeEntry;
    };

    ID3D12DescriptorHeap* heap = nullptr;
    uint32_t heapSize = 0;
    uint32_t freeSize = 0;
    D3D12Device* device = nullptr;
    D3D12_CPU_DESCRIPTOR_HANDLE cpuDescriptorHandle{};
    D3D12_GPU_DESCRIPTOR_HANDLE gpuDescriptorHandle{};
    uint32_t descriptorHandleIncrement = 0;
    OffsetIndex offsetFreeBlocks;
    SizeIndex sizeFreeBlocks;
    std::mutex allocationMutex;

    D3D12DescriptorHeapAllocator(D3D12Device* device, uint32_t size, D3D12_DESCRIPTOR_HEAP_TYPE type);
    // Only the slot bookkeeping, without a heap: for the pure logic's users (tests, benchmarks).
    explicit D3D12DescriptorHeapAllocator(uint32_t size);
    ~D3D12DescriptorHeapAllocator();
    D3D12DescriptorHeapAllocator(const D3D12DescriptorHeapAllocator&) = delete;
    D3D12DescriptorHeapAllocator& operator=(const D3D12DescriptorHeapAllocator&) = delete;

    // First slot of a best-fit run of `count` free slots, or noDescriptorRun.
    uint32_t allocate(uint32_t count);
    // Gives a run back, merging it with free neighbours. A run that reaches past the heap or
    // overlaps a free block is refused with a message and changes nothing.
    bool free(uint32_t offset, uint32_t count);
    D3D12_CPU_DESCRIPTOR_HANDLE getCPUHandleAt(uint32_t index) const;
    D3D12_GPU_DESCRIPTOR_HANDLE getGPUHandleAt(uint32_t index) const;
    // Largest free run (for fragmentation figures).
    uint32_t largestFreeRun();

private:
    void addFreeBlock(uint32_t offset, uint32_t count);
    void removeFreeBlock(OffsetIndex::iterator block);
};

// ---- resources ----

// The resource description and initial state of a buffer.
D3D12_RESOURCE_DESC bufferResourceDesc(const RenderBufferDesc& desc);
D3D12_RESOURCE_STATES bufferInitialState(const RenderBufferDesc& desc);
D3D12_RESOURCE_DESC textureResourceDesc(const RenderTextureDesc& desc);

class D3D12Buffer final : public RenderBuffer {
public:
    ID3D12Resource* d3d = nullptr;
    D3D12_RESOURCE_STATES resourceStates = D3D12_RESOURCE_STATE_COMMON;
    D3D12Device* device = nullptr;
    D3D12MA::Allocation* allocation = nullptr;
    D3D12Pool* pool = nullptr;
    RenderBufferDesc desc;

    // A buffer without a device or resource of its own (tests give it a resource to track).
    D3D12Buffer() = default;
    D3D12Buffer(D3D12Device* device, D3D12Pool* pool, const RenderBufferDesc& desc);
    ~D3D12Buffer() override;
    void* map(uint32_t subresource, const void* readRange) override;
    void unmap(uint32_t subresource, const void* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;
    bool reservedBufferQuery() const override { return true; }
};

class D3D12BufferFormattedView final : public RenderBufferFormattedView {
public:
    RenderFormat format = RenderFormat::UNKNOWN;
    D3D12Buffer* buffer = nullptr;

    D3D12BufferFormattedView(D3D12Buffer* buffer, RenderFormat format) : format(format), buffer(buffer) {}
};

class D3D12Texture final : public RenderTexture {
public:
    ID3D12Resource* d3d = nullptr;
    D3D12_RESOURCE_STATES resourceStates = D3D12_RESOURCE_STATE_COMMON;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
    D3D12Device* device = nullptr;
    D3D12MA::Allocation* allocation = nullptr;
    D3D12Pool* pool = nullptr;
    RenderTextureDesc desc;

    D3D12Texture() = default;
    D3D12Texture(D3D12Device* device, D3D12Pool* pool, const RenderTextureDesc& desc);
    ~D3D12Texture() override;
    D3D12Texture(D3D12Texture&& other) noexcept;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override;
};

// D3D12_ENCODE_SHADER_4_COMPONENT_MAPPING of the four swizzles (identity gives 0x1688).
uint32_t shader4ComponentMapping(const RenderComponentMapping& mapping);

class D3D12TextureView final : public RenderTextureView {
public:
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    D3D12Texture* texture = nullptr;
    RenderTextureViewDesc desc;
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    uint32_t mipLevels = 0;
    uint32_t mipSlice = 0;
    uint32_t arraySize = 0;
    uint32_t arrayIndex = 0;
    uint32_t shader4ComponentMapping = 0;

    // Works on the texture's description alone.
    D3D12TextureView(D3D12Texture* texture, const RenderTextureViewDesc& desc);
    // False when the view starts past the texture's mips or layers: it names no subresource.
    bool coversTexture() const { return mipLevels > 0 && arraySize > 0; }
};

class D3D12AccelerationStructure final : public RenderAccelerationStructure {
public:
    D3D12Device* device = nullptr;
    const D3D12Buffer* buffer = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::BOTTOM_LEVEL;

    D3D12AccelerationStructure(D3D12Device* device, const RenderAccelerationStructureDesc& desc);
};

class D3D12Pool final : public RenderPool {
public:
    D3D12MA::Pool* d3d = nullptr;
    D3D12Device* device = nullptr;
    RenderPoolDesc desc;

    D3D12Pool(D3D12Device* device, const RenderPoolDesc& desc, bool customHeapAllowed);
    ~D3D12Pool() override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
};

// The allocator's pool description for a pool description; custom heaps replace GPU-upload
// heap properties on unified-memory adapters (the properties are then filled by the device).
D3D12MA::POOL_DESC poolDescFor(const RenderPoolDesc& desc, bool customHeapAllowed);

// ---- descriptor sets ----

// Which heap run a descriptor index writes, and where in it. Mirrors the Vulkan back end's flat
// numbering: range after range, each `count` descriptors, and the boundless last range from its
// first index on. Ranges of immutable samplers count in the numbering but own no heap slot.
struct DescriptorSetSlots {
    enum class Run : uint8_t { VIEW, SAMPLER, NONE };
    std::vector<RenderDescriptorRangeType> descriptorTypes;
    std::vector<uint32_t> descriptorHeapIndices; // relative to the run's start
    std::vector<Run> descriptorRuns;
    uint32_t descriptorTypeMaxIndex = 0;
    uint32_t viewCount = 0;
    uint32_t samplerCount = 0;

    explicit DescriptorSetSlots(const RenderDescriptorSetDesc& desc);
    // The run and relative slot of a descriptor index; false for an index past the set or one
    // without a slot (immutable samplers).
    bool slotOf(uint32_t descriptorIndex, Run* run, uint32_t* slot, RenderDescriptorRangeType* type) const;
};

// The byte size a buffer view covers: the given size, or (0) the rest of the buffer past a
// structured view's first element. False when the view reaches past the buffer.
bool bufferViewSize(uint64_t bufferSize, uint64_t viewSize, const RenderBufferStructuredView* structuredView,
                    uint64_t* size);

struct DescriptorRun {
    uint32_t offset = 0;
    uint32_t count = 0;
};

class D3D12DescriptorSet final : public RenderDescriptorSet {
public:
    D3D12Device* device = nullptr;
    DescriptorRun viewAllocation;
    DescriptorRun samplerAllocation;
    DescriptorSetSlots slots;

    D3D12DescriptorSet(D3D12Device* device, const RenderDescriptorSetDesc& desc);
    ~D3D12DescriptorSet() override;
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* bufferStructuredView,
                   const RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;

private:
    static bool allocateRun(D3D12DescriptorHeapAllocator& heap, uint32_t count, DescriptorRun& run);
    // The CPU handle of a descriptor index, refusing (with a message) an index past the set or
    // of another kind than the write.
    bool handleOf(uint32_t descriptorIndex, const char* operation, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                  RenderDescriptorRangeType* type) const;
};

// ---- root signatures, shaders, samplers, pipelines ----

struct RootDescriptorEntry {
    uint32_t rootIndex = 0;
    RenderRootDescriptorType type = RenderRootDescriptorType::CONSTANT_BUFFER;
};

// The root parameters of a layout: push constants first, then per set a view table and a
// sampler table, then the root descriptors. Range pointers point into `ranges`.
struct RootSignaturePlan {
    std::vector<D3D12_ROOT_PARAMETER> parameters;
    std::vector<D3D12_DESCRIPTOR_RANGE> ranges;
    std::vector<D3D12_STATIC_SAMPLER_DESC> staticSamplers;
    std::vector<uint32_t> setViewRootIndices;
    std::vector<uint32_t> setSamplerRootIndices;
    std::vector<RootDescriptorEntry> rootDescriptors;
    D3D12_ROOT_SIGNATURE_FLAGS flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;
};

void planRootSignature(const RenderPipelineLayoutDesc& desc, RootSignaturePlan& plan);
D3D12_SAMPLER_DESC samplerDescFor(const RenderSamplerDesc& desc);

class D3D12PipelineLayout final : public RenderPipelineLayout {
public:
    ID3D12RootSignature* rootSignature = nullptr;
    D3D12Device* device = nullptr;
    std::vector<RenderPushConstantRange> pushConstantRanges;
    std::vector<uint32_t> setViewRootIndices;
    std::vector<uint32_t> setSamplerRootIndices;
    std::vector<RootDescriptorEntry> rootDescriptorRootIndicesAndTypes;
    uint32_t setCount = 0;
    uint32_t rootCount = 0;

    D3D12PipelineLayout(D3D12Device* device, const RenderPipelineLayoutDesc& desc);
    ~D3D12PipelineLayout() override;
};

class D3D12Shader final : public RenderShader {
public:
    std::vector<uint8_t> d3d;
    std::string entryPointName;
    D3D12Device* device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;

    D3D12Shader(D3D12Device* device, const void* data, uint64_t size, const char* entryPointName,
                RenderShaderFormat format);
    void reservedShaderOperation() override {}
    D3D12_SHADER_BYTECODE bytecode() const { return {d3d.data(), d3d.size()}; }
};

class D3D12Sampler final : public RenderSampler {
public:
    D3D12_SAMPLER_DESC samplerDesc{};
    D3D12Device* device = nullptr;
    RenderBorderColor borderColor = RenderBorderColor::TRANSPARENT_BLACK;
    RenderShaderVisibility shaderVisibility = RenderShaderVisibility::ALL;

    D3D12Sampler(D3D12Device* device, const RenderSamplerDesc& desc);
};

enum class D3D12PipelineType : uint32_t { UNKNOWN = 0, COMPUTE = 1, GRAPHICS = 2, RAYTRACING = 3 };

class D3D12Pipeline : public RenderPipeline {
public:
    D3D12Device* device = nullptr;
    D3D12PipelineType type = D3D12PipelineType::UNKNOWN;

    D3D12Pipeline(D3D12Device* device, D3D12PipelineType type) : device(device), type(type) {}
    uint32_t getProgram(const std::string&) const override { return 0; }
    void reservedPipelineOperation() override {}
};

class D3D12ComputePipeline final : public D3D12Pipeline {
public:
    ID3D12PipelineState* d3d = nullptr;

    D3D12ComputePipeline(D3D12Device* device, const RenderComputePipelineDesc& desc);
    ~D3D12ComputePipeline() override;
    void setName(const std::string& name) const override;
};

// The state description of a graphics pipeline (without shaders' lifetime concerns: the
// pointers are the description's). False when the cull mode is not one Direct3D knows.
bool graphicsPipelineStateFor(const RenderGraphicsPipelineDesc& desc, D3D12_GRAPHICS_PIPELINE_STATE_DESC& state,
                              std::vector<D3D12_INPUT_ELEMENT_DESC>& inputElements);
D3D12_BLEND toD3D12(RenderBlend blend);

class D3D12GraphicsPipeline final : public D3D12Pipeline {
public:
    ID3D12PipelineState* d3d = nullptr;
    std::vector<RenderInputSlot> inputSlots;
    D3D_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    uint32_t stencilRef = 0;

    D3D12GraphicsPipeline(D3D12Device* device, const RenderGraphicsPipelineDesc& desc);
    ~D3D12GraphicsPipeline() override;
    void setName(const std::string& name) const override;
};

// ---- ray tracing ----

// The programs of a ray-tracing pipeline, in the order the Vulkan back end numbers its groups:
// each library symbol that no hit group uses, in library order, then the hit groups.
struct RaytracingProgramPlan {
    std::vector<std::string> programNames;
    std::unordered_map<std::string, uint32_t> nameProgramMap;
    std::vector<std::string> unknownNames; // hit-group shader names no library exports
};

RaytracingProgramPlan planRaytracingPrograms(const RenderRaytracingPipelineDesc& desc);

constexpr uint32_t shaderIdentifierSize = 32;

// Lays out a shader binding table: records of a shader identifier and one 8-byte root argument
// per root parameter, 64-byte aligned. Refuses (prints, returns false) a program index at or
// past the identifier count.
bool layoutShaderBindingTable(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                              const std::vector<const void*>& identifiers, uint32_t rootCount,
                              const std::vector<uint64_t>& rootArguments);

class D3D12RaytracingPipeline final : public D3D12Pipeline {
public:
    ID3D12StateObject* stateObject = nullptr;
    ID3D12StateObjectProperties* stateObjectProperties = nullptr;
    std::vector<const void*> programShaderIdentifiers;
    std::unordered_map<std::string, uint32_t> nameProgramMap;
    const D3D12PipelineLayout* pipelineLayout = nullptr;

    D3D12RaytracingPipeline(D3D12Device* device, const RenderRaytracingPipelineDesc& desc,
                            const RenderPipeline* previousPipeline);
    ~D3D12RaytracingPipeline() override;
    void setName(const std::string& name) const override;
    // unknownProgram, printed once per pipeline, for a name the pipeline does not hold.
    uint32_t getProgram(const std::string& name) const override;

private:
    mutable std::atomic<bool> unknownNameReported{false};
};

// Geometry records of a bottom-level build (56 bytes each) and instance records of a top-level
// build (64 bytes each, the data rounded up to 256 bytes).
void writeBottomLevelGeometries(const RenderBottomLevelASMesh* meshes, uint32_t meshCount, std::vector<uint8_t>& out);
void writeTopLevelInstances(const RenderTopLevelASInstance* instances, uint32_t count, std::vector<uint8_t>& out);

// The inputs of a build (and of its prebuild-size query): type, flags, count, array layout.
D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS
accelerationStructureInputs(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE type, uint32_t count, bool preferFastBuild,
                            bool preferFastTrace);

// ---- framebuffers and query pools ----

class D3D12Framebuffer final : public RenderFramebuffer {
public:
    D3D12Device* device = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<const D3D12Texture*> colorTargets;
    const D3D12Texture* depthTarget = nullptr;
    std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> colorHandles;
    std::vector<uint32_t> colorHandleAllocatorIndices;
    D3D12_CPU_DESCRIPTOR_HANDLE depthHandle{};
    uint32_t depthHandleAllocatorIndex = noDescriptorRun;

    D3D12Framebuffer(D3D12Device* device, const RenderFramebufferDesc& desc);
    ~D3D12Framebuffer() override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
};

D3D12_RENDER_TARGET_VIEW_DESC renderTargetViewDesc(const D3D12Texture& texture, const D3D12TextureView* view);
D3D12_DEPTH_STENCIL_VIEW_DESC depthStencilViewDesc(const D3D12Texture& texture, const D3D12TextureView* view,
                                                   bool readOnly);

// Ticks of a timestamp at `frequency` ticks per second, in nanoseconds.
uint64_t ticksToNanoseconds(uint64_t ticks, uint64_t frequency);

class D3D12QueryPool final : public RenderQueryPool {
public:
    D3D12Device* device = nullptr;
    ID3D12QueryHeap* d3d = nullptr;
    std::vector<uint64_t> results;
    std::unique_ptr<D3D12Buffer> readbackBuffer;

    D3D12QueryPool(D3D12Device* device, uint32_t queryCount);
    ~D3D12QueryPool() override;
    void queryResults() override;
    const uint64_t* getResults() const override { return results.data(); }
    uint32_t getCount() const override { return static_cast<uint32_t>(results.size()); }
};

// ---- command lists ----

D3D12_RESOURCE_STATES bufferBarrierState(RenderBarrierStages stages, RenderBufferAccessBits access,
                                         RenderBufferFlags flags);
D3D12_RESOURCE_STATES textureBarrierState(RenderTextureLayout layout, RenderBarrierStages stages,
                                          RenderTextureFlags flags);

// The copy location of one side of copyTextureRegion; pResource stays null for an unknown type.
D3D12_TEXTURE_COPY_LOCATION textureCopyLocation(const RenderTextureCopyLocation& location);

// 32-bit value count and destination offset of a push-constant write.
struct PushConstantWrite {
    uint32_t valueCount = 0;
    uint32_t destinationOffset = 0;
};
PushConstantWrite pushConstantWrite(uint32_t rangeSize, uint32_t offset, uint32_t size);

class D3D12CommandList final : public RenderCommandList {
public:
    ID3D12GraphicsCommandList* d3d = nullptr;
    ID3D12GraphicsCommandList1* d3d1 = nullptr;
    ID3D12GraphicsCommandList4* d3d4 = nullptr;
    ID3D12CommandAllocator* commandAllocator = nullptr;
    D3D12CommandQueue* queue = nullptr;
    const D3D12Framebuffer* targetFramebuffer = nullptr;
    bool targetFramebufferSamplePositionsSet = false;
    bool open = false;
    const D3D12PipelineLayout* activeComputePipelineLayout = nullptr;
    const D3D12PipelineLayout* activeGraphicsPipelineLayout = nullptr;
    const D3D12GraphicsPipeline* activeGraphicsPipeline = nullptr;
    bool descriptorHeapsSet = false;
    D3D_PRIMITIVE_TOPOLOGY activeTopology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    uint32_t activeStencilRef = 0;
    bool activeSamplePositionsSet = false;

    explicit D3D12CommandList(D3D12CommandQueue* queue);
    // A list over a given native list, for tests that record through a fake (closed, no allocator).
    D3D12CommandList(D3D12CommandQueue* queue, ID3D12GraphicsCommandList* list);
    ~D3D12CommandList() override;
    void begin() override;
    void end() override;
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo& groups) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    void setDepthBias(float, float, float) override {}
    void clearColor(uint32_t attachmentIndex, const float colorValue[4], const RenderRect* clearRects,
                    uint32_t clearRectsCount) override;
    void clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                           const RenderRect* clearRects, uint32_t clearRectsCount) override;
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override;
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override;
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture* srcTexture, const RenderRect* srcRect,
                              RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                            RenderBufferReference scratchBuffer,
                            const RenderBottomLevelASBuildInfo& buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                         RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                         const RenderTopLevelASBuildInfo& buildInfo) override;
    void discardTexture(const RenderTexture* texture) override;
    void resetQueryPool(const RenderQueryPool*, uint32_t, uint32_t) override {}
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;

private:
    D3D12Device* device() const;
    RenderCommandListType type() const;
    void applySamplePositions(const D3D12Texture* texture);
    void resetSamplePositions();
    void applyFramebufferSamplePositions();
    void checkGraphicsState();
    void bindDescriptorSet(bool graphics, const D3D12PipelineLayout* layout, RenderDescriptorSet* descriptorSet,
                           uint32_t setIndex);
    void buildAccelerationStructure(const RenderAccelerationStructure* dstAccelerationStructure,
                                    RenderBufferReference scratchBuffer,
                                    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs);
    void pushConstants(bool graphics, const D3D12PipelineLayout* layout, uint32_t rangeIndex, const void* data,
                       uint32_t offset, uint32_t size);
};

// ---- queues, fences, semaphores ----

class D3D12CommandFence final : public RenderCommandFence {
public:
    ID3D12Fence* d3d = nullptr;
    D3D12Device* device = nullptr;
    HANDLE fenceEvent = nullptr;
    uint64_t fenceValue = 0;

    D3D12CommandFence() = default; // without a native fence or event (tests give it one)
    explicit D3D12CommandFence(D3D12Device* device);
    ~D3D12CommandFence() override;
};

class D3D12CommandSemaphore final : public RenderCommandSemaphore {
public:
    ID3D12Fence* d3d = nullptr;
    D3D12Device* device = nullptr;
    uint64_t semaphoreValue = 0;

    D3D12CommandSemaphore() = default; // without a native fence (tests give it one)
    explicit D3D12CommandSemaphore(D3D12Device* device);
    ~D3D12CommandSemaphore() override;
};

class D3D12CommandQueue final : public RenderCommandQueue {
public:
    ID3D12CommandQueue* d3d = nullptr;
    D3D12Device* device = nullptr;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;

    D3D12CommandQueue(D3D12Device* device, RenderCommandListType type);
    ~D3D12CommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    void executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    void waitForCommandFence(RenderCommandFence* fence) override;
};

// ---- swap chains ----

struct PresentParameters {
    UINT syncInterval = 0;
    UINT flags = 0;
};
PresentParameters presentParameters(bool vsyncEnabled, bool presentWait, UINT swapChainFlags);

class D3D12SwapChain final : public RenderSwapChain {
public:
    RenderWindow renderWindow;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t textureCount = 0;
    bool presentWait = false;
    uint32_t maxFrameLatency = 0;
    IDXGISwapChain3* d3d = nullptr;
    HANDLE waitableObject = nullptr;
    D3D12CommandQueue* queue = nullptr;
    std::vector<D3D12Texture> textures;
    DXGI_FORMAT nativeFormat = DXGI_FORMAT_UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    bool vsyncEnabled = true;
    UINT flags = 0;

    D3D12SwapChain(D3D12CommandQueue* queue, const RenderSwapChainDesc& desc);
    ~D3D12SwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool reservedSwapChainQuery() override { return true; }
    uint32_t reservedSwapChainValueA() override { return 0; }
    uint32_t reservedSwapChainValueB() override { return 0; }
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool enabled) override { vsyncEnabled = enabled; }
    bool isVsyncEnabled() const override { return vsyncEnabled; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    // Null for an index at or past the texture count.
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override { return textureCount; }
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override { return renderWindow; }
    bool isEmpty() const override { return d3d == nullptr || width == 0 || height == 0; }
    uint32_t getRefreshRate() const override { return 0; }

private:
    HWND window() const;
    void setBackBufferDescription(D3D12Texture& texture) const;
};

// ---- interface and device ----

class D3D12Interface final : public RenderInterface {
public:
    IDXGIFactory4* dxgiFactory = nullptr;
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;
    bool tearingSupported = false;

    D3D12Interface();
    ~D3D12Interface() override;
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override { return deviceNames; }
    const RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }
};

// The adapter choice: a candidate replaces the chosen one when nothing is chosen, when it has
// more dedicated memory, or when its name is the preferred one (which also ends the search).
enum class AdapterChoice { KEEP, TAKE, TAKE_AND_STOP };
AdapterChoice chooseAdapter(bool anyChosen, uint64_t chosenMemory, uint64_t candidateMemory,
                            const std::string& candidateName, const std::string& preferredName);

class D3D12Device final : public RenderDevice {
public:
    ID3D12Device8* d3d = nullptr;
    D3D12Interface* renderInterface = nullptr;
    IDXGIAdapter1* adapter = nullptr;
    D3D12MA::Allocator* allocator = nullptr;
    uint32_t shaderModel = 0;
    std::unique_ptr<D3D12PipelineLayout> nullGlobalRootSignature;
    std::unique_ptr<D3D12PipelineLayout> nullLocalRootSignature;
    std::unique_ptr<D3D12DescriptorHeapAllocator> viewHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> samplerHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> colorTargetHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> depthTargetHeapAllocator;
    std::unique_ptr<D3D12Pool> customUploadPool;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    uint64_t timestampFrequency = 1;
    bool uma = false;
    std::atomic<bool> removedReported{false};
    DeviceLossState loss;

    D3D12Device(D3D12Interface* renderInterface, const std::string& preferredDeviceName);
    ~D3D12Device() override;

    // True when the device-loss simulation's deadline has passed (the caller then fails with
    // DXGI_ERROR_DEVICE_REMOVED).
    bool simulatedLossDue() const { return loseDeviceDeadlineReached(loss); }

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure>
    createAccelerationStructure(const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet* const* descriptorSets,
                                   uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription& getDescription() const override { return description; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;
    uint64_t reservedDeviceValueA() const override { return 0; }
    uint64_t reservedDeviceValueB() const override { return 0; }
    bool isLost() override;

private:
    void release();
};

} // namespace ostrel
