// Switch cues (kind 8, and the stored kind 5 that becomes one): the child is chosen by a control
// value of the sound's parameter block, falling back to the cue's default key, and changed while
// the sound plays when the cue asks for a re-check at every update.

#include "cue_layer.h"

using namespace quarniled::audio;
using namespace quarniled::audio::cues;

namespace {

// The runtime cue.
constexpr std::uint32_t c_cases = 0x14, c_count = 0x18, c_control = 0x24, c_recheck = 0x28;
constexpr std::uint32_t case_size = 8, k_cue = 0x00, k_key = 0x04;
constexpr std::uint32_t stored_copy_size = 56;

// SwitchCueInstance (audio heap 0).
constexpr std::uint32_t instance_size = 28;
constexpr std::uint32_t i_handle = 0x00, i_child = 0x04, i_cue = 0x08, i_start_value = 0x0C, i_end_routine = 0x10,
                        i_end_argument = 0x14, i_busy = 0x18;

// The parameter block: flag 0x20 of +0x20 says its control pairs (+0x30, 8 bytes each) are live.
constexpr std::uint32_t p_flags = 0x20, p_controls = 0x30, flag_controls = 0x20;
constexpr std::int32_t no_default = -1;

std::int32_t s32(const std::uint8_t* rdram, std::uint32_t a) { return static_cast<std::int32_t>(word(rdram, a)); }

bool is_switch(const std::uint8_t* rdram, std::uint32_t cue) {
    return cue != 0 && word(rdram, cue + cue_kind_word) == kind_switch;
}

std::int32_t control_value(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t cue, std::uint32_t block) {
    const std::int32_t control = s32(rdram, cue + c_control);
    if ((word(rdram, block + p_flags) & flag_controls) == 0) return control;
    const std::uint32_t pair = block + p_controls + case_size * static_cast<std::uint32_t>(control);
    return static_cast<std::int32_t>(
        call_game(rdram, ctx, func_800AE448, word(rdram, pair), word(rdram, pair + 4), cue));
}

// The child of the first case with key `key`, or 0.
std::uint32_t case_child(const std::uint8_t* rdram, std::uint32_t cue, std::int32_t key, bool& found) {
    const std::uint32_t cases = word(rdram, cue + c_cases), count = word(rdram, cue + c_count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (s32(rdram, cases + case_size * i + k_key) != key) continue;
        found = true;
        return word(rdram, cases + case_size * i + k_cue);
    }
    found = false;
    return 0;
}

// Down through nested switches to a cue that is not one, or 0.
std::uint32_t resolve(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t cue, std::uint32_t block) {
    while (is_switch(rdram, cue)) {
        bool found = false;
        const std::uint32_t child = case_child(rdram, cue, control_value(rdram, ctx, cue, block), found);
        if (found) {
            cue = child;
            continue;
        }
        const std::int32_t fallback = s32(rdram, cue + c_control);
        if (fallback == no_default) return 0;
        cue = case_child(rdram, cue, fallback, found);
        if (!found) return 0;
    }
    return cue;
}

std::uint32_t play_case(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t r, std::uint32_t child,
                        std::uint32_t block) {
    if (child == 0) return no_instance;
    return cues::play_child(rdram, ctx, child, block, word(rdram, r + i_start_value), 0, 0, r + i_busy);
}

bool child_busy(const std::uint8_t* rdram, std::uint32_t r) { return word(rdram, r + i_busy) != 0; }

// The end of the cue: its end routine (a0 = its argument), then the instance goes back to the heap.
void finish(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t r) {
    const std::uint32_t routine = word(rdram, r + i_end_routine);
    if (routine != 0) call_game(rdram, ctx, get_function(routine), word(rdram, r + i_end_argument));
    release(rdram, ctx, heap_records, r);
}

void forward(std::uint8_t* rdram, CpuContext* ctx, GameFunction operation, bool answers) {
    const std::uint32_t r = arg(ctx, 0);
    if (!child_busy(rdram, r)) {
        if (answers) set_result(ctx, no_instance);
        return;
    }
    const std::uint32_t v = call_game(rdram, ctx, operation, word(rdram, r + i_handle));
    if (answers) set_result(ctx, v);
}

} // namespace

void func_800B7760_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, is_switch(rdram, arg(ctx, 0)) ? 1 : 0);
}

// Resolve: a0 = result word, a1 = cue, a2 = parameter block; a0 returned.
void func_800B7110_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0);
    set(rdram, out, resolve(rdram, ctx, arg(ctx, 1), arg(ctx, 2)));
    set_result(ctx, out);
}
// For the cue layer's resolver: a0 = result word, a1 = cue, a2 = parameter block, a3 passed on.
void func_800B7700_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), block = arg(ctx, 2), extra = arg(ctx, 3);
    const std::uint32_t child = resolve(rdram, ctx, arg(ctx, 1), block);
    call_game(rdram, ctx, func_800B58C0, out, child, block, extra);
    set_result(ctx, out);
}

