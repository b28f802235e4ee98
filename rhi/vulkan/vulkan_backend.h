// The Vulkan back end of the render interface. Private to rhi/vulkan and its tests: code above
// the interface only sees ostrel/render_interface.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <volk.h>

#include "ostrel/device_loss.h"
#include "ostrel/raytracing_programs.h"
#include "ostrel/render_interface.h"
#include "vulkan_memory.h"

namespace ostrel {

class VulkanDevice;
class VulkanInterface;
class VulkanPool;
class VulkanCommandQueue;
class VulkanSwapChain;
class VulkanFramebuffer;
class VulkanPipelineLayout;
struct DeviceFeatureChain;

// The VkFormat of a render format; VK_FORMAT_UNDEFINED outside 1..74.
VkFormat toVk(RenderFormat format);

// Prints "<call> failed with error code 0x%X.\n" on standard error.
void printVulkanError(const char* call, VkResult result);

// ---- interface (instance) ----

struct VulkanInterfaceOptions {
    std::string loaderLibrary;                   // empty: the platform's loader
    std::vector<std::string> requiredExtensions; // empty: the platform's surface extensions
    // Enables VK_LAYER_KHRONOS_validation with a messenger that prints and counts errors.
    bool validation = false;
};

std::unique_ptr<RenderInterface> CreateVulkanInterface(const VulkanInterfaceOptions& options);

class VulkanInterface final : public RenderInterface {
public:
    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo{};
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;
    std::atomic<uint32_t> validationErrorCount{0};
    bool validationEnabled = false;

    explicit VulkanInterface(const VulkanInterfaceOptions& options);
    ~VulkanInterface() override;
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override { return deviceNames; }
    const RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }
};

// ---- device choice (pure, over the properties the driver reports) ----

int physicalDeviceTypeScore(VkPhysicalDeviceType type);

// Index of the chosen device, or -1. A device whose name equals the preferred one (byte-exact)
// wins outright; otherwise the best type score, the first on equal scores.
int32_t choosePhysicalDevice(const std::vector<VkPhysicalDeviceProperties>& devices, const std::string& preferredName);

struct QueueFamilyChoice {
    uint32_t familyIndices[3] = {0, 0, 0}; // direct, compute, copy
    std::vector<bool> used;                // per family
};

QueueFamilyChoice chooseQueueFamilies(const std::vector<VkQueueFamilyProperties>& families);

// ---- queues ----

struct VulkanQueue {
    VkQueue vk = VK_NULL_HANDLE;
    std::unique_ptr<std::mutex> mutex; // made when the first virtual queue binds
    std::unordered_set<VulkanCommandQueue*> virtualQueues;
};

struct VulkanQueueFamily {
    std::vector<VulkanQueue> queues;
};

class VulkanCommandFence final : public RenderCommandFence {
public:
    VkFence vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    explicit VulkanCommandFence(VulkanDevice* device);
    ~VulkanCommandFence() override;
};

class VulkanCommandSemaphore final : public RenderCommandSemaphore {
public:
    VkSemaphore vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    explicit VulkanCommandSemaphore(VulkanDevice* device);
    ~VulkanCommandSemaphore() override;
};

class VulkanCommandQueue final : public RenderCommandQueue {
public:
    VulkanQueue* queue = nullptr;
    VulkanDevice* device = nullptr;
    uint32_t familyIndex = 0;
    uint32_t queueIndex = 0;
    std::unordered_set<VulkanSwapChain*> swapChains; // swap chains alive on this queue
    RenderCommandListType type = RenderCommandListType::UNKNOWN;

    VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type);
    ~VulkanCommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    void executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    void waitForCommandFence(RenderCommandFence* fence) override;
};

// ---- resources ----

struct BufferAllocationPlan {
    VkBufferUsageFlags usage = 0;
    vkmem::AllocationCreateInfo allocation;
};

// Vulkan usage and allocation flags for a buffer description.
BufferAllocationPlan planBufferAllocation(const RenderBufferDesc& desc, bool bufferDeviceAddress);

class VulkanBuffer final : public RenderBuffer {
public:
    VkBuffer vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    vkmem::Allocation allocation = nullptr;
    vkmem::AllocationInfo allocationInfo;
    RenderBufferDesc desc;
    RenderBarrierStages barrierStages = 0;
    VkBufferUsageFlags usage = 0;

    VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc);
    ~VulkanBuffer() override;
    void* map(uint32_t subresource, const void* readRange) override;
    void unmap(uint32_t subresource, const void* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;
    bool reservedBufferQuery() const override { return true; }
};

