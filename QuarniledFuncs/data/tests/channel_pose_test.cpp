// The channel nodes of the pose: the frame's block brought in, descriptors and channel entries
// prepared from the clip's tracks, channel nodes taken from the pool and placed under the actor,
// their kind, transform reset and opacity, the tracks posing them, the effect bindings and the
// markers released at a clip change. The resource cache, the pool, the transform services and the
// key transform are fakes.

#include "records_test.h"

#include "harness/fakes.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace {

using namespace records_test;
using harness::FakeFunction;

constexpr std::uint32_t s = behaviour_state;
// The regions lie 0x1000 apart, so the small arrays written below can't run into each other. The
// constructor stores s6, s8, s9 and variants in fixed global words, and the code under test finds
// them through those words.
constexpr std::uint32_t clip_data = 0x80300000u, header = 0x80301000u, s6 = 0x80302000u, s8 = 0x80303000u,
                        s9 = 0x80304000u, variants = 0x80305000u, table = 0x80306000u, entries = 0x80307000u,
                        pool = 0x80308000u, effects = 0x80309000u;
// The value 0xFFFF serves twice: as the resource id of a clip without a resource, and as the
// channel number of a track that drives no channel.
constexpr std::uint16_t resource_id = 6, none = 0xFFFF;

// The constructor lays out a clip with three tracks and four channel entries, and a state record
// with three descriptors and room for four entries. The counts differ on purpose: one entry is
// left without a track, and an entry index can't pass for a descriptor index.
class ChannelPose : public RecordsTest {
protected:
    ChannelPose() {
        quarn::store_u16(rdram, clip_data + 0x18, resource_id);
        quarn::store_u8(rdram, clip_data + 0x03, 4);
        quarn::store_u32(rdram, 0x800E3E00u, variants);
        // The map holds the same 9 that the variant fake answers, so the check inside the lookup
        // fake holds whichever way the number was found.
        quarn::store_u16(rdram, variants + 2 * resource_id, 9);
        quarn::store_u32(rdram, 0x800EF6A8u, s6);
        quarn::store_u32(rdram, 0x800F46E0u, s8);
        quarn::store_u32(rdram, 0x800F4B98u, s9);
        // Three tracks from S6 element 0: channels 2, none, 0; first frame 0.
        quarn::store_u16(rdram, header + 0x0C, 3);
        const std::uint16_t channels[3] = {2, none, 0};
        for (std::uint32_t i = 0; i < 3; ++i) {
            // A track takes 16 bytes, with its channel number at +2. Track 1 names no channel, so
            // the tests can tell a skipped track from one that poses something.
            quarn::store_u16(rdram, s6 + 16 * i + 2, channels[i]);
            quarn::store_u16(rdram, s6 + 16 * i + 8, static_cast<std::uint16_t>(10 * i));
        }
        quarn::store_u32(rdram, s + 0x94, 3);
        quarn::store_u32(rdram, s + 0x9C, entries);
        quarn::store_u16(rdram, s + 0x82, 4);
        quarn::store_u32(rdram, s + 0xB0, effects);
    }
    std::uint8_t byte(std::uint32_t a) const { return quarn::load_u8(rdram, a); }
    // A descriptor takes 20 bytes. The tests use its word at +0 (the channel node), the word at +8
    // (the next descriptor in the chain) and the byte at +0x10, which keeps the channel's
    // transform as it is.
    static std::uint32_t descriptor(std::uint32_t i) { return table + 20 * i; }
    // Pool nodes lie 0x100 apart, which leaves room for each node's transform at +0x80 within its
    // own block.
    static std::uint32_t pool_node(std::uint32_t i) { return pool + 0x100 * i; }

    FakeFunction variant{0x8003BC8Cu, [](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 9); }};
    // Checks the variant number before it answers, so every test that reaches the lookup also
    // proves that the clip's resource id was turned into 9 first.
    FakeFunction lookup{0x8003B078u, [](std::uint8_t*, CpuContext* ctx) {
                            EXPECT_EQ(quarn::gpr_u32(ctx, reg::a0), 9u);
                            quarn::set_gpr_u32(ctx, reg::v0, header);
                        }};
};

