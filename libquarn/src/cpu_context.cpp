/*
 * Keeps the float register view in step with the status register's FR bit, and runs each thread
 * entry on a fresh context.
 */
#include "quarn/cpu_context.h"
#include "quarn/game.h"
#include "quarn/overlays.h"

#include <atomic>

namespace quarn {

void cop0_status_write(CpuContext* ctx, std::uint32_t value) {
    const std::uint32_t fr = (value & status_fr_bit) ? 1 : 0;
    // The XOR keeps the bit only when FR changes; the base then lies 4 bytes into fpr for FR 0, or
    // 8 for FR 1.
    if ((value ^ ctx->cop0_status) & status_fr_bit) {
        ctx->odd_float_base =
            reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(&ctx->fpr[0]) + 4 + 4 * fr);
        ctx->fr_mode = static_cast<std::uint8_t>(fr);
    }
    ctx->cop0_status = value;
}

std::uint64_t cop0_status_read(CpuContext* ctx) { return sign_extend(ctx->cop0_status); }

namespace {
std::atomic<const GameEntry*> g_started_game{nullptr};
}

// Only the pointer is kept, so the entry must outlive its use by later threads.
void set_started_game(const GameEntry* game) { g_started_game.store(game); }
const GameEntry* started_game() { return g_started_game.load(); }

void run_thread_entry(std::uint8_t* rdram, std::uint32_t entry, std::uint64_t stack_pointer, std::uint64_t argument) {
    const GameEntry* game = started_game();
    CpuContext ctx;
    reset_context(ctx);
    ctx.gpr[reg::sp] = stack_pointer;
    ctx.gpr[reg::a0] = argument;
    if (game && game->on_thread_start) {
        game->on_thread_start(rdram, &ctx);
    }
    GameFunction function = get_function(entry);
    function(rdram, &ctx);
}

} // namespace quarn
