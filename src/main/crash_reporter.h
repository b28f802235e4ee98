#pragma once
// What happens when the program dies. The crash printer, installed first thing, prints a short
// notice with the stack to standard error. The crash reporter, installed once the application data
// folder is known, takes over: a thread started in advance writes "crash-<date>-<time>.txt" into
// that folder (the crash, the thread and its stack), shows a message box and ends the process by
// the signal that killed it. Both take fatal signals on an alternate stack and catch
// std::terminate (an uncaught exception). The stack dumper of "--stacks" prints every other
// thread's stack once, to find hangs.

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace t2 {

void install_crash_printer();

// False when the reporter could not be installed (its thread did not start; the printer stays in
// force). A second call does nothing. Tests turn the message box off.
bool install_crash_reporter(const std::filesystem::path& folder, const std::string& program_name,
                            bool show_message_box = true);

// The message box of a crash is shown by the program started again as
// `<program> --show-crash-message <title> <text>`: `show_crash_message` shows it and returns true
// for that command line, false for any other.
inline constexpr const char* crash_message_option = "--show-crash-message";
bool show_crash_message(int argc, char** argv);

// Starts a detached thread that, after `seconds` (none when zero or less), prints the stack of
// every other thread of the process once.
void start_stack_dumper(double seconds);
// The dump itself: "Thread <id> \"<name>\":" and its stack, per other thread of the process.
void dump_thread_stacks(std::FILE* out);

// The report's name for a crash by `signal` with signal code `code`; "exception" for a signal
// the table does not know.
const char* crash_name(int signal, int code);
// "crash-YYYY-MM-DD-hhmmss.txt".
std::string report_file_name(const std::tm& local_time);

} // namespace t2
