// The effect pool through its register contract: a synthetic actor with two parts in game
// memory, bump allocators and a scripted key list behind the engine's slots.

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

using namespace quarniled::globals;

namespace {

// Checks a pool of records that blend one part of an actor into another over time, driving it
// through registers against an actor built in emulated memory. The allocators and the key list are
// fakes, so sizes and keys can be inspected and all state lives in the fixture. A test makes the
// pool first, starts an effect, usually hangs its content into the part's node, and then advances
// it by frames. Stopping by key is spread over two later calls: the frame start moves a record
// from state 3 to 2, and the graphics task start frees it.
constexpr std::uint32_t pool_word = 0x800E5D34u, count_word = 0x800E73C4u, highest_word = 0x800CA480u,
                        slots_word = 0x800E4DBCu, vertices_word = 0x800F5BFCu;
// Ends right after the two buffer pointers at 0x80 and 0x84: 0x84 + 4 = 136.
constexpr std::uint32_t record_size = 136;

// The part of a vertex that is blended. In memory a vertex takes 16 bytes, with the position at 0
// and the normal at 0xC; the bytes left out here are expected to stay as in the source.
struct Vertex {
    std::int16_t x, y, z;
    std::int8_t nx, ny, nz;
};

// Fixture with one owner, one actor and two parts, A and B. The constructor does not make the
// pool, because its limits are what several tests vary.
class EffectPoolTest : public harness::RdramTest {
protected:
    static constexpr std::uint32_t owner = 0x80200000u, actor = 0x80200100u, behaviour = 0x80200200u,
                                   parts_header = 0x80200300u, parts = 0x80200400u, part_node = 0x80200500u,
                                   content_a = 0x80201000u, content_b = 0x80202000u;
    static constexpr std::uint32_t list_header = 0x1234u, carried = 0xCAFEu;

    EffectPoolTest() {
        // Both allocators share one bump function and one size list, so the sizes show the order
        // of requests across the two.
        alloc.set_behaviour([this](std::uint8_t*, CpuContext* c) { bump(c); });
        vertex_alloc.set_behaviour([this](std::uint8_t*, CpuContext* c) { bump(c); });
        // Keys are cut to 16 bits, so a start with 0x10005 is found under 5. A missing key gives
        // -1, since 0 is a valid record index.
        find.set_behaviour([this](std::uint8_t*, CpuContext* c) {
            const auto key = static_cast<std::uint16_t>(quarn::gpr_u32(c, reg::a1));
            const auto it = keys.find(key);
            quarn::set_gpr_u32(c, reg::v0, it == keys.end() ? 0xFFFFFFFFu : it->second);
        });
        enter.set_behaviour([this](std::uint8_t*, CpuContext* c) {
            keys[static_cast<std::uint16_t>(quarn::gpr_u32(c, reg::a1))] = quarn::gpr_u32(c, reg::a2);
        });
        release.set_behaviour([this](std::uint8_t*, CpuContext* c) {
            keys.erase(static_cast<std::uint16_t>(quarn::gpr_u32(c, reg::a1)));
        });
        // Two double constants that have to be in memory before a blend: the expected normals are
        // worked out from the same 127 and 1.
        quarn::store_f64(rdram, 0x800CD810u, 127.0);
        quarn::store_f64(rdram, 0x800CD818u, 1.0);
        w(owner + 4, actor);
        w(owner + 8, part_node); // the part's node is the owner's only child
        w(actor, behaviour);
        w(actor + 4, 1);
        w(behaviour + 0x10, parts_header);
        w(behaviour + 0xB0, list_header);
        w(parts_header, parts);
        w(parts + 4, content_a);
        // Part entries are 16 bytes long with the content pointer at offset 4, so this is part 1.
        w(parts + 16 + 4, content_b);
        // The second vertex has a zero normal in both parts, which gives the blend a normal of
        // length zero to deal with.
        put_part(content_a, 10.0f, {{0, 100, -100, 127, 0, 0}, {5, 5, 5, 0, 0, 0}});
        put_part(content_b, 20.0f, {{100, 0, -101, 0, 127, 0}, {7, 7, 7, 0, 0, 0}});
    }

