#pragma once
// What the sequence files share: the SequenceInstance record and its globals, the state routines
// by game address, the song streaming globals, the console SDK's sequence-player calls and the
// volume rule every start and fade uses.

#include "songs.h"

#include <cstdint>

#include "quarniled/globals.h"

namespace quarniled::audio::sequences {

using namespace quarniled::globals;

// Globals of the instances.
inline constexpr std::uint32_t instances_word = 0x800DFEA8u, instance_count = 0x800E5C88u, current_word = 0x800CA160u,
                               config_word = 0x800CA158u, bank_word = 0x800CA15Cu, set_up_word = 0x800CA164u,
                               step_routine = 0x800CA168u;
inline constexpr std::uint32_t instance_size = 180, config_size = 28, player_size = 136, reader_size = 68;

// SequenceInstance.
inline constexpr std::uint32_t i_taken = 0x00, i_active = 0x04, i_stopping = 0x08, i_cleared = 0x0C, i_flags = 0x10,
                               i_state = 0x14, i_reset_word = 0x18, i_next_state = 0x1C, i_cue = 0x20, i_midi = 0x24,
                               i_player = 0x28, i_callback = 0x2C, i_chain_arg = 0x30, i_finish_arg = 0x34,
                               i_fade_step = 0x38, i_full = 0x3C, i_fade = 0x40, i_level = 0x44, i_control = 0x45,
                               i_effective = 0x46, i_sequence = 0x48, i_start_marker = 0x64, i_loop_start = 0x74,
                               i_loop_count = 0x84, i_loop_end = 0x88, i_buffer = 0x98, i_length = 0x9C,
                               i_next_cue = 0xA0, i_switch_cue = 0xA4, i_switching = 0xA8, i_switch_wait = 0xAC,
                               i_reader = 0xB0;
inline constexpr std::uint32_t flag_control_volume = 0x02, flag_as_sound = 0x10, flag_own_buffer = 0x20,
                               flag_as_music = 0x20, flag_loop = 0x40;

// The sequence cue of kind 2, converted.
inline constexpr std::uint32_t c_volume = 0x0C, c_converted = 0x10, c_flags = 0x14, c_loop_start = 0x18,
                               c_loop_end = 0x1C, c_loop_extra = 0x20, c_sequence = 0x24;

// SequencePlayerConfig and what the config words give it.
inline constexpr std::uint32_t config_voices_word = 0x800E5C98u, config_events_word = 0x800E5C9Cu,
                               config_channels_word = 0x800E5CB4u;
inline constexpr std::uint32_t p_channels = 0x08;
// The player's time per tick, by which it multiplies the delay of every event it is sent.
inline constexpr std::uint32_t p_tick_time = 0x24, p_own_sequence = 0x18;

// State routines.
inline constexpr std::uint32_t state_start = 0x800B0B6Cu, state_stop = 0x800B0AA4u, state_wait_finish = 0x800B0CD8u,
                               state_wait_clear_finish = 0x800B0CA8u, state_fade_out = 0x800B0E40u,
                               state_fade_down = 0x800B0FB0u, state_switch = 0x800B0B84u, state_restart = 0x800B0C58u,
                               state_resume = 0x800B0D04u, state_stream = 0x800B10D4u;
inline constexpr std::uint32_t per_step = 0x800B14DCu;

// Streaming globals (one streaming instance at a time).
inline constexpr std::uint32_t held_flag = 0x800CA150u, tick_offset = 0x800CA154u, accumulated = 0x800CA16Cu,
                               event_status = 0x800CA178u, event_d1 = 0x800CA179u, event_d2 = 0x800CA17Au,
                               event_ticks = 0x800CA17Cu, budget_word = 0x800CA180u, elapsed_word = 0x800CA184u;
// Where the switch state puts the bytes of each event it flushes.
inline constexpr std::uint32_t flushed_status = 0x800CA174u;
// The callback and its argument, kept while the finish resets the instance.
inline constexpr std::uint32_t kept_callback = 0x800DFEA0u, kept_argument = 0x800DFEA4u;

inline constexpr std::uint32_t end_of_song = 0x2F;
inline constexpr std::uint32_t no_event = 0xFFFFFFFFu, failed = 0xFFFFFFFFu;

inline std::uint32_t current(const std::uint8_t* rdram) { return word(rdram, current_word); }
inline void make_current(std::uint8_t* rdram, std::uint32_t instance) { set(rdram, current_word, instance); }
inline std::uint32_t instance_at(const std::uint8_t* rdram, std::uint32_t i) {
    return word(rdram, instances_word) + instance_size * i;
}
inline std::uint32_t count(const std::uint8_t* rdram) { return word(rdram, instance_count); }
inline std::uint32_t field(const std::uint8_t* rdram, std::uint32_t f) { return word(rdram, current(rdram) + f); }
inline void set_field(std::uint8_t* rdram, std::uint32_t f, std::uint32_t v) { set(rdram, current(rdram) + f, v); }
inline float float_field(const std::uint8_t* rdram, std::uint32_t f) {
    return quarn::load_f32(rdram, current(rdram) + f);
}
inline void set_float_field(std::uint8_t* rdram, std::uint32_t f, float v) {
    quarn::store_f32(rdram, current(rdram) + f, v);
}
inline std::int32_t signed_byte_field(const std::uint8_t* rdram, std::uint32_t f) {
    return static_cast<std::int8_t>(quarn::load_u8(rdram, current(rdram) + f));
}
inline void set_byte_field(std::uint8_t* rdram, std::uint32_t f, std::uint32_t v) {
    quarn::store_u8(rdram, current(rdram) + f, static_cast<std::uint8_t>(v));
}
inline std::uint32_t player(const std::uint8_t* rdram) { return field(rdram, i_player); }
inline std::uint32_t reader(const std::uint8_t* rdram) { return field(rdram, i_reader); }
inline bool midi(const std::uint8_t* rdram) { return field(rdram, i_midi) == 1; }

// The current level (0..127) as the truncation of a float level.
inline void set_level(std::uint8_t* rdram, float level) {
    set_byte_field(rdram, i_level, songs::truncate_to_word(level));
}

// The effective volume of the current instance: 2 × control volume × level with the control
// volume applying, else level × 255; kept in +0x46 and handed to the player when it plays a MIDI
// file.
inline std::uint32_t effective_volume(std::uint8_t* rdram) {
    const std::int32_t level = signed_byte_field(rdram, i_level);
    const std::int32_t v = (field(rdram, i_flags) & flag_control_volume) != 0
                               ? 2 * signed_byte_field(rdram, i_control) * level
                               : level * 255;
    quarn::store_u16(rdram, current(rdram) + i_effective, static_cast<std::uint16_t>(v));
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)));
}
inline void apply_effective_volume(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = effective_volume(rdram);
    if (midi(rdram)) call_game(rdram, ctx, func_800B07F0, current(rdram), v);
}

