// Scene-node services: bounding-box corners, the flag byte through a part link, and a visual's
// draw node moved between a zone's child list and nowhere.

#include "game_functions.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::uint32_t node = 0x80400000u, out = 0x80400100u, part_link = 0x80400200u;
constexpr std::uint32_t zone = 0x80401000u, zone_record = 0x80401100u, draw_nodes = 0x80402000u;

class SceneNodeServices : public harness::RdramTest {
protected:
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    // A draw node takes 0x10 bytes, and its links are the words at + 4, + 8 and + 12.
    static std::uint32_t draw_node(int i) { return draw_nodes + 0x10 * static_cast<std::uint32_t>(i); }
};

TEST_F(SceneNodeServices, BoxCornersAndFlagByte) {
    // Six different values, 1.5 to 6.5, so that reading from the wrong corner or in the wrong
    // order would show.
    for (std::uint32_t i = 0; i < 6; ++i) quarn::store_f32(rdram, node + 0x48 + 4 * i, 1.5f + static_cast<float>(i));
    struct Case {
        GameFunction f;
        std::uint32_t from;
    };
    for (const Case& c : {Case{func_800A6430, 0x48}, Case{func_800A644C, 0x54}}) {
        harness::RdramSnapshot before(rdram);
        call(c.f, {.a0 = node, .a1 = out});
        for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(word(out + 4 * i), word(node + c.from + 4 * i));
        // The copy may touch the 12 bytes at out and nothing else in memory.
        EXPECT_TRUE(before.diff_outside({{out, 12}}).empty());
    }

    quarn::store_u32(rdram, part_link + 4, node);
    // The top bit is set on purpose: the byte must be zero-extended to 0x81, where a signed load
    // would return 0xFFFFFF81.
    quarn::store_u8(rdram, node + 0x6C, 0x81);
    EXPECT_EQ(call(func_800A74AC, {.a0 = part_link}).v0_u32(), 0x81u);
    quarn::store_u8(rdram, node + 0x6C, 0);
    EXPECT_EQ(call(func_800A74AC, {.a0 = part_link}).v0_u32(), 0u);
}

TEST_F(SceneNodeServices, DrawNodesMoveToTheTailOfTheZoneChildList) {
    quarn::store_u32(rdram, zone + 4, zone_record);
    // The list is a head, a tail and a count at + 0x14 of the record. A node keeps the next node
    // at + 4, the previous one at + 8 and the address of its list at + 12.
    constexpr std::uint32_t children = zone_record + 0x14;
    for (int i = 0; i < 3; ++i) call(func_800A6BBC, {.a0 = zone, .a1 = draw_node(i)});
    EXPECT_EQ(word(children), draw_node(0));
    EXPECT_EQ(word(children + 4), draw_node(2));
    EXPECT_EQ(word(children + 8), 3u);
    EXPECT_EQ(word(draw_node(1) + 4), draw_node(2));
    EXPECT_EQ(word(draw_node(1) + 8), draw_node(0));
    EXPECT_EQ(word(draw_node(1) + 12), children);
    // The actor list at the record's start is left alone.
    EXPECT_EQ(word(zone_record), 0u);

    // Unlinking the head makes node 1 the head with no previous node, and clears the three links
    // of the removed node.
    call(func_800A6B3C, {.a0 = draw_node(0)});
    EXPECT_EQ(word(children), draw_node(1));
    EXPECT_EQ(word(draw_node(1) + 8), 0u);
    EXPECT_EQ(word(children + 8), 2u);
    for (std::uint32_t i = 4; i < 16; i += 4) EXPECT_EQ(word(draw_node(0) + i), 0u);

    // Moving the head to the tail goes through unlinking it first.
    call(func_800A6BBC, {.a0 = zone, .a1 = draw_node(1)});
    // From the order 1, 2 the move gives 2, 1. The count stays at 2 because the unlinking takes
    // one off before the append adds it again.
    EXPECT_EQ(word(children), draw_node(2));
    EXPECT_EQ(word(children + 4), draw_node(1));
    EXPECT_EQ(word(children + 8), 2u);
    EXPECT_EQ(word(draw_node(2) + 4), draw_node(1));
    EXPECT_EQ(word(draw_node(1) + 4), 0u);
}

} // namespace
