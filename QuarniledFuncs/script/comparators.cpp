// The comparison routines of the script handlers' sorts: signed words and floats, in ascending and
// descending order. Nothing calls them directly; the game's data tables name them by address.

#include "game_functions.h"
#include "quarniled/calls.h"

#include "quarn/rdram.h"

#include <cstdint>

namespace {

constexpr std::uint32_t before = 0xFFFFFFFFu, same = 0, after = 1;

std::int32_t s32(const std::uint8_t* rdram, std::uint32_t a) {
    return static_cast<std::int32_t>(quarn::load_u32(rdram, a));
}

} // namespace

// Signed words, larger first.
void func_8005F5F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t x = s32(rdram, quarniled::arg(ctx, 0)), y = s32(rdram, quarniled::arg(ctx, 1));
    quarniled::set_result(ctx, x > y ? before : x == y ? same : after);
}
// Signed words, smaller first.
void func_8005F618_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t x = s32(rdram, quarniled::arg(ctx, 0)), y = s32(rdram, quarniled::arg(ctx, 1));
    quarniled::set_result(ctx, x < y ? before : x == y ? same : after);
}
// Floats, smaller first; a NaN on either side sorts after.
void func_8005F63C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float x = quarn::load_f32(rdram, quarniled::arg(ctx, 0)), y = quarn::load_f32(rdram, quarniled::arg(ctx, 1));
    quarniled::set_result(ctx, x < y ? before : x == y ? same : after);
}
// Floats, larger first; a NaN on either side sorts after.
void func_8005F67C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float x = quarn::load_f32(rdram, quarniled::arg(ctx, 0)), y = quarn::load_f32(rdram, quarniled::arg(ctx, 1));
    quarniled::set_result(ctx, x > y ? before : x == y ? same : after);
}
