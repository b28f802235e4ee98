#pragma once
// The program's command line: what each option asks for, read once by main before anything of
// the runtime starts.

#include <optional>
#include <string>

namespace t2 {

struct CommandLine {
    bool boot_requested = false;   // --boot, --boot-after
    double boot_delay_seconds = 0; // --boot-after <seconds>
    int window_width = 1600;       // --window <w>x<h>
    int window_height = 1200;
    std::optional<std::string> input_script; // --input <file>
    std::optional<double> stacks_seconds;    // --stacks <seconds>
};

// Scans from index 1. An unrecognised argument is skipped, and so is an option that needs a
// value but stands last. A --window value that does not parse leaves the size as it was (a
// value whose width alone parses sets the width). Later options override earlier ones.
CommandLine parse_command_line(int argc, const char* const* argv);

} // namespace t2
