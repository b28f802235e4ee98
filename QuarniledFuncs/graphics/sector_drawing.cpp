// Sector world drawing: the camera's sector and its neighbours, each sector's geometry culled by
// boxes, its lights and fog, and the actors listed in it with sphere culling and a per-actor
// distance fade.

#include "lights.h"
#include "scene_walk.h"

#include <cmath>
#include <vector>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/transform_record.h"
#include "quarniled/actor_records.h"

using quarniled::ActorBaseRecord;
using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::graphics;
using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;
using namespace quarniled::globals;

namespace {

namespace node = quarniled::graphics::scene;
namespace lr = quarniled::graphics::light;

// Draws the world from the camera's sector outward to its direct neighbours. func_800A63B0_body
// leads to func_800A6188_body, which gathers lights, draws the sectors' geometry through
// func_800A5C64_body and keeps a clip state for each, then hands those states to
// func_800A5FAC_body for the actors. Each actor goes through func_800A865C_body, and its
// descendants through func_800A851C_body. The light list, fog, fade distances and transform stack
// are shared by all of these, so the order of calls matters and a walk takes back what it pushed
// for a node.
constexpr std::uint32_t own_sector_culled = 0x800C9565;
// Clip state zero means culled. The value 127 lets an actor skip its sphere test, and 0x40 is
// given to a child that has no box to test.
constexpr std::uint32_t wholly_inside = 127, tested = 0x40;

std::uint32_t u32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
void put(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
std::uint8_t u8(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u8(rdram, a); }

// The sector record behind a node. Read from it here: actor list +0, light array +0x0C and its
// count +0x10, second light list +0x14, neighbour table +0x20 and its count +0x24, box corners
// +0x48 and +0x54, a distance at +0x60.
std::uint32_t sector_of(const std::uint8_t* rdram, std::uint32_t x) { return u32(rdram, x + SceneNode::linked_data); }

// Has to run whenever drawing moves on to another sector or actor, since the lights listed for it
// may differ from those of the last one.
void forget_lights_block(std::uint8_t* rdram) {
    put(rdram, lr::emitted_begin, 0);
    quarn::store_u8(rdram, lights_copied, 0);
}

// The links of a list {+0 item, +4 next}; a link that names itself as next is the last.
template <typename F>
void each_link(const std::uint8_t* rdram, std::uint32_t link, F&& visit) {
    while (link != 0) {
        visit(u32(rdram, link));
        // The next link is read after the visit, so the link must still be readable then. A zero
        // head visits nothing.
        const std::uint32_t next = u32(rdram, link + 4);
        if (next == link) break;
        link = next;
    }
}

std::uint32_t neighbour_count(const std::uint8_t* rdram, std::uint32_t s) {
    const std::int32_t n = load_s32(rdram, s + 0x24);
    // A negative count becomes zero; cast directly, -1 would turn into a loop of over four billion
    // turns.
    return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}
std::uint32_t neighbour_entry(const std::uint8_t* rdram, std::uint32_t s, std::uint32_t i) {
    // Gives the address of the entry, not its contents. Entries take 8 bytes, with a kind byte at
    // +2 and the neighbour's sector node at +4, so entry 3 starts 24 bytes in.
    return u32(rdram, s + 0x20) + 8 * i;
}

std::uint32_t box_state(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t view, std::uint32_t min, std::uint32_t max,
                        std::uint32_t clip) {
    return call(rdram, ctx, func_80089BC4, view, min, max, clip);
}

// Under the MIPS o32 convention a float result comes back in f0 and a first float argument travels
// in f12, outside the integer registers.
float f0_of(std::uint8_t* rdram, CpuContext* ctx, GameFunction f) {
    f(rdram, ctx);
    return quarn::fpr_f32(ctx, 0);
}
void with_f12(std::uint8_t* rdram, CpuContext* ctx, GameFunction f, float v) {
    quarn::set_fpr_f32(ctx, 12, v);
    f(rdram, ctx);
}

} // namespace

// ---- accessors ----

void func_800A74E4_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 0) + 0x48); }
void func_800A74EC_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 0) + 0x54); }
void func_800A74D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, quarn::load_f32(rdram, sector_of(rdram, arg(ctx, 0)) + 0x60));
}

