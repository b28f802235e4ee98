// The compact sequence player and its sequences. Every player call posts an event that the
// player handles when the synthesizer next calls it (once per audio frame): play, stop, the
// sequence, the loop, the bank, the volume and the channel messages. The player reports its
// state (stopped, playing, stopping) and runs out when its own sequence does. It sounds no
// notes: the channel messages are taken at their time and go no further.

#include "quarn/audio_library.h"

#include "audio_library_state.h"

#include <cmath>

namespace quarn::audio_library {

using detail::arg;
using detail::PlayerEvent;
using detail::set_result;

namespace {

std::uint32_t word(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
void set(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }

// Player record fields the game reads or writes: its sequence and its time per tick.
constexpr std::uint32_t p_sequence = 0x18, p_tick_time = 0x24;
// The sequence record (the game reserves 28 bytes): data, length, track start and length,
// ticks per quarter note, and the tick it plays from. A marker record: +0 its tick.
constexpr std::uint32_t q_data = 0x00, q_length = 0x04, q_track = 0x08, q_track_length = 0x0C, q_division = 0x10,
                        q_tick = 0x14;
// The chunk tags "MThd" and "MTrk" of a standard MIDI file, as big-endian words.
constexpr std::uint32_t midi_header = 0x4D546864u, midi_track = 0x4D54726Bu;

// Built byte by byte because a track chunk can start at an address that is not a multiple of four.
std::uint32_t big_u32(const std::uint8_t* rdram, std::uint32_t a) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < 4; ++i) v = v << 8 | quarn::load_u8(rdram, a + i);
    return v;
}

// Microseconds from tick 0 to `tick` of the sequence's track (tempo changes followed; 120 beats
// a minute until the first), and the track's last tick.
struct Timing {
    double at_tick = 0, at_end = 0;
    std::uint32_t last_tick = 0;
};
// Walks the track once from its first event, adding up each delta at the tempo then in force. No
// track, a zero division or one with bit 15 set (SMPTE time) gives all zeros, so a sequence
// without an endless loop then runs out as soon as it starts.
Timing timing(const std::uint8_t* rdram, std::uint32_t seq, std::uint32_t tick) {
    Timing t;
    const std::uint32_t start = word(rdram, seq + q_track), length = word(rdram, seq + q_track_length);
    const std::uint32_t division = word(rdram, seq + q_division);
    if (length == 0 || division == 0 || (division & 0x8000) != 0) return t;
    const std::uint32_t end = start + length;
    std::uint32_t at = start, ticks = 0, running = 0;
    double tempo = 500000.0, us = 0;
    bool passed = false;
    const auto byte = [&]() { return at < end ? quarn::load_u8(rdram, at++) : 0u; };
    // A MIDI variable-length number: seven bits a byte, high bit set while more follow, four bytes
    // at most. 0x81 0x48 gives 1 << 7 | 0x48 = 200.
    const auto quantity = [&]() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4 && at < end; ++i) {
            const std::uint32_t b = byte();
            v = v << 7 | (b & 0x7F);
            if ((b & 0x80) == 0) break;
        }
        return v;
    };
    while (at < end) {
        const std::uint32_t delta = quantity();
        // The wanted tick lies within this delta, so it is timed at the old tempo, before the
        // event itself is read. With ticks 96, delta 48, tick 120, division 48 and tempo 500000 it
        // falls 24 * 500000 / 48 = 250000 microseconds after `us`.
        if (!passed && ticks + delta >= tick) {
            t.at_tick = us + static_cast<double>(tick - ticks) * tempo / division;
            passed = true;
        }
        ticks += delta;
        us += static_cast<double>(delta) * tempo / division;
        std::uint32_t status = byte();
        // Running status: the byte read was already the first data byte, so it is handed back and
        // the last channel status is used again.
        if (status < 0x80) {
            status = running;
            --at;
        }
        // The delta before a meta event is already added, so a new tempo counts only from the next
        // delta on.
        if (status == 0xFF) {
            const std::uint32_t type = byte(), n = quantity();
            if (type == 0x51 && n == 3)
                tempo = static_cast<double>(byte() << 16 | byte() << 8 | byte());
            else
                at += n;
            if (type == 0x2F) break;
        } else if (status == 0xF0 || status == 0xF7) {
            at += quantity();
        } else {
            running = status;
            const std::uint32_t kind = status & 0xF0;
            at += (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        }
    }
    // A tick behind the last event takes the end time, which leaves nothing to play from there.
    if (!passed) t.at_tick = us;
    t.at_end = us;
    t.last_tick = ticks;
    return t;
}

