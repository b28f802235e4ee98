#pragma once
// A top-level window's title as a window manager reads it, and the close request a window manager
// sends it. The title: _NET_WM_NAME in UTF-8 first, then
// WM_NAME. SDL sets both, but the type it gives WM_NAME follows the X locale's encoding, which
// XFetchName alone does not read on every machine.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

// Windows come and go while a test looks at them (a box closing, the short-lived windows SDL and
// zenity make): a request about one that is already gone is answered with BadWindow or
// BadDrawable, which must not end the test's process as Xlib's default handler does. Any other
// error goes to the handler there was.
inline void tolerate_vanished_windows() {
    static XErrorHandler previous = nullptr;
    static const bool installed = [] {
        previous = XSetErrorHandler([](Display* display, XErrorEvent* error) -> int {
            if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
            return previous != nullptr ? previous(display, error) : 0;
        });
        return true;
    }();
    (void)installed;
}

inline std::string window_name(Display* display, Window window) {
    tolerate_vanished_windows();
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8_string, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
        std::string name(reinterpret_cast<const char*>(data), items);
        XFree(data);
        if (type == utf8_string && format == 8) return name;
    }
    XTextProperty text{};
    std::string name;
    if (XGetWMName(display, window, &text) != 0 && text.value != nullptr) {
        name.assign(reinterpret_cast<const char*>(text.value), text.nitems);
        XFree(text.value);
    }
    return name;
}

// The process that says it made `window` (_NET_WM_PID, which SDL sets on its windows); 0 when the
// window does not say.
inline long window_process(Display* display, Window window) {
    tolerate_vanished_windows();
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long process = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_CARDINAL && format == 32 && items == 1) process = *reinterpret_cast<const long*>(data);
        XFree(data);
    }
    return process;
}

// Asks `window` to close, as a window manager does when a person presses its close button.
inline void send_close_request(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", 0);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", 0));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, 0, NoEventMask, &event);
    XSync(display, 0);
}