// Follows the id on its way to the header: the variant fake gets resource id and frame, and its
// answer goes to the lookup.
TEST_F(ChannelPose, BringingInTheFramesBlock) {
    EXPECT_EQ(call(func_8003BFE4, {.a0 = clip_data, .a1 = 0x10007}).v0_u32(), header);
    ASSERT_EQ(variant.call_count(), 1u);
    EXPECT_EQ(u32(variant.calls()[0].a0), resource_id);
    // The frame is cut to 16 bits on the way: 0x10007 arrives as 7.
    EXPECT_EQ(u32(variant.calls()[0].a1), 7u);

    // Past the chain's last threshold the variant map's entry is used.
    variant.set_behaviour([](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 0xFFFF); });
    // The answer 0xFFFF sends the code to the map, where entry 6 holds 9. The lookup fake would
    // fail the test on any other number.
    EXPECT_EQ(call(func_8003BFE4, {.a0 = clip_data, .a1 = 3}).v0_u32(), header);

    quarn::store_u16(rdram, clip_data + 0x18, none);
    EXPECT_EQ(call(func_8003BFE4, {.a0 = clip_data, .a1 = 3}).v0_u32(), 0u);
    // The two calls with a resource account for both lookups, so the clip without one returned 0
    // before it got that far.
    EXPECT_EQ(lookup.call_count(), 2u);
}

TEST_F(ChannelPose, PreparingTheDescriptorsFromTheTracks) {
    // Writes the table's address into the word it is given, here s + 0x90. That is what lets the
    // second call below find a table already in place.
    FakeFunction make_table{0x80041520u, [](std::uint8_t* rdram, CpuContext* ctx) {
                                quarn::store_u32(rdram, quarn::gpr_u32(ctx, reg::a0), table);
                            }};
    // Track 0 names channel 2, track 1 none, track 2 channel 0; the fourth entry has no track.
    for (std::uint32_t i = 0; i < 4; ++i)
        quarn::store_u8(rdram, entries + 8 * i + 2, static_cast<std::uint8_t>(0x40 + i));
    call(func_800389D8, {.a0 = node, .a1 = clip_data, .a2 = 5});
    ASSERT_EQ(make_table.call_count(), 1u);
    EXPECT_EQ(u32(make_table.calls()[0].a0), s + 0x90);
    EXPECT_EQ(u32(make_table.calls()[0].a1), 3u);
    // Entry i takes the channel number of track i: 2 from track 0, 255 for track 1 because it
    // names none, 0 from track 2, and 255 for entry 3 because there are only three tracks.
    const std::uint8_t want[4] = {2, 255, 0, 255};
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(byte(entries + 8 * i + 1), want[i]) << i;
        EXPECT_EQ(byte(entries + 8 * i + 2), 0x40 + i) << "the marker byte stays";
        EXPECT_EQ(byte(entries + 8 * i + 3), 255) << i;
    }

    // A table already there is kept; a channel number beyond the table names no descriptor.
    quarn::store_u16(rdram, s6 + 2, 3);
    call(func_800389D8, {.a0 = node, .a1 = clip_data, .a2 = 5});
    EXPECT_EQ(make_table.call_count(), 1u);
    EXPECT_EQ(byte(entries + 1), 255);

    // Entries past the record's capacity are not written.
    quarn::store_u16(rdram, s + 0x82, 1);
    quarn::store_u8(rdram, entries + 8 + 1, 0x77);
    call(func_800389D8, {.a0 = node, .a1 = clip_data, .a2 = 5});
    EXPECT_EQ(byte(entries + 8 + 1), 0x77);
}

