#include "lumo/frame_pacing.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#if defined(__linux__)
#include <cerrno>
#include <ctime>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace Lumo {

RenderParameterResult computeRenderParameters(const RenderParameterInputs& inputs, uint32_t outputWidth,
                                              uint32_t outputHeight, float viAspectScale) {
    using UC = UserConfiguration;
    const UC& config = inputs.configuration;
    const uint32_t W = inputs.swapChainWidth;
    const uint32_t H = inputs.swapChainHeight;
    const bool haveSwapChain = W != 0 && H != 0;

    float nativeAspect;
    uint32_t baseHeight;
    float s = viAspectScale;
    if (outputHeight == 0) {
        nativeAspect = 4.0f / 3.0f;
        baseHeight = 240;
        s = 1.0f;
    } else {
        nativeAspect = float(outputWidth) / float(outputHeight);
        baseHeight = outputHeight <= 60 ? 60 : outputHeight;
    }
    // A VI scale of 0 (a damaged register set) would make every aspect infinite.
    if (!(s > 0.0f) || !std::isfinite(s)) s = 1.0f;

    float targetAspect = nativeAspect;
    switch (config.aspectRatio) {
    case UC::AspectRatio::Manual: targetAspect = float(config.aspectTarget) / s; break;
    case UC::AspectRatio::Expand:
        if (haveSwapChain) targetAspect = std::max(nativeAspect, (float(W) / float(H)) / s);
        break;
    default: break;
    }

    float extendedFraction = 0.0f;
    if (config.extAspectRatio == UC::AspectRatio::Expand) {
        extendedFraction = 1.0f;
    } else if (config.extAspectRatio == UC::AspectRatio::Manual && haveSwapChain) {
        const float e = float(config.extAspectTarget) / s - nativeAspect;
        const float span = targetAspect - nativeAspect;
        if (e > 0.0f && span > 0.0f) extendedFraction = std::min(1.0f, e / span);
    }

    float multiplier = 1.0f;
    if (config.resolution == UC::Resolution::Manual) {
        multiplier = float(config.resolutionMultiplier);
    } else if (config.resolution == UC::Resolution::WindowIntegerScale && H != 0) {
        multiplier = float(std::max<uint32_t>(1, (H + baseHeight - 1) / baseHeight));
    }

    RenderParameterResult result;
    RenderParameters& p = result.parameters;
    p.nativeAspect = nativeAspect;
    p.targetAspect = targetAspect;
    p.aspectScale = targetAspect / nativeAspect;
    p.extendedAspectFraction = extendedFraction;
    p.resolutionScale = {p.aspectScale * multiplier, multiplier};
    p.downsampleMultiplier = uint32_t(std::max<int32_t>(1, config.downsampleMultiplier));
    result.sharedResolutionScale = p.resolutionScale;

    uint32_t rate = 0;
    switch (config.refreshRate) {
    case UC::RefreshRate::Manual:
        rate = uint32_t(std::max<int32_t>(0, config.refreshRateTarget));
        if (inputs.swapChainRate != 0) rate = std::min(rate, inputs.swapChainRate);
        break;
    case UC::RefreshRate::Display: rate = inputs.swapChainRate; break;
    default: break;
    }
    result.sharedTargetRate = rate;
    p.targetRate = inputs.rateCap != 0 ? std::min(rate, inputs.rateCap) : rate;
    p.emulatorFlags[0] = inputs.emulatorFlags[0];
    p.emulatorFlags[1] = inputs.emulatorFlags[1];
    return result;
}

FramePlan FrameGenerator::plan(uint32_t gameRate, uint32_t targetRate, bool paused, bool displayedFramebufferFound,
                               bool previousWasLate) {
    FramePlan plan;
    rate = gameRate;
    target = targetRate;
    plan.generating = gameRate != 0 && targetRate > gameRate && !paused && displayedFramebufferFound;
    if (plan.generating) {
        if (gameRate != lastRate || targetRate != lastTarget) {
            accumulator = 0;
            consumed = 0;
        }
        accumulator += targetRate;
        plan.frames = uint32_t((accumulator - consumed) / gameRate);
        plan.frameTime = 1.0f / float(targetRate);
        if (plan.frames >= 2 && previousWasLate) {
            consumed += gameRate;
            plan.frames -= 1;
        }
    } else {
        plan.frames = 1;
        plan.frameTime = gameRate != 0 ? 1.0f / float(gameRate) : 0.033333335f;
        if (targetRate != 0) {
            accumulator = 0;
            consumed = 0;
        }
    }
    lastRate = gameRate;
    lastTarget = targetRate;
    return plan;
}

float2 FrameGenerator::weights(const FramePlan& plan, bool paused, float pauseWeight) const {
    if (plan.generating) {
        const double t = double(target);
        const double base = double(consumed) + t - double(accumulator);
        const double w0 = std::clamp(base / t, 0.0, 1.0);
        const double w1 = std::clamp((base + double(rate)) / t, 0.0, 1.0);
        return {float(w0), float(w1)};
    }
    if (paused) return {1.0f - pauseWeight, pauseWeight};
    return {0.0f, 1.0f};
}

uint32_t effectiveSwapChainRate(uint32_t displayTimingRate, uint32_t windowRate) {
    const uint32_t rate = displayTimingRate == 0 ? 0xFFFFFFFFu : displayTimingRate;
    return std::min(rate, windowRate);
}

