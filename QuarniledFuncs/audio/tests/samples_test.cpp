// Sample cues over the real voice code and a recording synthesizer: the voice start-up, the cue
// conversion with its sample look-up, the start from a positional mix, later mixes, pause,
// resume and stop, the instance records and the listener records of the front.

#include "audio_test.h"

#include "../audio.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <bit>

using namespace quarniled::globals;

namespace {

using audio_test::AudioTest;
using quarniled::audio::arg;
using quarniled::audio::set_result;

constexpr std::uint32_t free_list = 0x800EF6ACu, kept_list = 0x800E1288u, playing_list = 0x800F5BA4u;
constexpr std::uint32_t instance_list = 0x800E0D50u, listener_list = 0x800E0D44u;
constexpr std::uint32_t deferred_count = 0x800DFECCu;
constexpr std::uint32_t stored = 0x80690000u, cue = 0x80690100u, source = 0x806A0000u;
constexpr std::uint32_t sample_entry = 0x806B0000u, wave = 0x806B0100u;
constexpr std::uint32_t callback = 0x800AD464u; // the completion callback a voice runs when it is given back
// A flag decides whether the mix supplies a value or a default stands in: without the volume flag
// the voice gets 0x7F, without the pan flag 0x40.
constexpr std::uint32_t flag_pitch = 0x01, flag_volume = 0x02, flag_pan = 0x04, flag_effect = 0x10, flag_loop = 0x40;

// Lets a float field be compared as the raw word in memory, so the match is exact to the bit.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

class Samples : public AudioTest {
protected:
    // The voice count, rates and constants must be stored before the start-up call, which sizes
    // its pools from them. The fakes are members and so already stand when this body runs. The cue
    // and mix set at the end are defaults that single tests replace.
    Samples() {
        quarn::store_u32(rdram, 0x800E5C94u, 4);
        quarn::store_f32(rdram, 0x800C9678u, 60.0f);
        quarn::store_u32(rdram, 0x800E5CA0u, 32000);
        quarn::store_u8(rdram, 0x800CA1BFu, 0x80); // master volume: full
        quarn::store_u32(rdram, 0x800C9654u, 1);   // stereo
        quarn::store_f64(rdram, 0x800CD590u, 65536.0);
        quarn::store_f64(rdram, 0x800CD5A0u, 2.0);
        quarn::store_f64(rdram, 0x800CD5B0u, 4.0);
        quarn::store_f64(rdram, 0x800CD5B8u, 65536.0);
        quarn::store_f64(rdram, 0x800CD5C0u, 0.5);
        // 3 is the answer when the synthesizer fake returns 1; the start-up test also covers the
        // answer for 0.
        EXPECT_EQ(call(func_800B8124, {.a0 = 0}).v0_u32(), 3u);
        // A sample entry whose wave record is 64000 frames of the short kind.
        quarn::store_u32(rdram, sample_entry + 8, wave);
        quarn::store_u32(rdram, wave + 4, 64000);
        quarn::store_u8(rdram, wave + 8, 0);
        runtime_cue(flag_pitch | flag_volume | flag_pan | flag_effect);
        set_mix(0x20000, 100, 20, 40);
    }
    audio_test::GameCodeMap game_code;

    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    // Follows a list from its head word. The offset of the next link depends on the record: 0x48
    // in a voice, 0x10 in an instance, 0x38 in a listener. The limit of 10 keeps a circular list
    // from hanging the test.
    std::vector<std::uint32_t> on(std::uint32_t list, std::uint32_t next = 0x48) const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t v = word(list); v != 0 && out.size() < 10; v = word(v + next)) out.push_back(v);
        return out;
    }
    // Fills a cue in its converted form, so tests can start it without going through the resource
    // tables. 0x5151 is a marker that must reappear in the instance, and 100 and 900 are the loop
    // points.
    void runtime_cue(std::uint32_t flags, std::uint32_t volume = 64) {
        quarn::store_u32(rdram, cue + 4, 1);
        quarn::store_u8(rdram, cue + 0x0C, static_cast<std::uint8_t>(volume));
        quarn::store_u32(rdram, cue + 0x14, flags);
        quarn::store_u32(rdram, cue + 0x18, 0x5151);
        quarn::store_u32(rdram, cue + 0x1C, 100);
        quarn::store_u32(rdram, cue + 0x20, 900);
        quarn::store_f32(rdram, cue + 0x24, 0.5f);
        quarn::store_u32(rdram, cue + 0x28, sample_entry);
    }
    // Pitch is 16.16 fixed point, so 0x20000 means 2.0. The effect byte stays at 7, unlike the
    // values passed for the last byte, which shows which of the two the voice takes.
    void set_mix(std::uint32_t pitch, std::uint8_t volume, std::uint8_t pan, std::uint8_t passed) {
        mix = {pitch, volume, pan, 7, passed};
    }
    // The fifth argument travels on the stack; 0x99 is the play id that the voice stores and later
    // hands to the completion callback.
    std::uint32_t start() {
        return call(func_800B7F58, {.a0 = cue, .a1 = source, .a2 = 0, .a3 = callback, .stack = {0x99}}).v0_u32();
    }
    // Returns the function addresses of the queued calls in order. Entries are 8 bytes apart, and
    // the queue's base is itself read from memory.
    std::vector<std::uint32_t> deferred() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < word(deferred_count); ++i) out.push_back(word(word(0x800DFED4u) + 8 * i));
        return out;
    }

    struct Mix {
        std::uint32_t pitch;
        std::uint8_t volume, pan, effect, passed;
    } mix{};
    harness::FakeFunction synth_start_{0x800B8720u, [](std::uint8_t*, CpuContext* c) { set_result(c, 1); }};
    harness::FakeFunction add_client_{0x80006F30u};
    harness::FakeFunction completion_{callback};
    // Reads the mix at the time of the call, so a set_mix between two calls takes effect at the
    // next update.
    harness::FakeFunction mixer_{0x800B78E0u, [this](std::uint8_t* r, CpuContext* c) {
                                     EXPECT_EQ(arg(c, 0), source);
                                     const std::uint32_t m = arg(c, 1);
                                     quarn::store_u32(r, m, mix.pitch);
                                     quarn::store_u8(r, m + 4, mix.volume);
                                     quarn::store_u8(r, m + 5, mix.pan);
                                     quarn::store_u8(r, m + 6, mix.effect);
                                     quarn::store_u8(r, m + 7, mix.passed);
                                 }};
};

