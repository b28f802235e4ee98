/*
 * Tests how a clip's frame follows the clock and how one clip is replaced by another. The timing
 * tests start a clip at a known time and rate, move the clock and read the frame, the end flags
 * and the start time from the state record. The switching tests ask for a clip by a key, which the
 * playing clip may redirect, ignore or refuse, and then check which clip and frame were chosen and
 * whether the pose update ran. Start time, frame and rate depend on each other, so most expected
 * values follow from frame = elapsed ms * rate / 1000.
 */
#include "clip_test.h"

#include "harness/fatal.h"

#include <string>

namespace {

using namespace clip_test;

// The root motion functions are fakes, so moving a frame on does not move the actor and the calls
// can be counted.
class ClipTiming : public ClipTest {
protected:
    FakeFunction root_motion_entry{0x8003C554u};
    FakeFunction root_motion_move{0x80028888u};
};

TEST_F(ClipTiming, NFramesAtRateRReachFrameNAfterNTimes1000OverRMilliseconds) {
    const std::uint32_t a = make_clip(0, {.frames = 10, .rate = 20});
    play(a, 1000, 20);
    struct Step {
        std::uint32_t ms, frame, at_end, ended;
    } steps[] = {{1000, 0, 0, 0}, {1250, 5, 0, 0}, {1499, 9, 0, 0}, {1500, 10, 1, 1}};
    // At 20 frames a second from clock 1000: 250 ms give frame 5, 499 ms give 9.98 and so frame 9,
    // and 500 ms reach frame 10, where both flags are set.
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "clock " << step.ms);
        frame_at(step.ms);
        EXPECT_EQ(frame(), step.frame);
        EXPECT_EQ(byte(s + 0x8F), step.at_end);
        EXPECT_EQ(byte(s + 0x8E), step.ended);
    }
    // Past the end: the overshoot is measured from start + n x 1000 / r.
    quarn::store_u8(rdram, s + 0x8F, 0);
    frame_at(1560);
    EXPECT_EQ(frame(), 10u);
    EXPECT_EQ(word(s + 0xB8), 60u);
    // Once at the end, the next advance past it starts the clip over.
    call(func_800383CC, {.a0 = node});
    EXPECT_EQ(frame(), 0u);
    // The new run starts at the current clock, not at the time the clip ended, and the overshoot
    // is dropped.
    EXPECT_EQ(word(s + 0xB4), 1560u);
    EXPECT_EQ(word(s + 0xB8), 0u);
}

TEST_F(ClipTiming, ARepeatCountOrAFollowUpKeepsTheEndedFlagClear) {
    const std::uint32_t next = make_clip(1, {});
    for (const ClipSpec spec : {ClipSpec{.frames = 4, .follow_up = next}, ClipSpec{.frames = 4}}) {
        const std::uint32_t a = make_clip(0, spec);
        play(a, 0, 20);
        quarn::store_u8(rdram, s + 0x8E, 0);
        quarn::store_u8(rdram, s + 0x76, 0);
        // Four frames at 20 a second take 200 ms, so this is the exact moment of the end.
        frame_at(200);
        EXPECT_EQ(frame(), 4u);
        EXPECT_EQ(byte(s + 0x8E), spec.follow_up == 0 ? 1u : 0u);
    }
    quarn::store_u8(rdram, s + 0x8E, 0);
    // The clip still playing is the one without a follow-up, so the repeat count of 2 is all that
    // keeps the flag clear.
    quarn::store_u8(rdram, s + 0x76, 2);
    call(func_800383CC, {.a0 = node});
    EXPECT_EQ(byte(s + 0x8E), 0u) << "repeats left";
}

TEST_F(ClipTiming, TheClockFormulaWrapsIn32Bits) {
    const std::uint32_t a = make_clip(0, {.frames = 100, .rate = 16});
    // The elapsed time wraps past zero, and elapsed x rate = 2^32 + 16000.
    play(a, 0xF0000000u, 16);
    frame_at(0x00000000u + 1000);
    EXPECT_EQ(frame(), 16u);
}

TEST_F(ClipTiming, StepModeMovesOneFrameWhateverTheClock) {
    const std::uint32_t a = make_clip(0, {.frames = 10, .rate = 20});
    play(a, 0, 20);
    quarn::store_u16(rdram, s + 0x74, 3);
    quarn::store_u32(rdram, step_mode, 1);
    // The clock stands at the start time and the frame still goes from 3 to 4. The jump to 100000
    // ms also moves it by one, and the frame just left, 4, is kept at +0xC0.
    frame_at(0);
    EXPECT_EQ(frame(), 4u);
    frame_at(100000);
    EXPECT_EQ(frame(), 5u);
    EXPECT_EQ(quarn::load_s16(rdram, s + 0xC0), 4);
}

