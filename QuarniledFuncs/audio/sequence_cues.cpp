// Sequence cues (kind 2): their conversion when a resource loads, the song read from the
// cartridge into an instance, the two starts (as a sound played by the SDK player from a standard
// MIDI file, optionally looping; as music streamed by the game's own reader), the stop, the
// release, the fade-out that switches to another cue and the fade to silence, the state routines
// that carry them out over several audio steps, and the finish that frees the instance.
//
// The cue's sequence id comes from the cartridge or a mod: a resource that is absent, a resource
// without a sequence file, or a sequence index outside the file's count reads no song (audio
// error 31) and the start fails.

#include "sequences.h"
#include "quarniled/globals.h"

using namespace quarniled::audio;
using namespace quarniled::audio::sequences;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t error_no_sequence = 31;
constexpr std::uint32_t entry_size = 16;
// Doubles in the game's data: the fade-out length, and the unit of a fade's duration.
constexpr std::uint32_t k_fade_out = 0x800CD538u, k_fade_unit = 0x800CD540u;
constexpr std::uint32_t midi_tag = 0x4D546864u; // "MThd"
constexpr std::uint32_t music_channel_value = 127;

std::uint32_t config_channels(const std::uint8_t* rdram) {
    return quarn::load_u8(rdram, word(rdram, config_word) + p_channels);
}

// The first free instance (neither active nor stopping), made current; or 0.
std::uint32_t take_free(std::uint8_t* rdram) {
    for (std::uint32_t i = 0; i < count(rdram); ++i) {
        const std::uint32_t instance = instance_at(rdram, i);
        if (word(rdram, instance + i_active) == 0 && word(rdram, instance + i_stopping) == 0) {
            make_current(rdram, instance);
            return instance;
        }
    }
    return 0;
}

void set_every_channel(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t value) {
    for (std::uint32_t c = 0; c < config_channels(rdram); ++c) {
        call_game(rdram, ctx, func_80004D40, player(rdram), c, value);
    }
}

// The fields both starts fill, besides the cue's own.
void take_cue(std::uint8_t* rdram, std::uint32_t cue, std::uint32_t added_flag, std::uint32_t callback) {
    set_field(rdram, i_flags, word(rdram, cue + c_flags) + added_flag);
    set_byte_field(rdram, i_level, quarn::load_u8(rdram, cue + c_volume));
    set_field(rdram, i_callback, callback);
    set_field(rdram, i_taken, 1);
    set_field(rdram, i_active, 1);
    set_field(rdram, i_stopping, 0);
    set_float_field(rdram, i_full, static_cast<float>(signed_byte_field(rdram, i_level)));
}

// The header of the cue's sequence in its resource's sequence file, or 0 (audio error 31).
std::uint32_t sequence_record(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t cue) {
    const std::uint32_t id = word(rdram, cue + c_sequence);
    const auto index = static_cast<std::int32_t>(call_game(rdram, ctx, func_800B1A2C, id >> 16));
    const auto s = static_cast<std::int16_t>(id & 0xFFFF);
    std::uint32_t header = 0;
    if (index >= 0 && static_cast<std::uint32_t>(index) < word(rdram, audio_resource_count) &&
        word(rdram, sequence_table) != 0) {
        header = word(rdram, word(rdram, sequence_table) + 4 * static_cast<std::uint32_t>(index));
    }
    if (header == 0 || s < 0 || s >= static_cast<std::int16_t>(quarn::load_u16(rdram, header + 2))) {
        report(rdram, ctx, error_no_sequence, text_cue_layer);
        return 0;
    }
    return header + 8 * static_cast<std::uint32_t>(s);
}

// Reads the cue's song into the current instance: 1, or 0.
std::uint32_t read_song(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t cue) {
    return call_game(rdram, ctx, func_800B1A84, cue);
}

void release_reader(std::uint8_t* rdram, CpuContext* ctx) {
    if (reader(rdram) != 0) release(rdram, ctx, heap_songs, reader(rdram));
    set_field(rdram, i_reader, 0);
}

} // namespace

