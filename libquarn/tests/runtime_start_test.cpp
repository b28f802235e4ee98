/*
 * Covers the way from command line to running game, first by parsing arguments alone and then by
 * calling quarn::start on real threads. The argument tests use two registered games, one of them
 * without a rom, and a replacement mod context that offers modes. In the full run the boot code
 * starts a sender, the sender starts a receiver and posts to it, and the receiver quits the
 * runtime, which lets quarn::start return. The last test stays in the launcher with a window
 * supplied by the host. Game state, mod context and runtime hooks are global, so they are reset
 * around the tests.
 */
#include "mod_config_thread.h"
#include "quarn/game_registry.h"
#include "quarn/game_start.h"
#include "quarn/mods.h"
#include "quarn/rdram.h"
#include "quarn/rom.h"
#include "quarn/runtime.h"
#include "quarn/save_memory.h"
#include "kalvane/events.h"
#include "kalvane/message_queue.h"
#include "kalvane/renderer_context.h"
#include "kalvane/threads.h"
#include "synthetic_game.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using quarn::mods::ModDetails;
using quarn_test::TempFolder;
using namespace std::chrono_literals;

// The argument tests mark a game as started but run no game thread, so the entry can be empty.
void unused_entry(std::uint8_t*, CpuContext*) {}

// Mods with custom game modes: enabled, disabled, enabled only as a dependency, and a mod that
// offers no mode.
class ModesOnOffer : public quarn::mods::ModContext {
public:
    std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) override {
        // Modes belong to one mod game id, so the second game has none to offer.
        if (mod_game_id != "synthetic") return {};
        return {ModDetails{.mod_id = "mode_a", .display_name = "Mode A", .custom_gamemode = true},
                ModDetails{.mod_id = "mode_b", .display_name = "Mode B", .custom_gamemode = true},
                ModDetails{.mod_id = "mode_c", .display_name = "Mode C", .custom_gamemode = true},
                ModDetails{.mod_id = "plain", .display_name = "Plain Mod", .custom_gamemode = false}};
    }
    // plain is enabled here, so its refusal below comes from having no game mode and not from
    // being disabled.
    bool is_mod_enabled(const std::string& mod_id) override { return mod_id == "mode_a" || mod_id == "plain"; }
    // mode_c is not enabled by itself, yet this is enough for it to be started and listed without
    // the disabled mark. mode_b is in neither list.
    bool is_mod_auto_enabled(const std::string& mod_id) override { return mod_id == "mode_c"; }
};

// Registers one game with a stored image and one without. The folder is declared before synthetic
// because members are built in that order and synthetic is given the folder.
class GameArguments : public ::testing::Test {
protected:
    GameArguments() : synthetic(folder, unused_entry) {
        quarn::reset_game_state();
        previous_mods = quarn::mods::replace_mod_context(std::make_unique<ModesOnOffer>());
        synthetic.register_and_store();
        // The copy differs in its ids and name, and no image is stored under its own id, so it is
        // listed with "(No ROM)".
        quarn::GameEntry second = synthetic.game;
        second.game_id = "second.n64.test";
        second.mod_game_id = "second";
        second.display_name = "Second Game";
        quarn::register_game(second);
        // This decides which games have a valid rom, so it has to follow both registrations and
        // the storing of the image.
        quarn::check_all_stored_images();
    }
    ~GameArguments() override {
        quarn::reset_game_state();
        // The saved context goes back, so later tests do not see the modes invented here.
        quarn::mods::replace_mod_context(std::move(previous_mods));
    }

    TempFolder folder;
    quarn_test::SyntheticGame synthetic;
    std::unique_ptr<quarn::mods::ModContext> previous_mods;
};

