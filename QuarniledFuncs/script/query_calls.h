#pragma once
// What the conditions and motion queries share: the target of a condition (whose table entry says
// whether it takes a pending actor override), a truth word written through the result address,
// and the records of an actor that they read, each 0 when missing.

#include "function_calls.h"

#include "../utilities/geometry.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

#include <cstdint>

namespace quarniled::script::queries {

using quarniled::geometry::Vec3;

// The acting actor of a function whose entry flag `reader` reads (condition or value table).
inline std::uint32_t acting_actor(std::uint8_t* rdram, CpuContext* ctx, GameFunction reader, std::uint32_t n,
                                  std::uint32_t actor) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t word = frame.at(0x18);
    quarn::store_u32(rdram, word, actor);
    const std::uint32_t consume = call_game(rdram, ctx, reader, n);
    call_game(rdram, ctx, func_80056320, consume & 0xFF, actor, word);
    return quarn::load_u32(rdram, word);
}
inline std::uint32_t condition_target(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n, std::uint32_t actor) {
    return acting_actor(rdram, ctx, func_8004C900, n, actor);
}

// Whether `bytes` bytes from a script-given address lie in committed RDRAM.
inline bool committed(std::uint32_t address, std::uint32_t bytes = 1) {
    if (address < quarn::rdram_base_address) return false;
    return static_cast<std::uint64_t>(address - quarn::rdram_base_address) + bytes <= quarn::rdram_committed_size;
}

// The ActorData of a SceneNode, or 0.
inline std::uint32_t actor_data(const std::uint8_t* rdram, std::uint32_t node) {
    return node == 0 ? 0 : quarn::load_u32(rdram, node + SceneNode::linked_data);
}
// Word `offset` of a node's ActorData, or 0 without one.
inline std::uint32_t actor_word(const std::uint8_t* rdram, std::uint32_t node, std::uint32_t offset) {
    const std::uint32_t data = actor_data(rdram, node);
    return data == 0 ? 0 : quarn::load_u32(rdram, data + offset);
}

inline void store_vector(std::uint8_t* rdram, std::uint32_t v, const Vec3& r) {
    quarniled::geometry::store_vec3(rdram, v, r);
    quarn::store_u32(rdram, v + value::type, calls::type::vector);
}

// The translation of a node's global transform.
inline Vec3 node_position(const std::uint8_t* rdram, std::uint32_t node) {
    return quarniled::geometry::load_vec3(rdram, quarn::load_u32(rdram, node + SceneNode::world_transform) +
                                                     TransformRecord::translation);
}

// A condition number the routine does not serve: script error 43, which stops the game.
inline constexpr std::uint32_t unserved_condition = 43;
inline void refuse_condition(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80045920, unserved_condition, 0);
}

// One call of a table-called function with operand values of its own: its arguments and number,
// locals for four values; store() writes the result word of a condition.
class LocalCall {
public:
    LocalCall(std::uint8_t* rdram, CpuContext* ctx)
        : rdram(rdram), ctx(ctx), actor(arg(ctx, 0)), next(arg(ctx, 1)), truth(arg(ctx, 2)),
          n(calls::function_number(rdram, arg(ctx, 1))), frame_(rdram, ctx, 0x60) {}
    LocalCall(const LocalCall&) = delete;
    LocalCall& operator=(const LocalCall&) = delete;

    std::uint32_t value(int i) const { return frame_.at(0x10 + 0x10 * static_cast<std::uint32_t>(i)); }
    // Evaluates the next operand into local value i; returns the value's address.
    std::uint32_t operand(int i) {
        next = calls::evaluate(rdram, ctx, actor, next, value(i));
        return value(i);
    }
    std::uint32_t word_operand(int i) { return quarn::load_u32(rdram, operand(i)); }
    // The SceneNode of an object-handle operand, 0 when missing.
    std::uint32_t node_operand(int i) { return object_node(quarn::load_u32(rdram, operand(i))); }
    std::uint32_t object_node(std::uint32_t handle) {
        if (handle == 0) return 0;
        return call_game(rdram, ctx, func_800372A0, quarn::load_u32(rdram, handle + ActorData::base));
    }
    std::uint32_t target() { return condition_target(rdram, ctx, static_cast<std::uint32_t>(n), actor); }
    // The acting actor of an action, by the action table's entry flag.
    std::uint32_t action_target() {
        return acting_actor(rdram, ctx, func_8004C9A0, static_cast<std::uint32_t>(n), actor);
    }
    void store(std::uint32_t w) const { quarn::store_u32(rdram, truth, w); }
    void finish() const { set_result(ctx, next); }

    std::uint8_t* rdram;
    CpuContext* ctx;
    std::uint32_t actor, next, truth;
    std::int32_t n;

private:
    StackFrame frame_;
};

} // namespace quarniled::script::queries
