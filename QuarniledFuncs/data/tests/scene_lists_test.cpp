// The zone-list links and draw nodes of the actor records: allocation, value words, moves between
// the zones' lists kept consistent at both ends, and following a point from zone to zone with the
// box tests faked.

#include "records_test.h"

#include "harness/fakes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace records_test;
using harness::FakeFunction;

constexpr std::uint32_t zone_a = 0x80240000u, record_a = 0x80240100u, zone_b = 0x80241000u, record_b = 0x80241100u;
constexpr std::uint32_t zone_c = 0x80242000u, neighbour_list = 0x80240200u, root = 0x80243000u;
constexpr std::uint32_t links_at = 0x80244000u, point = 0x80245000u, old_point = 0x80245010u;

class SceneLists : public RecordsTest {
protected:
    SceneLists() {
        quarn::store_u32(rdram, zone_a + 4, record_a);
        quarn::store_u32(rdram, zone_b + 4, record_b);
        quarn::store_u32(rdram, 0x800E5C80u, root);
    }
    static std::uint32_t link(int i) { return links_at + 0x10 * static_cast<std::uint32_t>(i); }

    // The list with header `h`, walked forward; checks the backward links, the list words and the
    // count on the way.
    std::vector<std::uint32_t> walk(std::uint32_t h) const {
        std::vector<std::uint32_t> out;
        std::uint32_t previous = 0;
        for (std::uint32_t l = word(h); l != 0; l = word(l + 4)) {
            EXPECT_EQ(word(l + 8), previous) << std::hex << l;
            EXPECT_EQ(word(l + 12), h) << std::hex << l;
            out.push_back(l);
            previous = l;
            if (out.size() > 8) break;
        }
        EXPECT_EQ(word(h + 4), previous);
        EXPECT_EQ(word(h + 8), out.size());
        return out;
    }
};

TEST_F(SceneLists, LinksAndDrawNodesAreZeroedBlocksOfTheGraphicsHeap) {
    FakeFunction heap{0x8008AD94u, [](std::uint8_t* rdram, CpuContext* ctx) {
                          EXPECT_EQ(quarn::gpr_u32(ctx, reg::a0), 16u);
                          quarn::fill_rdram(rdram, 0x80246000u, 0, 16);
                          quarn::set_gpr_u32(ctx, reg::v0, 0x80246000u);
                      }};
    EXPECT_EQ(call(func_800A64C8).v0_u32(), 0x80246000u);
    EXPECT_EQ(call(func_800A64F8).v0_u32(), 0x80246000u);
    EXPECT_EQ(heap.call_count(), 2u);

    harness::RdramSnapshot before(rdram);
    call(func_800A64F0, {.a0 = 0x80246000u, .a1 = node});
    call(func_800A6520, {.a0 = 0x80246004u, .a1 = 0x12345678u});
    EXPECT_EQ(word(0x80246000u), node);
    EXPECT_EQ(word(0x80246004u), 0x12345678u);
    EXPECT_EQ(before.diff_outside({{0x80246000u, 8}}).size(), 0u);
}

TEST_F(SceneLists, MovesKeepBothListsConsistent) {
    // Tail, tail, head into zone A: 1, 0, ... order 2, 0, 1.
    call(func_800A699C, {.a0 = zone_a, .a1 = link(0)});
    call(func_800A699C, {.a0 = zone_a, .a1 = link(1)});
    call(func_800A6A6C, {.a0 = zone_a, .a1 = link(2)});
    EXPECT_EQ(walk(record_a), (std::vector{link(2), link(0), link(1)}));

    // A link still in zone A's list moves to zone B's without being unlinked first.
    call(func_800A6A6C, {.a0 = zone_b, .a1 = link(0)});
    EXPECT_EQ(walk(record_a), (std::vector{link(2), link(1)}));
    EXPECT_EQ(walk(record_b), (std::vector{link(0)}));

    // Unlinking the last, then the first, then the only link.
    call(func_800A691C, {.a0 = link(1)});
    EXPECT_EQ(walk(record_a), (std::vector{link(2)}));
    call(func_800A691C, {.a0 = link(2)});
    EXPECT_EQ(walk(record_a), (std::vector<std::uint32_t>{}));
    for (std::uint32_t i = 4; i < 16; i += 4) EXPECT_EQ(word(link(2) + i), 0u);

    // A middle link joins its neighbours.
    call(func_800A699C, {.a0 = zone_b, .a1 = link(1)});
    call(func_800A699C, {.a0 = zone_b, .a1 = link(2)});
    call(func_800A691C, {.a0 = link(1)});
    EXPECT_EQ(walk(record_b), (std::vector{link(0), link(2)}));

    // A link in no list: only its words are cleared.
    quarn::store_u32(rdram, link(3), node);
    harness::RdramSnapshot before(rdram);
    call(func_800A691C, {.a0 = link(3)});
    EXPECT_TRUE(before.diff().empty());
}

TEST_F(SceneLists, FollowingAPointFromZoneToZone) {
    // Zone A lists zone B (and itself) as its neighbours; zone C only the level search finds.
    quarn::store_u32(rdram, record_a + 0x30, neighbour_list);
    quarn::store_u32(rdram, record_a + 0x34, 2);
    quarn::store_u32(rdram, neighbour_list, zone_a);
    quarn::store_u32(rdram, neighbour_list + 4, zone_b);
    struct Case {
        const char* what;
        std::uint32_t start;
        std::vector<std::uint32_t> holding; // zones whose box holds the point
        std::uint32_t level_search;         // what the search over the zone root returns
        std::uint32_t expected;
        std::vector<std::uint32_t> tested; // the zones whose box is tested, in order
        bool searches;                     // whether the whole level is searched
    };
    const Case cases[] = {
        {"stays", zone_a, {zone_a, zone_b}, zone_c, zone_a, {zone_a}, false},
        {"a neighbour", zone_a, {zone_b}, zone_c, zone_b, {zone_a, zone_b}, false},
        {"the level search", zone_a, {}, zone_c, zone_c, {zone_a, zone_b}, true},
        {"nowhere keeps the zone", zone_a, {}, 0, zone_a, {zone_a, zone_b}, true},
        {"no zone yet", 0, {}, zone_c, zone_c, {}, true},
        {"a zone without neighbours", zone_b, {}, zone_c, zone_c, {zone_b}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> tested;
        FakeFunction box{0x800A6528u, [&](std::uint8_t*, CpuContext* ctx) {
                             EXPECT_EQ(quarn::gpr_u32(ctx, reg::a0), point);
                             const std::uint32_t z = quarn::gpr_u32(ctx, reg::a1);
                             tested.push_back(z);
                             bool in = false;
                             for (std::uint32_t h : c.holding) in = in || h == z;
                             quarn::set_gpr_u32(ctx, reg::v0, in ? 1 : 0);
                         }};
        FakeFunction search{0x800A65F8u};
        search.returns(c.level_search);
        EXPECT_EQ(call(func_800A67F4, {.a0 = c.start, .a1 = point, .a2 = old_point}).v0_u32(), c.expected) << c.what;
        EXPECT_EQ(tested, c.tested) << c.what;
        ASSERT_EQ(search.call_count(), c.searches ? 1u : 0u) << c.what;
        if (c.searches) {
            EXPECT_EQ(u32(search.calls()[0].a0), root) << c.what;
            EXPECT_EQ(u32(search.calls()[0].a1), point) << c.what;
        }
    }
}

} // namespace
