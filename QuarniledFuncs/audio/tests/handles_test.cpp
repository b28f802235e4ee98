// The cue layer's front over recording players: the handle pool and its reclaim rules, the start
// dispatcher by kind, the per-kind operation table, pause-all and resume-all, music handles, and
// the conversion, release and resolution of cues.

#include "audio_test.h"

#include "../audio.h"

#include "quarn/overlays.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using audio_test::AudioTest;
using audio_test::sample_ops;
using quarniled::audio::arg;
using quarniled::audio::set_result;
using quarniled::audio::stack_arg;

// Sixty-four records of 32 bytes end at 0x800DFEF0 + 0x800 = 0x800E06F0, where the 28-byte records
// of the last test begin. The tests read these words of a handle: +0 the started instance, +4 the
// cue, +8 is 1 when free and 0 in use, +0x10 is 1 for a music handle, +0x14 is 0 once the instance
// has ended, +0x18 the address of the caller's busy word, +0x1C the pause stamp.
constexpr std::uint32_t pool = 0x800DFEF0u;
constexpr std::uint32_t pause_counter = 0x800CA2F4u;
constexpr std::uint32_t cues = 0x80690000u; // test cues, 56 bytes apart
constexpr std::uint32_t source = 0x806A0000u;
constexpr std::uint32_t busy_words = 0x806B0000u;
// Means "nothing started" on both levels: a player returns it instead of an instance, and the
// dispatcher returns it instead of a handle.
constexpr std::uint32_t no = 0xFFFFFFFFu;

std::uint32_t handle(std::uint32_t i) { return pool + 32 * i; }

// Arguments of one recorded start. The first four come from registers; the rest are named after
// their stack offsets, so the fifth argument is at 0x10 and the seventh at 0x18.
struct Start {
    std::uint32_t a0, a1, a2, a3, s10, s14, s18;
};

class CueLayer : public AudioTest {
protected:
    // The fakes declared below are already in place here, because members are constructed before
    // the constructor's body runs. The counter begins at 1 so that the first pause-all leaves a
    // stamp different from 0, the value of a handle that is not paused.
    CueLayer() {
        plant_kind_ops(1, sample_ops);
        quarn::store_u32(rdram, pause_counter, 1);
        call(func_800B4D2C);
    }
    audio_test::GameCodeMap game_code;

    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    // Writes just the kind word, so a second call for the same slot changes the kind of a cue that
    // a handle may still point to. Slot 2 is at cues + 112.
    std::uint32_t cue(std::uint32_t i, std::uint32_t kind) {
        const std::uint32_t c = cues + 56 * i;
        quarn::store_u32(rdram, c + 4, kind);
        return c;
    }
    // A busy address of 0 means the caller keeps no busy word. Otherwise the word becomes 1 when
    // the start succeeds and 0 when the handle is freed. The result is a handle address or `no`.
    std::uint32_t play(std::uint32_t c, std::uint32_t busy = 0, std::uint32_t id = 0x99) {
        return call(func_800B4E10, {.a0 = c, .a1 = source, .a2 = 0x22, .a3 = 0x33, .stack = {id, busy}}).v0_u32();
    }

    // A start routine that records its arguments and returns the next scripted instance.
    harness::FakeFunction::Behaviour starter(std::vector<Start>& record) {
        return [this, &record](std::uint8_t* r, CpuContext* c) {
            record.push_back({arg(c, 0), arg(c, 1), arg(c, 2), arg(c, 3), stack_arg(r, c, 4), stack_arg(r, c, 5),
                              stack_arg(r, c, 6)});
            // Successive starts get different instances, because a repeated one would free the
            // older handle. Setting next_instance to `no` makes every later start fail until a
            // test changes it back.
            set_result(c, next_instance == no ? no : next_instance++);
        };
    }
    std::uint32_t next_instance = 0x80700000u;
    // Declared before the fakes that append to them, so they are destroyed after those fakes.
    std::vector<Start> sample_starts, list_starts, music_starts;
    harness::FakeFunction sample_start_{0x800B7F58u, starter(sample_starts)};
    harness::FakeFunction list_start_{0x800B63FCu, starter(list_starts)};
    harness::FakeFunction music_start_{0x800ABCFCu, starter(music_starts)};