// ---- conversion ----

// Convert: a0 = stored copy, a1 = cue, a2 = payload area; v0 = 1.
void func_800B2108_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 1);
    call_game(rdram, ctx, func_800B1FFC, arg(ctx, 0), cue, arg(ctx, 2));
    set(rdram, cue + c_converted, 1);
    set_result(ctx, 1);
}
void func_800B1FFC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t stored = arg(ctx, 0), cue = arg(ctx, 1);
    set(rdram, cue + 0x00, word(rdram, stored + 0x00));
    set(rdram, cue + 0x04, word(rdram, stored + 0x04));
    quarn::store_u8(rdram, cue + c_volume, quarn::load_u8(rdram, stored + 0x14));
    set(rdram, cue + c_converted, 0);
    const std::uint32_t flags = word(rdram, stored + 0x18) + flag_own_buffer;
    set(rdram, cue + c_flags, flags);
    const bool loops = (flags & flag_loop) != 0;
    set(rdram, cue + c_loop_start, loops ? word(rdram, stored + 0x1C) : 0);
    set(rdram, cue + c_loop_end, loops ? word(rdram, stored + 0x20) : 0);
    set(rdram, cue + c_loop_extra, loops ? word(rdram, stored + 0x24) : 0);
    set(rdram, cue + c_sequence, word(rdram, stored + 0x28));
    set_result(ctx, 1);
}
void func_800B2154_body(std::uint8_t* rdram, CpuContext* ctx) { set(rdram, arg(ctx, 0) + c_converted, 0); }

// The index of the resource entry with the number (low half, signed), or -1 when none has it.
void func_800B1A2C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto number = static_cast<std::int32_t>(static_cast<std::int16_t>(arg(ctx, 0) & 0xFFFF));
    const std::uint32_t table = word(rdram, audio_resource_entries);
    for (std::uint32_t i = 0; i < word(rdram, audio_resource_count); ++i) {
        if (static_cast<std::int32_t>(word(rdram, table + entry_size * i)) == number) {
            return set_result(ctx, static_cast<std::uint32_t>(static_cast<std::int16_t>(i)));
        }
    }
    set_result(ctx, failed);
}

// ---- the song ----

void func_800B1A84_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0);
    const std::uint32_t record = sequence_record(rdram, ctx, cue);
    if (record == 0) return set_result(ctx, 0);
    const std::uint32_t start = word(rdram, record + 4), length = word(rdram, record + 8);
    set_field(rdram, i_length, length);
    const std::uint32_t buffer = allocate(rdram, ctx, heap_songs, length);
    set_field(rdram, i_buffer, buffer);
    if (buffer == 0) return set_result(ctx, 0);
    call_game(rdram, ctx, func_800B071C, start, start + length, buffer);
    set_field(rdram, i_cue, cue);
    set_byte_field(rdram, i_level, quarn::load_u8(rdram, cue + c_volume));
    const std::uint32_t v = effective_volume(rdram);
    set_float_field(rdram, i_full, static_cast<float>(signed_byte_field(rdram, i_level)));
    call_game(rdram, ctx, func_800B07F0, current(rdram), v);
    set_result(ctx, 1);
}

void func_800B1BA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0), instance = current(rdram), buffer = field(rdram, i_buffer);
    if (buffer != 0 && field(rdram, i_length) >= 4 && word(rdram, buffer) == midi_tag) {
        set_field(rdram, i_midi, 1);
        call_game(rdram, ctx, func_80010C70, instance + i_sequence, buffer, field(rdram, i_length));
        call_game(rdram, ctx, func_80011020, instance + i_sequence, instance + i_start_marker, 0);
    } else {
        set_field(rdram, i_midi, 0);
    }
    if ((word(rdram, cue + c_flags) & flag_loop) != 0 && midi(rdram)) {
        call_game(rdram, ctx, func_80011020, instance + i_sequence, instance + i_loop_start,
                  word(rdram, cue + c_loop_start));
        call_game(rdram, ctx, func_80011020, instance + i_sequence, instance + i_loop_end,
                  word(rdram, cue + c_loop_end));
    }
}

