// The handlers of the input condition nodes. An action's condition is an array of 20-byte nodes
// in prefix order: an operator is followed by its operands, a leaf by the data nodes that give
// its controller, input code and bounds. Each handler moves the current-node pointer past the
// nodes it consumed, so the operator that called it finds its next operand there.

#include "input.h"

#include <cmath>

using namespace quarniled::input;

namespace {

constexpr std::uint32_t axis_scale = 0x800CC418u; // double
constexpr std::uint32_t event_size = 6;

std::uint32_t data(std::uint32_t node, std::uint32_t k) { return node + node_size * k; }

bool within_bounds(const std::uint8_t* rdram, std::uint32_t code_node, std::uint32_t value) {
    return quarn::load_u8(rdram, code_node + node_lower) <= value &&
           value <= quarn::load_u8(rdram, code_node + node_upper);
}

// ---- operators ----

enum class Join { both, either };

void join(std::uint8_t* rdram, CpuContext* ctx, Join how) {
    const std::uint32_t node = arg(ctx, 0);
    set_current_node(rdram, data(node, 1));
    // Both operands are always evaluated.
    const bool first = evaluate(rdram, ctx, data(node, 1)) == 1;
    const bool second = evaluate(rdram, ctx, quarn::load_u32(rdram, current_node_word)) == 1;
    set_result(ctx, how == Join::both ? (first && second) : (first || second));
}

// ---- input leaves: (leaf, controller, code) ----

enum class Needs { state3, state3_or_4, state4 };
enum class Asks { pressed, released, held, not_held };

bool state_allows(std::uint32_t state, Needs needs) {
    switch (needs) {
    case Needs::state3: return state == state_active;
    case Needs::state3_or_4: return state == state_active || state == state_extended;
    default: return state == state_extended;
    }
}

bool input_leaf_true(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t node, Needs needs, Asks asks) {
    const auto c = static_cast<std::uint32_t>(node_s16(rdram, data(node, 1)));
    const std::uint32_t code_node = data(node, 2);
    const auto code = static_cast<std::uint32_t>(node_s16(rdram, code_node));
    if (!state_allows(controller_state(rdram, c), needs)) return false;

    std::uint32_t mask = 0;
    bool flag = false;
    if (needs == Needs::state4) {
        if (!is_state4_button(code)) return false;
        mask = quarn::load_u32(rdram, state4_masks + 4 * code);
    } else if (is_flag_code(code)) {
        flag = true;
    } else if (is_state3_button(code)) {
        mask = quarn::load_u32(rdram, state3_masks + 4 * code);
    } else {
        return false;
    }
    const auto counted = [&] {
        return within_bounds(rdram, code_node, quarn::load_u8(rdram, counter_address(c, code)));
    };
    switch (asks) {
    case Asks::pressed:
        return (flag ? flag_newly_set(rdram, ctx, c, code) : buttons_pressed(rdram, ctx, c, mask)) == yes;
    case Asks::released:
        return (flag ? flag_newly_cleared(rdram, ctx, c, code) : buttons_released(rdram, ctx, c, mask)) == yes;
    case Asks::held:
        return (flag ? flag_held(rdram, ctx, c, code) : buttons_held(rdram, ctx, c, mask)) == yes && counted();
    default: return (flag ? flag_held(rdram, ctx, c, code) : buttons_held(rdram, ctx, c, mask)) == no && counted();
    }
}

void input_leaf(std::uint8_t* rdram, CpuContext* ctx, Needs needs, Asks asks) {
    const std::uint32_t node = arg(ctx, 0);
    const bool truth = input_leaf_true(rdram, ctx, node, needs, asks);
    set_current_node(rdram, data(node, 3));
    set_result(ctx, truth ? 1 : 0);
}

// ---- action leaves: (leaf, action address) ----

void action_leaf(std::uint8_t* rdram, CpuContext* ctx, GameFunction query) {
    const std::uint32_t node = arg(ctx, 0);
    set_current_node(rdram, data(node, 1));
    set_arg(ctx, 0, node_word(rdram, data(node, 1)));
    query(rdram, ctx);
    const bool truth = result(ctx) == 1;
    set_current_node(rdram, data(node, 2));
    set_result(ctx, truth ? 1 : 0);
}

// ---- event leaves: the event at the cursor, which moves on either way ----

// Bytes +0 and +1 of an event read as one halfword: state × 256 + slot.
bool event_matches(std::uint8_t* rdram, std::uint32_t state_and_slot, std::uint32_t code_node) {
    const std::uint32_t cursor = quarn::load_u32(rdram, event_cursor_word);
    quarn::store_u32(rdram, event_cursor_word, cursor + 1);
    const std::uint32_t e = quarn::load_u32(rdram, queue_word) + event_size * cursor;
    return quarn::load_u16(rdram, e) == state_and_slot &&
           static_cast<std::int16_t>(quarn::load_u16(rdram, e + 4)) == node_s16(rdram, code_node) &&
           within_bounds(rdram, code_node, quarn::load_u8(rdram, e + 2));
}

// (leaf, code): an event of slot 1 in the given state.
void slot1_event_leaf(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t state) {
    const std::uint32_t node = arg(ctx, 0);
    const bool truth = event_matches(rdram, state * 256 + 1, data(node, 1));
    set_current_node(rdram, data(node, 2));
    set_result(ctx, truth ? 1 : 0);
}

// (leaf, controller, code): an event of that controller in the given state.
void controller_event_leaf(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t state) {
    const std::uint32_t node = arg(ctx, 0);
    const auto slot = static_cast<std::uint32_t>(node_s16(rdram, data(node, 1)) + 2) & 0xFF;
    const bool truth = event_matches(rdram, state * 256 + slot, data(node, 2));
    set_current_node(rdram, data(node, 3));
    set_result(ctx, truth ? 1 : 0);
}

} // namespace