    // A result of 0 tells the cue layer that the instance has ended, which frees the handle.
    std::uint32_t update_result = 1;
    harness::FakeFunction pause_{sample_ops[0]};
    harness::FakeFunction resume_{sample_ops[1]};
    harness::FakeFunction update_{sample_ops[2],
                                  [this](std::uint8_t*, CpuContext* c) { set_result(c, update_result); }};
    harness::FakeFunction stop_{sample_ops[3]};
    harness::FakeFunction query_{sample_ops[4], [](std::uint8_t*, CpuContext* c) { set_result(c, 0x44); }};
    // The poll reports an ended instance from the start, so polling any kind 1 handle in these
    // tests frees it.
    harness::FakeFunction poll_{sample_ops[5], [](std::uint8_t*, CpuContext* c) { set_result(c, 0); }};
    harness::FakeFunction sequence_pause_{0x800B24F8u};
    harness::FakeFunction sequence_resume_{0x800B2514u};
    harness::FakeFunction sequence_next_{0x800B2488u};
};

TEST_F(CueLayer, The65thPlayReportsError20AndAnEndedInstanceIsReclaimedByTheNextFill) {
    // A fresh pool is handed out in ascending order, so play number i must return handle i. Each
    // play has its own busy word, the last at busy_words + 252, to show later which handle was
    // released.
    for (std::uint32_t i = 0; i < 64; ++i) ASSERT_EQ(play(cue(0, 1), busy_words + 4 * i), handle(i)) << i;
    EXPECT_EQ(word(busy_words + 4 * 63), 1u);
    EXPECT_EQ(play(cue(0, 1)), no);
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{20}));
    EXPECT_EQ(sample_starts.size(), 64u) << "no start without a handle";

    // Clearing the valid word at pool + 160 + 0x14 imitates a voice that ran out. Nothing else
    // changes yet: the handle stays in use until a later start sweeps it up.
    quarn::store_u32(rdram, handle(5) + 0x14, 0); // its voice ended by itself
    call(func_800B50B4, {.a0 = handle(0)});
    EXPECT_EQ(stop_.call_count(), 1u);
    EXPECT_EQ(word(busy_words), 0u);
    // Stopping handle 0 left one free record, and this play takes it. The same play also finds
    // handle 5 without a valid instance, frees it and clears its busy word, so the next play can
    // have it.
    EXPECT_EQ(play(cue(0, 1)), handle(0));
    EXPECT_EQ(word(handle(5) + 8), 1u) << "reclaimed";
    EXPECT_EQ(word(busy_words + 4 * 5), 0u);
    EXPECT_EQ(play(cue(0, 1)), handle(5));
}

TEST_F(CueLayer, RestartingTheSameInstanceFreesTheOlderHandle) {
    const std::uint32_t first = play(cue(0, 1), busy_words);
    // The first start moved the counter on to 0x80700001. Putting it back makes the second start
    // return the instance the first handle still holds. Two handles must not own one instance, so
    // the older one is freed and its busy word cleared, while the newer keeps the instance and its
    // own busy word.
    next_instance = 0x80700000u; // the same voice again
    const std::uint32_t second = play(cue(1, 1), busy_words + 4);
    EXPECT_EQ(second, handle(1));
    EXPECT_EQ(word(first + 8), 1u);
    EXPECT_EQ(word(busy_words), 0u);
    EXPECT_EQ(word(busy_words + 4), 1u);
    EXPECT_EQ(word(second), 0x80700000u);
    EXPECT_EQ(word(second + 4), cues + 56);
}

TEST_F(CueLayer, AFailedStartGivesTheHandleBackAndLeavesTheBusyWord) {
    // Seven is neither the 1 of a start nor the 0 of a release, so a write of either kind would
    // show. The dispatcher also adds no error of its own when the player refuses.
    quarn::store_u32(rdram, busy_words, 7);
    next_instance = no;
    EXPECT_EQ(play(cue(0, 1), busy_words), no);
    EXPECT_EQ(word(handle(0) + 8), 1u);
    EXPECT_EQ(word(busy_words), 7u);
    EXPECT_TRUE(audio_errors.empty());
}

