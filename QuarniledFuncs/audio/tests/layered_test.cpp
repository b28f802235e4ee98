// Layered cues through the real dispatcher: children of kind 1 (a recording sample player) come
// and go with the control value, each with its volume from its layer's ramps and a scaled
// control value; the keep-alive flag, failed children and the instance pool.

#include "audio_test.h"

#include "../audio.h"

#include <gtest/gtest.h>

namespace {

using audio_test::AudioTest;
using audio_test::sample_ops;
using quarniled::audio::arg;
using quarniled::audio::set_result;

// The layered cue points to an array of 36-byte layers, and each layer points to its child cue.
constexpr std::uint32_t layered = 0x80690000u, child_a = 0x80690100u, child_b = 0x80690200u, layers = 0x80690300u;
constexpr std::uint32_t source = 0x806A0000u;
// Same order as the other kinds' tables: pause, resume, update, stop, query, poll.
constexpr std::uint32_t layered_ops[6] = {0x800B4C30u, 0x800B4C38u, 0x800B4B3Cu, 0x800B4BC0u, 0x800B4D1Cu, 0x800B4B84u};
constexpr std::uint32_t no = 0xFFFFFFFFu;

using Started = audio_test::ChildSeen;

class Layered : public audio_test::ChildCueTest {
protected:
    // The two ranges overlap from 250 to 300, so a value there has both children playing. Layer 0
    // is full from 100 to 200 and doubles the control value; layer 1 is full from its very start
    // at 250. The byte at source + 4 is the volume, where 128 leaves a layer's level unchanged.
    Layered() : ChildCueTest(6, layered_ops) {
        quarn::store_u32(rdram, child_a + 4, 1);
        quarn::store_u32(rdram, child_b + 4, 1);
        quarn::store_u32(rdram, layered + 4, 6);
        quarn::store_u32(rdram, layered + 0x1C, layers);
        quarn::store_u32(rdram, layered + 0x20, 2);
        layer(0, child_a, 0, 100, 200, 300, 0x20000, 127);
        layer(1, child_b, 250, 250, 400, 500, 0x10000, 64);
        quarn::store_u8(rdram, source + 4, 128);
    }
    // The four positions must not decrease from start to end. The scale is 16.16 fixed point, so
    // 0x20000 doubles the control value.
    void layer(std::uint32_t i, std::uint32_t child, std::int32_t start, std::int32_t full_in, std::int32_t full_out,
               std::int32_t end, std::uint32_t scale, std::uint8_t level) {
        const std::uint32_t y = layers + 36 * i;
        // Element 0 only fills the place of the child pointer, so that element k belongs at offset
        // 4 * k.
        const std::int32_t w[6] = {0, start, full_in, full_out, end, static_cast<std::int32_t>(scale)};
        for (std::uint32_t k = 1; k < 6; ++k) quarn::store_u32(rdram, y + 4 * k, static_cast<std::uint32_t>(w[k]));
        quarn::store_u32(rdram, y, child);
        quarn::store_u8(rdram, y + 0x18, level);
        // Works out the two slopes at +0x1C and +0x20 from the positions and the level, so it has
        // to come after all the stores.
        call(func_800B4A5C, {.a0 = y});
    }
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    std::uint32_t allocate_records(std::uint32_t size) { return call(func_800BA26C, {.a0 = 0, .a1 = size}).v0_u32(); }
    std::uint32_t play(std::int32_t x) {
        quarn::store_u32(rdram, source, static_cast<std::uint32_t>(x));
        return call(func_800B4E10, {.a0 = layered, .a1 = source, .a2 = 0x22, .a3 = 0, .stack = {0, 0}}).v0_u32();
    }
    std::uint32_t update(std::uint32_t h, std::int32_t x) {
        quarn::store_u32(rdram, source, static_cast<std::uint32_t>(x));
        return call(func_800B4FDC, {.a0 = h, .a1 = source}).v0_u32();
    }
};

TEST_F(Layered, LayersStartAndStopAsTheControlValueMoves) {
    const std::uint32_t h = play(50);
    ASSERT_NE(h, no);
    // 50 into a 100-wide fade-in to 127: 50 x (127 / 100); the control value doubled.
    EXPECT_EQ(starts, (std::vector<Started>{{child_a, 100, 63}}));
    // A layered instance answers an update with itself, not with 1, and the dispatcher passes that
    // on.
    EXPECT_EQ(update(h, 260), word(h));
    // Layer 0 fades out 40 before its end: -40 x (127 / -100); layer 1 is full (64 x 128 >> 7).
    EXPECT_EQ(updates, (std::vector<Started>{{0x80700000u, 520, 50}}));
    EXPECT_EQ(starts.back(), (Started{child_b, 260, 64}));
    EXPECT_EQ(start_groups, (std::vector<std::uint32_t>{0x22, 0x22})) << "children start in the cue's group";
    // 600 lies beyond both ends, 300 and 500, so both children are stopped. With no child left and
    // no keep-alive flag the update returns 0, which frees the handle.
    EXPECT_EQ(update(h, 600), 0u) << "out of every range";
    EXPECT_EQ(sample_stop_.call_count(), 2u);
    EXPECT_EQ(word(h + 8), 1u) << "the handle is given back";
}

TEST_F(Layered, AControlValueAtAnEdgeIsInRangeWithVolume0) {
    // Both ends belong to the range. At 0 layer 0 is no distance into its fade-in, and at 500
    // layer 1 is no distance from its end, so each child starts silent instead of not at all.
    play(0);
    EXPECT_EQ(starts, (std::vector<Started>{{child_a, 0, 0}}));
    play(500);
    EXPECT_EQ(starts.back(), (Started{child_b, 500, 0}));
    // Layer 1 has no fade-in width to divide by, so its slope takes a fixed value.
    EXPECT_EQ(word(layers + 36 + 0x1C), 0x10000u) << "full-in at start: slope 1.0";
}

TEST_F(Layered, TheKeepAliveFlagKeepsAnInstanceWithNoLayerInRange) {
    EXPECT_EQ(play(1000), no);
    EXPECT_TRUE(starts.empty());
    // The flag at +0x18 of the cue lets an instance live without children. Before it was set, the
    // same control value made the start fail.
    quarn::store_u32(rdram, layered + 0x18, 1);
    const std::uint32_t h = play(1000);
    ASSERT_NE(h, no);
    EXPECT_EQ(update(h, 1000), word(h)) << "the instance reports itself";
    EXPECT_EQ(call(func_800B5048, {.a0 = h}).v0_u32(), 1u);
    update(h, 10);
    EXPECT_EQ(starts.size(), 1u);
    call(func_800B50B4, {.a0 = h});
    EXPECT_EQ(sample_stop_.call_count(), 1u);
}

TEST_F(Layered, AFailedChildIsDroppedThenStartedAgain) {
    refuse = true;
    const std::uint32_t h = play(150);
    refuse = false;
    ASSERT_NE(h, no);
    EXPECT_EQ(starts.size(), 1u);
    // Recovery takes two updates. The first only drops the child that failed to start, the second
    // tries it again, and the third finds it running and updates it.
    update(h, 150);
    EXPECT_EQ(starts.size(), 1u) << "dropped";
    EXPECT_TRUE(updates.empty());
    update(h, 150);
    EXPECT_EQ(starts.size(), 2u) << "started again";
    update(h, 150);
    EXPECT_EQ(updates.size(), 1u);
}

TEST_F(Layered, The33rdInstanceReportsError25AndGivesTheHandleBack) {
    quarn::store_u32(rdram, layered + 0x18, 1); // kept alive without children: one handle each
    // Thirty-two instances take half of the 64 handles, so the instance pool runs out first and
    // the error is 25, not 20. The handle taken for the refused play, number 32, has to be free
    // again.
    for (int i = 0; i < 32; ++i) ASSERT_NE(play(1000), no) << i;
    EXPECT_EQ(play(1000), no);
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{25}));
    EXPECT_EQ(word(0x800DFEF0u + 32 * 32 + 8), 1u);
}

