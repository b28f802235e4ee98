/*
 * Checks how a graphics API and device are chosen, when a driver forces a move to Vulkan, and
 * which limits follow from the device or the machine. Selection runs against fake factories whose
 * interfaces and devices can be made to fail one by one; the tests then compare the result, the
 * chosen API, the printed lines and the number of factory calls. The workaround, antialiasing,
 * thread count and device loss rules are called directly with plain values, so their exact limits
 * can be tested without any hardware.
 */
#include "lumo/device_selection.h"

#include <gtest/gtest.h>

#include "harness/fake_render_device.h"

namespace {

using UC = Lumo::UserConfiguration;
using API = UC::GraphicsAPI;
using Lumo::driverVersion;

// An interface whose devices carry a given description, or that makes none.
class DescribedInterface final : public ostrel::RenderInterface {
public:
    DescribedInterface(bool makesDevices, ostrel::RenderDeviceDescription description)
        : makesDevices(makesDevices), description(std::move(description)) {}
    std::unique_ptr<ostrel::RenderDevice> createDevice(const std::string&) override {
        if (!makesDevices) return nullptr;
        auto device = std::make_unique<harness::FakeRenderDevice>();
        device->description = description;
        // Both values are copied when the device is made; changing the interface later does not
        // affect a device it already handed out.
        device->capabilities.preferHDR = preferHDR;
        return device;
    }
    const std::vector<std::string>& getDeviceNames() const override { return names; }
    const ostrel::RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }

    bool makesDevices;
    bool preferHDR = false;
    ostrel::RenderDeviceDescription description;
    std::vector<std::string> names;
    ostrel::RenderInterfaceCapabilities capabilities;
};

// A pair of backends with a switch for each point of failure. The factories capture this and read
// the switches when called, so a test may change them between selections, but the object must
// outlive the factories.
struct Backends {
    bool d3d12Interface = true, d3d12Device = true, vulkanInterface = true, vulkanDevice = true;
    // Vendor 0x1234 matches none of the driver rules, so a D3D12 device stays selected unless a
    // test sets another vendor.
    ostrel::RenderDeviceDescription d3d12Description{"D3D12 GPU", ostrel::RenderDeviceType::UNKNOWN, 0x1234, 1, 0};
    int d3d12Made = 0, vulkanMade = 0;

    Lumo::RenderInterfaceFactories factories() {
        Lumo::RenderInterfaceFactories f;
        f.d3d12 = [this]() -> std::unique_ptr<ostrel::RenderInterface> {
            // Counted before the failure check, so an attempt that yields no interface is counted
            // too.
            ++d3d12Made;
            if (!d3d12Interface) return nullptr;
            return std::make_unique<DescribedInterface>(d3d12Device, d3d12Description);
        };
        f.vulkan = [this]() -> std::unique_ptr<ostrel::RenderInterface> {
            ++vulkanMade;
            if (!vulkanInterface) return nullptr;
            return std::make_unique<DescribedInterface>(
                vulkanDevice,
                ostrel::RenderDeviceDescription{"Vulkan GPU", ostrel::RenderDeviceType::UNKNOWN, 0x5678, 2, 0});
        };
        return f;
    }
};

// Runs one selection and captures what it writes to stderr. The capture is ended even when the
// caller wants no errors, because GoogleTest allows only one stderr capture at a time.
Lumo::DeviceSelection select(API api, Backends& backends, std::string* errors = nullptr) {
    UC config;
    config.graphicsAPI = api;
    testing::internal::CaptureStderr();
    auto selection = Lumo::selectDevice(config, backends.factories());
    const std::string err = testing::internal::GetCapturedStderr();
    if (errors) *errors = err;
    return selection;
}

TEST(DeviceSelection, AutomaticEndsOnVulkanHere) {
    Backends backends;
    const auto selection = select(API::Automatic, backends);
    EXPECT_EQ(selection.result, Lumo::SetupResult::Success);
    EXPECT_EQ(selection.api, API::Vulkan);
    // Automatic tries Vulkan first, and once that succeeds no D3D12 interface is even created.
    EXPECT_EQ(backends.d3d12Made, 0);
}

TEST(DeviceSelection, FailingAutomaticFallsBackOnceWithOneLine) {
    Backends backends;
    backends.vulkanDevice = false;
    std::string errors;
    auto selection = select(API::Automatic, backends, &errors);
    EXPECT_EQ(selection.result, Lumo::SetupResult::Success);
    EXPECT_EQ(selection.api, API::D3D12);
    EXPECT_EQ(errors, "Unable to initialize a Vulkan device. Falling back to D3D12.\n");

    // With both devices failing, the fallback is tried once and the search ends there. The counter
    // runs over both selections of this test, one D3D12 attempt each, hence 2 below.
    backends.d3d12Device = false;
    selection = select(API::Automatic, backends, &errors);
    EXPECT_EQ(selection.result, Lumo::SetupResult::GraphicsDeviceNotFound);
    EXPECT_EQ(errors, "Unable to initialize a Vulkan device. Falling back to D3D12.\n"
                      "Unable to find compatible graphics device.\n");
    EXPECT_EQ(backends.d3d12Made, 2);
}