// a0 = point P, a1 = vector D, a2 = s, a3 = x, stack +0x10 = y (floats as bits).
void func_800A7864_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 p = load_vec3(rdram, arg(ctx, 0)), d = load_vec3(rdram, arg(ctx, 1));
    const float s = float_arg(ctx, 2), x = float_arg(ctx, 3), y = quarniled::geometry::stack_float_arg(rdram, ctx, 4);
    // When s is 1 / D.z this is the height at (x, y) of the plane through P with normal D. For P =
    // (0, 0, 10), D = (1, 0, 2), s = 0.5 and the point (4, 0) it gives 10 - 0.5 * 4 = 8.
    quarn::set_fpr_f32(ctx, 0, p.z - s * (d.x * (x - p.x) + d.y * (y - p.y)));
}

// ---- shadows ----

// a0 = view, a3 = mask, stack +0x10 = object (a1 and a2 are not read). Draws the object under a
// world transform of its own: record k (signed halfword 0x800EFE88) of the 88-byte records at
// 0x800F4808, made the identity and, when word 0x800EFF20 is set, moved to vector k of the table
// at 0x800E5C08, over the root of the world stack. Word 0x800F645C takes word 0x800E73B8 first.
// The sorted-drawing request (byte 0x800C9570) is 1 during the draw, so the object's matrix comes
// from the world stack's top, and has its old value afterwards. Both pops are of the world stack,
// the one the two pushes went onto.
void func_800A7740_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t view = arg(ctx, 0), mask = arg(ctx, 3), object = stack_arg(rdram, ctx, 4);
    put(rdram, 0x800F645Cu, u32(rdram, 0x800E73B8u));
    call(rdram, ctx, func_800A8FA8);
    const auto k = static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, 0x800EFE88u)));
    // For k = 2 the record lies 176 bytes in, at 0x800F48B8.
    const std::uint32_t t = 0x800F4808u + quarniled::TransformRecord::size * k;
    call(rdram, ctx, func_80085598, t);
    if (u32(rdram, 0x800EFF20u) != 0) {
        call(rdram, ctx, func_80087D18, t, 0x800E5C08u + 12 * k);
        call(rdram, ctx, func_800A9080, t);
        const std::uint8_t kept = u8(rdram, sorted_request);
        quarn::store_u8(rdram, sorted_request, 1);
        // The constant forces its bits on whatever the caller's mask holds, while bit 0x08 is
        // always taken away.
        call(rdram, ctx, func_80093D18, view, object, (mask | 0xF7FC4000u) & ~0x08u);
        quarn::store_u8(rdram, sorted_request, kept);
        // Undoes the push of t; the pop after the block undoes the first push and runs whether or
        // not the object was drawn.
        call(rdram, ctx, func_800A9020);
    }
    call(rdram, ctx, func_800A9020);
}

// ---- lights and fog of a sector ----

// a0 = view, a1 = sector node: the sector's second-list lights into the light list.
void func_800A59C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Nothing is counted here, unlike in func_800A5A98_body: these lights stay listed until
    // func_800A6188_body empties the list at its end.
    each_link(rdram, u32(rdram, sector_of(rdram, arg(ctx, 1)) + 0x14),
              [&](std::uint32_t light) { call(rdram, ctx, func_800912AC, 0, light); });
}

// a0 = view, a1 = sector node: those lights of the sector and of all its neighbours.
void func_800A5A18_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t view = arg(ctx, 0), x = arg(ctx, 1), s = sector_of(rdram, x);
    call(rdram, ctx, func_800A59C0, view, x);
    // One level only: a neighbour's own neighbours are not followed.
    for (std::uint32_t i = 0; i < neighbour_count(rdram, s); ++i)
        call(rdram, ctx, func_800A59C0, view, u32(rdram, neighbour_entry(rdram, s, i) + 4));
}

