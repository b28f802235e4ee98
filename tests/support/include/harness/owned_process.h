#pragma once
// A child process tied to the test that started it: however the test ends (an assertion that
// returns early, an exception), the owner kills the process, or the whole process group it leads,
// and reaps it, so that nothing it started runs on after a failure and no test waits out its
// timeout for it. A child started here also dies with the test process itself (killed, crashed):
// the kernel sends it SIGKILL when the thread that started it ends, so start children from the
// thread that runs the test, never from a helper thread that ends before them.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/read_file.h"

namespace harness {

// What the owner ends: the process alone, or the process group it leads, with whatever it started
// there (a box it forked, a dialog it ran).
enum class Ends { process, group };

class OwnedProcess {
public:
    OwnedProcess() = default;
    // Takes `pid`; none when it is 0 or less (what fork returns in the child, or a failed start). With
    // Ends::group the process leads a group of its own (fork_owned and start_owned see to that).
    explicit OwnedProcess(pid_t pid, Ends ends = Ends::process) noexcept
        : pid_(pid > 0 ? pid : -1), ends_(ends), state_(pid > 0 ? State::running : State::none) {}
    ~OwnedProcess() { stop(); }
    OwnedProcess(OwnedProcess&& other) noexcept { take(other); }
    OwnedProcess& operator=(OwnedProcess&& other) noexcept {
        if (this != &other) {
            stop();
            take(other);
        }
        return *this;
    }
    OwnedProcess(const OwnedProcess&) = delete;
    OwnedProcess& operator=(const OwnedProcess&) = delete;

    // The process's id (kept after it was reaped, for messages); -1 for none.
    pid_t pid() const noexcept { return pid_; }
    // Whether a process was started and has not been seen to end.
    bool running() const noexcept { return state_ == State::running; }
    // The wait status once it was seen to end.
    const std::optional<int>& status() const noexcept { return status_; }

    // Sends `signal` to the process (0 asks whether it is there); false, and nothing sent, once it
    // was seen to end.
    bool signal(int signal) const noexcept { return running() && ::kill(pid_, signal) == 0; }

