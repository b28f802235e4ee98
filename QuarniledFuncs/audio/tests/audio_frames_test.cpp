// The audio road: start, the per-retrace step, frames built into the command ring, submitted
// through the real microcode, retired, and their buffers handed to the audio interface.

#include "road_test.h"

#include "../audio.h"
#include "../frames.h"

#include <gtest/gtest.h>

namespace {

namespace fr = quarniled::audio::frames;
using audio_test::AudioRoadTest;
using audio_test::GameStopped;

// Drives the audio frame routines from start-up to the hand-over of finished buffers, then the
// command ring on its own. A retrace step (func_800AEEF8) picks a sample count and builds lists of
// 160 samples onto the pending queue. A list becomes due once the retrace count has moved on; it
// is then submitted and `end_task` retires it, giving its frame and ring space back. The tests
// share the game's fixed memory words through the road fixture, so `start` has to come before any
// build. Most ring tests use a small ring at an address of their own instead.
class AudioFrames : public AudioRoadTest {
protected:
    // `buffer` is the address of a buffer record, whose first word points at the samples; reading
    // from the record itself would give its fields.
    std::vector<std::uint16_t> samples_of(std::uint32_t buffer, std::uint32_t halfwords) const {
        std::vector<std::uint16_t> out;
        const std::uint32_t a = word(buffer);
        for (std::uint32_t i = 0; i < halfwords; ++i) out.push_back(quarn::load_u16(rdram, a + 2 * i));
        return out;
    }
    // The 320 halfwords are what one list renders: 160 stereo samples, 640 bytes. Doubling is cut
    // to 16 bits, so a large value wraps instead of saturating.
    std::vector<std::uint16_t> source_samples(bool doubled) const {
        std::vector<std::uint16_t> out;
        for (std::uint32_t i = 0; i < 320; ++i) {
            const std::uint16_t v = quarn::load_u16(rdram, source + 2 * i);
            out.push_back(doubled ? static_cast<std::uint16_t>(v << 1) : v);
        }
        return out;
    }
    // Makes no check that the head is due; callers ask func_800AE9A0 first.
    void submit_head() { call(func_800AEB04); }
};

struct RateCase {
    std::uint32_t tv_type;
    float video_rate;
    std::uint32_t frame_size;
};

TEST_F(AudioFrames, StartDerivesTheSampleCountsForBothVideoRates) {
    // The frame sizes are multiples of 16 at or above the samples per retrace: 22050 / 60 = 367.5
    // gives 368, and 22050 / 50 = 441 gives 448. The two batch sizes, three and two lists of 160,
    // don't depend on the rate.
    for (const RateCase& c : {RateCase{1, 60.0f, 368}, RateCase{0, 50.0f, 448}}) {
        SCOPED_TRACE(c.tv_type);
        start(c.tv_type);
        EXPECT_EQ(quarn::load_f32(rdram, fr::video_rate), c.video_rate);
        EXPECT_EQ(word(fr::frame_size), c.frame_size);
        EXPECT_EQ(word(fr::most_samples), 480u);
        EXPECT_EQ(word(fr::fewest_samples), 320u);
        EXPECT_EQ(word(fr::running), 1u);
    }
}

TEST_F(AudioFrames, StartSetsUpBuffersFramesRingAndTask) {
    start();
    EXPECT_EQ(word(config + 0x10), 0x800AF120u);
    EXPECT_EQ(word(config + 0x18), 22050u);
    EXPECT_EQ(free_count(), 11u);
    EXPECT_TRUE(pending().empty());
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_NE(word(output_buffer(i)), 0u);
        EXPECT_EQ(word(output_buffer(i) + 4), 0u);
        if (i > 0) {
            // 1920 bytes are 480 stereo samples of 4 bytes, the largest batch, so a full buffer
            // can't run into the next one.
            EXPECT_GE(word(output_buffer(i)) - word(output_buffer(i - 1)), 1920u);
        }
    }
    // The 64 DMA buffer records are chained, each with a buffer of its own.
    for (std::uint32_t i = 0; i < 64; ++i) {
        // Records are 20 bytes long, with the link in the first word and the buffer address at
        // 0x10; a zero link ends the chain.
        const std::uint32_t b = fr::dma_buffers + 20 * i;
        EXPECT_EQ(word(b), i < 63 ? b + 20 : 0u);
        EXPECT_NE(word(b + 0x10), 0u);
    }
    const std::uint32_t task[16] = {2, 0, 0x80017D90u, 0xD0, 0x80017E60u, 0x1000, 0x8001BBA0u, 0x800};
    for (std::uint32_t i = 0; i < 16; ++i) {
        // Words 12 and 13 hold the command list's address and its length in bytes. They change
        // with each list, so start-up's values for them aren't checked.
        if (i != 12 && i != 13) {
            EXPECT_EQ(word(fr::task + 4 * i), task[i]) << i;
        }
    }
    EXPECT_EQ(word(fr::ring + fr::ring_start), fr::ring_area);
    EXPECT_EQ(word(fr::ring + fr::ring_end), 0x800DF178u);
    // An empty ring has its write position at the start and its limit at the end.
    EXPECT_EQ(word(fr::ring + fr::ring_write), fr::ring_area);
    EXPECT_EQ(word(fr::ring + fr::ring_limit), 0x800DF178u);
    // The reserve is held in words: 1300 commands of 8 bytes are 2600 words.
    EXPECT_EQ(word(fr::ring + fr::ring_reserve), 2600u);
    EXPECT_EQ(word(fr::ring + fr::ring_shift), 3u);
    EXPECT_TRUE(audio_errors.empty());
}

