// The cue layer's front: the pool of sound handles that stand for started cues, the start
// dispatcher by cue kind, the per-kind operation table every later operation goes through,
// pause-all and resume-all, the music handles, the conversion and release of stored cues, the
// resolution of a cue through its selecting kinds, and the start-up of the whole layer. Every
// routine runs under the audio lock its caller holds.

#include "cue_layer.h"
#include "quarniled/globals.h"

using namespace quarniled::audio;
using namespace quarniled::audio::cues;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t error_no_handle = 20;
constexpr std::uint32_t pause_counter = 0x800CA2F4u;
constexpr std::uint32_t sample_layer_state = 0x800E0A70u, sequence_layer_state = 0x800E0A74u;
constexpr std::uint32_t layer_count = 32, layer_size = 28, layer_free = 0x0C;
constexpr std::uint32_t music_fade = 2000;

std::uint32_t handle_at(std::uint32_t i) { return handle_pool + handle_size * i; }
std::uint32_t cue_kind(const std::uint8_t* rdram, std::uint32_t h) {
    return word(rdram, word(rdram, h + handle_cue) + cue_kind_word);
}
std::uint32_t instance(const std::uint8_t* rdram, std::uint32_t h) { return word(rdram, h + handle_instance); }
bool in_use(const std::uint8_t* rdram, std::uint32_t h) { return word(rdram, h + handle_free) == 0; }

void bad_kind(std::uint8_t* rdram, CpuContext* ctx) { report(rdram, ctx, error_bad_kind, text_cue_layer); }

// Calls operation `slot` of the handle's kind with a0 = the instance and a1-a3 as the caller gave them.
std::uint32_t kind_operation(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t h, std::uint32_t slot) {
    const std::uint32_t op = word(rdram, kind_ops + kind_ops_size * cue_kind(rdram, h) + 4 * slot);
    set_arg(ctx, 0, instance(rdram, h));
    get_function(op)(rdram, ctx);
    return result(ctx);
}

void free_handle(std::uint8_t* rdram, std::uint32_t h) {
    const std::uint32_t busy = word(rdram, h + handle_busy);
    if (busy != 0) {
        set(rdram, busy, 0);
        set(rdram, h + handle_busy, 0);
    }
    set(rdram, h + handle_free, 1);
}

std::uint32_t take(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t i = 0; i < handle_count; ++i) {
        const std::uint32_t h = handle_at(i);
        if (word(rdram, h + handle_free) == 0) continue;
        set(rdram, h + handle_starting, 1);
        set(rdram, h + handle_valid, 1);
        set(rdram, h + handle_free, 0);
        set(rdram, h + handle_instance, no_instance);
        return h;
    }
    call_game(rdram, ctx, func_800BA00C, error_no_handle, text_cue_layer, 3);
    return no_instance;
}

std::uint32_t fill(std::uint8_t* rdram, std::uint32_t h, std::uint32_t started, std::uint32_t cue, std::uint32_t busy,
                   std::uint32_t music) {
    const std::uint32_t kind = word(rdram, cue + cue_kind_word);
    for (std::uint32_t i = 0; i < handle_count; ++i) {
        const std::uint32_t e = handle_at(i);
        if (!in_use(rdram, e)) continue;
        const bool failed = instance(rdram, e) == no_instance && word(rdram, e + handle_starting) == 0;
        const bool stale = started != no_instance && instance(rdram, e) == started && cue_kind(rdram, e) == kind;
        const bool ended = word(rdram, e + handle_valid) == 0;
        if (failed || stale || ended) free_handle(rdram, e);
    }
    if (started == no_instance) {
        set(rdram, h + handle_free, 1);
        set(rdram, h + handle_busy, 0);
        return no_instance;
    }
    set(rdram, h + handle_busy, busy);
    set(rdram, h + handle_instance, started);
    set(rdram, h + handle_cue, cue);
    set(rdram, h + handle_free, 0);
    set(rdram, h + handle_starting, 0);
    set(rdram, h + handle_valid, 1);
    set(rdram, h + handle_music, music);
    set(rdram, h + handle_stamp, 0);
    if (busy != 0) set(rdram, busy, 1);
    return h;
}

