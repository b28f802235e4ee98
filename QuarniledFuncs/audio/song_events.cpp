// Song events and the channel state: the next event of a song's MIDI stream for the song code
// (meta, system and channel events, running status, mutes, solo, drum levels and the velocity
// scale), the channel settings sent straight to the SDK's sequence player, the held notes and
// pitch bends, and the flush that releases them when a song stops or changes.

#include "songs.h"

#include <algorithm>

#include "quarniled/globals.h"

using namespace quarniled::audio;
using namespace quarniled::audio::songs;
using namespace quarniled::globals;

namespace {

// Channel tables beside the ones opening a file sets (songs.h).
constexpr std::uint32_t t_wanted_12 = 0x800E0DD8u, t_sent_volume = 0x800E0DE8u, t_sent_effect = 0x800E0DF8u,
                        t_sent_pan = 0x800E0E08u, t_sent_12 = 0x800E0E18u, t_drum_levels = 0x800E0E38u;
constexpr std::uint32_t drum_first = 35, drum_last = 87, drum_count = drum_last - drum_first + 1;
constexpr std::uint32_t bend_mask = 0x800E0D60u, flush_request = 0x800E0D64u, solo_channel = 0x800CA450u,
                        full_reset_word = 0x800CA458u, stereo_copy = 0x800CA464u;
constexpr std::uint32_t held_sets = 0x800F6200u, held_size = 20, held_count = 0x00, held_bits = 0x04;
// Doubles in the game's data for the timing forms.
constexpr std::uint32_t k_tempo_event = 0x800CD7A8u, k1_settings = 0x800CD710u, k2_settings = 0x800CD718u;

// A song whose data ends before its last event.
constexpr std::uint32_t error_song_cut_short = 30;
constexpr std::uint32_t end_of_track = 0x2F, full = 127, centre = 63, no_program_bit = 0x80;
constexpr std::uint32_t status_note_off = 0x00, status_note_on = 0x10, status_key_pressure = 0x20,
                        status_control = 0x30, status_program = 0x40, status_channel_pressure = 0x50,
                        status_pitch_bend = 0x60;
constexpr std::uint32_t cc_volume = 7, cc_pan = 10, cc_sustain = 64, cc_effect = 91;
// What the reader returns when a flush has nothing left to release.
constexpr std::uint32_t flush_over = 0xFFFFFFFFu;

std::uint32_t byte_at(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u8(rdram, a); }
void set_byte(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) {
    quarn::store_u8(rdram, a, static_cast<std::uint8_t>(v));
}
std::int32_t signed_byte(const std::uint8_t* rdram, std::uint32_t a) {
    return static_cast<std::int8_t>(quarn::load_u8(rdram, a));
}
std::uint32_t clamp_level(std::int32_t v) { return v < 0 ? 0 : v > 127 ? 127 : static_cast<std::uint32_t>(v); }

std::uint32_t quantity(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t reader) {
    return call_game(rdram, ctx, func_800B8D60, reader);
}
void skip(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t reader, std::uint32_t count) {
    call_game(rdram, ctx, func_800B8D50, reader, count);
}

// A drum note's level: the table covers notes 35 to 87; any other note plays at the table's
// default level.
std::uint32_t drum_level(const std::uint8_t* rdram, std::uint32_t note) {
    if (note < drum_first || note > drum_last) return full;
    return byte_at(rdram, t_drum_levels + note - drum_first);
}

std::uint32_t held_set(std::uint32_t channel) { return held_sets + held_size * channel; }
bool stereo(const std::uint8_t* rdram) { return word(rdram, stereo_word) != 0; }
std::uint32_t player(const std::uint8_t* rdram, std::uint32_t reader) { return word(rdram, reader + r_player); }

// The velocity (or pressure, or bend) of a note event after mute, solo, drum level and scale.
std::uint32_t note_value(const std::uint8_t* rdram, std::uint32_t reader, std::uint32_t c, std::uint32_t note,
                         std::uint32_t v) {
    const auto solo = static_cast<std::int32_t>(word(rdram, solo_channel));
    if (word(rdram, t_mute + 4 * c) != 0 || (solo >= 0 && static_cast<std::uint32_t>(solo) != c)) {
        v = 0;
    } else if (c == drum_channel) {
        v = std::min<std::uint32_t>(full, (drum_level(rdram, note) * v) >> 7);
    }
    const std::uint32_t scaled = byte_at(rdram, reader + r_velocity_scale) * v;
    return scaled >= 0x4000 ? full : scaled >> 7;
}

void send_setting(std::uint8_t* rdram, CpuContext* ctx, GameFunction service, std::uint32_t reader, std::uint32_t c,
                  std::uint32_t value) {
    call_game(rdram, ctx, service, player(rdram, reader), c, value);
}

} // namespace

