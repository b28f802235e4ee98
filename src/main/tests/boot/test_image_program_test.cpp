// The variant that accepts only the tests' synthetic image, as a person meets it with
// `scripts/run --test-image --boot`, in a window of a private Xvfb display: the game's stop at the
// first function without a body is told in an error box over the window before the program ends,
// and nothing the variant does touches the program's own data folder, where a person's image lies.

#include "boot_test_support.h"
#include "program_process.h"
#include "game.h"
#include "hooks/fatal_stop.h"
#include "program_identity.h"
#include "synthetic_cartridge.h"

#include "quarn/game_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// The window system's headers last: their macros would rename the others' names.
#include "screen.h"

namespace {

using namespace t2_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The function the variant's boot reaches first that has no body.
constexpr std::uint32_t first_unbuilt = 0x80090EE0u;

std::vector<std::string> program_environment(const harness::TempFolder& folder) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    return environment({"WAYLAND_DISPLAY"},
                       {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (folder / "data").string(), asan_options});
}

// How the person ends the box.
enum class BoxClose {
    box_close_request,   // the box's own close button (a window manager's close request to it)
    click_on_its_button, // a click on OK
    game_window_closed,  // a close request to the game's window, the box still up
    terminated,          // SIGTERM to the program, as a session's end sends it
};

struct VariantRun {
    bool box_seen = false;  // a second window titled as the program, over the first
    int windows_at_box = 0; // the program's windows while the box was up
    // While the box was up: it is transient for the game's window, above it, with the keyboard's
    // focus; another client could take the pointer (the program held no grab); the program's share
    // of a core; the game's window took no new picture after keys typed into it.
    bool transient_for_game = false;
    bool above_game = false;
    bool focused = false;
    bool pointer_free = false;
    double cpu_share = 1e9;
    bool game_picture_kept = false;
    bool button_found = false;
    // Pixels of the game's window outside the box in the box's own colours, once the box was
    // placed and the picture had a moment to come back: a ghost of the box where it was mapped.
    std::size_t ghost_pixels = 0;
    std::string windows_seen;                  // the program's windows while the box was up, described
    std::multiset<std::string> threads_at_box; // the host's names of its threads then
    // The box's columns on the screen and the screen's width; the pixels other than the box's
    // background in the last 10 columns of its part on the screen (its text cut at the edge).
    int box_left = 0, box_right = 0, screen_width = 0;
    std::size_t ink_at_right_edge = 0;
    std::optional<int> status;
    std::string out, err;
    int exit_status() const { return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1; }
};

