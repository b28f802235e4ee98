#pragma once
// What the song files' readers share: the MidiReader record, the channel tables that opening a
// file initialises, and the two ways the reader's timing is computed from its tempo.

#include "audio.h"

#include <cstdint>

namespace quarniled::audio::songs {

// MidiReader (68 bytes, audio heap 3).
inline constexpr std::uint32_t r_cursor = 0x00, r_tempo = 0x08, r_scaled_tempo = 0x0C, r_tick_time = 0x10,
                               r_ticks_per_time = 0x14, r_running_status = 0x18, r_division = 0x1A, r_player = 0x1C,
                               r_velocity_scale = 0x40;
// Beside the game's fields, in bytes the reader leaves unused: the end of the song's data and
// whether the reader is bound to it (0 not bound, 1 bound, 2 bound and run out). A reader the
// song code does not bind reads as the game's does, with no end.
inline constexpr std::uint32_t r_end = 0x20, r_bound = 0x24;
inline constexpr std::uint32_t unbound = 0, bound = 1, ran_out = 2;

inline constexpr std::uint32_t tempo_scale = 0x800CA45Cu, mthx_tempo = 0x800CA460u, channel_change = 0x800CA454u,
                               mthx_reverb = 0x800E0EB0u;

// MidiChannelTables: one byte per channel unless said.
inline constexpr std::uint32_t t_volume = 0x800E0D68u, t_effect = 0x800E0D78u, t_pan = 0x800E0D88u,
                               t_reset_only = 0x800E0D98u, t_volume_scale = 0x800E0DA8u, t_effect_offset = 0x800E0DB8u,
                               t_pan_offset = 0x800E0DC8u, t_program = 0x800E0E28u,
                               t_mute = 0x800E0E70u; // words
inline constexpr std::uint32_t channel_count = 16, drum_channel = 9;

// Binds the reader to the song's data [cursor, end).
inline void bound_reader(std::uint8_t* rdram, std::uint32_t reader, std::uint32_t end) {
    set(rdram, reader + r_end, end);
    set(rdram, reader + r_bound, bound);
}
inline bool run_out(const std::uint8_t* rdram, std::uint32_t reader) {
    return word(rdram, reader + r_bound) == ran_out;
}
// The byte at the cursor, cursor + 1; at the end of a bound reader's data 0, the cursor stays and
// the reader is marked as run out.
inline std::uint32_t next_byte(std::uint8_t* rdram, std::uint32_t reader) {
    const std::uint32_t cursor = word(rdram, reader + r_cursor);
    if (word(rdram, reader + r_bound) != unbound && cursor >= word(rdram, reader + r_end)) {
        set(rdram, reader + r_bound, ran_out);
        return 0;
    }
    set(rdram, reader + r_cursor, cursor + 1);
    return quarn::load_u8(rdram, cursor);
}
// Cursor + count, stopping at the end of a bound reader's data (then run out); the new cursor.
inline std::uint32_t skip_bytes(std::uint8_t* rdram, std::uint32_t reader, std::uint32_t count) {
    std::uint32_t cursor = word(rdram, reader + r_cursor) + count;
    if (word(rdram, reader + r_bound) != unbound) {
        const std::uint32_t end = word(rdram, reader + r_end), at = word(rdram, reader + r_cursor);
        if (count > (end > at ? end - at : 0)) {
            cursor = end > at ? end : at;
            set(rdram, reader + r_bound, ran_out);
        }
    }
    set(rdram, reader + r_cursor, cursor);
    return cursor;
}

// The float-to-integer conversion of the console's truncating instruction: a value outside the
// signed range (or not a number) gives 0x7FFFFFFF; unsigned values past it wrap as the game's do.
inline std::uint32_t truncate_to_word(float x) {
    if (x >= 0.0f && x < 4294967296.0f) return static_cast<std::uint32_t>(x);
    if (x < 0.0f && x >= -2147483648.0f) return static_cast<std::uint32_t>(static_cast<std::int32_t>(x));
    return 0x7FFFFFFFu;
}

// The same conversion from a double.
inline std::uint32_t truncate_to_word(double x) {
    if (x >= 0.0 && x < 4294967296.0) return static_cast<std::uint32_t>(x);
    if (x < 0.0 && x >= -2147483648.0) return static_cast<std::uint32_t>(static_cast<std::int32_t>(x));
    return 0x7FFFFFFFu;
}

// The scaled tempo trunc(tempo × tempo scale), stored in the reader, as a float for the forms.
inline float scaled_tempo(std::uint8_t* rdram, std::uint32_t reader) {
    const float product = static_cast<float>(word(rdram, reader + r_tempo)) * quarn::load_f32(rdram, tempo_scale);
    const std::uint32_t t = truncate_to_word(product);
    set(rdram, reader + r_scaled_tempo, t);
    return static_cast<float>(t);
}
inline double division(const std::uint8_t* rdram, std::uint32_t reader) {
    return static_cast<double>(static_cast<std::int16_t>(quarn::load_u16(rdram, reader + r_division)));
}
inline void store_tick_time(std::uint8_t* rdram, std::uint32_t reader, float tick) {
    quarn::store_f32(rdram, reader + r_tick_time, tick);
    quarn::store_f32(rdram, reader + r_ticks_per_time, 1.0f / tick);
}
// Form A: (K2 × (K1 / T)) / D in double precision; k1 and k2 are addresses of doubles in the game's data.
inline void timing_a(std::uint8_t* rdram, std::uint32_t reader, std::uint32_t k1, std::uint32_t k2) {
    const double t = static_cast<double>(scaled_tempo(rdram, reader));
    const double tick = (quarn::load_f64(rdram, k2) * (quarn::load_f64(rdram, k1) / t)) / division(rdram, reader);
    store_tick_time(rdram, reader, static_cast<float>(tick));
}
// Form B: (120 / T) × (K3 / D), the first factor in single precision.
inline void timing_b(std::uint8_t* rdram, std::uint32_t reader, std::uint32_t k3) {
    const float t = scaled_tempo(rdram, reader);
    const auto second = static_cast<float>(quarn::load_f64(rdram, k3) / division(rdram, reader));
    store_tick_time(rdram, reader, (120.0f / t) * second);
}

} // namespace quarniled::audio::songs
