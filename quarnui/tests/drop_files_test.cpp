// Dropped-file mod installation in the UI started through its own init hook, with a recording
// mod installer (the package formats are the installer's own business) that stages real files.
#include "hook_fixture.h"

#include "quarnui/drop_files.h"
#include "quarnui/menu_input_hooks.h"
#include "quarnui/input_routing.h"
#include "quarnui/prompt.h"

#include <quarn/mod_install.h>
#include <quarn/mods.h>

#include "harness/zip_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <stdlib.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace q = quarnui;
namespace mods = quarn::mods;

// Sends dropped files through the UI's installation flow, with a scripted installer and a scripted
// set of known mods standing in for the process's own. The installer and the mod menu hooks write
// lines to one shared log, reached through g_calls between SetUp and TearDown, so a test can check
// the order of tab change, staging, commit and list refresh. Staged files are real ones in a
// folder of the test's own, so the outcome is read from disk as well. Other tests ask only what a
// dropped file is taken for, or whether a drop is refused before any installer sees it.
std::vector<std::string>* g_calls = nullptr;

// Answers what the test scripts; cancelling and committing are the real file moves.
class RecordingInstaller : public mods::ModInstaller {
public:
    // Logs the bare file names, since the folder differs from run to run, and then stages the
    // scripted entries. The entries come from `result` and not from the paths, so what was dropped
    // has no influence on the answer.
    void install_mods(const std::vector<fs::path>& paths, const mods::InstallProgress&,
                      mods::ModInstallation& out) override {
        std::string line = "install";
        for (const fs::path& p : paths) line += " " + p.filename().string();
        g_calls->push_back(line);
        // Noted during the call, because the wait notice is closed again by the time the drop
        // returns.
        header_while_staging = q::get_prompt_header() != nullptr;
        for (const mods::ModInstallEntry& entry : result.entries)
            std::ofstream(mods::staged_path(entry.mod_file)) << "new";
        out = result;
    }
    // The number of entries is logged before the base class discards the staged files, so "cancel
    // 2" tells that both entries of a drop were given up together.
    void cancel_mod_installation(const mods::ModInstallation& i, std::vector<std::string>& errors) override {
        g_calls->push_back("cancel " + std::to_string(i.entries.size()));
        ModInstaller::cancel_mod_installation(i, errors);
    }
    // Logged in the same way as a cancel, and the base class then puts the staged files in their
    // final places.
    void finish_mod_installation(const mods::ModInstallation& i, std::vector<std::string>& errors) override {
        g_calls->push_back("finish " + std::to_string(i.entries.size()));
        ModInstaller::finish_mod_installation(i, errors);
    }
    // A file not in the map has an empty id, which the overwrite prompt has to cope with.
    std::string get_mod_id_from_filename(const std::string& name) override {
        auto it = ids_by_file.find(name);
        return it != ids_by_file.end() ? it->second : "";
    }
    // Only logged, without a call to the base class: the tests need its place in the order and
    // have no opened mods to close.
    void close_mods() override { g_calls->push_back("close_mods"); }

    mods::ModInstallation result;
    std::map<std::string, std::string> ids_by_file;
    bool header_while_staging = false;
};

// Looks mods up by id in a map the test fills. An id without an entry gives no details, the second
// way in which an overwritten mod can be unknown.
class KnownMods : public mods::ModContext {
public:
    std::optional<mods::ModDetails> get_details_for_mod(const std::string& id) override {
        auto it = details.find(id);
        return it != details.end() ? std::optional(it->second) : std::nullopt;
    }
    std::map<std::string, mods::ModDetails> details;
};