// What the box's window holds: the window it is transient for, the keyboard's focus, whether a
// client could grab the pointer now, the box's button (SDL's colour for its border) and the
// pictures of windows, through a connection of the test's own.
class BoxLook {
public:
    BoxLook() : display_(XOpenDisplay(nullptr)) { tolerate_vanished_windows(); }
    ~BoxLook() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    // Each window's id, maker and owner, for a failure's message.
    std::string describe(const std::vector<unsigned long>& windows) {
        std::string text;
        for (const unsigned long window : windows) {
            char line[128];
            std::snprintf(line, sizeof line, "window 0x%lx: made by %ld, transient for 0x%lx\n", window,
                          window_process(display_, window), transient_for(window));
            text += line;
        }
        return text;
    }
    unsigned long transient_for(unsigned long window) {
        Window owner = 0;
        return XGetTransientForHint(display_, window, &owner) != 0 ? owner : 0;
    }
    unsigned long focus() {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display_, &focused, &revert);
        return focused;
    }
    bool pointer_free() {
        const int grabbed = XGrabPointer(display_, DefaultRootWindow(display_), 0, ButtonPressMask, GrabModeAsync,
                                         GrabModeAsync, 0, 0, CurrentTime);
        XUngrabPointer(display_, CurrentTime);
        XSync(display_, 0);
        return grabbed == GrabSuccess;
    }
    std::vector<std::uint32_t> picture(unsigned long window) {
        XWindowAttributes attributes{};
        std::vector<std::uint32_t> pixels;
        if (XGetWindowAttributes(display_, window, &attributes) == 0) return pixels;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        // The part on the screen.
        const int right = std::min(x + attributes.width, DisplayWidth(display_, DefaultScreen(display_)));
        const int bottom = std::min(y + attributes.height, DisplayHeight(display_, DefaultScreen(display_)));
        x = std::max(x, 0), y = std::max(y, 0);
        origin_ = {x, y};
        size_ = {std::max(right - x, 0), std::max(bottom - y, 0)};
        if (size_.first == 0 || size_.second == 0) return pixels;
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, unsigned(size_.first),
                                  unsigned(size_.second), AllPlanes, ZPixmap);
        if (image == nullptr) return pixels;
        for (int row = 0; row < size_.second; ++row)
            for (int column = 0; column < size_.first; ++column)
                pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xFFFFFF));
        XDestroyImage(image);
        return pixels;
    }
    // The pixels of `window`'s picture outside `box`'s rectangle in SDL's colours for a box's
    // background (56, 54, 53) and a button's border.
    std::size_t pixels_of_box_outside_it(unsigned long window, unsigned long box) {
        picture(box);
        const auto box_origin = origin_, box_size = size_;
        const std::vector<std::uint32_t> pixels = picture(window);
        std::size_t count = 0;
        for (int y = 0; y < size_.second; ++y)
            for (int x = 0; x < size_.first; ++x) {
                const int screen_x = origin_.first + x, screen_y = origin_.second + y;
                if (screen_x >= box_origin.first && screen_x < box_origin.first + box_size.first &&
                    screen_y >= box_origin.second && screen_y < box_origin.second + box_size.second)
                    continue;
                const std::uint32_t pixel = pixels[std::size_t(y) * std::size_t(size_.first) + std::size_t(x)];
                count += pixel == 0x383635u || pixel == 0x8C8781u;
            }
        return count;
    }
    // The columns `window` spans on the screen, [left, right), whether on it or not.
    std::pair<int, int> columns(unsigned long window) {
        XWindowAttributes attributes{};
        int x = 0, y = 0;
        Window child = 0;
        if (XGetWindowAttributes(display_, window, &attributes) == 0 ||
            XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child) == 0)
            return {0, 0};
        return {x, x + attributes.width};
    }
    int screen_width() { return DisplayWidth(display_, DefaultScreen(display_)); }
    // The pixels other than the box's background (56, 54, 53) in the last `columns` columns of the
    // part of `box` on the screen.
    std::size_t ink_at_right_edge(unsigned long box, int columns) {
        const std::vector<std::uint32_t> pixels = picture(box);
        std::size_t count = 0;
        for (int y = 0; y < size_.second; ++y)
            for (int x = std::max(0, size_.first - columns); x < size_.first; ++x)
                count += pixels[std::size_t(y) * std::size_t(size_.first) + std::size_t(x)] != 0x383635u;
        return count;
    }
    // The screen point at the middle of the box's button: the box of the pixels in SDL's colour
    // for a button's border (140, 135, 129).
    // {-1, -1} when there is none.
    std::pair<int, int> button_centre(unsigned long box) {
        const std::vector<std::uint32_t> pixels = picture(box);
        int left = size_.first, right = -1, top = size_.second, bottom = -1;
        for (int y = 0; y < size_.second; ++y)
            for (int x = 0; x < size_.first; ++x) {
                if (pixels[std::size_t(y) * std::size_t(size_.first) + std::size_t(x)] != 0x8C8781u) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        if (right < 0) return {-1, -1};
        return std::pair{origin_.first + (left + right) / 2, origin_.second + (top + bottom) / 2};
    }
    void click_at(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, 0);
        XTestFakeButtonEvent(display_, 1, 1, 60);
        XTestFakeButtonEvent(display_, 1, 0, 60);
        XSync(display_, 0);
    }

