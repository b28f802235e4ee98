// The program's window as a person meets it under a virtual X display: destroyed by another
// client, its display going away, where it is placed, and what waiting at it costs.

#include "audio.h"
#include "crash_reporter.h"
#include "data_folder_lock.h"
#include "program_identity.h"
#include "program_process.h"
#include "platform/threads.h"
#include "quarnui/theme.h"

#include "quarnui/notice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "window_name.h"

namespace {

using namespace std::chrono_literals;
using namespace t2_test;

constexpr const char* window_title = "Tovrin 2: Quarniled";

// Another client on the same display, as a window manager or `xdotool` is.
class OtherClient {
public:
    explicit OtherClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~OtherClient() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    // The program's top-level window (0 while it has none), polled until `limit`.
    Window find_program_window(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            if (const Window window = program_window()) return window;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return 0;
    }
    XWindowAttributes attributes(Window window) {
        XWindowAttributes result{};
        XGetWindowAttributes(display_, window, &result);
        return result;
    }
    void destroy(Window window) {
        XDestroyWindow(display_, window);
        XSync(display_, False);
    }
    // The window's picture, 0xRRGGBB row by row; empty when it cannot be read.
    std::vector<uint32_t> picture(Window window, int& width, int& height) {
        const XWindowAttributes a = attributes(window);
        width = a.width;
        height = a.height;
        std::vector<uint32_t> pixels;
        XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(a.width),
                                  static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (image == nullptr) return pixels;
        pixels.reserve(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
        XDestroyImage(image);
        return pixels;
    }
    // Gives the window the keyboard focus and taps a key there, as a person's keyboard would.
    void tap_key(Window window, unsigned long keysym) {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        XTestFakeKeyEvent(display_, code, True, 50);
        XTestFakeKeyEvent(display_, code, False, 50);
        XSync(display_, False);
    }
    // The pointer to a point of the screen, as a person's mouse moves it.
    void move_pointer_to(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, 0);
        XSync(display_, False);
    }
    // What a window manager sends when a person clicks a window's close button.
    void request_close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XSync(display_, False);
    }

    // The top-level windows titled as the program: its window, and each box it shows.
    std::vector<Window> program_windows() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<Window> found;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) return found;
        for (unsigned i = 0; i < count; ++i) {
            if (window_name(display_, children[i]) == window_title) found.push_back(children[i]);
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    // A mapped window titled as the program other than `beside` (the box of the process `shows`),
    // polled until `limit` or until that process ended; 0 when none came.
    Window find_box_beside(Window beside, harness::OwnedProcess& shows, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            for (const Window w : program_windows())
                if (w != beside && attributes(w).map_state == IsViewable) return w;
            std::this_thread::sleep_for(50ms);
        } while (!shows.wait_for(0ms) && std::chrono::steady_clock::now() < deadline);
        return 0;
    }

    // The window's picture once drawn: two reads alike and not of one colour, within `limit`; empty
    // when it was not. A window found as soon as it is made is read only once it is shown.
    std::vector<uint32_t> drawn_picture(Window window, std::chrono::milliseconds limit, int& width, int& height) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::vector<uint32_t> last;
        do {
            std::vector<uint32_t> pixels;
            if (attributes(window).map_state == IsViewable) pixels = picture(window, width, height);
            const bool drawn = !pixels.empty() &&
                               std::adjacent_find(pixels.begin(), pixels.end(), std::not_equal_to<>()) != pixels.end();
            if (drawn && pixels == last) return pixels;
            last = std::move(pixels);
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return {};
    }

private:
    Window program_window() {
        const std::vector<Window> windows = program_windows();
        return windows.empty() ? 0 : windows.front();
    }

    Display* display_;
};

