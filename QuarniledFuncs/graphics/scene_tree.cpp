// The scene tree: node records and their links, the frame stamps that keep a world transform
// from being computed twice a frame, the world and view transform stacks, and the registry of
// scene roots with its save stack.

#include "graphics.h"

#include "quarniled/camera_record.h"

#include <algorithm>
#include <array>
#include <vector>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/transform_record.h"

using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::graphics;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t flag_root = 0x21, flag_registered = 0x20, flag_unlit = 0x20000;
constexpr std::uint32_t fixed_stamp = 0xFFFFFFFF;

// WorldMatrixStack.
constexpr std::uint32_t world_entries = 0x800EA3A8, world_depth = 0x800C9590, world_top = 0x800F4B80,
                        world_capacity = 20;
// ViewTransformStack.
constexpr std::uint32_t view_records = 0x800EFF44, view_count = 0x800E71E8, view_top = 0x800E5D20, view_capacity = 20;
// SceneRootRegistry.
constexpr std::uint32_t saved_count = 0x800C9584, save_level = 0x800C95B0, root_capacity = 32;

// The save stack of roots: eight nested levels of a full registry. Kept beside game memory, so
// that nested saves can never overrun the globals after the game's own small array.
constexpr std::uint32_t save_capacity = 8 * root_capacity;
struct SavedRoot {
    std::uint32_t node;
    std::uint8_t level;
};
std::array<SavedRoot, save_capacity> saved_roots{};

std::uint32_t u32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
void put(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }

void compose(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t out, std::uint32_t after, std::uint32_t first) {
    call(rdram, ctx, func_80086144, out, after, first);
}

void set_world_top(std::uint8_t* rdram, std::uint32_t record) {
    put(rdram, world_top, record);
    put(rdram, world_top_record, record);
}
std::uint32_t view_record(std::uint32_t k) { return view_records + TransformRecord::size * k; }

void init_node(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n) {
    for (std::uint32_t f : {SceneNode::first_child, SceneNode::last_child, SceneNode::child_count,
                            SceneNode::next_sibling, SceneNode::previous_sibling, SceneNode::parent})
        put(rdram, n + f, 0);
    call(rdram, ctx, func_800A9F28, n, 0, 0);
    put(rdram, n + SceneNode::draw_flags, 0xFFFFFFFF);
    put(rdram, n + SceneNode::bounds, 0);
    const std::uint32_t world = call(rdram, ctx, func_800A8EE0);
    put(rdram, n + SceneNode::world_transform, world);
    call(rdram, ctx, func_80085598, world);
    call(rdram, ctx, func_800AA5B4, n);
    quarn::store_f32(rdram, n + SceneNode::opacity, 255.0f);
    call(rdram, ctx, func_800AA238, n, 0);
}

void append_root(std::uint8_t* rdram, std::uint32_t n) {
    const std::uint32_t count = u32(rdram, root_count);
    put(rdram, root_slots + 4 * count, n);
    put(rdram, root_count, count + 1);
}

} // namespace

// ---- nodes ----

// v0 = a new node: no links, kind 1, mask all ones, level 255, its own identity world
// transform, stale.
void func_800AA36C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = call(rdram, ctx, func_8008AD94, SceneNode::size);
    init_node(rdram, ctx, n);
    set_result(ctx, n);
}

// a0 = n: v0 = an array of n new nodes, none linked to another.
void func_800AA3FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const std::uint32_t nodes = call(rdram, ctx, func_8008AD94, n * SceneNode::size);
    for (std::uint32_t i = 0; i < n; ++i) init_node(rdram, ctx, nodes + SceneNode::size * i);
    set_result(ctx, nodes);
}

// a0 = node, a1 = content, a2 = kind (1 without content).
void func_800A9F28_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), content = arg(ctx, 1);
    put(rdram, n + SceneNode::linked_data, content);
    put(rdram, n + SceneNode::kind, content != 0 ? arg(ctx, 2) : 1);
}

// a0 = node, a1 = byte: the unlit flag.
void func_800AA238_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), flags = u32(rdram, n + SceneNode::flags);
    put(rdram, n + SceneNode::flags, (arg(ctx, 1) & 0xFF) != 0 ? flags | flag_unlit : flags & ~flag_unlit);
}

void func_800AA268_body(std::uint8_t* rdram, CpuContext* ctx) { quarniled::scene_node::detach(rdram, arg(ctx, 0)); }