TEST(DeviceSelection, ExplicitApiDoesNotFallBack) {
    Backends backends;
    backends.d3d12Interface = false;
    std::string errors;
    const auto selection = select(API::D3D12, backends, &errors);
    // A missing interface gives GraphicsAPINotFound, while an interface that makes no device gives
    // GraphicsDeviceNotFound, as in the fallback test.
    EXPECT_EQ(selection.result, Lumo::SetupResult::GraphicsAPINotFound);
    EXPECT_EQ(errors, "Unable to initialize graphics API.\n");
    EXPECT_EQ(backends.vulkanMade, 0);
}

TEST(DeviceSelection, MetalIsRefused) {
    Backends backends;
    std::string errors;
    const auto selection = select(API::Metal, backends, &errors);
    EXPECT_EQ(selection.result, Lumo::SetupResult::InvalidGraphicsAPI);
    EXPECT_EQ(errors, "Metal is not supported on this platform. Please select a different Graphics API.\n");
}

TEST(DeviceSelection, DriverWorkaroundMovesAnOldIntelDriverToVulkan) {
    Backends backends;
    backends.d3d12Description.vendorId = 0x8086;
    // One build below 31.0.101.2116, the first Intel version that may stay on D3D12.
    backends.d3d12Description.driverVersion = driverVersion(31, 0, 101, 2115);
    // The workaround reports on stdout, whereas select captures only stderr, so the two captures
    // can overlap.
    testing::internal::CaptureStdout();
    const auto selection = select(API::D3D12, backends);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(selection.result, Lumo::SetupResult::Success);
    EXPECT_EQ(selection.api, API::Vulkan);
    EXPECT_NE(out.find("Falling back to Vulkan due to device workaround.\n"), std::string::npos);
    EXPECT_NE(out.find("Device Vendor: 0x8086\n"), std::string::npos);
    // The version packs four 16-bit fields, highest first: 31 is 0x1f, 0 is 0x0000, 101 is 0x0065
    // and 2115 is 0x0843, which together print as 0x1f000000650843.
    EXPECT_NE(out.find("Driver Version: 0x1f000000650843\n"), std::string::npos);
}