// The program waiting at its window with an empty data folder.
class ProgramWindowTest : public ::testing::Test {
protected:
    void start(const std::string& screen, const std::vector<std::string>& arguments = {}) {
        display = std::make_unique<VirtualDisplay>(folder, screen);
        ASSERT_TRUE(display->ok()) << harness::read_text(folder / "xvfb-err.txt").value_or("");
        std::vector<std::string> command = {T2_PROGRAM_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env = display_environment(*display, folder);
        for (const std::string& variable : variables) {
            const std::string name = variable.substr(0, variable.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            env.push_back(variable);
        }
        pid = spawn(command, env, folder / "out.txt", folder / "err.txt", working);
        ASSERT_TRUE(pid.running());
        ASSERT_TRUE(wait_for_text(folder / "out.txt", waiting_line, 60s)) << out() << err();
        client = std::make_unique<OtherClient>(display->name());
        ASSERT_TRUE(client->ok());
        window = client->find_program_window(10s);
        ASSERT_NE(window, 0u) << "no window titled " << window_title;
    }
    void TearDown() override {
        pid.stop();
        client.reset();
    }
    // Returns once the window shows the launcher: the theme's background over most of it and the
    // options' text on it, so the fonts, the pipelines and the swap chain are made and a frame
    // drawn (long under the sanitizers).
    void wait_for_launcher() {
        const quarnui::ThemeRGBA& theme = *quarnui::get_theme_color(quarnui::ThemeColor::Background1);
        const auto drawn = [&] {
            int width = 0, height = 0;
            const std::vector<uint32_t> pixels = client->picture(window, width, height);
            std::size_t background = 0, bright = 0;
            for (const uint32_t p : pixels) {
                const int r = int(p >> 16) & 0xFF, g = int(p >> 8) & 0xFF, b = int(p) & 0xFF;
                background += std::abs(r - theme.r) <= 6 && std::abs(g - theme.g) <= 6 && std::abs(b - theme.b) <= 6;
                bright += r > 180 && g > 180 && b > 180;
            }
            return !pixels.empty() && background > pixels.size() * 2 / 5 && bright > 200;
        };
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!drawn()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the launcher was not drawn\n" << err();
            std::this_thread::sleep_for(50ms);
        }
    }
    // Returns once the program has gone quiet after its start or a key, for the measurements of it
    // at rest (what it costs, the picture it holds): half a second with little work, at most 15 s in.
    void settle() {
        const auto limit = std::chrono::steady_clock::now() + 15s;
        for (;;) {
            const auto a = cpu_seconds(pid.pid());
            std::this_thread::sleep_for(500ms);
            const auto b = cpu_seconds(pid.pid());
            ASSERT_TRUE(a && b);
            if ((*b - *a) / 0.5 < 0.20 || std::chrono::steady_clock::now() > limit) return;
        }
    }
    // The program's wait status once it ended within `limit`.
    void wait_end(std::chrono::milliseconds limit) {
        status = wait_for(pid, limit);
        ASSERT_TRUE(status.has_value()) << "the program did not end\n" << out() << err();
    }
    // A quit request (SDL turns the terminate signal into one): a clean end with status 0.
    void quit() {
        pid.signal(SIGTERM);
        ASSERT_NO_FATAL_FAILURE(wait_end(60s));
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << err();
    }
    // Ends this run (when it still runs) and its display, so that start can be called again.
    void quit_and_restart() {
        if (!status) {
            ASSERT_NO_FATAL_FAILURE(quit());
        }
        client.reset();
        display.reset();
        pid.stop();
        status.reset();
    }
    std::string out() const { return harness::read_text(folder / "out.txt").value_or(""); }
    std::string err() const { return harness::read_text(folder / "err.txt").value_or(""); }
    // The text of a crash report the program wrote, if it wrote one.
    std::optional<std::string> crash_report() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path(), error)) {
            if (entry.path().filename().string().rfind("crash-", 0) == 0) return harness::read_text(entry.path());
        }
        return std::nullopt;
    }

    harness::TempFolder folder;
    // What start gives the program beyond its display's environment: variables ("NAME=value",
    // each replacing its name's) and a working folder (the test's own when empty).
    std::vector<std::string> variables;
    std::filesystem::path working;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<OtherClient> client;
    harness::OwnedProcess pid;
    Window window = 0;
    std::optional<int> status;
};

TEST_F(ProgramWindowTest, ADestroyedWindowEndsTheProgramAsACloseDoes) {
    ASSERT_NO_FATAL_FAILURE(start("1280x800x24"));
    client->destroy(window);
    ASSERT_NO_FATAL_FAILURE(wait_end(60s));
    ASSERT_TRUE(WIFEXITED(*status)) << *status << "\n" << err();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << err();
    EXPECT_NE(err().find("The window was closed from outside; Tovrin 2: Quarniled ends.\n"), std::string::npos)
        << err();
    EXPECT_EQ(err().find("X Error"), std::string::npos) << err();
    EXPECT_EQ(crash_report(), std::nullopt) << err();
}

