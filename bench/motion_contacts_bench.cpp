// The contact query of the motion step over 0, 10 and 75 gathered contacts of mixed surfaces
// (blocking, event, soft pairs, markers, back-facing): the whole query with the gatherer standing in
// as a copy of prepared entries into the contact array, the gatherer's copy alone, and a memcpy of
// the same 108-byte entries as the floor. The per-contact figures are what the query adds.
//
// Also one step of the kind-0 goal-following mover: the common case (no contact) and the worst
// (a sweep that meets a plane on every query, five planes and then their creases, eleven queries).

#include "game_functions.h"
#include "harness/contact_gatherer.h"
#include "harness/fakes.h"
#include "quarn/cpu_context.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Game code's stack frames grow down from here; stack arguments lie above, where query writes up
// to 0x18 past it. 0x400 bytes remain before 0x80800000, the end of an 8 MB RDRAM.
constexpr std::uint32_t stack_top = 0x807FFC00u;
constexpr std::uint32_t count_at = 0x80470000u, contacts = 0x80471000u, record = 0x80472000u, node = 0x80473000u,
                        world = 0x80473100u, actor_data = 0x80473200u, script = 0x80473300u, start = 0x80474000u,
                        end = 0x80474100u, prepared = 0x80480000u, elements = 0x80476000u, surfaces = 0x80477000u;

// Guest memory for one contact query over n entries, built once before the timed loop. It holds
// the entries twice: in guest memory for gather, and in host vectors for the memcpy floor.
struct World {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    std::uint32_t n = 0;
    std::vector<std::uint8_t> host; // the prepared entries, for the memcpy floor
    std::vector<std::uint8_t> host_copy;

    // Builds the i-th 16-byte element and its 4-byte surface, links them through the word at
    // +0x0C, and puts the flags in the surface's second halfword. Element 2, for example, lies at
    // 0x80476020 with its surface at 0x80477008. Reusing an index overwrites the earlier pair.
    std::uint32_t element(std::uint32_t i, std::uint32_t flags) {
        const std::uint32_t e = elements + 0x10 * i, s = surfaces + 4 * i;
        quarn::store_u32(rdram, e + 0x0C, s);
        quarn::store_u16(rdram, s + 2, static_cast<std::uint16_t>(flags));
        return e;
    }

    explicit World(std::uint32_t count) : n(count) {
        quarn::store_f32(rdram, record + 0x18, 0.5f);
        quarn::store_u32(rdram, record + 0x0C, 0x7);
        quarn::store_u32(rdram, node + 0x04, actor_data);
        quarn::store_u32(rdram, actor_data + 0x0C, script);
        quarn::store_u32(rdram, node + 0x24, world);
        quarn::store_f32(rdram, world + 0x20, 1.0f);
        quarn::store_f64(rdram, 0x800CC230u, 0.5);
        // x of the sweep's end point: positions here begin one word into the structure, as the + 4
        // in mover_gather also shows.
        quarn::store_f32(rdram, end + 0x04, 1.0f);
        // Five elements take indices 0 to 4, so 0x50 is the next free 16-byte place. It goes to an
        // element whose surface word is all ones instead of an address.
        const std::uint32_t plain = element(0, 0), event = element(1, 0x8100), soft = element(2, 0x4000),
                            marker_own = element(3, 0x0008), marker = element(4, 0x0004), none = elements + 0x50;
        quarn::store_u32(rdram, none + 0x0C, 0xFFFFFFFFu);
        for (std::uint32_t i = 0; i < n; ++i) {
            harness::ContactRecord c;
            // Rises with i, from 0.1 for the first entry to 0.84 for i = 74, so the entries are in
            // ascending order, have distinct values and stay below 1.
            c.t = 0.1f + 0.01f * static_cast<float>(i);
            // Turns the normal 0.3 radians further about z for each contact, so that neighbouring
            // entries face different ways; the direction is the opposite of the normal's
            // horizontal part.
            const float a = 0.3f * static_cast<float>(i);
            c.normal = {std::cos(a), std::sin(a), 0.2f};
            c.point = {static_cast<float>(i), 1, 0};
            c.direction = {-std::cos(a), -std::sin(a), 0};
            c.reach = 1;
            c.own = plain;
            // The kinds take turns, so 10 contacts hold two of each and 75 hold fifteen. Apart
            // from the soft and marker cases, the contact's own element stays plain.
            switch (i % 5) {
            case 0: c.touched = plain; break;
            case 1: c.touched = event; break;
            case 2: c.touched = c.own = soft; break;
            case 3: c.own = marker_own, c.touched = marker, c.normal = {0, 0, 1}; break;
            default: c.touched = none; break;
            }
            c.write(rdram, prepared + 108 * i);
        }
        // Masking turns the guest address into an offset from the host base: 0x80480000 becomes
        // 0x480000. The copy must come after the loop that writes the entries.
        host.assign(rdram + (prepared & 0xFFFFFF), rdram + (prepared & 0xFFFFFF) + 108 * n);
        host_copy.resize(host.size());
    }
    // Runs one query and returns its v0. Arguments follow the MIPS o32 convention: four in a0 to
    // a3, then the fifth from sp + 0x10, because the first 16 bytes are kept for the register
    // arguments. Registers are set again on every call since the called code may change them.
    std::uint32_t query() {
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        quarn::set_gpr_u32(&ctx, reg::a0, count_at);
        quarn::set_gpr_u32(&ctx, reg::a1, contacts);
        quarn::set_gpr_u32(&ctx, reg::a2, record);
        quarn::set_gpr_u32(&ctx, reg::a3, node);
        quarn::store_u32(rdram, stack_top + 0x10, start);
        quarn::store_u32(rdram, stack_top + 0x14, end);
        quarn::store_u32(rdram, stack_top + 0x18, 0);
        func_8007BFB0(rdram, &ctx);
        return quarn::gpr_u32(&ctx, reg::v0);
    }
};

