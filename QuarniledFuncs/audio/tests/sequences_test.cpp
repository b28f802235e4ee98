// Sequence instances and sequence cues over songs in a synthetic cartridge and a recording SDK
// player: the set-up, the volume rule, the instance limit, the sound start of a MIDI file with
// loop points, a song that is no MIDI file, the conversion, the stop, release and finish with
// their callback, the fades, the update operation and the checks on ids and addresses.

#include "sequence_test.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using audio_test::PlayerCall;
using audio_test::SequenceTest;
using harness::SongBuilder;

constexpr std::uint32_t source = 0x806D0000u; // a SpatialSource block: volume 127, volume valid
// An instance's state word holds one of these addresses while it runs and zero when it is free.
constexpr std::uint32_t state_start = 0x800B0B6Cu, state_stop = 0x800B0AA4u, state_wait_finish = 0x800B0CD8u,
                        state_wait_clear_finish = 0x800B0CA8u, state_fade_out = 0x800B0E40u, state_switch = 0x800B0B84u,
                        state_stream = 0x800B10D4u;

class Sequences : public SequenceTest {
protected:
    // Bit 0x04 of the word at +0x20 is what makes the volume byte at +4 count; the update test
    // also covers the case with the bit clear.
    Sequences() {
        quarn::store_u8(rdram, source + 4, 127);
        quarn::store_u32(rdram, source + 0x20, 0x04);
    }
    // Picks out one kind of call in recorded order, so a test does not depend on unrelated calls
    // made in between.
    std::vector<PlayerCall> calls_named(const std::string& op) const {
        std::vector<PlayerCall> out;
        std::copy_if(player_calls.begin(), player_calls.end(), std::back_inserter(out),
                     [&](const PlayerCall& c) { return c.op == op; });
        return out;
    }
    // All three words have to be zero: an instance that is still waiting for its player keeps 1 at
    // +0x04.
    bool free_instance(std::uint32_t i) const {
        return word(instance(i) + 0x04) == 0 && word(instance(i) + 0x08) == 0 && state(i) == 0;
    }

    // The sound start plays this format; music_song, built as nthd, is refused there and serves
    // the music start. The note in music_song lasts 500 ticks, five default steps of 100.
    const harness::Bytes midi_song = SongBuilder().note_on(0, 0, 60, 100).note_off(96, 0, 60).end(0).smf(96);
    const harness::Bytes music_song = SongBuilder().note_on(0, 0, 60, 100).note_off(500, 0, 60).end(10).nthd();
};

// The expected 40, 160 and 16 are the voice, 160 and channel values planted by set_up, so this
// shows that they reach the players' configuration block.
TEST_F(Sequences, SetUpBuildsAPlayerPerInstanceOverTheMusicBank) {
    ASSERT_EQ(set_up({music_song}), 3u);
    const std::uint32_t config = word(0x800CA158u), bank = word(0x800CA15Cu);
    EXPECT_EQ(word(config), 40u);
    EXPECT_EQ(word(config + 4), 160u);
    EXPECT_EQ(quarn::load_u8(rdram, config + 8), 16u);
    EXPECT_EQ(word(0x800CA168u), 0x800B14DCu);
    ASSERT_EQ(bank_patch_.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(bank_patch_.calls()[0].a0), bank);
    // The patch routine receives the address just behind the planted bank: 0xD0B40 + 0x6A70 =
    // 0xD75B0.
    EXPECT_EQ(bank_patch_.calls()[0].a1, 0xD75B0u);
    ASSERT_NE(player_of(0), 0u);
    ASSERT_NE(player_of(1), 0u);
    const std::uint32_t first_bank = word(bank + 4);
    EXPECT_EQ(calls_named("build"),
              (std::vector<PlayerCall>{{"build", player_of(0), config, 0}, {"build", player_of(1), config, 0}}));
    EXPECT_EQ(calls_named("bank"),
              (std::vector<PlayerCall>{{"bank", player_of(0), first_bank, 0}, {"bank", player_of(1), first_bank, 0}}));
    // The 16-bit level starts at its maximum, and a fade to silence takes it to 0. Looking at the
    // second instance shows that the set-up loop gets past the first.
    EXPECT_EQ(quarn::load_u16(rdram, instance(1) + 0x46), 0xFFFFu);
}

