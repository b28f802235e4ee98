#pragma once
// The program's command line: what each option asks for, read once by main before anything of
// the runtime starts. A command line that is not understood is refused whole, before anything
// starts, rather than half-applied.

#include <optional>
#include <string>
#include <string_view>

namespace t2 {

struct CommandLine {
    bool boot_requested = false;   // --boot, --boot-after
    double boot_delay_seconds = 0; // --boot-after <seconds>
    int window_width = 1600;       // --window <w>x<h>, as given
    int window_height = 1200;
    bool window_size_given = false;          // else the default, fitted to the display
    std::optional<std::string> input_script; // --input <file>
    std::optional<double> stacks_seconds;    // --stacks <seconds>
    bool verbose = false;                    // --verbose
};

// The smallest window in which every page of the menus is usable (their tabs, rows and sliders
// whole): the window's minimum size, to which a smaller --window is raised when the window opens.
inline constexpr int min_window_width = 640;
inline constexpr int min_window_height = 480;

// What main does with the command line.
enum class CommandLineAction {
    Run,         // start the program with `options`
    ShowHelp,    // --help, -h
    ShowVersion, // --version
    Refuse,      // `error` says which argument and why
};

struct ParsedCommandLine {
    CommandLineAction action = CommandLineAction::Run;
    CommandLine options;
    std::string error; // one line without its newline, naming the argument
};

// Scans from index 1; later options override earlier ones. An unknown argument, an option
// without its value, or a value that is not wholly what the option takes refuses the whole line.
// --help and --version win over anything else on the line, even what would be refused; given a
// value ("--help=1") they are refused as every option that takes none.
ParsedCommandLine parse_command_line(int argc, const char* const* argv);

// The --help text: a usage line, every option, one line each, then the form of an --input script
// with an example.
std::string help_text();
// The example script of the help, between its lines of form and its end.
std::string_view input_script_example();
// The --version text: the program's title (the variant's its own, as its windows carry) and
// version.
std::string version_line();
// What begins every line the program says of its command line (a refusal, the line of the size the
// window opened at, an --input script that cannot be read): the running executable's name
// (program_command_name) and ": ".
std::string line_prefix();
// The line that follows a refusal.
std::string usage_hint();

// Prints what the command line asks for when it is not a run (help or version on standard
// output, a refusal and the usage hint on standard error) and gives the status the program
// exits with: 0 after help or version, 2 after a refusal. None for a run.
std::optional<int> answer_command_line(const ParsedCommandLine& parsed);

} // namespace t2
