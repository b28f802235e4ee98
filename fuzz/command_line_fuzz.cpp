// The program's command line: whatever the arguments, the parse either runs with values inside
// their ranges, or answers with the help or the version, or refuses with one line that names the
// first fault (what it quotes with its control characters written as escapes).
//
// Input: the arguments, separated by NUL bytes (the program's name comes first, as given).

#include "command_line.h"

#include "fuzz_support.h"

#include <cmath>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments = {"tovrin2"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    arguments.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    const t2::ParsedCommandLine parsed = t2::parse_command_line(static_cast<int>(arguments.size()), argv.data());
    const t2::CommandLine& options = parsed.options;
    switch (parsed.action) {
    case t2::CommandLineAction::Refuse:
        if (parsed.error.empty()) fuzz::fail("a refusal without a reason");
        for (const char c : parsed.error) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) fuzz::fail("a refusal holds a control character");
        }
        break;
    case t2::CommandLineAction::Run:
        if (!parsed.error.empty()) fuzz::fail("a line that runs has an error");
        // The size is kept as given; the window raises it to the least one when it opens.
        if (options.window_size_given && (options.window_width <= 0 || options.window_height <= 0))
            fuzz::fail("a window size that is not one");
        if (!(options.boot_delay_seconds >= 0) || !std::isfinite(options.boot_delay_seconds))
            fuzz::fail("a boot delay that is no number of seconds");
        if (options.stacks_seconds && (!(*options.stacks_seconds >= 0) || !std::isfinite(*options.stacks_seconds)))
            fuzz::fail("a stacks delay that is no number of seconds");
        if (options.input_script && options.input_script->empty()) fuzz::fail("an empty script name was taken");
        break;
    case t2::CommandLineAction::ShowHelp:
    case t2::CommandLineAction::ShowVersion: break;
    }
    return 0;
}