// a0 = view, a1 = sector node: the sector's own lights listed; v0 = how many.
void func_800A5A98_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = sector_of(rdram, arg(ctx, 1));
    const std::int32_t count = load_s32(rdram, s + 0x10);
    std::uint32_t added = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        // The condition is asked again for each light, and only lights really listed are counted,
        // because func_800A5FAC_body later removes exactly that many.
        if ((call(rdram, ctx, func_800919C0) & 2) == 0) continue;
        call(rdram, ctx, func_800912AC, 0, u32(rdram, u32(rdram, s + 0x0C) + 4 * static_cast<std::uint32_t>(i)));
        ++added;
    }
    set_result(ctx, added);
}

// a0 = view, a1 = sector node: the sector's fog light (kind 6) sets the fog.
void func_800A5B34_body(std::uint8_t* rdram, CpuContext* ctx) {
    // With this byte set the sector's lights are not searched and no new values reach
    // func_8009138C.
    if (u8(rdram, fog_light_byte) != 0) {
        call(rdram, ctx, func_80091370);
        return;
    }
    const std::uint32_t s = sector_of(rdram, arg(ctx, 1));
    const std::int32_t count = load_s32(rdram, s + 0x10);
    std::uint32_t fog = 0;
    // The first light of kind 6 wins and ends the search; a negative or zero count finds none.
    for (std::int32_t i = 0; i < count && fog == 0; ++i) {
        const std::uint32_t l = u32(rdram, u32(rdram, s + 0x0C) + 4 * static_cast<std::uint32_t>(i));
        if (call(rdram, ctx, func_800912A4, l) == 6) fog = l;
    }
    if (fog == 0) {
        call(rdram, ctx, func_80091380);
        return;
    }
    StackFrame frame(rdram, ctx, 0x30);
    // The colour buffer sits above stack arguments 4 and 5, which occupy +0x10 and +0x14, so
    // setting them does not overwrite it.
    const std::uint32_t colour = frame.at(0x18);
    call(rdram, ctx, func_80091098, fog, colour);
    const float far = f0_of(rdram, ctx, func_80091AE0);
    frame.set_stack_float_arg(4, far);
    frame.set_stack_arg(5, colour);
    // Set after the other calls, since f12 and f14 are not preserved across a call.
    quarn::set_fpr_f32(ctx, 12, quarn::load_f32(rdram, fog + 0x28));
    quarn::set_fpr_f32(ctx, 14, quarn::load_f32(rdram, fog + lr::inner));
    call(rdram, ctx, func_8009138C, fog, 0, u32(rdram, fog + 0x6C), u32(rdram, fog + lr::outer));
    call(rdram, ctx, func_80091370);
}

// ---- geometry ----

