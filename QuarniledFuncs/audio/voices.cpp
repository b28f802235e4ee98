// Sample voice operations: the four voice lists, entering, starting, stopping and releasing a
// voice, handing its level, pan, pitch and effect send to the synthesizer, its lifetime count and
// the two searches for a voice to give up. A synthesizer voice is never started at once: the
// start goes on a deferred call list that the sample player's client of the synthesizer runs the
// next time the synthesizer calls it. Also the random value of the sound manager and random cues.

#include "sound_manager.h"

#include <bit>
#include <cmath>

#include "quarniled/globals.h"

using namespace quarniled::audio;
using quarniled::audio::sound::List;
using quarniled::audio::sound::entered_voices;
using quarniled::audio::sound::free_voices;
using quarniled::audio::sound::kept_voices;
using quarniled::audio::sound::playing_voices;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t synthesizer = 0x800CA1B4u;
constexpr std::uint32_t deferred_list = 0x800DFED4u, deferred_count = 0x800DFECCu, deferred_capacity = 0x800DFED0u;
constexpr std::uint32_t client_player = 0x800DFED8u, client_handler = 0x800B2794u;
constexpr std::uint32_t handler_interval = 16000;

// SampleVoice fields used here.
constexpr std::uint32_t v_state = 0x00, v_lifetime = 0x04, v_callback = 0x14, v_callback_arg = 0x18, v_block = 0x20,
                        v_time = 0x30, v_scale = 0x34, v_pitch = 0x38, v_level = 0x3E, v_pan = 0x40, v_effect = 0x41,
                        v_owner = 0x50;
constexpr std::uint32_t has_voice = 0x01, entered = 0x02, keep_stopped = 0x04, marked = 0x08, idle = 0x10;
constexpr std::uint32_t forever = 32000;
constexpr std::uint32_t deferred_start = 0x800B2AA0u;

std::uint32_t synth(const std::uint8_t* rdram) { return word(rdram, synthesizer); }
// The voice's SDK voice, allocation parameters and wave table (its synthesizer block).
std::uint32_t sdk_voice(const std::uint8_t* rdram, std::uint32_t v) { return word(rdram, word(rdram, v + v_block)); }
std::uint32_t level(const std::uint8_t* rdram, std::uint32_t v) {
    return static_cast<std::uint32_t>(
        static_cast<std::int32_t>(static_cast<std::int16_t>(quarn::load_u16(rdram, v + v_level))));
}

void move_to(std::uint8_t* rdram, std::uint32_t v, const List& target) {
    const std::uint32_t from = word(rdram, v + v_owner);
    if (from != 0) List{from, target.next, target.previous, target.owner}.unlink(rdram, v);
    set(rdram, v + v_owner, 0);
    target.append(rdram, v);
}

void add_engaged(std::uint8_t* rdram, std::int32_t delta) {
    set(rdram, voices_engaged, word(rdram, voices_engaged) + static_cast<std::uint32_t>(delta));
}

void defer(std::uint8_t* rdram, std::uint32_t routine, std::uint32_t argument) {
    const std::uint32_t n = word(rdram, deferred_count);
    if (n >= word(rdram, deferred_capacity)) return;
    const std::uint32_t e = word(rdram, deferred_list) + 8 * n;
    set(rdram, e, routine);
    set(rdram, e + 4, argument);
    set(rdram, deferred_count, n + 1);
}

void reset(std::uint8_t* rdram, std::uint32_t v) {
    for (std::uint32_t f : {0x04u, 0x08u, 0x0Cu, 0x10u, 0x14u, 0x18u, 0x1Cu}) set(rdram, v + f, 0);
    quarn::store_u16(rdram, v + v_level, 0);
    for (std::uint32_t b : {0x42u, 0x43u, 0x44u}) quarn::store_u8(rdram, v + b, 0);
    set(rdram, v + v_scale, std::bit_cast<std::uint32_t>(1.0f));
}

