#include "command_line.h"
#include "callbacks.h"
#include "program_identity.h"
#include "replay.h"

#include "quarninput/controller_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using t2::CommandLineAction;

t2::ParsedCommandLine parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "tovrin2");
    return t2::parse_command_line(static_cast<int>(arguments.size()), arguments.data());
}

std::string label_of(const std::vector<const char*>& arguments) {
    std::string label;
    for (const char* argument : arguments) label += std::string(label.empty() ? "" : " ") + argument;
    return label;
}

TEST(CommandLine, DefaultsWithoutOptions) {
    const t2::ParsedCommandLine parsed = parse({});
    EXPECT_EQ(parsed.action, CommandLineAction::Run);
    const t2::CommandLine& options = parsed.options;
    EXPECT_FALSE(options.boot_requested);
    EXPECT_EQ(options.boot_delay_seconds, 0.0);
    EXPECT_EQ(options.window_width, 1600);
    EXPECT_EQ(options.window_height, 1200);
    EXPECT_FALSE(options.input_script);
    EXPECT_FALSE(options.stacks_seconds);
}

TEST(CommandLine, OptionsThatRun) {
    struct Case {
        std::vector<const char*> arguments;
        bool boot;
        double delay;
        int width, height;
    };
    const Case cases[] = {
        {{"--boot"}, true, 0.0, 1600, 1200},
        {{"--boot-after", "5"}, true, 5.0, 1600, 1200},
        {{"--boot-after", "2.5"}, true, 2.5, 1600, 1200},
        {{"--boot-after", "0"}, true, 0.0, 1600, 1200},
        {{"--window", "1280x720"}, false, 0.0, 1280, 720},
        {{"--window", "640x480"}, false, 0.0, 640, 480}, // the least size
        {{"--window", "640x480", "--boot-after", "3", "--window", "800x600"}, true, 3.0, 800, 600},
        // A value joined to its option by '='.
        {{"--window=640x480"}, false, 0.0, 640, 480},
        {{"--boot-after=2.5", "--window=1280x720"}, true, 2.5, 1280, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(label_of(c.arguments));
        const t2::ParsedCommandLine parsed = parse(c.arguments);
        EXPECT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
        EXPECT_EQ(parsed.options.boot_requested, c.boot);
        EXPECT_EQ(parsed.options.boot_delay_seconds, c.delay);
        EXPECT_EQ(parsed.options.window_width, c.width);
        EXPECT_EQ(parsed.options.window_height, c.height);
    }
}

// A window size is kept as given, however small: what becomes of it is said once, when the window
// opens at the size it gets (window_size_line).
TEST(CommandLine, AWindowSizeIsKeptAsGiven) {
    struct Case {
        const char* size;
        int width, height;
    };
    const Case cases[] = {{"320x240", 320, 240}, {"1280x239", 1280, 239}, {"1x1", 1, 1}, {"3000x300", 3000, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const t2::ParsedCommandLine parsed = parse({"--window", c.size});
        EXPECT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
        EXPECT_TRUE(parsed.options.window_size_given);
        EXPECT_EQ(parsed.options.window_width, c.width);
        EXPECT_EQ(parsed.options.window_height, c.height);
        // Nothing is said before the window opens.
        testing::internal::CaptureStdout();
        EXPECT_EQ(t2::answer_command_line(parsed), std::nullopt);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    // The minimum is what the menus' fit was checked at.
    EXPECT_EQ(t2::min_window_width, 640);
    EXPECT_EQ(t2::min_window_height, 480);
}

TEST(CommandLine, InputAndStacksTakeTheirValues) {
    const t2::ParsedCommandLine parsed = parse({"--input", "run.txt", "--stacks", "5"});
    ASSERT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
    ASSERT_TRUE(parsed.options.input_script);
    EXPECT_EQ(*parsed.options.input_script, "run.txt");
    ASSERT_TRUE(parsed.options.stacks_seconds);
    EXPECT_EQ(*parsed.options.stacks_seconds, 5.0);
    // A file whose name starts with one dash is still a file.
    EXPECT_EQ(parse({"--input", "-run.txt"}).options.input_script, "-run.txt");
    // Joined by '=', the value is all after the first '=', also one that starts with dashes.
    const t2::ParsedCommandLine joined = parse({"--input=--odd=name.txt", "--stacks=7"});
    ASSERT_EQ(joined.action, CommandLineAction::Run) << joined.error;
    EXPECT_EQ(joined.options.input_script, "--odd=name.txt");
    EXPECT_EQ(joined.options.stacks_seconds, 7.0);
}

// Each refusal is one line naming the argument and saying what it should have been.
TEST(CommandLine, RefusedArguments) {
    struct Case {
        std::vector<const char*> arguments;
        const char* error;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"stray"}, "unexpected argument 'stray' (the program takes options only)"},
        {{"--stacks"}, "--stacks needs a value: a number of seconds"},
        {{"--boot-after"}, "--boot-after needs a value: a number of seconds"},
        {{"--input"}, "--input needs a value: the script's file"},
        {{"--input", ""}, "--input needs a value: the script's file"},
        {{"--window"}, "--window needs a value: a size such as 1280x720"},
        // An option where the value belongs is not taken as the value.
        {{"--stacks", "--boot"}, "--stacks needs a value: a number of seconds"},
        {{"--window", "abc"}, "--window: 'abc' is not a size such as 1280x720"},
        {{"--window", "800"}, "--window: '800' is not a size such as 1280x720"},
        {{"--window", "800x"}, "--window: '800x' is not a size such as 1280x720"},
        {{"--window", "800x600x2"}, "--window: '800x600x2' is not a size such as 1280x720"},
        {{"--window", "99999999999x600"}, "--window: '99999999999x600' is not a size such as 1280x720"},
        {{"--window", "0x0"}, "--window: '0x0' is not a size such as 1280x720"},
        {{"--window", "1280x-1"}, "--window: '1280x-1' is not a size such as 1280x720"},
        {{"--window", "-640x480"}, "--window: '-640x480' is not a size such as 1280x720"},
        {{"--boot-after", "xyz"}, "--boot-after: 'xyz' is not a number of seconds (0 or more)"},
        {{"--boot-after", "3s"}, "--boot-after: '3s' is not a number of seconds (0 or more)"},
        {{"--boot-after", "-1"}, "--boot-after: '-1' is not a number of seconds (0 or more)"},
        {{"--boot-after", "inf"}, "--boot-after: 'inf' is not a number of seconds (0 or more)"},
        {{"--stacks", "soon"}, "--stacks: 'soon' is not a number of seconds (0 or more)"},
        // The first refusal is the one named; nothing of the line is applied.
        {{"--boot", "--window", "0x1", "--bogus"}, "--window: '0x1' is not a size such as 1280x720"},
        // A refusal is one line: control characters in what it quotes are written as escapes.
        {{"--window", "640x480\nx"}, "--window: '640x480\\x0Ax' is not a size such as 1280x720"},
        {{"--bogus\r\x1b[2J"}, "unknown option '--bogus\\x0D\\x1B[2J'"},
        {{"a\tb\x7f"}, "unexpected argument 'a\\x09b\\x7F' (the program takes options only)"},
        {{"--stacks", "1\n"}, "--stacks: '1\\x0A' is not a number of seconds (0 or more)"},
        // Joined by '=': the same refusals; an empty value is none; an option without a value takes none.
        {{"--window=abc"}, "--window: 'abc' is not a size such as 1280x720"},
        {{"--window="}, "--window: '' is not a size such as 1280x720"},
        {{"--input="}, "--input needs a value: the script's file"},
        {{"--window=0x0"}, "--window: '0x0' is not a size such as 1280x720"},
        {{"--boot=yes"}, "--boot takes no value, but was given 'yes'"},
        {{"--verbose="}, "--verbose takes no value, but was given ''"},
        {{"--bogus=1"}, "unknown option '--bogus=1'"},
        // Help and version take no value either, and given one they are no request for the help.
        {{"--help=1"}, "--help takes no value, but was given '1'"},
        {{"--version=1"}, "--version takes no value, but was given '1'"},
        {{"--help="}, "--help takes no value, but was given ''"},
        {{"--boot", "--version=yes"}, "--version takes no value, but was given 'yes'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(label_of(c.arguments));
        const t2::ParsedCommandLine parsed = parse(c.arguments);
        EXPECT_EQ(parsed.action, CommandLineAction::Refuse);
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
    struct Case {
        std::vector<const char*> arguments;
        CommandLineAction action;
    };
    const Case cases[] = {
        {{"--help"}, CommandLineAction::ShowHelp},
        {{"-h"}, CommandLineAction::ShowHelp},
        {{"--boot", "--bogus", "-h"}, CommandLineAction::ShowHelp},
        {{"--version"}, CommandLineAction::ShowVersion},
        {{"--window", "abc", "--version"}, CommandLineAction::ShowVersion},
        {{"--version", "--help"}, CommandLineAction::ShowHelp},
        // One refused with a value does not take the place of one given without.
        {{"--help=1", "--version"}, CommandLineAction::ShowVersion},
        {{"--version=1", "-h"}, CommandLineAction::ShowHelp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(label_of(c.arguments));
        EXPECT_EQ(parse(c.arguments).action, c.action);
    }
}

TEST(CommandLine, TheHelpNamesEveryOptionOnALineOfItsOwn) {
    const std::string help = t2::help_text();
    EXPECT_EQ(help.rfind("Usage: tovrin2 [options]\n", 0), 0u) << help;
    for (const char* option :
         {"  --boot ", "  --boot-after <seconds> ", "  --input <file> ", "  --window <width>x<height> ",
          "  --stacks <seconds> ", "  --verbose ", "  --help, -h ", "  --version "}) {
        const std::size_t at = help.find(std::string("\n") + option);
        ASSERT_NE(at, std::string::npos) << option << "\n" << help;
        const std::size_t end = help.find('\n', at + 1);
        EXPECT_GT(end - at, std::string(option).size() + 10) << "a description follows: " << option;
    }
    EXPECT_EQ(t2::version_line(), "Tovrin 2: Quarniled 0.1.23\n");
}

TEST(CommandLine, AnswersAndExitStatuses) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(t2::answer_command_line(parse({"--boot"})), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStdout();
    EXPECT_EQ(t2::answer_command_line(parse({"--version"})), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), t2::version_line());

    testing::internal::CaptureStdout();
    EXPECT_EQ(t2::answer_command_line(parse({"-h"})), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), t2::help_text());

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(t2::answer_command_line(parse({"--bogus"})), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tovrin2: unknown option '--bogus'\nTry 'tovrin2 --help' for the options.\n");
}

// The help tells the form of an --input script with an example, which is a script the program
// reads as the help says: four controller events, the stick held right in the third.
TEST(CommandLine, TheHelpsInputScriptExampleIsOneTheProgramReads) {
    const std::string help = t2::help_text();
    const std::string_view example = t2::input_script_example();
    EXPECT_NE(help.find(std::string(example)), std::string::npos) << help;
    for (const char* form :
         {"\n  <time> <buttons> [<x> [<y>]] ", "\n  <time> mouse <dx> <dy> ", "\n  <time> go <level> "})
        EXPECT_NE(help.find(form), std::string::npos) << form << "\n" << help;
    t2::ReplayScript script;
    EXPECT_EQ(t2::read_replay_script(example, "help", script), std::vector<std::string>{});
    ASSERT_EQ(script.controller.size(), 4u);
    EXPECT_EQ(script.controller[0].time, 1.0);
    EXPECT_EQ(script.controller[0].buttons, 0x1000u);
    EXPECT_EQ(script.controller[2].buttons, 0x8000u);
    EXPECT_EQ(script.controller[2].x, 1.0f);
    EXPECT_EQ(script.controller[3].buttons, 0u);
    // The README a person reads first shows the same example, line for line.
    std::ifstream readme(std::string(T2_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << readme.rdbuf();
    std::istringstream lines{std::string(example)};
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(text.str().find("\n    " + line.substr(2) + "\n"), std::string::npos)
            << "README.md lacks the example's line '" << line << "'";
    }
}

// The help gives every button of the controller with its bit, as the README does, each the bit the
// input layer gives the console.
TEST(CommandLine, TheHelpNamesEveryButtonAsTheReadmeDoes) {
    namespace button = quarninput::n64_button;
    const std::pair<const char*, std::uint16_t> buttons[] = {
        {"A", button::a},           {"B", button::b},           {"Z", button::z},         {"Start", button::start},
        {"D-pad up", button::d_up}, {"down", button::d_down},   {"left", button::d_left}, {"right", button::d_right},
        {"L", button::l},           {"R", button::r},           {"C up", button::c_up},   {"down", button::c_down},
        {"left", button::c_left},   {"right", button::c_right},
    };
    // The list as it reads in each, its values written `plain` or `in backticks`.
    const auto list = [&](const char* quote) {
        std::string text = "the sum of";
        for (const auto& [name, bit] : buttons) {
            char value[8];
            std::snprintf(value, sizeof value, "%04X", bit);
            text += std::string(text.ends_with("of") ? " " : ", ") + name + " " + quote + value + quote;
        }
        return text;
    };
    // Lines wrapped apart are read as one text.
    const auto flowing = [](const std::string& text) {
        std::string flat;
        for (const char c : text) {
            if (c == ' ' || c == '\n') {
                if (!flat.ends_with(' ')) flat += ' ';
            } else {
                flat += c;
            }
        }
        return flat;
    };
    EXPECT_NE(flowing(t2::help_text()).find(list("")), std::string::npos) << list("") << "\n" << t2::help_text();
    std::ifstream readme(std::string(T2_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << readme.rdbuf();
    EXPECT_NE(flowing(text.str()).find(list("`")), std::string::npos) << list("`");
}

// The test-image variant's help and refusals carry its own name, as every line it says of its
// command line, and its version its title.
TEST(CommandLine, TheVariantsHelpAndRefusalsCarryItsName) {
    struct VariantId {
        VariantId() { t2::use_program_id(t2::test_image_program_id); }
        ~VariantId() { t2::use_program_id(t2::program_id); }
    } variant;
    EXPECT_EQ(t2::help_text().rfind("Usage: tovrin2_test_image [options]\n", 0), 0u) << t2::help_text();
    EXPECT_EQ(t2::version_line(), "Tovrin 2: Quarniled (test-image variant) 0.1.23\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(t2::answer_command_line(parse({"--bogus"})), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tovrin2_test_image: unknown option '--bogus'\nTry 'tovrin2_test_image --help' for the options.\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const SDL_Rect display{0, 0, 1280, 720};
    EXPECT_EQ(t2::window_size_line(320, 240, display, t2::place_window(320, 240, true, display), 640, 480)
                  .rfind("tovrin2_test_image: --window: '320x240' is smaller", 0),
              0u);
}

} // namespace