TEST_F(Samples, TheStartUpPutsEveryVoiceOnTheFreeList) {
    const auto voices = on(free_list);
    ASSERT_EQ(voices.size(), 4u);
    EXPECT_EQ(word(free_list + 8), 4u);
    // Voices lie 84 bytes apart and their synthesizer blocks 56 bytes apart, each voice pointing
    // at the block of its own index. State 0x10 marks a free voice.
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(voices[i], word(0x800CA1B0u) + 84 * i);
        EXPECT_EQ(word(voices[i]), 0x10u);
        EXPECT_EQ(word(voices[i] + 0x20), word(0x800CA1ACu) + 56 * i);
        EXPECT_NE(word(word(voices[i] + 0x20)), 0u);
        EXPECT_EQ(word(voices[i] + 0x34), bits(1.0f));
    }
    EXPECT_EQ(word(0x800CA1C0u), 0x800B3418u);
    EXPECT_EQ(word(0x800DFEC4u), 8u);
    EXPECT_EQ(word(0x800DFED0u), 40u) << "ten deferred calls per voice";
    synth_start_.returns(0);
    EXPECT_EQ(call(func_800B8124, {.a0 = 0}).v0_u32(), 2u);
}

TEST_F(Samples, TheConversionLooksTheSampleUpThroughTheResourceTables) {
    // Builds the chain that the look-up walks. Reference 0x00090002 splits into resource 9 and
    // sample 2: resource 9 is the second 16-byte entry, so the second bank pointer leads to the
    // file, then the bank, and sample 2 is the word at bank + 0x10 + 8.
    constexpr std::uint32_t entries = 0x806C0000u, banks = 0x806C0100u, bank_file = 0x806C0200u, bank = 0x806C0300u;
    quarn::store_u32(rdram, 0x800CA130u, 2);
    quarn::store_u32(rdram, 0x800CA134u, entries);
    quarn::store_u32(rdram, 0x800CA138u, banks);
    quarn::store_u32(rdram, entries, 7);
    quarn::store_u32(rdram, entries + 16, 9);
    quarn::store_u32(rdram, banks + 4, bank_file);
    quarn::store_u32(rdram, bank_file + 4, bank_file + 0x40);
    quarn::store_u32(rdram, bank_file + 0x40 + 0x0C, bank);
    quarn::store_u16(rdram, bank + 0x0E, 2);
    quarn::store_u32(rdram, bank + 0x10 + 8, 0x806D0000u);
    // The stored form of a cue. The flags 0x63 become 0x43, and the rate 16000 becomes a pitch of
    // 0.5 against the 32000 output rate set by the fixture. The volume is a single byte, written
    // separately over the first byte of word 5.
    const std::uint32_t words[13] = {0xA, 1, 0xB, 0, 0, 0x55, 0x63, 0, 10, 20, 16000, 0x00090002u, 0xC};
    for (std::uint32_t i = 0; i < 13; ++i) quarn::store_u32(rdram, stored + 4 * i, words[i]);
    quarn::store_u8(rdram, stored + 0x14, 90);
    // A non-zero value beforehand proves that the conversion clears this field and does not merely
    // skip it.
    quarn::store_u32(rdram, cue + 0x10, 0xFFFF);
    EXPECT_EQ(call(func_800B80B4, {.a0 = stored, .a1 = cue}).v0_u32(), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, cue + 0x0C), 90);
    EXPECT_EQ(word(cue + 0x10), 0u);
    EXPECT_EQ(word(cue + 0x14), 0x43u) << "bit 5 is dropped";
    EXPECT_EQ(word(cue + 0x1C), 10u);
    EXPECT_EQ(word(cue + 0x20), 20u);
    EXPECT_EQ(quarn::load_f32(rdram, cue + 0x24), 0.5f);
    EXPECT_EQ(word(cue + 0x28), 0x806D0000u);
    // The bank's count is 2, so sample 3 is refused and the pointer left by the first conversion
    // is replaced by null.
    quarn::store_u32(rdram, stored + 0x2C, 0x00090003u);
    call(func_800B80B4, {.a0 = stored, .a1 = cue});
    EXPECT_EQ(word(cue + 0x28), 0u) << "an entry past the bank's count";
    // The table holds resources 7 and 9, so 8 matches neither.
    quarn::store_u32(rdram, stored + 0x2C, 0x00080000u);
    call(func_800B80B4, {.a0 = stored, .a1 = cue});
    EXPECT_EQ(word(cue + 0x28), 0u) << "no such resource";
    call(func_800B80D0, {.a0 = cue});
}