// a0 = view, a1 = node, a2 = mask, a3 = clip state: the subtree with its children's boxes culled.
void func_800A83AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t view = arg(ctx, 0), n = arg(ctx, 1), clip = arg(ctx, 3);
    // Narrowing carries down the tree: a mask of 0x0F over draw flags 0x0A leaves 0x0A, and a
    // child with 0x06 is left with 0x02. A bit lost at one node is lost for its whole subtree.
    const std::uint32_t mask = u32(rdram, n + SceneNode::draw_flags) & arg(ctx, 2);
    call(rdram, ctx, func_800AA710, n);
    // A zero clip state or flag 0x02 holds back only this node's own geometry; the children are
    // still walked.
    if (clip != 0 && scene::mask_passes(mask) && (u32(rdram, n + SceneNode::flags) & 0x02) == 0)
        call(rdram, ctx, func_800AAA48, view, n, mask);
    for (std::uint32_t k = u32(rdram, n + SceneNode::first_child); k != 0;
         k = u32(rdram, k + SceneNode::next_sibling)) {
        const std::uint32_t bounds = u32(rdram, k + SceneNode::bounds);
        if (bounds == 0) {
            // Without a box there is nothing to cull by, so the child is drawn even where this
            // node's own state is zero.
            call(rdram, ctx, func_800A83AC, view, k, mask, tested);
            continue;
        }
        std::uint32_t state;
        {
            StackFrame frame(rdram, ctx, 0x30);
            // Two vectors of 12 bytes each, the second ending at +0x30, the frame's full size.
            const std::uint32_t min = frame.at(0x18), max = frame.at(0x24);
            Vec3 lo = load_vec3(rdram, bounds), hi = load_vec3(rdram, bounds + 0x0C);
            const std::uint32_t world = u32(rdram, k + SceneNode::world_transform);
            // Kind 1 leaves the box as stored. Otherwise only the translation is applied: a box
            // from (0, 0, 0) to (2, 2, 2) moved by (10, 0, 0) is tested as (10, 0, 0) to (12, 2,
            // 2).
            if (u32(rdram, world + TransformRecord::kind) != 1) {
                const Vec3 t = load_vec3(rdram, world + TransformRecord::translation);
                lo = lo + t;
                hi = hi + t;
            }
            store_vec3(rdram, min, lo);
            store_vec3(rdram, max, hi);
            state = box_state(rdram, ctx, view, min, max, clip);
        }
        if (state != 0) {
            call(rdram, ctx, func_800A83AC, view, k, mask, state);
        } else if ((u32(rdram, k + SceneNode::flags) & 0x200) != 0) {
            // Flag 0x200 keeps the descent going below a culled child: its own geometry is
            // skipped, but its children get tests of their own and may be visible outside its box.
            call(rdram, ctx, func_800A83AC, view, k, mask, 0);
        }
    }
    call(rdram, ctx, func_800AA72C);
}

// a0 (passed on), a1 = view, a2 = sector node, a3 = mask: the sector's fog and geometry; v0 =
// the sector's clip state.
void func_800A5C64_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t view = arg(ctx, 1), x = arg(ctx, 2), mask = arg(ctx, 3), s = sector_of(rdram, x);
    call(rdram, ctx, func_800A5B34, view, x);
    const std::uint32_t r = u32(rdram, x + SceneNode::bounds);
    const auto sector_box = [&] { return box_state(rdram, ctx, view, s + 0x48, s + 0x54, 0); };
    // A sector node without bounds draws no geometry, yet its actors still need a clip state,
    // taken from the sector's own box.
    if (r == 0) return set_result(ctx, sector_box());
    const std::uint32_t c = box_state(rdram, ctx, view, r, r + 0x0C, 0);
    if (c != 0 || (u32(rdram, x + SceneNode::flags) & 0x200) != 0) call(rdram, ctx, func_800A83AC, view, x, mask, c);
    // Compares the sector's box with the node's box, corner by corner, to see whether the result c
    // can serve for the actors too.
    const Vec3 dmin = load_vec3(rdram, s + 0x48) - load_vec3(rdram, r),
               dmax = load_vec3(rdram, s + 0x54) - load_vec3(rdram, r + 0x0C);
    const auto sum = [](const Vec3& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); };
    // Corners that differ by less than 0.01 in total count as the same box, which saves a second
    // test.
    if (sum(dmin) < 0.01f && sum(dmax) < 0.01f) return set_result(ctx, c);
    // Sector box (1, 1, 1) to (9, 9, 9) within node box (0, 0, 0) to (10, 10, 10) gives dmin of 1s
    // and dmax of -1s, so it is inside. If the enclosing box is culled, the enclosed one is too.
    const bool inside = dmin.x >= 0 && dmin.y >= 0 && dmin.z >= 0 && dmax.x < 0 && dmax.y < 0 && dmax.z < 0;
    if (inside && c != wholly_inside) return set_result(ctx, c);
    set_result(ctx, sector_box());
}

// ---- actors ----

