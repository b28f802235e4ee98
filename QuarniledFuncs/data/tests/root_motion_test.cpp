/*
 * Checks how a clip's frames lead to their translation and rotation, and how a range of frames is
 * turned into an average velocity and a composed rotation. The fixture writes small tables into
 * RDRAM and fakes two calls: one picks the variant of a frame, the other turns a variant into a
 * header address. A header's first frame and first entry then select a 10-byte frame entry, whose
 * two halfwords index the rotation and translation tables. The range tests store the current frame
 * in the playing state and pass the earlier frame F as the argument.
 */
#include "clip_test.h"

#include <array>

namespace {

using namespace clip_test;

// A five-frame clip in two frame blocks (frames 0-2 from entry 0, frames 3-4 from entry 10) with
// translations on frames 1, 3 and 4 and rotations on frames 1 and 2.
class RootMotion : public ClipTest {
protected:
    // The tables sit at widely spaced addresses, so an index applied to the wrong table reads
    // unrelated memory instead of a plausible value.
    static constexpr std::uint32_t entries = 0x80500000u, rotation_table = 0x80510000u, translation_table = 0x80520000u,
                                   headers = 0x80530000u, variant_table = 0x80540000u;
    // 0xFFFF marks an absent index: in a frame entry it means no rotation or no translation, and
    // in the clip data at +0x18 it means no resource.
    static constexpr std::uint16_t resource_id = 9, none = 0xFFFF;
    using Vec = std::array<float, 3>;

    RootMotion() {
        clip = make_clip(0, {.frames = 5, .rate = 10});
        play(clip, 0, 10);
        quarn::store_u16(rdram, data_of(clip) + 0x18, resource_id);
        quarn::store_u32(rdram, 0x800E3E48u, entries);
        quarn::store_u32(rdram, 0x800E3DFCu, rotation_table);
        quarn::store_u32(rdram, 0x800F6068u, translation_table);
        quarn::store_u32(rdram, 0x800E3E00u, variant_table);
        // Frame 4 gets no variant from the faked call, so its block comes from this map word.
        // Variant 2 starts at frame 3 with entry 10, which gives entry 10 + (4 - 3) = 11.
        quarn::store_u16(rdram, variant_table + 2 * resource_id, 2);
        block(1, 0, 0);
        block(2, 3, 10);
        // Entries 3 to 9 are left out on purpose: a reader that used the frame number as the entry
        // index would be right for frames 0-2 and wrong for frames 3 and 4.
        const std::uint32_t entry_index[5] = {0, 1, 2, 10, 11};
        const std::uint16_t rotation[5] = {none, 0, 1, none, none};
        const std::uint16_t translation[5] = {none, 0, none, 1, 2};
        for (int f = 0; f < 5; ++f) {
            quarn::store_u16(rdram, entries + 10 * entry_index[f], rotation[f]);
            quarn::store_u16(rdram, entries + 10 * entry_index[f] + 2, translation[f]);
        }
        const Vec vectors[3] = {{1, 2, 3}, {3, 0, 0}, {2, 2, 2}};
        for (std::uint32_t t = 0; t < 3; ++t)
            for (std::uint32_t i = 0; i < 3; ++i)
                quarn::store_f32(rdram, translation_table + 12 * t + 4 * i, vectors[t][i]);
        // Each packed rotation is four signed halfwords, 8 bytes in all; the cast below keeps
        // their bit patterns.
        const std::int16_t packed[2][4] = {{12000, -5000, 3000, 30000}, {-7000, 20000, 9000, 22000}};
        for (std::uint32_t r = 0; r < 2; ++r)
            for (std::uint32_t i = 0; i < 4; ++i)
                quarn::store_u16(rdram, rotation_table + 8 * r + 2 * i, static_cast<std::uint16_t>(packed[r][i]));
    }
    void block(std::uint32_t k, std::uint16_t first_frame, std::uint16_t first_entry) {
        quarn::store_u16(rdram, headers + 0x40 * k + 0x16, first_frame);
        quarn::store_u16(rdram, headers + 0x40 * k + 0x2C, first_entry);
    }
    Vec vec(std::uint32_t address) const {
        return {quarn::load_f32(rdram, address), quarn::load_f32(rdram, address + 4),
                quarn::load_f32(rdram, address + 8)};
    }
    std::array<float, 9> matrix(std::uint32_t address) const {
        std::array<float, 9> out{};
        for (std::uint32_t i = 0; i < 9; ++i) out[i] = quarn::load_f32(rdram, address + 4 * i);
        return out;
    }
    // Returns a copy of the matrix, so the next call may reuse the same output address. The frame
    // must have a rotation, since the lookup has to return the output address rather than 0.
    std::array<float, 9> rotation_of_frame(std::uint32_t f) {
        constexpr std::uint32_t out = 0x80560000u;
        EXPECT_EQ(call(func_8003C600, {.a0 = data_of(clip), .a1 = f, .a2 = out}).v0_u32(), out);
        return matrix(out);
    }
    // The earlier frame is passed as an unextended halfword: -1 arrives as 0xFFFF, and the callee
    // has to read it as signed for the range to start at frame 0.
    std::uint32_t at_frame(GameFunction f, std::uint16_t current, std::int16_t first) {
        quarn::store_u16(rdram, s + 0x74, current);
        return call(f, {.a0 = node, .a1 = static_cast<std::uint16_t>(first)}).v0_u32();
    }

