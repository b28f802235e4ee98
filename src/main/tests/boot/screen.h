#pragma once
// The whole screen of the test's X display, read back as a person would see it, and the window
// system's calls the tests act on the program's window with (focus and keys through XTest).

#include "quarnui/theme.h"
#include "window_name.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Xlib's macros would rename the names of other headers included after this one.
#undef None
#undef Status
#undef Bool

namespace t2_test {

struct Rgb {
    int r, g, b;
};

// A 16-bit console colour as the screen shows it (five bits widened to eight).
inline Rgb shown(std::uint16_t colour) {
    const auto widen = [](int five) { return (five << 3) | (five >> 2); };
    return {widen((colour >> 11) & 31), widen((colour >> 6) & 31), widen((colour >> 1) & 31)};
}

// The whole screen of the display, row by row.
struct ScreenShot {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;

    bool one_colour() const {
        for (const Rgb& p : pixels)
            if (p.r != pixels[0].r || p.g != pixels[0].g || p.b != pixels[0].b) return false;
        return true;
    }
    // The share of the screen within `tolerance` of `colour` in every channel.
    double share_near(Rgb colour, int tolerance = 24) const {
        std::size_t n = 0;
        for (const Rgb& p : pixels)
            n += std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
                 std::abs(p.b - colour.b) <= tolerance;
        return pixels.empty() ? 0.0 : static_cast<double>(n) / static_cast<double>(pixels.size());
    }
    // The share of the screen whose pixels differ from `other`'s at the same place by more than
    // `tolerance` in a channel; 1 when the two are not of one size.
    double share_unlike(const ScreenShot& other, int tolerance = 24) const {
        if (other.width != width || other.height != height) return 1.0;
        if (pixels.empty()) return 0.0;
        std::size_t n = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            n += std::abs(pixels[i].r - other.pixels[i].r) > tolerance ||
                 std::abs(pixels[i].g - other.pixels[i].g) > tolerance ||
                 std::abs(pixels[i].b - other.pixels[i].b) > tolerance;
        return static_cast<double>(n) / static_cast<double>(pixels.size());
    }
    const Rgb& at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    void write_ppm(const std::filesystem::path& file) const {
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (const Rgb& p : pixels) out << static_cast<char>(p.r) << static_cast<char>(p.g) << static_cast<char>(p.b);
    }
};

inline bool near(const Rgb& p, const quarnui::ThemeRGBA& c, int tolerance) {
    return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
}

// Ink of the theme's warning colour's hue as small anti-aliased text draws it over the dark
// background: red and green alike, blue well below them (the focus colours' orange is not).
inline bool warning_hue(const Rgb& p) {
    return std::max({p.r, p.g, p.b}) > 60 && p.b < std::min(p.r, p.g) / 2 && std::abs(p.r - p.g) < 40;
}

// Runs of rows (first, last) in [top, bottom) holding at least one pixel `is` accepts.
template <typename Is>
std::vector<std::pair<int, int>> bands(const ScreenShot& screen, int top, int bottom, Is&& is) {
    std::vector<std::pair<int, int>> out;
    for (int y = std::max(top, 0); y < std::min(bottom, screen.height); ++y) {
        bool any = false;
        for (int x = 0; x < screen.width && !any; ++x) any = is(screen.at(x, y));
        if (!any) continue;
        if (!out.empty() && out.back().second == y - 1) {
            out.back().second = y;
        } else {
            out.push_back({y, y});
        }
    }
    return out;
}

// The first and last column of the rows [first, last] holding a pixel `is` accepts; (width, -1)
// when none does.
template <typename Is>
std::pair<int, int> ink_columns(const ScreenShot& screen, std::pair<int, int> rows, Is&& is) {
    std::pair<int, int> out{screen.width, -1};
    for (int y = std::max(rows.first, 0); y <= std::min(rows.second, screen.height - 1); ++y)
        for (int x = 0; x < screen.width; ++x)
            if (is(screen.at(x, y))) out = {std::min(out.first, x), std::max(out.second, x)};
    return out;
}

// The pixels of ink (a channel above 60, over the dark background) in rows [first, last] and
// columns [left, right] that `is` does not accept.
template <typename Is>
std::size_t ink_unlike(const ScreenShot& screen, std::pair<int, int> rows, std::pair<int, int> columns, Is&& is) {
    std::size_t n = 0;
    for (int y = std::max(rows.first, 0); y <= std::min(rows.second, screen.height - 1); ++y)
        for (int x = std::max(columns.first, 0); x <= std::min(columns.second, screen.width - 1); ++x) {
            const Rgb& p = screen.at(x, y);
            n += std::max({p.r, p.g, p.b}) > 60 && !is(p);
        }
    return n;
}

inline std::optional<ScreenShot> read_screen() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    std::optional<ScreenShot> screen;
    if (image != nullptr) {
        screen.emplace();
        screen->width = attributes.width;
        screen->height = attributes.height;
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                screen->pixels.push_back({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                          static_cast<int>(p & 0xFF)});
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return screen;
}

// The launcher fills the window with the theme's background and draws its options' text on it.
inline bool shows_launcher(const ScreenShot& screen) {
    const quarnui::ThemeRGBA& theme = *quarnui::get_theme_color(quarnui::ThemeColor::Background1);
    std::size_t bright = 0;
    for (const Rgb& p : screen.pixels) bright += p.r > 180 && p.g > 180 && p.b > 180;
    return screen.share_near({theme.r, theme.g, theme.b}, 6) > 0.4 && bright > 200;
}

// Moves the pointer to a point of the screen, as a person's mouse would. The connection stays
// open: when its last client leaves, the server resets, and a reset puts the pointer back at the
// screen's centre (over the launcher's options in a window that fills the screen).
inline void move_pointer(int x, int y) {
    static Display* const display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XSync(display, 0);
}

// The mapped top-level windows titled `title` (or, with `prefix`, whose title begins with it), bottom
// of the stack first: the program's window and the error boxes it shows.
inline std::vector<unsigned long> windows_titled(const std::string& title, bool prefix = false) {
    std::vector<unsigned long> found;
    tolerate_vanished_windows();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return found;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            const std::string name = window_name(display, children[i]);
            if (prefix ? name.rfind(title, 0) == 0 : name == title) found.push_back(children[i]);
        }
        if (children != nullptr) XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

// Gives `window` the keyboard focus and presses the keys there one after the other, as a person's
// keyboard would.
inline void press_keys_in(unsigned long window, const std::vector<unsigned long>& keysyms) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    for (const unsigned long keysym : keysyms) {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        // The server spaces the presses (the last argument, in ms); each key is tapped, not
        // held: a key still down when the game starts is a button held in the game.
        XTestFakeKeyEvent(display, code, 1, 100);
        XTestFakeKeyEvent(display, code, 0, 0);
        XSync(display, 0);
    }
    XCloseDisplay(display);
}

// Asks `window` to close, as a window manager does when a person presses its close button.
inline void close_window(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    send_close_request(display, window);
    XCloseDisplay(display);
}

// Gives the program's top-level window (found by its title) the keyboard focus and presses the
// keys there. False when no such window is mapped yet.
inline bool press_keys_in_window(const std::string& title, const std::vector<unsigned long>& keysyms) {
    const std::vector<unsigned long> windows = windows_titled(title);
    if (windows.empty()) return false;
    press_keys_in(windows.front(), keysyms);
    return true;
}

} // namespace t2_test
