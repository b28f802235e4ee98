#include "crash_reporter.h"

#include "child_process.h"
#include "program_identity.h"
#include "harness/temp_folder.h"
#include "kalvane/threads.h"
#include "platform/file_dialog.h"
#include "platform/process_stat.h"
#include "platform/stack_trace.h"
#include "platform/threads.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <semaphore.h>
#include <semaphore>
#include <sstream>
#include <stdexcept>
#include <string>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// The address comes through a volatile so the compiler sees no constant out-of-bounds write.
volatile std::uintptr_t g_bad_address = 0x10;
[[gnu::noinline]] void write_to_address_0x10() { *reinterpret_cast<volatile int*>(g_bad_address) = 1; }

[[gnu::noinline]] void throw_uncaught() { throw std::runtime_error("the level file is damaged"); }

// Recurses until the thread's stack runs out. Through the volatile the compiler sees no end it
// could prove unreachable, and the addition after the call keeps the recursion from becoming a loop.
volatile bool g_keep_recursing = true;
[[gnu::noinline]] int recurse_without_end(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (!g_keep_recursing) return frame[0];
    return recurse_without_end(depth + 1) + frame[0];
}

// A SIGSEGV sent as sigqueue sends one, its si_addr (which a sent signal's ids share their place
// with) just below the stack pointer, where an overflow faults.
[[gnu::noinline]] void queue_segv_that_looks_like_an_overflow() {
    siginfo_t info{};
    info.si_signo = SIGSEGV;
    info.si_code = SI_QUEUE;
    info.si_addr = static_cast<char*>(__builtin_frame_address(0)) - 256;
    syscall(SYS_rt_tgsigqueueinfo, getpid(), static_cast<pid_t>(syscall(SYS_gettid)), SIGSEGV, &info);
}

// A read just past the top of a thread's stack, a few kilobytes above its stack pointer and near
// enough for an overflow by distance alone: whatever lies above a stack is no guard of it.
volatile char g_sink = 0;
[[gnu::noinline]] void read_past_the_stack_top(const char* top) {
    g_sink = *reinterpret_cast<const volatile char*>(top + 64);
}
void* read_past_own_stack_top(void* top) {
    platform::ensure_alternate_signal_stack(); // as every thread of the program has
    read_past_the_stack_top(static_cast<const char*>(top));
    return nullptr;
}
void crash_past_a_stack_top() {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size = 256 * 1024;
    char* region = static_cast<char*>(
        mmap(nullptr, size + 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0));
    if (region == MAP_FAILED || mprotect(region, page, PROT_NONE) != 0 ||
        mprotect(region + page + size, page, PROT_NONE) != 0)
        _exit(95);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, region + page, size);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, &read_past_own_stack_top, region + page + size) != 0) _exit(96);
    pthread_join(thread, nullptr);
}

// A breakpoint trap, which the kernel raises after the instruction: returning from its handler
// would run on past it.
[[gnu::noinline]] void trap_at_a_breakpoint() {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("int3");
#else
    __builtin_trap();
#endif
}

enum class Crash {
    segfault,
    abort,
    uncaught,
    overflow,
    raised,
    killed,
    queued_near_the_stack,
    past_a_stack_top,
    breakpoint
};

