// The program as a user starts it, over the synthetic cartridge image stored in a data folder of
// its own (XDG_DATA_HOME, in the variant's own folder there), in a window of a private Xvfb
// display: the screen read back while it runs shows the launcher; Return on its focused Start
// Game, pressed as soon as the launcher shows, starts the game, which hides it and draws the
// picture the game draws at its initialisation, the first picture's four bands of colour; with
// "--boot" the game starts at once and shows the same. The program is the variant that accepts
// the synthetic image.

#include "boot_test_support.h"
#include "child_process.h"
#include "program_identity.h"
#include "synthetic_cartridge.h"

#include "quarn/game_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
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

// Every band of the first picture covers at least a tenth of the screen.
bool shows_first_picture(const ScreenShot& screen) {
    for (const std::uint16_t colour : band_colours)
        if (screen.share_near(shown(colour)) < 0.10) return false;
    return true;
}

// Reads the screen until it shows what `shows` looks for, the program ends, or a minute passes;
// the last screen read.
template <typename Shows>
std::optional<ScreenShot> screen_until(harness::OwnedProcess& pid, Shows&& shows) {
    std::optional<ScreenShot> last;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline && !wait_for(pid, 0ms)) {
        last = read_screen();
        if (last && shows(*last)) break;
        std::this_thread::sleep_for(20ms);
    }
    return last;
}

// The program's outputs once it was asked to end, and had to.
std::pair<std::string, std::string> end_program(harness::OwnedProcess& pid, const harness::TempFolder& folder) {
    pid.signal(SIGTERM);
    wait_for(pid, 30s);
    stop(pid);
    return {harness::read_text(folder / "out.txt").value_or(""), harness::read_text(folder / "err.txt").value_or("")};
}

TEST(ProgramScreenshot, BootShowsTheFirstPictureTheGameDraws) {
    use_private_display();
    harness::TempFolder folder;
    const std::filesystem::path data = folder.path() / t2::test_image_program_id;
    std::filesystem::create_directories(data);
    ASSERT_TRUE(quarn::write_image_file(data / "tovrin2.n64.us.1.0.z64", synthetic_image()));

    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    const auto env = environment({"WAYLAND_DISPLAY"},
                                 {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + folder.path().string(), asan_options});
    harness::OwnedProcess pid = spawn({T2_TEST_IMAGE_PROGRAM_PATH, "--boot", "--window", "640x480"}, env,
                                      folder / "out.txt", folder / "err.txt");
    ASSERT_TRUE(pid.running());

    // The first picture stays for the game's two-second wait: read the screen until it shows.
    const std::optional<ScreenShot> last = screen_until(pid, shows_first_picture);
    const auto [out, err] = end_program(pid, folder);
    ASSERT_TRUE(last.has_value()) << "the screen could not be read\n" << out << err;
    if (const char* keep = std::getenv("T2_SCREENSHOT")) last->write_ppm(keep);
    EXPECT_FALSE(last->one_colour()) << out << err;
    for (const std::uint16_t colour : band_colours)
        EXPECT_GE(last->share_near(shown(colour)), 0.10) << "colour " << colour << "\n" << out << err;
}

TEST(ProgramScreenshot, ReturnAsTheLauncherShowsStartsTheGameAndItsFirstPictureAppears) {
    use_private_display();
    harness::TempFolder folder;
    const std::filesystem::path data = folder.path() / t2::test_image_program_id;
    std::filesystem::create_directories(data);
    ASSERT_TRUE(quarn::write_image_file(data / "tovrin2.n64.us.1.0.z64", synthetic_image()));

    // The pointer rests outside the window, so the keys drive the menus from the first frame.
    move_pointer(0, 0);
    const auto env =
        environment({"WAYLAND_DISPLAY"}, {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + folder.path().string(),
                                          "ASAN_OPTIONS=detect_leaks=0"});
    // The window fills the private screen: the pointer's rest at the screen's corner is in it.
    harness::OwnedProcess pid =
        spawn({T2_TEST_IMAGE_PROGRAM_PATH, "--window", "640x480"}, env, folder / "out.txt", folder / "err.txt");
    ASSERT_TRUE(pid.running());

    const std::optional<ScreenShot> launcher = screen_until(pid, shows_launcher);
    const bool launcher_shown = launcher && shows_launcher(*launcher);
    if (const char* keep = std::getenv("T2_LAUNCHER_SCREENSHOT"); keep != nullptr && launcher)
        launcher->write_ppm(keep);

    // Start Game holds the focus: Return, pressed at once, starts the game, which hides every
    // context; the game then draws its first picture, as with "--boot".
    std::optional<ScreenShot> last;
    bool pressed = false;
    if (launcher_shown) {
        pressed = press_keys_in_window(t2::test_image_program_title, {XK_Return});
        if (pressed) last = screen_until(pid, shows_first_picture);
    }
    const auto [out, err] = end_program(pid, folder);
    ASSERT_TRUE(launcher_shown) << "the launcher was not seen\n" << out << err;
    EXPECT_TRUE(pressed) << "the program's window was not found";
    ASSERT_TRUE(last.has_value()) << out << err;
    if (const char* keep = std::getenv("T2_SCREENSHOT")) last->write_ppm(keep);
    EXPECT_FALSE(shows_launcher(*last)) << "the launcher stayed\n" << out << err;
    EXPECT_TRUE(shows_first_picture(*last)) << "the game's first picture did not appear\n" << out << err;
}

