/*
 * Wraps an SDL window, either borrowed or created here, and answers questions about its native
 * handle, size, refresh rate, visibility and movement. With a listener, the constructor puts
 * itself into SDL's event filter and, on X11, registers for loss of the display connection and
 * destruction of the window; the destructor unregisters and puts the earlier filter back. Loss of
 * the connection sets one atomic flag, which the query methods test first, so that they return a
 * neutral value instead of calling SDL on a dead connection.
 */
#include "lumo/application_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

#include "platform/display_connection.h"

namespace Lumo {

// Scancodes name the physical key, whatever the keyboard layout. Key repeats are key-down events
// too, so a held F1 yields 0 again with each repeat.
std::optional<uint32_t> keyActionForEvent(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN) return std::nullopt;
    switch (event.key.keysym.scancode) {
    case SDL_SCANCODE_F1: return 0u;
    case SDL_SCANCODE_F2: return 1u;
    case SDL_SCANCODE_F3: return 2u;
    case SDL_SCANCODE_F4: return 3u;
    default: return std::nullopt;
    }
}

// The caller keeps ownership: destroying the wrapper leaves the window and SDL's video subsystem
// alone.
std::unique_ptr<ApplicationWindow> ApplicationWindow::wrap(SDL_Window* window, Listener* listener) {
    if (window == nullptr) return nullptr;
    return std::unique_ptr<ApplicationWindow>(new ApplicationWindow(window, false, listener));
}

std::unique_ptr<ApplicationWindow> ApplicationWindow::open(const std::string& title, uint32_t width, uint32_t height,
                                                           Listener* listener) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "The window cannot be opened: %s\n", SDL_GetError());
        return nullptr;
    }
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, int(width),
                                          int(height), SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        std::fprintf(stderr, "The window cannot be opened: %s\n", SDL_GetError());
        // SDL counts the starts of a subsystem, so each successful one needs its own quit: here on
        // failure, otherwise in the destructor of the owned window.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return std::unique_ptr<ApplicationWindow>(new ApplicationWindow(window, true, listener));
}

// `this` is registered as callback data, so the object must stay at one address, and the callbacks
// use the listener, which must therefore outlive it.
ApplicationWindow::ApplicationWindow(SDL_Window* window, bool owned, Listener* listener)
    : window(window), owned(owned), listener(listener) {
    if (listener != nullptr) {
        // One process-wide filter: keep the one in place and hand it what this window passes on.
        SDL_GetEventFilter(&previousFilter, &previousUserdata);
        SDL_SetEventFilter(&ApplicationWindow::filterEvent, this);
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        // SDL reads the version to learn which layout of the struct the caller was built with; the
        // query fails if it is not set.
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
            watchedDisplay = info.info.x11.display;
            platform::watch_display_connection(watchedDisplay, &ApplicationWindow::displayLost, this);
            platform::watch_window_destruction(watchedDisplay, info.info.x11.window, &ApplicationWindow::windowLost,
                                               this);
        }
#endif
    }
}

ApplicationWindow::~ApplicationWindow() {
    // Callbacks are stopped before the window goes, since they hold a pointer to this object.
    if (watchedDisplay != nullptr) platform::unwatch_display_connection(watchedDisplay, this);
    // Each window puts back the filter it found, so windows with listeners must be destroyed in
    // the reverse order of their creation.
    if (listener != nullptr) SDL_SetEventFilter(previousFilter, previousUserdata);
    if (owned) {
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

// For SDL, 0 drops the event and 1 keeps it. An event the listener consumes does not reach the
// previous filter.
int ApplicationWindow::filterEvent(void* userdata, SDL_Event* event) {
    auto* self = static_cast<ApplicationWindow*>(userdata);
    if (self->listener->sdlEventFilter(event)) return 0;
    return self->previousFilter != nullptr ? self->previousFilter(self->previousUserdata, event) : 1;
}

void ApplicationWindow::displayLost(void* userdata) {
    auto* self = static_cast<ApplicationWindow*>(userdata);
    // Set before the listener is told, so a listener that queries the window from its callback
    // already gets the neutral answers.
    self->connectionLost.store(true);
    self->listener->displayConnectionLost();
}

void ApplicationWindow::windowLost(void* userdata) {
    static_cast<ApplicationWindow*>(userdata)->listener->windowDestroyed();
}

ostrel::RenderWindow ApplicationWindow::renderWindow() const {
    if (connectionLost.load()) return {};
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) {
        std::fprintf(stderr, "The window has no native handle: %s\n", SDL_GetError());
        return {};
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return {info.info.x11.display, uint64_t(info.info.x11.window)};
#endif
    std::fprintf(stderr, "The window is not an X11 window; the swap chain needs one.\n");
    return {};
}

void ApplicationWindow::getSize(uint32_t& width, uint32_t& height) const {
    int w = 0, h = 0;
    if (!connectionLost.load()) SDL_GetWindowSizeInPixels(window, &w, &h);
    width = uint32_t(w > 0 ? w : 0);
    height = uint32_t(h > 0 ? h : 0);
}

uint32_t ApplicationWindow::refreshRate() const {
    if (connectionLost.load()) return 0;
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0) return uint32_t(mode.refresh_rate);
    // Without a usable rate in the window's own mode, the current mode of the display it is on
    // decides; 0 means the rate is unknown.
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return uint32_t(mode.refresh_rate);
    return 0;
}

bool ApplicationWindow::hidden() const {
    if (connectionLost.load()) return true;
    return (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
}

bool ApplicationWindow::detectWindowMove() {
    if (connectionLost.load()) return false;
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    // The first call has nothing to compare with and reports no move. Positions (10, 10), (30,
    // 10), (30, 10) on successive calls give false, true, false: each call uses up the move it
    // reports.
    const bool moved = positionKnown && (x != lastX || y != lastY);
    lastX = x;
    lastY = y;
    positionKnown = true;
    return moved;
}

void ApplicationWindow::setFullScreen(bool fullScreen) {
    if (connectionLost.load()) return;
    // Desktop full screen covers the display at its current mode, so no mode switch takes place.
    if (SDL_SetWindowFullscreen(window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        std::fprintf(stderr, "The window cannot switch full screen: %s\n", SDL_GetError());
    }
}

} // namespace Lumo