    // Frames 0-2 come from variant 1 and frames 3 on from 2; the chain ends at frame 4, whose
    // variant is the one the map holds.
    FakeFunction variant{0x8003BC8Cu, [](std::uint8_t*, CpuContext* ctx) {
                             const std::uint32_t f = quarn::gpr_u32(ctx, reg::a1);
                             EXPECT_EQ(quarn::gpr_u32(ctx, reg::a0), std::uint32_t{resource_id});
                             quarn::set_gpr_u32(ctx, reg::v0, f < 3 ? 1 : f == 3 ? 2 : none);
                         }};
    FakeFunction lookup{0x8003B078u, [](std::uint8_t*, CpuContext* ctx) {
                            quarn::set_gpr_u32(ctx, reg::v0, headers + 0x40 * quarn::gpr_u32(ctx, reg::a0));
                        }};
    std::uint32_t clip = 0;
};

TEST_F(RootMotion, FramesReadTheirTranslationThroughTheirBlock) {
    const std::uint32_t d = data_of(clip);
    // Frame 3 is the first of the second block: entry 10, translation 1, hence +12. Frame 5 equals
    // the frame count and is already out of range.
    const std::uint32_t expect[6] = {0, translation_table, 0, translation_table + 12, translation_table + 24, 0};
    for (std::uint32_t f = 0; f < 6; ++f) EXPECT_EQ(call(func_8003C554, {.a0 = d, .a1 = f}).v0_u32(), expect[f]) << f;
    // Past the frame count nothing is looked up, and the output matrix stays as it was.
    constexpr std::uint32_t out = 0x80560000u;
    quarn::store_f32(rdram, out, 7.0f);
    const std::size_t lookups = lookup.call_count();
    EXPECT_EQ(call(func_8003C600, {.a0 = d, .a1 = 5, .a2 = out}).v0_u32(), 0u);
    EXPECT_EQ(call(func_8003C600, {.a0 = d, .a1 = 0, .a2 = out}).v0_u32(), 0u);
    EXPECT_EQ(quarn::load_f32(rdram, out), 7.0f);
    // Frame 5 is refused before any lookup, while frame 0 needs one to learn that it has no
    // rotation, so the two calls add exactly one.
    EXPECT_EQ(lookup.call_count(), lookups + 1);
    // A clip without a resource has no frame entries.
    quarn::store_u16(rdram, d + 0x18, none);
    EXPECT_EQ(call(func_8003C554, {.a0 = d, .a1 = 1}).v0_u32(), 0u);
    EXPECT_EQ(lookup.call_count(), lookups + 1);
}

TEST_F(RootMotion, TheAverageTranslationIsPerFramePerSecond) {
    struct Case {
        std::uint16_t current;
        std::int16_t first;
        Vec expect;
    } cases[] = {
        {4, 3, {20, 20, 20}},                // F = c - 1: the current frame times the rate
        {4, 4, {20, 20, 20}},                // F at c
        {4, 9, {20, 20, 20}},                // F past c
        {4, 0, {15, 10, 12.5f}},             // frames 1-4: (6, 4, 5) / 4 x 10
        {2, -1, {10.0f / 3, 20.0f / 3, 10}}, // frames 0-2, two without a translation
    };
    // The range runs from first + 1 to current, and frames without a translation still count in
    // the divisor. For current 2 and first -1 the sum is (1, 2, 3) over three frames, times 10.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "current " << c.current << " first " << c.first);
        EXPECT_EQ(at_frame(func_80039AC0, c.current, c.first), 0x800CDB80u);
        const Vec v = vec(0x800CDB80u);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v[i], c.expect[i]);
    }
}

TEST_F(RootMotion, RotationsComposeLaterFramesOnTheLeft) {
    const auto r1 = rotation_of_frame(1), r2 = rotation_of_frame(2);
    std::array<float, 9> expect{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) expect[3 * i + j] += r2[3 * i + k] * r1[3 * k + j];
    EXPECT_EQ(at_frame(func_80039C78, 4, 0), 0x800CDB8Cu);
    const auto m = matrix(0x800CDB8Cu);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expect[i], 1e-5f) << i;
    EXPECT_EQ(at_frame(func_80039C78, 1, 0), 0x800CDB8Cu);
    // With a single rotation in the range the result must be bit-identical to that frame's matrix,
    // hence the exact comparison.
    EXPECT_EQ(matrix(0x800CDB8Cu), r1);
    // No rotation in the range, or an empty range: 0, and the scratch matrix is the identity.
    for (const auto& [current, first] : {std::pair<std::uint16_t, std::int16_t>{4, 2}, {2, 2}, {2, 7}}) {
        EXPECT_EQ(at_frame(func_80039C78, current, first), 0u);
        EXPECT_EQ(matrix(0x800CDB8Cu), (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    }
}

TEST_F(RootMotion, AClipWithoutDataHasNoRootMotion) {
    // Replaces the clip the fixture started, so both range functions meet a playing clip that has
    // no data.
    play(make_clip(1, {.has_data = false}), 0, 10);
    EXPECT_EQ(at_frame(func_80039AC0, 2, 0), 0u);
    EXPECT_EQ(at_frame(func_80039C78, 2, 0), 0u);
}

} // namespace
