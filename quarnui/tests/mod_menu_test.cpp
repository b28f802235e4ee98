// The mod menu over a scanned mod context of loose mod folders written by the tests: what the
// details panel is told, enabling with dependencies, reordering by drag, refreshes and rescans from
// other threads and while a mod load holds the mod system, a mod's settings, and "Install Mods".
#include "menus_fixture.h"

#include "quarnui/mod_config_modal.h"
#include "quarnui/mod_menu.h"
#include "quarnui/program_config.h"
#include "quarnui/theme.h"

#include "quarn/config_path.h"
#include "quarn/mods.h"
#include "harness/zip_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

namespace q = quarnui;
namespace qm = quarn::mods;
namespace fs = std::filesystem;
using json = nlohmann::json;

// ---- What the panel is told ----

struct ArgsCase {
    // Names the case in a failure's trace.
    const char* name;
    bool enabled;
    // On because another mod needs it, not because the user chose it. Such a mod is shown as
    // enabled, but its switch is not usable and the status line says why.
    bool auto_enabled;
    int block_reason;
    // Matters only once the game has started: before that the switch is usable either way,
    // afterwards only for a mod with this set.
    bool runtime_toggleable;
    bool configurable;
    bool game_started;
    q::ModDetailsArgs expect; // enabled, toggle usable, show status, configure usable, reason
};

TEST(ModDetailsArgs, FollowTheModsState) {
    const ArgsCase cases[] = {
        {"enabled", true, false, 0, false, true, false, {true, true, false, true, 0}},
        {"auto-enabled only", false, true, 0, false, true, false, {true, false, true, true, 0}},
        {"blocked with reason 2", false, false, 2, false, true, false, {false, false, true, true, 2}},
        {"game started, runtime-toggleable", true, false, 0, true, true, true, {true, true, false, true, 0}},
        {"game started, not runtime-toggleable", true, false, 0, false, true, true, {true, false, false, true, 0}},
        {"no schema", false, false, 0, false, false, false, {false, true, false, false, 0}},
    };
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new entry for each case, so fields the table does not name keep their defaults and
        // nothing carries over from the case before.
        q::ModMenuEntry entry;
        entry.enabled = c.enabled;
        entry.auto_enabled = c.auto_enabled;
        entry.block_reason = c.block_reason;
        entry.details.runtime_toggleable = c.runtime_toggleable;
        entry.configurable = c.configurable;
        EXPECT_EQ(q::mod_details_args(entry, c.game_started), c.expect);
    }
}

TEST(ModThumbnails, OnlyPngAndDdsHeadersCount) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    png.resize(33, 0);
    std::vector<std::uint8_t> dds(128, 0);
    std::memcpy(dds.data(), "DDS ", 4);
    dds[4] = 124;
    EXPECT_TRUE(q::is_thumbnail_image(png));
    EXPECT_TRUE(q::is_thumbnail_image(dds));
    EXPECT_FALSE(q::is_thumbnail_image({}));
    // Twelve bytes hold the whole signature but stop just before the IHDR letters, so the
    // signature alone must not be enough.
    EXPECT_FALSE(q::is_thumbnail_image(std::vector<std::uint8_t>(png.begin(), png.begin() + 12)));
    // At 64 bytes this is longer than the PNG accepted above, so being too short for a PNG cannot
    // be what rejects it.
    EXPECT_FALSE(q::is_thumbnail_image(std::vector<std::uint8_t>(64, 'x')));
}

// ---- The menu ----

struct Recorded {
    // What the hooks saw during one test. The counter is atomic and the two drop lists are filled
    // under the lock, since the file dialog works on a thread of its own.
    std::atomic<int> reorders{0};
    std::mutex lock;
    std::vector<std::list<fs::path>> drops;
    // Runs parallel to drops: entry i tells whether a UI context was open when the paths in
    // drops[i] arrived.
    std::vector<bool> drop_had_context;
    std::vector<std::string> enables;
    std::vector<std::string> disables;
};
// The hooks capture nothing and reach the running test's record through this pointer. It must be
// set whenever one can fire: SetUp sets it before registering them, and TearDown clears it after
// the last has been removed.
Recorded* g_recorded = nullptr;

// A manifest that scans without errors, for the one game the fixture registers. Keys in extra are
// added or replace those set here: passing {"game", "other"} gives a mod for a game the context
// does not know.
json manifest(const std::string& id, const std::string& name, json extra = json::object()) {
    json m = {{"id", id},
              {"game", "skelmoor"},
              {"display_name", name},
              {"version", "1.0.0"},
              {"short_description", name + " in short"}};
    for (auto& [key, value] : extra.items()) m[key] = value;
    return m;
}

