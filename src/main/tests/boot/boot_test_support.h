#pragma once
// What the tests that boot the whole program share: a private X display and a folder that a test
// and its child (the test program run again for a death test) both use.

#include "harness/temp_folder.h"
#include "vulkan_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace t2_test {

// A display of the run's own, started by the parent and inherited by the child (which is the test
// program run again): a server the child started would outlive its quick end and hold the pipe the
// parent reads the child's output from. No message bus: the run talks to nothing of the machine's.
// Its screen is the program's least window, 640 x 480, which a window of that size fills.
inline void use_private_display() {
    static std::unique_ptr<ostrel::vktest::PrivateXServer> server;
    // A test's child (the test program run again) has its parent's display in its environment.
    if (server == nullptr && std::getenv("T2_BOOT_TEST_DISPLAY") != nullptr) return;
    if (server == nullptr) server = std::make_unique<ostrel::vktest::PrivateXServer>("640x480x24");
    ASSERT_TRUE(server->running()) << server->failure();
    // Again at every call: a test before this one may have moved the tests to a display of its own.
    setenv("DISPLAY", server->displayName().c_str(), 1);
    setenv("T2_BOOT_TEST_DISPLAY", "1", 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quarn-test-bus", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quarn-test-bus", 1);
}

// The folder a test and its child share: made by the parent, whose environment the child (the
// test program run again) inherits.
class SharedFolder {
public:
    SharedFolder() {
        if (const char* given = std::getenv("T2_BOOT_TEST_FOLDER")) {
            path_ = given;
            return;
        }
        own_ = std::make_unique<harness::TempFolder>();
        path_ = own_->path();
        setenv("T2_BOOT_TEST_FOLDER", path_.c_str(), 1);
    }
    ~SharedFolder() {
        if (own_) unsetenv("T2_BOOT_TEST_FOLDER");
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::unique_ptr<harness::TempFolder> own_;
    std::filesystem::path path_;
};

} // namespace t2_test
