/*
 * Checks the reading of a process's state, parent, group and CPU times from its stat line. The
 * first test gives the parser lines built in memory, good and malformed; the second reads live
 * processes and follows a child from its exit to its reaping. The order in that second test
 * matters: the child must have ended but not been reaped for the first reads, and be reaped before
 * the later ones.
 */
#include "platform/process_stat.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A stat line as the kernel writes it, with `name` in the parentheses and the fields after it.
std::string stat_line(const std::string& name, const std::string& after) { return "4242 (" + name + ") " + after; }

// Counting from the state as field 1, the parent is field 2 (77), the group field 3 (88), and the
// user and system times fields 12 and 13 (555 and 666).
const std::string full_fields = "S 77 88 99 0 -1 4194560 100 0 0 0 555 666 0 0 20 0 1 0 1234 5678 90\n";

TEST(ProcessStat, TheFieldsAreCountedAfterTheCommandsLastParenthesis) {
    struct Case {
        const char* what;
        std::string text;
        // Rows that must not parse leave out the members after this one; those are then zero and
        // are not compared.
        bool parses;
        char state;
        pid_t parent, group;
        unsigned long long user, system;
    };
    const Case cases[] = {
        {"a plain name", stat_line("tovrin2", full_fields), true, 'S', 77, 88, 555, 666},
        {"a name with spaces and parentheses", stat_line("a) b (c", "Z 1 2 3 0 -1 0 0 0 0 0 7 8 0\n"), true, 'Z', 1, 2,
         7, 8},
        {"a name that looks like the fields", stat_line("x) R 5 6 7", full_fields), true, 'S', 77, 88, 555, 666},
        {"no more than the CPU times", stat_line("n", "R 3 4 5 0 -1 0 0 0 0 0 9 10"), true, 'R', 3, 4, 9, 10},
        {"cut short before the CPU times", stat_line("n", "R 3 4 5 0 -1 0 0 0 0 0 9"), false},
        {"a field that is no number", stat_line("n", "R 3 x 5 0 -1 0 0 0 0 0 9 10"), false},
        {"no state", stat_line("n", ""), false},
        {"no command name", "4242 n R 3 4 5 0 -1 0 0 0 0 0 9 10", false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ProcessStat stat;
        ASSERT_EQ(platform::parse_process_stat(c.text.data(), c.text.size(), stat), c.parses) << c.text;
        if (!c.parses) continue;
        EXPECT_EQ(stat.state, c.state);
        EXPECT_EQ(stat.parent, c.parent);
        EXPECT_EQ(stat.group, c.group);
        EXPECT_EQ(stat.user_ticks, c.user);
        EXPECT_EQ(stat.system_ticks, c.system);
    }
    // Only the bytes given are read: the line's end need not be there.
    const std::string line = stat_line("n", full_fields);
    platform::ProcessStat stat;
    // The length stops after field 11, though the CPU times follow in the same buffer. A parser
    // that ran past the given size would find them and wrongly succeed.
    EXPECT_FALSE(platform::parse_process_stat(line.data(), line.find(" 555"), stat));
}

// This process, a child that ended and waits to be reaped, and one reaped; the reads leave no
// descriptor open (the lowest free one stays where it was).
TEST(ProcessStat, AProcessIsReadUntilItIsReaped) {
    // dup returns the lowest free descriptor, so closing it again records which slot is free
    // before the reads.
    const int lowest = ::dup(0);
    ::close(lowest);
    platform::ProcessStat own;
    ASSERT_TRUE(platform::read_process_stat(::getpid(), own));
    // The process is running while it reads its own entry, hence 'R'.
    EXPECT_EQ(own.state, 'R');
    EXPECT_EQ(own.parent, ::getppid());
    EXPECT_EQ(own.group, ::getpgrp());

    const pid_t child = ::fork();
    // _exit ends the child at once, without running the exit handlers or flushing the stdio
    // buffers it inherited from the test program.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    siginfo_t info{};
    // Waits until the child has ended, but WNOWAIT leaves it unreaped. Without the wait the state
    // could be read too early; without the flag there would be no zombie to read.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    platform::ProcessStat ended;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(platform::read_process_stat(child, ended));
    EXPECT_EQ(ended.state, 'Z');
    EXPECT_EQ(ended.parent, ::getpid());
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(platform::read_process_stat(child, ended));
    EXPECT_FALSE(platform::read_process_stat(0, ended));
    EXPECT_FALSE(platform::read_process_stat(-1, ended));

    // A descriptor left open by a read would occupy the recorded slot, and dup would return a
    // higher one.
    const int after = ::dup(0);
    ::close(after);
    EXPECT_EQ(after, lowest) << "a read left a descriptor open";
}

} // namespace