private:
    Display* display_;
    std::pair<int, int> origin_{0, 0}, size_{0, 0};
};

// Every window and box of a program carries its one title; the variant's says what it is.
std::string title_of(const char* program) {
    return std::string_view(program) == T2_TEST_IMAGE_PROGRAM_PATH ? t2::test_image_program_title : t2::program_name;
}

struct ShownBox {
    unsigned long game_window = 0, box = 0;
    std::vector<unsigned long> windows; // the program's, when the box was found
};

// Waits (at most 90 s) until the program `pid` shows a second window titled `title` beside its
// game's window: none when it ended first (`status`). The game's window is the one that names `pid`
// as its maker; the box, a window of the fork that shows it, names none.
ShownBox wait_for_box(harness::OwnedProcess& pid, const std::string& title, std::optional<int>& status) {
    ShownBox shown;
    Display* display = XOpenDisplay(nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (display != nullptr && std::chrono::steady_clock::now() < deadline && !(status = wait_for(pid, 0ms))) {
        shown.windows = windows_titled(title);
        for (const unsigned long window : shown.windows)
            if (window_process(display, window) == pid.pid()) shown.game_window = window;
        for (const unsigned long window : shown.windows)
            if (shown.game_window != 0 && window != shown.game_window) shown.box = window;
        if (shown.box != 0) break;
        std::this_thread::sleep_for(50ms);
    }
    if (display != nullptr) XCloseDisplay(display);
    return shown;
}

// The processes whose parent is `pid` (a box SDL shows is one), from /proc.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        platform::ProcessStat stat;
        const auto process = static_cast<pid_t>(std::stol(name));
        if (platform::read_process_stat(process, stat) && stat.parent == pid) children.push_back(process);
    }
    return children;
}

// Whether `process` is gone: no such process, or one that ended and waits to be reaped.
bool ended(pid_t process) {
    platform::ProcessStat stat;
    return !platform::read_process_stat(process, stat) || stat.state == 'Z';
}

bool ends_within(pid_t process, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended(process) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    return ended(process);
}

