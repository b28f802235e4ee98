#pragma once
// The program started as a child process, as a user starts it from a terminal: its environment
// chosen, its standard output and error in files, its end awaited with a bound.

#include "harness/owned_process.h"
#include "harness/temp_folder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace t2_test {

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

// Starts `arguments` with standard output and error in files, in the working folder `working`
// (this process's own when empty): its owner, which ends it, and what it started, with the test
// (an owner of none when it could not be started).
inline harness::OwnedProcess spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                                   const std::filesystem::path& out, const std::filesystem::path& err,
                                   const std::filesystem::path& working = {}) {
    return harness::start_owned(arguments, env, out, err, working);
}

// The child's wait status, or none when it has not ended within `limit`.
inline std::optional<int> wait_for(harness::OwnedProcess& process, std::chrono::milliseconds limit) {
    return process.wait_for(limit);
}

inline bool wait_for_text(const std::filesystem::path& file, const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (harness::read_text(file).value_or("").find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

inline void stop(harness::OwnedProcess& process) { process.stop(); }

// The same for a child the test forked to run code of its own that ends by itself (a crash): its
// wait status, or none when it has not ended within `limit`.
inline std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline void stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The variables that would give the program a display.
inline const std::vector<std::string> display_variables = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};

// A run of the program to its end: its wait status (none when it had to be killed after the
// limit) and what it printed.
struct Run {
    std::optional<int> status;
    std::string out, err;

    // The exit status, or -1 when it did not end by exiting.
    int exit_status() const { return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1; }
};

// Runs the program with `arguments` in `env`, its output in files of `folder`, for at most
// `limit`.
inline Run run_to_end(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                      const harness::TempFolder& folder, std::chrono::milliseconds limit) {
    Run run;
    harness::OwnedProcess process = spawn(arguments, env, folder / "out.txt", folder / "err.txt");
    if (!process.running()) return run;
    run.status = process.wait_for(limit);
    process.stop();
    run.out = harness::read_text(folder / "out.txt").value_or("");
    run.err = harness::read_text(folder / "err.txt").value_or("");
    return run;
}

} // namespace t2_test