// Every file the program makes, once the window, the renderer and the launcher have been up,
// lies in its own data folder: nothing in the home folder, the other per-user folders or the
// working folder it was started in, nothing beside its folder in $XDG_DATA_HOME. Each folder is
// fresh and holds a file of its own beforehand, and each is listed whole before and after.
TEST_F(ProgramWindowTest, EverythingItWritesLiesInItsDataFolder) {
    const std::filesystem::path home = folder / "home", data_home = folder / "data", config = folder / "config",
                                cache = folder / "cache", state = folder / "state", work = folder / "work";
    const std::filesystem::path roots[] = {home, data_home, config, cache, state, work};
    for (const std::filesystem::path& root : roots) {
        std::filesystem::create_directories(root);
        std::ofstream(root / "before.txt") << "here before the program\n";
    }
    variables = {"HOME=" + home.string(), "XDG_DATA_HOME=" + data_home.string(), "XDG_CONFIG_HOME=" + config.string(),
                 "XDG_CACHE_HOME=" + cache.string(), "XDG_STATE_HOME=" + state.string()};
    working = work;
    // Every entry (files and folders, at any depth) under the folders the program was given.
    const auto listing = [&] {
        std::set<std::filesystem::path> entries;
        for (const std::filesystem::path& root : roots)
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) entries.insert(entry.path());
        return entries;
    };
    const std::set<std::filesystem::path> before = listing();
    ASSERT_EQ(before.size(), std::size(roots));

    ASSERT_NO_FATAL_FAILURE(start("1280x800x24"));
    ASSERT_NO_FATAL_FAILURE(wait_for_launcher());
    ASSERT_NO_FATAL_FAILURE(quit());

    const std::filesystem::path own = data_home / t2::program_id;
    // The graphics driver's shader cache is the driver's own, shared by every program that uses
    // it and kept where the driver's rules put it; the program writes nothing there itself.
    const std::filesystem::path driver_cache = cache / "mesa_shader_cache";
    const auto within = [](const std::filesystem::path& entry, const std::filesystem::path& base) {
        const std::filesystem::path inside = entry.lexically_relative(base);
        return !inside.empty() && *inside.begin() != "..";
    };
    const std::set<std::filesystem::path> after = listing();
    EXPECT_TRUE(after.contains(own)) << "the program made no data folder in " << data_home;
    for (const std::filesystem::path& before_file : before) EXPECT_TRUE(after.contains(before_file)) << before_file;
    for (const std::filesystem::path& entry : after) {
        if (before.contains(entry) || within(entry, driver_cache)) continue;
        EXPECT_TRUE(within(entry, own)) << "written outside " << own << ": " << entry;
    }
}

// One copy at a time on a data folder. A lock file left behind by a copy that died blocks nothing
// (its lock went with it): the program starts. A second copy started on the folder then says that
// the program is already running, naming the folder, on the terminal and in a box of its own (a
// person who started it from a desktop sees no terminal), and once the box closed it ends with
// status 1, while the first runs on and still ends cleanly.
TEST_F(ProgramWindowTest, ASecondCopyOnItsDataFolderIsRefusedAndALockLeftByADeadOneBlocksNothing) {
    const std::filesystem::path data = folder / t2::program_id;
    const std::filesystem::path lock_file = data / "running.lock";
    std::filesystem::create_directories(data);
    // A copy that dies holding the lock: a process that takes it as the program does, then killed.
    bool in_holder = false;
    harness::OwnedProcess holder = harness::fork_owned(in_holder);
    if (in_holder) {
        if (t2::lock_data_folder(data))
            for (;;) pause();
        _exit(1);
    }
    ASSERT_TRUE(holder.running());
    const int probe = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(probe, 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        struct flock held {};
        held.l_type = F_WRLCK;
        held.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(probe, F_GETLK, &held), 0);
        if (held.l_type != F_UNLCK) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the holder never took the lock";
        std::this_thread::sleep_for(10ms);
    }
    close(probe);
    stop(holder);
    ASSERT_TRUE(std::filesystem::exists(lock_file));

    ASSERT_NO_FATAL_FAILURE(start("1280x800x24"));
    harness::TempFolder second;
    const std::vector<std::string> env = display_environment(*display, folder);
    harness::OwnedProcess copy = spawn({T2_PROGRAM_PATH}, env, second / "out.txt", second / "err.txt");
    ASSERT_TRUE(copy.running());
    const auto second_err = [&] { return harness::read_text(second / "err.txt").value_or(""); };
    // The second copy's box: a window titled as the program beside the first copy's.
    const Window box = client->find_box_beside(window, copy, 30s);
    if (box == 0) stop(copy);
    ASSERT_NE(box, 0u) << "the second copy showed no box\n" << second_err();
    EXPECT_FALSE(wait_for(copy, 500ms).has_value()) << "the second copy waits for its box to close";
    int width = 0, height = 0;
    const std::vector<uint32_t> shown = client->drawn_picture(box, 10s, width, height);
    client->request_close(box);
    const std::optional<int> status = wait_for(copy, 30s);
    if (!status) stop(copy);
    ASSERT_TRUE(status && WIFEXITED(*status)) << "the second copy did not end after its box\n" << second_err();
    EXPECT_EQ(WEXITSTATUS(*status), 1) << second_err();
    const std::string line = "Tovrin 2: Quarniled is already running on the data folder " + data.string() +
                             "; only one copy can use it at a time.";
    EXPECT_NE(second_err().find("tovrin2: " + line + "\n"), std::string::npos) << second_err();
    EXPECT_EQ(harness::read_text(second / "out.txt").value_or("").find(waiting_line), std::string::npos)
        << "the second copy opened its window";
    EXPECT_TRUE(pid.signal(0)) << "the first copy ended";

    // The box holds that line and what to do: its picture is that of a box of the program holding
    // just that text.
    ASSERT_FALSE(shown.empty()) << "the box was not drawn";
    const std::string box_text = line + "\n\nSwitch to the copy that runs, or close it and start the program again.";
    harness::OwnedProcess shows = spawn({T2_PROGRAM_PATH, t2::crash_message_option, window_title, box_text}, env,
                                        second / "box-out.txt", second / "box-err.txt");
    ASSERT_TRUE(shows.running());
    const Window like = client->find_box_beside(window, shows, 30s);
    if (like == 0) stop(shows);
    ASSERT_NE(like, 0u) << "no box of that text";
    int like_width = 0, like_height = 0;
    const std::vector<uint32_t> expected = client->drawn_picture(like, 10s, like_width, like_height);
    client->request_close(like);
    if (!wait_for(shows, 30s)) stop(shows);
    EXPECT_EQ(width, like_width);
    EXPECT_EQ(height, like_height);
    EXPECT_TRUE(shown == expected) << "the box's text is not \"" << box_text << "\"";
    ASSERT_NO_FATAL_FAILURE(quit());
}