TEST_F(Sequences, AFailedSynthesizerStartLeavesNoStepRoutine) {
    // Has to come before set_up, which is where the synthesizer is started.
    synth_start_.returns(0);
    EXPECT_EQ(set_up({music_song}), 2u);
    EXPECT_EQ(word(0x800CA168u), 0u);
    step();
    // The record was not cleared after set_up, so this also proves that no player was built or
    // given a bank.
    EXPECT_TRUE(player_calls.empty());
}

struct VolumeCase {
    std::uint32_t effective, player_volume, velocity_scale;
};

TEST_F(Sequences, LoudMusicGoesThroughTheVelocitiesPastTheVolumeRule) {
    ASSERT_EQ(set_up({music_song}), 3u);
    constexpr std::uint32_t reader = 0x806D1000u;
    // No song is started, so a block of plain memory stands in as the instance's reader and
    // receives the velocity scale at +0x40.
    quarn::store_u32(rdram, instance(0) + 0xB0, reader);
    const double a = 32767.0 / 25800.0, b = 128.0 / 25800.0;
    // The expected values are computed with the same double arithmetic as the planted constants,
    // so rounding just below a whole number cannot make the two sides differ. One past the limit,
    // 25801 × 128 / 25800 is 128.005, so the scale is still 128.
    const VolumeCase cases[] = {
        {25800, static_cast<std::uint32_t>(a * 25800), 128},
        {25801, 0x7FFF, static_cast<std::uint32_t>(b * 25801) & 0xFF},
        {0, 0, 128},
        // A negative volume is taken as unsigned: past the range.
        {0xFFFF8000u, 0x7FFF, static_cast<std::uint32_t>(b * 4294934528.0) & 0xFF},
    };
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.effective);
        player_calls.clear();
        call(func_800B07F0, {.a0 = instance(0), .a1 = c.effective});
        EXPECT_EQ(calls_named("volume"), (std::vector<PlayerCall>{{"volume", player_of(0), c.player_volume, 0}}));
        EXPECT_EQ(quarn::load_u8(rdram, reader + 0x40), c.velocity_scale);
    }
}

// set_up plants two instances. No step runs between the starts, so neither can be freed, and the
// limit holds for music and sounds alike. One cue may be in use by two instances at once.
TEST_F(Sequences, AThirdSequenceFindsNoInstance) {
    ASSERT_EQ(set_up({music_song}), 3u);
    const std::uint32_t cue = sequence_cue(0, 0);
    EXPECT_EQ(start_music(cue, cue, 0x77, source), instance(0));
    EXPECT_EQ(start_music(cue, cue, 0x77, source), instance(1));
    EXPECT_EQ(start_music(cue, cue, 0x77, source), 0xFFFFFFFFu);
    EXPECT_EQ(start_sound(cue), 0xFFFFFFFFu);
}

