#pragma once
// The program under a private virtual X display (Xvfb), as a person starts it on a desktop.

#include "child_process.h"

#include "platform/process_stat.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace t2_test {

// A private X display for one test.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const harness::TempFolder& folder, const std::string& screen = "1280x800x24") {
        // Each display of a process takes a number none before it had: a client of an earlier one
        // (a box left by a failed case) cannot be on a later one's screen.
        static int made = 0;
        for (int step = 0; step < 130 && !server_.running(); ++step) {
            const int number = 90 + (static_cast<int>(getpid() % 400) + 7 * (made + step)) % 900;
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
            const std::string name = ":" + std::to_string(number);
            harness::OwnedProcess server = spawn({"Xvfb", name, "-noreset", "-nolisten", "tcp", "-screen", "0", screen},
                                                 environment({}, {}), folder / "xvfb-out.txt", folder / "xvfb-err.txt");
            if (!server.running()) return;
            server.show_output_on_failure({}, {}); // a failed case tells of its display itself
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline &&
                   !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
                if (server.wait_for(std::chrono::milliseconds(0))) break; // it ended: the number was taken
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (server.running() && std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
                server_ = std::move(server);
                name_ = name;
                made += step + 1;
            }
        }
    }
    ~VirtualDisplay() { end(); }
    bool ok() const { return server_.running(); }
    // Ends the server now, as when it goes away under its clients.
    void end() {
        if (!server_.running()) return;
        server_.signal(SIGTERM);
        server_.wait_for(std::chrono::seconds(5));
        server_.stop();
    }
    const std::string& name() const { return name_; }

private:
    harness::OwnedProcess server_;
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

// Writes the stand-in file dialog `script` as an executable "zenity" in `bin`, which the
// environment below puts first on the search path.
inline void write_stand_in_dialog(const std::filesystem::path& bin, const std::string& script) {
    std::filesystem::create_directories(bin);
    harness::write_text(bin / "zenity", script);
    std::filesystem::permissions(bin / "zenity", std::filesystem::perms::owner_all);
}

// The same with `bin` first on the search path: the stand-ins there (a file dialog) take the place
// of programs a person would answer.
inline std::vector<std::string> display_environment(const VirtualDisplay& display, const harness::TempFolder& folder,
                                                    const std::filesystem::path& bin) {
    std::vector<std::string> env = display_environment(display, folder);
    const char* path = std::getenv("PATH");
    std::erase_if(env, [](const std::string& e) { return e.rfind("PATH=", 0) == 0; });
    env.push_back("PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    return env;
}

// The process's CPU time so far (all its threads, user and system), from /proc/<pid>/stat.
inline std::optional<double> cpu_seconds(pid_t pid) {
    platform::ProcessStat stat;
    if (!platform::read_process_stat(pid, stat)) return std::nullopt;
    return double(stat.user_ticks + stat.system_ticks) / double(sysconf(_SC_CLK_TCK));
}

// Takes pictures of the window (`take`) until one has held for `hold`, every picture since the
// same by `same`, for at most `limit`: the picture then, or none. The menus' pulse steps a few times
// a second for a few seconds after input, at little cost; once the picture holds, it rests.
template <typename Take, typename Same>
auto picture_once_still(Take&& take, Same&& same, std::chrono::milliseconds hold, std::chrono::milliseconds limit)
    -> std::optional<decltype(take())> {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto still = take();
    for (auto since = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - since < hold;) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto next = take();
        if (same(next, still)) continue;
        still = std::move(next);
        since = std::chrono::steady_clock::now();
    }
    return still;
}

// The process's share of one core over `span` (its CPU time over the time that passed).
inline double cpu_share(pid_t pid, std::chrono::milliseconds span) {
    const auto before = cpu_seconds(pid);
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const auto after = cpu_seconds(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    return before && after ? (*after - *before) / wall : 1e9;
}

// The host's names of the process's threads now (their "comm", the first 15 bytes of a name a
// thread gave itself, or the name of the thread that started it when it gave none).
inline std::multiset<std::string> thread_names(pid_t pid) {
    std::multiset<std::string> names;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string name = harness::read_text(task.path() / "comm").value_or("");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.insert(name);
    }
    return names;
}

// The line the program prints once its window is up and it waits with no game to run.
inline constexpr const char* waiting_line = "Waiting; close the window to quit.";

} // namespace t2_test
