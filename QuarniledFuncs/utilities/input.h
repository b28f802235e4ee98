#pragma once
// What the input action layer shares: its globals, the input codes and their controller queries
// in the boot code's input manager, and the condition nodes the actions are made of.

#include "engine.h"

#include "quarn/overlays.h"

#include <cstdint>

#include "quarniled/globals.h"

namespace quarniled::input {

using namespace quarniled::globals;

using namespace engine;

// Answers of the input manager.
inline constexpr std::uint32_t yes = 0x7FFE, no = 0x7FFD, failed = 0x7FFF;

// ---- globals ----

inline constexpr std::uint32_t slot_states = 0x800E6CBDu;     // one byte per slot (controller + 2)
inline constexpr std::uint32_t change_counters = 0x800E6DCFu; // 32 bytes per controller
inline constexpr std::uint32_t queue_length_half = 0x800E7024u;
inline constexpr std::uint32_t queue_word = 0x800E7028u;
inline constexpr std::uint32_t event_cursor_word = 0x800E11C0u;
inline constexpr std::uint32_t current_action_word = 0x800EF6B8u;
inline constexpr std::uint32_t current_node_word = 0x800F6340u;
inline constexpr std::uint32_t handler_table = 0x800C8B3Cu;

inline constexpr std::uint32_t first_controller_slot = 2, slot_count = 18, controller_count = 16;
inline constexpr std::uint8_t mode_sampling = 2;
inline constexpr std::uint8_t state_paused = 1, state_active = 3, state_extended = 4;

inline std::uint32_t controller_state(const std::uint8_t* rdram, std::uint32_t c) {
    return quarn::load_u8(rdram, slot_states + first_controller_slot + c);
}
inline std::uint32_t counter_address(std::uint32_t c, std::uint32_t code) { return change_counters + 32 * c + code; }

// ---- InputAction (52 bytes) ----

inline constexpr std::uint32_t action_size = 52;
inline constexpr std::uint32_t action_node_count = 0x18, action_root = 0x1C, action_searchable = 0x24,
                               action_counter = 0x28, action_analog = 0x2C, action_enabled = 0x30;

// ---- input codes ----

// Codes 0 to 3 name controller flags of these values.
inline constexpr std::uint32_t flag_values[4] = {4, 8, 1, 2};
inline bool is_flag_code(std::uint32_t code) { return code < 4; }
// Button masks of codes 10 to 15 (state 3) and 16 to 31 (state 4).
inline constexpr std::uint32_t state3_masks = 0x800C8A94u, state4_masks = 0x800C8A7Cu;
inline bool is_state3_button(std::uint32_t code) { return code >= 10 && code <= 15; }
inline bool is_state4_button(std::uint32_t code) { return code >= 16 && code <= 31; }
// The button table: 21 masks, each with the input code of its button.
inline constexpr std::uint32_t button_entries = 21;
inline constexpr std::uint32_t button_masks = 0x800C8ABCu;
inline constexpr std::uint32_t button_codes = 0x800C8A08u; // first halfword of 8-byte records

// ---- input manager queries ----

inline std::uint32_t ask(std::uint8_t* rdram, CpuContext* ctx, GameFunction query, std::uint32_t c,
                         std::uint32_t a1 = 0) {
    set_arg(ctx, 0, c);
    set_arg(ctx, 1, a1);
    query(rdram, ctx);
    return result(ctx) & 0xFFFF;
}

// Whether flag code `code` is held now, and whether it was newly set, on controller c.
inline std::uint32_t flag_held(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, std::uint32_t code) {
    static constexpr GameFunction held[4] = {func_800A334C, func_800A33D0, func_800A3244, func_800A32C8};
    return ask(rdram, ctx, held[code], c);
}
inline std::uint32_t flag_newly_set(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, std::uint32_t code) {
    static constexpr GameFunction newly[4] = {func_800A360C, func_800A36E8, func_800A3454, func_800A3530};
    return ask(rdram, ctx, newly[code], c);
}
inline std::uint32_t flag_newly_cleared(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, std::uint32_t code) {
    return ask(rdram, ctx, func_800A3A78, c, flag_values[code]);
}
inline std::uint32_t buttons_held(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, std::uint32_t mask) {
    return ask(rdram, ctx, func_800A37C4, c, mask);
}
inline std::uint32_t buttons_pressed(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, std::uint32_t mask) {
    return ask(rdram, ctx, func_800A3878, c, mask);
}
inline std::uint32_t buttons_released(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, std::uint32_t mask) {
    return ask(rdram, ctx, func_800A3978, c, mask);
}

// ---- condition nodes (20 bytes) ----

inline constexpr std::uint32_t node_size = 20;
inline constexpr std::uint32_t node_value = 12, node_handler = 13, node_lower = 17, node_upper = 18;

inline std::int32_t node_s16(const std::uint8_t* rdram, std::uint32_t node) {
    return static_cast<std::int16_t>(quarn::load_u16(rdram, node + node_value));
}
inline std::uint32_t node_word(const std::uint8_t* rdram, std::uint32_t node) {
    return quarn::load_u32(rdram, node + node_value);
}
inline void set_current_node(std::uint8_t* rdram, std::uint32_t node) {
    quarn::store_u32(rdram, current_node_word, node);
}

// Evaluates `node` through its handler; v0 of the handler, or 0 (false, the current node left
// alone) when the table holds no handler for it.
inline std::uint32_t evaluate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t node) {
    const std::uint32_t handler =
        quarn::load_u32(rdram, handler_table + 4 * quarn::load_u8(rdram, node + node_handler));
    if (handler == 0) return 0;
    set_arg(ctx, 0, node);
    get_function(handler)(rdram, ctx);
    return result(ctx);
}

} // namespace quarniled::input
