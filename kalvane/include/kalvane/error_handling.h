#pragma once
// The program's two error routines: one that shows a message to the user and one that ends
// the process. Every fatal stop of the runtime and of game code goes through fatal_exit, so
// tests can turn a stop into an exception with set_fatal_handler.

#include <functional>
#include <string>
#include <string_view>

namespace kalvane {

enum class FatalStream { standard_output, standard_error };

enum class ExitKind {
    normal, // std::exit: registered exit handlers and static destructors run
    quick,  // std::quick_exit: ends at once, no static destructors
};

using FatalHandler = void (*)(FatalStream stream, ExitKind kind, int status, std::string_view message);

// Prints `message` on `stream` (as is, no newline added), then ends the process with
// `status`. With a handler installed the handler runs in place of printing and exiting; it must
// not return (test handlers throw), and the process aborts if it does.
[[noreturn]] void fatal_exit(FatalStream stream, ExitKind kind, int status, std::string_view message);

// Installs a handler for fatal_exit and returns the previous one (null: print and exit).
FatalHandler set_fatal_handler(FatalHandler handler);

// Prints "%s\n" to standard error, then hands the text to the error callback when one is set.
void report_error(const std::string& text);

// Sets the callback through which report_error shows a message to the user (a message box).
// It may be called from any thread.
void set_error_callback(std::function<void(const std::string&)> callback);

// The program's stop: from the moment the box telling a person why the game stops is about to
// show until the process ends, the game's world holds still. The VI Thread posts no retraces and
// asks for no pictures (so the renderer draws nothing further and the last picture stays), and
// the window's pump takes no input. Never cleared: a stop ends the process.
void begin_stop();
bool is_stopping();
// Back to a running program; for tests.
void reset_stop();

// "Exiting with exit status '%i'. Function %s, at file %s:%i\n" on standard error, then a
// quick exit with `status`.
[[noreturn]] void error_exit(const char* source_path, int line, const char* function, int status);

} // namespace kalvane