// a0 = view, a1 = node, a2 = mask: an actor's descendants, without culling.
void func_800A851C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t view = arg(ctx, 0), k = arg(ctx, 1), above = arg(ctx, 2);
    const std::uint32_t flags = u32(rdram, k + SceneNode::flags);
    // Leaves before the push, so no pop is owed; the whole subtree is dropped.
    if ((flags & 0x20) != 0) return;
    call(rdram, ctx, func_800AA710, k);
    // Comes before the node's own light is listed, so that clearing the marks does not touch that
    // light.
    if ((flags & 0x20000) != 0) call(rdram, ctx, func_80091978, 0);
    const std::uint32_t light = call(rdram, ctx, func_800344F0, k);
    if (light != 0) call(rdram, ctx, func_800912AC, 0, light);
    const std::uint32_t mask = u32(rdram, k + SceneNode::draw_flags) & above;
    if (scene::mask_passes(mask) && (flags & 0x02) == 0) call(rdram, ctx, func_800AAA48, view, k, mask);
    for (std::uint32_t c = u32(rdram, k + SceneNode::first_child); c != 0;
         c = u32(rdram, c + SceneNode::next_sibling)) {
        // Actor children are not followed, here or in func_800A865C_body; an actor is drawn when a
        // sector's list names it.
        if (u32(rdram, c + SceneNode::kind) != quarniled::scene_node::actor_kind)
            call(rdram, ctx, func_800A851C, view, c, mask);
    }
    // Undone in reverse order: the light listed last goes first, then the marks of the others
    // return.
    if (light != 0) call(rdram, ctx, func_800912F8, 0, 1);
    if ((flags & 0x20000) != 0) call(rdram, ctx, func_80091978, 1);
    call(rdram, ctx, func_800AA72C);
}

