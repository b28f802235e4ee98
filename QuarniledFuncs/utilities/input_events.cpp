// The input event capture, run once per frame before the actions are evaluated: the first new
// input of the active controllers goes to the front of the event history, every input's change
// counter advances, and the queued events age (held, released this frame, released earlier).

#include "input.h"

using namespace quarniled::input;

namespace {

constexpr std::uint32_t event_size = 6;
constexpr std::uint32_t event_state = 0, event_slot = 1, event_hold = 2, event_code = 4;
constexpr std::uint8_t held = 2, released_now = 1, released_before = 0;

struct Event {
    std::uint32_t slot, code;
};

// Frames since the input last changed: restarted on a change, then one more, at most 255.
void count_frame(std::uint8_t* rdram, std::uint32_t c, std::uint32_t code, bool changed) {
    const std::uint32_t at = counter_address(c, code);
    const std::uint32_t n = changed ? 0 : quarn::load_u8(rdram, at);
    quarn::store_u8(rdram, at, static_cast<std::uint8_t>(n < 255 ? n + 1 : 255));
}

// Looks for the first new input of controller c. Its four flags are always examined, the button
// table only when no flag was newly set, and only up to the first newly pressed button.
bool detect(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, Event& event) {
    bool found = false;
    for (std::uint32_t code = 0; code < 4; ++code) {
        bool changed = false;
        if (flag_newly_set(rdram, ctx, c, code) == yes) {
            event = {c + first_controller_slot, code};
            found = changed = true;
        } else if (flag_newly_cleared(rdram, ctx, c, code) == yes) {
            changed = true;
        }
        count_frame(rdram, c, code, changed);
    }
    if (found) return true;
    for (std::uint32_t k = 0; k < button_entries; ++k) {
        const std::uint32_t mask = quarn::load_u32(rdram, button_masks + 4 * k);
        const std::uint32_t code = quarn::load_u16(rdram, button_codes + 8 * k);
        bool changed = false;
        if (buttons_pressed(rdram, ctx, c, mask) == yes) {
            event = {c + first_controller_slot, code};
            found = changed = true;
        } else if (buttons_released(rdram, ctx, c, mask) == yes) {
            changed = true;
        }
        count_frame(rdram, c, code, changed);
        if (found) return true;
    }
    return false;
}

// Whether the input of a held event is still held; inputs that cannot be asked count as not.
bool still_held(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, std::uint32_t code) {
    if (is_flag_code(code)) return flag_held(rdram, ctx, c, code) == yes;
    if (is_state3_button(code))
        return buttons_held(rdram, ctx, c, quarn::load_u32(rdram, state3_masks + 4 * code)) == yes;
    return false;
}

} // namespace

void func_80083000_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t queue = quarn::load_u32(rdram, queue_word);
    const auto length = static_cast<std::int32_t>(static_cast<std::int16_t>(quarn::load_u16(rdram, queue_length_half)));

    Event event{};
    bool found = false;
    if (quarn::load_u8(rdram, controller_mode) == mode_sampling) {
        for (std::uint32_t c = 0; c < controller_count && !found; ++c) {
            const std::uint32_t state = controller_state(rdram, c);
            if (state != state_active && state != state_extended) continue;
            found = detect(rdram, ctx, c, event);
        }
    }
    if (found && length > 0) {
        for (std::int32_t j = length - 2; j >= 0; --j) {
            const std::uint32_t from = queue + event_size * static_cast<std::uint32_t>(j);
            for (std::uint32_t b = 0; b < event_size; ++b) {
                quarn::store_u8(rdram, from + event_size + b, quarn::load_u8(rdram, from + b));
            }
        }
        quarn::store_u8(rdram, queue + event_state, held);
        quarn::store_u8(rdram, queue + event_slot, static_cast<std::uint8_t>(event.slot));
        quarn::store_u8(rdram, queue + event_hold, 0);
        quarn::store_u8(rdram, queue + 3, 0);
        quarn::store_u16(rdram, queue + event_code, static_cast<std::uint16_t>(event.code));
    }

    for (std::int32_t j = 0; j < length; ++j) {
        const std::uint32_t e = queue + event_size * static_cast<std::uint32_t>(j);
        const std::uint32_t state = quarn::load_u8(rdram, e + event_state);
        const std::uint32_t slot = quarn::load_u8(rdram, e + event_slot);
        if (state == held) {
            const bool valid = slot >= first_controller_slot && slot < slot_count;
            const auto code =
                static_cast<std::uint32_t>(static_cast<std::int16_t>(quarn::load_u16(rdram, e + event_code)));
            if (valid && still_held(rdram, ctx, slot - first_controller_slot, code)) {
                const std::uint32_t hold = quarn::load_u8(rdram, e + event_hold);
                quarn::store_u8(rdram, e + event_hold, static_cast<std::uint8_t>(hold < 255 ? hold + 1 : 255));
            } else {
                quarn::store_u8(rdram, e + event_state, released_now);
            }
        } else if (state == released_now) {
            quarn::store_u8(rdram, e + event_state, released_before);
        }
    }
}
