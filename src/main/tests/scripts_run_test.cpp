// `scripts/run` as a person types it from a folder of their own: the options' relative paths name
// files of that folder, not of the checkout.

#include "child_process.h"
#include "harness/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_script(const fs::path& path, const std::string& text) {
    harness::write_text(path, text);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A checkout holding the real scripts/run, beside stand-ins for what it calls before the program.
class ScriptsRun : public ::testing::Test {
protected:
    ScriptsRun() {
        fs::create_directories(checkout / "scripts");
        fs::copy_file(fs::path(T2_SOURCE_DIR) / "scripts" / "run", checkout / "scripts" / "run");
        // The file the program's help is built from, which scripts/run prints for its own.
        fs::create_directories(checkout / "src" / "main");
        fs::copy_file(fs::path(T2_SOURCE_DIR) / "src" / "main" / "help.txt", checkout / "src" / "main" / "help.txt");
        // Stand-ins: the packages are installed and the program is built already (this program's
        // build); installing and building are not what is tested. Each keeps what it was asked.
        write_script(checkout / "scripts" / "setup", "#!/bin/sh\necho setup >> '" + cmake_log.string() + "'\n");
        fs::create_directories(folder / "bin");
        // The stand-in for cmake keeps what it was asked to build.
        write_script(folder / "bin" / "cmake", "#!/bin/sh\necho \"$*\" >> '" + cmake_log.string() + "'\n");
        fs::create_directories(checkout / "build" / "release" / "src" / "main");
        fs::create_symlink(T2_PROGRAM_PATH, checkout / "build" / "release" / "src" / "main" / "tovrin2");
        // The variant is built only with the Vulkan back end; here what is tested is which program
        // scripts/run starts and with what, which a stand-in that says both shows.
        write_script(checkout / "build" / "release" / "src" / "main" / "tovrin2_test_image",
                     "#!/bin/sh\necho \"variant $*\"\n");
        fs::create_directories(mine / "scripts");
        harness::write_text(mine / "my.script", "1 8000\n");
        harness::write_text(mine / "scripts" / "held.script", "0.5 1000\n");
    }

