// Scene-node services of the graphics code that the scripts' queries and the actor records call:
// a node's bounding box, its flag byte through a part link, and the draw node of an actor's visual
// taken out of its list or put at the tail of a zone's child list.

#include "quarniled/list_links.h"

#include "game_functions.h"
#include "quarniled/calls.h"

#include "quarn/rdram.h"

#include <cstdint>

using quarn::load_u32;
using quarniled::arg;
using quarniled::set_result;

namespace {

constexpr std::uint32_t box_minimum = 0x48, box_maximum = 0x54, flag_byte = 0x6C;
constexpr std::uint32_t link_node = 0x04;
// The child list of a zone's record (zone +0x04): first, last, count from +0x14.
constexpr std::uint32_t zone_record = 0x04, child_list = 0x14;

void copy_vector(std::uint8_t* rdram, std::uint32_t to, std::uint32_t from) {
    for (std::uint32_t i = 0; i < 12; i += 4) quarn::store_u32(rdram, to + i, load_u32(rdram, from + i));
}

} // namespace

// a0 = SceneNode, a1 = vector: the vector = the node's bounding-box minimum (three floats, +0x48).
void func_800A6430_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_vector(rdram, arg(ctx, 1), arg(ctx, 0) + box_minimum);
}

// a0 = SceneNode, a1 = vector: the vector = the node's bounding-box maximum (three floats, +0x54).
void func_800A644C_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_vector(rdram, arg(ctx, 1), arg(ctx, 0) + box_maximum);
}

// a0 = link record: v0 = the flag byte +0x6C of the SceneNode its word +0x04 names.
void func_800A74AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, quarn::load_u8(rdram, load_u32(rdram, arg(ctx, 0) + link_node) + flag_byte));
}

// a0 = draw node: takes it out of the list it is in.
void func_800A6B3C_body(std::uint8_t* rdram, CpuContext* ctx) { quarniled::links::unlink(rdram, arg(ctx, 0)); }

// a0 = zone, a1 = draw node: moves the draw node to the tail of the child list of the zone's record.
void func_800A6BBC_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarniled::links::move(rdram, load_u32(rdram, arg(ctx, 0) + zone_record) + child_list, arg(ctx, 1),
                           quarniled::links::End::tail);
}
