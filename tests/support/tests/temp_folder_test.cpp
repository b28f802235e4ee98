// The tests' folders: a child that ends without its destructors (a death test's, a crashing or
// killed one) leaves its folder inside its test program's run folder, which goes as the program
// ends.

#include "harness/owned_process.h"
#include "harness/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* report_variable = "QUARN_TEST_FOLDER_REPORT";

// Run only as a child of the test below (it is disabled otherwise): it writes its run folder to the
// report, then a forked child of its own makes a folder, writes it to the report and ends at once,
// as a dying death test does.
TEST(TempFolderChild, DISABLED_AForkedChildEndsWithoutItsDestructors) {
    const char* report = std::getenv(report_variable);
    ASSERT_NE(report, nullptr);
    std::ofstream(report) << harness::detail::run_folder().string() << "\n";
    const pid_t child = fork();
    if (child == 0) {
        const harness::TempFolder folder;
        std::ofstream(report, std::ios::app) << folder.path().string() << "\n";
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The same from a death test's child, which runs the program again from its start (a run folder
// of its own, were it not named to it) and ends without its destructors.
TEST(TempFolderChild, DISABLED_AReExecutedDeathTestChildEndsWithoutItsDestructors) {
    const char* report = std::getenv(report_variable);
    ASSERT_NE(report, nullptr);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const harness::TempFolder folder;
            std::ofstream(report, std::ios::app) << folder.path().string() << "\n";
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// The program above as a test run starts it, without a run folder of its parent's and with a
// temporary folder of its own, which holds every run folder it and its children make: nothing is
// left in it once the program ended.
TEST(TempFolder, AFolderLeftByAChildThatEndedWithoutItsDestructorGoesWithTheProgramsRun) {
    const harness::TempFolder folder;
    const std::string report = (folder / "report.txt").string();
    const std::filesystem::path temp = folder / "temp";
    std::filesystem::create_directories(temp);
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("QUARN_TEST_RUN_FOLDER=", 0) != 0 && text.rfind("TMPDIR=", 0) != 0) env.push_back(text);
    }
    env.push_back(std::string(report_variable) + "=" + report);
    env.push_back("TMPDIR=" + temp.string());
    harness::OwnedProcess child =
        harness::start_owned({"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=TempFolderChild.*"},
                             env, folder / "out.txt", folder / "err.txt");
    ASSERT_TRUE(child.running());
    const std::optional<int> ended = child.wait_for(std::chrono::seconds(60));
    ASSERT_TRUE(ended) << "the child program did not end";
    const int status = *ended;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n"
                                                               << harness::read_text(folder / "out.txt").value_or("");

    std::istringstream lines(harness::read_text(report).value_or(""));
    std::string run, forked, reexecuted;
    std::getline(lines, run);
    std::getline(lines, forked);
    std::getline(lines, reexecuted);
    ASSERT_FALSE(run.empty()) << "no run folder reported";
    ASSERT_FALSE(forked.empty()) << "no folder of the forked child reported";
    ASSERT_FALSE(reexecuted.empty()) << "no folder of the death test's child reported";
    EXPECT_EQ(std::filesystem::path(run).parent_path(), temp) << "the child program made a run folder of its own";
    for (const std::string& left : {forked, reexecuted}) {
        EXPECT_EQ(std::filesystem::path(left).parent_path(), std::filesystem::path(run))
            << left << " does not lie in the run folder";
        EXPECT_FALSE(std::filesystem::exists(left)) << left << " was left behind";
    }
    std::vector<std::string> remaining;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(temp))
        remaining.push_back(entry.path().string());
    EXPECT_EQ(remaining, std::vector<std::string>{}) << "left behind in the child program's temporary folder";
}

} // namespace
