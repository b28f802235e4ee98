// Queries against the scene tree: the surface a segment reaches first (point, normal and node)
// and whether anything blocks a segment. Both prune subtrees by the nodes' bounds and test the
// segment in the local space of each node with collision geometry.

#include "geometric_object.h"
#include "scene_walk.h"

#include <algorithm>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/transform_record.h"

using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::graphics;
using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;
using namespace quarniled::globals;

namespace {

namespace node = quarniled::graphics::scene;
namespace ob = quarniled::graphics::object;

// A result record is an 8-byte header followed by three 32-byte contacts: 8 + 3 * 32 = 104. A
// SurfaceHit puts the node and model words in front of that record, so its first contact starts at
// 8 + 8 = 0x10.
constexpr std::uint32_t contact_size = 32, result_size = 104, hit_contacts = 0x10, max_contacts = 3;

// The working records of each walk (the walks are not re-entrant).
struct Work {
    // These are addresses in game memory. The first three words hold the bounds and model of the
    // node being tested; the rest hold the segment in that node's space and the inverse used to
    // get it there.
    std::uint32_t sphere, box, model, local_start, local_displacement, inverse;
};
// One set per walk is enough although the walks recurse, because a node has finished with its
// records before its children overwrite them.
constexpr Work nearest_work{0x800CF6F0, 0x800CF6F4, 0x800CF6F8, 0x800CF71C, 0x800CF728, 0x800CF734};
constexpr Work blocking_work{0x800CF7F4, 0x800CF7F8, 0x800CF81C, 0x800CF824, 0x800CF830, 0x800CF83C};
constexpr std::uint32_t nearest_result = 0x800CF78C;

std::uint32_t u32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
void put(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }

enum class Walk { nearest, blocking };

// The collision model a node carries, 0 for none.
std::uint32_t model_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n, Walk walk) {
    // Kinds other than the actor kind need bit 0x08 or 0x10 to carry collision geometry, so a kind
    // 1 node gives 0. The two walks reach the model by different lookups on the same content, so
    // they may test different models for one node.
    const std::uint32_t kind = u32(rdram, n + SceneNode::kind), content = u32(rdram, n + SceneNode::linked_data);
    if (kind == quarniled::scene_node::actor_kind) return call(rdram, ctx, func_8002F148, 3, n);
    if ((kind & 0x18) == 0) return 0;
    if (walk == Walk::blocking) return call(rdram, ctx, func_800854E4, content);
    const std::uint32_t m = call(rdram, ctx, func_800854EC, content);
    return m != 0 ? call(rdram, ctx, func_8008541C, m) : 0;
}

// A node without bounds passes, so it is never pruned. Flag 0x10 selects a box, otherwise the
// bounds are a sphere. Both tests read the stored world transform, which must be current by then.
bool bounds_pass(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n, std::uint32_t p, std::uint32_t v,
                 const Work& work) {
    const std::uint32_t bounds = u32(rdram, n + SceneNode::bounds), world = u32(rdram, n + SceneNode::world_transform);
    if (bounds == 0) return true;
    if ((u32(rdram, n + SceneNode::flags) & 0x10) == 0) {
        put(rdram, work.sphere, bounds);
        return call(rdram, ctx, func_800A92F0, world, p, v, bounds) != 0;
    }
    put(rdram, work.box, bounds);
    StackFrame frame(rdram, ctx, 0x38);
    const std::uint32_t min = frame.at(0x18), max = frame.at(0x24);
    // The box is only moved, not turned or scaled: min (-1, 0, -1) and max (1, 2, 1) under
    // translation (10, 0, 5) become (9, 0, 4) and (11, 2, 6).
    const Vec3 t = load_vec3(rdram, world + TransformRecord::translation);
    store_vec3(rdram, min, load_vec3(rdram, bounds) + t);
    store_vec3(rdram, max, load_vec3(rdram, bounds + 0x0C) + t);
    frame.set_stack_arg(4, 0);
    return call(rdram, ctx, func_80068C7C, p, v, min, max) != 0;
}

