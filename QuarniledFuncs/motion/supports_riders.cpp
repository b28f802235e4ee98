// The support an actor stands on and the actors riding on it. A rider's SceneNode is a child of
// its support's node and its record names the support at +0x284; attach and release change both
// together. The per-object step updates the support from the actor contact of its step and, after
// moving a carrier, carries its riders by the carrier's motion over the step.

#include "dynamics.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/transform_record.h"
#include "quarniled/actor_records.h"

using quarniled::DynamicsRecord;
using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::dynamics;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t locked = 0x40000000, keeps_orientation = 0x1000, follows_ceiling = 0x10, on_wall = 0x40;
constexpr std::uint32_t actor_contact = 0x800E6B74u, actor_contact_normal = 0x800E6B78u,
                        actor_contact_node = 0x800E6B98u, has_actor_contact = 0x10000;

bool is_locked(const std::uint8_t* rdram, std::uint32_t d) {
    return (word(rdram, d + DynamicsRecord::flags) & locked) != 0;
}

// Whether `n` is `ancestor` or lies below it. The walk is bounded so that a damaged tree with a
// cycle in its parent links cannot hold it.
bool within(const std::uint8_t* rdram, std::uint32_t n, std::uint32_t ancestor) {
    for (int depth = 0; n != 0 && depth < 4096; ++depth, n = word(rdram, n + SceneNode::parent)) {
        if (n == ancestor) return true;
    }
    return false;
}

void unlink(std::uint8_t* rdram, std::uint32_t n) {
    const std::uint32_t parent = word(rdram, n + SceneNode::parent);
    const std::uint32_t next = word(rdram, n + SceneNode::next_sibling),
                        prev = word(rdram, n + SceneNode::previous_sibling);
    if (prev != 0) set(rdram, prev + SceneNode::next_sibling, next);
    if (next != 0) set(rdram, next + SceneNode::previous_sibling, prev);
    if (parent != 0) {
        if (word(rdram, parent + SceneNode::first_child) == n) set(rdram, parent + SceneNode::first_child, next);
        if (word(rdram, parent + SceneNode::last_child) == n) set(rdram, parent + SceneNode::last_child, prev);
        set(rdram, parent + SceneNode::child_count, word(rdram, parent + SceneNode::child_count) - 1);
    }
    set(rdram, n + SceneNode::next_sibling, 0);
    set(rdram, n + SceneNode::previous_sibling, 0);
    set(rdram, n + SceneNode::parent, 0);
}

void append_child(std::uint8_t* rdram, std::uint32_t parent, std::uint32_t n) {
    const std::uint32_t last = word(rdram, parent + SceneNode::last_child);
    set(rdram, n + SceneNode::previous_sibling, last);
    if (last == 0) {
        set(rdram, parent + SceneNode::first_child, n);
    } else {
        set(rdram, last + SceneNode::next_sibling, n);
    }
    set(rdram, parent + SceneNode::last_child, n);
    set(rdram, parent + SceneNode::child_count, word(rdram, parent + SceneNode::child_count) + 1);
    set(rdram, n + SceneNode::parent, parent);
}

bool shape_of_kind_1(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d) {
    const std::uint32_t shape = word(rdram, d + DynamicsRecord::shape);
    return shape != 0 && call_game(rdram, ctx, func_80073010, shape) == 1;
}

bool carries_riders(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t node) {
    return call_game(rdram, ctx, func_800372F4, node) == 1;
}

// Row 1 flattened, row 2 vertical and row 0 across them, then the rider's scale again.
void straighten(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t rider, std::uint32_t t) {
    const std::uint32_t rows = t + TransformRecord::rotation;
    Vec3 r1 = load_vec3(rdram, rows + 12);
    r1.z = 0.0f;
    r1 = normalised(rdram, ctx, r1);
    const Vec3 r2{0.0f, 0.0f, 1.0f};
    store_vec3(rdram, rows + 12, r1);
    store_vec3(rdram, rows + 24, r2);
    store_vec3(rdram, rows, normalised(rdram, ctx, cross(r1, r2)));
    call_game(rdram, ctx, func_8008147C, rider, t);
}

void copy_words(std::uint8_t* rdram, std::uint32_t to, std::uint32_t from, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; i += 4) set(rdram, to + i, word(rdram, from + i));
}

} // namespace

// Attach: record a0 of node a1 stands on the support node a2, unless its support is locked. A
// missing support, or one that is the rider itself or below it, would break the tree: refused.
void func_8007F9EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), n = arg(ctx, 1), s = arg(ctx, 2);
    if (is_locked(rdram, d) || s == 0 || within(rdram, s, n)) return;
    set(rdram, d + DynamicsRecord::support, s);
    unlink(rdram, n);
    append_child(rdram, s, n);
}

// Release: record a0 of node a1 leaves its support, unless it is locked; the node goes back under
// the level's active root.
void func_8007FB3C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), n = arg(ctx, 1);
    if (is_locked(rdram, d)) return;
    set(rdram, d + DynamicsRecord::support, 0);
    call_game(rdram, ctx, func_80027A04, n);
}

// Attach, then lock.
void func_8007FB70_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    call_game(rdram, ctx, func_8007F9EC, d, arg(ctx, 1), arg(ctx, 2));
    set(rdram, d + DynamicsRecord::flags, word(rdram, d + DynamicsRecord::flags) | locked);
}

