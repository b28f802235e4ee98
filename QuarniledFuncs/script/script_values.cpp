// Small services of the script handlers: object handles out of a value, the integer and float
// value conversions, an actor's dynamics extension and motion step, and the geometric measures
// scripts ask about actors (reference points, distances, headings, angle differences, wraps and
// percentage bytes). Angles are radians in single precision.

#include "interpreter.h"

#include "../utilities/transform.h"
#include "quarniled/fpu.h"
#include "quarniled/transform_record.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

#include <bit>
#include <cmath>

using quarniled::ActorData;
using quarniled::DynamicsRecord;
using quarniled::SceneNode;
using namespace quarniled::script;
using quarn::load_f32;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u32;
using quarniled::geometry::game_sqrt;
using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;

namespace {

constexpr std::uint32_t type_integer = 6, type_float = 8, type_object = 9, type_string = 36;

const float half_pi = std::bit_cast<float>(0x3FC90FDBu);
const float pi = std::bit_cast<float>(0x40490FDBu);
const float two_pi = std::bit_cast<float>(0x40C90FDBu);

std::uint32_t value_type(const std::uint8_t* rdram, std::uint32_t v) { return load_u32(rdram, v + value::type); }

void set_float_result(CpuContext* ctx, float f) { quarn::set_fpr_f32(ctx, 0, f); }

// The global transform of a scene node (+0x24).
std::uint32_t global_transform(const std::uint8_t* rdram, std::uint32_t node) {
    return load_u32(rdram, node + SceneNode::world_transform);
}
Vec3 translation_of(const std::uint8_t* rdram, std::uint32_t record) {
    return load_vec3(rdram, record + quarniled::TransformRecord::translation);
}

// The actor's DynamicsRecord: ActorData +0x08 is the holder, whose first word is the record.
std::uint32_t dynamics_record(const std::uint8_t* rdram, std::uint32_t node) {
    const std::uint32_t holder = load_u32(rdram, load_u32(rdram, node + SceneNode::linked_data) + ActorData::dynamics);
    return holder == 0 ? 0 : load_u32(rdram, holder);
}

// The length of a difference or of a subset of its components, summed x, then y, then z.
float length(std::uint8_t* rdram, CpuContext* ctx, float a, float b) { return game_sqrt(rdram, ctx, a * a + b * b); }

} // namespace

// v0 = the object value a0 refers to: the word of an object (type 9), the text of a string handle
// (type 36), else 0.
void func_800470A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    switch (value_type(rdram, v)) {
    case type_object: return set_result(ctx, load_u32(rdram, v + value::word));
    case type_string: return set_result(ctx, call_game(rdram, ctx, func_800C4160, load_u32(rdram, v + value::word)));
    default: return set_result(ctx, 0);
    }
}

// v0 = the text of string handle a0 through the engine's string cache; 0 for the handle -1.
void func_800C4160_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t handle = arg(ctx, 0);
    if (handle == 0xFFFFFFFFu) return set_result(ctx, 0);
    set_result(ctx, call_game(rdram, ctx, func_8003F2C4, handle));
}

// Turns a float value a0 into a saturated integer value in place: v0 = 1 when it was a float.
void func_800476B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    if (value_type(rdram, v) != type_float) return set_result(ctx, 0);
    const float f = load_f32(rdram, v + value::word);
    store_u32(rdram, v + value::word, static_cast<std::uint32_t>(quarniled::to_s32_symmetric(f)));
    store_u32(rdram, v + value::type, type_integer);
    set_result(ctx, 1);
}

// Prepares a mixed comparison of values a0 and a1: when exactly one is a float, the other's
// integer becomes a float in place (its type code stays). v0 = 1 when either is a float.
void func_80047754_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const bool a_float = value_type(rdram, a) == type_float, b_float = value_type(rdram, b) == type_float;
    if (a_float != b_float) {
        const std::uint32_t other = a_float ? b : a;
        store_f32(rdram, other + value::word,
                  static_cast<float>(static_cast<std::int32_t>(load_u32(rdram, other + value::word))));
    }
    set_result(ctx, a_float || b_float ? 1 : 0);
}

// v0 = the dynamics extension of actor node a0 (DynamicsRecord +0x150), 0 without a record.
void func_80047614_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = dynamics_record(rdram, arg(ctx, 0));
    set_result(ctx, record == 0 ? 0 : load_u32(rdram, record + DynamicsRecord::extension));
}

// One motion step of actor node a0's dynamics record with a1 passed on; v0 = 0 without a record.
void func_800477BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t step = arg(ctx, 1);
    const std::uint32_t record = dynamics_record(rdram, arg(ctx, 0));
    if (record == 0) return set_result(ctx, 0);
    call_game(rdram, ctx, func_800751D8, record, step);
    set_result(ctx, 1);
}

// The reference point of node a0 in world space into the vector at a1: the reference offset
// (+0x34, in the node's own frame) carried by the global transform, or its translation.
void func_800470EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0), out = arg(ctx, 1);
    const std::uint32_t t = global_transform(rdram, node), offset = load_u32(rdram, node + SceneNode::bounds);
    const Vec3 origin = translation_of(rdram, t);
    if (offset == 0) return store_vec3(rdram, out, origin);
    const Vec3 o = load_vec3(rdram, offset);
    Vec3 p;
    for (int j = 0; j < 3; ++j) {
        const auto row = [&](int i) {
            return load_f32(rdram,
                            quarniled::transform::row_address(t, quarniled::TransformRecord::rotation, i) + 4 * j);
        };
        p[j] = ((o.x * row(0) + o.y * row(1)) + o.z * row(2)) + origin[j];
    }
    store_vec3(rdram, out, p);
}