TEST_F(CueLayer, KindsWithoutAPlayerReportError21) {
    // The last value has the low bits of kind 1 and is negative as a signed number, so the whole
    // word has to be checked before it selects a player. Handle 0 must be free again after each
    // round, or failed plays would use up the pool.
    for (std::uint32_t kind : {0u, 3u, 5u, 7u, 9u, 12u, 0x80000001u}) {
        audio_errors.clear();
        EXPECT_EQ(play(cue(0, kind)), no) << kind;
        EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{21})) << kind;
        EXPECT_EQ(word(handle(0) + 8), 1u) << kind;
    }
    EXPECT_TRUE(sample_starts.empty());
}

TEST_F(CueLayer, EachKindsStartGetsItsArguments) {
    const std::uint32_t h = play(cue(0, 1));
    const std::uint32_t l = play(cue(1, 4));
    const std::uint32_t m = play(cue(2, 11));
    ASSERT_EQ(sample_starts.size(), 1u);
    EXPECT_EQ(sample_starts[0].a0, cues);
    EXPECT_EQ(sample_starts[0].a1, source);
    EXPECT_EQ(sample_starts[0].a2, 0x22u);
    EXPECT_EQ(sample_starts[0].a3, 0x33u);
    EXPECT_EQ(sample_starts[0].s10, 0x99u);
    ASSERT_EQ(list_starts.size(), 1u);
    // The list player gets the address of the handle's valid word in the sixth argument, where
    // play() passed the busy word, so it can report its own end without knowing about handles.
    EXPECT_EQ(list_starts[0].s14, l + 0x14) << "a composite cue gets the valid flag to clear";
    ASSERT_EQ(music_starts.size(), 1u);
    const Start& s = music_starts[0];
    // The music player takes one more argument in front, here `no`, so the usual ones move up by
    // one: the cue is second, the 0x33 goes from a3 to the stack, and the valid word's address is
    // seventh.
    EXPECT_EQ((std::vector<std::uint32_t>{s.a0, s.a1, s.a2, s.a3, s.s10, s.s14, s.s18}),
              (std::vector<std::uint32_t>{no, cues + 112, source, 0x22, 0x33, 0x99, m + 0x14}));
    EXPECT_EQ(word(h + 0x10), 0u);
}