TEST_F(ClipTiming, TheFirstStepAfterAClockStopShiftsTheStartTime) {
    const std::uint32_t a = make_clip(0, {.frames = 100, .rate = 10});
    play(a, 500, 10);
    // A zero at +0xD8 marks a record that has not stepped yet. The step fills in the scene stamp
    // 42, and that keeps the shift from happening twice.
    quarn::store_u32(rdram, s + 0xD8, 0);
    quarn::store_u16(rdram, s + 0xCC, 7);
    quarn::store_u32(rdram, stopped_clock, 900);
    quarn::store_u32(rdram, scene_stamp, 42);
    set_clock(1000);
    EXPECT_EQ(call(func_80037CD0, {.a0 = node}).v0_u32(), 0u);
    // The clock stopped at 900 and now reads 1000, so the start moves by those 100 ms from 500 to
    // 600.
    EXPECT_EQ(word(s + 0xB4), 600u);
    EXPECT_EQ(word(s + 0xBC), 1000u);
    EXPECT_EQ(word(s + 0xD8), 42u);
    EXPECT_EQ(half(s + 0xCC), 8u);
    // A record that has stepped before keeps its start time; the step count saturates.
    quarn::store_u16(rdram, s + 0xCC, 0xFFFF);
    set_clock(2000);
    call(func_80037CD0, {.a0 = node});
    EXPECT_EQ(word(s + 0xB4), 600u);
    EXPECT_EQ(half(s + 0xCC), 0xFFFFu);
}

TEST_F(ClipTiming, AHeldFrameAdvancesInTheTimingStepWithRootMotion) {
    const std::uint32_t a = make_clip(0, {.frames = 10, .rate = 10});
    play(a, 0, 10);
    quarn::store_u16(rdram, s + 0x74, 3);
    quarn::store_u16(rdram, s + 0xC0, 2);
    // Marks the frame as held. At 10 frames a second clock 350 still gives frame 3, while 420
    // gives frame 4 and clears the mark.
    quarn::store_u8(rdram, s + 0xC3, 1);
    // A non-zero entry is needed for the root motion to be applied. The move is given the frame
    // before, 2, and the entry is looked up for the current frame, 3.
    root_motion_entry.returns(0x80123400u);
    set_clock(350); // still frame 3: stays held
    EXPECT_EQ(call(func_80037CD0, {.a0 = node}).v0_u32(), 1u);
    EXPECT_EQ(byte(s + 0xC3), 1u);
    ASSERT_EQ(root_motion_move.call_count(), 1u);
    EXPECT_EQ(u32(root_motion_move.calls()[0].a0), node);
    EXPECT_EQ(u32(root_motion_move.calls()[0].a1), 2u);
    EXPECT_EQ(u32(root_motion_entry.calls()[0].a0), data_of(a));
    EXPECT_EQ(u32(root_motion_entry.calls()[0].a1), 3u);
    set_clock(420);
    EXPECT_EQ(call(func_80037CD0, {.a0 = node}).v0_u32(), 1u);
    EXPECT_EQ(frame(), 4u);
    EXPECT_EQ(byte(s + 0xC3), 0u);
}

// The three returns differ: 1 without a clip, 0 for a clip without data and 1 for a clip played at
// rate 0.
TEST_F(ClipTiming, EarlyReturnsOfTheTimingStep) {
    EXPECT_EQ(call(func_80037CD0, {.a0 = node}).v0_u32(), 1u) << "no clip";
    play(make_clip(0, {.has_data = false}), 0, 10);
    EXPECT_EQ(call(func_80037CD0, {.a0 = node}).v0_u32(), 0u) << "no clip data";
    play(make_clip(1, {}), 0, 0);
    EXPECT_EQ(call(func_80037CD0, {.a0 = node}).v0_u32(), 1u) << "stopped";
}

