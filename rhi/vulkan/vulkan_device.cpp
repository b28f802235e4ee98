/*
 * Chooses a physical device, creates the logical device with its queues and memory allocator, and
 * records what the hardware can do. Construction is a fixed sequence in which each step reads what
 * earlier ones stored: device choice, extensions, feature query, logical device, allocator,
 * capabilities. A DeviceFeatureChain carries the queried feature structures from the query to
 * device creation and on to the capability flags. The choices of device and queue families are
 * free functions that work on plain property lists, apart from the Vulkan calls that fetch them.
 * Once built, the device acts as the factory for the other back-end objects and keeps the flag
 * that tells whether it was lost.
 */
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "vulkan_backend.h"

namespace ostrel {

namespace {

const std::vector<std::string> requiredDeviceExtensions = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};

// These are enabled whenever the driver offers them. An enabled extension does not yet mean a
// usable feature; queryFeatures decides that from the feature bits. Some entries serve others:
// acceleration structures depend on deferred host operations, and Vulkan requires the portability
// subset to be enabled on devices that offer it.
const std::vector<std::string> optionalDeviceExtensions = {
    VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME,
    VK_EXT_SCALAR_BLOCK_LAYOUT_EXTENSION_NAME,
    VK_EXT_ROBUSTNESS_2_EXTENSION_NAME,
    VK_KHR_BUFFER_DEVICE_ADDRESS_EXTENSION_NAME,
    VK_KHR_SAMPLER_MIRROR_CLAMP_TO_EDGE_EXTENSION_NAME,
    VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME,
    VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME,
    VK_KHR_PIPELINE_LIBRARY_EXTENSION_NAME,
    VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME,
    VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME,
    VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME,
    VK_KHR_PRESENT_ID_EXTENSION_NAME,
    VK_KHR_PRESENT_WAIT_EXTENSION_NAME,
    VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME,
    VK_KHR_PORTABILITY_SUBSET_EXTENSION_NAME,
    // Without it 8-bit index buffers are invalid API use.
    VK_EXT_INDEX_TYPE_UINT8_EXTENSION_NAME,
};

constexpr uint32_t mesaVendorId = 0x10005;
// Also the length of the priorities array in createLogicalDevice, whose initialiser has to grow
// along with this value.
constexpr uint32_t maxQueuesPerFamily = 4;

// Links the structures into a pNext chain in the given order, ending it.
void linkChain(void** head, const std::vector<VkBaseOutStructure*>& structures) {
    // The tail is the slot that receives the next pointer: first the head, then the pNext of the
    // structure just linked. Old pNext values are overwritten, so the same structures can be
    // linked again in another chain, and an empty list leaves a null head.
    void** tail = head;
    for (VkBaseOutStructure* s : structures) {
        *tail = s;
        // The cast relies on Vulkan's extensible structures starting with sType and pNext, which
        // VkBaseOutStructure mirrors.
        tail = reinterpret_cast<void**>(&s->pNext);
    }
    *tail = nullptr;
}

} // namespace

// ---- device choice ----

int physicalDeviceTypeScore(VkPhysicalDeviceType type) {
    // A higher score is preferred, so a discrete GPU beats an integrated one, then come virtual
    // and CPU devices. Other types score 0, which still beats the starting score of -1 in
    // choosePhysicalDevice.
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
    default: return 0;
    }
}

// Returns the index of the best device, or -1 if none qualifies. An exact name match wins over any
// score and ends the search: with a discrete A followed by an integrated B, asking for B first
// picks A with score 4, then replaces it with B. A name that matches nothing leaves the choice to
// the scores.
int32_t choosePhysicalDevice(const std::vector<VkPhysicalDeviceProperties>& devices, const std::string& preferredName) {
    int32_t chosen = -1;
    int bestScore = -1;
    for (size_t i = 0; i < devices.size(); i++) {
        const VkPhysicalDeviceProperties& properties = devices[i];
        // Type values beyond CPU, the last one known here, are passed over even if their name
        // matches.
        if (properties.deviceType > VK_PHYSICAL_DEVICE_TYPE_CPU) {
            continue;
        }
        const int score = physicalDeviceTypeScore(properties.deviceType);
        const bool named = preferredName == properties.deviceName;
        // The strict comparison keeps the first of several devices with equal scores.
        if (score > bestScore || named) {
            chosen = static_cast<int32_t>(i);
            bestScore = score;
            if (named) {
                break;
            }
        }
    }
    return chosen;
}

