/*
 * Drives func_80037F28_body, the pose update of one node, over two clips: a (10 frames, rate 10,
 * repeat count 2, followed by b) and b (8 frames, rate 25). The playback state at s holds the
 * pending switch, the current frame and the overshoot; the tests set those fields, pose, and read
 * the state back. The callees are fakes that append their names to one log, so order can be
 * checked as well as arguments. One test steps the clock instead and lets func_80037CD0 decide
 * when to pose.
 */
#include "clip_test.h"

#include "harness/fatal.h"

#include <string>

namespace {

using namespace clip_test;

// The pose update with every callee that poses, walks or re-registers faked into one call log.
class PoseUpdate : public ClipTest {
protected:
    PoseUpdate() {
        a = make_clip(0, {.frames = 10, .rate = 10, .follow_up = clip_at(1), .repeats = 2});
        b = make_clip(1, {.frames = 8, .rate = 25});
        // The reference positions are (1, 2, 3) for a and (0, 0, 1) for b, and the node stands at
        // (5, 5, 5). A switch from a to b must therefore land on 5 - b + a = (6, 7, 7); dropping
        // or swapping a term gives another result.
        for (std::uint32_t i = 0; i < 3; ++i) {
            quarn::store_f32(rdram, data_of(a) + 8 + 4 * i, 1.0f + i);
            quarn::store_f32(rdram, data_of(b) + 8 + 4 * i, i == 2 ? 1.0f : 0.0f);
            quarn::store_f32(rdram, local + 4 + 4 * i, 5.0f);
        }
        quarn::store_u32(rdram, local, 2);
        quarn::store_u32(rdram, node + 0x20, local);
        quarn::store_u32(rdram, node + 0x1C, parent);
        quarn::store_u32(rdram, parent + 0x24, parent_global);
        // Both clips have four channels, so a switch resizes nothing unless a test changes a
        // count.
        quarn::store_u8(rdram, data_of(a) + 3, 4);
        quarn::store_u8(rdram, data_of(b) + 3, 4);
        quarn::store_u32(rdram, s + 0x9C, 0x80260000u);
        play(a, 0, 10);
    }
    // Leaves v0 in last instead of returning it, so a test can pose for the effects alone.
    void pose(std::uint32_t skip = 0, std::uint32_t options = 0) {
        last = call(func_80037F28_body, {.a0 = node, .a1 = skip, .a2 = options}).v0_u32();
    }
    FakeFunction::Behaviour logs(std::string name) {
        return [this, name](std::uint8_t*, CpuContext*) { log.push_back(name); };
    }
    static constexpr std::uint32_t local = 0x80270000u, parent = 0x80271000u, parent_global = 0x80272000u;
    std::uint32_t a = 0, b = 0, last = 0;
    // Declared before the fakes, so it is destroyed after them; their behaviours push into it
    // through this.
    std::vector<std::string> log;
    FakeFunction carry{0x8003A0C4u, logs("carry")}, rest{0x8003A58Cu, logs("rest")},
        compose{0x80086144u, logs("compose")}, size_channels{0x800301BCu, logs("size")},
        reregister{0x8002DCA0u, logs("reregister")}, markers{0x80039F80u, logs("markers")},
        prepare{0x800389D8u, logs("prepare")}, evaluate{0x80037498u, logs("evaluate")}, walk{0x8003A3A4u, logs("walk")},
        root_motion{0x80028888u, logs("root")};
};

TEST_F(PoseUpdate, APendingSwitchCompletesInOrder) {
    quarn::store_u32(rdram, s + 0x88, b);
    // This byte marks the switch as pending. The clip word at s + 0x88 cannot do so, because it
    // still holds b once the switch is complete.
    quarn::store_u8(rdram, s + 0xCF, 1);
    quarn::store_u16(rdram, s + 0x8C, 3);
    quarn::store_u16(rdram, s + 0xC0, 2); // as the switch left it
    set_clock(500);
    pose(0, 0);
    EXPECT_EQ(last, 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"carry", "compose", "reregister", "markers", "prepare", "evaluate", "walk",
                                             "root"}));
    EXPECT_EQ(u32(carry.calls()[0].a1), b);
    EXPECT_EQ(u32(carry.calls()[0].a2), 1u);
    EXPECT_EQ(u32(markers.calls()[0].a1), 3u) << "built from the start frame";
    // The node moved by A's reference position less B's, and its global transform was rebuilt.
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(quarn::load_f32(rdram, local + 4 + 4 * i), 5.0f - (i == 2 ? 1.0f : 0.0f) + (1.0f + i));
    EXPECT_EQ(u32(compose.calls()[0].a0), word(node + 0x24));
    EXPECT_EQ(u32(compose.calls()[0].a1), parent_global);
    EXPECT_EQ(u32(compose.calls()[0].a2), local);
    EXPECT_EQ(word(s + 0x04), b);
    EXPECT_EQ(word(s + 0x88), b);
    EXPECT_EQ(byte(s + 0xCE), 25u);
    EXPECT_EQ(byte(s + 0xCF), 0u);
    EXPECT_EQ(byte(s + 0x76), 0u) << "B's repeat count";
    EXPECT_EQ(half(s + 0x8C), 0u);
    // The start frame 3 reaches the markers, prepare and evaluate, yet its halfword in the state
    // ends at 0, so it has to be read before it is cleared.
    EXPECT_EQ(u32(prepare.calls()[0].a2), 3u);
    EXPECT_EQ(u32(evaluate.calls()[0].a0), data_of(b));
    EXPECT_EQ(u32(evaluate.calls()[0].a1), 3u);
    EXPECT_EQ(u32(root_motion.calls()[0].a1), 2u);
    EXPECT_EQ(word(s + 0xBC), 500u) << "the frame advanced";
}