TEST_F(ProgramWindowTest, ALostDisplayEndsTheProgramWithinFourSecondsSayingWhy) {
    ASSERT_NO_FATAL_FAILURE(start("1280x800x24"));
    // A display that dies while the swap chain is being made takes the driver down with it; the
    // loss of a display the program is waiting on is what is tested.
    ASSERT_NO_FATAL_FAILURE(wait_for_launcher());
    client.reset();
    display->end();
    // From the server's end, which the ending waits for: how long the server takes to go is not
    // the program's. The goal is one second; the bound leaves room for a loaded machine.
    const auto lost = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(wait_end(4s));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lost);
    EXPECT_LT(took.count(), 4000);
    EXPECT_EQ(crash_report(), std::nullopt) << err();
    ASSERT_TRUE(WIFEXITED(*status)) << *status << "\n" << err();
    EXPECT_EQ(WEXITSTATUS(*status), 1) << err();
    EXPECT_NE(err().find("The connection to the X display " + display->name() + " broke."), std::string::npos) << err();
    EXPECT_NE(err().find("The window's X display is gone; Tovrin 2: Quarniled ends.\n"), std::string::npos) << err();
}

TEST_F(ProgramWindowTest, TheWindowFitsTheDisplayAndIsCentredUnlessAGivenSizeFits) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int x, y, width, height;
        const char* said; // on standard output; empty: nothing of the size
        const char* screen = "1280x720x24";
    };
    const Case cases[] = {
        {"the default: 80% of the height at its 4:3", {}, 256, 72, 768, 576, ""},
        {"a given size that fits", {"--window", "1200x700"}, 40, 10, 1200, 700, ""},
        {"a given size larger than the display, fitted in its proportions",
         {"--window", "100000x75000"},
         256,
         72,
         768,
         576,
         "tovrin2: --window: '100000x75000' is larger than the display's 1280x720: the window opens at 768x576, in "
         "the same proportions\n"},
        {"a given square larger than the display, fitted and raised to the least window's width",
         {"--window", "100000x100000"},
         320,
         72,
         640,
         576,
         "tovrin2: --window: '100000x100000' is larger than the display's 1280x720: the window opens at 640x576, as "
         "near its proportions as the least window allows\n"},
        {"a given size too wide and too low: fitted and raised, said in one line",
         {"--window=3000x300"},
         128,
         120,
         1024,
         480,
         "tovrin2: --window: '3000x300' is larger than the display's 1280x720 and smaller than the least size at "
         "which every page of the menus is usable: the window opens at 1024x480\n"},
        // The line gives the size measured on the window, past what was placed.
        {"the least window on a display smaller still, which the window's minimum raises past the display",
         {"--window", "640x480"},
         0,
         0,
         640,
         480,
         "tovrin2: --window: '640x480' is larger than the display's 600x400: the window opens at 640x480, as near its "
         "proportions as the least window allows\n",
         "600x400x24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(start(c.screen, c.arguments));
        const XWindowAttributes placed = client->attributes(window);
        EXPECT_EQ(placed.x, c.x);
        EXPECT_EQ(placed.y, c.y);
        EXPECT_EQ(placed.width, c.width);
        EXPECT_EQ(placed.height, c.height);
        // Every line of the size, which is the one said or none.
        std::string said;
        std::istringstream lines(out());
        for (std::string line; std::getline(lines, line);) {
            if (line.find("--window") != std::string::npos) said += line + "\n";
        }
        EXPECT_EQ(said, c.said) << out();
        ASSERT_NO_FATAL_FAILURE(quit_and_restart());
    }
}

