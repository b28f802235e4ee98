// The input actions: named things a player can do, each with a condition tree over controller
// inputs that the per-frame update evaluates, advancing the action's hold counter. The rest of the
// game reads actions through the edge and level queries. Also the input module's start-up, its
// heap, and the pausing and resuming of controllers.

#include "input.h"

using namespace quarniled::input;

namespace {

constexpr std::uint32_t module_byte = 0x800C89B0u;
constexpr std::uint32_t unused_word = 100000;
constexpr std::uint32_t heap_flags = heap_bump | heap_size_check | heap_guard_check;
constexpr std::uint32_t error_threshold = 15;
constexpr std::uint32_t out_of_memory = 14;

// Counter value after an enable, a disable or a reset: neither edge fires on the next frame
// unless the condition has just become true.
constexpr std::uint32_t counter_reset = static_cast<std::uint32_t>(-2);

std::uint32_t module(const std::uint8_t* rdram) { return quarn::load_u8(rdram, module_byte); }

// Zeroed bytes of the module's heap; running out is fatal.
std::uint32_t allocate_zeroed(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    select_slot(rdram, ctx, module(rdram), 0);
    const std::uint32_t block = slot_allocate(rdram, ctx, size);
    if (block != 0) {
        zero_bytes(rdram, ctx, block, size);
        return block;
    }
    clear_error(rdram, ctx, 0);
    report_error(rdram, ctx, error_threshold, module(rdram), 0, out_of_memory);
    return 0;
}

std::uint32_t action_address(const std::uint8_t* rdram, std::uint32_t i) {
    return quarn::load_u32(rdram, action_array_word) + action_size * i;
}
std::int32_t counter(const std::uint8_t* rdram, std::uint32_t action) {
    return static_cast<std::int32_t>(quarn::load_u32(rdram, action + action_counter));
}
std::uint32_t action_total(const std::uint8_t* rdram) { return quarn::load_u32(rdram, action_count_word); }

void set_enabled(std::uint8_t* rdram, std::uint32_t action, std::uint8_t enabled) {
    quarn::store_u8(rdram, action + action_enabled, enabled);
    quarn::store_u32(rdram, action + action_counter, counter_reset);
}

// Advances a hold counter by the frame's result. A counter of 0 (a record never reset) stays.
std::int32_t advance(std::int32_t n, bool now) {
    if (now) return n > 0 ? n + 1 : n < 0 ? 1 : 0;
    return n < 0 ? n - 1 : n > 0 ? -1 : 0;
}

} // namespace

// Registers the input module and creates its table of one heap.
void func_80084D90_body(std::uint8_t* rdram, CpuContext* ctx) {
    register_module(rdram, ctx, module_byte);
    create_heap_table(rdram, ctx, module(rdram), 1, unused_word);
    func_800A3D10(rdram, ctx);
}

// Creates the module's heap 0 of a0 bytes.
void func_80084DE4_body(std::uint8_t* rdram, CpuContext* ctx) {
    create_heap(rdram, ctx, 0, module(rdram), arg(ctx, 0), unused_word, 4, heap_flags);
}

// a0 zeroed bytes of the module's heap (v0). Running out is error 14, fatal.
void func_80085334_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, allocate_zeroed(rdram, ctx, arg(ctx, 0)));
}

// Starts the input layer with an event queue of a0 entries: all state cleared, the input manager
// started and every controller with a usable device opened and paused.
void func_80084E38_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t length = arg(ctx, 0) & 0xFFFF;
    quarn::store_u16(rdram, queue_length_half, static_cast<std::uint16_t>(length));
    quarn::store_u32(rdram, queue_word, allocate_zeroed(rdram, ctx, 6 * length));
    zero_bytes(rdram, ctx, 0x800E6CCFu, 256);
    zero_bytes(rdram, ctx, change_counters, 576);
    quarn::store_u32(rdram, 0x800E7018u, 0);
    quarn::store_u32(rdram, 0x800E7020u, 0);
    quarn::store_u8(rdram, controller_mode, 0);
    zero_bytes(rdram, ctx, slot_states, slot_count);

    set_arg(ctx, 0, 2);
    func_800A23F0(rdram, ctx);
    if ((result(ctx) & 0xFFFF) == failed) return;
    quarn::store_u8(rdram, controller_mode, 1);
    func_800A28C4(rdram, ctx);
    for (std::uint32_t c = 0;; ++c) {
        func_800A309C(rdram, ctx);
        if (static_cast<std::int32_t>(c) >= static_cast<std::int16_t>(result(ctx) & 0xFFFF)) break;
        if (ask(rdram, ctx, func_800A2AD0, c) == failed) continue;
        if (ask(rdram, ctx, func_800A30CC, c) == yes) {
            quarn::store_u8(rdram, slot_states + first_controller_slot + c, state_paused);
        }
    }
}

