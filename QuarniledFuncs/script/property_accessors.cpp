// Accessors of single actor properties as script values, reached through the interpreter's
// property tables: a0 = the actor's SceneNode, a1 = the value; v0 = 1 on success.

#include "query_calls.h"
#include "quarniled/scene_node.h"

#include <cmath>

using quarniled::SceneNode;
using namespace quarniled::script;
using namespace quarniled::script::calls;
using namespace quarniled::script::queries;
using quarn::load_u32;
using quarn::store_u32;
using quarniled::geometry::load_vec3;

namespace {

constexpr std::uint32_t runner_type = 34;

// A runner's word +0x0C: the first (+0x04) or second (+0x08) runner of the actor's ScriptMind.
void runner_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t slot) {
    const std::uint32_t node = arg(ctx, 0), v = arg(ctx, 1);
    const std::uint32_t record = actor_word(rdram, node, 0x0C);
    const std::uint32_t mind = record != 0 ? load_u32(rdram, record) : 0;
    const std::uint32_t runner = mind != 0 ? load_u32(rdram, mind + slot) : 0;
    // Without a script or runner there is nothing to read.
    if (runner == 0) return set_result(ctx, 0);
    store_result(rdram, v, load_u32(rdram, runner + 0x0C), runner_type);
    set_result(ctx, 1);
}

// A float of the behaviour state record, read or written.
void state_float(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset, bool write) {
    const std::uint32_t v = arg(ctx, 1);
    const std::uint32_t state = actor_word(rdram, arg(ctx, 0), 0x00);
    if (state == 0) return set_result(ctx, 0);
    if (write) {
        store_u32(rdram, state + offset, load_u32(rdram, v + value::word));
    } else {
        store_result(rdram, v, load_u32(rdram, state + offset), type::real);
    }
    set_result(ctx, 1);
}

// The vector +0x3C of the actor's dynamics record, zero without one.
Vec3 dynamics_vector(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t node) {
    const std::uint32_t holder = actor_word(rdram, node, 0x08);
    const std::uint32_t record = holder != 0 ? call_game(rdram, ctx, func_80032F44, holder) : 0;
    return record != 0 ? load_vec3(rdram, record + 0x3C) : Vec3{0.0f, 0.0f, 0.0f};
}

float magnitude(const Vec3& d) { return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z); }

void first_row(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0), v = arg(ctx, 1);
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t rows = frame.at(0x10);
    call_game(rdram, ctx, func_80087614, load_u32(rdram, node + SceneNode::world_transform), rows, rows + 12,
              rows + 24);
    store_vector(rdram, v, load_vec3(rdram, rows));
    set_result(ctx, 1);
}

} // namespace

void func_800675C0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_800676BC_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_800675C8_body(std::uint8_t* rdram, CpuContext* ctx) { runner_word(rdram, ctx, 0x04); }
void func_800675F0_body(std::uint8_t* rdram, CpuContext* ctx) { runner_word(rdram, ctx, 0x08); }
void func_80067618_body(std::uint8_t* rdram, CpuContext* ctx) { state_float(rdram, ctx, 0xC4, false); }
void func_80067638_body(std::uint8_t* rdram, CpuContext* ctx) { state_float(rdram, ctx, 0xC4, true); }
void func_80067650_body(std::uint8_t* rdram, CpuContext* ctx) { state_float(rdram, ctx, 0xC8, false); }
void func_80067670_body(std::uint8_t* rdram, CpuContext* ctx) { state_float(rdram, ctx, 0xC8, true); }

// The translation of the actor's global transform.
void func_80067688_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_vector(rdram, arg(ctx, 1), node_position(rdram, arg(ctx, 0)));
    set_result(ctx, 1);
}

// The actor's down direction: (0, -1, 0) carried by its global transform, less the translation,
// made unit.
void func_800676C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0), v = arg(ctx, 1);
    const std::uint32_t transform = load_u32(rdram, node + SceneNode::world_transform);
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t down = frame.at(0x10), p = frame.at(0x1C), t = frame.at(0x28);
    quarniled::geometry::store_vec3(rdram, down, {0.0f, -1.0f, 0.0f});
    call_game(rdram, ctx, func_800855E8, p, transform, down);
    call_game(rdram, ctx, func_80087D4C, transform, t);
    Vec3 d = load_vec3(rdram, p) - load_vec3(rdram, t);
    const float len = magnitude(d);
    if (len != 0.0f)
        d = (1.0f / len) * d;
    else
        d = {0.0f, 0.0f, 0.0f};
    store_vector(rdram, v, d);
    set_result(ctx, 1);
}

void func_800677F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0), v = arg(ctx, 1);
    store_vector(rdram, v, dynamics_vector(rdram, ctx, node));
    set_result(ctx, 1);
}

void func_8006786C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0), v = arg(ctx, 1);
    store_float(rdram, v, magnitude(dynamics_vector(rdram, ctx, node)));
    set_result(ctx, 1);
}

void func_80067900_body(std::uint8_t* rdram, CpuContext* ctx) { first_row(rdram, ctx); }
void func_80067958_body(std::uint8_t* rdram, CpuContext* ctx) { first_row(rdram, ctx); }
void func_800679B0_body(std::uint8_t* rdram, CpuContext* ctx) { first_row(rdram, ctx); }