// a0 = view, a1 = actor node, a2 = mask, a3 = clip state: one actor of a sector.
void func_800A865C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t view = arg(ctx, 0), n = arg(ctx, 1);
    std::uint32_t mask = arg(ctx, 2), clip = arg(ctx, 3);
    forget_lights_block(rdram);
    const std::uint32_t base = scene::actor_base(rdram, n);
    if ((u32(rdram, n + SceneNode::flags) & 0x20) != 0 || (u8(rdram, base + ActorBaseRecord::flag_byte) & 0x04) == 0)
        return;
    std::uint32_t f = u32(rdram, base + ActorBaseRecord::flag_word);
    // A hidden actor is marked not drawn in both places, while the exit above leaves the marks as
    // they were.
    if ((u32(rdram, n + SceneNode::flags) & 0x02) != 0) {
        put(rdram, base + ActorBaseRecord::flag_word, f | 0x800);
        quarn::store_u8(rdram, base + ActorBaseRecord::flag_byte, u8(rdram, base + ActorBaseRecord::flag_byte) & 0xDF);
        return;
    }
    const std::uint32_t parent = u32(rdram, n + SceneNode::parent);
    // The walk comes from the sector's list, not down the tree, so an actor parent in drawing mode
    // has to be pushed here, beneath the actor itself.
    const bool parent_pushed = parent != 0 &&
                               u32(rdram, parent + SceneNode::kind) == quarniled::scene_node::actor_kind &&
                               u8(rdram, scene::actor_base(rdram, parent) + ActorBaseRecord::drawing_mode) != 0;
    if (parent_pushed) call(rdram, ctx, func_800AA710, parent);
    call(rdram, ctx, func_800AA710, n);

    const bool fades = (f & 0x200000) != 0;
    float kept_end = 0, kept_band = 0;
    std::uint32_t kept_flags = 0, kept_mask = 0;
    if (fades) {
        kept_end = f0_of(rdram, ctx, func_80089440);
        kept_band = f0_of(rdram, ctx, func_80089458);
        const float a = static_cast<float>(call(rdram, ctx, func_80037328, n) & 0xFF);
        const float b = static_cast<float>(call(rdram, ctx, func_8003730C, n) & 0xFF);
        // No end distance is in force, so the actor's own pair is used: a = 200 and b = 150 give
        // end 200 and band 50.
        if (kept_end == 0.0f) {
            with_f12(rdram, ctx, func_8008944C, a);
            with_f12(rdram, ctx, func_80089464, a - b);
        } else if (b < kept_end) {
            // The nearer end wins and the band still starts at b: with a = 200, b = 150 and a kept
            // end of 180 the end is 180 and the band 30. When b is not below the kept end, both
            // values stay as they are.
            const float end = std::min(a, kept_end);
            with_f12(rdram, ctx, func_8008944C, end);
            with_f12(rdram, ctx, func_80089464, end - b);
        }
        // Turns 127 into 0x4F, which no longer equals wholly_inside, so a fading actor with bounds
        // gets its sphere test even in a sector that is entirely in view.
        clip &= 0xCF;
        kept_flags = u32(rdram, n + SceneNode::flags);
        kept_mask = u32(rdram, n + SceneNode::draw_flags);
        put(rdram, n + SceneNode::flags, kept_flags | 0x10000);
        put(rdram, n + SceneNode::draw_flags, kept_mask & ~0x08u);
    }
    const std::uint32_t bounds = u32(rdram, n + SceneNode::bounds);
    if (clip == wholly_inside || bounds == 0) {
        clip = wholly_inside;
    } else {
        StackFrame frame(rdram, ctx, 0x20);
        frame.set_stack_arg(4, clip);
        // An actor's bounds are read as a sphere, with the word at +12 passed as the radius; in
        // the geometry walk the same offset starts the box's second corner.
        clip = call(rdram, ctx, func_80089B54, view, bounds, u32(rdram, bounds + 12),
                    u32(rdram, n + SceneNode::world_transform));
    }
    // At a factor of exactly 1.0 the full draw flags return, which has to happen before the mask
    // is built from them.
    if (fades && quarn::load_f32(rdram, fade_factor) == 1.0f) put(rdram, n + SceneNode::draw_flags, kept_mask);

    // The caller's mask decides only the bits of 0x039A0804, those absent from the constant; the
    // rest depend on the node's draw flags alone.
    mask = (mask | 0xFC65F7FB) & u32(rdram, n + SceneNode::draw_flags);
    const bool visible = scene::mask_passes(mask) && (u32(rdram, n + SceneNode::flags) & 0x02) == 0 && clip != 0;
    f = visible ? f & ~0x800u : f | 0x800u;
    put(rdram, base + ActorBaseRecord::flag_word, f);
    const std::uint8_t byte = u8(rdram, base + ActorBaseRecord::flag_byte);
    quarn::store_u8(rdram, base + ActorBaseRecord::flag_byte,
                    static_cast<std::uint8_t>(visible ? byte | 0x20 : byte & ~0x20));

    // The block serves the walk of the children, so an actor without any receives only its marks.
    if (visible && u32(rdram, n + SceneNode::first_child) != 0) {
        StackFrame frame(rdram, ctx, 0x28);
        const std::uint32_t b1 = frame.at(0x18), b2 = frame.at(0x19), fl = frame.at(0x1C);
        const std::uint32_t v = call(rdram, ctx, func_80034488, n, b1, b2, fl) & 0xFF;
        // The float is scaled from hundredths and passed as bits in an integer register: 50 goes
        // over as 0.5.
        call(rdram, ctx, func_800AAA40, v, u8(rdram, b1), u8(rdram, b2),
             std::bit_cast<std::uint32_t>(quarn::load_f32(rdram, fl) / 100.0f));
        const bool self_lit = (u32(rdram, n + SceneNode::flags) & 0x20000) != 0;
        std::uint32_t light = 0;
        if (v == 0) {
            if (self_lit) call(rdram, ctx, func_80091978, 0);
            light = call(rdram, ctx, func_800344F0, n);
            if (light != 0) call(rdram, ctx, func_800912AC, 0, light);
        } else {
            // With v nonzero the marks of the lights are cleared and the actor's own light is not
            // looked up or listed.
            call(rdram, ctx, func_80091978, 0);
        }
        call(rdram, ctx, func_80094004, n, view);
        for (std::uint32_t k = u32(rdram, n + SceneNode::first_child); k != 0;
             k = u32(rdram, k + SceneNode::next_sibling)) {
            if (u32(rdram, k + SceneNode::kind) != quarniled::scene_node::actor_kind)
                call(rdram, ctx, func_800A851C, view, k, mask);
        }
        if (v == 0) {
            if (light != 0) call(rdram, ctx, func_800912F8, 0, 1);
            if (self_lit) call(rdram, ctx, func_80091978, 1);
        } else {
            call(rdram, ctx, func_80091978, 1);
        }
        // Zeroes the display values so that they do not carry over to what is drawn next.
        call(rdram, ctx, func_800AAA40, 0, 0, 0, 0);
    }
    if (fades) {
        // The next actor of the sector reads these distances as its starting point, so this one's
        // must not remain.
        with_f12(rdram, ctx, func_8008944C, kept_end);
        with_f12(rdram, ctx, func_80089464, kept_band);
        put(rdram, n + SceneNode::flags, kept_flags);
        put(rdram, n + SceneNode::draw_flags, kept_mask);
    }
    call(rdram, ctx, func_800AA72C);
    if (parent_pushed) call(rdram, ctx, func_800AA72C);
}

