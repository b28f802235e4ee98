// The resource cache of animation resources. Hits: nanoseconds per look-up of a resident resource
// at ring sizes 200 and 344, for the most recent slot and for the worst case, a stale slot that
// climbs past every older stamp to the head of its ring. Misses: one resource of 30 tracks × 20
// keys × 120 frames read (cartridge DMA), Yay0-decoded and unpacked, beside a plain copy of the
// same packed bytes and the decode alone, so that the unpack's own share shows.

#include "game_functions.h"
#include "harness/archive_codecs.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"
#include "quarniled/game_code.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Offsets into g_rom, not RDRAM addresses. The index and the resources' bytes start at the first
// and must end before the second, where a table of four bytes per resource begins.
constexpr std::uint32_t index_base = 0x01000000u, cart_entries = 0x1A41C00u;
// The stack grows down from here and boot_allocate hands out memory upwards from 0x80700000, so
// the two share the space between, just under 1 MiB.
constexpr std::uint32_t stack_top = 0x807FFC00u;
constexpr std::uint32_t tracks = 30, keys_per_track = 20, frames = 120;

// The handlers below receive only `rdram` and the register context, so what they need beyond that
// is global. Each Cache resets these, which means that only one Cache can be in use at a time.
std::vector<std::uint8_t> g_rom;
std::uint32_t g_boot_next = 0x80700000u, g_component_next = 0x81000000u;

// Reads the nth argument register. Only 0 to 3 are valid, as MIPS passes further arguments on the
// stack.
std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }
void v0(CpuContext* c, std::uint32_t v) { quarn::set_gpr_u32(c, reg::v0, v); }

// Copies the cartridge range from a0 up to but not including a1 to the RDRAM address in a2. The
// length is an unsigned difference, so a1 must not be below a0. copy_to_rdram is used because
// RDRAM bytes do not lie in plain host order.
void dma(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::copy_to_rdram(rdram, a(ctx, 2), g_rom.data() + a(ctx, 0), a(ctx, 1) - a(ctx, 0));
}
void decode(std::uint8_t* rdram, CpuContext* ctx) {
    // The call passes no length, so it comes from this word of RDRAM, with 16 bytes of margin. The
    // block is copied out first because the decoder needs it as a plain run of bytes.
    std::vector<std::uint8_t> block(quarn::load_u32(rdram, 0x800E538Cu) + 16);
    quarn::copy_from_rdram(block.data(), rdram, a(ctx, 0), block.size());
    const std::vector<std::uint8_t> out = harness::yay0_decode(block);
    quarn::copy_to_rdram(rdram, a(ctx, 1), out.data(), out.size());
}
void boot_allocate(std::uint8_t*, CpuContext* ctx) {
    // Rounds up to the next multiple of 16, so 0x80700001 becomes 0x80700010 and an aligned
    // address stays as it is. The block is not cleared, unlike those of component_allocate.
    g_boot_next = (g_boot_next + 15) & ~15u;
    v0(ctx, g_boot_next);
    g_boot_next += a(ctx, 0);
}
// Moves the next free address back to the given one, which also gives up every block handed out
// after it. Blocks must therefore be freed in reverse order.
void boot_free(std::uint8_t*, CpuContext* ctx) { g_boot_next = a(ctx, 0); }
void component_allocate(std::uint8_t* rdram, CpuContext* ctx) {
    g_component_next = (g_component_next + 15) & ~15u;
    // The block is handed out zeroed. Nothing gives these blocks back; the space starts over with
    // the next Cache.
    quarn::fill_rdram(rdram, g_component_next, 0, a(ctx, 0));
    v0(ctx, g_component_next);
    g_component_next += a(ctx, 0);
}
// Takes a double in f12 and returns one in f0, as MIPS passes them. An input outside -1 to 1 gives
// NaN.
void arc_cosine(std::uint8_t*, CpuContext* ctx) { ctx->fpr[0].d = std::acos(ctx->fpr[12].d); }