TEST_F(CueLayer, OperationsGoThroughTheKindTable) {
    const std::uint32_t h = play(cue(0, 1));
    // The operation gets the instance stored in the handle, not the handle itself, and its result
    // is handed back to the caller.
    EXPECT_EQ(call(func_800B4FDC, {.a0 = h, .a1 = source}).v0_u32(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(update_.calls().at(0).a0), 0x80700000u);
    EXPECT_EQ(static_cast<std::uint32_t>(update_.calls().at(0).a1), source);
    EXPECT_EQ(call(func_800B5780, {.a0 = h}).v0_u32(), 0x44u);
    call(func_800B5114, {.a0 = h});
    call(func_800B5154, {.a0 = h});
    EXPECT_EQ(pause_.call_count(), 1u);
    EXPECT_EQ(resume_.call_count(), 1u);
    // From here an update reports an end. The handle is freed by that, so the stop that follows
    // must find nothing to stop.
    update_result = 0;
    EXPECT_EQ(call(func_800B4FDC, {.a0 = h, .a1 = source}).v0_u32(), 0u);
    EXPECT_EQ(word(h + 8), 1u) << "an ended update frees the handle";
    call(func_800B50B4, {.a0 = h});
    EXPECT_EQ(stop_.call_count(), 0u) << "a free handle is not stopped";

    const std::uint32_t p = play(cue(0, 1));
    EXPECT_EQ(call(func_800B5048, {.a0 = p}).v0_u32(), 0u);
    EXPECT_EQ(word(p + 8), 1u);
    // Without a valid instance the query answers 0xFFFFFFFE itself and does not reach the kind's
    // operation. The single recorded query is the earlier one on h.
    quarn::store_u32(rdram, p + 0x14, 0);
    EXPECT_EQ(call(func_800B5780, {.a0 = p}).v0_u32(), 0xFFFFFFFEu);
    EXPECT_EQ(call(func_800B57CC, {.a0 = p}).v0_u32(), no);
    EXPECT_EQ(query_.call_count(), 1u);
}

// Letting go of a handle touches only its busy-word link: the sound is not stopped and goes on
// being driven, and however the handle is freed later, the word that was its busy word (by then
// memory of someone else's) is not written.
TEST_F(CueLayer, ALetGoHandlePlaysOnAndNeverWritesItsFormerBusyWord) {
    struct Ending {
        const char* what;
        std::function<void(std::uint32_t)> end;
    };
    // The five ways a handle can be freed. The plays in the last two pass no busy address, so they
    // have no reason to write a busy word and cannot disturb the final comparison.
    const Ending endings[] = {
        {"an ended update",
         [this](std::uint32_t h) {
             update_result = 0;
             call(func_800B4FDC, {.a0 = h, .a1 = source});
         }},
        {"an ended poll", [this](std::uint32_t h) { call(func_800B5048, {.a0 = h}); }},
        {"a stop", [this](std::uint32_t h) { call(func_800B50B4, {.a0 = h}); }},
        {"its instance ended by itself",
         [this](std::uint32_t h) {
             // The next start frees the handle although nearly the whole pool is still available,
             // so the sweep does not wait for the pool to run out.
             quarn::store_u32(rdram, h + 0x14, 0);
             play(cue(1, 1));
         }},
        {"its voice started again",
         [this](std::uint32_t h) {
             // The next start returns the instance h already holds, which frees h as the older of
             // the two handles.
             next_instance = word(h);
             play(cue(1, 1));
         }},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        // Each round needs an empty pool, since the last two endings leave the second cue's handle
        // in use. The update result is set back because the first ending turns it to 0.
        call(func_800B4D2C);
        update_result = 1;
        // Call counts add up over all the rounds, so each round compares against its own starting
        // numbers.
        const std::size_t stops = stop_.call_count(), updates = update_.call_count();
        const std::uint32_t h = play(cue(0, 1), busy_words);
        const std::uint32_t voice = word(h);
        ASSERT_EQ(word(busy_words), 1u);

        // Compares the whole memory, leaving out just the link word, to show that letting go
        // changes nothing else.
        const harness::RdramSnapshot before_let_go(rdram);
        call(func_800B4170, {.a0 = h});
        EXPECT_EQ(word(h + 0x18), 0u);
        EXPECT_EQ(harness::describe(before_let_go.diff_outside({{h + 0x18, 4}})), "");
        EXPECT_EQ(stop_.call_count(), stops) << "not stopped";
        EXPECT_EQ(word(busy_words), 1u) << "the caller's word is the caller's";

        // It plays on: still in use and valid, still driven, and a later start takes another handle.
        EXPECT_EQ(call(func_800B4FDC, {.a0 = h, .a1 = source}).v0_u32(), 1u);
        EXPECT_EQ(update_.call_count(), updates + 1);
        EXPECT_EQ(static_cast<std::uint32_t>(update_.calls().back().a0), voice);
        EXPECT_EQ(word(h + 0x08), 0u);
        EXPECT_EQ(word(h + 0x14), 1u);
        EXPECT_EQ(word(h), voice);

        // The value is neither 0 nor 1, so a late write of the busy state would change it and be
        // seen.
        quarn::store_u32(rdram, busy_words, 0xC0DE0001u); // the freed record's memory in new use
        const harness::RdramSnapshot before_end(rdram, {{busy_words, 4}});
        e.end(h);
        EXPECT_EQ(word(h + 0x08), 1u) << "freed";
        EXPECT_EQ(harness::describe(before_end.diff()), "");
    }
}

TEST_F(CueLayer, ResumeAllAfterTwoPausesResumesEveryHandle) {
    const std::uint32_t a = play(cue(0, 1));
    // Pause-all stamps each handle that has no stamp yet with the counter's current value. The
    // counter is 1 for the first call and 2 for the second, so a gets 1 and b gets 2.
    call(func_800B5254);
    const std::uint32_t b = play(cue(1, 1)); // started between the pauses
    call(func_800B5254);
    EXPECT_EQ(word(a + 0x1C), 1u);
    EXPECT_EQ(word(b + 0x1C), 2u);
    EXPECT_EQ(pause_.call_count(), 2u) << "a stamped handle is not paused twice";
    const std::uint32_t c = play(cue(2, 1)); // never paused
    // One resume-all takes the counter down by a single step but reaches all three handles,
    // including c, whose stamp was 0, and clears every stamp.
    call(func_800B5308);
    EXPECT_EQ(word(pause_counter), 2u);
    EXPECT_EQ(resume_.call_count(), 3u);
    for (std::uint32_t h : {a, b, c}) EXPECT_EQ(word(h + 0x1C), 0u);
}

TEST_F(CueLayer, MusicHandlesPauseThroughTheSequenceAndKeepANewCueOfAnyKind) {
    harness::FakeFunction sequence_start{0x800B21BCu, [](std::uint8_t*, CpuContext* c) { set_result(c, 0x80710000u); }};
    const std::uint32_t m = call(func_800B5458, {.a0 = cue(0, 2), .a1 = 1, .a2 = 2, .a3 = 3, .stack = {4}}).v0_u32();
    ASSERT_EQ(m, handle(0));
    // With this word set, pause-all and resume-all call the sequence routines directly and skip
    // the table of kind operations.
    EXPECT_EQ(word(m + 0x10), 1u);
    call(func_800B5254);
    EXPECT_EQ(static_cast<std::uint32_t>(sequence_pause_.calls().at(0).a0), 0x80710000u);
    EXPECT_EQ(pause_.call_count(), 0u);
    call(func_800B5308);
    EXPECT_EQ(sequence_resume_.call_count(), 1u);

    harness::FakeFunction cross_fade{0x800B2530u};
    // While the handle's current cue is of kind 2, the new cue goes on to the sequence player.
    call(func_800B5598, {.a0 = m, .a1 = cue(1, 2)});
    EXPECT_EQ(static_cast<std::uint32_t>(sequence_next_.calls().at(0).a1), cues + 56);
    // The test for a sequence looks at the cue the handle already has, not the new one. The
    // cross-fade therefore runs, and the kind 1 cue is stored in the handle.
    call(func_800B5600, {.a0 = m, .a1 = cue(2, 1)}); // the handle's cue is still of kind 2 here
    EXPECT_EQ(cross_fade.call_count(), 1u);
    EXPECT_EQ(word(m + 4), cues + 112);
    // Now the stored cue is of kind 1, so error 21 is reported and the player is left alone, yet
    // the handle still takes the new cue.
    call(func_800B5598, {.a0 = m, .a1 = cue(3, 1)});
    EXPECT_EQ(sequence_next_.call_count(), 1u) << "no sequence call once the cue is not a sequence";
    EXPECT_EQ(word(m + 4), cues + 168);
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{21}));
    EXPECT_EQ(call(func_800B5524, {.a0 = m}).v0_u32(), 0u) << "wrong kind polls as ended";
    EXPECT_EQ(word(m + 8), 1u);

    EXPECT_EQ(call(func_800B5458, {.a0 = cue(4, 1)}).v0_u32(), no);
    EXPECT_EQ(sequence_start.call_count(), 1u);
}

