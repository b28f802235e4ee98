// Anchored points: a point in world space or in a scene node's local space, with a radius, made
// for the scripts by the level set-up.

#include "interpreter.h"
#include "quarniled/scene_node.h"

using quarniled::SceneNode;

using namespace quarniled::script;
using quarn::load_u32;
using quarn::store_u32;

namespace {
constexpr std::uint32_t point_size = 20, reference = 0x10;
} // namespace

// A zeroed point from the interpreter's memory, or 0 (script error 12 when the memory ran out).
void func_80061EE0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t point = allocate(rdram, ctx, point_size);
    if (point != 0) store_u32(rdram, point + reference, 0);
    set_result(ctx, point);
}

void func_80061F20_body(std::uint8_t*, CpuContext*) {}

// The point's world position into the three floats at a1.
void func_80061F28_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t point = arg(ctx, 0), out = arg(ctx, 1);
    const std::uint32_t node = load_u32(rdram, point + reference);
    if (node == 0) {
        for (std::uint32_t i = 0; i < 12; i += 4) store_u32(rdram, out + i, load_u32(rdram, point + i));
        return;
    }
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t local = frame.at(0x18);
    for (std::uint32_t i = 0; i < 12; i += 4) store_u32(rdram, local + i, load_u32(rdram, point + i));
    call_game(rdram, ctx, func_800855E8, out, load_u32(rdram, node + SceneNode::world_transform), local);
}
