/*
 * Runs the real step driver at 0x80064890 while fakes stand in for the phases it calls. The fakes
 * append their names to one shared log, so a test can check which phases ran and in what order,
 * and then read the flags, mode and times left in memory. The fixture prepares a state in which
 * reanchoring is allowed and the goal is far off; a test changes a few fields from there and calls
 * step(). The last test calls two other functions directly instead.
 */
#include "follower_test.h"
#include "quarniled/globals.h"

#include <gmock/gmock.h>

using namespace quarniled::globals;

namespace {

using namespace motion_test;
using harness::FakeFunction;
using ::testing::ElementsAre;

constexpr std::uint32_t threshold = 0x800EFC88u, options = 0x800EFCE4u;

// The step driver with every phase a recording fake.
class MotionStep : public FollowerTest {
protected:
    MotionStep() {
        // The base fixture puts a fake in this slot, logged as "complete step"; it has to go
        // before the real driver can run.
        release(0x80064890u);
        logged(0x800626D8u, "anchors");
        logged(0x80062808u, "follow");
        logged(0x80062E44u, "predict");
        // The flag is read when orbit runs, not here, so a test can turn it on after construction.
        logged(0x800632B4u, "orbit", [this](std::uint8_t*, CpuContext*) {
            if (orbit_sets_mode_1) set32(mr() + 0x60, 1);
        });
        reanchor = &logged(0x80062FB8u, "reanchor");
        reanchor->returns(0);
        logged(0x8004BE3Cu, "contact 1");
        logged(0x8004BCBCu, "contact 2");
        logged(0x8004C2B4u, "contact 3");
        logged(0x80064780u, "tail");
        logged(0x8004C784u, "mode 1");
        logged(0x8004BC38u, "mode 2");
        logged(0x8006375Cu, "speeds");
        logged(0x80030E3Cu, "reset record");
        logged(0x80031450u, "restore");
        fill();
        set32(blk() + 0x68, support.node);
        setf(threshold, 5.0f);
        set16(stillness_limit, 2);
        set32(frame_time_word, 16);
        setf(0x800E5E04u, 1.0f / 60.0f);
        setf(arrival_tolerance, 0.5f);
        put(context + 0x2C, {100, 0, 0}); // far from the position
    }
    void step() {
        // Without this a second step in the same test would be compared together with the names of
        // the first.
        log.clear();
        call(func_80064890, {.a0 = context});
    }
    FakeFunction* reanchor = nullptr;
    bool orbit_sets_mode_1 = false;
};

TEST_F(MotionStep, PhaseOrderInModeZero) {
    step();
    EXPECT_THAT(log, ElementsAre("anchors", "follow", "predict", "orbit", "reanchor", "contact 1", "contact 2",
                                 "contact 3", "tail", "speeds"));
    EXPECT_EQ(byte(0x800C72F2u), 1u);
    // A nonzero answer from reanchor makes the driver run orbit once more before the contact
    // phases.
    reanchor->returns(1);
    step();
    EXPECT_THAT(log, ElementsAre("anchors", "follow", "predict", "orbit", "reanchor", "orbit", "contact 1", "contact 2",
                                 "contact 3", "tail", "speeds"));
}

TEST_F(MotionStep, ModeDispatch) {
    struct Case {
        std::uint32_t mode;
        std::vector<std::string> tail;
        std::uint32_t after;
    };
    const Case cases[] = {
        {1, {"contact 1", "contact 2", "contact 3", "mode 1", "tail", "speeds"}, 1},
        {2, {"mode 2", "speeds"}, 2},
        {3, {"speeds"}, 3},
        {6, {"speeds"}, 6},
    };
    for (const Case& k : cases) {
        set32(mr() + 0x60, k.mode);
        step();
        // Drops the phases up to reanchor, which run whatever the mode, and compares the rest. The
        // log must hold at least five names for this range to be valid.
        const std::vector<std::string> tail(log.begin() + 5, log.end());
        EXPECT_EQ(tail, k.tail) << k.mode;
        EXPECT_EQ(word(mr() + 0x60), k.after);
    }
}

TEST_F(MotionStep, ReanchoringIsSkippedByItsFlags) {
    const std::function<void()> setups[] = {
        [&] { set8(mr() + 0x74, 0x02); }, [&] { set32(blk() + 0x68, 0); },      [&] { set16(blk() + 0x72, 0x0020); },
        [&] { set8(mr() + 0x75, 0x08); }, [&] { set16(blk() + 0x72, 0x2000); },
    };
    for (const auto& setup : setups) {
        fill();
        // The second setup zeroes this word, which is itself a reason to skip reanchoring. It is
        // put back for each case so that the later ones are decided by their own flag.
        set32(blk() + 0x68, support.node);
        setup();
        step();
        EXPECT_EQ(std::count(log.begin(), log.end(), "reanchor"), 0);
    }
}

// A length equal to the threshold still counts as moving: 5 against 5.0 drops the time from 10 to
// 0 and clears bit 0x04, while 5 against 5.0001 is still and adds the frame time of 16.
TEST_F(MotionStep, StillnessAtTheThresholdResets) {
    put(player.extension + 0xF8, {3, 4, 0}); // length 5
    setf(mr() + 0x70, 10.0f);
    step();
    EXPECT_EQ(f(mr() + 0x70), 0.0f);
    EXPECT_EQ(byte(mr() + 0x74) & 0x04, 0u);
    setf(threshold, 5.0001f);
    step();
    EXPECT_EQ(f(mr() + 0x70), 16.0f);
    EXPECT_EQ(byte(mr() + 0x74) & 0x04, 0x04u);
    // The limit is compared with the time before the addition. 32 is below 33.3, so one more 16 is
    // added and the time passes the limit to 48; after that it stays.
    step();
    EXPECT_EQ(f(mr() + 0x70), 32.0f);
    step(); // limit 2 * 1000 / 60 = 33.3
    EXPECT_EQ(f(mr() + 0x70), 48.0f);
    step();
    EXPECT_EQ(f(mr() + 0x70), 48.0f);
    // A limit of 0 never grows the time, but the actor is still.
    set16(stillness_limit, 0);
    setf(mr() + 0x70, 0.0f);
    set8(mr() + 0x74, 0);
    step();
    EXPECT_EQ(f(mr() + 0x70), 0.0f);
    EXPECT_EQ(byte(mr() + 0x74) & 0x04, 0x04u);
    // The frame time counts as unsigned.
    set16(stillness_limit, 1000);
    set32(frame_time_word, 0x80000000u);
    // The double 2^32 is what an unsigned conversion adds to a negative signed result: 0x80000000
    // reads as -2147483648, and adding 4294967296 gives 2147483648.
    quarn::store_f64(rdram, 0x800CBF68u, 4294967296.0);
    step();
    EXPECT_EQ(f(mr() + 0x70), 2147483648.0f);
}

TEST_F(MotionStep, ResetLeavesModeFourThenZeroWithoutContactPhases) {
    set8(player_frozen, 1);
    const std::uint32_t parameters = word(mr() + 0x04);
    // The 7 is planted in the block at +0x04 and looked for after the step in the block at +0x0C,
    // which shows that the reset carries it across.
    setf(parameters + 0x20, 7.0f);
    set8(mr() + 0x75, 0x0C);
    step();
    EXPECT_THAT(log, ElementsAre("reset record", "anchors", "follow", "predict", "orbit", "speeds"));
    EXPECT_EQ(word(mr() + 0x60), 0u);
    const std::uint32_t b = word(mr() + 0x0C);
    EXPECT_EQ(f(b + 0x20), 7.0f);
    EXPECT_EQ(f(b + 0x18), 2.0f);
    EXPECT_EQ(f(b + 0x1C), 2.0f);
    EXPECT_EQ(half(b + 0x70), 0x0055u);
    EXPECT_EQ(half(b + 0x72), 0x000Au);
    EXPECT_EQ(byte(mr() + 0x75), 0u);
}

TEST_F(MotionStep, TwoSupportsGiveModeFive) {
    set32(blk() + 0x6C, 0x80322000u);
    set8(mr() + 0x75, 0x08);
    std::uint32_t seen = 0;
    // Samples the mode while the last phase runs, since the value after the step could have been
    // changed later. Both readings are 0; the traces of the second support are the absent contact
    // phase, the raised bit 0x0008 and the cleared bit 0x08.
    logged(0x8006375Cu, "speeds", [&](std::uint8_t*, CpuContext*) { seen = word(mr() + 0x60); });
    step();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(word(mr() + 0x60), 0u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "contact 1"), 0);
    EXPECT_EQ(half(blk() + 0x72) & 0x0008, 0x0008u);
    EXPECT_EQ(byte(mr() + 0x75) & 0x08, 0u);
}

