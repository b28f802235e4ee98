// The program itself, as a user starts it: without a display, and under a virtual X display
// (Xvfb) with SDL's dummy audio driver and no stored cartridge image.

#include "harness/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The environment of this process with `unset` removed and `set` ("NAME=value") added.
std::vector<std::string> environment(const std::vector<std::string>& unset, const std::vector<std::string>& set) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool drop = false;
        for (const std::string& u : unset) drop = drop || name == u;
        for (const std::string& s : set) drop = drop || name == s.substr(0, s.find('='));
        if (!drop) result.push_back(text);
    }
    result.insert(result.end(), set.begin(), set.end());
    return result;
}

// Starts `arguments` with standard output and error in files; returns the child's id.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
            const std::filesystem::path& out, const std::filesystem::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

// The child's wait status, or none when it has not ended within `limit`.
std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

bool wait_for_text(const std::filesystem::path& file, const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (harness::read_text(file).value_or("").find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

const std::vector<std::string> display_variables = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};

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
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
            const std::string name = ":" + std::to_string(number);
            const pid_t pid = spawn({"Xvfb", name, "-nolisten", "tcp", "-screen", "0", "1280x800x24"},
                                    environment({}, {}), folder / "xvfb-out.txt", folder / "xvfb-err.txt");
            if (pid < 0) return;
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (std::chrono::steady_clock::now() < deadline &&
                   !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
                if (wait_for(pid, 0ms)) break; // it ended: the number was taken
                std::this_thread::sleep_for(20ms);
            }
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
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