// Tests write their mods first, then scan, then open the settings, because the page lists what the
// mod context holds when it is built. Later changes reach the page through update_mod_list and a
// frame.
class ModMenuTest : public quarnui_testing::MenusFixture {
protected:
    void SetUp() override {
        // The base comes first: it points the configuration at the temporary folder and starts the
        // UI that the tab below is registered with.
        MenusFixture::SetUp();
        g_recorded = &recorded;
        fs::create_directories(folder.path() / "mods");
        fs::create_directories(folder.path() / "mod_config");
        // A context of the test's own, swapped in for the global one, so no mods, order or
        // settings carry over between tests. The one it replaces is kept and put back in TearDown.
        auto context = std::make_unique<qm::ModContext>();
        context->register_game("skelmoor");
        // The chosen mod order is saved here; the drag test reads it back from this file.
        context->set_mods_json_path(folder.path() / "mods.json");
        context->set_mod_config_folder(folder.path() / "mod_config");
        // Registered only for its on_reordered callback, which counts reorders. No mod in these
        // tests holds a watch.txt, and the callback is still expected to run.
        qm::ModContentType reorder_watch;
        reorder_watch.file_name = "watch.txt";
        reorder_watch.on_reordered = [](qm::ModContext&) { ++g_recorded->reorders; };
        context->register_mod_content_type(reorder_watch);
        qm::ModContentType pack;
        pack.file_name = "pack.json";
        // The id is kept because the texture pack hooks below need it: it ties a mod that holds a
        // pack.json to the enable and disable hooks.
        texture_pack_type = context->register_mod_content_type(pack);
        previous_context = qm::replace_mod_context(std::move(context));
        q::set_mod_menu_drop_files([](const std::list<fs::path>& paths) {
            // Closing the current context yields kNoContext when none was open, which is how the
            // hook learns whether it was called from inside one.
            const bool none_open = q::try_close_current_context() == q::kNoContext;
            std::lock_guard lock(g_recorded->lock);
            g_recorded->drops.push_back(paths);
            g_recorded->drop_had_context.push_back(!none_open);
        });
        q::TexturePackHooks hooks;
        hooks.secondary_enable = [](const std::string& id) { g_recorded->enables.push_back(id); };
        hooks.secondary_disable = [](const std::string& id) { g_recorded->disables.push_back(id); };
        hooks.content_type = texture_pack_type;
        q::set_texture_pack_hooks(hooks);
        // This only registers the tab. The modal is built in open_settings, which leaves each test
        // time to write and scan its mods.
        q::config::create_mods_tab("Mods");
    }
    void TearDown() override {
        // First of all, since the thread may still have settings to write for this test's context.
        // Most tests never start it, so the join must also work with no thread running.
        qm::join_mod_config_thread();
        MenusFixture::TearDown();
        q::set_mod_menu_drop_files(nullptr);
        q::set_texture_pack_hooks({});
        q::set_file_dialog_backend(nullptr);
        // Only after the base has shut the UI down, because the menu works on the global context.
        // The context returned here is the test's own, and it is destroyed with the discarded
        // pointer.
        qm::replace_mod_context(std::move(previous_context));
        g_recorded = nullptr;
    }

    // Writes a loose mod into a folder named after its id, with files placed beside mod.json under
    // the given names. A second call with the same id overwrites those files.
    void write_mod(const std::string& id, const std::string& name, json extra = json::object(),
                   const std::vector<std::pair<std::string, std::string>>& files = {}) {
        const fs::path dir = folder.path() / "mods" / id;
        fs::create_directories(dir);
        // The stream is a temporary, so the file is closed, and thus complete, at the end of this
        // statement, before any scan can read it.
        std::ofstream(dir / "mod.json") << manifest(id, name, std::move(extra)).dump();
        for (const auto& [file, bytes] : files) std::ofstream(dir / file, std::ios::binary) << bytes;
    }
    // Scans under the mod system's lock, as other code may use the context at the same time, and
    // keeps what was printed so a test can compare the terminal's words with the page's.
    void scan() {
        testing::internal::CaptureStdout();
        std::lock_guard lock(qm::mod_context_mutex());
        qm::mod_context().scan_mods(folder.path() / "mods");
        scan_output = testing::internal::GetCapturedStdout();
    }
    // Null until the page has been built, so call open_settings first. The lookup takes the UI's
    // lock itself.
    q::ModMenu* menu() {
        std::lock_guard lock(q::ui_mutex());
        return q::ModMenu::get_instance();
    }
    // Reads texts as last laid out: after a change a frame has to run before the names here are
    // current.
    std::vector<std::string> row_names() {
        std::vector<std::string> names;
        for (const auto& row : menu()->get_rows()) names.push_back(text_of(row.name));
        return names;
    }
    q::ModDetailsPanel* panel() { return menu()->get_details_panel(); }
    void select(const std::string& id) {
        in_settings([&] { menu()->select(id); });
    }
    // Sets a given state, where a click would flip whatever is there, and does so with flags that
    // let the toggle's callback run as for the user. The frame then lets the menu catch up with
    // what the mod system decided.
    void user_toggles(bool on) {
        in_settings([&] { panel()->get_enable_toggle()->set_checked_internal(on, false, false, true); });
        frame();
    }
    // A missing attribute and an empty one both read as "", which is what a row without a usable
    // thumbnail is compared with.
    static std::string src_of(q::Element* e) { return e->get_base()->GetAttribute<std::string>("src", ""); }