// Picks a family for graphics, compute and transfer, in that order, preferring the most
// specialised one. With family 0 offering all three capabilities, family 1 transfer alone and
// family 2 compute and transfer, the result is {0, 2, 1}. With a single family that offers all
// three, the passes share it.
QueueFamilyChoice chooseQueueFamilies(const std::vector<VkQueueFamilyProperties>& families) {
    QueueFamilyChoice choice;
    choice.used.assign(families.size(), false);
    const VkQueueFlags passes[3] = {
        VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT,
        VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT,
        VK_QUEUE_TRANSFER_BIT,
    };
    for (int pass = 0; pass < 3; pass++) {
        int32_t best = -1;
        for (size_t i = 0; i < families.size(); i++) {
            const VkQueueFlags flags = families[i].queueFlags;
            // A family qualifies when it has every bit of the pass; extra bits are allowed but
            // count against it below.
            if ((flags & passes[pass]) != passes[pass]) {
                continue;
            }
            if (best < 0) {
                best = static_cast<int32_t>(i);
                continue;
            }
            // Fewer capability bits mean a more dedicated family. On a tie, a candidate replaces
            // the current best if it has more queues, or if the best was taken by an earlier pass
            // and the candidate was not. Two identical families thus give graphics the first and
            // compute the second.
            const int bits = std::popcount(flags);
            const int bestBits = std::popcount(families[best].queueFlags);
            if (bits < bestBits) {
                best = static_cast<int32_t>(i);
            } else if (bits == bestBits &&
                       (families[i].queueCount > families[best].queueCount || (choice.used[best] && !choice.used[i]))) {
                best = static_cast<int32_t>(i);
            }
        }
        // Without a match the entry keeps its initial value and no family is marked as used.
        if (best >= 0) {
            choice.familyIndices[pass] = static_cast<uint32_t>(best);
            choice.used[best] = true;
        }
    }
    return choice;
}

// ---- construction ----