// The crashes that are not the process's own fault but a signal sent to it.
void send_crash_signal(Crash crash) {
    switch (crash) {
    case Crash::raised: raise(SIGSEGV); break;
    case Crash::killed: kill(getpid(), SIGBUS); break;
    case Crash::queued_near_the_stack: queue_segv_that_looks_like_an_overflow(); break;
    case Crash::past_a_stack_top: crash_past_a_stack_top(); break;
    case Crash::breakpoint: trap_at_a_breakpoint(); break;
    default: break;
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// A crashing child leaves no core file behind, whatever the machine's settings.
void no_core_dump() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// Runs a child that installs the reporter in `folder` and crashes; returns its wait status.
int crash_child(const std::filesystem::path& folder, Crash crash) {
    const pid_t child = fork();
    if (child == 0) {
        no_core_dump();
        // The report's own notice goes to standard error; keep the test output quiet.
        std::freopen("/dev/null", "w", stderr);
        platform::set_current_thread_name("Crashing Main");
        if (!t2::install_crash_reporter(folder, "Crash Test", false)) _exit(90);
        switch (crash) {
        case Crash::segfault: write_to_address_0x10(); break;
        case Crash::abort: std::abort();
        case Crash::uncaught:
            // As on a game thread: nothing above the thread's entry catches it.
            std::thread([] {
                platform::set_current_thread_name("Crashing Main");
                throw_uncaught();
            }).join();
            break;
        case Crash::overflow: recurse_without_end(0); break;
        default: send_crash_signal(crash); break;
        }
        _exit(91);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

std::filesystem::path only_report(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> reports;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) reports.push_back(entry.path());
    EXPECT_EQ(reports.size(), 1u);
    if (reports.empty()) return {};
    const std::string name = reports.front().filename().string();
    EXPECT_EQ(name.rfind("crash-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("crash-2026-12-31-084500.txt").size()) << name;
    return reports.front();
}

// The lines every report has, in this order, with the exception line's beginning. A fatal failure
// here means the report is too short for the caller's own checks: callers wrap it in
// ASSERT_NO_FATAL_FAILURE before reading further lines.
void expect_report_shape(const std::vector<std::string>& lines, const std::string& exception_start,
                         const std::string& thread = "Crashing Main") {
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0].rfind(std::string("Crash Test ") + t2::version_text + " crashed on ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Linux ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3].rfind(exception_start, 0), 0u) << lines[3];
    std::size_t i = 4;
    while (i < lines.size() && lines[i].rfind("Thread: ", 0) != 0) ++i;
    ASSERT_GT(lines.size(), i + 5) << "no thread line, or the report ends after it";
    EXPECT_NE(lines[i].find("\"" + thread + "\""), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i + 1], "");
    EXPECT_EQ(lines[i + 2].rfind("No minidump: ", 0), 0u);
    EXPECT_EQ(lines[i + 3], "");
    EXPECT_EQ(lines[i + 4], "Stack (innermost first):");
    EXPECT_EQ(lines[i + 5].rfind("   0 ", 0), 0u) << lines[i + 5];
    EXPECT_LE(lines.size() - (i + 5), 64u);
}

// The line that starts with `start` names `function`, with this file and a line number.
void expect_frame_names(const std::vector<std::string>& lines, const std::string& start, const std::string& function) {
    for (const std::string& line : lines) {
        if (line.rfind(start, 0) != 0) continue;
        EXPECT_NE(line.find(" " + function), std::string::npos) << line;
        EXPECT_NE(line.find("/src/main/tests/crash_reporter_test.cpp:"), std::string::npos) << line;
        return;
    }
    ADD_FAILURE() << "no line starts with \"" << start << "\"";
}

bool report_mentions(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(CrashReporter, AWriteToAddress0x10IsReportedAsAnAccessViolation) {
    harness::TempFolder folder;
    const int status = crash_child(folder.path() / "reports", Crash::segfault);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const auto lines = lines_of(only_report(folder.path() / "reports"));
    ASSERT_NO_FATAL_FAILURE(expect_report_shape(lines, "Exception: access violation (SIGSEGV) at "));
    EXPECT_EQ(lines[4], "It wrote address 0x10.");
    EXPECT_TRUE(report_mentions(lines, "t2_port_tests+0x")) << "frames name their module";
    // The innermost frame is the crashing function, by name, file and line (the test is built with
    // debug information), after its module and offset.
    ASSERT_NO_FATAL_FAILURE(
        expect_frame_names(lines, "   0 t2_port_tests+0x", "(anonymous namespace)::write_to_address_0x10()+0x"));
}

// What the terminal says of the report after a crash: where it was written, or that it was not, or
// not whole, with the reason and the file's path; never that a report was written that was not.
TEST(CrashReporter, TheTerminalSaysWhetherTheReportWasWrittenAndWhyNot) {
    enum class Folder { usable, under_a_file, no_room_for_a_byte };
    struct Case {
        const char* name;
        Folder folder;
        std::vector<std::string> said; // the lines after "... crashed, and it has to close." and a blank one
        bool report_has_lines;
    };
    const Case cases[] = {
        {"a usable folder", Folder::usable, {"A report of the crash was written to:", "<path>", ""}, true},
        {"a folder where a file stands",
         Folder::under_a_file,
         {"No report of the crash was written: the file", "<path>", "could not be created (Not a directory).", "",
          "Please report what happened just before."},
         false},
        // A process limited to files of no size at all, as a full disk refuses the first write.
        {"a file that takes no byte",
         Folder::no_room_for_a_byte,
         {"The report of the crash could not be written whole (File too large); what there is of it is in:", "<path>",
          ""},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::TempFolder folder;
        harness::write_text(folder / "file", "");
        const std::filesystem::path reports =
            c.folder == Folder::under_a_file ? folder / "file" / "reports" : folder / "reports";
        // Standard error through a pipe: a file of the child's would take no byte either.
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        const pid_t child = fork();
        if (child == 0) {
            no_core_dump();
            close(err[0]);
            if (dup2(err[1], STDERR_FILENO) != STDERR_FILENO) _exit(92);
            platform::set_current_thread_name("Crashing Main");
            if (!t2::install_crash_reporter(reports, "Crash Test", false)) _exit(90);
            if (c.folder == Folder::no_room_for_a_byte) {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit nothing{0, 0};
                if (setrlimit(RLIMIT_FSIZE, &nothing) != 0) _exit(93);
            }
            write_to_address_0x10();
            _exit(91);
        }
        close(err[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        close(err[0]);
        const std::optional<int> status = t2_test::wait_for(child, std::chrono::seconds(30));
        if (!status) t2_test::stop(child);
        ASSERT_TRUE(status.has_value()) << text;
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << *status;

        std::vector<std::string> lines;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) lines.push_back(line);
        const auto first = std::find(lines.begin(), lines.end(), "Crash Test crashed, and it has to close.");
        ASSERT_NE(first, lines.end()) << text;
        ASSERT_GE(static_cast<std::size_t>(lines.end() - first), 2 + c.said.size()) << text;
        EXPECT_EQ(first[1], "");
        std::filesystem::path path;
        for (std::size_t i = 0; i < c.said.size(); ++i) {
            const std::string& line = first[2 + static_cast<std::ptrdiff_t>(i)];
            if (c.said[i] != "<path>") {
                EXPECT_EQ(line, c.said[i]);
                continue;
            }
            path = line;
            EXPECT_EQ(path.parent_path(), reports) << line;
            EXPECT_EQ(path.filename().string().rfind("crash-", 0), 0u) << line;
        }
        EXPECT_EQ(text.find("was written to") != std::string::npos, c.report_has_lines) << text;
        EXPECT_EQ(!lines_of(path).empty(), c.report_has_lines) << path;
    }
}

TEST(CrashReporter, AbortIsReportedAndEndsTheProcessByItsSignal) {
    harness::TempFolder folder;
    const int status = crash_child(folder.path(), Crash::abort);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    const auto lines = lines_of(only_report(folder.path()));
    ASSERT_NO_FATAL_FAILURE(expect_report_shape(lines, "Exception: abort (SIGABRT) at "));
    EXPECT_EQ(lines[4].rfind("Thread: ", 0), 0u) << "no access line for an abort";
}

TEST(CrashReporter, AnUncaughtExceptionIsReportedWithItsMessage) {
    harness::TempFolder folder;
    const int status = crash_child(folder.path(), Crash::uncaught);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    const auto lines = lines_of(only_report(folder.path()));
    ASSERT_NO_FATAL_FAILURE(expect_report_shape(lines, "Exception: C++ exception not caught (SIGABRT) at "));
    EXPECT_EQ(lines[4], "Its message: \"the level file is damaged\"");
}

// A breakpoint trap is a crash like a fault: reported, then the process ends by its signal rather
// than running on past the trap.
TEST(CrashReporter, ABreakpointTrapIsReportedAndEndsTheProcessByItsSignal) {
    harness::TempFolder folder;
    const int status = crash_child(folder.path(), Crash::breakpoint);
    ASSERT_TRUE(WIFSIGNALED(status)) << (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status)) : "");
    EXPECT_EQ(WTERMSIG(status), SIGTRAP);
    const auto lines = lines_of(only_report(folder.path()));
    ASSERT_NO_FATAL_FAILURE(expect_report_shape(lines, "Exception: breakpoint (SIGTRAP) at "));
    EXPECT_EQ(lines[4].rfind("Thread: ", 0), 0u) << "no access line for a trap";
}

// Only a fault the kernel raised has an access, or can be an overflow: a SIGSEGV sent with an
// si_addr just below the stack pointer is reported as the signal it is, as is a read past a stack's
// top as an access violation.
TEST(CrashReporter, AnOverflowOrAnAccessIsNamedOnlyForAFaultBelowTheStack) {
    struct Case {
        Crash crash;
        const char* access_line_start; // empty: none
    };
    const Case cases[] = {{Crash::queued_near_the_stack, ""}, {Crash::past_a_stack_top, "It read address 0x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access_line_start);
        harness::TempFolder folder;
        const int status = crash_child(folder.path(), c.crash);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        const auto lines = lines_of(only_report(folder.path()));
        ASSERT_GE(lines.size(), 10u);
        // The reading thread is unnamed, with the name the host gave it from its creator.
        expect_report_shape(lines, "Exception: access violation (SIGSEGV) at ");
        EXPECT_EQ(lines[4].rfind(*c.access_line_start != '\0' ? c.access_line_start : "Thread: ", 0), 0u) << lines[4];
    }
}

// ---- A stack overflow on a thread the program started ----

// The translated code of a damaged image, as the runtime runs a game thread's entry: every guest
// call a host call.
void recursing_entry(std::uint8_t*, std::uint32_t, std::uint64_t, std::uint64_t) { recurse_without_end(0); }

enum class OverflowingThread { game, host };

// Runs a child that installs the reporter in `folder`, then overflows the stack of a game thread
// or of a host thread that starts as the renderer's, the OS layer's and the workers' threads start
// (by naming itself); returns its wait status, or none when it did not end in time.
std::optional<int> overflow_child(const std::filesystem::path& folder, OverflowingThread which) {
    const pid_t child = fork();
    if (child == 0) {
        no_core_dump();
        std::freopen("/dev/null", "w", stderr);
        if (!t2::install_crash_reporter(folder, "Crash Test", false)) _exit(90);
        const platform::Reservation rdram =
            which == OverflowingThread::game ? quarn::reserve_rdram() : platform::Reservation();
        if (which == OverflowingThread::game) {
            if (!rdram) _exit(93);
            kalvane::set_thread_entry_runner(&recursing_entry);
            constexpr std::uint32_t thread = 0x80100000u;
            kalvane::osCreateThread(rdram.data(), thread, 7, 0x80001000u, 0, 0x80700000u, 10);
            kalvane::osStartThread(rdram.data(), thread);
        } else {
            std::thread([] {
                platform::set_current_thread_name("Lumo Workload");
                recurse_without_end(0);
            }).detach();
        }
        for (;;) pause(); // the reporter ends the process
    }
    const std::optional<int> status = t2_test::wait_for(child, std::chrono::seconds(30));
    if (!status) t2_test::stop(child);
    return status;
}

// The report names the overflow, the thread and the recursing frames, and the process ends by the
// fault, whichever thread overflowed.
TEST(CrashReporter, AStackOverflowOnAGameThreadOrAHostThreadIsReported) {
    struct Case {
        OverflowingThread which;
        const char* thread;
    };
    const Case cases[] = {{OverflowingThread::game, "Game Thread 7"}, {OverflowingThread::host, "Lumo Workload"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thread);
        harness::TempFolder folder;
        const std::optional<int> status = overflow_child(folder.path(), c.which);
        ASSERT_TRUE(status.has_value()) << "the child did not end";
        ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
        EXPECT_EQ(WTERMSIG(*status), SIGSEGV);
        const auto lines = lines_of(only_report(folder.path()));
        ASSERT_NO_FATAL_FAILURE(expect_report_shape(lines, "Exception: stack overflow (SIGSEGV) at ", c.thread));
        EXPECT_EQ(lines[4].rfind("Thread: ", 0), 0u) << "no access line for an overflow";
        ASSERT_NO_FATAL_FAILURE(
            expect_frame_names(lines, "   0 t2_port_tests+0x", "(anonymous namespace)::recurse_without_end(int)"));
        ASSERT_NO_FATAL_FAILURE(
            expect_frame_names(lines, "  40 t2_port_tests+0x", "(anonymous namespace)::recurse_without_end(int)"));
    }
}

// ---- A fault of game code in the game's memory ----

// Stands for a game function's body: its symbol names the function, as the bodies' symbols do.
// What it writes through comes from a volatile, as a damaged image's pointer comes from data.
volatile std::uint32_t g_wild_pointer = 0x20000000u;
extern "C" [[gnu::noinline]] void func_8BADF00D_body(std::uint8_t* rdram) {
    quarn::store_u8(rdram, g_wild_pointer, 0xCC);
}
// The port's own code between the game and the fault.
[[gnu::noinline]] void copy_for_the_game(std::uint8_t* rdram) { quarn::fill_rdram(rdram, g_wild_pointer, 0xCC, 64); }

// The game's memory as the runtime holds it, for the span of a test.
class GameMemory {
public:
    GameMemory() : block_(quarn::reserve_rdram()) { quarn::set_game_memory_block(block_); }
    ~GameMemory() { quarn::clear_game_memory_block(); }
    std::uint8_t* data() const { return block_.data(); }
    std::size_t size() const { return block_.size(); }

private:
    platform::Reservation block_;
};

// What the message says of the way to another image.
constexpr const char* another_image_way =
    "To use another image, drop its file on the launcher's window when the program starts again: it takes the "
    "stored image's place, and the stored one is kept beside it, with .invalid (or .invalid.1, .invalid.2, ...) "
    "added to its name. ";

std::string fault_text(const char* verb, std::uint32_t address, std::uint32_t function) {
    char text[1024];
    if (function != 0) {
        std::snprintf(text, sizeof text,
                      "The game %s address 0x%08X, where the console has no memory, in game function 0x%08X, so it "
                      "has to stop.\n\nA damaged cartridge image does this. %s"
                      "If yours is the right one, please report the address and the function.",
                      verb, address, function, another_image_way);
    } else {
        std::snprintf(text, sizeof text,
                      "The game %s address 0x%08X, where the console has no memory, so it has to stop.\n\nA damaged "
                      "cartridge image does this. %sIf yours is the right one, please report the address.",
                      verb, address, another_image_way);
    }
    return text;
}

// Where in the reservation the fault came, and the game address said: the word holding the byte
// (a byte's place in its word is reversed in the block), the top word for the pages past the
// 32-bit space that an access crossing its top reaches. Outside the reservation it is a crash.
TEST(GameMemoryFault, TheMessageNamesTheGameAddressOfTheFaultingWord) {
    const GameMemory memory;
    struct Case {
        const char* name;
        std::ptrdiff_t offset;
        std::optional<std::uint32_t> address; // none: not the game's memory
    };
    const Case cases[] = {
        {"the block's first byte", 0, 0x80000000u},
        {"a byte written at 0x20000000 (host offset ^ 3)", 0xA0000003, 0x20000000u},
        {"a word at 0x20000000", 0xA0000000, 0x20000000u},
        {"the last byte of 0x9FFFFFFF's word", 0x1FFFFFFC, 0x9FFFFFFCu},
        {"the top of the 32-bit space", 0xFFFFFFFF, 0x7FFFFFFCu},
        {"the pages past the top", 0x100000002, 0x7FFFFFFCu},
        {"the last page of the reservation", static_cast<std::ptrdiff_t>(memory.size()) - 1, 0x7FFFFFFCu},
        {"just past the reservation", static_cast<std::ptrdiff_t>(memory.size()), std::nullopt},
        {"just before it", -1, std::nullopt},
    };
    void* frames[] = {reinterpret_cast<void*>(&func_8BADF00D_body)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> text =
            t2::game_memory_fault_message(memory.data() + c.offset, "wrote", frames, 1);
        ASSERT_EQ(text.has_value(), c.address.has_value());
        if (text) {
            EXPECT_EQ(*text, fault_text("wrote to", *c.address, 0x8BADF00Du));
        }
    }
    EXPECT_FALSE(t2::game_memory_fault_message(nullptr, "read", frames, 1));
}

// The function named is the innermost frame that is a game function's body, past the port's
// helpers and the C library; without one the message names the address alone. The access's kind
// gives the verb.
TEST(GameMemoryFault, TheMessageNamesTheInnermostGameFunctionAndTheAccess) {
    const GameMemory memory;
    void* const fault = memory.data() + 0xA0000003;
    void* const game = reinterpret_cast<char*>(&func_8BADF00D_body) + 4;
    void* const helper = reinterpret_cast<void*>(&copy_for_the_game);
    void* const library = reinterpret_cast<void*>(&std::memset);
    struct Case {
        const char* name;
        std::vector<void*> frames;
        const char* access;
        std::string text;
    };
    const Case cases[] = {
        {"the body itself", {game}, "wrote", fault_text("wrote to", 0x20000000u, 0x8BADF00Du)},
        {"through the library and a helper",
         {library, helper, game},
         "wrote",
         fault_text("wrote to", 0x20000000u, 0x8BADF00Du)},
        {"a read", {game}, "read", fault_text("read", 0x20000000u, 0x8BADF00Du)},
        {"another kind of access", {game}, "used", fault_text("used", 0x20000000u, 0x8BADF00Du)},
        {"no game function", {library, helper}, "wrote", fault_text("wrote to", 0x20000000u, 0)},
        {"no stack", {}, "wrote", fault_text("wrote to", 0x20000000u, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t2::game_memory_fault_message(fault, c.access, c.frames.data(), static_cast<int>(c.frames.size())),
                  c.text);
    }
}

// Without game memory held (before the runtime reserves it, after it lets it go), nothing is the
// game's.
TEST(GameMemoryFault, WithoutGameMemoryEveryFaultIsACrash) {
    std::uint8_t* base = nullptr;
    {
        const GameMemory memory;
        base = memory.data();
    }
    void* frames[] = {reinterpret_cast<void*>(&func_8BADF00D_body)};
    EXPECT_FALSE(t2::game_memory_fault_message(base + 0xA0000003, "wrote", frames, 1));
}

// The whole path in a child, as on a game thread: the reporter installed, a game function writes
// through a wild pointer. The game ends with the message and status 1; no report is written.
TEST(GameMemoryFault, AGameFunctionWritingThroughAWildPointerEndsTheGameWithTheMessage) {
    harness::TempFolder folder;
    const std::filesystem::path reports = folder.path() / "reports", err = folder.path() / "err.txt";
    std::filesystem::create_directories(reports);
    const pid_t child = fork();
    if (child == 0) {
        no_core_dump();
        if (std::freopen(err.c_str(), "w", stderr) == nullptr) _exit(92);
        if (!t2::install_crash_reporter(reports, "Crash Test", false)) _exit(90);
        const GameMemory memory;
        std::thread([&] { func_8BADF00D_body(memory.data()); }).join();
        _exit(91);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string said = harness::read_text(err).value_or("");
    EXPECT_EQ(said, fault_text("wrote to", 0x20000000u, 0x8BADF00Du) + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(reports)) << "no crash report";
}

// Runs a child with only the crash printer, its standard error in `err`; returns its wait status.
int printer_child(const std::filesystem::path& err, Crash crash) {
    const pid_t child = fork();
    if (child == 0) {
        no_core_dump();
        if (std::freopen(err.c_str(), "w", stderr) == nullptr) _exit(92);
        t2::install_crash_printer();
        switch (crash) {
        case Crash::segfault: write_to_address_0x10(); break;
        case Crash::abort: std::abort();
        case Crash::uncaught: std::thread(throw_uncaught).join(); break;
        case Crash::overflow: recurse_without_end(0); break;
        default: send_crash_signal(crash); break;
        }
        _exit(91);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

const std::string named_frames_line = "The same frames, named:";

// The lines after the first that is `line`; none when there is no such line.
std::vector<std::string> lines_after(const std::vector<std::string>& lines, const std::string& line) {
    const auto at = std::find(lines.begin(), lines.end(), line);
    return at == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, lines.end());
}

// The address a raw frame line ("  %2d 0x<hex>") gives, or 0.
std::uintptr_t raw_frame_address(const std::string& line) {
    const std::size_t at = line.find(" 0x");
    return at == std::string::npos ? 0 : static_cast<std::uintptr_t>(std::stoull(line.substr(at + 3), nullptr, 16));
}

// The innermost frame's bare address lies in `function`'s body (none of the tests' is 512 bytes).
void expect_raw_frame_in(const std::string& line, const void* function) {
    const std::uintptr_t address = raw_frame_address(line), start = reinterpret_cast<std::uintptr_t>(function);
    EXPECT_TRUE(address > start && address < start + 512) << line << " is not in the function at " << function;
}

// The notice, every frame as a bare address, then the frames named.
TEST(CrashPrinter, PrintsANoticeWithTheStackAndLetsTheSignalEndTheProcess) {
    struct Case {
        Crash crash;
        int signal;
        const char* first_line_start;
        const char* other_line; // a line that must follow the first, or empty
        const char* innermost;  // the function named first, or empty
    };
    const Case cases[] = {
        {Crash::segfault, SIGSEGV, "Crash: access violation (SIGSEGV) at 0x", "", "write_to_address_0x10()+0x"},
        {Crash::abort, SIGABRT, "Crash: abort()", "", ""},
        {Crash::uncaught, SIGABRT, "Crash: std::terminate", "Crash: abort()", ""},
        {Crash::overflow, SIGSEGV, "Crash: stack overflow (SIGSEGV) at 0x", "", "recurse_without_end(int)"},
        // A signal sent does not come again when the handler returns: the printer ends the process.
        // It names no access, and no overflow, which only a fault the kernel raised can be.
        {Crash::raised, SIGSEGV, "Crash: access violation (SIGSEGV) at 0x", "", ""},
        {Crash::killed, SIGBUS, "Crash: in-page error (SIGBUS) at 0x", "", ""},
        {Crash::queued_near_the_stack, SIGSEGV, "Crash: access violation (SIGSEGV) at 0x", "", ""},
        // Above the stack pointer, past the stack's top: no overflow.
        {Crash::past_a_stack_top, SIGSEGV, "Crash: access violation (SIGSEGV) at 0x", "",
         "read_past_the_stack_top(char const*)+0x"},
        // A trap resumes after its instruction: the printer ends the process, which would run on.
        {Crash::breakpoint, SIGTRAP, "Crash: breakpoint (SIGTRAP) at 0x", "", "trap_at_a_breakpoint()+0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_line_start);
        harness::TempFolder folder;
        const int status = printer_child(folder / "err.txt", c.crash);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        const auto lines = lines_of(folder / "err.txt");
        ASSERT_GE(lines.size(), 2u) << c.first_line_start;
        EXPECT_EQ(lines[0].rfind(c.first_line_start, 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind("   0 0x", 0), 0u) << lines[1];
        const std::vector<std::string> named = lines_after(lines, named_frames_line);
        ASSERT_FALSE(named.empty()) << "the frames are named after their addresses\n"
                                    << harness::read_text(folder / "err.txt").value_or("");
        EXPECT_EQ(named[0].rfind("   0 ", 0), 0u) << named[0];
        EXPECT_EQ(lines[0].find(" (writing 0x10)") != std::string::npos, c.crash == Crash::segfault) << lines[0];
        EXPECT_EQ(lines[0].find(" (reading ") != std::string::npos, c.crash == Crash::past_a_stack_top) << lines[0];
        if (c.innermost[0] != '\0') {
            ASSERT_NO_FATAL_FAILURE(
                expect_frame_names(named, "   0 ", std::string("(anonymous namespace)::") + c.innermost));
        }
        if (c.other_line[0] != '\0') {
            EXPECT_TRUE(report_mentions(lines, c.other_line));
        }
    }
}

// The allocator's lock held for good by another thread, as a crash inside malloc or a thread stopped
// in it leaves it: naming the frames needs that lock.
sem_t g_allocator_held;

// A stream whose writes never return: malloc_stats() prints each arena's figures to `stderr` while
// it holds that arena's lock, so through this stream it keeps the allocator's main lock.
ssize_t write_never_returns(void*, const char*, std::size_t) {
    sem_post(&g_allocator_held);
    for (;;) pause();
}

// Locks the allocator for good from another thread, then writes to address 0x10.
[[noreturn]] void crash_with_the_allocator_locked() {
    sem_init(&g_allocator_held, 0, 0);
    std::FILE* stuck =
        fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, &write_never_returns, nullptr, nullptr});
    if (stuck == nullptr) _exit(93);
    std::setvbuf(stuck, nullptr, _IONBF, 0);
    stderr = stuck; // for malloc_stats alone: the crash handlers write to descriptor 2
    std::thread(&malloc_stats).detach();
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 10;
    if (sem_timedwait(&g_allocator_held, &deadline) != 0) _exit(94);
    write_to_address_0x10();
    _exit(91);
}

// Frames registered with the unwinder (as a JIT or a driver registers its code's) whose data faults
// when the unwinder first reads it, while it holds its lock: the crash's own stack walk then waits
// on that lock for good.
extern "C" void __register_frame_info(const void* begin, void* object);
alignas(16) char g_unwinder_object[256];
[[gnu::noinline]] void crash_inside_the_unwinder() {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    char* region =
        static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (region == MAP_FAILED || mprotect(region + page, page, PROT_NONE) != 0) _exit(95);
    // The first record's length, the last word before the page without access: registering reads
    // that alone, the first search reads past it.
    auto* start = reinterpret_cast<std::uint32_t*>(region + page - 4);
    *start = 16;
    __register_frame_info(start, g_unwinder_object);
    void* frames[8];
    platform::capture_stack(frames, 8);
}

// The same on a thread of its own, while the main thread, which the process's alarm goes to first,
// waits for it.
void crash_inside_the_unwinder_on_another_thread() {
    std::thread([] {
        platform::set_current_thread_name("Crashing Main");
        crash_inside_the_unwinder();
    }).join();
}

// Runs `crash` in a child with only the crash printer, or with the reporter writing into `reports`
// when that is given, its standard error in `err`, and checks that it ended by SIGSEGV well within
// the 30 s it is given; returns the lines it printed.
std::vector<std::string> crash_in_time(const std::filesystem::path& err, void (*crash)(),
                                       const std::filesystem::path& reports = {}) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        no_core_dump();
        if (std::freopen(err.c_str(), "w", stderr) == nullptr) _exit(92);
        platform::set_current_thread_name("Crashing Main");
        t2::install_crash_printer();
        if (!reports.empty() && !t2::install_crash_reporter(reports, "Crash Test", false)) _exit(90);
        crash();
        _exit(91);
    }
    const std::optional<int> status = t2_test::wait_for(child, std::chrono::seconds(30));
    const auto took = std::chrono::steady_clock::now() - started;
    if (!status) t2_test::stop(child);
    EXPECT_TRUE(status.has_value()) << "the crash layer hung\n" << harness::read_text(err).value_or("");
    if (!status) return {};
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV)
        << (WIFEXITED(*status) ? "exited with " + std::to_string(WEXITSTATUS(*status))
                               : "signal " + std::to_string(WTERMSIG(*status)));
    EXPECT_LT(took, std::chrono::seconds(15));
    return lines_of(err);
}

TEST(CrashPrinter, ACrashWhileTheAllocatorIsLockedEndsInTimeWithItsFramesAsAddresses) {
    if (sanitized) GTEST_SKIP() << "the sanitizer's own allocator takes no lock that malloc_stats holds";
    harness::TempFolder folder;
    const std::filesystem::path err = folder / "err.txt";
    const auto lines = crash_in_time(err, &crash_with_the_allocator_locked);
    ASSERT_GE(lines.size(), 4u) << harness::read_text(err).value_or("");
    EXPECT_EQ(lines[0].rfind("Crash: access violation (SIGSEGV) at 0x", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("   0 0x", 0), 0u) << lines[1];
    expect_raw_frame_in(lines[1], reinterpret_cast<const void*>(&write_to_address_0x10));
    EXPECT_EQ(lines[2].rfind("   1 0x", 0), 0u) << lines[2];
    EXPECT_EQ(lines.back(), "Naming the frames took too long; the addresses above stand.");
}

// The time limit holds from the notice on: a crash whose stack walk waits for good still ends, on
// the main thread or on another (where the alarm, which lands on the main thread, is passed on).
// With the printer alone, what was printed stands.
TEST(CrashPrinter, ACrashInsideTheUnwinderEndsInTimeAfterItsNotice) {
    for (void (*crash)() : {&crash_inside_the_unwinder, &crash_inside_the_unwinder_on_another_thread}) {
        SCOPED_TRACE(crash == &crash_inside_the_unwinder ? "main thread" : "another thread");
        harness::TempFolder folder;
        const std::filesystem::path err = folder / "err.txt";
        const auto lines = crash_in_time(err, crash);
        ASSERT_EQ(lines.size(), 2u) << harness::read_text(err).value_or("");
        EXPECT_EQ(lines[0].rfind("Crash: access violation (SIGSEGV) at 0x", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], "Walking the stack took too long; the crash's address above stands.");
    }
}

// The reporter's walk is bound as the printer's is: past the limit the report is written with the
// crash's address alone, its box text said, and the process ends by its signal.
TEST(CrashReporter, ACrashInsideTheUnwinderEndsInTimeAfterItsNotice) {
    for (void (*crash)() : {&crash_inside_the_unwinder, &crash_inside_the_unwinder_on_another_thread}) {
        SCOPED_TRACE(crash == &crash_inside_the_unwinder ? "main thread" : "another thread");
        harness::TempFolder folder;
        const std::filesystem::path err = folder / "err.txt";
        const auto lines = crash_in_time(err, crash, folder / "reports");
        ASSERT_GE(lines.size(), 3u) << harness::read_text(err).value_or("");
        EXPECT_EQ(lines[0].rfind("Crash: access violation (SIGSEGV) at 0x", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], "Walking the stack took too long; the report gives the crash's address alone.");
        EXPECT_EQ(lines[2], "Crash Test crashed, and it has to close.");
        const auto report = lines_of(only_report(folder / "reports"));
        ASSERT_NO_FATAL_FAILURE(expect_report_shape(report, "Exception: access violation (SIGSEGV) at "));
        EXPECT_EQ(report.back().rfind("   0 ", 0), 0u) << "the crash's address is the one frame: " << report.back();
    }
}

// The first field of /proc/<process>/task/<thread>/syscall: the system call the thread waits in, -1
// when it cannot be read.
long waiting_in_system_call(pid_t process, pid_t thread) {
    const std::string text =
        harness::read_text("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/syscall")
            .value_or("");
    return text.empty() || text[0] < '0' || text[0] > '9' ? -1 : std::atol(text.c_str());
}

// The thread of `process` named `name`, 0 when there is none.
pid_t thread_named(pid_t process, const std::string& name) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        if (harness::read_text(task.path() / "comm").value_or("") == name + "\n")
            return static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
    }
    return 0;
}

// Whether `signal` waits to be taken by thread `thread` of `process`.
bool signal_pending(pid_t process, pid_t thread, int signal) {
    std::istringstream status(
        harness::read_text("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/status")
            .value_or(""));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// The alarm that bounds the crashing thread's step can come after the step ended: one already on its
// way, or passed on by another thread just as the step ended. It changes nothing then: the report,
// written meanwhile (here held open by its file, a pipe no one reads yet), is whole and said, and the
// process ends by its crash's signal afterwards.
TEST(CrashReporter, AnAlarmAfterTheStepLeavesTheReportWhole) {
    if (waiting_in_system_call(getpid(), static_cast<pid_t>(syscall(SYS_gettid))) < 0)
        GTEST_SKIP() << "this system does not say which system call a thread waits in";
    harness::TempFolder folder;
    const std::filesystem::path reports = folder / "reports", err = folder / "err.txt";
    std::filesystem::create_directories(reports);
    // The report's file, whichever second of the next two minutes it is named after, is a named pipe.
    std::vector<std::filesystem::path> pipes;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 2; t < now + 120; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        pipes.push_back(reports / t2::report_file_name(local));
        ASSERT_EQ(mkfifo(pipes.back().c_str(), 0644), 0) << pipes.back();
    }
    const pid_t child = fork();
    if (child == 0) {
        no_core_dump();
        if (std::freopen(err.c_str(), "w", stderr) == nullptr) _exit(92);
        platform::set_current_thread_name("Crashing Main");
        if (!t2::install_crash_reporter(reports, "Crash Test", false)) _exit(90);
        write_to_address_0x10();
        _exit(91);
    }
    // The reporter's thread opens the report once the crashing thread's step ended; it waits there
    // for a reader. The crashing thread is the child's main thread.
    const pid_t reporter = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const pid_t thread = thread_named(child, "Crash Reporter");
            if (thread != 0 && waiting_in_system_call(child, thread) == SYS_openat) return thread;
            if (std::chrono::steady_clock::now() > deadline || t2_test::wait_for(child, std::chrono::milliseconds(0)))
                return pid_t{0};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }();
    if (reporter == 0) t2_test::stop(child);
    ASSERT_NE(reporter, 0) << "the reporter never opened its report\n" << harness::read_text(err).value_or("");
    ASSERT_EQ(syscall(SYS_tgkill, child, child, SIGALRM), 0);
    const auto taken_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (signal_pending(child, child, SIGALRM) && std::chrono::steady_clock::now() < taken_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Read now: the report comes whole into the pipes, which hold it after the child ended.
    std::vector<int> readers;
    for (const std::filesystem::path& pipe : pipes) readers.push_back(open(pipe.c_str(), O_RDONLY | O_NONBLOCK));
    const std::optional<int> status = t2_test::wait_for(child, std::chrono::seconds(30));
    if (!status) t2_test::stop(child);
    std::string report;
    for (const int reader : readers) {
        char buffer[4096];
        for (ssize_t got; reader >= 0 && (got = read(reader, buffer, sizeof buffer)) > 0;)
            report.append(buffer, static_cast<std::size_t>(got));
        if (reader >= 0) close(reader);
    }
    ASSERT_TRUE(status.has_value()) << harness::read_text(err).value_or("");
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << *status;
    const std::string said = harness::read_text(err).value_or("");
    EXPECT_NE(said.find("Crash Test crashed, and it has to close.\n\nA report of the crash was written to:\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("took too long"), std::string::npos) << said;
    std::vector<std::string> lines;
    std::istringstream stream(report);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    ASSERT_NO_FATAL_FAILURE(expect_report_shape(lines, "Exception: access violation (SIGSEGV) at "));
    EXPECT_EQ(lines[4], "It wrote address 0x10.");
}

// With the reporter in force, the crash's notice and its frames as bare addresses are on standard
// error at once, whatever the reporter's thread then waits on (here the allocator's lock, held for
// good as in the printer's test above).
TEST(CrashReporter, ACrashWhileTheAllocatorIsLockedSaysItsFramesAtOnce) {
    if (sanitized) GTEST_SKIP() << "the sanitizer's own allocator takes no lock that malloc_stats holds";
    harness::TempFolder folder;
    const std::filesystem::path err = folder / "err.txt";
    const pid_t child = fork();
    if (child == 0) {
        no_core_dump();
        if (std::freopen(err.c_str(), "w", stderr) == nullptr) _exit(92);
        if (!t2::install_crash_reporter(folder / "reports", "Crash Test", false)) _exit(90);
        crash_with_the_allocator_locked();
    }
    // The reporter's wait for its thread lasts a minute: the frames must come well before.
    const bool said = t2_test::wait_for_text(err, "\n   1 0x", std::chrono::seconds(10));
    t2_test::stop(child);
    ASSERT_TRUE(said) << harness::read_text(err).value_or("");
    const auto lines = lines_of(err);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Crash: access violation (SIGSEGV) at 0x", 0), 0u) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" (writing 0x10)")) << lines[0];
    EXPECT_EQ(lines[1].rfind("   0 0x", 0), 0u) << lines[1];
    expect_raw_frame_in(lines[1], reinterpret_cast<const void*>(&write_to_address_0x10));
}

// A crash ends what the program shows apart as a normal exit does: a file dialog (the stand-in
// "zenity" first on the search path, a process group of its own) and a message box (a forked copy of
// the program, as SDL shows its boxes) do not outlive it. Each layer ends them from the crash's
// handler, so they end at once also while the allocator's lock is held for good (as a crash inside
// malloc leaves it), which the reporter's thread and the printer's naming then wait on, and before
// the stack is walked: a walk that waits for good (a crash inside the unwinder) runs out of time,
// and then the printer ends the process and the reporter goes on past the rest of its step.
TEST(CrashReporter, ACrashEndsTheOpenDialogsAndBoxes) {
    enum class Layer { printer, reporter };
    enum class Fault { plain, allocator_locked, inside_the_unwinder };
    struct Case {
        Layer layer;
        Fault fault;
        const char* name;
    };
    const Case cases[] = {{Layer::printer, Fault::plain, "printer"},
                          {Layer::reporter, Fault::plain, "reporter"},
                          {Layer::printer, Fault::allocator_locked, "printer, the allocator locked"},
                          {Layer::reporter, Fault::allocator_locked, "reporter, the allocator locked"},
                          {Layer::printer, Fault::inside_the_unwinder, "printer, inside the unwinder"},
                          {Layer::reporter, Fault::inside_the_unwinder, "reporter, inside the unwinder"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sanitizer's allocator takes no lock malloc_stats holds.
        if (c.fault == Fault::allocator_locked && sanitized) continue;
        harness::TempFolder folder;
        const std::filesystem::path dialog_pid = folder / "dialog.pid";
        harness::write_text(folder / "zenity", "#!/bin/sh\necho $$ > '" + dialog_pid.string() + ".new'\n/bin/mv '" +
                                                   dialog_pid.string() + ".new' '" + dialog_pid.string() +
                                                   "'\nexec /bin/sleep 600\n");
        std::filesystem::permissions(folder / "zenity", std::filesystem::perms::owner_all);
        int box_pid[2];
        ASSERT_EQ(pipe(box_pid), 0);
        const pid_t child = fork();
        if (child == 0) {
            no_core_dump();
            std::freopen("/dev/null", "w", stderr);
            setenv("PATH", folder.path().c_str(), 1);
            t2::install_crash_printer();
            if (c.layer == Layer::reporter && !t2::install_crash_reporter(folder / "reports", "Crash Test", false))
                _exit(90);
            const pid_t box = fork();
            if (box == 0)
                for (;;) pause();
            if (write(box_pid[1], &box, sizeof box) != sizeof box) _exit(93);
            std::thread([] {
                std::vector<std::filesystem::path> paths;
                platform::open_file_dialog(false, paths);
            }).detach();
            if (!t2_test::wait_for_text(dialog_pid, "\n", std::chrono::seconds(10))) _exit(94);
            if (c.fault == Fault::allocator_locked) crash_with_the_allocator_locked();
            if (c.fault == Fault::inside_the_unwinder) crash_inside_the_unwinder();
            write_to_address_0x10();
            _exit(91);
        }
        close(box_pid[1]);
        pid_t box = -1;
        const bool box_told = read(box_pid[0], &box, sizeof box) == sizeof box;
        close(box_pid[0]);
        // The dialog's id is written before the crash; a child that never got that far has ended.
        const bool dialog_told = t2_test::wait_for_text(dialog_pid, "\n", std::chrono::seconds(15));
        const pid_t dialog = static_cast<pid_t>(std::atoi(harness::read_text(dialog_pid).value_or("0").c_str()));
        // Gone, or left unreaped by whoever took it over: no longer running. Well before the
        // reporter's own minute or the printer's limit: the crash's handler ends them.
        const auto ended = [](pid_t pid) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            for (;;) {
                platform::ProcessStat stat;
                if (!platform::read_process_stat(pid, stat) || stat.state == 'Z') return true;
                if (std::chrono::steady_clock::now() > deadline) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        };
        const bool box_ended = box_told && box > 0 && ended(box);
        const bool dialog_ended = dialog_told && dialog > 0 && ended(dialog);
        t2_test::stop(child);
        if (box_told && box > 0 && !box_ended) kill(box, SIGKILL);
        if (dialog > 0 && !dialog_ended) kill(dialog, SIGKILL);
        ASSERT_TRUE(box_told);
        ASSERT_TRUE(dialog_told);
        EXPECT_TRUE(box_ended) << "the box outlived the crash";
        EXPECT_TRUE(dialog_ended) << "the dialog outlived the crash";
    }
}

// A thread deep in its stack, a few hundred bytes above its guard, as one hung in a recursion is.
struct DeepThread {
    std::binary_semaphore at_the_bottom{0}, release{0};
    std::atomic<pid_t> id{0};
};
[[gnu::noinline]] void descend(DeepThread& deep, std::uintptr_t bottom) {
    volatile char frame[256];
    frame[0] = 0;
    if (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) - bottom > 1536 + sizeof frame) {
        descend(deep, bottom);
    } else {
        deep.at_the_bottom.release();
        deep.release.acquire();
    }
    asm volatile("" ::: "memory"); // keeps the call from becoming a jump
}

// The dumper's signal is taken on the thread's alternate stack: a thread with no room left on its
// own is dumped like any other, and the process goes on.
TEST(StackDumper, AThreadDeepInItsStackIsDumpedOnItsAlternateStack) {
    if (sanitized) GTEST_SKIP() << "a sanitizer's frames are larger than the room this leaves";
    harness::TempFolder folder;
    const std::filesystem::path out = folder / "dump.txt";
    const pid_t child = fork();
    if (child == 0) {
        no_core_dump();
        std::freopen("/dev/null", "w", stderr);
        DeepThread deep;
        std::thread thread([&] {
            platform::set_current_thread_name("Deep Stack");
            deep.id.store(platform::current_thread_id());
            pthread_attr_t attributes;
            void* low = nullptr;
            std::size_t size = 0;
            if (pthread_getattr_np(pthread_self(), &attributes) != 0 ||
                pthread_attr_getstack(&attributes, &low, &size) != 0)
                _exit(93);
            pthread_attr_destroy(&attributes);
            descend(deep, reinterpret_cast<std::uintptr_t>(low));
        });
        if (!deep.at_the_bottom.try_acquire_for(std::chrono::seconds(10))) _exit(94);
        std::FILE* file = std::fopen(out.c_str(), "w");
        if (file == nullptr) _exit(95);
        t2::dump_thread_stacks(file);
        std::fclose(file);
        deep.release.release();
        thread.join();
        _exit(0);
    }
    const std::optional<int> status = t2_test::wait_for(child, std::chrono::seconds(30));
    if (!status) t2_test::stop(child);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << (WIFSIGNALED(*status) ? "ended by signal " + std::to_string(WTERMSIG(*status)) : "") << " "
        << harness::read_text(out).value_or("");
    const std::string text = harness::read_text(out).value_or("");
    const std::size_t at = text.find("\"Deep Stack\":\n");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("descend(", at), std::string::npos) << text;
}

TEST(CrashReporter, NamesOfSignals) {
    struct Case {
        int signal, code;
        const char* name;
    };
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, "access violation"},
        {SIGBUS, BUS_ADRALN, "misaligned data"},
        {SIGBUS, BUS_ADRERR, "in-page error"},
        {SIGILL, ILL_ILLOPC, "illegal instruction"},
        {SIGILL, ILL_PRVOPC, "privileged instruction"},
        {SIGFPE, FPE_INTDIV, "integer divide by zero"},
        {SIGFPE, FPE_FLTINV, "float invalid operation"},
        {SIGTRAP, 0, "breakpoint"},
        {SIGABRT, 0, "abort"},
        {SIGUSR1, 0, "exception"},
    };
    for (const Case& c : cases) EXPECT_STREQ(t2::crash_name(c.signal, c.code), c.name) << c.signal;

    std::tm time{};
    time.tm_year = 126;
    time.tm_mon = 11;
    time.tm_mday = 31;
    time.tm_hour = 8;
    time.tm_min = 5;
    time.tm_sec = 9;
    EXPECT_EQ(t2::report_file_name(time), "crash-2026-12-31-080509.txt");
}

// Sets the flag the test's threads wait on and joins them, however the test ends: an assertion
// that returns early would otherwise leave a thread joinable, which ends the process, or waiting
// for good.
class EndsThreads {
public:
    EndsThreads(std::mutex& mutex, std::condition_variable& wake, bool& done, std::vector<std::thread*> threads)
        : mutex_(mutex), wake_(wake), done_(done), threads_(std::move(threads)) {}
    ~EndsThreads() { end(); }
    void end() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        for (std::thread* thread : threads_)
            if (thread->joinable()) thread->join();
    }
    EndsThreads(const EndsThreads&) = delete;
    EndsThreads& operator=(const EndsThreads&) = delete;

private:
    std::mutex& mutex_;
    std::condition_variable& wake_;
    bool& done_;
    std::vector<std::thread*> threads_;
};

TEST(StackDumper, PrintsEveryOtherThreadOnce) {
    std::mutex mutex;
    std::condition_variable wake;
    bool named = false, done = false;
    pid_t helper_id = 0;
    std::thread helper([&] {
        platform::set_current_thread_name("Dumped Helper");
        std::unique_lock lock(mutex);
        helper_id = platform::current_thread_id();
        named = true;
        wake.notify_all();
        wake.wait(lock, [&] { return done; });
    });
    EndsThreads ends(mutex, wake, done, {&helper});
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return named; });
    }

    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    t2::dump_thread_stacks(out);
    std::rewind(out);
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
    std::fclose(out);
    ends.end();

    const std::string header = "Thread " + std::to_string(helper_id) + " \"Dumped Helper\":\n";
    const std::size_t at = text.find(header);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(header, at + 1), std::string::npos) << "once";
    EXPECT_NE(text.find("   0 ", at), std::string::npos) << text;
    // The helper's frames name its functions: the lambda runs inside this test's body.
    const std::size_t next = text.find("\nThread ", at + 1);
    EXPECT_NE(text.substr(at, next - at).find("StackDumper_PrintsEveryOtherThreadOnce_Test"), std::string::npos)
        << text.substr(at, next - at);
    EXPECT_EQ(text.find("Thread " + std::to_string(platform::current_thread_id()) + " "), std::string::npos)
        << "not the dumping thread itself";
}