TEST_F(CueLayer, ConversionReleaseAndResolutionFollowTheKind) {
    const std::map<std::uint32_t, std::uint32_t> converters = {{1, 0x800B80B4u},  {2, 0x800B2108u}, {4, 0x800B61FCu},
                                                               {5, 0x800B7664u},  {6, 0x800B4C84u}, {8, 0x800B75D4u},
                                                               {10, 0x800B5F8Cu}, {11, 0x800ABBA4u}};
    for (const auto& [kind, address] : converters) {
        harness::FakeFunction convert{address, [](std::uint8_t*, CpuContext* c) { set_result(c, 1); }};
        const std::uint32_t stored = cue(0, kind), runtime = cues + 0x1000;
        EXPECT_EQ(call(func_800B48FC, {.a0 = stored, .a1 = runtime, .a2 = 0x80720000u}).v0_u32(), 1u) << kind;
        // The fake converter writes nothing, so the kind word must come from the common routine.
        // Every round uses another kind, so a value left from the round before cannot pass.
        EXPECT_EQ(word(runtime + 4), kind);
        ASSERT_EQ(convert.call_count(), 1u) << kind;
        EXPECT_EQ(static_cast<std::uint32_t>(convert.calls()[0].a2), 0x80720000u);
    }
    EXPECT_EQ(call(func_800B48FC, {.a0 = cue(0, 7), .a1 = cues + 0x1000}).v0_u32(), 0u);
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{21}));

    harness::FakeFunction release_sample{0x800B80D0u};
    call(func_800B49D4, {.a0 = cue(1, 1)});
    EXPECT_EQ(release_sample.call_count(), 1u);
    // Release clears the kind, and kind 0 has no player, so playing a released cue would be
    // refused with error 21.
    EXPECT_EQ(word(cues + 56 + 4), 0u);

    const std::uint32_t out = 0x80730000u;
    harness::FakeFunction switch_resolve{
        0x800B7700u, [](std::uint8_t* r, CpuContext* c) { quarn::store_u32(r, arg(c, 0), cues + 56 * 4); }};
    // The result is written through the first argument, whose address is also returned. A list cue
    // resolves to itself, kind 8 asks its own routine, kind 6 gives the word at 0x800CA2F0, and a
    // null cue gives 0.
    EXPECT_EQ(call(func_800B58C0, {.a0 = out, .a1 = cue(2, 4)}).v0_u32(), out);
    EXPECT_EQ(word(out), cues + 112);
    call(func_800B58C0, {.a0 = out, .a1 = cue(3, 8), .a2 = 5, .a3 = 6});
    EXPECT_EQ(word(out), cues + 56 * 4);
    EXPECT_EQ(static_cast<std::uint32_t>(switch_resolve.calls().at(0).a2), 5u);
    quarn::store_u32(rdram, 0x800CA2F0u, 0x1234);
    call(func_800B58C0, {.a0 = out, .a1 = cue(3, 6)});
    EXPECT_EQ(word(out), 0x1234u);
    call(func_800B58C0, {.a0 = out, .a1 = 0});
    EXPECT_EQ(word(out), 0u);
}