// Swaps the recording installer and the known mods in for the length of a test and keeps the
// process's own aside. `installer` and `known` are plain pointers to objects whose ownership has
// been handed over, good only until these are replaced.
class DropFiles : public quarnui_testing::HookFixture {
protected:
    void SetUp() override {
        HookFixture::SetUp();
        // The log has to be reachable before the installer and the hooks that write to it are put
        // in place.
        g_calls = &calls;
        q::init_prompt_context();
        auto owned = std::make_unique<RecordingInstaller>();
        // The plain pointer is taken before the move, which leaves `owned` empty.
        installer = owned.get();
        previous_installer = mods::replace_mod_installer(std::move(owned));
        auto context = std::make_unique<KnownMods>();
        known = context.get();
        previous_context = mods::replace_mod_context(std::move(context));
        // These lambdas capture nothing and find the log through the global pointer.
        q::set_mod_menu_hooks(
            {[](const std::string& tab) { g_calls->push_back("set_tab " + tab); },
             [](bool rescan) { g_calls->push_back(rescan ? "update_mod_list rescan" : "update_mod_list"); }});
        // The process id and the test's name keep test programs running side by side out of each
        // other's folders.
        dir = fs::temp_directory_path() / ("quarnui_drop_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left behind under the same name would upset the checks for missing files, so it
        // is emptied first.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // The hooks and the installer go before g_calls is cleared, so nothing of this test is left
    // that would write through a null pointer. The base class is torn down last, the reverse of
    // SetUp.
    void TearDown() override {
        q::set_mod_menu_hooks({});
        mods::replace_mod_installer(std::move(previous_installer));
        mods::replace_mod_context(std::move(previous_context));
        g_calls = nullptr;
        fs::remove_all(dir);
        HookFixture::TearDown();
    }

    // An entry for a mod file in the test's folder; an overwriting one has its old file there.
    mods::ModInstallEntry entry(const std::string& file, const std::string& name, quarn::Version version,
                                bool overwrites) {
        const fs::path path = dir / file;
        // "old" here against the "new" that staging writes lets a test tell from the contents
        // which file survived.
        if (overwrites) std::ofstream(path) << "old";
        return {file, name, version, path, {}, overwrites};
    }
    // A file that cannot be opened reads as an empty string.
    static std::string contents(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Handles the prompt's pending updates first and then reads the element's direct children
    // only; text nested deeper is not collected.
    std::string text_of(q::Element* e) {
        q::ContextId prompt = q::get_prompt_context();
        prompt.open();
        prompt.process_updates();
        // Text nodes, with the line breaks a newline became.
        std::string text;
        for (int i = 0; i < e->get_base()->GetNumChildren(); ++i) {
            quarndoc::Element* child = e->get_base()->GetChild(i);
            if (child->GetTagName() == "br") text += "\n";
            if (child->GetTagName() == "#text") text += static_cast<quarndoc::ElementText*>(child)->GetText();
        }
        prompt.close();
        return text;
    }
    bool prompt_shown() { return q::is_context_shown(q::get_prompt_context()); }
    // Gives the click to the button's own handler, so neither layout nor a pointer position
    // matters.
    void press(int index) {
        q::ContextId prompt = q::get_prompt_context();
        prompt.open();
        q::get_prompt_button(index)->handle_event({q::EventType::Click, q::EventClick{}});
        prompt.close();
    }
    // The archive is never created: the recording installer looks at its name alone.
    void drop() { q::drop_files({dir / "dropped.zip"}); }

    std::vector<std::string> calls;
    RecordingInstaller* installer = nullptr;
    KnownMods* known = nullptr;
    std::unique_ptr<mods::ModInstaller> previous_installer;
    std::unique_ptr<mods::ModContext> previous_context;
    fs::path dir;
};

TEST_F(DropFiles, NewModInstallsWithoutQuestionAndRefreshesTheList) {
    installer->result.entries = {entry("fresh.nrm", "Fresh", {1, 0, 0, ""}, false)};
    drop();
    // The whole log is compared, so a call too many or out of place fails. Nothing is overwritten
    // here, and so there is no close_mods before the finish.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"set_tab mods", "install dropped.zip", "finish 1", "update_mod_list rescan"}));
    EXPECT_EQ(fake.config_opens, 1);
    EXPECT_TRUE(installer->header_while_staging);
    EXPECT_FALSE(prompt_shown()) << "the wait notice is closed";
    EXPECT_EQ(contents(dir / "fresh.nrm"), "new");
    EXPECT_FALSE(fs::exists(dir / "fresh.nrm.new"));
}

// Two errors come along with one good entry. The errors decide: the good entry is cancelled as
// well, and no commit follows.
TEST_F(DropFiles, ErrorsAreJoinedAndNothingOfTheDropIsInstalled) {
    installer->result.errors = {"bad.zip is not a valid zip", "junk.txt is not a mod"};
    installer->result.entries = {entry("good.nrm", "Good", {1, 0, 0, ""}, false)};
    drop();
    EXPECT_TRUE(prompt_shown());
    EXPECT_EQ(text_of(q::get_prompt_header()), "Error Installing Mods");
    EXPECT_EQ(text_of(q::get_prompt_body()), "bad.zip is not a valid zip\njunk.txt is not a mod");
    // The one button of an info prompt is the right-hand one.
    EXPECT_EQ(text_of(q::get_prompt_button(1)->get_label()), "OK");
    EXPECT_EQ(q::get_prompt_button(1)->get_style(), q::ButtonStyle::Elevated);
    EXPECT_EQ(calls.back(), "cancel 1");
    EXPECT_FALSE(fs::exists(dir / "good.nrm.new")) << "the mod that staged is discarded too";
    EXPECT_FALSE(fs::exists(dir / "good.nrm"));
    press(1);
    EXPECT_FALSE(prompt_shown());
    EXPECT_EQ(calls.back(), "cancel 1") << "OK does nothing more";
}

TEST_F(DropFiles, AFileThatIsNoModGivesOneErrorLineWithTheRealInstaller) {
    // The process's own installer reads no package format: one line, nothing staged.
    mods::replace_mod_installer(nullptr);
    // The return value discarded above owned the recording installer, which is now destroyed, so
    // the pointer must not be used again.
    installer = nullptr;
    std::ofstream(dir / "notes.txt") << "hello";
    q::drop_files({dir / "notes.txt"});
    EXPECT_EQ(text_of(q::get_prompt_header()), "Error Installing Mods");
    const std::string body = text_of(q::get_prompt_body());
    EXPECT_EQ(body.find('\n'), std::string::npos);
    EXPECT_NE(body.find("notes.txt"), std::string::npos);
    // The single entry left in the folder is notes.txt itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "nothing staged";
}

TEST_F(DropFiles, OverwriteLinesNameOldAndNewVersions) {
    // One entry for each kind of line. Equal names give one name with two versions, and a changed
    // name gives both names. A file without an id, and an id without details, both show "?" and
    // 0.0.0. The entry that overwrites nothing gets no line.
    installer->result.entries = {
        entry("same.nrm", "Lantern", {1, 1, 0, ""}, true),
        entry("fresh.nrm", "Fresh", {1, 0, 0, ""}, false),
        entry("renamed.nrm", "Big Lantern", {2, 0, 0, "-rc1"}, true),
        entry("orphan.nrm", "Orphan", {0, 3, 0, ""}, true),
        entry("stale.nrm", "Stale", {1, 0, 1, ""}, true),
    };
    // orphan.nrm is left out and so has no id, while stale.nrm has the id "gone", for which no
    // details are known.
    installer->ids_by_file = {{"same.nrm", "lantern"}, {"renamed.nrm", "lamp"}, {"stale.nrm", "gone"}};
    mods::ModDetails lantern, lamp;
    lantern.display_name = "Lantern";
    lantern.version = {1, 0, 0, ""};
    lamp.display_name = "Lamp";
    lamp.version = {1, 4, 2, "-beta"};
    known->details = {{"lantern", lantern}, {"lamp", lamp}};

    drop();
    EXPECT_EQ(text_of(q::get_prompt_header()), "Overwrite Mods?");
    EXPECT_EQ(text_of(q::get_prompt_body()), "Lantern (1.0.0 -> 1.1.0)\n"
                                             "Lamp (1.4.2-beta) -> Big Lantern (2.0.0-rc1)\n"
                                             "? (0.0.0) -> Orphan (0.3.0)\n"
                                             "? (0.0.0) -> Stale (1.0.1)");
    EXPECT_EQ(text_of(q::get_prompt_button(0)->get_label()), "Overwrite");
    EXPECT_EQ(text_of(q::get_prompt_button(1)->get_label()), "Cancel");
    EXPECT_EQ(q::get_prompt_button(0)->get_style(), q::ButtonStyle::Success);
    EXPECT_EQ(q::get_prompt_button(1)->get_style(), q::ButtonStyle::Danger);
    EXPECT_EQ(q::get_prompt_context().get_autofocus_element(), q::get_prompt_button(1)) << "focus on cancel";
    EXPECT_EQ(calls.back(), "install dropped.zip") << "nothing committed before the answer";

    press(0);
    // On this path the mods are closed before the commit, and the one finish covers all five
    // entries, the new mod among them.
    EXPECT_EQ(calls, (std::vector<std::string>{"set_tab mods", "install dropped.zip", "close_mods", "finish 5",
                                               "update_mod_list rescan"}));
    for (const char* file : {"same.nrm", "fresh.nrm", "renamed.nrm"}) {
        EXPECT_EQ(contents(dir / file), "new") << file;
        EXPECT_FALSE(fs::exists(dir / (std::string(file) + ".new"))) << file;
    }
}

TEST_F(DropFiles, CancelDeletesTheStagedFilesAndKeepsTheInstalledOnes) {
    installer->result.entries = {entry("same.nrm", "Lantern", {1, 1, 0, ""}, true),
                                 entry("fresh.nrm", "Fresh", {1, 0, 0, ""}, false)};
    drop();
    // Asserted before the answer, so that the file's absence afterwards shows a deletion and not a
    // staging that never took place.
    ASSERT_TRUE(fs::exists(dir / "same.nrm.new"));
    press(1);
    // Both entries are given up, including the new mod that the question was not about.
    EXPECT_EQ(calls.back(), "cancel 2");
    EXPECT_FALSE(fs::exists(dir / "same.nrm.new"));
    EXPECT_FALSE(fs::exists(dir / "fresh.nrm.new"));
    EXPECT_EQ(contents(dir / "same.nrm"), "old");
    EXPECT_FALSE(fs::exists(dir / "fresh.nrm"));
}

// The drop comes in through the input layer and not through drop_files() of the UI, so this fails
// if the filled hooks do not carry it across.
TEST_F(DropFiles, TheInputLayersDropsReachTheInstallation) {
    quarninput::UiHooks hooks;
    q::fill_input_layer_hooks(hooks);
    q::fill_menu_input_hooks(hooks);
    quarninput::set_ui_hooks(hooks);
    installer->result.entries = {entry("fresh.nrm", "Fresh", {1, 0, 0, ""}, false)};
    quarninput::seam::drop_files({dir / "dropped.zip"});
    // The hooks are set for the whole process, so they are emptied again before the next test.
    quarninput::set_ui_hooks({});
    EXPECT_EQ(contents(dir / "fresh.nrm"), "new");
}

// What each dropped file is taken for: a cartridge image or a mod file (no refusal, the launcher's
// image selection or the installer takes it), or anything else, refused in one line saying what it
// is; a zip holding an image says to unzip it first.
TEST_F(DropFiles, EachDroppedFileIsTakenOrRefusedInOneLineSayingWhatItIs) {
    // The members all hold the same few bytes, so an archive can only be judged by the names
    // inside it.
    const auto zip = [&](const std::string& name, const std::vector<std::string>& members) {
        harness::ZipWriter writer;
        for (const std::string& member : members) writer.add(member, std::string("bytes"));
        writer.write(dir / name);
    };
    std::ofstream(dir / "notes.txt") << "hello";
    std::ofstream(dir / "game.z64", std::ios::binary) << std::string("\x80\x37\x12\x40rest", 8);
    // The same first four bytes as in game.z64 with each pair swapped: 80 37 12 40 becomes 37 80
    // 40 12. Both orders have to be taken.
    std::ofstream(dir / "swapped.v64", std::ios::binary) << std::string("\x37\x80\x40\x12rest", 8);
    // The ending is that of an image but the contents are not, so it gets a line of its own
    // instead of the general one for notes.txt.
    std::ofstream(dir / "fake.n64") << "not an image";
    std::ofstream(dir / "empty.bin") << "";
    std::ofstream(dir / "broken.zip") << "not a zip";
    std::ofstream(dir / "pack.nqm") << "a package, checked by the installer";
    std::ofstream(dir / "code.so") << "a native library";
    fs::create_directories(dir / "folder");
    // The upper-case ending must be recognised as well, and the refusal repeats the member's name
    // just as the archive spells it.
    zip("image.zip", {"readme.txt", "Tovrin 2 (USA).Z64"});
    // The image lies in a folder inside the archive, and the refusal gives its whole path there.
    zip("nested.zip", {"roms/tovrin2.n64"});
    zip("swapped.zip", {"tovrin2.v64"});
    zip("other.zip", {"readme.txt"});
    zip("mods.zip", {"readme.txt", "deep/pack.nqm"});
    // A single mod.json, with no package file beside it, is enough for the archive to be taken.
    zip("by hand.zip", {"mod.json"});
    struct Case {
        const char* file;
        std::string refusal; // empty: taken
    };
    // The first six are taken and have no refusal. missing.bin at the end is never created, so it
    // stands for a file that cannot be opened.
    const Case cases[] = {
        {"game.z64", ""},
        {"swapped.v64", ""},
        {"pack.nqm", ""},
        {"code.so", ""},
        {"mods.zip", ""},
        {"by hand.zip", ""},
        {"notes.txt", "notes.txt is neither a cartridge image nor a mod package."},
        {"empty.bin", "empty.bin is neither a cartridge image nor a mod package."},
        {"fake.n64", "fake.n64 is not a cartridge image: it does not begin as one does, in any byte order."},
        {"image.zip", "image.zip holds the cartridge image Tovrin 2 (USA).Z64: unzip it first and choose the image."},
        {"nested.zip", "nested.zip holds the cartridge image roms/tovrin2.n64: unzip it first and choose the image."},
        {"swapped.zip", "swapped.zip holds the cartridge image tovrin2.v64: unzip it first and choose the image."},
        {"other.zip", "other.zip is a zip archive holding neither a cartridge image nor a mod package."},
        {"folder", "folder is a folder, not a cartridge image or a mod package."},
        {"missing.bin", "missing.bin cannot be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(q::dropped_file_refusal(dir / c.file), c.refusal);
    }
    // Kept out of the table because the line ends in a reason that the test does not fix; only its
    // beginning is checked, and that it stays one line.
    const std::string broken = q::dropped_file_refusal(dir / "broken.zip");
    EXPECT_EQ(broken.rfind("broken.zip cannot be read as a zip archive: ", 0), 0u) << broken;
    EXPECT_EQ(broken.find('\n'), std::string::npos) << broken;
}

// What is dropped is looked at on the window's event thread: a FIFO (whose open waits for a writer)
// and a character device (a terminal, whose read waits for a line; /dev/zero, which never ends) are
// refused at once as files that cannot be read, never opened to wait on them.
TEST_F(DropFiles, AFifoOrADeviceDroppedIsRefusedWithoutWaitingOnIt) {
    ASSERT_EQ(mkfifo((dir / "pipe.z64").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
    // The test keeps this side open and writes nothing to it, so a read from the terminal's other
    // side would wait. O_NOCTTY keeps it from becoming the test's controlling terminal.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // Access has to be granted and the pair unlocked before the other side can be opened by its
    // name.
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    // The links give the devices names with an image's ending, so the look cannot turn them away
    // by name alone.
    fs::create_symlink(ptsname(terminal), dir / "terminal.n64");
    fs::create_symlink("/dev/zero", dir / "zero.v64");

    // Whatever holds a look that waits is let go, so that a failure ends the test rather than hanging it.
    const auto let_go = [&](const std::string& file) {
        if (file == "terminal.n64") {
            // A terminal hands over its input a line at a time by default, so the newline is what
            // lets a waiting read return.
            EXPECT_EQ(write(terminal, "\x80\x37\x12\x40\n", 5), 5);
        } else if (file.starts_with("pipe.")) {
            // Opening for writing wakes a reader stuck in open(), and closing then gives it the
            // end of the file. With O_NONBLOCK the open fails at once when no reader is there, so
            // letting go cannot itself hang.
            const int writer = open((dir / file).c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
        }
    };
    for (const std::string file : {"pipe.z64", "pipe.zip", "terminal.n64", "zero.v64"}) {
        SCOPED_TRACE(file);
        std::promise<std::pair<bool, std::string>> looked;
        std::future<std::pair<bool, std::string>> answer = looked.get_future();
        // The look runs on a thread of its own, so that the test can put a limit on it. The answer
        // is set only after both looks, so the ten seconds cover the two together.
        std::thread look([&] {
            const bool starts = q::starts_like_a_cartridge(dir / file);
            looked.set_value({starts, q::dropped_file_refusal(dir / file)});
        });
        const bool in_time = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // Let go twice: the refusal looks a second time after the first look.
        for (int i = 0; !in_time && i < 2; ++i) {
            let_go(file);
            answer.wait_for(std::chrono::seconds(2));
        }
        // The thread refers to the promise and the file name of this round, so it is joined before
        // they go; a thread still joinable when destroyed would end the program.
        look.join();
        EXPECT_TRUE(in_time) << "the look waited on the file";
        const auto [starts, refusal] = answer.get();
        EXPECT_FALSE(starts);
        EXPECT_EQ(refusal, file + " cannot be read.");
    }
    close(terminal);
}

// A drop holding no mod file is refused where it fell: one prompt, a line per file, and neither the
// mods page nor the installer; one holding a mod file goes to the installer whole.
TEST_F(DropFiles, ADropWithoutAModFileIsRefusedWithoutTheModsPage) {
    std::ofstream(dir / "notes.txt") << "hello";
    harness::ZipWriter image;
    image.add("tovrin2.z64", std::string("\x80\x37\x12\x40rest"));
    image.write(dir / "image.zip");
    std::ofstream(dir / "pack.nqm") << "a package";

    // True means that the drop has been dealt with and goes no further, here by a prompt with the
    // reason.
    EXPECT_TRUE(q::refuse_dropped_files({dir / "image.zip"}));
    ASSERT_TRUE(prompt_shown());
    EXPECT_EQ(text_of(q::get_prompt_header()), "Not a ROM or Mod");
    EXPECT_EQ(text_of(q::get_prompt_body()),
              "image.zip holds the cartridge image tovrin2.z64: unzip it first and choose the image.");
    EXPECT_EQ(text_of(q::get_prompt_button(1)->get_label()), "OK");
    press(1);
    EXPECT_FALSE(prompt_shown());

    // Two refused files change the header to the plural, and their lines follow the order of the
    // drop.
    EXPECT_TRUE(q::refuse_dropped_files({dir / "notes.txt", dir / "image.zip"}));
    EXPECT_EQ(text_of(q::get_prompt_header()), "Not ROMs or Mods");
    EXPECT_EQ(text_of(q::get_prompt_body()),
              "notes.txt is neither a cartridge image nor a mod package.\nimage.zip holds the cartridge image "
              "tovrin2.z64: unzip it first and choose the image.");
    press(1);
    // The log is still empty after both refusals, so neither the tab change nor the installer was
    // reached.
    EXPECT_TRUE(calls.empty()) << "no mods page, no installer: " << testing::PrintToString(calls);
    EXPECT_EQ(fake.config_opens, 0);

    // notes.txt alone would be refused, but the mod file beside it makes the answer false for the
    // whole drop, and no prompt comes up.
    EXPECT_FALSE(q::refuse_dropped_files({dir / "notes.txt", dir / "pack.nqm"}));
    EXPECT_FALSE(prompt_shown());
    // With a game running the answer is still true, so the caller leaves the drop alone, but this
    // time no prompt says so.
    fake.game_started = true;
    EXPECT_TRUE(q::refuse_dropped_files({dir / "notes.txt"})) << "nothing else happens while a game runs";
    EXPECT_FALSE(prompt_shown());
}

// The log stays empty, so the drop is given up before its very first step, the change to the mods
// tab.
TEST_F(DropFiles, NothingWhileAGameRuns) {
    installer->result.entries = {entry("fresh.nrm", "Fresh", {1, 0, 0, ""}, false)};
    fake.game_started = true;
    drop();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(fake.config_opens, 0);
    EXPECT_FALSE(prompt_shown());
    EXPECT_FALSE(fs::exists(dir / "fresh.nrm"));
}

} // namespace