// The segment in the node's local space, at the walk's local start and displacement.
void to_local(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n, std::uint32_t p, std::uint32_t v,
              const Work& work) {
    const std::uint32_t world = u32(rdram, n + SceneNode::world_transform);
    // With flag 0x04 the world transform is treated as a pure translation: the start is shifted
    // back and the displacement is copied, since moving a segment does not change its direction.
    // This saves the inverse.
    if ((u32(rdram, n + SceneNode::flags) & 0x04) != 0) {
        store_vec3(rdram, work.local_start,
                   load_vec3(rdram, p) - load_vec3(rdram, world + TransformRecord::translation));
        quarniled::geometry::copy_vec3(rdram, work.local_displacement, v);
        return;
    }
    call(rdram, ctx, func_80085B84, work.inverse, world);
    call(rdram, ctx, func_800855E8, work.local_start, work.inverse, p);
    // The displacement is a difference of two points, so it must not pick up the translation and
    // goes through a different routine from the start point.
    call(rdram, ctx, func_8008573C, work.local_displacement, work.inverse, v);
}

float distance(std::uint8_t* rdram, CpuContext* ctx, const Vec3& a, const Vec3& b) {
    const Vec3 d = a - b;
    return quarniled::geometry::game_sqrt(rdram, ctx, quarniled::geometry::dot(d, d));
}

} // namespace

// a0 = world transform, a1 = P, a2 = V, a3 = sphere bounds: v0 = whether the segment meets the
// sphere placed by the transform.
void func_800A92F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t t = arg(ctx, 0), p = arg(ctx, 1), v = arg(ctx, 2), sphere = arg(ctx, 3);
    // bounds_pass lets a node with null bounds through before calling here, so this branch serves
    // other callers; it answers 0.
    if (sphere == 0) {
        call(rdram, ctx, func_80004700, 0, 0, 259);
        call(rdram, ctx, func_80004700, 0, 0, 272);
        return set_result(ctx, 0);
    }
    const Vec3 c = load_vec3(rdram, sphere);
    const Vec3 r0 = load_vec3(rdram, t + 0x10), r1 = load_vec3(rdram, t + 0x1C), r2 = load_vec3(rdram, t + 0x28);
    // The three rows at +0x10, +0x1C and +0x28 weight the components of the centre. With row 0 =
    // (0, 0, -2) and translation (5, 5, 5), a centre of (1, 0, 0) lands at (5, 5, 3).
    const Vec3 centre = c.x * r0 + c.y * r1 + c.z * r2 + load_vec3(rdram, t + 4);
    call(rdram, ctx, func_80087D68, t);
    // The factor computed from the transform comes back in float register 0 and has to be read
    // before another call can replace it. A radius of 2 with a factor of 1.5 becomes 3.
    const float radius = quarn::load_f32(rdram, sphere + 12) * quarn::fpr_f32(ctx, 0);
    StackFrame frame(rdram, ctx, 0x28);
    store_vec3(rdram, frame.at(0x18), centre);
    set_result(ctx, call(rdram, ctx, func_8006AC18, p, v, frame.at(0x18), std::bit_cast<std::uint32_t>(radius)));
}

// a0 = local P, a1 = local V, a2 = model, a3 = result record: v0 = 1 when the segment meets the
// model; the record then holds up to three contacts in world space with their distances.
void func_800AABB0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t p = arg(ctx, 0), v = arg(ctx, 1), model = arg(ctx, 2), record = arg(ctx, 3);
    StackFrame frame(rdram, ctx, 0x48);
    const std::uint32_t end = frame.at(0x20), count = frame.at(0x2C), world_p = frame.at(0x30);
    // The intersection routine takes the end point as well as the displacement, so P + V is built
    // in the frame.
    store_vec3(rdram, end, load_vec3(rdram, p) + load_vec3(rdram, v));
    put(rdram, count, 0);
    frame.set_stack_arg(4, max_contacts);
    frame.set_stack_arg(5, count);
    frame.set_stack_arg(6, record + 0x08);
    if (call(rdram, ctx, func_8006BA3C, p, end, v, model) == 0) return set_result(ctx, 0);
    // Contacts are taken to world space through the top of the world stack, so the caller must
    // have pushed the transform of the node that owns the model.
    const std::uint32_t top = u32(rdram, world_top_record);
    call(rdram, ctx, func_800855E8, world_p, top, p);
    // The cap keeps the loop inside the record: a count of 5 still yields 3 contacts.
    const std::uint32_t n = std::min(u32(rdram, count), max_contacts);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t contact = record + 0x08 + contact_size * i;
        call(rdram, ctx, func_800855E8, contact, top, contact);
        // Each contact is converted in place, then measured from the world start. Distances in
        // local space could not be compared between nodes of different scale.
        quarn::store_f32(rdram, contact + 0x0C,
                         distance(rdram, ctx, load_vec3(rdram, contact), load_vec3(rdram, world_p)));
    }
    put(rdram, record + 0x00, 0);
    put(rdram, record + 0x04, n);
    set_result(ctx, 1);
}

