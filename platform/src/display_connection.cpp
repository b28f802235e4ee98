#include "platform/display_connection.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

struct Watch {
    DisplayLostHandler handler = nullptr;
    void* context = nullptr;
    bool reported = false;
    unsigned long window = 0;
    DisplayLostHandler windowHandler = nullptr;
    void* windowContext = nullptr;
};

// Windows that were found destroyed: requests naming them keep failing until the program let go
// of them, after the watch ended too. Ids are not reused while the client that made them lives.
std::set<std::pair<Display*, unsigned long>>& lostWindows() {
    static std::set<std::pair<Display*, unsigned long>> table;
    return table;
}

// Lock order: a display's own lock (Xlib holds it while it reports a break), then this one. No X
// call is made under it.
std::mutex watchesMutex;
std::map<Display*, Watch>& watches() {
    static std::map<Display*, Watch> table;
    return table;
}

// Set once, before any display is watched; read by whichever thread's X call failed.
std::atomic<XIOErrorHandler> previousIOErrorHandler{nullptr};
std::atomic<bool> connectionBroken{false};
std::atomic<bool> exitAtOnce{false};
std::atomic<XErrorHandler> previousErrorHandler{nullptr};

bool isWatched(Display* display) {
    std::lock_guard lock(watchesMutex);
    return watches().count(display) != 0;
}

// Xlib calls the display's exit handler once the I/O error handler returned (its default one
// exits). The watch is looked up again, so a display unwatched meanwhile reports nothing.
void reportLoss(Display* display, void*) {
    DisplayLostHandler handler = nullptr;
    void* context = nullptr;
    {
        std::lock_guard lock(watchesMutex);
        auto found = watches().find(display);
        if (found == watches().end() || found->second.reported) return;
        found->second.reported = true;
        handler = found->second.handler;
        context = found->second.context;
    }
    if (handler != nullptr) handler(context);
}

// Process-wide. For a watched display it says what happened and returns, so that the display's
// exit handler runs; any other display goes to the handler that was in place (Xlib's: a message
// and exit).
int ioErrorHandler(Display* display) {
    if (exitAtOnce.load()) ::_exit(1);
    if (isWatched(display)) {
        connectionBroken.store(true);
        std::fprintf(stderr, "The connection to the X display %s broke.\n", DisplayString(display));
        std::fflush(stderr);
        return 0;
    }
    const XIOErrorHandler previous = previousIOErrorHandler.load();
    return previous != nullptr ? previous(display) : 0;
}

bool namesMissingWindow(const XErrorEvent& error) {
    return error.error_code == BadWindow || error.error_code == BadDrawable;
}

// Process-wide, like the I/O error handler; it runs inside Xlib with the display locked, so it
// makes no X call (XGetErrorText would take the lock again).
int errorHandler(Display* display, XErrorEvent* error) {
    DisplayLostHandler handler = nullptr;
    void* context = nullptr;
    bool watched = false;
    {
        std::lock_guard lock(watchesMutex);
        const std::pair<Display*, unsigned long> key{display, error->resourceid};
        if (namesMissingWindow(*error) && lostWindows().count(key) != 0) return 0;
        auto found = watches().find(display);
        if (found != watches().end()) {
            watched = true;
            Watch& watch = found->second;
            if (namesMissingWindow(*error) && watch.window != 0 && error->resourceid == watch.window) {
                lostWindows().insert(key);
                handler = watch.windowHandler;
                context = watch.windowContext;
            }
        }
    }
    if (handler != nullptr) {
        handler(context);
        return 0;
    }
    if (watched) {
        std::fprintf(stderr, "X request %d.%d failed with error %d on resource 0x%lx; ignored.\n",
                     int(error->request_code), int(error->minor_code), int(error->error_code), error->resourceid);
        std::fflush(stderr);
        return 0;
    }
    const XErrorHandler previous = previousErrorHandler.load();
    return previous != nullptr ? previous(display, error) : 0;
}

} // namespace

void install_x_error_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        previousIOErrorHandler = XSetIOErrorHandler(ioErrorHandler);
        previousErrorHandler = XSetErrorHandler(errorHandler);
    });
}

void watch_display_connection(void* display, DisplayLostHandler handler, void* context) {
    if (display == nullptr) return;
    install_x_error_handlers();
    Display* x = static_cast<Display*>(display);
    {
        std::lock_guard lock(watchesMutex);
        watches()[x] = Watch{handler, context, false};
    }
    XSetIOErrorExitHandler(x, reportLoss, nullptr);
}

void watch_window_destruction(void* display, unsigned long window, DisplayLostHandler handler, void* context) {
    if (display == nullptr) return;
    std::lock_guard lock(watchesMutex);
    auto found = watches().find(static_cast<Display*>(display));
    if (found == watches().end()) return;
    found->second.window = window;
    found->second.windowHandler = handler;
    found->second.windowContext = context;
}

void unwatch_display_connection(void* display, void* context) {
    if (display == nullptr) return;
    Display* x = static_cast<Display*>(display);
    {
        std::lock_guard lock(watchesMutex);
        auto found = watches().find(x);
        if (found == watches().end() || found->second.context != context) return;
        watches().erase(found);
    }
    // A null handler puts Xlib's default back.
    XSetIOErrorExitHandler(x, nullptr, nullptr);
}

bool display_connection_broken() { return connectionBroken.load(); }

void exit_at_once_on_display_loss() {
    install_x_error_handlers();
    exitAtOnce.store(true);
}

} // namespace platform