// Unlock, then release.
void func_8007FBA4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    set(rdram, d + DynamicsRecord::flags, word(rdram, d + DynamicsRecord::flags) & ~locked);
    call_game(rdram, ctx, func_8007FB3C, d, arg(ctx, 1));
}

// Support update of record a0 of node a1 from its step's actor contact; v0 = 1 on a change.
void func_8007F874_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), n = arg(ctx, 1);
    if (!shape_of_kind_1(rdram, ctx, d)) return set_result(ctx, 0);
    if ((word(rdram, step_summary) & has_actor_contact) != 0) {
        const std::uint32_t flags = word(rdram, d + DynamicsRecord::flags);
        const std::uint32_t passed =
            (flags & follows_ceiling) != 0 ? call_game(rdram, ctx, func_80080138, d, actor_contact)
            : (flags & on_wall) != 0       ? call_game(rdram, ctx, func_80080050, d, actor_contact_normal)
                                           : call_game(rdram, ctx, func_800800DC, d, actor_contact_normal);
        if (passed == 0) return set_result(ctx, 0);
        const std::uint32_t touched = word(rdram, actor_contact_node);
        const std::uint32_t a = touched != 0 ? call_game(rdram, ctx, func_800824F0, touched) : 0;
        if (a != 0 && carries_riders(rdram, ctx, a)) {
            if (carries_riders(rdram, ctx, n) || word(rdram, d + DynamicsRecord::support) == a)
                return set_result(ctx, 0);
            if (word(rdram, d + DynamicsRecord::support) != 0) call_game(rdram, ctx, func_8007FB3C, d, n);
            call_game(rdram, ctx, func_8007F9EC, d, n, a);
            return set_result(ctx, 1);
        }
    }
    if (word(rdram, d + DynamicsRecord::support) == 0) return set_result(ctx, 0);
    call_game(rdram, ctx, func_8007FB3C, d, n);
    set_result(ctx, 1);
}

// Carries every rider of the support record a0 of node a1: a2 its old transform, a3 the inverse
// of its old frame.
void func_8007F7B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), n = arg(ctx, 1), old = arg(ctx, 2), inv = arg(ctx, 3);
    StackFrame frame(rdram, ctx, 0x18);
    for (std::uint32_t k = word(rdram, n + SceneNode::first_child); k != 0;
         k = word(rdram, k + SceneNode::next_sibling)) {
        if (word(rdram, k + SceneNode::kind) != quarniled::scene_node::actor_kind) continue;
        const std::uint32_t r = call_game(rdram, ctx, func_80032F6C, k);
        if (r == 0 || !shape_of_kind_1(rdram, ctx, r)) continue;
        frame.set_stack_arg(4, d + DynamicsRecord::current_transform);
        call_game(rdram, ctx, func_8007FBD0, r, k, old, inv);
    }
}

// Carries the rider record a0 of node a1 by the support's motion from a2 (old transform, a3 the
// inverse of its frame) to the new transform on the stack.
void func_8007FBD0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), k = arg(ctx, 1), old = arg(ctx, 2), inv = arg(ctx, 3);
    const std::uint32_t next = stack_arg(rdram, ctx, 4);
    StackFrame frame(rdram, ctx, 0x70);
    const std::uint32_t m = frame.at(0x10);
    call_game(rdram, ctx, func_80086144, m, next, inv);
    call_game(rdram, ctx, func_80086144, r + DynamicsRecord::previous_transform, m,
              r + DynamicsRecord::previous_transform);
    call_game(rdram, ctx, func_80086144, r + DynamicsRecord::current_transform, m,
              r + DynamicsRecord::current_transform);
    if ((word(rdram, r + DynamicsRecord::flags) & keeps_orientation) == 0 &&
        call_game(rdram, ctx, func_80081124, old, next) != 1) {
        straighten(rdram, ctx, r, r + DynamicsRecord::previous_transform);
        straighten(rdram, ctx, r, r + DynamicsRecord::current_transform);
    }
    copy_words(rdram, word(rdram, k + SceneNode::world_transform), r + DynamicsRecord::current_transform,
               TransformRecord::size);
    call_game(rdram, ctx, func_800AA748, k);
}

// v0 = 1 when transforms a0 and a1 have exactly equal rotation rows.
void func_80081124_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0) + TransformRecord::rotation, b = arg(ctx, 1) + TransformRecord::rotation;
    bool same = true;
    for (std::uint32_t i = 0; i < 36; i += 4)
        same = same && quarn::load_f32(rdram, a + i) == quarn::load_f32(rdram, b + i);
    set_result(ctx, same ? 1 : 0);
}

// Transform a1 gets the scale rows of record a0's scale diagonal.
void func_8008147C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 s = load_vec3(rdram, arg(ctx, 0) + DynamicsRecord::scale);
    const std::uint32_t t = arg(ctx, 1);
    StackFrame frame(rdram, ctx, 0x38);
    const std::uint32_t rows = frame.at(0x10);
    store_vec3(rdram, rows, {s.x, 0.0f, 0.0f});
    store_vec3(rdram, rows + 12, {0.0f, s.y, 0.0f});
    store_vec3(rdram, rows + 24, {0.0f, 0.0f, s.z});
    call_game(rdram, ctx, func_8008767C, t, rows, rows + 12, rows + 24);
}
