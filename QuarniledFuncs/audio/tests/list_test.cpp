// List cues through the real dispatcher over recording sample children: the loop section and its
// count, the repetition of the whole list, skipped children, the end routine, stop, pause and
// resume, the pool of ten, the rejected loop indexes and the conversion.

#include "audio_test.h"

#include "../audio.h"

#include <gtest/gtest.h>

namespace {

using audio_test::sample_ops;
using quarniled::audio::arg;
using quarniled::audio::set_result;

// Each entry of the list is 16 bytes long with the child cue at +0x0C.
constexpr std::uint32_t list_cue = 0x80690000u, entries = 0x80690100u;
constexpr std::uint32_t child_p = 0x80691000u, child_q = 0x80691100u, child_r = 0x80691200u, child_s = 0x80691300u;
constexpr std::uint32_t source = 0x806A0000u, caller_busy = 0x806A1000u;
constexpr std::uint32_t end_routine = 0x80025C50u, end_argument = 0x5151u;
constexpr std::uint32_t list_ops[6] = {0x800B6A3Cu, 0x800B6AC0u, 0x800B6B6Cu, 0x800B6960u, 0x800B6C38u, 0x800B6BF4u};
// Ten instances of 68 bytes end at 0x800E0D28. In this pool the first word is 0 when an instance
// is free, unlike a handle, whose free word is 1.
constexpr std::uint32_t pool = 0x800E0A80u, instance_size = 68;
constexpr std::uint32_t no = 0xFFFFFFFFu;

using Cues = std::vector<std::uint32_t>;

class ListCue : public audio_test::ChildCueTest {
protected:
    ListCue() : ChildCueTest(4, list_ops) {
        for (std::uint32_t c : {child_p, child_q, child_r, child_s}) quarn::store_u32(rdram, c + 4, 1);
        quarn::store_u32(rdram, source + 0x24, 0);
        quarn::store_u32(rdram, source, 0x1234);
        call(func_800B6290);
        // The default is a list of four that plays the section from entry 1 to entry 2 three times
        // and does not repeat.
        cue(false, 1, 2, 2);
    }
    // Entries P, Q, R, S; the stored loop count `count` (the runtime keeps count - 1).
    void cue(bool repeat, std::uint32_t loop_start, std::uint32_t loop_end, std::int32_t count,
             Cues children = {child_p, child_q, child_r, child_s}) {
        quarn::store_u32(rdram, list_cue + 4, 4);
        quarn::store_u32(rdram, list_cue + 0x14, repeat ? 1 : 0);
        quarn::store_u32(rdram, list_cue + 0x18, loop_start);
        quarn::store_u32(rdram, list_cue + 0x1C, loop_end);
        quarn::store_u32(rdram, list_cue + 0x20, static_cast<std::uint32_t>(count - 1));
        quarn::store_u32(rdram, list_cue + 0x24, static_cast<std::uint32_t>(children.size()));
        quarn::store_u32(rdram, list_cue + 0x28, entries);
        for (std::uint32_t i = 0; i < children.size(); ++i)
            quarn::store_u32(rdram, entries + 16 * i + 0x0C, children[i]);
    }
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    // The end routine and its argument travel through the dispatcher to the list player, while the
    // busy address is kept by the handle.
    std::uint32_t play(std::uint32_t busy = caller_busy) {
        return call(func_800B4E10,
                    {.a0 = list_cue, .a1 = source, .a2 = 0x22, .a3 = end_routine, .stack = {end_argument, busy}})
            .v0_u32();
    }
    // Polls the list's handle until it ends, each child ending at its first poll; the cues started.
    Cues run_out(std::uint32_t h, int limit = 40) {
        for (int i = 0; i < limit && call(func_800B5048, {.a0 = h}).v0_u32() != 0; ++i) {
        }
        Cues got;
        for (const Seen& s : starts) got.push_back(s.cue);
        return got;
    }

