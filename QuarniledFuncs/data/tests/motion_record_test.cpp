/*
 * Runs the motion routines on a record built by hand in emulated memory and compares what they
 * leave behind. The fixture links the record to four blocks: resets copy the initial block to the
 * current one, snapshots copy current to previous, and a stash moves current to saved and back.
 * Three histories of eight entries follow in the record, two of vectors and one of weights, and
 * the averages combine them. An empty history is seeded from the support node named in the
 * previous block, so that link decides whether several routines act at all. The last tests reach
 * the record through an actor and its node.
 */
#include "records_test.h"

#include <gmock/gmock.h>

#include <bit>

namespace {

using namespace records_test;
using harness::FakeFunction;

constexpr std::uint32_t motion = 0x80280000u;
// The blocks are 0x80 bytes apart and 124 (0x7C) bytes are compared, so a filled block does not
// run into the next.
constexpr std::uint32_t blocks[4] = {0x80280200u, 0x80280280u, 0x80280300u,
                                     0x80280380u}; // initial, current, saved, previous
constexpr std::uint32_t support = 0x80290000u, support_transform = 0x80290100u;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

class MotionRecord : public RecordsTest {
protected:
    MotionRecord() {
        quarn::store_u32(rdram, actor_data + 0x10, motion);
        for (std::uint32_t i = 0; i < 4; ++i) quarn::store_u32(rdram, motion + 4 * i, blocks[i]);
        // The support's translation, (10, 20, 30), sits behind a pointer at 0x24 of the node and
        // starts at offset 4 of the transform.
        quarn::store_u32(rdram, support + 0x24, support_transform);
        quarn::store_f32(rdram, support_transform + 4, 10.0f);
        quarn::store_f32(rdram, support_transform + 8, 20.0f);
        quarn::store_f32(rdram, support_transform + 12, 30.0f);
    }
    // Byte i holds seed + i, cut to eight bits, so the first byte alone tells which fill a block
    // came from.
    void fill_block(std::uint32_t block, std::uint8_t seed) {
        for (std::uint32_t i = 0; i < 124; ++i) quarn::store_u8(rdram, block + i, static_cast<std::uint8_t>(seed + i));
    }
    bool same_block(std::uint32_t a, std::uint32_t b) const {
        for (std::uint32_t i = 0; i < 124; ++i) {
            if (byte(a + i) != byte(b + i)) return false;
        }
        return true;
    }
    std::vector<float> vec(std::uint32_t a) const {
        return {quarn::load_f32(rdram, a), quarn::load_f32(rdram, a + 4), quarn::load_f32(rdram, a + 8)};
    }
    // Weights start at 0x138, one float per history entry; a shorter list leaves the remaining
    // ones untouched.
    void set_weights(std::initializer_list<float> w) {
        std::uint32_t i = 0;
        for (float f : w) quarn::store_f32(rdram, motion + 0x138 + 4 * i++, f);
    }
    // The `history` argument is 0x78 or 0xD8. Eight entries of 12 bytes take 0x60, so the first
    // history ends where the second begins, and the second ends at the weights.
    void set_entry(std::uint32_t history, std::uint32_t i, float x, float y, float z) {
        const std::uint32_t a = motion + history + 12 * i;
        quarn::store_f32(rdram, a, x);
        quarn::store_f32(rdram, a + 4, y);
        quarn::store_f32(rdram, a + 8, z);
    }
    std::vector<float> average(GameFunction f, float limit) {
        constexpr std::uint32_t out = 0x802A0000u;
        // The limit follows an integer argument, so the calling convention puts its float bits in
        // a1 instead of a float register.
        call(f, {.a0 = motion, .a1 = bits(limit), .a2 = out});
        return vec(out);
    }
};

TEST_F(MotionRecord, FullResetCopiesTheInitialBlockAndSetsTheFlags) {
    fill_block(blocks[0], 1);
    fill_block(blocks[1], 90);
    // Filling the fields with ones first shows that the reset really writes them; the loop also
    // covers the flag bytes from 0x74 on.
    for (std::uint32_t offset = 0x10; offset < 0x78; offset += 4) quarn::store_u32(rdram, motion + offset, 0xFFFFFFFFu);
    quarn::store_u32(rdram, 0x800C72E0u, 0x1234);
    call(func_80030E3C, {.a0 = motion});
    EXPECT_TRUE(same_block(blocks[1], blocks[0]));
    EXPECT_EQ(byte(motion + 0x74), 2u);
    EXPECT_EQ(byte(motion + 0x75), 0u);
    EXPECT_EQ(byte(motion + 0x76), 0u);
    EXPECT_EQ(byte(motion + 0x17C), 1u);
    for (std::uint32_t offset = 0x10; offset <= 0x70; offset += 4) EXPECT_EQ(word(motion + offset), 0u) << offset;
    EXPECT_EQ(word(0x800C72E0u), 0u);
}

TEST_F(MotionRecord, ReseedEmptiesTheHistoriesOnlyWithASupportNode) {
    // The span from 0x78 to 0x158 is 56 words: both vector histories (24 each) and the eight
    // weights.
    for (std::uint32_t i = 0; i < 0x158 - 0x78; i += 4) quarn::store_u32(rdram, motion + 0x78 + i, 0x3F800000u);
    call(func_80030EEC, {.a0 = motion});
    EXPECT_EQ(word(motion + 0x78), 0x3F800000u) << "no support node: nothing happens";

    // The support is looked up in the previous block, not in the current one.
    quarn::store_u32(rdram, blocks[3] + 0x68, support);
    call(func_80030EEC, {.a0 = motion});
    for (std::uint32_t i = 0; i < 0x158 - 0x78; i += 4) EXPECT_EQ(word(motion + 0x78 + i), 0u);
    // The three vectors after the weights are not zeroed but set to unit axes pointing the
    // negative way.
    EXPECT_EQ(vec(motion + 0x158), (std::vector<float>{0.0f, -1.0f, 0.0f}));
    EXPECT_EQ(vec(motion + 0x164), (std::vector<float>{-1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(vec(motion + 0x170), (std::vector<float>{0.0f, 0.0f, -1.0f}));
}

TEST_F(MotionRecord, SnapshotOncePerCycleAndTheFirstStashWins) {
    fill_block(blocks[1], 1);
    call(func_8003136C, {.a0 = motion});
    EXPECT_TRUE(same_block(blocks[3], blocks[1]));
    fill_block(blocks[1], 50);
    call(func_8003136C, {.a0 = motion});
    // The first snapshot's fill of 1 remains, although the current block was refilled with 50 in
    // between.
    EXPECT_EQ(byte(blocks[3]), 1u) << "the second snapshot of a cycle is ignored";

    call(func_800313D8, {.a0 = motion});
    fill_block(blocks[1], 100);
    call(func_800313D8, {.a0 = motion});
    EXPECT_EQ(byte(blocks[2]), 50u) << "the first stash stands";
    // Restoring copies saved over current, so the fill of 100 is lost, and it clears the flag at
    // 0x75 that marks a stash as held.
    call(func_80031450, {.a0 = motion});
    EXPECT_EQ(byte(blocks[1]), 50u);
    EXPECT_EQ(byte(motion + 0x75), 0u);
    call(func_800313D8, {.a0 = motion});
    EXPECT_EQ(byte(blocks[2]), 50u);
    fill_block(blocks[2], 7);
    // This routine copies the saved block into the previous one, here the fill of 7.
    call(func_800314B4, {.a0 = motion});
    EXPECT_EQ(byte(blocks[3]), 7u);
}

TEST_F(MotionRecord, PushesKeepTheNewestEntryLast) {
    constexpr std::uint32_t v = 0x802B0000u;
    // Nine pushes into eight places drop the first: entry 0 ends with 2 and entry 7 with 9. The
    // vector pushes take an address, the weight push takes float bits.
    for (std::uint32_t n = 1; n <= 9; ++n) {
        quarn::store_f32(rdram, v, static_cast<float>(n));
        call(func_800318B4, {.a0 = motion, .a1 = v});
        call(func_80031918, {.a0 = motion, .a1 = v});
        call(func_8003197C, {.a0 = motion, .a1 = bits(static_cast<float>(n) / 10.0f)});
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(quarn::load_f32(rdram, motion + 0x78 + 12 * i), static_cast<float>(i + 2));
        EXPECT_EQ(quarn::load_f32(rdram, motion + 0xD8 + 12 * i), static_cast<float>(i + 2));
        EXPECT_EQ(quarn::load_f32(rdram, motion + 0x138 + 4 * i), static_cast<float>(i + 2) / 10.0f);
    }
}

TEST_F(MotionRecord, AveragesSeedTheEmptyHistoriesFromTheSupport) {
    quarn::store_u32(rdram, blocks[3] + 0x68, support);
    quarn::store_u32(rdram, motion + 0x138, 0x80000000u); // -0.0 counts as empty
    // The first average also does the seeding, which is why the weight word has changed right
    // after it. Its own history gives zeros, while the support's translation fills the other one.
    // With a limit of 0.01, the first weight of 0.03 is already enough to end the walk.
    EXPECT_EQ(average(func_800319BC, 1.0f), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(word(motion + 0x138), 0x3CF5C28Fu);
    // All eight entries are the translation; x * 0.03 * (1 / 0.03) rounds within a few ulps.
    EXPECT_THAT(average(func_80031B24, 0.01f),
                testing::Pointwise(testing::FloatNear(1e-5f), std::vector<float>{10.0f, 20.0f, 30.0f}));
    EXPECT_EQ(call(func_80031808, {.a0 = motion}).v0_u32(), 1u);
}

TEST_F(MotionRecord, AveragesWalkFromTheOldestEntryUntilTheLimit) {
    set_weights({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    for (std::uint32_t i = 0; i < 8; ++i) set_entry(0x78, i, static_cast<float>(i + 1), 0.0f, 0.0f);
    // Entries 0 and 1 reach the limit: (1 * 0.5 + 2 * 0.5) / 1.0.
    EXPECT_EQ(average(func_800319BC, 1.0f), (std::vector<float>{1.5f, 0.0f, 0.0f}));
    // A zero vector adds nothing even with its weight: entries 0, 2 and 3 are taken.
    set_entry(0x78, 1, 0.0f, 0.0f, 0.0f);
    // The sum is 0.5 + 1.5 + 2.0 = 4 over a weight of 1.5. The divisor is written as a reciprocal
    // because the comparison is exact and a plain division could round differently.
    EXPECT_EQ(average(func_800319BC, 1.5f), (std::vector<float>{(0.5f + 1.5f + 2.0f) * (1.0f / 1.5f), 0.0f, 0.0f}));
    // A zero weight skips its entry.
    set_weights({0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    // The limit of 10 is never reached, so the walk runs to the end and divides by the weight it
    // gathered. Entry 1 is still the zero vector, leaving entry 2: 3 * 0.5 / 0.5 = 3.
    EXPECT_EQ(average(func_800319BC, 10.0f), (std::vector<float>{3.0f, 0.0f, 0.0f}));
}

TEST_F(MotionRecord, BlockSettersAndGetters) {
    constexpr std::uint32_t b = 0x802C0000u;
    // Values wider than the field are cut to its size: 0x1FF keeps 0xFF, which is read back as
    // signed, 0x102 keeps 2, and 0x12345678 keeps its low half, 0x5678.
    call(func_800312F0, {.a0 = b, .a1 = 0x1FF});
    EXPECT_EQ(call(func_800312E8, {.a0 = b}).v0_s32(), -1) << "channel byte 255 reads -1";
    call(func_80031300, {.a0 = b, .a1 = 0x102});
    EXPECT_EQ(call(func_800312F8, {.a0 = b}).v0_u32(), 2u);
    call(func_800312D0, {.a0 = b, .a1 = 0x12345678});
    EXPECT_EQ(quarn::load_u16(rdram, b + 0x72), 0x5678u);
    call(func_800312A8, {.a0 = b, .a1 = bits(1.5f)});
    EXPECT_EQ(quarn::load_f32(rdram, b + 0x5C), 1.5f);
    call(func_800312E0, {.a0 = b, .a1 = 77});
    EXPECT_EQ(call(func_800312D8, {.a0 = b}).v0_u32(), 77u);
    quarn::store_u32(rdram, b + 0x68, support);
    EXPECT_EQ(call(func_800312C0, {.a0 = b}).v0_u32(), support);
}

TEST_F(MotionRecord, ResetByModeTakesThePlayersSupportAndListsTheNode) {
    constexpr std::uint32_t base = 0x802D0000u, player = 0x802D0100u;
    quarn::store_u32(rdram, actor_data + 4, base);
    quarn::store_u32(rdram, base + 8, node);
    FakeFunction player_record(0x80029800u);
    player_record.returns(player);
    FakeFunction player_support(0x800297F8u);
    player_support.returns(support);

    // The two modes return different values, 1 and 0, though neither touches the blocks or the
    // flag at 0x17C.
    EXPECT_EQ(call(func_80030FA0, {.a0 = actor_data, .a1 = 0}).v0_u32(), 1u);
    EXPECT_EQ(call(func_80030FA0, {.a0 = actor_data, .a1 = 7}).v0_u32(), 0u);
    EXPECT_EQ(word(blocks[0] + 0x68), 0u);
    EXPECT_EQ(byte(motion + 0x17C), 0u) << "modes 0 and 7 change nothing";

    call(func_80030FA0, {.a0 = actor_data, .a1 = 1});
    // The support goes into the initial block before the full reset runs; in the opposite order
    // the current block would miss it.
    EXPECT_EQ(word(blocks[0] + 0x68), support);
    EXPECT_EQ(word(blocks[1] + 0x68), support) << "the full reset copied the initial block";
    EXPECT_EQ(u32(player_support.calls()[0].a0), player);
    // The list keeps its head at 0x800E5FC8, its tail in the next word and its count after that. A
    // link holds the node, the next link, the previous link and the list it belongs to.
    const std::uint32_t link = word(0x800E5FC8u);
    EXPECT_EQ(word(link), node);
    EXPECT_EQ(word(link + 0xC), 0x800E5FC8u);
    EXPECT_EQ(word(0x800E5FCCu), link);
    EXPECT_EQ(word(0x800E5FD0u), 1u);

    // Repeating the reset adds a second link for the same node at the tail; duplicates are not
    // filtered.
    call(func_80030FA0, {.a0 = actor_data, .a1 = 1});
    const std::uint32_t second = word(0x800E5FCCu);
    EXPECT_EQ(word(link + 4), second);
    EXPECT_EQ(word(second + 8), link);
    EXPECT_EQ(word(0x800E5FD0u), 2u);
}

TEST_F(MotionRecord, SubtreeSearchFindsARegisteredActorChildrenFirst) {
    // node -> first child other_node; both are actors, only the child registered.
    quarn::store_u32(rdram, node + 8, other_node);
    // The child is reached through its actor's motion record, whose first word leads to the
    // initial block. Both the byte at 0x79 and the word at 0x74 of that block must be nonzero for
    // it to be found.
    quarn::store_u32(rdram, other_actor_data + 0x10, 0x802E0000u);
    quarn::store_u32(rdram, 0x802E0000u, 0x802E0200u);
    EXPECT_EQ(call(func_80031614, {.a0 = node}).v0_u32(), 0u);
    quarn::store_u8(rdram, 0x802E0200u + 0x79, 1);
    EXPECT_EQ(call(func_80031614, {.a0 = node}).v0_u32(), 0u) << "the value word is still 0";
    quarn::store_u32(rdram, 0x802E0200u + 0x74, 5);
    EXPECT_EQ(call(func_80031614, {.a0 = node}).v0_u32(), other_node);
}

} // namespace