// The next event of the stream into the bytes s, d1, d2 (see func_800B96C8). When a bound reader
// runs out inside an event, the event is given up before it changes any channel state and the
// delta so far is returned; the caller turns it into the end of the song.
std::uint32_t read_event(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t reader, std::uint32_t s, std::uint32_t d1,
                         std::uint32_t d2) {
    std::uint32_t total = 0;
    for (;;) {
        if (word(rdram, flush_request) != 0) {
            if (call_game(rdram, ctx, func_800B9554, reader, s, d1, d2) != 0) return total;
            set(rdram, flush_request, 0);
            return total + flush_over;
        }
        const std::uint32_t delta = quantity(rdram, ctx, reader);
        const std::uint32_t b = next_byte(rdram, reader);
        if (run_out(rdram, reader)) return total + delta;
        if (b >= 0xF0) {
            if (b == 0xFF) {
                const std::uint32_t type = next_byte(rdram, reader);
                const std::uint32_t length = quantity(rdram, ctx, reader);
                if (run_out(rdram, reader)) return total + delta;
                if (type == end_of_track) {
                    set_byte(rdram, s, end_of_track);
                    return total + delta;
                }
                if (type == 0x51) {
                    std::uint32_t u = 0;
                    for (int i = 0; i < 3; ++i) u = (u << 8) | next_byte(rdram, reader);
                    if (run_out(rdram, reader)) return total + delta;
                    set(rdram, reader + r_tempo, truncate_to_word(60000000.0f / static_cast<float>(u)));
                    timing_b(rdram, reader, k_tempo_event);
                } else {
                    skip(rdram, ctx, reader, length);
                }
            } else if (b == 0xF0) {
                skip(rdram, ctx, reader, quantity(rdram, ctx, reader));
            } else if (b == 0xF1 || b == 0xF3) {
                skip(rdram, ctx, reader, 1);
            } else if (b == 0xF2) {
                skip(rdram, ctx, reader, 2);
            } else if (b == 0xF7) {
                return total;
            }
            total += delta;
            continue;
        }
        std::uint32_t first = b;
        if ((b & 0x80) != 0) {
            set_byte(rdram, reader + r_running_status, b);
            first = next_byte(rdram, reader);
        }
        if (run_out(rdram, reader)) return total + delta;
        const std::uint32_t status = byte_at(rdram, reader + r_running_status);
        set_byte(rdram, d1, first);
        set_byte(rdram, s, status);
        const std::uint32_t c = status & 0x0F, kind = status & 0x70;
        switch (kind) {
        case status_note_off:
        case status_note_on:
        case status_key_pressure:
        case status_pitch_bend: {
            const std::uint32_t v = note_value(rdram, reader, c, first, next_byte(rdram, reader));
            if (run_out(rdram, reader)) return total + delta;
            set_byte(rdram, d2, v);
            if ((byte_at(rdram, t_program + c) & no_program_bit) != 0) break;
            if (kind == status_note_off || (kind == status_note_on && v == 0)) {
                call_game(rdram, ctx, func_800B94E4, first, c);
            } else if (kind == status_note_on) {
                call_game(rdram, ctx, func_800B9478, first, c);
            } else if (kind == status_pitch_bend) {
                set(rdram, bend_mask, word(rdram, bend_mask) | (1u << c));
            }
            return total + delta;
        }
        case status_control: {
            const std::uint32_t v = next_byte(rdram, reader);
            if (run_out(rdram, reader)) return total + delta;
            if (first == cc_pan) {
                set_byte(rdram, t_pan + c, v);
                const std::uint32_t e =
                    clamp_level(static_cast<std::int32_t>(v) + signed_byte(rdram, t_pan_offset + c));
                set_byte(rdram, t_sent_pan + c, e);
                set_byte(rdram, d2, stereo(rdram) ? e : centre);
                send_setting(rdram, ctx, func_80004CA0, reader, c, byte_at(rdram, d2));
            } else if (first == cc_volume) {
                set_byte(rdram, t_volume + c, v);
                std::uint32_t e = (byte_at(rdram, t_volume_scale + c) * v) >> 7;
                if ((e & 0x80) != 0) e = full;
                set_byte(rdram, t_sent_volume + c, e);
                set_byte(rdram, d2, e);
                send_setting(rdram, ctx, func_80004CF0, reader, c, e);
            } else if (first == cc_effect) {
                set_byte(rdram, t_effect + c, v);
                const std::uint32_t e =
                    clamp_level(static_cast<std::int32_t>(v) + signed_byte(rdram, t_effect_offset + c));
                set_byte(rdram, t_sent_effect + c, e);
                set_byte(rdram, d2, e);
                send_setting(rdram, ctx, func_80004C50, reader, c, e);
            } else {
                set_byte(rdram, d2, v);
                if (first == cc_sustain) return total + delta;
            }
            break;
        }
        case status_program:
            if (first == 0) {
                set_byte(rdram, s, end_of_track);
                return total + delta;
            }
            set_byte(rdram, t_program + c, first);
            send_setting(rdram, ctx, func_80004D80, reader, c, c == drum_channel ? full : first);
            set_byte(rdram, t_sent_volume + c, full);
            set_byte(rdram, t_sent_pan + c, centre);
            set_byte(rdram, t_sent_effect + c, 0);
            set(rdram, channel_change, 1);
            set_byte(rdram, d2, 0);
            return total + delta;
        case status_channel_pressure: set_byte(rdram, d2, 0); break;
        default: break;
        }
        total += delta;
    }
}

