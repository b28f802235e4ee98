#pragma once
// What the actions that orient, move and configure actors share: operands evaluated into a stack
// value and read by kind, the acting actor chosen by the action's flag byte, the actor's records
// and channel nodes, and the transform services they edit through.

#include "function_calls.h"

#include "../utilities/geometry.h"
#include "../utilities/transform.h"

#include <bit>
#include <cstdint>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

namespace quarniled::script::actions {

using namespace quarniled::globals;

using geometry::Vec3;

// BehaviourStateRecord fields.
namespace behaviour_state {
inline constexpr std::uint32_t channel_size = 20;
} // namespace behaviour_state

inline constexpr std::uint32_t no_channel = 255;

// One operand's value and the node after it.
struct Operand {
    std::uint32_t w[3];
    std::uint32_t type;
    std::uint32_t next;

    Vec3 vector() const { return {std::bit_cast<float>(w[0]), std::bit_cast<float>(w[1]), std::bit_cast<float>(w[2])}; }
    std::uint32_t byte() const { return w[0] & 0xFF; }
    bool is_float() const { return type == calls::type::real; }
    float real() const {
        return is_float() ? std::bit_cast<float>(w[0]) : static_cast<float>(static_cast<std::int32_t>(w[0]));
    }
    float angle() const { return real() * calls::degrees_to_radians; }
    std::int32_t integer() const {
        return is_float() ? quarniled::to_s32(std::bit_cast<float>(w[0]), quarniled::FloatRounding::toward_zero)
                          : static_cast<std::int32_t>(w[0]);
    }
};

inline Operand operand(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t current, std::uint32_t n) {
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t v = frame.at(0x18);
    const std::uint32_t next = calls::evaluate(rdram, ctx, current, n, v);
    return {{quarn::load_u32(rdram, v), quarn::load_u32(rdram, v + 4), quarn::load_u32(rdram, v + 8)},
            quarn::load_u32(rdram, v + value::type),
            next};
}

// The actor an action works on: a pending override when the action's flag byte takes it.
inline std::uint32_t acting_actor(std::uint8_t* rdram, CpuContext* ctx, std::int32_t number, std::uint32_t current) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t word = frame.at(0x18);
    quarn::store_u32(rdram, word, current);
    const std::uint32_t flag = call_game(rdram, ctx, func_8004C9A0, static_cast<std::uint32_t>(number)) & 0xFF;
    call_game(rdram, ctx, func_80056320, flag, current, word);
    return quarn::load_u32(rdram, word);
}

// A game address a script handed over: a word there is used only inside committed RDRAM and
// word-aligned.
inline bool word_address_ok(std::uint32_t address) {
    return (address & 3) == 0 && address >= quarn::rdram_base_address &&
           address - quarn::rdram_base_address <= quarn::rdram_committed_size - 4;
}

// The SceneNode of an object handle (the node of the ActorBaseRecord at the handle's +0x04), or 0
// for a handle that names none.
inline std::uint32_t handle_node(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t handle) {
    if (!word_address_ok(handle + 4)) return 0;
    return call_game(rdram, ctx, func_800372A0, quarn::load_u32(rdram, handle + 4));
}

inline std::uint32_t data_of(const std::uint8_t* rdram, std::uint32_t node) {
    return node == 0 ? 0 : quarn::load_u32(rdram, node + SceneNode::linked_data);
}
inline std::uint32_t state_of(const std::uint8_t* rdram, std::uint32_t node) {
    const std::uint32_t data = data_of(rdram, node);
    return data == 0 ? 0 : quarn::load_u32(rdram, data + ActorData::behaviour_state);
}
inline std::uint32_t holder_of(const std::uint8_t* rdram, std::uint32_t node) {
    const std::uint32_t data = data_of(rdram, node);
    return data == 0 ? 0 : quarn::load_u32(rdram, data + ActorData::dynamics);
}
inline std::uint32_t dynamics_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t holder) {
    return holder == 0 ? 0 : call_game(rdram, ctx, func_80032F44, holder);
}

