// The per-view drawing walk of the registered scene roots: camera-space transforms down the
// tree, the draw mask narrowed on the way, actors culled by their bounding spheres and marked
// drawn or not drawn, their lights switched on around their subtrees, and each visible geometry
// node handed to the object drawing.

#include "scene_walk.h"

#include "lights.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorBaseRecord;
using quarniled::ActorData;
using quarniled::SceneNode;

using namespace quarniled::graphics;
using namespace quarniled::globals;

namespace {

namespace node = quarniled::graphics::scene;

std::uint32_t u32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
void put(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }

// Children of the actor kind are left out, so an actor below another node is not drawn through its
// parent. The mask and clip state go down unchanged; each child narrows the mask itself.
void walk_children(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t view, std::uint32_t n, std::uint32_t mask,
                   std::uint32_t clip) {
    for (std::uint32_t child = u32(rdram, n + SceneNode::first_child); child != 0;
         child = u32(rdram, child + SceneNode::next_sibling)) {
        if (u32(rdram, child + SceneNode::kind) == quarniled::scene_node::actor_kind) continue;
        call(rdram, ctx, func_800A8B04, view, child, mask, clip);
    }
}

void display_values(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2,
                    float a3) {
    call(rdram, ctx, func_800AAA40, a0, a1, a2, std::bit_cast<std::uint32_t>(a3));
}

} // namespace

namespace quarniled::graphics::scene {

// Passes when 0x02000000 and 0x00800000 are both set, or when 0x01000000 is set and 0x02000000 is
// clear. So 0x01000000 and 0x03800000 pass, while 0x03000000 and 0x02000000 fail.
bool mask_passes(std::uint32_t m) { return (m & 0x02800000) == 0x02800000 || (m & 0x03000000) == 0x01000000; }

// Valid only for actor nodes, whose linked data is an actor data record.
std::uint32_t actor_base(const std::uint8_t* rdram, std::uint32_t n) {
    return u32(rdram, u32(rdram, n + SceneNode::linked_data) + ActorData::base);
}

// The two marks have opposite senses: 0x800 in the word means not drawn, 0x20 in the byte means
// drawn. Keep them in step; the other bits are preserved.
void mark_actor(std::uint8_t* rdram, std::uint32_t n, bool drawn) {
    const std::uint32_t base = actor_base(rdram, n);
    const std::uint32_t flags = u32(rdram, base + ActorBaseRecord::flag_word);
    const std::uint8_t byte = quarn::load_u8(rdram, base + ActorBaseRecord::flag_byte);
    put(rdram, base + ActorBaseRecord::flag_word, drawn ? flags & ~0x800u : flags | 0x800u);
    quarn::store_u8(rdram, base + ActorBaseRecord::flag_byte,
                    static_cast<std::uint8_t>(drawn ? byte | 0x20 : byte & ~0x20));
}

// An empty function selects the normal child walk; a given one replaces it but still runs between
// the light set-up and its undoing. The actor's view transform must already be on top of the view
// stack, because the children are composed on it.
void draw_actor_subtree(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t view, std::uint32_t n, std::uint32_t mask,
                        std::uint32_t clip, const std::function<void()>& children) {
    const bool unlit_others = (u32(rdram, n + SceneNode::flags) & 0x20000) != 0;
    if (unlit_others) call(rdram, ctx, func_80091978, 0);
    const std::uint32_t light = call(rdram, ctx, func_800344F0, n);
    if (light != 0) call(rdram, ctx, func_800912AC, 0, light);
    {
        // The frame is closed before the children are walked, so nested drawing does not stack on
        // top of it. The float is a percentage: 50 becomes 0.5.
        StackFrame frame(rdram, ctx, 0x28);
        const std::uint32_t b = frame.at(0x18), c = frame.at(0x19), f = frame.at(0x1C);
        const std::uint32_t a = call(rdram, ctx, func_80034488, n, b, c, f) & 0xFF;
        display_values(rdram, ctx, a, quarn::load_u8(rdram, b), quarn::load_u8(rdram, c),
                       quarn::load_f32(rdram, f) / 100.0f);
    }
    if (children) {
        children();
    } else {
        walk_children(rdram, ctx, view, n, mask, clip);
    }
    // The light and the flag are undone in reverse order, each under the same test that set it.
    if (light != 0) call(rdram, ctx, func_800912F8, 0, 1);
    if (unlit_others) call(rdram, ctx, func_80091978, 1);
    display_values(rdram, ctx, 0, 0, 0, 0.0f);
}

} // namespace quarniled::graphics::scene

// a0 = view, a1 = view mask: every registered root into the view's lists; v0 = 1.
void func_800A8DDC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t view = arg(ctx, 0), view_mask = arg(ctx, 1);
    const std::uint8_t fog_light = quarn::load_u8(rdram, fog_light_byte);
    quarn::store_u8(rdram, fog_light_byte, 0);
    call(rdram, ctx, func_80091380);
    // Read before the next line can overwrite the setting, and put back once the roots are done.
    const std::uint32_t flag = call(rdram, ctx, func_8009856C);
    if (call(rdram, ctx, func_80098590) == 0) call(rdram, ctx, func_80098560, 0);
    // Resets the view stack to the camera's transform. It must come before the loop, since each
    // node is composed on the top of that stack.
    call(rdram, ctx, func_800A9100, view);
    // The count is read again on each pass, so a root appended during the walk is drawn too.
    for (std::uint32_t i = 0; i < u32(rdram, root_count); ++i) {
        const std::uint32_t root = u32(rdram, root_slots + 4 * i);
        call(rdram, ctx, func_800A8B04, view, root, u32(rdram, root + SceneNode::draw_flags) & view_mask, 0);
    }
    call(rdram, ctx, func_80098560, flag);
    quarn::store_u8(rdram, fog_light_byte, fog_light);
    if (fog_light != 0) call(rdram, ctx, func_80091370);
    set_result(ctx, 1);
}

