#pragma once
// Host-thread names and priorities. The host keeps only 15 bytes of a thread's name, so the
// whole name is also kept in a registry of our own, for logs and crash reports.

#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

// The longest name the host keeps for a thread, in bytes.
inline constexpr std::size_t host_thread_name_limit = 15;

// Names the calling thread: the host gets the name cut to host_thread_name_limit bytes (never
// inside a UTF-8 sequence), the registry the whole name. The registry entry goes away when the
// thread ends. Every thread the program starts names itself first thing, so this also gives it
// its alternate signal stack (ensure_alternate_signal_stack).
void set_current_thread_name(const std::string& name);

// Starts a thread of the program that names itself `name` (set_current_thread_name, which gives it
// its alternate signal stack too) before `body` runs. Every thread the program starts is started
// here, so that none is missing from a crash report's or a hang dump's names or can overflow its
// stack unreported; a test reads the program's sources for any other start.
template <typename Body>
std::thread start_thread(std::string name, Body&& body) {
    return std::thread([name = std::move(name), body = std::forward<Body>(body)]() mutable {
        set_current_thread_name(name);
        body();
    });
}

// Names the process's main thread in the registry alone (and gives it its alternate signal stack):
// the host's name of the main thread is the process's own, which ps, pgrep and the window system
// show.
void name_main_thread(const std::string& name);

// Gives the calling thread an alternate signal stack for the rest of its life, freed when the
// thread ends, so that a crash handler still runs after a stack overflow on this thread (the
// handlers ask for it with SA_ONSTACK). A thread that has one of at least
// alternate_signal_stack_size bytes keeps it; a smaller one (a sanitizer's) is replaced. A thread
// that never names itself calls this at its start.
void ensure_alternate_signal_stack();
// Room for a crash handler that names frames (symbol and line tables are read on it).
inline constexpr std::size_t alternate_signal_stack_size = 256 * 1024;

// The whole name of the calling thread, or of the thread with host id `tid`; empty when the
// thread never named itself.
std::string current_thread_name();
std::string thread_name(pid_t tid);

// Host id of the calling thread (the id the kernel, signals and crash reports use).
pid_t current_thread_id();

// Every named thread that is still running: (host id, whole name), in the order they named
// themselves.
std::vector<std::pair<pid_t, std::string>> named_threads();

// Best effort: asks the host to schedule the calling thread at `nice` (-20 most urgent to 19
// least). False when the host refused (raising urgency needs privileges); nothing else changes.
bool set_current_thread_nice(int nice);

} // namespace platform