struct PacingStep {
    std::uint32_t queued_bytes;
    std::uint32_t count, counter_after;
};

// The counter spreads two batch sizes so that their mean stays near the rate. At 60 Hz a batch of
// 480 is followed by two of 320, a mean of 373 against 367.5 needed. At 50 Hz one of 320 is
// followed by three of 480, a mean of 440 against 441. The queue matters only when the counter is
// 0: at 60 Hz a full queue then gives 320 and leaves the counter at 0, and at 50 Hz an empty one
// gives 480 and does the same.
TEST_F(AudioFrames, ThePacingFollowsItsSequenceAtEachVideoRate) {
    struct Sequence {
        std::uint32_t tv_type;
        std::vector<PacingStep> steps;
    };
    const Sequence sequences[] = {
        {1, {{0, 480, 2}, {716, 320, 1}, {400, 320, 0}, {0, 480, 2}, {720, 320, 1}, {720, 320, 0}, {720, 320, 0}}},
        {0, {{244, 320, 3}, {244, 480, 2}, {240, 480, 1}, {0, 480, 0}, {0, 480, 0}, {244, 320, 3}, {1000, 480, 2}}},
    };
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.tv_type);
        start(s.tv_type);
        // Zero is where the routine looks at the queue, so both sequences begin with a decision.
        quarn::store_u32(rdram, fr::pacing_counter, 0);
        for (const PacingStep& p : s.steps) {
            // The table gives bytes but the game's word counts stereo samples of 4 bytes: 716 is
            // stored as 179.
            quarn::store_u32(rdram, fr::queued_samples, p.queued_bytes / 4);
            EXPECT_EQ(call(func_800AEB60).v0_u32(), p.count) << p.queued_bytes;
            EXPECT_EQ(word(fr::pacing_counter), p.counter_after) << p.queued_bytes;
        }
    }
}

TEST_F(AudioFrames, FourHundredEightySamplesMakeThreeFramesAndOnlyTheLastDoubles) {
    start();
    // Fixes which of the four buffers the batch goes to, so the checks below can name buffer 0.
    quarn::store_u32(rdram, fr::audio_build_index, 0);
    EXPECT_EQ(call(func_800AEC88, {.a0 = 480}).v0_u32(), 1u);
    const std::vector<std::uint32_t> frames = pending();
    ASSERT_EQ(frames.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(word(frames[i] + fr::buffer), output_buffer(0));
        EXPECT_EQ(word(frames[i] + fr::commands), 4u);
        EXPECT_EQ(word(frames[i] + fr::last_of_batch), i == 2 ? 1u : 0u);
    }
    EXPECT_EQ(word(output_buffer(0) + 4), 480u);
    // Each list renders 160 samples 640 bytes further on.
    EXPECT_EQ(quarn::load_u32(rdram, word(frames[1] + fr::list) + 28) -
                  quarn::load_u32(rdram, word(frames[0] + fr::list) + 28),
              640u);
    call(func_800AEE00, {.a0 = 0x80620000u}); // the next step raises the count, so the tasks are due
    for (std::uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(call(func_800AE9A0).v0_u32(), 1u);
        submit_head();
        // Retiring the last list of the batch is what reports the buffer as finished.
        EXPECT_EQ(end_task(), i == 2 ? 1u : 0u);
        const std::uint32_t done = i + 1;
        // Earlier parts are read again after each task, because retiring the third list doubles
        // the whole buffer: parts 0 and 1 are still plain after the first two tasks and doubled
        // after the last.
        for (std::uint32_t part = 0; part < done; ++part) {
            SCOPED_TRACE(testing::Message() << "after task " << i << ", part " << part);
            std::vector<std::uint16_t> got = samples_of(output_buffer(0), 320);
            const std::uint32_t at = word(output_buffer(0)) + 640 * part;
            // `samples_of` reads from the start of the buffer, so its values are replaced by those
            // of the part under test.
            for (std::uint32_t k = 0; k < 320; ++k) got[k] = quarn::load_u16(rdram, at + 2 * k);
            EXPECT_EQ(got, source_samples(i == 2));
        }
    }
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(free_count(), 11u);
    EXPECT_EQ(word(fr::ring + fr::ring_write), fr::ring_area) << "the last release empties the ring";
}

