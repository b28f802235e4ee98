// The records behind a level's images and materials that the graphics code keeps: a new image
// record, a material's texture scale, and a block of ROM-table data loaded into a record.

#include "boot.h"

#include <bit>

using namespace quarniled;

namespace {

constexpr std::uint32_t image_record_size = 24;

// MaterialRecord fields of the texture scale: the scales at +0x08/+0x0C, the scales the mapping
// reads at +0x10/+0x14, and the mapping switch at +0x18.
constexpr std::uint32_t scale_u = 0x08, scale_v = 0x0C, mapping_u = 0x10, mapping_v = 0x14, mapping_on = 0x18;

} // namespace

// a0 = address of a word: a new zeroed image record from the engine's current heap, stored
// there. When the heap is full the word receives 0 and nothing else is written.
void func_800925C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0);
    const std::uint32_t record = call_game(rdram, ctx, func_8008AD94, image_record_size);
    quarn::store_u32(rdram, out, record);
    if (record == 0) return;
    quarn::fill_rdram(rdram, record, 0, image_record_size);
}

// a0 = MaterialRecord, a1 = 0, a2 = mapping switch, a3 = u scale (float bits), fifth argument =
// v scale (float bits): sets both copies of the scales and the switch; two zero scales turn the
// mapping off whatever a2 says. The scales are compared as numbers, so a negated zero (the
// level builder passes the negated resource values) counts as zero.
void func_80092628_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t m = arg(ctx, 0), u = arg(ctx, 3), v = stack_arg(rdram, ctx, 4);
    quarn::store_u32(rdram, m + scale_u, u);
    quarn::store_u32(rdram, m + mapping_u, u);
    quarn::store_u32(rdram, m + scale_v, v);
    quarn::store_u32(rdram, m + mapping_v, v);
    const bool both_zero = std::bit_cast<float>(u) == 0.0f && std::bit_cast<float>(v) == 0.0f;
    quarn::store_u32(rdram, m + mapping_on, both_zero ? 0 : arg(ctx, 2));
}

// a0 = destination, a1 = word index, a2 = ROM table number, a3 = size: the block whose packed-data
// location is word a1 of ROM table a2, read (and unpacked when it is stored packed) into a0.
void func_8009A524_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t destination = arg(ctx, 0), index = arg(ctx, 1), table = arg(ctx, 2), size = arg(ctx, 3);
    const std::uint32_t location = call_game(rdram, ctx, func_80001CAC, table, index);
    call_game(rdram, ctx, func_80001758, destination, location, size);
}