// What a person's terminal shows: the program's own lines, no driver chatter, the device only when
// asked for. (A machine without sound ends the program at its start: ALSA's silence on the way
// is ProgramWithoutSound's.)
TEST_F(ProgramWindowTest, TheTerminalShowsTheProgramsOwnLinesAndDeviceDetailsOnlyWhenVerbose) {
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "quiet");
        ASSERT_NO_FATAL_FAILURE(
            start("1280x800x24", verbose ? std::vector<std::string>{"--verbose"} : std::vector<std::string>{}));
        ASSERT_NO_FATAL_FAILURE(quit());
        EXPECT_EQ(err().find("ALSA lib"), std::string::npos) << err();
        EXPECT_EQ(out().find("Device Name: ") != std::string::npos, verbose) << out();
        EXPECT_EQ(out().find("SDL Video Driver: x11\n") != std::string::npos, verbose) << out();
        EXPECT_EQ(out().find("Device Vendor: ") != std::string::npos, verbose) << out();
        if (!verbose) {
            EXPECT_EQ(err().find("SDL error opening audio device"), std::string::npos) << err();
        }
        ASSERT_NO_FATAL_FAILURE(quit_and_restart());
    }
}

// The picture of the program's window, and how many of its pixels differ from another's.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::size_t differences(const Picture& other) const {
        if (other.pixels.size() != pixels.size()) return pixels.size();
        std::size_t n = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) n += pixels[i] != other.pixels[i];
        return n;
    }
};