// The dump as it is written: `out` is the writing end of a pipe whose text a reader thread gathers,
// so that a thread can wait for the dumper to reach it.
class DumpText {
public:
    DumpText() {
        if (pipe(fds_) != 0) return;
        out = fdopen(fds_[1], "w");
        reader_ = std::thread([this] {
            char buffer[4096];
            ssize_t n = 0;
            while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) {
                std::lock_guard lock(mutex_);
                text_.append(buffer, static_cast<std::size_t>(n));
                changed_.notify_all();
            }
        });
    }
    ~DumpText() { finish(); }
    // Closes the writing end and waits for the reader; the whole text, afterwards.
    std::string finish() {
        if (out != nullptr) std::fclose(out);
        out = nullptr;
        if (reader_.joinable()) reader_.join();
        if (fds_[0] >= 0) close(fds_[0]);
        fds_[0] = -1;
        std::lock_guard lock(mutex_);
        return text_;
    }
    bool wait_for(const std::string& what) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return text_.find(what) != std::string::npos; });
    }

    std::FILE* out = nullptr;

private:
    int fds_[2] = {-1, -1};
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
};

// A thread kept from answering the dump until the dumper has given up on it and printed its line;
// then the signal comes in and its handler answers late, while the dumper waits for the next thread.
struct LateThread {
    DumpText& dump;
    std::counting_semaphore<8>& ready;
    std::atomic<pid_t> id{0};
    std::thread thread;
};