// Player start: a0 = cue, a1 = SpatialSource block or 0, a2 = the per-channel value.
void func_800B1C68_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0), block = arg(ctx, 1), value = arg(ctx, 2);
    if (!midi(rdram)) return;
    const std::uint32_t instance = current(rdram);
    call_game(rdram, ctx, func_80004DC0, player(rdram), instance + i_sequence);
    call_game(rdram, ctx, func_8001113C, instance + i_sequence, instance + i_start_marker);
    if ((word(rdram, cue + c_flags) & flag_loop) != 0) {
        call_game(rdram, ctx, func_80004B60, player(rdram), instance + i_loop_start, instance + i_loop_end,
                  field(rdram, i_loop_count));
    }
    player_play(rdram, ctx);
    set_every_channel(rdram, ctx, value);
    if (reader(rdram) != 0) send_channel_settings(rdram, ctx);
    if (block != 0) call_game(rdram, ctx, func_800B159C, block);
}

// Replaces the current instance's song with the cue's and opens it in the reader.
void func_800B0A54_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0);
    func_800B19F0(rdram, ctx);
    read_song(rdram, ctx, cue);
    aim_reader(rdram, ctx);
    call_game(rdram, ctx, func_800B91F8, reader(rdram));
}

// ---- starts ----

// As a sound: a0 = cue, a1 = SpatialSource block or 0, a2 = per-channel value, a3 = callback,
// sp+0x10 = finish argument. v0 = the instance, or -1.
void func_800B1D8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0), block = arg(ctx, 1), value = arg(ctx, 2), callback = arg(ctx, 3);
    const std::uint32_t finish_argument = stack_arg(rdram, ctx, 4);
    const std::uint32_t instance = take_free(rdram);
    if (instance == 0) return set_result(ctx, failed);
    set_field(rdram, i_cue, cue);
    set_field(rdram, i_cleared, 0);
    take_cue(rdram, cue, flag_as_sound, callback);
    set_field(rdram, i_finish_arg, finish_argument);
    if (read_song(rdram, ctx, cue) == 0) {
        func_800B0924(rdram, ctx);
        return set_result(ctx, failed);
    }
    call_game(rdram, ctx, func_800B1BA8, cue);
    call_game(rdram, ctx, func_800B1C68, cue, block, value);
    set_state(rdram, state_start);
    set_field(rdram, i_next_state, state_wait_clear_finish);
    set_result(ctx, instance);
}

// As music: a0 = cue, a1 = next cue, a2 = callback, a3 = chain argument, sp+0x10 = SpatialSource
// block or 0. v0 = the instance, or -1.
void func_800B21BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0), next = arg(ctx, 1), callback = arg(ctx, 2), chain = arg(ctx, 3);
    const std::uint32_t block = stack_arg(rdram, ctx, 4);
    const std::uint32_t instance = take_free(rdram);
    if (instance == 0) return set_result(ctx, failed);
    read_song(rdram, ctx, cue);
    set_field(rdram, i_next_cue, next);
    take_cue(rdram, cue, flag_as_music, callback);
    set_field(rdram, i_chain_arg, chain);
    const std::uint32_t r = allocate(rdram, ctx, heap_songs, reader_size);
    set_field(rdram, i_reader, r);
    if (r != 0) {
        aim_reader(rdram, ctx);
        if (player(rdram) != 0) {
            set(rdram, player(rdram) + p_own_sequence, 0);
            if (call_game(rdram, ctx, func_800B91F8, r) != 0) {
                if (block != 0) call_game(rdram, ctx, func_800B159C, block);
                player_play(rdram, ctx);
                send_channel_settings(rdram, ctx);
                set_every_channel(rdram, ctx, music_channel_value);
                set(rdram, r + songs::r_player, player(rdram));
                quarn::store_f32(rdram, accumulated, 0.0f);
                set_state(rdram, state_start);
                set_field(rdram, i_midi, 1);
                set_field(rdram, i_next_state, state_stream);
                set_field(rdram, i_flags, field(rdram, i_flags) | flag_own_buffer);
                return set_result(ctx, instance);
            }
        }
    }
    func_800B19F0(rdram, ctx);
    release_reader(rdram, ctx);
    func_800B0924(rdram, ctx);
    set_result(ctx, failed);
}