TEST_F(Samples, AStartTakesItsPitchVolumePanAndEffectFromTheMix) {
    // The head of the free list is noted before the start, because the start takes that voice.
    const std::uint32_t v = on(free_list)[0];
    const std::uint32_t r = start();
    ASSERT_NE(r, 0xFFFFFFFFu);
    EXPECT_EQ(on(instance_list, 0x10), (std::vector<std::uint32_t>{r}));
    // An instance holds the cue, the voice, the type and the marker word, in that order.
    EXPECT_EQ((std::vector<std::uint32_t>{word(r), word(r + 4), word(r + 8), word(r + 0x0C)}),
              (std::vector<std::uint32_t>{cue, v, 1, 0x5151}));
    EXPECT_EQ(quarn::load_f32(rdram, v + 0x38), 1.0f) << "0.5 times a mix pitch of 2";
    EXPECT_EQ(quarn::load_u8(rdram, v + 0x42), 64);
    // Mix volume 100 times cue volume 64 times 2 gives a level of 12800.
    EXPECT_EQ(quarn::load_u16(rdram, v + 0x3E), 100 * 64 * 2);
    EXPECT_EQ(quarn::load_u8(rdram, v + 0x40), 20);
    EXPECT_EQ(quarn::load_u8(rdram, v + 0x41), 40) << "the effect send is the mix's byte +7";
    // 2.0 x (60 / 32000) x 64000 = 240 frames of sample; 0.5 / 1.0 x 240, plus one.
    EXPECT_EQ(word(v + 0x04), 121u);
    EXPECT_EQ(word(v + 0x14), callback);
    EXPECT_EQ(word(v + 0x18), 0x99u);
    EXPECT_EQ(word(wave + 0x0C), 0u);
    EXPECT_EQ(on(playing_list), (std::vector<std::uint32_t>{v}));
    EXPECT_EQ(word(voices_engaged), 1u);
    EXPECT_EQ(deferred(), (std::vector<std::uint32_t>{0x800B2AA0u}));
}