// Developer mode is the graphics file's "developer_mode", off unless it is there: with it on, F1
// in the program's window opens the renderer's inspector over the launcher (its Game editor
// window covers part of the picture) and F1 again closes it; with it off, F1 says why there is none
// in a line shown briefly over the picture, and F1 again while it shows renews the line alone.
TEST_F(ProgramWindowTest, F1OpensTheInspectorOnlyInDeveloperMode) {
    for (const bool developer : {true, false}) {
        SCOPED_TRACE(developer ? "developer mode" : "no developer mode");
        const std::filesystem::path data = folder.path() / "Tovrin2Quarniled";
        std::filesystem::create_directories(data);
        if (developer) {
            std::ofstream(data / "graphics.json") << R"({"developer_mode": true})";
        } else {
            std::filesystem::remove(data / "graphics.json");
        }
        ASSERT_NO_FATAL_FAILURE(start("1024x768x24", {"--window", "640x480"}));
        // The pointer rests outside the window: what it would highlight under it is another
        // matter than what F1 shows.
        client->move_pointer_to(0, 0);
        ASSERT_NO_FATAL_FAILURE(wait_for_launcher());
        // The menus driven by keys first, their focus shown and its pulse at rest: what the
        // pointer would highlight depends on where it happens to rest, and a key while the
        // inspector comes and goes may move the menus into keyboard mode.
        client->tap_key(window, XK_Down);
        ASSERT_NO_FATAL_FAILURE(settle());
        const auto take = [&] {
            Picture p;
            p.pixels = client->picture(window, p.width, p.height);
            return p;
        };
        const std::optional<Picture> still = picture_once_still(
            take, [](const Picture& a, const Picture& b) { return a.differences(b) == 0; }, 600ms, 15s);
        ASSERT_TRUE(still) << "the picture never held still";
        const Picture before = *still;
        ASSERT_FALSE(before.pixels.empty());
        // The launcher at rest draws the same picture again and again.
        ASSERT_EQ(take().differences(before), 0u);
        client->tap_key(window, XK_F1);
        // Either the inspector's window shows, or the line comes, on the terminal and for a few
        // seconds in the window.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        Picture after = take();
        while (developer && after.differences(before) < before.pixels.size() / 50 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            after = take();
        }
        if (const char* keep = std::getenv("T2_INSPECTOR_PICTURES")) {
            std::ofstream file(std::string(keep) + (developer ? "-on.ppm" : "-off.ppm"), std::ios::binary);
            file << "P6\n" << after.width << " " << after.height << "\n255\n";
            for (uint32_t p : after.pixels) file << char(p >> 16) << char(p >> 8) << char(p);
        }
        const std::string line = "Inspector is not available: turn on Developer Mode in Settings > Graphics.";
        if (developer) {
            EXPECT_GE(after.differences(before), before.pixels.size() / 50) << "the inspector did not show";
            EXPECT_EQ(out().find(line), std::string::npos) << out();
            client->tap_key(window, XK_F1);
            Picture closed = take();
            while (closed.differences(before) != 0 && std::chrono::steady_clock::now() < deadline + 10s) {
                std::this_thread::sleep_for(50ms);
                closed = take();
            }
            EXPECT_EQ(closed.differences(before), 0u) << "F1 again closes it";
        } else {
            EXPECT_TRUE(wait_for_text(folder / "out.txt", line, 10s)) << out();
            // The line shows in the window too, briefly: the picture changes, then comes back.
            Picture shown = take();
            while (shown.differences(before) == 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(50ms);
                shown = take();
            }
            EXPECT_GT(shown.differences(before), 0u) << "the window did not show the line";
            // F1 again while the line shows, as a person presses it again a moment later: it
            // renews the line and shows nothing else (no box), and the picture comes back the
            // line's time after the second press, not after the first.
            std::this_thread::sleep_for(1500ms);
            client->tap_key(window, XK_F1);
            const auto again = std::chrono::steady_clock::now();
            const auto said_twice = [&] {
                const std::string text = out();
                const std::size_t first = text.find(line);
                return first != std::string::npos && text.find(line, first + 1) != std::string::npos;
            };
            while (!said_twice() && std::chrono::steady_clock::now() < again + 10s) std::this_thread::sleep_for(50ms);
            EXPECT_TRUE(said_twice()) << out();
            const auto gone_by = std::chrono::steady_clock::now() + 15s;
            std::size_t most_windows = 0;
            Picture after_line = take();
            while (after_line.differences(before) != 0 && std::chrono::steady_clock::now() < gone_by) {
                most_windows = std::max(most_windows, client->program_windows().size());
                std::this_thread::sleep_for(100ms);
                after_line = take();
            }
            const auto gone = std::chrono::steady_clock::now();
            EXPECT_EQ(after_line.differences(before), 0u) << "the line stayed";
            EXPECT_EQ(most_windows, 1u) << "a box showed over the window";
            EXPECT_GE(gone - again, quarnui::notice_duration - 500ms) << "the second F1 did not renew the line";
            EXPECT_EQ(out().find("[ERROR]"), std::string::npos) << out();
        }
        ASSERT_NO_FATAL_FAILURE(quit_and_restart());
    }
}

// The program's environment `env` with no sound device: the tests' silent driver replaced by
// `variables`.
std::vector<std::string> environment_without_sound(std::vector<std::string> env,
                                                   const std::vector<std::string>& variables) {
    std::erase(env, std::string("SDL_AUDIODRIVER=dummy"));
    env.insert(env.end(), variables.begin(), variables.end());
    return env;
}