// ---- stop, release, finish ----

// Stop: a0 = instance. The stop state runs next; no callback will be called.
void func_800B24A8_body(std::uint8_t* rdram, CpuContext* ctx) {
    make_current(rdram, arg(ctx, 0));
    if (field(rdram, i_active) == 0 || field(rdram, i_stopping) != 0) return;
    set_field(rdram, i_stopping, 1);
    set_field(rdram, i_active, 0);
    set_field(rdram, i_taken, 0);
    for (std::uint32_t f : {i_callback, i_chain_arg, i_finish_arg}) set_field(rdram, f, 0);
    set(rdram, held_flag, 0);
    set_state(rdram, state_stop);
}

// Release: a0 = instance. Stops at once and calls the callback with the finish argument.
void func_800B1F60_body(std::uint8_t* rdram, CpuContext* ctx) {
    make_current(rdram, arg(ctx, 0));
    if (field(rdram, i_active) == 0 || field(rdram, i_stopping) != 0) return;
    if (midi(rdram)) player_stop(rdram, ctx);
    ask_note_flush(rdram, ctx);
    set_field(rdram, i_stopping, 1);
    set_field(rdram, i_active, 0);
    set_field(rdram, i_taken, 0);
    set_field(rdram, i_cleared, 0);
    set_state(rdram, state_wait_clear_finish);
    const std::uint32_t callback = field(rdram, i_callback), argument = field(rdram, i_finish_arg);
    if (callback != 0) {
        set_field(rdram, i_callback, 0);
        set_field(rdram, i_finish_arg, 0);
        call_back(rdram, ctx, callback, argument);
    }
}

// Finish of the current instance: the song buffer freed, the instance reset (free again), then
// the callback, if one is set, with the finish argument.
void func_800B09D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    if ((field(rdram, i_flags) & flag_own_buffer) != 0) func_800B19F0(rdram, ctx);
    const std::uint32_t callback = field(rdram, i_callback);
    if (callback == 0) return func_800B0924(rdram, ctx);
    set(rdram, kept_callback, callback);
    set(rdram, kept_argument, field(rdram, i_finish_arg));
    func_800B0924(rdram, ctx);
    call_back(rdram, ctx, word(rdram, kept_callback), word(rdram, kept_argument));
}

// ---- fades ----

// Fade out, then switch: a0 = instance, a1 = the cue to switch to; v0 = 1.
void func_800B2530_body(std::uint8_t* rdram, CpuContext* ctx) {
    make_current(rdram, arg(ctx, 0));
    const double q = quarn::load_f64(rdram, k_fade_out) / static_cast<double>(quarn::load_f32(rdram, video_rate));
    const double r = quarn::load_f64(rdram, k_fade_out) / q;
    set_float_field(rdram, i_fade_step, static_cast<float>(static_cast<double>(float_field(rdram, i_full)) / r));
    set_float_field(rdram, i_fade, static_cast<float>(signed_byte_field(rdram, i_level)));
    set_field(rdram, i_switch_cue, arg(ctx, 1));
    set_field(rdram, i_switching, 1);
    set_state(rdram, state_fade_out);
    set_result(ctx, 1);
}