// a0 = P, a1 = V (shortened to each better hit), a2 = node, a3 = SurfaceHit, stack +0x10 = the
// hit flag word: the nearest-surface walk; v0 = the flag.
void func_800A945C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t p = arg(ctx, 0), v = arg(ctx, 1), n = arg(ctx, 2), hit = arg(ctx, 3);
    const std::uint32_t flag = stack_arg(rdram, ctx, 4);
    auto finish = [&] { set_result(ctx, u32(rdram, flag)); };
    const std::uint32_t flags = u32(rdram, n + SceneNode::flags);
    // This return and the static_limit one come before the push below, so they leave the stack
    // balanced. Both drop the whole subtree. Actors are exempt from the static_limit test.
    if ((flags & 0x01) != 0) return finish();
    if (u32(rdram, n + SceneNode::kind) == quarniled::scene_node::actor_kind) {
        call(rdram, ctx, func_800372D4, n);
    } else if ((flags & u32(rdram, static_limit)) != 0) {
        return finish();
    }
    // This updates the world transform if its stamp is behind and pushes it. It must precede the
    // bounds test and the conversion to local space, which read that transform, and every path
    // from here on reaches the pop.
    call(rdram, ctx, func_800AA664, n);
    const bool pass = bounds_pass(rdram, ctx, n, p, v, nearest_work);
    if (pass) {
        const std::uint32_t model = model_of(rdram, ctx, n, Walk::nearest);
        put(rdram, nearest_work.model, model);
        if (model != 0) {
            to_local(rdram, ctx, n, p, v, nearest_work);
            if (call(rdram, ctx, func_800AABB0, nearest_work.local_start, nearest_work.local_displacement, model,
                     nearest_result) != 0) {
                // The hit record holds nothing until the flag is set, so its distance is not read
                // for the first hit. Only contact 0 of each record is compared, and a tie keeps
                // the earlier node.
                const bool first = u32(rdram, flag) == 0;
                const bool nearer = first || quarn::load_f32(rdram, nearest_result + 0x08 + 0x0C) <
                                                 quarn::load_f32(rdram, hit + hit_contacts + 0x0C);
                if (nearer) {
                    copy_bytes(rdram, hit + 0x08, nearest_result, result_size);
                    put(rdram, hit + 0x00, n);
                    put(rdram, hit + 0x04, model);
                    put(rdram, flag, 1);
                    // P + V now ends at the hit, so later nodes are tested against a shorter
                    // segment. With P at the origin, V = (0, -10, 0) and a contact at (0, -4, 0),
                    // V becomes (0, -4, 0). This changes the caller's vector.
                    store_vec3(rdram, v, load_vec3(rdram, hit + hit_contacts) - load_vec3(rdram, p));
                }
            }
        }
    }
    // Flag 0x200 keeps the children in the walk even when the segment misses this node's own
    // bounds.
    if (pass || (flags & 0x200) != 0) {
        for (std::uint32_t k = u32(rdram, n + SceneNode::first_child); k != 0;
             k = u32(rdram, k + SceneNode::next_sibling)) {
            StackFrame frame(rdram, ctx, 0x20);
            // Every level shares the same flag word, V and hit record, which is how a hit in one
            // branch limits the search in the next.
            frame.set_stack_arg(4, flag);
            call(rdram, ctx, func_800A945C, p, v, k, hit);
        }
    }
    call(rdram, ctx, func_800A9020);
    finish();
}

// a0 = P, a1 = V, a2 = root, a3 = SurfaceHit: v0 = 1 when a surface was hit.
void func_800A9918_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t p = arg(ctx, 0), v = arg(ctx, 1), root = arg(ctx, 2), hit = arg(ctx, 3);
    // Pushes the base entry of the world stack, so that the root node's transform is composed
    // against it; the pop after the walk balances it.
    call(rdram, ctx, func_800A8FA8);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t flag = frame.at(0x18);
    put(rdram, flag, 0);
    frame.set_stack_arg(4, flag);
    call(rdram, ctx, func_800A945C, p, v, root, hit);
    call(rdram, ctx, func_800A9020);
    set_result(ctx, u32(rdram, flag));
}

