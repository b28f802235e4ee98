#pragma once
// The runtime start: the one record the port fills, and quarn::start, which runs the program
// until it exits. The start checks the stored cartridge images, hands the port's callbacks to the
// console OS layer, creates the window, opens the mods, reserves RDRAM, starts the Game Start
// Thread and then pumps the window's events every millisecond until quit; afterwards it joins
// every runtime thread and releases RDRAM.

#include "quarn/game_start.h"
#include "quarn/mods.h"
#include "quarn/version.h"

#include "kalvane/callbacks.h"
#include "kalvane/rsp.h"

#include <array>
#include <string>
#include <vector>

namespace quarn {

// Which sources of host-side messages are posted again when the game's queue is full.
struct MessageRetryFlags {
    bool timer = false;
    bool sp = false;
    bool si = false;
    bool ai = false;
    bool vi = false;
    bool pi = false;
    bool dp = false;
};

struct Configuration {
    // For --game and --game-mode; the port passes none.
    int argc = 0;
    char** argv = nullptr;
    Version project_version;
    // A window the host already owns; the default (null, no thread) has the runtime create one
    // through gfx_callbacks.open_window.
    HostWindow window_handle;
    // Chooses the translated microcode of a non-graphics task.
    kalvane::rsp::UcodeLookup rsp_microcode_lookup = nullptr;
    kalvane::RendererCallbacks renderer_callbacks; // create_render_context is mandatory
    kalvane::AudioCallbacks audio_callbacks;
    kalvane::InputCallbacks input_callbacks;
    kalvane::GfxCallbacks gfx_callbacks;
    kalvane::EventsCallbacks events_callbacks;
    void (*error_callback)(const std::string& message) = nullptr;
    kalvane::ThreadCallbacks thread_name_callback;
    MessageRetryFlags message_retry_flags;
};

// Runs the program; returns when it is about to exit (or at once, after "Failed to allocate
// memory!", when RDRAM cannot be reserved).
void start(const Configuration& config);

// --game <mod game id> starts that game when its stored image is valid; --game-mode [<mod id>]
// chooses a custom game mode of an enabled mod. Every failure is a message on standard error.
void process_game_arguments(int argc, char** argv);
void print_available_games();
void print_available_game_modes(const std::vector<mods::ModDetails>& mods);

// The hooks the OS layer's loops call into the runtime with (exit flag, game started, shutdown
// permit), and the runner of game-thread entries; quarn::start installs them before anything of
// the OS layer runs.
void install_os_layer_hooks();
// The main loop's end, which the Gfx Thread waits for before it shuts the renderer down.
void signal_gfx_shutdown_permit();

} // namespace quarn
