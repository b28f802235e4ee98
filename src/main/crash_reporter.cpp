#include "crash_reporter.h"

#include "callbacks.h"
#include "error_messages.h"
#include "program_identity.h"

#include "kalvane/error_handling.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"

#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/stack_trace.h"
#include "platform/threads.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <setjmp.h>
#include <string_view>
#include <system_error>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/utsname.h>
#include <thread>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace t2 {

namespace {

constexpr const char* stack_overflow_name = "stack overflow";
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int max_report_frames = 64;
constexpr int max_printed_frames = 48;
// How long a crash layer's step may take: walking the crashed thread's stack, naming its frames.
constexpr unsigned naming_time_limit_seconds = 5;
// How far below the interrupted stack pointer a fault counts as the stack running into its guard.
constexpr std::uintptr_t stack_overflow_reach = 64 * 1024;
// The smallest page the stack's guard can be made of.
constexpr std::uintptr_t stack_page_size = 4096;

const char* signal_label(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
    }
}

void* context_pc(const void* context) {
#if defined(__x86_64__)
    return reinterpret_cast<void*>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
    return nullptr;
#endif
}

void* context_sp(const void* context) {
#if defined(__x86_64__)
    return reinterpret_cast<void*>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(static_cast<const ucontext_t*>(context)->uc_mcontext.sp);
#else
    (void)context;
    return nullptr;
#endif
}

// The kernel raised the signal for the instruction that was running (a fault, a trap); a signal
// sent by kill, raise or sigqueue has a code of 0 or less, and no faulting address: its si_addr
// shares its place with the sender's ids.
bool raised_by_the_kernel(const siginfo_t* info) { return info->si_code > 0; }

// A fault the kernel raised just below the interrupted stack pointer, where the thread pushes or
// probes next, or on the very page the stack pointer points into (a frame made by moving it into
// the guard, then written upward from it): what faults there is the guard below the live stack,
// reached by a stack that grew too deep. Above the stack pointer on another page lies mapped stack
// or whatever is past the stack's top, which is no overflow.
bool is_stack_overflow(int signal, const siginfo_t* info, const void* context) {
    if (signal != SIGSEGV || !raised_by_the_kernel(info)) return false;
    const auto sp = reinterpret_cast<std::uintptr_t>(context_sp(context));
    const auto fault = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (sp == 0) return false;
    if (fault < sp) return sp - fault <= stack_overflow_reach;
    return fault / stack_page_size == sp / stack_page_size;
}

// Whether returning from the handler brings the signal back by itself: a fault's instruction runs
// again, now under the default action. A signal that was sent does not come again, and a breakpoint
// trap resumes after its instruction: the handler ends those itself.
bool comes_back_by_itself(int signal, const siginfo_t* info) { return raised_by_the_kernel(info) && signal != SIGTRAP; }

// A fault of game code in the game's own memory, which ends the game rather than being a crash.
bool in_game_memory(int signal, const siginfo_t* info) {
    return (signal == SIGSEGV || signal == SIGBUS) && raised_by_the_kernel(info) &&
           quarn::game_memory_block().contains(info->si_addr);
}

// The interrupted thread's stack from inside a signal handler: the interrupted instruction first,
// then its callers (the handler's own frames left out).
int interrupted_frames(const void* context, void** frames, int capacity) {
    void* raw[max_report_frames + 16];
    const int count = platform::capture_stack(raw, max_report_frames + 16);
    void* pc = context_pc(context);
    int from = -1;
    for (int i = 0; i < count; ++i) {
        if (raw[i] == pc) {
            from = i;
            break;
        }
    }
    int written = 0;
    if (from < 0) {
        // No unwinding through the signal frame: the instruction alone, then what there is past the
        // handler and the signal return frame.
        if (pc != nullptr && written < capacity) frames[written++] = pc;
        from = count > 2 ? 3 : count;
    }
    for (int i = from; i < count && written < capacity; ++i) frames[written++] = raw[i];
    return written;
}

// Ends the process by `signal` with its default action, as if nothing had caught it.
[[noreturn]] void die_by_signal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// Writes `text` whole; 0, or the error that stopped it (errno's value).
int write_text(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(fd, text, left);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) continue;
            return written < 0 ? errno : EIO;
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