// The feature structures of the optional extensions: queried together, then the usable ones
// are chained into device creation.
struct DeviceFeatureChain {
    // Head of the query chain. The chains link members of this struct by address, so the object
    // must stay in place from the query until the device has been created; construct holds it as a
    // local and passes it by reference.
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceDescriptorIndexingFeatures indexing{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES};
    VkPhysicalDeviceScalarBlockLayoutFeatures scalar{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES};
    VkPhysicalDevicePresentIdFeaturesKHR presentId{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR};
    VkPhysicalDevicePresentWaitFeaturesKHR presentWait{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR};
    VkPhysicalDeviceRobustness2FeaturesEXT robustness{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    VkPhysicalDeviceBufferDeviceAddressFeatures address{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES};
    VkPhysicalDevicePortabilitySubsetFeaturesKHR portability{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR};
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtPipeline{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR acceleration{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceIndexTypeUint8FeaturesEXT indexUint8{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_INDEX_TYPE_UINT8_FEATURES_EXT};
    // Head of the second chain, given to vkCreateDevice. It reuses the feature structures above,
    // with the values the driver filled in.
    VkPhysicalDeviceFeatures2 enabled{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};

    // What the queried features make usable.
    bool raytracing = false;
    bool descriptorIndexing = false;
    bool scalarBlockLayout = false;
    bool presentWaitUsable = false;
    bool bufferDeviceAddress = false;
};

namespace {

// Goes through void* because the feature structures are unrelated C++ types that share just their
// leading members.
VkBaseOutStructure* chainLink(void* structure) { return static_cast<VkBaseOutStructure*>(structure); }

} // namespace

VulkanDevice::VulkanDevice(VulkanInterface* owner, const std::string& preferredDeviceName) : renderInterface(owner) {
    // These values do not depend on the hardware and are set even if construction fails.
    capabilities.timestampQueries = true;
    capabilities.preferredSwapChainFormat = RenderFormat::B8G8R8A8_UNORM;
    capabilities.specializedShaderCompilation = true;
    // If construct fails before a logical device exists, vk is null and this block is skipped.
    // Otherwise the allocator goes before the device it was created from.
    if (!construct(preferredDeviceName) && vk != VK_NULL_HANDLE) {
        // Only what exists is released; the destructor then finds a null device.
        nullBuffer.reset();
        vkmem::destroyAllocator(allocator);
        allocator = nullptr;
        vkDestroyDevice(vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
}

bool VulkanDevice::construct(const std::string& preferredDeviceName) {
    if (!choosePhysicalDevice(preferredDeviceName) || !chooseExtensions()) {
        return false;
    }
    // The chain has to live until fillCapabilities has read it, so it belongs to this function and
    // not to queryFeatures.
    DeviceFeatureChain chain;
    queryFeatures(chain);
    if (!createLogicalDevice(chain) || !createMemoryAllocator(chain.bufferDeviceAddress)) {
        return false;
    }
    fillCapabilities(chain);
    // Without null descriptor support a 16-byte vertex buffer is kept as nullBuffer. It is created
    // last because buffer creation needs the device and its allocator.
    if (!nullDescriptorSupported) {
        RenderBufferDesc placeholder;
        placeholder.size = 16;
        placeholder.heapType = RenderHeapType::DEFAULT;
        placeholder.flags = RenderBufferFlag::VERTEX;
        nullBuffer = createBuffer(placeholder);
    }
    return true;
}

bool VulkanDevice::choosePhysicalDevice(const std::string& preferredDeviceName) {
    VkInstance instance = renderInterface->instance;
    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> devices(deviceCount);
    if (deviceCount > 0) {
        // Usual Vulkan two-call pattern: the first call returns the count, the second fills an
        // array of that size.
        vkEnumeratePhysicalDevices(instance, &deviceCount, devices.data());
    }
    if (devices.empty()) {
        std::fprintf(stderr, "Unable to find devices that support Vulkan.\n");
        return false;
    }
    std::vector<VkPhysicalDeviceProperties> properties(devices.size());
    for (size_t i = 0; i < devices.size(); i++) {
        vkGetPhysicalDeviceProperties(devices[i], &properties[i]);
    }
    // The namespace is spelled out because the member function of the same name hides the free one
    // inside this class.
    const int32_t chosen = ostrel::choosePhysicalDevice(properties, preferredDeviceName);
    if (chosen < 0) {
        std::fprintf(stderr, "Unable to find a device with the required features.\n");
        return false;
    }
    physicalDevice = devices[chosen];
    physicalDeviceProperties = properties[chosen];
    description.name = physicalDeviceProperties.deviceName;
    const auto type = physicalDeviceProperties.deviceType;
    // The cast relies on RenderDeviceType numbering these four types as Vulkan does, from
    // integrated as 1 to CPU as 4. The Vulkan type OTHER is 0 and becomes UNKNOWN.
    description.type = (type >= 1 && type <= 4) ? static_cast<RenderDeviceType>(type) : RenderDeviceType::UNKNOWN;
    description.vendorId = physicalDeviceProperties.vendorID;
    description.driverVersion = physicalDeviceProperties.driverVersion;
    return true;
}

bool VulkanDevice::chooseExtensions() {
    uint32_t extensionCount = 0;
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> offered(extensionCount);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, offered.data());
    auto isOffered = [&](const std::string& name) {
        return std::any_of(offered.begin(), offered.end(),
                           [&](const VkExtensionProperties& e) { return name == e.extensionName; });
    };
    // The loop runs to the end instead of stopping at the first gap, so that the log names each
    // missing extension.
    bool missing = false;
    for (const auto& name : requiredDeviceExtensions) {
        if (!isOffered(name)) {
            std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
            missing = true;
        }
    }
    if (missing) {
        std::fprintf(stderr, "Unable to create device. Required extensions are missing.\n");
        return false;
    }
    enabledExtensions = requiredDeviceExtensions;
    for (const auto& name : optionalDeviceExtensions) {
        if (isOffered(name)) {
            enabledExtensions.push_back(name);
        }
    }
    return true;
}

bool VulkanDevice::extensionEnabled(const char* name) const {
    // The list holds std::string elements, so the search compares text and not pointers.
    return std::find(enabledExtensions.begin(), enabledExtensions.end(), name) != enabledExtensions.end();
}

// Works in three steps: query the features of the enabled extensions, derive the usable flags from
// them, then build the chain for device creation. It needs enabledExtensions to be filled, since a
// structure may be chained only if its extension is present.
void VulkanDevice::queryFeatures(DeviceFeatureChain& chain) {
    auto has = [this](const char* name) { return extensionEnabled(name); };
    // Present wait works on present ids, so the two extensions count only as a pair. The ray
    // tracing pipeline and acceleration structures are paired in the same way.
    const bool presentBoth = has(VK_KHR_PRESENT_ID_EXTENSION_NAME) && has(VK_KHR_PRESENT_WAIT_EXTENSION_NAME);
    const bool rtBoth =
        has(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME) && has(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
    std::vector<VkBaseOutStructure*> query;
    if (has(VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME)) query.push_back(chainLink(&chain.indexing));
    if (has(VK_EXT_SCALAR_BLOCK_LAYOUT_EXTENSION_NAME)) query.push_back(chainLink(&chain.scalar));
    if (presentBoth) {
        query.push_back(chainLink(&chain.presentId));
        query.push_back(chainLink(&chain.presentWait));
    }
    if (has(VK_EXT_ROBUSTNESS_2_EXTENSION_NAME)) query.push_back(chainLink(&chain.robustness));
    if (has(VK_KHR_BUFFER_DEVICE_ADDRESS_EXTENSION_NAME)) query.push_back(chainLink(&chain.address));
    if (has(VK_KHR_PORTABILITY_SUBSET_EXTENSION_NAME)) query.push_back(chainLink(&chain.portability));
    if (rtBoth) {
        query.push_back(chainLink(&chain.rtPipeline));
        query.push_back(chainLink(&chain.acceleration));
    }
    if (has(VK_EXT_INDEX_TYPE_UINT8_EXTENSION_NAME)) query.push_back(chainLink(&chain.indexUint8));
    // The driver fills each linked structure in this one call. Structures left out keep their
    // zeroed features, and the flags below also test for the extension.
    linkChain(&chain.features.pNext, query);
    vkGetPhysicalDeviceFeatures2(physicalDevice, &chain.features);

    chain.raytracing = rtBoth && chain.rtPipeline.rayTracingPipeline && chain.acceleration.accelerationStructure;
    VkPhysicalDeviceProperties2 properties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    std::vector<VkBaseOutStructure*> propertyChain;
    // Assigning the bare structure type zeroes the other fields, so properties that are not
    // queried read as 0; fillCapabilities relies on that for the sample location counts.
    rtPipelineProperties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR};
    sampleLocationProperties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT};
    if (chain.raytracing) propertyChain.push_back(chainLink(&rtPipelineProperties));
    sampleLocationsExtension = has(VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME);
    if (sampleLocationsExtension) propertyChain.push_back(chainLink(&sampleLocationProperties));
    if (!propertyChain.empty()) {
        linkChain(&properties2.pNext, propertyChain);
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
        // Both structures are members that outlive this function, so the links of the temporary
        // chain are removed.
        rtPipelineProperties.pNext = nullptr;
        sampleLocationProperties.pNext = nullptr;
    }

    // Partially bound bindings, variable counts and runtime arrays are required together, because
    // boundless descriptor sets are built on them. One missing bit turns the whole capability off.
    chain.descriptorIndexing =
        has(VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME) && chain.indexing.descriptorBindingPartiallyBound &&
        chain.indexing.descriptorBindingVariableDescriptorCount && chain.indexing.runtimeDescriptorArray;
    chain.scalarBlockLayout = has(VK_EXT_SCALAR_BLOCK_LAYOUT_EXTENSION_NAME) && chain.scalar.scalarBlockLayout;
    chain.presentWaitUsable = presentBoth && chain.presentId.presentId && chain.presentWait.presentWait;
    nullDescriptorSupported = has(VK_EXT_ROBUSTNESS_2_EXTENSION_NAME) && chain.robustness.nullDescriptor;
    chain.bufferDeviceAddress = has(VK_KHR_BUFFER_DEVICE_ADDRESS_EXTENSION_NAME) && chain.address.bufferDeviceAddress;
    indexTypeUint8Supported = has(VK_EXT_INDEX_TYPE_UINT8_EXTENSION_NAME) && chain.indexUint8.indexTypeUint8;
    loadStoreOpNoneSupported = has(VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME);

    // Linking again overwrites the pNext values of the query chain. A structure whose feature
    // proved unusable is left out and so stays disabled, while one that is linked enables every
    // feature the driver reported in it.
    std::vector<VkBaseOutStructure*> enable;
    if (chain.raytracing) {
        enable.push_back(chainLink(&chain.rtPipeline));
        enable.push_back(chainLink(&chain.acceleration));
    }
    if (chain.descriptorIndexing) enable.push_back(chainLink(&chain.indexing));
    if (chain.scalarBlockLayout) enable.push_back(chainLink(&chain.scalar));
    if (chain.presentWaitUsable) {
        enable.push_back(chainLink(&chain.presentId));
        enable.push_back(chainLink(&chain.presentWait));
    }
    if (nullDescriptorSupported) enable.push_back(chainLink(&chain.robustness));
    if (chain.bufferDeviceAddress) enable.push_back(chainLink(&chain.address));
    if (has(VK_KHR_PORTABILITY_SUBSET_EXTENSION_NAME)) enable.push_back(chainLink(&chain.portability));
    if (indexTypeUint8Supported) enable.push_back(chainLink(&chain.indexUint8));
    // robustBufferAccess2 is only valid with robustBufferAccess.
    if (!chain.features.features.robustBufferAccess) {
        // The robustness structure may already be in the list, but the list holds pointers, so
        // this change still reaches device creation.
        chain.robustness.robustBufferAccess2 = VK_FALSE;
    }
    // The supported core features are all switched on, not just those tested in this function.
    chain.enabled.features = chain.features.features;
    linkChain(&chain.enabled.pNext, enable);
}

bool VulkanDevice::createLogicalDevice(DeviceFeatureChain& chain) {
    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, families.data());
    const QueueFamilyChoice choice = chooseQueueFamilies(families);
    // The order is that of the passes in chooseQueueFamilies: graphics, compute, transfer.
    std::copy(std::begin(choice.familyIndices), std::end(choice.familyIndices), queueFamilyIndices);
    // Sized to the full family count so that a Vulkan family index can be used directly. Families
    // that were not chosen keep an empty queue list, which the fetch loop at the end passes over.
    queueFamilies.resize(familyCount);
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    static const float priorities[maxQueuesPerFamily] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (uint32_t i = 0; i < familyCount; i++) {
        if (!choice.used[i]) {
            continue;
        }
        // A family with 16 queues gets 4 and one with a single queue gets 1. The cap also keeps
        // Vulkan from reading past the priorities array.
        const uint32_t count = std::min(families[i].queueCount, maxQueuesPerFamily);
        VkDeviceQueueCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        info.queueFamilyIndex = i;
        info.queueCount = count;
        info.pQueuePriorities = priorities;
        queueInfos.push_back(info);
        queueFamilies[i].queues.resize(count);
    }

    std::vector<const char*> extensionNames;
    for (const auto& name : enabledExtensions) {
        // These pointers refer to strings owned by enabledExtensions, which must not change before
        // vkCreateDevice returns.
        extensionNames.push_back(name.c_str());
    }
    VkDeviceCreateInfo createInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    // The core features travel in this chain, so pEnabledFeatures stays null; Vulkan does not
    // allow both.
    createInfo.pNext = &chain.enabled;
    createInfo.queueCreateInfoCount = static_cast<uint32_t>(queueInfos.size());
    createInfo.pQueueCreateInfos = queueInfos.data();
    createInfo.enabledExtensionCount = static_cast<uint32_t>(extensionNames.size());
    createInfo.ppEnabledExtensionNames = extensionNames.data();
    const VkResult res = vkCreateDevice(physicalDevice, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateDevice", res);
        vk = VK_NULL_HANDLE;
        return false;
    }
    for (uint32_t i = 0; i < familyCount; i++) {
        for (uint32_t q = 0; q < queueFamilies[i].queues.size(); q++) {
            // Queues belong to the device and are fetched, not created, so they have no matching
            // release. Only indices requested in queueInfos are valid here, which is why the lists
            // were sized with the same count.
            vkGetDeviceQueue(vk, i, q, &queueFamilies[i].queues[q].vk);
        }
    }
    return true;
}

bool VulkanDevice::createMemoryAllocator(bool bufferDeviceAddress) {
    vkmem::AllocatorCreateInfo allocatorInfo;
    // The flag follows the feature actually enabled on the device, since Vulkan allows memory with
    // a device address only when that feature is on.
    allocatorInfo.flags = bufferDeviceAddress ? uint32_t(vkmem::ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT) : 0u;
    allocatorInfo.physicalDevice = physicalDevice;
    allocatorInfo.device = vk;
    allocatorInfo.instance = renderInterface->instance;
    allocatorInfo.vulkanApiVersion = VK_API_VERSION_1_2;
    const VkResult res = vkmem::createAllocator(&allocatorInfo, &allocator);
    if (res != VK_SUCCESS) {
        // The back end's own block allocator (vulkan_memory.cpp), not a library.
        printVulkanError("vkmem::createAllocator", res);
        allocator = nullptr;
        return false;
    }
    return true;
}

// Translates the queried features, limits and memory layout into the engine's capability flags. It
// runs after queryFeatures, whose results it reads from the chain and from members.
void VulkanDevice::fillCapabilities(const DeviceFeatureChain& chain) {
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memory);
    VkDeviceSize largestLocalHeap = 0;
    for (uint32_t i = 0; i < memory.memoryHeapCount; i++) {
        if ((memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0) {
            // The largest single heap counts, not the sum: device-local heaps of 8 GiB and 256 MiB
            // give 8 GiB.
            largestLocalHeap = std::max(largestLocalHeap, memory.memoryHeaps[i].size);
        }
    }
    bool localAndVisible = false;
    for (uint32_t i = 0; i < memory.memoryTypeCount; i++) {
        const VkMemoryPropertyFlags both = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        // Both bits must be set on the same memory type; one local type and another visible one do
        // not qualify.
        localAndVisible = localAndVisible || (memory.memoryTypes[i].propertyFlags & both) == both;
    }
    capabilities.geometryShader = chain.features.features.geometryShader;
    capabilities.raytracing = chain.raytracing;
    capabilities.raytracingStateUpdate = false;
    capabilities.sampleLocations = sampleLocationsExtension && sampleLocationProperties.sampleLocationSampleCounts != 0;
    capabilities.resolveModes = true;
    // Reported as absent for this vendor id even when the features are present. The feature
    // structure stays enabled on the device; only the reported capability changes.
    capabilities.descriptorIndexing = chain.descriptorIndexing && description.vendorId != mesaVendorId;
    capabilities.scalarBlockLayout = chain.scalarBlockLayout;
    capabilities.bufferDeviceAddress = chain.bufferDeviceAddress;
    capabilities.samplerMirrorClampToEdge = extensionEnabled(VK_KHR_SAMPLER_MIRROR_CLAMP_TO_EDGE_EXTENSION_NAME);
    capabilities.presentWait = chain.presentWaitUsable;
    capabilities.displayTiming = extensionEnabled(VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME);
    capabilities.maxTextureSize = physicalDeviceProperties.limits.maxImageDimension2D;
    // The limit is 512 MiB and is exclusive, so a heap of exactly that size does not qualify.
    capabilities.preferHDR = largestLocalHeap > 0x20000000ull;
    capabilities.triangleFan = true;
    capabilities.dynamicDepthBias = true;
    capabilities.queryPools = true;
    const bool integrated = physicalDeviceProperties.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    // Both conditions are needed, because a discrete GPU can also expose memory that is local and
    // host visible.
    capabilities.uma = integrated && localAndVisible;
    capabilities.gpuUploadHeap = capabilities.uma;
    description.dedicatedVideoMemory = largestLocalHeap;
}

VulkanDevice::~VulkanDevice() {
    // The buffer's memory comes from the allocator and the allocator works on the device, so they
    // are released in that order. After a failed construction the handles are null and the checks
    // skip them.
    nullBuffer.reset();
    if (allocator != nullptr) {
        vkmem::destroyAllocator(allocator);
        allocator = nullptr;
    }
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDevice(vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
}

void VulkanDevice::markDeviceLost(const char* call) {
    // The atomic exchange returns the old value, so with several threads reporting the loss just
    // the first one prints. The flag is not cleared here, and isLost reads it.
    if (!lost.exchange(true)) {
        std::fprintf(stderr, "Vulkan: the device was lost (VK_ERROR_DEVICE_LOST from %s).\n", call);
    }
}

// ---- operations ----

std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    // The set keeps a raw pointer to this device and uses it in its destructor, so it must be
    // destroyed first. The result is not null even if Vulkan refused the allocation; such a set
    // reports and ignores writes.
    return std::make_unique<VulkanDescriptorSet>(this, desc);
}

std::unique_ptr<RenderShader> VulkanDevice::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                         RenderShaderFormat format) {
    return std::make_unique<VulkanShader>(this, data, size, entryPointName, format);
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<VulkanSampler>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<VulkanComputePipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<VulkanGraphicsPipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                       const RenderPipeline*) {
    // The second argument is ignored, in line with raytracingStateUpdate being reported as false.
    return std::make_unique<VulkanRaytracingPipeline>(this, desc);
}

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<VulkanCommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<VulkanBuffer>(this, nullptr, desc);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<VulkanTexture>(this, nullptr, desc);
}

