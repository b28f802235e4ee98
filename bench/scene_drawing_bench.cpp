// Scene drawing at every frame: the drawing walk over 500 geometry nodes (chains 5 to 10 deep)
// in two views, per drawn object, beside a floor that block-copies the same number of command,
// matrix and light bytes into RDRAM; and the texture loader, 2,000 calls a frame over 100
// materials, its cache-hit path beside exact mode, which rebuilds every load block.

#include "game_functions.h"
#include "quarn/cpu_context.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"
#include "quarniled/game_code.h"

#include "game_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using game_bench::bump_allocate;
using game_bench::next_block;
using game_bench::SlotSwap;

// A Fixture lays out an RDRAM image by hand, with write pointers, capacities, views, nodes and
// materials, and then runs game routines against it through one shared CPU context. The scene
// benchmarks build their nodes once, outside the timed loop, and draw_frame rewinds the output
// buffers before each pair of views, so the distance a write pointer has moved is the output of
// one frame. The floor benchmark takes its copy size from one such frame. The loader benchmark
// skips the scene and drives the texture routine directly, carrying the list pointer from call to
// call.
constexpr std::uint32_t stack_top = 0x807FFC00u, heap = 0x80400000u;
// The four output buffers start 0x80000 bytes apart. A list of 0x8000 commands at 8 bytes each
// takes 0x40000, so half of each list's span stays free behind it; raise a capacity only with that
// spacing in mind.
constexpr std::uint32_t main_list = 0x80200000u, secondary_list = 0x80280000u, matrices = 0x80300000u,
                        vertices = 0x80380000u, list_capacity = 0x8000, matrix_capacity = 0x1000,
                        vertex_capacity = 0x4000;
// view() steps through these areas by 0x80, 0x100 and 0x100 bytes per view. The records have 0x400
// bytes before the cameras begin, so view numbers 0 to 3 fit without overlap.
constexpr std::uint32_t view_blocks = 0x80100000u, view_records = 0x80100400u, cameras = 0x80100800u,
                        identity = 0x80101000u, texels = 0x80120000u;

// Follows the MIPS float calling convention: arguments in f12 and f14, result in f0. If either
// input is NaN the comparison is false and the second argument is returned.
void float_max(std::uint8_t*, CpuContext* ctx) {
    const float a = quarn::fpr_f32(ctx, 12), b = quarn::fpr_f32(ctx, 14);
    quarn::set_fpr_f32(ctx, 0, a > b ? a : b);
}
// Ignores its arguments and answers every request with the same texel address, so no texture data
// has to be set up or fetched.
void page_cache(std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, texels); }

// Member order matters: rdram takes its pointer from block, so block has to be declared first. The
// slot swaps are members too and therefore last as long as the fixture.
struct Fixture {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    SlotSwap allocator{0x8008AD94u, bump_allocate};
    SlotSwap maximum{0x800032A0u, float_max};
    SlotSwap pages{0x8009A574u, page_cache};

