/*
 * Brings up Vulkan and maps the renderer's formats to Vulkan's. The interface constructor loads
 * the loader library, checks extensions, creates the instance, optionally attaches validation
 * output and lists the device names. The order matters: no Vulkan function can be called before
 * the loader is in, and instance-level ones must wait for volkLoadInstance. A constructor that
 * fails leaves its handle null, and the factory functions turn that into a null pointer for the
 * caller.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vulkan_backend.h"
#include "vulkan_platform.h"

namespace ostrel {

namespace {

constexpr const char* validationLayerName = "VK_LAYER_KHRONOS_validation";

// Instance extensions enabled when offered. None are needed beyond the surface ones.
const std::vector<std::string> optionalInstanceExtensions = {};

// Receives validation messages, with the interface passed back through userData. Errors are
// counted as well as printed, warnings only printed, and other severities dropped. Returning
// VK_FALSE lets the Vulkan call that triggered the message carry on; VK_TRUE would ask for it to
// be aborted.
VKAPI_ATTR VkBool32 VKAPI_CALL debugMessengerCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                      VkDebugUtilsMessageTypeFlagsEXT,
                                                      const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                      void* userData) {
    auto* renderInterface = static_cast<VulkanInterface*>(userData);
    if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0) {
        renderInterface->validationErrorCount++;
        std::fprintf(stderr, "Vulkan validation error: %s\n", data->pMessage);
    } else if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) != 0) {
        std::fprintf(stderr, "Vulkan validation warning: %s\n", data->pMessage);
    }
    return VK_FALSE;
}

// Uses Vulkan's two-step enumeration: the first call gets the count, the second fills the array.
// With no layers installed the loop does not run and the answer is false.
bool layerAvailable(const char* name) {
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const auto& layer : layers) {
        if (std::strcmp(layer.layerName, name) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// Only prints; handling the failure is left to the caller. Vulkan errors are negative, so the cast
// shows them in two's complement: VK_ERROR_INITIALIZATION_FAILED, which is -3, appears as
// 0xFFFFFFFD.
void printVulkanError(const char* call, VkResult result) {
    std::fprintf(stderr, "%s failed with error code 0x%X.\n", call, static_cast<unsigned>(result));
}

// Each early return below leaves instance null, which is how CreateVulkanInterface learns of the
// failure. The object's address goes to the debug messenger, so it must stay in place while the
// instance lives.
VulkanInterface::VulkanInterface(const VulkanInterfaceOptions& options) {
    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = "ostrel";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "ostrel";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.apiVersion = VK_API_VERSION_1_2;

    const std::string loader = options.loaderLibrary.empty() ? vkplatform::loaderLibraryName() : options.loaderLibrary;
    // The loader call reports just success or failure, so the code printed here is a fixed one and
    // not a result from Vulkan.
    if (!vkplatform::loadLoader(loader.c_str())) {
        printVulkanError("volkInitialize", VK_ERROR_INITIALIZATION_FAILED);
        return;
    }

    uint32_t extensionCount = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> offered(extensionCount);
    vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, offered.data());
    auto isOffered = [&](const std::string& name) {
        for (const auto& e : offered) {
            if (name == e.extensionName) {
                return true;
            }
        }
        return false;
    };

    // A list given by the caller replaces the platform's list and is not merged with it, so it
    // must name everything needed, surface extensions included.
    std::vector<std::string> required = options.requiredExtensions;
    if (required.empty()) {
        for (const char* name : vkplatform::requiredInstanceExtensions()) {
            required.emplace_back(name);
        }
    }
    // The loop runs on after the first miss, so one attempt names all the missing extensions
    // before giving up.
    bool missing = false;
    for (const auto& name : required) {
        if (!isOffered(name)) {
            std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
            missing = true;
        }
    }
    if (missing) {
        std::fprintf(stderr, "Unable to create instance. Required extensions are missing.\n");
        return;
    }

    // These are pointers into the strings of required and optionalInstanceExtensions, not copies.
    // Neither list may change until vkCreateInstance has returned, or the pointers could dangle.
    std::vector<const char*> enabled;
    for (const auto& name : required) {
        enabled.push_back(name.c_str());
    }
    for (const auto& name : optionalInstanceExtensions) {
        if (isOffered(name)) {
            enabled.push_back(name.c_str());
        }
    }

    std::vector<const char*> layers;
    // Filled in up front because it serves twice: chained to the instance creation info, then used
    // to create the lasting messenger. Without validation it goes unused.
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    messengerInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messengerInfo.pfnUserCallback = debugMessengerCallback;
    messengerInfo.pUserData = this;
    if (options.validation) {
        // Both are needed: the layer makes the checks and the extension delivers the messages to
        // the callback. If either is absent, startup goes on without validation, unlike a missing
        // required extension, which stops it.
        if (layerAvailable(validationLayerName) && isOffered(VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
            layers.push_back(validationLayerName);
            enabled.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
            validationEnabled = true;
        } else {
            std::fprintf(stderr, "ostrel: %s is not installed; running without validation.\n", validationLayerName);
        }
    }

    VkInstanceCreateInfo createInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    createInfo.pApplicationInfo = &appInfo;
    createInfo.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
    createInfo.ppEnabledExtensionNames = enabled.data();
    createInfo.enabledLayerCount = static_cast<uint32_t>(layers.size());
    createInfo.ppEnabledLayerNames = layers.data();
    // Also catches what instance creation and destruction themselves get wrong.
    if (validationEnabled) {
        createInfo.pNext = &messengerInfo;
    }
    // The layer and extension names and the chained messenger info are read during this call, so
    // the local vectors may go out of scope afterwards.
    const VkResult res = vkCreateInstance(&createInfo, nullptr, &instance);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateInstance", res);
        instance = VK_NULL_HANDLE;
        return;
    }

    // Fetches the instance-level function pointers. The messenger, device enumeration and
    // destruction calls all go through them, so this must come before any of those.
    volkLoadInstance(instance);
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;

    if (validationEnabled) {
        const VkResult messengerRes =
            vkCreateDebugUtilsMessengerEXT(instance, &messengerInfo, nullptr, &debugMessenger);
        // Losing the messenger is not fatal. The instance stays usable and validationEnabled stays
        // true, but the lasting callback is absent.
        if (messengerRes != VK_SUCCESS) {
            printVulkanError("vkCreateDebugUtilsMessengerEXT", messengerRes);
            debugMessenger = VK_NULL_HANDLE;
        }
    }

    // Gathers names only; no device is opened here. With no physical devices the list stays empty
    // and the interface still counts as created.
    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> devices(deviceCount);
    vkEnumeratePhysicalDevices(instance, &deviceCount, devices.data());
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(device, &properties);
        // CPU has the highest value among Vulkan's core device types, so this accepts them all,
        // from OTHER through the GPU kinds to software devices, and skips values beyond that
        // range.
        if (properties.deviceType <= VK_PHYSICAL_DEVICE_TYPE_CPU) {
            deviceNames.emplace_back(properties.deviceName);
        }
    }
}

// The messenger belongs to the instance and has to go first. Vulkan also requires that devices
// created from the instance are destroyed before it, so they must not outlive this object. After a
// failed constructor there is nothing to release.
VulkanInterface::~VulkanInterface() {
    if (instance != VK_NULL_HANDLE) {
        if (debugMessenger != VK_NULL_HANDLE) {
            vkDestroyDebugUtilsMessengerEXT(instance, debugMessenger, nullptr);
        }
        vkDestroyInstance(instance, nullptr);
    }
}

// The device constructor cannot return an error, so a null vk stands for failure. The half-built
// device is then destroyed on return and the caller gets null. A successful device is handed over
// to the caller, but it was given this interface's pointer.
std::unique_ptr<RenderDevice> VulkanInterface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<VulkanDevice>(this, preferredDeviceName);
    if (device->vk == VK_NULL_HANDLE) {
        return nullptr;
    }
    return device;
}

// Same pattern as createDevice: build, test the handle, and return null in place of an interface
// without an instance.
std::unique_ptr<RenderInterface> CreateVulkanInterface(const VulkanInterfaceOptions& options) {
    auto renderInterface = std::make_unique<VulkanInterface>(options);
    if (renderInterface->instance == VK_NULL_HANDLE) {
        return nullptr;
    }
    return renderInterface;
}

std::unique_ptr<RenderInterface> CreateVulkanInterface() {
    VulkanInterfaceOptions options;
    // For debugging a renderer run: the same validation the tests use.
    const char* validation = std::getenv("OSTREL_VULKAN_VALIDATION");
    // Only the exact value "1" turns validation on; an unset variable, "0" or "true" leaves it
    // off. The other options keep their defaults.
    options.validation = validation != nullptr && std::strcmp(validation, "1") == 0;
    return CreateVulkanInterface(options);
}

// ---- formats ----

namespace {

// Indexed by the numeric value of RenderFormat, so the order here must follow that enum exactly; a
// swapped row would silently yield the wrong format. Too many rows fail to compile, but missing
// ones at the end become zero, which is VK_FORMAT_UNDEFINED. Several rows repeat a Vulkan format,
// so the mapping cannot be reversed.
constexpr VkFormat vkFormatTable[RenderFormatCount] = {
    VK_FORMAT_UNDEFINED,
    VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32G32B32A32_UINT,
    VK_FORMAT_R32G32B32A32_SINT,
    VK_FORMAT_R32G32B32_SFLOAT,
    VK_FORMAT_R32G32B32_SFLOAT,
    VK_FORMAT_R32G32B32_UINT,
    VK_FORMAT_R32G32B32_SINT,
    VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R16G16B16A16_UNORM,
    VK_FORMAT_R16G16B16A16_UINT,
    VK_FORMAT_R16G16B16A16_SNORM,
    VK_FORMAT_R16G16B16A16_SINT,
    VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_R32G32_UINT,
    VK_FORMAT_R32G32_SINT,
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_R8G8B8A8_UINT,
    VK_FORMAT_R8G8B8A8_SNORM,
    VK_FORMAT_R8G8B8A8_SINT,
    VK_FORMAT_B8G8R8A8_UNORM,
    VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R16G16_UNORM,
    VK_FORMAT_R16G16_UINT,
    VK_FORMAT_R16G16_SNORM,
    VK_FORMAT_R16G16_SINT,
    VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_D32_SFLOAT,
    VK_FORMAT_D32_SFLOAT_S8_UINT,
    VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_R32_UINT,
    VK_FORMAT_R32_SINT,
    VK_FORMAT_R8G8_UNORM,
    VK_FORMAT_R8G8_UNORM,
    VK_FORMAT_R8G8_UINT,
    VK_FORMAT_R8G8_SNORM,
    VK_FORMAT_R8G8_SINT,
    VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_D16_UNORM,
    VK_FORMAT_R16_UNORM,
    VK_FORMAT_R16_UINT,
    VK_FORMAT_R16_SNORM,
    VK_FORMAT_R16_SINT,
    VK_FORMAT_R8_UNORM,
    VK_FORMAT_R8_UNORM,
    VK_FORMAT_R8_UINT,
    VK_FORMAT_R8_SNORM,
    VK_FORMAT_R8_SINT,
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK,
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK,
    VK_FORMAT_BC1_RGBA_SRGB_BLOCK,
    VK_FORMAT_BC2_UNORM_BLOCK,
    VK_FORMAT_BC2_UNORM_BLOCK,
    VK_FORMAT_BC2_SRGB_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK,
    VK_FORMAT_BC3_SRGB_BLOCK,
    VK_FORMAT_BC4_UNORM_BLOCK,
    VK_FORMAT_BC4_UNORM_BLOCK,
    VK_FORMAT_BC4_SNORM_BLOCK,
    VK_FORMAT_BC5_UNORM_BLOCK,
    VK_FORMAT_BC5_UNORM_BLOCK,
    VK_FORMAT_BC5_SNORM_BLOCK,
    VK_FORMAT_BC6H_UFLOAT_BLOCK,
    VK_FORMAT_BC6H_UFLOAT_BLOCK,
    VK_FORMAT_BC6H_SFLOAT_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK,
    VK_FORMAT_BC7_SRGB_BLOCK,
};

} // namespace

// Values past the end of the table give VK_FORMAT_UNDEFINED instead of reading outside it. Callers
// cannot tell this from a format that maps to UNDEFINED by design, such as the first row.
VkFormat toVk(RenderFormat format) {
    const auto index = static_cast<uint32_t>(format);
    return index < RenderFormatCount ? vkFormatTable[index] : VK_FORMAT_UNDEFINED;
}

} // namespace ostrel