// The start routine of each kind; kinds 4 and 6 also get the handle's valid-flag address.
struct KindStart {
    GameFunction start;
    bool takes_valid_flag;
};
KindStart kind_start(std::uint32_t kind) {
    switch (kind) {
    case kind_sample: return {func_800B7F58, false};
    case kind_sequence: return {func_800B1D8C, false};
    case kind_list: return {func_800B63FC, true};
    case kind_layered: return {func_800B4ACC, true};
    case kind_switch: return {func_800B723C, false};
    case kind_random: return {func_800B5CDC, false};
    default: return {nullptr, false};
    }
}

// Kind 2 only: the sequence routine with a0 = the instance (and a1), else audio error 21 and 0.
std::uint32_t on_sequence(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t h, GameFunction f, std::uint32_t a1 = 0) {
    if (cue_kind(rdram, h) != kind_sequence) {
        bad_kind(rdram, ctx);
        return 0;
    }
    return call_game(rdram, ctx, f, instance(rdram, h), a1);
}

struct KindSwitch {
    std::uint32_t kind;
    GameFunction notify, query;
};
constexpr KindSwitch by_kind[] = {
    {kind_sample, func_800B7FA0, func_800B8108}, {kind_sequence, func_800B1F4C, func_800B21B4},
    {kind_list, func_800B6B2C, func_800B6C40},   {kind_layered, func_800B4C40, func_800B4D24},
    {kind_switch, func_800B7528, func_800B755C}, {kind_random, func_800B5EC8, func_800B5F1C},
    {kind_music, func_800AC05C, func_800AC06C},
};
const KindSwitch* find_kind(std::uint32_t kind) {
    for (const KindSwitch& k : by_kind) {
        if (k.kind == kind) return &k;
    }
    return nullptr;
}

// A selecting kind's resolver writes its answer into a result word of ours.
std::uint32_t resolve_through(std::uint8_t* rdram, CpuContext* ctx, GameFunction f, std::uint32_t cue, std::uint32_t a2,
                              std::uint32_t a3) {
    StackFrame frame(rdram, ctx, 0x18);
    const std::uint32_t out = frame.at(0x10);
    set(rdram, out, 0);
    call_game(rdram, ctx, f, out, cue, a2, a3);
    return word(rdram, out);
}

} // namespace

// ---- the handle pool ----

// Take: v0 = a starting handle, or -1 (audio error 20) when all 64 are in use.
void func_800B40A4_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, take(rdram, ctx)); }

// Free: a0 = handle; its caller's busy word is cleared.
void func_800B4150_body(std::uint8_t* rdram, CpuContext* ctx) { free_handle(rdram, arg(ctx, 0)); }

// Let go: a0 = handle; no result. The handle lets go of its caller's busy word and keeps
// everything else: its instance plays on and ends as it would have, and whatever frees the handle
// afterwards (an ended update or poll, a stop, the reclaim pass of a later fill) no longer writes
// that word. The sound manager releases a sound this way when a stop by owner meets stop style 0:
// the busy word is the active word of its PlayingSound, which it frees right after, so the word
// must not be written once that memory serves something else. The busy word itself is the
// caller's and is left as it is; so is everything the kind's player was given at the start.
void func_800B4170_body(std::uint8_t* rdram, CpuContext* ctx) { set(rdram, arg(ctx, 0) + handle_busy, 0); }

// Fill: a0 = handle, a1 = start result, a2 = cue, sp+0x10 = busy word or 0, sp+0x14 = music flag.
void func_800B4178_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx,
               fill(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), stack_arg(rdram, ctx, 4), stack_arg(rdram, ctx, 5)));
}

