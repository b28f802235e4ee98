// Fake render interfaces for the Application's tests: each factory counts what it was asked for
// and makes fake devices with the description, capabilities and sample counts a test gives, and a
// host record with the pointers, the clock and the message box an Application is made with.
#pragma once

#include <dirent.h>

#include <array>
#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness/fake_render_device.h"
#include "lumo/application.h"
#include "lumo/render_target.h"

namespace Lumo::apptest {

// The threads of this process whose name starts with `prefix` (the renderer's are "Lumo ...").
inline size_t liveThreadsNamed(const std::string& prefix) {
    size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name.rfind(prefix, 0) == 0) ++count;
        }
        closedir(tasks);
    }
    return count;
}

// Hands out the devices of an interface that outlives the Application, so that what happened on
// them (the validation errors of a validated one) can be counted after it ended.
class BorrowedInterface final : public ostrel::RenderInterface {
public:
    explicit BorrowedInterface(ostrel::RenderInterface& inner) : inner(inner) {}
    std::unique_ptr<ostrel::RenderDevice> createDevice(const std::string& name) override {
        return inner.createDevice(name);
    }
    const std::vector<std::string>& getDeviceNames() const override { return inner.getDeviceNames(); }
    const ostrel::RenderInterfaceCapabilities& getCapabilities() const override { return inner.getCapabilities(); }

private:
    ostrel::RenderInterface& inner;
};

struct FakeBackend {
    bool makesInterfaces = true;
    bool makesDevices = true;
    ostrel::RenderDeviceDescription description;
    ostrel::RenderDeviceCapabilities capabilities;
    std::vector<std::pair<ostrel::RenderFormat, ostrel::RenderSampleCounts>> sampleCounts;
    int made = 0;
    // Every device made, in order; owned by the Application.
    std::vector<harness::FakeRenderDevice*> devices;
};

class FakeInterface final : public ostrel::RenderInterface {
public:
    explicit FakeInterface(FakeBackend& backend) : backend(backend) {
        capabilities.shaderFormat = ostrel::RenderShaderFormat::SPIRV;
    }
    std::unique_ptr<ostrel::RenderDevice> createDevice(const std::string&) override {
        if (!backend.makesDevices) return nullptr;
        auto device = std::make_unique<harness::FakeRenderDevice>();
        device->description = backend.description;
        device->capabilities = backend.capabilities;
        device->formatSampleCounts = backend.sampleCounts;
        backend.devices.push_back(device.get());
        return device;
    }
    const std::vector<std::string>& getDeviceNames() const override { return names; }
    const ostrel::RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }

private:
    FakeBackend& backend;
    std::vector<std::string> names;
    ostrel::RenderInterfaceCapabilities capabilities;
};

struct Backends {
    FakeBackend d3d12;
    FakeBackend vulkan;

    Backends() {
        d3d12.description = {"D3D12 GPU", ostrel::RenderDeviceType::DISCRETE, 0x1234, 1, 0};
        vulkan.description = {"Vulkan GPU", ostrel::RenderDeviceType::DISCRETE, 0x5678, 2, 0};
    }

    RenderInterfaceFactories factories() {
        auto make = [](FakeBackend& backend) {
            return [&backend]() -> std::unique_ptr<ostrel::RenderInterface> {
                ++backend.made;
                if (!backend.makesInterfaces) return nullptr;
                return std::make_unique<FakeInterface>(backend);
            };
        };
        return {make(d3d12), make(vulkan)};
    }
};

// What a host gives an Application: RDRAM, the registers, and the injected services.
struct Host {
    explicit Host(Backends& backends) {
        services.factories = backends.factories();
        services.openOwnWindow = false;
        services.threadsAvailable = 2;
        services.clock = [this] { return clock.load(); };
        services.messageBox = [this](const std::string& title, const std::string& text) {
            boxes.emplace_back(title, text);
        };
        core.rdram = rdram.data();
        core.miInterrupt = &miInterrupt;
        for (size_t i = 0; i < vi.size(); i++) core.viRegisters[i] = &vi[i];
    }

    std::unique_ptr<Application> make() {
        auto app = std::make_unique<Application>(core, configuration, services);
        return app;
    }

    std::vector<uint8_t> rdram = std::vector<uint8_t>(0x10000);
    uint32_t miInterrupt = 0;
    std::array<uint32_t, 14> vi{};
    Application::Core core;
    ApplicationConfiguration configuration;
    ApplicationServices services;
    std::atomic<int64_t> clock{0};
    std::vector<std::pair<std::string, std::string>> boxes;
};

} // namespace Lumo::apptest
