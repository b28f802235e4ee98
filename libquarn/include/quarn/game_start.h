#pragma once
// The start request and the "Game Start Thread". The launcher (or --boot, or --game) records the
// game to start and sets the game state; the Game Start Thread, which started the console OS
// layer first so that the launcher is drawn, waits on that state, then prepares RDRAM for the
// game, loads its code and mods and calls its entry point, which from then on runs on it.

#include "quarn/cpu_context.h"
#include "quarn/mods.h"

#include "kalvane/callbacks.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

using HostWindow = kalvane::WindowHandle;

enum class GameState : std::uint32_t {
    Waiting = 0,  // no game started yet
    Started = 1,  // a start was requested; the game runs
    Quitting = 2, // the program exits and no game was started
};

// The game state word: changed only by exchange or compare-exchange, each change waking every
// waiter.
extern std::atomic<GameState> game_state;
// Bit 0 set: the program exits. Set only by quit, never cleared.
extern std::atomic<std::uint8_t> exit_requested;
bool is_exit_requested();

// Records the game and its mode (empty: the game's own) and wakes the Game Start Thread.
void start_game(const std::string& game_id, const std::string& game_mode_id);
bool is_game_started();
// Sets the exit flag, ends a wait for a start, and forgets the recorded game.
void quit();
// The recorded game id; raises std::bad_optional_access when none is recorded.
std::string get_started_game_id();

// Game addresses the start sequence fills.
inline constexpr std::uint32_t boot_code_cartridge_address = 0x10001000u;
inline constexpr std::uint32_t boot_code_size = 0x100000u;
inline constexpr std::uint32_t boot_code_rom = 0x1000u;
inline constexpr std::uint32_t patch_data_address = 0x80801000u;
inline constexpr std::uint32_t mod_load_address = 0x81000000u;

// The launcher's message for failed mod loads: "Error loading mods:\n\n" and a line per error.
// Asks the mod context (under its lock) for display names.
std::string mod_load_error_message(const std::vector<mods::ModLoadErrorDetails>& errors);

// Body of the Game Start Thread.
void game_start_thread(std::uint8_t* rdram, HostWindow window);
// One wait and one start attempt; true when the thread should end (after the game's entry point
// returned, or at quit). A start that fails (no stored image, mod errors) reports why, sets the
// state back to Waiting and returns false.
bool wait_for_game_start(std::uint8_t* rdram, CpuContext* ctx);

// Back to the state before any start and quit (tests).
void reset_game_state();

} // namespace quarn