    Fixture() {
        // The allocation cursor is shared state outside the fixture, so each new fixture puts it
        // back to the start of the heap area.
        next_block = heap;
        // Game routines keep their frames on the emulated stack, so this comes before the first
        // call, which reset_pointers makes at the end of the constructor.
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        quarn::store_u32(rdram, 0x800E3E2C, list_capacity);
        quarn::store_u32(rdram, 0x800E1548, list_capacity);
        quarn::store_u32(rdram, 0x800E7284, matrix_capacity);
        quarn::store_u32(rdram, 0x800E3F34, vertex_capacity);
        quarn::store_u32(rdram, 0x800F5C1C, main_list);
        quarn::store_u32(rdram, 0x800E71EC, secondary_list);
        quarn::store_u32(rdram, 0x800E5B18, matrices);
        quarn::store_u32(rdram, 0x800F5BCC, vertices);
        quarn::store_u32(rdram, 0x800C8C30, secondary_list);
        quarn::store_f32(rdram, 0x800C8D90, 1.0f);
        quarn::store_f32(rdram, 0x800C8D94, 1.0f);
        quarn::store_u16(rdram, 0x800E3F30, 255);
        quarn::store_u8(rdram, 0x800C8DBB, 1);
        quarn::store_f32(rdram, 0x800E0EC0, 1.0f);
        quarn::store_u32(rdram, 0x800F5BF8, identity);
        quarn::store_u32(rdram, identity, 1);
        // A step of 16 bytes is one row of three floats plus one more float, so the loop fills the
        // diagonals of two packed 3 x 3 matrices. The first takes 36 bytes from +0x10, and the
        // second starts right behind it at +0x34.
        for (std::uint32_t r = 0; r < 3; ++r) {
            quarn::store_f32(rdram, identity + 0x10 + 16 * r, 1.0f);
            quarn::store_f32(rdram, identity + 0x34 + 16 * r, 1.0f);
        }
        reset_pointers();
    }
    // Rewinds the four write pointers to their buffer starts. Without this, output would pile up
    // from frame to frame and the byte counts in draw_frame would cover more than one frame.
    void reset_pointers() {
        quarn::store_u32(rdram, 0x800C8C28, main_list);
        quarn::store_u32(rdram, 0x800C8C2C, secondary_list);
        quarn::store_u32(rdram, 0x800C8C34, matrices);
        quarn::store_u32(rdram, 0x800C8C38, vertices);
        // The argument lies 1592 bytes past the end of the secondary list: 0x80280000 + 0x40000 +
        // 0x638 = 0x802C0638, still below the matrices at 0x80300000.
        call(func_80093A98, secondary_list + 8 * list_capacity + 1592);
    }
    // Every call runs on the fixture's one context, so register state carries over between calls;
    // arguments left out are passed as 0.
    std::uint32_t call(GameFunction f, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0,
                       std::uint32_t a3 = 0) {
        return game_bench::call(rdram, ctx, f, a0, a1, a2, a3);
    }
    // A view with an identity camera and projection.
    std::uint32_t view(std::uint32_t k) {
        const std::uint32_t v = view_blocks + 0x80 * k, record = view_records + 0x100 * k, camera = cameras + 0x100 * k;
        quarn::store_u32(rdram, v + 0x68, record);
        quarn::store_u32(rdram, record, camera);
        call(func_80085598, camera + 0x0C);
        // Here the step is 20 bytes, a row of four floats plus one, which gives the diagonal of a
        // 4 x 4 matrix at +0x88, +0x9C, +0xB0 and +0xC4.
        for (std::uint32_t r = 0; r < 4; ++r) quarn::store_f32(rdram, record + 0x88 + 20 * r, 1.0f);
        return v;
    }
    // A material, untextured or with a 16 x 16 colour image.
    std::uint32_t material(bool textured) {
        const std::uint32_t m = call(func_8008AD94, 36);
        if (textured) {
            const std::uint32_t image = call(func_8008AD94, 24);
            quarn::store_u8(rdram, image + 0x10, 4);
            quarn::store_u8(rdram, image + 0x11, 4);
            quarn::store_u16(rdram, image + 0x12, 0x0004);
            // Only a textured material gets this image pointer; the untextured one used by the
            // scene skips the whole block.
            quarn::store_u32(rdram, m + 0x1C, image);
        }
        return m;
    }
    // A geometry node drawing one prebuilt list, its object sortable (one matrix).
    std::uint32_t geometry_node(std::uint32_t mat) {
        // Builds a chain of pointers from node to content, object, element list, element and
        // finally the material. Each node gets its own copies of these blocks, while the material
        // and the two addresses stored in the element are shared by all nodes.
        const std::uint32_t n = call(func_800AA36C);
        const std::uint32_t local = call(func_800A8EE0);
        call(func_80085598, local);
        quarn::store_u32(rdram, n + 0x20, local);
        const std::uint32_t obj = call(func_8008AD94, 68), types = call(func_8008AD94, 4),
                            elements = call(func_8008AD94, 4), element = call(func_8008AD94, 16),
                            content = call(func_8008AD94, 4);
        quarn::store_u32(rdram, obj + 0x0C, types);
        quarn::store_u32(rdram, obj + 0x10, elements);
        quarn::store_f32(rdram, obj + 0x28, 1.0f);
        quarn::store_u16(rdram, obj + 0x30, 0xFFFF);
        quarn::store_u16(rdram, obj + 0x32, 1);
        quarn::store_u32(rdram, obj + 0x38, 1);
        quarn::store_u32(rdram, types, 0x80);
        quarn::store_u32(rdram, elements, element);
        quarn::store_u32(rdram, element, mat);
        quarn::store_u32(rdram, element + 4, 0x80600000u);
        quarn::store_u32(rdram, element + 8, 0x80610000u);
        quarn::store_u32(rdram, content, obj);
        quarn::store_u32(rdram, n + 0x00, 8);
        quarn::store_u32(rdram, n + 0x04, content);
        quarn::store_u32(rdram, n + 0x2C, 0xFFFFFFFF);
        return n;
    }
};

