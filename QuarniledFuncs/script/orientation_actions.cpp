// Orientation from direction vectors: the action that builds an orthonormal rotation from a first
// and a second direction by an axis mode (107; 108 about a pivot; 138 on a channel node, in world
// or actor space), and the action that turns an actor about the vertical axis to face a direction.

#include "actions.h"
#include "quarniled/scene_node.h"

using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::actions;
using quarn::load_u32;
using quarn::store_u32;

namespace {

constexpr std::int32_t orient = 107, orient_about_pivot = 108, orient_channel = 138;

// Which rows a zero direction falls back to, by mode (-1: stays zero).
constexpr int first_fallback[6] = {1, 1, 2, 2, 0, 0};
// The row that the second direction steers, where first_fallback names the row that the first one
// fills. The remaining row comes from their cross product: mode 0 fills row 1, steers row 2 and
// derives row 0.
constexpr int second_fallback[6] = {2, 0, 1, 0, 2, 1};

struct Rows {
    Vec3 r[3];
};

// Rows keep their current value where the product is zero.
Vec3 unit_or(std::uint8_t* rdram, CpuContext* ctx, const Vec3& v, const Vec3& current) {
    // Parallel directions give a zero product, which has no direction to normalise.
    return is_zero(v) ? current : normalised(rdram, ctx, v);
}

// Builds the new rows from the current ones in k. d1 is kept exactly; d2 only picks the plane,
// since its row is recomputed perpendicular to d1.
Rows frame_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t mode, const Vec3 k[3], Vec3 d1, Vec3 d2) {
    const Vec3 zero{0, 0, 0};
    if (is_zero(d1)) {
        d1 = mode < 6 ? k[first_fallback[mode]] : zero;
    } else {
        d1 = normalised(rdram, ctx, d1);
        // Row 1 holds the opposite of the requested direction, here and for d2 in modes 2 and 5. A
        // fallback row is already in that form, so it is not negated.
        if (mode < 2) d1 = -d1;
    }
    // Modes from 6 up replace row 0 alone. Returning here also keeps the index into
    // second_fallback below 6 and leaves mode 5 as the only one reaching the default case.
    if (mode >= 6) return {{d1, k[1], k[2]}};
    if (is_zero(d2)) {
        d2 = k[second_fallback[mode]];
    } else {
        d2 = normalised(rdram, ctx, d2);
        if (mode == 2 || mode == 5) d2 = -d2;
    }
    Rows out{{k[0], k[1], k[2]}};
    // Each second product follows the cycle 0x1=2, 1x2=0, 2x0=1, so all six modes give the same
    // handedness; swapping its factors would mirror the frame. Mode 0 with first (0,1,0) and
    // second (0,0,1) gives rows (-1,0,0), (0,-1,0), (0,0,1).
    switch (mode) {
    case 0:
        out.r[0] = unit_or(rdram, ctx, cross(d1, d2), k[0]);
        out.r[2] = cross(out.r[0], d1);
        out.r[1] = d1;
        break;
    case 1:
        out.r[2] = unit_or(rdram, ctx, cross(d2, d1), k[2]);
        out.r[0] = cross(d1, out.r[2]);
        out.r[1] = d1;
        break;
    case 2:
        out.r[0] = unit_or(rdram, ctx, cross(d2, d1), k[0]);
        out.r[1] = cross(d1, out.r[0]);
        out.r[2] = d1;
        break;
    case 3:
        out.r[1] = unit_or(rdram, ctx, cross(d1, d2), k[1]);
        out.r[0] = cross(out.r[1], d1);
        out.r[2] = d1;
        break;
    case 4:
        out.r[1] = unit_or(rdram, ctx, cross(d2, d1), k[1]);
        out.r[2] = cross(d1, out.r[1]);
        out.r[0] = d1;
        break;
    default:
        out.r[2] = unit_or(rdram, ctx, cross(d1, d2), k[2]);
        out.r[1] = cross(out.r[2], d1);
        out.r[0] = d1;
        break;
    }
    return out;
}

} // namespace