// `value` in hexadecimal after "0x", formatted by hand: safe inside a signal handler.
void write_hex(int fd, std::uintptr_t value, bool upper_case = false) {
    const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[2 + 2 * sizeof value + 1];
    char* end = text + sizeof text - 1;
    *end = '\0';
    char* at = end;
    do {
        *--at = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    *--at = 'x';
    *--at = '0';
    write_text(fd, at);
}

// A frame line's start, "  %2d " for the frame numbers below 100 that a stack here has, by hand.
void write_frame_number(int fd, int number) {
    char text[] = "     ";
    text[2] = number >= 10 ? static_cast<char>('0' + number / 10 % 10) : ' ';
    text[3] = static_cast<char>('0' + number % 10);
    write_text(fd, text);
}

// As write_text, the text formatted (at most 1023 bytes of it).
[[gnu::format(printf, 2, 3)]] int report_printf(int fd, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return write_text(fd, buffer);
}

// Up to 48 frames, each with its function (and file and line where known), or its bare address.
// `first` tells what frame 0 is: the interrupted instruction, or a return address like the others.
void print_stack_trace(int fd, void* const* frames, int count, platform::CodeSymbols& symbols,
                       platform::FrameAddress first) {
    for (int i = 0; i < count && i < max_printed_frames; ++i) {
        const std::string symbol = symbols.describe(frames[i], i == 0 ? first : platform::FrameAddress::return_address);
        if (!symbol.empty()) {
            report_printf(fd, "  %2d %s\n", i, symbol.c_str());
        } else {
            report_printf(fd, "  %2d %p\n", i, frames[i]);
        }
    }
}

// Layer one prints from inside the signal handler, on the crashing thread: the modules are listed
// when it is installed, so that a crash only looks names up (layer two leaves the naming to the
// reporter's own thread).
platform::CodeSymbols* g_printer_symbols = nullptr;

// The frames as bare addresses, one a line, with async-signal-safe calls alone.
void write_raw_frames(void* const* frames, int count) {
    for (int i = 0; i < count && i < max_printed_frames; ++i) {
        write_frame_number(STDERR_FILENO, i);
        write_hex(STDERR_FILENO, reinterpret_cast<std::uintptr_t>(frames[i]));
        write_text(STDERR_FILENO, "\n");
    }
}

// A crash layer's step under the time limit: what is said when it runs out, the crashing thread
// that takes the step, and what then: the process ends by `g_overdue_signal`, or, where the step
// has a way out, the crashing thread goes on from `g_overdue_resume` without what the step was for.
volatile sig_atomic_t g_overdue_signal = SIGABRT;
const char* volatile g_overdue_text = "";
std::atomic<pid_t> g_limited_thread{0};
sigjmp_buf* volatile g_overdue_resume = nullptr;
static_assert(std::atomic<pid_t>::is_always_lock_free);

// Walking the stack can wait on the unwinder's lock (held for good when the crash came inside the
// unwinder, or once a driver registered frames), naming allocates and takes the C library's locks,
// which the crash may have left held (a crash inside the allocator, or another thread stopped
// inside it): what was printed before stands. The alarm is the process's: one that lands on
// another thread is passed on to the crashing thread, the only one that may leave the step.
// An alarm that comes once the step ended (one already on its way as the limit ended, or passed on
// by another thread just then) finds no step to end and changes nothing: the report that is being
// written meanwhile is not cut short.
void step_overdue(int) {
    const pid_t limited = g_limited_thread.load();
    if (limited == 0) return;
    if (limited != static_cast<pid_t>(syscall(SYS_gettid))) {
        syscall(SYS_tgkill, getpid(), limited, SIGALRM);
        return;
    }
    write_text(STDERR_FILENO, g_overdue_text);
    if (sigjmp_buf* resume = g_overdue_resume) {
        g_overdue_resume = nullptr;
        siglongjmp(*resume, 1);
    }
    die_by_signal(g_overdue_signal);
}

// Gives the calling (crashing) thread's next step the time limit; past it, `text` is said and the
// thread goes on from `resume`, or, without one, the process ends by `signal`.
void start_time_limit(int signal, const char* text, sigjmp_buf* resume = nullptr) {
    g_overdue_signal = signal;
    g_overdue_text = text;
    g_overdue_resume = resume;
    g_limited_thread.store(static_cast<pid_t>(syscall(SYS_gettid)));
    struct sigaction action {};
    action.sa_handler = &step_overdue;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    sigset_t alarm_signal;
    sigemptyset(&alarm_signal);
    sigaddset(&alarm_signal, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarm_signal, nullptr);
    alarm(naming_time_limit_seconds);
}

void end_time_limit() {
    g_limited_thread.store(0);
    alarm(0);
    g_overdue_resume = nullptr;
}

// The dialogs and boxes still open end with the program, as at a normal exit: nothing waits on a
// crashed program's answer. Async-signal-safe: the crashing thread does it in its handler, before
// anything that may wait on a lock the crash left held.
void end_open_dialogs_and_boxes() {
    platform::end_file_dialogs();
    platform::close_message_boxes();
}

constexpr const char* closing_overdue_text = "Closing the open dialogs and boxes took too long.\n";

// The crash printer's stack: the dialogs and boxes still open ended (first: a walk that runs out of
// time ends the process, and nothing of it may stay on the screen), the frames captured, every
// frame's bare address, then the frames named, all within the time limit, past which the process
// ends by `signal`. `capture` fills the frames.
template <typename Capture>
void print_crash_frames(Capture capture, platform::FrameAddress first, int signal) {
    start_time_limit(signal, closing_overdue_text);
    end_open_dialogs_and_boxes();
    g_overdue_text = "Walking the stack took too long; the crash's address above stands.\n";
    void* frames[max_printed_frames];
    const int count = capture(frames, max_printed_frames);
    write_raw_frames(frames, count);
    if (g_printer_symbols != nullptr) {
        g_overdue_text = "Naming the frames took too long; the addresses above stand.\n";
        write_text(STDERR_FILENO, "The same frames, named:\n");
        print_stack_trace(STDERR_FILENO, frames, count, *g_printer_symbols, first);
    }
    end_time_limit();
}

void install_handlers(void (*handler)(int, siginfo_t*, void*), int extra_flags) {
    for (int signal : fatal_signals) {
        struct sigaction action {};
        action.sa_sigaction = handler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | extra_flags;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

// What the terminate handler leaves for the abort it raises.
enum class Pending : int { none, uncaught_exception };
std::atomic<Pending> g_pending{Pending::none};
char g_exception_text[512];

void note_current_exception() {
    const std::exception_ptr exception = std::current_exception();
    if (!exception) return;
    g_exception_text[0] = '\0';
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        std::snprintf(g_exception_text, sizeof g_exception_text, "%s", e.what());
    } catch (...) {
    }
    g_pending.store(Pending::uncaught_exception);
}

// The crash's first line on standard error, with async-signal-safe calls alone.
void write_crash_notice(int signal, const siginfo_t* info, const void* context) {
    if (signal == SIGABRT) {
        write_text(STDERR_FILENO, "Crash: abort()\n");
    } else {
        const bool overflow = is_stack_overflow(signal, info, context);
        write_text(STDERR_FILENO, "Crash: ");
        write_text(STDERR_FILENO, overflow ? stack_overflow_name : crash_name(signal, info->si_code));
        write_text(STDERR_FILENO, " (");
        write_text(STDERR_FILENO, signal_label(signal));
        write_text(STDERR_FILENO, ") at ");
        write_hex(STDERR_FILENO, reinterpret_cast<std::uintptr_t>(context_pc(context)));
        if (signal == SIGSEGV && !overflow && raised_by_the_kernel(info)) {
            bool writing = false;
#if defined(__x86_64__)
            writing = (static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#endif
            write_text(STDERR_FILENO, writing ? " (writing " : " (reading ");
            write_hex(STDERR_FILENO, reinterpret_cast<std::uintptr_t>(info->si_addr), true);
            write_text(STDERR_FILENO, ")");
        }
        write_text(STDERR_FILENO, "\n");
    }
}

// Layer one.

void printer_handler(int signal, siginfo_t* info, void* context) {
    write_crash_notice(signal, info, context);
    print_crash_frames([context](void** frames, int capacity) { return interrupted_frames(context, frames, capacity); },
                       platform::FrameAddress::interrupted, signal);
    // SA_RESETHAND left the default action in place: a fault happens again and ends the process.
    if (!comes_back_by_itself(signal, info)) die_by_signal(signal);
}

void print_crash(const char* text) {
    write_text(STDERR_FILENO, "Crash: ");
    write_text(STDERR_FILENO, text);
    write_text(STDERR_FILENO, "\n");
    // What follows a crash notice without a signal is abort().
    print_crash_frames(&platform::capture_stack, platform::FrameAddress::return_address, SIGABRT);
}

void printer_terminate_handler() {
    print_crash("std::terminate");
    std::abort();
}

// Layer two.

struct Reporter {
    std::filesystem::path folder;
    std::string program_name;
    bool show_message_box = true;
    std::string executable; // the program, started again to show the message box
    sem_t start;
    sem_t done;
    std::atomic<pid_t> thread_id{0};
    std::atomic<bool> installed{false};
    std::atomic<bool> crashed{false};
    // The crash, filled by the crashing thread before it signals the start.
    int signal = 0;
    int code = 0;
    void* pc = nullptr;
    void* fault_address = nullptr;
    const char* access = nullptr;
    pid_t crashing_thread = 0;
    bool stack_overflow = false;
    Pending pending = Pending::none;
    void* frames[max_report_frames];
    int frame_count = 0;
};

Reporter& reporter() {
    static Reporter* r = new Reporter;
    return *r;
}

const char* access_verb(int signal, const siginfo_t* info, const void* context) {
    if ((signal != SIGSEGV && signal != SIGBUS) || !raised_by_the_kernel(info)) return nullptr;
#if defined(__x86_64__)
    if (signal == SIGSEGV) {
        const auto error = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR];
        if (error & 0x10) return "ran code at";
        if (error & 0x2) return "wrote";
        return "read";
    }
#endif
    (void)context;
    return "used";
}

void reporter_handler(int signal, siginfo_t* info, void* context) {
    Reporter& r = reporter();
    if (platform::current_thread_id() == r.thread_id.load()) die_by_signal(signal);
    if (r.crashed.exchange(true)) {
        for (;;) pause();
    }
    r.signal = signal;
    r.code = info->si_code;
    r.pc = context_pc(context);
    r.fault_address = info->si_addr;
    r.stack_overflow = is_stack_overflow(signal, info, context);
    // An overflow's exception is its own kind, without the access line of an access violation.
    r.access = r.stack_overflow ? nullptr : access_verb(signal, info, context);
    r.crashing_thread = platform::current_thread_id();
    r.pending = signal == SIGABRT ? g_pending.load() : Pending::none;
    // Said at once, before anything that allocates, takes a lock or walks the stack: the reporter's
    // thread may wait on what the crash left held. A fault in the game's memory is the game's stop,
    // said apart.
    const bool a_crash = !in_game_memory(signal, info);
    if (a_crash) write_crash_notice(signal, info, context);
    // The walk waits for good on the unwinder's lock when the crash came inside the unwinder: past
    // the time limit the report goes on with the crash's address alone.
    r.frames[0] = r.pc;
    r.frame_count = r.pc != nullptr ? 1 : 0;
    // The dialogs and boxes end here too, before the reporter's thread shows the crash's own box,
    // and before the walk: one that runs out of time goes on past the rest of this step.
    sigjmp_buf overdue;
    if (sigsetjmp(overdue, 1) == 0) {
        start_time_limit(signal, closing_overdue_text, &overdue);
        if (a_crash) end_open_dialogs_and_boxes();
        g_overdue_text = "Walking the stack took too long; the report gives the crash's address alone.\n";
        const int count = interrupted_frames(context, r.frames, max_report_frames);
        r.frame_count = count;
        if (a_crash) write_raw_frames(r.frames, r.frame_count);
        end_time_limit();
    }
    sem_post(&r.start);

    // The reporter has a minute; after that the process ends without it.
    const timespec millisecond{0, 1000000};
    for (int waited = 0; waited < 60000; ++waited) {
        if (sem_trywait(&r.done) == 0) {
            for (;;) pause();
        }
        nanosleep(&millisecond, nullptr);
    }
    die_by_signal(signal);
}

void reporter_terminate_handler() {
    note_current_exception();
    std::abort();
}

// Writes the report; 0, or the first error a write met (errno's value).
int write_report(int fd, const Reporter& r) {
    int failed = 0;
    const auto keep = [&failed](int error) {
        if (failed == 0) failed = error;
    };
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The box names the program by its title alone; the report also says which version crashed.
    keep(report_printf(fd, "%s %s crashed on %04d-%02d-%02d at %02d:%02d:%02d.\n", r.program_name.c_str(), version_text,
                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       local.tm_sec));
    utsname system{};
    if (uname(&system) == 0) keep(report_printf(fd, "%s %s (%s)\n", system.sysname, system.release, system.machine));

    const char* name = r.pending == Pending::uncaught_exception ? "C++ exception not caught"
                       : r.stack_overflow                       ? stack_overflow_name
                                                                : crash_name(r.signal, r.code);
    keep(report_printf(fd, "\nException: %s (%s) at %s\n", name, signal_label(r.signal),
                       platform::format_code_address(r.pc).c_str()));
    if (r.pending == Pending::uncaught_exception && g_exception_text[0] != '\0') {
        keep(report_printf(fd, "Its message: \"%s\"\n", g_exception_text));
    }
    if (r.access != nullptr) {
        keep(report_printf(fd, "It %s address 0x%llx.\n", r.access,
                           static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(r.fault_address))));
    }
    std::string thread = platform::thread_name(r.crashing_thread);
    if (thread.empty()) thread = platform::host_thread_name(r.crashing_thread);
    keep(report_printf(fd, "Thread: %d \"%s\"\n", static_cast<int>(r.crashing_thread), thread.c_str()));

    keep(report_printf(fd, "\nNo minidump: this system has none (a core dump follows its own settings).\n"));

    keep(report_printf(fd, "\nStack (innermost first):\n"));
    // Named here, on the reporter's thread, with the modules loaded now (a driver or a native mod
    // may have come in since start-up).
    platform::CodeSymbols symbols;
    for (int i = 0; i < r.frame_count; ++i) {
        const std::string place = platform::format_code_address(r.frames[i]);
        const std::string symbol = symbols.describe(r.frames[i], i == 0 ? platform::FrameAddress::interrupted
                                                                        : platform::FrameAddress::return_address);
        if (symbol.empty()) {
            keep(report_printf(fd, "  %2d %s\n", i, place.c_str()));
        } else {
            keep(report_printf(fd, "  %2d %s %s\n", i, place.c_str(), symbol.c_str()));
        }
    }
    return failed;
}

// The crashed thread may hold a lock of the window system or the C library (a crash inside Xlib
// does), so the message box is shown by a fresh copy of the program, which the reporter waits for.
void show_message_box_apart(const Reporter& r, const std::string& text) {
    if (r.executable.empty()) return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(r.executable.c_str(), r.executable.c_str(), crash_message_option, r.program_name.c_str(), text.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (child < 0) return;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// The game stopped by a fault in its own memory: said on standard error and in the box, then the
// process ends as the game's other stops end it. The crashed thread stays parked.
[[noreturn]] void end_game_by_memory_fault(Reporter& r, const std::string& text) {
    sem_post(&r.done);
    report_printf(STDERR_FILENO, "%s\n", text.c_str());
    // The fault lies in the game's own memory, where no lock of the host is held: the box is shown
    // here, over the game's window, as the game's other stops show theirs.
    begin_stop();
    if (r.show_message_box) {
        const BoxShowing showing;
        platform::show_error_message_box(r.program_name, text, game_window());
    }
    kalvane::fatal_exit(kalvane::FatalStream::standard_error, kalvane::ExitKind::quick, 1, "");
}

// What the terminal and the box say of a crash: where its report is, or, when `open_error` kept the
// report from being made or `write_error` from being written whole (errno's values, 0 for none),
// that and why.
std::string crash_box_text(const std::string& program_name, const std::filesystem::path& report, int open_error,
                           int write_error) {
    std::string text = program_name + " crashed, and it has to close.\n\n";
    if (open_error != 0) {
        return text + "No report of the crash was written: the file\n" + report.string() + "\ncould not be created (" +
               std::strerror(open_error) + ").\n\nPlease report what happened just before.";
    }
    if (write_error != 0) {
        text += "The report of the crash could not be written whole (" + std::string(std::strerror(write_error)) +
                "); what there is of it is in:\n";
    } else {
        text += "A report of the crash was written to:\n";
    }
    return text + report.string() + "\n\nPlease send it with a description of what happened just before.";
}

[[noreturn]] void reporter_thread() {
    Reporter& r = reporter();
    r.thread_id.store(platform::current_thread_id());
    while (sem_wait(&r.start) != 0) {
    }
    if (r.signal == SIGSEGV || r.signal == SIGBUS) {
        if (const std::optional<std::string> text =
                game_memory_fault_message(r.fault_address, r.access, r.frames, r.frame_count))
            end_game_by_memory_fault(r, *text);
    }

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::filesystem::path path = r.folder / report_file_name(local);
    std::error_code error;
    std::filesystem::create_directories(r.folder, error);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int open_error = fd < 0 ? errno : 0;
    int write_error = 0;
    if (fd >= 0) {
        write_error = write_report(fd, r);
        if (::close(fd) != 0 && write_error == 0) write_error = errno;
    }
    sem_post(&r.done);

    const std::string text = crash_box_text(r.program_name, path, open_error, write_error);
    report_printf(STDERR_FILENO, "%s\n", text.c_str());
    if (r.show_message_box) show_message_box_apart(r, text);
    die_by_signal(r.signal);
}

// The stack dumper's hand-off: the signalled thread captures its own stack, then claims the
// request, which names the one thread whose answer is awaited. An answer that comes after the
// dumper gave up finds the request withdrawn or naming another thread and is dropped, so the shared
// frames are only ever written by the thread they are printed for.
constexpr int dump_signal_offset = 4;
sem_t g_dump_done;
void* g_dump_frames[max_printed_frames];
int g_dump_count = 0;
// The thread asked (its host id), its id negated once it claimed the request, 0 between requests.
std::atomic<pid_t> g_dump_request{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

void dump_handler(int, siginfo_t*, void* context) {
    const int saved_errno = errno;
    void* frames[max_printed_frames];
    const int count = interrupted_frames(context, frames, max_printed_frames);
    pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    if (g_dump_request.compare_exchange_strong(self, -self)) {
        std::memcpy(g_dump_frames, frames, sizeof(void*) * static_cast<std::size_t>(count));
        g_dump_count = count;
        sem_post(&g_dump_done);
    }
    errno = saved_errno;
}

// Waits up to a second for the thread asked to answer; false when it did not, and then its answer
// will be dropped whenever it comes.
bool wait_for_dump_answer(pid_t tid) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 1;
    for (;;) {
        if (sem_timedwait(&g_dump_done, &deadline) == 0) return true;
        if (errno != EINTR) break;
    }
    pid_t asked = tid;
    if (g_dump_request.compare_exchange_strong(asked, 0)) return false;
    // It claimed the request as the second ended: its copy of a few frames is under way.
    while (sem_wait(&g_dump_done) != 0) {
    }
    return true;
}

} // namespace

namespace {

// How a person gets past an image that stops the game: a file dropped on the launcher replaces
// the stored image, which is kept.
constexpr const char* another_image_way =
    "To use another image, drop its file on the launcher's window when the program starts again: it takes the "
    "stored image's place, and the stored one is kept beside it, with .invalid (or .invalid.1, .invalid.2, ...) "
    "added to its name. ";

// The game address of a function whose body's symbol is `symbol` ("func_<8 hex digits>..."), or 0.
std::uint32_t game_function_of_symbol(const std::string& symbol) {
    constexpr std::string_view prefix = "func_";
    if (symbol.size() < prefix.size() + 8 || symbol.compare(0, prefix.size(), prefix) != 0) return 0;
    std::uint32_t address = 0;
    for (std::size_t i = prefix.size(); i < prefix.size() + 8; ++i) {
        const char c = symbol[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return 0;
        address = address << 4 | static_cast<std::uint32_t>(digit);
    }
    return address;
}

} // namespace

std::optional<std::string> game_memory_fault_message(const void* fault, const char* access, void* const* frames,
                                                     int frame_count) {
    const quarn::GameMemoryBlock block = quarn::game_memory_block();
    if (!block.contains(fault)) return std::nullopt;
    const std::uint64_t offset = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(fault) - block.base);
    // Past the 32-bit space lie only the pages an access crossing its top reaches.
    const std::uint32_t word = offset < 0x100000000ull ? static_cast<std::uint32_t>(offset) & ~3u : 0xFFFFFFFCu;
    const std::uint32_t address = quarn::rdram_base_address + word;

    std::uint32_t function = 0;
    for (int i = 0; i < frame_count && function == 0; ++i)
        function = game_function_of_symbol(platform::describe_symbol(frames[i]));

    const std::string_view kind = access == nullptr ? "" : access;
    const char* verb = kind == "wrote" ? "wrote to" : kind == "read" ? "read" : "used";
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
    return std::string(text);
}

const char* crash_name(int signal, int code) {
    switch (signal) {
    case SIGSEGV: return "access violation";
    case SIGBUS: return code == BUS_ADRALN ? "misaligned data" : "in-page error";
    case SIGILL:
        if (code == ILL_PRVOPC || code == ILL_PRVREG) return "privileged instruction";
        return "illegal instruction";
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return "integer divide by zero";
        case FPE_INTOVF: return "integer overflow";
        case FPE_FLTDIV: return "float divide by zero";
        case FPE_FLTOVF: return "float overflow";
        case FPE_FLTINV: return "float invalid operation";
        case FPE_FLTSUB: return "array bounds exceeded";
        default: return "exception";
        }
    case SIGTRAP: return "breakpoint";
    case SIGABRT: return "abort";
    default: return "exception";
    }
}

std::string report_file_name(const std::tm& t) {
    char name[64];
    std::snprintf(name, sizeof name, "crash-%04d-%02d-%02d-%02d%02d%02d.txt", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

void install_crash_printer() {
    platform::prepare_stack_capture();
    if (g_printer_symbols == nullptr) g_printer_symbols = new platform::CodeSymbols;
    platform::ensure_alternate_signal_stack();
    install_handlers(&printer_handler, SA_RESETHAND);
    std::set_terminate(&printer_terminate_handler);
}

bool install_crash_reporter(const std::filesystem::path& folder, const std::string& program_name,
                            bool show_message_box) {
    Reporter& r = reporter();
    if (r.installed.exchange(true)) return true;
    r.folder = folder;
    r.program_name = program_name.substr(0, 255);
    r.show_message_box = show_message_box;
    if (const auto executable = platform::executable_path()) r.executable = executable->string();
    sem_init(&r.start, 0, 0);
    sem_init(&r.done, 0, 0);
    platform::prepare_stack_capture();
    platform::ensure_alternate_signal_stack();

    try {
        platform::start_thread("Crash Reporter", [] { reporter_thread(); }).detach();
    } catch (const std::system_error&) {
        r.installed.store(false);
        return false;
    }
    // The handlers must know the reporter's id before they can tell its own crash apart.
    while (r.thread_id.load() == 0) std::this_thread::yield();

    install_handlers(&reporter_handler, 0);
    std::set_terminate(&reporter_terminate_handler);
    return true;
}

void dump_thread_stacks(std::FILE* out) {
    // One request at a time, whoever asks.
    static std::mutex dumping;
    const std::lock_guard lock(dumping);
    static std::once_flag once;
    std::call_once(once, [] {
        sem_init(&g_dump_done, 0, 0);
        struct sigaction action {};
        action.sa_sigaction = &dump_handler;
        // A thread deep in its stack (a hang in a recursion) has no room left for the handler.
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(SIGRTMIN + dump_signal_offset, &action, nullptr);
    });
    const pid_t self = platform::current_thread_id();
    platform::CodeSymbols symbols;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return;
    while (dirent* entry = readdir(tasks)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0 || tid == self) continue;
        g_dump_request.store(tid);
        if (syscall(SYS_tgkill, getpid(), tid, SIGRTMIN + dump_signal_offset) != 0) {
            g_dump_request.store(0);
            continue;
        }
        const bool answered = wait_for_dump_answer(tid);
        g_dump_request.store(0);
        std::string name = platform::thread_name(tid);
        if (name.empty()) name = platform::host_thread_name(tid);
        if (!answered) {
            std::fprintf(out, "Thread %d \"%s\": it did not answer within a second; its stack is left out.\n", tid,
                         name.c_str());
            std::fflush(out);
            continue;
        }
        std::fprintf(out, "Thread %d \"%s\":\n", tid, name.c_str());
        std::fflush(out);
        print_stack_trace(fileno(out), g_dump_frames, g_dump_count, symbols, platform::FrameAddress::interrupted);
    }
    closedir(tasks);
    std::fflush(out);
}

void start_stack_dumper(double seconds) {
    platform::start_thread("Stack Dumper", [seconds] {
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        dump_thread_stacks(stderr);
    }).detach();
}

bool show_crash_message(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], crash_message_option) != 0) return false;
    platform::show_error_message_box(argv[2], argv[3]);
    return true;
}

} // namespace t2
