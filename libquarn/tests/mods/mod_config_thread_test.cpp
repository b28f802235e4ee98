// The mod configuration thread: changes of a mod's options and of the mod list reach their files
// through it, coalesced, and nothing queued is lost at shutdown or when a write fails.

#include "mod_config_thread.h"
#include "mod_config_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using quarn::config::ConfigValue;

// At the end this destructor joins, then the counter goes, then the fixture base joins once more,
// so joining must also work when no thread is left.
struct ModConfigThread : ::testing::Test, quarn_test::ModConfigFixture {
    // The thread ends before the counter below goes.
    ~ModConfigThread() override { quarn::mods::join_mod_config_thread(); }

    // Counts the configuration's writes, failed ones included.
    std::atomic<int> writes{0};
    // The callback is swapped under the config lock, since the thread may be using the same
    // configuration. It captures this, so no write may happen after the test object is gone.
    void count_writes() {
        std::lock_guard lock(context().config_mutex());
        context().get_mod_config("cool_mod")->set_saved_callback([this] { ++writes; });
    }
};

// How many writes ten quick changes make depends on timing: one if all are queued before the
// thread wakes, up to ten if it keeps pace. So only the range is checked, while the value in the
// file must be exactly the last one, 10.0.
TEST_F(ModConfigThread, TenChangesOfOneModLeaveTheLastValueInItsFile) {
    count_writes();
    quarn::mods::start_mod_config_thread();
    ASSERT_TRUE(quarn::mods::mod_config_thread_running());
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(context().set_mod_config_value("cool_mod", "speed", ConfigValue{i * 1.0}));
    quarn::mods::flush_mod_config_thread();
    EXPECT_EQ(stored("speed"), 10.0);
    EXPECT_GE(writes.load(), 1);
    EXPECT_LE(writes.load(), 10);
    // The other options are written with their current values.
    EXPECT_EQ(stored("mode"), "Slow");
    EXPECT_EQ(stored("hard"), true);
}

// Two promises take the timing out of the test: "entered" tells the test that the first write has
// begun, and "release" holds that write open until the other nine changes are queued.
TEST_F(ModConfigThread, ChangesQueuedDuringAWriteMakeOneMoreWrite) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        std::lock_guard lock(context().config_mutex());
        context().get_mod_config("cool_mod")->set_saved_callback([&, released] {
            // Only the first write signals and waits. A second set_value on the same promise would
            // throw, and the second write has nothing to wait for.
            if (writes++ == 0) {
                entered.set_value();
                // The time limit keeps a failing test from blocking the thread, and with it the
                // join, for good.
                released.wait_for(std::chrono::seconds(30));
            }
        });
    }
    quarn::mods::start_mod_config_thread();
    ASSERT_TRUE(context().set_mod_config_value("cool_mod", "speed", ConfigValue{1.0}));
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The thread is inside its first write: these nine wait in the queue together.
    for (int i = 2; i <= 10; ++i)
        ASSERT_TRUE(context().set_mod_config_value("cool_mod", "speed", ConfigValue{i * 1.0}));
    release.set_value();
    // The locals the callback refers to must outlive the writes that use them, so the queue is
    // drained before the test returns.
    quarn::mods::flush_mod_config_thread();
    // One write for the value 1.0, and one for the changes 2.0 to 10.0 together.
    EXPECT_EQ(writes.load(), 2);
    EXPECT_EQ(stored("speed"), 10.0);
}

// Covers four refusals: an unknown mod, an unknown option, a string for a number, and the integer
// 1 for a Bool, which is not converted.
TEST_F(ModConfigThread, ChangesOutsideTheSchemaOrOfAnotherKindAreRefused) {
    quarn::mods::start_mod_config_thread();
    EXPECT_FALSE(context().set_mod_config_value("nobody", "speed", ConfigValue{1.0}));
    EXPECT_FALSE(context().set_mod_config_value("cool_mod", "nothing", ConfigValue{1.0}));
    EXPECT_FALSE(context().set_mod_config_value("cool_mod", "speed", ConfigValue{std::string("fast")}));
    EXPECT_FALSE(context().set_mod_config_value("cool_mod", "hard", ConfigValue{std::uint32_t{1}}));
    quarn::mods::flush_mod_config_thread();
    // The manifest's defaults are still in place, so a refusal leaves the value in memory alone.
    EXPECT_EQ(context().get_mod_config_value("cool_mod", "speed"), ConfigValue{2.5});
    EXPECT_EQ(context().get_mod_config_value("cool_mod", "hard"), ConfigValue{true});
    // The flush has passed and there is still no file, so neither the refusals nor the start of
    // the thread queued a write.
    EXPECT_FALSE(fs::exists(config_file()));
}