TEST_F(ClipTiming, AOneFrameClipThatFollowsItselfStaysAtFrameZero) {
    const std::uint32_t a = make_clip(0, {.frames = 1, .rate = 10, .loops = true});
    play(a, 0, 10);
    for (std::uint32_t ms : {0u, 150u, 1000u, 5000u}) {
        frame_at(ms);
        EXPECT_EQ(frame(), 0u) << ms;
        // The frame stays held at every clock, even at 5000 ms, which would be 50 frames on.
        // Following itself also keeps the ended flag clear.
        EXPECT_EQ(byte(s + 0xC3), 1u) << ms;
        EXPECT_EQ(byte(s + 0x8E), 0u) << ms;
    }
}

// The clip played here has two transitions, one plain and one that keeps the phase, and a list
// with one ignored key. It started at 1500 and the clock reads 2000, so it is 500 ms in.
class ClipSwitch : public ClipTest {
protected:
    ClipSwitch() {
        target = make_clip(0, {.frames = 20, .rate = 20}, {{key, redirected, 0}, {phase_key, long_clip, 1}}, {ignored});
        make_clip(1, {.frames = 30, .rate = 20});
        make_clip(2, {.frames = 40, .rate = 20});
        make_clip(3, {.frames = 12, .rate = 15});
        play(target, 1500, 20);
        set_clock(2000);
    }
    // These must be the addresses where make_clip puts clips 1, 2 and 3, since the results of
    // those calls are not kept.
    static constexpr std::uint32_t redirected = 0x80300100u, long_clip = 0x80300200u, direct = 0x80300300u;
    static constexpr std::uint32_t key = 0x80400000u, phase_key = 0x80400010u, ignored = 0x80400020u;
    std::uint32_t target = 0;
};

TEST_F(ClipSwitch, TheSameRequestWithoutForceChangesNothing) {
    harness::RdramSnapshot before(rdram);
    // The low byte of 0x100 is 0, so this counts as a request without force.
    EXPECT_EQ(call(func_80039480, {.a0 = node, .a1 = target, .a2 = 0x100}).v0_u32(), 1u) << "force is a byte";
    EXPECT_EQ(before.diff_outside({stack_area}), std::vector<harness::RdramSnapshot::Change>{});
    EXPECT_EQ(pose_update.call_count(), 0u);
    // With force the request is made again.
    EXPECT_EQ(call(func_80039480, {.a0 = node, .a1 = target, .a2 = 1}).v0_u32(), 1u);
    EXPECT_EQ(pose_update.call_count(), 1u);
}

TEST_F(ClipSwitch, IgnoredKeysAndRefusingClipsAreRefused) {
    // Clears the last request, so that none of the calls below can be answered as a repeated one.
    quarn::store_u32(rdram, s + 0x08, 0);
    harness::RdramSnapshot before(rdram, {{s, 240}});
    EXPECT_EQ(call(func_80039480, {.a0 = node, .a1 = ignored}).v0_u32(), 0u);
    EXPECT_EQ(call(func_800396A8, {.a0 = node, .a1 = ignored}).v0_u32(), 0u);
    EXPECT_EQ(call(func_80039A2C, {.a0 = node, .a1 = ignored}).v0_u32(), 0u);
    // From here the playing clip refuses keys that are not among its transitions.
    quarn::store_u8(rdram, target + 0x1E, 1);
    EXPECT_EQ(call(func_80039480, {.a0 = node, .a1 = direct}).v0_u32(), 0u);
    EXPECT_EQ(call(func_80039A2C, {.a0 = node, .a1 = direct}).v0_u32(), 0u);
    // A transition is still taken from a refusing clip, and accepted by the test.
    EXPECT_EQ(call(func_80039A2C, {.a0 = node, .a1 = key}).v0_u32(), 1u);
    // Everything so far was refused or merely asked through func_80039A2C, so the record must be
    // unchanged. The request that really switches comes after this check.
    EXPECT_EQ(before.diff(), std::vector<harness::RdramSnapshot::Change>{});
    EXPECT_EQ(pose_update.call_count(), 0u);
    EXPECT_EQ(call(func_80039480, {.a0 = node, .a1 = key}).v0_u32(), 1u);
    EXPECT_EQ(word(s + 0x88), redirected);
}

