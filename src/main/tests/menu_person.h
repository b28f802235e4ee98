#pragma once
// The program's window as a person meets it, from another client of its display: its picture read
// back from the screen, and keys, clicks and the wheel sent through XTest.

#include "program_process.h"

#include "quarnui/theme.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include "file_drop.h"
#include "window_name.h"

namespace t2_test {

constexpr const char* window_title = "Tovrin 2: Quarniled";

struct Rgb {
    int r, g, b;
    bool near(Rgb o, int tolerance) const {
        return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
    }
};

// A theme colour drawn over another with its own alpha, as the UI blends it.
inline Rgb over(quarnui::ThemeColor top, quarnui::ThemeColor bottom) {
    const quarnui::ThemeRGBA& t = *quarnui::get_theme_color(top);
    const quarnui::ThemeRGBA& b = *quarnui::get_theme_color(bottom);
    const auto mix = [&](int a, int c) { return int(c + (a - c) * t.a / 255.0 + 0.5); };
    return {mix(t.r, b.r), mix(t.g, b.g), mix(t.b, b.b)};
}

// The launcher's background, and an option's highlight (hovered or focused) on it.
const Rgb background = over(quarnui::ThemeColor::Background1, quarnui::ThemeColor::Background1);
const Rgb highlight = over(quarnui::ThemeColor::Elevated, quarnui::ThemeColor::Background1);

// The program's window as its pixels, in window coordinates.
struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    double share_near(Rgb colour, int tolerance) const {
        size_t n = 0;
        for (const Rgb& p : pixels) n += p.near(colour, tolerance);
        return pixels.empty() ? 0.0 : double(n) / double(pixels.size());
    }
    // Nothing dims the window's corner, and the background fills most of it.
    bool shows_launcher() const { return at(4, 4).near(background, 3) && share_near(background, 3) > 0.5; }
    // A modal's or the prompt's overlay dims the corner.
    bool shows_overlay() const { return !at(4, 4).near(background, 3); }
};

// Writes the picture to `name`.ppm in the folder T2_TEST_PICTURES names, when it names one: what a
// test read, for a person to look at.
inline void keep_picture(const Picture& p, const std::string& name) {
    const char* folder = std::getenv("T2_TEST_PICTURES");
    if (folder == nullptr || *folder == 0) return;
    std::ofstream file(std::filesystem::path(folder) / (name + ".ppm"), std::ios::binary);
    file << "P6\n" << p.width << " " << p.height << "\n255\n";
    for (const Rgb& c : p.pixels) file << char(c.r) << char(c.g) << char(c.b);
}

// A window's place on the screen and its size.
struct Geometry {
    int x, y, width, height;
};

// A horizontal band of rows holding a colour, with the columns it spans.
struct Band {
    int top, bottom, left, right;
    int centre_x() const { return (left + right) / 2; }
    int centre_y() const { return (top + bottom) / 2; }
};

// The bands of rows in which at least `least` pixels are near `colour` (rows a few pixels apart
// join one band).
inline std::vector<Band> bands_of(const Picture& picture, Rgb colour, int least = 20) {
    std::vector<Band> bands;
    for (int y = 0; y < picture.height; ++y) {
        int count = 0, left = picture.width, right = -1;
        for (int x = 0; x < picture.width; ++x) {
            if (!picture.at(x, y).near(colour, 3)) continue;
            ++count;
            left = std::min(left, x);
            right = std::max(right, x);
        }
        if (count < least) continue;
        if (!bands.empty() && y - bands.back().bottom <= 3) {
            Band& b = bands.back();
            b.bottom = y;
            b.left = std::min(b.left, left);
            b.right = std::max(b.right, right);
        } else {
            bands.push_back({y, y, left, right});
        }
    }
    return bands;
}

// The text lines in the rows [top, bottom) and columns [left, right) of the picture, as the rows
// holding a pixel `ink` accepts: each line's top and bottom row. Rows at most `join` apart belong to
// one line (the faint top of a short ascender standing alone, a choice's underline below its
// letters).
template <typename Ink>
std::vector<std::pair<int, int>> text_lines_in(const Picture& picture, int left, int right, int top, int bottom,
                                               int join, Ink&& ink) {
    std::vector<std::pair<int, int>> lines;
    for (int y = top; y < bottom; ++y) {
        bool any = false;
        for (int x = left; x < right && !any; ++x) any = ink(picture.at(x, y));
        if (!any) continue;
        if (!lines.empty() && y - lines.back().second <= join) {
            lines.back().second = y;
        } else {
            lines.push_back({y, y});
        }
    }
    return lines;
}

