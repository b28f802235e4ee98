// The LZ and Yay0 decoders over 1 MiB of output, from data packed by the test encoders, against a
// plain memcpy of the output size. Each iteration times the decode and then the memcpy under the
// same load; the counter `vs_memcpy` is memcpy's time over the decoder's (higher is better).
//
// The data is text-like: words of a small vocabulary with runs and numbers between them, which
// packs to about the ratio of the game's own resources.

#include "harness/archive_codecs.h"
#include "quarniled/archive_codecs.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t size = 1 << 20;
constexpr std::uint32_t packed_address = 0x80100000u;
constexpr std::uint32_t output_address = 0x80400000u;

std::vector<std::uint8_t> sample() {
    static const char* const words[] = {"skelmoor", "tovrin", "lantern", "marsh", "bridge", "the", "of", "gate",
                                        "stone",    "ember",  "crow",    "vault", "moss",   "a",   "to", "tower"};
    std::vector<std::uint8_t> out;
    std::uint32_t state = 12345;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        const std::string word = words[(state >> 16) & 15];
        out.insert(out.end(), word.begin(), word.end());
        if ((state & 0x300) == 0) out.insert(out.end(), (state >> 24) & 15, '.');
        out.push_back((state & 0x1000) != 0 ? ' ' : static_cast<std::uint8_t>('0' + ((state >> 20) % 10)));
    }
    out.resize(size);
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Decode>
void run(benchmark::State& state, const std::vector<std::uint8_t>& packed, Decode decode) {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    quarn::copy_to_rdram(rdram, packed_address, packed.data(), packed.size());
    std::vector<std::uint8_t> a(size, 1), b(size, 2);
    double decode_seconds = 0, memcpy_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(decode(rdram, static_cast<std::uint32_t>(packed.size())));
        benchmark::ClobberMemory();
        const double decoded = seconds_since(start);
        state.SetIterationTime(decoded);
        decode_seconds += decoded;

        start = std::chrono::steady_clock::now();
        std::memcpy(b.data(), a.data(), size);
        benchmark::ClobberMemory();
        memcpy_seconds += seconds_since(start);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["packed_bytes"] = static_cast<double>(packed.size());
    state.counters["vs_memcpy"] = decode_seconds > 0 ? memcpy_seconds / decode_seconds : 0;
}

void BM_LzDecode(benchmark::State& state) {
    static const std::vector<std::uint8_t> packed = harness::lz_encode(sample());
    run(state, packed, [](std::uint8_t* rdram, std::uint32_t length) {
        return quarniled::lz_decode(rdram, packed_address, length, output_address, size);
    });
}
BENCHMARK(BM_LzDecode)->UseManualTime()->Unit(benchmark::kMillisecond);

// Through each loop the processor can run, a benchmark each; the label names the loop and the build.
void yay0_decode_through(benchmark::State& state, quarniled::Yay0Path path) {
    static const std::vector<std::uint8_t> packed = harness::yay0_encode(sample());
    const quarniled::Yay0Path before = quarniled::yay0_path();
    quarniled::set_yay0_path(path);
    state.SetLabel(std::string(quarniled::yay0_path_name(path)) + ", " + QUARN_BUILD_TYPE);
    run(state, packed, [](std::uint8_t* rdram, std::uint32_t) {
        return quarniled::yay0_decode(rdram, packed_address, output_address);
    });
    quarniled::set_yay0_path(before);
}

const bool yay0_registered = [] {
    using quarniled::Yay0Path;
    for (const auto& [path, name] : {std::pair{Yay0Path::avx512, "avx512"}, std::pair{Yay0Path::avx2, "avx2"},
                                     std::pair{Yay0Path::one_pass, "one_pass"}}) {
        if (!quarniled::yay0_path_available(path)) continue;
        benchmark::RegisterBenchmark((std::string("BM_Yay0Decode/") + name).c_str(), yay0_decode_through, path)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
