#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

t2::CommandLine parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "tovrin2");
    return t2::parse_command_line(static_cast<int>(arguments.size()), arguments.data());
}

TEST(CommandLine, DefaultsWithoutOptions) {
    const t2::CommandLine options = parse({});
    EXPECT_FALSE(options.boot_requested);
    EXPECT_EQ(options.boot_delay_seconds, 0.0);
    EXPECT_EQ(options.window_width, 1600);
    EXPECT_EQ(options.window_height, 1200);
    EXPECT_FALSE(options.input_script);
    EXPECT_FALSE(options.stacks_seconds);
}

TEST(CommandLine, OptionsTable) {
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
        {{"--boot-after"}, false, 0.0, 1600, 1200}, // needs a value, stands last: skipped
        {{"--window", "1280x720"}, false, 0.0, 1280, 720},
        {{"--window", "wide"}, false, 0.0, 1600, 1200}, // does not parse: sizes stay
        {{"--window", "800"}, false, 0.0, 800, 1200},   // the width alone parses
        {{"--window"}, false, 0.0, 1600, 1200},
        // An unknown argument between options is skipped; the rest still apply.
        {{"--fullscreen", "--window", "640x480", "stray", "--boot-after", "3"}, true, 3.0, 640, 480},
    };
    for (const Case& c : cases) {
        const t2::CommandLine options = parse(c.arguments);
        const std::string label = c.arguments.empty() ? "" : c.arguments.front();
        EXPECT_EQ(options.boot_requested, c.boot) << label;
        EXPECT_EQ(options.boot_delay_seconds, c.delay) << label;
        EXPECT_EQ(options.window_width, c.width) << label;
        EXPECT_EQ(options.window_height, c.height) << label;
    }
}

TEST(CommandLine, InputAndStacksTakeTheirValues) {
    const t2::CommandLine options = parse({"--input", "run.txt", "--stacks", "5"});
    ASSERT_TRUE(options.input_script);
    EXPECT_EQ(*options.input_script, "run.txt");
    ASSERT_TRUE(options.stacks_seconds);
    EXPECT_EQ(*options.stacks_seconds, 5.0);

    EXPECT_FALSE(parse({"--input"}).input_script);
    EXPECT_FALSE(parse({"--stacks"}).stacks_seconds);
}

} // namespace