[[gnu::noinline]] void answer_after_the_dumpers_line(LateThread& late, const char* name) {
    platform::set_current_thread_name(name);
    sigset_t realtime;
    sigemptyset(&realtime);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&realtime, signal); // the dumper's among them
    pthread_sigmask(SIG_BLOCK, &realtime, nullptr);
    late.id.store(platform::current_thread_id());
    late.ready.release();
    late.dump.wait_for("Thread " + std::to_string(late.id.load()) + " ");
    pthread_sigmask(SIG_UNBLOCK, &realtime, nullptr); // the pending request's handler runs here
}
// Two bodies, so that a stack printed for the wrong thread shows whose it is.
[[gnu::noinline]] void first_late_thread(LateThread& late) { answer_after_the_dumpers_line(late, "Late Answer 1"); }
[[gnu::noinline]] void second_late_thread(LateThread& late) {
    answer_after_the_dumpers_line(late, "Late Answer 2");
    asm volatile("" ::: "memory"); // keeps the two bodies apart
}

[[gnu::noinline]] void prompt_thread(std::counting_semaphore<8>& ready, std::atomic<pid_t>& id, std::mutex& mutex,
                                     std::condition_variable& wake, const bool& done) {
    platform::set_current_thread_name("Prompt Answer");
    id.store(platform::current_thread_id());
    std::unique_lock lock(mutex);
    ready.release();
    wake.wait(lock, [&] { return done; });
}

