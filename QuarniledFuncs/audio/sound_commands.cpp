// Sound commands: the one entry point through which game code plays, stops, replaces and levels
// sounds, the PlayingSound records that remember every started sound (those of one owner and
// group kept next to each other), and the stops by owner, group and description.

#include "sound_manager.h"

using namespace quarniled::audio;
using namespace quarniled::audio::sound;

namespace {

constexpr std::uint32_t error_no_record = 18, error_bad_kind = 19;
constexpr std::uint32_t failed = 0xFFFFFFFEu, not_started = 0xFFFFFFFFu;
constexpr std::uint32_t refused_handle = 0xFFFFFFFFu;

// SoundDescription fields.
constexpr std::uint32_t kind = 0x04, first = 0x08, second = 0x0C, third = 0x10, fourth = 0x14, stop_style = 0x18;

std::uint32_t active(const std::uint8_t* rdram, std::uint32_t r) { return word(rdram, r + play_active); }

void free_record(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t r) { call_game(rdram, ctx, func_800AC5D8, r); }

// Stops the handle of record r: at once, or released to finish by itself by the description's style.
void stop_by_style(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t r) {
    const std::uint32_t handle = word(rdram, r + play_handle);
    if (word(rdram, word(rdram, r + play_description) + stop_style) == 0) {
        call_game(rdram, ctx, func_800B4170, handle);
    } else {
        call_game(rdram, ctx, func_800B50B4, handle);
    }
}

// Stops and frees every record `matches` accepts, by the description's style.
template <typename Match>
void stop_owned(std::uint8_t* rdram, CpuContext* ctx, Match matches) {
    for (std::uint32_t r = playing_list.head(rdram); r != 0;) {
        const std::uint32_t following = playing_list.after(rdram, r);
        if (matches(r)) {
            stop_by_style(rdram, ctx, r);
            free_record(rdram, ctx, r);
        }
        r = following;
    }
}

// Stops at once the active records `matches` accepts; frees the records `frees` accepts.
template <typename Match, typename Frees>
void stop_now(std::uint8_t* rdram, CpuContext* ctx, Match matches, Frees frees) {
    for (std::uint32_t r = playing_list.head(rdram); r != 0;) {
        const std::uint32_t following = playing_list.after(rdram, r);
        if (matches(r)) {
            const bool was_active = active(rdram, r) != 0;
            if (was_active) call_game(rdram, ctx, func_800B50B4, word(rdram, r + play_handle));
            if (frees(r, was_active)) free_record(rdram, ctx, r);
        }
        r = following;
    }
}

void set_all_group_levels(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t except) {
    for (std::uint32_t g = 0; g < word(rdram, group_count); ++g) {
        if (g != except) call_game(rdram, ctx, func_800AC1E8, g, full_level);
    }
}

} // namespace

// A new zeroed record, or 0 when 65 exist (error 18).
void func_800AC580_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (playing_list.count(rdram) >= playing_limit) {
        call_game(rdram, ctx, func_800BA00C, error_no_record, text_sound_manager);
        return set_result(ctx, 0);
    }
    set_result(ctx, allocate(rdram, ctx, heap_records, playing_size));
}

// Unlinks (when listed) and frees record a0.
void func_800AC5D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    if (word(rdram, r + playing_list.owner) == playing) playing_list.unlink(rdram, r);
    set(rdram, r + playing_list.owner, 0);
    release(rdram, ctx, heap_records, r);
}

// Registers record a0: a1 owner, a2 group, a3 parameter; stack: handle, description, cue, pitch,
// play id.
void func_800AC670_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), owner = arg(ctx, 1), g = arg(ctx, 2), parameter = arg(ctx, 3);
    const std::uint32_t handle = stack_arg(rdram, ctx, 4), description = stack_arg(rdram, ctx, 5);
    const std::uint32_t cue = stack_arg(rdram, ctx, 6), pitch = stack_arg(rdram, ctx, 7), id = stack_arg(rdram, ctx, 8);
    for (std::uint32_t o = playing_list.head(rdram); o != 0;) {
        const std::uint32_t following = playing_list.after(rdram, o);
        if (o != r && (active(rdram, o) == 0 || word(rdram, o + play_handle) == handle)) free_record(rdram, ctx, o);
        o = following;
    }
    std::uint32_t pair = 0;
    for (std::uint32_t o = playing_list.head(rdram); o != 0 && pair == 0; o = playing_list.after(rdram, o)) {
        if (active(rdram, o) != 0 && word(rdram, o + play_owner) == owner && word(rdram, o + play_group) == g) pair = o;
    }
    if (pair != 0) {
        playing_list.insert_after(rdram, r, pair);
    } else {
        playing_list.append(rdram, r);
    }
    set(rdram, r + play_owner, owner);
    set(rdram, r + play_group, g);
    set(rdram, r + play_parameter, parameter);
    set(rdram, r + play_handle, handle);
    set(rdram, r + play_description, description);
    set(rdram, r + play_cue, cue);
    set(rdram, r + play_active, 1);
    set(rdram, r + play_pitch, pitch);
    set(rdram, r + play_id, id);
}