// Runs the variant with --boot until it shows its error box, looks at the box and the program while
// the box waits, closes the box as a person would (`how`), and waits for the program's end.
VariantRun run_variant_to_its_stop(const harness::TempFolder& folder, BoxClose how = BoxClose::box_close_request,
                                   const char* program = T2_TEST_IMAGE_PROGRAM_PATH) {
    VariantRun run;
    harness::OwnedProcess pid = spawn({program, "--boot", "--window", "640x480"}, program_environment(folder),
                                      folder / "out.txt", folder / "err.txt");
    if (!pid.running()) return run;
    const std::string title = title_of(program);
    ShownBox shown = wait_for_box(pid, title, run.status);
    std::vector<unsigned long>& windows = shown.windows;
    const unsigned long game_window = shown.game_window, box = shown.box;
    if (box != 0) {
        run.box_seen = true;
        run.windows_at_box = static_cast<int>(windows.size());
        run.threads_at_box = thread_names(pid.pid());
        BoxLook look;
        // The box is drawn, placed and given the focus within a moment of its window's mapping.
        std::pair<int, int> button{-1, -1};
        const auto drawn = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < drawn && (button.first < 0 || look.focus() != box)) {
            std::this_thread::sleep_for(50ms);
            button = look.button_centre(box);
        }
        run.button_found = button.first >= 0;
        const auto repainted = std::chrono::steady_clock::now() + 5s;
        while ((run.ghost_pixels = look.pixels_of_box_outside_it(game_window, box)) != 0 &&
               std::chrono::steady_clock::now() < repainted)
            std::this_thread::sleep_for(50ms);
        run.transient_for_game = look.transient_for(box) == game_window;
        std::tie(run.box_left, run.box_right) = look.columns(box);
        run.screen_width = look.screen_width();
        run.ink_at_right_edge = look.ink_at_right_edge(box, 10);
        windows = windows_titled(title);
        char taken[96];
        std::snprintf(taken, sizeof taken, "taken as the game's window 0x%lx and the box 0x%lx\n", game_window, box);
        run.windows_seen = taken + look.describe(windows);
        const auto at = [&](unsigned long w) { return std::find(windows.begin(), windows.end(), w) - windows.begin(); };
        run.above_game = at(box) > at(game_window) && at(box) < static_cast<long>(windows.size());
        run.focused = look.focus() == box;
        // Keys typed into the game's window reach neither the game nor its menus, and nothing new is
        // drawn: its picture stays (Escape would open the settings over it).
        const std::vector<std::uint32_t> before = look.picture(game_window);
        press_keys_in(game_window, {XK_Escape, XK_Return, XK_Escape});
        run.cpu_share = cpu_share(pid.pid(), 3s);
        run.game_picture_kept = !before.empty() && look.picture(game_window) == before;
        // After the keys too: a pump that takes them would have the game grab the pointer again.
        run.pointer_free = look.pointer_free();
        const auto closing = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < closing && !run.status) {
            switch (how) {
            case BoxClose::box_close_request:
                // Closed as a person closes a window (its close button, which a window manager
                // turns into this request), again until the program ends.
                close_window(box);
                break;
            case BoxClose::click_on_its_button:
                if (run.button_found) look.click_at(button.first, button.second);
                break;
            case BoxClose::game_window_closed: close_window(game_window); break;
            case BoxClose::terminated: pid.signal(SIGTERM); break;
            }
            run.status = wait_for(pid, 500ms);
        }
    }
    stop(pid);
    run.out = harness::read_text(folder / "out.txt").value_or("");
    run.err = harness::read_text(folder / "err.txt").value_or("");
    return run;
}

// A display of a desktop's size for one run (the box is wider than the tests' small one): a box left
// by a failed run stays on its own display.
std::unique_ptr<VirtualDisplay> use_desktop_display(const harness::TempFolder& folder) {
    auto display = std::make_unique<VirtualDisplay>(folder, "1280x720x24");
    if (!display->ok()) return nullptr;
    setenv("DISPLAY", display->name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return display;
}

TEST(TestImageProgram, TheStopAtAFunctionWithoutABodyIsToldInABoxBeforeTheProgramEnds) {
    use_private_display();
    harness::TempFolder folder;
    const VariantRun run = run_variant_to_its_stop(folder);
    ASSERT_TRUE(run.box_seen) << "no error box over the game's window\n" << run.out << run.err;
    EXPECT_EQ(run.windows_at_box, 2) << "the game's window and the box";
    // On the least usable screen (640 x 480) the box lies whole on it, its text within it.
    EXPECT_GE(run.box_left, 0);
    EXPECT_LE(run.box_right, run.screen_width) << "the box is " << run.box_right - run.box_left << " px wide";
    EXPECT_EQ(run.ink_at_right_edge, 0u) << "the box's text runs to its edge";
    EXPECT_EQ(run.exit_status(), 1) << run.out << run.err;
    // The box's text, said on standard output once the person closed it, then the stop's line.
    EXPECT_NE(run.out.find("[ERROR] " + t2::unbuilt_function_message(first_unbuilt) + "\n"), std::string::npos)
        << run.out;
    char line[64];
    std::snprintf(line, sizeof line, "game function 0x%08X is not built\n", first_unbuilt);
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("crashed"), std::string::npos) << run.err;
    // The threads a game starts run under their names, as the launcher's do: the game's own (the
    // boot's first ones), the saving thread, and the UI reports' thread that shows the box.
    const auto running = [&](const std::string& name) {
        return std::any_of(run.threads_at_box.begin(), run.threads_at_box.end(),
                           [&](const std::string& thread) { return thread.rfind(name, 0) == 0; });
    };
    for (const char* name : {"[Game] 1 (prior", "[Game] 3 (prior", "Saving Thread", "UI Reports", "VI Thread"})
        EXPECT_TRUE(running(name)) << name << " among " << testing::PrintToString(run.threads_at_box);
}

