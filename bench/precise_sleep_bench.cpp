// The present pacing's precise sleep against std::this_thread::sleep_for to the same targets. The
// machine this runs on is shared and its load swings from second to second, so the two routines
// take turns within one benchmark (their order swapped every round) and see the same load; each
// reports its wake-up error (mean and 99th percentile, in µs) and the CPU time the sleeper used per
// sleep, and the ratios compare them within the run.
//
// A full run sleeps 600 times with each routine per delay (about 20 s at 60 Hz), enough for a 99th
// percentile; a brief run (a --benchmark_min_time below one second, as the test script asks for)
// sleeps 5 times.

#include "real_clock_bench.h"
#include "lumo/frame_pacing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

int64_t threadCpuNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleepFor(int64_t target) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(target - Lumo::steadyNanoseconds()));
}

struct Contender {
    const char* name;
    void (*sleepUntil)(int64_t);
    std::vector<double> errors; // µs past the target
    int64_t cpu = 0;            // ns, all sleeps

    void sleepOnce(int64_t delay) {
        const int64_t cpuStart = threadCpuNanoseconds();
        const int64_t target = Lumo::steadyNanoseconds() + delay;
        sleepUntil(target);
        const int64_t woke = Lumo::steadyNanoseconds();
        cpu += threadCpuNanoseconds() - cpuStart;
        errors.push_back(double(woke - target) / 1000.0);
    }

    double mean() const {
        double sum = 0.0;
        for (double e : errors) sum += e;
        return sum / double(errors.size());
    }
    double p99() {
        std::sort(errors.begin(), errors.end());
        return errors[std::min(errors.size() - 1, errors.size() * 99 / 100)];
    }
    double cpuPerSleep() const { return double(cpu) / 1000.0 / double(errors.size()); }
};

// range(0): the delay in µs; range(1): sleeps per routine.
void BM_PresentSleep(benchmark::State& state) {
    const int64_t delay = state.range(0) * 1000;
    const auto rounds = size_t(state.range(1));
    std::array<Contender, 2> contenders{{{"precise", Lumo::preciseSleepUntil, {}}, {"sleep_for", sleepFor, {}}}};
    for (auto _ : state) {
        for (Contender& c : contenders) {
            c.errors.clear();
            c.errors.reserve(rounds);
            c.cpu = 0;
        }
        for (size_t round = 0; round < rounds; ++round) {
            for (size_t i = 0; i < contenders.size(); ++i) contenders[(i + round) % contenders.size()].sleepOnce(delay);
        }
    }
    for (Contender& c : contenders) {
        const std::string name = c.name;
        state.counters[name + "_mean_us"] = c.mean();
        state.counters[name + "_p99_us"] = c.p99();
        state.counters[name + "_cpu_us"] = c.cpuPerSleep();
    }
    // Below 1 the precise sleep is the better.
    Contender& precise = contenders[0];
    Contender& reference = contenders[1];
    state.counters["p99_ratio"] = precise.p99() / std::max(reference.p99(), 1e-3);
    state.counters["mean_ratio"] = precise.mean() / std::max(reference.mean(), 1e-3);
}

} // namespace

int main(int argc, char** argv) {
    const int64_t rounds = quarn_bench::isBriefRun(argc, argv) ? 5 : 600;
    // 16.7 ms (60 Hz) and 6.9 ms (144 Hz) between presents.
    for (int64_t delay : {16666, 6944})
        quarn_bench::registerRealClockRun("BM_PresentSleep", BM_PresentSleep, {delay, rounds});
    return quarn_bench::runBenchmarks(argc, argv);
}
