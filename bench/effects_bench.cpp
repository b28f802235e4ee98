// The effects code's hot paths. The sphere contact query of a 16-sphere object against a level
// object of 5,000 random triangles, through the level object's octree and through its part box
// (the same object with its octree word cleared), with the face and edge tests counted. And one
// per-frame particle pass over 150 live particles beside a pass in which all of them expire,
// each removal shifting the rest of the table down.

#include "game_functions.h"
#include "quarn/cpu_context.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"
#include "quarniled/game_code.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Lays out synthetic game objects by hand in emulated RDRAM, then times the game's own functions
// on them. Fixture builds the level and the sphere object once, and its replacements in the
// function slot table count tests or stand in for engine services. BM_ContactQuery sends every
// place down both search paths, and BM_ParticlePass uses a separate memory block and refills its
// table before each timed pass. In both, the slots have to be swapped before the first game
// function runs, and the old entries are put back at the end.
constexpr int triangle_count = 5000;
constexpr std::uint32_t sphere_count = 16;
constexpr std::uint32_t stack_top = 0x807FFC00u;
// The arrays must not run into each other. With 5,000 triangles the points take 36 * 5000 =
// 180,000 of the 983,040 bytes before indices, so the points are the first array to overflow,
// above 27,306 triangles.
constexpr std::uint32_t level = 0x80100000u, points = 0x80110000u, indices = 0x80200000u, normals = 0x80280000u,
                        tables = 0x80300000u, part_box = 0x80300100u;
// There are 0x300 bytes between ball_points and ball_tables, room for 64 points of 12 bytes, which
// bounds sphere_count.
constexpr std::uint32_t ball = 0x80310000u, ball_points = 0x80310100u, ball_tables = 0x80310400u,
                        ball_entries = 0x80310500u;
constexpr std::uint32_t identity = 0x80320000u, now_record = 0x80320100u, before_record = 0x80320200u;
// The heap ends 0x7FC00 bytes below stack_top, which leaves that much for the emulated stack to
// grow down into.
constexpr std::uint32_t heap = 0x80400000u, heap_end = 0x80780000u;

// Replacement functions receive just the memory and the CPU context, so the state they share with
// the benchmarks lives in these variables.
std::uint32_t heap_next = heap;
std::uint64_t face_tests = 0, edge_tests = 0, contacts = 0;

// A bump allocator: the size in a0 is rounded up to a multiple of 8 (13 becomes 16), and the
// zeroed block's address is returned in v0. When the block would pass heap_end, v0 is 0 and
// heap_next stays where it was.
void allocate_zeroed(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = (quarn::gpr_u32(ctx, reg::a0) + 7) & ~7u;
    std::uint32_t block = 0;
    if (heap_next + size <= heap_end) {
        block = heap_next;
        heap_next += size;
        quarn::fill_rdram(rdram, block, 0, size);
    }
    quarn::set_gpr_u32(ctx, reg::v0, block);
}
// The argument is the address of a variable that holds a pointer, not the pointer itself. The
// variable is cleared, but the block is not reused, since the bump heap has no way to take it
// back.
void free_variable(std::uint8_t* rdram, CpuContext* ctx) { quarn::store_u32(rdram, quarn::gpr_u32(ctx, reg::a0), 0); }
void nothing(std::uint8_t*, CpuContext*) {}
void count_contact(std::uint8_t*, CpuContext*) { ++contacts; }
// Calls the body directly because the slot for this address now holds this wrapper; going through
// the slot would recurse without end.
void counted_face(std::uint8_t* rdram, CpuContext* ctx) {
    ++face_tests;
    func_800C4AB4_body(rdram, ctx);
}
void counted_edge(std::uint8_t* rdram, CpuContext* ctx) {
    ++edge_tests;
    func_800C64B0_body(rdram, ctx);
}

