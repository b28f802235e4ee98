/*
 * Checks pose evaluation in two stages over one small hand-built resource. KeySelection runs
 * func_8003C2C0 with the channel transform faked, and reads from the recorded calls which two keys
 * were chosen and the factor between them. ChannelTransform calls the real func_8003B430 with two
 * keys and a factor, and reads the record it builds. The shared fixture lays out the tables and
 * fakes the callees that find the resource header.
 */
#include "records_test.h"

#include <bit>

namespace {

using namespace records_test;
using harness::FakeFunction;

// A resident resource laid out through the section pointers: three tracks (channel 0; no channel;
// channel 1, which is idle) over frames 10 on, with keys at frames 10, 14 and 20 on track 0.
class PoseEvaluation : public RecordsTest {
protected:
    static constexpr std::uint32_t s1 = 0x80500000u, s2 = 0x80501000u, s6 = 0x80502000u, s8 = 0x80503000u,
                                   s9 = 0x80504000u, header = 0x80505000u, clip_data = 0x80506000u, state = 0x80507000u,
                                   channels = 0x80508000u, variants = 0x80509000u, channel_node = 0x8050A000u,
                                   local = 0x8050B000u;
    static constexpr std::uint16_t none = 0xFFFF, resource_id = 4;

    // The tables are reached through pointers at fixed addresses, so these have to be set before
    // any evaluation. Elements are 12 bytes in s1, 16 in s6, 2 in s8 and 36 in s9.
    PoseEvaluation() {
        quarn::store_u32(rdram, 0x800F6068u, s1);
        quarn::store_u32(rdram, 0x800E3DFCu, s2);
        quarn::store_u32(rdram, 0x800EF6A8u, s6);
        quarn::store_u32(rdram, 0x800F46E0u, s8);
        quarn::store_u32(rdram, 0x800F4B98u, s9);
        quarn::store_u32(rdram, 0x800E3E00u, variants);
        // The map gives variant 3 for this resource, the same number the variant fake returns and
        // the lookup fake insists on.
        quarn::store_u16(rdram, variants + 2 * resource_id, 3);
        quarn::store_u16(rdram, clip_data + 0x18, resource_id);
        quarn::store_u16(rdram, header + 0x0C, 3);
        quarn::store_u16(rdram, header + 0x0E, 30);
        quarn::store_u16(rdram, header + 0x16, 10);
        quarn::store_u16(rdram, header + 0x2E, 1); // tracks from S6 element 1
        const std::uint16_t track_channels[3] = {0, none, 1};
        for (std::uint32_t i = 0; i < 3; ++i) quarn::store_u16(rdram, s6 + 16 * (1 + i) + 2, track_channels[i]);
        quarn::store_u16(rdram, s6 + 16 + 8, 5); // track 0's frame-to-key entries from 5
        // One entry per frame, counted from frame 10: frames 10 to 13 give key 0, 14 to 19 key 1,
        // and 20 to 29 key 2. Frame 12 is offset 2, entry 7, key 0.
        for (std::uint32_t o = 0; o < 20; ++o)
            quarn::store_u16(rdram, s8 + 2 * (5 + o), static_cast<std::uint16_t>(o < 4 ? 0 : o < 10 ? 1 : 2));
        const std::uint16_t frames[3] = {10, 14, 20};
        for (std::uint32_t k = 0; k < 3; ++k) quarn::store_u16(rdram, s9 + 36 * k + 0x10, frames[k]);
        // With both bits set, the key that follows key 2 is key 0; with 0x80 alone key 2 has no
        // following key.
        flags(2, 0x80 | 0x200);
        quarn::store_u32(rdram, channels, channel_node);
        quarn::store_u32(rdram, channel_node + 0x20, local);
        // Channel 1 has a valid node too, so only the byte at + 0x10 keeps it idle. Of the three
        // tracks just the first drives a channel.
        quarn::store_u32(rdram, channels + 20, channel_node);
        quarn::store_u8(rdram, channels + 20 + 0x10, 1);
    }
    void flags(std::uint32_t key, std::uint16_t value) { quarn::store_u16(rdram, s9 + 36 * key + 0x12, value); }
    static std::uint32_t key(std::uint32_t k) { return s9 + 36 * k; }
    std::uint32_t evaluate(std::uint16_t frame, std::uint8_t force = 1) {
        return call(func_8003C2C0,
                    {.a0 = 0x1234, .a1 = state, .a2 = clip_data, .a3 = frame, .stack = {channels, force}})
            .v0_u32();
    }
    // The factor is the sixth argument, which the calling convention puts at sp + 0x14, after the
    // four home slots and the fifth argument. It is read from memory as it stands now, not from
    // the record of the call, so use it before another call reuses that stack.
    static float t_of(const harness::RecordedCall& c) {
        return std::bit_cast<float>(quarn::load_u32(rdram_of_call, static_cast<std::uint32_t>(c.sp) + 0x14));
    }
    // A static function cannot reach the fixture's rdram, so KeySelection's constructor sets this;
    // t_of must not be used before that.
    static inline std::uint8_t* rdram_of_call = nullptr;