TEST_F(Sequences, ASoundStartPlaysAMidiFileWithItsLoopAndFinishesOnceStopped) {
    ASSERT_EQ(set_up({midi_song}), 3u);
    // 0x40 is the loop flag, with the loop running from tick 12 to tick 96, the end of the song's
    // note.
    const std::uint32_t cue = sequence_cue(0, 0, 100, 0x20 | 0x40, 12, 96);
    player_calls.clear();
    ASSERT_EQ(start_sound(cue, 0x66), instance(0));
    // The sequence object and its three markers lie inside the instance: +0x64 for the song's
    // start, +0x74 and +0x88 for the loop's two ends. The song data has a buffer of its own, with
    // its address at +0x98 and its size at +0x9C.
    const std::uint32_t i = instance(0), p = player_of(0), seq = i + 0x48, buffer = word(i + 0x98);
    ASSERT_NE(buffer, 0u);
    EXPECT_EQ(word(i + 0x9C), midi_song.size());
    EXPECT_EQ(word(i + 0x24), 1u);
    // The start adds 0x10 to the cue's own flags, giving 0x70.
    EXPECT_EQ(word(i + 0x10), 0x20u | 0x40u | 0x10u);
    // The order is part of the check: the markers are made from the sequence before it goes to the
    // player, and seek and loop come before play. The volume is 25500 × 32767 / 25800, cut to
    // 32385.
    std::vector<PlayerCall> expected = {
        {"volume", p, static_cast<std::uint32_t>(32767.0 / 25800.0 * 25500), 0},
        {"midi", seq, buffer, static_cast<std::uint32_t>(midi_song.size())},
        {"marker", seq, i + 0x64, 0},
        {"marker", seq, i + 0x74, 12},
        {"marker", seq, i + 0x88, 96},
        {"sequence", p, seq, 0},
        {"seek", seq, i + 0x64, 0},
        {"loop", p, i + 0x74, i + 0x88},
        {"play", p, 0, 0},
    };
    // One call for each of the 16 channels, after the play call.
    for (std::uint32_t c = 0; c < 16; ++c) expected.push_back({"channel", p, c, 100});
    EXPECT_EQ(player_calls, expected);
    EXPECT_EQ(state(0), state_start);

    step();
    EXPECT_EQ(state(0), state_wait_clear_finish);
    step();
    EXPECT_EQ(word(i + 0x04), 1u) << "still playing";
    // The waiting state ends when the player reports that it has stopped, so the next step can
    // free the instance.
    player_state = 0;
    step();
    EXPECT_TRUE(free_instance(0));
    EXPECT_EQ(word(i + 0x98), 0u) << "the song buffer is given back";
    EXPECT_EQ(callbacks, (std::vector<std::uint32_t>{0x66}));
    // One more step shows that the freed instance does not call back a second time.
    step();
    EXPECT_EQ(callbacks.size(), 1u);
}

// The start still returns an instance, so the caller gets its callback in the usual way.
// player_state stays 1 throughout: this finish does not wait for the player.
TEST_F(Sequences, ASoundWhoseSongIsNoMidiFilePlaysNothingAndFinishesAStepLater) {
    ASSERT_EQ(set_up({music_song}), 3u);
    player_calls.clear();
    ASSERT_EQ(start_sound(sequence_cue(0, 0), 0x66), instance(0));
    EXPECT_EQ(word(instance(0) + 0x24), 0u);
    EXPECT_TRUE(calls_named("play").empty());
    step();
    EXPECT_TRUE(callbacks.empty());
    step();
    EXPECT_TRUE(free_instance(0));
    EXPECT_EQ(callbacks, (std::vector<std::uint32_t>{0x66}));
}

// extra is the expected word at +0x20 of the cue. Like the loop points it is copied with the loop
// flag and zeroed without it.
struct ConversionCase {
    std::uint32_t stored_flags, loop_start, loop_end, extra;
};

TEST_F(Sequences, ConversionTakesLoopPointsOnlyWithTheLoopFlag) {
    constexpr std::uint32_t stored = 0x806D2000u, cue = 0x806D2100u;
    const ConversionCase cases[] = {{0x02, 0, 0, 0}, {0x42, 30, 60, 9}};
    const harness::FakeFunction copy{0x800B1FFCu, audio_test::then_arguments_changed(func_800B1FFC_body)};
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.stored_flags);
        // The 0xEE filling makes a field that the conversion skips stand out, so an expected 0
        // proves that zero was written.
        quarn::fill_rdram(rdram, cue, 0xEE, 56);
        quarn::store_u32(rdram, stored + 0x04, 2);
        quarn::store_u8(rdram, stored + 0x14, 90);
        // From the flags on, the runtime cue holds each word 4 bytes earlier than the stored one:
        // flags +0x18 to +0x14, loop start +0x1C to +0x18, and so on to the id, +0x28 to +0x24.
        // The stored loop words are filled in both cases, so just the flag decides.
        quarn::store_u32(rdram, stored + 0x18, c.stored_flags);
        quarn::store_u32(rdram, stored + 0x1C, 30);
        quarn::store_u32(rdram, stored + 0x20, 60);
        quarn::store_u32(rdram, stored + 0x24, 9);
        quarn::store_u32(rdram, stored + 0x28, 0x00050002u);
        EXPECT_EQ(call(func_800B2108, {.a0 = stored, .a1 = cue, .a2 = 0}).v0_u32(), 1u);
        EXPECT_EQ(word(cue + 0x04), 2u);
        EXPECT_EQ(quarn::load_u8(rdram, cue + 0x0C), 90u);
        EXPECT_EQ(word(cue + 0x10), 1u);
        // Conversion adds 0x20 to the flags: 0x02 becomes 0x22 and 0x42 becomes 0x62.
        EXPECT_EQ(word(cue + 0x14), c.stored_flags + 0x20);
        EXPECT_EQ(word(cue + 0x18), c.loop_start);
        EXPECT_EQ(word(cue + 0x1C), c.loop_end);
        EXPECT_EQ(word(cue + 0x20), c.extra);
        EXPECT_EQ(word(cue + 0x24), 0x00050002u);
        // Undoing the conversion clears the word at +0x10 that the conversion had set to 1.
        call(func_800B2154, {.a0 = cue});
        EXPECT_EQ(word(cue + 0x10), 0u);
    }
}

