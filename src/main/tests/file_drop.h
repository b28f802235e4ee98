#pragma once
// Files dropped on a window as a file manager drops them: the X drag-and-drop protocol (XDND,
// version 5) from a window of another client, offering the files as "text/uri-list".

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace t2_test {

// Drops `files` on `target` at (x, y) of the screen; true once the target said it finished with
// the drop, false when it never asked for the files or never finished within `limit`.
inline bool drop_files_on(Display* display, Window target, int x, int y,
                          const std::vector<std::filesystem::path>& files,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const Window root = DefaultRootWindow(display);
    const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    const auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
    const Atom selection = atom("XdndSelection"), uri_list = atom("text/uri-list"), copy = atom("XdndActionCopy");
    XSetSelectionOwner(display, selection, source, CurrentTime);
    std::string uris;
    for (const std::filesystem::path& file : files) uris += "file://" + file.string() + "\r\n";

    const auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(source);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, &event);
        XFlush(display);
    };
    send("XdndEnter", 5L << 24, static_cast<long>(uri_list), 0, 0);
    send("XdndPosition", 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(copy));

    bool dropped = false, asked = false, finished = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        if (XPending(display) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == atom("XdndStatus") && !dropped) {
            dropped = true;
            send("XdndDrop", 0, CurrentTime, 0, 0);
        } else if (event.type == SelectionRequest && event.xselectionrequest.selection == selection) {
            // The target asks for the files: they go into its property, then it is told so.
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XChangeProperty(display, request.requestor, request.property, uri_list, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
            XEvent notify{};
            notify.xselection.type = SelectionNotify;
            notify.xselection.requestor = request.requestor;
            notify.xselection.selection = request.selection;
            notify.xselection.target = request.target;
            notify.xselection.property = request.property;
            notify.xselection.time = request.time;
            XSendEvent(display, request.requestor, False, NoEventMask, &notify);
            XFlush(display);
            asked = true;
        } else if (event.type == ClientMessage && event.xclient.message_type == atom("XdndFinished")) {
            finished = true;
        }
    }
    XDestroyWindow(display, source);
    XSync(display, False);
    return asked && finished;
}

} // namespace t2_test