// The caller holds the lock for as long as it uses the returned pointer.
detail::SequencePlayer* find(std::uint32_t player) {
    auto& players = detail::synthesizer().players;
    const auto it = players.find(player);
    return it == players.end() ? nullptr : &it->second;
}

void post(std::uint8_t* rdram, std::uint32_t player, PlayerEvent::Kind kind, std::uint32_t ticks = 0,
          std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0, std::uint32_t d = 0) {
    std::lock_guard guard(detail::lock());
    detail::SequencePlayer* p = find(player);
    if (p == nullptr) return;
    // The tick time is read when the event is posted, so a later change of it does not move events
    // already queued. 48 ticks of 10000 microseconds give a delay of 480000.
    const double delay = static_cast<double>(ticks) * static_cast<double>(word(rdram, player + p_tick_time));
    p->events.push_back({kind, detail::synthesizer().time + delay, a, b, c, d});
}

void start(std::uint8_t* rdram, std::uint32_t player, detail::SequencePlayer& p, double now) {
    p.state = 1;
    p.end = std::numeric_limits<double>::infinity();
    const std::uint32_t seq = word(rdram, player + p_sequence);
    if (seq == 0) return; // fed by the game, event by event: plays until stopped
    const std::uint32_t from = word(rdram, seq + q_tick);
    const Timing t = timing(rdram, seq, from);
    if (p.loop_count < 0 && p.loop_start < p.loop_end) return; // loops for ever
    double length = t.at_end - t.at_tick;
    if (p.loop_count > 0 && p.loop_start < p.loop_end) {
        // Each counted loop adds one more pass from loop start to loop end: 60 seconds left to
        // play with a 10 second loop and a count of 2 make 80.
        length += p.loop_count * (timing(rdram, seq, p.loop_end).at_tick - timing(rdram, seq, p.loop_start).at_tick);
    }
    p.end = now + length;
}

} // namespace

// The caller holds the lock. Events are handled in the order they were posted, not sorted by due
// time; one that is not yet due stays queued while later ones may pass it.
void detail::run_players(std::uint8_t* rdram, Synthesizer& s, double end) {
    for (auto& [player, p] : s.players) {
        // Taken before the events, so that a stop handled in this frame leaves the state at 2 for
        // the game to see, and the next frame turns it to 0 unless a play comes first.
        const bool was_stopping = p.state == 2;
        for (auto it = p.events.begin(); it != p.events.end();) {
            if (it->due >= end) {
                ++it;
                continue;
            }
            // Copied because the erase destroys the queued event.
            const PlayerEvent e = *it;
            it = p.events.erase(it);
            switch (e.kind) {
            // The length counts from the event's due time, not from the end of the frame.
            case PlayerEvent::play: start(rdram, player, p, e.due); break;
            case PlayerEvent::stop:
                if (p.state != 0) p.state = 2;
                break;
            case PlayerEvent::sequence: set(rdram, player + p_sequence, e.a); break;
            // The two addresses are marker records, read now and not when the loop was posted.
            // Address 0 stands for tick 0, and a start not below the end means no loop.
            case PlayerEvent::loop:
                p.loop_start = e.a == 0 ? 0 : word(rdram, e.a);
                p.loop_end = e.b == 0 ? 0 : word(rdram, e.b);
                p.loop_count = static_cast<std::int32_t>(e.c);
                break;
            default: break; // bank, volume and channel messages: nothing sounds
            }
        }
        if (p.state == 2 && was_stopping) p.state = 0;
        if (p.state == 1 && p.end <= end) p.state = 0;
    }
}

void player_new_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    std::lock_guard guard(detail::lock());
    const std::uint32_t player = arg(ctx, 0);
    set(rdram, player + p_sequence, 0);
    // Starting over on a known record also drops its queued events and loop.
    detail::synthesizer().players[player] = {};
}

// Shows the state as of the last frame: a play just posted is not visible yet. An unknown player
// reads as stopped.
void player_state_quarn(std::uint8_t*, CpuContext* ctx) {
    std::lock_guard guard(detail::lock());
    const detail::SequencePlayer* p = find(arg(ctx, 0));
    set_result(ctx, p == nullptr ? 0 : p->state);
}

