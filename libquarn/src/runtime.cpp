/*
 * Remembers the started game and runs the entry function of a game thread with a fresh CPU
 * context.
 */
#include "quarn/game.h"
#include "quarn/overlays.h"

#include <atomic>

namespace quarn {

namespace {
std::atomic<const GameEntry*> g_started_game{nullptr};
}

void set_started_game(const GameEntry* game) { g_started_game.store(game); }
const GameEntry* started_game() { return g_started_game.load(); }

void run_thread_entry(std::uint8_t* rdram, std::uint32_t entry, std::uint64_t stack_pointer, std::uint64_t argument) {
    const GameEntry* game = started_game();
    CpuContext ctx;
    ctx.gpr[reg::sp] = stack_pointer;
    ctx.gpr[reg::a0] = argument;
    // The hook gets the same context before the entry function does, so registers it changes reach
    // the game.
    if (game && game->on_thread_start) {
        game->on_thread_start(rdram, &ctx);
    }
    GameFunction function = get_function(entry);
    function(rdram, &ctx);
}

} // namespace quarn
