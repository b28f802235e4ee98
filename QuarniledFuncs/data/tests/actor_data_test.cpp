/*
 * Runs the game functions that create, reset, link, copy and release a 48-byte record whose
 * address is held at +4 of an actor's data, then checks the emulated memory they leave behind.
 * Tests either let the game allocate the record through create() or lay one out by hand at a fixed
 * address and store that address at +4. Game functions outside the record code are replaced by
 * fakes that count calls and keep their arguments. Node, transform, actor data and heaps come from
 * the shared fixture, so a test has to set any word there that it depends on.
 */
#include "records_test.h"
#include "quarniled/globals.h"

#include <bit>

using namespace quarniled::globals;

namespace {

using namespace records_test;
using harness::FakeFunction;

class ActorData : public RecordsTest {
protected:
    // The address is read back from actor_data + 4, not from the call's result, so this also
    // relies on creation having filled that slot.
    std::uint32_t create() {
        call(func_80036BD8, {.a0 = actor_data});
        return word(actor_data + 4);
    }
};

// Offsets count from the most significant byte of a word: +0x1D is the second byte of the word at
// +0x1C, so 0xAB appears as 0x00AB0000, and the halfword at +0x26 is the low half of the word at
// +0x24. Whole words are compared, so the neighbouring bytes must be zero beforehand.
TEST_F(ActorData, AccessorsKeepBytesHalfwordsAndFloatsInsideTheirWord) {
    constexpr std::uint32_t record = 0x80220000u;
    quarn::store_u8(rdram, record + 0x1D, 0xAB);
    quarn::store_u16(rdram, record + 0x26, 0x1234);
    quarn::store_f32(rdram, record + 0x28, 1.5f);
    EXPECT_EQ(word(record + 0x1C), 0x00AB0000u);
    EXPECT_EQ(word(record + 0x24), 0x00001234u);
    EXPECT_EQ(word(record + 0x28), std::bit_cast<std::uint32_t>(1.5f));
    EXPECT_EQ(byte(record + 0x1D), 0xABu);
    EXPECT_EQ(quarn::load_u16(rdram, record + 0x26), 0x1234u);
}

TEST_F(ActorData, ANewBaseRecordHoldsItsDefaultsAndTheirSnapshot) {
    const std::uint32_t base = create();
    ASSERT_TRUE(heaps.owns(harness::FakeHeaps::Heap::engine, base));
    EXPECT_EQ(heaps.size_of(base), 48u);
    EXPECT_EQ(word(base + 0x20), 0x200000u);
    EXPECT_EQ(byte(base + 0x26), 70u);
    EXPECT_EQ(byte(base + 0x27), 80u);
    EXPECT_EQ(byte(base + 0x2F), 70u);
    EXPECT_EQ(byte(base + 0x1D), 0u);
    EXPECT_EQ(byte(base + 0x1E), 0u);
    // Only the low three bits are compared; the snapshot at +0x2E holds the same 2.
    EXPECT_EQ(byte(base + 0x25) & 7, 2u);
    // The snapshot taken at creation equals these values.
    EXPECT_EQ(word(base + 0x28), 0x200000u);
    EXPECT_EQ(byte(base + 0x2C), 0u);
    EXPECT_EQ(byte(base + 0x2E), 2u);
    EXPECT_EQ(call(func_80036BD0).v0_u32(), 48u);

    EXPECT_EQ(call(func_8003730C, {.a0 = node}).v0_u32(), 70u);
    EXPECT_EQ(call(func_80037328, {.a0 = node}).v0_u32(), 80u);
    EXPECT_EQ(call(func_80037344, {.a0 = node}).v0_u32(), 1u);
    EXPECT_EQ(call(func_800372D4, {.a0 = node}).v0_u32(), 0x200000u);
}

// A zero at +4 means no record. Two readers then give the same 70 and 80 as a new record, while
// func_80037344 gives 0 instead of 1 and so tells the two situations apart.
TEST_F(ActorData, AnActorWithoutBaseRecordReadsTheDefaults) {
    quarn::store_u32(rdram, actor_data + 4, 0);
    EXPECT_EQ(call(func_8003730C, {.a0 = node}).v0_u32(), 70u);
    EXPECT_EQ(call(func_80037328, {.a0 = node}).v0_u32(), 80u);
    EXPECT_EQ(call(func_80037344, {.a0 = node}).v0_u32(), 0u);
}

TEST_F(ActorData, ResetByModeRestoresAndRedrawsAsTheModeSays) {
    // Live fields start as 0x11 and 11, their snapshots as 0x22 and 22, so an expected value shows
    // its source. In the first mode 2 row the flag word becomes 0x22 and the state 22, both
    // restored; with bit 31 set the state stays 11. Flags go from 0x05 to 0x02, the value stored
    // at +0x2E.
    struct Case {
        std::uint32_t mode;
        bool listed; // bit 31 of the flag word and of its snapshot
        std::uint8_t flags, expect_flags;
        bool in_scene_list;
        std::uint32_t expect_flag_word; // without bit 31
        std::uint8_t expect_state;      // +0x1D
        bool redraw, snapshot;
        std::size_t restore_entries;
    } cases[] = {
        {0, false, 0x05, 0x05, false, 0x11, 11, false, true, 0},
        {0, true, 0x05, 0x05, false, 0x11, 11, false, true, 0},
        {0, false, 0x0D, 0x0D, false, 0x11, 22, false, false, 0}, // bit 3 keeps the old snapshot
        {1, false, 0x05, 0x07, false, 0x11, 11, false, true, 0},
        {1, true, 0x05, 0x07, false, 0x11, 11, false, true, 3},
        {2, false, 0x05, 0x02, false, 0x22, 22, true, false, 0},
        {2, true, 0x05, 0x02, false, 0x22, 11, true, false, 0},
        {2, false, 0x05, 0x02, true, 0x22, 22, false, false, 0}, // in the scene list: only the restores
        {3, false, 0x05, 0x05, false, 0x11, 11, true, false, 0},
        {3, false, 0x04, 0x06, false, 0x11, 11, true, false, 0},
        {4, false, 0x05, 0x05, false, 0x22, 22, false, false, 0}, // bit 0 set, bit 1 clear: no change
        {4, true, 0x07, 0x06, false, 0x22, 11, true, false, 0},
        {5, false, 0x05, 0x07, false, 0x11, 11, true, false, 0},
        {7, false, 0x05, 0x05, false, 0x11, 11, false, false, 0},
        {7, true, 0x05, 0x05, false, 0x11, 11, false, false, 0},
    };
    for (const Case& c : cases) {
        // The braces turn the byte into an int, since a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.listed ? " listed" : "") << " flags " << int{c.flags}
                                        << (c.in_scene_list ? " in scene list" : ""));
        const std::uint32_t base = 0x80230000u;
        const std::uint32_t b31 = c.listed ? 0x80000000u : 0;
        // Every case reuses this address, so clearing it keeps one case's results out of the next.
        quarn::fill_rdram(rdram, base, 0, 48);
        quarn::store_u32(rdram, actor_data + 4, base);
        quarn::store_u32(rdram, base + 0x08, node);
        quarn::store_u32(rdram, base + 0x10, 5);
        // Nonzero, so that the zero expected after the reset proves a write.
        quarn::store_u32(rdram, base + 0x14, 0xFFFF);
        quarn::store_u8(rdram, base + 0x1D, 11);
        quarn::store_u8(rdram, base + 0x1E, 12);
        quarn::store_u32(rdram, base + 0x20, 0x11 | b31);
        quarn::store_u8(rdram, base + 0x25, c.flags);
        quarn::store_u32(rdram, base + 0x28, 0x22 | b31);
        quarn::store_u8(rdram, base + 0x2C, 22);
        quarn::store_u8(rdram, base + 0x2D, 23);
        quarn::store_u8(rdram, base + 0x2E, 2);
        quarn::store_u32(rdram, behaviour_state + 0x70, transform);
        quarn::store_f32(rdram, transform + 4, 1.0f);
        quarn::store_f32(rdram, transform + 8, 2.0f);
        quarn::store_f32(rdram, transform + 12, 3.0f);

        FakeFunction pooled(0x8003FB74u);
        pooled.returns(0);
        FakeFunction scene_list(0x8003FB88u);
        scene_list.returns(c.in_scene_list ? 1 : 0);
        FakeFunction keeps_flags(0x80036208u);
        keeps_flags.returns(0);
        FakeFunction restore(0x800887D0u);
        std::vector<float> drawn_at;
        // Copies the vector while the call is running, so the check does not depend on what that
        // memory holds afterwards. It writes through a reference, so drawn_at must outlive the
        // fake.
        FakeFunction draw(0x800364E4u, [&](std::uint8_t* r, CpuContext* x) {
            const std::uint32_t v = quarn::gpr_u32(x, reg::a1);
            drawn_at = {quarn::load_f32(r, v), quarn::load_f32(r, v + 4), quarn::load_f32(r, v + 8)};
        });

        call(func_80036DE4, {.a0 = actor_data, .a1 = c.mode});

        EXPECT_EQ(byte(base + 0x25), c.expect_flags);
        EXPECT_EQ(word(base + 0x20), c.expect_flag_word | b31);
        EXPECT_EQ(byte(base + 0x1D), c.expect_state);
        EXPECT_EQ(word(base + 0x14), 0u);
        EXPECT_EQ(pooled.call_count(), 1u);
        // A failed assertion leaves the whole test, which protects the index into calls() below
        // but also skips the remaining cases.
        ASSERT_EQ(draw.call_count(), c.redraw ? 1u : 0u);
        if (c.redraw) {
            EXPECT_EQ(u32(draw.calls()[0].a0), node);
            EXPECT_EQ(drawn_at, (std::vector<float>{1.0f, 2.0f, 3.0f}));
        }
        // 11 means the live state was copied into the snapshot, 22 that the old snapshot survived.
        EXPECT_EQ(byte(base + 0x2C), c.snapshot ? 11u : 22u);
        ASSERT_EQ(restore.call_count(), c.restore_entries);
        for (std::size_t i = 0; i < c.restore_entries; ++i) {
            // The entries are three consecutive bytes, +0x1D to +0x1F, in that order.
            EXPECT_EQ(u32(restore.calls()[i].a0), base + 0x1D + i);
            EXPECT_EQ(u32(restore.calls()[i].a1), 0x80u);
        }
    }
}

