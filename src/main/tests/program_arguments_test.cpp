// The program started as a child process with what a user types after its name, and with what
// a user leaves in its data folder. None of these runs needs a display: what the command line
// refuses ends the program before anything starts, and the stored image is checked before the
// window is opened.

#include "child_process.h"
#include "game.h"
#include "harness/temp_folder.h"
#include "quarn/game_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const data_folder_name = "Tovrin2Quarniled";
const char* const stored_image_name = "tovrin2.n64.us.1.0.z64";

// The program's environment without a display and with its data folder in `folder`.
std::vector<std::string> environment_without_display(const harness::TempFolder& folder) {
    return t2_test::environment(t2_test::display_variables,
                                {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (folder / "data").string()});
}

t2_test::Run run_program(const harness::TempFolder& folder, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), T2_PROGRAM_PATH);
    return t2_test::run_to_end(arguments, environment_without_display(folder), folder, 60s);
}

std::string label_of(const std::vector<std::string>& arguments) {
    std::string label;
    for (const std::string& argument : arguments) label += (label.empty() ? "" : " ") + argument;
    return label;
}

TEST(ProgramArguments, HelpAndVersionPrintAndExitAtOnce) {
    harness::TempFolder folder;
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const t2_test::Run run = run_program(folder, {option});
        EXPECT_EQ(run.exit_status(), 0) << run.err;
        EXPECT_EQ(run.out.rfind("Usage: tovrin2 [options]\n", 0), 0u) << run.out;
        for (const char* line :
             {"\n  --boot ", "\n  --boot-after <seconds> ", "\n  --input <file> ", "\n  --window <width>x<height> ",
              "\n  --stacks <seconds> ", "\n  --help, -h ", "\n  --version "}) {
            EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
        }
        EXPECT_EQ(run.err, "");
    }
    const t2_test::Run run = run_program(folder, {"--version"});
    EXPECT_EQ(run.exit_status(), 0) << run.err;
    EXPECT_EQ(run.out, "Tovrin 2: Quarniled 0.1.23\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(folder / "data" / data_folder_name)) << "nothing was started";
}

// Each is refused with status 2 and what it says on standard error, before anything starts: the
// data folder is never made.
TEST(ProgramArguments, WhatIsNotUnderstoodRefusesToStart) {
    harness::TempFolder folder;
    fs::create_directory(folder / "scripts");
    harness::write_text(folder / "bad.txt", "1 8000\n3.0 face 1 2\n");
    const std::string hint = "Try 'tovrin2 --help' for the options.\n";
    const std::string bad = (folder / "bad.txt").string();
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case cases[] = {
        {{"--bogus"}, "tovrin2: unknown option '--bogus'\n" + hint},
        {{"--stacks"}, "tovrin2: --stacks needs a value: a number of seconds\n" + hint},
        {{"--window", "abc"}, "tovrin2: --window: 'abc' is not a size such as 1280x720\n" + hint},
        {{"--boot-after", "xyz"}, "tovrin2: --boot-after: 'xyz' is not a number of seconds (0 or more)\n" + hint},
        {{"--window", "0x0"}, "tovrin2: --window: '0x0' is not a size such as 1280x720\n" + hint},
        // The value joined to its option by '=' is read as the next argument is.
        {{"--window=abc"}, "tovrin2: --window: 'abc' is not a size such as 1280x720\n" + hint},
        // Help and version with a value are no request for them, as --boot=1 is no boot.
        {{"--help=1"}, "tovrin2: --help takes no value, but was given '1'\n" + hint},
        {{"--version=1"}, "tovrin2: --version takes no value, but was given '1'\n" + hint},
        {{"--boot=1"}, "tovrin2: --boot takes no value, but was given '1'\n" + hint},
        {{"--input=" + (folder / "missing.txt").string()},
         "tovrin2: --input: can't open " + (folder / "missing.txt").string() + ": No such file or directory\n"},
        {{"--input", (folder / "missing.txt").string()},
         "tovrin2: --input: can't open " + (folder / "missing.txt").string() + ": No such file or directory\n"},
        {{"--input", (folder / "scripts").string()},
         "tovrin2: --input: " + (folder / "scripts").string() + " is a folder, not a replay script\n"},
        {{"--input", bad},
         bad +
             ":2: expected 'go', 'mouse' or controller buttons (hexadecimal from 0 to FFFF with a leading digit, "
             "such as 8000 or 0x8000) after the time, found 'face'\n"
             "tovrin2: --input: 1 malformed line in " +
             bad + "; the program does not start.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(label_of(c.arguments));
        const t2_test::Run run = run_program(folder, c.arguments);
        ASSERT_TRUE(run.status.has_value()) << "the program did not end";
        EXPECT_EQ(run.exit_status(), 2) << *run.status;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(folder / "data" / data_folder_name)) << "nothing was started";
    }
}