TEST_F(ClipSwitch, ATransitionRedirectsTheClip) {
    // The frame and the overshoot get values left from the old clip, which the switch has to set
    // to 0.
    quarn::store_u16(rdram, s + 0x74, 7);
    quarn::store_u32(rdram, s + 0xB8, 99);
    EXPECT_EQ(call(func_80039480, {.a0 = node, .a1 = key, .a2 = 0, .a3 = 0x205}).v0_u32(), 1u);
    EXPECT_EQ(word(s + 0x88), redirected);
    // The record keeps three things apart: the key asked for at +0x08, the clip it led to at +0x88
    // and the clip played before at +0x84. Asking again with the same key is recognised by the
    // key.
    EXPECT_EQ(word(s + 0x08), key);
    EXPECT_EQ(word(s + 0x84), target);
    EXPECT_EQ(byte(s + 0xCF), 1u);
    EXPECT_EQ(half(s + 0xCC), 0xFFFFu);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(word(s + 0xB8), 0u);
    EXPECT_EQ(word(s + 0xBC), 2000u);
    EXPECT_EQ(call(func_80039AA8, {.a0 = node, .a1 = key}).v0_u32(), 1u);
    ASSERT_EQ(pose_update.call_count(), 1u);
    EXPECT_EQ(u32(pose_update.calls()[0].a0), node);
    EXPECT_EQ(u32(pose_update.calls()[0].a1), 0u);
    EXPECT_EQ(u32(pose_update.calls()[0].a2), 5u) << "options is a byte";
    // A key neither a transition nor ignored is played as the clip itself.
    EXPECT_EQ(call(func_80039480, {.a0 = node, .a1 = direct}).v0_u32(), 1u);
    EXPECT_EQ(word(s + 0x88), direct);
}

// The frame is scaled from 20 to 40 frames: 10 becomes 20 and 19 becomes 38. Frame 20 would become
// 40, which is past the last frame, so it is cut to 39.
TEST_F(ClipSwitch, KeepingThePhaseStartsAtTheSameFractionClampedToTheLastFrame) {
    struct Case {
        std::uint16_t frame;
        std::uint32_t expect;
    } cases[] = {{10, 20}, {0, 0}, {19, 38}, {20, 39}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame);
        play(target, 1500, 20);
        quarn::store_u16(rdram, s + 0x74, c.frame);
        EXPECT_EQ(call(func_80039480, {.a0 = node, .a1 = phase_key}).v0_u32(), 1u);
        EXPECT_EQ(half(s + 0x8C), c.expect);
        EXPECT_EQ(quarn::load_s16(rdram, s + 0xC0), static_cast<std::int16_t>(c.expect));
        // 500 ms into the 20-frame clip is 1000 ms into the 40-frame one.
        EXPECT_EQ(word(s + 0xB4), 1000u);
        // At 20 frames a second each frame is 50 ms, so frame 20 gives 1000 + 1000 = 2000.
        EXPECT_EQ(word(s + 0xBC), 1000u + c.expect * 1000 / 20);
        EXPECT_EQ(byte(s + 0x8F), 0u);
    }
}

TEST_F(ClipSwitch, ZeroFrameCountsAndRatesInADivisionEndTheProgramAtTheBreak) {
    // Keeping the phase out of a clip without frames.
    quarn::store_u16(rdram, data_of(target), 0);
    auto e = harness::expect_fatal([&] { call(func_80039480, {.a0 = node, .a1 = phase_key}); });
    EXPECT_NE(e.message.find("Encountered break"), std::string::npos) << e.message;
    // Restarting a stopped clip whose own rate is 0.
    make_clip(0, {.frames = 20, .rate = 0});
    // A stopped record falls back on the clip's own rate for the length of a frame, and that is 0
    // as well.
    play(target, 0, 0);
    e = harness::expect_fatal([&] { call(func_800397A0, {.a0 = node, .a1 = 3}); });
    EXPECT_NE(e.message.find("Encountered break"), std::string::npos) << e.message;
    EXPECT_EQ(pose_update.call_count(), 0u);
}

TEST_F(ClipSwitch, RandomStartUsesTheLow8BitsAndPlaysTheRequestedClip) {
    quarn::store_u32(rdram, quarniled::globals::random_stream, 7);
    // Of 0x1234 the low 8 bits are used: the start frame is 0x34, and the frame before it, 0x33,
    // goes to +0xC0.
    random.returns(0x1234);
    EXPECT_EQ(call(func_800396A8, {.a0 = node, .a1 = key}).v0_u32(), 1u);
    EXPECT_EQ(word(s + 0x88), key) << "the transition does not redirect it";
    EXPECT_EQ(half(s + 0x8C), 0x34u);
    EXPECT_EQ(quarn::load_s16(rdram, s + 0xC0), 0x33);
    EXPECT_EQ(word(s + 0xB4), 0u);
    EXPECT_EQ(word(s + 0xBC), 2000u);
    ASSERT_EQ(pose_update.call_count(), 1u);
    EXPECT_EQ(u32(pose_update.calls()[0].a2), 0u);
    // Already requested: nothing more.
    EXPECT_EQ(call(func_800396A8, {.a0 = node, .a1 = key}).v0_u32(), 1u);
    EXPECT_EQ(pose_update.call_count(), 1u);
    ASSERT_EQ(random.call_count(), 1u);
    EXPECT_EQ(u32(random.calls()[0].a0), 7u) << "the stream the word names, not the word's address";
}