TEST_F(Sequences, AStopDuringAFadeOutCancelsTheSwitchAndTheCallback) {
    ASSERT_EQ(set_up({music_song, music_song}), 3u);
    const std::uint32_t cue = sequence_cue(0, 0), other = sequence_cue(1, 1);
    ASSERT_EQ(start_music(cue, cue, 0x77, source), instance(0));
    step();
    EXPECT_EQ(state(0), state_stream);
    // The switch begins as a fade-out of 60 steps, so after the single step below the instance is
    // still fading when the stop arrives.
    EXPECT_EQ(call(func_800B2530, {.a0 = instance(0), .a1 = other}).v0_u32(), 1u);
    EXPECT_EQ(state(0), state_fade_out);
    step();
    call(func_800B24A8, {.a0 = instance(0)});
    EXPECT_EQ(state(0), state_stop);
    call(func_800B24A8, {.a0 = instance(0)});
    EXPECT_EQ(state(0), state_stop) << "a second stop changes nothing";
    player_calls.clear();
    // The stop call only sets the state; the player is told and the reader released in the step
    // that follows.
    step();
    EXPECT_EQ(calls_named("stop").size(), 1u);
    EXPECT_EQ(word(instance(0) + 0xB0), 0u) << "the reader is given back";
    EXPECT_EQ(state(0), state_wait_finish);
    // The instance stays taken until its player reports a stop. After that neither the other song
    // nor a callback may follow.
    player_state = 0;
    step();
    EXPECT_TRUE(free_instance(0));
    EXPECT_TRUE(callbacks.empty());
}

// The same call has two targets: +0xA0, the next cue, in normal play, and +0xA4, the cue being
// switched to, once the fade-out has begun. The first value has to survive the second call.
TEST_F(Sequences, TheNextCueBecomesTheSwitchTargetDuringASwitchingFadeOut) {
    ASSERT_EQ(set_up({music_song}), 3u);
    const std::uint32_t cue = sequence_cue(0, 0), a = sequence_cue(1, 0), b = sequence_cue(2, 0);
    ASSERT_EQ(start_music(cue, cue, 0x77, source), instance(0));
    call(func_800B2488, {.a0 = instance(0), .a1 = a});
    EXPECT_EQ(word(instance(0) + 0xA0), a);
    call(func_800B2530, {.a0 = instance(0), .a1 = cue});
    call(func_800B2488, {.a0 = instance(0), .a1 = b});
    EXPECT_EQ(word(instance(0) + 0xA4), b);
    EXPECT_EQ(word(instance(0) + 0xA0), a);
}

TEST_F(Sequences, AFadeToSilenceLeavesTheSongStreamingAtLevelZero) {
    ASSERT_EQ(set_up({music_song}), 3u);
    const std::uint32_t cue = sequence_cue(0, 0);
    ASSERT_EQ(start_music(cue, cue, 0x77, source), instance(0));
    step();
    call(func_800B259C, {.a0 = instance(0), .a1 = 100}); // 100 ms: six steps at 60 per second
    int steps = 0;
    // The bound of 20 ends the loop if the state never returns to streaming.
    while (state(0) != state_stream && steps < 20) {
        step();
        ++steps;
    }
    // Two steps more than the six of the fade itself pass before the state is streaming again.
    EXPECT_EQ(steps, 8);
    EXPECT_EQ(quarn::load_u8(rdram, instance(0) + 0x44), 0u);
    EXPECT_EQ(quarn::load_u16(rdram, instance(0) + 0x46), 0u);
    EXPECT_EQ(word(instance(0) + 0x04), 1u) << "still active";
    const auto volumes = calls_named("volume");
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.back().a, 0u);
}