// Channel node `channel` of an actor. An index past the table's count, a missing table or a missing
// record gives 0, as a channel entry without a node does.
inline std::uint32_t channel_node(const std::uint8_t* rdram, std::uint32_t node, std::uint32_t channel) {
    const std::uint32_t state = state_of(rdram, node);
    if (state == 0) return 0;
    const std::uint32_t table = quarn::load_u32(rdram, state + BehaviourStateRecord::channel_table);
    if (table == 0 || channel >= quarn::load_u32(rdram, state + BehaviourStateRecord::descriptor_count)) return 0;
    return quarn::load_u32(rdram, table + behaviour_state::channel_size * channel);
}

inline void mark_channel_edited(std::uint8_t* rdram, std::uint32_t node) {
    if (const std::uint32_t state = state_of(rdram, node); state != 0)
        quarn::store_u8(rdram, state + BehaviourStateRecord::edited, 1);
}

// ---- vectors ----

inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Both zeros count (the sign is ignored).
inline bool is_zero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
inline Vec3 normalised(std::uint8_t* rdram, CpuContext* ctx, const Vec3& v) {
    const float length = geometry::game_sqrt(rdram, ctx, dot(v, v));
    if (length == 0.0f) return v;
    return {v.x / length, v.y / length, v.z / length};
}

// A single-precision routine of f12 into f0 (sine, cosine).
inline float float_call(std::uint8_t* rdram, CpuContext* ctx, GameFunction f, float x) {
    quarn::set_fpr_f32(ctx, 12, x);
    f(rdram, ctx);
    return quarn::fpr_f32(ctx, 0);
}

// A double-precision routine of f12 into f0 (arc cosine, and power with f14).
inline double double_call(std::uint8_t* rdram, CpuContext* ctx, GameFunction f, double x, double y = 0.0) {
    ctx->fpr[12].d = x;
    ctx->fpr[14].d = y;
    f(rdram, ctx);
    return ctx->fpr[0].d;
}

// ---- transform services, with the vectors passed through a stack frame ----

inline Vec3 row(const std::uint8_t* rdram, std::uint32_t t, int i) {
    return geometry::load_vec3(rdram, transform::row_address(t, TransformRecord::rotation, i));
}

inline void set_rotation(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t t, const Vec3& r0, const Vec3& r1,
                         const Vec3& r2) {
    StackFrame frame(rdram, ctx, 0x40);
    geometry::store_vec3(rdram, frame.at(0x10), r0);
    geometry::store_vec3(rdram, frame.at(0x1C), r1);
    geometry::store_vec3(rdram, frame.at(0x28), r2);
    call_game(rdram, ctx, func_80087334, t, frame.at(0x10), frame.at(0x1C), frame.at(0x28));
}

// A vector through a transform service of the (out, record, in) form.
inline Vec3 through(std::uint8_t* rdram, CpuContext* ctx, GameFunction service, std::uint32_t t, const Vec3& v) {
    StackFrame frame(rdram, ctx, 0x28);
    geometry::store_vec3(rdram, frame.at(0x10), v);
    call_game(rdram, ctx, service, frame.at(0x10), t, frame.at(0x10));
    return geometry::load_vec3(rdram, frame.at(0x10));
}
inline Vec3 linear(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t t, const Vec3& v) {
    return through(rdram, ctx, func_8008573C, t, v);
}

inline Vec3 translation(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t t) {
    StackFrame frame(rdram, ctx, 0x20);
    call_game(rdram, ctx, func_80087D4C, t, frame.at(0x10));
    return geometry::load_vec3(rdram, frame.at(0x10));
}
inline void set_translation(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t t, const Vec3& v) {
    StackFrame frame(rdram, ctx, 0x20);
    geometry::store_vec3(rdram, frame.at(0x10), v);
    call_game(rdram, ctx, func_80087D18, t, frame.at(0x10));
}

// The end of the operand block that holds `n`.
inline std::uint32_t block_end(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n) {
    return call_game(rdram, ctx, func_80045150, n);
}

} // namespace quarniled::script::actions