void func_800AA2E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarniled::scene_node::detach(rdram, arg(ctx, 0));
    put(rdram, arg(ctx, 0) + SceneNode::next_sibling, arg(ctx, 1));
}

// a0 = node, a1 = new parent, a2 = non-zero for the first child: the node keeps its place in
// the world (the caller keeps both world transforms up to date).
void func_800AA7A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), p = arg(ctx, 1), first = arg(ctx, 2);
    quarniled::scene_node::detach(rdram, n);
    put(rdram, n + SceneNode::parent, p);
    if (first != 0) {
        put(rdram, n + SceneNode::previous_sibling, 0);
        put(rdram, n + SceneNode::next_sibling, u32(rdram, p + SceneNode::first_child));
        if (u32(rdram, p + SceneNode::last_child) != 0) {
            put(rdram, u32(rdram, p + SceneNode::first_child) + SceneNode::previous_sibling, n);
        } else {
            put(rdram, p + SceneNode::last_child, n);
        }
        put(rdram, p + SceneNode::first_child, n);
    } else {
        put(rdram, n + SceneNode::next_sibling, 0);
        put(rdram, n + SceneNode::previous_sibling, u32(rdram, p + SceneNode::last_child));
        if (u32(rdram, p + SceneNode::first_child) != 0) {
            put(rdram, u32(rdram, p + SceneNode::last_child) + SceneNode::next_sibling, n);
        } else {
            put(rdram, p + SceneNode::first_child, n);
        }
        put(rdram, p + SceneNode::last_child, n);
    }
    put(rdram, p + SceneNode::child_count, u32(rdram, p + SceneNode::child_count) + 1);
    call(rdram, ctx, func_800AA748, n);
}

void func_800A9F20_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 0) != 0 ? 1 : 0); }
void func_800AA4EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, arg(ctx, 0) != 0 ? u32(rdram, arg(ctx, 0) + SceneNode::next_sibling) : 0);
}
void func_800AA520_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, arg(ctx, 0) != 0 ? u32(rdram, arg(ctx, 0) + SceneNode::previous_sibling) : 0);
}

// a0 = node, a1 = i: v0 = child i (the caller keeps i below the child count).
void func_800AA554_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t child = u32(rdram, arg(ctx, 0) + SceneNode::first_child);
    for (std::uint32_t i = arg(ctx, 1); i > 0 && child != 0; --i) child = u32(rdram, child + SceneNode::next_sibling);
    set_result(ctx, child);
}

// ---- frame stamps ----

// A new frame: the stamp moves on, skipping -1 (the fixed mark).
void func_800AA584_body(std::uint8_t* rdram, CpuContext*) {
    std::uint32_t stamp = u32(rdram, scene_stamp) + 1;
    if (stamp == fixed_stamp) stamp = 0;
    put(rdram, scene_stamp, stamp);
}

void func_800AA63C_body(std::uint8_t* rdram, CpuContext* ctx) {
    put(rdram, scene_stamp, arg(ctx, 0) == fixed_stamp ? 0 : arg(ctx, 0));
}

// Stale: a stamp behind the scene's that never reads as fixed; a fixed node stays fixed.
void func_800AA5B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    if (u32(rdram, n + SceneNode::frame_stamp) == fixed_stamp) return;
    const std::uint32_t stamp = u32(rdram, scene_stamp);
    put(rdram, n + SceneNode::frame_stamp, stamp == 0 ? 0xFFFFFFFE : stamp - 1);
}

// The node and its whole subtree stale, node first, then each child's subtree in order.
void func_800AA9F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::vector<std::uint32_t> pending{arg(ctx, 0)};
    while (!pending.empty()) {
        const std::uint32_t n = pending.back();
        pending.pop_back();
        call(rdram, ctx, func_800AA5B4, n);
        const std::size_t at = pending.size();
        for (std::uint32_t c = u32(rdram, n + SceneNode::first_child); c != 0;
             c = u32(rdram, c + SceneNode::next_sibling))
            pending.push_back(c);
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(at), pending.end());
    }
}

// a0 = node, a1 = record: a fixed world transform.
void func_800AA5E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    copy_bytes(rdram, u32(rdram, n + SceneNode::world_transform), arg(ctx, 1), TransformRecord::size);
    put(rdram, n + SceneNode::frame_stamp, fixed_stamp);
}