TEST(DriverWorkaround, VersionBoundaries) {
    struct Case {
        const char* name;
        uint32_t vendor;
        uint64_t version;
        API configured;
        UC::HardwareResolve resolve;
        bool fallBack;
        bool hardwareResolve;
    };
    const auto Auto = UC::HardwareResolve::Automatic;
    // The AMD and Intel limits are exclusive: the version at the limit stays on D3D12. The old
    // NVIDIA driver moves to Vulkan only if the API was left on Automatic; an explicit D3D12 is
    // respected. From NVIDIA 32.0.15.6590 on, automatic hardware resolve turns off, while Enabled
    // and Disabled override the driver check.
    const Case cases[] = {
        {"AMD below", 0x1002, driverVersion(24, 20, 11016, 4), API::D3D12, Auto, true, true},
        {"AMD at", 0x1002, driverVersion(24, 20, 11016, 5), API::D3D12, Auto, false, true},
        {"Intel below", 0x8086, driverVersion(31, 0, 101, 2115), API::D3D12, Auto, true, true},
        {"Intel at", 0x8086, driverVersion(31, 0, 101, 2116), API::D3D12, Auto, false, true},
        {"NVIDIA old automatic", 0x10DE, driverVersion(30, 0, 14, 7514), API::Automatic, Auto, true, true},
        {"NVIDIA old explicit", 0x10DE, driverVersion(30, 0, 14, 7514), API::D3D12, Auto, false, true},
        {"NVIDIA past old", 0x10DE, driverVersion(30, 0, 14, 7515), API::Automatic, Auto, false, true},
        {"NVIDIA before resolve bound", 0x10DE, driverVersion(32, 0, 15, 6589), API::D3D12, Auto, false, true},
        {"NVIDIA at resolve bound", 0x10DE, driverVersion(32, 0, 15, 6590), API::D3D12, Auto, false, false},
        {"NVIDIA resolve forced on", 0x10DE, driverVersion(33, 0, 0, 0), API::D3D12, UC::HardwareResolve::Enabled,
         false, true},
        {"NVIDIA resolve off", 0x10DE, driverVersion(1, 0, 0, 0), API::D3D12, UC::HardwareResolve::Disabled, false,
         false},
        {"other vendor", 0x1234, 0, API::D3D12, Auto, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UC config;
        config.graphicsAPI = c.configured;
        config.hardwareResolve = c.resolve;
        ostrel::RenderDeviceDescription description;
        description.vendorId = c.vendor;
        description.driverVersion = c.version;
        // The API in use is passed as D3D12 for every row, separately from the configured one,
        // because the rule for old NVIDIA drivers depends on both.
        const auto workaround = Lumo::driverWorkaround(description, false, API::D3D12, config);
        EXPECT_EQ(workaround.fallBackToVulkan, c.fallBack);
        EXPECT_EQ(workaround.hardwareResolve, c.hardwareResolve);
    }
}

TEST(DriverWorkaround, HdrRadeonOnAutomaticAndOnlyOnD3D12) {
    UC config;
    ostrel::RenderDeviceDescription description;
    description.vendorId = 0x1002;
    // Above the AMD limit of 24.20.11016.5, so the version rule stays quiet and only the HDR rule
    // can cause the fallback.
    description.driverVersion = driverVersion(25, 0, 0, 0);
    description.name = "AMD Radeon(TM) RX 7900 XT";
    EXPECT_TRUE(Lumo::driverWorkaround(description, true, API::D3D12, config).fallBackToVulkan);
    // Each further check changes one condition of the case that falls back: no HDR preference,
    // already on Vulkan, or a colour format chosen explicitly. Any one of them is enough to stay.
    EXPECT_FALSE(Lumo::driverWorkaround(description, false, API::D3D12, config).fallBackToVulkan);
    EXPECT_FALSE(Lumo::driverWorkaround(description, true, API::Vulkan, config).fallBackToVulkan);
    config.internalColorFormat = UC::InternalColorFormat::High;
    EXPECT_FALSE(Lumo::driverWorkaround(description, true, API::D3D12, config).fallBackToVulkan);
}

TEST(DeviceCapabilities, UnsupportedAntialiasingBecomesNone) {
    using AA = UC::Antialiasing;
    EXPECT_EQ(Lumo::supportedAntialiasing(AA::MSAA4X, 0x1 | 0x2 | 0x4, 0x1 | 0x4), AA::MSAA4X);
    // Each mask bit has the value of its sample count, so 4x needs 0x4 in both masks. Both hold
    // 0x2 here, yet the result is None and not 2x: an unsupported mode is dropped, not lowered.
    EXPECT_EQ(Lumo::supportedAntialiasing(AA::MSAA4X, 0x1 | 0x2 | 0x4, 0x1 | 0x2), AA::None);
    EXPECT_EQ(Lumo::supportedAntialiasing(AA::MSAA8X, 0x1, 0x1), AA::None);
    EXPECT_EQ(Lumo::supportedAntialiasing(AA::None, 0x1, 0x1), AA::None);
}

TEST(DeviceCapabilities, WorkerThreadCounts) {
    struct Case {
        uint32_t threads, primary, secondary, stream;
    };
    // The expected counts are half the threads, the threads less two, and a quarter of them, each
    // at least 1. For 16 that gives 8, 14 and 4. The rows 0 and 1 matter because an unsigned
    // subtraction of two would wrap around there.
    for (const Case& c : {Case{0, 1, 1, 1}, Case{1, 1, 1, 1}, Case{3, 1, 1, 1}, Case{4, 2, 2, 1}, Case{16, 8, 14, 4}}) {
        const auto counts = Lumo::workerThreadCounts(c.threads);
        EXPECT_EQ(counts.rasterPrimary, c.primary) << c.threads;
        EXPECT_EQ(counts.rasterSecondary, c.secondary) << c.threads;
        EXPECT_EQ(counts.textureStream, c.stream) << c.threads;
    }
}

TEST(DeviceLossRule, SecondLossWithinAMinuteEndsTheGame) {
    Lumo::DeviceLossRule rule;
    EXPECT_EQ(rule.checkLoss(5'000'000'000), ""); // the first loss always rebuilds
    rule.rebuilt(10'000'000'000);
    // Times are in nanoseconds and the minute runs from the rebuild, not from the first loss: 69 s
    // is 59 s after the rebuild at 10 s, although 64 s after the loss at 5 s.
    EXPECT_EQ(rule.checkLoss(10'000'000'000 + 59'000'000'000),
              "the graphics device that replaced a lost one was lost too, 59 s after it was made");
    // At 61 s the replacement has lasted long enough. The check before it did not move the start
    // of the minute, which only rebuilt sets.
    EXPECT_EQ(rule.checkLoss(10'000'000'000 + 61'000'000'000), "");
}

} // namespace