// Writes the table and the entries by hand instead of running func_800389D8, so the evaluation is
// tested apart from the preparation. The services it calls are fakes that count calls or give
// fixed answers.
class Evaluation : public ChannelPose {
protected:
    Evaluation() {
        quarn::store_u32(rdram, s + 0x90, table);
        // Entries 0 and 2 name descriptors 2 and 0; entry 1 none; entry 3 one beyond the table.
        const std::uint8_t names[4] = {2, 255, 0, 7};
        for (std::uint32_t i = 0; i < 4; ++i) quarn::store_u8(rdram, entries + 8 * i + 1, names[i]);
        // Value bytes: entry 0 leads to descriptor 2 and pool node 0 and gets 255, entry 2 leads
        // to descriptor 0 and pool node 1 and gets 200. The opacity test relies on this pairing.
        quarn::store_u8(rdram, entries + 3, 255);
        quarn::store_u8(rdram, entries + 16 + 3, 200);
        for (std::uint32_t i = 0; i < 2; ++i) {
            // The word at +0x20 points to the node's local transform. The flag word at +0x2C
            // starts with every bit set, so a bit the evaluation clears stands out.
            quarn::store_u32(rdram, pool_node(i) + 0x20, pool_node(i) + 0x80);
            quarn::store_u32(rdram, pool_node(i) + 0x2C, 0xFFFFFFFFu);
        }
        quarn::store_u32(rdram, node + 0x38, 0x437F0000u); // 255.0
    }
    // Counts the nodes handed out, so the first take gives pool node 0 and the second pool node 1.
    // No more than these two are laid out.
    std::uint32_t taken = 0;
    FakeFunction take{0x80038744u,
                      [this](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, pool_node(taken++)); }};
    // Descriptor 0 carries an effect.
    FakeFunction effect{0x80041BF4u, [](std::uint8_t*, CpuContext* ctx) {
                            EXPECT_EQ(quarn::gpr_u32(ctx, reg::a0), effects);
                            quarn::set_gpr_u32(ctx, reg::v0, quarn::gpr_u32(ctx, reg::a1) == 0 ? 0x8030A000u : 0);
                        }};
    // The identity and posed fakes have no behaviour: they record their arguments and leave the
    // transform memory alone. Whether a node counts as mirrored therefore depends on scale_rows
    // alone.
    FakeFunction identity{0x80085598u};
    FakeFunction posed{0x8003B430u};
    // Writes three rows of three floats to the addresses in a1, a2 and a3, which are consecutive
    // registers, hence a1 + r. The rows form the identity, except that pool node 1 gets -1 in the
    // middle of the diagonal, which makes the determinant -1.
    FakeFunction scale_rows{0x800879B8u, [](std::uint8_t* rdram, CpuContext* ctx) {
                                // The transform of pool node 1 mirrors along y.
                                const float y = quarn::gpr_u32(ctx, reg::a0) == pool_node(1) + 0x80 ? -1.0f : 1.0f;
                                for (int r = 0; r < 3; ++r)
                                    for (int c = 0; c < 3; ++c)
                                        quarn::store_f32(rdram, quarn::gpr_u32(ctx, reg::a1 + r) + 4 * c,
                                                         r == c ? (r == 1 ? y : 1.0f) : 0.0f);
                            }};
    void evaluate() { call(func_80037498, {.a0 = clip_data, .a1 = 4, .a2 = node}); }
};

// Follows one evaluation through all its results: the nodes taken, their links under the actor,
// the descriptor chain, the kinds, the transform resets and the posing tracks.
TEST_F(Evaluation, ChannelNodesTakenOnceAndPlacedUnderTheActor) {
    evaluate();
    ASSERT_EQ(take.call_count(), 2u);
    // Entry 0 (descriptor 2) first, then entry 2 (descriptor 0).
    EXPECT_EQ(word(descriptor(2)), pool_node(0));
    EXPECT_EQ(word(descriptor(0)), pool_node(1));
    EXPECT_EQ(word(descriptor(1)), 0u);
    // The actor's words at +0x08, +0x0C and +0x10 are its first child, last child and child count.
    // In a child, +0x14 is the next sibling, +0x18 the previous one and +0x1C the parent.
    EXPECT_EQ(word(node + 0x08), pool_node(0));
    EXPECT_EQ(word(node + 0x0C), pool_node(1));
    EXPECT_EQ(word(node + 0x10), 2u);
    EXPECT_EQ(word(pool_node(0) + 0x14), pool_node(1));
    EXPECT_EQ(word(pool_node(1) + 0x18), pool_node(0));
    EXPECT_EQ(word(pool_node(1) + 0x1C), node);
    // The chain from +0x98: the descriptor taken last first.
    EXPECT_EQ(word(s + 0x98), descriptor(0));
    // Each descriptor is put in front of the chain: 2 was taken first and ends it with 0, and 0
    // was taken second and points to 2.
    EXPECT_EQ(word(descriptor(0) + 8), descriptor(2));
    EXPECT_EQ(word(descriptor(2) + 8), 0u);

    // Kinds: descriptor 0 shows its effect's content.
    EXPECT_EQ(word(pool_node(1)), 8u);
    EXPECT_EQ(word(pool_node(1) + 4), 0x8030A000u);
    EXPECT_EQ(word(pool_node(0)), 1u);

    // Every driven node starts from the identity; the mirrored one loses bit 0x80000.
    ASSERT_EQ(identity.call_count(), 2u);
    EXPECT_EQ(u32(identity.calls()[0].a0), pool_node(0) + 0x80);
    // 0xFFFFFFFF without 0x80000 is 0xFFF7FFFF; all other bits must survive.
    EXPECT_EQ(word(pool_node(1) + 0x2C), 0xFFF7FFFFu);
    EXPECT_EQ(word(pool_node(0) + 0x2C), 0xFFFFFFFFu);

    // The tracks pose channels 2 and 0 (track 1 has none).
    ASSERT_EQ(posed.call_count(), 2u);
    // Posing follows the order of the tracks: track 0 drives channel 2, whose node is pool node 0,
    // and track 2 drives channel 0, whose node is pool node 1.
    EXPECT_EQ(u32(posed.calls()[0].a3), pool_node(0) + 0x80);
    EXPECT_EQ(u32(posed.calls()[1].a3), pool_node(1) + 0x80);

    // A second frame takes no further node.
    evaluate();
    EXPECT_EQ(take.call_count(), 2u);
    EXPECT_EQ(word(node + 0x10), 2u);
}