    // What a polled child reports: 0 lets the list move on to its next entry, 1 holds it at the
    // current one.
    std::uint32_t child_on = 0;
    harness::FakeFunction sample_poll_{sample_ops[5],
                                       [this](std::uint8_t*, CpuContext* c) { set_result(c, child_on); }};
    harness::FakeFunction sample_pause_{sample_ops[0]};
    harness::FakeFunction sample_resume_{sample_ops[1]};
    harness::FakeFunction end_{end_routine};
};

TEST_F(ListCue, TheLoopSectionPlaysItsCountPlusOneTimesThenTheListEndsOnce) {
    struct Case {
        bool repeat;
        std::int32_t count;
        int polls;
        Cues expected;
    };
    const std::uint32_t P = child_p, Q = child_q, R = child_r, S = child_s;
    const Case cases[] = {
        {false, 2, 40, {P, Q, R, Q, R, Q, R, S}},
        {false, 0, 40, {P, Q, R, S}},
        {false, 1, 40, {P, Q, R, Q, R, S}},
        // Repeating: after S the list starts again with P and the loop count restored.
        {true, 2, 12, {P, Q, R, Q, R, Q, R, S, P, Q, R, Q, R}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "count " << k.count << (k.repeat ? " repeating" : ""));
        starts.clear();
        // Frees the instances of the case before.
        call(func_800B6290);
        cue(k.repeat, 1, 2, k.count);
        const std::uint32_t h = play();
        ASSERT_NE(h, no);
        EXPECT_EQ(word(caller_busy), 1u);
        // The count of ends runs on through all the cases, so only the difference counts.
        const std::size_t ends_before = end_.call_count();
        EXPECT_EQ(run_out(h, k.polls), k.expected);
        if (k.repeat) {
            EXPECT_EQ(end_.call_count(), ends_before) << "a repeating list does not end";
            // A repeating list has to be stopped by hand, since it would not end by itself here.
            call(func_800B50B4, {.a0 = h});
        } else {
            ASSERT_EQ(end_.call_count(), ends_before + 1);
            EXPECT_EQ(end_.calls().back().a0, end_argument);
            EXPECT_EQ(end_.calls().back().a1, 0u);
            EXPECT_EQ(word(caller_busy), 0u);
            EXPECT_EQ(word(h + 8), 1u) << "the handle is freed";
        }
    }
    // Every child started after the first with the list's copy of the source, not the caller's block.
    for (const Seen& s : starts) EXPECT_EQ(s.control, 0x1234u);
}

TEST_F(ListCue, AChildThatDoesNotStartIsSkipped) {
    cue(false, 0, 0, 0, {child_p, child_q, child_r});
    const std::uint32_t h = play();
    ASSERT_NE(h, no);
    refuse = true;
    // One poll goes on to Q and then R in the same call. A child that refuses does not use up a
    // poll of its own.
    EXPECT_EQ(call(func_800B5048, {.a0 = h}).v0_u32(), 0u) << "no remaining child starts: the list ends";
    EXPECT_EQ(run_out(h), (Cues{child_p, child_q, child_r}));
    EXPECT_EQ(end_.call_count(), 1u);
    EXPECT_EQ(word(caller_busy), 0u);

    // A repeating list whose children all refuse ends instead of going round for ever.
    starts.clear();
    refuse = false;
    cue(true, 0, 0, 0, {child_p, child_q});
    const std::uint32_t again = play();
    ASSERT_NE(again, no);
    refuse = true;
    EXPECT_EQ(call(func_800B5048, {.a0 = again}).v0_u32(), 0u);
    // P plays, Q refuses, then one more full round of P and Q refuses too, and the list gives up.
    // A list that repeats needs this bound, or the poll would not return.
    EXPECT_EQ(run_out(again), (Cues{child_p, child_q, child_p, child_q}));
    EXPECT_EQ(end_.call_count(), 2u);

    // The first child refusing fails the start and leaves the instance free.
    EXPECT_EQ(play(), no);
    EXPECT_EQ(word(pool), 0u);
}

TEST_F(ListCue, StopWhileAChildPlaysStopsItAndEndsTheListOnce) {
    child_on = 1;
    const std::uint32_t h = play();
    ASSERT_NE(h, no);
    // P and Q end at one poll each, which brings the list to R. R is then held so that the stop
    // finds a playing child.
    child_on = 0;
    call(func_800B5048, {.a0 = h});
    call(func_800B5048, {.a0 = h});
    ASSERT_EQ(starts.back().cue, child_r);
    child_on = 1;
    EXPECT_EQ(call(func_800B4FDC, {.a0 = h, .a1 = source}).v0_u32(), 1u) << "R plays on";
    // In an update record this field holds the child's instance, not its cue.
    EXPECT_EQ(updates.back().cue, next_instance - 1) << "to R's instance";
    EXPECT_EQ(updates.back().control, 0x1234u) << "with the list's copy of the source";
    call(func_800B50B4, {.a0 = h});
    EXPECT_EQ(sample_stop_.call_count(), 1u);
    EXPECT_EQ(end_.call_count(), 1u);
    EXPECT_EQ(word(caller_busy), 0u);
    EXPECT_EQ(word(pool), 0u);
    // The stopped instance goes back to the state the pool reset gives it, with both of these
    // words at `no`.
    EXPECT_EQ(word(pool + 0x1C), no);
    EXPECT_EQ(word(pool + 0x20), no);
    // Called directly with the instance's index, because list instances are numbers from 0 to 9
    // and not addresses. The handle has been freed, so the dispatcher would not pass a second stop
    // on.
    call(func_800B6960, {.a0 = 0});
    EXPECT_EQ(end_.call_count(), 1u) << "a second stop does nothing";
}

TEST_F(ListCue, PauseOnceAndResumeOnlyWhenPaused) {
    child_on = 1;
    const std::uint32_t h = play();
    ASSERT_NE(h, no);
    // Goes straight to the list's operation, so it is the list that must remember whether it was
    // paused.
    call(func_800B6AC0, {.a0 = 0});
    EXPECT_EQ(sample_resume_.call_count(), 0u) << "not paused";
    call(func_800B5114, {.a0 = h});
    call(func_800B5114, {.a0 = h});
    EXPECT_EQ(sample_pause_.call_count(), 1u);
    call(func_800B5154, {.a0 = h});
    call(func_800B5154, {.a0 = h});
    EXPECT_EQ(sample_resume_.call_count(), 1u);
    // After this call the list no longer has an end routine, so the stop that follows ends it
    // without calling back.
    call(func_800B5194, {.a0 = h});
    call(func_800B50B4, {.a0 = h});
    EXPECT_EQ(end_.call_count(), 0u) << "the release notification forgot the end routine";
    EXPECT_EQ(call(func_800B5780, {.a0 = play()}).v0_u32(), no);
}

TEST_F(ListCue, TenAtATimeAndLoopIndexesInsideTheList) {
    child_on = 1;
    // Calls the list player directly, so no handles are used and the returned instance numbers can
    // be seen.
    for (std::uint32_t k = 0; k < 10; ++k)
        EXPECT_EQ(call(func_800B63FC, {.a0 = list_cue, .a1 = source, .stack = {0, 0}}).v0_u32(), k);
    EXPECT_EQ(call(func_800B63FC, {.a0 = list_cue, .a1 = source, .stack = {0, caller_busy}}).v0_u32(), no);
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{22}));
    EXPECT_EQ(word(caller_busy), 0u);

    // Frees the ten instances, so that the refusals below come from the cue's own contents and not
    // from a full pool.
    call(func_800B6290);
    audio_errors.clear();
    const std::size_t started = starts.size();
    // Four entries have indexes 0 to 3, so 4 is just past the end. It is rejected both as the
    // start and as the end of the loop section.
    for (auto [start, end] : {std::pair{4u, 1u}, std::pair{1u, 4u}}) {
        cue(false, start, end, 1);
        EXPECT_EQ(play(), no);
    }
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{27, 27}));
    // The empty braces pass an empty list of children and do not select the default four.
    cue(false, 0, 0, 1, {});
    EXPECT_EQ(play(), no);
    EXPECT_EQ(audio_errors.size(), 2u) << "an empty list is refused without a report";
    EXPECT_EQ(starts.size(), started);
    EXPECT_EQ(word(pool), 0u);
}

