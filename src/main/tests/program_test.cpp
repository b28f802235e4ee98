// The program itself, as a user starts it: without a display, and under a virtual X display
// (Xvfb) with SDL's dummy audio driver and no stored cartridge image.

#include "program.h"
#include "program_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace t2_test;

// A display number no X server listens on.
std::string display_nobody_answers() {
    for (int number = 900 + static_cast<int>(getpid() % 50); number < 2000; number += 7)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) return ":" + std::to_string(number);
    return ":1999";
}

// Whatever way to a display is missing, the program's clear message and the fatal stop's last line
// alone: no probe's failure in a library's own words (Wayland's "XDG_RUNTIME_DIR is invalid or not
// set").
TEST(Program, WithoutADisplayItSaysSoAndExitsWithStatusOne) {
    struct Case {
        const char* what;
        std::vector<std::string> set;
    };
    const Case cases[] = {
        {"nothing names a display", {}},
        {"a display nobody answers on", {"DISPLAY=" + display_nobody_answers()}},
        {"a Wayland socket without the runtime folder it lies in", {"WAYLAND_DISPLAY=wayland-0"}},
        {"a runtime folder that is not there", {"XDG_RUNTIME_DIR=/nonexistent/quarn-runtime"}},
        {"a display nobody answers on and a runtime folder that is not there",
         {"DISPLAY=" + display_nobody_answers(), "XDG_RUNTIME_DIR=/nonexistent/quarn-runtime"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::TempFolder folder;
        auto unset = display_variables;
        unset.push_back("XDG_RUNTIME_DIR");
        std::vector<std::string> set = {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + folder.path().string()};
        set.insert(set.end(), c.set.begin(), c.set.end());
        harness::OwnedProcess pid =
            spawn({T2_PROGRAM_PATH}, environment(unset, set), folder / "out.txt", folder / "err.txt");
        ASSERT_TRUE(pid.running());
        const auto status = wait_for(pid, 60s);
        stop(pid);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        ASSERT_TRUE(WIFEXITED(*status)) << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 1);
        EXPECT_EQ(harness::read_text(folder / "err.txt").value_or(""),
                  "There is no display to show the game's window on (DISPLAY and WAYLAND_DISPLAY are not set, or no "
                  "window system answered).\nExiting with exit status '1'. Function exit_error, at file "
                  "src\\main\\main:73\n");
        EXPECT_EQ(harness::read_text(folder / "out.txt").value_or(""), "");
    }
}

TEST(Program, UnderAVirtualDisplayItWaitsForTheCartridgeImageAndQuitsCleanly) {
    harness::TempFolder folder;
    VirtualDisplay display(folder);
    ASSERT_TRUE(display.ok()) << harness::read_text(folder / "xvfb-err.txt").value_or("");
    const auto env = display_environment(display, folder);
    harness::OwnedProcess pid = spawn({T2_PROGRAM_PATH, "--boot"}, env, folder / "out.txt", folder / "err.txt");
    ASSERT_TRUE(pid.running());
    const bool waiting = wait_for_text(folder / "out.txt", waiting_line, 60s);
    const bool boot_refused =
        wait_for_text(folder / "err.txt", "tovrin2: --boot is not honoured: no valid cartridge image is stored", 10s);
    // SDL turns the terminate signal into a quit request: the runtime shuts down in order.
    pid.signal(SIGTERM);
    const auto status = wait_for(pid, 60s);
    stop(pid);

    const std::string out = harness::read_text(folder / "out.txt").value_or("");
    const std::string err = harness::read_text(folder / "err.txt").value_or("");
    EXPECT_TRUE(waiting) << out << err;
    EXPECT_EQ(out.find("SDL Video Driver"), std::string::npos) << "the driver only with --verbose\n" << out;
    const std::string expected_path = (folder.path() / "Tovrin2Quarniled" / "tovrin2.n64.us.1.0.z64").string();
    EXPECT_NE(out.find("No cartridge image is stored yet. The program expects the North American release at\n  " +
                       expected_path + "\n"),
              std::string::npos)
        << out;
    // A build without a configured hash says once, first, what it accepts.
    const std::string notice = t2::image_check_notice();
    EXPECT_EQ(notice.empty(), QUARN_ROM_HASH != 0);
    if (!notice.empty()) {
        EXPECT_EQ(out.find(notice + "\n"), out.find("No cartridge image") - notice.size() - 1) << out;
        EXPECT_EQ(out.find(notice, out.find(notice) + 1), std::string::npos) << out;
    }
    EXPECT_TRUE(boot_refused) << err;
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "Tovrin2Quarniled")) << "the data folder is made";
    ASSERT_TRUE(status.has_value()) << "the program did not quit";
    ASSERT_TRUE(WIFEXITED(*status)) << *status << "\n" << err;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << err;
}

} // namespace