// Stores the low 16 bits with the high byte first, the order of cartridge data; higher bits are
// dropped.
void put_u16(std::uint32_t at, std::uint32_t v) {
    g_rom[at] = static_cast<std::uint8_t>(v >> 8);
    g_rom[at + 1] = static_cast<std::uint8_t>(v);
}
void put_u32(std::uint32_t at, std::uint32_t v) {
    put_u16(at, v >> 16);
    put_u16(at + 2, v & 0xFFFF);
}

// Appends big-endian values to a byte list, as the packed resource needs them. A float goes in as
// its bit pattern, high half first: 1.0f is 0x3F800000 and becomes 3F 80 00 00.
struct Writer {
    std::vector<std::uint8_t> bytes;
    void h(std::uint32_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    void f(float x) {
        const std::uint32_t w = std::bit_cast<std::uint32_t>(x);
        h(w >> 16);
        h(w & 0xFFFF);
    }
    void align() {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
    }
};

// A packed resource of 30 moving tracks of 20 keys over 120 frames.
std::vector<std::uint8_t> animation() {
    constexpr std::uint32_t vectors = 64, rotations = 64, per_track = 2, keys = tracks * keys_per_track;
    Writer w;
    // 18 halfwords, 36 bytes. The counts here must agree with the loops below, which write the
    // sections in this fixed order. With the present numbers these come to 768, 512, 1440, 240,
    // 120 and 8400 bytes, 11516 with the header.
    const std::uint32_t header[18] = {0, vectors, rotations, 0,      0, per_track, tracks, 0, keys,
                                      0, 40,      0,         frames, 0, 0,         0,      0, 0};
    for (std::uint32_t v : header) w.h(v);
    for (std::uint32_t i = 0; i < vectors; ++i) {
        w.f(1.0f + 0.01f * static_cast<float>(i));
        w.f(0.5f);
        w.f(-0.25f * static_cast<float>(i % 5));
    }
    for (std::uint32_t i = 0; i < rotations; ++i) {
        const float angle = 0.05f * static_cast<float>(i);
        // A unit quaternion at any angle, since 0.6² + 0.8² = 1. Its components therefore stay
        // within -1 to 1 and fit a signed halfword after scaling by 32767.
        const float q[4] = {std::sin(angle) * 0.6f, std::sin(angle) * 0.8f, 0.0f, std::cos(angle)};
        for (float c : q) w.h(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c * 32767.0f))));
    }
    // There are more frames than rotations or vectors, so the indices wrap: frame 70 uses entry 6
    // of both.
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t v : {f % rotations, f % vectors, 0u, 0u, 0u, 0u}) w.h(v);
    for (std::uint32_t t = 0; t < tracks; ++t)
        for (std::uint32_t v : {keys_per_track, 0u, t, 0u}) w.h(v);
    for (std::uint32_t t = 0; t < tracks * per_track; ++t) w.h(0xFFFF);
    for (std::uint32_t t = 0; t < tracks; ++t) {
        for (std::uint32_t k = 0; k < keys_per_track; ++k) {
            // Key k sits at frame 6k, so the last, 19, is at 114 and within the 120 frames. The
            // indices change from key to key, which keeps every track moving, and wrap at 64: for
            // t = 29 and k = 19, t + 2k is 67 and becomes 3.
            const std::uint32_t r = (t + k) % rotations;
            for (std::uint32_t v : {k * 6, 0u, r, (r + 1) % rotations, (t + k) % vectors, (t + 2 * k) % vectors, 0u})
                w.h(v);
        }
    }
    w.align();
    return w.bytes;
}

// Runs the game's own cache code on a fresh RDRAM block, with host handlers in place of the
// routines it calls for reading, decoding and memory. The constructor builds a cartridge image,
// sets the game's variables, initialises the cache and fills it. `block` must stay declared before
// `rdram`, which is taken from it.
struct Cache {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    std::vector<std::uint8_t> packed, resource;

    // Puts a host function in the table slot of a game address. The address must have a slot
    // there, as the returned pointer is written through directly.
    static void slot(std::uint32_t address, GameFunction f) {
        *quarn::overlays::find_slot_in(quarn::game_code::game_slot_table(), address) = f;
    }