TEST_F(ListCue, TheResetFreesThePoolAndTheConversionFillsTheCue) {
    call(func_800B6290);
    for (std::uint32_t k = 0; k < 10; ++k) {
        EXPECT_EQ(word(pool + instance_size * k), 0u);
        EXPECT_EQ(word(pool + instance_size * k + 0x0C), 1u);
        EXPECT_EQ(word(pool + instance_size * k + 0x1C), no);
        EXPECT_EQ(word(pool + instance_size * k + 0x20), no);
    }
    // The word directly after the last instance, which the reset also sets.
    EXPECT_EQ(word(0x800E0D28u), 1u);

    constexpr std::uint32_t stored = 0x806B0000u, runtime = 0x806B0100u, base = 0x806C0000u;
    harness::FakeFunction resolve{0x800AFE6Cu, [](std::uint8_t*, CpuContext* c) { set_result(c, arg(c, 0) + 0x1000); }};
    // Word 4 is the position of the entries from the base, words 6 to 8 are the repeat flag and
    // the loop's start and end, word 9 is the loop count and word 10 the number of entries.
    const std::uint32_t words[11] = {0xA, 4, 0xB, 0, 0x40, 0x7F000000u, 1, 1, 2, 3, 2};
    for (std::uint32_t i = 0; i < 11; ++i) quarn::store_u32(rdram, stored + 4 * i, words[i]);
    quarn::store_u32(rdram, base + 0x4C, 3);
    quarn::store_u32(rdram, base + 0x5C, 4);
    EXPECT_EQ(call(func_800B61FC, {.a0 = stored, .a1 = runtime, .a2 = base}).v0_u32(), 1u);
    // The runtime layout is different: the stored count 3 becomes 2, and the position 0x40 becomes
    // an address.
    const std::uint32_t expected[12] = {0xA, 4, 0xB, 0x7F000000u, 1, 1, 1, 2, 2, 2, base + 0x40, 2};
    for (std::uint32_t i = 0; i < 12; ++i) EXPECT_EQ(word(runtime + 4 * i), expected[i]) << "word " << i;
    // The children's words are resolved in place, at 0x40 + 0x0C for the first entry and 16 bytes
    // further for the second.
    EXPECT_EQ(word(base + 0x4C), 0x1003u);
    EXPECT_EQ(word(base + 0x5C), 0x1004u);
}

} // namespace