TEST_F(Evaluation, OpacityFollowsTheActorOrTheValueByte) {
    struct Case {
        const char* what;
        std::uint32_t actor_flags, channel_flags_30;
        std::uint32_t want_38_node0, want_38_node1; // node 0: value byte 255, node 1: value byte 200
        std::uint32_t want_bit3_node0, want_bit3_node1;
    };
    const std::uint32_t actor = 0x437F0000u, two_hundred = std::bit_cast<std::uint32_t>(200.0f);
    // With bit 3 clear in the actor's flags both nodes copy the actor's 255.0. With it set, value
    // byte 255 still copies the actor, while 200 becomes 200.0 and clears the node's bit 3. Bit
    // 0x10000 in the node's word at +0x30 leaves the marker value 0x1234 and the flags alone.
    const Case cases[] = {
        {"actor without bit 3", 0, 0, actor, actor, 0x08, 0x08},
        {"value byte decides", 0x08, 0, actor, two_hundred, 0x08, 0},
        {"node keeps its own", 0x08, 0x10000, 0x1234, 0x1234, 0x08, 0x08},
    };
    for (const Case& c : cases) {
        for (std::uint32_t i = 0; i < 2; ++i) {
            // The nodes stay with their descriptors from case to case, so their words are set back
            // each time. Otherwise the bit 3 cleared in the second case would still be clear in
            // the third.
            quarn::store_u32(rdram, pool_node(i) + 0x30, c.channel_flags_30);
            quarn::store_u32(rdram, pool_node(i) + 0x38, 0x1234);
            quarn::store_u32(rdram, pool_node(i) + 0x2C, 0xFFFFFFFFu);
        }
        quarn::store_u32(rdram, node + 0x2C, c.actor_flags);
        evaluate();
        EXPECT_EQ(word(pool_node(0) + 0x38), c.want_38_node0) << c.what;
        EXPECT_EQ(word(pool_node(1) + 0x38), c.want_38_node1) << c.what;
        // The mask hides bit 0x80000, which pool node 1 loses in every case because its transform
        // mirrors.
        EXPECT_EQ(word(pool_node(0) + 0x2C) & 0x08, c.want_bit3_node0) << c.what;
        EXPECT_EQ(word(pool_node(1) + 0x2C) & 0x08, c.want_bit3_node1) << c.what;
    }
}

TEST_F(Evaluation, ANotDrivenChannelKeepsItsTransform) {
    evaluate();
    // A non-zero byte at +0x10 takes descriptor 2 out of both the reset and the posing, so one
    // call of each is left, for pool node 1.
    quarn::store_u8(rdram, descriptor(2) + 0x10, 1);
    const std::size_t resets = identity.call_count(), poses = posed.call_count();
    evaluate();
    EXPECT_EQ(identity.call_count() - resets, 1u);
    EXPECT_EQ(posed.call_count() - poses, 1u);
    EXPECT_EQ(u32(posed.calls().back().a3), pool_node(1) + 0x80);
}

