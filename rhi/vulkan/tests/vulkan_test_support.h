// Shared set-up for the Vulkan tests: one validated instance and lavapipe device per test
// suite, and a private X server for the tests that need a window.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/types.h>

#include "render_scene.h"
#include "vulkan_backend.h"

namespace ostrel::vktest {

// Owns a validated interface and a device; validation errors are counted by the interface.
class VulkanDeviceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static VulkanInterface* vulkanInterface() { return renderInterface.get(); }
    static VulkanDevice* device() { return renderDevice.get(); }
    static uint32_t validationErrors() { return renderInterface ? renderInterface->validationErrorCount.load() : 0; }

    static std::unique_ptr<VulkanInterface> renderInterface;
    static std::unique_ptr<VulkanDevice> renderDevice;

private:
    uint32_t errorsAtStart = 0;
};

// Replaces a volk entry point for the life of the object, so that a test can see (and pass on)
// the calls the back end makes. The original stays reachable through original().
template <typename Fn>
class ScopedHook {
public:
    ScopedHook(Fn& slot, Fn replacement) : slot(slot), saved(slot) { slot = replacement; }
    ~ScopedHook() { slot = saved; }
    ScopedHook(const ScopedHook&) = delete;
    ScopedHook& operator=(const ScopedHook&) = delete;
    Fn original() const { return saved; }

private:
    Fn& slot;
    Fn saved;
};

// A validated interface, null (with a test failure) when none can be made.
std::unique_ptr<VulkanInterface> makeValidatedInterface();
std::unique_ptr<VulkanDevice> makeDevice(VulkanInterface& renderInterface);
// An interface without validation, for measurements the layers would disturb.
std::unique_ptr<VulkanInterface> makePlainInterface();

// An Xvfb server on a display number it picks itself (-displayfd), stopped when destroyed; its
// screen is `screen` (width x height x depth).
class PrivateXServer {
public:
    explicit PrivateXServer(const char* screen = "320x240x24");
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool running() const { return pid > 0 && !display.empty(); }
    const std::string& displayName() const { return display; }
    const std::string& failure() const { return error; }

private:
    pid_t pid = -1;
    std::string display;
    std::string error;
};

} // namespace ostrel::vktest