TEST_F(ActorData, PostResetClearsBitOneForModesOneToFive) {
    const std::uint32_t base = create();
    // Takes both ends of the range and the modes just outside it. Starting from 0xFF, a result of
    // 0xFD shows that bit 1 alone was cleared.
    for (std::uint32_t mode : {0u, 1u, 5u, 6u}) {
        quarn::store_u8(rdram, base + 0x25, 0xFF);
        call(func_800370C0, {.a0 = actor_data, .a1 = mode});
        EXPECT_EQ(byte(base + 0x25), (mode >= 1 && mode <= 5) ? 0xFDu : 0xFFu) << "mode " << mode;
    }
}

TEST_F(ActorData, ReleasingThePlayersActorDropsItsThreeRestoreEntries) {
    for (bool player : {true, false}) {
        SCOPED_TRACE(player ? "player" : "other actor");
        const std::uint32_t base = create();
        quarn::store_u32(rdram, player_record, 0x80240000u);
        // The actor counts as the player's when the word at +4 of the player record equals its
        // node.
        quarn::store_u32(rdram, 0x80240004u, player ? node : other_node);
        FakeFunction drop(0x80088940u);
        // Earlier frees stay in the heap's log, so the count is compared with this starting point.
        const std::size_t frees_before = heaps.frees().size();

        call(func_80036CE4, {.a0 = actor_data});

        ASSERT_EQ(drop.call_count(), player ? 3u : 0u);
        for (std::size_t i = 0; i < drop.call_count(); ++i) {
            EXPECT_EQ(u32(drop.calls()[i].a0), base + 0x1D + i);
            EXPECT_EQ(u32(drop.calls()[i].a1), 0x80u);
        }
        ASSERT_EQ(heaps.frees().size(), frees_before + 1);
        EXPECT_EQ(heaps.frees().back().address, base);
        EXPECT_EQ(word(actor_data + 4), 0u);
    }
}

