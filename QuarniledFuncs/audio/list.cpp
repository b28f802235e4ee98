// List cues (kind 4): children played one after another, with a loop section that repeats a
// given number of times and an optional repetition of the whole list. Ten instances at a time;
// each keeps its own copy of the caller's source block for the children it starts later.

#include "cue_layer.h"

using namespace quarniled::audio;
using namespace quarniled::audio::cues;

namespace {

// The runtime cue.
constexpr std::uint32_t c_repeat = 0x14, c_loop_start = 0x18, c_loop_end = 0x1C, c_passes = 0x20, c_count = 0x24,
                        c_entries = 0x28, c_count_again = 0x2C;
constexpr std::uint32_t entry_size = 16, e_cue = 0x0C;

// ListCueInstance.
constexpr std::uint32_t pool = 0x800E0A80u, pool_count = 10, instance_size = 68;
constexpr std::uint32_t i_in_use = 0x00, i_child_busy = 0x04, i_paused = 0x08, i_reset = 0x0C, i_busy = 0x10,
                        i_cue = 0x14, i_entry = 0x18, i_index = 0x1C, i_handle = 0x20, i_passes = 0x24,
                        i_loop_start = 0x28, i_loop_end = 0x2C, i_source = 0x30, i_start_value = 0x34,
                        i_end_routine = 0x38, i_end_argument = 0x3C, i_advancing = 0x40;

constexpr std::uint32_t global_word = 0x800E0D28u, global_byte = 0x800E0D2Cu, global_last = 0x800E0D30u;
constexpr std::uint32_t error_no_list = 22, error_bad_loop = 27;
constexpr std::uint32_t text_list = 0x800CD6D8u;

std::int32_t s32(const std::uint8_t* rdram, std::uint32_t a) { return static_cast<std::int32_t>(word(rdram, a)); }
std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::uint32_t entry_at(const std::uint8_t* rdram, std::uint32_t cue, std::uint32_t index) {
    return word(rdram, cue + c_entries) + entry_size * index;
}

// The cue layer's play with no end routine and the busy word given: the handle or -1.
std::uint32_t play_entry(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t child, std::uint32_t source,
                         std::uint32_t start_value, std::uint32_t busy) {
    return play_child(rdram, ctx, child, source, start_value, 0, 0, busy);
}

void clear_caller_busy(std::uint8_t* rdram, std::uint32_t r) {
    const std::uint32_t busy = word(rdram, r + i_busy);
    if (busy != 0) set(rdram, busy, 0);
}

// Calls the end routine once (a0 = its argument, a1 = 0) and forgets it.
void end_list(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t r) {
    const std::uint32_t routine = word(rdram, r + i_end_routine);
    if (routine != 0) call_game(rdram, ctx, get_function(routine), word(rdram, r + i_end_argument), 0);
    set(rdram, r + i_end_routine, 0);
    set(rdram, r + i_end_argument, 0);
}

// The operations receive the instance's index; one outside the pool reaches no instance.
std::uint32_t at(std::uint32_t index) { return index < pool_count ? pool + instance_size * index : 0; }

bool child_busy(const std::uint8_t* rdram, std::uint32_t r) { return word(rdram, r + i_child_busy) != 0; }
bool in_use(const std::uint8_t* rdram, std::uint32_t r) { return word(rdram, r + i_in_use) != 0; }

} // namespace

// Pool reset: every instance free with no child and no source copy; v0 = 3.
void func_800B6290_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t k = 0; k < pool_count; ++k) {
        const std::uint32_t r = pool + instance_size * k;
        for (std::uint32_t f = 0; f < instance_size; f += 4) set(rdram, r + f, 0);
        set(rdram, r + i_reset, 1);
        set(rdram, r + i_index, no_instance);
        set(rdram, r + i_handle, no_instance);
    }
    set(rdram, global_word, 1);
    quarn::store_u8(rdram, global_byte, 0);
    set(rdram, global_last, 0);
    set_result(ctx, 3);
}

// Source copy: a0 = instance, a1 = source block. Make, refresh and free.
void func_800B611C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), source = arg(ctx, 1);
    const std::uint32_t size = call_game(rdram, ctx, func_800B60A0, source);
    const std::uint32_t copy = allocate(rdram, ctx, heap_records, size);
    if (copy != 0) call_game(rdram, ctx, func_8000C08C, copy, source, size);
    set(rdram, r + i_source, copy);
    set_result(ctx, copy);
}
void func_800B6184_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), copy = word(rdram, r + i_source);
    if (copy != 0) release(rdram, ctx, heap_records, copy);
    set(rdram, r + i_source, 0);
}
void func_800B60B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), source = arg(ctx, 1);
    call_game(rdram, ctx, func_800B6184, r);
    set_result(ctx, call_game(rdram, ctx, func_800B611C, r, source));
}