TEST_F(Samples, ALoopingCueLivesOnAndPointsTheWaveAtItsLoop) {
    // With the loop flag alone, pitch, volume and pan are not taken from the mix.
    runtime_cue(flag_loop);
    const std::uint32_t v = on(free_list)[0];
    start();
    const std::uint32_t b = word(v + 0x20);
    // A looping voice gets a fixed large count in place of one worked out from the sample's
    // length.
    EXPECT_EQ(word(v + 0x04), 32000u);
    EXPECT_EQ(word(v + 0x0C), 1u);
    EXPECT_EQ(word(b + 0x0C), 100u);
    EXPECT_EQ(word(b + 0x10), 900u);
    // The loop record is start, end and count, and a count of all ones repeats without end. The
    // record lives in the voice's block and the wave points at it, so the block must stay valid
    // while the wave plays.
    EXPECT_EQ(word(b + 0x14), 0xFFFFFFFFu);
    EXPECT_EQ(word(wave + 0x0C), b + 0x0C);
    EXPECT_EQ(quarn::load_u8(rdram, v + 0x40), 0x40) << "centred without the pan flag";
    EXPECT_EQ(quarn::load_u16(rdram, v + 0x3E), 0x7F * 64 * 2);
}

TEST_F(Samples, StartsPastEightPerFrameWaitAndMissingSamplesFail) {
    // Pretends that eight voices have already started in this frame. The next one gets state 0x04
    // and queues no synthesizer call.
    quarn::store_u32(rdram, voices_engaged, 8);
    const std::uint32_t v = on(free_list)[0];
    start();
    EXPECT_EQ(word(v), 0x04u);
    EXPECT_EQ(on(kept_list), (std::vector<std::uint32_t>{v}));
    EXPECT_TRUE(deferred().empty());
    quarn::store_u32(rdram, cue + 0x28, 0);
    EXPECT_EQ(start(), 0xFFFFFFFFu);
    // The one instance left is that of the waiting voice started above.
    EXPECT_EQ(on(instance_list, 0x10).size(), 1u) << "no instance for a failed start";
}

TEST_F(Samples, AnUpdateQueuesOnlyWhatChanged) {
    const std::uint32_t r = start();
    const std::uint32_t v = word(r + 4);
    // Empties the queue of deferred calls; otherwise the call queued by the start would hide
    // whether the update adds any.
    call(func_800B2788);
    EXPECT_EQ(call(func_800B7FBC, {.a0 = r, .a1 = source}).v0_u32(), 1u);
    EXPECT_TRUE(deferred().empty());
    // All four values differ from the fixture's mix, so four calls are queued. The new pitch is
    // 0.5 x 1.0 and the new level 64 x 50 x 2 = 6400.
    set_mix(0x10000, 50, 90, 41);
    call(func_800B7FBC, {.a0 = r, .a1 = source});
    EXPECT_EQ(deferred(), (std::vector<std::uint32_t>{0x800B2888u, 0x800B2804u, 0x800B2848u, 0x800B28C8u}));
    EXPECT_EQ(quarn::load_f32(rdram, v + 0x38), 0.5f);
    EXPECT_EQ(quarn::load_u16(rdram, v + 0x3E), 64 * 50 * 2);
    EXPECT_EQ(quarn::load_u8(rdram, v + 0x44), 50);
    // The instance outlives its voice here. The update notices the free state, returns 0 and takes
    // the instance off its list.
    quarn::store_u32(rdram, v, 0x10); // the voice was released meanwhile
    EXPECT_EQ(call(func_800B7FBC, {.a0 = r, .a1 = source}).v0_u32(), 0u);
    EXPECT_TRUE(on(instance_list, 0x10).empty());
}

TEST_F(Samples, PauseSilencesAndResumeRestoresTheLevel) {
    const std::uint32_t r = start();
    const std::uint32_t v = word(r + 4);
    call(func_800B2788);
    // The second pause must neither queue another call nor overwrite the volume of 64 kept at
    // +0x43.
    call(func_800B807C, {.a0 = r});
    call(func_800B807C, {.a0 = r});
    EXPECT_EQ(quarn::load_u16(rdram, v + 0x3E), 0);
    EXPECT_EQ(quarn::load_u8(rdram, v + 0x43), 64);
    EXPECT_EQ(deferred().size(), 1u) << "a paused voice is not paused again";
    call(func_800B8098, {.a0 = r});
    // The level comes back as 12800, the same product as at the start.
    EXPECT_EQ(quarn::load_u16(rdram, v + 0x3E), 100 * 64 * 2);
    EXPECT_EQ(word(v + 0x08), 0u);
    EXPECT_EQ(deferred().size(), 2u);
    EXPECT_EQ(call(func_800B80EC, {.a0 = r}).v0_u32(), 0xFFFFFFFFu);
    EXPECT_EQ(call(func_800B8108, {.a0 = r}).v0_u32(), 0xFFFFFFFFu);
}

