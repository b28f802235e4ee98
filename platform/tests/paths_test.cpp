/*
 * Checks the paths derived from the running program and its environment. The tests that depend on
 * environment variables set them through a scoped guard, whose destructor restores them before
 * later tests run. The last test calls the same function before and after a marker file appears in
 * a folder, so the marker alone accounts for the different answer.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Sets or unsets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before the variable changes, because setenv and unsetenv may
        // invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the callers pass string
    // literals.
    const char* name_;
    // Empty when the variable was unset, which the destructor restores differently from a variable
    // set to an empty string.
    std::optional<std::string> old_;
};

TEST(Paths, ExecutablePathIsThisTestProgram) {
    const auto path = platform::executable_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "platform_tests");
}

TEST(Paths, UserDataHomeFollowsTheXdgRules) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg"},
        {"relative/xdg", "/home/u", "/home/u/.local/share"}, // a relative value is ignored
        {"", "/home/u", "/home/u/.local/share"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // Both guards end with each pass of the loop, so every case starts from the environment
        // the test was given.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(platform::user_data_home(), std::filesystem::path(c.expected)) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(Paths, AppDataFolderIsThePortableFolderOnlyWithItsMarker) {
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "portable_app_test";
    // A marker left by an interrupted run would make the first expectation fail.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ScopedEnv xdg("XDG_DATA_HOME", "/data/xdg");

    EXPECT_EQ(platform::app_data_folder("Tovrin2Quarniled", folder), "/data/xdg/Tovrin2Quarniled");
    std::ofstream(folder / "portable.txt") << "";
    EXPECT_EQ(platform::app_data_folder("Tovrin2Quarniled", folder), folder);
    std::filesystem::remove_all(folder);
}

} // namespace
