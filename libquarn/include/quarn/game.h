#pragma once
// A registered game (game_registry.h keeps the table) and the game whose threads run.

#include "quarn/cpu_context.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quarn {

struct GameEntry;

// Gives the mod loader the game's code bytes in place of the cartridge image.
using DataProvider = void (*)(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> rom, const GameEntry& game,
                              const std::string& game_mode_id);

struct GameEntry {
    // XXH3-64 (seed 0) of the accepted cartridge image in big-endian byte order.
    std::uint64_t rom_hash = 0;
    // The name in the cartridge header at offset 0x20; empty matches any image.
    std::string internal_name;
    std::string display_name; // must not be empty
    // Key of the game table and name of the stored image file.
    std::string game_id;
    // The id mods and --game name the game by; empty when the game takes no mods.
    std::string mod_game_id;
    // Kind of save memory: 0 none; see save_memory.h for the sizes.
    std::uint32_t save_type = 0;
    // Port 1 has a controller pak (controller_pak.h).
    bool uses_controller_pak = false;
    // The launcher's image of the game (PNG bytes).
    std::span<const std::uint8_t> thumbnail;
    DataProvider data_provider = nullptr;
    bool use_data_provider = false; // the mod loader calls data_provider only when set
    std::uint32_t entrypoint_address = 0;
    GameFunction entrypoint = nullptr;
    // Called with every new game thread's context before its entry function runs.
    void (*on_thread_start)(std::uint8_t* rdram, CpuContext* ctx) = nullptr;
    // Run on the Game Start Thread after the boot code is copied and before mods load; maps the
    // game's other code sections.
    void (*init_callback)(std::uint8_t* rdram, CpuContext* ctx) = nullptr;
};

// The game whose threads run now; set when a game is started.
void set_started_game(const GameEntry* game);
const GameEntry* started_game();

// The started game's save type (0 before a start), and whether it has the save-memory window
// (types 3 and 5).
std::uint32_t running_save_type();
bool sram_permitted();

// Runs a game thread's entry function on a fresh context and returns when it returns.
void run_thread_entry(std::uint8_t* rdram, std::uint32_t entry, std::uint64_t stack_pointer, std::uint64_t argument);

} // namespace quarn
