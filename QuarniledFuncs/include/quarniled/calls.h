#pragma once
// The calling convention as game code written by hand uses it: argument and result registers,
// arguments on the caller's stack, and a stack frame of a routine's own for the calls it makes.

#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include <bit>
#include <cstdint>

namespace quarniled {

inline std::uint32_t arg(const CpuContext* ctx, int n) { return quarn::gpr_u32(ctx, reg::a0 + n); }
inline float float_arg(const CpuContext* ctx, int n) { return std::bit_cast<float>(arg(ctx, n)); }
// Argument n (4 or more) is the word at sp + 0x10 + 4 * (n - 4) of the caller's stack.
inline std::uint32_t stack_arg(const std::uint8_t* rdram, const CpuContext* ctx, int n) {
    return quarn::load_u32(rdram, quarn::gpr_u32(ctx, reg::sp) + 0x10 + 4 * static_cast<std::uint32_t>(n - 4));
}
inline void set_arg(CpuContext* ctx, int n, std::uint32_t value) { quarn::set_gpr_u32(ctx, reg::a0 + n, value); }
inline void set_result(CpuContext* ctx, std::uint32_t v0) { quarn::set_gpr_u32(ctx, reg::v0, v0); }
inline std::uint32_t result(const CpuContext* ctx) { return quarn::gpr_u32(ctx, reg::v0); }

// A routine's own stack frame: sp moves down by `size` (a multiple of 8) while the frame lives.
// Outgoing arguments from the fifth on go to sp + 0x10 onward; locals are placed above them.
class StackFrame {
public:
    StackFrame(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size)
        : rdram_(rdram), ctx_(ctx), caller_sp_(quarn::gpr_u32(ctx, reg::sp)) {
        quarn::set_gpr_u32(ctx, reg::sp, caller_sp_ - size);
    }
    ~StackFrame() { quarn::set_gpr_u32(ctx_, reg::sp, caller_sp_); }
    StackFrame(const StackFrame&) = delete;
    StackFrame& operator=(const StackFrame&) = delete;

    // Game address of the frame's byte at `offset` from the new sp.
    std::uint32_t at(std::uint32_t offset) const { return quarn::gpr_u32(ctx_, reg::sp) + offset; }
    // Sets outgoing argument n (4 or more).
    void set_stack_arg(int n, std::uint32_t value) const {
        quarn::store_u32(rdram_, at(0x10 + 4 * static_cast<std::uint32_t>(n - 4)), value);
    }

private:
    std::uint8_t* rdram_;
    CpuContext* ctx_;
    std::uint32_t caller_sp_;
};

// Calls a game function with up to four register arguments and returns v0.
template <typename Function>
std::uint32_t call_with(std::uint8_t* rdram, CpuContext* ctx, Function function, std::uint32_t a0 = 0,
                        std::uint32_t a1 = 0, std::uint32_t a2 = 0, std::uint32_t a3 = 0) {
    set_arg(ctx, 0, a0);
    set_arg(ctx, 1, a1);
    set_arg(ctx, 2, a2);
    set_arg(ctx, 3, a3);
    function(rdram, ctx);
    return result(ctx);
}

} // namespace quarniled