TEST_F(AudioFrames, AFrameBuiltThisStepIsNotReadyUntilTheNextStep) {
    start();
    EXPECT_EQ(call(func_800AE9A0).v0_u32(), 0u) << "nothing pending";
    // The first step builds lists marked with the count it has just set. They stay pending until
    // the second step raises it.
    call(func_800AEEF8);
    ASSERT_FALSE(pending().empty());
    EXPECT_EQ(call(func_800AE9A0).v0_u32(), 0u);
    EXPECT_THROW(call(func_800AE9DC), GameStopped) << "a task of the current count cannot have ended";
    call(func_800AEEF8);
    EXPECT_EQ(call(func_800AE9A0).v0_u32(), 1u);
    EXPECT_EQ(sequencer_step_.call_count(), 2u);
    EXPECT_EQ(voice_step_.call_count(), 2u);
    EXPECT_EQ(reverb_step_.call_count(), 2u);
    // The second call is compared because `chosen_count` now holds the second step's choice.
    EXPECT_EQ(static_cast<std::uint32_t>(sequencer_step_.calls()[1].a0), word(fr::chosen_count));
}

TEST_F(AudioFrames, TheRoadFeedsEveryBuiltBufferToTheAudioInterface) {
    start();
    // Every buffer handed over holds its count of rendered, doubled samples at that moment.
    std::uint32_t complete = 0;
    // The check runs inside the hand-over, since the four buffers are reused and would hold later
    // samples by the end of the test. A failed ASSERT leaves just this lambda, so `complete` then
    // also falls short.
    ai_next_buffer_.set_behaviour([&](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t address = quarniled::audio::arg(c, 0), bytes = quarniled::audio::arg(c, 1);
        handed.push_back({address, bytes});
        for (std::uint32_t part = 0; part < bytes / 640; ++part) {
            for (std::uint32_t k = 0; k < 320; ++k) {
                const std::uint16_t expected = static_cast<std::uint16_t>(quarn::load_u16(r, source + 2 * k) << 1);
                ASSERT_EQ(quarn::load_u16(r, address + 640 * part + 2 * k), expected) << part << " " << k;
            }
        }
        // The first hand-overs come before any batch has reached its turn, and pass a length of 0.
        if (bytes != 0) ++complete;
    });
    std::uint32_t tasks = 0;
    for (int retrace = 0; retrace < 12; ++retrace) {
        // An empty queue on every third retrace lets the pacing choose 480 and then 320 twice, so
        // both batch sizes pass through the road.
        ai_queued_bytes = retrace % 3 == 0 ? 0 : 1000;
        call(func_800AEEF8);
        // Runs whatever is due; lists built in this retrace stay pending for the next one.
        while (call(func_800AE9A0).v0_u32() == 1) {
            submit_head();
            ++tasks;
            end_task();
        }
    }
    ASSERT_EQ(handed.size(), 12u);
    // The starting indices put three retraces between building a buffer and handing it over.
    EXPECT_EQ(complete, 9u);
    for (std::size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(handed[i].address, word(output_buffer((i + 1) % 4)));
        if (i >= 3) {
            EXPECT_TRUE(handed[i].bytes == 1920 || handed[i].bytes == 1280) << handed[i].bytes;
        }
    }
    // The smaller batch of 320 samples takes two lists, so nine finished buffers need at least 18
    // tasks.
    EXPECT_GE(tasks, 9u * 2);
    EXPECT_TRUE(audio_errors.empty());
}

TEST_F(AudioFrames, ACountOfZeroBuildsNothingAndNoFreeFrameStopsTheBuild) {
    start();
    call(func_800AEC88, {.a0 = 0});
    EXPECT_TRUE(pending().empty());
    for (int i = 0; i < 3; ++i) call(func_800AEC88, {.a0 = 480}); // nine frames
    call(func_800AEC88, {.a0 = 480});                             // two more, then none free
    // Eleven frames hold three batches of three and two lists of a fourth. With no third frame to
    // carry the mark that ends a batch, the mark goes on the list at the tail, without which the
    // buffer would never be reported finished.
    const std::vector<std::uint32_t> frames = pending();
    ASSERT_EQ(frames.size(), 11u);
    EXPECT_EQ(word(frames[9] + fr::last_of_batch), 0u);
    EXPECT_EQ(word(frames[10] + fr::last_of_batch), 1u) << "the pending tail closes the short batch";
    EXPECT_EQ(free_count(), 0u);
}

