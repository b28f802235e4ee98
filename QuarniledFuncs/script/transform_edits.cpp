// The transform edit action: by its index it places, moves, copies, scales, turns to look along a
// direction or rotates the acting actor or one of its channel nodes, optionally about a pivot,
// then commits the edit (frame stamp, local transform, subtree, dynamics record, channel mark).

#include "actions.h"
#include "quarniled/scene_node.h"

#include <cmath>

using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::actions;
using quarn::load_u32;
using quarn::store_u32;

namespace {

// Copied a word at a time, so it has to be a multiple of 4, and it must fit the 0x60 bytes the
// action's stack frame has from offset 0x10.
constexpr std::uint32_t snapshot_size = quarniled::transform::record_size;
// Flags of the target node: the first refuses a scale edit, the second makes y and z follow x.
constexpr std::uint32_t scale_kept = 0x4, scale_uniform = 0x8;
constexpr std::uint32_t scale_given = 0x1000;
constexpr std::uint32_t dynamics_kind = 0x0C, dynamics_scale = 0x48;

// Lets through 93, 94, 96 to 106, 109, 132 to 137 and 139. edit_of and axis_of rely on this check,
// because their last branches take whatever number is left.
bool serves(std::int32_t n) {
    if (n < 93 || n > 139) return false;
    return n != 95 && n != 107 && n != 108 && !(n >= 110 && n <= 131) && n != 138;
}

enum class Edit { place, place_channel, move, copy, scale, look, local_axis, any_axis };

// The default covers 99 to 101, 104 to 106 and 135 to 137, the rotations about one of the target's
// own axes.
Edit edit_of(std::int32_t n) {
    switch (n) {
    case 93: return Edit::place;
    case 133: return Edit::place_channel;
    case 96:
    case 134: return Edit::move;
    case 94: return Edit::copy;
    case 109:
    case 139: return Edit::scale;
    case 97:
    case 98:
    case 132: return Edit::look;
    case 102:
    case 103: return Edit::any_axis;
    default: return Edit::local_axis;
    }
}

// 0, 1, 2 for the x, y and z rotations.
int axis_of(std::int32_t n) {
    // The highest range is tested first, since 136 would also pass the test for 104. So 136, 105
    // and 100 all give 1.
    if (n >= 135) return n - 135;
    if (n >= 104) return n - 104;
    return n - 99;
}

// What the operands decoded to. target and source stay 0 until a node is found, and next is the
// node address handed back as the result. world = 0 means that p is relative to the acting actor
// and goes through the snapshot.
struct Edits {
    std::uint32_t acting, holder, target = 0, channel = no_channel, world = 1, source = 0, next = 0;
    Vec3 p{}, q{};
    float angle = 0;
    bool pivot = false;
};

// The new rows that look along p: row 1 against p, row 2 keeping the up or down sense it had.
void look_along(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t t, std::uint32_t snapshot, const Edits& e) {
    // Both rows are read before set_rotation replaces them: k1 stands in for a zero direction, and
    // k2 decides the sign of the new row 2.
    const Vec3 k1 = row(rdram, t, 1), k2 = row(rdram, t, 2);
    Vec3 n1 = k1;
    if (!is_zero(e.p)) {
        n1 = -e.p;
        if (e.world == 0) n1 = linear(rdram, ctx, snapshot, n1);
        n1 = normalised(rdram, ctx, n1);
    }
    const auto off_vertical = [](const Vec3& v) { return std::fabs(v.x) >= 0.001f || std::fabs(v.y) >= 0.001f; };
    // The helper r must not be parallel to n1. Off the vertical, n1 is mirrored and raised by 2;
    // for a vertical n1 the old row 1 serves, or the old row 2 if that was vertical too.
    const Vec3 r = off_vertical(n1) ? Vec3{-n1.x, -n1.y, n1.z + 2.0f} : off_vertical(k1) ? k1 : k2;
    // a is r x n1 without its z part, and z is a x n1, so z is perpendicular to n1. For n1 = (1,
    // 0, 0), r is (-1, 0, 2), a is (0, 2, 0) and z is (0, 0, -2).
    const Vec3 a{r.y * n1.z - r.z * n1.y, r.z * n1.x - r.x * n1.z, 0};
    Vec3 z{a.y * n1.z, -a.x * n1.z, a.x * n1.y - a.y * n1.x};
    // Flips row 2 when its z sign differs from the old one, which keeps the node from turning
    // upside down. Row 0 is computed after this, so it follows the flip.
    if ((z.z > 0) != (k2.z > 0)) z = -z;
    const Vec3 r0 = normalised(rdram, ctx, cross(n1, z));
    set_rotation(rdram, ctx, t, r0, n1, normalised(rdram, ctx, z));
}

// Builds the turned axes in local space, carries them through t and stores them as the new rows.
// With c = 0 and s = 1, axis 2 takes x to y and y to -x; axis 1 takes x towards z, so the sign
// placement differs between the cases.
void rotate_local(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t t, int axis, float angle) {
    const float c = float_call(rdram, ctx, func_800035C0, angle), s = float_call(rdram, ctx, func_80003A90, angle);
    Vec3 m[3];
    switch (axis) {
    case 0:
        m[0] = {1, 0, 0};
        m[1] = {0, c, s};
        m[2] = {0, -s, c};
        break;
    case 1:
        m[0] = {c, 0, s};
        m[1] = {0, 1, 0};
        m[2] = {-s, 0, c};
        break;
    default:
        m[0] = {c, s, 0};
        m[1] = {-s, c, 0};
        m[2] = {0, 0, 1};
        break;
    }
    // All three rows go through the old t before set_rotation writes it; storing them one by one
    // would feed a half-changed matrix to the next.
    for (Vec3& v : m) v = through(rdram, ctx, func_80085820, t, v);
    set_rotation(rdram, ctx, t, m[0], m[1], m[2]);
}

// Hands over the scale as three diagonal rows: (2, 3, 4) becomes (2, 0, 0), (0, 3, 0) and (0, 0,
// 4). They take 12 bytes each and end at 0x34 in the frame.
void set_scale(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t t, const Vec3& p) {
    StackFrame frame(rdram, ctx, 0x40);
    quarniled::geometry::store_vec3(rdram, frame.at(0x10), {p.x, 0, 0});
    quarniled::geometry::store_vec3(rdram, frame.at(0x1C), {0, p.y, 0});
    quarniled::geometry::store_vec3(rdram, frame.at(0x28), {0, 0, p.z});
    call_game(rdram, ctx, func_8008767C, t, frame.at(0x10), frame.at(0x1C), frame.at(0x28));
}

// Tells the dynamics record about a new actor position; an actor without a holder is skipped.
void target_position(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t holder, const Vec3& p) {
    if (holder == 0) return;
    StackFrame frame(rdram, ctx, 0x20);
    quarniled::geometry::store_vec3(rdram, frame.at(0x10), p);
    call_game(rdram, ctx, func_80074EAC, dynamics_of(rdram, ctx, holder), frame.at(0x10));
}

} // namespace

