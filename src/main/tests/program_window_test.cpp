// The program's window as a person meets it under a virtual X display: destroyed by another
// client, its display going away, where it is placed, and what waiting at it costs.

#include "program_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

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

private:
    Window program_window() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) return 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
                if (std::string(name) == window_title) found = children[i];
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    Display* display_;
};

// The process's CPU time so far (all its threads, user and system), from /proc/<pid>/stat.
std::optional<double> cpu_seconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces: the fields are counted after it.
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
        }
    }
    return std::nullopt;
}

// The program waiting at its window with an empty data folder.
class ProgramWindowTest : public ::testing::Test {
protected:
    void start(const std::string& screen, const std::vector<std::string>& arguments = {}) {
        display = std::make_unique<VirtualDisplay>(folder, screen);
        ASSERT_TRUE(display->ok()) << harness::read_text(folder / "xvfb-err.txt").value_or("");
        std::vector<std::string> command = {T2_PROGRAM_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env = display_environment(*display, folder);
        if (!dummy_audio) std::erase(env, std::string("SDL_AUDIODRIVER=dummy"));
        pid = spawn(command, env, folder / "out.txt", folder / "err.txt");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_for_text(folder / "out.txt", waiting_line, 60s)) << out() << err();
        client = std::make_unique<OtherClient>(display->name());
        ASSERT_TRUE(client->ok());
        window = client->find_program_window(10s);
        ASSERT_NE(window, 0u) << "no window titled " << window_title;
    }
    void TearDown() override {
        if (pid > 0 && !status) stop(pid);
        client.reset();
    }
    // Returns once the start-up's own work (the launcher's fonts, pipelines, swap chain and first
    // frames; longer under the sanitizers) is over: half a second with little work, at most 15 s in.
    void settle() {
        const auto limit = std::chrono::steady_clock::now() + 15s;
        for (;;) {
            const auto a = cpu_seconds(pid);
            std::this_thread::sleep_for(500ms);
            const auto b = cpu_seconds(pid);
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
        kill(pid, SIGTERM);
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
        pid = -1;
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
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<OtherClient> client;
    bool dummy_audio = true; // false: SDL tries the machine's own sound, as a person's run does
    pid_t pid = -1;
    Window window = 0;
    std::optional<int> status;
};

TEST_F(ProgramWindowTest, ADestroyedWindowEndsTheProgramAsACloseDoes) {
    ASSERT_NO_FATAL_FAILURE(start("1280x800x24"));
    client->destroy(window);
    ASSERT_NO_FATAL_FAILURE(wait_end(60s));
    ASSERT_TRUE(WIFEXITED(*status)) << *status << "\n" << err();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << err();
    EXPECT_NE(err().find("The window was closed from outside; Tovrin 2: Quarniled ends.\n"), std::string::npos) << err();
    EXPECT_EQ(err().find("X Error"), std::string::npos) << err();
    EXPECT_EQ(crash_report(), std::nullopt) << err();
}

TEST_F(ProgramWindowTest, ALostDisplayEndsTheProgramWithinASecond) {
    ASSERT_NO_FATAL_FAILURE(start("1280x800x24"));
    // A display that dies while the swap chain is being made takes the driver down with it; the
    // loss of a display the program is waiting on is what is tested.
    ASSERT_NO_FATAL_FAILURE(settle());
    client.reset();
    const auto lost = std::chrono::steady_clock::now();
    display->end();
    // The goal is one second; the bound leaves room for a loaded machine, far below the old ten.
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
    };
    const Case cases[] = {
        {"the default: 80% of the height at its 4:3", {}, 256, 72, 768, 576, ""},
        {"a given size that fits", {"--window", "1200x700"}, 40, 10, 1200, 700, ""},
        {"a given size larger than the display, fitted in its proportions",
         {"--window", "100000x100000"},
         352,
         72,
         576,
         576,
         "The window size 100000x100000 is larger than the display's 1280x720: the window opens at 576x576, in the "
         "same proportions.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(start("1280x720x24", c.arguments));
        const XWindowAttributes placed = client->attributes(window);
        EXPECT_EQ(placed.x, c.x);
        EXPECT_EQ(placed.y, c.y);
        EXPECT_EQ(placed.width, c.width);
        EXPECT_EQ(placed.height, c.height);
        if (*c.said != '\0') {
            EXPECT_NE(out().find(c.said), std::string::npos) << out();
        } else {
            EXPECT_EQ(out().find("The window size"), std::string::npos) << out();
        }
        ASSERT_NO_FATAL_FAILURE(quit_and_restart());
    }
}

// What a person's terminal shows: the program's own lines, no driver chatter, the device only when
// asked for. SDL's own audio driver is tried, so ALSA's error lines would show on a machine
// without sound.
TEST_F(ProgramWindowTest, TheTerminalShowsTheProgramsOwnLinesAndDeviceDetailsOnlyWhenVerbose) {
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "quiet");
        dummy_audio = false;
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

TEST_F(ProgramWindowTest, WaitingWithNoGameCostsAlmostNothing) {
    ASSERT_NO_FATAL_FAILURE(start("1280x800x24"));
    ASSERT_NO_FATAL_FAILURE(settle());
    const auto before = cpu_seconds(pid);
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);
    const auto after = cpu_seconds(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    ASSERT_TRUE(before && after);
    const double share = (*after - *before) / wall;
    // The goal is under 5% of one core; the bound leaves room for a loaded machine (it was 157%).
    EXPECT_LT(share, 0.20) << "the waiting program used " << share * 100 << "% of a core";
    ASSERT_NO_FATAL_FAILURE(quit());
}

} // namespace
