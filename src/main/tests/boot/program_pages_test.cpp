// The program's menus as a person reads them in the smallest window it opens (640 x 480, the whole
// private screen): the launcher's notice is drawn in text of a readable size,
// its lines apart; the Mods page, reached from the launcher with the keyboard, lists a skipped file
// (a zip archive holding a mod.json) in its warning colour, and says where mods come from on its
// empty list; and a smaller window asked for opens at that size, with a line saying so. The
// program is the real one, with a data folder of its own (XDG_DATA_HOME) and no image stored.

#include "boot_test_support.h"
#include "child_process.h"

#include "harness/temp_folder.h"
#include "harness/zip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// The window system's headers last: their macros would rename the others' names.
#include "screen.h"

namespace {

using namespace t2_test;
using namespace std::chrono_literals;

constexpr const char* kTitle = "Tovrin 2: Quarniled";
template <typename Shows>
std::optional<ScreenShot> screen_until(harness::OwnedProcess& pid, Shows&& shows, std::chrono::seconds limit = 60s) {
    std::optional<ScreenShot> last;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && !wait_for(pid, 0ms)) {
        last = read_screen();
        if (last && shows(*last)) break;
        std::this_thread::sleep_for(50ms);
    }
    return last;
}

std::pair<std::string, std::string> end_program(harness::OwnedProcess& pid, const harness::TempFolder& folder) {
    pid.signal(SIGTERM);
    wait_for(pid, 30s);
    stop(pid);
    return {harness::read_text(folder / "out.txt").value_or(""), harness::read_text(folder / "err.txt").value_or("")};
}

harness::OwnedProcess start_program(const harness::TempFolder& folder, const std::string& size = "640x480") {
    move_pointer(0, 0); // the keys drive the menus, as with no mouse
    const auto env =
        environment({"WAYLAND_DISPLAY"}, {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + folder.path().string(),
                                          "ASAN_OPTIONS=detect_leaks=0"});
    return spawn({T2_PROGRAM_PATH, "--window", size}, env, folder / "out.txt", folder / "err.txt");
}

TEST(ProgramPages, TheLaunchersNoticeIsReadableInTheSmallestWindow) {
#if QUARN_ROM_HASH != 0
    GTEST_SKIP() << "a build that knows the release's hash shows no notice";
#endif
    use_private_display();
    harness::TempFolder folder;
    harness::OwnedProcess pid = start_program(folder);
    ASSERT_TRUE(pid.running());
    const std::optional<ScreenShot> screen = screen_until(pid, shows_launcher);
    const auto [out, err] = end_program(pid, folder);
    ASSERT_TRUE(screen && shows_launcher(*screen)) << "the launcher was not seen\n" << out << err;
    if (const char* keep = std::getenv("T2_NOTICE_SCREENSHOT")) screen->write_ppm(keep);

    // The options are drawn in the theme's text colour, the notice below them in its dim one.
    const quarnui::ThemeRGBA text = *quarnui::get_theme_color(quarnui::ThemeColor::Text);
    const auto options = bands(*screen, 0, screen->height, [&](const Rgb& p) { return near(p, text, 6); });
    ASSERT_FALSE(options.empty());
    const int below_options = options.back().second + 1;
    // Any pixel well above the dark background is ink of the notice's text, however it is blended.
    const auto lines = bands(*screen, below_options, screen->height, [](const Rgb& p) {
        return std::max({p.r, p.g, p.b}) > 80;
    });
    // At least two of its lines are in view, each as tall as 14 px text draws (from the top of a
    // capital to the foot of a descender), with a gap between them.
    ASSERT_GE(lines.size(), 2u) << "the notice's lines, below row " << below_options;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        EXPECT_GE(lines[i].second - lines[i].first + 1, 9) << "rows " << lines[i].first << "-" << lines[i].second;
        EXPECT_GE(lines[i + 1].first - lines[i].second - 1, 2) << "the lines touch";
    }
}

