// The song file reader: byte, 16-bit, 32-bit and variable-length reads over the reader's cursor
// (big-endian, one byte at a time), and opening a song file in its three forms: a format-0
// Standard MIDI File, the bare "NThd" tag, and the "MTHX" header with its per-channel masks.

#include "songs.h"

using namespace quarniled::audio;
using namespace quarniled::audio::songs;

namespace {

constexpr std::uint32_t tag_mthd = 0x4D546864u, tag_mtrk = 0x4D54726Bu, tag_nthd = 0x4E546864u, tag_mthx = 0x4D544858u,
                        tag_ver1 = 0x56455231u;
// Doubles in the game's data: the "MTHX" tempo divisor, and the constants of the two timing forms.
constexpr std::uint32_t k0_tempo_divisor = 0x800CD720u, k1_open = 0x800CD750u, k2_open = 0x800CD758u,
                        k3_mthx = 0x800CD730u;
constexpr std::uint32_t no_program = 0x80, drum_program = 0x7F, full = 127, centre = 63;
constexpr std::uint32_t reader_division_default = 120, reader_tempo_default = 120;

std::uint32_t read_be(std::uint8_t* rdram, std::uint32_t reader, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | next_byte(rdram, reader);
    return v;
}

// The bytes of one per-channel table of an "MTHX" header: the next byte for each channel whose
// mask bit is set, lowest channel first, else the default.
void masked_table(std::uint8_t* rdram, std::uint32_t reader, std::uint32_t table, std::uint32_t mask,
                  std::uint8_t fallback) {
    for (std::uint32_t i = 0; i < channel_count; ++i) {
        const auto v = (mask >> i) & 1 ? static_cast<std::uint8_t>(next_byte(rdram, reader)) : fallback;
        quarn::store_u8(rdram, table + i, v);
    }
}

} // namespace

void func_800B8F20_body(std::uint8_t* rdram, CpuContext* ctx) { set(rdram, arg(ctx, 0) + r_cursor, arg(ctx, 1)); }
void func_800B8CC4_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, read_be(rdram, arg(ctx, 0), 1)); }
void func_800B8CD8_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, read_be(rdram, arg(ctx, 0), 2)); }
void func_800B8D00_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, read_be(rdram, arg(ctx, 0), 4)); }
void func_800B8D50_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, skip_bytes(rdram, arg(ctx, 0), arg(ctx, 1)));
}
// Variable-length quantity: seven bits per byte, the last byte the first with bit 7 clear.
void func_800B8D60_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t reader = arg(ctx, 0);
    std::uint32_t value = 0, b = 0;
    do {
        b = next_byte(rdram, reader);
        value = value * 128 + (b & 0x7F);
    } while ((b & 0x80) != 0);
    set_result(ctx, value);
}
// Track header: tag and length; 1 for "MTrk".
void func_800B8EE0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t reader = arg(ctx, 0);
    const std::uint32_t tag = read_be(rdram, reader, 4);
    read_be(rdram, reader, 4);
    set_result(ctx, tag == tag_mtrk ? 1 : 0);
}

// "MTHX" header after its tag: 1 when accepted, 0 (nothing changed) for a version other than "VER1".
void func_800B8F28_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t reader = arg(ctx, 0);
    if (read_be(rdram, reader, 4) != tag_ver1) return set_result(ctx, 0);
    const std::uint32_t v = read_be(rdram, reader, 2);
    quarn::store_u16(rdram, mthx_tempo, static_cast<std::uint16_t>(v));
    quarn::store_f32(rdram, tempo_scale,
                     static_cast<float>(static_cast<double>(v) / quarn::load_f64(rdram, k0_tempo_divisor)));
    quarn::store_u8(rdram, mthx_reverb, static_cast<std::uint8_t>(read_be(rdram, reader, 1)));
    const std::uint32_t mute = read_be(rdram, reader, 2), volume = read_be(rdram, reader, 2),
                        pan = read_be(rdram, reader, 2), effect = read_be(rdram, reader, 2);
    for (std::uint32_t i = 0; i < channel_count; ++i) set(rdram, t_mute + 4 * i, (mute >> i) & 1);
    masked_table(rdram, reader, t_volume_scale, volume, full);
    masked_table(rdram, reader, t_pan_offset, pan, 0);
    masked_table(rdram, reader, t_effect_offset, effect, 0);
    timing_b(rdram, reader, k3_mthx);
    call_game(rdram, ctx, func_800AFB28, quarn::load_u8(rdram, mthx_reverb));
    set(rdram, channel_change, 1);
    set_result(ctx, 1);
}

namespace {

std::uint32_t open_song(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t reader) {
    for (std::uint32_t i = 0; i < channel_count; ++i) {
        quarn::store_u8(rdram, t_program + i, i == drum_channel ? drum_program : no_program);
        quarn::store_u8(rdram, t_volume + i, full);
        quarn::store_u8(rdram, t_effect + i, 0);
        quarn::store_u8(rdram, t_pan + i, centre);
        quarn::store_u8(rdram, t_reset_only + i, full);
    }
    quarn::store_u16(rdram, reader + r_division, reader_division_default);
    set(rdram, reader + r_tempo, reader_tempo_default);
    set(rdram, channel_change, 1);
    const std::uint32_t tag = read_be(rdram, reader, 4);
    if (tag == tag_nthd) return 1;
    if (tag == tag_mthx) return call_game(rdram, ctx, func_800B8F28, reader);
    const std::uint32_t length = read_be(rdram, reader, 4);
    if (tag != tag_mthd || length < 6) return 0;
    const std::uint32_t format = read_be(rdram, reader, 2);
    read_be(rdram, reader, 2); // track count
    quarn::store_u16(rdram, reader + r_division, static_cast<std::uint16_t>(read_be(rdram, reader, 2)));
    timing_a(rdram, reader, k1_open, k2_open);
    if (length > 6) call_game(rdram, ctx, func_800B8D50, reader, length - 6);
    if (format != 0) return 0;
    return call_game(rdram, ctx, func_800B8EE0, reader);
}

} // namespace

// Open the song file at the cursor: 1 when accepted, 0 when rejected. A bound reader whose data
// ends inside the header rejects the file.
void func_800B91F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t reader = arg(ctx, 0);
    const std::uint32_t accepted = open_song(rdram, ctx, reader);
    set_result(ctx, run_out(rdram, reader) ? 0 : accepted);
}