// The box over the stopped game, as a person meets it: transient for the game's window, above it
// and focused, with the pointer free to reach it (no grab of the game's relative mouse mode left),
// while the game stands still (no picture drawn, keys reach nothing, under a tenth of a core). A
// click on its button ends the program as its close button does, and so do a close request to
// the game's window while it is up and SIGTERM: status 1, the box's text on standard output, the
// stop's line.
TEST(TestImageProgram, TheStopBoxIsReachableOverAStillGameAndEveryCloseEndsTheProgramAlike) {
    char stop_line[64];
    std::snprintf(stop_line, sizeof stop_line, "game function 0x%08X is not built\n", first_unbuilt);
    for (const BoxClose how : {BoxClose::click_on_its_button, BoxClose::game_window_closed, BoxClose::terminated}) {
        SCOPED_TRACE(how == BoxClose::click_on_its_button  ? "a click on its button"
                     : how == BoxClose::game_window_closed ? "the game's window closed"
                                                           : "SIGTERM");
        harness::TempFolder folder;
        const auto display = use_desktop_display(folder);
        ASSERT_TRUE(display) << harness::read_text(folder / "xvfb-err.txt").value_or("");
        const VariantRun run = run_variant_to_its_stop(folder, how);
        ASSERT_TRUE(run.box_seen) << "no error box over the game's window\n" << run.out << run.err;
        EXPECT_TRUE(run.button_found) << "no button drawn in the box";
        EXPECT_EQ(run.ghost_pixels, 0u) << "the game's window keeps a picture of the box outside it";
        EXPECT_TRUE(run.transient_for_game) << run.windows_seen;
        EXPECT_TRUE(run.above_game) << run.windows_seen;
        EXPECT_TRUE(run.focused) << "the keyboard's focus is not on the box\n" << run.windows_seen;
        EXPECT_TRUE(run.pointer_free) << "the program holds a grab of the pointer";
        EXPECT_TRUE(run.game_picture_kept) << "the game's window drew on behind the box";
        std::printf("the program behind the stop box: %.1f%% of a core\n", run.cpu_share * 100);
        EXPECT_LT(run.cpu_share, 0.10) << run.cpu_share * 100 << "% of a core behind the box";
        EXPECT_EQ(run.exit_status(), 1) << run.out << run.err;
        EXPECT_NE(run.out.find("[ERROR] " + t2::unbuilt_function_message(first_unbuilt) + "\n"), std::string::npos)
            << run.out;
        EXPECT_NE(run.err.find(stop_line), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("crashed"), std::string::npos) << run.err;
    }
}