TEST_F(Samples, AStopMarksASoundingVoiceAndGivesAWaitingOneBack) {
    const std::uint32_t r = start();
    const std::uint32_t v = word(r + 4);
    call(func_800B804C, {.a0 = r});
    // 0x09 is the playing bit 0x01 plus the mark 0x08. The instance goes at once, while the voice
    // stays engaged until its fade ends.
    EXPECT_EQ(word(v), 0x09u) << "marked for the fade-out";
    EXPECT_TRUE(on(instance_list, 0x10).empty());
    // Forces the next start to wait, which leads the stop down its other path: no fade, the voice
    // returned to the end of the free list and its callback run.
    quarn::store_u32(rdram, voices_engaged, 8);
    const std::uint32_t w = start();
    const std::uint32_t waiting = word(w + 4);
    call(func_800B804C, {.a0 = w});
    EXPECT_EQ(word(waiting), 0x10u);
    EXPECT_EQ(on(free_list).back(), waiting);
    ASSERT_EQ(completion_.call_count(), 1u) << "only the voice given back completes";
    EXPECT_EQ(static_cast<std::uint32_t>(completion_.calls()[0].a0), 0x99u) << "with its play id";
}

TEST_F(Samples, InstancesOfOneVoiceAndWordAreReused) {
    // The arguments are voice, type, word and cue. For type 1 the match needs the same voice and
    // the same word, and a reused instance takes the new cue.
    const std::uint32_t a = call(func_800B7D28, {.a0 = 0x100, .a1 = 1, .a2 = 5, .a3 = 0x700}).v0_u32();
    EXPECT_EQ(call(func_800B7D28, {.a0 = 0x100, .a1 = 1, .a2 = 5, .a3 = 0x800}).v0_u32(), a);
    EXPECT_EQ(word(a), 0x800u);
    EXPECT_NE(call(func_800B7D28, {.a0 = 0x100, .a1 = 1, .a2 = 6, .a3 = 0x800}).v0_u32(), a);
    const std::uint32_t other = call(func_800B7D28, {.a0 = 0x100, .a1 = 2, .a2 = 1, .a3 = 0x900}).v0_u32();
    EXPECT_EQ(call(func_800B7D28, {.a0 = 0x100, .a1 = 2, .a2 = 9, .a3 = 0xA00}).v0_u32(), other)
        << "another type ignores the word";
    // Five calls leave three instances: type 1 with word 5, type 1 with word 6, and type 2.
    EXPECT_EQ(word(instance_list + 8), 3u);
}

TEST_F(Samples, ListenerRecordsAreKeptRefreshedAndReleased) {
    constexpr std::uint32_t block = 0x806E0000u;
    // Twelve words make 48 bytes, so the last one copied lands at +0x2C with the value 0x10B. The
    // word at +0x30 is 1 for a record made without a block and drops to 0 once a block is
    // supplied.
    for (std::uint32_t i = 0; i < 12; ++i) quarn::store_u32(rdram, block + 4 * i, 0x100 + i);
    const std::uint32_t blank = call(func_800B5404, {.a0 = 0}).v0_u32();
    const std::uint32_t filled = call(func_800B5404, {.a0 = block}).v0_u32();
    EXPECT_EQ(on(listener_list, 0x38), (std::vector<std::uint32_t>{blank, filled}));
    EXPECT_EQ(word(0x800E0D40u), 2u);
    EXPECT_EQ(word(blank + 0x30), 1u);
    EXPECT_EQ(word(filled + 0x2C), 0x10Bu);
    call(func_800B543C, {.a0 = blank, .a1 = block});
    EXPECT_EQ(word(blank + 0x30), 0u);
    EXPECT_EQ(word(blank), 0x100u);
    call(func_800B543C, {.a0 = 0x806F0000u, .a1 = block});
    EXPECT_EQ(word(0x806F0000u), 0u) << "a record not in the list is left alone";
    call(func_800B5420, {.a0 = blank});
    // Releasing null is accepted and leaves the count as it was.
    call(func_800B5420, {.a0 = 0});
    EXPECT_EQ(on(listener_list, 0x38), (std::vector<std::uint32_t>{filled}));
    EXPECT_EQ(word(0x800E0D40u), 1u);
}