// Both random frames draw through the real stream draw from the stream whose number the word
// holds: that stream's next table value picks the frame, and only that stream moves on.
TEST_F(ClipSwitch, RandomFramesDrawFromTheStreamTheWordNames) {
    // Lets the fake run the real draw, so the calls are still counted while the values come from
    // the table.
    random.set_behaviour([](std::uint8_t* r, CpuContext* c) { func_800A581C_body(r, c); });
    constexpr std::uint32_t table_word = 0x800EFDC4u, entry_count = 0x800EFCECu, value_count = 0x800EFDBCu,
                            positions = 0x800EFCF0u, table = 0x80270000u;
    // The level's table, its memory standing in for the level start's heap, built from a seed.
    quarn::store_u32(rdram, table_word, table);
    quarn::store_u32(rdram, entry_count, 256);
    call(func_800A54F0, {.a0 = 12345});
    call(func_800A566C);
    // A value times the frame count, divided by one more than the value count, is rounded down to
    // the frame.
    const std::uint32_t divisor = word(value_count) + 1;
    const auto value = [&](std::uint32_t position) { return word(table + 4 * position); };
    // Stream 3, moved on by ten draws elsewhere.
    quarn::store_u32(rdram, quarniled::globals::random_stream, 3);
    // The stream's position is 10, so the two requests read values 10 and 11 and leave it at 12.
    quarn::store_u32(rdram, positions + 4 * 3, 10);

    const std::uint32_t forty = clip_at(2);
    EXPECT_EQ(call(func_800396A8, {.a0 = node, .a1 = forty}).v0_u32(), 1u);
    EXPECT_EQ(half(s + 0x8C), (40 * value(10) / divisor) & 0xFF);
    play(target, 1500, 20);
    call(func_800397A0, {.a0 = node, .a1 = 0x8000});
    EXPECT_EQ(half(s + 0x8C), 20 * value(11) / divisor);
    EXPECT_EQ(word(positions + 4 * 3), 12u);
    EXPECT_EQ(word(positions), 0u) << "stream 0 untouched";
    ASSERT_EQ(random.call_count(), 2u);
}

TEST_F(ClipSwitch, RestartClampsTheFrameAndDrawsFromTheFullRange) {
    // With 400 frames the draw of 300 is larger than a byte can hold, so a cut to 8 bits as in the
    // random start would show.
    const std::uint32_t big = make_clip(4, {.frames = 400, .rate = 20});
    struct Case {
        std::int16_t frame;
        std::uint32_t expect;
    } cases[] = {{7, 7}, {-1, 0}, {500, 399}, {-32768, 300}};
    random.returns(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame);
        play(big, 0, 20);
        quarn::store_u8(rdram, s + 0x8E, 1);
        quarn::store_u8(rdram, s + 0x8F, 1);
        // The value is passed as an unsigned 16-bit number, -1 as 0xFFFF, so the function has to
        // read the sign itself.
        call(func_800397A0, {.a0 = node, .a1 = static_cast<std::uint32_t>(static_cast<std::uint16_t>(c.frame))});
        EXPECT_EQ(half(s + 0x8C), c.expect);
        EXPECT_EQ(quarn::load_s16(rdram, s + 0xC0), static_cast<std::int16_t>(c.expect - 1));
        // A frame lasts 50 ms at rate 20, so frame 7 puts the start at 2000 - 350 = 1650. For
        // frame 399 the difference wraps below zero in 32 bits.
        EXPECT_EQ(word(s + 0xB4), 2000u - c.expect * 50);
        EXPECT_EQ(word(s + 0xBC), 2000u - 50);
        EXPECT_EQ(byte(s + 0x8E), 0u);
        EXPECT_EQ(byte(s + 0x8F), 0u);
        EXPECT_EQ(byte(s + 0xCF), 1u);
    }
    EXPECT_EQ(u32(random.calls()[0].a2), 399u);
    // A stopped record plays the restart at the clip's own rate and stays stopped.
    play(make_clip(5, {.frames = 10, .rate = 25}), 0, 0);
    call(func_800397A0, {.a0 = node, .a1 = 5});
    // Rate 25 makes a frame 40 ms long, and five of them are 200.
    EXPECT_EQ(word(s + 0xB4), 2000u - 200);
    EXPECT_EQ(byte(s + 0xCE), 0u);
}