// Brings the node's world transform up to date (once per frame) and pushes it.
void func_800AA664_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), world = u32(rdram, n + SceneNode::world_transform);
    const std::uint32_t stamp = u32(rdram, n + SceneNode::frame_stamp), scene = u32(rdram, scene_stamp);
    if (stamp != scene && stamp != fixed_stamp) {
        compose(rdram, ctx, world, u32(rdram, world_top), u32(rdram, n + SceneNode::local_transform));
        put(rdram, n + SceneNode::frame_stamp, scene);
    }
    call(rdram, ctx, func_800A9080, world);
}

void func_800AA6F4_body(std::uint8_t* rdram, CpuContext* ctx) { func_800A9020(rdram, ctx); }

// The node's and its subtree's world transforms; the parent's is on top of the stack.
void func_800AA9AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    call(rdram, ctx, func_800AA664, n);
    for (std::uint32_t c = u32(rdram, n + SceneNode::first_child); c != 0;
         c = u32(rdram, c + SceneNode::next_sibling)) {
        call(rdram, ctx, func_800AA9AC, c);
    }
    func_800A9020(rdram, ctx);
}

// Local = inverse(parent's world) after the node's world. Nothing for a node without a parent
// or a local record.
void func_800AA748_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), parent = u32(rdram, n + SceneNode::parent),
                        local = u32(rdram, n + SceneNode::local_transform);
    if (parent == 0 || local == 0) return;
    StackFrame frame(rdram, ctx, 0x70);
    const std::uint32_t inverse = frame.at(0x10);
    call(rdram, ctx, func_80085B84, inverse, u32(rdram, parent + SceneNode::world_transform));
    compose(rdram, ctx, local, inverse, u32(rdram, n + SceneNode::world_transform));
}
void func_800AA788_body(std::uint8_t* rdram, CpuContext* ctx) { call(rdram, ctx, func_800AA748, arg(ctx, 0)); }

// ---- WorldMatrixStack ----

// v0 = a new identity transform record.
void func_800A8EE0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = call(rdram, ctx, func_8008AD94, TransformRecord::size);
    call(rdram, ctx, func_80085598, record);
    set_result(ctx, record);
}

void func_800A8F14_body(std::uint8_t* rdram, CpuContext* ctx) {
    put(rdram, world_entries, call(rdram, ctx, func_800A8EE0));
    put(rdram, world_depth, 1);
}

void func_800A8F44_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t root = u32(rdram, world_entries);
    call(rdram, ctx, func_80085598, root);
    put(rdram, world_depth, 1);
    set_world_top(rdram, root);
}

void func_800A9080_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t depth = u32(rdram, world_depth);
    if (depth >= world_capacity) fatal_stop(rdram, ctx);
    put(rdram, world_entries + 4 * depth, arg(ctx, 0));
    put(rdram, world_depth, depth + 1);
    set_world_top(rdram, arg(ctx, 0));
    set_result(ctx, 1);
}

void func_800A8FA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call(rdram, ctx, func_800A9080, u32(rdram, world_entries)));
}

void func_800A9020_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t depth = u32(rdram, world_depth);
    if (depth == 0 || depth > world_capacity) fatal_stop(rdram, ctx);
    put(rdram, world_depth, depth - 1);
    set_world_top(rdram, u32(rdram, world_entries + 4 * (depth - 2)));
    set_result(ctx, 1);
}

// ---- ViewTransformStack ----

// a0 = view block: the stack starts from the transform of the camera the view record names.
void func_800A9100_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t camera = u32(rdram, u32(rdram, arg(ctx, 0) + ViewportBlock::view_record) + ViewRecord::camera);
    put(rdram, view_count, 0);
    copy_bytes(rdram, view_record(1), camera + quarniled::CameraRecord::placement, TransformRecord::size);
    put(rdram, view_count, 1);
    put(rdram, view_top, view_record(1));
    set_result(ctx, 1);
}

void func_800A91A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t count = u32(rdram, view_count);
    if (count == 0 || count >= view_capacity) fatal_stop(rdram, ctx);
    compose(rdram, ctx, view_record(count + 1), view_record(count), arg(ctx, 0));
    put(rdram, view_count, count + 1);
    put(rdram, view_top, view_record(count + 1));
    set_result(ctx, 1);
}