TEST_F(GameArguments, MessagesAndStarts) {
    // Games are listed and chosen by mod_game_id, while a started game reports its game_id, here
    // synthetic.n64.test.
    const std::string games = "\"second\" (Second Game) (No ROM)\n\"synthetic\" (Synthetic Game)\n";
    const std::string modes = "\"mode_a\" (Mode A)\n\"mode_b\" (Mode B) (Disabled)\n\"mode_c\" (Mode C)\n";
    struct Case {
        std::vector<std::string> args;
        std::string printed;
        // An empty string means that a game starts without a mode, which is different from no
        // value.
        std::optional<std::string> started_mode; // none: no game starts
    };
    // An unknown argument is skipped silently, and the game and the mode may come in either order.
    // A choice that exists but cannot be used prints its reason first and then the general message
    // with the options. A mode without a game cannot list options, because they depend on the
    // game.
    const Case cases[] = {
        {{}, "", std::nullopt},
        {{"--game", "synthetic"}, "", ""},
        {{"--unknown", "--game", "synthetic"}, "", ""},
        {{"--game"}, "No argument was specified for the game. Possible options are:\n" + games, std::nullopt},
        {{"--game", "second"},
         "Game \"second\" does not have a valid ROM. Please select a ROM on the launcher first.\n"
         "Game \"second\" is not available. Possible options are:\n" +
             games,
         std::nullopt},
        {{"--game", "nothing"}, "Game \"nothing\" is not available. Possible options are:\n" + games, std::nullopt},
        {{"--game-mode", "mode_a"},
         "No argument was specified for the game mode. The game must be specified first to show the options.\n",
         std::nullopt},
        {{"--game", "synthetic", "--game-mode"},
         "No argument was specified for the game mode. Possible options are:\n" + modes,
         std::nullopt},
        {{"--game", "synthetic", "--game-mode", "mode_a"}, "", "mode_a"},
        {{"--game-mode", "mode_a", "--game", "synthetic"}, "", "mode_a"},
        {{"--game", "synthetic", "--game-mode", "mode_c"}, "", "mode_c"},
        {{"--game", "synthetic", "--game-mode", "mode_b"},
         "Game mode \"mode_b\" is disabled. Please enable it on the mods menu first.\n"
         "Game mode \"mode_b\" is not available. Possible options are:\n" +
             modes,
         std::nullopt},
        {{"--game", "synthetic", "--game-mode", "plain"},
         "Game mode \"plain\" is not available. Possible options are:\n" + modes,
         std::nullopt},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        // A game started by the previous case would otherwise still count as started in this one.
        quarn::reset_game_state();
        std::vector<std::string> storage = {"program"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // These pointers lead into the strings of storage, so the vector is filled completely
        // first; growing it afterwards could move the strings.
        for (std::string& s : storage) argv.push_back(s.data());

        ::testing::internal::CaptureStderr();
        quarn::process_game_arguments(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed);
        EXPECT_EQ(quarn::is_game_started(), c.started_mode.has_value());
        if (c.started_mode) {
            EXPECT_EQ(quarn::get_started_game_id(), "synthetic.n64.test");
            EXPECT_EQ(quarn::mods::mod_context().latest_game_mode_id(), *c.started_mode);
        }
    }
}

TEST_F(GameArguments, NoArgumentsPrintNothing) {
    ::testing::internal::CaptureStderr();
    // Here argc is 0 and argv is null, so not even a program name may be read.
    quarn::process_game_arguments(0, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(quarn::is_game_started());
}

// ---- The whole start, on real threads ------------------------------------------------------------

constexpr std::uint32_t thread_a = 0x80200000u, thread_b = 0x80200200u;
constexpr std::uint32_t queue = 0x80201000u, ring = 0x80201100u, received = 0x80201200u;

// What the game's threads saw, read by the test once quarn::start has returned.
struct Trace {
    // Game threads write these fields and the test's thread reads them, hence the atomics.
    std::atomic<int> entry_runs{0};
    std::atomic<std::uint32_t> message{0};
    std::atomic<std::int32_t> receiver_id{0};
    std::atomic<bool> entry_on_game_start_thread{false};
    std::atomic<bool> sender_on_own_thread{false};
    std::atomic<int> pumps{0};
    // This one can be a plain field: boot_entry writes it before starting the thread that reads
    // it.
    std::thread::id start_thread;
};
// The game's entry points are plain functions with no state of their own, so what they see is
// recorded in a global.
Trace g_trace;

// The boot code: creates the game's first thread and starts it, which hands control over.
void boot_entry(std::uint8_t* rdram, CpuContext*) {
    ++g_trace.entry_runs;
    g_trace.start_thread = std::this_thread::get_id();
    // The boot code runs on a thread that counts as a game thread but has no thread object in game
    // memory, so this_thread() is 0.
    g_trace.entry_on_game_start_thread = kalvane::is_game_thread() && kalvane::this_thread() == 0;
    kalvane::osCreateMesgQueue(rdram, queue, ring, 4);
    // The address synthetic_entry + 0x100 leads to sender and + 0x200 to receiver. The arguments
    // after it are the thread's argument, its stack and its priority, here 10.
    kalvane::osCreateThread(rdram, thread_a, 1, quarn_test::synthetic_entry + 0x100, 0, 0x80300000u, 10);
    kalvane::osStartThread(rdram, thread_a);
}

// The first thread starts a receiver above itself, then posts it a message.
void sender(std::uint8_t* rdram, CpuContext*) {
    // Two things are checked: the runtime knows this thread as thread_a, and it is a different
    // host thread from the one that ran the boot code.
    g_trace.sender_on_own_thread =
        kalvane::this_thread() == thread_a && std::this_thread::get_id() != g_trace.start_thread;
    // Priority 20 is above the sender's 10, which is what lets the receiver take over as soon as
    // it is started.
    kalvane::osCreateThread(rdram, thread_b, 2, quarn_test::synthetic_entry + 0x200, 0, 0x80310000u, 20);
    kalvane::osStartThread(rdram, thread_b); // runs at once and waits on the queue
    kalvane::osSendMesg(rdram, queue, 0x1234ABCDu, 1);
    // The sender stays alive without doing anything more until the runtime shuts down.
    kalvane::idle_forever(rdram);
}

void receiver(std::uint8_t* rdram, CpuContext*) {
    kalvane::osRecvMesg(rdram, queue, received, 1);
    // The message and the thread id are recorded before quit, since the test reads them once the
    // runtime has stopped.
    g_trace.message = quarn::load_u32(rdram, received);
    g_trace.receiver_id = kalvane::osGetThreadId(rdram, 0);
    quarn::quit();
    // This wait holds the thread inside the runtime after the quit, so the function does not run
    // off its end during shutdown.
    kalvane::osRecvMesg(rdram, queue, received, 1); // nothing more comes
}

TEST(RuntimeStart, AGameStartedThroughTheRegistryRunsOnGameThreads) {
    TempFolder folder;
    quarn_test::SyntheticGame synthetic(folder, boot_entry, sender, receiver);
    quarn::reset_game_state();
    // The image is stored in little-endian order, so the start also has to cope with a rom that is
    // not in the game's own order.
    synthetic.register_game_with_stored_image_in(harness::RomByteOrder::little_endian);

    std::vector<std::string> storage = {"program", "--game", "synthetic"};
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());

    // config.argv leads into argv and storage, which both live until the end of the test and so
    // outlast the start.
    quarn::Configuration config;
    config.argc = static_cast<int>(argv.size());
    config.argv = argv.data();
    ASSERT_TRUE(quarn::Version::from_string("1.2.3-test", config.project_version));
    config.renderer_callbacks.create_render_context = [](std::uint8_t*, const kalvane::WindowHandle&,
                                                         bool) -> std::unique_ptr<kalvane::renderer::RendererContext> {
        // The null renderer lets the whole start run without a graphics device.
        return std::make_unique<kalvane::renderer::NullRendererContext>();
    };
    config.gfx_callbacks.pump_events = [](void*) { ++g_trace.pumps; };
    config.message_retry_flags.timer = true;

    // Should the game never get to quit, the test ends the program itself and fails.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::atomic<bool> timed_out{false};
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // wait_for returns the value of the condition, so false means that 20 seconds went by
        // without finished being set. A wake-up without cause just checks again.
        if (!done.wait_for(lock, 20s, [&] { return finished; })) {
            timed_out = true;
            quarn::quit();
        }
    });

    ::testing::internal::CaptureStderr();
    // This blocks until some thread calls quit: the receiver in a good run, the watchdog
    // otherwise.
    quarn::start(config);
    const std::string err = ::testing::internal::GetCapturedStderr();
    {
        // Setting the flag under the mutex means the watchdog cannot check it, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
    // The watchdog uses locals of this test by reference, so it has to end before they do.
    watchdog.join();

    EXPECT_FALSE(timed_out) << err;
    EXPECT_EQ(quarn::get_project_version(), config.project_version);
    EXPECT_TRUE(quarn::is_rom_valid(synthetic.game.game_id));
    EXPECT_EQ(g_trace.entry_runs.load(), 1);
    EXPECT_TRUE(g_trace.entry_on_game_start_thread.load());
    EXPECT_TRUE(g_trace.sender_on_own_thread.load());
    EXPECT_EQ(g_trace.message.load(), 0x1234ABCDu);
    // The id is the 2 given to osCreateThread for thread_b, which shows that the receiver read the
    // message on its own thread.
    EXPECT_EQ(g_trace.receiver_id.load(), 2);
    EXPECT_GT(g_trace.pumps.load(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "mods"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "mod_config"));

    // The start left a game, a rom and hooks behind in global state; clearing them keeps later
    // tests independent.
    quarn::set_started_game(nullptr);
    quarn::set_loaded_rom({});
    quarn::reset_game_state();
    kalvane::set_runtime_hooks({});
}

} // namespace

