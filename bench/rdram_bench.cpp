// A 1 MiB byte-stream copy into and out of RDRAM with the byte-order rule, against a plain
// memcpy of the same size. The first argument is the direction (0 into RDRAM, 1 out of it), the
// second the start's phase: the game address and the host buffer are both moved that many bytes
// off word alignment.
//
// Each iteration times the copy and then a memcpy of the same size between the same buffers, so
// the counter `vs_memcpy` (memcpy's time over the copy's, higher is better) compares the two under
// the same load, even on a busy machine.

#include "quarn/rdram.h"
#include "quarn/rdram_block.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t size = 1 << 20;
constexpr std::uint32_t address = 0x80000400u;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RdramByteStream(benchmark::State& state) {
    const bool into_rdram = state.range(0) == 0;
    const auto phase = static_cast<std::size_t>(state.range(1));
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    std::uint8_t* game_bytes = quarn::host_pointer(rdram, address);
    std::vector<std::uint8_t> host(size + 4, 0x5A);
    quarn::fill_rdram(rdram, address, 0xA5, size + 4);

    double copy_seconds = 0, memcpy_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (into_rdram) {
            quarn::copy_to_rdram(rdram, address + phase, host.data() + phase, size);
        } else {
            quarn::copy_from_rdram(host.data() + phase, rdram, address + phase, size);
        }
        benchmark::ClobberMemory();
        const double copy = seconds_since(start);
        state.SetIterationTime(copy);
        copy_seconds += copy;

        start = std::chrono::steady_clock::now();
        if (into_rdram) {
            std::memcpy(game_bytes + phase, host.data() + phase, size);
        } else {
            std::memcpy(host.data() + phase, game_bytes + phase, size);
        }
        benchmark::ClobberMemory();
        memcpy_seconds += seconds_since(start);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["vs_memcpy"] = copy_seconds > 0 ? memcpy_seconds / copy_seconds : 0;
}
BENCHMARK(BM_RdramByteStream)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->UseManualTime();

} // namespace