// The state routine run on the next audio step.
inline void set_state(std::uint8_t* rdram, std::uint32_t routine) { set_field(rdram, i_state, routine); }

// Calls an instance's callback with its argument. The callback may start or stop sounds of its
// own, which moves the current-instance word: the caller's instance is made current again after.
inline void call_back(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t callback, std::uint32_t argument) {
    const std::uint32_t instance = current(rdram);
    call_game(rdram, ctx, get_function(callback), argument);
    make_current(rdram, instance);
}

// ---- the console SDK's sequence player, through its slots ----

inline std::uint32_t player_state(std::uint8_t* rdram, CpuContext* ctx) { return call_game(rdram, ctx, func_800B0998); }
inline bool player_stopped(std::uint8_t* rdram, CpuContext* ctx) { return player_state(rdram, ctx) == 0; }
inline void player_play(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_80004BA0, player(rdram)); }
inline void player_stop(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_80004E20, player(rdram)); }
// One MIDI event to the player, `ticks` × its time per tick from now.
inline void player_event(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t ticks, std::uint32_t status,
                         std::uint32_t d1, std::uint32_t d2) {
    StackFrame frame(rdram, ctx, 0x18);
    frame.set_stack_arg(4, d2);
    call_game(rdram, ctx, func_80004BD0, player(rdram), ticks, status, d1);
}

// ---- the song reader, through its slots ----

inline void ask_note_flush(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800B9468); }
// The reader's next event into the three bytes at `status`: its delta in ticks, or -1.
inline std::uint32_t next_event(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t status) {
    return call_game(rdram, ctx, func_800B96C8, reader(rdram), status, status + 1, status + 2);
}
// Sends every event the reader returns at once (ticks 0) until it returns -1; the three bytes at
// `status` receive each.
inline void send_pending_events(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t status) {
    while (next_event(rdram, ctx, status) != no_event) {
        player_event(rdram, ctx, 0, quarn::load_u8(rdram, status), quarn::load_u8(rdram, status + 1),
                     quarn::load_u8(rdram, status + 2));
    }
}
// Releases every sounding note at once: a note flush, then its events sent (over a zeroed buffer
// of the caller's frame, so that the step's own event bytes stay as they are).
inline void flush_sounding_notes(std::uint8_t* rdram, CpuContext* ctx) {
    ask_note_flush(rdram, ctx);
    StackFrame frame(rdram, ctx, 0x18);
    const std::uint32_t bytes = frame.at(0x10);
    set(rdram, bytes, 0);
    send_pending_events(rdram, ctx, bytes);
}
inline void send_channel_settings(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_800B89EC, reader(rdram), player(rdram), 0);
}
// Points the current instance's reader at its song buffer, bounded by the song's length.
inline void aim_reader(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = reader(rdram), buffer = field(rdram, i_buffer);
    call_game(rdram, ctx, func_800B8F20, r, buffer);
    songs::bound_reader(rdram, r, buffer == 0 ? 0 : buffer + field(rdram, i_length));
}

} // namespace quarniled::audio::sequences
