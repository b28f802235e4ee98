/*
 * Chooses a graphics API, creates its interface and device, and decides whether the driver calls
 * for a switch to Vulkan. `selectDevice` resolves the configured API, tries the other one if the
 * choice was automatic and no device came up, then asks `driverWorkaround` about the device it
 * got. Smaller rules on antialiasing support, worker thread counts and repeated device loss
 * follow; they work on their arguments or stored times and do not touch the selection.
 */
#include "lumo/device_selection.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>

namespace Lumo {

using API = UserConfiguration::GraphicsAPI;

// Vulkan devices leave early with just the configured resolve setting, since the vendor rules
// concern D3D12 drivers. Some rules apply even when the user asked for D3D12 explicitly, others
// only when the API was left on Automatic.
DriverWorkaround driverWorkaround(const ostrel::RenderDeviceDescription& description, bool preferHDR, API chosen,
                                  const UserConfiguration& configuration) {
    DriverWorkaround workaround;
    workaround.hardwareResolve = configuration.hardwareResolve != UserConfiguration::HardwareResolve::Disabled;
    if (chosen != API::D3D12) return workaround;
    const uint64_t version = description.driverVersion;
    const bool automatic = configuration.graphicsAPI == API::Automatic;
    switch (description.vendorId) {
    case 0x1002: // AMD
        // A driver this old forces Vulkan whatever the configuration says. The branch after it
        // needs all its conditions at once: automatic API, a matching device name, automatic color
        // format and a device that prefers HDR.
        if (version < driverVersion(24, 20, 11016, 5)) {
            workaround.fallBackToVulkan = true;
        } else if (automatic &&
                   (description.name.find("AMD Radeon RX 7") != std::string::npos ||
                    description.name.find("AMD Radeon(TM) RX 7") != std::string::npos) &&
                   configuration.internalColorFormat == UserConfiguration::InternalColorFormat::Automatic &&
                   preferHDR) {
            workaround.fallBackToVulkan = true;
        }
        break;
    case 0x8086: // Intel
        if (version < driverVersion(31, 0, 101, 2116)) workaround.fallBackToVulkan = true;
        break;
    case 0x10DE: // NVIDIA
        // An explicit setting wins here; the driver version decides only in the default case.
        switch (configuration.hardwareResolve) {
        case UserConfiguration::HardwareResolve::Enabled: workaround.hardwareResolve = true; break;
        case UserConfiguration::HardwareResolve::Disabled: workaround.hardwareResolve = false; break;
        default: workaround.hardwareResolve = version + 1 < driverVersion(32, 0, 15, 6591); break;
        }
        // Unlike the two vendors above, an old driver here does not override an explicit choice of
        // D3D12.
        if (automatic && version <= driverVersion(30, 0, 14, 7514)) workaround.fallBackToVulkan = true;
        break;
    default: break;
    }
    return workaround;
}

namespace {

// Whatever is not D3D12 gets the Vulkan factory, so callers must have ruled out other APIs first,
// as `selectDevice` does. An empty factory gives null, which is treated like an interface that
// could not be created.
std::unique_ptr<ostrel::RenderInterface> createInterface(API api, const RenderInterfaceFactories& factories) {
    const auto& factory = api == API::D3D12 ? factories.d3d12 : factories.vulkan;
    return factory ? factory() : nullptr;
}

// Atomic, so the setting can be changed from another thread while a device is being selected.
std::atomic<bool> printDeviceDescription{true};

void printDescription(const ostrel::RenderDeviceDescription& description) {
    if (!printDeviceDescription.load()) return;
    std::printf("Device Name: %s\n", description.name.c_str());
    std::printf("Device Vendor: 0x%X\n", description.vendorId);
    std::printf("Driver Version: 0x%" PRIx64 "\n", description.driverVersion);
}

} // namespace

void setPrintDeviceDescription(bool print) { printDeviceDescription.store(print); }

// On failure, `result` tells which stage failed and `api` names the API tried last. The interface
// can still be set when just the device is missing.
DeviceSelection selectDevice(const UserConfiguration& configuration, const RenderInterfaceFactories& factories,
                             GraphicsAPIResolver resolve) {
    DeviceSelection selection;
    selection.api = resolve(configuration.graphicsAPI);
    if (selection.api == API::Metal) {
        std::fprintf(stderr, "Metal is not supported on this platform. Please select a different Graphics API.\n");
        selection.result = SetupResult::InvalidGraphicsAPI;
        return selection;
    }
    if (selection.api != API::D3D12 && selection.api != API::Vulkan) {
        std::fprintf(stderr, "Unknown Graphics API specified in configuration.\n");
        selection.result = SetupResult::InvalidGraphicsAPI;
        return selection;
    }

    // Reads `selection.api` at the time of the call, so the fallback changes that field first and
    // then calls this again.
    auto attempt = [&] {
        selection.renderInterface = createInterface(selection.api, factories);
        selection.device = selection.renderInterface ? selection.renderInterface->createDevice("") : nullptr;
    };
    attempt();
    // An explicitly chosen API is not replaced when it fails; the errors below report it instead.
    if (!selection.device && configuration.graphicsAPI == API::Automatic) {
        if (selection.api == API::D3D12) {
            std::fprintf(stderr, "Unable to initialize a D3D12 device. Falling back to Vulkan.\n");
            selection.api = API::Vulkan;
        } else {
            std::fprintf(stderr, "Unable to initialize a Vulkan device. Falling back to D3D12.\n");
            selection.api = API::D3D12;
        }
        selection.renderInterface.reset();
        attempt();
    }
    // The interface is tested before the device, because a missing interface also leaves the
    // device null and would otherwise be reported as a missing device.
    if (!selection.renderInterface) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        selection.result = SetupResult::GraphicsAPINotFound;
        return selection;
    }
    if (!selection.device) {
        std::fprintf(stderr, "Unable to find compatible graphics device.\n");
        selection.result = SetupResult::GraphicsDeviceNotFound;
        return selection;
    }
    printDescription(selection.device->getDescription());