// Lookups of the first active record: a0 owner, a1 group, a2 description or 0.
void func_800AC938_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), g = arg(ctx, 1), d = arg(ctx, 2);
    for (std::uint32_t r = playing_list.head(rdram); r != 0; r = playing_list.after(rdram, r)) {
        if (active(rdram, r) != 0 && word(rdram, r + play_owner) == owner && word(rdram, r + play_group) == g &&
            (d == 0 || word(rdram, r + play_description) == d))
            return set_result(ctx, r);
    }
    set_result(ctx, 0);
}
// a0 owner, a1 description or 0.
void func_800AC9DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), d = arg(ctx, 1);
    for (std::uint32_t r = playing_list.head(rdram); r != 0; r = playing_list.after(rdram, r)) {
        if (active(rdram, r) != 0 && word(rdram, r + play_owner) == owner &&
            (d == 0 || word(rdram, r + play_description) == d))
            return set_result(ctx, r);
    }
    set_result(ctx, 0);
}

// Stops by owner and group (a0, a1).
void func_800ACA68_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), g = arg(ctx, 1);
    stop_owned(rdram, ctx, [&](std::uint32_t r) {
        return word(rdram, r + play_owner) == owner && word(rdram, r + play_group) == g;
    });
}
// By owner, group and description (a0, a1, a2).
void func_800ACB68_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), g = arg(ctx, 1), d = arg(ctx, 2);
    stop_owned(rdram, ctx, [&](std::uint32_t r) {
        return word(rdram, r + play_owner) == owner && word(rdram, r + play_group) == g &&
               word(rdram, r + play_description) == d;
    });
}
// By owner (a0).
void func_800ACAF0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0);
    stop_owned(rdram, ctx, [&](std::uint32_t r) { return word(rdram, r + play_owner) == owner; });
}
// The group's active sounds, at once (a0).
void func_800ACBFC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t g = arg(ctx, 0);
    stop_now(
        rdram, ctx, [&](std::uint32_t r) { return word(rdram, r + play_group) == g; },
        [](std::uint32_t, bool was_active) { return was_active; });
}
// Every sound, at once.
void func_800ACC74_body(std::uint8_t* rdram, CpuContext* ctx) {
    stop_now(
        rdram, ctx, [](std::uint32_t) { return true; }, [](std::uint32_t, bool) { return true; });
}
// Every sound outside group a0, at once.
void func_800ACCD0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t g = arg(ctx, 0);
    stop_now(
        rdram, ctx, [&](std::uint32_t r) { return word(rdram, r + play_group) != g; },
        [](std::uint32_t, bool) { return true; });
}

// The pitch factor a sound starts with: uniform in [1 - x, 1 + x) for a spread x.
void func_800AD3F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), k = word(rdram, d + kind);
    std::uint32_t spread = 0;
    if (k == 1) spread = word(rdram, d + second);
    if (k == 6 || k == 7 || k == 8) spread = word(rdram, d + fourth);
    if (spread == 0) return set_result(ctx, 0x10000);
    set_result(ctx, 0x10000 - spread + call_game(rdram, ctx, func_800B2610, 2 * spread));
}