void store(std::uint8_t* rdram, std::uint32_t a, float x, float y, float z) {
    quarn::store_f32(rdram, a, x);
    quarn::store_f32(rdram, a + 4, y);
    quarn::store_f32(rdram, a + 8, z);
}
// Writes an 88-byte record: the kind, a position at 4, and two 3x3 identity matrices. Each matrix
// takes 36 bytes, so the first runs from 0x10 to 0x34 and the second from 0x34 to 0x58, the
// record's end.
void put_record(std::uint8_t* rdram, std::uint32_t a, std::uint32_t kind, float x, float y, float z) {
    quarn::fill_rdram(rdram, a, 0, 88);
    quarn::store_u32(rdram, a, kind);
    store(rdram, a + 4, x, y, z);
    for (std::uint32_t part : {0x10u, 0x34u}) {
        store(rdram, a + part, 1, 0, 0);
        store(rdram, a + part + 12, 0, 1, 0);
        store(rdram, a + part + 24, 0, 0, 1);
    }
}

struct Fixture {
    // Must stay declared before rdram, whose initializer reads it; it also owns the memory that
    // every emulated address here refers to.
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    std::vector<std::pair<GameFunction*, GameFunction>> saved;
    // The level's octree word as the build left it, kept so that use_octree can put it back after
    // clearing it.
    std::uint32_t octree = 0;
    std::vector<float> places; // 3 per query: where the object moves to

    void replace(std::uint32_t address, GameFunction f) {
        // The slot is dereferenced at once, so address must be one that the game's slot table
        // holds.
        GameFunction* slot = quarn::overlays::find_slot_in(quarn::game_code::game_slot_table(), address);
        saved.emplace_back(slot, *slot);
        *slot = f;
    }

    Fixture() {
        quarn::reset_context(ctx);
        replace(0x80089308u, allocate_zeroed);
        replace(0x800893B8u, free_variable);
        replace(0x8008AD94u, allocate_zeroed);
        replace(0x8008C03Cu, nothing);
        replace(0x8008C078u, nothing);
        replace(0x800BB610u, count_contact);
        replace(0x800C4AB4u, counted_face);
        replace(0x800C64B0u, counted_edge);
        heap_next = heap;
        put_record(rdram, identity, 1, 0, 0, 0);
        quarn::store_u32(rdram, 0x800F5BF8u, identity);

        // The fixed seed gives the same triangles and places on every run with the same standard
        // library. Adding or reordering draws changes everything drawn after them.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0.0f, 100.0f), edge(-2.0f, 2.0f);
        for (std::uint32_t t = 0; t < triangle_count; ++t) {
            const float x = u(rng), y = u(rng), z = u(rng);
            float p[3][3] = {{x, y, z},
                             {x + edge(rng), y + edge(rng), z + edge(rng)},
                             {x + edge(rng), y + edge(rng), z + edge(rng)}};
            for (std::uint32_t k = 0; k < 3; ++k) {
                store(rdram, points + 36 * t + 12 * k, p[k][0], p[k][1], p[k][2]);
                // Triangles share no points: triangle 2 uses points 6, 7 and 8, which matches the
                // 36 bytes per triangle in the points array.
                quarn::store_u32(rdram, indices + 12 * t + 4 * k, 3 * t + k);
            }
            // The unit normal is the cross product of the two edges leaving the first corner, so
            // swapping the other two corners would flip it.
            const float ax = p[1][0] - x, ay = p[1][1] - y, az = p[1][2] - z;
            const float bx = p[2][0] - x, by = p[2][1] - y, bz = p[2][2] - z;
            float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            store(rdram, normals + 12 * t, nx / len, ny / len, nz / len);
        }
        const std::uint32_t type = tables, element_address = tables + 4, element = tables + 0x20;
        quarn::store_u32(rdram, type, 1);
        quarn::store_u32(rdram, element_address, element);
        quarn::store_u32(rdram, element + 0x04, triangle_count);
        quarn::store_u32(rdram, element + 0x0C, indices);
        quarn::store_u32(rdram, element + 0x14, normals);
        quarn::store_u32(rdram, element + 0x24, 0); // part 0
        // First corners lie in 0 to 100 and the others within 2 of them, so this box encloses
        // every triangle. Widening the edge range means widening the box too.
        store(rdram, part_box, -2, -2, -2);
        store(rdram, part_box + 12, 102, 102, 102);
        quarn::fill_rdram(rdram, level, 0, 0x44);
        quarn::store_u32(rdram, level + 0x00, points);
        quarn::store_u32(rdram, level + 0x0C, type);
        // This is the address of the word that holds the element's address, not of the element, so
        // readers go through two pointers.
        quarn::store_u32(rdram, level + 0x10, element_address);
        quarn::store_u32(rdram, level + 0x20, part_box);
        quarn::store_u32(rdram, level + 0x34, 3 * triangle_count);
        quarn::store_u32(rdram, level + 0x38, 1);
        quarn::store_u32(rdram, level + 0x40, 1);

        // The moving object: 16 spheres of radius 0.5 in a 4 x 4 block 1 apart.
        for (std::uint32_t k = 0; k < sphere_count; ++k) {
            // Sphere 6, for example, sits at (2, 1, 0); its entry below holds the radius and the
            // point index 6.
            store(rdram, ball_points + 12 * k, static_cast<float>(k % 4), static_cast<float>(k / 4), 0);
            quarn::store_f32(rdram, ball_entries + 12 * k, 0.5f);
            quarn::store_u32(rdram, ball_entries + 12 * k + 4, 1);
            quarn::store_u32(rdram, ball_entries + 12 * k + 8, k);
        }
        const std::uint32_t spheres = ball_tables + 0x20;
        quarn::store_u32(rdram, ball_tables, 7);
        quarn::store_u32(rdram, ball_tables + 4, spheres);
        quarn::store_u32(rdram, spheres, ball_entries);
        quarn::store_u32(rdram, spheres + 4, sphere_count);
        quarn::store_u32(rdram, spheres + 8, 0xFFFFFFFFu);
        quarn::fill_rdram(rdram, ball, 0, 0x44);
        quarn::store_u32(rdram, ball + 0x00, ball_points);
        quarn::store_u32(rdram, ball + 0x0C, ball_tables);
        quarn::store_u32(rdram, ball + 0x10, ball_tables + 4);
        quarn::store_u32(rdram, ball + 0x34, sphere_count);
        quarn::store_u32(rdram, ball + 0x38, 1);
        for (int i = 0; i < 16; ++i) {
            places.push_back(u(rng));
            places.push_back(u(rng));
            places.push_back(u(rng));
        }

        // The build gets only the level's address, so the level's record, points, indices and
        // normals must all be in memory by now, and the allocator replacements in place.
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        func_8006D530(rdram, &ctx);
        quarn::set_gpr_u32(&ctx, reg::a0, level);
        quarn::set_gpr_u32(&ctx, reg::a1, 10);
        quarn::set_gpr_u32(&ctx, reg::a2, 5);
        quarn::set_gpr_u32(&ctx, reg::a3, 4);
        func_8006E1C4(rdram, &ctx);
        func_8006D54C(rdram, &ctx);
        octree = quarn::load_u32(rdram, level + 0x14);
    }
    ~Fixture() {
        // Undone in reverse order, so that a slot replaced twice would end with its first saved
        // function.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) *it->first = it->second;
    }

