// Program identity, folders, dialogs and the UTF-8 conversion.
#include "quarnui/program_config.h"

#include "harness/temp_folder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace {

using quarnui::get_app_folder_path;

// Both things the data folder lookup depends on, the working directory and XDG_DATA_HOME, belong
// to the whole process, so the fixture points them into one temporary folder for each test and
// puts them back afterwards.
class WorkingFolder : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
        const char* data = std::getenv("XDG_DATA_HOME");
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned.
        previous_data_ = data ? std::optional<std::string>(data) : std::nullopt;
        setenv("XDG_DATA_HOME", (folder_.path() / "xdg").c_str(), 1);
        quarnui::programconfig::set_program_id("Tovrin2Quarniled");
    }
    void TearDown() override {
        // Members are destroyed after TearDown, so the process has left the temporary folder
        // before folder_ goes.
        std::filesystem::current_path(previous_);
        if (previous_data_) {
            setenv("XDG_DATA_HOME", previous_data_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    harness::TempFolder folder_;
    std::filesystem::path previous_;
    // Empty optional means the variable was not set at all, which TearDown restores by unsetting
    // it; a variable set to an empty string is kept as such.
    std::optional<std::string> previous_data_;
};

TEST_F(WorkingFolder, PortableFileKeepsTheDataInTheWorkingFolder) {
    // The temporary stream is destroyed at the end of this statement, so the file exists and is
    // closed before the lookup.
    std::ofstream("portable.txt") << "";
    EXPECT_EQ(get_app_folder_path(), std::filesystem::current_path());
    std::filesystem::remove("portable.txt");
    // The same process now gets the other answer, so the lookup has to notice the file's removal
    // instead of keeping its first result. The path is XDG_DATA_HOME followed by the program id.
    EXPECT_EQ(get_app_folder_path(), folder_.path() / "xdg" / "Tovrin2Quarniled");
    // A folder of that name counts as well.
    std::filesystem::create_directory("portable.txt");
    EXPECT_EQ(get_app_folder_path(), std::filesystem::current_path());
}

TEST(ProgramConfig, AssetPathIsRelativeAndIndependentOfTheDataFolder) {
    EXPECT_EQ(quarnui::get_asset_path("quarn.rcss"), std::filesystem::path("assets/quarn.rcss"));
    EXPECT_EQ(quarnui::get_program_path(), std::filesystem::path());
}

TEST(ProgramConfig, UnsetNameNamesTheMissingCall) {
    // The name is never set in this executable, so its error is reachable.
    try {
        quarnui::programconfig::get_program_name();
        // Reached only if nothing was thrown. An exception of another type passes the handler and
        // fails the test as well.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Program name has not been set. Run quarnui::programconfig::set_program_name(...) first.");
    }
}

TEST(ProgramConfig, DialogsReportChoicesInOrderAndCancelAsFalse) {
    std::vector<std::filesystem::path> script;
    bool choose = true;
    // The backend answers in place of a real dialog. It holds script and choose by reference, so
    // changing them between calls changes the next answer.
    quarnui::set_file_dialog_backend([&](bool, std::vector<std::filesystem::path>& chosen) {
        chosen = script;
        return choose;
    });
    script = {"/a/one.zip", "/b/two.zip", "/c/three.zip"};
    std::list<std::filesystem::path> got;
    bool ok = false;
    quarnui::open_file_dialog_multiple([&](bool chosen, const std::list<std::filesystem::path>& paths) {
        ok = chosen;
        got = paths;
    });
    // Checked straight after the call: this form runs its callback before it returns.
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, (std::list<std::filesystem::path>{"/a/one.zip", "/b/two.zip", "/c/three.zip"}));

    // The script still holds three paths, so the empty list below shows that a cancelled dialog
    // drops whatever the backend filled in.
    choose = false;
    quarnui::open_file_dialog_multiple([&](bool chosen, const std::list<std::filesystem::path>& paths) {
        ok = chosen;
        got = paths;
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(got.empty());

    // Starts non-empty, so that an empty path afterwards can only have come from the callback.
    std::filesystem::path single{"x"};
    quarnui::open_file_dialog([&](bool chosen, const std::filesystem::path& path) {
        ok = chosen;
        single = path;
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(single.empty());
    // The backend refers to this test's locals and must not outlast them; removing it also lets
    // the platform dialog run below.
    quarnui::set_file_dialog_backend(nullptr);

    // Without the dialog program (no zenity on the search path) the platform dialog reports "no
    // dialog": false, never an error.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    // The cancelled dialog left this false, so it is set to true to prove that the callback ran.
    ok = true;
    quarnui::open_file_dialog([&](bool chosen, const std::filesystem::path&) { ok = chosen; });
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(ok);
}

// A dialog run in the background is the only one: while it is open a second request (a second
// press of Load ROM or Install Mods) opens nothing; once it has closed the next one opens.
TEST(ProgramConfig, OneBackgroundDialogAtATime) {
    // Guards opened, release and results, which the test shares with the dialog's thread.
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int opened = 0;
    quarnui::set_file_dialog_backend([&](bool, std::vector<std::filesystem::path>& chosen) {
        std::unique_lock lock(mutex);
        ++opened;
        changed.notify_all();
        // Waiting gives up the mutex, so the test can take it to set release. The second dialog
        // finds release already true and passes straight through.
        changed.wait(lock, [&] { return release; });
        chosen = {"/games/one.z64", "/mods/a.nqm"};
        return true;
    });
    std::vector<std::string> results;
    const auto single = [&](bool chosen, const std::filesystem::path& path) {
        std::lock_guard lock(mutex);
        results.push_back((chosen ? "chosen " : "cancelled ") + path.string());
    };
    const auto multiple = [&](bool chosen, const std::list<std::filesystem::path>& paths) {
        std::lock_guard lock(mutex);
        results.push_back((chosen ? "chosen " : "cancelled ") + std::to_string(paths.size()));
    };
    EXPECT_TRUE(quarnui::open_file_dialog_in_background(quarnui::cartridge_image_dialog(), single));
    {
        std::unique_lock lock(mutex);
        // Holds the test until the first dialog is inside the backend, where it stays until
        // release is set; the refusals below therefore meet a dialog that is certainly open.
        changed.wait(lock, [&] { return opened == 1; });
    }
    EXPECT_TRUE(quarnui::is_file_dialog_open());
    EXPECT_FALSE(quarnui::open_file_dialog_in_background(quarnui::cartridge_image_dialog(), single));
    EXPECT_FALSE(quarnui::open_file_dialog_multiple_in_background(quarnui::mod_packages_dialog(), multiple));
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    // Called with the mutex free, since the backend and the callback both need it to finish.
    quarnui::wait_for_file_dialogs();
    EXPECT_FALSE(quarnui::is_file_dialog_open());
    EXPECT_TRUE(quarnui::open_file_dialog_multiple_in_background(quarnui::mod_packages_dialog(), multiple));
    quarnui::wait_for_file_dialogs();
    EXPECT_EQ(opened, 2);
    // The backend gives two paths each time: the single dialog passes on the first, the multiple
    // one reports both. The two refused requests add no entry, so their callbacks never ran.
    EXPECT_EQ(results, (std::vector<std::string>{"chosen /games/one.z64", "chosen 2"}));
    quarnui::set_file_dialog_backend(nullptr);

    // Each dialog is titled for what it chooses, its own files first, then all files.
    EXPECT_EQ(quarnui::cartridge_image_dialog().title, "Choose the cartridge image");
    EXPECT_EQ(quarnui::cartridge_image_dialog().filters.front().second,
              (std::vector<std::string>{"*.z64", "*.n64", "*.v64"}));
    EXPECT_EQ(quarnui::mod_packages_dialog().title, "Choose mods to install");
    EXPECT_EQ(quarnui::mod_packages_dialog().filters.front().second,
              (std::vector<std::string>{"*.nqm", "*.zip", "*.lmz"}));
    for (const quarnui::FileDialogRequest* request :
         {&quarnui::cartridge_image_dialog(), &quarnui::mod_packages_dialog()}) {
        EXPECT_EQ(request->filters.back().second, std::vector<std::string>{"*"});
    }
}

TEST(ProgramConfig, QuitPromptAsksWithCancelFocused) {
    quarnui::PromptRequest seen;
    // Keeps the request instead of showing it, so its fields can be read without any UI.
    quarnui::set_prompt_opener([&](quarnui::PromptRequest r) { seen = std::move(r); });
    quarnui::open_quit_game_prompt();
    quarnui::set_prompt_opener(nullptr);
    EXPECT_EQ(seen.header, "Are you sure you want to quit?");
    EXPECT_EQ(seen.text, "Any progress since your last save will be lost.");
    EXPECT_EQ(seen.confirm_label, "Quit");
    EXPECT_EQ(seen.cancel_label, "Cancel");
    EXPECT_EQ(seen.confirm_style, 5u);
    EXPECT_EQ(seen.cancel_style, 2u);
    EXPECT_TRUE(seen.focus_on_cancel);
    // Stops the test here if the action is empty, before the call below.
    ASSERT_TRUE(seen.cancel_action);
    seen.cancel_action(); // does nothing
}

TEST(Utf8ToUtf16, ConvertsAndRejects) {
    EXPECT_EQ(win32::Utf8ToUtf16(""), L"");
    // One, two and three byte forms: C3 A9 gives 3 * 64 + 0x29 = 0xE9, and E2 82 AC gives 0x2000 +
    // 0x80 + 0x2C = 0x20AC.
    EXPECT_EQ(win32::Utf8ToUtf16("A\xC3\xA9\xE2\x82\xAC"), (std::wstring{L'A', wchar_t(0xE9), wchar_t(0x20AC)}));
    // U+1F600 becomes a surrogate pair.
    EXPECT_EQ(win32::Utf8ToUtf16("\xF0\x9F\x98\x80"), (std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}));
    // In order: a continuation byte with no lead, a sequence cut short, an overlong slash, the
    // encoded surrogate U+D800, U+110000 just past the last code point, and a byte UTF-8 never
    // uses.
    for (const char* bad : {"\x80", "a\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
        try {
            win32::Utf8ToUtf16(bad);
            // Records the failure without leaving the test, so the remaining sequences are still
            // tried.
            ADD_FAILURE() << "accepted an invalid sequence";
        } catch (const win32::Utf8ConversionException& e) {
            EXPECT_STREQ(e.what(), "Invalid UTF-8 sequence found in input string.");
            EXPECT_EQ(e.ErrorCode(), 1113u);
        }
    }
}

} // namespace