TEST_F(Evaluation, ATrackBeyondTheTablePosesNothing) {
    // The entries written by the fixture still name descriptors 2 and 0, so both nodes are taken.
    // Track 0 now finds no descriptor, and track 2 alone poses its node.
    quarn::store_u16(rdram, s6 + 2, 3); // the table holds descriptors 0 to 2
    evaluate();
    ASSERT_EQ(posed.call_count(), 1u);
    EXPECT_EQ(u32(posed.calls()[0].a3), pool_node(1) + 0x80);
}

TEST_F(Evaluation, NoTableOrNoResourceTakesNoNode) {
    quarn::store_u32(rdram, s + 0x90, 0);
    evaluate();
    EXPECT_EQ(take.call_count(), 0u);
    // With the table back, the nodes come from the entries in the state record. The resource is
    // needed for the tracks alone, so its absence stops the posing but not the taking.
    quarn::store_u32(rdram, s + 0x90, table);
    quarn::store_u16(rdram, clip_data + 0x18, none);
    evaluate();
    EXPECT_EQ(take.call_count(), 2u) << "nodes are still given";
    EXPECT_EQ(posed.call_count(), 0u) << "but no tracks pose them";
}

TEST_F(ChannelPose, EffectBindingsByTheirTwoKeys) {
    // The slot holds the address of the bindings at +0 and their count at +4. A binding takes 8
    // bytes, with its two keys at +2 and +4.
    constexpr std::uint32_t slot = 0x8030B000u, bindings = 0x8030B100u;
    quarn::store_u32(rdram, slot, bindings);
    // The count leaves out the fourth binding, which repeats the keys of the third. A search for 2
    // and 6 has to end at the third.
    quarn::store_u16(rdram, slot + 4, 3);
    const std::uint16_t keys[4][2] = {{1, 5}, {2, 5}, {2, 6}, {2, 6}};
    for (std::uint32_t i = 0; i < 4; ++i) {
        quarn::store_u16(rdram, bindings + 8 * i + 2, keys[i][0]);
        quarn::store_u16(rdram, bindings + 8 * i + 4, keys[i][1]);
    }
    struct Case {
        std::uint32_t slot, first, second, want;
    };
    // The first key is compared as 16 bits, so 0x10002 finds key 2. The pair 1 and 6 finds nothing
    // although each key occurs, since both must match in one binding. A null slot gives 0.
    for (const Case& c :
         {Case{slot, 2, 5, bindings + 8}, Case{slot, 0x10002, 6, bindings + 16}, Case{slot, 1, 6, 0}, Case{0, 1, 5, 0}})
        EXPECT_EQ(call(func_80037360, {.a0 = c.slot, .a1 = c.first, .a2 = c.second}).v0_u32(), c.want)
            << c.first << " " << c.second;
    quarn::store_u16(rdram, slot + 4, 0);
    EXPECT_EQ(call(func_80037360, {.a0 = slot, .a1 = 1, .a2 = 5}).v0_u32(), 0u) << "beyond the count";
}

TEST_F(ChannelPose, MarkersReleasedAtAClipChange) {
    // Clears the word that held the block's address, so the word reads 0 afterwards wherever the
    // fake ran.
    FakeFunction free_block{0x800893B8u, [](std::uint8_t* rdram, CpuContext* ctx) {
                                quarn::store_u32(rdram, quarn::gpr_u32(ctx, reg::a0), 0);
                            }};
    struct Case {
        std::uint32_t clip, mode, bytes;
        std::uint8_t want_cursor;
        std::size_t frees;
    };
    // The cursor starts at 3 in each row. It stays there in the row with a clip and mode 1 and
    // becomes 0xFF in the rows with neither. The third row has no block, so nothing may be freed.
    for (const Case& c :
         {Case{0x80300800u, 1, 0x8030C000u, 3, 1}, Case{0, 0, 0x8030C000u, 0xFF, 1}, Case{0, 0, 0, 0xFF, 0}}) {
        quarn::store_u32(rdram, s + 0x78, c.bytes);
        quarn::store_u8(rdram, s + 0x77, 3);
        const std::size_t before = free_block.call_count();
        call(func_8003A0C4, {.a0 = node, .a1 = c.clip, .a2 = c.mode});
        EXPECT_EQ(free_block.call_count() - before, c.frees);
        if (c.frees != 0) {
            // The release gets the address of the word at s + 0x78, not the block's own address,
            // since it also has to clear that word.
            EXPECT_EQ(u32(free_block.calls().back().a0), s + 0x78);
        }
        EXPECT_EQ(word(s + 0x78), 0u);
        EXPECT_EQ(byte(s + 0x77), c.want_cursor);
    }
}