namespace {

// The callbacks below capture nothing and may run on different threads, so they record into
// atomics of a global.
struct LauncherOnly {
    std::atomic<int> init_video_calls{0};
    std::atomic<int> open_window_calls{0};
    std::atomic<int> pumps{0};
    std::atomic<void*> renderer_window{nullptr};
    std::atomic<void*> pumped_graphics_data{nullptr};
};
LauncherOnly g_launcher;
// These two integers serve as distinct addresses that can be recognised when they come back as
// graphics data and window.
int g_graphics_data;
int g_host_window;

TEST(RuntimeStart, AWindowTheHostOwnsIsKeptAndQuitFromTheLauncherEndsEveryThread) {
    TempFolder folder;
    quarn::set_config_path(folder.path());
    quarn::reset_game_state();

    quarn::Configuration config;
    // A window given here is used as it is, so open_window must never be called. init_video is
    // still called once.
    config.window_handle = {&g_host_window, std::this_thread::get_id()};
    config.renderer_callbacks.create_render_context = [](std::uint8_t*, const kalvane::WindowHandle& window,
                                                         bool) -> std::unique_ptr<kalvane::renderer::RendererContext> {
        g_launcher.renderer_window = window.window;
        return std::make_unique<kalvane::renderer::NullRendererContext>();
    };
    config.gfx_callbacks.init_video = []() -> void* {
        ++g_launcher.init_video_calls;
        return &g_graphics_data;
    };
    config.gfx_callbacks.open_window = [](void*) -> kalvane::WindowHandle {
        ++g_launcher.open_window_calls;
        return {};
    };
    // The user closes the window once the launcher is up (the renderer was created).
    config.gfx_callbacks.pump_events = [](void* data) {
        g_launcher.pumped_graphics_data = data;
        // The first condition stops the count from rising before the renderer exists, so the quit
        // comes on the third pump after that. Comparing with == makes it happen once, however many
        // pumps follow.
        if (g_launcher.renderer_window.load() != nullptr && ++g_launcher.pumps == 3) quarn::quit();
    };

    // No game was chosen, so this runs the launcher alone and returns after the quit from
    // pump_events.
    quarn::start(config);

    EXPECT_EQ(g_launcher.init_video_calls.load(), 1);
    EXPECT_EQ(g_launcher.open_window_calls.load(), 0);
    EXPECT_EQ(g_launcher.renderer_window.load(), &g_host_window);
    // The pointer returned by init_video has to reach pump_events unchanged.
    EXPECT_EQ(g_launcher.pumped_graphics_data.load(), &g_graphics_data);
    EXPECT_EQ(quarn::game_state.load(), quarn::GameState::Quitting);
    EXPECT_FALSE(quarn::mods::mod_config_thread_running()) << "the shutdown drains and joins the mod config thread";

    quarn::reset_game_state();
    quarn::set_config_path({});
    kalvane::set_runtime_hooks({});
}

} // namespace