    FakeFunction working_copy{0x8003BFE4u};
    FakeFunction variant{0x8003BC8Cu, [](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 3); }};
    FakeFunction lookup{0x8003B078u, [](std::uint8_t*, CpuContext* ctx) {
                            EXPECT_EQ(quarn::gpr_u32(ctx, reg::a0), 3u);
                            quarn::set_gpr_u32(ctx, reg::v0, header);
                        }};
};

class KeySelection : public PoseEvaluation {
protected:
    KeySelection() { rdram_of_call = rdram; }
    FakeFunction channel{0x8003B430u};
};

TEST_F(KeySelection, TheKeyInForceAndTheFactorTowardsTheNext) {
    struct Case {
        std::uint16_t frame, key_flags;
        std::uint32_t k, n;
        float t;
    } cases[] = {
        {10, 0, 0, 1, 0.0f}, // at a key's frame
        {12, 0, 0, 1, 0.5f},
        {14, 0, 1, 2, 0.0f},
        {23, 0x80 | 0x200, 2, 0, 0.15f}, // across the wrap: 3 / (30 - 20 + 10)
        {23, 0x80, 2, 2, 0.0f},          // no following key
    };
    // At frame 12 the factor is (12 - 10) / (14 - 10) = 0.5. The flags go on key 2 alone, so they
    // matter just for the rows at frame 23.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame);
        flags(2, c.key_flags);
        const std::size_t before = channel.call_count();
        EXPECT_EQ(evaluate(c.frame), 0u);
        ASSERT_EQ(channel.call_count(), before + 1) << "one driven channel";
        const auto& call = channel.calls().back();
        EXPECT_EQ(u32(call.a0), key(c.k));
        EXPECT_EQ(u32(call.a1), key(c.n));
        EXPECT_EQ(u32(call.a2), s6 + 16);
        EXPECT_EQ(u32(call.a3), local);
        EXPECT_FLOAT_EQ(t_of(call), c.t);
    }
}

TEST_F(KeySelection, EqualFramesAndEasing) {
    // The frame table still sends frame 12 to key 0, but the span to key 1 is now 10 - 10 = 0. The
    // factor has to be 0 rather than the result of a division by zero.
    quarn::store_u16(rdram, key(1) + 0x10, 10);
    evaluate(12);
    EXPECT_EQ(t_of(channel.calls().back()), 0.0f) << "following key at the same frame";
    quarn::store_u16(rdram, key(1) + 0x10, 14);
    quarn::store_u16(rdram, key(0) + 0x22, 1);
    quarn::store_u16(rdram, key(1) + 0x22, 4096); // e = 0.5
    // Without easing, frame 12 would give 0.5 again; the easing lowers it to 0.375.
    evaluate(12);
    EXPECT_FLOAT_EQ(t_of(channel.calls().back()), 0.375f);
}

