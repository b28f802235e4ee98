#pragma once
// What the per-actor records share: the ActorData layout, the engine errors of the data services,
// the engine heap and the restore list they use.

#include "../utilities/engine.h"

#include "quarniled/calls.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

#include <cstdint>

namespace quarniled::data {

using namespace quarniled::globals;

using engine::arg;
using engine::result;
using engine::set_arg;
using engine::set_result;
using engine::StackFrame;
using quarniled::call_game;

inline constexpr std::uint32_t error_threshold = 48;

enum EngineError : std::uint32_t {
    already_created = 13,
    no_actor_data = 14,
    no_record = 15,
    no_scene_node = 16,
};

// Clears the pending error of key 0 and reports `code` under the data services' module; every code
// here is below the threshold, so the report stops the game and never comes back.
[[noreturn]] inline void fail(std::uint8_t* rdram, CpuContext* ctx, EngineError code) {
    const std::uint32_t module = quarn::load_u8(rdram, engine_module);
    engine::clear_error(rdram, ctx, 0);
    engine::report_error(rdram, ctx, error_threshold, module, 0, code);
    report_came_back(module, code);
}

// The record in word `offset` of an ActorData, after the checks every component handler makes:
// error 14 for a null ActorData, error 15 for a missing record.
inline std::uint32_t checked_record(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor_data,
                                    std::uint32_t offset) {
    if (actor_data == 0) fail(rdram, ctx, no_actor_data);
    const std::uint32_t record = quarn::load_u32(rdram, actor_data + offset);
    if (record == 0) fail(rdram, ctx, no_record);
    return record;
}

// Error 14 for a null ActorData, 13 when it already has the record in word `offset`.
inline void check_absent(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor_data, std::uint32_t offset) {
    if (actor_data == 0) fail(rdram, ctx, no_actor_data);
    if (quarn::load_u32(rdram, actor_data + offset) != 0) fail(rdram, ctx, already_created);
}

// Creates a component: the checks of check_absent, then the record `maker` returns goes into word
// `offset` of the ActorData. Returns the record.
inline std::uint32_t create_component(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor_data,
                                      std::uint32_t offset, GameFunction maker) {
    check_absent(rdram, ctx, actor_data, offset);
    const std::uint32_t record = call_game(rdram, ctx, maker);
    quarn::store_u32(rdram, actor_data + offset, record);
    return record;
}

// The engine heap of the data services: zero-filled blocks, and their release.
inline std::uint32_t allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call_game(rdram, ctx, func_8002F578, size);
}
inline void release(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t block) {
    call_game(rdram, ctx, func_8002F6A4, block);
}

// The engine's empty trace hook: (record, 2, source text, line, 0).
inline void trace(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record, std::uint32_t source,
                  std::uint32_t line) {
    StackFrame frame(rdram, ctx, 0x18);
    frame.set_stack_arg(4, 0);
    call_game(rdram, ctx, func_8002F570, record, 2, source, line);
}

// Destroys the component in word `offset` of an ActorData: the checks of checked_record, then
// `release_contents` on the record (what the record itself holds), the trace hook, the free, and
// the word cleared.
inline void destroy_component(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor_data, std::uint32_t offset,
                              GameFunction release_contents, std::uint32_t source, std::uint32_t line) {
    const std::uint32_t record = checked_record(rdram, ctx, actor_data, offset);
    call_game(rdram, ctx, release_contents, record);
    trace(rdram, ctx, record, source, line);
    release(rdram, ctx, record);
    quarn::store_u32(rdram, actor_data + offset, 0);
}

// The SDK's forward byte copy.
inline void copy_bytes(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t dest, std::uint32_t source,
                       std::uint32_t count) {
    call_game(rdram, ctx, func_8000C08C, dest, source, count);
}

// Restore-list entries of single bytes.
inline void restore_byte(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t address, std::uint32_t tag) {
    call_game(rdram, ctx, func_800887D0, address, tag);
}
inline void drop_restore(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t address, std::uint32_t tag) {
    call_game(rdram, ctx, func_80088940, address, tag);
}

// The ActorData of an actor's SceneNode.
inline std::uint32_t actor_data_of(const std::uint8_t* rdram, std::uint32_t scene_node) {
    return quarn::load_u32(rdram, scene_node + SceneNode::linked_data);
}

// The player's SceneNode, through the engine's player-related record.
inline std::uint32_t player_node(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t player = call_game(rdram, ctx, func_80029800);
    return call_game(rdram, ctx, func_800297F8, player);
}

// A float as the 16.16 fixed-point word the audio side reads: times 65536, truncated toward zero,
// saturated at the 32-bit bounds; NaN gives the console's invalid-conversion word 0x7FFFFFFF.
inline std::int32_t to_fixed_16_16(float value) {
    const double scaled = static_cast<double>(value) * 65536.0;
    if (scaled != scaled || scaled >= 2147483647.0) return 0x7FFFFFFF;
    if (scaled <= -2147483648.0) return -0x7FFFFFFF - 1;
    return static_cast<std::int32_t>(scaled);
}

} // namespace quarniled::data