    Recorded recorded;
    std::unique_ptr<qm::ModContext> previous_context;
    qm::ModContentTypeId texture_pack_type = 0;
    std::string scan_output;
};

std::string png_bytes() {
    std::string png = "\x89PNG\r\n\x1A\n";
    // The length is passed because the literal begins with zero bytes: read as a C string it would
    // add nothing. Eight is the three zeros, the one byte after them and the four letters.
    png += std::string("\0\0\0\x0DIHDR", 8);
    png.resize(40, '\0');
    return png;
}

TEST_F(ModMenuTest, ListsTheModsInOrderWithThumbnailsAndTheOpenErrors) {
    write_mod("mod_a", "Alpha", json::object(), {{"thumb.png", png_bytes()}});
    write_mod("mod_b", "Beta", json::object(), {{"thumb.png", "not an image"}});
    // The ending marks it as a mod package but the content is no archive, so it has to appear as
    // an error and not as a row.
    std::ofstream(folder.path() / "mods" / "broken.nqm") << "not a zip";
    scan();
    EXPECT_NE(scan_output.find("broken.nqm"), std::string::npos) << scan_output;
    open_settings();
    ASSERT_NE(menu(), nullptr);
    EXPECT_EQ(menu()->get_game_id(), "skelmoor");
    EXPECT_EQ(row_names(), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(text_of(menu()->get_rows()[0].description), "Alpha in short");
    EXPECT_EQ(src_of(menu()->get_rows()[0].thumbnail), "mod_a");
    EXPECT_EQ(src_of(menu()->get_rows()[1].thumbnail), "") << "a thumbnail that is not an image";
    frame(); // the draw hook hands the queued image to the renderer
    // The prefix ends in a space so that only this exact id matches; an id that merely starts with
    // mod_a would not be counted.
    const auto queued = std::count_if(renderer->images.begin(), renderer->images.end(),
                                      [](const std::string& s) { return s.rfind("file mod_a ", 0) == 0; });
    EXPECT_EQ(queued, 1);
    ASSERT_EQ(menu()->get_error_lines().size(), 1u);
    EXPECT_NE(text_of(menu()->get_error_lines()[0]).find("broken.nqm"), std::string::npos);
    // The first mod is chosen and shown.
    EXPECT_EQ(menu()->get_selected(), "mod_a");
    EXPECT_EQ(text_of(panel()->get_name_label()), "Alpha");
    EXPECT_FALSE(panel()->get_configure_button()->is_enabled()) << "an empty schema";

    // A refresh queues no thumbnail twice.
    q::update_mod_list(false);
    frame();
    EXPECT_EQ(std::count_if(renderer->images.begin(), renderer->images.end(),
                            [](const std::string& s) { return s.rfind("file mod_a ", 0) == 0; }),
              1);

    // Navigation chooses the focused row, and a refresh keeps the focus on it.
    in_settings([&] { menu()->get_rows()[1].row->focus(); });
    // Focus moved by itself, with no click and no call to select; the selection follows it, and
    // the details panel follows the selection.
    frame();
    EXPECT_EQ(menu()->get_selected(), "mod_b");
    EXPECT_EQ(text_of(panel()->get_name_label()), "Beta");
    q::update_mod_list(false);
    frame();
    EXPECT_EQ(menu()->get_selected(), "mod_b");
    // The rows are fetched anew after the refresh, so the focus is compared with the row now in
    // the list and not with a pointer from before it.
    in_settings([&] { EXPECT_EQ(modal->get_context().get_focused_element(), menu()->get_rows()[1].row); });
}

// What went wrong is said on the page, one line per file, in the words the terminal uses.
TEST_F(ModMenuTest, EveryFileThatIsNotAModIsListedWithWhy) {
    write_mod("mod_a", "Alpha");
    const fs::path mods = folder.path() / "mods";
    {
        // The manifest inside is a good one, so the file's ending is the only thing wrong with
        // this archive.
        harness::ZipWriter zip;
        zip.add("mod.json", manifest("zipped", "Zipped").dump());
        zip.write(mods / "Zipped.zip");
    }
    {
        harness::ZipWriter zip;
        // The extra key replaces the manifest's own game, which leaves a valid package for a game
        // this context has not registered.
        zip.add("mod.json", manifest("elsewhere", "Elsewhere", {{"game", "other"}}).dump());
        zip.write(mods / "elsewhere.nqm");
    }
    {
        harness::ZipWriter zip;
        zip.add("mod.json", std::string("{\n  \"id\": \"x\"\n  \"game\": \"skelmoor\"\n}"));
        zip.write(mods / "typo.nqm");
    }
    scan();
    open_settings();
    std::vector<std::string> lines;
    for (q::Label* line : menu()->get_error_lines()) lines.push_back(text_of(line));
    // The lists are compared whole, so the order counts and a further line would fail. The page
    // gives the bare file name, whereas the terminal is checked for the full path.
    const std::vector<std::string> expected = {
        "elsewhere.nqm: unknown game (other; this program runs skelmoor)",
        "typo.nqm: mod.json is not valid JSON (line 3, column 3: expected ',' or '}')",
        "Skipping Zipped.zip: a zip archive holding a mod.json, but mod packages end in .nqm (rename it Zipped.nqm)",
    };
    EXPECT_EQ(lines, expected);
    // The terminal says the same of each.
    EXPECT_NE(scan_output.find((mods / "Zipped.zip").string() + ": a zip archive holding a mod.json"),
              std::string::npos)
        << scan_output;
    EXPECT_NE(scan_output.find("(line 3, column 3: expected ',' or '}')"), std::string::npos) << scan_output;
    EXPECT_EQ(row_names(), (std::vector<std::string>{"Alpha"}));
    EXPECT_EQ(menu()->get_empty_hint(), nullptr) << "a list with a mod needs no hint";
}

TEST_F(ModMenuTest, AnEmptyListSaysWhereModsComeFrom) {
    scan();
    open_settings();
    ASSERT_NE(menu()->get_empty_hint(), nullptr);
    std::string hint = text_of(menu()->get_empty_hint());
    // The path's letters, between the zero-width breaks it may wrap at.
    for (size_t at; (at = hint.find("\xE2\x80\x8B")) != std::string::npos;) hint.erase(at, 3);
    // A break takes three bytes in UTF-8, hence the three erased each time. With any of them left
    // in, the plain path would not be found in the hint.
    EXPECT_NE(hint.find((folder.path() / "mods").string()), std::string::npos) << hint;
    for (const char* word : {".nqm", "zip archive", "mod.json", "Install Mods", "dropped"})
        EXPECT_NE(hint.find(word), std::string::npos) << word << " in " << hint;
    // A mod installed later takes the hint's place.
    write_mod("mod_a", "Alpha");
    // True asks for a rescan of the folder, so the new mod is found without calling scan; false
    // would only refresh the list from what is already known.
    q::update_mod_list(true);
    frame();
    EXPECT_EQ(menu()->get_empty_hint(), nullptr);
    EXPECT_EQ(row_names(), (std::vector<std::string>{"Alpha"}));
}

// The row's mark keeps its whole word beside a long name, at every window size.
TEST_F(ModMenuTest, TheEnabledMarkIsNeverCut) {
    write_mod("mod_a", "A Mod With A Name Long Enough To Fill Its Row Twice Over, And Then Some More Words");
    scan();
    {
        std::lock_guard lock(qm::mod_context_mutex());
        // Enabled before the page is built, so the mark is there from the first layout.
        ASSERT_TRUE(qm::mod_context().enable_mod("mod_a", true));
    }
    open_settings();
    for (const auto& [width, height] : {std::pair{320u, 240u}, {768u, 576u}, {1280u, 720u}, {1920u, 1080u}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        // Drawn twice at each size, so the boxes measured below come from a layout already settled
        // at that size.
        frame(width, height);
        frame(width, height);
        q::Label* mark = menu()->get_rows().at(0).enabled_mark;
        EXPECT_EQ(text_of(mark), "Enabled");
        in_settings([&] {
            quarndoc::Element* base = mark->get_base();
            ASSERT_GT(base->GetNumChildren(), 0);
            // Compares the label's width with that of its text node. The half pixel forgives
            // rounding: a text of 60.5 passes in a box of 60.2 but not in one of 59.8.
            EXPECT_GE(base->GetBox().GetSize().x + 0.5f, base->GetChild(0)->GetBox().GetSize().x);
        });
    }
}

TEST_F(ModMenuTest, EnablingADependentAutoEnablesItsDependencyWhichShowsWhy) {
    // The version asked for is the one manifest writes for every mod, so the dependency is met by
    // mod_b.
    write_mod("mod_a", "Alpha", {{"dependencies", json::array({{{"id", "mod_b"}, {"version", "1.0.0"}}})}});
    write_mod("mod_b", "Beta");
    scan();
    open_settings();
    select("mod_a");
    user_toggles(true);
    {
        std::lock_guard lock(qm::mod_context_mutex());
        EXPECT_TRUE(qm::mod_context().is_mod_enabled("mod_a"));
        EXPECT_TRUE(qm::mod_context().is_mod_auto_enabled("mod_b"));
    }
    select("mod_b");
    frame();
    EXPECT_TRUE(panel()->get_enable_toggle()->is_checked());
    EXPECT_FALSE(panel()->get_enable_toggle()->is_enabled());
    EXPECT_EQ(text_of(panel()->get_status_label()), "A currently enabled mod requires this mod");
    // The row's mark does not tell the two kinds apart: a mod that is on only for another's sake
    // reads the same as one the user enabled.
    EXPECT_EQ(text_of(menu()->get_rows()[1].enabled_mark), "Enabled");

    // Turning B off is refused by the mod system: the switch goes back without a callback.
    user_toggles(false);
    EXPECT_TRUE(panel()->get_enable_toggle()->is_checked());

    select("mod_a");
    // The user never enabled mod_b, so with its only dependent off it goes off as well, and its
    // switch is handed back to the user.
    user_toggles(false);
    select("mod_b");
    frame();
    EXPECT_FALSE(panel()->get_enable_toggle()->is_checked());
    EXPECT_TRUE(panel()->get_enable_toggle()->is_enabled());
}

TEST_F(ModMenuTest, DraggingTheThirdRowToTheTopReordersOnce) {
    write_mod("mod_a", "Alpha");
    write_mod("mod_b", "Beta");
    write_mod("mod_c", "Gamma");
    scan();
    open_settings();
    frame(); // laid out
    ASSERT_EQ(menu()->get_rows().size(), 3u);
    // Counted from here, since scanning and opening the page may already have run the callback.
    const int reorders_before = recorded.reorders.load();
    in_settings([&] {
        q::Element* third = menu()->get_rows()[2].row;
        q::Element* first = menu()->get_rows()[0].row;
        // The grab point lies just inside the third row, and the target one pixel above the first
        // row's top edge, so the drop falls before every row.
        const float y = third->get_absolute_top() + 2;
        const float top = first->get_absolute_top() - 1;
        third->handle_event({q::EventType::Drag, q::EventDrag{10, y, q::DragPhase::Start}});
        third->handle_event({q::EventType::Drag, q::EventDrag{10, top, q::DragPhase::Move}});
        third->handle_event({q::EventType::Drag, q::EventDrag{10, top, q::DragPhase::End}});
    });
    frame();
    // Move and End both carry the new position, yet only one reorder may reach the mod system for
    // the whole drag.
    EXPECT_EQ(recorded.reorders.load() - reorders_before, 1);
    EXPECT_EQ(row_names(), (std::vector<std::string>{"Gamma", "Alpha", "Beta"}));
    const json saved = json::parse(std::ifstream(folder.path() / "mods.json"));
    // The file stores ids while the page shows names: Gamma first on the page is mod_c first here.
    EXPECT_EQ(saved["mod_order"], json::array({"mod_c", "mod_a", "mod_b"}));
}

TEST_F(ModMenuTest, RescansKeepTheSelectionAndComeFromAnyThread) {
    // Without a menu nothing happens.
    q::update_mod_list(true);
    q::queue_mod_menu_update();
    write_mod("mod_a", "Alpha");
    write_mod("mod_b", "Beta");
    scan();
    open_settings();
    select("mod_b");
    const int refreshes = menu()->get_refresh_count();
    // An installation committed a new mod; the main thread asks for the rescan while frames run.
    write_mod("mod_c", "Gamma");
    // The roles are swapped for the test: the test's own thread draws the frames, and this one
    // plays the program's main thread asking for rescans.
    std::thread main_thread([] {
        for (int i = 0; i < 5; ++i) q::update_mod_list(true);
    });
    for (int i = 0; i < 5; ++i) frame();
    main_thread.join();
    // The last request may have come after the last frame of the loop, so one more frame is drawn
    // once the thread has ended.
    frame();
    // No exact count is possible: depending on timing, several requests can be met by one refresh.
    EXPECT_GT(menu()->get_refresh_count(), refreshes);
    EXPECT_EQ(row_names(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(menu()->get_selected(), "mod_b");
    EXPECT_EQ(text_of(panel()->get_name_label()), "Beta");
}

TEST_F(ModMenuTest, AModLoadHoldingTheLockDelaysTheRefreshButNoFrame) {
    write_mod("mod_a", "Alpha");
    scan();
    open_settings();
    const int refreshes = menu()->get_refresh_count();
    // Held by the same thread that draws the frames below, so a frame that waited for this lock
    // would never return. The menu has to notice that it is taken and try again in a later frame.
    std::unique_lock load(qm::mod_context_mutex());
    write_mod("mod_b", "Beta");
    q::update_mod_list(true);
    for (int i = 0; i < 100; ++i) frame();
    EXPECT_EQ(menu()->get_refresh_count(), refreshes);
    load.unlock();
    frame();
    // The request outlived a hundred frames and was then served exactly once, in the first frame
    // after the release.
    EXPECT_EQ(menu()->get_refresh_count(), refreshes + 1);
    EXPECT_EQ(row_names(), (std::vector<std::string>{"Alpha", "Beta"}));
}

TEST_F(ModMenuTest, TheSettingsModalChangesTheModsValuesAndSwitchesItsTexturePack) {
    // Two switches: an ordinary option, and the one whose id makes it the texture pack's own
    // switch. Their order here is the order of the rows read below.
    const json schema = {
        {"options",
         json::array(
             {{{"id", "shiny"}, {"name", "Shiny"}, {"type", "bool"}, {"default", false}},
              {{"id", "_quarn_texture_pack_enabled"}, {"name", "HD textures"}, {"type", "bool"}, {"default", true}}})}};
    // The pack.json gives the mod the content type named in the texture pack hooks; without it the
    // second option would have no pack to switch.
    write_mod("mod_a", "Alpha", {{"config_schema", schema}}, {{"pack.json", "{}"}});
    scan();
    open_settings();
    ASSERT_TRUE(panel()->get_configure_button()->is_enabled());
    press(panel()->get_configure_button());
    q::Modal* settings = q::get_mod_config_modal();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(q::is_context_shown(settings->get_context()));
    EXPECT_EQ(q::get_mod_config_modal_mod(), "mod_a");
    const auto& rows = q::get_mod_config_rows();
    ASSERT_EQ(rows.size(), 2u);
    const fs::path file = folder.path() / "mod_config" / "mod_a.json";
    EXPECT_FALSE(fs::exists(file)) << "nothing is written before a change";
    // The mod system's configuration thread writes the files from here on.
    ASSERT_TRUE(qm::initialize_mods());

    in(settings->get_context(), [&] {
        static_cast<q::ConfigOptionBool*>(rows[0])->get_toggle()->set_checked_internal(true, false, false, true);
    });
    // The change must land in both places: the mod context that mods read from, and the copy the
    // modal shows its rows from.
    EXPECT_EQ(qm::mod_context().get_mod_config_value("mod_a", "shiny"), quarn::config::ConfigValue(true));
    EXPECT_EQ(q::get_mod_config_copy()->get_option_value("shiny"), quarn::config::ConfigValue(true));
    EXPECT_TRUE(recorded.enables.empty() && recorded.disables.empty()) << "another option switches no pack";

    auto* pack_switch = static_cast<q::ConfigOptionBool*>(rows[1])->get_toggle();
    // The option starts at its default, on, so it is turned off first: each of the two steps is
    // then a real change and runs one hook.
    in(settings->get_context(), [&] { pack_switch->set_checked_internal(false, false, false, true); });
    EXPECT_EQ(recorded.disables, std::vector<std::string>{"mod_a"});
    EXPECT_TRUE(recorded.enables.empty());
    in(settings->get_context(), [&] { pack_switch->set_checked_internal(true, false, false, true); });
    EXPECT_EQ(recorded.enables, std::vector<std::string>{"mod_a"});
    EXPECT_EQ(recorded.disables.size(), 1u);
    // Everything queued is written when the thread ends.
    qm::join_mod_config_thread();
    // Checked only after the join, because until then the file may not have been written yet.
    ASSERT_TRUE(fs::exists(file));
    const json written = json::parse(std::ifstream(file));
    EXPECT_EQ(written["storage"]["shiny"], true) << written.dump();
    // Back at its default after the two changes, the value is still stored and not left out.
    EXPECT_EQ(written["storage"]["_quarn_texture_pack_enabled"], true) << written.dump();
}

TEST_F(ModMenuTest, InstallModsHandsTheChosenFilesOnWithNoContextOpen) {
    scan();
    open_settings();
    // Takes the place of the system's file dialog. Returning true stands for files having been
    // chosen; they need not exist, as the paths are only handed on.
    q::set_file_dialog_backend([](bool multiple, std::vector<fs::path>& chosen) {
        EXPECT_TRUE(multiple);
        chosen = {"/tmp/one.nqm", "/tmp/two.zip"};
        return true;
    });
    press(menu()->get_install_button());
    // The record is read only after this wait, since the drop hook may not have run when press
    // returns.
    q::wait_for_file_dialogs(); // the dialog runs on a thread of its own
    ASSERT_EQ(recorded.drops.size(), 1u);
    EXPECT_EQ(recorded.drops[0], (std::list<fs::path>{"/tmp/one.nqm", "/tmp/two.zip"}));
    EXPECT_FALSE(recorded.drop_had_context[0]);
}

} // namespace

namespace {

TEST_F(ModMenuTest, RejectedStoredSettingsShowDefaultsAndStayUntilAChange) {
    const json schema = {
        {"options", json::array({{{"id", "shiny"}, {"name", "Shiny"}, {"type", "bool"}, {"default", true}}})}};
    write_mod("mod_a", "Alpha", {{"config_schema", schema}});
    const fs::path file = folder.path() / "mod_config" / "mod_a.json";
    // Written before the scan, so the mod system meets the unreadable file when it first loads
    // this mod's settings.
    std::ofstream(file) << "{ not json";
    scan();
    open_settings();
    // Catches what opening the modal prints about the rejected file, to keep it out of the test's
    // output; the text itself is not checked.
    testing::internal::CaptureStderr();
    press(panel()->get_configure_button());
    testing::internal::GetCapturedStderr();
    ASSERT_NE(q::get_mod_config_copy(), nullptr);
    EXPECT_EQ(q::get_mod_config_copy()->get_option_value("shiny"), quarn::config::ConfigValue(true));
    auto* toggle = static_cast<q::ConfigOptionBool*>(q::get_mod_config_rows().at(0))->get_toggle();
    EXPECT_TRUE(toggle->is_checked());
    // Showing defaults must not replace the stored file, or the user's text would be lost just by
    // looking at the settings.
    EXPECT_EQ(harness::read_text(file).value_or(""), "{ not json");

    // Off differs from the default, so this is a real change and the file is rewritten. No
    // configuration thread was started, so it can be read back at once.
    in(q::get_mod_config_modal()->get_context(), [&] { toggle->set_checked_internal(false, false, false, true); });
    EXPECT_NE(harness::read_text(file).value_or(""), "{ not json");
}

TEST_F(ModMenuTest, AMisshapenTexturePackSwitchIsReportedOncePerModAndRun) {
    // The id is the texture pack switch's, but an enum needs exactly two values to act as one.
    // "Extra" makes three, which earns the report.
    const json schema = {{"options", json::array({{{"id", "_quarn_texture_pack_enabled"},
                                                   {"name", "HD textures"},
                                                   {"type", "enum"},
                                                   {"options", {"Off", "On", "Extra"}},
                                                   {"default", "On"}}})}};
    write_mod("mod_a", "Alpha", {{"config_schema", schema}}, {{"pack.json", "{}"}});
    scan();
    open_settings();
    // Drops whatever scanning and opening the page reported, so that the counts below are the
    // modal's alone.
    messages.clear();
    press(panel()->get_configure_button());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("doesn't have exactly 2 values"), std::string::npos) << messages[0];
    in(q::get_mod_config_modal()->get_context(), [&] { q::get_mod_config_modal()->close(); });
    // Opening the settings again builds them from the same schema, but the mod has been reported
    // already and the count stays at 1.
    press(panel()->get_configure_button());
    EXPECT_EQ(messages.size(), 1u);
}

} // namespace

namespace {

TEST_F(ModMenuTest, AChangeWhileAModLoadHoldsTheModSystemNeedsOnlyTheConfigLock) {
    const json schema = {
        {"options", json::array({{{"id", "shiny"}, {"name", "Shiny"}, {"type", "bool"}, {"default", false}}})}};
    write_mod("mod_a", "Alpha", {{"config_schema", schema}});
    scan();
    open_settings();
    press(panel()->get_configure_button());
    const fs::path file = folder.path() / "mod_config" / "mod_a.json";
    auto* toggle = static_cast<q::ConfigOptionBool*>(q::get_mod_config_rows().at(0))->get_toggle();
    // Taken only once the modal is open, then kept by this same thread: if the change needed the
    // mod system's lock, the next line would never finish.
    std::unique_lock load(qm::mod_context_mutex());
    in(q::get_mod_config_modal()->get_context(), [&] { toggle->set_checked_internal(true, false, false, true); });
    frame();
    // Read while the lock is still held, which shows the value arrived during the load and was not
    // put off until its end.
    EXPECT_EQ(qm::mod_context().get_mod_config_value("mod_a", "shiny"), quarn::config::ConfigValue(true));
    EXPECT_TRUE(fs::exists(file)) << "no configuration thread runs: the save is written at once";
}

} // namespace

namespace {

TEST_F(ModMenuTest, CyclesAndMissingDependenciesToggleAsTheModSystemAllows) {
    // Builds the extra part of a manifest for a mod with a single dependency.
    const auto needs = [](const std::string& id) {
        return json{{"dependencies", json::array({{{"id", id}, {"version", "1.0.0"}}})}};
    };
    write_mod("mod_a", "Alpha", needs("mod_b"));
    write_mod("mod_b", "Beta", needs("mod_a"));
    // No test writes a mod with that id, so this dependency can never be met.
    write_mod("mod_c", "Gamma", needs("mod_missing"));
    scan();
    open_settings();
    for (const char* id : {"mod_a", "mod_b", "mod_c"}) {
        SCOPED_TRACE(id);
        select(id);
        for (bool on : {true, false}) {
            user_toggles(on);
            frame();
            // The mod system's answer is the measure, whether it accepted the change or refused
            // it: the test asks only that the switch agrees, so neither outcome is fixed here.
            bool enabled = false;
            {
                std::lock_guard lock(qm::mod_context_mutex());
                enabled = qm::mod_context().is_mod_enabled(id) || qm::mod_context().is_mod_auto_enabled(id);
            }
            EXPECT_EQ(panel()->get_enable_toggle()->is_checked(), enabled);
        }
    }
}

} // namespace

namespace {

// The row the keys reach wears a focus mark (its border drawn in the focus's colour) only while it
// has the focus: the row left shows its resting border again. Read from the drawn picture, in the
// middle of each row's top border, away from its rounded corners.
TEST_F(ModMenuTest, TheFocusedRowAloneWearsTheFocusMark) {
    write_mod("mod_a", "Alpha");
    write_mod("mod_b", "Beta");
    write_mod("mod_c", "Gamma");
    scan();
    open_settings();
    frame();
    const q::ThemeRGBA focus = *q::get_theme_color(q::ThemeColor::Secondary);
    // Allows two steps per channel for rounding in the drawing, so 98 to 102 pass for a channel of
    // 100, but asks for full opacity.
    const auto wears_focus_colour = [&](const quarndoc::Colourb& pixel) {
        return std::abs(pixel.red - focus.r) <= 2 && std::abs(pixel.green - focus.g) <= 2 &&
               std::abs(pixel.blue - focus.b) <= 2 && pixel.alpha == 255;
    };
    // Which rows' top borders are drawn in the focus colour in the next frame.
    const auto marked_rows = [&] {
        // Cleared right before the frame, so the picture is drawn from that frame alone and a
        // border of an earlier one cannot show through.
        renderer->library.geometry.clear();
        frame();
        const quarndoc_testing::RasterImage picture(renderer->library, {1920, 1080});
        std::vector<bool> marked;
        in_settings([&] {
            for (const q::ModMenu::Row& row : menu()->get_rows()) {
                // Tops can lie between pixels. At 100.3 the formula below gives row 100, whose
                // centre 100.5 is inside the border; at 100.7 it gives 101, as 100.5 would still
                // lie outside.
                const float top = row.row->get_absolute_top();
                const int x = int(row.row->get_absolute_left() +
                                  row.row->get_base()->GetBox().GetSize(quarndoc::BoxArea::Border).x / 2);
                // The first pixel row whose centre lies inside the border.
                const int y = int(std::ceil(top - 0.5f));
                marked.push_back(wears_focus_colour(picture.At(x, y)));
            }
        });
        return marked;
    };
    // The first mod is already selected at this point, so being chosen must not look like having
    // the focus.
    EXPECT_EQ(marked_rows(), (std::vector<bool>{false, false, false})) << "no row has the focus yet";
    in_settings([&] { menu()->get_rows().at(0).row->focus(); });
    EXPECT_EQ(marked_rows(), (std::vector<bool>{true, false, false})) << "the focused row shows the focus";
    // Sent as a key, so the move goes through the list's navigation as for a user; calling focus
    // on the second row would not test that path.
    q::queue_event(key(SDL_SCANCODE_DOWN, SDLK_DOWN));
    frame();
    EXPECT_EQ(marked_rows(), (std::vector<bool>{false, true, false}))
        << "the row left shows its resting border again; the row the key reached shows the focus";
}

} // namespace