// f0 = the distance between node a0's translation and the point of waypoint record a1.
void func_800471E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0), record = arg(ctx, 1);
    Vec3 point;
    {
        quarniled::geometry::StackFrame frame(rdram, ctx, 0x28);
        call_game(rdram, ctx, func_80061F28, record, frame.at(0x18));
        point = load_vec3(rdram, frame.at(0x18));
    }
    const Vec3 d = translation_of(rdram, global_transform(rdram, node)) - point;
    set_float_result(ctx, game_sqrt(rdram, ctx, (d.x * d.x + d.y * d.y) + d.z * d.z));
}

// f0 = the measure of vector a0 along axis set a1 (bit 0 x, bit 1 y, bit 2 z): one signed
// component, or the length of two or three; 0 for the empty set and values above 7.
void func_8004727C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 v = load_vec3(rdram, arg(ctx, 0));
    float r = 0.0f;
    switch (arg(ctx, 1) & 0xFF) {
    case 1: r = v.x; break;
    case 2: r = v.y; break;
    case 4: r = v.z; break;
    case 3: r = length(rdram, ctx, v.x, v.y); break;
    case 5: r = length(rdram, ctx, v.x, v.z); break;
    case 6: r = length(rdram, ctx, v.y, v.z); break;
    case 7: r = game_sqrt(rdram, ctx, (v.x * v.x + v.y * v.y) + v.z * v.z); break;
    default: break;
    }
    set_float_result(ctx, r);
}

// f0 = the distance from node a1 to node a0 under mode a2: bit 0x80 measures between reference
// points, else between translations; an axis set other than 7 measures in a1's own axes.
void func_80047364_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1), mode = arg(ctx, 2) & 0xFF;
    quarniled::geometry::StackFrame frame(rdram, ctx, 0x98);
    const std::uint32_t pa = frame.at(0x18), pb = frame.at(0x24), d = frame.at(0x30), inverse = frame.at(0x3C);
    if (mode & 0x80) {
        call_game(rdram, ctx, func_800470EC, a, pa);
        call_game(rdram, ctx, func_800470EC, b, pb);
    } else {
        call_game(rdram, ctx, func_80087D4C, global_transform(rdram, a), pa);
        call_game(rdram, ctx, func_80087D4C, global_transform(rdram, b), pb);
    }
    store_vec3(rdram, d, load_vec3(rdram, pa) - load_vec3(rdram, pb));
    const std::uint32_t axes = mode & 7;
    if (axes != 7) {
        call_game(rdram, ctx, func_800858F0, inverse, global_transform(rdram, b));
        call_game(rdram, ctx, func_8008573C, d, inverse, d);
    }
    call_game(rdram, ctx, func_8004727C, d, axes);
}

// f0 = the heading of the direction (x, y) at a0, from 0 to 2π.
void func_8004743C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float x = load_f32(rdram, arg(ctx, 0)), y = load_f32(rdram, arg(ctx, 0) + 4);
    float a = x != 0.0f ? std::atan(y / x) : (y < 0.0f ? -half_pi : half_pi);
    if (x < 0.0f) a += pi;
    if (a < 0.0f) a += two_pi;
    a += half_pi;
    if (a > two_pi) a -= two_pi;
    set_float_result(ctx, a);
}

// f0 = f14 − f12 folded once each way into [−π, π].
void func_8004755C_body(std::uint8_t*, CpuContext* ctx) {
    float d = quarn::fpr_f32(ctx, 14) - quarn::fpr_f32(ctx, 12);
    if (d > pi) d -= two_pi;
    if (d < -pi) d += two_pi;
    set_float_result(ctx, d);
}

// f0 = x (a2, float bits) wrapped into [low, low + range) with low in f12 and range in f14. A range
// that is not positive, a value that is not finite, or one so large that a step no longer moves
// it, comes back unchanged: the game's loop would never end on them.
void func_80047658_body(std::uint8_t*, CpuContext* ctx) {
    const float low = quarn::fpr_f32(ctx, 12), range = quarn::fpr_f32(ctx, 14);
    const float x = std::bit_cast<float>(arg(ctx, 2));
    if (!(range > 0.0f) || !std::isfinite(x) || !std::isfinite(low)) return set_float_result(ctx, x);
    float d = x - low;
    while (d < 0.0f) {
        const float next = d + range;
        if (next == d) return set_float_result(ctx, x);
        d = next;
    }
    while (d >= range) {
        const float next = d - range;
        if (next == d) return set_float_result(ctx, x);
        d = next;
    }
    set_float_result(ctx, low + d);
}

// Four percentage bytes at a0 as fractions into the four floats at a1; above 100 is 1.0.
void func_80047814_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t bytes = arg(ctx, 0), out = arg(ctx, 1);
    const float hundredth = std::bit_cast<float>(0x3C23D70Au);
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t b = load_u8(rdram, bytes + i);
        store_f32(rdram, out + 4 * i, b > 100 ? 1.0f : static_cast<float>(b) * hundredth);
    }
}
