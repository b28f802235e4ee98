// The owner of a test's child process: it ends the child and what the child started in its group
// when the test ends however it ends, the child dies with the test process, and a failed case
// carries what the child printed.

#include "harness/owned_process.h"
#include "harness/temp_folder.h"

#include "platform/process_stat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* folder_variable = "QUARN_OWNED_PROCESS_FOLDER";

std::vector<std::string> this_environment() {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    return env;
}

// Whether `pid` no longer runs: gone, or ended and waiting to be reaped by whoever took it over.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        platform::ProcessStat stat;
        if (!platform::read_process_stat(pid, stat) || stat.state == 'Z') return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// The number a child wrote to `file`, once it is there.
pid_t written_pid(const std::filesystem::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = harness::read_text(file).value_or("");
        if (text.find('\n') != std::string::npos) return static_cast<pid_t>(std::atol(text.c_str()));
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

// A shell that starts a second process in the background (its pid written to `file`), then waits.
std::vector<std::string> shell_with_a_child(const std::filesystem::path& file) {
    return {"/bin/sh", "-c",
            "echo the program speaks; echo on its error too >&2; sleep 600 & echo $! > '" + file.string() +
                ".new'; mv '" + file.string() + ".new' '" + file.string() + "'; exec sleep 600"};
}

// However its owner goes (its scope left, or a stop), the process and the one it started are
// ended and the process reaped; its wait status is then known and no signal reaches its old id.
TEST(OwnedProcess, ItsEndEndsTheProcessAndWhatItStartedInItsGroup) {
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "its scope left");
        const harness::TempFolder folder;
        pid_t leader = -1, started = -1;
        {
            harness::OwnedProcess process = harness::start_owned(shell_with_a_child(folder / "child.pid"),
                                                                 this_environment(), folder / "out", folder / "err");
            ASSERT_TRUE(process.running());
            leader = process.pid();
            started = written_pid(folder / "child.pid");
            ASSERT_GT(started, 0);
            platform::ProcessStat stat;
            ASSERT_TRUE(platform::read_process_stat(started, stat));
            EXPECT_EQ(stat.group, leader) << "the process leads a group of its own";
            EXPECT_TRUE(process.signal(0));
            if (stopped) {
                process.stop();
                EXPECT_FALSE(process.running());
                ASSERT_TRUE(process.status());
                EXPECT_TRUE(WIFSIGNALED(*process.status()) && WTERMSIG(*process.status()) == SIGKILL);
                EXPECT_FALSE(process.signal(0)) << "a signal to a reaped process";
            }
        }
        EXPECT_EQ(::waitpid(leader, nullptr, WNOHANG), -1) << "the process was not reaped";
        EXPECT_TRUE(ends_within(started, 10s)) << "what the process started runs on";
    }
}

