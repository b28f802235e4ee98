// What the window and present tests share: a private X display for the run, and the VI modes
// their pictures are shown in.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "vi_test_modes.h"
#include "vulkan_test_support.h"

namespace lumo_test {

// A display of the run's own and no message bus: the tests talk to nothing of the machine's, and
// SDL keeps no bus connection that outlives the run. SDL itself ends with the run. The screen is
// 320x240: a window read back with XGetImage must lie wholly on it.
struct SdlDisplayEnvironment : ::testing::Environment {
    void SetUp() override {
        server = std::make_unique<ostrel::vktest::PrivateXServer>();
        ASSERT_TRUE(server->running()) << server->failure();
        setenv("DISPLAY", server->displayName().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quarn-test-bus", 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quarn-test-bus", 1);
    }
    void TearDown() override {
        SDL_Quit();
        server.reset();
    }
    std::unique_ptr<ostrel::vktest::PrivateXServer> server;
};

} // namespace lumo_test
