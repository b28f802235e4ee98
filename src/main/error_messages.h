#pragma once
// How the program tells a person that it stops or what went wrong: the error message box, the
// port's own fatal stop, and how much it prints ("--verbose").

#include <string>

namespace t2 {

// The port's own fatal stop, with status 1, once the reason was printed: its last line gives the
// status and its source location ("src\main\main", line 73, function exit_error).
[[noreturn]] void exit_error();

// "--verbose": device details and driver errors are printed too.
void set_verbose(bool on);
bool verbose();

// The error message box (titled with the program title), after "[ERROR] %s\n" on standard output;
// the runtime's error callback.
void message_box(const std::string& text);

} // namespace t2
