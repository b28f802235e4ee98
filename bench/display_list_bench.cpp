// Display-list dispatch: ns per command of the interpreter over a long synthetic F3DEX2 list
// (segment and half-word state commands, syncs, calls and returns, vertex and triangle commands),
// beside a floor loop that reads the same words and switches on the opcode into empty handlers.
// "allocs/cmd" comes from a counting global operator new and must stay 0.
#include <benchmark/benchmark.h>

#include <vector>

#include "counting_allocator.h"
#include "harness/display_list_encoder.h"
#include "lumo/display_list_interpreter.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace {

namespace g = harness::gbi;

constexpr uint32_t MemoryBytes = 16u << 20;
constexpr uint32_t ListAddress = 0x100000;
constexpr uint32_t SubListAddress = 0x080000;
constexpr uint32_t ViewportAddress = 0x300000;
constexpr uint32_t MatrixAddress = 0x300100;
constexpr uint32_t Groups = 8192;
constexpr uint32_t CommandsPerGroup = 9; // seven in the main list, two in the called one

struct Scene {
    std::vector<uint8_t> memory = std::vector<uint8_t>(MemoryBytes, 0);
    uint8_t* rdram = memory.data();
    uint32_t mi = 0;
    uint64_t commands = 0;

    Scene() {
        for (uint32_t v = 0; v < 4; ++v) {
            g::write_vertex(rdram, 0x200000 + 16 * v, static_cast<int16_t>(v & 1), static_cast<int16_t>(v >> 1), 1, 0,
                            0, {255, 255, 255, 255});
        }
        // A 320x240 viewport and identity matrices, so that every G_TRI2 records its faces and
        // the framebuffer pair's screen areas.
        g::write_console_bytes(rdram, ViewportAddress,
                               {0x02, 0x80, 0x01, 0xE0, 0x01, 0xFF, 0, 0, 0x02, 0x80, 0x01, 0xE0, 0x01, 0xFF, 0, 0});
        g::write_matrix_s15_16(rdram, MatrixAddress, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
        g::ListWriter sub(rdram, SubListAddress);
        sub.add({g::f3dex2::rdphalf1(0x1234), g::f3dex2::enddl()});
        g::ListWriter list(rdram, ListAddress);
        for (uint32_t i = 0; i < Groups; ++i) {
            list.add({g::f3dex2::segment(6, 0x200000), g::rdp::pipeSync(), g::f3dex2::vtx(0x06000000, 4, 0),
                      g::f3dex2::tri2(0, 1, 2, 0, 2, 3), g::f3dex2::dl(SubListAddress), g::f3dex2::rdphalf2(i),
                      g::f3dex2::noop()});
        }
        list << g::f3dex2::enddl();
        commands = static_cast<uint64_t>(Groups) * CommandsPerGroup + 1;
    }
};

void BM_InterpreterDispatch(benchmark::State& bench) {
    Scene scene;
    Lumo::DisplayListInterpreter interpreter{Lumo::GBIDatabase{}};
    Lumo::State state(scene.rdram, &scene.mi, nullptr);
    state.rdramSize = MemoryBytes;
    state.ext.interpreter = &interpreter;
    interpreter.setState(&state);
    Lumo::GBI& gbi = interpreter.gbiManager.record(Lumo::GBIFamilyF3DEX2);
    Lumo::buildGBI(gbi, Lumo::GBIFamilyF3DEX2);
    interpreter.currentGBI = &gbi;
    state.rsp->setGBI(gbi);
    // Each pass is one frame: the workload's arrays are emptied but keep their storage, and the
    // RSP starts over as at a task start.
    Lumo::Workload workload;
    state.workload = &workload;
    const auto frame = [&] {
        workload.resetDrawData();
        workload.fbPairCount = 0;
        state.rsp->reset();
        state.rsp->setModelViewChanged(1);
        state.rsp->setViewport(ViewportAddress);
        state.rsp->setMatrix(MatrixAddress, static_cast<uint8_t>(state.rsp->loadFlag));
        state.rsp->setMatrix(MatrixAddress, static_cast<uint8_t>(state.rsp->projectionFlag | state.rsp->loadFlag));
        state.drawCall = Lumo::DrawCall{};
        interpreter.processDisplayLists(ListAddress, scene.rdram + ListAddress);
    };
    frame(); // the first frame sizes the arrays
    if (workload.drawData.faceIndices.size() != static_cast<size_t>(Groups) * 6) {
        bench.SkipWithError("the triangles were not recorded");
        return;
    }
    const uint64_t before = bench::allocationCount();
    for (auto _ : bench) {
        frame();
        benchmark::ClobberMemory();
    }
    const uint64_t allocated = bench::allocationCount() - before; // before the counters' own allocations
    const double total = static_cast<double>(bench.iterations()) * static_cast<double>(scene.commands);
    bench.counters["ns/cmd"] = benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    bench.counters["allocs/cmd"] = static_cast<double>(allocated) / total;
}
BENCHMARK(BM_InterpreterDispatch);

// The floor: the same words of the main list read in order, a switch on the opcode into handlers
// that do nothing but keep the word alive.
[[gnu::noinline]] void emptyHandler(uint32_t w1) { benchmark::DoNotOptimize(w1); }

void BM_FloorDispatch(benchmark::State& bench) {
    Scene scene;
    const uint64_t words = static_cast<uint64_t>(Groups) * 7 + 1;
    for (auto _ : bench) {
        const uint8_t* command = scene.rdram + ListAddress;
        for (uint64_t i = 0; i < words; ++i, command += 8) {
            const uint32_t w1 = Lumo::DisplayListCommand::w1(command);
            switch (Lumo::DisplayListCommand::opcode(command)) {
            case 0xDB: emptyHandler(w1); break;
            case 0xE7: emptyHandler(w1); break;
            case 0x01: emptyHandler(w1); break;
            case 0x06: emptyHandler(w1); break;
            case 0xDE: emptyHandler(w1); break;
            case 0xF1: emptyHandler(w1); break;
            case 0x00: emptyHandler(w1); break;
            case 0xDF: emptyHandler(w1); break;
            default: break;
            }
        }
        benchmark::ClobberMemory();
    }
    const double total = static_cast<double>(bench.iterations()) * static_cast<double>(words);
    bench.counters["ns/cmd"] = benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FloorDispatch);

} // namespace