// Next event: a0 = reader, a1-a3 = status, data-1 and data-2 bytes. v0 = the delta in ticks of
// everything consumed up to the returned event; in flush mode 0 per releasing event, -1 at its end.
// A bound reader that reaches the end of the song's data before the song's last event reports an
// audio error and gives the end of the song there; from then on every read gives the end at once.
void func_800B96C8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t reader = arg(ctx, 0), s = arg(ctx, 1), d1 = arg(ctx, 2), d2 = arg(ctx, 3);
    const bool flushing = word(rdram, flush_request) != 0;
    if (!flushing && run_out(rdram, reader)) {
        set_byte(rdram, s, end_of_track);
        return set_result(ctx, 0);
    }
    const std::uint32_t delta = read_event(rdram, ctx, reader, s, d1, d2);
    if (!flushing && run_out(rdram, reader)) {
        report(rdram, ctx, error_song_cut_short, text_cue_layer);
        set_byte(rdram, s, end_of_track);
    }
    set_result(ctx, delta);
}

// One flush step: a0 = reader (unused), a1-a3 = the event's bytes. 1 with a releasing event, 0 when
// nothing is held.
void func_800B9554_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = arg(ctx, 1), d1 = arg(ctx, 2), d2 = arg(ctx, 3);
    const std::uint32_t bends = word(rdram, bend_mask);
    if (bends != 0) {
        const auto c = static_cast<std::uint32_t>(__builtin_ctz(bends));
        set_byte(rdram, s, 0xE0 | c);
        set_byte(rdram, d1, 0);
        set_byte(rdram, d2, 64);
        set(rdram, bend_mask, bends & ~(1u << c));
        return set_result(ctx, 1);
    }
    for (std::uint32_t c = 0; c < channel_count; ++c) {
        const std::uint32_t h = held_set(c);
        if (word(rdram, h + held_count) == 0) continue;
        for (std::uint32_t n = 0; n < 128; ++n) {
            const std::uint32_t w = h + held_bits + 4 * (n >> 5), bit = 1u << (n & 31);
            if ((word(rdram, w) & bit) == 0) continue;
            set_byte(rdram, s, 0x90 | c);
            set_byte(rdram, d1, n);
            set_byte(rdram, d2, 0);
            set(rdram, w, word(rdram, w) & ~bit);
            set(rdram, h + held_count, word(rdram, h + held_count) - 1);
            return set_result(ctx, 1);
        }
    }
    set_result(ctx, 0);
}

void func_800B9468_body(std::uint8_t* rdram, CpuContext*) { set(rdram, flush_request, 1); }

// Held notes: a0 = note, a1 = channel. A note past 127 (a damaged song's data byte) would reach the
// next channel's set and is not recorded.
void func_800B9478_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0) & 0xFF, h = held_set(arg(ctx, 1) & 0x0F);
    if (n > 127) return;
    const std::uint32_t w = h + held_bits + 4 * (n >> 5), bit = 1u << (n & 31);
    if ((word(rdram, w) & bit) != 0) return;
    set(rdram, w, word(rdram, w) | bit);
    set(rdram, h + held_count, word(rdram, h + held_count) + 1);
}
void func_800B94E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0) & 0xFF, h = held_set(arg(ctx, 1) & 0x0F);
    if (n > 127) return;
    const std::uint32_t w = h + held_bits + 4 * (n >> 5), bit = 1u << (n & 31);
    if ((word(rdram, w) & bit) == 0) return;
    set(rdram, w, word(rdram, w) & ~bit);
    set(rdram, h + held_count, word(rdram, h + held_count) - 1);
}

