// The numbers behind frame generation and present pacing: the render parameters of a workload, the
// plan of output frames per game frame with their interpolation weights, and the pacing of presents
// (the generated-frame sets both threads share are in generated_frames.h). Pure records and
// arithmetic, so every rule is testable without threads or a device.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "lumo/generated_frames.h"
#include "lumo/math_types.h"
#include "lumo/user_configuration.h"

namespace Lumo {

struct RenderParameters {
    float2 resolutionScale{1.0f, 1.0f};
    uint8_t reserved[8] = {};
    uint32_t downsampleMultiplier = 1;
    float nativeAspect = 1.0f;
    float targetAspect = 1.0f;
    float aspectScale = 1.0f;
    float extendedAspectFraction = 1.0f;
    uint32_t targetRate = 0; // 0: no frame generation
    bool emulatorFlags[2] = {false, false};
};

// What the parameters are derived from besides the workload: the configuration copy and swap-chain
// figures the shared resources hold.
struct RenderParameterInputs {
    UserConfiguration configuration;
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    uint32_t swapChainRate = 0; // 0: unknown
    uint32_t rateCap = 0;       // 0: no cap
    bool emulatorFlags[2] = {false, false};
};

struct RenderParameterResult {
    RenderParameters parameters;
    // Published to the shared resources for the present thread: the scale, and the target rate
    // before the cap.
    float2 sharedResolutionScale{1.0f, 1.0f};
    uint32_t sharedTargetRate = 0;
};

// The parameters of a workload whose displayed framebuffer is `outputWidth` × `outputHeight` with
// the VI's aspect scale `viAspectScale`.
RenderParameterResult computeRenderParameters(const RenderParameterInputs& inputs, uint32_t outputWidth,
                                              uint32_t outputHeight, float viAspectScale);

// The output frames of one workload.
struct FramePlan {
    uint32_t frames = 1;
    float frameTime = 1.0f / 30.0f;
    bool generating = false;
};

// The accumulator of output frames against game frames. With a game frame rate R and a target
// rate T above it, every game frame adds T to the accumulator and each output frame consumes R, so
// over a second T frames are drawn for R game frames.
class FrameGenerator {
public:
    // `previousWasLate`: the previous workload had to wait for the present thread, so one of
    // several frames is dropped to catch up.
    FramePlan plan(uint32_t gameRate, uint32_t targetRate, bool paused, bool displayedFramebufferFound,
                   bool previousWasLate);
    // The (previous, current) weights of output frame `frame` of the plan just made. A paused
    // workload uses (1 - pauseWeight, pauseWeight), a single frame (0, 1).
    float2 weights(const FramePlan& plan, bool paused, float pauseWeight) const;
    // An output frame was drawn or skipped.
    void consumeFrame() { consumed += rate; }
    // The rest of the plan is given up at once (a newer workload is waiting).
    void consumeFrames(uint32_t count) { consumed += uint64_t(count) * rate; }

    uint64_t accumulatorValue() const { return accumulator; }
    uint64_t consumedValue() const { return consumed; }

private:
    uint64_t accumulator = 0;
    uint64_t consumed = 0;
    uint32_t rate = 0;
    uint32_t target = 0;
    uint32_t lastRate = 0;
    uint32_t lastTarget = 0;
};

// The swap-chain rate the pacing uses: a display-timing rate of 0 means "unknown" and leaves the
// window's measured rate in charge.
uint32_t effectiveSwapChainRate(uint32_t displayTimingRate, uint32_t windowRate);

// The present pacing of one thread: presents of interpolated frames are spaced 1/rate apart when
// the pacing rate exceeds the game's rate. The clock and the sleep are injected (steady
// nanoseconds), so the spacing is tested without wall time.
class PresentPacer {
public:
    using Clock = std::function<int64_t()>;
    using SleepUntil = std::function<void(int64_t)>;

    PresentPacer(Clock clock, SleepUntil sleepUntil) : clock(std::move(clock)), sleepUntil(std::move(sleepUntil)) {}

    // Called just before an image is presented: sleeps as the rule asks, then records the present
    // time.
    void beforePresent(uint32_t pacingRate, uint32_t gameFrameRate);
    bool hasLastPresent() const { return lastPresentTime != 0; }
    int64_t lastPresent() const { return lastPresentTime; }

private:
    Clock clock;
    SleepUntil sleepUntil;
    int64_t lastPresentTime = 0;
};

// Sleeps until the steady clock reaches `deadline` (nanoseconds of std::chrono::steady_clock),
// never returning earlier: one timed sleep to a margin before the deadline, then a short spin.
// The margin is learned per thread from how late its recent timed sleeps woke. While it sleeps the
// thread has a fine timer slack and a short scheduler slice; both are given back on waking.
void preciseSleepUntil(int64_t deadline);
int64_t steadyNanoseconds();

} // namespace Lumo