// A thread that answers after its second is printed as one that did not answer, and its late
// answer is not taken for the next thread's: each stack printed is the stack of the thread named.
TEST(StackDumper, ALateAnswerIsDroppedAndTheThreadSaidNotToHaveAnswered) {
    DumpText dump;
    ASSERT_NE(dump.out, nullptr);
    std::counting_semaphore<8> ready(0);
    LateThread first{dump, ready}, second{dump, ready};
    first.thread = std::thread(&first_late_thread, std::ref(first));
    second.thread = std::thread(&second_late_thread, std::ref(second));
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::atomic<pid_t> prompt_id{0};
    std::thread prompt(&prompt_thread, std::ref(ready), std::ref(prompt_id), std::ref(mutex), std::ref(wake),
                       std::cref(done));
    EndsThreads ends(mutex, wake, done, {&first.thread, &second.thread, &prompt});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ready.try_acquire_for(std::chrono::seconds(10)));

    t2::dump_thread_stacks(dump.out);
    ends.end();
    const std::string text = dump.finish();

    // The block a thread has in the dump: its line and what follows up to the next thread's.
    const auto block_of = [&](pid_t id) {
        const std::size_t at = text.find("Thread " + std::to_string(id) + " ");
        if (at == std::string::npos) return std::string();
        return text.substr(at, text.find("\nThread ", at) - at);
    };
    for (const auto& [late, name] : {std::pair{&first, "Late Answer 1"}, std::pair{&second, "Late Answer 2"}}) {
        EXPECT_EQ(block_of(late->id.load()), "Thread " + std::to_string(late->id.load()) + " \"" + name +
                                                 "\": it did not answer within a second; its stack is left out.")
            << text;
    }
    const std::string prompt_block = block_of(prompt_id.load());
    EXPECT_EQ(prompt_block.rfind("Thread " + std::to_string(prompt_id.load()) + " \"Prompt Answer\":\n", 0), 0u)
        << text;
    EXPECT_NE(prompt_block.find("prompt_thread"), std::string::npos) << prompt_block;
    EXPECT_EQ(prompt_block.find("late_thread"), std::string::npos) << prompt_block;
}

} // namespace
