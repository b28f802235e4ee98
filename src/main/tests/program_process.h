#pragma once
// The program started as a person starts it: a child process with its output in files, its own
// environment, and a private virtual X display (Xvfb) when it needs one.

#include "harness/temp_folder.h"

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

namespace program_test {

using namespace std::chrono_literals;

// The environment of this process with `unset` removed and `set` ("NAME=value") added.
inline std::vector<std::string> environment(const std::vector<std::string>& unset,
                                            const std::vector<std::string>& set) {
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
inline pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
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
inline std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

inline bool wait_for_text(const std::filesystem::path& file, const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (harness::read_text(file).value_or("").find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

inline void stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

inline const std::vector<std::string> display_variables = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};

// A private X display for one test.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const harness::TempFolder& folder, const std::string& screen = "1280x800x24") {
        for (int number = 90 + static_cast<int>(getpid() % 400); number < 1000 && pid_ < 0; number += 7) {
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
            const std::string name = ":" + std::to_string(number);
            const pid_t pid = spawn({"Xvfb", name, "-nolisten", "tcp", "-screen", "0", screen}, environment({}, {}),
                                    folder / "xvfb-out.txt", folder / "xvfb-err.txt");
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
    ~VirtualDisplay() { end(); }
    bool ok() const { return pid_ > 0; }
    // Ends the server now, as when it goes away under its clients.
    void end() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!wait_for(pid_, 5s)) stop(pid_);
        pid_ = -1;
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// The program's environment on `display`: SDL's dummy audio driver and the data folder in
// `folder`. The window system's libraries keep a few allocations past SDL_Quit, which unloads
// them so that they show as unknown modules: the leak check is off for such a run.
inline std::vector<std::string> display_environment(const VirtualDisplay& display, const harness::TempFolder& folder) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    return environment(display_variables, {"DISPLAY=" + display.name(), "SDL_AUDIODRIVER=dummy",
                                           "XDG_DATA_HOME=" + folder.path().string(), asan_options});
}

// The line the program prints once its window is up and it waits with no game to run.
inline constexpr const char* waiting_line = "Waiting; close the window to quit.";

} // namespace program_test
