// The program itself, as a user starts it: without a display, and under a virtual X display
// (Xvfb) with SDL's dummy audio driver and no stored cartridge image.

#include "child_process.h"
#include "harness/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace std::chrono_literals;
using t2_test::display_variables;
using t2_test::environment;
using t2_test::spawn;
using t2_test::stop;
using t2_test::wait_for;
using t2_test::wait_for_text;

TEST(Program, WithoutADisplayItSaysSoAndExitsWithStatusOne) {
    harness::TempFolder folder;
    const auto env =
        environment(display_variables, {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + folder.path().string()});
    const pid_t pid = spawn({T2_PROGRAM_PATH}, env, folder / "out.txt", folder / "err.txt");
    ASSERT_GT(pid, 0);
    const auto status = wait_for(pid, 60s);
    if (!status) stop(pid);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string err = harness::read_text(folder / "err.txt").value_or("");
    EXPECT_NE(err.find("There is no display to show the game's window on"), std::string::npos) << err;
    EXPECT_NE(err.find("Function exit_error, at file src\\main\\main:73"), std::string::npos) << err;
}

// A private X display for one test.
class VirtualDisplay {
public:
    VirtualDisplay(const harness::TempFolder& folder) {
        for (int number = 90 + static_cast<int>(getpid() % 400); number < 1000 && pid_ < 0; number += 7) {
            const std::filesystem::path socket =
                std::filesystem::path("/tmp/.X11-unix") / ('X' + std::to_string(number));
            if (std::filesystem::exists(socket)) continue;
            const std::string name = ':' + std::to_string(number);
            const pid_t pid = spawn({"Xvfb", name, "-nolisten", "tcp", "-screen", "0", "1280x800x24"},
                                    environment({}, {}), folder / "xvfb-out.txt", folder / "xvfb-err.txt");
            if (pid < 0) return;
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (std::chrono::steady_clock::now() < deadline && !std::filesystem::exists(socket)) {
                if (wait_for(pid, 0ms)) break; // it ended: the number was taken
                std::this_thread::sleep_for(20ms);
            }
            if (std::filesystem::exists(socket)) {
                pid_ = pid;
                name_ = name;
            } else {
                stop(pid);
            }
        }
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (!wait_for(pid_, 5s)) stop(pid_);
        }
    }
    bool ok() const { return pid_ > 0; }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

TEST(Program, UnderAVirtualDisplayItWaitsForTheCartridgeImageAndQuitsCleanly) {
    harness::TempFolder folder;
    VirtualDisplay display(folder);
    ASSERT_TRUE(display.ok()) << harness::read_text(folder / "xvfb-err.txt").value_or("");
    // The window system's libraries keep a few allocations past SDL_Quit, which unloads them so
    // that they show as unknown modules: the leak check is off for this run of the program only.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    const auto env = environment(display_variables, {"DISPLAY=" + display.name(), "SDL_AUDIODRIVER=dummy",
                                                     "XDG_DATA_HOME=" + folder.path().string(), asan_options});
    const pid_t pid = spawn({T2_PROGRAM_PATH, "--boot"}, env, folder / "out.txt", folder / "err.txt");
    ASSERT_GT(pid, 0);
    const bool waiting = wait_for_text(folder / "out.txt", "Waiting; close the window to quit.", 60s);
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
    EXPECT_TRUE(boot_refused) << err;
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "Tovrin2Quarniled")) << "the data folder is made";
    ASSERT_TRUE(status.has_value()) << "the program did not quit";
    ASSERT_TRUE(WIFEXITED(*status)) << *status << "\n" << err;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << err;
}

} // namespace
