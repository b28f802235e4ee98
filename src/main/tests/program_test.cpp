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

TEST(Program, WithoutADisplayItSaysSoAndExitsWithStatusOne) {
    harness::TempFolder folder;
    auto unset = display_variables;
    unset.push_back("XDG_RUNTIME_DIR");
    const auto env = environment(unset, {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + folder.path().string()});
    const pid_t pid = spawn({T2_PROGRAM_PATH}, env, folder / "out.txt", folder / "err.txt");
    ASSERT_GT(pid, 0);
    const auto status = wait_for(pid, 60s);
    if (!status) stop(pid);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    // The program's clear message alone: no probe's failure, no source location.
    EXPECT_EQ(harness::read_text(folder / "err.txt").value_or(""),
              "There is no display to show the game's window on (DISPLAY and WAYLAND_DISPLAY are not set, or no "
              "window system answered).\n");
    EXPECT_EQ(harness::read_text(folder / "out.txt").value_or(""), "");
}

TEST(Program, UnderAVirtualDisplayItWaitsForTheCartridgeImageAndQuitsCleanly) {
    harness::TempFolder folder;
    VirtualDisplay display(folder);
    ASSERT_TRUE(display.ok()) << harness::read_text(folder / "xvfb-err.txt").value_or("");
    const auto env = display_environment(display, folder);
    const pid_t pid = spawn({T2_PROGRAM_PATH, "--boot"}, env, folder / "out.txt", folder / "err.txt");
    ASSERT_GT(pid, 0);
    const bool waiting = wait_for_text(folder / "out.txt", waiting_line, 60s);
    const bool boot_refused = wait_for_text(folder / "err.txt", "--boot: no valid stored ROM", 10s);
    // SDL turns the terminate signal into a quit request: the runtime shuts down in order.
    kill(pid, SIGTERM);
    const auto status = wait_for(pid, 60s);
    if (!status) stop(pid);

    const std::string out = harness::read_text(folder / "out.txt").value_or("");
    const std::string err = harness::read_text(folder / "err.txt").value_or("");
    EXPECT_TRUE(waiting) << out << err;
    EXPECT_NE(out.find("SDL Video Driver: x11"), std::string::npos) << out;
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