class VulkanBufferFormattedView final : public RenderBufferFormattedView {
public:
    VkBufferView vk = VK_NULL_HANDLE;
    VulkanBuffer* buffer = nullptr;

    VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;
};

// The image create info for a texture description (types and tilings outside the lists come
// out as VK_*_MAX_ENUM, which texture creation refuses).
VkImageCreateInfo imageCreateInfoFor(const RenderTextureDesc& desc, bool sampleLocationsSupported);

// The default view type: over every layer of the texture.
VkImageViewType defaultImageViewType(RenderTextureDimension dimension, uint32_t arraySize);

struct TextureViewPlan {
    VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    VkImageSubresourceRange range{};
    VkComponentMapping components{};
};

// The range and type of a view of a texture; false when the view starts past the texture's
// mips or layers or covers none of them.
bool planTextureView(const RenderTextureDesc& textureDesc, const RenderTextureViewDesc& viewDesc,
                     TextureViewPlan* plan);

class VulkanTexture final : public RenderTexture {
public:
    VkImage vk = VK_NULL_HANDLE;
    VkImageView imageView = VK_NULL_HANDLE;
    VkFormat imageFormat = VK_FORMAT_UNDEFINED;
    VkImageSubresourceRange imageSubresourceRange{};
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    vkmem::Allocation allocation = nullptr;
    vkmem::AllocationInfo allocationInfo;
    RenderTextureLayout textureLayout = RenderTextureLayout::UNKNOWN;
    RenderBarrierStages barrierStages = 0;
    bool ownership = false;
    RenderTextureDesc desc;
    RenderClearValue clearValue; // desc.optimizedClearValue points here when one was given

    VulkanTexture() = default;
    VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc);
    ~VulkanTexture() override;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override;
};

class VulkanTextureView final : public RenderTextureView {
public:
    VkImageView vk = VK_NULL_HANDLE;
    VulkanTexture* texture = nullptr;
    RenderTextureViewDesc desc;

    // aspectMask, when not 0, replaces the aspects of the planned range (a depth-stencil
    // attachment needs both aspects, a sampled depth view only one).
    VulkanTextureView(VulkanTexture* texture, const RenderTextureViewDesc& desc, VkImageAspectFlags aspectMask = 0);
    ~VulkanTextureView() override;
};

class VulkanPool final : public RenderPool {
public:
    vkmem::Pool vk = nullptr;
    VulkanDevice* device = nullptr;

    VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc);
    ~VulkanPool() override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
};

// ---- translations shared by several object kinds ----

// VK_IMAGE_LAYOUT_UNDEFINED outside GENERAL..PRESENT.
VkImageLayout toVk(RenderTextureLayout layout);

// The aspects barriers, copies and resolves name: colour, or depth (and stencil for D32S8)
// for a depth target.
VkImageAspectFlags textureAspect(const RenderTextureDesc& desc);

// VK_DESCRIPTOR_TYPE_MAX_ENUM outside 1..11.
VkDescriptorType toVk(RenderDescriptorRangeType type);

// Interface stage bits to Vulkan's; bits the interface does not name give nothing.
VkShaderStageFlags toVkShaderStages(RenderShaderStageFlags flags);

// The pipeline stages a barrier-stage set stands for on a device with or without geometry
// shaders and ray tracing.
VkPipelineStageFlags barrierStageMask(RenderBarrierStages stages, bool geometryShader, bool raytracing);

bool isBlockCompressed(RenderFormat format);

// ---- descriptor sets ----

// Which Vulkan binding and array element a flat descriptor index names.
struct DescriptorSlot {
    uint32_t binding = 0;
    uint32_t arrayElement = 0;
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;
};

class VulkanDescriptorSetLayout {
public:
    VkDescriptorSetLayout vk = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayoutBinding> setBindings;
    std::vector<uint32_t> descriptorIndexBases;
    std::vector<uint32_t> descriptorBindingIndices;
    VulkanDevice* device = nullptr;