// ---- the per-frame voice step, through the audio step's hook ----

TEST_F(Samples, AFinishedVoiceIsMarkedAndAMarkedOneFadesByEighthsToItsStop) {
    const std::uint32_t r = start();
    const std::uint32_t v = word(r + 4);
    // Sets the remaining count to zero by hand, so the voice runs out without stepping through its
    // whole length.
    quarn::store_u32(rdram, v + 0x04, 0);
    call(func_800B2788);
    call(func_800B3E98, {.a0 = 1});
    EXPECT_TRUE(deferred().empty()) << "a count of 0 lives one more frame";
    call(func_800B3E98, {.a0 = 1});
    EXPECT_EQ(word(v) & 0x08, 0x08u);
    EXPECT_EQ(deferred(), (std::vector<std::uint32_t>{0x800B2C90u}));

    const std::uint32_t fading = word(start() + 4);
    // The large count keeps this voice from running out by itself, so what ends it is the fade.
    quarn::store_u32(rdram, fading + 0x04, 32000);
    quarn::store_u16(rdram, fading + 0x3E, 512);
    call(func_800B2D34, {.a0 = fading});
    std::vector<std::uint32_t> levels;
    for (int frame = 0; frame < 4; ++frame) {
        // Clearing the queue first makes its last entry belong to the current frame.
        call(func_800B2788);
        quarn::store_u32(rdram, v + 0x04, 32000);
        call(func_800B3E98, {.a0 = 1});
        levels.push_back(quarn::load_u16(rdram, fading + 0x3E));
        EXPECT_EQ(deferred().back(), levels.back() != 0 ? 0x800B2804u : 0x800B2C90u) << frame;
    }
    // Each frame divides the level by 8 and drops the remainder: 512, 64, 8, 1, 0. Reaching 0
    // queues the stop call in place of a level change.
    EXPECT_EQ(levels, (std::vector<std::uint32_t>{64, 8, 1, 0}));
}

TEST_F(Samples, WaitingVoicesStartWhenThereIsRoomOrReplaceAQuieterOne) {
    quarn::store_u32(rdram, voices_engaged, 8);
    // The fake is given the function's real body, so the marking checked below still takes place.
    const harness::FakeFunction mark{0x800B2D34u, audio_test::then_arguments_changed(func_800B2D34_body)};
    const std::uint32_t quiet = word(start() + 4), loud = word(start() + 4), gone = word(start() + 4);
    ASSERT_EQ(on(kept_list), (std::vector<std::uint32_t>{quiet, loud, gone}));
    // The first one plays; the other two wait.
    call(func_800B2D44, {.a0 = quiet, .a1 = 1});
    quarn::store_u32(rdram, quiet + 0x04, 32000);
    // The looping voice at 200 beats the playing one at 100 and takes its place. The third neither
    // loops nor finds room, so it is not kept for a later frame.
    quarn::store_u16(rdram, quiet + 0x3E, 100);
    quarn::store_u16(rdram, loud + 0x3E, 200);
    quarn::store_u32(rdram, loud + 0x0C, 1);
    quarn::store_u16(rdram, gone + 0x3E, 50);
    call(func_800B3E98, {.a0 = 1});
    EXPECT_EQ(word(quiet) & 0x08, 0x08u) << "given up for the louder voice";
    EXPECT_EQ(word(loud) & 0x01, 0x01u);
    EXPECT_EQ(word(gone), 0x10u) << "a waiting voice that does not loop is given back";
    EXPECT_TRUE(on(kept_list).empty());

    quarn::store_u32(rdram, voices_engaged, 0);
    // Clears the routine address that the start-up stored, so the last call covers a step with no
    // routine to run.
    quarn::store_u32(rdram, 0x800CA1C0u, 0);
    const std::uint32_t later = word(start() + 4);
    EXPECT_EQ(word(later) & 0x01, 0x01u) << "room: it starts at once";
    call(func_800B3E98, {.a0 = 1}); // no per-frame routine: nothing happens
}

} // namespace