// Without a sound device the program says so in a message box, which also says how to run without
// one, and ends with status 1 once the box is closed, before its own window opens.
TEST(ProgramWithoutSound, ItShowsTheMessageAndExitsWithStatusOne) {
    struct Case {
        const char* what;
        std::vector<std::string> variables;
    };
    const Case cases[] = {
        {"a driver that does not exist", {"SDL_AUDIODRIVER=no-such-driver"}},
        // ALSA without its configuration opens nothing, as on a machine without a sound card, on
        // every machine; the library's own error lines stay out of the terminal.
        {"ALSA without a device", {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=/nonexistent/alsa.conf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::TempFolder folder;
        VirtualDisplay display(folder);
        ASSERT_TRUE(display.ok()) << harness::read_text(folder / "xvfb-err.txt").value_or("");
        const std::vector<std::string> env =
            environment_without_sound(display_environment(display, folder), c.variables);
        harness::OwnedProcess pid = spawn({T2_PROGRAM_PATH}, env, folder / "out.txt", folder / "err.txt");
        ASSERT_TRUE(pid.running());
        OtherClient client(display.name());
        ASSERT_TRUE(client.ok());
        // The only window with the program's name is the message box: the game's window comes later.
        const Window box = client.find_program_window(30s);
        const auto err = [&] { return harness::read_text(folder / "err.txt").value_or(""); };
        if (box == 0) stop(pid);
        ASSERT_NE(box, 0u) << "no message box\n" << err();
        EXPECT_FALSE(wait_for(pid, 500ms).has_value()) << "the program waits for the box to close";
        int width = 0, height = 0;
        const std::vector<uint32_t> shown = client.drawn_picture(box, 10s, width, height);
        client.request_close(box);
        const std::optional<int> status = wait_for(pid, 30s);
        if (!status) stop(pid);
        ASSERT_TRUE(status.has_value()) << "the program did not end\n" << err();
        ASSERT_TRUE(WIFEXITED(*status)) << *status << "\n" << err();
        EXPECT_EQ(WEXITSTATUS(*status), 1) << err();
        const std::string text = err();
        const std::string message =
            "No audio device could be found. Please make sure an audio device is available.\nError opening audio "
            "device: ";
        const std::size_t at = text.find(message);
        ASSERT_NE(at, std::string::npos) << text;
        const std::size_t sdl = text.find("SDL error opening audio device: ", at);
        EXPECT_NE(sdl, std::string::npos) << text;
        // SDL's reason follows the message, the same in both lines.
        const std::size_t reason_start = at + message.size();
        const std::string reason = text.substr(reason_start, text.find('\n', reason_start) - reason_start);
        EXPECT_FALSE(reason.empty()) << text;
        // The terminal also says how to run without sound; the box keeps its own text.
        EXPECT_NE(text.find("SDL error opening audio device: " + reason +
                            "\nSDL_AUDIODRIVER=dummy runs the program silently, without a sound device.\n"),
                  std::string::npos)
            << text;
        const std::string last_line = "Exiting with exit status '1'. Function exit_error, at file src\\main\\main:73\n";
        EXPECT_TRUE(text.ends_with(last_line)) << "the fatal stop's last line, without --verbose too\n" << text;
        EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
        EXPECT_EQ(harness::read_text(folder / "out.txt").value_or("").find(waiting_line), std::string::npos);

        // The box holds the message and then, after a blank line, how to run without sound: its
        // picture is that of a box of the program holding just that text.
        ASSERT_FALSE(shown.empty()) << "the box was not drawn";
        const std::string box_text =
            message + reason + "\n\nSDL_AUDIODRIVER=dummy runs the program silently, without a sound device.";
        harness::OwnedProcess shows = spawn({T2_PROGRAM_PATH, t2::crash_message_option, window_title, box_text}, env,
                                            folder / "box-out.txt", folder / "box-err.txt");
        ASSERT_TRUE(shows.running());
        const Window like = client.find_program_window(30s);
        if (like == 0) stop(shows);
        ASSERT_NE(like, 0u) << "no box of that text";
        int like_width = 0, like_height = 0;
        const std::vector<uint32_t> expected = client.drawn_picture(like, 10s, like_width, like_height);
        client.request_close(like);
        if (!wait_for(shows, 30s)) stop(shows);
        EXPECT_EQ(width, like_width);
        EXPECT_EQ(height, like_height);
        EXPECT_TRUE(shown == expected) << "the box's text is not \"" << box_text << "\"";
    }
}

// Ctrl-C in the terminal (SIGINT to the program's process group, the box's process among it) and
// SIGTERM to the program end the no-sound box as they end the game's stop box: the box closes at
// once, the terminal says why, and the program ends as when the box was closed (status 1, the
// fatal stop's last line). So too for a box SDL has zenity show (without an X display, or where
// its own box fails), another program than this one.
TEST(ProgramWithoutSound, CtrlCOrSigtermAtItsBoxEndsTheProgramAtOnce) {
    struct Case {
        const char* what;
        bool to_the_group;
        int signal;
        bool by_zenity;
    };
    const Case cases[] = {{"Ctrl-C", true, SIGINT, false},
                          {"SIGTERM", false, SIGTERM, false},
                          {"Ctrl-C, the box zenity's", true, SIGINT, true},
                          {"SIGTERM, the box zenity's", false, SIGTERM, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::TempFolder folder;
        VirtualDisplay display(folder);
        ASSERT_TRUE(display.ok()) << harness::read_text(folder / "xvfb-err.txt").value_or("");
        const std::filesystem::path bin = folder / "bin", zenity_pid = folder / "zenity.pid";
        write_stand_in_dialog(bin, "#!/bin/sh\necho $$ > '" + zenity_pid.string() + ".new'\n/bin/mv '" +
                                       zenity_pid.string() + ".new' '" + zenity_pid.string() +
                                       "'\nexec /bin/sleep 600\n");
        std::vector<std::string> env =
            environment_without_sound(display_environment(display, folder, bin), {"SDL_AUDIODRIVER=no-such-driver"});
        if (c.by_zenity) std::erase_if(env, [](const std::string& e) { return e.rfind("DISPLAY=", 0) == 0; });
        harness::OwnedProcess pid = spawn({T2_PROGRAM_PATH}, env, folder / "out.txt", folder / "err.txt");
        ASSERT_TRUE(pid.running());
        OtherClient client(display.name());
        ASSERT_TRUE(client.ok());
        const auto err = [&] { return harness::read_text(folder / "err.txt").value_or(""); };
        if (c.by_zenity) {
            ASSERT_TRUE(wait_for_text(zenity_pid, "\n", 30s)) << "zenity did not show the box\n" << err();
        } else {
            const Window box = client.find_program_window(30s);
            ASSERT_NE(box, 0u) << "no message box\n" << err();
            int width = 0, height = 0;
            ASSERT_FALSE(client.drawn_picture(box, 10s, width, height).empty()) << "the box was not drawn";
        }
        ASSERT_EQ(kill(c.to_the_group ? -pid.pid() : pid.pid(), c.signal), 0);
        const std::optional<int> status = wait_for(pid, 10s);
        ASSERT_TRUE(status.has_value()) << "the program still waits on its box\n" << err();
        ASSERT_TRUE(WIFEXITED(*status)) << *status << "\n" << err();
        EXPECT_EQ(WEXITSTATUS(*status), 1) << err();
        const std::string text = err();
        const std::size_t said = text.find(std::string(t2::quit_at_no_sound_box_line) + "\n");
        EXPECT_NE(said, std::string::npos) << text;
        EXPECT_NE(text.find("Exiting with exit status '1'. Function exit_error", said), std::string::npos) << text;
        EXPECT_EQ(harness::read_text(folder / "out.txt").value_or("").find("[ERROR]"), std::string::npos);
        // The box is gone from the screen with the program.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!client.program_windows().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(client.program_windows().empty()) << "the box outlived the program";
    }
}

// Each thread the program starts for its launcher runs under its own name (the host's first 15
// bytes of it), which a thread started unnamed would lack: the host gives it its creator's.
TEST_F(ProgramWindowTest, EveryThreadItStartsForTheLauncherRunsUnderItsName) {
    ASSERT_NO_FATAL_FAILURE(start("1280x800x24"));
    ASSERT_NO_FATAL_FAILURE(wait_for_launcher());
    const std::multiset<std::string> running = thread_names(pid.pid());
    const char* const started[] = {
        "Crash Reporter", "Mod Config Thread", "Game Start Thread", "Gfx Thread",    "SP Task Thread",
        "VI Thread",      "Timer Thread",      "Thread Cleaner",    "Lumo Workload", "Lumo Idle",
        "Lumo Present",   "Lumo Buffer",       "Lumo Shader",       "Lumo Texture",  "Lumo Stream",
    };
    for (const std::string name : started) {
        // Some are pools (the texture streams, the shader compilers), and the drivers' threads take
        // their creators' names too: each name is there at least once.
        EXPECT_GT(running.count(name.substr(0, platform::host_thread_name_limit)), 0u)
            << name << " among " << testing::PrintToString(running);
    }
    ASSERT_NO_FATAL_FAILURE(quit());
}

TEST_F(ProgramWindowTest, WaitingWithNoGameCostsAlmostNothing) {
    ASSERT_NO_FATAL_FAILURE(start("1280x800x24"));
    ASSERT_NO_FATAL_FAILURE(settle());
    const auto before = cpu_seconds(pid.pid());
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);
    const auto after = cpu_seconds(pid.pid());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    ASSERT_TRUE(before && after);
    const double share = (*after - *before) / wall;
    // The goal is under 5% of one core; the bound leaves room for a loaded machine (it was 157%).
    EXPECT_LT(share, 0.20) << "the waiting program used " << share * 100 << "% of a core";
    ASSERT_NO_FATAL_FAILURE(quit());
}

} // namespace