    // A cache with `ring` slots in class 0 holding `ring` small resources, and the animation as
    // one more resource.
    explicit Cache(std::uint32_t ring) {
        namespace ov = quarn::overlays;
        // The registrations and function map outlive a Cache, so both are cleared before being
        // filled again. The handlers go in after the sections are loaded.
        ov::clear_registrations();
        quarn::game_code::register_game_code();
        ov::reset_function_map();
        for (const auto& s : quarn::game_code::game_sections()) ov::load_overlays(s.rom, s.ram, s.size);
        slot(0x800026D8u, dma);
        slot(0x80003500u, decode);
        slot(0x80002414u, boot_allocate);
        slot(0x80002578u, boot_free);
        slot(0x8008AD94u, component_allocate);
        slot(0x80015958u, arc_cosine);
        // An earlier Cache has left both addresses advanced; starting over gives every Cache the
        // same memory layout.
        g_boot_next = 0x80700000u;
        g_component_next = 0x81000000u;
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);

        resource = animation();
        packed = harness::yay0_encode(resource);
        // Clears the whole image, so that nothing stays from a Cache with another ring size and
        // the bytes not written below are zero.
        g_rom.assign(0x1A50000u, 0);
        const std::uint32_t n = ring + 1;
        // The data starts after 16 bytes of header and n + 1 offsets. For a ring of 8, n is 9 and
        // the first resource is at 56. The small ones follow 36 bytes apart, and the animation, id
        // 8, lands at 344.
        std::uint32_t at = 0x10 + 4 * (n + 1);
        for (std::uint32_t id = 0; id < n; ++id) {
            const bool big = id == ring;
            at = (at + 3) & ~3u;
            // The top bit marks the Yay0-packed resource, so the animation's entry in that example
            // is 0x80000158.
            put_u32(index_base + 0x10 + 4 * id, at | (big ? 0x80000000u : 0));
            if (big) {
                std::memcpy(g_rom.data() + index_base + at, packed.data(), packed.size());
                at += static_cast<std::uint32_t>(packed.size());
            } else {
                put_u16(index_base + at, id); // a header without sections
                at += 36;
            }
            put_u16(cart_entries + 4 * id + 2, 1000); // class 0; the animation is unpacked by hand
        }
        // One offset more than there are resources: it marks where the last one ends.
        put_u32(index_base + 0x10 + 4 * n, at);
        put_u32(index_base, n);
        put_u32(index_base + 4, static_cast<std::uint32_t>(resource.size()));
        put_u32(index_base + 8, static_cast<std::uint32_t>(packed.size()));

        quarn::store_u32(rdram, 0x800C6FCCu, index_base);
        quarn::store_u16(rdram, 0x800C6FB0u, 3);
        quarn::store_f32(rdram, 0x800C7200u, 0.001f);
        quarn::store_u32(rdram, 0x80000318u, 0x400000u);
        // The ring size under test applies to class 0 only; the other classes get one slot each.
        // Both arrays are stored as halfwords, hence the step of two bytes.
        const std::uint16_t counts[5] = {static_cast<std::uint16_t>(ring), 1, 1, 1, 1}, kb[5] = {1, 2, 4, 8, 12};
        for (std::uint32_t c = 0; c < 5; ++c) {
            quarn::store_u16(rdram, 0x800C6FB4u + 2 * c, counts[c]);
            quarn::store_u16(rdram, 0x800C6FC0u + 2 * c, kb[c]);
        }
        // These two calls set up the cache from the variables stored above, so they come after
        // them and before the first look-up.
        func_8003AB08(rdram, &ctx);
        func_8003B3B0(rdram, &ctx);
        // Loads each small resource once, which fills the ring, so later look-ups of these ids are
        // hits. They get stamps 1 to `ring`, leaving id ring - 1 the most recent.
        for (std::uint32_t id = 0; id < ring; ++id) look_up(id);
    }
    ~Cache() { quarn::overlays::reset_function_map(); }

    std::uint32_t stamp = 1;
    // Gives the game a newer stamp than at any look-up before, passes the id in a0 and returns
    // what the game leaves in v0.
    std::uint32_t look_up(std::uint32_t id) {
        quarn::store_u32(rdram, 0x800E5DACu, stamp++);
        quarn::set_gpr_u32(&ctx, reg::a0, id);
        func_8003B078(rdram, &ctx);
        return quarn::gpr_u32(&ctx, reg::v0);
    }
    // The resource whose slot sits two before the head: it climbs past every other slot.
    std::uint32_t stalest_climber() const {
        // Slots are 12 bytes each, with the resource id at offset 4 and the link to the slot
        // before at offset 8. For a head of 5 the link is read at table + 68.
        const std::uint32_t table = quarn::load_u32(rdram, 0x800EFE80u);
        const std::uint32_t head = quarn::load_u16(rdram, 0x800E1106u);
        const std::uint32_t tail = quarn::load_u16(rdram, table + 12 * head + 8);
        const std::uint32_t climber = quarn::load_u16(rdram, table + 12 * tail + 8);
        return quarn::load_u16(rdram, table + 12 * climber + 4);
    }
};