TEST_F(PoseUpdate, TheChannelArrayIsResizedOnlyWhenTheCountChanges) {
    // The first pass switches from 4 channels to 4, the second from 4 to 6. The call count is not
    // reset between passes, so it reads 0 and then 1.
    for (const std::uint8_t count : {4, 6}) {
        // The previous pass ended on b, so a has to be playing again before the next switch.
        play(a, 0, 10);
        log.clear();
        quarn::store_u8(rdram, data_of(b) + 3, count);
        quarn::store_u32(rdram, s + 0x88, b);
        quarn::store_u8(rdram, s + 0xCF, 1);
        pose();
        EXPECT_EQ(size_channels.call_count(), count == 4 ? 0u : 1u);
    }
    EXPECT_EQ(u32(size_channels.calls()[0].a1), 6u);
}

TEST_F(PoseUpdate, SkipPoseCompletesTheSwitchWithoutTouchingTheChannelNodes) {
    quarn::store_u32(rdram, s + 0x88, b);
    quarn::store_u8(rdram, s + 0xCF, 1);
    // The first argument drops prepare and evaluate, the second the marker walk. The switch itself
    // and the root motion still run.
    pose(1, 1);
    EXPECT_EQ(word(s + 0x04), b);
    EXPECT_EQ(prepare.call_count(), 0u);
    EXPECT_EQ(evaluate.call_count(), 0u);
    EXPECT_EQ(walk.call_count(), 0u) << "options set: no marker walk";
    EXPECT_EQ(u32(markers.calls()[0].a1), 0u) << "options set: markers from frame 0";
    EXPECT_EQ(root_motion.call_count(), 1u);
}