// Queues one change for each kind of file, the mod's options and the mod list, and joins without a
// flush, so the join itself has to write them.
TEST_F(ModConfigThread, ShutdownWritesWhatIsStillQueued) {
    quarn::mods::start_mod_config_thread();
    ASSERT_TRUE(context().set_mod_config_value("cool_mod", "title", ConfigValue{std::string("Skelmoor")}));
    {
        // The mod list is changed under the context lock, unlike option values, which are set
        // without it. The lock is released before the join.
        std::lock_guard lock(quarn::mods::mod_context_mutex());
        ASSERT_TRUE(context().enable_mod("cool_mod", true));
    }
    quarn::mods::join_mod_config_thread();
    EXPECT_FALSE(quarn::mods::mod_config_thread_running());
    EXPECT_EQ(stored("title"), "Skelmoor");
    const auto mods_json = nlohmann::json::parse(harness::read_text(folder / "mods.json").value_or(""), nullptr, false);
    ASSERT_FALSE(mods_json.is_discarded());
    EXPECT_EQ(mods_json["enabled_mods"], nlohmann::json::array({"cool_mod"}));

    // With the thread gone a change is written at once.
    ASSERT_TRUE(context().set_mod_config_value("cool_mod", "title", ConfigValue{std::string("Again")}));
    // There is no flush before this read: the file must be up to date when set_mod_config_value
    // returns.
    EXPECT_EQ(stored("title"), "Again");
}

// Enabling and then disabling must leave an empty list. Had the content queued first been written
// last, "cool_mod" would still be in the file.
TEST_F(ModConfigThread, TheModListKeepsTheLastQueuedContent) {
    quarn::mods::start_mod_config_thread();
    {
        std::lock_guard lock(quarn::mods::mod_context_mutex());
        ASSERT_TRUE(context().enable_mod("cool_mod", true));
        ASSERT_TRUE(context().enable_mod("cool_mod", false));
        context().set_latest_game_mode_id("story");
    }
    quarn::mods::flush_mod_config_thread();
    const auto mods_json = nlohmann::json::parse(harness::read_text(folder / "mods.json").value_or(""), nullptr, false);
    ASSERT_FALSE(mods_json.is_discarded());
    EXPECT_EQ(mods_json["enabled_mods"], nlohmann::json::array());
    EXPECT_EQ(mods_json["latest_game_mode"], "story");
}

TEST_F(ModConfigThread, AWriteThatCannotBeMadeReturnsFalseAndKeepsTheValues) {
    count_writes();
    // A file where the folder should be: no user, root included, can write into it.
    fs::remove_all(folder / "mod_config");
    harness::write_text(folder / "mod_config", "");
    // Capturing starts before the first change because no thread runs yet, so that change is
    // written at once and already fails here.
    testing::internal::CaptureStderr();
    // True means the value was accepted, not that it reached the disk. Only save_mod_config
    // reports the failed write.
    ASSERT_TRUE(context().set_mod_config_value("cool_mod", "mode", ConfigValue{std::uint32_t{0}}));
    EXPECT_FALSE(context().save_mod_config("cool_mod"));
    // The same through the thread.
    quarn::mods::start_mod_config_thread();
    ASSERT_TRUE(context().set_mod_config_value("cool_mod", "speed", ConfigValue{7.0}));
    quarn::mods::flush_mod_config_thread();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Configuration \"cool_mod\" was not saved"), std::string::npos) << err;
    EXPECT_EQ(context().get_mod_config_value("cool_mod", "mode"), ConfigValue{std::uint32_t{0}});
    EXPECT_EQ(context().get_mod_config_value("cool_mod", "speed"), ConfigValue{7.0});
    // Only a lower bound holds: the direct attempts and those of the thread all count.
    EXPECT_GE(writes.load(), 2);

    // Once the folder can be written again, the next save holds both changes.
    fs::remove(folder / "mod_config");
    fs::create_directories(folder / "mod_config");
    // This save is asked for directly, so the file is read right after it without a flush,
    // although the thread is running.
    EXPECT_TRUE(context().save_mod_config("cool_mod"));
    // The option was set by its index and is stored by its name: 0 is the first entry of {"Fast",
    // "Slow"}.
    EXPECT_EQ(stored("mode"), "Fast");
    EXPECT_EQ(stored("speed"), 7.0);
    EXPECT_FALSE(context().save_mod_config("nobody"));
}

// The thread may write before or after the mods are closed. The test holds in both orders, because
// a queued save must not need the mod to be still open.
TEST_F(ModConfigThread, AQueuedSaveOutlivesTheClosingOfTheMods) {
    quarn::mods::start_mod_config_thread();
    ASSERT_TRUE(context().set_mod_config_value("cool_mod", "speed", ConfigValue{42.0}));
    {
        std::lock_guard lock(quarn::mods::mod_context_mutex());
        context().close_mods();
    }
    quarn::mods::flush_mod_config_thread();
    // Index 0 is the variant's alternative for "no value"; the number set above would have another
    // index.
    EXPECT_EQ(context().get_mod_config_value("cool_mod", "speed").index(), 0u) << "closed mods have no values";
    EXPECT_EQ(stored("speed"), 42.0);
}

} // namespace
