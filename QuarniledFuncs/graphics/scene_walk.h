#pragma once
// What the drawing walks share: the scene node's fields, the draw-mask test and the handling of
// an actor (marked drawn or not drawn; its light switched on around its subtree).

#include "graphics.h"
#include "quarniled/scene_node.h"

#include <functional>

namespace quarniled::graphics::scene {

// The narrowed mask lets a node's own geometry be drawn.
bool mask_passes(std::uint32_t mask);
// The ActorBaseRecord of an actor node.
std::uint32_t actor_base(const std::uint8_t* rdram, std::uint32_t node);
// Drawn this frame (byte +0x25 bit 0x20) or not drawn (flag word +0x20 bit 0x800).
void mark_actor(std::uint8_t* rdram, std::uint32_t node, bool drawn);
// A visible actor: the other lights' marks cleared for a self-lit actor, its own light listed,
// its display values handed on, `children` run (the walk of its non-actor children when
// empty), then everything put back as it was.
void draw_actor_subtree(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t view, std::uint32_t node,
                        std::uint32_t mask, std::uint32_t clip, const std::function<void()>& children);

} // namespace quarniled::graphics::scene
