/*
 * Turns the argument array into a ParsedCommandLine and answers the command lines that are not a
 * run. parse_command_line only gathers: it prints nothing and leaves a refusal as text in the
 * result. answer_command_line then takes that result, prints the help, the version or the refusal,
 * and returns an exit status, or nothing when the program should go on. The small text functions
 * build the strings it prints, all taking the program's name or title from the same identity
 * functions.
 */
#include "command_line.h"

#include "help_text.h"
#include "number_text.h"
#include "program_identity.h"
#include "quarn/printable.h"

#include <cstdio>
#include <string_view>

namespace t2 {

namespace {

// An argument in a refusal, which stays one line: control characters are written as escapes.
std::string quoted(std::string_view text) { return '\'' + quarn::printable(text) + '\''; }

} // namespace

ParsedCommandLine parse_command_line(int argc, const char* const* argv) {
    ParsedCommandLine parsed;
    CommandLine& options = parsed.options;
    bool help = false;
    bool version = false;
    // Only the first refusal is kept, so the message names the leftmost argument at fault even
    // though the scan goes on to the end. It has to go on, because a later --help or --version
    // still wins.
    const auto refuse = [&](std::string error) {
        if (parsed.error.empty()) parsed.error = std::move(error);
    };
    for (int i = 1; i < argc; ++i) {
        // "--option=value" is "--option value" in one argument.
        std::string_view argument = argv[i];
        // Split at the first '=' only, so a value may itself contain one: "--input=a=b" gives the
        // value "a=b". An argument with a single dash is not split, so "-h=1" ends as an unknown
        // option.
        std::optional<std::string_view> joined;
        if (const std::size_t equals = argument.find('='); argument.starts_with("--") && equals != argument.npos) {
            joined = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
        }
        // A value is the one joined to the option, else the next argument unless that is itself an
        // option.
        bool value_taken = false;
        // Call it at most once for each option: taking the next argument advances i, so a second
        // call would swallow another one. Only "--" marks the next argument as an option; one such
        // as "-5" is taken as the value. "--window=" gives an empty value, not a missing one.
        const auto value = [&]() -> std::optional<std::string_view> {
            value_taken = true;
            if (joined) return joined;
            if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--")) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        const auto missing = [&](const char* what) { refuse(std::string(argument) + " needs a value: " + what); };

        if (argument == "--help" || argument == "-h") {
            // With a joined value help stays unset, so that the check at the end of the loop can
            // refuse "--help=1".
            help = help || !joined;
        } else if (argument == "--version") {
            version = version || !joined;
        } else if (argument == "--boot") {
            options.boot_requested = true;
        } else if (argument == "--verbose") {
            options.verbose = true;
        } else if (argument == "--boot-after") {
            const std::optional<std::string_view> text = value();
            if (!text) {
                missing("a number of seconds");
            } else if (const std::optional<double> delay = whole_seconds(*text)) {
                // The delay implies the boot, and a "--boot" later on the line leaves the delay as
                // it is.
                options.boot_requested = true;
                options.boot_delay_seconds = *delay;
            } else {
                refuse("--boot-after: " + quoted(*text) + " is not a number of seconds (0 or more)");
            }
        } else if (argument == "--input") {
            const std::optional<std::string_view> text = value();
            if (!text || text->empty()) {
                missing("the script's file");
            } else {
                options.input_script = std::string(*text);
            }
        } else if (argument == "--window") {
            const std::optional<std::string_view> text = value();
            if (!text) {
                missing("a size such as 1280x720");
                continue;
            }
            const std::size_t x = text->find('x');
            // The npos checks matter for text without an 'x': npos + 1 wraps to 0, so "720" would
            // otherwise be read whole on both sides, as 720 x 720.
            const std::optional<int> width =
                x == std::string_view::npos ? std::nullopt : whole_number<int>(text->substr(0, x));
            const std::optional<int> height =
                x == std::string_view::npos ? std::nullopt : whole_number<int>(text->substr(x + 1));
            if (!width || !height || *width <= 0 || *height <= 0) {
                refuse("--window: " + quoted(*text) + " is not a size such as 1280x720");
            } else {
                // Kept as given: the window's one line of its size, when it opens, says what became
                // of it (raised to the least window, fitted to the display).
                options.window_width = *width;
                options.window_height = *height;
                options.window_size_given = true;
            }
        } else if (argument == "--stacks") {
            const std::optional<std::string_view> text = value();
            if (!text) {
                missing("a number of seconds");
            } else if (const std::optional<double> delay = whole_seconds(*text)) {
                // A given 0 still counts as a request, since the optional then holds a value.
                options.stacks_seconds = *delay;
            } else {
                refuse("--stacks: " + quoted(*text) + " is not a number of seconds (0 or more)");
            }
        } else if (argument.starts_with("-")) {
            // Quotes argv[i] rather than argument, which has lost its "=value" by now.
            refuse("unknown option " + quoted(argv[i]));
            continue;
        } else {
            refuse("unexpected argument " + quoted(argument) + " (the program takes options only)");
        }
        if (joined && !value_taken) refuse(std::string(argument) + " takes no value, but was given " + quoted(*joined));
    }
    // The order is the precedence: help, then version, then a refusal. Otherwise the action keeps
    // its default, Run.
    if (help) {
        parsed.action = CommandLineAction::ShowHelp;
    } else if (version) {
        parsed.action = CommandLineAction::ShowVersion;
    } else if (!parsed.error.empty()) {
        parsed.action = CommandLineAction::Refuse;
    }
    return parsed;
}

std::string help_text() { return std::string("Usage: ") + program_command_name() + " [options]\n" + help_body; }

std::string_view input_script_example() {
    // The help ends with its example script.
    constexpr std::string_view help = help_body;
    constexpr std::string_view example_start = "For example:\n";
    // The search runs from the end, so an earlier "For example:" in the help does no harm. The
    // marker must occur in help_body, and the example must stay its last part.
    return help.substr(help.rfind(example_start) + example_start.size());
}

std::string line_prefix() { return std::string(program_command_name()) + ": "; }

std::string usage_hint() { return std::string("Try '") + program_command_name() + " --help' for the options."; }

std::string version_line() { return std::string(program_title()) + " " + version_text + "\n"; }

std::optional<int> answer_command_line(const ParsedCommandLine& parsed) {
    switch (parsed.action) {
    case CommandLineAction::Run: return std::nullopt;
    case CommandLineAction::ShowHelp: std::fputs(help_text().c_str(), stdout); return 0;
    case CommandLineAction::ShowVersion: std::fputs(version_line().c_str(), stdout); return 0;
    case CommandLineAction::Refuse: break;
    }
    // Neither the error nor the hint carries a newline, so the format adds both.
    std::fprintf(stderr, "%s%s\n%s\n", line_prefix().c_str(), parsed.error.c_str(), usage_hint().c_str());
    return 2;
}

} // namespace t2
