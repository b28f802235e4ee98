// Song events over event streams in RDRAM: dropped and consumed events adding their deltas, the
// velocity rules (scale, drum levels, mute, solo), channel settings sent to a recording player,
// tempo, the end of a song, the flush of held notes and bends, and the settings sent again.

#include "audio_test.h"

#include "../audio.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace quarniled::globals;

namespace {

using quarniled::audio::arg;
using quarniled::audio::stack_arg;

constexpr std::uint32_t reader = 0x80680000u, stream = 0x80681000u, out = 0x80682000u;
constexpr std::uint32_t seq_player = 0x80683000u;
constexpr std::uint32_t program_table = 0x800E0E28u, mute = 0x800E0E70u, solo = 0x800CA450u;

using Bytes = std::vector<std::uint8_t>;
struct Event {
    std::uint32_t delta, status, d1, d2;
    bool operator==(const Event&) const = default;
};
// The delta is printed signed, so the 0xFFFFFFFF that ends a flush reads as -1 in a failure
// message.
std::ostream& operator<<(std::ostream& o, const Event& e) {
    return o << "{" << static_cast<std::int32_t>(e.delta) << ", " << std::hex << e.status << " " << e.d1 << " " << e.d2
             << std::dec << "}";
}
// service is the number given to records below: 7, 10 and 91 after the controllers, 0xC0 after the
// program status, and 12 for the remaining service.
struct Sent {
    std::uint32_t service, channel, value;
    bool operator==(const Sent&) const = default;
};

// Drives the event reader directly, without sequence instances: feed places raw event bytes, next
// asks for one event, and the recorders catch what the reader sends to the player on the way.
class SongEvents : public audio_test::AudioTest {
protected:
    SongEvents() {
        quarn::store_f32(rdram, 0x800CA45Cu, 1.0f);
        call(func_800B8EB4);
        // A nonzero entry below 0x80 lets a channel's notes through; 0x80 marks a channel without
        // a program, whose notes are dropped.
        for (std::uint32_t c = 0; c < 16; ++c) quarn::store_u8(rdram, program_table + c, 1);
        quarn::store_u32(rdram, solo, 0xFFFFFFFFu);
        quarn::store_u32(rdram, stereo_word, 1);
        quarn::store_u32(rdram, reader + 0x1C, seq_player);
        quarn::store_u16(rdram, reader + 0x1A, 120);
        quarn::store_u32(rdram, reader + 0x08, 120);
        // Scale 128 leaves velocities as they are, so tests that do not set a scale see the
        // written values.
        call(func_800B9458, {.a0 = reader, .a1 = 128});
        // Every timing constant in this range becomes 1.0, so the deltas come back as written in
        // the stream.
        for (std::uint32_t k = 0x800CD700u; k < 0x800CD7B0u; k += 8) quarn::store_f64(rdram, k, 1.0);
    }
    // Moves the read position back to the start of the new bytes. Held notes, channel tables and
    // the rest of the reader carry over from earlier feeds.
    void feed(const Bytes& bytes) {
        quarn::copy_to_rdram(rdram, stream, bytes.data(), bytes.size());
        quarn::store_u32(rdram, reader, stream);
    }
    // One call may consume several events before it returns one. The delta comes back in v0 and
    // the status and data bytes through the three adjacent out addresses.
    Event next() {
        const std::uint32_t delta =
            call(func_800B96C8, {.a0 = reader, .a1 = out, .a2 = out + 1, .a3 = out + 2}).v0_u32();
        return {delta, byte(out), byte(out + 1), byte(out + 2)};
    }
    std::uint32_t byte(std::uint32_t a) const { return quarn::load_u8(rdram, a); }
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    // Each channel has a 20-byte record whose first word counts its held notes.
    std::uint32_t held(std::uint32_t c) const { return word(0x800F6200u + 20 * c); }

