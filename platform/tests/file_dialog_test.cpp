// The file dialog over a stand-in "zenity" placed first on the search path: what it prints on
// each exit status, and no program at all.
#include "platform/file_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder as the whole search path, so the only zenity that can be found
// there is the script a test writes with stand_in. The script leaves its arguments in a file next
// to it, which lets a test check both the result and the command line.
class FileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("file-dialog-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        if (const char* path = std::getenv("PATH")) old_path = path;
        setenv("PATH", folder.c_str(), 1);
    }
    void TearDown() override {
        if (old_path) setenv("PATH", old_path->c_str(), 1);
        fs::remove_all(folder);
    }
    // A zenity that records its arguments, prints `output` and exits with `status`.
    void stand_in(const std::string& output, int status) {
        const fs::path script = folder / "zenity";
        // `output` becomes the shell printf's format inside single quotes, so a backslash and n in
        // it print a newline, and a quote or percent sign would not come through as itself. Each
        // run overwrites the arguments of the one before.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (folder / "arguments").string()
                              << "'\nprintf '" << output << "'\nexit " << status << "\n";
        // Without the execute permission the script could not be started as a program.
        fs::permissions(script, fs::perms::owner_all);
    }
    std::string arguments() {
        std::ifstream in(folder / "arguments");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path folder;
    // Holds no value when PATH was unset, which differs from an empty PATH.
    std::optional<std::string> old_path;
};

TEST_F(FileDialog, AChosenFileIsHandedOverAndACancelIsNot) {
    std::vector<fs::path> paths;
    stand_in("/games/my image.z64\\n", 0);
    EXPECT_EQ(platform::open_file_dialog(false, paths), platform::FileDialogResult::chosen);
    EXPECT_EQ(paths, (std::vector<fs::path>{"/games/my image.z64"}));
    EXPECT_EQ(arguments(), "--file-selection\n--title=Choose a file\n");

    stand_in("/a.nqm\\n/b folder/c.nqm\\n", 0);
    EXPECT_EQ(platform::open_file_dialog(true, paths), platform::FileDialogResult::chosen);
    // Paths are split at newlines only, so the space in "/b folder" stays, and the path from the
    // first dialog is gone.
    EXPECT_EQ(paths, (std::vector<fs::path>{"/a.nqm", "/b folder/c.nqm"}));
    EXPECT_NE(arguments().find("--multiple"), std::string::npos);

    // `paths` still holds two entries from the dialog before, so the first pass also shows that a
    // cancel clears them.
    for (const int status : {1, 5}) {
        stand_in("", status);
        EXPECT_EQ(platform::open_file_dialog(false, paths), platform::FileDialogResult::cancelled) << status;
        EXPECT_TRUE(paths.empty());
    }
    // Exit status 0 alone is not a choice: a path must be printed too.
    stand_in("", 0);
    EXPECT_EQ(platform::open_file_dialog(false, paths), platform::FileDialogResult::cancelled) << "nothing printed";
}

TEST_F(FileDialog, ATitledDialogSaysWhatItChoosesAndOffersItsFilters) {
    std::vector<fs::path> paths;
    stand_in("/games/t.v64\\n", 0);
    EXPECT_EQ(platform::open_file_dialog(false, "Choose the cartridge image",
                                         {{"Cartridge images", {"*.z64", "*.n64", "*.v64"}}, {"All files", {"*"}}},
                                         paths),
              platform::FileDialogResult::chosen);
    EXPECT_EQ(paths, (std::vector<fs::path>{"/games/t.v64"}));
    // Each filter is one argument: its name, " | ", then its patterns joined by spaces, in the
    // order given.
    EXPECT_EQ(arguments(), "--file-selection\n--title=Choose the cartridge image\n"
                           "--file-filter=Cartridge images | *.z64 *.n64 *.v64\n--file-filter=All files | *\n");

    stand_in("/a.nqm\\n/b.lmz\\n", 0);
    EXPECT_EQ(platform::open_file_dialog(true, "Choose mods to install", {{"Mod packages", {"*.nqm"}}}, paths),
              platform::FileDialogResult::chosen);
    // The filter names only *.nqm, yet /b.lmz is handed over: what the dialog prints is not
    // checked against the filters.
    EXPECT_EQ(paths, (std::vector<fs::path>{"/a.nqm", "/b.lmz"}));
    // The separator is itself a newline, and the script adds one after each argument, hence the
    // two in a row.
    EXPECT_EQ(arguments(), "--file-selection\n--title=Choose mods to install\n--multiple\n--separator=\n\n"
                           "--file-filter=Mod packages | *.nqm\n");
}

TEST_F(FileDialog, WithoutZenityNoDialogIsAvailable) {
    std::vector<fs::path> paths{"left over"};
    EXPECT_EQ(platform::open_file_dialog(false, paths), platform::FileDialogResult::unavailable);
    EXPECT_TRUE(paths.empty());
}

} // namespace

namespace {

TEST_F(FileDialog, AFolderOrANameToSaveUnderIsChosenWithTheRightDialogAndItsFilters) {
    fs::path path;
    stand_in("/dumps/\\n", 0);
    EXPECT_EQ(platform::choose_path(platform::FileDialogKind::folder, {{"Ignored", {"*.x"}}}, path),
              platform::FileDialogResult::chosen);
    // Paths compare by their parts, and "/dumps/" differs from "/dumps", so the trailing slash has
    // to survive.
    EXPECT_EQ(path, fs::path("/dumps/"));
    EXPECT_EQ(arguments(), "--file-selection\n--directory\n--title=Choose a folder\n") << "a folder has no filter";

    stand_in("/packs/new pack.lmz\\n", 0);
    EXPECT_EQ(platform::choose_path(platform::FileDialogKind::save_file,
                                    {{"LMZ Files", {"*.lmz"}}, {"Image Files", {"*.dds", "*.png"}}}, path),
              platform::FileDialogResult::chosen);
    EXPECT_EQ(path, fs::path("/packs/new pack.lmz"));
    // The whole text is compared, so the order of the options counts as well as their presence.
    EXPECT_EQ(arguments(), "--file-selection\n--save\n--confirm-overwrite\n--title=Save as\n"
                           "--file-filter=LMZ Files | *.lmz\n--file-filter=Image Files | *.dds *.png\n");

    stand_in("", 1);
    // Filled beforehand so that the check below proves the cancel emptied it.
    path = "left over";
    EXPECT_EQ(platform::choose_path(platform::FileDialogKind::open_file, {}, path),
              platform::FileDialogResult::cancelled);
    EXPECT_TRUE(path.empty());
    // An empty filter list adds no filter argument, which leaves the same command line as an
    // untitled open_file_dialog for one file.
    EXPECT_EQ(arguments(), "--file-selection\n--title=Choose a file\n");
}

} // namespace
