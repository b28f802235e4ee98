// The present pacing's precise sleep against std::this_thread::sleep_for to the same targets, in
// the same run: the wake-up error (mean and 99th percentile, in µs) and the CPU time the sleeper
// used per sleep.

#include "lumo/frame_pacing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace {

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

template <typename Sleep>
void measure(benchmark::State& state, Sleep sleepUntil) {
    const int64_t delay = state.range(0) * 1000;
    std::vector<double> errors;
    const double cpuStart = threadCpuSeconds();
    for (auto _ : state) {
        const int64_t target = Lumo::steadyNanoseconds() + delay;
        sleepUntil(target);
        errors.push_back(double(Lumo::steadyNanoseconds() - target) / 1000.0);
    }
    const double cpu = threadCpuSeconds() - cpuStart;
    std::sort(errors.begin(), errors.end());
    double sum = 0.0;
    for (double e : errors) sum += e;
    state.counters["error_mean_us"] = errors.empty() ? 0.0 : sum / double(errors.size());
    state.counters["error_p99_us"] =
        errors.empty() ? 0.0 : errors[std::min(errors.size() - 1, errors.size() * 99 / 100)];
    state.counters["cpu_us_per_sleep"] = errors.empty() ? 0.0 : cpu * 1e6 / double(errors.size());
}

void BM_PreciseSleep(benchmark::State& state) { measure(state, Lumo::preciseSleepUntil); }

void BM_SleepFor(benchmark::State& state) {
    measure(state, [](int64_t target) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(target - Lumo::steadyNanoseconds()));
    });
}

// 16.7 ms (60 Hz) and 6.9 ms (144 Hz) between presents.
BENCHMARK(BM_PreciseSleep)->Arg(16666)->Arg(6944)->UseRealTime();
BENCHMARK(BM_SleepFor)->Arg(16666)->Arg(6944)->UseRealTime();

} // namespace