// a0 (passed on), a1 = view, a2 = sector node, a3 = mask, stack +0x10 = clip state: the
// actors listed in the sector.
void func_800A5FAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t view = arg(ctx, 1), x = arg(ctx, 2), mask = arg(ctx, 3), clip = stack_arg(rdram, ctx, 4);
    const std::uint32_t s = sector_of(rdram, x);
    const bool actors_only = u8(rdram, no_background) != 0;
    if (clip == 0 && !actors_only) {
        // The sector is out of view: its actors only get the not-drawn bit, with no lights, fog or
        // distances touched.
        each_link(rdram, u32(rdram, s), [&](std::uint32_t a) {
            const std::uint32_t base = scene::actor_base(rdram, a);
            put(rdram, base + ActorBaseRecord::flag_word, u32(rdram, base + ActorBaseRecord::flag_word) | 0x800);
        });
        return;
    }
    // The geometry pass has been through the neighbours by now, so the fog in force may be another
    // sector's and is set again.
    call(rdram, ctx, func_800A5B34, view, x);
    // The sector's own lights are left out only when both the mask and the node's draw flags have
    // bit 0x8000.
    const std::uint32_t added = (mask & 0x8000) == 0 || (u32(rdram, x + SceneNode::draw_flags) & 0x8000) == 0
                                    ? call(rdram, ctx, func_800A5A98, view, x)
                                    : 0;
    // This becomes the end distance that func_800A865C_body reads back for a fading actor; the
    // band starts at zero.
    with_f12(rdram, ctx, func_8008944C, quarn::load_f32(rdram, s + 0x60));
    with_f12(rdram, ctx, func_80089464, 0.0f);
    each_link(rdram, u32(rdram, s), [&](std::uint32_t a) {
        const std::uint32_t f = call(rdram, ctx, func_800372D4, a);
        if (actors_only && (f & 0x100000) == 0) return;
        if ((u32(rdram, a + SceneNode::draw_flags) & 0x200000) == 0) return;
        const std::uint8_t kept = u8(rdram, exact_mode);
        const std::uint32_t player = call(rdram, ctx, func_800297F8, call(rdram, ctx, func_80029800));
        // Exact mode is on for the player's actor alone and returns to its old value before the
        // next link.
        if (player == a) quarn::store_u8(rdram, exact_mode, 1);
        call(rdram, ctx, func_800A865C, view, a, mask & u32(rdram, a + SceneNode::draw_flags), clip);
        quarn::store_u8(rdram, exact_mode, kept);
        if ((f & 0x100) != 0) call(rdram, ctx, func_800A78AC, view, a, x, mask);
    });
    // Removes just this sector's lights, so that they do not fall on the actors of the next one.
    if (added != 0) call(rdram, ctx, func_800912F8, 0, added);
}