    // With a null device only the bindings and the index map are built (no Vulkan object).
    VulkanDescriptorSetLayout(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSetLayout();
    VulkanDescriptorSetLayout(const VulkanDescriptorSetLayout&) = delete;
    VulkanDescriptorSetLayout& operator=(const VulkanDescriptorSetLayout&) = delete;

    DescriptorSlot slotOf(uint32_t descriptorIndex) const;
};

// The pool sizes a set of this description needs, ordered by descriptor type, and the
// variable count of its boundless last range (0 when it has none).
void planDescriptorPoolSizes(const RenderDescriptorSetDesc& desc, std::vector<VkDescriptorPoolSize>& sizes,
                             uint32_t* variableCount);

class VulkanDescriptorSet final : public RenderDescriptorSet {
public:
    VkDescriptorSet vk = VK_NULL_HANDLE;
    std::unique_ptr<VulkanDescriptorSetLayout> setLayout;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    VulkanDescriptorSet(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSet() override;
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* bufferStructuredView,
                   const RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;

    // Null on failure (printed). Also used by tools outside the back end with their own sizes.
    static VkDescriptorPool createDescriptorPool(VulkanDevice* device, const std::vector<VkDescriptorPoolSize>& sizes,
                                                 bool updateAfterBind);

private:
    void write(uint32_t descriptorIndex, const VkDescriptorBufferInfo* bufferInfo,
               const VkDescriptorImageInfo* imageInfo, const VkBufferView* texelView, const void* next);
};

// ---- pipeline layouts, shaders, samplers ----

class VulkanPipelineLayout final : public RenderPipelineLayout {
public:
    VkPipelineLayout vk = VK_NULL_HANDLE;
    std::vector<VkPushConstantRange> pushConstantRanges;
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> descriptorSetLayouts;
    VulkanDevice* device = nullptr;

    VulkanPipelineLayout(VulkanDevice* device, const RenderPipelineLayoutDesc& desc);
    ~VulkanPipelineLayout() override;
};

class VulkanShader final : public RenderShader {
public:
    VkShaderModule vk = VK_NULL_HANDLE;
    std::string entryPointName;
    VulkanDevice* device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;

    VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName,
                 RenderShaderFormat format);
    ~VulkanShader() override;
    void reservedShaderOperation() override {}
};

// The create info of a sampler description (flags 0, normalised coordinates).
VkSamplerCreateInfo samplerCreateInfoFor(const RenderSamplerDesc& desc);

class VulkanSampler final : public RenderSampler {
public:
    VkSampler vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    VulkanSampler(VulkanDevice* device, const RenderSamplerDesc& desc);
    ~VulkanSampler() override;
};

// ---- pipelines ----

enum class VulkanPipelineType : uint32_t { UNKNOWN = 0, COMPUTE = 1, GRAPHICS = 2, RAYTRACING = 3 };

class VulkanPipeline : public RenderPipeline {
public:
    VulkanDevice* device = nullptr;
    VulkanPipelineType type = VulkanPipelineType::UNKNOWN;
    VkPipeline vk = VK_NULL_HANDLE;

    VulkanPipeline(VulkanDevice* device, VulkanPipelineType type) : device(device), type(type) {}
    ~VulkanPipeline() override;
    void setName(const std::string&) const override {}
    uint32_t getProgram(const std::string&) const override { return 0; }
    void reservedPipelineOperation() override {}
};

// Specialisation entries {id, 4 x position, 4} and the values in order; filled into the given
// vectors. The info is only valid while they are.
VkSpecializationInfo specializationInfoFor(const RenderSpecConstant* constants, uint32_t count,
                                           std::vector<VkSpecializationMapEntry>& entries, std::vector<uint32_t>& data);

class VulkanComputePipeline final : public VulkanPipeline {
public:
    VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc);
};

class VulkanGraphicsPipeline final : public VulkanPipeline {
public:
    VkRenderPass renderPass = VK_NULL_HANDLE;

    VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc);
    ~VulkanGraphicsPipeline() override;
};

// A sample-location coordinate from the description's signed sixteenth (-8..7), spread over
// the device's coordinate range.
float sampleLocationCoordinate(int8_t value, float minRange, float maxRange);

// Stages, groups and program names of a ray-tracing pipeline, worked out before any Vulkan
// call so that they can be checked on devices without ray tracing.
struct RaytracingPipelinePlan {
    struct Stage {
        VkShaderStageFlagBits stage = VkShaderStageFlagBits(0);
        uint32_t library = 0;
        uint32_t symbol = 0;
    };
    std::vector<Stage> stages;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    std::unordered_map<std::string, uint32_t> nameProgramMap;
    // Hit-group shader names that no library exports (the slot is left unused).
    std::vector<std::string> unknownNames;
};

RaytracingPipelinePlan planRaytracingPipeline(const RenderRaytracingPipelineDesc& desc);

class VulkanRaytracingPipeline final : public VulkanPipeline {
public:
    std::unordered_map<std::string, uint32_t> nameProgramMap;
    uint32_t groupCount = 0;
    uint32_t descriptorSetCount = 0;