// a0 = view, a1 = node, a2 = mask, a3 = clip state: the node and its subtree.
void func_800A8B04_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t view = arg(ctx, 0), n = arg(ctx, 1);
    std::uint32_t mask = arg(ctx, 2), clip = arg(ctx, 3);
    // Pushes the local transform composed on the parent's view transform. Culled and hidden nodes
    // also fall through to the pop at the end; an early return would leave the stack too deep.
    call(rdram, ctx, func_800AA710, n);
    const std::uint32_t flags = u32(rdram, n + SceneNode::flags);
    if (u32(rdram, n + SceneNode::kind) == quarniled::scene_node::actor_kind) {
        // An actor without children is neither drawn nor marked, so its marks keep their earlier
        // values.
        if (u32(rdram, n + SceneNode::first_child) != 0) {
            const std::uint32_t bounds = u32(rdram, n + SceneNode::bounds);
            // 127 means no culling is needed: it is used for an actor without bounds, and once
            // inherited it skips the test below. A result of 0 culls the actor.
            if (bounds != 0 && clip != 127) {
                StackFrame frame(rdram, ctx, 0x20);
                frame.set_stack_arg(4, clip);
                clip = call(rdram, ctx, func_80089B54, view, bounds, u32(rdram, bounds + 12),
                            u32(rdram, n + SceneNode::world_transform));
            } else {
                clip = 127;
            }
            // The inherited mask can clear only the bits outside the constant, 0x039A0804, which
            // include the three that mask_passes tests. The other bits come from the actor's own
            // draw flags. With mask 0x01000000 and draw flags all ones the result is 0xFD65F7FB,
            // which passes.
            mask = (mask | 0xFC65F7FB) & u32(rdram, n + SceneNode::draw_flags);
            const bool visible = scene::mask_passes(mask) && (flags & 0x02) == 0 && clip != 0;
            scene::mark_actor(rdram, n, visible);
            if (visible) scene::draw_actor_subtree(rdram, ctx, view, n, mask, clip, {});
        }
    } else {
        mask &= u32(rdram, n + SceneNode::draw_flags);
        // A failed mask or flag 0x02 hides only this node's own geometry, and its children are
        // still walked; for an actor the same tests drop the whole subtree.
        if (scene::mask_passes(mask) && (flags & 0x02) == 0) call(rdram, ctx, func_800AAA48, view, n, mask);
        walk_children(rdram, ctx, view, n, mask, clip);
    }
    call(rdram, ctx, func_800AA72C);
}

// a0 = view, a1 = node, a2 = mask: the node's own geometry, its lights in front, at its level
// scaled by the distance fade.
void func_800AAA48_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t view = arg(ctx, 0), n = arg(ctx, 1), mask = arg(ctx, 2);
    func_80091960(rdram, ctx);
    // The current level is kept here and set again at the end, on the path that draws nothing as
    // well. Float results arrive in register 0 and must be read before the next call.
    const float kept = quarn::fpr_f32(ctx, 0);
    func_800894A0(rdram, ctx);
    // A fade of 0.5 on the initial opacity of 255 gives 127.5, passed in float register 12.
    quarn::set_fpr_f32(ctx, 12, quarn::fpr_f32(ctx, 0) * quarn::load_f32(rdram, n + SceneNode::opacity));
    func_800918BC(rdram, ctx);

    const std::uint32_t kind = u32(rdram, n + SceneNode::kind), content = u32(rdram, n + SceneNode::linked_data);
    std::uint32_t object = 0;
    bool drawn = true;
    // Kind 8 is tested first because it also matches 0x88. Its content holds the object's address
    // in its first word, while the other matching kinds use the content itself as the object.
    if (kind == 8) {
        object = u32(rdram, content);
    } else if ((kind & 0x88) != 0) {
        object = content;
    } else {
        drawn = false;
    }
    if (drawn) {
        // These tests use the node's own flags, not the narrowed mask. A new node has all bits
        // set, so it stores 0 here and skips both calls below.
        const std::uint32_t own = u32(rdram, n + SceneNode::draw_flags);
        quarn::store_u8(rdram, to_reverse, (own & 0x4000) == 0 ? 1 : 0);
        if (object != 0) {
            if ((own & 0x80000000) == 0) call(rdram, ctx, func_80098984, object);
            if ((own & 0x20000000) == 0) call(rdram, ctx, func_800991A4, object);
        }
        call(rdram, ctx, func_80094004, n, view);
        quarn::store_u8(rdram, lights_copied, 0);
        // The object may be 0 here; only the two flag-driven calls above are guarded against that.
        call(rdram, ctx, func_80093D18, view, object, mask);
    }
    quarn::set_fpr_f32(ctx, 12, kept);
    func_800918BC(rdram, ctx);
}