TEST_F(MotionStep, ArrivalEndsTheApproach) {
    set8(mr() + 0x75, 0x04);
    set8(mr() + 0x76, 1);
    const std::uint32_t parameters = word(context + 0x10);
    set16(parameters + 0x72, 0x0040);
    set16(blk() + 0x72, 0x0040);
    step();
    EXPECT_EQ(byte(mr() + 0x75) & 0x04, 0x04u); // not there yet
    // Puts the goal on the position, so the distance falls from far outside the tolerance of 0.5
    // to zero. The approach bit, its 0x0040 counterpart in both blocks and the byte at +0x76 must
    // then clear together.
    put(context + 0x2C, get(context + 0x20));
    step();
    EXPECT_EQ(byte(mr() + 0x75) & 0x04, 0u);
    EXPECT_EQ(half(parameters + 0x72) & 0x0040, 0u);
    EXPECT_EQ(half(blk() + 0x72) & 0x0040, 0u);
    EXPECT_EQ(byte(mr() + 0x76), 0u);
}

TEST_F(MotionStep, RepeatPassRunsAtMostTwice) {
    set16(options, 0x0010);
    set32(mr() + 0x60, 1);
    set8(context + 0x90, 1);
    set8(mr() + 0x75, 0x02 | 0x08);
    set8(mr() + 0x74, 0x01);
    put(context + 0x2C, get(context + 0x20));
    orbit_sets_mode_1 = true; // every pass ends in mode 1 at the arrival test
    step();
    // Each pass leaves the mode that asked for the repeat, so it is the driver's own bound that
    // stops at two; one restore lies between them.
    EXPECT_EQ(std::count(log.begin(), log.end(), "anchors"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "restore"), 1);
    EXPECT_EQ(byte(mr() + 0x74) & 0x01, 0u);
    EXPECT_EQ(word(mr() + 0x60), 1u);

    // Without the option bit, or without motion, one pass.
    for (auto setup : {std::pair<std::uint16_t, std::uint8_t>{0, 1}, {0x0010, 0}}) {
        set16(options, setup.first);
        set8(context + 0x90, setup.second);
        step();
        EXPECT_EQ(std::count(log.begin(), log.end(), "anchors"), 1);
    }
}