    const DriverWorkaround workaround =
        driverWorkaround(selection.device->getDescription(), selection.device->getCapabilities().preferHDR,
                         selection.api, configuration);
    // Taken from the first device's description and kept if the switch to Vulkan follows.
    selection.hardwareResolve = workaround.hardwareResolve;
    if (workaround.fallBackToVulkan) {
        std::printf("Falling back to Vulkan due to device workaround.\n");
        // The device goes before the interface that created it, and both go before the Vulkan pair
        // is made, so the two APIs are not held at once.
        selection.device.reset();
        selection.renderInterface.reset();
        selection.api = API::Vulkan;
        selection.renderInterface = createInterface(API::Vulkan, factories);
        if (!selection.renderInterface) {
            std::fprintf(stderr, "Unable to initialize graphics API.\n");
            selection.result = SetupResult::GraphicsAPINotFound;
            return selection;
        }
        selection.device = selection.renderInterface->createDevice("");
        if (!selection.device) {
            std::fprintf(stderr, "Unable to find compatible graphics device.\n");
            selection.result = SetupResult::GraphicsDeviceNotFound;
            return selection;
        }
        printDescription(selection.device->getDescription());
    }
    selection.result = SetupResult::Success;
    return selection;
}

// The sample count serves as a bit that must be set in both masks. With 4 samples, color mask 15
// and depth mask 3, the result is 15 & 3 & 4 = 0 and antialiasing is turned off; no lower count is
// tried.
UserConfiguration::Antialiasing supportedAntialiasing(UserConfiguration::Antialiasing antialiasing,
                                                      ostrel::RenderSampleCounts colorCounts,
                                                      ostrel::RenderSampleCounts depthCounts) {
    const uint32_t samples = UserConfiguration::sampleCountFromAntialiasing(antialiasing);
    if ((colorCounts & depthCounts & samples) == 0) return UserConfiguration::Antialiasing::None;
    return antialiasing;
}

// No count falls below 1, even for 0 available threads. Eight threads give 4, 6 and 2; four give
// 2, 2 and 1; three or fewer give 1 each. The pools are sized independently, so their sum can
// exceed the number of threads.
WorkerThreadCounts workerThreadCounts(uint32_t threadsAvailable) {
    const uint32_t t = std::max<uint32_t>(threadsAvailable, 1);
    WorkerThreadCounts counts;
    counts.rasterPrimary = std::max<uint32_t>(t / 2, 1);
    // The test for 4 also keeps the unsigned subtraction from wrapping around when there is 1
    // thread.
    counts.rasterSecondary = t >= 4 ? t - 2 : 1;
    counts.textureStream = std::max<uint32_t>(t / 4, 1);
    return counts;
}

// An empty result means that the loss is acceptable: either no device has been recreated yet, or
// the replacement lived for at least `MinimumLifetime`. Otherwise the text gives the reason. Times
// are in nanoseconds and the age is cut to whole seconds, so 2,500,000,000 reads as 2 s.
std::string DeviceLossRule::checkLoss(int64_t now) const {
    const int64_t age = now - lastRecreationTime;
    if (!recreatedOnce || age >= MinimumLifetime) return {};
    char message[128];
    std::snprintf(message, sizeof(message),
                  "the graphics device that replaced a lost one was lost too, %d s after it was made",
                  int(age / 1'000'000'000));
    return message;
}

} // namespace Lumo