// a0 = P, a1 = V, a2 = root, a3 = out point, stack +0x10 = out unit normal, +0x14 = out node
// word: v0 = 1 when a surface was hit (the outputs are untouched otherwise).
void func_800A998C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t p = arg(ctx, 0), v = arg(ctx, 1), root = arg(ctx, 2), out_point = arg(ctx, 3);
    const std::uint32_t out_normal = stack_arg(rdram, ctx, 4), out_node = stack_arg(rdram, ctx, 5);
    StackFrame frame(rdram, ctx, 0xA8);
    // The hit takes 8 + 104 = 112 bytes, from 0x18 up to 0x88, where the normal begins.
    const std::uint32_t hit = frame.at(0x18), normal = frame.at(0x88), point = frame.at(0x94);
    if (call(rdram, ctx, func_800A9918, p, v, root, hit) == 0) return set_result(ctx, 0);
    const std::uint32_t n = u32(rdram, hit), model = u32(rdram, hit + 4), contact = hit + hit_contacts;
    // The mask contains both bits model_of accepts (0x18), so a hit on a non-actor always reports
    // its node. An actor is reported only if its kind shares a bit with the mask, so test v0 and
    // not the node word for a hit.
    put(rdram, out_node, (u32(rdram, n + SceneNode::kind) & 0x67A) != 0 ? n : 0);
    quarniled::geometry::copy_vec3(rdram, out_point, contact);
    const std::uint32_t element = u32(rdram, contact + 0x10), inner = u32(rdram, contact + 0x14);
    const std::uint32_t world = u32(rdram, n + SceneNode::world_transform);
    if (ob::slot_type(rdram, model, element) == ob::kind_spheres) {
        // Sphere entries are 12 bytes each, and the word at +8 selects the centre point. The
        // normal runs from the centre to the contact, both in world space: centre (0, 5, 0) and
        // contact (0, 7, 0) give (0, 2, 0), then (0, 1, 0) at unit length.
        const std::uint32_t entry = ob::element(rdram, model, element) + 12 * inner;
        call(rdram, ctx, func_800855E8, point, world, ob::point_address(rdram, model, u32(rdram, entry + 8)));
        store_vec3(rdram, normal, load_vec3(rdram, contact) - load_vec3(rdram, point));
    } else {
        call(rdram, ctx, func_8008C378, model, element, inner, normal);
        call(rdram, ctx, func_8008573C, normal, world, normal);
    }
    Vec3 nv = load_vec3(rdram, normal);
    const float length = quarniled::geometry::game_sqrt(rdram, ctx, quarniled::geometry::dot(nv, nv));
    // A zero normal is stored as it is, which avoids dividing by zero.
    if (length != 0.0f) nv = (1.0f / length) * nv;
    store_vec3(rdram, out_normal, nv);
    set_result(ctx, 1);
}

// a0 = P, a1 = V, a2 = node: v0 = 1 at the first node whose geometry blocks the segment.
void func_800A9BDC_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Unlike the nearest walk, this one neither updates nor pushes transforms: the stored world
    // transforms must already be current. V is left unchanged, since any hit ends the search.
    const std::uint32_t p = arg(ctx, 0), v = arg(ctx, 1), n = arg(ctx, 2);
    for (std::uint32_t w : {blocking_work.sphere, blocking_work.box, blocking_work.model}) put(rdram, w, 0);
    const bool pass = bounds_pass(rdram, ctx, n, p, v, blocking_work);
    if (pass) {
        const std::uint32_t model = model_of(rdram, ctx, n, Walk::blocking);
        put(rdram, blocking_work.model, model);
        if (model != 0) {
            to_local(rdram, ctx, n, p, v, blocking_work);
            if (call(rdram, ctx, func_8006C228, blocking_work.local_start, blocking_work.local_displacement, model) !=
                0)
                return set_result(ctx, 1);
        }
    } else if ((u32(rdram, n + SceneNode::flags) & 0x200) == 0) {
        return set_result(ctx, 0);
    }
    for (std::uint32_t k = u32(rdram, n + SceneNode::first_child); k != 0;
         k = u32(rdram, k + SceneNode::next_sibling)) {
        // Actor children are skipped with their subtrees, so the starting node is the only one
        // that can be an actor.
        if (u32(rdram, k + SceneNode::kind) == quarniled::scene_node::actor_kind) continue;
        if (call(rdram, ctx, func_800A9BDC, p, v, k) != 0) return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}