TEST_F(Sequences, ReleaseStopsAtOnceAndCallsTheCallbackOnce) {
    ASSERT_EQ(set_up({midi_song}), 3u);
    ASSERT_EQ(start_sound(sequence_cue(0, 0), 0x66), instance(0));
    step();
    // The callback and the stop happen inside this call, without waiting for a step; freeing the
    // instance is left to the step after the player has stopped.
    call(func_800B1F60, {.a0 = instance(0)});
    EXPECT_EQ(callbacks, (std::vector<std::uint32_t>{0x66}));
    EXPECT_EQ(calls_named("stop").size(), 1u);
    player_state = 0;
    step();
    EXPECT_TRUE(free_instance(0));
    EXPECT_EQ(callbacks.size(), 1u) << "the finish has no callback left to call";
}

TEST_F(Sequences, TheUpdateOperationOnlyTouchesActiveInstances) {
    ASSERT_EQ(set_up({midi_song}), 3u);
    constexpr std::uint32_t other = 0x806D3000u; // volume 50, volume bit clear
    quarn::store_u8(rdram, other + 4, 50);
    // The instance is free here, so the update answers 0 and leaves the volume byte at +0x45
    // untouched.
    EXPECT_EQ(call(func_800B246C, {.a0 = instance(0), .a1 = other}).v0_u32(), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, instance(0) + 0x45), 0u);
    ASSERT_EQ(start_sound(sequence_cue(0, 0, 100, 0x22), 0x66), instance(0));
    player_calls.clear();
    EXPECT_EQ(call(func_800B1950, {.a0 = instance(0), .a1 = other}).v0_u32(), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, instance(0) + 0x45), 50u);
    EXPECT_TRUE(calls_named("volume").empty()) << "the control volume does not apply";
    // With the bit set the same block now takes effect: 2 × 50 × 100 = 10000, which the volume
    // rule turns into 12700.
    quarn::store_u32(rdram, other + 0x20, 0x04);
    EXPECT_EQ(call(func_800B1950, {.a0 = instance(0), .a1 = other}).v0_u32(), 1u);
    EXPECT_EQ(calls_named("volume").back().a, static_cast<std::uint32_t>(32767.0 / 25800.0 * 10000)) << "2 x 50 x 100";
}

TEST_F(Sequences, OnlyActiveInstancesInTheArrayAreInstances) {
    ASSERT_EQ(set_up({music_song}), 3u);
    ASSERT_EQ(start_music(sequence_cue(0, 0), sequence_cue(0, 0), 0x77, source), instance(0));
    const struct {
        // One slot before the array, the active instance, a free one inside it, and the first
        // address past two slots of 180 bytes.
        std::uint32_t address, expected;
    } cases[] = {{instance(0) - 180, 0}, {instance(0), 1}, {instance(1), 0}, {instance(0) + 2 * 180, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(call(func_800B1998, {.a0 = c.address}).v0_u32(), c.expected) << std::hex << c.address;
    }
}

TEST_F(Sequences, ASequenceIdNamingNoSongStartsNothing) {
    ASSERT_EQ(set_up({music_song}), 3u);
    // Two ways to miss: absent is changed below to name resource 9, which is not loaded, and
    // beyond asks for sequence 1 of a resource whose one song has index 0.
    const std::uint32_t absent = sequence_cue(0, 0), beyond = sequence_cue(1, 1);
    quarn::store_u32(rdram, absent + 0x24, 9u << 16);
    for (std::uint32_t cue : {absent, beyond}) {
        audio_errors.clear();
        EXPECT_EQ(start_music(cue, cue, 0x77, source), 0xFFFFFFFFu);
        EXPECT_EQ(start_sound(cue), 0xFFFFFFFFu);
        // Each of the two starts reports error 31 once, and the failed starts leave the instance
        // free.
        EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{31, 31}));
        EXPECT_TRUE(free_instance(0));
    }
}

} // namespace
