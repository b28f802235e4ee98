// Turn, face and collision-radius actions: turning the acting actor toward a point at a limited
// rate through its dynamics record, facing another object at once, and the radius of a sphere of
// one of its collision objects.

#include "actions.h"

#include <algorithm>
#include <cmath>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"

using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::actions;
using quarn::load_u32;
using namespace quarniled::globals;

namespace {
constexpr std::int32_t per_second = 255, face = 82, sphere_radius = 257;
constexpr std::uint32_t unserved_index = 40;
constexpr std::uint32_t sphere_elements = 7, element_types = 0x0C;
} // namespace

// Turns toward a point by at most the rate (per call, or per second for 255). A point straight
// above or below gives no direction on the ground: nothing turns then.
void func_8005F2B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::int32_t number = calls::function_number(rdram, a1);
    const std::uint32_t acting = acting_actor(rdram, ctx, number, current);
    const Operand p = operand(rdram, ctx, current, a1);
    const Operand rate = operand(rdram, ctx, current, p.next);
    float limit = std::fabs(rate.real()) * calls::degrees_to_radians;

    Vec3 q;
    {
        StackFrame frame(rdram, ctx, 0x80);
        const std::uint32_t inverse = frame.at(0x10);
        call_game(rdram, ctx, func_80085B84, inverse, load_u32(rdram, acting + SceneNode::world_transform));
        q = through(rdram, ctx, func_800855E8, inverse, p.vector());
    }
    if (is_zero(q)) return set_result(ctx, rate.next);
    q.z = 0;
    const float l = quarniled::geometry::game_sqrt(rdram, ctx, q.x * q.x + q.y * q.y);
    if (l == 0.0f) return set_result(ctx, rate.next);
    const double cosine = std::clamp(static_cast<double>(-q.y / l), -1.0, 1.0);
    const auto angle = static_cast<float>(double_call(rdram, ctx, func_80015958, cosine));
    if (number == per_second) limit *= static_cast<float>(load_u32(rdram, frame_time_word)) * 0.001f;
    float step = limit <= angle ? limit : angle;
    if (q.x < 0) step = -step;
    if (call_game(rdram, ctx, func_800477BC, acting, std::bit_cast<std::uint32_t>(step)) == 0)
        call_game(rdram, ctx, func_800450BC, 1);
    set_result(ctx, rate.next);
}

// 82: the acting actor's dynamics record faces the object.
void func_8005FBB0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::int32_t number = calls::function_number(rdram, a1);
    const std::uint32_t acting = acting_actor(rdram, ctx, number, current);
    const Operand h = operand(rdram, ctx, current, a1);
    const std::uint32_t target = handle_node(rdram, ctx, h.w[0]);
    const std::uint32_t record = dynamics_of(rdram, ctx, holder_of(rdram, acting));
    if (record != 0 && number == face && target != 0) {
        const Vec3 from = translation(rdram, ctx, load_u32(rdram, acting + SceneNode::world_transform));
        const Vec3 to = translation(rdram, ctx, load_u32(rdram, target + SceneNode::world_transform));
        StackFrame frame(rdram, ctx, 0x20);
        quarniled::geometry::store_vec3(rdram, frame.at(0x10), to - from);
        call_game(rdram, ctx, func_800753A8, record, frame.at(0x10));
    }
    set_result(ctx, h.next);
}

// 257: the radius of sphere 0 of element 0 of collision object n (1-based).
void func_8005F710_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::int32_t number = calls::function_number(rdram, a1);
    const std::uint32_t acting = acting_actor(rdram, ctx, number, current);
    const Operand n = operand(rdram, ctx, current, a1);
    if (number != sphere_radius) {
        call_game(rdram, ctx, func_80045920, unserved_index, 0);
        return set_result(ctx, n.next);
    }
    const std::uint32_t object = call_game(rdram, ctx, func_8002DDEC, 1, (n.w[0] - 1) & 0xFFFF, acting);
    if (object == 0 || load_u32(rdram, load_u32(rdram, object + element_types)) != sphere_elements)
        return set_result(ctx, n.next);
    const Operand radius = operand(rdram, ctx, current, n.next);
    call_game(rdram, ctx, func_8008A690, object, 0, 0, radius.w[0]);
    set_result(ctx, radius.next);
}