    // Waits at most `limit` for the process to end: its wait status, or none when it still runs (or
    // there is none). The ended process is left unreaped until the owner's end, so that its id, and
    // its group's, belong to no other process while the group is ended.
    std::optional<int> wait_for(std::chrono::milliseconds limit) {
        if (state_ == State::ended || state_ == State::reaped) return status_;
        if (state_ == State::none) return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            siginfo_t info{};
            const int got = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
            if (got == 0 && info.si_pid == pid_) {
                state_ = State::ended;
                status_ = wait_status(info);
                return status_;
            }
            if (got < 0 && errno != EINTR) return std::nullopt;
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Kills the process (and with Ends::group what is left of its group) and reaps it, once: later
    // calls do nothing. After a failure in the running test, what it printed is added to the test's
    // message first. The group is ended before its leader is reaped: till then the leader holds the
    // group's id, and no other process can have it.
    void stop() noexcept {
        if (state_ == State::none || stopped_) return;
        stopped_ = true;
        report_on_failure();
        if (state_ != State::reaped) {
            if (ends_ == Ends::group) ::kill(-pid_, SIGKILL);
            if (state_ == State::running) ::kill(pid_, SIGKILL);
            int status = 0;
            pid_t got = -1;
            do {
                got = ::waitpid(pid_, &status, 0);
            } while (got < 0 && errno == EINTR);
            if (got == pid_ && state_ == State::running) status_ = status;
        }
        state_ = State::reaped;
    }

    // The files the process writes its standard output and error to, added to the message of a
    // test that failed while it ran.
    void show_output_on_failure(std::filesystem::path out, std::filesystem::path err) {
        out_ = std::move(out);
        err_ = std::move(err);
    }

private:
    // none: no process; running: not seen to end; ended: seen to end, not reaped; reaped.
    enum class State { none, running, ended, reaped };

    // The wait status waitpid would give for the end `info` tells of.
    static int wait_status(const siginfo_t& info) noexcept {
        switch (info.si_code) {
        case CLD_EXITED: return (info.si_status & 0xFF) << 8;
        case CLD_DUMPED: return (info.si_status & 0x7F) | 0x80;
        default: return info.si_status & 0x7F; // CLD_KILLED
        }
    }

    void take(OwnedProcess& other) noexcept {
        pid_ = std::exchange(other.pid_, -1);
        ends_ = other.ends_;
        state_ = std::exchange(other.state_, State::none);
        status_ = std::exchange(other.status_, std::nullopt);
        stopped_ = std::exchange(other.stopped_, false);
        out_ = std::move(other.out_);
        err_ = std::move(other.err_);
        reported_ = other.reported_;
    }

    void report_on_failure() noexcept {
        if (reported_ || (out_.empty() && err_.empty()) || !::testing::Test::HasFailure()) return;
        reported_ = true;
        try {
            ADD_FAILURE() << "What process " << pid_ << " printed before the test ended it:\n--- standard output\n"
                          << platform::read_text_file(out_).value_or("(none)") << "\n--- standard error\n"
                          << platform::read_text_file(err_).value_or("(none)");
        } catch (...) {
            // Out of memory for the message: the process is ended all the same.
        }
    }

    pid_t pid_ = -1;
    Ends ends_ = Ends::process;
    State state_ = State::none;
    std::optional<int> status_;
    bool stopped_ = false;
    std::filesystem::path out_, err_;
    bool reported_ = false;
};

namespace detail {

// Forks; the child, before anything else it does (only calls that are safe in a forked copy of a
// process with threads), dies with the thread that started it (which may have gone before the
// request) and leads a group of its own when asked. The parent sets the group too, so that a stop
// right after the fork finds it. fork's result.
inline pid_t fork_tied(Ends ends) noexcept {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(126);
        if (ends == Ends::group) ::setpgid(0, 0);
    } else if (pid > 0 && ends == Ends::group) {
        ::setpgid(pid, pid);
    }
    return pid;
}

} // namespace detail

// Forks a child tied to the caller: in the parent its owner, in the child (whose code ends with
// _exit) an owner of none, as after a failed fork; `in_child` tells the two apart.
inline OwnedProcess fork_owned(bool& in_child, Ends ends = Ends::group) {
    const pid_t pid = detail::fork_tied(ends);
    in_child = pid == 0;
    return OwnedProcess(pid, ends);
}

// Runs `arguments` (the first looked up on the search path) in the environment `env`, standard input
// from /dev/null and standard output and error in the files `out` and `err`, in the working folder
// `working` (this process's own when empty), as a child tied to the caller that leads its own process
// group. An owner of none when it cannot be started; the files are added to the message of a test
// that fails while it runs.
inline OwnedProcess start_owned(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                                const std::filesystem::path& out, const std::filesystem::path& err,
                                const std::filesystem::path& working = {}) {
    if (arguments.empty()) return OwnedProcess();
    // Everything the child needs is made before the fork: it allocates nothing.
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The exec's failure comes back through the pipe, which closes unwritten when the exec succeeds.
    int failure[2];
    if (::pipe2(failure, O_CLOEXEC) != 0) return OwnedProcess();
    const pid_t pid = detail::fork_tied(Ends::group);
    if (pid == 0) {
        const auto put = [](int to, const char* path, int flags) {
            const int fd = ::open(path, flags | O_CLOEXEC, 0644);
            if (fd < 0) return false;
            if (fd == to) return ::fcntl(fd, F_SETFD, 0) == 0;
            const bool put = ::dup2(fd, to) == to;
            ::close(fd);
            return put;
        };
        int error = 0;
        if (!put(STDIN_FILENO, "/dev/null", O_RDONLY) ||
            !put(STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC) ||
            !put(STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC) ||
            (!working.empty() && ::chdir(working.c_str()) != 0)) {
            error = errno;
        } else {
            ::execvpe(argv[0], argv.data(), envp.data());
            error = errno;
        }
        [[maybe_unused]] const ssize_t written = ::write(failure[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(failure[1]);
    OwnedProcess child(pid, Ends::group);
    int error = 0;
    ssize_t got = -1;
    do {
        got = ::read(failure[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(failure[0]);
    if (got > 0) return OwnedProcess(); // the child that could not exec is reaped on the way
    child.show_output_on_failure(out, err);
    return child;
}

} // namespace harness