TEST_F(KeySelection, ASecondCallWithoutForceDoesNothing) {
    EXPECT_EQ(evaluate(12, 0), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, state + 0x12), 1u);
    // The byte at state + 0x12 was set by the first call, so an unforced repeat of the frame
    // returns 1 and leaves the channel alone. A nonzero force evaluates it again and returns 0.
    EXPECT_EQ(evaluate(12, 0), 1u);
    EXPECT_EQ(channel.call_count(), 1u);
    EXPECT_EQ(working_copy.call_count(), 2u) << "the working copy comes first, every time";
    EXPECT_EQ(u32(working_copy.calls()[1].a0), clip_data);
    EXPECT_EQ(u32(working_copy.calls()[1].a1), 12u);
    EXPECT_EQ(evaluate(12, 1), 0u);
    EXPECT_EQ(channel.call_count(), 2u);
}

TEST_F(KeySelection, AChainThatEndsUsesTheVariantTheMapHolds) {
    // The chain now yields 0xFFFF instead of a variant. The lookup fake still expects 3, which can
    // then come just from the map entry.
    variant.set_behaviour([](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 0xFFFF); });
    EXPECT_EQ(evaluate(12), 0u);
    EXPECT_EQ(lookup.call_count(), 1u);
    EXPECT_EQ(channel.call_count(), 1u);
}

class ChannelTransform : public PoseEvaluation {
protected:
    // The reset to identity as a fake: kind 1, everything else 0.
    FakeFunction reset{0x80085598u, [](std::uint8_t* rdram, CpuContext* ctx) {
                           const std::uint32_t x = quarn::gpr_u32(ctx, reg::a0);
                           quarn::store_u32(rdram, x, 1);
                           for (std::uint32_t i = 4; i < 88; i += 4) quarn::store_u32(rdram, x + i, 0);
                       }};
    // Sets key 0's flags and blends from key 0 to key 1 for track 0. The factor travels as raw
    // float bits in the second stack word, where t_of reads it in the other suite.
    void build(float t, std::uint16_t key_flags) {
        flags(0, key_flags);
        call(func_8003B430,
             {.a0 = key(0), .a1 = key(1), .a2 = s6 + 16, .a3 = local, .stack = {0, std::bit_cast<std::uint32_t>(t)}});
    }
    float translation(std::uint32_t i) const { return quarn::load_f32(rdram, local + 4 + 4 * i); }
};

TEST_F(ChannelTransform, AtAKeyTheTranslationIsTheKeysOwn) {
    quarn::store_f32(rdram, key(0) + 0x0C, 2.0f);
    // Picks vector 1, (1, 2, 3), which the key's factor 2 scales to (2, 4, 6).
    quarn::store_u16(rdram, key(0) + 0x1A, 1);
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, s1 + 12 + 4 * i, 1.0f + i);
    build(0.0f, 0x10 | 0x40);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(translation(i), 2.0f * (1.0f + i));
    // Between keys the positions are blended and corrected by the track vector.
    quarn::store_u16(rdram, s6 + 16 + 4, 2);
    for (std::uint32_t i = 0; i < 3; ++i) {
        quarn::store_f32(rdram, s1 + 24 + 4 * i, 1.0f);
        quarn::store_f32(rdram, key(1) + 4 * i, 4.0f * (1 + i));
    }
    // Halfway from key 0's zero position to (4, 8, 12) is (2, 4, 6); subtracting the track's
    // vector 2, (1, 1, 1), leaves (1, 3, 5).
    build(0.5f, 0x01 | 0x10 | 0x44); // the key's own rotation, and none
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(translation(i), 2.0f * (1 + i) - 1.0f);
    EXPECT_EQ(reset.call_count(), 2u);
    // The reset left kind 1, so the 2 was written by the transform.
    EXPECT_EQ(quarn::load_u32(rdram, local), 2u) << "a translation-only record";
}

} // namespace
