// Small services of the graphics code that the engine's actor and zone code call: the texture
// mapping words of a material, and the box test of a zone.

#include "game_functions.h"
#include "quarniled/calls.h"

#include "quarn/cpu_context.h"
#include "quarn/rdram.h"
#include "quarniled/scene_node.h"

#include <cstdint>

using namespace quarniled;

namespace {

// A zone is a SceneNode whose content (+0x04) is its sector record; the record holds the zone's
// box as a minimum corner at +0x48 and a maximum corner at +0x54, in world space.
constexpr std::uint32_t box_minimum = 0x48, box_maximum = 0x54;

} // namespace

// a0 = MaterialRecord, a1 = unused, a2, a3 and the stack argument = outputs: the mapping switch
// (+0x18) into *a2 and the two texture scales (+0x10, +0x14) into *a3 and the stack output.
void func_8009267C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    quarn::store_u32(rdram, arg(ctx, 2), quarn::load_u32(rdram, record + 0x18));
    quarn::store_u32(rdram, arg(ctx, 3), quarn::load_u32(rdram, record + 0x10));
    quarn::store_u32(rdram, stack_arg(rdram, ctx, 4), quarn::load_u32(rdram, record + 0x14));
}

// a0 = point (three floats), a1 = zone SceneNode: v0 = 1 when the point lies in the zone's box,
// faces included, else 0. A node without a sector record has no box and contains nothing.
void func_800A6528_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t point = arg(ctx, 0), node = arg(ctx, 1);
    const std::uint32_t sector = node != 0 ? quarn::load_u32(rdram, node + SceneNode::linked_data) : 0;
    if (sector == 0) return set_result(ctx, 0);
    for (std::uint32_t k = 0; k < 12; k += 4) {
        const float p = quarn::load_f32(rdram, point + k);
        if (!(p >= quarn::load_f32(rdram, sector + box_minimum + k) &&
              p <= quarn::load_f32(rdram, sector + box_maximum + k)))
            return set_result(ctx, 0);
    }
    set_result(ctx, 1);
}
