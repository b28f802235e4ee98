#pragma once
// Calls between translated routines by the game's convention: argument and result registers,
// arguments on the caller's stack, a stack frame of a routine's own for the calls it makes, and
// the stop after an error report that must not return.

#include "quarn/call_check.h"
#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include "kalvane/error_handling.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace quarniled {

inline std::uint32_t arg(const CpuContext* ctx, int n) { return quarn::gpr_u32(ctx, reg::a0 + n); }
inline float float_arg(const CpuContext* ctx, int n) { return std::bit_cast<float>(arg(ctx, n)); }
// Argument n (4 or more) is the word at sp + 0x10 + 4 * (n - 4) of the caller's stack.
inline std::uint32_t stack_arg(const std::uint8_t* rdram, const CpuContext* ctx, int n) {
    const std::uint32_t address = quarn::gpr_u32(ctx, reg::sp) + 0x10 + 4 * static_cast<std::uint32_t>(n - 4);
#if QUARN_CALL_CHECKS
    quarn::call_check::stack_argument_loaded(address);
#endif
    return quarn::load_u32(rdram, address);
}
inline float stack_float_arg(const std::uint8_t* rdram, const CpuContext* ctx, int n) {
    return std::bit_cast<float>(stack_arg(rdram, ctx, n));
}
inline void set_arg(CpuContext* ctx, int n, std::uint32_t value) { quarn::set_gpr_u32(ctx, reg::a0 + n, value); }
inline void set_float_arg(CpuContext* ctx, int n, float value) { set_arg(ctx, n, std::bit_cast<std::uint32_t>(value)); }
inline void set_result(CpuContext* ctx, std::uint32_t v0) { quarn::set_gpr_u32(ctx, reg::v0, v0); }
inline std::uint32_t result(const CpuContext* ctx) { return quarn::gpr_u32(ctx, reg::v0); }

// A routine's own stack frame: sp moves down by `size` (a multiple of 8) while the frame lives.
// Outgoing arguments from the fifth on go to sp + 0x10 onward; locals are placed above them.
class StackFrame {
public:
    StackFrame(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size)
        : rdram_(rdram), ctx_(ctx), caller_sp_(quarn::gpr_u32(ctx, reg::sp)), low_(caller_sp_ - size) {
        quarn::set_gpr_u32(ctx, reg::sp, low_);
#if QUARN_CALL_CHECKS
        quarn::call_check::frame_opened(low_, size);
#endif
    }
    ~StackFrame() {
#if QUARN_CALL_CHECKS
        quarn::call_check::frame_closed(low_);
#endif
        quarn::set_gpr_u32(ctx_, reg::sp, caller_sp_);
    }
    StackFrame(const StackFrame&) = delete;
    StackFrame& operator=(const StackFrame&) = delete;

    // Game address of the frame's byte at `offset` from the new sp.
    std::uint32_t at(std::uint32_t offset) const { return quarn::gpr_u32(ctx_, reg::sp) + offset; }
    // Sets outgoing argument n (4 or more).
    void set_stack_arg(int n, std::uint32_t value) const {
        quarn::store_u32(rdram_, at(0x10 + 4 * static_cast<std::uint32_t>(n - 4)), value);
    }
    void set_stack_float_arg(int n, float value) const { set_stack_arg(n, std::bit_cast<std::uint32_t>(value)); }

private:
    std::uint8_t* rdram_;
    CpuContext* ctx_;
    std::uint32_t caller_sp_;
    std::uint32_t low_;
};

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
