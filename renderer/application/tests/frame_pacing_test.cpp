/*
 * Checks the arithmetic that paces frames: how a window, an output size and the user's
 * configuration become aspect, scale and rate parameters, how one workload is split into
 * interpolated frames, and how presents are spaced and slept for. The parameter tests run tables
 * through computeRenderParameters. The generator tests call plan, then weights and consumeFrame
 * once per planned frame, and the generator's accumulated and consumed totals carry over between
 * workloads. The pacer runs on a fake clock, so its timings can be compared exactly, while the
 * sleep tests use the real steady clock and, on Linux, the thread's kernel settings.
 */
#include "lumo/frame_pacing.h"

#include <gtest/gtest.h>

#include <vector>

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

using Lumo::UserConfiguration;
using UC = UserConfiguration;

// One row of the aspect and scale table: inputs down to viScale, expectations after it.
// expectMultiplier is the vertical scale alone; the loop derives the horizontal one, so a row does
// not state it.
struct ParameterCase {
    const char* name;
    UC::AspectRatio aspect;
    double aspectTarget;
    UC::AspectRatio extAspect;
    double extAspectTarget;
    UC::Resolution resolution;
    uint32_t swapWidth, swapHeight;
    uint32_t outWidth, outHeight;
    float viScale;
    float expectTarget;
    float expectFraction;
    float expectMultiplier;
};

TEST(RenderParameters, AspectAndScaleTable) {
    // A manual target is divided by the VI scale (2.0 / 2.0 = 1.0) unless that scale is zero. The
    // extended fraction says how far the extended aspect lies between native and target: (5/3 -
    // 4/3) / (2 - 4/3) = 0.5. Integer scaling divides window height by output height and rounds
    // up, so 721 / 240 gives 4; an output of 30 lines counts as 60, making 120 lines a scale of 2
    // and not 4.
    const ParameterCase cases[] = {
        {"original", UC::AspectRatio::Original, 1.0, UC::AspectRatio::Original, 1.0, UC::Resolution::Original, 1280,
         720, 320, 240, 1.0f, 4.0f / 3.0f, 0.0f, 1.0f},
        {"manual over VI scale", UC::AspectRatio::Manual, 2.0, UC::AspectRatio::Original, 1.0, UC::Resolution::Original,
         1280, 720, 320, 240, 2.0f, 1.0f, 0.0f, 1.0f},
        {"expand wider window", UC::AspectRatio::Expand, 1.0, UC::AspectRatio::Expand, 1.0, UC::Resolution::Original,
         1280, 720, 320, 240, 1.0f, 1280.0f / 720.0f, 1.0f, 1.0f},
        {"expand narrow window keeps native", UC::AspectRatio::Expand, 1.0, UC::AspectRatio::Original, 1.0,
         UC::Resolution::Original, 640, 720, 320, 240, 1.0f, 4.0f / 3.0f, 0.0f, 1.0f},
        {"expand without swap chain", UC::AspectRatio::Expand, 1.0, UC::AspectRatio::Original, 1.0,
         UC::Resolution::Original, 0, 0, 320, 240, 1.0f, 4.0f / 3.0f, 0.0f, 1.0f},
        {"extended half way", UC::AspectRatio::Manual, 2.0, UC::AspectRatio::Manual, 2.0 / 3.0 + 1.0,
         UC::Resolution::Original, 1280, 720, 320, 240, 1.0f, 2.0f, 0.5f, 1.0f},
        {"integer scale 720/240", UC::AspectRatio::Original, 1.0, UC::AspectRatio::Original, 1.0,
         UC::Resolution::WindowIntegerScale, 1280, 720, 320, 240, 1.0f, 4.0f / 3.0f, 0.0f, 3.0f},
        {"integer scale rounds up", UC::AspectRatio::Original, 1.0, UC::AspectRatio::Original, 1.0,
         UC::Resolution::WindowIntegerScale, 1280, 721, 320, 240, 1.0f, 4.0f / 3.0f, 0.0f, 4.0f},
        {"no output height uses 240", UC::AspectRatio::Original, 1.0, UC::AspectRatio::Original, 1.0,
         UC::Resolution::WindowIntegerScale, 1280, 480, 0, 0, 3.0f, 4.0f / 3.0f, 0.0f, 2.0f},
        {"tiny output uses 60 lines", UC::AspectRatio::Original, 1.0, UC::AspectRatio::Original, 1.0,
         UC::Resolution::WindowIntegerScale, 1280, 120, 40, 30, 1.0f, 40.0f / 30.0f, 0.0f, 2.0f},
        {"zero VI scale", UC::AspectRatio::Manual, 2.0, UC::AspectRatio::Original, 1.0, UC::Resolution::Original, 1280,
         720, 320, 240, 0.0f, 2.0f, 0.0f, 1.0f},
    };
    for (const ParameterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Lumo::RenderParameterInputs inputs;
        inputs.configuration.aspectRatio = c.aspect;
        inputs.configuration.aspectTarget = c.aspectTarget;
        inputs.configuration.extAspectRatio = c.extAspect;
        inputs.configuration.extAspectTarget = c.extAspectTarget;
        inputs.configuration.resolution = c.resolution;
        inputs.swapChainWidth = c.swapWidth;
        inputs.swapChainHeight = c.swapHeight;
        const auto result = Lumo::computeRenderParameters(inputs, c.outWidth, c.outHeight, c.viScale);
        const auto& p = result.parameters;
        EXPECT_FLOAT_EQ(p.targetAspect, c.expectTarget);
        EXPECT_FLOAT_EQ(p.extendedAspectFraction, c.expectFraction);
        EXPECT_FLOAT_EQ(p.resolutionScale.y, c.expectMultiplier);
        // Only the horizontal scale carries the aspect change. A target of 2.0 over a native 4/3
        // gives an aspectScale of 1.5, so the scale is (1.5, 1) without integer scaling.
        EXPECT_FLOAT_EQ(p.resolutionScale.x, p.aspectScale * c.expectMultiplier);
        EXPECT_FLOAT_EQ(p.aspectScale, p.targetAspect / p.nativeAspect);
        EXPECT_EQ(result.sharedResolutionScale, p.resolutionScale);
    }
}

