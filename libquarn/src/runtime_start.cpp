/*
 * Starts the runtime, picks a game from the command line and keeps the window's events moving
 * until an exit is requested. start sets up callbacks and hooks first, then mods and game memory,
 * and only then the game start thread, which depends on them. The calling thread stays in the
 * event loop; afterwards it joins the other threads before it gives the game memory back. Shared
 * mod state is read under the mod context's mutex.
 */
#include "quarn/runtime.h"

#include "platform/threads.h"

#include "quarn/game.h"
#include "quarn/game_registry.h"
#include "quarn/heap.h"
#include "quarn/rdram_block.h"
#include "quarn/save_memory.h"

#include "kalvane/error_handling.h"
#include "kalvane/events.h"
#include "kalvane/message_queue.h"
#include "kalvane/rsp.h"
#include "kalvane/threads.h"
#include "kalvane/timer.h"

#include <concurrentqueue/lightweightsemaphore.h>

#include <cstdio>
#include <string>
#include <thread>

namespace quarn {

namespace {

// Begins at zero, so a wait blocks until a signal comes, and a signal given earlier is kept for
// the next wait. A waiter spins up to 10000 times before it sleeps. As a function-local static it
// exists from its first use on, whichever thread comes first.
moodycamel::LightweightSemaphore& gfx_shutdown_permit() {
    static moodycamel::LightweightSemaphore permit(0, 10000);
    return permit;
}

void wait_for_gfx_shutdown_permit() { gfx_shutdown_permit().wait(); }

// The format must contain exactly one %s. The user's text is passed as the value, so a percent
// sign in it is printed as it stands.
void print_modes_line(const char* format, const std::string& value) { std::fprintf(stderr, format, value.c_str()); }

} // namespace

void signal_gfx_shutdown_permit() { gfx_shutdown_permit().signal(); }

// Must run before the first game thread starts, because the layer below enters game code through
// run_thread_entry.
void install_os_layer_hooks() {
    kalvane::set_thread_entry_runner(&run_thread_entry);
    kalvane::RuntimeHooks hooks;
    hooks.exit_requested = &is_exit_requested;
    hooks.is_game_started = &is_game_started;
    hooks.wait_for_gfx_shutdown_permit = &wait_for_gfx_shutdown_permit;
    kalvane::set_runtime_hooks(hooks);
}

void print_available_games() {
    for (const GameEntry& game : registered_games()) {
        std::fprintf(stderr, "\"%s\" (%s)%s\n", game.mod_game_id.c_str(), game.display_name.c_str(),
                     is_rom_valid(game.game_id) ? "" : " (No ROM)");
    }
}

void print_available_game_modes(const std::vector<mods::ModDetails>& mods) {
    for (const mods::ModDetails& mod : mods) {
        if (!mod.custom_gamemode) continue;
        bool enabled = false;
        {
            // The lock covers only the two queries and is released before printing.
            std::lock_guard lock(mods::mod_context_mutex());
            enabled =
                mods::mod_context().is_mod_enabled(mod.mod_id) || mods::mod_context().is_mod_auto_enabled(mod.mod_id);
        }
        std::fprintf(stderr, "\"%s\" (%s)%s\n", mod.mod_id.c_str(), mod.display_name.c_str(),
                     enabled ? "" : " (Disabled)");
    }
}

// Handles "--game <id>" and "--game-mode <id>" in either order and ignores other arguments; a
// repeated option replaces the earlier value. Without a game id nothing is started, and the user
// can still choose one in the launcher.
void process_game_arguments(int argc, char** argv) {
    std::optional<std::string> game_argument;
    std::optional<std::string> mode_argument;
    bool mode_flag = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--game") {
            if (i + 1 < argc) {
                // The next argument is consumed whatever it is: "--game --game-mode" looks for a
                // game named "--game-mode".
                game_argument = argv[++i];
            } else {
                std::fprintf(stderr, "No argument was specified for the game. Possible options are:\n");
                print_available_games();
            }
        } else if (argument == "--game-mode") {
            // Kept apart from the value, so that an option without its value can be told from an
            // option that was not given.
            mode_flag = true;
            if (i + 1 < argc) mode_argument = argv[++i];
        }
    }

    if (!game_argument) {
        if (mode_flag) {
            std::fprintf(stderr, "No argument was specified for the game mode. The game must be specified first to "
                                 "show the options.\n");
        }
        return;
    }

    // Stays empty both for an unknown id and for a known game without a valid ROM; in the second
    // case the user sees the ROM message and then the list of games.
    std::optional<GameEntry> selected;
    for (const GameEntry& game : registered_games()) {
        if (game.mod_game_id != *game_argument) continue;
        if (is_rom_valid(game.game_id)) {
            selected = game;
        } else {
            print_modes_line("Game \"%s\" does not have a valid ROM. Please select a ROM on the launcher first.\n",
                             *game_argument);
        }
        break;
    }
    if (!selected) {
        print_modes_line("Game \"%s\" is not available. Possible options are:\n", *game_argument);
        print_available_games();
        return;
    }

    if (!mode_flag) {
        start_game(selected->game_id, "");
        return;
    }

    std::vector<mods::ModDetails> mods;
    {
        std::lock_guard lock(mods::mod_context_mutex());
        // The details are copied under the lock, so the list can be walked later without holding
        // it.
        mods = mods::mod_context().get_all_mod_details(selected->mod_game_id);
    }
    if (!mode_argument) {
        std::fprintf(stderr, "No argument was specified for the game mode. Possible options are:\n");
        print_available_game_modes(mods);
        return;
    }

    std::optional<std::string> selected_mode;
    for (const mods::ModDetails& mod : mods) {
        // A mod with the right id that is not a game mode is passed over and ends up reported as
        // not available.
        if (mod.mod_id != *mode_argument || !mod.custom_gamemode) continue;
        bool enabled = false;
        {
            std::lock_guard lock(mods::mod_context_mutex());
            enabled = mods::mod_context().is_mod_enabled(mod.mod_id);
        }
        if (enabled || mods::is_mod_auto_enabled(mod.mod_id)) {
            selected_mode = mod.mod_id;
        } else {
            print_modes_line("Game mode \"%s\" is disabled. Please enable it on the mods menu first.\n",
                             *mode_argument);
        }
        break;
    }
    if (!selected_mode) {
        print_modes_line("Game mode \"%s\" is not available. Possible options are:\n", *mode_argument);
        print_available_game_modes(mods);
        return;
    }
    start_game(selected->game_id, *selected_mode);
}