// AND, OR and NOT of the operands that follow the node.
void func_80083810_body(std::uint8_t* rdram, CpuContext* ctx) { join(rdram, ctx, Join::both); }
void func_800838AC_body(std::uint8_t* rdram, CpuContext* ctx) { join(rdram, ctx, Join::either); }
void func_80083948_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0);
    set_current_node(rdram, data(node, 1));
    set_result(ctx, evaluate(rdram, ctx, data(node, 1)) == 1 ? 0 : 1);
}

// Constant false; the current node stays where it is.
void func_80083998_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_800839A0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_800839A8_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_800839B0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }

// SEQUENCE: the word of the next node counts the children after it; all must be true, in order.
// The event cursor restarts, so event children match the newest event first.
void func_80084A14_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0);
    const std::uint32_t count = node_word(rdram, data(node, 1));
    quarn::store_u32(rdram, event_cursor_word, 0);
    set_current_node(rdram, data(node, 2));
    for (std::uint32_t i = 0; i < count; ++i) {
        if (evaluate(rdram, ctx, quarn::load_u32(rdram, current_node_word)) != 1) return set_result(ctx, 0);
    }
    set_result(ctx, 1);
}

// Input leaves of controllers in state 3.
void func_800839B8_body(std::uint8_t* rdram, CpuContext* ctx) { input_leaf(rdram, ctx, Needs::state3, Asks::pressed); }
void func_80083AE8_body(std::uint8_t* rdram, CpuContext* ctx) { input_leaf(rdram, ctx, Needs::state3, Asks::released); }
void func_80083C18_body(std::uint8_t* rdram, CpuContext* ctx) { input_leaf(rdram, ctx, Needs::state3, Asks::held); }
void func_80083D90_body(std::uint8_t* rdram, CpuContext* ctx) { input_leaf(rdram, ctx, Needs::state3, Asks::not_held); }
// Input leaves of controllers in state 3 or 4.
void func_8008437C_body(std::uint8_t* rdram, CpuContext* ctx) {
    input_leaf(rdram, ctx, Needs::state3_or_4, Asks::pressed);
}
void func_800844B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    input_leaf(rdram, ctx, Needs::state3_or_4, Asks::released);
}
void func_800845EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    input_leaf(rdram, ctx, Needs::state3_or_4, Asks::held);
}
void func_80084768_body(std::uint8_t* rdram, CpuContext* ctx) {
    input_leaf(rdram, ctx, Needs::state3_or_4, Asks::not_held);
}
// Button leaves (codes 16 to 31) of controllers in state 4.
void func_8008405C_body(std::uint8_t* rdram, CpuContext* ctx) { input_leaf(rdram, ctx, Needs::state4, Asks::pressed); }
void func_80084100_body(std::uint8_t* rdram, CpuContext* ctx) { input_leaf(rdram, ctx, Needs::state4, Asks::released); }
void func_800841A4_body(std::uint8_t* rdram, CpuContext* ctx) { input_leaf(rdram, ctx, Needs::state4, Asks::held); }
void func_80084290_body(std::uint8_t* rdram, CpuContext* ctx) { input_leaf(rdram, ctx, Needs::state4, Asks::not_held); }

