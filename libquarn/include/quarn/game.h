#pragma once
// The registered game that is running, as far as the thread runner needs it.

#include "quarn/cpu_context.h"

#include <cstdint>
#include <string>

namespace quarn {

struct GameEntry {
    std::uint64_t rom_hash = 0;
    std::string internal_name;
    std::string display_name;
    std::string game_id;
    std::string mod_game_id;
    // Kind of save memory: 0 none; see save_memory.h for the sizes.
    std::uint32_t save_type = 0;
    // Port 1 has a controller pak (controller_pak.h).
    bool uses_controller_pak = false;
    std::uint32_t entrypoint_address = 0;
    GameFunction entrypoint = nullptr;
    // Called with every new game thread's context before its entry function runs.
    void (*on_thread_start)(std::uint8_t* rdram, CpuContext* ctx) = nullptr;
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