TEST_F(Layered, TheConversionResolvesChildrenAndCopiesTheHeader) {
    constexpr std::uint32_t stored = 0x806B0000u, runtime = 0x806B0100u, base = 0x806C0000u;
    harness::FakeFunction resolve{0x800AFE6Cu, [](std::uint8_t*, CpuContext* c) { set_result(c, arg(c, 0) + 0x1000); }};
    const std::uint32_t words[8] = {0xA, 6, 0xB, 0, 0x300, 0x77, 1, 1};
    for (std::uint32_t i = 0; i < 8; ++i) quarn::store_u32(rdram, stored + 4 * i, words[i]);
    quarn::store_u8(rdram, stored + 0x14, 90);
    // The stored layer position 0x300 counts from the base, and the runtime cue gets the absolute
    // address. The layers are converted in place, so the child word there changes from 5 to
    // 0x1005.
    constexpr std::uint32_t y = base + 0x300;
    quarn::store_u32(rdram, y, 0x5);
    quarn::store_u32(rdram, y + 4, 10);
    quarn::store_u32(rdram, y + 8, 20);
    quarn::store_u32(rdram, y + 12, 30);
    quarn::store_u32(rdram, y + 16, 30);
    quarn::store_u8(rdram, y + 0x18, 100);
    EXPECT_EQ(call(func_800B4C84, {.a0 = stored, .a1 = runtime, .a2 = base}).v0_u32(), 0u);
    EXPECT_EQ(word(runtime + 0x1C), y);
    EXPECT_EQ(word(runtime + 0x20), 1u);
    EXPECT_EQ(word(runtime + 0x10), 1u);
    EXPECT_EQ(word(runtime + 0x18), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, runtime + 0x0C), 90);
    EXPECT_EQ(word(y), 0x1005u);
    // The slope is the level over the fade's width in 16.16 fixed point: 100 / (20 - 10) = 10.
    EXPECT_EQ(word(y + 0x1C), 10u << 16) << "100 over 10";
    EXPECT_EQ(word(y + 0x20), 0x10000u) << "full-out at end: slope 1.0";
}

// With the records heap used up a layer gets no node: error 8, no child, and no write through a
// null node; the layer starts once memory is back.
TEST_F(Layered, ALayerWithoutMemoryForItsNodeWaitsForTheNextUpdate) {
    std::vector<std::uint32_t> taken;
    // Blocks of 256 bytes use up most of the heap, then blocks of 8 fill the gaps that are left,
    // so that not even a small node fits. An allocation returns 0 when there is no room.
    for (std::uint32_t b = allocate_records(256); b != 0; b = allocate_records(256)) taken.push_back(b);
    for (std::uint32_t b = allocate_records(8); b != 0; b = allocate_records(8)) taken.push_back(b);
    audio_errors.clear();
    // Without the flag an instance that has no child would not start, and there would be nothing
    // to update later.
    quarn::store_u32(rdram, layered + 0x18, 1);
    const std::uint32_t h = play(50);
    ASSERT_NE(h, no);
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{8}));
    for (std::uint32_t b : taken) call(func_800BA484, {.a0 = 0, .a1 = b});
    update(h, 50);
    EXPECT_EQ(starts.size(), 1u);
}

} // namespace