// A box is a copy of the program made by fork: it ends with the program however the program
// ends, and when its display goes away while the program cannot end it (stopped), it ends too,
// although the copy's exit handlers would wait on threads the copy does not have (the notice's
// timer, started by F1 in the launcher before the game's stop).
TEST(TestImageProgram, NoBoxOutlivesItsProgramOrHangsWhenItsDisplayGoes) {
    enum class End { program_killed, display_gone };
    for (const End how : {End::program_killed, End::display_gone}) {
        SCOPED_TRACE(how == End::program_killed ? "the program killed" : "the display gone");
        harness::TempFolder folder;
        auto display = use_desktop_display(folder);
        ASSERT_TRUE(display) << harness::read_text(folder / "xvfb-err.txt").value_or("");
        harness::OwnedProcess pid = spawn({T2_TEST_IMAGE_PROGRAM_PATH, "--boot-after", "2", "--window", "640x480"},
                                          program_environment(folder), folder / "out.txt", folder / "err.txt");
        ASSERT_TRUE(pid.running());
        const std::string title = title_of(T2_TEST_IMAGE_PROGRAM_PATH);
        // F1 (developer mode off) says in a notice that it opens nothing, until the game boots.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (how == End::display_gone && std::chrono::steady_clock::now() < deadline &&
               harness::read_text(folder / "out.txt").value_or("").find("Initializing quarn heap") ==
                   std::string::npos) {
            press_keys_in_window(title, {XK_F1});
            std::this_thread::sleep_for(200ms);
        }
        std::optional<int> status;
        const ShownBox shown = wait_for_box(pid, title, status);
        ASSERT_NE(shown.box, 0u) << harness::read_text(folder / "out.txt").value_or("")
                                 << harness::read_text(folder / "err.txt").value_or("");
        const std::vector<pid_t> boxes = children_of(pid.pid());
        ASSERT_EQ(boxes.size(), 1u) << "the box's process";
        if (how == End::program_killed) {
            pid.signal(SIGKILL);
            EXPECT_TRUE(wait_for(pid, 10s).has_value());
        } else {
            pid.signal(SIGSTOP);
            display->end();
        }
        const bool box_ended = ends_within(boxes.front(), 10s);
        EXPECT_TRUE(box_ended) << "the box's process " << boxes.front() << " is still there";
        if (how == End::program_killed) {
            EXPECT_TRUE(windows_titled(title).empty()) << "a box is left on the screen";
        }
        if (!box_ended) kill(boxes.front(), SIGKILL);
    }
}

