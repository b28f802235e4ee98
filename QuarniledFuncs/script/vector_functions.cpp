// Table-called vector math: normalise and cross product, dot product, reflection, the angle or
// cosine between two directions, and the launch velocity of a ballistic jump. Vector operands are
// evaluated into the result and copied out before the next operand is evaluated.

#include "function_calls.h"

#include "../utilities/geometry.h"
#include "quarniled/actor_records.h"
#include "quarniled/scene_node.h"

#include <algorithm>
#include <cmath>

using quarniled::ActorData;
using quarniled::DynamicsRecord;
using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_f32;
using quarn::load_u32;
using quarn::store_u32;
using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;

namespace {

bool below(const Vec3& a, float limit) {
    return std::fabs(a.x) < limit && std::fabs(a.y) < limit && std::fabs(a.z) < limit;
}

Vec3 normalised(const Vec3& a) {
    const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    if (length == 0.0f) return a;
    const float inverse = 1.0f / length;
    return {a.x * inverse, a.y * inverse, a.z * inverse};
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void store_vector(std::uint8_t* rdram, std::uint32_t v, const Vec3& r) {
    store_vec3(rdram, v, r);
    store_u32(rdram, v + value::type, type::vector);
}

} // namespace

// 93: a vector normalised (one of tiny components only is left as it is); 92: a cross product.
void func_8004FC44_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    const Vec3 a = s.vector();
    if (n == 93) {
        if (!below(a, std::bit_cast<float>(0x3089705Fu))) store_vec3(rdram, s.v, normalised(a));
    } else if (n == 92) {
        const Vec3 b = s.vector();
        store_vec3(rdram, s.v, cross(a, b));
    } else {
        unserved(rdram, ctx);
    }
    set_result(ctx, s.next);
}

void func_8004FFE0_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const Vec3 a = s.vector(), b = s.vector();
    store_float(rdram, s.v, a.x * b.x + a.y * b.y + a.z * b.z);
    set_result(ctx, s.next);
}

// d x the reflection of a about the plane with normal nrm.
void func_8005169C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const Vec3 a = s.vector(), nrm = s.vector();
    const float d = s.real();
    const float twice = 2.0f * (a.x * nrm.x + a.y * nrm.y + a.z * nrm.z);
    store_vector(rdram, s.v, {d * (a.x - twice * nrm.x), d * (a.y - twice * nrm.y), d * (a.z - twice * nrm.z)});
    set_result(ctx, s.next);
}

// 113: the angle from a to b in degrees, signed by the component of a x b that selector k names
// (0 z, 1 x, 2 y); 114: the cosine. A zero direction gives 0 degrees or a cosine of 1.
void func_800517F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    Vec3 a = s.vector(), b = s.vector();
    const float zero_limit = std::bit_cast<float>(0x3727C5ACu);
    bool zero = false;
    for (Vec3* d : {&a, &b}) {
        if (below(*d, zero_limit))
            zero = true;
        else
            *d = normalised(*d);
    }
    const float c = std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0f, 1.0f);
    if (n == 113) {
        if (zero) {
            store_float(rdram, s.v, 0.0f);
            return set_result(ctx, call_game(rdram, ctx, func_800451E4, s.next));
        }
        s.next = evaluate(rdram, ctx, s.actor, s.next, s.v);
        const std::uint8_t k = as_byte(rdram, s.v);
        float w = static_cast<float>(std::acos(static_cast<double>(c)));
        const Vec3 x = cross(a, b);
        const float sign = k == 0 ? x.z : k == 1 ? x.x : k == 2 ? x.y : 0.0f;
        if (sign < 0.0f) w = -w;
        store_float(rdram, s.v, w * radians_to_degrees);
    } else if (n == 114) {
        store_float(rdram, s.v, zero ? 1.0f : c);
    }
    set_result(ctx, s.next);
}

// The launch velocity that takes the acting actor from P0 over an apex h above the higher end
// down to P1, under the gravity of its dynamics record; the zero vector where none exists.
void func_80051F90_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::uint32_t target = target_of(rdram, ctx, function_number(rdram, s.next), s.actor);
    const Vec3 p0 = s.vector(), p1 = s.vector();
    const float h = s.real();
    const Vec3 none{0.0f, 0.0f, 0.0f};
    const auto finish = [&](const Vec3& r) {
        store_vector(rdram, s.v, r);
        set_result(ctx, s.next);
    };
    if (h < 0.0f) return finish(none);
    float apex = p1.z + h;
    if (apex < p0.z) apex = p0.z + h;
    const std::uint32_t data = target != 0 ? load_u32(rdram, target + SceneNode::linked_data) : 0;
    const std::uint32_t holder = data != 0 ? load_u32(rdram, data + ActorData::dynamics) : 0;
    const std::uint32_t record = holder != 0 ? call_game(rdram, ctx, func_80032F44, holder) : 0;
    const float g = record != 0 ? load_f32(rdram, record + DynamicsRecord::gravity) : 0.0f;
    if (g == 0.0f) return finish(none);
    const float vz = std::sqrt(2.0f * g * (apex - p0.z));
    const float half = -0.5f * g;
    const float disc = vz * vz - 4.0f * half * (p0.z - p1.z);
    if (disc < 0.0f) return finish(none);
    const float t = (-vz - std::sqrt(disc)) / (2.0f * half);
    finish({(p1.x - p0.x) / t, (p1.y - p0.y) / t, vz});
}