// 500 nodes under 25 registered roots (the registry holds 32): each root carries three chains,
// so that the trees are 5 to 10 levels deep.
std::uint32_t build_scene(Fixture& f) {
    f.call(func_800A8F14);
    f.call(func_800A8F44);
    // One untextured material serves all 500 nodes, so the walk is not measured together with
    // texture images.
    const std::uint32_t mat = f.material(false);
    std::uint32_t nodes = 0;
    for (std::uint32_t r = 0; r < 25; ++r) {
        const std::uint32_t root = f.geometry_node(mat);
        f.call(func_800A9FCC, root);
        // The three lengths always add up to 19, which with the root makes 20 nodes per tree and
        // 500 in all. For r = 0 they are 4, 9 and 6; for r = 5 they are 9, 9 and 1.
        const std::uint32_t a = 4 + r % 6, chains[3] = {a, 9, 19 - a - 9};
        for (std::uint32_t length : chains) {
            std::uint32_t parent = root;
            for (std::uint32_t d = 0; d < length; ++d) {
                const std::uint32_t n = f.geometry_node(mat);
                f.call(func_800AA7A4, n, parent, 0);
                // Moving the parent down makes each new node the child of the one before it;
                // otherwise all nodes would hang directly from the root.
                parent = n;
            }
        }
        nodes += 20;
    }
    quarn::store_u8(f.rdram, 0x800F4B7E, 1);
    return nodes;
}

// One frame of both views; v0 = the command, matrix and light bytes written.
std::uint64_t draw_frame(Fixture& f, const std::uint32_t (&views)[2]) {
    // The rewind happens once for both views, since the second view appends behind the first and
    // the sum below is meant to cover both.
    f.reset_pointers();
    for (std::uint32_t v : views) f.call(func_800A8DDC, v, 0xFFFFFFFF);
    return (quarn::load_u32(f.rdram, 0x800C8C28) - main_list) +
           (quarn::load_u32(f.rdram, 0x800C8C2C) - secondary_list) + (quarn::load_u32(f.rdram, 0x800C8C34) - matrices) +
           (quarn::load_u32(f.rdram, 0x800C8C38) - vertices);
}

