#pragma once
// What makes the generic runtime run this one game: its registration record, the translated
// code's section table, the initialisation callback that maps the game's code sections, and the
// automatic start that "--boot" asks for.

#include "quarn/cpu_context.h"
#include "quarn/game.h"

#include <chrono>
#include <cstdint>
#include <span>

// XXH3-64 of the accepted cartridge image (the North American release 1.0, big-endian order).
// The image is the user's; its hash is set when the program is configured
// (-DQUARN_ROM_HASH=0x...). Without one, an image whose header names the game as the North
// American version 1.0 is accepted, and its hash recorded beside the stored image.
#ifndef QUARN_ROM_HASH
#define QUARN_ROM_HASH 0
#endif

namespace t2 {

inline constexpr std::uint64_t expected_rom_hash = QUARN_ROM_HASH;

inline constexpr std::uint32_t entry_point_vram = 0x80000400u;

// The port's game table: one entry.
std::span<const quarn::GameEntry> port_games();
// Registers every entry of port_games with the runtime.
void register_port_games();

// The translated code's section table (and its slots) with the function lookup.
void register_game_overlays();

// The game's initialisation callback (on the Game Start Thread, after the boot code was copied):
// keeps the RDRAM base for the port's own routines, then maps the game's code sections.
void init_game_code(std::uint8_t* rdram, CpuContext* ctx);
void load_code_overlays();
// The RDRAM base init_game_code kept; null before the game starts.
std::uint8_t* game_rdram();

// The automatic start of "--boot" and "--boot-after <seconds>".
struct BootRequest {
    bool requested = false;
    double delay_seconds = 0.0;
};
void set_boot_request(const BootRequest& request);
// What a start does to the launcher besides starting the game (hiding every UI context); none
// until the UI registers it.
void set_hide_launcher(void (*hide_launcher)());
// The launcher update's step: the first call records the origin; the first call at least the
// delay after it starts the first game when its stored image is valid (else it says so on
// standard error and stays in the launcher). Tried at most once per run; true when it started.
bool update_boot(std::chrono::steady_clock::time_point now);
// Forgets the request and its progress (tests).
void reset_boot();

} // namespace t2