TEST(ProgramPages, TheModsPageListsASkippedZipAndSaysWhereModsComeFrom) {
    use_private_display();
    harness::TempFolder folder;
    const std::filesystem::path mods = folder.path() / "Tovrin2Quarniled" / "mods";
    std::filesystem::create_directories(mods);
    // A package packed by hand and named .zip: a zip archive holding a mod.json.
    {
        harness::ZipWriter zip;
        zip.add("mod.json", std::string(R"({"id": "by_hand", "game": "tovrin2", "display_name": "By Hand", )"
                                        R"("version": "1.0.0"})"));
        zip.write(mods / "By Hand.zip");
    }
    harness::OwnedProcess pid = start_program(folder);
    ASSERT_TRUE(pid.running());
    const quarnui::ThemeRGBA warning = *quarnui::get_theme_color(quarnui::ThemeColor::Warning);
    const quarnui::ThemeRGBA dim = *quarnui::get_theme_color(quarnui::ThemeColor::TextDim);
    const auto warning_pixels = [&](const ScreenShot& s) {
        return std::count_if(s.pixels.begin(), s.pixels.end(), [&](const Rgb& p) { return near(p, warning, 24); });
    };

    const std::optional<ScreenShot> launcher = screen_until(pid, shows_launcher);
    const bool launcher_shown = launcher && shows_launcher(*launcher);
    // Load ROM, Controls, Settings, Mods: three down, then Return.
    const bool pressed = launcher_shown && press_keys_in_window(kTitle, {XK_Down, XK_Down, XK_Down, XK_Return});
    std::optional<ScreenShot> page;
    if (pressed)
        page = screen_until(
            pid, [&](const ScreenShot& s) { return warning_pixels(s) > 20; }, 20s);
    const auto [out, err] = end_program(pid, folder);
    ASSERT_TRUE(launcher_shown) << "the launcher was not seen\n" << out << err;
    ASSERT_TRUE(pressed) << "the program's window was not found";
    ASSERT_TRUE(page.has_value()) << out << err;
    if (const char* keep = std::getenv("T2_MODS_SCREENSHOT")) page->write_ppm(keep);

    EXPECT_EQ(warning_pixels(*launcher), 0) << "the launcher shows no warning";
    // The skipped file's line, found by the warning colour itself: its box (the run of rows of that
    // hue around the rows of the colour, and the columns of its ink there) lies in the list's
    // column on the page's left, under the empty list's hint and over the Install Mods button, and
    // holds no other ink; its text wraps into lines of text's height.
    const auto coloured = bands(*page, 0, page->height, [&](const Rgb& p) { return near(p, warning, 24); });
    ASSERT_FALSE(coloured.empty()) << "the skipped file's line\n" << out;
    std::pair<int, int> box{coloured.front().first, coloured.back().second};
    for (const auto& run : bands(*page, 0, page->height, warning_hue))
        if (run.second >= box.first && run.first <= box.second)
            box = {std::min(box.first, run.first), std::max(box.second, run.second)};
    const auto [left, right] = ink_columns(*page, box, warning_hue);
    SCOPED_TRACE("the line's box: rows " + std::to_string(box.first) + "-" + std::to_string(box.second) + ", columns " +
                 std::to_string(left) + "-" + std::to_string(right));
    EXPECT_LT(right, page->width / 2) << "in the list's column";
    EXPECT_EQ(ink_unlike(*page, box, {left, right}, warning_hue), 0u) << "other ink in the line's box";
    EXPECT_GE(box.second - box.first + 1, 3 * 9) << "the message wraps into lines of text";
    const quarnui::ThemeRGBA text = *quarnui::get_theme_color(quarnui::ThemeColor::Text);
    const auto button = bands(*page, box.second + 1, page->height, [&](const Rgb& p) { return near(p, text, 6); });
    EXPECT_FALSE(button.empty()) << "the Install Mods button under the line";
    // Nothing opened: the empty list's hint is drawn over the line in the dim text colour.
    std::size_t hint = 0;
    for (int y = 0; y < box.first; ++y)
        for (int x = 0; x < page->width / 2; ++x) hint += near(page->at(x, y), dim, 10);
    EXPECT_GT(hint, 20u) << "the empty list's hint over the line";
    // The terminal says the same of the file.
    EXPECT_NE(out.find("By Hand.zip: a zip archive holding a mod.json, but mod packages end in .nqm"),
              std::string::npos)
        << out;
}

} // namespace

namespace {

// The size of the program's top-level window and the least size it asks the window manager for.
struct WindowSizes {
    int width = 0, height = 0, least_width = 0, least_height = 0;
};
std::optional<WindowSizes> window_sizes(const std::string& title) {
    const std::vector<unsigned long> windows = windows_titled(title);
    if (windows.empty()) return std::nullopt;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    WindowSizes sizes;
    XWindowAttributes attributes;
    XGetWindowAttributes(display, windows.front(), &attributes);
    sizes.width = attributes.width;
    sizes.height = attributes.height;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display, windows.front(), &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0) {
        sizes.least_width = hints.min_width;
        sizes.least_height = hints.min_height;
    }
    XCloseDisplay(display);
    return sizes;
}

// Asked for 320 x 240, the program says it opens at its least size and does: the window is
// 640 x 480 and asks for no smaller, and the launcher fills it.
TEST(ProgramPages, ASmallerWindowOpensAtTheLeastSizeWithALine) {
    use_private_display();
    harness::TempFolder folder;
    harness::OwnedProcess pid = start_program(folder, "320x240");
    ASSERT_TRUE(pid.running());
    const std::optional<ScreenShot> screen = screen_until(pid, shows_launcher);
    const std::optional<WindowSizes> sizes = window_sizes(kTitle);
    const auto [out, err] = end_program(pid, folder);
    ASSERT_TRUE(screen && shows_launcher(*screen)) << "the launcher was not seen\n" << out << err;
    EXPECT_NE(out.find("tovrin2: --window: '320x240' is smaller than the least size at which every page of the "
                       "menus is usable: the window opens at 640x480"),
              std::string::npos)
        << out;
    ASSERT_TRUE(sizes) << "no window titled " << kTitle;
    EXPECT_EQ(sizes->width, 640);
    EXPECT_EQ(sizes->height, 480);
    EXPECT_EQ(sizes->least_width, 640);
    EXPECT_EQ(sizes->least_height, 480);
}

} // namespace