TEST_F(PoseUpdate, AWrapKeepsTheOvershoot) {
    // Frame 10 is one past the last frame of a. At rate 10 a frame lasts 100 ms, so an overshoot
    // of 250 ms covers two whole frames and playback resumes at frame 2, not 0.
    quarn::store_u16(rdram, s + 0x74, 10);
    quarn::store_u8(rdram, s + 0x76, 2);
    quarn::store_u32(rdram, s + 0xB8, 250);
    set_clock(3000);
    pose();
    EXPECT_EQ(frame(), 2u);
    EXPECT_EQ(byte(s + 0x76), 1u);
    EXPECT_EQ(word(s + 0xB4), 2800u);
    EXPECT_EQ(word(s + 0x04), a);
    EXPECT_EQ(log.front(), "rest");
    EXPECT_EQ(byte(s + 0xC2), 0u) << "no switch";
}

TEST_F(PoseUpdate, ARepeatCountOfTwoPlaysThreeTimesBeforeTheFollowUp) {
    quarn::store_u8(rdram, s + 0x76, 2);
    int wraps = 0;
    std::uint32_t switched_at = 0, previous = 0;
    // Runs past the expected 3000 ms (three plays of ten 100 ms frames). If no switch comes by
    // 4000 ms, switched_at stays 0 and the lower bound below fails.
    for (std::uint32_t ms = 0; ms <= 4000 && switched_at == 0; ms += 70) {
        set_clock(ms);
        if (call(func_80037CD0, {.a0 = node}).v0_u32() == 0 && byte(s + 0x8E) == 0) pose();
        // Tested before the wrap, so that the fall in the frame number when b starts is not
        // counted as a third wrap.
        if (word(s + 0x04) == b)
            switched_at = ms;
        else if (frame() < previous)
            ++wraps;
        previous = frame();
    }
    EXPECT_EQ(wraps, 2);
    EXPECT_GE(switched_at, 3000u);
    EXPECT_LT(switched_at, 3000u + 3 * 2 * 70) << "at most two steps late per play";
    EXPECT_EQ(byte(s + 0xC2), 0u) << "cleared by the advance";
}

TEST_F(PoseUpdate, AClipThatFollowsItselfStartsOverWithoutASwitch) {
    quarn::store_u32(rdram, a + 0x14, a);
    // With no repeats left the follow-up is due, but it is a itself: the count is reloaded to 2
    // and neither carry nor reregister runs. The 120 ms overshoot gives frame 1 and a start time
    // of 1000 - 120 = 880.
    quarn::store_u8(rdram, s + 0x76, 0);
    quarn::store_u16(rdram, s + 0x74, 10);
    quarn::store_u32(rdram, s + 0xB8, 120);
    quarn::store_u32(rdram, s + 0xBC, 1000);
    set_clock(1000);
    pose();
    EXPECT_EQ(frame(), 1u);
    EXPECT_EQ(word(s + 0xB4), 880u);
    EXPECT_EQ(byte(s + 0x76), 2u) << "reloaded";
    EXPECT_EQ(reregister.call_count(), 0u);
    EXPECT_EQ(carry.call_count(), 0u);
}

TEST_F(PoseUpdate, ClipsWithoutDataOrNoClip) {
    // The comma operator runs left to right, so last is read after the pose. A clip without data
    // returns 1 and no clip returns 0; neither reaches a faked callee.
    EXPECT_EQ((play(make_clip(2, {.has_data = false}), 0, 10), pose(), last), 1u);
    EXPECT_TRUE(log.empty());
    quarn::store_u32(rdram, s + 0x04, 0);
    pose();
    EXPECT_EQ(last, 0u);
    EXPECT_TRUE(log.empty());
}

TEST_F(PoseUpdate, AWrapAtRateZeroEndsTheProgramAtTheBreak) {
    quarn::store_u16(rdram, s + 0x74, 10);
    quarn::store_u8(rdram, s + 0x76, 1);
    quarn::store_u8(rdram, s + 0xCE, 0);
    const auto e = harness::expect_fatal([&] { pose(); });
    EXPECT_NE(e.message.find("Encountered break"), std::string::npos) << e.message;
}

} // namespace