TEST(RenderParameters, TargetRateTable) {
    struct Case {
        UC::RefreshRate mode;
        int32_t manual;
        uint32_t swapRate, cap;
        uint32_t shared, parameters;
    };
    // The shared rate ignores the cap, which lowers only the parameters' rate: 144 capped at 60
    // gives 144 and 60. A manual rate is limited to the swap chain's when that is known, so 120
    // becomes 60, but stays 120 when the swap rate is 0. A negative manual rate becomes 0, which
    // asks for no generation.
    const Case cases[] = {
        {UC::RefreshRate::Original, 120, 60, 0, 0, 0},     {UC::RefreshRate::Display, 120, 144, 0, 144, 144},
        {UC::RefreshRate::Display, 120, 144, 60, 144, 60}, {UC::RefreshRate::Manual, 120, 60, 0, 60, 60},
        {UC::RefreshRate::Manual, 120, 0, 0, 120, 120},    {UC::RefreshRate::Manual, -5, 60, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Lumo::RenderParameterInputs inputs;
        inputs.configuration.refreshRate = c.mode;
        inputs.configuration.refreshRateTarget = c.manual;
        inputs.swapChainRate = c.swapRate;
        inputs.rateCap = c.cap;
        const auto result = Lumo::computeRenderParameters(inputs, 320, 240, 1.0f);
        EXPECT_EQ(result.sharedTargetRate, c.shared);
        EXPECT_EQ(result.parameters.targetRate, c.parameters);
    }
}

// Runs one workload through the generator and returns its frames' (previous, current) weights.
std::vector<Lumo::float2> runWorkload(Lumo::FrameGenerator& generator, uint32_t rate, uint32_t target,
                                      bool paused = false, float pauseWeight = 0.0f) {
    // The last two arguments say that a displayed framebuffer was found and that the workload is
    // not late; two tests below flip them one at a time.
    const Lumo::FramePlan plan = generator.plan(rate, target, paused, true, false);
    std::vector<Lumo::float2> weights;
    for (uint32_t m = 0; m < plan.frames; ++m) {
        // The weights depend on how much has been consumed so far, so they must be read before
        // consumeFrame moves the generator on.
        weights.push_back(generator.weights(plan, paused, pauseWeight));
        generator.consumeFrame();
    }
    return weights;
}

TEST(FrameGenerator, FramesAndWeightsTable) {
    struct Case {
        const char* name;
        uint32_t rate, target;
        std::vector<Lumo::float2> expected;
    };
    // Each pair holds the positions, between two game frames, of the previous and the current
    // image. At 30 to 60 there are two images, the first going from 0 to 0.5 and the second from
    // 0.5 to 1. Without generation a single image covers the whole step.
    const Case cases[] = {
        {"no estimate", 0, 60, {{0.0f, 1.0f}}},
        {"target not above rate", 60, 60, {{0.0f, 1.0f}}},
        {"target below rate", 60, 30, {{0.0f, 1.0f}}},
        {"no generation asked", 30, 0, {{0.0f, 1.0f}}},
        {"double rate", 30, 60, {{0.0f, 0.5f}, {0.5f, 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lumo::FrameGenerator generator;
        // Repeating the workload on one generator shows that the totals it carries over do not
        // make the pattern drift.
        for (int workload = 0; workload < 3; ++workload) {
            const auto weights = runWorkload(generator, c.rate, c.target);
            ASSERT_EQ(weights.size(), c.expected.size());
            for (size_t i = 0; i < weights.size(); ++i) {
                EXPECT_FLOAT_EQ(weights[i].x, c.expected[i].x);
                EXPECT_FLOAT_EQ(weights[i].y, c.expected[i].y);
            }
        }
    }
}

// Each workload is due 50 / 20 = 2.5 frames, so the half must be carried into the next one.
// Rounding every workload by itself would give 40 or 60 frames in place of 50.
TEST(FrameGenerator, UnevenRatesAverageOut) {
    Lumo::FrameGenerator generator;
    uint32_t frames = 0;
    for (int workload = 0; workload < 20; ++workload) frames += uint32_t(runWorkload(generator, 20, 50).size());
    EXPECT_EQ(frames, 50u); // 20 game frames at 50 Hz: one second
}

// A pause yields one frame even though 30 to 60 would give two, and its weights are (1 -
// pauseWeight, pauseWeight).
TEST(FrameGenerator, PausedUsesPauseWeight) {
    Lumo::FrameGenerator generator;
    const auto weights = runWorkload(generator, 30, 60, true, 0.25f);
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_FLOAT_EQ(weights[0].x, 0.75f);
    EXPECT_FLOAT_EQ(weights[0].y, 0.25f);
}

TEST(FrameGenerator, TargetChangeResetsAccumulator) {
    Lumo::FrameGenerator generator;
    runWorkload(generator, 30, 60);
    runWorkload(generator, 30, 60);
    // Each workload adds the target rate and each frame consumes the game rate: 2 x 60 = 120 here.
    // After the change of target the total starts again at 90, not 210, matched by three frames of
    // 30.
    EXPECT_EQ(generator.accumulatorValue(), 120u);
    runWorkload(generator, 30, 90);
    EXPECT_EQ(generator.accumulatorValue(), 90u);
    EXPECT_EQ(generator.consumedValue(), 90u);
}

// 90 / 30 is due three frames, and lateness drops one. The plan counts the dropped frame's 30 as
// consumed at once, so the next workload does not make up for it.
TEST(FrameGenerator, LateWorkloadDropsOneFrame) {
    Lumo::FrameGenerator generator;
    const Lumo::FramePlan plan = generator.plan(30, 90, false, true, true);
    EXPECT_EQ(plan.frames, 2u);
    EXPECT_EQ(generator.consumedValue(), 30u);
}

// With no displayed framebuffer, the two frames due at 30 to 60 shrink to one, which lasts the
// whole game frame.
TEST(FrameGenerator, NoDisplayedFramebufferMeansOneFrame) {
    Lumo::FrameGenerator generator;
    const Lumo::FramePlan plan = generator.plan(30, 60, false, false, false);
    EXPECT_EQ(plan.frames, 1u);
    EXPECT_FALSE(plan.generating);
    EXPECT_FLOAT_EQ(plan.frameTime, 1.0f / 30.0f);
}

// A requested rate above the window's is cut to the window's, so 144 on a 75 Hz window gives 75.
TEST(PresentPacing, RefreshRateZeroMeansWindowRate) {
    EXPECT_EQ(Lumo::effectiveSwapChainRate(0, 75), 75u);
    EXPECT_EQ(Lumo::effectiveSwapChainRate(60, 75), 60u);
    EXPECT_EQ(Lumo::effectiveSwapChainRate(144, 75), 75u);
}

// A clock that moves only when told to or when slept on. The pacer's callbacks capture this, so
// the object must stay where it was built, and the fields they use are declared before the pacer.
struct FakeClock {
    int64_t now = 1000;
    std::vector<int64_t> sleeps;
    Lumo::PresentPacer pacer{[this] { return now; },
                             [this](int64_t until) {
                                 sleeps.push_back(until);
                                 if (until > now) now = until;
                             }};
};

TEST(PresentPacing, SpacesPresentsAtThePacingRate) {
    FakeClock clock;
    std::vector<int64_t> presents;
    for (int i = 0; i < 3; ++i) {
        clock.pacer.beforePresent(60, 30);
        presents.push_back(clock.pacer.lastPresent());
        // This time must be absorbed by the next sleep. Sleeping a full interval from now would
        // space the presents 16667666 ns apart and not 1000000000 / 60 = 16666666.
        clock.now += 1000; // drawing the next image
    }
    // Two sleeps for three presents: the first has no earlier present to keep its distance from.
    ASSERT_EQ(clock.sleeps.size(), 2u);
    EXPECT_EQ(presents[1] - presents[0], 16666666);
    EXPECT_EQ(presents[2] - presents[1], 16666666);
}

// A game at or above the pacing rate needs no added spacing, and a pacing rate of 0 turns it off
// even for a slower game.
TEST(PresentPacing, NoSleepWhenTheGameIsAsFast) {
    for (uint32_t gameRate : {60u, 120u}) {
        FakeClock clock;
        clock.pacer.beforePresent(60, gameRate);
        clock.pacer.beforePresent(60, gameRate);
        EXPECT_TRUE(clock.sleeps.empty());
    }
    FakeClock unpaced;
    unpaced.pacer.beforePresent(0, 30);
    unpaced.pacer.beforePresent(0, 30);
    EXPECT_TRUE(unpaced.sleeps.empty());
}

TEST(PreciseSleep, NeverWakesEarlyAndReturnsAtOnceForThePast) {
    const int64_t past = Lumo::steadyNanoseconds() - 1000000;
    Lumo::preciseSleepUntil(past);
    // Shorter than the learned margin (all spin), about as long, and far longer; repeated so the
    // margin learned from the first sleeps is used by the later ones.
    for (int round = 0; round < 3; ++round) {
        for (int64_t delay : {10000, 200000, 1500000}) {
            const int64_t deadline = Lumo::steadyNanoseconds() + delay;
            Lumo::preciseSleepUntil(deadline);
            // Only the lower bound is checked, because a busy system can delay a wake-up by any
            // amount.
            EXPECT_GE(Lumo::steadyNanoseconds(), deadline) << delay;
        }
    }
}

#if defined(__linux__)
// The kernel's sched_attr, first version.
struct SchedulerAttributes {
    // The kernel uses this to tell how much of the structure the caller knows, so it must follow
    // the struct's real size.
    uint32_t size = sizeof(SchedulerAttributes);
    uint32_t policy = 0;
    uint64_t flags = 0;
    int32_t nice = 0;
    uint32_t priority = 0;
    // In nanoseconds. For an ordinary thread this field carries its slice, which is how the test
    // below uses it.
    uint64_t runtime = 0;
    uint64_t deadline = 0;
    uint64_t period = 0;
    uint32_t utilizationMinimum = 0;
    uint32_t utilizationMaximum = 0;
};

// Thread id 0 means the calling thread, so this must run on the thread that sleeps.
SchedulerAttributes schedulerAttributes() {
    SchedulerAttributes attributes;
    EXPECT_EQ(syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0), 0);
    return attributes;
}

// The sleep sets its timer slack and scheduler slice for itself only: the thread's other waits
// and its share of the processor keep theirs.
TEST(PreciseSleep, GivesTheThreadsTimerSlackAndSliceBack) {
    const int originalSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    ASSERT_GT(originalSlack, 0);
    // The slack and slice are set to unusual values, so that a sleep that restored the defaults,
    // and not what it found, would be noticed.
    ASSERT_EQ(prctl(PR_SET_TIMERSLACK, 123000UL, 0, 0, 0), 0);
    const SchedulerAttributes original = schedulerAttributes();
    SchedulerAttributes custom = original;
    custom.flags = 0;
    custom.runtime = 3300000;
    // Kernels before 6.12 have no slice of a thread's own: only the slack is checked there.
    const bool ownSlice = syscall(SYS_sched_setattr, 0, &custom, 0) == 0 && schedulerAttributes().runtime == 3300000;

    Lumo::preciseSleepUntil(Lumo::steadyNanoseconds() + 300000);
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 123000);
    if (ownSlice) {
        const SchedulerAttributes after = schedulerAttributes();
        EXPECT_EQ(after.runtime, 3300000u);
        // Setting a slice submits policy and nice value along with it, so these must come through
        // the sleep unchanged too.
        EXPECT_EQ(after.policy, original.policy);
        EXPECT_EQ(after.nice, original.nice);
    }

    // These settings belong to the thread and outlast the test, so later tests on it would inherit
    // them.
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(originalSlack), 0, 0, 0);
    SchedulerAttributes restore = original;
    restore.flags = 0;
    restore.runtime = 0; // the default slice
    syscall(SYS_sched_setattr, 0, &restore, 0);
}
#endif

} // namespace