// Start: a0 = cue, a1 = source block, a2 = start value, a3 = end routine, sp+0x10 = its argument,
// sp+0x14 = the caller's busy word or 0. v0 = the instance's index, or -1.
void func_800B63FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0), source = arg(ctx, 1), start_value = arg(ctx, 2), routine = arg(ctx, 3);
    const std::uint32_t argument = stack_arg(rdram, ctx, 4), busy = stack_arg(rdram, ctx, 5);
    if (busy != 0) set(rdram, busy, 0);
    std::uint32_t k = 0;
    while (k < pool_count && in_use(rdram, pool + instance_size * k)) ++k;
    if (k == pool_count) {
        call_game(rdram, ctx, func_800BA00C, error_no_list, text_list, 3);
        return set_result(ctx, no_instance);
    }
    const std::uint32_t count = word(rdram, cue + c_count);
    if (count == 0) return set_result(ctx, no_instance);
    if (count <= word(rdram, cue + c_loop_start) || count <= word(rdram, cue + c_loop_end)) {
        call_game(rdram, ctx, func_800BA00C, error_bad_loop, text_list, 3);
        return set_result(ctx, no_instance);
    }
    const std::uint32_t r = pool + instance_size * k;
    const std::uint32_t first = entry_at(rdram, cue, 0);
    const std::uint32_t h = play_entry(rdram, ctx, word(rdram, first + e_cue), source, start_value, r + i_child_busy);
    if (h == no_instance) {
        set(rdram, r + i_in_use, 0);
        return set_result(ctx, no_instance);
    }
    set(rdram, r + i_cue, cue);
    set(rdram, r + i_entry, first);
    set(rdram, r + i_index, 0);
    set(rdram, r + i_handle, h);
    set(rdram, r + i_passes, word(rdram, cue + c_passes));
    set(rdram, r + i_loop_start, word(rdram, cue + c_loop_start));
    set(rdram, r + i_loop_end, word(rdram, cue + c_loop_end));
    set(rdram, r + i_start_value, start_value);
    set(rdram, r + i_end_routine, routine);
    set(rdram, r + i_end_argument, argument);
    set(rdram, r + i_busy, busy);
    set(rdram, r + i_paused, 0);
    set(rdram, r + i_reset, 0);
    set(rdram, r + i_advancing, 0);
    call_game(rdram, ctx, word(rdram, r + i_source) == 0 ? func_800B611C : func_800B60B0, r, source);
    set(rdram, r + i_in_use, 1);
    if (busy != 0) set(rdram, busy, 1);
    set_result(ctx, k);
}

// Advance: a0 = instance index. Starts the next entry that starts, through the loop section and the
// repetition; a list that runs out ends and calls its end routine.
void func_800B66A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t k = arg(ctx, 0), r = at(k);
    if (r == 0) return set_result(ctx, 0);
    set(rdram, r + i_advancing, 1);
    const std::uint32_t cue = word(rdram, r + i_cue);
    const auto count = static_cast<std::int32_t>(word(rdram, cue + c_count));
    bool finished = false;
    // A repeating list whose children all refuse would go round for ever: a second return to the
    // first entry with nothing started in between ends it.
    bool wrapped_without_start = false;
    while (in_use(rdram, r)) {
        set(rdram, r + i_handle, no_instance);
        std::int32_t index = s32(rdram, r + i_index);
        const std::int32_t passes = s32(rdram, r + i_passes);
        if (passes == -1) {
            if (index < count - 1) {
                ++index;
            } else if (word(rdram, cue + c_repeat) == 0 || wrapped_without_start) {
                finished = true;
            } else {
                index = 0;
                set(rdram, r + i_passes, word(rdram, cue + c_passes));
                wrapped_without_start = true;
            }
        } else if (index < s32(rdram, r + i_loop_end)) {
            ++index;
        } else {
            index = static_cast<std::int16_t>(word(rdram, r + i_loop_start) & 0xFFFF);
            set(rdram, r + i_passes, u(passes - 1));
        }
        if (finished) {
            set(rdram, r + i_in_use, 0);
            break;
        }
        const std::uint32_t e = entry_at(rdram, cue, u(index));
        set(rdram, r + i_index, u(index));
        set(rdram, r + i_entry, e);
        const std::uint32_t h = play_entry(rdram, ctx, word(rdram, e + e_cue), word(rdram, r + i_source),
                                           word(rdram, r + i_start_value), r + i_child_busy);
        if (h != no_instance) {
            set(rdram, r + i_handle, h);
            set(rdram, r + i_in_use, 1);
            set(rdram, r + i_paused, 0);
            break;
        }
    }
    if (finished) end_list(rdram, ctx, r);
    if (finished || word(rdram, r + i_handle) == no_instance) clear_caller_busy(rdram, r);
    set(rdram, r + i_advancing, 0);
}