void release(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t v) {
    move_to(rdram, v, free_voices);
    set(rdram, v + v_state, idle);
    const std::uint32_t callback = word(rdram, v + v_callback);
    if (callback != 0) {
        call_game(rdram, ctx, get_function(callback), word(rdram, v + v_callback_arg));
        set(rdram, v + v_callback, 0);
        set(rdram, v + v_callback_arg, 0);
    }
    reset(rdram, v);
}

bool engaged(const std::uint8_t* rdram, std::uint32_t v) { return (word(rdram, v + v_state) & has_voice) != 0; }

} // namespace

// ---- the deferred call list and the client player ----

void func_800B26E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const std::uint32_t list = allocate(rdram, ctx, heap_long_lived, 8 * n);
    set(rdram, deferred_list, list);
    set(rdram, deferred_count, 0);
    set(rdram, deferred_capacity, list != 0 ? n : 0);
    set_result(ctx, list != 0 ? 1 : 0);
}

// Append (a0 = routine, a1 = argument); a call that finds the list full is lost.
void func_800B273C_body(std::uint8_t* rdram, CpuContext* ctx) {
    defer(rdram, arg(ctx, 0), arg(ctx, 1));
    set_result(ctx, 1);
}

void func_800B2788_body(std::uint8_t* rdram, CpuContext*) { set(rdram, deferred_count, 0); }

// The client player's handler: every deferred call in order; called again 16 ms later.
void func_800B2794_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t i = 0; i < word(rdram, deferred_count); ++i) {
        const std::uint32_t e = word(rdram, deferred_list) + 8 * i;
        call_game(rdram, ctx, get_function(word(rdram, e)), word(rdram, e + 4));
    }
    set(rdram, deferred_count, 0);
    set_result(ctx, handler_interval);
}

// Hooks the sample player into the synthesizer; 1, or 0 when the deferred list could not be made.
void func_800B3044_body(std::uint8_t* rdram, CpuContext* ctx) {
    set(rdram, synthesizer, call_game(rdram, ctx, func_800AE4F0));
    set(rdram, client_player, 0);
    set(rdram, client_player + 4, client_player);
    set(rdram, client_player + 8, client_handler);
    if (call_game(rdram, ctx, func_800B26E0, 10 * word(rdram, voices_config)) == 0) return set_result(ctx, 0);
    call_game(rdram, ctx, func_80006F30, synth(rdram), client_player);
    set_result(ctx, 1);
}

// ---- one voice ----

// Enter: a0 = voice, a1 = state bits.
void func_800B2D44_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0), state = arg(ctx, 1);
    set(rdram, v + v_state, state);
    if ((state & has_voice) != 0) {
        move_to(rdram, v, playing_voices);
        defer(rdram, deferred_start, v);
        add_engaged(rdram, 1);
    }
    if ((state & entered) != 0) move_to(rdram, v, entered_voices);
}

// The deferred start: a synthesizer voice for it, or the voice released when none is free.
void func_800B2AA0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    const std::uint32_t block = word(rdram, v + v_block);
    if (call_game(rdram, ctx, func_800070C0, synth(rdram), word(rdram, block), word(rdram, block + 4)) == 0) {
        add_engaged(rdram, -1);
        return release(rdram, ctx, v);
    }
    StackFrame frame(rdram, ctx, 0x28);
    frame.set_stack_arg(4, level(rdram, v));
    frame.set_stack_arg(5, quarn::load_u8(rdram, v + v_pan));
    frame.set_stack_arg(6, quarn::load_u8(rdram, v + v_effect));
    frame.set_stack_arg(7, word(rdram, v + v_time));
    call_game(rdram, ctx, func_80007320, synth(rdram), word(rdram, block), word(rdram, block + 8),
              word(rdram, v + v_pitch));
}

