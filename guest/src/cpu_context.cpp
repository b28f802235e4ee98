/*
 * Keeps the location of odd single-precision registers in step with the status word's FR bit.
 */
#include "quarn/cpu_context.h"

namespace quarn {

void cop0_status_write(CpuContext* ctx, std::uint32_t value) {
    const std::uint32_t fr = (value & status_fr_bit) ? 1 : 0;
    if ((value ^ ctx->cop0_status) & status_fr_bit) {
        ctx->fr_mode = static_cast<std::uint8_t>(fr);
        // Reads the fr_mode just stored: byte offset 4 for 0, 8 for 1.
        ctx->odd_float_base = ctx->odd_float_position();
    }
    ctx->cop0_status = value;
}

std::uint64_t cop0_status_read(CpuContext* ctx) { return sign_extend(ctx->cop0_status); }

} // namespace quarn
