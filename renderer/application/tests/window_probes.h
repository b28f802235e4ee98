// Reading a window's pixels back from the X server, for the tests that check what was presented.
// Include it after every other header: Xlib's macros (None, Bool, Status) would clash with theirs.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lumo_test {

// The RGB of one window pixel; 0xDEADBEEF when it cannot be read.
inline uint32_t windowPixel(Display* reader, Window window, int x, int y) {
    XImage* image = XGetImage(reader, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xDEADBEEF;
    const uint32_t value = uint32_t(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return value;
}

struct WindowProbe {
    int x, y;
    uint32_t colour;
};

// Polls the window until every probe shows its colour or five seconds pass; the probes that still
// differ, as text (empty when all match).
inline std::string waitForWindowProbes(Display* reader, Window window, const std::vector<WindowProbe>& probes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string failures;
    do {
        XSync(reader, False);
        failures.clear();
        for (const WindowProbe& p : probes) {
            const uint32_t seen = windowPixel(reader, window, p.x, p.y);
            if (seen != p.colour) {
                char line[96];
                std::snprintf(line, sizeof line, "(%d, %d): %06X, not %06X; ", p.x, p.y, seen, p.colour);
                failures += line;
            }
        }
        if (failures.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return failures;
}

} // namespace lumo_test
