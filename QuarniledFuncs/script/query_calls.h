#pragma once
// What the conditions and motion queries share: the target of a condition (whose table entry says
// whether it takes a pending actor override), a truth word written through the result address,
// and the records of an actor that they read, each 0 when missing.

#include "function_calls.h"

#include "../utilities/geometry.h"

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

// The ActorData of a SceneNode, or 0.
inline std::uint32_t actor_data(const std::uint8_t* rdram, std::uint32_t node) {
    return node == 0 ? 0 : quarn::load_u32(rdram, node + 0x04);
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
    return quarniled::geometry::load_vec3(rdram, quarn::load_u32(rdram, node + 0x24) + 0x04);
}

// A condition number the routine does not serve: script error 43, which stops the game.
inline constexpr std::uint32_t unserved_condition = 43;
inline void refuse_condition(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80045920, unserved_condition, 0);
}

} // namespace quarniled::script::queries
