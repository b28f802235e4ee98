// The music playlist over the real cue layer front, sequence instances and streaming step, with
// songs in a synthetic cartridge and a recording SDK player: the start through the dispatcher, a
// second start of the playing playlist, entries chaining with the restart point, a switch to
// another playlist at the end of the playing entry or with a fade-out, the stop with its
// completion callback, bad playlists, and the conversion of a stored playlist.

#include "sequence_test.h"

#include <gtest/gtest.h>

namespace {

using audio_test::SequenceTest;
using harness::SongBuilder;

// The music record that m() reads. The tests rely on +0x00 being 1 while music plays, +0x08
// marking a pending switch, +0x0C the current playlist, +0x24 the music handle and +0x34 the
// playlist waiting to take over.
constexpr std::uint32_t record = 0x800CF8A0u;
constexpr std::uint32_t params = 0x806D0000u; // SoundParams: volume 127, no listeners
constexpr std::uint32_t playlists = 0x806E0000u;
constexpr std::uint32_t state_fade_out = 0x800B0E40u;

// The fields stand in the order of the five words that playlist() stores. The defaults describe an
// entry outside a loop that hands over when it ends; hand_over 0 asks for a fade instead.
struct Entry {
    std::uint32_t cue, loop_start = 0, loop_back = 0, loops = 0, hand_over = 1;
};

class Playlist : public SequenceTest {
protected:
    Playlist() {
        quarn::store_u8(rdram, params + 4, 127);
        std::vector<harness::Bytes> songs;
        for (std::uint8_t s = 0; s < 5; ++s)
            songs.push_back(SongBuilder().program(0, s, 1).note_on(0, s, 60, 100).end(10).nthd());
        EXPECT_EQ(set_up(songs), 3u);
        for (std::uint32_t s = 0; s < 5; ++s) song[s] = sequence_cue(s, s);
        call(func_800B4D2C);
        call(func_800ABB4C);
    }
    // A playlist cue at slot p with the entries and restart index.
    std::uint32_t playlist(std::uint32_t p, const std::vector<Entry>& entries, std::uint32_t restart = 0,
                           std::uint32_t volume = 127) {
        // Slots are 0x400 bytes apart. After the 0x40 bytes of header 0x3C0 are left, room for 40
        // entries of 24 bytes; a longer list would run into the next slot.
        const std::uint32_t cue = playlists + 0x400 * p, at = cue + 0x40;
        // Clearing the slot first also zeroes the sixth word of every entry, which the loop below
        // does not write.
        quarn::fill_rdram(rdram, cue, 0, 0x400);
        quarn::store_u32(rdram, cue + 0x04, 11);
        quarn::store_u8(rdram, cue + 0x0C, static_cast<std::uint8_t>(volume));
        quarn::store_u32(rdram, cue + 0x14, restart);
        quarn::store_u32(rdram, cue + 0x2C, at);
        quarn::store_u32(rdram, cue + 0x30, static_cast<std::uint32_t>(entries.size()));
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            const std::uint32_t words[5] = {e.cue, e.loop_start, e.loop_back, e.loops, e.hand_over};
            for (std::uint32_t w = 0; w < 5; ++w) quarn::store_u32(rdram, at + 24 * i + 4 * w, words[w]);
        }
        return cue;
    }
    // Plays the playlist through the start dispatcher; the sound handle.
    std::uint32_t play(std::uint32_t cue, std::uint32_t completion = 0) {
        // The first stack argument, 0x1234, is the play id that the completion callback later
        // receives. A start that fails gives 0xFFFFFFFF.
        return call(func_800B4E10, {.a0 = cue, .a1 = params, .a2 = 0, .a3 = completion, .stack = {0x1234, 0}}).v0_u32();
    }
    // The song cue the sequence plays after each of `steps` audio steps, once per change (each
    // song here ends within one step, so from the second step on every step changes the song).
    std::vector<std::uint32_t> played(int steps) {
        // Starting with the current song means out.back() is valid from the first step. A song
        // followed by itself adds nothing to the list.
        std::vector<std::uint32_t> out{word(instance(0) + 0x20)};
        for (int i = 0; i < steps; ++i) {
            step(100);
            if (word(instance(0) + 0x20) != out.back()) out.push_back(word(instance(0) + 0x20));
        }
        return out;
    }
    std::uint32_t m(std::uint32_t f) const { return word(record + f); }

    std::uint32_t song[5] = {};
};