TEST_F(ClipSwitch, SettingAClipOutrightNeedsTheGateAndRunsNoPoseUpdate) {
    FakeFunction size_channels{0x800301BCu}, free_channels{0x80030228u}, reregister{0x8002DCA0u};
    constexpr std::uint32_t gate = 0x80250000u;
    EXPECT_EQ(call(func_80039960, {.a0 = node, .a1 = direct}).v0_u32(), 0u) << "no gate record";
    // The gate has two parts: the record must point to it, and its word at +0x10 must not be 0.
    // Both refusals leave the current clip in place.
    quarn::store_u32(rdram, s + 0x14, gate);
    EXPECT_EQ(call(func_80039960, {.a0 = node, .a1 = direct}).v0_u32(), 0u) << "gate word 0";
    EXPECT_EQ(word(s + 0x04), target);
    quarn::store_u32(rdram, gate + 0x10, 1);
    quarn::store_u8(rdram, data_of(direct) + 3, 6);
    quarn::store_u8(rdram, s + 0x8E, 1);
    EXPECT_EQ(call(func_80039960, {.a0 = node, .a1 = direct}).v0_u32(), 1u);
    EXPECT_EQ(word(s + 0x04), direct);
    EXPECT_EQ(word(s + 0x08), direct);
    EXPECT_EQ(word(s + 0x88), direct);
    EXPECT_EQ(byte(s + 0xCE), 15u);
    EXPECT_EQ(byte(s + 0x8E), 0u);
    ASSERT_EQ(size_channels.call_count(), 1u);
    // The channel count 6 comes from the byte at +3 of the new clip's data. A clip without data
    // frees the channels instead, as the last call shows.
    EXPECT_EQ(u32(size_channels.calls()[0].a1), 6u);
    EXPECT_EQ(reregister.call_count(), 1u);
    EXPECT_EQ(pose_update.call_count(), 0u);
    const std::uint32_t empty = make_clip(6, {.has_data = false});
    EXPECT_EQ(call(func_80039960, {.a0 = node, .a1 = empty}).v0_u32(), 1u);
    EXPECT_EQ(free_channels.call_count(), 1u);
}

TEST_F(ClipSwitch, EndQueriesAndTheFrameCount) {
    EXPECT_EQ(call(func_80039948, {.a0 = node}).v0_u32(), 20u);
    EXPECT_EQ(call(func_80039F40, {.a0 = node}).v0_u32(), 0u);
    quarn::store_u8(rdram, s + 0x8E, 1);
    quarn::store_u8(rdram, s + 0x8F, 1);
    EXPECT_EQ(call(func_80039F40, {.a0 = node}).v0_u32(), 1u);
    EXPECT_EQ(call(func_80039F6C, {.a0 = node}).v0_u32(), 1u);
    // The flags are still set, but they belong to the clip that was playing, not to the one now
    // asked for.
    quarn::store_u32(rdram, s + 0x88, direct);
    EXPECT_EQ(call(func_80039F40, {.a0 = node}).v0_u32(), 0u) << "another clip requested";
    quarn::store_u32(rdram, s + 0x04, 0);
    EXPECT_EQ(call(func_80039948, {.a0 = node}).v0_u32(), 0u);
}

TEST_F(ClipSwitch, ASwitchStopsEveryEffectWhenTheClipHasEffectChannels) {
    quarn::store_u32(rdram, data_of(target) + 0x14, 0x80260000u);
    call(func_80039480, {.a0 = node, .a1 = direct});
    EXPECT_EQ(effect_stop.call_count(), 0u) << "no channel entries";
    quarn::store_u32(rdram, s + 0x9C, 0x80260100u);
    // The first switch replaced the clip, so the one with effect channels is played again before
    // the second try.
    play(target, 0, 20);
    call(func_80039480, {.a0 = node, .a1 = direct});
    // Effects are stopped by number, 0 to 255 in order, whether or not one is running.
    ASSERT_EQ(effect_stop.call_count(), 256u);
    for (std::uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(u32(effect_stop.calls()[i].a0), node);
        EXPECT_EQ(u32(effect_stop.calls()[i].a1), i);
    }
}

} // namespace
