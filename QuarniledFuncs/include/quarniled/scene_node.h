#pragma once
// The game's scene tree node, 60 bytes: the pool (the transform pool, the scene list, the new-node
// routine) makes it, the data, engine and script areas link actors and parts into it, the motion
// code moves it and the graphics code walks and draws it.

#include "quarn/rdram.h"

#include <cstdint>

namespace quarniled {

struct SceneNode {
    static constexpr std::uint32_t size = 60;

    // The node's kind (s32).
    static constexpr std::uint32_t kind = 0x00;
    // The linked data: the ActorData of an actor, the sector record of a zone, the model or
    // geometric object of a node with an image.
    static constexpr std::uint32_t linked_data = 0x04;
    // The child list: first and last child and their count; on each child its next and previous
    // siblings and its parent.
    static constexpr std::uint32_t first_child = 0x08, last_child = 0x0C, child_count = 0x10;
    static constexpr std::uint32_t next_sibling = 0x14, previous_sibling = 0x18, parent = 0x1C;
    // The addresses of the node's local and world TransformRecords (88 bytes each).
    static constexpr std::uint32_t local_transform = 0x20, world_transform = 0x24;
    // The frame whose stamp the world transform carries (-1: fixed).
    static constexpr std::uint32_t frame_stamp = 0x28;
    // The draw flag word (the draw mask) and the flag word.
    static constexpr std::uint32_t draw_flags = 0x2C, flags = 0x30;
    // The bounding box's word (the word the behaviour record gives an actor).
    static constexpr std::uint32_t bounds = 0x34;
    // The node's opacity (f32; 255.0 is opaque).
    static constexpr std::uint32_t opacity = 0x38;
};

namespace scene_node {
// The kind of an actor's node, whose linked data is its ActorData.
inline constexpr std::uint32_t actor_kind = 2;

// Takes node `n` out of its parent's child list (its siblings joined, the parent's first and last
// child and count kept right) and clears its sibling and parent links. A node without a parent
// only leaves its siblings.
inline void detach(std::uint8_t* rdram, std::uint32_t n) {
    using quarn::load_u32;
    using quarn::store_u32;
    const std::uint32_t next = load_u32(rdram, n + SceneNode::next_sibling),
                        previous = load_u32(rdram, n + SceneNode::previous_sibling),
                        parent = load_u32(rdram, n + SceneNode::parent);
    if (next != 0) store_u32(rdram, next + SceneNode::previous_sibling, previous);
    if (previous != 0) store_u32(rdram, previous + SceneNode::next_sibling, next);
    if (parent != 0) {
        store_u32(rdram, parent + SceneNode::child_count, load_u32(rdram, parent + SceneNode::child_count) - 1);
        if (load_u32(rdram, parent + SceneNode::first_child) == n)
            store_u32(rdram, parent + SceneNode::first_child, next);
        if (load_u32(rdram, parent + SceneNode::last_child) == n)
            store_u32(rdram, parent + SceneNode::last_child, previous);
    }
    store_u32(rdram, n + SceneNode::next_sibling, 0);
    store_u32(rdram, n + SceneNode::previous_sibling, 0);
    store_u32(rdram, n + SceneNode::parent, 0);
}
} // namespace scene_node

} // namespace quarniled