void func_800B2C90_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    const std::uint32_t state = word(rdram, v + v_state);
    if ((state & has_voice) != 0) {
        call_game(rdram, ctx, func_800072A0, synth(rdram), sdk_voice(rdram, v));
        call_game(rdram, ctx, func_80007020, synth(rdram), sdk_voice(rdram, v));
        add_engaged(rdram, -1);
        set(rdram, v + v_state, state & ~(has_voice | marked));
        if ((state & keep_stopped) != 0) return move_to(rdram, v, kept_voices);
    }
    release(rdram, ctx, v);
}

void func_800B2908_body(std::uint8_t* rdram, CpuContext* ctx) { release(rdram, ctx, arg(ctx, 0)); }
void func_800B30C4_body(std::uint8_t* rdram, CpuContext* ctx) { reset(rdram, arg(ctx, 0)); }
void func_800B2B40_body(std::uint8_t* rdram, CpuContext* ctx) { move_to(rdram, arg(ctx, 0), kept_voices); }
void func_800B2D34_body(std::uint8_t* rdram, CpuContext* ctx) {
    set(rdram, arg(ctx, 0) + v_state, word(rdram, arg(ctx, 0) + v_state) | marked);
}

// Level (with the transition time), pan, pitch and effect send, for a voice that has a synthesizer voice.
void func_800B2804_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    if (engaged(rdram, v))
        call_game(rdram, ctx, func_800074B0, synth(rdram), sdk_voice(rdram, v), level(rdram, v),
                  word(rdram, v + v_time));
}
void func_800B2848_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    if (engaged(rdram, v))
        call_game(rdram, ctx, func_80007600, synth(rdram), sdk_voice(rdram, v), quarn::load_u8(rdram, v + v_pan));
}
void func_800B2888_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    if (engaged(rdram, v))
        call_game(rdram, ctx, func_80007420, synth(rdram), sdk_voice(rdram, v), word(rdram, v + v_pitch));
}
void func_800B28C8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    if (engaged(rdram, v))
        call_game(rdram, ctx, func_80007570, synth(rdram), sdk_voice(rdram, v), quarn::load_u8(rdram, v + v_effect));
}

// Lifetime: the count goes down by one a call; 1 while it was 0 or more before the call, 0 once
// it had gone below; a count of 32000 is forever.
void func_800B3100_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    const std::uint32_t count = word(rdram, v + v_lifetime);
    if (count == forever) return set_result(ctx, 1);
    set(rdram, v + v_lifetime, count - 1);
    set_result(ctx, static_cast<std::int32_t>(count) >= 0 ? 1 : 0);
}

// The first kept stopped voice with the largest level above 0, or 0.
void func_800B312C_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t best = 0;
    std::int32_t best_level = 0;
    for (std::uint32_t v = kept_voices.head(rdram); v != 0; v = kept_voices.after(rdram, v)) {
        const auto l = static_cast<std::int32_t>(level(rdram, v));
        if (l > best_level) {
            best = v;
            best_level = l;
        }
    }
    set_result(ctx, best);
}

// The first playing, unmarked voice with the smallest level below 32767, or 0.
void func_800B317C_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t best = 0;
    std::int32_t best_level = 0x7FFF;
    for (std::uint32_t v = playing_voices.head(rdram); v != 0; v = playing_voices.after(rdram, v)) {
        if ((word(rdram, v + v_state) & marked) != 0) continue;
        const auto l = static_cast<std::int32_t>(level(rdram, v));
        if (l < best_level) {
            best = v;
            best_level = l;
        }
    }
    set_result(ctx, best);
}

// Random value: a0 = x (16.16); v0 = x times a fraction drawn from the runtime's generator.
void func_800B2610_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t x = arg(ctx, 0);
    const auto r = static_cast<float>(static_cast<std::int32_t>(call_game(rdram, ctx, func_800165D0)));
    const auto fraction = static_cast<std::int32_t>(std::trunc(r / 32767.0f * 65536.0f));
    set_result(ctx, call_game(rdram, ctx, func_800B5A90, static_cast<std::uint32_t>(fraction), x));
}