TEST_F(Playlist, AStartPlaysTheFirstEntryAndQueuesTheNext) {
    const std::uint32_t p = playlist(0, {{song[0]}, {song[1]}});
    const std::uint32_t h = play(p);
    // This has to end the test on failure, because the lines below read memory at h.
    ASSERT_NE(h, 0xFFFFFFFFu);
    EXPECT_EQ(word(h), record) << "the handle stands for the music record";
    EXPECT_EQ(m(0x00), 1u);
    EXPECT_EQ(word(h + 0x14), 1u) << "the started word";
    const std::uint32_t music = m(0x24);
    // The music handle's first word leads to the sequence instance, whose +0x20 holds the song
    // playing and +0xA0 the one queued behind it.
    EXPECT_EQ(word(music), instance(0));
    EXPECT_EQ(word(music + 0x10), 1u) << "a music handle";
    EXPECT_EQ(word(instance(0) + 0x20), song[0]);
    EXPECT_EQ(word(instance(0) + 0xA0), song[1]);
    EXPECT_EQ(call(func_800B53CC).v0_u32(), 1u);
}

TEST_F(Playlist, StartingThePlayingPlaylistAgainLeavesItRunning) {
    const std::uint32_t p = playlist(0, {{song[0]}, {song[1]}});
    ASSERT_NE(play(p), 0xFFFFFFFFu);
    const std::uint32_t music = m(0x24);
    step();
    // Goes straight to the music start instead of the dispatcher, so the result is the record
    // itself and not a handle pointing to it.
    EXPECT_EQ(call(func_800ABCFC, {.a0 = 0xFFFFFFFFu, .a1 = p, .a2 = params, .stack = {0, 0, 0}}).v0_u32(), record);
    EXPECT_EQ(m(0x24), music);
    EXPECT_EQ(word(instance(1) + 0x04), 0u) << "no second sequence";
    EXPECT_EQ(m(0x08), 0u);
}

TEST_F(Playlist, EntriesChainAndTheListRestartsAtItsRestartIndex) {
    // Restart index 1 makes song[0] an introduction: it plays once, and each later round runs from
    // song[1] to song[2].
    const std::uint32_t p = playlist(0, {{song[0]}, {song[1]}, {song[2]}}, 1);
    ASSERT_NE(play(p), 0xFFFFFFFFu);
    EXPECT_EQ(played(8), (std::vector<std::uint32_t>{song[0], song[1], song[2], song[1], song[2], song[1], song[2]}));
}

TEST_F(Playlist, LoopMarksRepeatAStretchTheirCountOfTimes) {
    // Entry 1 opens the loop with one repeat and entry 2 closes it, so songs 1 and 2 play twice in
    // all. Restart index 3 then repeats song[3] alone, which played() does not record as a change,
    // so the expected list ends there.
    const std::uint32_t p = playlist(0, {{song[0]}, {song[1], 1, 0, 1}, {song[2], 0, 1}, {song[3]}}, 3);
    ASSERT_NE(play(p), 0xFFFFFFFFu);
    EXPECT_EQ(played(16), (std::vector<std::uint32_t>{song[0], song[1], song[2], song[1], song[2], song[3]}));
}

TEST_F(Playlist, AnotherPlaylistTakesOverAtTheEndOfThePlayingEntry) {
    const std::uint32_t first = playlist(0, {{song[0]}, {song[1]}}), second = playlist(1, {{song[2]}, {song[3]}});
    ASSERT_NE(play(first), 0xFFFFFFFFu);
    step();
    ASSERT_NE(play(second), 0xFFFFFFFFu);
    EXPECT_EQ(m(0x08), 1u) << "switch pending";
    EXPECT_EQ(m(0x34), second);
    EXPECT_EQ(word(instance(0) + 0xA0), song[2]) << "queued for the end of the playing entry";
    // The first list's song[1] was queued at the start but never plays, since the switch put
    // song[2] in its place.
    EXPECT_EQ(played(3), (std::vector<std::uint32_t>{song[0], song[2], song[3]}));
    // The new playlist becomes the current one only when its first song has taken over; until then
    // it waits at +0x34.
    EXPECT_EQ(m(0x0C), second);
    EXPECT_EQ(m(0x08), 0u);
}

