// The one-copy lock of a data folder, taken by copies of the program that are processes of their own
// (a process never keeps itself out).
#include "data_folder_lock.h"

#include "child_process.h"
#include "program_identity.h"
#include "harness/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstddef>
#include <grp.h>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

enum class Copy {
    ends,                     // takes the lock or not, then ends
    holds,                    // holds what it took until it is killed
    holds_and_leaves_a_child, // the same, with a forked child that outlives it, as SDL's box does
};

// A copy of the program as far as the lock: a child process that takes it on `data`, standard error
// in `err`, as an unprivileged user when `unprivileged` (for a read-only folder to be read-only).
struct Started {
    harness::OwnedProcess copy; // ends with the test, what it left in its group too
    bool taken = false;
    pid_t left_child = -1;
};

// Whether the copy's record locks work, or fail as on a file system without them.
enum class Locks { work, fail };

// Makes every F_SETLK of this process fail with ENOLCK, as a file system without record locks
// answers; F_GETLK still works. False where that cannot be done.
bool fail_record_locks() {
#if defined(__x86_64__)
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_SETLK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOLCK & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return false;
#endif
}

Started start_copy(const fs::path& data, const fs::path& err, Copy copy, bool unprivileged, Locks locks = Locks::work) {
    int answer[2];
    if (pipe(answer) != 0) return {};
    bool in_copy = false;
    harness::OwnedProcess process = harness::fork_owned(in_copy);
    if (in_copy) {
        close(answer[0]);
        if (std::freopen(err.c_str(), "w", stderr) == nullptr) _exit(92);
        if (unprivileged && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(93);
        if (locks == Locks::fail && !fail_record_locks()) _exit(95);
        std::fflush(stderr);
        const bool taken = t2::lock_data_folder(data);
        std::fflush(stderr);
        pid_t child = -1;
        if (taken && copy == Copy::holds_and_leaves_a_child) {
            // Holds nothing on purpose: what it has is what a fork gives.
            child = fork();
            if (child == 0)
                for (;;) pause();
        }
        const char said[1] = {static_cast<char>(taken ? 'y' : 'n')};
        if (write(answer[1], said, 1) != 1 || write(answer[1], &child, sizeof child) != sizeof child) _exit(94);
        if (taken && copy != Copy::ends)
            for (;;) pause();
        _exit(taken ? 0 : 1);
    }
    close(answer[1]);
    Started started;
    started.copy = std::move(process);
    char said = 0;
    if (started.copy.running() && read(answer[0], &said, 1) == 1 &&
        read(answer[0], &started.left_child, sizeof started.left_child) == sizeof started.left_child)
        started.taken = said == 'y';
    close(answer[0]);
    return started;
}

void end(Started& started) { started.copy.stop(); }

std::string already_running(const fs::path& data) {
    return std::string(t2::program_command_name()) + ": " + t2::program_title() +
           " is already running on the data folder " + data.string() + "; only one copy can use it at a time.\n";
}

// Whatever stands in the lock file's place, one copy holds the folder: a second is refused while it
// runs, and the next one after it ended takes the folder. Where the lock file cannot be written, one
// line says so and what is locked instead.
TEST(DataFolderLock, OneCopyHoldsTheFolderWhateverStandsInTheLockFilesPlace) {
    struct Case {
        const char* name;
        bool folder_in_its_place, file_there, read_only;
        std::string line; // what the first copy says, after the data folder's path
    };
    const Case cases[] = {
        {"a lock file", false, false, false, ""},
        {"a lock file left behind", false, true, false, ""},
        {"a folder in its place", true, false, false,
         "/running.lock cannot be opened for writing (Is a directory); it is locked for reading instead, which "
         "keeps out a copy started later.\n"},
        {"a read-only data folder holding the file", false, true, true,
         "/running.lock cannot be opened for writing (Permission denied); it is locked for reading instead, which "
         "keeps out a copy started later.\n"},
        {"a read-only data folder without it", false, false, true,
         "/running.lock cannot be opened for writing (Permission denied); the data folder is locked for reading "
         "instead, which keeps out a copy started later.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::TempFolder folder;
        const fs::path data = folder / "data";
        fs::create_directories(data);
        if (c.folder_in_its_place) fs::create_directories(data / t2::lock_file_name);
        if (c.file_there) harness::write_text(data / t2::lock_file_name, "");
        if (c.read_only) {
            fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
            if (c.file_there)
                fs::permissions(data / t2::lock_file_name,
                                fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }
        const std::string line =
            c.line.empty() ? "" : std::string(t2::program_command_name()) + ": the lock file " + data.string() + c.line;

        Started first = start_copy(data, folder / "first.txt", Copy::holds, c.read_only);
        EXPECT_TRUE(first.taken);
        EXPECT_EQ(harness::read_text(folder / "first.txt").value_or(""), line);
        Started second = start_copy(data, folder / "second.txt", Copy::ends, c.read_only);
        EXPECT_FALSE(second.taken);
        EXPECT_EQ(harness::read_text(folder / "second.txt").value_or(""), line + already_running(data));
        end(second);
        end(first);
        Started third = start_copy(data, folder / "third.txt", Copy::ends, c.read_only);
        EXPECT_TRUE(third.taken) << "the lock went with the first copy";
        end(third);
    }
}

// Where the file system refuses record locks (the copy's F_SETLK fails as without them), whatever is
// locked, the lock file for writing or for reading or the folder itself, one line says what could
// not be opened or locked and that nothing keeps a second copy off the folder (never that a lock
// keeps one out), and the copy runs.
TEST(DataFolderLock, ALockTheFileSystemRefusesIsSaidAndTheCopyRuns) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the refused lock is made with a system call filter written for x86-64";
#endif
    struct Case {
        const char* name;
        bool folder_in_its_place, read_only;
        std::string line; // what the copy says, after the lock file's path
    };
    const Case cases[] = {
        {"a lock file", false, false,
         " cannot be locked (No locks available); nothing keeps a second copy off the data folder.\n"},
        {"a folder in its place", true, false,
         " cannot be opened for writing (Is a directory); it cannot be locked for reading either (No locks "
         "available); nothing keeps a second copy off the data folder.\n"},
        {"a read-only data folder", false, true,
         " cannot be opened for writing (Permission denied); the data folder cannot be locked for reading either (No "
         "locks available); nothing keeps a second copy off the data folder.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::TempFolder folder;
        const fs::path data = folder / "data", lock_file = data / t2::lock_file_name;
        fs::create_directories(data);
        if (c.folder_in_its_place) fs::create_directories(lock_file);
        if (c.read_only)
            fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        const std::string line =
            std::string(t2::program_command_name()) + ": the lock file " + lock_file.string() + c.line;
        Started copy = start_copy(data, folder / "copy.txt", Copy::ends, c.read_only, Locks::fail);
        EXPECT_TRUE(copy.taken);
        EXPECT_EQ(harness::read_text(folder / "copy.txt").value_or(""), line);
        ASSERT_TRUE(copy.copy.wait_for(std::chrono::seconds(30)));
        EXPECT_EQ(*copy.copy.status(), 0) << "ended by " << *copy.copy.status();
    }
}

// The test-image variant's lines begin with its own command's name and say its own title.
TEST(DataFolderLock, TheVariantsLinesCarryItsOwnName) {
    harness::TempFolder folder;
    const fs::path data = folder / "data";
    fs::create_directories(data / t2::lock_file_name);
    t2::use_program_id(t2::test_image_program_id);
    Started first = start_copy(data, folder / "first.txt", Copy::holds, false);
    Started second = start_copy(data, folder / "second.txt", Copy::ends, false);
    t2::use_program_id(t2::program_id);
    end(second);
    end(first);
    const std::string opened = "tovrin2_test_image: the lock file " + (data / t2::lock_file_name).string() +
                               " cannot be opened for writing (Is a directory); it is locked for reading instead, "
                               "which keeps out a copy started later.\n";
    EXPECT_EQ(harness::read_text(folder / "first.txt").value_or(""), opened);
    EXPECT_EQ(harness::read_text(folder / "second.txt").value_or(""),
              opened +
                  "tovrin2_test_image: Tovrin 2: Quarniled (test-image variant) is already running on the data "
                  "folder " +
                  data.string() + "; only one copy can use it at a time.\n");
}

// A copy killed while a child it forked lives on (SDL's message box is a fork without exec) keeps
// no one out: the child holds no lock.
TEST(DataFolderLock, AChildThatOutlivesItsCopyKeepsTheNextOneIn) {
    harness::TempFolder folder;
    const fs::path data = folder / "data";
    Started first = start_copy(data, folder / "first.txt", Copy::holds_and_leaves_a_child, false);
    ASSERT_TRUE(first.taken);
    ASSERT_GT(first.left_child, 0);
    // The copy alone is killed; the child left in its group goes with the group at the test's end
    // (reaped by whoever took it over).
    ASSERT_TRUE(first.copy.signal(SIGKILL));
    ASSERT_TRUE(first.copy.wait_for(std::chrono::seconds(10)));
    ASSERT_EQ(kill(first.left_child, 0), 0) << "the child outlives its parent";

    Started next = start_copy(data, folder / "next.txt", Copy::ends, false);
    EXPECT_TRUE(next.taken) << harness::read_text(folder / "next.txt").value_or("");
}

} // namespace