// ---- the command ring ----

class CommandRing : public AudioRoadTest {
protected:
    // The area begins 2 bytes past a multiple of 4 so that the rounding in set-up shows.
    static constexpr std::uint32_t r = 0x80630000u, area = 0x80631002u;
    // `size` is in bytes and `reserve` in commands; the 3 on the stack is the shift from commands
    // to bytes.
    void set_up(std::uint32_t size, std::uint32_t reserve) {
        harness::Args args{.a0 = r, .a1 = area, .a2 = size, .a3 = reserve, .stack = {3}};
        call(func_800AF270, args);
    }
    // Gives the address for the next block without moving the write position; `commit` does that
    // once the length is known.
    std::uint32_t begin() { return call(func_800AF2C4, {.a0 = r}).v0_u32(); }
    void commit(std::uint32_t bytes) { call(func_800AF300, {.a0 = r, .a1 = bytes}); }
    // Both counts are in commands: first the room from the write position to the end of the area,
    // then the room at its start up to the limit.
    std::pair<std::uint32_t, std::uint32_t> free_space() {
        call(func_800AF3C0, {.a0 = r, .a1 = 0x80640000u, .a2 = 0x80640004u});
        return {word(0x80640000u), word(0x80640004u)};
    }
};

TEST_F(CommandRing, SetUpRoundsTheAreaAndBlocksAlignToCommands) {
    set_up(0x1000, 10);
    EXPECT_EQ(word(r + fr::ring_start), 0x80631004u);
    EXPECT_EQ(word(r + fr::ring_end), 0x80632000u);
    EXPECT_EQ(word(r + fr::ring_reserve), 20u);
    const std::uint32_t first = begin();
    // The start, 0x80631004, leaves 4 bytes for the block's header and puts the commands on a
    // multiple of 8.
    EXPECT_EQ(first, 0x80631008u);
    commit(20);
    EXPECT_EQ(word(first - 4), 5u) << "the header holds the length in words, rounded up";
    EXPECT_EQ(word(r + fr::ring_write), first + 20);
    EXPECT_EQ(begin(), first + 24) << "past its header, on the next multiple of 8";
}

TEST_F(CommandRing, ReleasingTheOnlyBlockEmptiesTheRing) {
    set_up(0x1000, 10);
    const std::uint32_t block = begin();
    commit(64);
    call(func_800AF334, {.a0 = r, .a1 = block});
    EXPECT_EQ(word(r + fr::ring_write), word(r + fr::ring_start));
    EXPECT_EQ(word(r + fr::ring_limit), word(r + fr::ring_end));
}

TEST_F(CommandRing, ReleasingTheOldestOfTwoSplitsTheFreeSpace) {
    set_up(0x1000, 10);
    const std::uint32_t a = begin();
    commit(256);
    // The second block keeps the ring from being emptied when the first is released; its address
    // isn't needed.
    begin();
    commit(256);
    const std::uint32_t write = word(r + fr::ring_write);
    call(func_800AF334, {.a0 = r, .a1 = a});
    EXPECT_EQ(word(r + fr::ring_limit), a + 256);
    const auto [after, before] = free_space();
    // The second block starts at 0x80631110 and ends at 0x80631210, which leaves 0xDF0 / 8 = 446
    // commands after it. The released block gives (0x80631108 - 0x80631004) / 8 = 32 before it.
    EXPECT_EQ(after, (0x80632000u - write) / 8);
    EXPECT_EQ(before, (a + 256 - 0x80631004u) / 8);
    // Short of the reserve after the write position, writing goes on at the area start.
    quarn::store_u32(rdram, r + fr::ring_write, 0x80632000u - 16);
    call(func_800AF364, {.a0 = r});
    EXPECT_EQ(word(r + fr::ring_write), 0x80631004u);
}

TEST_F(CommandRing, TheBuildAsksForTasksWhenFewerThanThreeReservesAreFree) {
    start();
    commands_per_written_list = 1300;
    std::vector<std::uint32_t> rooms;
    // No task is retired between the builds, so no ring space comes back. Each call asks for 160
    // samples, which make a single list.
    for (int i = 0; i < 4; ++i) rooms.push_back(call(func_800AEC88, {.a0 = 160}).v0_u32());
    // 7900 commands: after 3 lists (3 × 1301 with headers) about 3995 are left, after 4 fewer than 3900.
    EXPECT_EQ(rooms, (std::vector<std::uint32_t>{1, 1, 1, 0}));
}

} // namespace