    // One query with the object stepping down by 0.3 onto place i.
    void query(std::size_t i) {
        // i must be below 16, the number of places drawn by the constructor.
        const float x = places[3 * i], y = places[3 * i + 1], z = places[3 * i + 2];
        put_record(rdram, before_record, 2, x, y, z + 0.3f);
        put_record(rdram, now_record, 2, x, y, z);
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        // The first four arguments travel in a0 to a3 and the rest on the stack from sp + 0x10, as
        // the MIPS o32 convention has it. The stack pointer is set again for each query, so these
        // offsets hold.
        quarn::store_u32(rdram, stack_top + 0x10, identity);
        quarn::store_u32(rdram, stack_top + 0x14, 0);
        quarn::store_u32(rdram, stack_top + 0x18, 0);
        quarn::store_u32(rdram, stack_top + 0x1C, 1);
        quarn::store_u32(rdram, stack_top + 0x20, 0);
        quarn::set_gpr_u32(&ctx, reg::a0, ball);
        quarn::set_gpr_u32(&ctx, reg::a1, before_record);
        quarn::set_gpr_u32(&ctx, reg::a2, now_record);
        quarn::set_gpr_u32(&ctx, reg::a3, level);
        func_800C46F8(rdram, &ctx);
    }
    void use_octree(bool on) { quarn::store_u32(rdram, level + 0x14, on ? octree : 0); }
};

Fixture& fixture() {
    // Built on the first call and kept until the program exits, so repeated runs of the benchmark
    // function reuse one level and one octree.
    static Fixture f;
    return f;
}