// Blocks until an exit is requested and the threads are joined; it returns early only if the game
// memory cannot be had.
void start(const Configuration& config) {
    set_project_version(config.project_version);
    check_all_stored_images();

    kalvane::rsp::set_ucode_lookup(config.rsp_microcode_lookup);
    kalvane::ErrorCallbacks error;
    error.show_message = config.error_callback;
    kalvane::set_callbacks({&kalvane::rsp::constants_init, &kalvane::rsp::run_task}, config.renderer_callbacks,
                           config.audio_callbacks, config.input_callbacks, config.gfx_callbacks,
                           config.events_callbacks, error, config.thread_name_callback);
    install_os_layer_hooks();

    const kalvane::GfxCallbacks& gfx = config.gfx_callbacks;
    // The graphics callbacks tested here are optional; without init_video the later ones receive a
    // null pointer.
    void* graphics_data = gfx.init_video ? gfx.init_video() : nullptr;
    HostWindow window = config.window_handle;
    // A window is opened only when the configuration brings neither a window nor a thread id.
    if (window.window == nullptr && window.thread_id == std::thread::id{} && gfx.open_window) {
        window = gfx.open_window(graphics_data);
    }

    const MessageRetryFlags& retry = config.message_retry_flags;
    kalvane::set_message_retry_flags(retry.timer, retry.sp, retry.si, retry.ai, retry.vi, retry.pi, retry.dp);

    mods::initialize_mods();
    mods::scan_mods();

    // This local object owns the game memory, so the function must not leave normally while a
    // thread still uses it.
    platform::Reservation rdram = reserve_rdram();
    if (!rdram) {
        kalvane::report_error("Failed to allocate memory!");
        return;
    }
    set_game_memory_block(rdram);

    register_heap_exports();
    register_config_exports();
    mods::register_hook_exports();

    // The memory pointer and the window are captured by value, so the thread does not refer to
    // locals of this function.
    std::thread game_start = platform::start_thread(
        "Game Start Thread", [memory = rdram.data(), window] { game_start_thread(memory, window); });

    process_game_arguments(config.argc, config.argv);

    while (!is_exit_requested()) {
        // A running game wants its input at once; before it starts the window's events can wait
        // a little, and the program waits at almost no cost.
        kalvane::sleep_milliseconds(is_game_started() ? 1 : 10);
        // Runs on the thread that called start, the same one that set up video and opened the
        // window.
        if (gfx.pump_events) gfx.pump_events(graphics_data);
    }

    // Given before the joins, because a thread still waiting for the permit could not finish.
    signal_gfx_shutdown_permit();
    game_start.join();
    kalvane::join_event_threads();
    kalvane::join_thread_cleaner();
    // The saving thread looks at the exit request after each cycle, so this waits for the cycle in
    // progress, including its file write.
    join_saving_thread();
    // Mod configuration changes still queued are written before the program ends.
    mods::join_mod_config_thread();

    // The shared reference to the block is cleared before the memory itself is released.
    clear_game_memory_block();
    if (!rdram.reset()) std::printf("Failed to free rdram\n");
}

} // namespace quarn