// The replacement functions have a fixed signature with no room for user data, so gather finds its
// world here. It must be set before the first gather and point to a world that outlives the loop.
World* g_world = nullptr;

// The gatherer: the prepared entries copied word by word into the caller's array.
void gather(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t to = quarn::gpr_u32(ctx, reg::a0);
    // 27 words make one 108-byte entry, so 10 contacts copy 270 words. The count goes back in v0;
    // a0 is left as it was, which lets the copy-alone benchmark set it just once.
    for (std::uint32_t i = 0; i < 27 * g_world->n; ++i)
        quarn::store_u32(rdram, to + 4 * i, quarn::load_u32(rdram, prepared + 4 * i));
    quarn::set_gpr_u32(ctx, reg::v0, g_world->n);
}
// Does nothing and leaves v0 alone, so classification adds only the cost of the call to the
// query's time.
void classify(std::uint8_t*, CpuContext*) {}

void BM_ContactQuery(benchmark::State& state) {
    World w(static_cast<std::uint32_t>(state.range(0)));
    g_world = &w;
    harness::ScopedSlot gatherer(0x800C3580u, gather), classification(0x8007C748u, classify);
    for (auto _ : state) benchmark::DoNotOptimize(w.query());
    // A rate, inverted: elapsed time divided by iterations times contacts. With no contacts the
    // divisor is taken as 1, so the figure is then the time of a whole query.
    state.counters["per_contact_ns"] = benchmark::Counter(static_cast<double>(state.iterations()) *
                                                              static_cast<double>(std::max<std::uint32_t>(w.n, 1)),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ContactQuery)->Arg(0)->Arg(10)->Arg(75);

void BM_ContactGathererCopyAlone(benchmark::State& state) {
    World w(static_cast<std::uint32_t>(state.range(0)));
    g_world = &w;
    quarn::set_gpr_u32(&w.ctx, reg::a0, contacts);
    for (auto _ : state) {
        gather(w.rdram, &w.ctx);
        benchmark::DoNotOptimize(w.rdram);
    }
}
BENCHMARK(BM_ContactGathererCopyAlone)->Arg(10)->Arg(75);

void BM_ContactEntriesMemcpyFloor(benchmark::State& state) {
    World w(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        std::memcpy(w.host_copy.data(), w.host.data(), w.host.size());
        benchmark::DoNotOptimize(w.host_copy.data());
    }
    state.counters["per_contact_ns"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(w.n),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// There is no run with 0 contacts, as the counter above divides by w.n without a lower bound.
BENCHMARK(BM_ContactEntriesMemcpyFloor)->Arg(10)->Arg(75);

// ---- the kind-0 step ----

constexpr std::uint32_t k_record = 0x80490000u, k_extension = 0x80491000u, k_goal = 0x80492000u, k_node = 0x80493000u,
                        k_local = 0x80493100u, k_global = 0x80493200u, k_identity = 0x80493300u, k_buffer = 0x80495000u;

// Guest memory for one kind-0 step. The constructor writes what stays the same for all steps,
// reset what each step starts from; mover_gather reads walls and counts in sweeps.
struct MoverWorld {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    bool walls = false;
    std::uint32_t sweeps = 0;

    MoverWorld() {
        quarn::store_u32(rdram, k_record + 0x0C, 0x4007);
        quarn::store_u32(rdram, k_record + 0x150, k_extension);
        quarn::store_u32(rdram, 0x800C8990u, k_buffer);
        quarn::store_u32(rdram, 0x800F5BF8u, k_identity);
        quarn::store_u32(rdram, k_identity, 1);
        // A stride of 16 bytes is one row of three floats plus one float, so the ones fall on the
        // diagonals of two packed 3x3 matrices, at 0x10 and 0x34. The second ends at 0x58, which
        // is the 88 bytes reset copies.
        for (std::uint32_t i = 0; i < 3; ++i) {
            quarn::store_f32(rdram, k_identity + 0x10 + 16 * i, 1.0f);
            quarn::store_f32(rdram, k_identity + 0x34 + 16 * i, 1.0f);
        }
        quarn::store_u32(rdram, k_node + 0x20, k_local);
        quarn::store_u32(rdram, k_node + 0x24, k_global);
        quarn::store_u16(rdram, k_record + 0x25E, 0x0001 | 0x0004);
        put(k_record + 0x260, {100, 100, 100});
        put(k_record + 0x270, {0, 0, 1});
        // Each offset is the word right after one of the two vectors above: 0x260 + 12 = 0x26C and
        // 0x270 + 12 = 0x27C.
        for (std::uint32_t k : {0x26Cu, 0x27Cu}) quarn::store_f32(rdram, k_record + k, 2.0f);
        quarn::store_f32(rdram, k_record + 0x224, 10.0f);
    }
    void put(std::uint32_t a, const std::array<float, 3>& v) {
        for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, a + 4 * i, v[i]);
    }
    // Back to the same start for every step.
    void reset() {
        for (std::uint32_t t : {k_local, k_global})
            for (std::uint32_t i = 0; i < 88; i += 4)
                quarn::store_u32(rdram, t + i, quarn::load_u32(rdram, k_identity + i));
        put(k_record + 0x218, {4, 3, 1});
        put(k_record + 0x20C, {0, -10, 0});
        put(k_goal + 0x10, {0, -5, 0});
        put(k_extension + 0xF8, {1, 0, 0});
        // Without this the next step would begin at a different plane, and the count would add up
        // over all iterations.
        sweeps = 0;
    }
    void step() {
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        quarn::set_gpr_u32(&ctx, reg::a0, k_record);
        quarn::set_gpr_u32(&ctx, reg::a1, k_node);
        quarn::set_gpr_u32(&ctx, reg::a2, k_goal);
        quarn::set_gpr_u32(&ctx, reg::a3, 0);
        // The time step, one thirtieth of a second, is the fifth argument and so goes on the
        // stack.
        quarn::store_f32(rdram, stack_top + 0x10, 1.0f / 30.0f);
        func_800721B8(rdram, &ctx);
    }
};

MoverWorld* g_mover = nullptr;

// Planes in turn, each met half-way along the sweep with its surface 0.5 beyond the contact
// position: five of them, then the first two again (creases).
void mover_gather(std::uint8_t* rdram, CpuContext* ctx) {
    MoverWorld& w = *g_mover;
    // Without walls, no contact is reported and the call is not counted.
    if (!w.walls) return quarn::set_gpr_u32(ctx, reg::v0, 0);
    const std::uint32_t i = w.sweeps++;
    // Sweeps 0 to 4 give angles 0, 0.4, 0.8, 1.2 and 1.6; sweep 5 is back at 0 with the normal
    // {-1, 0, 0} of sweep 0. The growing z part tilts the later planes.
    const float a = 0.4f * static_cast<float>(i % 5);
    const std::array<float, 3> n{-std::cos(a), std::sin(a), 0.05f * static_cast<float>(i % 5)};
    const std::uint32_t s = quarn::gpr_u32(ctx, reg::a2) + 4, q = quarn::gpr_u32(ctx, reg::a3) + 4;
    std::array<float, 3> k{};
    for (std::uint32_t c = 0; c < 3; ++c) {
        const float sc = quarn::load_f32(rdram, s + 4 * c), qc = quarn::load_f32(rdram, q + 4 * c);
        // The midpoint of the sweep, which has to agree with the contact's t of 0.5 below.
        k[c] = sc + 0.5f * (qc - sc);
    }
    harness::ContactRecord contact;
    contact.t = 0.5f;
    contact.normal = n;
    // Half a unit from the midpoint, against the normal: for the first plane, n = {-1, 0, 0}, the
    // point is k moved by +0.5 in x.
    contact.point = {k[0] - 0.5f * n[0], k[1] - 0.5f * n[1], k[2] - 0.5f * n[2]};
    contact.direction = {-n[0], -n[1], -n[2]};
    contact.write(rdram, quarn::gpr_u32(ctx, reg::a0));
    quarn::set_gpr_u32(ctx, reg::v0, 1);
}
// Takes its double in f12 and returns it in f0, as the o32 convention has it, with the host's acos
// doing the work.
void host_acos(std::uint8_t*, CpuContext* c) { c->fpr[0].d = std::acos(c->fpr[12].d); }

void BM_Kind0Step(benchmark::State& state) {
    MoverWorld w;
    g_mover = &w;
    w.walls = state.range(0) != 0;
    harness::ScopedSlot gatherer(0x800C3580u, mover_gather), arc_cosine(0x80015958u, host_acos);
    std::uint32_t sweeps = 0;
    for (auto _ : state) {
        // The reset is inside the timed loop, so both variants include its 44 copied words and
        // four vectors.
        w.reset();
        w.step();
        sweeps = w.sweeps;
        benchmark::DoNotOptimize(w.rdram);
    }
    // mover_gather leaves sweeps at 0 when there are no walls, so that case reports a fixed 1;
    // with walls it is the count of the last step.
    state.counters["queries"] = static_cast<double>(w.walls ? sweeps : 1);
}
BENCHMARK(BM_Kind0Step)->ArgName("walls")->Arg(0)->Arg(1);

} // namespace