void func_800B4D2C_body(std::uint8_t* rdram, CpuContext*) {
    for (std::uint32_t i = 0; i < handle_count; ++i) {
        set(rdram, handle_at(i) + handle_free, 1);
        set(rdram, handle_at(i) + handle_busy, 0);
    }
    for (std::uint32_t i = 0; i < layer_count; ++i) set(rdram, layer_pool + layer_size * i + layer_free, 1);
}

// ---- starting ----

// Play: a0 = cue, a1 = source block, a2 and a3 passed through, sp+0x10 = play id, sp+0x14 = busy
// word or 0. v0 = the handle, or -1.
void func_800B4E10_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0), source = arg(ctx, 1), p2 = arg(ctx, 2), p3 = arg(ctx, 3);
    const std::uint32_t id = stack_arg(rdram, ctx, 4), busy = stack_arg(rdram, ctx, 5);
    const std::uint32_t h = take(rdram, ctx);
    if (h == no_instance) return set_result(ctx, no_instance);
    const std::uint32_t kind = word(rdram, cue + cue_kind_word);
    std::uint32_t started = no_instance;
    StackFrame frame(rdram, ctx, 0x20);
    if (kind == kind_music) {
        frame.set_stack_arg(4, p3);
        frame.set_stack_arg(5, id);
        frame.set_stack_arg(6, h + handle_valid);
        started = call_game(rdram, ctx, func_800ABCFC, no_instance, cue, source, p2);
    } else if (const KindStart k = kind_start(kind); k.start != nullptr) {
        frame.set_stack_arg(4, id);
        if (k.takes_valid_flag) frame.set_stack_arg(5, h + handle_valid);
        started = call_game(rdram, ctx, k.start, cue, source, p2, p3);
    } else {
        bad_kind(rdram, ctx);
    }
    set_result(ctx, fill(rdram, h, started, cue, busy, 0));
}

// Music start: a0 = cue of kind 2, a1-a3 and sp+0x10 passed to the sequence start.
void func_800B5458_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0), a1 = arg(ctx, 1), a2 = arg(ctx, 2), a3 = arg(ctx, 3);
    const std::uint32_t w = stack_arg(rdram, ctx, 4);
    const std::uint32_t h = take(rdram, ctx);
    if (h == no_instance) return set_result(ctx, no_instance);
    std::uint32_t started = no_instance;
    if (word(rdram, cue + cue_kind_word) == kind_sequence) {
        StackFrame frame(rdram, ctx, 0x20);
        frame.set_stack_arg(4, w);
        started = call_game(rdram, ctx, func_800B21BC, cue, a1, a2, a3);
    } else {
        bad_kind(rdram, ctx);
    }
    set_result(ctx, fill(rdram, h, started, cue, 0, 1));
}

// ---- operations on a handle ----

// Update (a1 = source block) and poll: the kind's value; the handle is freed when it is 0.
void func_800B4FDC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t h = arg(ctx, 0);
    const std::uint32_t v = kind_operation(rdram, ctx, h, op_update);
    if (v == 0) free_handle(rdram, h);
    set_result(ctx, v);
}
void func_800B5048_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t h = arg(ctx, 0);
    const std::uint32_t v = kind_operation(rdram, ctx, h, op_poll);
    if (v == 0) free_handle(rdram, h);
    set_result(ctx, v);
}

// Stop: the kind's stop while the handle is in use; the handle is freed in every case.
void func_800B50B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t h = arg(ctx, 0);
    if (in_use(rdram, h)) kind_operation(rdram, ctx, h, op_stop);
    free_handle(rdram, h);
}

void func_800B5114_body(std::uint8_t* rdram, CpuContext* ctx) { kind_operation(rdram, ctx, arg(ctx, 0), op_pause); }
void func_800B5154_body(std::uint8_t* rdram, CpuContext* ctx) { kind_operation(rdram, ctx, arg(ctx, 0), op_resume); }