TEST_F(MotionStep, RestClearsTheListedFields) {
    auto seed = [&] {
        for (std::uint32_t o : {0x10u, 0x14u, 0x18u, 0x1Cu, 0x20u, 0x24u, 0x64u, 0x68u, 0x6Cu}) setf(mr() + o, 1.0f);
        set8(mr() + 0x75, 0x08);
    };
    seed();
    step(); // mode 0
    for (std::uint32_t o : {0x10u, 0x14u, 0x18u, 0x1Cu, 0x20u, 0x24u, 0x64u, 0x6Cu}) EXPECT_EQ(f(mr() + o), 0.0f) << o;
    // Offset 0x68 is seeded like the others but is not part of what rest clears.
    EXPECT_EQ(f(mr() + 0x68), 1.0f);
    EXPECT_EQ(byte(mr() + 0x75) & 0x08, 0u);
    seed();
    // Mode 3 alone keeps the seeded values. They are therefore still 1 for the next step, where
    // bit 0x1000 in the block causes the clearing without a change of mode.
    set32(mr() + 0x60, 3);
    step();
    EXPECT_EQ(f(mr() + 0x10), 1.0f);
    set16(blk() + 0x72, 0x1000);
    step();
    EXPECT_EQ(f(mr() + 0x10), 0.0f);
}

TEST_F(MotionStep, PublishesOptionBitsAndClearsTheTrialTest) {
    // Both bits are raised at once, so the two published bytes are checked as a pair and not
    // matched to a bit.
    set16(blk() + 0x72, 0x4020);
    set8(0x800C87E0u, 1);
    step();
    EXPECT_EQ(byte(0x800F648Cu), 1u);
    EXPECT_EQ(byte(0x800EFDC8u), 1u);
    EXPECT_EQ(byte(0x800C87E0u), 0u);
}

TEST_F(MotionStep, FinishingStepAndSupportOfTheSupport) {
    // Frees the base fixture's "finishing" fake so the real function runs. No step() comes first,
    // so the log holds only what this call adds.
    release(0x800636E8u);
    call(func_800636E8, {.a0 = context});
    EXPECT_THAT(log, ElementsAre("orbit", "reanchor"));
    set32(support.dynamics + 0x0C, 0x4);
    set32(support.dynamics + 0x284, 0x80390000u);
    EXPECT_EQ(call(func_80064870, {.a0 = context}).v0_u32(), 0x80390000u);
}

} // namespace