    std::vector<Sent> sent;
    // The player is checked inside the recorder, so a call for a wrong player fails the test even
    // when channel and value match.
    harness::FakeFunction::Behaviour records(std::uint32_t service) {
        return [this, service](std::uint8_t*, CpuContext* c) {
            EXPECT_EQ(arg(c, 0), seq_player);
            sent.push_back({service, arg(c, 1), arg(c, 2)});
        };
    }
    harness::FakeFunction volume_{0x80004CF0u, records(7)};
    harness::FakeFunction pan_{0x80004CA0u, records(10)};
    harness::FakeFunction effect_{0x80004C50u, records(91)};
    harness::FakeFunction program_{0x80004D80u, records(0xC0)};
    harness::FakeFunction type12_{0x80004D40u, records(12)};
    std::vector<std::array<std::uint32_t, 4>> messages; // time, status, data 1, data 2
    harness::FakeFunction message_{0x80004BD0u, [this](std::uint8_t* r, CpuContext* c) {
                                       EXPECT_EQ(arg(c, 0), seq_player);
                                       messages.push_back({arg(c, 1), arg(c, 2), arg(c, 3), stack_arg(r, c, 4)});
                                   }};
};

TEST_F(SongEvents, DroppedAndConsumedEventsAddTheirDeltasToTheNextOne) {
    quarn::store_u8(rdram, program_table + 2, 0x80);
    // The 0x81, 0x00 below is a variable-length delta: 1 × 128 + 0 = 128. The event after 0x91 has
    // no status byte and takes over 0x91.
    feed({0x10, 0x92, 60,   100,                   // no program on channel 2: dropped
          0x05, 0xFF, 0x01, 0x03, 'a',  'b',  'c', // text
          0x81, 0x00, 0xF0, 0x02, 0x01, 0x02,      // system exclusive, delta 128
          0x01, 0xF2, 0x00, 0x00, 0x02, 0xF8,      // song position and a clock
          0x03, 0xD0, 0x40,                        // channel pressure
          0x04, 0x91, 60,   100,                   // returned
          0x06, 61,   90,                          // running status
          0x07, 0xFF, 0x2F, 0x00});
    // The deltas of everything skipped add up to 159 ticks, so the first note that is returned
    // keeps its place in time.
    EXPECT_EQ(next(), (Event{0x10 + 5 + 128 + 1 + 2 + 3 + 4, 0x91, 60, 100}));
    EXPECT_EQ(next(), (Event{6, 0x91, 61, 90}));
    EXPECT_EQ(held(1), 2u);
    // A dropped note must not count as held, or a later flush would release a note that was not
    // played.
    EXPECT_EQ(held(2), 0u);
    EXPECT_EQ(next().status, 0x2Fu);
    // The planted delta of 9 does not come back.
    feed({0x09, 0xF7});
    EXPECT_EQ(next().delta, 0u) << "0xF7 returns at once";
}

// Velocities are multiplied by a scale or level and shifted right by 7: 100 × 64 >> 7 = 50, and
// 100 × 127 >> 7 = 99 for a drum note without a table entry. 127 × 255 >> 7 would be 253, so it is
// capped at 127. A note that ends at velocity 0 is returned but not held.
TEST_F(SongEvents, VelocitiesFollowScaleDrumLevelsMuteAndSolo) {
    struct Row {
        const char* what;
        std::uint32_t scale, status, note, velocity, expected, held_after;
    };
    const Row rows[] = {
        {"scale 128 passes", 128, 0x90, 60, 127, 127, 1},
        {"scale 0 silences and does not hold", 0, 0x90, 60, 100, 0, 0},
        {"scale 64 halves", 64, 0x90, 60, 100, 50, 1},
        {"drum level 64", 128, 0x99, 40, 100, 50, 1},
        {"drum note outside the table at full level", 128, 0x99, 20, 100, 99, 1},
        {"muted channel", 128, 0x94, 60, 100, 0, 0},
        {"another channel soloed", 128, 0x95, 60, 100, 0, 0},
        {"scale 255 saturates", 255, 0x90, 61, 127, 127, 1},
    };
    // The drum levels are indexed by note number from this base, so this entry belongs to note 40.
    quarn::store_u8(rdram, 0x800E0E15u + 40, 64);
    // The mute table has one word per channel; this is channel 4, used by the 0x94 row.
    quarn::store_u32(rdram, mute + 4 * 4, 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Drops the notes held by the previous row, so held_after counts just this row's note. The
        // drum level and the mute planted above have to outlast it.
        call(func_800B8950);
        // Soloing channel 3 silences the note on channel 5; the other rows run without a solo.
        quarn::store_u32(rdram, solo, r.status == 0x95 ? 3 : 0xFFFFFFFFu);
        call(func_800B9458, {.a0 = reader, .a1 = r.scale});
        feed({0x00, static_cast<std::uint8_t>(r.status), static_cast<std::uint8_t>(r.note),
              static_cast<std::uint8_t>(r.velocity)});
        EXPECT_EQ(next(), (Event{0, r.status, r.note, r.expected}));
        EXPECT_EQ(held(r.status & 0xF), r.held_after);
    }
}

TEST_F(SongEvents, ControllersProgramsAndTempo) {
    // Per-channel adjustments for channel 3: pan 120 + 20 is capped at 127, volume 100 × 64 >> 7 =
    // 50, and 0xF6 is -10, so effect 5 - 10 stops at 0.
    quarn::store_u8(rdram, 0x800E0DC8u + 3, 20);
    quarn::store_u8(rdram, 0x800E0DA8u + 3, 64);
    quarn::store_u8(rdram, 0x800E0DB8u + 3, 0xF6);
    feed({0x00, 0xB3, 10,   120, 0x00, 7,    100,  0x00, 91,   5,    0x02, 64,   127,  0x00, 0xC3,
          9,    0x00, 0xC9, 33,  0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x01, 0xC3, 0x00});
    EXPECT_EQ(next(), (Event{2, 0xB3, 64, 127})) << "sustain comes back";
    EXPECT_EQ(sent, (std::vector<Sent>{{10, 3, 127}, {7, 3, 50}, {91, 3, 0}}));
    // The song's own value and the adjusted one are kept in separate tables, so the adjustment can
    // be applied afresh later without adding up.
    EXPECT_EQ(byte(0x800E0D88u + 3), 120u);
    EXPECT_EQ(byte(0x800E0E08u + 3), 127u);
    // Program changes are handed back with the song's number, and on channel 9 too the event keeps
    // its 33 although the player is sent 127.
    EXPECT_EQ(next(), (Event{0, 0xC3, 9, 0}));
    EXPECT_EQ(next(), (Event{0, 0xC9, 33, 0}));
    EXPECT_EQ(sent.back(), (Sent{0xC0, 9, 127})) << "the drum channel gets program 127";
    EXPECT_EQ(word(0x800CA454u), 1u);
    EXPECT_EQ(byte(0x800E0DE8u + 9), 127u);
    EXPECT_EQ(next(), (Event{1, 0x2F, 0, 0})) << "tempo consumed; program 0 ends the song";
    // The bytes 07 A1 20 are 500000, and 60000000 / 500000 = 120 beats a minute.
    EXPECT_EQ(word(reader + 0x08), 120u) << "500000 microseconds a beat";

    sent.clear();
    // With the stereo word at 0, both the pan of 120 and the planted offset of 20 are ignored and
    // the centre value 63 is sent.
    quarn::store_u32(rdram, stereo_word, 0);
    feed({0x00, 0xB3, 10, 120, 0x00, 0xFF, 0x2F, 0x00});
    next();
    EXPECT_EQ(sent, (std::vector<Sent>{{10, 3, 63}})) << "mono";
}

TEST_F(SongEvents, TheFlushReleasesBendsThenNotesThenEnds) {
    // Note 60 is struck twice, and the bend on channel 1 is left off centre at 0x50.
    feed({0x00, 0x93, 60, 90, 0x00, 0x93, 100, 90, 0x00, 0x93, 60, 80, 0x00, 0xE1, 0x00, 0x50});
    for (int i = 0; i < 4; ++i) next();
    EXPECT_EQ(held(3), 2u) << "a note held twice counts once";
    // From here next gives release events instead of reading the stream, until the flush has run
    // out.
    call(func_800B9468);
    // 0x00, 0x40 is the centre of a pitch bend. The notes follow in rising order as note-ons with
    // velocity 0, which MIDI treats as note-offs: 0x3C is 60 and 0x64 is 100.
    EXPECT_EQ(next(), (Event{0, 0xE1, 0x00, 0x40}));
    EXPECT_EQ(next(), (Event{0, 0x93, 0x3C, 0x00}));
    EXPECT_EQ(next(), (Event{0, 0x93, 0x64, 0x00}));
    EXPECT_EQ(next().delta, 0xFFFFFFFFu);
    // The flush is over once this word is back at 0, and the next call reads the stream again.
    EXPECT_EQ(word(0x800E0D64u), 0u);
    EXPECT_EQ(held(3), 0u);
    feed({0x00, 0x83, 60, 0});
    EXPECT_EQ(next(), (Event{0, 0x83, 60, 0})) << "reading goes on after the flush";
    EXPECT_EQ(held(3), 0u) << "releasing a note not held leaves the count";
}

TEST_F(SongEvents, ChangedSettingsAreSentAgainWithTheTiming) {
    EXPECT_EQ(call(func_800B89B8).v0_u32(), 1u) << "the stereo word changed";
    // The 77 passed here is the time that appears in each message sent by this routine.
    call(func_800B89EC, {.a0 = reader, .a1 = seq_player, .a2 = 77});
    // After the reset every sent value already matches its table (volume 127 × 127 >> 7 = 126).
    EXPECT_EQ(message_.call_count(), 0u);
    EXPECT_EQ(word(0x800CA454u), 0u);
    EXPECT_EQ(word(reader + 0x0C), 120u);
    // Asking again without a change gives 0, so a change is reported once.
    EXPECT_EQ(call(func_800B89B8).v0_u32(), 0u);

    // Three settings on three channels. Volume 64 × 127 >> 7 = 63 on channel 5, and on channel 6
    // 0xF0 is -16, so pan 63 becomes 47. Both go out as timed controller messages, while the value
    // for channel 7 goes through its own service without a time.
    quarn::store_u8(rdram, 0x800E0D68u + 5, 64);
    quarn::store_u8(rdram, 0x800E0DC8u + 6, 0xF0);
    quarn::store_u8(rdram, 0x800E0DD8u + 7, 3);
    call(func_800B89EC, {.a0 = reader, .a1 = seq_player, .a2 = 77});
    EXPECT_EQ(messages, (std::vector<std::array<std::uint32_t, 4>>{{77, 0xB5, 7, 63}, {77, 0xB6, 10, 47}}));
    EXPECT_EQ(sent, (std::vector<Sent>{{12, 7, 3}}));
}

// A reader bound to the song's data that reaches its end inside an event: the event is given up
// before it touches the held notes, audio error 30 is reported once and the song ends there; every
// later read gives the end at once, while a flush still releases the sounding notes.
TEST_F(SongEvents, AReaderBoundToItsDataEndsTheSongWhereTheDataEnds) {
    // The second event is a note-off with delta 5 that lacks its last byte.
    const std::vector<std::uint8_t> cut = {0x00, 0x90, 60, 100, 0x05, 0x80, 60};
    feed(cut);
    // The word at +0x20 holds the first address past the data, and the 1 at +0x24 turns the limit
    // on.
    quarn::store_u32(rdram, reader + 0x20, stream + static_cast<std::uint32_t>(cut.size()));
    quarn::store_u32(rdram, reader + 0x24, 1);
    EXPECT_EQ(next(), (Event{0, 0x90, 60, 100}));
    EXPECT_EQ(held(0), 1u);
    const Event end = next();
    // The delta was complete before the cut, so it is still returned with the end event.
    EXPECT_EQ(end.delta, 5u);
    EXPECT_EQ(end.status, 0x2Fu);
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{30}));
    EXPECT_EQ(held(0), 1u) << "the cut note-off is not applied";
    // The position stops exactly at the end of the data, which is why the next read ends at once
    // and adds no second error.
    EXPECT_EQ(word(reader), stream + cut.size());
    EXPECT_EQ(next().status, 0x2Fu);
    EXPECT_EQ(audio_errors.size(), 1u);
    // The flush works from the held notes, not from the stream, so it still runs with the data
    // used up.
    call(func_800B9468);
    EXPECT_EQ(next(), (Event{0, 0x90, 60, 0})) << "the flush releases the note";
    EXPECT_EQ(next().delta, 0xFFFFFFFFu);
}

} // namespace