// Another client of the program's display: finds its window, reads it back and types and clicks
// in it through XTest, as a person's keyboard and mouse do.
class Person {
public:
    explicit Person(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        tolerate_vanished_windows();
    }
    ~Person() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    bool find_window(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) != 0) {
                for (unsigned i = 0; i < count && window_ == 0; ++i) {
                    if (window_name(display_, children[i]) == window_title) window_ = children[i];
                }
                if (children != nullptr) XFree(children);
            }
            if (window_ != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        if (window_ == 0) return false;
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window_, &attributes);
        Window child = 0;
        XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x_, &y_, &child);
        width_ = attributes.width;
        height_ = attributes.height;
        return true;
    }

    std::optional<Picture> picture() { return capture(x_, y_, width_, height_); }

    // One pixel of the window, read alone: quick enough to see a picture the program shows for a
    // single frame.
    std::optional<Rgb> pixel(int x, int y) {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x_ + x, y_ + y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return std::nullopt;
        const unsigned long v = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return Rgb{int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
    }

    // Reads the window until `shows` holds for its picture, for at most `limit`.
    template <typename Shows>
    std::optional<Picture> picture_until(Shows&& shows, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::optional<Picture> last;
        do {
            last = picture();
            if (last && shows(*last)) return last;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    // Keys typed into the program's window, given the keyboard's focus first.
    void keys(const std::vector<KeySym>& keysyms) {
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        keys_where_focused(keysyms);
    }
    // Keys typed with `modifier` held down over them (Alt+Return), into the program's window.
    void keys_holding(KeySym modifier, const std::vector<KeySym>& keysyms) {
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        const KeyCode held = XKeysymToKeycode(display_, modifier);
        XTestFakeKeyEvent(display_, held, 1, 60);
        keys_where_focused(keysyms);
        XTestFakeKeyEvent(display_, held, 0, 60);
        XSync(display_, 0);
    }
    // Keys typed wherever the keyboard's focus is.
    void keys_where_focused(const std::vector<KeySym>& keysyms) {
        for (const KeySym keysym : keysyms) {
            const KeyCode code = XKeysymToKeycode(display_, keysym);
            // Spaced by the server (ms), tapped rather than held.
            XTestFakeKeyEvent(display_, code, 1, 60);
            XTestFakeKeyEvent(display_, code, 0, 0);
        }
        XSync(display_, 0);
    }
    // Another mapped top-level window of the same title (the program's message box); 0 when none.
    Window other_window_titled_alike() {
        Window root = 0, parent = 0, *children = nullptr, found = 0;
        unsigned count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) return 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            XWindowAttributes attributes{};
            if (children[i] == window_ || XGetWindowAttributes(display_, children[i], &attributes) == 0 ||
                attributes.map_state != IsViewable)
                continue;
            if (window_name(display_, children[i]) == window_title) found = children[i];
        }
        if (children != nullptr) XFree(children);
        return found;
    }
    // A mapped top-level window that the process `pid` names as its maker; 0 when none.
    Window window_of_process(pid_t pid) {
        Window root = 0, parent = 0, *children = nullptr, found = 0;
        unsigned count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) return 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, children[i], &attributes) == 0 || attributes.map_state != IsViewable ||
                attributes.override_redirect)
                continue;
            if (window_process(display_, children[i]) == pid) found = children[i];
        }
        if (children != nullptr) XFree(children);
        return found;
    }
    // Where `window` lies on the screen; none once it has gone.
    std::optional<Geometry> geometry_of(Window window) {
        XWindowAttributes attributes{};
        int x = 0, y = 0;
        Window child = 0;
        if (XGetWindowAttributes(display_, window, &attributes) == 0 ||
            XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child) == 0)
            return std::nullopt;
        return Geometry{x, y, attributes.width, attributes.height};
    }
    // The program's window's place and size now.
    std::optional<Geometry> geometry_of_window() { return geometry_of(window_); }
    // The whole screen's picture, in screen coordinates.
    std::optional<Picture> picture_of_screen() {
        return capture(0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                       DisplayHeight(display_, DefaultScreen(display_)));
    }
    // What a window manager sends when a person clicks a window's close button.
    void request_close(Window window) { send_close_request(display_, window); }
    // Drops the files on the window's middle, as a file manager does.
    bool drop(const std::vector<std::filesystem::path>& files) {
        return drop_files_on(display_, window_, x_ + width_ / 2, y_ + height_ / 2, files);
    }
    // The pointer to a point of the window.
    void point_at(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x_ + x, y_ + y, 0);
        XSync(display_, 0);
    }
    void point_at_screen(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, 0);
        XSync(display_, 0);
    }
    void click_at(int x, int y) {
        point_at(x, y);
        XTestFakeButtonEvent(display_, 1, 1, 60);
        XTestFakeButtonEvent(display_, 1, 0, 60);
        XSync(display_, 0);
    }
    // Notches of the wheel towards the person (down the page), or away (up) for negative counts.
    void wheel(int notches) {
        const unsigned button = notches > 0 ? 5 : 4;
        for (int i = 0; i < std::abs(notches); ++i) {
            XTestFakeButtonEvent(display_, button, 1, 30);
            XTestFakeButtonEvent(display_, button, 0, 0);
        }
        XSync(display_, 0);
    }
    int width() const { return width_; }
    int height() const { return height_; }
    // Asks the window to close, as a window manager does for its close button.
    void close() { send_close_request(display_, window_); }