void BM_SceneWalkPerObject(benchmark::State& state) {
    Fixture f;
    const std::uint32_t nodes = build_scene(f);
    const std::uint32_t views[2] = {f.view(0), f.view(1)};
    std::uint64_t bytes = 0;
    for (auto _ : state) bytes = draw_frame(f, views);
    // Each node counts once per view, so one iteration stands for 1,000 items.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * nodes);
    state.counters["objects"] = 2.0 * nodes;
    state.counters["bytes_per_frame"] = static_cast<double>(bytes);
    // The pointers still stand where the last frame left them, because draw_frame rewinds at its
    // start and not at its end.
    state.counters["main_bytes"] = quarn::load_u32(f.rdram, 0x800C8C28) - main_list;
    state.counters["vertex_bytes"] = quarn::load_u32(f.rdram, 0x800C8C38) - vertices;
    state.counters["matrix_bytes"] = quarn::load_u32(f.rdram, 0x800C8C34) - matrices;
}
BENCHMARK(BM_SceneWalkPerObject)->Unit(benchmark::kMicrosecond);

// The floor: the bytes one frame of the walk writes, block-copied into RDRAM an object's share
// at a time.
void BM_SceneWalkFloor(benchmark::State& state) {
    Fixture f;
    const std::uint32_t objects = 2 * build_scene(f);
    const std::uint32_t views[2] = {f.view(0), f.view(1)};
    // One untimed frame supplies the size. The division drops the remainder, so the floor may copy
    // up to 999 bytes less than the frame wrote: 100,500 bytes would give 100 per object and
    // 100,000 copied.
    const std::size_t per_object = draw_frame(f, views) / objects;
    std::vector<std::uint8_t> source(per_object, 0x5A);
    for (auto _ : state) {
        std::uint32_t at = main_list;
        for (std::uint32_t i = 0; i < objects; ++i) {
            quarn::copy_to_rdram(f.rdram, at, source.data(), source.size());
            at += static_cast<std::uint32_t>(per_object);
        }
        // The mask turns the address 0x80200000 into the offset 0x200000 within the host block.
        benchmark::DoNotOptimize(f.rdram[main_list & 0x7FFFFF]);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * objects);
    state.counters["bytes_per_object"] = static_cast<double>(per_object);
}
BENCHMARK(BM_SceneWalkFloor)->Unit(benchmark::kMicrosecond);

// 2,000 loader calls a frame over 100 textured materials; arg 1 = exact mode.
void BM_TextureLoader(benchmark::State& state) {
    Fixture f;
    std::vector<std::uint32_t> materials;
    for (int i = 0; i < 100; ++i) materials.push_back(f.material(true));
    // Set once before timing, so a whole run stays in one mode.
    quarn::store_u8(f.rdram, 0x800C8DA1, state.range(0) != 0 ? 1 : 0);
    std::uint32_t frame = 1;
    for (auto _ : state) {
        // Each iteration presents a new frame number, starting at 1.
        quarn::store_u32(f.rdram, 0x800C8C40, frame++);
        f.reset_pointers();
        std::uint32_t p = main_list;
        for (int i = 0; i < 2000; ++i) {
            const std::uint32_t sp = quarn::gpr_u32(&f.ctx, reg::sp);
            // The first four arguments travel in registers, and the next four are read from the
            // stack at sp + 0x10 to sp + 0x1C, here 0, 0, 0 and 1. They are written before every
            // call because a callee may overwrite its argument area.
            for (std::uint32_t k = 0; k < 4; ++k) quarn::store_u32(f.rdram, sp + 0x10 + 4 * k, k == 3 ? 1 : 0);
            // Materials come round in turn, so each is loaded 20 times a frame with the 99 others
            // in between. The result is the list position after the call's commands.
            p = f.call(func_8009CEDC, p, materials[static_cast<std::size_t>(i) % materials.size()], 0, 0);
            // Goes back to the start once fewer than 0x800 bytes, or 256 commands, remain, so that
            // 2,000 calls cannot run past the end of the list.
            if (p > main_list + 8 * list_capacity - 0x800) p = main_list;
            // Keeps the game's own write pointer equal to p, also after a jump back to the start.
            quarn::store_u32(f.rdram, 0x800C8C28, p);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2000);
}
BENCHMARK(BM_TextureLoader)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