TEST_F(CueLayer, TheLayerStartResetsThePoolsAndKeepsTheSubLayersStates) {
    play(cue(0, 1));
    // Entry 31 is the last: 32 records of 28 bytes end at 0x800E0A70, where the first sub-layer's
    // state is kept. Marking it as in use shows that the reset reaches the end of the pool.
    quarn::store_u32(rdram, 0x800E06F0u + 28 * 31 + 0x0C, 0);
    harness::FakeFunction samples{0x800B8124u, [](std::uint8_t*, CpuContext* c) { set_result(c, 3); }};
    harness::FakeFunction sequences{0x800B16BCu, [](std::uint8_t*, CpuContext* c) { set_result(c, 2); }};
    harness::FakeFunction distances{0x800B6C50u};
    harness::FakeFunction defaults{0x800B84E8u};
    harness::FakeFunction lists{0x800B6290u};
    harness::FakeFunction music{0x800ABB4Cu};
    // The samples' result, 3, is both stored and returned, while the sequences' 2 is only stored,
    // in the word after it.
    EXPECT_EQ(call(func_800B4D80, {.a0 = 0x80740000u}).v0_u32(), 3u);
    EXPECT_EQ(word(handle(0) + 8), 1u);
    EXPECT_EQ(word(0x800E06F0u + 28 * 31 + 0x0C), 1u);
    EXPECT_EQ(word(0x800E0A70u), 3u);
    EXPECT_EQ(word(0x800E0A74u), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(samples.calls().at(0).a0), 0x80740000u);
    EXPECT_EQ(static_cast<std::uint32_t>(defaults.calls().at(0).a0),
              static_cast<std::uint32_t>(distances.calls().at(0).a0));
    EXPECT_EQ(lists.call_count() + music.call_count(), 2u);
    EXPECT_EQ(call(func_800B60A0, {.a0 = source}).v0_u32(), 72u);
}

} // namespace