// A stored image that is not the game's (here one whose header names no game): whatever stands at
// the stored path is moved aside whole with a word on standard output, a link without its target
// being touched.
TEST(ProgramArguments, AStoredImageThatFailsTheCheckIsMovedAsideNotDeleted) {
    harness::TempFolder folder;
    const fs::path data = folder / "data" / data_folder_name;
    const fs::path stored = data / stored_image_name;
    const fs::path aside = data / (std::string(stored_image_name) + ".invalid");
    const fs::path target = folder / "my-only-copy.z64";
    const std::string image = std::string("\x80\x37\x12\x40", 4) + std::string(60, 'x');
    harness::write_text(target, image);
    struct Case {
        const char* name;
        bool link;
    };
    for (const Case c : {Case{"a file", false}, Case{"a link to a file", true}}) {
        SCOPED_TRACE(c.name);
        fs::create_directories(data);
        fs::remove(aside);
        if (c.link) {
            fs::create_symlink(target, stored);
        } else {
            harness::write_text(stored, image);
        }
        const t2_test::Run run = run_program(folder, {});
        ASSERT_TRUE(run.status.has_value()) << "the program did not end";
        const std::string said = "The stored ROM " + stored.string() + " is not valid (";
        const std::size_t at = run.out.find(said);
        ASSERT_NE(at, std::string::npos) << run.out;
        const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
        EXPECT_NE(line.find(c.link ? "symbolic link" : "64 bytes; big-endian order"), std::string::npos) << line;
        EXPECT_NE(line.find("it was moved to " + aside.string()), std::string::npos) << line;
        EXPECT_FALSE(fs::exists(fs::symlink_status(stored)));
        EXPECT_EQ(fs::is_symlink(aside), c.link);
        EXPECT_EQ(harness::read_text(aside), image);
        EXPECT_EQ(harness::read_text(target), image);
        EXPECT_EQ(run.err.find("Failed to delete"), std::string::npos) << run.err;
    }
}

// An image placed in the data folder by hand, which this build takes by its header: its hash is
// recorded beside it, as the launcher says, when the program first accepts it.
TEST(ProgramArguments, AnImagePlacedByHandGetsItsHashRecorded) {
    if (t2::expected_rom_hash != 0) GTEST_SKIP() << "this build takes only the configured image";
    harness::TempFolder folder;
    const fs::path data = folder / "data" / data_folder_name;
    fs::create_directories(data);
    std::string image(quarn::smallest_image_size, '\0');
    image.replace(0, 4, "\x80\x37\x12\x40");
    image.replace(0x20, 8, "Tovrin 2");
    image[0x3E] = 'E';
    harness::write_text(data / stored_image_name, image);
    const t2_test::Run run = run_program(folder, {});
    ASSERT_TRUE(run.status.has_value()) << "the program did not end";
    char expected[32];
    std::snprintf(expected, sizeof expected, "0x%016llX\n",
                  static_cast<unsigned long long>(
                      quarn::image_hash(std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()))));
    EXPECT_EQ(harness::read_text(data / (std::string(stored_image_name) + ".xxh3")), expected) << run.out << run.err;
    EXPECT_EQ(harness::read_text(data / stored_image_name), image);
}

TEST(ProgramArguments, WithoutAStoredImageNothingIsSaidOfIt) {
    harness::TempFolder folder;
    const t2_test::Run run = run_program(folder, {});
    ASSERT_TRUE(run.status.has_value()) << "the program did not end";
    EXPECT_EQ(run.out.find("stored ROM"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("stored ROM"), std::string::npos) << run.err;
}

} // namespace