    VulkanRaytracingPipeline(VulkanDevice* device, const RenderRaytracingPipelineDesc& desc);
    // 0xFFFFFFFF, printed once per pipeline, for a name the pipeline does not hold.
    uint32_t getProgram(const std::string& name) const override;

private:
    mutable std::atomic<bool> unknownNameReported{false};
};

class VulkanAccelerationStructure final : public RenderAccelerationStructure {
public:
    VkAccelerationStructureKHR vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::BOTTOM_LEVEL;

    VulkanAccelerationStructure(VulkanDevice* device, const RenderAccelerationStructureDesc& desc);
    ~VulkanAccelerationStructure() override;
};

// The triangle geometries of a bottom-level build and their primitive counts; the addresses
// come from the buffers (0 for a null buffer).
void planBottomLevelGeometries(const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                               std::vector<VkAccelerationStructureGeometryKHR>& geometries,
                               std::vector<uint32_t>& primitiveCounts);

// One VkAccelerationStructureInstanceKHR per instance; the bottom-level references are
// device addresses of the buffers plus their offsets.
void writeTopLevelInstances(const RenderTopLevelASInstance* instances, uint32_t count, std::vector<uint8_t>& out);

// ---- framebuffers and query pools ----

class VulkanFramebuffer final : public RenderFramebuffer {
public:
    VulkanDevice* device = nullptr;
    VkFramebuffer vk = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    std::vector<const VulkanTexture*> colorAttachments;
    const VulkanTexture* depthAttachment = nullptr;
    std::unique_ptr<VulkanTextureView> depthAttachmentView;
    bool depthAttachmentReadOnly = false;
    uint32_t width = 0;
    uint32_t height = 0;

    VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc);
    ~VulkanFramebuffer() override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }

    // A render pass compatible with framebuffers of these formats and sample count; null on
    // failure (printed).
    static VkRenderPass createRenderPass(VulkanDevice* device, const VkFormat* colorFormats, uint32_t colorCount,
                                         VkFormat depthFormat, VkSampleCountFlagBits sampleCount);
};

// Ticks to nanoseconds through a 16.16 multiplier of the period, without overflow.
uint64_t timestampToNanoseconds(uint64_t ticks, float timestampPeriod);

class VulkanQueryPool final : public RenderQueryPool {
public:
    VulkanDevice* device = nullptr;
    std::vector<uint64_t> results;
    VkQueryPool vk = VK_NULL_HANDLE;

    VulkanQueryPool(VulkanDevice* device, uint32_t queryCount);
    ~VulkanQueryPool() override;
    // Only queries whose results are available are converted and replace the old values.
    void queryResults() override;
    const uint64_t* getResults() const override { return results.data(); }
    uint32_t getCount() const override { return static_cast<uint32_t>(results.size()); }

private:
    std::vector<uint64_t> rawResults; // value, availability pairs
};

// ---- command lists ----

// A scissor or clear rectangle clipped to a framebuffer's size (unboundedClip without one).
constexpr uint32_t unboundedClip = 0x7FFFFFFF;
VkRect2D clipRect(const RenderRect& rect, uint32_t maxWidth, uint32_t maxHeight);

// The buffer-image region of a footprint copy; row length and image height are rounded up to
// whole blocks for block-compressed textures.
VkBufferImageCopy bufferImageCopyFor(const RenderTextureCopyLocation& footprint, const RenderTextureDesc& texture,
                                     uint32_t mipLevel, uint32_t arrayIndex, VkOffset3D imageOffset);

// One whole-level copy region per mip of the destination.
void wholeTextureCopyRegions(const RenderTextureDesc& dst, std::vector<VkImageCopy>& regions);

// VK_INDEX_TYPE_MAX_ENUM for formats that cannot be index buffers on this device.
VkIndexType indexTypeFor(RenderFormat format, bool uint8Supported);

class VulkanCommandList final : public RenderCommandList {
public:
    VkCommandBuffer vk = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VulkanCommandQueue* commandQueue = nullptr;
    const VulkanFramebuffer* targetFramebuffer = nullptr;
    const VulkanPipelineLayout* activeComputePipelineLayout = nullptr;
    const VulkanPipelineLayout* activeGraphicsPipelineLayout = nullptr;
    const VulkanPipelineLayout* activeRaytracingPipelineLayout = nullptr;
    VkRenderPass activeRenderPass = VK_NULL_HANDLE;

    explicit VulkanCommandList(VulkanCommandQueue* queue);
    ~VulkanCommandList() override;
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
    void setGraphicsRootDescriptor(RenderBufferReference, uint32_t) override {}
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) override;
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
    void discardTexture(const RenderTexture*) override {}
    void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) override;
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;

