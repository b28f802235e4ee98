#include "platform/file_dialog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// zenity's exit statuses: 0 chosen, 1 cancelled or closed, 5 timed out; the shell's 127 when the
// program was not found.
constexpr int kChosen = 0;

FileDialogResult unavailable(const char* reason) {
    // Said once rather than on every request.
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) std::fprintf(stderr, "No file dialog is available (%s).\n", reason);
    return FileDialogResult::unavailable;
}

// The dialogs running now, each the leader of a process group of its own (zenity and whatever it
// starts): the program's end ends them, at a normal or a quick exit or a crash. Slots rather than a
// list under a lock, so that a crash handler reads them whatever the crashed thread held. The
// program opens one dialog at a time; one past the slots is not ended with it.
constexpr std::size_t max_running_dialogs = 16;
std::array<std::atomic<pid_t>, max_running_dialogs> g_running{};
static_assert(std::atomic<pid_t>::is_always_lock_free);

void end_running_dialogs() { end_file_dialogs(); }

void note_running(pid_t pid) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        std::atexit(&end_running_dialogs);
        std::at_quick_exit(&end_running_dialogs);
    });
    for (std::atomic<pid_t>& slot : g_running) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, pid)) return;
    }
}

void note_ended(pid_t pid) {
    for (std::atomic<pid_t>& slot : g_running) {
        pid_t running = pid;
        if (slot.compare_exchange_strong(running, 0)) return;
    }
}

} // namespace

void end_file_dialogs() {
    for (const std::atomic<pid_t>& slot : g_running) {
        const pid_t pid = slot.load();
        if (pid > 0) ::kill(-pid, SIGTERM);
    }
}

namespace {

// Runs zenity with `arguments` after its own name and collects the lines it prints.
FileDialogResult run_zenity(std::vector<std::string> arguments, bool multiple,
                            std::vector<std::filesystem::path>& paths) {
    paths.clear();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return unavailable("no pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // GTK's warnings are not the program's to show.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    arguments.insert(arguments.begin(), "zenity");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "zenity", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) note_running(pid);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return unavailable("zenity could not be started");
    }

    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(out[0], buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, size_t(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    // Struck off the running ones before it is reaped, while its id cannot name another process.
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    note_ended(pid);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return FileDialogResult::cancelled;
    if (WEXITSTATUS(status) == 127) return unavailable("zenity is not installed");
    if (WEXITSTATUS(status) != kChosen) return FileDialogResult::cancelled;

    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) paths.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (paths.empty()) return FileDialogResult::cancelled;
    if (!multiple) paths.resize(1);
    return FileDialogResult::chosen;
}

// zenity's form: "Name | *.a *.b"; an argument is handed over whole, never through a shell.
void add_filters(std::vector<std::string>& arguments, const std::vector<FileDialogFilter>& filters) {
    for (const FileDialogFilter& filter : filters) {
        std::string spec = "--file-filter=";
        spec += filter.name;
        spec += " |";
        for (const std::string& pattern : filter.patterns) spec += " " + pattern;
        arguments.push_back(std::move(spec));
    }
}

} // namespace

FileDialogResult open_file_dialog(bool multiple, std::vector<std::filesystem::path>& paths) {
    return open_file_dialog(multiple, "Choose a file", {}, paths);
}

FileDialogResult open_file_dialog(bool multiple, const std::string& title, const std::vector<FileDialogFilter>& filters,
                                  std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> arguments = {"--file-selection", "--title=" + title};
    if (multiple) {
        arguments.push_back("--multiple");
        arguments.push_back("--separator=\n");
    }
    add_filters(arguments, filters);
    return run_zenity(std::move(arguments), multiple, paths);
}

FileDialogResult choose_path(FileDialogKind kind, const std::vector<FileDialogFilter>& filters,
                             std::filesystem::path& path) {
    path.clear();
    std::vector<std::string> arguments = {"--file-selection"};
    switch (kind) {
    case FileDialogKind::open_file: arguments.push_back("--title=Choose a file"); break;
    case FileDialogKind::folder:
        arguments.push_back("--directory");
        arguments.push_back("--title=Choose a folder");
        break;
    case FileDialogKind::save_file:
        arguments.push_back("--save");
        arguments.push_back("--confirm-overwrite");
        arguments.push_back("--title=Save as");
        break;
    }
    if (kind != FileDialogKind::folder) add_filters(arguments, filters);
    std::vector<std::filesystem::path> paths;
    const FileDialogResult result = run_zenity(std::move(arguments), false, paths);
    if (result == FileDialogResult::chosen) path = paths.front();
    return result;
}

} // namespace platform