    // `scripts/run <arguments>` typed in `where`, without a display (the program ends once it has
    // read its options and found no display).
    t2_test::Run run_in(const fs::path& where, const std::string& arguments) {
        const std::string line = "cd '" + where.string() + "' && exec '" + (checkout / "scripts" / "run").string() +
                                 "' " + arguments;
        const char* path = std::getenv("PATH");
        const auto env = t2_test::environment(t2_test::display_variables,
                                              {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (folder / "data").string(),
                                               "PATH=" + (folder / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")});
        return t2_test::run_to_end({"/bin/sh", "-c", line}, env, folder, 60s);
    }

    harness::TempFolder folder;
    const fs::path cmake_log = folder / "cmake.log";
    const fs::path checkout = folder / "checkout";
    const fs::path mine = folder / "mine";
};

const std::string no_display = "There is no display to show the game's window on";

TEST_F(ScriptsRun, RelativePathsOfTheOptionsAreTheCallersFiles) {
    const std::string cases[] = {"--input my.script", "--input ./scripts/held.script",
                                 "--boot --input scripts/../my.script",
                                 "--input '" + (mine / "my.script").string() + "'"};
    for (const std::string& arguments : cases) {
        SCOPED_TRACE(arguments);
        const t2_test::Run run = run_in(mine, arguments);
        ASSERT_TRUE(run.status.has_value()) << "it did not end";
        EXPECT_EQ(run.exit_status(), 1) << run.out << run.err;
        EXPECT_NE(run.err.find(no_display), std::string::npos) << "the script was read, then the display looked for\n"
                                                                << run.err;
        EXPECT_EQ(run.err.find("can't open"), std::string::npos) << run.err;
    }
}

// A file the caller's folder does not hold is refused as the program refuses it, named as typed:
// the checkout's file of the same name is never taken.
TEST_F(ScriptsRun, AFileTheCallersFolderLacksIsRefusedEvenWhenTheCheckoutHasIt) {
    harness::write_text(checkout / "other.script", "1 8000\n");
    const t2_test::Run run = run_in(mine, "--input other.script");
    ASSERT_TRUE(run.status.has_value()) << "it did not end";
    EXPECT_EQ(run.exit_status(), 2) << run.out << run.err;
    EXPECT_EQ(run.err, "tovrin2: --input: can't open other.script: No such file or directory\n");
}

// The README's replay commands, as a person copies them: each one of the program says that it needs
// a stored cartridge image, and the one beside it that needs none starts the variant with the
// script, which scripts/run reads from the folder it is typed in.
TEST_F(ScriptsRun, TheReadmesReplayCommandsSayWhatTheyNeed) {
    const std::string readme = harness::read_text(fs::path(T2_SOURCE_DIR) / "README.md").value_or("");
    const std::size_t from = readme.find("\n## Replaying input\n");
    ASSERT_NE(from, std::string::npos);
    // Read as one line: a sentence may wrap anywhere.
    std::string section = readme.substr(from, readme.find("\n## ", from + 1) - from);
    std::replace(section.begin(), section.end(), '\n', ' ');
    std::vector<std::string> variant_commands;
    for (std::size_t at = section.find("`scripts/run "); at != std::string::npos;
         at = section.find("`scripts/run ", at + 1)) {
        const std::string command = section.substr(at + 1, section.find('`', at + 1) - at - 1);
        if (command.find("--input my.script") == std::string::npos) continue;
        SCOPED_TRACE(command);
        if (command.find("--test-image") != std::string::npos) {
            variant_commands.push_back(command);
        } else {
            EXPECT_EQ(section.find(" needs a stored cartridge image", at + command.size() + 2), at + command.size() + 2)
                << section;
        }
    }
    ASSERT_FALSE(variant_commands.empty()) << "no replay command that runs without a cartridge image\n" << section;
    for (const std::string& command : variant_commands) {
        SCOPED_TRACE(command);
        const t2_test::Run run = run_in(mine, command.substr(std::string("scripts/run ").size()));
        EXPECT_EQ(run.exit_status(), 0) << run.out << run.err;
        EXPECT_EQ(run.out, "variant --boot --input my.script\n") << run.err;
    }
}

// --test-image chooses the variant wherever it stands among the options, which pass on without it;
// with a value it is refused as the program refuses one.
TEST_F(ScriptsRun, TestImageChoosesTheVariantWhereverItStands) {
    struct Case {
        const char* arguments;
        const char* out; // the variant's stand-in's line
    };
    const Case cases[] = {
        {"--test-image --boot", "variant --boot\n"},
        {"--boot --test-image", "variant --boot\n"},
        {"--boot --test-image --window 640x480", "variant --boot --window 640x480\n"},
        {"--test-image", "variant \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        fs::remove(cmake_log);
        const t2_test::Run run = run_in(mine, c.arguments);
        ASSERT_TRUE(run.status.has_value()) << "it did not end";
        EXPECT_EQ(run.exit_status(), 0) << run.out << run.err;
        EXPECT_EQ(run.out, c.out) << run.err;
        EXPECT_NE(harness::read_text(cmake_log).value_or("").find("--target tovrin2_test_image\n"), std::string::npos)
            << harness::read_text(cmake_log).value_or("");
    }
    const t2_test::Run run = run_in(mine, "--boot --test-image=1");
    EXPECT_EQ(run.exit_status(), 2) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(
        run.err,
        "scripts/run: --test-image takes no value, but was given '1'\nTry 'scripts/run --help' for the options.\n");
}

// Its help names what it takes itself, --test-image, and then gives the program's own help whole,
// that of the program it would start, at once: nothing is installed or built for it. After an
// option that takes a value, -h is that value, as the program reads it.
TEST_F(ScriptsRun, ItsHelpListsTestImageBeforeTheProgramsHelpAndComesAtOnce) {
    const t2_test::Run program = t2_test::run_to_end({T2_PROGRAM_PATH, "--help"}, {}, folder, 60s);
    ASSERT_EQ(program.exit_status(), 0) << program.err;
    const std::string program_usage = "Usage: tovrin2 [options]\n";
    ASSERT_EQ(program.out.rfind(program_usage, 0), 0u) << program.out;
    const std::string variant_help = "Usage: tovrin2_test_image [options]\n" + program.out.substr(program_usage.size());
    struct Case {
        const char* arguments;
        std::string help; // the program's own, last
    };
    const Case cases[] = {
        {"--help", program.out},
        {"-h", program.out},
        {"--boot -h --window 1x1", program.out},
        {"--test-image --help", variant_help},
        {"--help --test-image", variant_help},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        fs::remove(cmake_log);
        const t2_test::Run run = run_in(mine, c.arguments);
        ASSERT_TRUE(run.status.has_value()) << "it did not end";
        EXPECT_EQ(run.exit_status(), 0) << run.out << run.err;
        EXPECT_EQ(run.out.rfind("Usage: scripts/run [--test-image] [options]\n", 0), 0u) << run.out;
        const std::size_t test_image = run.out.find("\n  --test-image  start tovrin2_test_image instead");
        const std::string own = "\nThe program's own help:\n\n";
        const std::size_t program_help = run.out.find(own);
        EXPECT_NE(test_image, std::string::npos) << run.out;
        ASSERT_NE(program_help, std::string::npos) << run.out;
        EXPECT_LT(test_image, program_help) << run.out;
        EXPECT_EQ(run.out.substr(program_help + own.size()), c.help);
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(fs::exists(cmake_log)) << harness::read_text(cmake_log).value_or("");
    }
    const t2_test::Run run = run_in(mine, "--input -h");
    EXPECT_EQ(run.exit_status(), 2) << run.out << run.err;
    EXPECT_EQ(run.err, "tovrin2: --input: can't open -h: No such file or directory\n");
}

} // namespace