void func_800B9458_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (arg(ctx, 0) != 0) set_byte(rdram, arg(ctx, 0) + r_velocity_scale, arg(ctx, 1));
}

void func_800B89B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (word(rdram, stereo_word) != word(rdram, stereo_copy)) {
        set(rdram, stereo_copy, word(rdram, stereo_word));
        set(rdram, channel_change, 1);
    }
    set_result(ctx, word(rdram, channel_change));
}

// Channel settings: a0 = reader, a1 = sequence player, a2 = time. Every setting that differs from
// what was last sent goes out; then the reader's timing is computed again.
void func_800B89EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t reader = arg(ctx, 0), seq = arg(ctx, 1), time = arg(ctx, 2);
    const auto message = [&](std::uint32_t c, std::uint32_t controller, std::uint32_t value) {
        StackFrame frame(rdram, ctx, 0x18);
        frame.set_stack_arg(4, value);
        call_game(rdram, ctx, func_80004BD0, seq, time, 0xB0 | c, controller);
    };
    for (std::uint32_t c = 0; c < channel_count; ++c) {
        const std::uint32_t volume = ((byte_at(rdram, t_volume + c) * byte_at(rdram, t_volume_scale + c)) >> 7) & 0xFF;
        if (volume != byte_at(rdram, t_sent_volume + c)) {
            set_byte(rdram, t_sent_volume + c, volume);
            message(c, cc_volume, volume);
        }
        const std::uint32_t pan = stereo(rdram) ? clamp_level(static_cast<std::int32_t>(byte_at(rdram, t_pan + c)) +
                                                              signed_byte(rdram, t_pan_offset + c))
                                                : centre;
        if (pan != byte_at(rdram, t_sent_pan + c)) {
            set_byte(rdram, t_sent_pan + c, pan);
            message(c, cc_pan, pan);
        }
        const std::uint32_t effect = clamp_level(static_cast<std::int32_t>(byte_at(rdram, t_effect + c)) +
                                                 signed_byte(rdram, t_effect_offset + c));
        if (effect != byte_at(rdram, t_sent_effect + c)) {
            set_byte(rdram, t_sent_effect + c, effect);
            message(c, cc_effect, effect);
        }
        const std::uint32_t wanted = byte_at(rdram, t_wanted_12 + c);
        if (wanted != byte_at(rdram, t_sent_12 + c)) {
            set_byte(rdram, t_sent_12 + c, wanted);
            call_game(rdram, ctx, func_80004D40, seq, c, wanted);
        }
    }
    timing_a(rdram, reader, k1_settings, k2_settings);
    set(rdram, channel_change, 0);
}

// Resets: the channel tables and tempo scale; the held notes and bends; both, for a player start.
void func_800B8D94_body(std::uint8_t* rdram, CpuContext*) {
    for (std::uint32_t c = 0; c < channel_count; ++c) {
        set_byte(rdram, t_volume + c, full);
        set_byte(rdram, t_effect + c, 0);
        set_byte(rdram, t_pan + c, centre);
        set_byte(rdram, t_reset_only + c, full);
        set_byte(rdram, t_volume_scale + c, full);
        set_byte(rdram, t_effect_offset + c, 0);
        set_byte(rdram, t_pan_offset + c, 0);
        set_byte(rdram, t_wanted_12 + c, full);
        set_byte(rdram, t_sent_volume + c, (full * full) >> 7);
        set_byte(rdram, t_sent_effect + c, 0);
        set_byte(rdram, t_sent_pan + c, centre);
        set_byte(rdram, t_sent_12 + c, full);
        set_byte(rdram, t_program + c, no_program_bit);
        set(rdram, t_mute + 4 * c, 0);
    }
    for (std::uint32_t n = 0; n < drum_count; ++n) set_byte(rdram, t_drum_levels + n, full);
    quarn::store_f32(rdram, tempo_scale, 1.0f);
}
void func_800B8950_body(std::uint8_t* rdram, CpuContext*) {
    for (std::uint32_t c = 0; c < channel_count; ++c) {
        for (std::uint32_t f = 0; f < held_size; f += 4) set(rdram, held_set(c) + f, 0);
    }
    set(rdram, bend_mask, 0);
    set(rdram, flush_request, 0);
}
void func_800B8EB4_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_800B8D94(rdram, ctx);
    func_800B8950(rdram, ctx);
    set(rdram, full_reset_word, 0);
}