// The program with a damaged image, whose boot writes through a wild pointer: its box is reached
// and closed with a click alike, over a game that stands still.
TEST(TestImageProgram, TheWildPointersStopBoxClosesWithAClickOverAStillGame) {
    if (t2::expected_rom_hash != 0)
        GTEST_SKIP() << "this build accepts only the configured image, which the tests do not have";
    harness::TempFolder folder;
    const auto display = use_desktop_display(folder);
    ASSERT_TRUE(display) << harness::read_text(folder / "xvfb-err.txt").value_or("");
    std::vector<std::uint8_t> damaged = synthetic_image({.wild_free_memory = true});
    // Its header names the game's North American release, as the program asks of an image.
    const std::string name = "Tovrin 2";
    std::copy(name.begin(), name.end(), damaged.begin() + 0x20);
    damaged[0x3E] = 'E';
    std::filesystem::create_directories(folder / "data" / t2::program_id);
    ASSERT_TRUE(quarn::write_image_file(folder / "data" / t2::program_id / "tovrin2.n64.us.1.0.z64", damaged));
    const VariantRun run = run_variant_to_its_stop(folder, BoxClose::click_on_its_button, T2_PROGRAM_PATH);
    ASSERT_TRUE(run.box_seen) << "no error box over the game's window\n" << run.out << run.err;
    EXPECT_TRUE(run.transient_for_game);
    EXPECT_TRUE(run.above_game);
    EXPECT_TRUE(run.focused) << "the keyboard's focus is not on the box";
    EXPECT_TRUE(run.pointer_free) << "the program holds a grab of the pointer";
    std::printf("the program behind the damaged image's stop box: %.1f%% of a core\n", run.cpu_share * 100);
    EXPECT_LT(run.cpu_share, 0.10) << run.cpu_share * 100 << "% of a core behind the box";
    EXPECT_EQ(run.exit_status(), 1) << run.out << run.err;
    EXPECT_NE(run.err.find("The game wrote to address 0x20000000, where the console has no memory"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("crashed"), std::string::npos) << run.err;
}

// A person's image stored in the program's folder (accepted by its header, as this build accepts
// images), then the variant booted and stopped, then the program: the image is there byte for
// byte, nothing was moved aside, and the program still takes it.
TEST(TestImageProgram, ItNeverTouchesTheProgramsDataFolder) {
    if (t2::expected_rom_hash != 0)
        GTEST_SKIP() << "this build accepts only the configured image, which the tests do not have";
    use_private_display();
    harness::TempFolder folder;
    const fs::path real = folder / "data" / t2::program_id;
    const fs::path stored = real / "tovrin2.n64.us.1.0.z64";
    fs::create_directories(real);
    std::string image(quarn::smallest_image_size, '\0');
    image.replace(0, 4, "\x80\x37\x12\x40");
    image.replace(0x20, 8, "Tovrin 2");
    image[0x3E] = 'E';
    for (std::size_t i = 0x40; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
    harness::write_text(stored, image);

    const VariantRun variant = run_variant_to_its_stop(folder);
    EXPECT_EQ(variant.exit_status(), 1) << variant.out << variant.err;
    EXPECT_EQ(harness::read_text(stored), image) << "the person's image after the variant";
    EXPECT_TRUE(fs::exists(folder / "data" / t2::test_image_program_id / "tovrin2.n64.us.1.0.z64"))
        << "the variant's image lies in its own folder";
    EXPECT_EQ(variant.out.find("not valid"), std::string::npos) << variant.out;

    harness::OwnedProcess pid = spawn({T2_PROGRAM_PATH, "--window", "640x480"}, program_environment(folder),
                                      folder / "out.txt", folder / "err.txt");
    ASSERT_TRUE(pid.running());
    const bool waiting = wait_for_text(folder / "out.txt", "choose Start Game in the launcher", 60s);
    pid.signal(SIGTERM);
    wait_for(pid, 30s);
    stop(pid);
    const std::string out = harness::read_text(folder / "out.txt").value_or("");
    EXPECT_TRUE(waiting) << "the program did not take the stored image\n"
                         << out << harness::read_text(folder / "err.txt").value_or("");
    EXPECT_EQ(out.find("not valid"), std::string::npos) << out;
    EXPECT_EQ(harness::read_text(stored), image) << "the person's image after the program";
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(real))
        if (entry.path().filename().string().find(".invalid") != std::string::npos)
            others.push_back(entry.path().filename().string());
    EXPECT_TRUE(others.empty()) << testing::PrintToString(others);
    // Both programs write in their own data folders, nothing beside them.
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(folder / "data"))
        folders.push_back(entry.path().filename().string());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{t2::program_id, t2::test_image_program_id}))
        << "in " << (folder / "data");
}

// The variant's help, version and refusals say its own name, the one a person finds it by (its
// version the title its windows carry), before anything starts.
TEST(TestImageProgram, ItsHelpVersionAndRefusalsCarryItsOwnName) {
    harness::TempFolder folder;
    const auto env =
        environment(display_variables, {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (folder / "data").string()});
    const t2_test::Run help = run_to_end({T2_TEST_IMAGE_PROGRAM_PATH, "--help"}, env, folder, 60s);
    EXPECT_EQ(help.exit_status(), 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: tovrin2_test_image [options]\n", 0), 0u) << help.out;
    const t2_test::Run version = run_to_end({T2_TEST_IMAGE_PROGRAM_PATH, "--version"}, env, folder, 60s);
    EXPECT_EQ(version.exit_status(), 0) << version.err;
    EXPECT_EQ(version.out, "Tovrin 2: Quarniled (test-image variant) 0.1.23\n");
    EXPECT_EQ(version.err, "");
    const t2_test::Run refused = run_to_end({T2_TEST_IMAGE_PROGRAM_PATH, "--help=1"}, env, folder, 60s);
    EXPECT_EQ(refused.exit_status(), 2) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "tovrin2_test_image: --help takes no value, but was given '1'\n"
                           "Try 'tovrin2_test_image --help' for the options.\n");
    EXPECT_FALSE(fs::exists(folder / "data" / t2::test_image_program_id)) << "nothing was started";
}

} // namespace