// Operands are chained through `next`, so they must be evaluated in script order: channel and
// space (138 only), first, second, mode, then pivot (108 only). They are evaluated for the current
// actor, while the rotation goes to the acting one.
void func_8005837C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::int32_t number = calls::function_number(rdram, a1);
    const std::uint32_t acting = acting_actor(rdram, ctx, number, current);
    if (number != orient && number != orient_about_pivot && number != orient_channel) return set_result(ctx, a1);

    std::uint32_t channel = no_channel, world = 1, n = a1, channel_target = 0;
    if (number == orient_channel) {
        const Operand h = operand(rdram, ctx, current, n);
        channel = h.byte();
        // Without a channel the remaining operands are not evaluated; block_end supplies the node
        // to continue from.
        if (channel == no_channel) return set_result(ctx, block_end(rdram, ctx, h.next));
        channel_target = channel_node(rdram, acting, channel);
        const Operand w = operand(rdram, ctx, current, h.next);
        world = w.byte();
        n = w.next;
    }
    const Operand first = operand(rdram, ctx, current, n);
    const Operand second = operand(rdram, ctx, current, first.next);
    const Operand m = operand(rdram, ctx, current, second.next);
    n = m.next;
    Vec3 pivot{0, 0, 0};
    if (number == orient_about_pivot) {
        const Operand p = operand(rdram, ctx, current, n);
        pivot = p.vector();
        n = p.next;
    }
    Vec3 d1 = first.vector(), d2 = second.vector();
    // World 0 means the directions are given in the actor's own space, so its transform carries
    // them into world space first.
    if (number == orient_channel && world == 0) {
        const std::uint32_t own = load_u32(rdram, acting + SceneNode::world_transform);
        d1 = linear(rdram, ctx, own, d1);
        d2 = linear(rdram, ctx, own, d2);
    }
    // When no channel node was found, the acting actor itself is turned.
    const std::uint32_t target = channel_target != 0 ? channel_target : acting;
    const std::uint32_t t = load_u32(rdram, target + SceneNode::world_transform);
    // The pivot offset and the rows must be read before set_rotation overwrites them in t.
    const Vec3 q = number == orient_about_pivot ? linear(rdram, ctx, t, pivot) : Vec3{};
    const Vec3 k[3] = {row(rdram, t, 0), row(rdram, t, 1), row(rdram, t, 2)};
    const Rows rows = frame_of(rdram, ctx, m.byte(), k, d1, d2);
    set_rotation(rdram, ctx, t, rows.r[0], rows.r[1], rows.r[2]);
    if (number == orient_about_pivot) {
        const Vec3 moved = linear(rdram, ctx, t, pivot);
        // Shifting by the difference keeps the pivot point in place: an offset of (1,0,0) that
        // becomes (0,1,0) moves the translation by (1,-1,0).
        set_translation(rdram, ctx, t, translation(rdram, ctx, t) + (q - moved));
    }
    // The flag is 1 only without a channel, so turning a channel node leaves the target
    // orientation of the dynamics record alone.
    call_game(rdram, ctx, func_80058308, target, t, 0, channel == no_channel ? 1 : 0);
    if (channel != no_channel) mark_channel_edited(rdram, acting);
    set_result(ctx, n);
}

// Turns the acting actor about z to face a horizontal direction.
void func_800591E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::uint32_t acting = acting_actor(rdram, ctx, calls::function_number(rdram, a1), current);
    const Operand direction = operand(rdram, ctx, current, a1);
    const std::uint32_t t = load_u32(rdram, acting + SceneNode::world_transform);
    Vec3 v = direction.vector();
    v.z = 0;
    // With no horizontal part the actor keeps its present facing, the opposite of row 1. If row 1
    // is vertical too, row 2 is used.
    if (v.x == 0.0f && v.y == 0.0f) {
        v = -row(rdram, t, 1);
        v.z = 0;
        if (v.x == 0.0f && v.y == 0.0f) v = row(rdram, t, 2);
    }
    v = normalised(rdram, ctx, v);
    // Direction (3,4,7) becomes v = (0.6,0.8,0), giving r0 = (-0.8,0.6,0) and r1 = (-0.6,-0.8,0).
    const Vec3 r0{-v.y, v.x, 0}, r1{-v.x, -v.y, v.z}, r2{0, 0, 1.0f};
    set_rotation(rdram, ctx, t, r0, r1, r2);
    store_u32(rdram, acting + SceneNode::frame_stamp, load_u32(rdram, scene_stamp));
    // A root node (no parent) has its local transform in world space.
    const std::uint32_t parent = load_u32(rdram, acting + SceneNode::parent);
    // A parent whose kind lacks bit 0x2 counts as none here; otherwise the local transform is
    // rebuilt from the world one.
    if (parent == 0 || (load_u32(rdram, parent + SceneNode::kind) & 0x2) == 0)
        set_rotation(rdram, ctx, load_u32(rdram, acting + SceneNode::local_transform), r0, r1, r2);
    else
        call_game(rdram, ctx, func_800AA748, acting);
    const std::uint32_t flags = call_game(rdram, ctx, func_800372D4, acting);
    const std::uint32_t holder = holder_of(rdram, acting);
    // With a dynamics holder, flag 0x2 alone is not enough: 0x8000 must be set as well.
    if ((flags & 0x2) != 0 && (holder == 0 || (flags & 0x8000) != 0)) call_game(rdram, ctx, func_800AA9AC, acting);
    if (holder != 0) {
        // The callee takes addresses, so the rows are copied to the emulated stack, 12 bytes each,
        // ending at 0x3C inside the 0x40 frame.
        StackFrame frame(rdram, ctx, 0x40);
        quarniled::geometry::store_vec3(rdram, frame.at(0x18), r0);
        quarniled::geometry::store_vec3(rdram, frame.at(0x24), r1);
        quarniled::geometry::store_vec3(rdram, frame.at(0x30), r2);
        call_game(rdram, ctx, func_80074B70, dynamics_of(rdram, ctx, holder), frame.at(0x18), frame.at(0x24),
                  frame.at(0x30));
    }
    set_result(ctx, direction.next);
}
