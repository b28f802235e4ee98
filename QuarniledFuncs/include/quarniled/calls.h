#pragma once
// Calls between translated routines by the game's convention, and the stop after an error report
// that must not return.

#include "quarn/cpu_context.h"

#include "kalvane/error_handling.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace quarniled {

// Calls `function` with the words in a0.. (at most four) and returns v0. The callee may clobber
// every argument register, so callers keep what they need in locals.
template <typename... Words>
std::uint32_t call_game(std::uint8_t* rdram, CpuContext* ctx, GameFunction function, Words... words) {
    static_assert(sizeof...(Words) <= 4, "arguments past the fourth go on the stack");
    int n = reg::a0;
    ((quarn::set_gpr_u32(ctx, n++, static_cast<std::uint32_t>(words))), ...);
    function(rdram, ctx);
    return quarn::gpr_u32(ctx, reg::v0);
}

// Ends the program when a fatal report came back to its caller (a hook or a mod that returned
// instead of halting): nothing may be written after a report that was meant to stop the game.
[[noreturn]] inline void report_came_back(std::uint32_t module, std::uint32_t code) {
    char buffer[96];
    const int n = std::snprintf(buffer, sizeof buffer, "fatal error %u of module %u did not stop the game\n",
                                static_cast<unsigned>(code), static_cast<unsigned>(module));
    kalvane::fatal_exit(kalvane::FatalStream::standard_error, kalvane::ExitKind::normal, 1,
                        std::string_view(buffer, static_cast<std::size_t>(n)));
}

} // namespace quarniled