// The whole road of one frame with the real pool, descriptors, pose evaluation and transform
// services: only the resource cache is faked (the block is laid out in place). One track drives
// channel 0 with a key that has no rotation and no scale, so the channel node's local transform
// is the key's translation: its length times its unit vector.
TEST_F(ChannelPose, AFramePosesItsChannelNodeThroughTheRealServices) {
    constexpr std::uint32_t identity = 0x8030D000u, node_table = 0x80310000u, transform_table = 0x80320000u,
                            s1 = 0x8030E000u;
    // Two 3x3 float matrices follow the first word, at +0x10 and +0x34. With rows of 12 bytes the
    // diagonal lies 16 bytes apart, and 0x10 plus 36 bytes is 0x34.
    quarn::store_u32(rdram, identity, 1);
    for (std::uint32_t i = 0; i < 3; ++i) {
        quarn::store_f32(rdram, identity + 0x10 + 16 * i, 1);
        quarn::store_f32(rdram, identity + 0x34 + 16 * i, 1);
    }
    quarn::store_u32(rdram, 0x800F5BF8u, identity);
    {
        // The two fakes stand in for the allocations while func_80038700 builds the pool. They end
        // with the braces, and the calls after them use the real functions.
        FakeFunction nodes{0x800AA3FCu,
                           [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, node_table); }};
        FakeFunction transforms{0x8008AD94u,
                                [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, transform_table); }};
        call(func_80038700);
    }
    quarn::store_u32(rdram, 0x800F6068u, s1);
    // Vector 1 starts at +12 and is (0.6, 0, 0.8), of length 1. The key below names it with index
    // 1 and gives the length 5.
    quarn::store_f32(rdram, s1 + 12, 0.6f);
    quarn::store_f32(rdram, s1 + 20, 0.8f);
    quarn::store_u16(rdram, header + 0x0C, 1);
    quarn::store_u16(rdram, s6 + 2, 0);
    quarn::store_u16(rdram, s6 + 8, 0);
    quarn::store_u16(rdram, s8, 0);
    quarn::store_u16(rdram, s9 + 0x12, 0x10 | 0x40);
    quarn::store_f32(rdram, s9 + 0x0C, 5.0f);
    quarn::store_u16(rdram, s9 + 0x1A, 1);
    quarn::store_u8(rdram, clip_data + 0x03, 1);
    quarn::store_u32(rdram, s + 0x94, 1);
    // A table already in place is kept, so the preparation does not have to create one.
    quarn::store_u32(rdram, s + 0x90, table);
    quarn::store_u32(rdram, s + 0xB0, 0);

    // The preparation must run first: it writes descriptor number 0 into entry 0, and the
    // evaluation uses that number to find where the channel node belongs.
    call(func_800389D8, {.a0 = node, .a1 = clip_data, .a2 = 0});
    EXPECT_EQ(byte(entries + 1), 0);
    call(func_80037498, {.a0 = clip_data, .a1 = 0, .a2 = node});

    const std::uint32_t channel = word(descriptor(0));
    EXPECT_EQ(channel, node_table) << "pool node 0";
    EXPECT_EQ(word(channel), 1u);
    EXPECT_EQ(word(channel + 0x1C), node);
    EXPECT_EQ(word(node + 0x08), channel);
    EXPECT_EQ(word(s + 0x98), descriptor(0));
    const std::uint32_t local = word(channel + 0x20);
    EXPECT_EQ(local, transform_table);
    EXPECT_EQ(word(local), 2u) << "translation only";
    // The length 5 times the unit vector (0.6, 0, 0.8) gives (3, 0, 4).
    EXPECT_FLOAT_EQ(quarn::load_f32(rdram, local + 4), 3.0f);
    EXPECT_FLOAT_EQ(quarn::load_f32(rdram, local + 8), 0.0f);
    EXPECT_FLOAT_EQ(quarn::load_f32(rdram, local + 12), 4.0f);
    EXPECT_EQ(word(0x800CDFB8u), 1u) << "one node taken";
}

} // namespace