void player_set_bank_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    post(rdram, arg(ctx, 0), PlayerEvent::bank, 0, arg(ctx, 1));
}
void player_set_volume_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    post(rdram, arg(ctx, 0), PlayerEvent::volume, 0, arg(ctx, 1) & 0xFFFF);
}
void player_set_sequence_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    post(rdram, arg(ctx, 0), PlayerEvent::sequence, 0, arg(ctx, 1));
}
// Has to be posted before the play it is meant for, since the end time is worked out when the play
// is handled.
void player_set_loop_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    post(rdram, arg(ctx, 0), PlayerEvent::loop, 0, arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}
void player_play_quarn(std::uint8_t* rdram, CpuContext* ctx) { post(rdram, arg(ctx, 0), PlayerEvent::play); }
void player_stop_quarn(std::uint8_t* rdram, CpuContext* ctx) { post(rdram, arg(ctx, 0), PlayerEvent::stop); }
void player_send_midi_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    post(rdram, arg(ctx, 0), PlayerEvent::midi, arg(ctx, 1), arg(ctx, 2) & 0xFF, arg(ctx, 3) & 0xFF,
         detail::stack_arg(rdram, ctx, 4) & 0xFF);
}
namespace {
// Packs a MIDI control change: status 0xB0 with the channel in the low four bits, so channel 3
// gives 0xB3.
void control_change(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t controller) {
    post(rdram, arg(ctx, 0), PlayerEvent::midi, 0, 0xB0 | (arg(ctx, 1) & 0xF), controller, arg(ctx, 2) & 0xFF);
}
} // namespace
void player_set_channel_volume_quarn(std::uint8_t* rdram, CpuContext* ctx) { control_change(rdram, ctx, 7); }
void player_set_channel_pan_quarn(std::uint8_t* rdram, CpuContext* ctx) { control_change(rdram, ctx, 10); }
void player_set_channel_effect_quarn(std::uint8_t* rdram, CpuContext* ctx) { control_change(rdram, ctx, 91); }
void player_set_program_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    post(rdram, arg(ctx, 0), PlayerEvent::midi, 0, 0xC0 | (arg(ctx, 1) & 0xF), arg(ctx, 2) & 0xFF);
}
void player_set_channel_byte_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    post(rdram, arg(ctx, 0), PlayerEvent::channel_byte, 0, arg(ctx, 1) & 0xFF, arg(ctx, 2) & 0xFF);
}

// The whole record is cleared first, so data that fails a check below leaves a track length of 0,
// which timing() takes as nothing to play.
void sequence_new_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t seq = arg(ctx, 0), data = arg(ctx, 1), length = arg(ctx, 2);
    for (std::uint32_t f = 0; f < 0x1C; f += 4) set(rdram, seq + f, 0);
    set(rdram, seq + q_data, data);
    set(rdram, seq + q_length, length);
    // Format 0: the header chunk, then the one track chunk right behind it.
    if (length < 22 || big_u32(rdram, data) != midi_header) return;
    const std::uint32_t header = big_u32(rdram, data + 4);
    // The header states its own length: the usual 6 bytes put the track chunk at data + 14, and
    // its 8 byte head makes up the 22 bytes asked for above.
    const std::uint32_t chunk = data + 8 + header;
    set(rdram, seq + q_division, quarn::load_u8(rdram, data + 12) << 8 | quarn::load_u8(rdram, data + 13));
    if (chunk + 8 > data + length || big_u32(rdram, chunk) != midi_track) return;
    const std::uint32_t track_length = big_u32(rdram, chunk + 4);
    set(rdram, seq + q_track, chunk + 8);
    set(rdram, seq + q_track_length, std::min(track_length, data + length - (chunk + 8)));
}

void sequence_set_marker_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t marker = arg(ctx, 1);
    set(rdram, marker, arg(ctx, 2));
    set(rdram, marker + 4, 0);
}

// Written at once, not queued as an event. A player reads the tick only when it handles a play, so
// one already playing does not jump.
void sequence_goto_marker_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    set(rdram, arg(ctx, 0) + q_tick, word(rdram, arg(ctx, 1)));
}

} // namespace quarn::audio_library