// Update or poll: a0 = instance index, a1 = source block, a2 = update flag. v0 non-zero while the
// child plays on; otherwise the list advances and v0 = 0.
void func_800B6364_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t k = arg(ctx, 0), r = at(k), source = arg(ctx, 1), update = arg(ctx, 2);
    if (r == 0) return set_result(ctx, 0);
    if (child_busy(rdram, r)) {
        const std::uint32_t h = word(rdram, r + i_handle);
        const std::uint32_t on =
            update != 0 ? call_game(rdram, ctx, func_800B4FDC, h, source) : call_game(rdram, ctx, func_800B5048, h);
        if (on != 0) return set_result(ctx, on);
    }
    set(rdram, r + i_handle, no_instance);
    call_game(rdram, ctx, func_800B66A0, k);
    set_result(ctx, 0);
}

// Operations: a0 = the instance index. Update: a1 = source block; a1 = source block; the copy is refreshed and the
// update forwarded with it.
void func_800B6B6C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t k = arg(ctx, 0), r = at(k), source = arg(ctx, 1);
    if (r == 0) return set_result(ctx, 0);
    if (in_use(rdram, r)) {
        call_game(rdram, ctx, func_800B60B0, r, source);
        call_game(rdram, ctx, func_800B6364, k, word(rdram, r + i_source), 1);
    }
    set_result(ctx, word(rdram, r + i_in_use));
}
void func_800B6BF4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t k = arg(ctx, 0), r = at(k);
    if (r == 0) return set_result(ctx, 0);
    if (in_use(rdram, r)) call_game(rdram, ctx, func_800B6364, k, word(rdram, r + i_source), 0);
    set_result(ctx, word(rdram, r + i_in_use));
}

void func_800B6960_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t k = arg(ctx, 0), r = at(k);
    if (r == 0) return set_result(ctx, 0);
    if (!in_use(rdram, r)) return;
    set(rdram, r + i_in_use, 0);
    if (child_busy(rdram, r)) call_game(rdram, ctx, func_800B50B4, word(rdram, r + i_handle));
    end_list(rdram, ctx, r);
    clear_caller_busy(rdram, r);
    set(rdram, r + i_index, no_instance);
    set(rdram, r + i_handle, no_instance);
}

void func_800B6A3C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t k = arg(ctx, 0), r = at(k);
    if (r == 0) return set_result(ctx, 0);
    if (!in_use(rdram, r) || !child_busy(rdram, r) || word(rdram, r + i_paused) != 0) return;
    call_game(rdram, ctx, func_800B5114, word(rdram, r + i_handle));
    set(rdram, r + i_paused, 1);
}
void func_800B6AC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t k = arg(ctx, 0), r = at(k);
    if (r == 0) return set_result(ctx, 0);
    if (!in_use(rdram, r) || word(rdram, r + i_paused) == 0) return;
    call_game(rdram, ctx, func_800B5154, word(rdram, r + i_handle));
    set(rdram, r + i_paused, 0);
}
void func_800B6B2C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t k = arg(ctx, 0), r = at(k);
    if (r == 0) return set_result(ctx, 0);
    set(rdram, r + i_end_routine, 0);
    set(rdram, r + i_end_argument, 0);
}
void func_800B6C38_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, no_instance); }
void func_800B6C40_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, no_instance); }

// Conversion: a0 = stored copy, a1 = cue in place, a2 = payload base; v0 = 1.
void func_800B61A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = arg(ctx, 0), t = arg(ctx, 1);
    copy_composite_header(rdram, s, t); // +0x14 repeat flag, +0x18 loop start
    set(rdram, t + c_loop_end, word(rdram, s + 0x20));
    set(rdram, t + c_passes, word(rdram, s + 0x24) - 1);
    set(rdram, t + c_count, word(rdram, s + 0x28));
    set(rdram, t + c_count_again, word(rdram, s + 0x28));
}
void func_800B61FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = arg(ctx, 0), t = arg(ctx, 1), base = arg(ctx, 2);
    const std::uint32_t entries = word(rdram, s + 0x10) + base, count = word(rdram, s + 0x28);
    set(rdram, t + c_entries, entries);
    resolve_children(rdram, ctx, entries + e_cue, entry_size, count);
    call_game(rdram, ctx, func_800B61A4, s, t);
    set_result(ctx, 1);
}