// The per-frame update: samples the controllers (once the game has activated one), captures the
// frame's input event, then evaluates every enabled action and advances its hold counter.
void func_80082E5C_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (quarn::load_u8(rdram, controller_mode) == mode_sampling) {
        set_arg(ctx, 0, 1);
        func_800A24B0(rdram, ctx);
        if ((result(ctx) & 0xFFFF) == failed) return;
    }
    func_80083000(rdram, ctx);
    for (std::uint32_t i = 0; i < action_total(rdram); ++i) {
        const std::uint32_t action = action_address(rdram, i);
        if (quarn::load_u8(rdram, action + action_enabled) != 1) continue;
        quarn::store_u32(rdram, current_action_word, action);
        quarn::store_f32(rdram, action + action_analog, 0.0f);
        const std::uint32_t root = quarn::load_u32(rdram, action + action_root);
        set_current_node(rdram, root);
        const bool now = root != 0 && (evaluate(rdram, ctx, root) & 0xFF) != 0;
        quarn::store_u32(rdram, action + action_counter,
                         static_cast<std::uint32_t>(advance(counter(rdram, action), now)));
    }
}

// Edge and level queries of action a0: just became true, true, just became false, false.
void func_80082E10_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, counter(rdram, arg(ctx, 0)) == 1); }
void func_80082E20_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, counter(rdram, arg(ctx, 0)) > 0); }
void func_80082E2C_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, counter(rdram, arg(ctx, 0)) == -1); }
void func_80082E3C_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, counter(rdram, arg(ctx, 0)) < 0); }

// v0 = the analog value of action a0, truncated toward zero.
void func_80082E48_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float value = quarn::load_f32(rdram, arg(ctx, 0) + action_analog);
    // Beyond the 32-bit range (or NaN) the conversion's result is the FPU's invalid-operation word.
    const bool representable = value > -2147483904.0f && value < 2147483648.0f;
    set_result(ctx, representable ? static_cast<std::uint32_t>(static_cast<std::int32_t>(value)) : 0x7FFFFFFFu);
}

// Enables (a0) or disables action a0; either way its counter restarts at −2.
void func_80085070_body(std::uint8_t* rdram, CpuContext* ctx) { set_enabled(rdram, arg(ctx, 0), 1); }
void func_80085084_body(std::uint8_t* rdram, CpuContext* ctx) { set_enabled(rdram, arg(ctx, 0), 0); }

// Enables every action.
void func_80085014_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t i = 0; i < action_total(rdram); ++i) {
        set_arg(ctx, 0, action_address(rdram, i));
        func_80085070(rdram, ctx);
    }
}

// Puts the counter of every action at −2.
void func_80084FBC_body(std::uint8_t* rdram, CpuContext*) {
    for (std::uint32_t i = 0; i < action_total(rdram); ++i) {
        quarn::store_u32(rdram, action_address(rdram, i) + action_counter, counter_reset);
    }
}

// Pauses the active controllers: state 1, disabled in the input manager.
void func_80085094_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t c = 0; c < controller_count; ++c) {
        const std::uint32_t state = controller_state(rdram, c);
        if (state != state_active && state != state_extended) continue;
        quarn::store_u8(rdram, slot_states + first_controller_slot + c, state_paused);
        ask(rdram, ctx, func_800A31C8, c);
    }
}

// Resumes the paused controllers, all in state 4, enabled in the input manager.
void func_80085120_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t c = 0; c < controller_count; ++c) {
        if (controller_state(rdram, c) != state_paused) continue;
        quarn::store_u8(rdram, slot_states + first_controller_slot + c, state_extended);
        ask(rdram, ctx, func_800A3148, c);
    }
}

// v0 = 1 when one of the first six buttons of the table was newly pressed on controller 0.
void func_800852C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t k = 0; k < 6; ++k) {
        if (buttons_pressed(rdram, ctx, 0, quarn::load_u32(rdram, button_masks + 4 * k)) == yes) {
            return set_result(ctx, 1);
        }
    }
    set_result(ctx, 0);
}

void func_8008500C_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