TEST_F(ActorData, LinkingANodeSetsTheTransformOfItsBehaviourState) {
    const std::uint32_t base = create();
    quarn::store_u32(rdram, behaviour_state + 0x70, 0x1111);
    call(func_800372B4, {.a0 = base, .a1 = node});
    EXPECT_EQ(word(base + 8), node);
    EXPECT_EQ(word(behaviour_state + 0x70), transform);
    EXPECT_EQ(call(func_800372A0, {.a0 = base}).v0_u32(), node);

    // The marker is put back so that a null node can be seen to leave the transform word alone,
    // although the record's own link is cleared.
    quarn::store_u32(rdram, behaviour_state + 0x70, 0x1111);
    call(func_800372B4, {.a0 = base, .a1 = 0});
    EXPECT_EQ(word(base + 8), 0u);
    EXPECT_EQ(word(behaviour_state + 0x70), 0x1111u);
    EXPECT_EQ(call(func_800372A0, {.a0 = 0}).v0_u32(), 0u);
}

TEST_F(ActorData, CopyTakesAllFortyEightBytes) {
    const std::uint32_t dest = create();
    quarn::store_u32(rdram, other_actor_data + 4, 0x80250000u);
    // The bytes run from 1 to 48, distinct and nonzero, so a shifted or short copy would show.
    for (std::uint32_t i = 0; i < 48; ++i) quarn::store_u8(rdram, 0x80250000u + i, static_cast<std::uint8_t>(i + 1));
    call(func_80037260, {.a0 = actor_data, .a1 = other_actor_data});
    for (std::uint32_t i = 0; i < 48; ++i) EXPECT_EQ(byte(dest + i), i + 1);
    EXPECT_EQ(byte(dest + 48), 0xCDu) << "the bytes past the record are untouched";
}

} // namespace