// Start: a0 = cue, a1 = parameter block, a2 = start value, a3 = end routine, sp+0x10 = its
// argument. v0 = the instance's address, or -1.
void func_800B723C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0), block = arg(ctx, 1), start_value = arg(ctx, 2), routine = arg(ctx, 3);
    const std::uint32_t argument = stack_arg(rdram, ctx, 4);
    const std::uint32_t r = allocate(rdram, ctx, heap_records, instance_size);
    if (r == 0) return set_result(ctx, no_instance);
    set(rdram, r + i_busy, 1);
    const std::uint32_t child = resolve(rdram, ctx, cue, block);
    set(rdram, r + i_child, child);
    set(rdram, r + i_cue, cue);
    set(rdram, r + i_start_value, start_value);
    set(rdram, r + i_end_routine, routine);
    set(rdram, r + i_end_argument, argument);
    const std::uint32_t h = play_case(rdram, ctx, r, child, block);
    if (h != no_instance) {
        set(rdram, r + i_handle, h);
        return set_result(ctx, r);
    }
    set(rdram, r + i_handle, no_instance);
    release(rdram, ctx, heap_records, r);
    set_result(ctx, no_instance);
}

// Update: a0 = instance, a1 = parameter block. 1 while the cue plays on; 0 when it ended.
void func_800B7318_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), block = arg(ctx, 1);
    const std::uint32_t cue = word(rdram, r + i_cue), playing = word(rdram, r + i_child);
    const std::uint32_t child = word(rdram, cue + c_recheck) != 0 ? resolve(rdram, ctx, cue, block) : playing;
    if (child == playing) {
        if (child_busy(rdram, r) && call_game(rdram, ctx, func_800B4FDC, word(rdram, r + i_handle), block) != 0)
            return set_result(ctx, 1);
    } else {
        // Only a child still playing is stopped: a handle that ended may already serve another sound.
        if (child_busy(rdram, r)) call_game(rdram, ctx, func_800B50B4, word(rdram, r + i_handle));
        const std::uint32_t h = play_case(rdram, ctx, r, child, block);
        set(rdram, r + i_handle, h);
        set(rdram, r + i_child, child);
        if (h != no_instance) return set_result(ctx, 1);
    }
    finish(rdram, ctx, r);
    set_result(ctx, 0);
}

void func_800B7410_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    if (child_busy(rdram, r) && call_game(rdram, ctx, func_800B5048, word(rdram, r + i_handle)) != 0)
        return set_result(ctx, 1);
    finish(rdram, ctx, r);
    set_result(ctx, 0);
}

void func_800B7474_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    if (child_busy(rdram, r)) call_game(rdram, ctx, func_800B50B4, word(rdram, r + i_handle));
    finish(rdram, ctx, r);
}

void func_800B74D8_body(std::uint8_t* rdram, CpuContext* ctx) { forward(rdram, ctx, func_800B5114, false); }
void func_800B7500_body(std::uint8_t* rdram, CpuContext* ctx) { forward(rdram, ctx, func_800B5154, false); }
void func_800B7528_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    set(rdram, r + i_end_routine, 0);
    set(rdram, r + i_end_argument, 0);
}
void func_800B7530_body(std::uint8_t* rdram, CpuContext* ctx) { forward(rdram, ctx, func_800B5780, true); }
void func_800B755C_body(std::uint8_t* rdram, CpuContext* ctx) { forward(rdram, ctx, func_800B57CC, true); }

// Conversion: a0 = stored copy, a1 = cue in place, a2 = payload base; v0 = 1.
void func_800B7588_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = arg(ctx, 0), t = arg(ctx, 1);
    set(rdram, t, word(rdram, s));
    set(rdram, t + cue_kind_word, kind_switch);
    set(rdram, t + 0x08, word(rdram, s + 0x08));
    quarn::store_u8(rdram, t + cue_volume, quarn::load_u8(rdram, s + 0x14));
    set(rdram, t + 0x10, 1);
    for (std::uint32_t f : {0x1Cu, 0x20u, 0x24u, 0x28u}) set(rdram, t + f, word(rdram, s + f + 4));
}
void func_800B75D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = arg(ctx, 0), t = arg(ctx, 1), base = arg(ctx, 2);
    place_children(rdram, ctx, s, t, base, 0x20, c_cases, c_count, case_size);
    call_game(rdram, ctx, func_800B7588, s, t);
    set_result(ctx, 1);
}
void func_800B7664_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = arg(ctx, 0), t = arg(ctx, 1), base = arg(ctx, 2);
    StackFrame frame(rdram, ctx, 0x50);
    const std::uint32_t copy = frame.at(0x10);
    for (std::uint32_t f = 0; f < stored_copy_size; f += 4) set(rdram, copy + f, word(rdram, s + f));
    set(rdram, copy + cue_kind_word, kind_switch);
    set(rdram, copy + 0x30, 0);
    set_result(ctx, call_game(rdram, ctx, func_800B75D4, copy, t, base));
}
