// The step's transform comparisons with signed zeros and NaN, the hand-over of the current
// transform, the normalisation with the scale, and the publication of the summary's slots.

#include "game_functions.h"
#include "harness/rdram_fixture.h"
#include "harness/sentinels.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarniled::globals;

namespace {

// The 0x100 bytes between a and b leave room for one transform of 22 words, 88 bytes.
constexpr std::uint32_t a = 0x80450000u, b = 0x80450100u, record = 0x80451000u, extension = 0x80452000u;

class StepBookkeeping : public harness::RdramTest {
protected:
    std::uint32_t word(std::uint32_t at) const { return quarn::load_u32(rdram, at); }
    // Writes kind 3 and then seed + i in word i, so a value tells both its source and its place:
    // with seed 200 the word at +4 is 201.
    void transform(std::uint32_t at, float seed) {
        quarn::store_u32(rdram, at, 3);
        for (std::uint32_t i = 1; i < 22; ++i) quarn::store_f32(rdram, at + 4 * i, seed + static_cast<float>(i));
    }
    std::uint32_t equal(GameFunction f) { return call(f, {.a0 = a, .a1 = b}).v0_u32(); }
};

TEST_F(StepBookkeeping, ComparisonsAreExactWithSignedZerosEqualAndNaNDifferent) {
    transform(a, 0);
    transform(b, 0);
    // The two zeros differ in their bits, so a comparison of raw words would call these transforms
    // different.
    quarn::store_f32(rdram, a + 0x34, 0.0f);
    quarn::store_f32(rdram, b + 0x34, -0.0f);
    EXPECT_EQ(equal(func_800810B4), 1u);
    EXPECT_EQ(equal(func_80081260), 1u);
    quarn::store_f32(rdram, b + 0x04, 99.0f);
    EXPECT_EQ(equal(func_800810B4), 0u) << "the translations differ";
    EXPECT_EQ(equal(func_80081260), 1u) << "the matrices alone are equal";
    // Puts back the value transform() gave this word, 0 + 1, so that the NaN is the only
    // difference left.
    quarn::store_f32(rdram, b + 0x04, 1.0f);
    quarn::store_f32(rdram, a + 0x50, std::numeric_limits<float>::quiet_NaN());
    quarn::store_f32(rdram, b + 0x50, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(equal(func_800810B4), 0u);
    EXPECT_EQ(equal(func_80081260), 0u);

    transform(record + 0x78, 0);
    transform(record + 0xD0, 0);
    EXPECT_EQ(call(func_800801E8, {.a0 = record}).v0_u32(), 0u) << "nothing moved";
    // The two transforms lie back to back, 0x58 bytes apart. Changing one word of the second from
    // 12 to 5 is enough to be reported as movement.
    quarn::store_f32(rdram, record + 0xD0 + 0x30, 5.0f);
    EXPECT_EQ(call(func_800801E8, {.a0 = record}).v0_u32(), 1u);
}

TEST_F(StepBookkeeping, TheHandOverKeepsCopiesForTheLargestKind) {
    for (std::uint32_t kind : {3u, 7u}) {
        SCOPED_TRACE(kind);
        // The copies of kind 7 fill 0x288 up to 0x338, which is exactly byte 824. A record of kind
        // 3 ends at 476, so making the copies there would write outside it.
        const std::uint32_t size = kind == 7 ? 824 : 476;
        harness::place_record(rdram, record, size, 0);
        quarn::store_u32(rdram, record + 0x0C, kind);
        transform(record + 0x78, 100);
        transform(record + 0xD0, 200);
        call(func_80080F48, {.a0 = record});
        EXPECT_EQ(quarn::load_f32(rdram, record + 0x78 + 4), 201.0f);
        EXPECT_TRUE(harness::sentinel_intact(rdram, record, size));
        if (kind == 7) {
            // 0x2E0 receives the transform that was current before the call and 0x288 the new one,
            // so the old values must be saved before 0x78 is overwritten.
            EXPECT_EQ(quarn::load_f32(rdram, record + 0x2E0 + 4), 101.0f);
            EXPECT_EQ(quarn::load_f32(rdram, record + 0x288 + 4), 201.0f);
        }
    }
}

TEST_F(StepBookkeeping, NormalisingGivesTheTransformTheRecordsScale) {
    quarn::store_f64(rdram, 0x800CC640u, 1e-4);
    quarn::fill_rdram(rdram, a, 0, 88);
    quarn::store_u32(rdram, a, 3);
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, a + 0x10 + 16 * i, 1.0f);
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, a + 0x34 + 16 * i, 1.0f);
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, record + 0x48 + 4 * i, 2.0f + i);
    call(func_8008103C, {.a0 = record, .a1 = a});
    EXPECT_EQ(word(a), 4u) << "a general transform";
    // The rows start at 0x34, 0x40 and 0x4C, so these three reads are the diagonal and must show
    // the scales 2, 3 and 4.
    EXPECT_EQ(quarn::load_f32(rdram, a + 0x34), 2.0f);
    EXPECT_EQ(quarn::load_f32(rdram, a + 0x40 + 4), 3.0f);
    EXPECT_EQ(quarn::load_f32(rdram, a + 0x4C + 8), 4.0f);
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, record + 0x48 + 4 * i, 1.0f);
    // The kind word still holds 4 from the first call, so this also checks that it can go back
    // down to 3.
    call(func_8008103C, {.a0 = record, .a1 = a});
    EXPECT_EQ(word(a), 3u) << "unit rows leave it rigid";
}