private:
    VulkanDevice* device() const;
    uint32_t clipWidth() const;
    uint32_t clipHeight() const;
    void openRenderPass();
    void closeRenderPass();
    void pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags kindStages, uint32_t rangeIndex,
                       const void* data, uint32_t offset, uint32_t size);
    void bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* layout,
                           RenderDescriptorSet* descriptorSet, uint32_t setIndex);
    void clearAttachments(const VkClearAttachment& attachment, const RenderRect* clearRects, uint32_t clearRectsCount);
};

// ---- swap chains ----

// The wanted image count within what the surface allows; a maximum of 0 means no maximum
// beyond the minimum.
uint32_t clampSwapChainTextureCount(uint32_t wanted, const VkSurfaceCapabilitiesKHR& capabilities);

class VulkanSwapChain final : public RenderSwapChain {
public:
    RenderWindow renderWindow;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t textureCount = 0;
    bool presentWaitEnabled = false;
    uint32_t maxFrameLatency = 0;
    VkSwapchainKHR vk = VK_NULL_HANDLE;
    VulkanCommandQueue* commandQueue = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    uint32_t width = 0;
    uint32_t height = 0;
    VkSwapchainCreateInfoKHR createInfo{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    VkSurfaceFormatKHR pickedSurfaceFormat{};
    VkPresentModeKHR createdPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkCompositeAlphaFlagBitsKHR pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    std::vector<std::unique_ptr<VulkanTexture>> textures;
    uint64_t currentPresentId = 0;
    bool immediatePresentModeSupported = false;
    bool mailboxPresentModeSupported = false;

    VulkanSwapChain(VulkanCommandQueue* queue, const RenderSwapChainDesc& desc);
    ~VulkanSwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool reservedSwapChainQuery() override { return true; }
    uint32_t reservedSwapChainValueA() override { return 0; }
    uint32_t reservedSwapChainValueB() override { return 0; }
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    // Null for an index at or past the texture count.
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override { return textureCount; }
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override { return renderWindow; }
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;

private:
    void destroyImageViews();
    // Gives the swap chain up after a failed step of resize, so that it reads as empty.
    void dropSwapChain();
};

// ---- shader binding table layout (pure) ----

// Lays out a shader binding table from the pipeline's group handles. Refuses (prints, leaves
// the info unchanged, returns false) a program index at or past groupCount.
bool layoutShaderBindingTable(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                              const uint8_t* groupHandles, uint32_t groupCount, uint32_t handleSize,
                              uint32_t handleAlignment, uint32_t baseAlignment);

// ---- device ----

class VulkanDevice final : public RenderDevice {
public:
    VkDevice vk = VK_NULL_HANDLE;
    VulkanInterface* renderInterface = nullptr;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties physicalDeviceProperties{};
    vkmem::Allocator allocator = nullptr;
    uint32_t queueFamilyIndices[3] = {0, 0, 0}; // direct, compute, copy
    std::vector<VulkanQueueFamily> queueFamilies;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtPipelineProperties{};
    VkPhysicalDeviceSampleLocationsPropertiesEXT sampleLocationProperties{};
    std::unique_ptr<RenderBuffer> nullBuffer;
    bool loadStoreOpNoneSupported = false;
    bool nullDescriptorSupported = false;
    // VK_EXT_index_type_uint8 is enabled when offered; command lists record 8-bit index
    // buffers only when this is set.
    bool indexTypeUint8Supported = false;
    bool sampleLocationsExtension = false;
    std::atomic<bool> lost{false}; // a real VK_ERROR_DEVICE_LOST was seen
    DeviceLossState loss;
    std::vector<std::string> enabledExtensions;

    VulkanDevice(VulkanInterface* renderInterface, const std::string& preferredDeviceName);
    ~VulkanDevice() override;

    // Sets the real-loss flag, printing the line the first time.
    void markDeviceLost(const char* call);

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

    bool extensionEnabled(const char* name) const;

private:
    // Construction in its steps; each prints why it failed.
    bool construct(const std::string& preferredDeviceName);
    bool choosePhysicalDevice(const std::string& preferredDeviceName);
    bool chooseExtensions();
    void queryFeatures(DeviceFeatureChain& chain);
    bool createLogicalDevice(DeviceFeatureChain& chain);
    bool createMemoryAllocator(bool bufferDeviceAddress);
    void fillCapabilities(const DeviceFeatureChain& chain);
};

} // namespace ostrel