    void w(std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
    std::uint32_t r(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    std::int32_t s(std::uint32_t a) const { return static_cast<std::int32_t>(r(a)); }

    void bump(CpuContext* c) {
        const std::uint32_t size = quarn::gpr_u32(c, reg::a0);
        sizes.push_back(size);
        quarn::set_gpr_u32(c, reg::v0, next);
        // Rounds up to 16 bytes, so three records of 136 bytes, 408 in all, take 416. Addresses
        // start above zero and are not handed out again, so a null pointer in a record means that
        // nothing was allocated.
        next += (size + 15) & ~15u;
    }

    // A content record with one vertex-list element of the given vertices.
    void put_part(std::uint32_t content, float level, const std::vector<Vertex>& vs, std::uint32_t type = 0x80) {
        // The two contents lie 0x1000 apart and vertices start at 0x100, which leaves room for 240
        // of 16 bytes before the next content.
        const std::uint32_t g = content + 0x10, types = content + 0x60, elements = content + 0x70,
                            element = content + 0x80, vertices = content + 0x100;
        w(content, g);
        w(content + 4, carried);
        w(g + 0x0C, types);
        w(g + 0x10, elements);
        quarn::store_f32(rdram, g + 0x28, level);
        w(g + 0x38, 1);
        w(types, type);
        w(elements, element);
        w(element + 4, vertices);
        w(element + 0xC, static_cast<std::uint32_t>(vs.size()));
        for (std::size_t i = 0; i < vs.size(); ++i) {
            const std::uint32_t v = vertices + 16 * static_cast<std::uint32_t>(i);
            quarn::store_u16(rdram, v, static_cast<std::uint16_t>(vs[i].x));
            quarn::store_u16(rdram, v + 2, static_cast<std::uint16_t>(vs[i].y));
            quarn::store_u16(rdram, v + 4, static_cast<std::uint16_t>(vs[i].z));
            // This value and the 0x99 below are the same in A and B and mark bytes that the blend
            // has to carry over.
            quarn::store_u16(rdram, v + 8, 0x4321);
            quarn::store_u8(rdram, v + 0xC, static_cast<std::uint8_t>(vs[i].nx));
            quarn::store_u8(rdram, v + 0xD, static_cast<std::uint8_t>(vs[i].ny));
            quarn::store_u8(rdram, v + 0xE, static_cast<std::uint8_t>(vs[i].nz));
            quarn::store_u8(rdram, v + 0xF, 0x99);
        }
    }

    void make_pool(std::uint32_t count, bool second, std::uint32_t slots = 2, std::uint32_t k = 4) {
        call(func_800BB02C, {.a0 = count, .a1 = slots, .a2 = k, .a3 = second ? 1u : 0u});
    }
    // Blends from part 0 to part 1 and returns the record's index, or -1 when the pool is full or
    // the source does not fit. Starting again with the same key restarts the same record.
    std::int32_t start(std::int32_t level, std::uint32_t key = 0x10005) {
        return call(func_800BA7A8,
                    {.a0 = owner, .a1 = 0, .a2 = 1, .a3 = static_cast<std::uint32_t>(level), .stack = {key}})
            .v0_s32();
    }
    std::uint32_t rec(std::int32_t i) const { return r(pool_word) + record_size * static_cast<std::uint32_t>(i); }
    // The first byte of a record: 0 is free, 1 active, and 3 followed by 2 are the steps of a stop
    // that is not yet complete.
    std::uint32_t state(std::int32_t i) const { return quarn::load_u8(rdram, rec(i)); }
    // Vertex i of the copy's element 0.
    Vertex copied(std::int32_t index, std::uint32_t i) const {
        // Follows the record to its element table and from there to the vertices, so it reads
        // whichever buffer the element points to at that moment.
        const std::uint32_t v = r(r(rec(index) + 0x7C) + 4) + 16 * i;
        return {static_cast<std::int16_t>(quarn::load_u16(rdram, v)),
                static_cast<std::int16_t>(quarn::load_u16(rdram, v + 2)),
                static_cast<std::int16_t>(quarn::load_u16(rdram, v + 4)),
                static_cast<std::int8_t>(quarn::load_u8(rdram, v + 0xC)),
                static_cast<std::int8_t>(quarn::load_u8(rdram, v + 0xD)),
                static_cast<std::int8_t>(quarn::load_u8(rdram, v + 0xE))};
    }
    std::uint32_t vertex_pointer(std::int32_t index) const { return r(r(rec(index) + 0x7C) + 4); }
    // Starts an effect and hangs its content into the part's node, as the actor services do.
    std::int32_t attach(std::int32_t level, std::uint32_t mode) {
        // Needs a free record, as the index is used without a check for -1.
        const std::int32_t i = start(level);
        // Written after the start, which sets the mode to 4 and would overwrite it.
        quarn::store_u8(rdram, rec(i) + 1, static_cast<std::uint8_t>(mode));
        w(part_node, 8);
        // The content inside the record, not the part's own. A stop is expected to find this
        // address in the node and replace it.
        w(part_node + 4, rec(i) + 0x2C);
        return i;
    }
    void frame(std::int32_t elapsed) {
        // The elapsed step is multiplied by the record's rate, so at the rate of 10 a step of 1
        // moves the time by 10.
        w(raw_step, static_cast<std::uint32_t>(elapsed));
        call(func_800BAE28);
    }

    std::uint32_t next = 0x80300000u;
    std::vector<std::uint32_t> sizes;
    std::map<std::uint16_t, std::uint32_t> keys;
    harness::FakeFunction alloc{0x8009A704u}, vertex_alloc{0x8008ADF4u};
    harness::FakeFunction find{0x80041BA4u}, enter{0x8004187Cu}, release{0x80041AC8u};
};

TEST_F(EffectPoolTest, PoolIsMadeWithOrWithoutTheSecondBuffer) {
    for (bool second : {true, false}) {
        SCOPED_TRACE(second);
        // The list also holds the requests of the previous pool, and the checks below count from
        // its start.
        sizes.clear();
        make_pool(3, second, 2, 4);
        EXPECT_EQ(r(count_word), 3u);
        EXPECT_EQ(r(slots_word), 2u);
        EXPECT_EQ(r(vertices_word), 4u);
        // With no record in use the highest index is -1, not 0, which would mean that record 0 is
        // in use.
        EXPECT_EQ(s(highest_word), -1);
        EXPECT_EQ(sizes[0], 3 * record_size);
        for (std::int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(state(i), 0u);
            EXPECT_NE(r(rec(i) + 0x80), 0u);
            // The second buffer pointer has to be null without a second buffer, as the buffer
            // switch depends on it.
            EXPECT_EQ(r(rec(i) + 0x84) != 0, second);
        }
        // Per record: table, element records, buffer 1 (and buffer 2).
        const std::vector<std::uint32_t> per =
            second ? std::vector<std::uint32_t>{8, 32, 128, 128} : std::vector<std::uint32_t>{8, 32, 128};
        ASSERT_EQ(sizes.size(), 1 + 3 * per.size());
        // For two slots of four vertices: 2 * 4 bytes of table, 2 * 16 of element records and 2 *
        // 4 * 16 = 128 for a vertex buffer.
        for (std::size_t k = 0; k < per.size(); ++k) EXPECT_EQ(sizes[1 + k], per[k]);
    }
}

TEST_F(EffectPoolTest, StartAndRestartSetTheTime) {
    make_pool(2, true);
    EXPECT_EQ(start(0), 0);
    EXPECT_EQ(s(rec(0) + 0x20), -1); // L = 0: nothing to compute
    EXPECT_EQ(quarn::load_u8(rdram, rec(0) + 1), 4u);
    EXPECT_EQ(s(rec(0) + 0x1C), 10);
    EXPECT_EQ(s(rec(0) + 0x10), 100);
    // The header in the record points at the geometry copy in the same record, so the content can
    // be hung into a node as it stands.
    EXPECT_EQ(r(rec(0) + 0x2C), rec(0) + 0x34);
    EXPECT_EQ(r(rec(0) + 0x30), carried);
    EXPECT_EQ(keys.at(5), 0u);
    EXPECT_EQ(s(highest_word), 0);

    const std::uint32_t other = 0x20007;
    EXPECT_EQ(start(31, other), 1);
    // The stored time is the level minus one, so 31 gives 30, and level 0 gives the -1 checked
    // above.
    EXPECT_EQ(s(rec(1) + 0x20), 30);
    EXPECT_EQ(s(highest_word), 1);
    // A restart at the same level flips between -1 and the start value, copying nothing.
    const std::size_t entered = enter.call_count();
    EXPECT_EQ(start(31, other), 1);
    EXPECT_EQ(s(rec(1) + 0x20), -1);
    EXPECT_EQ(start(31, other), 1);
    EXPECT_EQ(s(rec(1) + 0x20), 30);
    EXPECT_EQ(start(40, other), 1);
    EXPECT_EQ(s(rec(1) + 0x20), 39);
    // The restarts found their record through the key, so no new entry was made for them.
    EXPECT_EQ(enter.call_count(), entered);
    // Full pool.
    EXPECT_EQ(start(3, 0x30009), -1);
    // The refused start must not leave a key behind, or a later lookup would lead to a record that
    // belongs to another effect.
    EXPECT_EQ(keys.count(9), 0u);
}

TEST_F(EffectPoolTest, BlendAtHalfwayGivesMidpointsAndUnitNormals) {
    make_pool(1, true);
    const std::int32_t i = start(51); // time 50 of 100
    call(func_800BB398, {.a0 = static_cast<std::uint32_t>(i)});
    // Halfway between A's 10 and B's 20, read from the geometry copy at 0x34.
    EXPECT_FLOAT_EQ(quarn::load_f32(rdram, rec(i) + 0x34 + 0x28), 15.0f);
    const Vertex v = copied(i, 0);
    EXPECT_EQ(v.x, 50);
    EXPECT_EQ(v.y, 50);
    EXPECT_EQ(v.z, -100); // -100 + trunc(-0.5)
    // Blended normal (64, 63, 0) brought back to length 127.
    const float ux = 64 / 127.0f, uy = 63 / 127.0f;
    // The difference is truncated before it is added: 127 + trunc(-63.5) = 64 and 0 + trunc(63.5)
    // = 63. That vector is about 89.8 long, so scaling it to 127 gives 90 and 89 after truncation.
    const float k = static_cast<float>(1.0 / std::sqrt(ux * ux + uy * uy)) * 127.0f;
    EXPECT_EQ(v.nx, static_cast<std::int8_t>(std::trunc(k * ux)));
    EXPECT_EQ(v.ny, static_cast<std::int8_t>(std::trunc(k * uy)));
    EXPECT_EQ(v.nz, 0);
    const Vertex zero = copied(i, 1);
    EXPECT_EQ(zero.x, 6);
    // A normal of length zero cannot be scaled, so the blend is expected to give full length along
    // x instead of dividing by zero.
    EXPECT_EQ(zero.nx, 127);
    EXPECT_EQ(zero.ny, 0);
    // Texture coordinates and alpha stay A's.
    EXPECT_EQ(quarn::load_u16(rdram, vertex_pointer(i) + 8), 0x4321);
    EXPECT_EQ(quarn::load_u8(rdram, vertex_pointer(i) + 0xF), 0x99);
    // Nothing for -1.
    call(func_800BB398, {.a0 = 0xFFFFFFFFu});
    // Asking for the content of index -1 gives null; for a used record it gives the header at
    // 0x2C.
    EXPECT_EQ(call(func_800BB364, {.a0 = 0xFFFFFFFFu}).v0_u32(), 0u);
    EXPECT_EQ(call(func_800BB364, {.a0 = 0}).v0_u32(), rec(0) + 0x2C);
}

TEST_F(EffectPoolTest, BuffersAlternateOnlyWithTheSecondBuffer) {
    for (bool second : {true, false}) {
        SCOPED_TRACE(second);
        // A key left from the previous pool would turn the start below into a restart of a record
        // that is not in use.
        keys.clear();
        make_pool(1, second);
        const std::int32_t i = start(51);
        const std::uint32_t b1 = r(rec(i) + 0x80), b2 = r(rec(i) + 0x84);
        // The start leaves the element on the second buffer if there is one, so the first blend
        // goes to buffer 1 and the last one shown is not overwritten.
        EXPECT_EQ(vertex_pointer(i), second ? b2 : b1);
        std::vector<std::uint32_t> seen;
        for (int n = 0; n < 3; ++n) {
            call(func_800BB398, {.a0 = 0});
            seen.push_back(vertex_pointer(i));
            EXPECT_EQ(copied(i, 0).x, 50);
        }
        if (second) {
            EXPECT_EQ(seen, (std::vector<std::uint32_t>{b1, b2, b1}));
        } else {
            EXPECT_EQ(seen, (std::vector<std::uint32_t>{b1, b1, b1}));
        }
    }
}

TEST_F(EffectPoolTest, PlaybackModes) {
    make_pool(1, true);
    // Mode 1: played to the end, then detached, part B shown and the key released.
    std::int32_t i = attach(21, 1); // time 20, end 21
    // A step of zero leaves the time at 20, still before the end at 21, so the record's content
    // stays in the node.
    frame(0);
    EXPECT_EQ(r(part_node + 4), rec(i) + 0x2C);
    frame(1); // 30 > 21
    EXPECT_EQ(state(i), 3u);
    EXPECT_EQ(r(part_node + 4), content_b);
    EXPECT_EQ(r(part_node), 8u);
    EXPECT_EQ(keys.count(5), 0u);

    // Mode 2: the end is taken once when crossed, then held.
    call(func_800BA560);
    call(func_800BA5DC);
    i = attach(30, 2); // time 29
    frame(2);          // 49 > 30, crossed now: time 30
    EXPECT_EQ(s(rec(i) + 0x20), 30);
    EXPECT_EQ(copied(i, 0).x, 30);
    // A further frame leaves the position at 30, and the record stays active instead of being
    // stopped as in mode 1.
    frame(1);
    EXPECT_EQ(copied(i, 0).x, 30);
    EXPECT_EQ(state(i), 1u);

    // Mode 3: back and forth, the rate's sign set at each end.
    call(func_800BB210);
    keys.clear();
    i = attach(30, 3); // start 29, end 30
    // Moves the lower bound to 0. From the start values 29 and 30 the time would have just one
    // unit to swing in.
    w(rec(i) + 0x14, 0);
    w(rec(i) + 0x20, 10);
    frame(3); // 40 > 30: 2·30 - 40 = 20
    EXPECT_EQ(s(rec(i) + 0x20), 20);
    EXPECT_EQ(s(rec(i) + 0x1C), -10);
    frame(3); // 20 - 30 = -10 < 0: 2·0 + 10 = 10
    EXPECT_EQ(s(rec(i) + 0x20), 10);
    EXPECT_EQ(s(rec(i) + 0x1C), 10);
    // 10 + 100 = 110 would be mirrored to 60 - 110 = -50, beyond the other end. The time is held
    // at 30 instead, with the rate already turned back.
    frame(10); // far past the end: held at the end
    EXPECT_EQ(s(rec(i) + 0x20), 30);
    EXPECT_EQ(s(rec(i) + 0x1C), -10);
}

TEST_F(EffectPoolTest, StopAndTheDeferredFree) {
    make_pool(3, true);
    EXPECT_EQ(call(func_800BA674, {.a0 = owner, .a1 = 0x10005}).v0_s32(), -1); // unknown key
    const std::int32_t a = attach(10, 4);
    EXPECT_EQ(start(10, 0x20006), 1);
    EXPECT_EQ(start(10, 0x30007), 2);
    EXPECT_EQ(call(func_800BA674, {.a0 = owner, .a1 = 0x99995}).v0_s32(), -1); // key word differs
    EXPECT_EQ(call(func_800BA674, {.a0 = owner, .a1 = 0x10005}).v0_s32(), 0);
    EXPECT_EQ(state(a), 3u);
    // A stop by key leaves the part showing B, the result of the blend, even though the time had
    // not reached the end.
    EXPECT_EQ(r(part_node + 4), content_b);
    EXPECT_EQ(keys.count(5), 0u);
    keys[5] = 0; // a stale key to a stopping record
    EXPECT_EQ(call(func_800BA674, {.a0 = owner, .a1 = 0x10005}).v0_s32(), -1);

    // 3 -> 2 at the frame start, 2 -> 0 only at the graphics task start.
    call(func_800BA5DC);
    EXPECT_EQ(state(a), 3u);
    call(func_800BA560);
    EXPECT_EQ(state(a), 2u);
    // The frame update must not free the record either, or its buffers could be reused before the
    // next graphics task starts.
    call(func_800BAE28);
    EXPECT_EQ(state(a), 2u);
    call(func_800BA5DC);
    EXPECT_EQ(state(a), 0u);
    // Freeing record 0 does not touch the highest index while record 2 is still in use.
    EXPECT_EQ(s(highest_word), 2);

    // The highest index drops by one per free, even over free records below.
    keys[6] = 1;
    call(func_800BA674, {.a0 = owner, .a1 = 0x20006});
    call(func_800BA674, {.a0 = owner, .a1 = 0x30007});
    call(func_800BA560);
    call(func_800BA5DC);
    // Freeing record 2 lowers the index from 2 to 1 and no further, although records 1 and 0 are
    // free too. The index is therefore an upper bound, and records up to it may be free.
    EXPECT_EQ(s(highest_word), 1);
    EXPECT_EQ(state(1), 0u);
    EXPECT_EQ(state(2), 0u);
    keys[5] = 0;
    EXPECT_EQ(call(func_800BA674, {.a0 = owner, .a1 = 0x10005}).v0_s32(), -1); // free record
}

TEST_F(EffectPoolTest, LevelEndAndStopAll) {
    make_pool(2, true);
    const std::int32_t i = attach(10, 4);
    call(func_800BB194);
    // The level end skips state 3 and leaves the node alone, unlike a stop by key.
    EXPECT_EQ(state(i), 2u);
    EXPECT_EQ(r(part_node + 4), rec(i) + 0x2C); // not detached
    keys.clear();
    call(func_800BB210);
    EXPECT_EQ(state(i), 2u); // only active records are stopped at once
    // Record 0 is still waiting in state 2, so this start takes the pool's second record.
    const std::int32_t j = attach(10, 4);
    call(func_800BB210);
    EXPECT_EQ(state(j), 0u);
    // Stopping all puts A back, the part as it was before the effect, where a stop by key shows B.
    EXPECT_EQ(r(part_node + 4), content_a);
    EXPECT_EQ(keys.count(5), 0u);
    EXPECT_EQ(s(highest_word), -1);
}

TEST_F(EffectPoolTest, SourcesBeyondThePoolLimitsAreRefused) {
    make_pool(2, true, 1, 2);
    // Three vertices in an element of at most two.
    put_part(content_a, 1.0f, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}});
    // The limit is two vertices per element. A refusal has to come before anything is claimed, so
    // the record stays free and no key is entered.
    EXPECT_EQ(start(5), -1);
    EXPECT_EQ(state(0), 0u);
    EXPECT_TRUE(keys.empty());
    // Two slots where the records hold one.
    put_part(content_a, 1.0f, {{0, 0, 0, 0, 0, 0}});
    // The slot count lies at 0x38 in the geometry, which starts at 0x10 in the content.
    w(content_a + 0x10 + 0x38, 2);
    EXPECT_EQ(start(5), -1);
    // An element that is not a vertex list is neither copied nor blended.
    w(content_a + 0x10 + 0x38, 1);
    // Three vertices would again be over the limit, but type 7 is not a vertex list, so its count
    // is not held against the pool and the start succeeds.
    put_part(content_a, 1.0f, {{9, 9, 9, 0, 0, 0}, {9, 9, 9, 0, 0, 0}, {9, 9, 9, 0, 0, 0}}, 7);
    const std::int32_t i = start(51);
    ASSERT_EQ(i, 0);
    // With nothing copied, the element has no vertex pointer, and the blend has to skip it rather
    // than write through null.
    EXPECT_EQ(r(r(rec(i) + 0x7C) + 4), 0u);
    const std::uint32_t b1 = r(rec(i) + 0x80);
    call(func_800BB398, {.a0 = 0});
    // The first word of the buffer is still zero after the blend, which shows that nothing was
    // written there.
    EXPECT_EQ(r(b1), 0u);
}

} // namespace