// Fade to silence over a1 (in the game's duration unit); the song goes on streaming at level 0.
void func_800B259C_body(std::uint8_t* rdram, CpuContext* ctx) {
    make_current(rdram, arg(ctx, 0));
    const double q = quarn::load_f64(rdram, k_fade_unit) / static_cast<double>(quarn::load_f32(rdram, video_rate));
    const double r = static_cast<double>(arg(ctx, 1)) / q;
    set_float_field(rdram, i_fade_step, static_cast<float>(static_cast<double>(float_field(rdram, i_full)) / r));
    set_float_field(rdram, i_fade, static_cast<float>(signed_byte_field(rdram, i_level)));
    set_field(rdram, i_switching, 0);
    set_state(rdram, state_fade_down);
}

// ---- state routines (a0 = the step's sample count) ----

void func_800B0B6C_body(std::uint8_t* rdram, CpuContext*) {
    set_state(rdram, field(rdram, i_next_state));
    set_field(rdram, i_next_state, 0);
}

void func_800B0AA4_body(std::uint8_t* rdram, CpuContext* ctx) {
    flush_sounding_notes(rdram, ctx);
    player_stop(rdram, ctx);
    release_reader(rdram, ctx);
    set_state(rdram, state_wait_finish);
}

void func_800B0CD8_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (player_stopped(rdram, ctx)) func_800B09D0(rdram, ctx);
}
void func_800B0CA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (!player_stopped(rdram, ctx)) return;
    set(rdram, held_flag, 0);
    func_800B09D0(rdram, ctx);
}

void func_800B0E40_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t samples = arg(ctx, 0);
    const float level = float_field(rdram, i_fade) - float_field(rdram, i_fade_step);
    set_float_field(rdram, i_fade, level);
    set_level(rdram, level);
    if (level < 0.0f) {
        set_byte_field(rdram, i_level, 0);
        if (field(rdram, i_switching) == 0) {
            ask_note_flush(rdram, ctx);
            call_game(rdram, ctx, func_800B1F60, current(rdram));
            set_state(rdram, state_wait_clear_finish);
        } else {
            set_field(rdram, i_switching, 0);
            set_field(rdram, i_switch_wait, 1);
            ask_note_flush(rdram, ctx);
            set_state(rdram, state_switch);
        }
    }
    apply_effective_volume(rdram, ctx);
    if (field(rdram, i_switching) == 1) call_game(rdram, ctx, func_800B10D4, samples);
}

void func_800B0FB0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t samples = arg(ctx, 0);
    if (float_field(rdram, i_fade) <= 0.0f) return set_state(rdram, state_stream);
    float level = float_field(rdram, i_fade) - float_field(rdram, i_fade_step);
    if (level < 0.0f) level = 0.0f;
    set_float_field(rdram, i_fade, level);
    set_level(rdram, level);
    apply_effective_volume(rdram, ctx);
    call_game(rdram, ctx, func_800B10D4, samples);
}

void func_800B0B84_body(std::uint8_t* rdram, CpuContext* ctx) {
    set(rdram, flushed_status, 0);
    send_pending_events(rdram, ctx, flushed_status);
    call_game(rdram, ctx, func_800B0A54, field(rdram, i_switch_cue));
    const std::uint32_t callback = field(rdram, i_callback);
    if (callback != 0) call_back(rdram, ctx, callback, field(rdram, i_chain_arg));
    player_stop(rdram, ctx);
    set_state(rdram, state_restart);
}

void func_800B0C58_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (!player_stopped(rdram, ctx)) return;
    set(rdram, held_flag, 0);
    player_play(rdram, ctx);
    set_state(rdram, state_resume);
}

void func_800B0D04_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_float_field(rdram, i_fade, float_field(rdram, i_full));
    set_level(rdram, float_field(rdram, i_full));
    if (field(rdram, i_switch_wait) != 0) {
        set_field(rdram, i_switch_wait, 0);
        set_state(rdram, state_stream);
    } else {
        set_state(rdram, state_wait_clear_finish);
    }
    apply_effective_volume(rdram, ctx);
}