TEST_F(Playlist, AnEntryWithHandOverModeZeroFadesOutForTheSwitch) {
    // The mode is read from the entry that is playing, not from the list taking over: second keeps
    // the default of 1 and the fade still happens.
    const std::uint32_t first = playlist(0, {{song[0], 0, 0, 0, 0}, {song[1]}}), second = playlist(1, {{song[2]}});
    ASSERT_NE(play(first), 0xFFFFFFFFu);
    step();
    ASSERT_NE(play(second), 0xFFFFFFFFu);
    EXPECT_EQ(state(0), state_fade_out);
    // With a fade the next song waits at +0xA4, not at +0xA0 as for a switch at the entry's end.
    EXPECT_EQ(word(instance(0) + 0xA4), song[2]);
}

TEST_F(Playlist, AStopEndsTheMusicAndCallsTheCompletionCallbackWithThePlayId) {
    const std::uint32_t p = playlist(0, {{song[0]}, {song[1]}});
    const std::uint32_t h = play(p, callback);
    ASSERT_NE(h, 0xFFFFFFFFu);
    step();
    // The stop takes the music record, not the handle from play(). No audio step follows, so all
    // the effects checked below must happen within this call.
    call(func_800ABFB0, {.a0 = record});
    EXPECT_EQ(callbacks, (std::vector<std::uint32_t>{0x1234}));
    EXPECT_EQ(m(0x00), 0u);
    EXPECT_EQ(state(0), 0x800B0AA4u) << "the sequence stops";
    EXPECT_EQ(word(m(0x24) + 0x08), 1u) << "the music handle is given back";
}

TEST_F(Playlist, BadPlaylistsReportAnAudioError) {
    audio_errors.clear();
    // A list without entries is refused at the start, with error 32 and no sequence set up.
    EXPECT_EQ(play(playlist(0, {})), 0xFFFFFFFFu);
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{32}));
    EXPECT_EQ(word(instance(0) + 0x04), 0u);
    audio_errors.clear();
    // Restart index 7 lies past the two entries, yet the start succeeds. When the list wraps it
    // goes on from entry 0, so the songs alternate.
    const std::uint32_t p = playlist(1, {{song[0]}, {song[1]}}, 7);
    ASSERT_NE(play(p), 0xFFFFFFFFu);
    EXPECT_EQ(played(5), (std::vector<std::uint32_t>{song[0], song[1], song[0], song[1]}));
    EXPECT_FALSE(audio_errors.empty());
    // The test does not fix how many reports come, only that each carries code 32.
    for (std::uint32_t e : audio_errors) EXPECT_EQ(e, 32u);
}

TEST_F(Playlist, ConversionResolvesTheEntriesAndCopiesTheHeader) {
    constexpr std::uint32_t stored = 0x806F0000u, cue = 0x806F0100u, base = 0x806F1000u;
    // The fake resolver keeps the low byte of the id, so 0x00050007 becomes 0x80500007 and each
    // entry's result can be traced to its own id.
    harness::FakeFunction resolve{0x800AFE6Cu, [](std::uint8_t*, CpuContext* c) {
                                      quarn::set_gpr_u32(c, reg::v0, 0x80500000u + (quarn::gpr_u32(c, reg::a0) & 0xFF));
                                  }};
    quarn::store_u32(rdram, stored + 0x04, 11);
    quarn::store_u32(rdram, stored + 0x10, 0x20);
    quarn::store_u8(rdram, stored + 0x14, 99);
    quarn::store_u32(rdram, stored + 0x18, 1);
    quarn::store_u32(rdram, stored + 0x24, 2);
    // Before conversion an entry's first word is a packed cue id, with the resource number in the
    // high half and the index in the low half.
    quarn::store_u32(rdram, base + 0x20, 0x00050007u);
    quarn::store_u32(rdram, base + 0x20 + 24, 0x00050009u);
    EXPECT_EQ(call(func_800ABBA4, {.a0 = stored, .a1 = cue, .a2 = base}).v0_u32(), 1u);
    EXPECT_EQ(word(cue + 0x04), 11u);
    EXPECT_EQ(quarn::load_u8(rdram, cue + 0x0C), 99u);
    EXPECT_EQ(word(cue + 0x10), 1u);
    EXPECT_EQ(word(cue + 0x14), 1u);
    EXPECT_EQ(word(cue + 0x1C), 2u);
    // The stored header gives the entries as offset 0x20, which is rebased on base; the entries
    // stay where they are and their ids are replaced in place.
    EXPECT_EQ(word(cue + 0x2C), base + 0x20);
    EXPECT_EQ(word(cue + 0x30), 2u);
    EXPECT_EQ(word(base + 0x20), 0x80500007u);
    EXPECT_EQ(word(base + 0x20 + 24), 0x80500009u);
}

} // namespace