std::unique_ptr<RenderAccelerationStructure>
VulkanDevice::createAccelerationStructure(const RenderAccelerationStructureDesc& desc) {
    return std::make_unique<VulkanAccelerationStructure>(this, desc);
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc& desc) {
    return std::make_unique<VulkanPool>(this, desc);
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<VulkanPipelineLayout>(this, desc);
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    return std::make_unique<VulkanCommandFence>(this);
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    return std::make_unique<VulkanCommandSemaphore>(this);
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
    return std::make_unique<VulkanFramebuffer>(this, desc);
}

std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t queryCount) {
    return std::make_unique<VulkanQueryPool>(this, queryCount);
}

RenderSampleCounts VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    // Vulkan keeps separate limits for depth and colour attachments. The result is a bit mask of
    // the supported counts, not a maximum: support for 1, 2 and 4 samples reads as 7.
    if (isDepthFormat(format)) {
        return physicalDeviceProperties.limits.framebufferDepthSampleCounts;
    }
    return physicalDeviceProperties.limits.framebufferColorSampleCounts;
}

bool VulkanDevice::isLost() {
    // A loss recorded by markDeviceLost is final and answers at once; the simulated loss is
    // consulted only while no real one is known.
    if (lost.load()) {
        return true;
    }
    return checkSimulatedLoss(loss);
}

} // namespace ostrel
