// The program as a user starts it with "--boot", over the synthetic cartridge image stored in a
// data folder of its own (XDG_DATA_HOME), in a window of a private Xvfb display: the screen read
// back while it runs shows the picture the game draws at its initialisation, the first picture's
// four bands of colour. The program is the variant that accepts the synthetic image.

#include "boot_test_support.h"
#include "child_process.h"
#include "synthetic_cartridge.h"

#include "quarn/game_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// The window system's headers last: their macros (None, Status, Bool) would rename the others'.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace t2_test;
using namespace std::chrono_literals;

struct Rgb {
    int r, g, b;
};

// A 16-bit console colour as the screen shows it (five bits widened to eight).
Rgb shown(std::uint16_t colour) {
    const auto widen = [](int five) { return (five << 3) | (five >> 2); };
    return {widen((colour >> 11) & 31), widen((colour >> 6) & 31), widen((colour >> 1) & 31)};
}

// The whole screen of the display, row by row.
struct Screen {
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
    void write_ppm(const std::filesystem::path& file) const {
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (const Rgb& p : pixels) out << static_cast<char>(p.r) << static_cast<char>(p.g) << static_cast<char>(p.b);
    }
};

std::optional<Screen> read_screen() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    std::optional<Screen> screen;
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

// Every band of the first picture covers at least a tenth of the screen.
bool shows_first_picture(const Screen& screen) {
    for (const std::uint16_t colour : band_colours)
        if (screen.share_near(shown(colour)) < 0.10) return false;
    return true;
}

TEST(ProgramScreenshot, BootShowsTheFirstPictureTheGameDraws) {
    use_private_display();
    harness::TempFolder folder;
    const std::filesystem::path data = folder.path() / "Tovrin2Quarniled";
    std::filesystem::create_directories(data);
    ASSERT_TRUE(quarn::write_image_file(data / "tovrin2.n64.us.1.0.z64", synthetic_image()));

    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    const auto env = environment({"WAYLAND_DISPLAY"}, {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + folder.path().string(),
                                                       asan_options});
    const pid_t pid =
        spawn({T2_TEST_IMAGE_PROGRAM_PATH, "--boot", "--window", "320x240"}, env, folder / "out.txt", folder / "err.txt");
    ASSERT_GT(pid, 0);

    // The first picture stays for the game's two-second wait: read the screen until it shows.
    std::optional<Screen> last;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline && !wait_for(pid, 0ms)) {
        last = read_screen();
        if (last && shows_first_picture(*last)) break;
        std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGTERM);
    if (!wait_for(pid, 30s)) stop(pid);

    const std::string out = harness::read_text(folder / "out.txt").value_or("");
    const std::string err = harness::read_text(folder / "err.txt").value_or("");
    ASSERT_TRUE(last.has_value()) << "the screen could not be read\n" << out << err;
    if (const char* keep = std::getenv("T2_SCREENSHOT")) last->write_ppm(keep);
    EXPECT_FALSE(last->one_colour()) << out << err;
    for (const std::uint16_t colour : band_colours)
        EXPECT_GE(last->share_near(shown(colour)), 0.10) << "colour " << colour << "\n" << out << err;
}

} // namespace
