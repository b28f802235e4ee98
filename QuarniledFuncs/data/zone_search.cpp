// The search for the zone around a point: among the zones under a zone root, the one whose box
// holds the point and whose box centre is nearest to it.

#include "records.h"
#include "quarniled/scene_node.h"

using quarniled::SceneNode;

using namespace quarniled::data;

namespace {

// A zone's box is kept in its sector record (the node's content): minimum corner at +0x48,
// maximum corner at +0x54.
constexpr std::uint32_t box_minimum = 0x48, box_maximum = 0x54;

float squared_distance_to_centre(const std::uint8_t* rdram, std::uint32_t zone, std::uint32_t point) {
    const std::uint32_t sector = quarn::load_u32(rdram, zone + SceneNode::linked_data);
    float sum = 0.0f;
    for (std::uint32_t k = 0; k < 12; k += 4) {
        const float centre =
            (quarn::load_f32(rdram, sector + box_minimum + k) + quarn::load_f32(rdram, sector + box_maximum + k)) *
            0.5f;
        const float d = quarn::load_f32(rdram, point + k) - centre;
        sum = sum + d * d;
    }
    return sum;
}

} // namespace

// a0 = zone root (its children are the zones), a1 = point (three floats): v0 = the zone whose
// box contains the point (`func_800A6528`) with the nearest box centre, or 0 when none contains
// it. Of zones at the same distance the first in the child list wins.
void func_800A65F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t root = arg(ctx, 0), point = arg(ctx, 1);
    std::uint32_t best = 0;
    float best_distance = 0.0f;
    for (std::uint32_t zone = quarn::load_u32(rdram, root + SceneNode::first_child); zone != 0;
         zone = quarn::load_u32(rdram, zone + SceneNode::next_sibling)) {
        if (call_game(rdram, ctx, func_800A6528, point, zone) == 0) continue;
        const float d = squared_distance_to_centre(rdram, zone, point);
        if (best == 0 || d < best_distance) {
            best = zone;
            best_distance = d;
        }
    }
    set_result(ctx, best);
}
