// The application's window over SDL2: the event filter that hands every event to a listener
// first (the function keys F1 to F4 and the inspector live there), the listener's word when the
// connection to the X display breaks (Xlib would otherwise end the process), the native handle
// the swap chain is created on, and the drawable size and refresh rate the present thread asks for.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ostrel/render_records.h"

union SDL_Event;
struct SDL_Window;

namespace Lumo {

// F1 to F4 on a key-down event run key actions 0 to 3; any other event has none.
std::optional<uint32_t> keyActionForEvent(const SDL_Event& event);

class ApplicationWindow {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual bool usesWindowMessageFilter() = 0;
        // True when the listener consumed the event: it then never reaches the event queue.
        virtual bool sdlEventFilter(SDL_Event* event) = 0;
        // The connection to the window's X display broke. Runs once, on the thread whose X call
        // noticed it and inside Xlib: it may set flags and post events but make no X call.
        virtual void displayConnectionLost() {}
        // The window was destroyed under the program (by a window manager or another client):
        // a request naming it failed. Runs once, in the same circumstances as above.
        virtual void windowDestroyed() {}
        // Window messages exist only on Windows; nothing calls this elsewhere.
        virtual bool windowMessageFilter(uint32_t message, uintptr_t wParam, intptr_t lParam) {
            (void)message;
            (void)wParam;
            (void)lParam;
            return false;
        }
    };

    // Wraps a window the caller keeps (the frontend's). Empty when the window is null.
    static std::unique_ptr<ApplicationWindow> wrap(SDL_Window* window, Listener* listener);
    // Opens a window of its own (tests, a renderer started alone); empty after one log line when
    // SDL has no video or the window cannot be made.
    static std::unique_ptr<ApplicationWindow> open(const std::string& title, uint32_t width, uint32_t height,
                                                   Listener* listener);

    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;
    // Takes the filter and the display watch out (the filter it replaced comes back) and closes
    // an owned window.
    ~ApplicationWindow();

    SDL_Window* sdlWindow() const { return window; }
    // The X11 display and window; empty (and said once) when the video driver is not X11.
    ostrel::RenderWindow renderWindow() const;
    // The drawable size in pixels. Once the display's connection broke, this and the queries
    // below answer zero, false or nothing without a call to the display.
    void getSize(uint32_t& width, uint32_t& height) const;
    // The refresh rate of the display the window is on, in Hz; 0 when the display reports none.
    uint32_t refreshRate() const;
    // Hidden or minimised (and so after the connection broke: nothing can be shown).
    bool hidden() const;
    // True when the window's position changed since the last call (the first call only records
    // it): the display under it, and with it the refresh rate, may have changed.
    bool detectWindowMove();
    // Full screen on the window's display (at the desktop's mode), or back to a window.
    void setFullScreen(bool fullScreen);

private:
    ApplicationWindow(SDL_Window* window, bool owned, Listener* listener);
    static int filterEvent(void* userdata, SDL_Event* event);
    static void displayLost(void* userdata);
    static void windowLost(void* userdata);

    SDL_Window* window = nullptr;
    bool owned = false;
    Listener* listener = nullptr;
    int (*previousFilter)(void*, SDL_Event*) = nullptr;
    void* previousUserdata = nullptr;
    // The X display watched for a broken connection (null: none).
    void* watchedDisplay = nullptr;
    // Set once the connection broke: Xlib's calls on it then return garbage (XRandR's reply
    // readers crash on it), so the queries answer without asking.
    std::atomic<bool> connectionLost{false};
    int lastX = 0, lastY = 0;
    bool positionKnown = false;
};

} // namespace Lumo
