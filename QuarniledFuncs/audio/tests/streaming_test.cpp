// The song streaming step over songs in a synthetic cartridge and a recording SDK player: events
// inside the step with their delays, the budget boundary, program changes, the end of a song with
// its note flush, chain and callback, the end held through a switching fade-out, the globals two
// streaming instances share, and a song whose data ends before its last event.

#include "sequence_test.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using audio_test::SentEvent;
using audio_test::SequenceTest;
using harness::SongBuilder;

constexpr std::uint32_t source = 0x806D0000u;
constexpr std::uint32_t held_flag = 0x800CA150u;
constexpr std::uint32_t state_switch = 0x800B0B84u, state_stream = 0x800B10D4u;

class Streaming : public SequenceTest {
protected:
    Streaming() {
        quarn::store_u8(rdram, source + 4, 127);
        quarn::store_u32(rdram, source + 0x20, 0x04);
    }
    // Starts cue 0 (sequence 0) as music chaining to `next` on instance 0 and runs its start state.
    void start(std::uint32_t next_song = 1) {
        const std::uint32_t cue = sequence_cue(0, 0);
        next = sequence_cue(1, next_song);
        ASSERT_EQ(start_music(cue, next, 0x77, source), instance(0));
        step();
        ASSERT_EQ(state(0), state_stream);
        sent.clear();
    }
    SentEvent on(std::uint32_t ticks, std::uint32_t status, std::uint32_t d1, std::uint32_t d2,
                 std::uint32_t i = 0) const {
        return {player_of(i), ticks, status, d1, d2};
    }
    // What was sent besides the channel settings (control changes).
    std::vector<SentEvent> events() const {
        std::vector<SentEvent> out;
        for (const SentEvent& e : sent)
            if ((e.status & 0xF0) != 0xB0) out.push_back(e);
        return out;
    }
    std::uint32_t next = 0;
    const harness::Bytes quiet =
        SongBuilder().program(0, 1, 1).note_on(0, 1, 40, 90).note_off(5000, 1, 40).end(0).nthd();
};

// A song's notes on channel 0 (after its program) and what two steps of 100 ticks send.
struct StepCase {
    const char* what;
    harness::Bytes song;
    std::vector<std::array<std::uint32_t, 4>> first, second; // ticks, status, data 1, data 2
};

