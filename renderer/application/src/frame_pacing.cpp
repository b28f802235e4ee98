#include "lumo/frame_pacing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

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

// The overshoot of one coarse sleep, learned per thread: its mean plus two standard deviations.
struct SleepStatistics {
    double estimate = 0.0001;
    double mean = 0.0001;
    double sumOfSquares = 0.0;
    uint64_t count = 1;
};

thread_local SleepStatistics sleepStatistics;

} // namespace

void preciseSleepUntil(int64_t deadline) {
    SleepStatistics& stats = sleepStatistics;
    int64_t now = steadyNanoseconds();
    if (now >= deadline) return;
    double remaining = double(deadline - now) * 1e-9;
    while (remaining > stats.estimate) {
        const int64_t start = steadyNanoseconds();
        std::this_thread::sleep_for(std::chrono::nanoseconds(100000));
        const double step = double(steadyNanoseconds() - start) * 1e-9;
        remaining -= step;
        if (step < 0.002) {
            ++stats.count;
            const double delta = step - stats.mean;
            stats.mean += delta / double(stats.count);
            stats.sumOfSquares += delta * (step - stats.mean);
            stats.estimate = stats.mean + 2.0 * std::sqrt(stats.sumOfSquares / double(stats.count - 1));
        }
    }
    while (steadyNanoseconds() < deadline) {
    }
}

} // namespace Lumo