// Both paths over the same places in each iteration; the counters are tests per query and the
// time ratio of the part-box path over the octree path.
void BM_ContactQuery(benchmark::State& state) {
    Fixture& f = fixture();
    using clock = std::chrono::steady_clock;
    clock::duration by_octree{}, by_part{};
    std::uint64_t octree_tests = 0, part_tests = 0, queries = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < f.places.size() / 3; ++i) {
            // The test counts are cleared before each path and added up after it, so neither path
            // is charged with the other's tests. Writing the two position records is part of query
            // and so counts in both times.
            face_tests = edge_tests = 0;
            f.use_octree(true);
            const auto t0 = clock::now();
            f.query(i);
            const auto t1 = clock::now();
            octree_tests += face_tests + edge_tests;
            face_tests = edge_tests = 0;
            f.use_octree(false);
            f.query(i);
            const auto t2 = clock::now();
            part_tests += face_tests + edge_tests;
            by_octree += t1 - t0;
            by_part += t2 - t1;
            ++queries;
        }
    }
    f.use_octree(true);
    // Divides by queries, not iterations: one iteration makes 16 queries, so 320 tests in it would
    // show as 20.
    state.counters["octree_tests"] = static_cast<double>(octree_tests) / static_cast<double>(queries);
    state.counters["part_box_tests"] = static_cast<double>(part_tests) / static_cast<double>(queries);
    state.counters["speedup"] = static_cast<double>(by_part.count()) / static_cast<double>(by_octree.count());
}
BENCHMARK(BM_ContactQuery)->Unit(benchmark::kMillisecond);

// ---- particles ----

constexpr std::uint32_t particle_table = 0x800ECC2Cu, particle_count = 0x800CA4A0u, previous_pass = 0x800CA4BCu;
std::uint64_t clock_count = 0;

void fake_clock(std::uint8_t*, CpuContext* ctx) {
    // A 64-bit result goes back as two halves, the high word in v0 and the low word in v1. The
    // 93,750,000 set below fits in 32 bits, so v0 is 0.
    quarn::set_gpr_u32(ctx, reg::v0, static_cast<std::uint32_t>(clock_count >> 32));
    quarn::set_gpr_u32(ctx, reg::v1, static_cast<std::uint32_t>(clock_count));
}

void BM_ParticlePass(benchmark::State& state, bool expiring) {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    quarn::reset_context(ctx);
    std::vector<std::pair<GameFunction*, GameFunction>> saved;
    auto replace = [&](std::uint32_t address, GameFunction f) {
        GameFunction* slot = quarn::overlays::find_slot_in(quarn::game_code::game_slot_table(), address);
        saved.emplace_back(slot, *slot);
        *slot = f;
    };
    replace(0x8000D0A0u, fake_clock);
    replace(0x800BD548u, nothing); // the update and drawing of one particle
    replace(0x800977D0u, nothing);
    for (auto _ : state) {
        // A pass may change the table, its count and the stored time, so all are rewritten before
        // each pass, with the timer stopped to keep the refill out of the result.
        state.PauseTiming();
        for (std::uint32_t i = 0; i < 150; ++i) {
            // Records are 72 bytes apart, so the last of the 150 starts at 149 * 72 = 10,728 bytes
            // into the table.
            const std::uint32_t p = particle_table + 72 * i;
            quarn::fill_rdram(rdram, p, 0, 72);
            quarn::store_u32(rdram, p, expiring ? 0x10001u : 1u); // timed with 0 s to live, or untimed
            quarn::store_f32(rdram, p + 0x44, 255.0f);
        }
        quarn::store_u32(rdram, particle_count, 150);
        quarn::store_f32(rdram, previous_pass, 1.0f);
        clock_count = 2 * 46875000ull;
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        state.ResumeTiming();
        func_800BC844(rdram, &ctx);
    }
    // Restored after every run of this function, since the next run saves whatever the slots hold
    // at that moment.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) *it->first = it->second;
    benchmark::DoNotOptimize(quarn::load_u32(rdram, particle_count));
}
BENCHMARK_CAPTURE(BM_ParticlePass, live, false);
BENCHMARK_CAPTURE(BM_ParticlePass, all_expire, true);

} // namespace