TEST_F(StepBookkeeping, PublicationCopiesTheSlotsOfTheRaisedBits) {
    quarn::store_u32(rdram, record + 0x0C, 0x4007);
    quarn::store_u32(rdram, record + 0x150, extension);
    for (std::uint32_t s = 0; s < 6; ++s)
        quarn::fill_rdram(rdram, step_summary + 4 + 108 * s, static_cast<std::uint8_t>(0x10 + s), 108);
    quarn::fill_rdram(rdram, extension, 0, 364);
    quarn::store_u32(rdram, step_summary, 0);
    call(func_8007CFBC, {.a0 = record});
    EXPECT_EQ(quarn::load_u8(rdram, extension + 0x08), 0u) << "no contacts: nothing copied";
    // This bit is missing from the summary, so finding it afterwards shows that the new bits are
    // added to the old ones and do not replace them.
    quarn::store_u32(rdram, extension + 0x04, 0x2);
    quarn::store_u32(rdram, step_summary, 0x10000 | 0x4);
    call(func_8007CFBC, {.a0 = record});
    EXPECT_EQ(word(extension + 0x04), 0x2u | 0x10000u | 0x4u);
    const struct {
        std::uint32_t at;
        std::uint8_t byte;
    } copies[] = {{0x08, 0x10}, {0x80, 0x13}, {0x58, 0x12}, {0x30, 0}, {0xA8, 0}, {0xD0, 0}};
    // The destinations are 40 bytes apart from 0x08, and the fill byte names the source slot.
    // Slots 0, 2 and 3 arrive; the places of 1, 4 and 5 stay zero. Reading offsets 0 and 39 checks
    // both ends of a copy.
    for (const auto& c : copies) {
        EXPECT_EQ(quarn::load_u8(rdram, extension + c.at), c.byte) << std::hex << c.at;
        EXPECT_EQ(quarn::load_u8(rdram, extension + c.at + 39), c.byte);
    }
    // This is also where the next destination, 0xA8, begins; copying all 108 bytes of slot 3 would
    // have left 0x13 here.
    EXPECT_EQ(quarn::load_u8(rdram, extension + 0x80 + 40), 0u) << "40 bytes only";
}

} // namespace
