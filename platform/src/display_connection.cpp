#include "platform/display_connection.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

namespace platform {
namespace {

struct Watch {
    DisplayLostHandler handler = nullptr;
    void* context = nullptr;
    bool reported = false;
};

// Lock order: a display's own lock (Xlib holds it while it reports a break), then this one. No X
// call is made under it.
std::mutex watchesMutex;
std::map<Display*, Watch>& watches() {
    static std::map<Display*, Watch> table;
    return table;
}

// Set once, before any display is watched; read by whichever thread's X call failed.
std::atomic<XIOErrorHandler> previousIOErrorHandler{nullptr};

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
    if (isWatched(display)) {
        std::fprintf(stderr, "The connection to the X display %s broke.\n", DisplayString(display));
        std::fflush(stderr);
        return 0;
    }
    const XIOErrorHandler previous = previousIOErrorHandler.load();
    return previous != nullptr ? previous(display) : 0;
}

void installIOErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] { previousIOErrorHandler = XSetIOErrorHandler(ioErrorHandler); });
}

} // namespace

void watch_display_connection(void* display, DisplayLostHandler handler, void* context) {
    if (display == nullptr) return;
    installIOErrorHandler();
    Display* x = static_cast<Display*>(display);
    {
        std::lock_guard lock(watchesMutex);
        watches()[x] = Watch{handler, context, false};
    }
    XSetIOErrorExitHandler(x, reportLoss, nullptr);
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

} // namespace platform
