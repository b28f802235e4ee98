// Byte fill and byte copies of the console's C library. They work on game bytes one at a time
// through the byte-order rule, so any alignment and any overlap behave as on the console.

#include "game_functions.h"

#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include <cstdint>

// memset: a0 = address, a1 = byte value (low byte), a2 = count; v0 = a0. The address is not
// checked.
void func_80016220_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = quarn::gpr_u32(ctx, reg::a0);
    const auto value = static_cast<std::uint8_t>(quarn::gpr_u32(ctx, reg::a1));
    const std::uint32_t count = quarn::gpr_u32(ctx, reg::a2);
    for (std::uint32_t i = 0; i < count; ++i) quarn::store_u8(rdram, dest + i, value);
    quarn::set_gpr_u32(ctx, reg::v0, dest);
}

// Forward byte copy: a2 bytes from a1 to a0, lowest address first, so an overlapping destination
// above the source repeats the source's leading bytes; v0 = a0.
void func_8000C08C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = quarn::gpr_u32(ctx, reg::a0);
    const std::uint32_t src = quarn::gpr_u32(ctx, reg::a1);
    const std::uint32_t count = quarn::gpr_u32(ctx, reg::a2);
    for (std::uint32_t i = 0; i < count; ++i) quarn::store_u8(rdram, dest + i, quarn::load_u8(rdram, src + i));
    quarn::set_gpr_u32(ctx, reg::v0, dest);
}

// memmove: a0 = destination, a1 = source, a2 = count; copies from the highest byte down when the
// source lies below the destination, else from the lowest up, so overlaps keep the source's
// contents; v0 = a0.
void func_800161B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = quarn::gpr_u32(ctx, reg::a0);
    const std::uint32_t src = quarn::gpr_u32(ctx, reg::a1);
    const std::uint32_t count = quarn::gpr_u32(ctx, reg::a2);
    if (src < dest) {
        for (std::uint32_t i = count; i > 0; --i) {
            quarn::store_u8(rdram, dest + i - 1, quarn::load_u8(rdram, src + i - 1));
        }
    } else {
        for (std::uint32_t i = 0; i < count; ++i) quarn::store_u8(rdram, dest + i, quarn::load_u8(rdram, src + i));
    }
    quarn::set_gpr_u32(ctx, reg::v0, dest);
}
