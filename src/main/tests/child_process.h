#pragma once
// The program started as a child process, as a user starts it from a terminal: its environment
// chosen, its standard output and error in files, its end awaited with a bound.

#include "harness/temp_folder.h"

#include <chrono>
#include <csignal>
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
// (this process's own when empty); returns the child's id.
inline pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                   const std::filesystem::path& out, const std::filesystem::path& err,
                   const std::filesystem::path& working = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!working.empty()) posix_spawn_file_actions_addchdir_np(&actions, working.c_str());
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
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline bool wait_for_text(const std::filesystem::path& file, const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (harness::read_text(file).value_or("").find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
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
    const pid_t pid = spawn(arguments, env, folder / "out.txt", folder / "err.txt");
    if (pid < 0) return run;
    run.status = wait_for(pid, limit);
    if (!run.status) stop(pid);
    run.out = harness::read_text(folder / "out.txt").value_or("");
    run.err = harness::read_text(folder / "err.txt").value_or("");
    return run;
}

} // namespace t2_test