// The launcher of the program (not the variant) over a data folder holding `stored` as its image,
// once it shows; none when it never did.
std::optional<ScreenShot> launcher_over(const std::string& stored, std::string& out) {
    harness::TempFolder folder;
    const std::filesystem::path data = folder.path() / "Tovrin2Quarniled";
    std::filesystem::create_directories(data);
    if (!stored.empty()) harness::write_text(data / "tovrin2.n64.us.1.0.z64", stored);
    move_pointer(0, 0);
    const auto env = environment({"WAYLAND_DISPLAY"}, {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + folder.path().string(),
                                                       "ASAN_OPTIONS=detect_leaks=0"});
    harness::OwnedProcess pid =
        spawn({T2_PROGRAM_PATH, "--window", "640x480"}, env, folder / "out.txt", folder / "err.txt");
    if (!pid.running()) return std::nullopt;
    std::optional<ScreenShot> shown = screen_until(pid, shows_launcher);
    if (shown && !shows_launcher(*shown)) shown.reset();
    out = end_program(pid, folder).first;
    return shown;
}

// An image the start-up check moved aside is said in the launcher too, as a line in the warning
// colour under the options, not only on the terminal. The line is found by that colour itself
// (the focused option is drawn in a yellow of its own, which is not it); its box starts under the
// options, which stay as they were, and holds that colour's ink only, each line centred.
TEST(ProgramScreenshot, AnImageMovedAsideAtStartUpIsSaidInTheLauncher) {
    use_private_display();
    std::string out;
    const std::optional<ScreenShot> plain = launcher_over("", out);
    ASSERT_TRUE(plain.has_value()) << "the launcher was not seen\n" << out;

    const std::optional<ScreenShot> told =
        launcher_over(std::string("\x80\x37\x12\x40", 4) + std::string(60, 'x'), out);
    ASSERT_TRUE(told.has_value()) << "the launcher was not seen\n" << out;
    EXPECT_NE(out.find("; it was moved to "), std::string::npos) << out;
    if (const char* keep = std::getenv("T2_LAUNCHER_SCREENSHOT")) told->write_ppm(keep);

    const quarnui::ThemeRGBA warning = *quarnui::get_theme_color(quarnui::ThemeColor::Warning);
    const auto is_warning = [&](const Rgb& p) { return near(p, warning, 24); };
    EXPECT_TRUE(bands(*plain, 0, plain->height, is_warning).empty()) << "nothing in the warning colour without it";
    const auto drawn = bands(*told, 0, told->height, is_warning);
    ASSERT_FALSE(drawn.empty()) << "no line in the warning colour";
    const std::pair<int, int> box{drawn.front().first, drawn.back().second};

    // Above the box the launcher is as it was without the line: the title and the options, moved
    // up as a whole at most (the launcher's column is centred in the window, and the line makes it
    // taller).
    ScreenShot above = *told;
    above.pixels.resize(std::size_t(box.first) * std::size_t(told->width));
    above.height = box.first;
    double least_unlike = 1.0;
    int shift_found = 0;
    for (int shift = 0; shift + box.first <= plain->height; ++shift) {
        ScreenShot plain_above = above;
        std::copy_n(plain->pixels.begin() + std::ptrdiff_t(shift) * plain->width, plain_above.pixels.size(),
                    plain_above.pixels.begin());
        const double unlike = above.share_unlike(plain_above);
        if (unlike < least_unlike) least_unlike = unlike, shift_found = shift;
    }
    EXPECT_LT(least_unlike, 0.005) << "the line starts at row " << box.first << "; best moved up by " << shift_found;
    EXPECT_GT(box.first, told->height / 3) << "under the options";

    // In the box, every ink is of the warning colour's hue, and each of its lines is centred.
    EXPECT_EQ(ink_unlike(*told, box, {0, told->width - 1}, warning_hue), 0u)
        << "rows " << box.first << "-" << box.second;
    for (const auto& line : bands(*told, box.first, box.second + 1, warning_hue)) {
        SCOPED_TRACE("rows " + std::to_string(line.first) + "-" + std::to_string(line.second));
        EXPECT_GE(line.second - line.first + 1, 7) << "a line of text";
        const auto [left, right] = ink_columns(*told, line, warning_hue);
        EXPECT_NEAR(left + right, told->width - 1, 12) << "centred: columns " << left << "-" << right;
    }
}

} // namespace