TEST_F(Streaming, EachStepSendsTheEventsInsideItWithTheirDelays) {
    const auto song = [](auto build) {
        SongBuilder b;
        b.program(0, 0, 1);
        build(b);
        return b.note_off(1000, 0, 60).end(0).nthd();
    };
    const StepCase cases[] = {
        {"delta-0 events share the delay of the event before them",
         song([](SongBuilder& b) {
             b.note_on(0, 0, 60, 100).note_on(0, 0, 64, 101).note_on(30, 0, 67, 102).note_on(0, 0, 72, 103);
         }),
         {{0, 0x90, 60, 100}, {0, 0x90, 64, 101}, {30, 0x90, 67, 102}, {30, 0x90, 72, 103}},
         {}},
        {"an event exactly at the budget is sent, one past it held",
         song([](SongBuilder& b) { b.note_on(100, 0, 60, 100).note_on(1, 0, 62, 100); }),
         {{100, 0x90, 60, 100}},
         {{1, 0x90, 62, 100}}},
        {"a program change is consumed but never sent",
         song([](SongBuilder& b) { b.program(0, 0, 5).note_on(10, 0, 60, 100); }),
         {{10, 0x90, 60, 100}},
         {}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        quarn::store_u32(rdram, held_flag, 0); // as the stop of the case before would leave it
        ASSERT_EQ(set_up({c.song, quiet}), 3u);
        start();
        for (const auto* expected : {&c.first, &c.second}) {
            step(100);
            std::vector<SentEvent> want;
            for (const auto& [ticks, status, d1, d2] : *expected) want.push_back(on(ticks, status, d1, d2));
            EXPECT_EQ(events(), want);
            sent.clear();
        }
        EXPECT_EQ(word(player_of(0) + 0x24), 1u) << "the player's time per tick";
    }
}

TEST_F(Streaming, TheEndOfASongFlushesItsNotesChainsAndCallsBackOnce) {
    ASSERT_EQ(set_up({SongBuilder().program(0, 0, 1).note_on(0, 0, 60, 100).note_on(10, 0, 64, 100).end(40).nthd(),
                      SongBuilder().program(0, 2, 1).note_on(0, 2, 70, 80).note_off(20, 2, 70).end(1000).nthd()}),
              3u);
    start();
    step(100);
    EXPECT_EQ(events(), (std::vector<SentEvent>{on(0, 0x90, 60, 100), on(10, 0x90, 64, 100)}));
    EXPECT_TRUE(callbacks.empty()) << "the end of the song is held into the next step";
    sent.clear();
    step(100);
    EXPECT_EQ(events(), (std::vector<SentEvent>{on(0, 0x90, 60, 0), on(0, 0x90, 64, 0), on(0, 0x92, 70, 80),
                                                on(20, 0x82, 70, 0)}));
    EXPECT_EQ(callbacks, (std::vector<std::uint32_t>{0x77}));
    EXPECT_EQ(word(instance(0) + 0x20), next) << "the next cue's song plays";
    sent.clear();
    step(100);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(callbacks.size(), 1u);
}

TEST_F(Streaming, DuringASwitchingFadeOutTheEndOfTheSongStaysHeld) {
    ASSERT_EQ(set_up({SongBuilder().program(0, 0, 1).note_on(0, 0, 60, 100).end(10).nthd(), quiet,
                      SongBuilder().program(0, 3, 1).note_on(0, 3, 50, 100).note_off(5000, 3, 50).end(0).nthd()}),
              3u);
    start();
    const std::uint32_t target = sequence_cue(2, 2);
    call(func_800B2530, {.a0 = instance(0), .a1 = target});
    for (int i = 0; i < 5; ++i) step(100);
    EXPECT_EQ(word(held_flag), 1u);
    EXPECT_TRUE(callbacks.empty());
    for (const SentEvent& e : events()) EXPECT_NE(e.status, 0x91u) << "the next cue's song is not chained on";
    int steps = 0;
    while (state(0) != state_switch && steps++ < 100) step(100);
    ASSERT_EQ(state(0), state_switch);
    EXPECT_TRUE(callbacks.empty());
    step(100);
    EXPECT_EQ(callbacks, (std::vector<std::uint32_t>{0x77})) << "the switch calls back with the chain argument";
    EXPECT_EQ(word(instance(0) + 0x20), target);
    player_state = 0;
    step(100); // restart
    step(100); // resume
    EXPECT_EQ(state(0), state_stream);
    sent.clear();
    step(100);
    EXPECT_EQ(events(), (std::vector<SentEvent>{on(0, 0x93, 50, 100)}));
}

TEST_F(Streaming, TwoStreamingInstancesShareTheHeldEvent) {
    // The game keeps one set of streaming globals: an event that the first instance holds is
    // taken up and sent by the second instance's step in the same retrace, on its own player.
    ASSERT_EQ(set_up({SongBuilder().program(0, 0, 1).note_on(150, 0, 60, 100).end(1000).nthd(),
                      SongBuilder().program(0, 1, 1).note_on(0, 1, 70, 90).note_off(1000, 1, 70).end(0).nthd()}),
              3u);
    const std::uint32_t a = sequence_cue(0, 0), b = sequence_cue(1, 1);
    ASSERT_EQ(start_music(a, a, 0x77, source), instance(0));
    ASSERT_EQ(start_music(b, b, 0x78, source), instance(1));
    step();
    sent.clear();
    step(100);
    EXPECT_EQ(events(), (std::vector<SentEvent>{on(50, 0x90, 60, 100, 1), on(50, 0x91, 70, 90, 1)}));
}

TEST_F(Streaming, ASongWhoseDataEndsEarlyEndsThereWithAnAudioError) {
    // The last event is cut after its status and first data byte.
    const harness::Bytes cut = SongBuilder().program(0, 0, 1).note_on(0, 0, 60, 100).raw(10, {0x90, 62}).nthd();
    ASSERT_EQ(set_up({cut, SongBuilder().program(0, 2, 1).note_on(0, 2, 70, 80).note_off(1000, 2, 70).end(0).nthd()}),
              3u);
    start();
    step(100);
    EXPECT_EQ(events(), (std::vector<SentEvent>{on(0, 0x90, 60, 100)}));
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{30}));
    const std::uint32_t reader = word(instance(0) + 0xB0), buffer = word(instance(0) + 0x98);
    EXPECT_LE(word(reader), buffer + cut.size()) << "nothing past the song's data is read";
    sent.clear();
    step(100);
    EXPECT_EQ(events(), (std::vector<SentEvent>{on(0, 0x90, 60, 0), on(0, 0x92, 70, 80)}));
    EXPECT_EQ(callbacks, (std::vector<std::uint32_t>{0x77}));
    EXPECT_EQ(audio_errors.size(), 1u);
}

TEST_F(Streaming, ASongWithNoNextCueStopsAtItsEnd) {
    ASSERT_EQ(set_up({SongBuilder().program(0, 0, 1).note_on(0, 0, 60, 100).end(10).nthd()}), 3u);
    const std::uint32_t cue = sequence_cue(0, 0);
    ASSERT_EQ(start_music(cue, 0, 0x77, source), instance(0));
    step();
    step(100);
    sent.clear();
    step(100);
    EXPECT_EQ(events(), (std::vector<SentEvent>{on(0, 0x90, 60, 0)}));
    player_state = 0;
    step(100); // the stop state
    step(100); // wait and finish
    EXPECT_EQ(word(instance(0) + 0x04), 0u);
    EXPECT_EQ(state(0), 0u);
    EXPECT_TRUE(callbacks.empty());
}

} // namespace