// The sound command: a0 owner, a1 group, a2 SoundDescription, a3 parameter, stack: completion
// callback or 0. v0 the play id, -1 when a callback was given but nothing will call it, -2 when
// nothing was done.
void func_800AD8D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), g = arg(ctx, 1), d = arg(ctx, 2), parameter = arg(ctx, 3);
    const std::uint32_t callback = stack_arg(rdram, ctx, 4);
    if (d == 0) return set_result(ctx, failed);
    lock(rdram, ctx);
    std::uint32_t id = word(rdram, play_id_counter);
    set(rdram, play_id_counter, id == 0xFFFFFFFDu || id == 0xFFFFFFFEu ? 1 : id + 1);
    bool failure = false, started = false;
    switch (word(rdram, d + kind)) {
    case 1:
    case 6:
    case 7:
    case 8:
    case 10: {
        const std::uint32_t r = call_game(rdram, ctx, func_800AC580);
        const std::uint32_t cue = word(rdram, d + first);
        if (r == 0) {
            failure = true;
            break;
        }
        if (cue == 0) {
            free_record(rdram, ctx, r);
            failure = true;
            break;
        }
        const std::uint32_t pitch = call_game(rdram, ctx, func_800AD3F4, d);
        const std::uint32_t listeners = word(rdram, listener_count);
        StackFrame frame(rdram, ctx, 0x40 + ((0x38 + 8 * listeners + 7) & ~7u));
        const std::uint32_t block = frame.at(0x40);
        set(rdram, block + 0x24, listeners);
        frame.set_stack_arg(4, pitch);
        call_game(rdram, ctx, func_800AD368, owner, g, d, block);
        frame.set_stack_arg(4, id);
        frame.set_stack_arg(5, r + play_active);
        const std::uint32_t handle = call_game(rdram, ctx, func_800B4E10, cue, block, parameter, callback);
        if (handle == refused_handle) {
            free_record(rdram, ctx, r);
            failure = true;
            break;
        }
        frame.set_stack_arg(4, handle);
        frame.set_stack_arg(5, d);
        frame.set_stack_arg(6, cue);
        frame.set_stack_arg(7, pitch);
        frame.set_stack_arg(8, id);
        call_game(rdram, ctx, func_800AC670, r, owner, g, parameter);
        started = callback != 0;
        break;
    }
    case 2: call_game(rdram, ctx, func_800ACB68, owner, g, word(rdram, d + first)); break;
    case 3: call_game(rdram, ctx, func_800ACA68, owner, g); break;
    case 4: {
        call_game(rdram, ctx, func_800ACB68, owner, g, word(rdram, d + first));
        StackFrame frame(rdram, ctx, 0x20);
        frame.set_stack_arg(4, callback);
        id = call_game(rdram, ctx, func_800AD8D0, owner, g, word(rdram, d + second), parameter);
        failure = id == failed;
        started = true;
        break;
    }
    case 9: call_game(rdram, ctx, func_800B53E8, word(rdram, d + first)); break;
    case 11:
        if (word(rdram, d + first) != 0) {
            call_game(rdram, ctx, func_800AC1E8, g, word(rdram, d + second));
        } else {
            call_game(rdram, ctx, func_800AC208, owner, g, word(rdram, d + second));
        }
        func_800AD74C(rdram, ctx);
        break;
    default:
        report(rdram, ctx, error_bad_kind, text_sound_manager);
        failure = true;
        break;
    }
    call_game(rdram, ctx, func_800AC080, g, d);
    unlock(rdram, ctx);
    if (failure) return set_result(ctx, failed);
    set_result(ctx, callback != 0 && !started ? not_started : id);
}

// Stops owner a0's sounds in group a1 and forgets its level there.
void func_800ADBB8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), g = arg(ctx, 1);
    lock(rdram, ctx);
    call_game(rdram, ctx, func_800ACA68, owner, g);
    call_game(rdram, ctx, func_800AC108, owner, g);
    unlock(rdram, ctx);
}

// Stops group a0 at once; its level back to full.
void func_800ADC08_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t g = arg(ctx, 0);
    lock(rdram, ctx);
    call_game(rdram, ctx, func_800ACBFC, g);
    call_game(rdram, ctx, func_800AC1E8, g, full_level);
    unlock(rdram, ctx);
}

// Stops everything; every group at full level.
void func_800ADC48_body(std::uint8_t* rdram, CpuContext* ctx) {
    lock(rdram, ctx);
    func_800ACC74(rdram, ctx);
    set_all_group_levels(rdram, ctx, 0xFFFFFFFFu);
    unlock(rdram, ctx);
}

// Stops everything outside group a0; those groups at full level.
void func_800ADCA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t g = arg(ctx, 0);
    lock(rdram, ctx);
    call_game(rdram, ctx, func_800ACCD0, g);
    set_all_group_levels(rdram, ctx, g);
    unlock(rdram, ctx);
}

// Owner a0's level in group a1 = a2, then every sound refreshed.
void func_800AE488_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), g = arg(ctx, 1), level = arg(ctx, 2);
    lock(rdram, ctx);
    call_game(rdram, ctx, func_800AC208, owner, g, level);
    func_800AD74C(rdram, ctx);
    unlock(rdram, ctx);
}

// Pause and resume every sound, once the audio is ready.
void func_800AE394_body(std::uint8_t* rdram, CpuContext* ctx) {
    lock(rdram, ctx);
    if (word(rdram, audio_ready) != 0) func_800B5254(rdram, ctx);
    unlock(rdram, ctx);
}
void func_800AE3CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    lock(rdram, ctx);
    if (word(rdram, audio_ready) != 0) func_800B5308(rdram, ctx);
    unlock(rdram, ctx);
}