void BM_CacheHitMostRecent(benchmark::State& state) {
    Cache cache(static_cast<std::uint32_t>(state.range(0)));
    // The constructor looked this id up last, and looking it up again keeps it the most recent, so
    // no iteration has to climb.
    const std::uint32_t id = static_cast<std::uint32_t>(state.range(0)) - 1;
    for (auto _ : state) benchmark::DoNotOptimize(cache.look_up(id));
}
BENCHMARK(BM_CacheHitMostRecent)->Arg(200)->Arg(344);

void BM_CacheHitWorstClimb(benchmark::State& state) {
    Cache cache(static_cast<std::uint32_t>(state.range(0)));
    // Each look-up makes its slot the newest, so the next climber has to be found anew. The five
    // RDRAM loads this takes are part of the measured time.
    for (auto _ : state) benchmark::DoNotOptimize(cache.look_up(cache.stalest_climber()));
}
BENCHMARK(BM_CacheHitWorstClimb)->Arg(200)->Arg(344);

void BM_MissReadDecodeUnpack(benchmark::State& state) {
    Cache cache(8);
    // 3 MiB below the memory boot_allocate hands out, which leaves the unpacked output ample room.
    constexpr std::uint32_t dest = 0x80400000u;
    for (auto _ : state) {
        // With a ring of 8 the small resources are ids 0 to 7, so 8 is the animation.
        quarn::set_gpr_u32(&cache.ctx, reg::a0, 8);
        func_8003A900(cache.rdram, &cache.ctx);
        // The address has to be taken from v0 before the next call, and all argument registers are
        // set again because a call need not preserve them.
        const std::uint32_t staging = quarn::gpr_u32(&cache.ctx, reg::v0);
        quarn::set_gpr_u32(&cache.ctx, reg::a0, dest);
        quarn::set_gpr_u32(&cache.ctx, reg::a1, staging);
        quarn::set_gpr_u32(&cache.ctx, reg::a2, 0x20000);
        func_8003D968(cache.rdram, &cache.ctx);
    }
    state.counters["resources_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["keys_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * tracks * keys_per_track),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MissReadDecodeUnpack)->Unit(benchmark::kMicrosecond);

void BM_MissCopyOfThePackedBytes(benchmark::State& state) {
    const std::vector<std::uint8_t> packed = harness::yay0_encode(animation());
    std::vector<std::uint8_t> out(packed.size());
    for (auto _ : state) {
        std::memcpy(out.data(), packed.data(), packed.size());
        // Makes the compiler treat the copied bytes as used; without it the memcpy could be
        // dropped, since nothing reads `out`.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packed.size()));
}
BENCHMARK(BM_MissCopyOfThePackedBytes)->Unit(benchmark::kMicrosecond);

void BM_MissDecodeAlone(benchmark::State& state) {
    const std::vector<std::uint8_t> packed = harness::yay0_encode(animation());
    // Works on host memory, with no cartridge read or RDRAM copy. The result's allocation and
    // release are timed as well.
    for (auto _ : state) benchmark::DoNotOptimize(harness::yay0_decode(packed));
    state.counters["resources_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MissDecodeAlone)->Unit(benchmark::kMicrosecond);

} // namespace