// a0 (passed on), a1 = view, a2 = camera's sector node, a3 = mask: the sector and its
// neighbours, then the light list emptied. Clip states that are never computed (with the
// background off) count as wholly inside.
void func_800A6188_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a0 = arg(ctx, 0), view = arg(ctx, 1), x = arg(ctx, 2), mask = arg(ctx, 3);
    const std::uint32_t s = sector_of(rdram, x);
    // Slot 0 is the camera's sector and slot i + 1 is neighbour i, so three neighbours need four
    // slots.
    std::vector<std::uint32_t> state(neighbour_count(rdram, s) + 1, wholly_inside);
    auto state_at = [&](std::uint32_t i) -> std::uint32_t& {
        // The neighbour count is read again on each loop turn and may have changed, so the table
        // grows on demand.
        if (i >= state.size()) state.resize(i + 1, wholly_inside);
        return state[i];
    };
    call(rdram, ctx, func_800A5A18, view, x);
    call(rdram, ctx, func_800A9100, view);
    forget_lights_block(rdram);
    const auto draws_neighbour = [&](std::uint32_t i) {
        // A neighbour whose kind byte is 2 is passed over, unless skip_visual is exactly 1.
        return u8(rdram, skip_visual) == 1 || u8(rdram, neighbour_entry(rdram, s, i) + 2) != 2;
    };
    if (u8(rdram, no_background) == 0) {
        quarn::store_u8(rdram, own_sector_culled, 1);
        state_at(0) = call(rdram, ctx, func_800A5C64, a0, view, x, mask);
        quarn::store_u8(rdram, own_sector_culled, 0);
        // The background switch is tested on each turn, so a draw that sets it ends the pass; the
        // neighbours not reached keep the state 127.
        for (std::uint32_t i = 0; u8(rdram, no_background) == 0 && i < neighbour_count(rdram, s); ++i) {
            if (!draws_neighbour(i)) continue;
            forget_lights_block(rdram);
            state_at(i + 1) =
                call(rdram, ctx, func_800A5C64, a0, view, u32(rdram, neighbour_entry(rdram, s, i) + 4), mask);
        }
    }
    auto actors = [&](std::uint32_t sector, std::uint32_t clip) {
        StackFrame frame(rdram, ctx, 0x20);
        frame.set_stack_arg(4, clip);
        call(rdram, ctx, func_800A5FAC, a0, view, sector, mask);
    };
    actors(x, state_at(0));
    for (std::uint32_t i = 0; i < neighbour_count(rdram, s); ++i) {
        // With the background off even neighbours of kind 2 have their actors visited; otherwise
        // the same test as in the geometry pass applies, so a sector passed over there is passed
        // over here.
        if (u8(rdram, no_background) != 0 || draws_neighbour(i))
            actors(u32(rdram, neighbour_entry(rdram, s, i) + 4), state_at(i + 1));
    }
    call(rdram, ctx, func_8009135C);
}

// a0 (passed on), a3 = view, stack +0x10 = camera's sector node, +0x14 = view mask.
void func_800A63B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a0 = arg(ctx, 0), view = arg(ctx, 3), x = stack_arg(rdram, ctx, 4),
                        mask = stack_arg(rdram, ctx, 5);
    call(rdram, ctx, func_800A74D8, x);
    // Taken at once, since f0 is overwritten by later calls; the value then travels as bits in an
    // integer register.
    const float end = quarn::fpr_f32(ctx, 0);
    call(rdram, ctx, func_80089810, view, std::bit_cast<std::uint32_t>(end));
    call(rdram, ctx, func_800A6188, a0, view, x, mask);
    call(rdram, ctx, func_800BC844, view);
}
