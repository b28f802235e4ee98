// Committing and discarding staged mod files, the default installer and the block-reason texts.
#include "quarn/mod_install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace mods = quarn::mods;

// Gives each test an empty directory and a default installer. A staged file stands beside its
// target under the same name with .new added: a.nrm.new is to become a.nrm.
class ModInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // directories.
        dir = fs::temp_directory_path() / ("quarn_mod_install_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An aborted run may have left files under the same name, which would upset the file
        // counts.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the installer looks at the file.
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    static std::string read(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    size_t file_count() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }

    fs::path dir;
    mods::ModInstaller installer;
};

TEST_F(ModInstall, FinishMovesStagedFilesIntoPlaceAndRemovesTheOldOnes) {
    write(dir / "a.nrm", "old a");
    write(dir / "a.nrm.new", "new a");
    write(dir / "a.dll.new", "new a code");
    write(dir / "b.nrm.new", "new b");
    mods::ModInstallation installation;
    // The last field is true for a, which has an older a.nrm in place, and false for b, which is
    // new. a also brings a second file, a.dll, staged like the main one.
    installation.entries = {{"a", "A", {}, dir / "a.nrm", {dir / "a.dll"}, true},
                            {"b", "B", {}, dir / "b.nrm", {}, false}};
    // The list starts with an old message to show that the call clears it rather than adding to
    // it.
    std::vector<std::string> errors = {"stale"};
    installer.finish_mod_installation(installation, errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(read(dir / "a.nrm"), "new a");
    EXPECT_EQ(read(dir / "a.dll"), "new a code");
    EXPECT_EQ(read(dir / "b.nrm"), "new b");
    // Just a.nrm, a.dll and b.nrm remain of the four files written and any made along the way.
    EXPECT_EQ(file_count(), 3u) << "no staged or set-aside file is left";
}

TEST_F(ModInstall, AMissingStagedFileKeepsTheInstalledOneAndIsReported) {
    write(dir / "a.nrm", "old a");
    mods::ModInstallation installation;
    // No a.nrm.new was written, so the replacement has to fail without losing the old a.nrm, not
    // even by leaving it under another name.
    installation.entries = {{"a", "A", {}, dir / "a.nrm", {}, true}};
    std::vector<std::string> errors;
    installer.finish_mod_installation(installation, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("a.nrm"), std::string::npos);
    EXPECT_EQ(read(dir / "a.nrm"), "old a");
    EXPECT_EQ(file_count(), 1u);
}

TEST_F(ModInstall, CancelDeletesOnlyTheStagedFiles) {
    write(dir / "a.nrm", "old a");
    write(dir / "a.nrm.new", "new a");
    write(dir / "a.dll.new", "new a code");
    mods::ModInstallation installation;
    // The second entry has no files on disk at all; cancelling it must still succeed.
    installation.entries = {{"a", "A", {}, dir / "a.nrm", {dir / "a.dll"}, true},
                            {"gone", "Gone", {}, dir / "gone.nrm", {}, false}};
    std::vector<std::string> errors = {"stale"};
    installer.cancel_mod_installation(installation, errors);
    EXPECT_TRUE(errors.empty()) << "a staged file that is already gone is no failure";
    EXPECT_EQ(read(dir / "a.nrm"), "old a");
    EXPECT_EQ(file_count(), 1u);
}

TEST_F(ModInstall, TheDefaultInstallerStagesNothingAndReportsEveryFile) {
    write(dir / "one.zip", "x");
    write(dir / "two.txt", "y");
    mods::ModInstallation installation;
    size_t progress_calls = 0;
    // The default installer adds one error for each file, in the order given, and leaves both
    // files where they are.
    installer.install_mods(
        {dir / "one.zip", dir / "two.txt"},
        [&](size_t done, size_t total) {
            ++progress_calls;
            EXPECT_EQ(total, 2u);
            // The counter is raised first, so done must be 1 and then 2: progress is reported once
            // per file, after counting it.
            EXPECT_EQ(done, progress_calls);
        },
        installation);
    ASSERT_EQ(installation.errors.size(), 2u);
    EXPECT_NE(installation.errors[0].find("one.zip"), std::string::npos);
    EXPECT_NE(installation.errors[1].find("two.txt"), std::string::npos);
    EXPECT_TRUE(installation.entries.empty());
    EXPECT_EQ(progress_calls, 2u);
    EXPECT_EQ(file_count(), 2u);
}

TEST(ModBlockReason, Texts) {
    EXPECT_EQ(mods::get_mod_block_reason_text(1), "This mod has already been integrated into the game");
    EXPECT_EQ(mods::get_mod_block_reason_text(2), "This version of the mod is known to cause issues. Please update it");
    EXPECT_EQ(mods::get_mod_block_reason_text(3), "This mod is known to cause issues. Please uninstall it");
    // Values just outside the known range of 1 to 3, and a negative one, get the fallback text.
    for (int other : {0, 4, -1}) EXPECT_EQ(mods::get_mod_block_reason_text(other), "Reason is unknown");
}

} // namespace
