#pragma once
// What happens when the program dies. The crash printer, installed first thing, prints a short
// notice with the stack to standard error. The crash reporter, installed once the application data
// folder is known, takes over: a thread started in advance writes "crash-<date>-<time>.txt" into
// that folder (the crash, the thread and its stack), shows a message box and ends the process by
// the signal that killed it; a fault of game code in the game's memory ends the game instead
// (game_memory_fault_message). Both take fatal signals on the crashing thread's alternate stack
// (every thread the program starts has one: platform::ensure_alternate_signal_stack), so a stack
// overflow is reported too, and catch std::terminate (an uncaught exception). Both write the crash's
// notice and its frames as bare addresses to standard error at once, with async-signal-safe calls
// alone. Both capture the frames within a time limit (a walk can wait for good on the unwinder's
// lock): past it the printer's notice stands and the process ends, the reporter's report is
// written with the crash's address alone. The printer also names the frames within the limit. A
// crash ends the file dialogs and message boxes still open, as an exit does, before its stack is
// walked. The terminal and the box say where the report was written, or that it could not be made
// or written whole, and why. Either way the process ends by its signal, also one that was sent
// (kill, raise). The stack dumper of "--stacks" prints every other thread's stack once, to find
// hangs.

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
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
// The dump itself: "Thread <id> \"<name>\":" and its stack, per other thread of the process. A
// thread that does not answer within a second is said not to have answered, and an answer it
// gives later is dropped.
void dump_thread_stacks(std::FILE* out);

// A fault inside the reservation of the game's console memory (quarn::game_memory_block) is no
// crash of the program but the game reaching an address where the console has no memory (a wild
// pointer of a damaged image): it ends the game with this message, on standard error and in the
// error box, with status 1 and no report. The message names the address (the word that holds it:
// the bytes of a word lie reversed in the block, so a fault alone cannot tell which byte of it) and
// the game function that made the access, the innermost of `frames` whose symbol is a game
// function's, and says how to use another image (a file dropped on the launcher replaces the stored
// one, which is kept). `access` is "read", "wrote" or anything else for an access of another kind.
// None when `fault` is outside the reservation.
std::optional<std::string> game_memory_fault_message(const void* fault, const char* access, void* const* frames,
                                                     int frame_count);

// The report's name for a crash by `signal` with signal code `code`; "exception" for a signal
// the table does not know.
const char* crash_name(int signal, int code);
// "crash-YYYY-MM-DD-hhmmss.txt".
std::string report_file_name(const std::tm& local_time);

} // namespace t2
