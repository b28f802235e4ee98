// The Vulkan back end of the render interface. Private to rhi/vulkan and its tests: code above
// the interface only sees ostrel/render_interface.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <volk.h>

#include "ostrel/device_loss.h"
#include "ostrel/render_interface.h"
#include "vulkan_memory.h"

namespace ostrel {

class VulkanDevice;
class VulkanInterface;
class VulkanPool;
class VulkanCommandQueue;
class VulkanSwapChain;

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

    VulkanTextureView(VulkanTexture* texture, const RenderTextureViewDesc& desc);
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

private:
    bool construct(const std::string& preferredDeviceName);
};

} // namespace ostrel
