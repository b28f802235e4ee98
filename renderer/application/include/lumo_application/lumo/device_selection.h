// The application's choices about the graphics device: which render interface and device to make
// (the configured API, the automatic fall-back to the other API, the driver work-arounds), what
// the device can do with the configured antialiasing, how many worker threads the host gets, and
// when a lost device may be replaced. The interfaces come from injected factories, so every
// branch runs against fake devices too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lumo/user_configuration.h"
#include "ostrel/render_interface.h"

namespace Lumo {

enum class SetupResult : int32_t {
    Success = 0,
    DynamicLibrariesNotFound = 1,
    InvalidGraphicsAPI = 2,
    GraphicsAPINotFound = 3,
    GraphicsDeviceNotFound = 4,
};

struct RenderInterfaceFactories {
    std::function<std::unique_ptr<ostrel::RenderInterface>()> d3d12;
    std::function<std::unique_ptr<ostrel::RenderInterface>()> vulkan;
};

// A driver version of four 16-bit parts, most significant first (24.20.11016.5).
constexpr uint64_t driverVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return (uint64_t(a) << 48) | (uint64_t(b) << 32) | (uint64_t(c) << 16) | uint64_t(d);
}

struct DriverWorkaround {
    bool fallBackToVulkan = false;
    bool hardwareResolve = true;
};

// The work-arounds for known Direct3D 12 drivers; on any other API only the configured hardware
// resolve counts.
DriverWorkaround driverWorkaround(const ostrel::RenderDeviceDescription& description, bool preferHDR,
                                  UserConfiguration::GraphicsAPI chosen, const UserConfiguration& configuration);

struct DeviceSelection {
    SetupResult result = SetupResult::GraphicsAPINotFound;
    UserConfiguration::GraphicsAPI api = UserConfiguration::GraphicsAPI::Vulkan;
    std::unique_ptr<ostrel::RenderInterface> renderInterface;
    std::unique_ptr<ostrel::RenderDevice> device;
    bool hardwareResolve = true;
};

// Whether a chosen device's name, vendor and driver version are printed (they are by default; a
// program prints them only when asked to be verbose).
void setPrintDeviceDescription(bool print);

// Makes the interface and device for the configured API, falling back once to the other API when
// the configuration says Automatic, then applies the driver work-arounds. Every failure prints its
// one line and returns its result.
// `resolve` turns Automatic into an API (the host's rule by default; tests play other hosts).
using GraphicsAPIResolver = UserConfiguration::GraphicsAPI (*)(UserConfiguration::GraphicsAPI);
DeviceSelection selectDevice(const UserConfiguration& configuration, const RenderInterfaceFactories& factories,
                             GraphicsAPIResolver resolve = UserConfiguration::resolveGraphicsAPI);

// `antialiasing` when the device can take its sample count for both the colour and the depth
// format, else None.
UserConfiguration::Antialiasing supportedAntialiasing(UserConfiguration::Antialiasing antialiasing,
                                                      ostrel::RenderSampleCounts colorCounts,
                                                      ostrel::RenderSampleCounts depthCounts);

struct WorkerThreadCounts {
    uint32_t rasterPrimary = 1;
    uint32_t rasterSecondary = 1;
    uint32_t textureStream = 1;
};

// For `threadsAvailable` hardware threads (0 counts as 1).
WorkerThreadCounts workerThreadCounts(uint32_t threadsAvailable);

// A device that replaced a lost one may not be lost again within a minute: the game would only
// loop through rebuilds. Times are steady nanoseconds.
class DeviceLossRule {
public:
    static constexpr int64_t MinimumLifetime = 60'000'000'000;

    // Empty when a rebuild may go ahead; else the reason the game ends.
    std::string checkLoss(int64_t now) const;
    void rebuilt(int64_t now) {
        lastRecreationTime = now;
        recreatedOnce = true;
    }

private:
    int64_t lastRecreationTime = 0;
    bool recreatedOnce = false;
};

} // namespace Lumo