// Query: -2 once the instance has ended, else the kind's value.
void func_800B5780_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t h = arg(ctx, 0);
    if (word(rdram, h + handle_valid) == 0) return set_result(ctx, ended_query);
    set_result(ctx, kind_operation(rdram, ctx, h, op_query));
}

// Release notification and second query: a switch on the kind.
void func_800B5194_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t h = arg(ctx, 0);
    const KindSwitch* k = find_kind(cue_kind(rdram, h));
    if (k == nullptr) return bad_kind(rdram, ctx);
    call_game(rdram, ctx, k->notify, instance(rdram, h));
}
void func_800B57CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t h = arg(ctx, 0);
    if (word(rdram, h + handle_valid) == 0) return set_result(ctx, no_instance);
    const KindSwitch* k = find_kind(cue_kind(rdram, h));
    if (k == nullptr) {
        bad_kind(rdram, ctx);
        return set_result(ctx, no_instance);
    }
    set_result(ctx, call_game(rdram, ctx, k->query, instance(rdram, h)));
}

// Music handles pause and resume through the sequence player.
void func_800B5738_body(std::uint8_t* rdram, CpuContext* ctx) { on_sequence(rdram, ctx, arg(ctx, 0), func_800B24F8); }
void func_800B56F0_body(std::uint8_t* rdram, CpuContext* ctx) { on_sequence(rdram, ctx, arg(ctx, 0), func_800B2514); }

// Pause-all stamps every live, unstamped handle with the counter and pauses it; the counter rises.
void func_800B5254_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t stamp = word(rdram, pause_counter);
    for (std::uint32_t i = 0; i < handle_count; ++i) {
        const std::uint32_t h = handle_at(i);
        if (word(rdram, h + handle_valid) == 0 || !in_use(rdram, h) || word(rdram, h + handle_stamp) != 0) continue;
        set(rdram, h + handle_stamp, stamp);
        if (word(rdram, h + handle_music) == 0) {
            kind_operation(rdram, ctx, h, op_pause);
        } else {
            call_game(rdram, ctx, func_800B5738, h);
        }
    }
    set(rdram, pause_counter, stamp + 1);
}

// Resume-all lowers the counter, then resumes every live handle whose stamp is not above it
// (handles never paused, with stamp 0, included).
void func_800B5308_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto counter = static_cast<std::int32_t>(word(rdram, pause_counter) - 1);
    set(rdram, pause_counter, static_cast<std::uint32_t>(counter));
    for (std::uint32_t i = 0; i < handle_count; ++i) {
        const std::uint32_t h = handle_at(i);
        if (word(rdram, h + handle_valid) == 0 || !in_use(rdram, h)) continue;
        if (static_cast<std::int32_t>(word(rdram, h + handle_stamp)) > counter) continue;
        set(rdram, h + handle_stamp, 0);
        if (word(rdram, h + handle_music) == 0) {
            kind_operation(rdram, ctx, h, op_resume);
        } else {
            call_game(rdram, ctx, func_800B56F0, h);
        }
    }
}

// Music poll: the sequence's state; 0 frees the handle.
void func_800B5524_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t h = arg(ctx, 0);
    const std::uint32_t v = on_sequence(rdram, ctx, h, func_800B246C);
    if (v == 0) free_handle(rdram, h);
    set_result(ctx, v);
}
// Queue a next song (a1 = cue) and cross-fade to one; the handle takes the new cue in every case.
void func_800B5598_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t h = arg(ctx, 0), next = arg(ctx, 1);
    on_sequence(rdram, ctx, h, func_800B2488, next);
    set(rdram, h + handle_cue, next);
}
void func_800B5600_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t h = arg(ctx, 0), next = arg(ctx, 1);
    on_sequence(rdram, ctx, h, func_800B2530, next);
    set(rdram, h + handle_cue, next);
}
void func_800B5668_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_800B259C, instance(rdram, arg(ctx, 0)), music_fade);
}
void func_800B5688_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t h = arg(ctx, 0);
    if (in_use(rdram, h)) call_game(rdram, ctx, func_800B24A8, instance(rdram, h));
    free_handle(rdram, h);
}