void func_800A925C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t count = u32(rdram, view_count);
    if (count == 0 || count > view_capacity) fatal_stop(rdram, ctx);
    put(rdram, view_count, count - 1);
    set_result(ctx, 1);
    if (count == 1) {
        // Popping the camera's own record: the game only asserts.
        StackFrame frame(rdram, ctx, 0x20);
        call(rdram, ctx, func_80004700, 0, 0, 217);
        return set_result(ctx, 1);
    }
    put(rdram, view_top, view_record(count - 1));
}

void func_800AA710_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call(rdram, ctx, func_800A91A0, u32(rdram, arg(ctx, 0) + SceneNode::local_transform)));
}
void func_800AA72C_body(std::uint8_t* rdram, CpuContext* ctx) { func_800A925C(rdram, ctx); }
void func_800A83A0_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, u32(rdram, view_top)); }

// ---- SceneRootRegistry ----

// Registers a node once; a 33rd root is marked but not added.
void func_800A9FCC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), flags = u32(rdram, n + SceneNode::flags);
    if (flags & flag_registered) return;
    put(rdram, n + SceneNode::flags, flags | flag_root);
    if (u32(rdram, root_count) < root_capacity) append_root(rdram, n);
}

// Unregisters a node; the last root fills its slot.
void func_800AA014_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), flags = u32(rdram, n + SceneNode::flags);
    if (!(flags & flag_registered)) return;
    put(rdram, n + SceneNode::flags, flags & ~flag_root);
    const std::uint32_t count = u32(rdram, root_count);
    if (count == 0) return;
    for (std::uint32_t i = 0; i < root_capacity; ++i) {
        if (u32(rdram, root_slots + 4 * i) != n) continue;
        const std::uint32_t left = count - 1;
        put(rdram, root_count, left);
        if (left != 0) put(rdram, root_slots + 4 * i, u32(rdram, root_slots + 4 * left));
        put(rdram, root_slots + 4 * left, 0);
        return;
    }
}

void func_800A9F3C_body(std::uint8_t* rdram, CpuContext*) {
    const std::uint32_t count = u32(rdram, root_count);
    for (std::uint32_t i = 0; i < count && i < root_capacity; ++i) {
        const std::uint32_t n = u32(rdram, root_slots + 4 * i);
        put(rdram, n + SceneNode::flags, u32(rdram, n + SceneNode::flags) & ~flag_root);
    }
    put(rdram, root_count, 0);
    put(rdram, saved_count, 0);
    quarn::store_u8(rdram, save_level, 0);
}

void func_800A9F9C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t i = static_cast<std::int32_t>(arg(ctx, 0));
    set_result(ctx, i >= 0 && static_cast<std::uint32_t>(i) < u32(rdram, root_count)
                        ? u32(rdram, root_slots + 4 * static_cast<std::uint32_t>(i))
                        : 0);
}

// a0 non-zero: saves the registered roots under a new level and empties the registry; a0 = 0:
// gives the current level's roots back (those whose content still has its base record), in
// reverse slot order. Saves nested deeper than the save stack holds stop the game.
void func_800AA0A8_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t saved = u32(rdram, saved_count);
    const std::uint8_t level = quarn::load_u8(rdram, save_level);
    if (arg(ctx, 0) != 0) {
        const std::uint32_t count = u32(rdram, root_count);
        if (count > root_capacity || saved > save_capacity || save_capacity - saved < count) fatal_stop(rdram, ctx);
        for (std::uint32_t i = 0; i < count; ++i) saved_roots[saved++] = {u32(rdram, root_slots + 4 * i), level};
        put(rdram, saved_count, saved);
        if (count != 0) put(rdram, root_count, 0);
        quarn::store_u8(rdram, save_level, static_cast<std::uint8_t>(level + 1));
        return;
    }
    const std::uint8_t current = static_cast<std::uint8_t>(level - 1);
    quarn::store_u8(rdram, save_level, current);
    if (saved == 0) return;
    if (saved > save_capacity) fatal_stop(rdram, ctx);
    put(rdram, root_count, 0);
    while (saved > 0 && saved_roots[saved - 1].level == current) {
        const std::uint32_t n = saved_roots[saved - 1].node;
        if (call(rdram, ctx, func_80037344, n) != 0 && u32(rdram, root_count) < root_capacity) append_root(rdram, n);
        --saved;
    }
    put(rdram, saved_count, saved);
}

// Called around an actor's children by the drawing walk; does nothing.
void func_800AAA40_body(std::uint8_t*, CpuContext*) {}