// A process that ends by itself gives the wait its status; it is reaped at the owner's end, after
// what is left of its group (here a process it started) was ended: until then the ended process
// holds its id and its group's, so that the end of the group reaches no other process that took
// the id meanwhile.
TEST(OwnedProcess, AWaitGivesTheStatusAndTheEndReapsTheProcessAfterItsGroup) {
    for (const bool leaves_a_child : {false, true}) {
        SCOPED_TRACE(leaves_a_child ? "a process of its group left" : "alone");
        const harness::TempFolder folder;
        const std::filesystem::path child_pid = folder / "child.pid";
        const std::string script = leaves_a_child
                                       ? "sleep 600 & echo $! > '" + child_pid.string() + ".new'; mv '" +
                                             child_pid.string() + ".new' '" + child_pid.string() + "'; exit 3"
                                       : "exit 3";
        harness::OwnedProcess process =
            harness::start_owned({"/bin/sh", "-c", script}, this_environment(), folder / "out", folder / "err");
        ASSERT_TRUE(process.running());
        const pid_t leader = process.pid();
        const std::optional<int> status = process.wait_for(20s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << *status;
        EXPECT_FALSE(process.running());
        EXPECT_FALSE(process.signal(0)) << "a signal to a process that ended";
        EXPECT_EQ(process.wait_for(0ms), status);
        platform::ProcessStat stat;
        ASSERT_TRUE(platform::read_process_stat(leader, stat)) << "the ended process was reaped: its id is free";
        EXPECT_EQ(stat.state, 'Z');
        const pid_t started = leaves_a_child ? written_pid(child_pid) : -1;
        if (leaves_a_child) {
            ASSERT_GT(started, 0);
            EXPECT_FALSE(ends_within(started, 0ms)) << "the process it started ended with it";
        }
        process.stop();
        EXPECT_EQ(process.status(), status) << "the status is the one the wait gave";
        EXPECT_EQ(::waitpid(leader, nullptr, WNOHANG), -1) << "the process was not reaped";
        if (leaves_a_child) {
            EXPECT_TRUE(ends_within(started, 10s)) << "what the process started runs on";
        }
    }
}

// A program that is not there, or output that cannot be written: no owner, and no child left.
TEST(OwnedProcess, WhatCannotBeStartedGivesNoProcess) {
    const harness::TempFolder folder;
    EXPECT_FALSE(harness::start_owned({(folder / "no such program").string()}, this_environment(), folder / "out",
                                      folder / "err")
                     .running());
    EXPECT_FALSE(harness::start_owned({"/bin/true"}, this_environment(), folder / "no folder" / "out", folder / "err")
                     .running());
    EXPECT_FALSE(harness::start_owned({}, this_environment(), folder / "out", folder / "err").running());
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child was left unreaped";
}

// A process started by one that ends without its destructors (killed, crashed) dies with it.
TEST(OwnedProcess, AProcessDiesWithTheOneThatStartedIt) {
    const harness::TempFolder folder;
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t middle = ::fork();
    if (middle == 0) {
        harness::OwnedProcess process =
            harness::start_owned({"/bin/sleep", "600"}, this_environment(), folder / "out", folder / "err");
        const pid_t pid = process.pid();
        if (::write(told[1], &pid, sizeof pid) != sizeof pid) ::_exit(2);
        ::_exit(0);
    }
    ASSERT_GT(middle, 0);
    ::close(told[1]);
    pid_t pid = -1;
    const bool read_it = ::read(told[0], &pid, sizeof pid) == sizeof pid;
    ::close(told[0]);
    ASSERT_EQ(::waitpid(middle, nullptr, 0), middle);
    ASSERT_TRUE(read_it);
    ASSERT_GT(pid, 0);
    const bool ended = ends_within(pid, 10s);
    if (!ended) ::kill(pid, SIGKILL);
    EXPECT_TRUE(ended) << "the process outlived the one that started it";
}

// Run only as a child of the test below (it is disabled otherwise): a case that fails while its
// program runs, as a failed assertion does, long before the program would end.
TEST(OwnedProcessChild, DISABLED_ACaseFailsWhileItsProgramRuns) {
    const char* folder = std::getenv(folder_variable);
    ASSERT_NE(folder, nullptr);
    const std::filesystem::path base = folder;
    harness::OwnedProcess program = harness::start_owned(shell_with_a_child(base / "child.pid"), this_environment(),
                                                         base / "program-out", base / "program-err");
    ASSERT_TRUE(program.running());
    harness::write_text(base / "program.pid", std::to_string(program.pid()) + "\n");
    ASSERT_GT(written_pid(base / "child.pid"), 0);
    ASSERT_TRUE(false) << "the case fails";
}

// The failing case above, run as a test run runs it: it ends at once, not at its program's end,
// with its program and what that started gone, and what the program printed in its message.
TEST(OwnedProcess, AFailedCaseEndsItsProgramAtOnceAndSaysWhatItPrinted) {
    const harness::TempFolder folder;
    std::vector<std::string> env = this_environment();
    env.push_back(std::string(folder_variable) + "=" + folder.path().string());
    const auto started = std::chrono::steady_clock::now();
    harness::OwnedProcess run = harness::start_owned(
        {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=OwnedProcessChild.*"}, env,
        folder / "out", folder / "err");
    ASSERT_TRUE(run.running());
    const std::optional<int> status = run.wait_for(60s);
    ASSERT_TRUE(status) << "the failed case waited for its program";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    const std::string out = harness::read_text(folder / "out").value_or("");
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status << "\n" << out;
    EXPECT_NE(out.find("the case fails"), std::string::npos) << out;
    const std::size_t told = out.find(" printed before the test ended it:\n--- standard output\nthe program speaks\n"
                                      "\n--- standard error\non its error too\n");
    EXPECT_NE(told, std::string::npos) << out;
    const pid_t program = written_pid(folder / "program.pid"), child = written_pid(folder / "child.pid");
    ASSERT_GT(program, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(ends_within(program, 10s)) << "the program outlived its case";
    EXPECT_TRUE(ends_within(child, 10s)) << "what the program started outlived its case";
}

} // namespace
