// The mod code translator: the speed of the code it generates against a hand-written C++
// equivalent over the same RDRAM layout, and the speed of reading and translating a large mod.

#include "N64Quarn/context.h"
#include "N64Quarn/live_generator.h"
#include "quarn/cpu_context.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"
#include "support/mips.h"
#include "support/mod_builder.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <sstream>

namespace {

namespace m = N64Quarn::test::mips;
using N64Quarn::test::ModBuilder;
using N64Quarn::test::put_words;

constexpr std::uint32_t t0 = 8, t1 = 9, t2 = 10, t9 = 25, a0 = 4, a1 = 5, ra = 31;
// Both mixes load and store at offsets from this base, each in its own RDRAM block.
constexpr std::uint32_t data = 0x80100000u;
constexpr std::uint32_t loops_per_call = 1000;

// Touches only gpr[2], which the mix leaves alone, so the loop counter, data pointer and call
// target survive each call.
void leaf(std::uint8_t*, CpuContext* ctx) { ctx->gpr[2] += 1; }
// Answers every address with leaf, so the value placed in t9 needs no guest code behind it.
N64Quarn::TranslatedFunction find_leaf(std::uint32_t) { return &leaf; }

// Encodes a single-precision COP1 instruction: opcode 17, format 16, then funct 0 for add.s or 2
// for mul.s. For example fp(0, 2, 4, 0) is add.s f4, f2, f0.
constexpr std::uint32_t fp(std::uint32_t ft, std::uint32_t fs, std::uint32_t fd, std::uint32_t funct) {
    return (17u << 26) | (16u << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}

// One loop iteration: word loads, an add, a store, an unaligned copy, float mul/add, a call
// through a register, the counter and the branch back.
const std::vector<std::uint32_t> mix = {
    m::lw(t0, 0, a1),
    m::lw(t1, 4, a1),
    m::addu(t0, t0, t1),
    m::sw(t0, 8, a1),
    m::i(34, a1, t2, 0x11),
    m::i(38, a1, t2, 0x14),
    m::i(42, a1, t2, 0x21),
    m::i(46, a1, t2, 0x24), // lwl/lwr, swl/swr
    m::i(49, a1, 0, 0x30),
    fp(0, 0, 2, 2),
    fp(0, 2, 4, 0),
    m::i(57, a1, 4, 0x34), // lwc1, mul.s, add.s, swc1
    m::jalr(ra, t9),
    m::nop,
    m::addiu(a0, a0, 0xFFFF),
    m::bne(a0, 0, 0x80000000u + 4 * 15, 0x80000000u),
    m::nop,
};
// Must equal the number of entries in mix, delay-slot nops included, because both mix benchmarks
// divide their time by it. The final jr and its nop run once per call and are not counted.
constexpr std::size_t mix_instructions = 17;

struct Compiled {
    N64Quarn::LiveGeneratorOutput out;
    // Kept beside the output because the generator is given a raw pointer to these elements.
    // Returning a Compiled by move hands over the vector's heap buffer, so that pointer stays
    // valid.
    std::vector<std::int32_t> sections = std::vector<std::int32_t>(1, static_cast<std::int32_t>(0x80000000u));
};

Compiled compile_mix() {
    std::vector<std::uint32_t> code = mix;
    code.push_back(m::jr(ra));
    code.push_back(m::nop);
    ModBuilder b;
    std::vector<std::uint8_t> binary;
    put_words(binary, 0, code);
    // One section holds one function that covers all of it: the 17 words of mix plus the return
    // and its delay slot, 19 words or 76 bytes.
    b.sections.push_back({0,
                          0,
                          0x80000000u,
                          static_cast<std::uint32_t>(4 * code.size()),
                          0,
                          {{0, static_cast<std::uint32_t>(4 * code.size())}},
                          {}});
    b.exports = {{0, b.name("mix")}};
    const std::vector<std::uint8_t> syms = b.build();
    N64Quarn::Context ctx;
    N64Quarn::parse_mod_symbols(syms.data(), syms.size(), binary.data(), binary.size(), {}, ctx);
    // The parser only received a pointer and a size, so the context is given its own copy of the
    // bytes before translation starts.
    ctx.image_bytes = binary;
    Compiled c;
    N64Quarn::LiveGeneratorInputs inputs;
    inputs.get_function = &find_leaf;
    inputs.local_section_addresses = c.sections.data();
    N64Quarn::LiveGenerator g(ctx.functions.size(), inputs);
    std::ostringstream text;
    N64Quarn::translate_function_live(g, ctx, 0, text, {}, true);
    c.out = g.finish();
    return c;
}

void BM_GeneratedMix(benchmark::State& state) {
    N64Quarn::init_decoder();
    platform::Reservation block = quarn::reserve_rdram();
    Compiled c = compile_mix();
    if (!c.out.good) {
        state.SkipWithError("translation failed");
        return;
    }
    CpuContext ctx;
    quarn::reset_context(ctx);
    // Set once, since neither the loop nor leaf writes t9. The counter in a0 has to be reloaded
    // for every call because the loop runs it down to zero.
    ctx.gpr[t9] = 0x80200000u;
    for (auto _ : state) {
        ctx.gpr[a0] = loops_per_call;
        // Guest registers are 64 bits wide and hold 32-bit addresses sign-extended, so data goes
        // in as 0xFFFFFFFF80100000.
        ctx.gpr[a1] = quarn::sign_extend(data);
        c.out.functions[0](block.data(), &ctx);
    }
    // A rate that is then inverted gives seconds per guest instruction; one iteration accounts for
    // 1000 * 17 = 17000 of them.
    state.counters["guest_instruction"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * loops_per_call * mix_instructions,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GeneratedMix);

// The same work written by hand over the RDRAM accessors, the way translated game code is.
void BM_HandWrittenMix(benchmark::State& state) {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx;
    quarn::reset_context(ctx);
    // The volatile pointer is read again for each call, which keeps the compiler from inlining
    // leaf and leaves an indirect call like the jalr in the mix.
    GameFunction volatile callee = &leaf;
    for (auto _ : state) {
        for (std::uint32_t n = loops_per_call; n != 0; --n) {
            const std::uint32_t sum = quarn::load_u32(rdram, data) + quarn::load_u32(rdram, data + 4);
            quarn::store_u32(rdram, data + 8, sum);
            std::uint32_t word = 0;
            // Gathers the unaligned word most significant byte first, as lwl/lwr do: bytes 11 22
            // 33 44 become 0x11223344, and the shifts 24, 16, 8, 0 below write them back in the
            // same order.
            for (std::uint32_t i = 0; i < 4; ++i) word = (word << 8) | quarn::load_u8(rdram, data + 0x11 + i);
            for (std::uint32_t i = 0; i < 4; ++i)
                quarn::store_u8(rdram, data + 0x21 + i, static_cast<std::uint8_t>(word >> (24 - 8 * i)));
            const float f = quarn::load_f32(rdram, data + 0x30);
            const float sq = f * f;
            quarn::store_f32(rdram, data + 0x34, sq + f);
            callee(rdram, &ctx);
        }
        // Makes the stores count as observed, so the compiler cannot drop them or merge them
        // across iterations.
        benchmark::ClobberMemory();
    }
    state.counters["guest_instruction"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * loops_per_call * mix_instructions,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HandWrittenMix);

// --- Translation of a large synthetic mod --------------------------------------------------------

constexpr std::uint32_t function_count = 2000;
// Every function has exactly this length, so function f starts at byte 800 * f and the jump tables
// begin at 2000 * 800 = 1600000.
constexpr std::uint32_t function_words = 200;

struct SyntheticMod {
    std::vector<std::uint8_t> syms, binary;
};

// Each function: a relocated address (HI16/LO16 pair), a jump table of four cases, loads,
// stores and arithmetic, a call of the next function, and a return.
SyntheticMod synthetic_mod() {
    ModBuilder b;
    std::vector<std::uint8_t> binary;
    ModBuilder::Section code{0, 0, 0x80000000u, function_count * function_words * 4, 0, {}, {}};
    const std::uint32_t table_base = function_count * function_words * 4;
    ModBuilder::Section tables{0, table_base, 0x80000000u + table_base, function_count * 16, 0, {}, {}};
    for (std::uint32_t f = 0; f < function_count; ++f) {
        const std::uint32_t start = f * function_words * 4;
        const std::uint32_t vram = 0x80000000u + start;
        const std::uint32_t table = 0x80000000u + table_base + 16 * f;
        // addiu sign-extends its immediate, so the high half is rounded up by 0x8000 first. For f
        // = 352 the table is at 0x80188000: lui loads 0x8019 and addiu subtracts 0x8000.
        std::vector<std::uint32_t> w = {m::lui(2, (table + 0x8000) >> 16),
                                        m::addiu(2, 2, table & 0xFFFF),
                                        m::addu(2, 2, 4),
                                        m::lw(2, 0, 2),
                                        m::jr(2),
                                        m::nop};
        for (std::uint32_t k = 0; k < 4; ++k) {
            w.push_back(m::addiu(3, 0, k));
            w.push_back(m::j(vram + 4 * 14));
            w.push_back(m::nop);
        }
        // 14: the body
        while (w.size() < function_words - 4) {
            const std::uint32_t i = static_cast<std::uint32_t>(w.size());
            switch (i % 5) {
            case 0: w.push_back(m::lw(8, (i * 4) & 0x7FFC, 29)); break;
            case 1: w.push_back(m::addu(9, 8, 9)); break;
            case 2: w.push_back(m::sw(9, 0x40, 5)); break;
            case 3: w.push_back(m::sll(10, 9, 3)); break;
            default: w.push_back(m::ori(11, 10, i)); break;
            }
        }
        // The last function wraps round to call function 0, so every call target lies inside the
        // code section. The four words pushed from here bring the 196 already present to 200.
        const std::uint32_t callee = 0x80000000u + ((f + 1) % function_count) * function_words * 4;
        w.push_back(m::jal(callee));
        w.push_back(m::nop);
        w.push_back(m::jr(31));
        w.push_back(m::nop);
        put_words(binary, start, w);
        // The cases follow the six dispatch words and take three words each, hence entries 24, 36,
        // 48 and 60 bytes into the function.
        put_words(binary, table_base + 16 * f, {vram + 24, vram + 36, vram + 48, vram + 60});
        code.functions.push_back({start, function_words * 4});
        // The second value is the MIPS relocation type: 5 for HI16, 6 for LO16, 4 for a jump
        // target and 2 for a full word. The last is 0x80000001 for targets in the tables and
        // 0x80000000 for targets in the code.
        code.relocs.push_back({start, 5, table_base + 16 * f - table_base, 0x80000001u});
        code.relocs.push_back({start + 4, 6, table_base + 16 * f - table_base, 0x80000001u});
        code.relocs.push_back({start + 4 * (function_words - 4), 4, callee - 0x80000000u, 0x80000000u});
        for (std::uint32_t k = 0; k < 4; ++k)
            tables.relocs.push_back({16 * f + 4 * k, 2, start + 24 + 12 * k, 0x80000000u});
    }
    // The order matters, as the relocations tell the two sections apart by their position here.
    b.sections = {code, tables};
    return {b.build(), binary};
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports this in KiB. It is the high-water mark of the whole process, so benchmarks
    // that ran earlier count towards it too.
    return usage.ru_maxrss;
}

void BM_ParseSyntheticMod(benchmark::State& state) {
    const SyntheticMod mod = synthetic_mod();
    for (auto _ : state) {
        // A fresh context per iteration makes each parse start from nothing; its destruction is
        // timed as well.
        N64Quarn::Context ctx;
        const auto e = N64Quarn::parse_mod_symbols(mod.syms.data(), mod.syms.size(), mod.binary.data(),
                                                   mod.binary.size(), {}, ctx);
        benchmark::DoNotOptimize(e);
    }
    state.counters["functions"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * function_count, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (mod.syms.size() + mod.binary.size())));
}
BENCHMARK(BM_ParseSyntheticMod)->Unit(benchmark::kMillisecond);

void BM_TranslateSyntheticMod(benchmark::State& state) {
    N64Quarn::init_decoder();
    const SyntheticMod mod = synthetic_mod();
    N64Quarn::Context ctx;
    N64Quarn::parse_mod_symbols(mod.syms.data(), mod.syms.size(), mod.binary.data(), mod.binary.size(), {}, ctx);
    ctx.image_bytes = mod.binary;
    // One entry for each of the two sections. The translated code is never run here, so zero
    // addresses are enough.
    std::vector<std::int32_t> sections(2, 0);
    std::uint64_t code_bytes = 0;
    bool good = true;
    for (auto _ : state) {
        N64Quarn::LiveGeneratorInputs inputs;
        inputs.switch_error = [](const char*, std::uint32_t, std::uint32_t) {};
        inputs.local_section_addresses = sections.data();
        N64Quarn::LiveGenerator g(ctx.functions.size(), inputs);
        // good is kept across iterations: after one failure no further function is translated, and
        // the run is marked as an error once the loop ends.
        for (std::size_t i = 0; i < ctx.functions.size() && good; ++i) {
            std::ostringstream text;
            good = N64Quarn::translate_function_live(g, ctx, i, text, {}, true);
        }
        N64Quarn::LiveGeneratorOutput out = g.finish();
        good = good && out.good;
        // Summed over all iterations, so the rate counter below shows bytes of generated code per
        // second, not the size of one translation.
        code_bytes += out.code_size;
    }
    if (!good) state.SkipWithError("translation failed");
    state.counters["functions"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * function_count, benchmark::Counter::kIsRate);
    state.counters["code_bytes"] = benchmark::Counter(static_cast<double>(code_bytes), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}
BENCHMARK(BM_TranslateSyntheticMod)->Unit(benchmark::kMillisecond);

} // namespace
