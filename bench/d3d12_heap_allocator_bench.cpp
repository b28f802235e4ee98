// The Direct3D 12 back end's descriptor heap allocator (best fit over two ordered indexes) on a
// random sequence of allocations and frees over a 65,536-slot heap, beside a plain first-fit
// bitmap allocator on the same sequence, and the same workload from 4 threads on one heap.
// Counters: ops (allocations and frees per iteration), fragmentation (largest free run against
// freeSize at the sequence's fullest point; 1 = all free space in one run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "d3d12_backend.h"

namespace {

constexpr uint32_t heapSize = 65536;
constexpr uint32_t failed = 0xFFFFFFFF;

// A step allocates `count` slots (count > 0) or frees the run allocated by step `target`.
struct Step {
    uint32_t count;
    uint32_t target;
};

// Grows to about 70% occupancy, then churns, then gives everything back, so that every
// iteration starts and ends with an empty heap.
std::vector<Step> makeSequence(uint32_t seed, uint32_t budget) {
    std::mt19937 random(seed);
    std::vector<Step> steps;
    std::vector<uint32_t> live;
    uint64_t held = 0;
    for (int i = 0; i < 20000; i++) {
        const bool grow = held < budget * 0.7 ? random() % 4 != 0 : random() % 2 == 0;
        if (grow || live.empty()) {
            const uint32_t count = 1 + random() % 64;
            live.push_back(static_cast<uint32_t>(steps.size()));
            steps.push_back({count, 0});
            held += count;
        } else {
            const size_t pick = random() % live.size();
            held -= steps[live[pick]].count;
            steps.push_back({0, live[pick]});
            live[pick] = live.back();
            live.pop_back();
        }
    }
    for (uint32_t index : live) steps.push_back({0, index});
    return steps;
}

class BitmapFirstFit {
public:
    explicit BitmapFirstFit(uint32_t size) : words((size + 63) / 64, 0), size(size) {}

    uint32_t allocate(uint32_t count) {
        uint32_t runStart = 0;
        uint32_t runLength = 0;
        for (uint32_t i = 0; i < size; i++) {
            if ((i & 63) == 0 && words[i >> 6] == ~uint64_t(0)) {
                runLength = 0;
                i += 63;
                continue;
            }
            if (used(i)) {
                runLength = 0;
                continue;
            }
            if (runLength++ == 0) runStart = i;
            if (runLength == count) {
                for (uint32_t k = runStart; k < runStart + count; k++) words[k >> 6] |= uint64_t(1) << (k & 63);
                return runStart;
            }
        }
        return failed;
    }

    void free(uint32_t offset, uint32_t count) {
        for (uint32_t k = offset; k < offset + count; k++) words[k >> 6] &= ~(uint64_t(1) << (k & 63));
    }

private:
    bool used(uint32_t i) const { return (words[i >> 6] >> (i & 63)) & 1; }
    std::vector<uint64_t> words;
    uint32_t size;
};

// Runs the sequence; `probe` sees the allocator after every step.
template <typename Allocator, typename Probe>
void run(Allocator& allocator, const std::vector<Step>& steps, std::vector<uint32_t>& offsets, Probe&& probe) {
    offsets.assign(steps.size(), failed);
    for (size_t i = 0; i < steps.size(); i++) {
        const Step& step = steps[i];
        if (step.count != 0) {
            offsets[i] = allocator.allocate(step.count);
        } else if (offsets[step.target] != failed) {
            allocator.free(offsets[step.target], steps[step.target].count);
        }
        probe(i);
    }
}

template <typename Allocator>
void run(Allocator& allocator, const std::vector<Step>& steps, std::vector<uint32_t>& offsets) {
    run(allocator, steps, offsets, [](size_t) {});
}

double bestFitFragmentation(const std::vector<Step>& steps) {
    ostrel::D3D12DescriptorHeapAllocator allocator(heapSize);
    std::vector<uint32_t> offsets;
    double worst = 1.0;
    run(allocator, steps, offsets, [&](size_t i) {
        if (i % 512 == 0 && allocator.freeSize != 0) {
            worst = std::min(worst, double(allocator.largestFreeRun()) / allocator.freeSize);
        }
    });
    return worst;
}

void BM_DescriptorHeapBestFit(benchmark::State& state) {
    const std::vector<Step> steps = makeSequence(37, heapSize);
    ostrel::D3D12DescriptorHeapAllocator allocator(heapSize);
    std::vector<uint32_t> offsets;
    for (auto _ : state) {
        run(allocator, steps, offsets);
        benchmark::DoNotOptimize(offsets.data());
    }
    state.counters["ops"] = double(steps.size());
    state.counters["fragmentation"] = bestFitFragmentation(steps);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(steps.size()));
}
BENCHMARK(BM_DescriptorHeapBestFit)->Unit(benchmark::kMicrosecond);

void BM_BitmapFirstFit(benchmark::State& state) {
    const std::vector<Step> steps = makeSequence(37, heapSize);
    BitmapFirstFit allocator(heapSize);
    std::vector<uint32_t> offsets;
    for (auto _ : state) {
        run(allocator, steps, offsets);
        benchmark::DoNotOptimize(offsets.data());
    }
    state.counters["ops"] = double(steps.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(steps.size()));
}
BENCHMARK(BM_BitmapFirstFit)->Unit(benchmark::kMicrosecond);

// Four threads on one heap, each with its own sequence within a quarter of the slots.
ostrel::D3D12DescriptorHeapAllocator sharedAllocator(heapSize);

void BM_DescriptorHeapBestFitContended(benchmark::State& state) {
    const std::vector<Step> steps = makeSequence(100 + state.thread_index(), heapSize / 4);
    std::vector<uint32_t> offsets;
    for (auto _ : state) {
        run(sharedAllocator, steps, offsets);
        benchmark::DoNotOptimize(offsets.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(steps.size()));
}
BENCHMARK(BM_DescriptorHeapBestFitContended)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
