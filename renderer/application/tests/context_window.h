// What the tests that drive a renderer context on lavapipe share: a window of the private display
// (`SdlDisplayEnvironment`), the data folder the context keeps its files in, a validated Vulkan
// interface whose devices the context borrows (so that their validation messages can be counted
// after the context ended), and the hooks each such test sets. Include it after every other
// header: it brings in Xlib, whose macros would clash with theirs.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "app_test_support.h"
#include "harness/temp_folder.h"
#include "lumo/lumo_context.h"
#include "lumo/vi_registers.h"
#include "vulkan_test_support.h"
#include "window_probes.h"

namespace lumo_test {

// The VI registers in the order the runtime hands them to the context.
inline std::array<uint32_t, 14> viWords(const Lumo::VIRegisters& vi) {
    return {vi.STATUS, vi.ORIGIN, vi.WIDTH,   vi.V_INTR,  vi.V_CURRENT, vi.BURST,   vi.V_SYNC,
            vi.H_SYNC, vi.LEAP,   vi.H_START, vi.V_START, vi.V_BURST,   vi.X_SCALE, vi.Y_SCALE};
}

class ContextWindow {
public:
    explicit ContextWindow(std::string title) : title(std::move(title)) {}
    ContextWindow(const ContextWindow&) = delete;
    ContextWindow& operator=(const ContextWindow&) = delete;
    ~ContextWindow() { close(); }

    // A 320x180 window at the private screen's corner (the screen is 320x240: the window lies
    // wholly on it for XGetImage); false with `failure` set.
    bool open() {
        vulkan = ostrel::vktest::makeValidatedInterface();
        if (vulkan == nullptr) return fail("no validated Vulkan interface");
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(SDL_GetError());
        window = SDL_CreateWindow(title.c_str(), 0, 0, 320, 180, 0);
        if (window == nullptr) return fail(SDL_GetError());
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return fail(SDL_GetError());
        native = info.info.x11.window;
        return true;
    }

    // The context draws itself on the borrowed interface, shows no message box and reads `vi` as
    // the VI registers (which must outlive the context).
    quarnui::renderer::ContextHooks hooks(std::array<uint32_t, 14>& vi) {
        quarnui::renderer::ContextHooks hooks;
        hooks.application.factories.vulkan = [this]() -> std::unique_ptr<ostrel::RenderInterface> {
            return std::make_unique<Lumo::apptest::BorrowedInterface>(*vulkan);
        };
        hooks.application.ownDrawing = true;
        hooks.application.messageBox = [](const std::string&, const std::string&) { FAIL() << "no box expected"; };
        hooks.viRegisters = [&vi] { return vi.data(); };
        return hooks;
    }

    kalvane::WindowHandle handle() const { return {window, std::this_thread::get_id()}; }

    // Clears the context hooks and closes the window, once the context ended.
    void close() {
        if (closed) return;
        closed = true;
        quarnui::renderer::set_context_hooks({});
        if (window != nullptr) SDL_DestroyWindow(window);
        window = nullptr;
        unsetenv("XDG_DATA_HOME");
    }

    uint32_t validationErrors() const { return vulkan != nullptr ? vulkan->validationErrorCount.load() : 0; }

    std::string failure;
    Window native = 0;

private:
    bool fail(const std::string& why) {
        failure = why;
        return false;
    }

    std::string title;
    std::unique_ptr<ostrel::VulkanInterface> vulkan;
    harness::TempFolder data;
    SDL_Window* window = nullptr;
    bool closed = false;
};

} // namespace lumo_test