// Axis leaf (leaf, controller, axis code 4 to 9, lower, upper) of a controller in state 4: true
// when the scaled axis value, truncated, lies within the bounds; it then becomes the current
// action's analog value. An axis code outside 4 to 9 or a failed axis query is false.
void func_80083F08_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0);
    const auto c = static_cast<std::uint32_t>(node_s16(rdram, data(node, 1)));
    const std::int32_t axis = node_s16(rdram, data(node, 2));
    const std::int32_t lower = node_s16(rdram, data(node, 3)), upper = node_s16(rdram, data(node, 4));
    bool truth = false;
    if (controller_state(rdram, c) == state_extended && axis >= 4 && axis <= 9) {
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t value = frame.at(0x18);
        set_arg(ctx, 0, c);
        set_arg(ctx, 1, 1u << (axis - 4));
        set_arg(ctx, 2, value);
        func_800A2754(rdram, ctx);
        if ((result(ctx) & 0xFFFF) != failed) {
            const double w = quarn::load_f64(rdram, value) * quarn::load_f64(rdram, axis_scale);
            // Outside the 32-bit range the truncation gives the FPU's invalid-operation word.
            const std::int32_t i = std::fabs(w) < 2147483648.0 ? static_cast<std::int32_t>(w) : 0x7FFFFFFF;
            truth = lower <= i && i <= upper;
            if (truth) {
                quarn::store_f32(rdram, quarn::load_u32(rdram, current_action_word) + action_analog,
                                 static_cast<float>(w));
            }
        }
    }
    set_current_node(rdram, data(node, 5));
    set_result(ctx, truth ? 1 : 0);
}

// Action leaves (leaf, action address): that action just became true, is true, just became
// false, is false.
void func_800848E4_body(std::uint8_t* rdram, CpuContext* ctx) { action_leaf(rdram, ctx, func_80082E10); }
void func_80084930_body(std::uint8_t* rdram, CpuContext* ctx) { action_leaf(rdram, ctx, func_80082E20); }
void func_8008497C_body(std::uint8_t* rdram, CpuContext* ctx) { action_leaf(rdram, ctx, func_80082E2C); }
void func_800849C8_body(std::uint8_t* rdram, CpuContext* ctx) { action_leaf(rdram, ctx, func_80082E3C); }

// Event leaves: slot 1 released earlier / this frame, and controller c released earlier / this
// frame, each with the code and the hold count within the code node's bounds.
void func_80084AD0_body(std::uint8_t* rdram, CpuContext* ctx) { slot1_event_leaf(rdram, ctx, 0); }
void func_80084B70_body(std::uint8_t* rdram, CpuContext* ctx) { slot1_event_leaf(rdram, ctx, 1); }
void func_80084C10_body(std::uint8_t* rdram, CpuContext* ctx) { controller_event_leaf(rdram, ctx, 0); }
void func_80084CCC_body(std::uint8_t* rdram, CpuContext* ctx) { controller_event_leaf(rdram, ctx, 1); }

// v0 = the last searchable action (array order) whose first node has tag a0 and, for 0xF017,
// controller a1 and code a2 in the two nodes after it, or for 0xF006, value a2 in the next; 0
// when none (and for any other tag).
void func_800851B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto tag = static_cast<std::int16_t>(arg(ctx, 0));
    const auto controller = static_cast<std::int16_t>(arg(ctx, 1));
    const auto value = static_cast<std::int16_t>(arg(ctx, 2));
    std::uint32_t found = 0;
    if (tag == static_cast<std::int16_t>(0xF017) || tag == static_cast<std::int16_t>(0xF006)) {
        const std::uint32_t total = quarn::load_u32(rdram, action_count_word);
        for (std::uint32_t i = 0; i < total; ++i) {
            const std::uint32_t action = quarn::load_u32(rdram, action_array_word) + action_size * i;
            const std::uint32_t root = quarn::load_u32(rdram, action + action_root);
            if (quarn::load_u32(rdram, action + action_searchable) == 0 || root == 0) continue;
            if (node_s16(rdram, root) != tag) continue;
            const bool match =
                tag == static_cast<std::int16_t>(0xF017)
                    ? node_s16(rdram, data(root, 1)) == controller && node_s16(rdram, data(root, 2)) == value
                    : node_s16(rdram, data(root, 1)) == value;
            if (match) found = action;
        }
    }
    set_result(ctx, found);
}

// Stores a1 as the word of the node after the first node tagged 0xF00A of action a0; v0 = 1, or
// 0 when the action has no such node.
void func_80085270_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t action = arg(ctx, 0);
    const auto count = static_cast<std::int32_t>(quarn::load_u32(rdram, action + action_node_count));
    const std::uint32_t nodes = quarn::load_u32(rdram, action + action_root);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t node = data(nodes, static_cast<std::uint32_t>(i));
        if (node_s16(rdram, node) != static_cast<std::int16_t>(0xF00A)) continue;
        quarn::store_u32(rdram, data(node, 1) + node_value, arg(ctx, 1));
        return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}