// Works in three stages: decode the operands in list order, edit the world transform of the
// target, then commit. The result is the next node to run, and the early returns leave before the
// commit.
void func_800594EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::int32_t number = calls::function_number(rdram, a1);
    Edits e;
    e.acting = acting_actor(rdram, ctx, number, current);
    e.holder = holder_of(rdram, e.acting);
    const auto eval = [&](std::uint32_t n, std::uint32_t actor_for = 0) {
        return operand(rdram, ctx, actor_for != 0 ? actor_for : current, n);
    };
    // The first operand is evaluated even for a number that is not served, and the result then
    // points behind it.
    const Operand first = eval(a1);
    e.next = first.next;
    if (!serves(number)) return set_result(ctx, e.next);

    // A channel operand: 255 skips the rest of the block; otherwise the node is looked up now.
    const auto channel_operand = [&](const Operand& c) {
        e.channel = c.byte();
        e.next = c.next;
        if (e.channel == no_channel) return false;
        e.target = channel_node(rdram, e.acting, e.channel);
        return true;
    };
    // Evaluates the next operand and moves e.next past it, so the calls must stay in the order the
    // operands have in the list.
    const auto more = [&]() {
        const Operand o = eval(e.next);
        e.next = o.next;
        return o;
    };
    switch (number) {
    case 93:
    case 97:
    case 109: e.p = first.vector(); break;
    case 94: {
        const std::uint32_t object = handle_node(rdram, ctx, first.w[0]);
        // No object, or the acting actor itself, makes a copy pointless, so the rest of the block
        // is skipped.
        if (object == 0 || object == e.acting) return set_result(ctx, block_end(rdram, ctx, e.next));
        // The channel operand is evaluated for the other object, not for the current actor.
        const Operand c = eval(e.next, object);
        e.next = c.next;
        if (c.byte() != no_channel) e.source = channel_node(rdram, object, c.byte());
        // Reached with 0 both when the channel is no_channel and when the object has no such node.
        if (e.source == 0) return set_result(ctx, block_end(rdram, ctx, e.next));
        break;
    }
    case 96:
        e.p = first.vector();
        e.world = more().byte();
        break;
    case 98:
        e.p = first.vector();
        e.q = more().vector();
        break;
    case 102:
        e.p = first.vector();
        e.angle = -more().angle();
        break;
    case 103:
        e.p = first.vector();
        // Angles about a free axis are negated here, unlike those for the local axes.
        e.angle = -more().angle();
        e.q = more().vector();
        break;
    case 104:
    case 105:
    case 106:
        // For 104 to 106 the angle comes before the pivot, and p holds the pivot rather than a
        // direction.
        e.angle = first.angle();
        e.p = more().vector();
        break;
    case 132:
    case 133:
    case 134:
        e.p = first.vector();
        if (!channel_operand(more())) return set_result(ctx, block_end(rdram, ctx, e.next));
        e.world = more().byte();
        break;
    case 135:
    case 136:
    case 137:
        if (!channel_operand(first)) return set_result(ctx, block_end(rdram, ctx, e.next));
        e.angle = more().angle();
        break;
    case 139:
        if (!channel_operand(first)) return set_result(ctx, block_end(rdram, ctx, e.next));
        e.p = more().vector();
        break;
    default: e.angle = first.angle(); break; // 99, 100, 101
    }
    e.pivot = number == 98 || number == 103 || (number >= 104 && number <= 106);

    // The channel was given but has no node: its operands are consumed and nothing is edited, yet
    // the block goes on.
    if (e.channel != no_channel && e.target == 0) return set_result(ctx, e.next);
    if (e.channel == no_channel) e.target = e.acting;
    const std::uint32_t t = load_u32(rdram, e.target + SceneNode::world_transform);
    StackFrame frame(rdram, ctx, 0x70);
    const std::uint32_t snapshot = frame.at(0x10);
    // Taken before the edit, because the target can be the acting actor, whose transform is about
    // to change.
    if (e.world == 0)
        for (std::uint32_t i = 0; i < snapshot_size; i += 4)
            store_u32(rdram, snapshot + i, load_u32(rdram, load_u32(rdram, e.acting + SceneNode::world_transform) + i));

    const Vec3 pivot = number == 98 || number == 103 ? e.q : e.p;
    // Where the pivot's offset lies under the old rotation; it has to be measured before the
    // switch below edits t.
    const Vec3 before = e.pivot ? linear(rdram, ctx, t, pivot) : Vec3{};
    bool scale_to_dynamics = false;
    switch (edit_of(number)) {
    case Edit::place:
        set_translation(rdram, ctx, t, e.p);
        target_position(rdram, ctx, e.holder, e.p);
        break;
    case Edit::place_channel:
        if (e.world == 0) e.p = through(rdram, ctx, func_800855E8, snapshot, e.p);
        set_translation(rdram, ctx, t, e.p);
        break;
    case Edit::move: {
        // An offset goes through linear, while the position in place_channel uses func_800855E8.
        if (e.world == 0) e.p = linear(rdram, ctx, snapshot, e.p);
        const Vec3 moved = translation(rdram, ctx, t) + e.p;
        set_translation(rdram, ctx, t, moved);
        // 134 moves a channel node, so the actor's dynamics position is left as it is.
        if (number == 96) target_position(rdram, ctx, e.holder, moved);
        break;
    }
    case Edit::copy: {
        const std::uint32_t source = load_u32(rdram, e.source + SceneNode::world_transform);
        for (std::uint32_t i = 0; i < snapshot_size; i += 4) store_u32(rdram, t + i, load_u32(rdram, source + i));
        break;
    }
    case Edit::scale: {
        scale_to_dynamics = number == 109;
        const std::uint32_t flags = load_u32(rdram, e.target + SceneNode::flags);
        // Leaves before the commit, so not even the frame stamp changes.
        if ((flags & scale_kept) != 0) return set_result(ctx, e.next);
        if ((flags & scale_uniform) != 0) e.p.y = e.p.z = e.p.x;
        // An actor with a holder is not scaled here; its scale is stored in the dynamics record at
        // the commit.
        if (e.channel != no_channel || e.holder == 0) set_scale(rdram, ctx, t, e.p);
        break;
    }
    case Edit::look: look_along(rdram, ctx, t, snapshot, e); break;
    case Edit::local_axis: rotate_local(rdram, ctx, t, axis_of(number), e.angle); break;
    case Edit::any_axis: {
        StackFrame axis(rdram, ctx, 0x20);
        quarniled::geometry::store_vec3(rdram, axis.at(0x10), normalised(rdram, ctx, e.p));
        // The axis is normalised first, and the angle travels as its raw float bits in an integer
        // argument.
        call_game(rdram, ctx, func_80086CC4, t, axis.at(0x10), std::bit_cast<std::uint32_t>(e.angle));
        break;
    }
    }
    // Shifts the translation so that the pivot stays where it was. If a turn takes the pivot
    // offset from (1, 0, 0) to (0, 1, 0), the translation gains (1, -1, 0).
    if (e.pivot) {
        const Vec3 after = linear(rdram, ctx, t, pivot);
        set_translation(rdram, ctx, t, translation(rdram, ctx, t) + (before - after));
    }

    // Commit.
    store_u32(rdram, e.target + SceneNode::frame_stamp, load_u32(rdram, scene_stamp));
    call_game(rdram, ctx, func_800AA748, e.target);
    if (load_u32(rdram, e.target + SceneNode::kind) != quarniled::scene_node::actor_kind) {
        call_game(rdram, ctx, func_800AA9AC, e.target);
    } else {
        const std::uint32_t f = call_game(rdram, ctx, func_800372D4, e.target);
        // An actor needs bit 0x2, and with a holder also 0x8000: f = 0x2 is enough without a
        // holder, while with one it takes 0x8002.
        if ((f & 0x2) != 0 && (e.holder == 0 || (f & 0x8000) != 0)) call_game(rdram, ctx, func_800AA9AC, e.target);
    }
    // The dynamics record belongs to the whole actor, so channel edits do not touch it.
    if (e.channel == no_channel && e.holder != 0) {
        const std::uint32_t dynamics = dynamics_of(rdram, ctx, e.holder);
        if (dynamics != 0) {
            if (scale_to_dynamics) {
                quarniled::geometry::store_vec3(rdram, dynamics + dynamics_scale, e.p);
                // The flag is added with an OR, so the other bits of the word survive.
                store_u32(rdram, dynamics + dynamics_kind, load_u32(rdram, dynamics + dynamics_kind) | scale_given);
            }
            call_game(rdram, ctx, func_80074A98, dynamics, t);
        }
    }
    // A channel edit is marked on the acting actor, not on the channel node that was changed.
    if (e.channel != no_channel) mark_channel_edited(rdram, e.acting);
    set_result(ctx, e.next);
}