// ---- cue preparation ----

// Convert: a0 = the stored copy, a1 = the cue in place, a2 = the resource's data base.
void func_800B48FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t stored = arg(ctx, 0), cue = arg(ctx, 1), base = arg(ctx, 2);
    const std::uint32_t kind = word(rdram, stored + cue_kind_word);
    set(rdram, cue + cue_kind_word, kind);
    GameFunction convert = nullptr;
    switch (kind) {
    case kind_sample: convert = func_800B80B4; break;
    case kind_sequence: convert = func_800B2108; break;
    case kind_list: convert = func_800B61FC; break;
    case kind_stored_switch: convert = func_800B7664; break;
    case kind_layered: convert = func_800B4C84; break;
    case kind_switch: convert = func_800B75D4; break;
    case kind_random: convert = func_800B5F8C; break;
    case kind_music: convert = func_800ABBA4; break;
    default: bad_kind(rdram, ctx); return set_result(ctx, 0);
    }
    set_result(ctx, call_game(rdram, ctx, convert, stored, cue, base));
}

// Release: a0 = runtime cue; it is kind 0 afterwards.
void func_800B49D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0);
    switch (word(rdram, cue + cue_kind_word)) {
    case kind_sequence: call_game(rdram, ctx, func_800B2154, cue); break;
    case kind_sample: call_game(rdram, ctx, func_800B80D0, cue); break;
    case kind_music: call_game(rdram, ctx, func_800ABC34, cue); break;
    default: break;
    }
    set(rdram, cue + cue_kind_word, 0);
}

// Resolve: a0 = result word, a1 = cue or 0, a2 and a3 passed on; v0 = a0.
void func_800B58C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), cue = arg(ctx, 1), a2 = arg(ctx, 2), a3 = arg(ctx, 3);
    std::uint32_t resolved = 0;
    if (cue != 0) {
        switch (word(rdram, cue + cue_kind_word)) {
        case kind_sample:
        case kind_sequence:
        case 3:
        case kind_list:
        case kind_music: resolved = cue; break;
        case kind_switch: resolved = resolve_through(rdram, ctx, func_800B7700, cue, a2, a3); break;
        case kind_random: resolved = resolve_through(rdram, ctx, func_800B601C, cue, a2, a3); break;
        default:
            bad_kind(rdram, ctx);
            resolved = word(rdram, unresolved_cue);
            break;
        }
    }
    set(rdram, out, resolved);
    set_result(ctx, out);
}

// ---- start-up and small entries ----

// Cue layer start: a0 = the audio start's settings; v0 = 3.
void func_800B4D80_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t settings = arg(ctx, 0);
    func_800B4D2C(rdram, ctx);
    set(rdram, sample_layer_state, call_game(rdram, ctx, func_800B8124, settings));
    {
        StackFrame frame(rdram, ctx, 0x18);
        const std::uint32_t distances = frame.at(0x10);
        call_game(rdram, ctx, func_800B6C50, distances);
        call_game(rdram, ctx, func_800B84E8, distances);
    }
    set(rdram, sequence_layer_state, call_game(rdram, ctx, func_800B16BC, settings));
    call_game(rdram, ctx, func_800B6290);
    call_game(rdram, ctx, func_800ABB4C);
    set_result(ctx, 3);
}

// World scale (16.16, 0 for none): the Doppler factor and the sample layer's hook.
void func_800B4DE4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scale = arg(ctx, 0);
    call_game(rdram, ctx, func_800B6E98, scale);
    call_game(rdram, ctx, func_800B8190, scale);
}

// Size of a copy of a source block with its 8-byte listener entries.
void func_800B60A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, 72 + 8 * word(rdram, arg(ctx, 0) + 0x24));
}

void func_800B53C0_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, word(rdram, stereo_word)); }
void func_800B53CC_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, call_game(rdram, ctx, func_800ABFA4)); }