private:
    // The screen's pixels of a rectangle.
    std::optional<Picture> capture(int x, int y, int width, int height) {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, unsigned(width), unsigned(height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr) return std::nullopt;
        Picture p;
        p.width = width;
        p.height = height;
        p.pixels.reserve(size_t(width) * size_t(height));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                const unsigned long v = XGetPixel(image, column, row);
                p.pixels.push_back({int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
            }
        XDestroyImage(image);
        return p;
    }

    Display* display_;
    Window window_ = 0;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

// Polls `holds` until it is true, for at most `limit`.
template <typename Holds>
inline bool eventually(Holds&& holds, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return true;
}

// The focus's colour (the pulse between Secondary and its light tone, or the light tone at rest):
// orange, well apart from the menus' whites, greys and blues.
inline bool focus_coloured(const Rgb& p) { return p.r > 180 && p.b < 170 && p.r - p.b > 80 && p.g > 100 && p.g < 230; }

// Pixels in the focus's colour in the band of the window between two fractions of its height.
inline int focus_pixels(const Picture& p, double from, double to) {
    int n = 0;
    for (int y = int(p.height * from); y < int(p.height * to); ++y)
        for (int x = 0; x < p.width; ++x) n += focus_coloured(p.at(x, y));
    return n;
}

// How far the picture in a band of the window moved up from `before` to `after`, in pixels: the
// shift under which the two agree best.
inline int moved_up(const Picture& before, const Picture& after, int left, int right, int top, int bottom, int most) {
    int best = 0;
    double best_difference = 1e18;
    for (int dy = 0; dy <= most; ++dy) {
        double difference = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; x += 2) {
                const Rgb a = before.at(x, y + dy), b = after.at(x, y);
                difference += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            }
        if (difference < best_difference) {
            best_difference = difference;
            best = dy;
        }
    }
    return best;
}

// The settings' tab bar, in fractions of the window: the row of the tabs' labels, each tab's
// columns (General, Controls, Graphics, Sound, Mods) and the rows of the chosen tab's underline.
struct TabColumns {
    double left, right;
};
inline constexpr TabColumns general_tab{0.06, 0.18}, controls_tab{0.205, 0.325}, graphics_tab{0.36, 0.49},
    sound_tab{0.515, 0.60}, mods_tab{0.635, 0.71};
inline constexpr TabColumns all_tabs[] = {general_tab, controls_tab, graphics_tab, sound_tab, mods_tab};
inline constexpr double tab_labels_top = 0.075, tab_labels_bottom = 0.115;
inline constexpr double underline_top = 0.122, underline_bottom = 0.135;

// Pixels in the columns of `tab` and the rows [top, bottom) (fractions of the height) that `is`
// accepts.
template <typename Is>
inline int count_in_tab(const Picture& p, TabColumns tab, double top, double bottom, Is&& is) {
    int n = 0;
    for (int y = int(p.height * top); y < int(p.height * bottom); ++y)
        for (int x = int(p.width * tab.left); x < int(p.width * tab.right); ++x) n += is(p.at(x, y));
    return n;
}

// A tab's label lit by the pointer over it (the focus's colour the pointer gives it), not the
// inactive grey.
inline bool tab_hovered(const Picture& p, TabColumns tab) {
    return count_in_tab(p, tab, tab_labels_top, tab_labels_bottom, [](const Rgb& c) {
               return std::max({c.r, c.g, c.b}) > 190;
           }) > 20;
}

// The underline (the border's white or the focus's pulse) under `chosen` alone of the tabs.
inline bool underlined_alone(const Picture& p, TabColumns chosen) {
    const auto line = [](const Rgb& c) { return std::max({c.r, c.g, c.b}) > 100; };
    for (const TabColumns& tab : all_tabs) {
        const int n = count_in_tab(p, tab, underline_top, underline_bottom, line);
        if (tab.left == chosen.left ? n < int(p.width * (tab.right - tab.left) * 0.6) : n > 0) return false;
    }
    return true;
}

// The Graphics page drawn: its tab chosen, and its list, longer than its view, showing its
// scrollbar's track beside the rows.
inline bool shows_graphics(const Picture& p) {
    int track = 0;
    for (int y = int(p.height * 0.2); y < int(p.height * 0.6); ++y)
        track += p.at(int(p.width * 0.495), y).near({29, 35, 51}, 12);
    return underlined_alone(p, graphics_tab) && track > int(p.height * 0.2);
}

// The General or the Sound tab chosen alone.
inline bool shows_general(const Picture& p) { return underlined_alone(p, general_tab); }
inline bool shows_sound(const Picture& p) { return underlined_alone(p, sound_tab); }

// The Controls page drawn: its tab chosen, and the names of its rows (Up, Down, Left, ...) in the
// left column, eight lines of them at least.
inline bool shows_controls(const Picture& p) {
    int lines = 0;
    bool in_line = false;
    for (int y = int(p.height * 0.25); y < int(p.height * 0.82); ++y) {
        bool ink = false;
        for (int x = int(p.width * 0.055); x < int(p.width * 0.16) && !ink; ++x)
            ink = std::min({p.at(x, y).r, p.at(x, y).g, p.at(x, y).b}) > 200;
        lines += ink && !in_line;
        in_line = ink;
    }
    return underlined_alone(p, controls_tab) && lines >= 8;
}

} // namespace t2_test