void PresentPacer::beforePresent(uint32_t pacingRate, uint32_t gameFrameRate) {
    if (lastPresentTime != 0 && pacingRate != 0 && pacingRate > gameFrameRate) {
        sleepUntil(lastPresentTime + int64_t(1000000000u / pacingRate));
    }
    lastPresentTime = clock();
    // A clock that reads 0 would look like "no present yet".
    if (lastPresentTime == 0) lastPresentTime = 1;
}

int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// The sleep asks the timer for a wake-up a margin before the deadline and spins the rest. The
// margin is the 7/8 quantile of how late this thread's last 32 timed sleeps woke (at most 200 µs),
// so most wake-ups land before the deadline while the spin stays short: a spin of tens of
// microseconds ends within the time slice the wake-up began, where a long one loses the processor
// to the other work of a loaded machine and returns milliseconds late.
constexpr int64_t kInitialMargin = 50000;
constexpr int64_t kMaximumMargin = 200000;
// A gap this long between two reads of the clock in the spin means the thread lost the processor.
constexpr int64_t kLostProcessor = 20000;
// The timer slack while the thread sleeps.
constexpr unsigned long kFineTimerSlack = 1000;

class WakeLatency {
public:
    int64_t margin() const { return currentMargin; }

    void record(int64_t lateness) {
        samples[next] = lateness;
        next = (next + 1) % samples.size();
        count = std::min(count + 1, samples.size());
        std::array<int64_t, kSamples> sorted;
        std::copy_n(samples.begin(), count, sorted.begin());
        const size_t quantile = count * 7 / 8;
        std::nth_element(sorted.begin(), sorted.begin() + quantile, sorted.begin() + count);
        currentMargin = std::min(sorted[quantile], kMaximumMargin);
    }

private:
    static constexpr size_t kSamples = 32;
    std::array<int64_t, kSamples> samples{};
    size_t next = 0;
    size_t count = 0;
    int64_t currentMargin = kInitialMargin;
};

thread_local WakeLatency wakeLatency;

#if defined(__linux__)
// The kernel's sched_attr (its first, 56-byte version), for sched_getattr and sched_setattr.
struct SchedulerAttributes {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime; // for SCHED_OTHER: the slice the thread asks for (0: the default)
    uint64_t deadline;
    uint64_t period;
    uint32_t utilizationMinimum;
    uint32_t utilizationMaximum;
};
constexpr uint64_t kResetOnFork = 0x01;
#endif

// The calling thread set up to wake on time for the lifetime of the object (one timed sleep),
// then given back, so the spin and the caller's other work run as before:
// - a fine timer slack, so the kernel does not defer the wake-up to merge it with other timers
//   (50 µs by default);
// - the shortest scheduler slice (a kernel of 6.12 or later; earlier ones keep theirs): a thread
//   that asks for a short slice has an early deadline, so its wake-up takes the processor from a
//   task that is running, where with the default slice it often waits milliseconds for that task's
//   turn to end on a loaded machine.
class WakeUpSettings {
public:
#if defined(__linux__)
    WakeUpSettings() : previousSlack(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) {
        if (changesSlack()) prctl(PR_SET_TIMERSLACK, kFineTimerSlack, 0, 0, 0);
        previousScheduling.size = sizeof previousScheduling;
        if (syscall(SYS_sched_getattr, 0, &previousScheduling, sizeof previousScheduling, 0) != 0) return;
        if (previousScheduling.policy != SCHED_OTHER || previousScheduling.runtime == kShortSlice) return;
        SchedulerAttributes shortSlice = previousScheduling;
        shortSlice.flags &= kResetOnFork;
        shortSlice.runtime = kShortSlice;
        changedSlice = syscall(SYS_sched_setattr, 0, &shortSlice, 0) == 0;
    }
    ~WakeUpSettings() {
        if (changedSlice) {
            previousScheduling.flags &= kResetOnFork;
            syscall(SYS_sched_setattr, 0, &previousScheduling, 0);
        }
        if (changesSlack()) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previousSlack), 0, 0, 0);
    }

private:
    // The shortest slice the kernel grants.
    static constexpr uint64_t kShortSlice = 100000;

    bool changesSlack() const {
        return previousSlack > 0 && static_cast<unsigned long>(previousSlack) != kFineTimerSlack;
    }

    int previousSlack;
    SchedulerAttributes previousScheduling{};
    bool changedSlice = false;
#endif
};

// Sleeps on the timer until the steady clock reaches `until` (never earlier).
void timedSleepUntil(int64_t until) {
    const WakeUpSettings wakeUp;
#if defined(__linux__)
    // std::chrono::steady_clock reads CLOCK_MONOTONIC here.
    const timespec ts{time_t(until / 1000000000), long(until % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
#else
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until)));
#endif
}

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

void preciseSleepUntil(int64_t deadline) {
    int64_t now = steadyNanoseconds();
    if (now >= deadline) return;
    WakeLatency& latency = wakeLatency;
    const int64_t aim = deadline - latency.margin();
    if (aim > now) {
        timedSleepUntil(aim);
        now = steadyNanoseconds();
        latency.record(now - aim);
    }
    // The spin, bounded by the margin. Should it lose the processor all the same, the rest is
    // slept: a thread woken by its timer takes the processor, a spinning one waits its turn.
    for (int64_t last = now; now < deadline; last = now) {
        cpuRelax();
        now = steadyNanoseconds();
        if (now - last > kLostProcessor && now < deadline) {
            timedSleepUntil(deadline);
            now = steadyNanoseconds();
        }
    }
}

} // namespace Lumo
