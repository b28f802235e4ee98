// The dynamics record services over records placed with sentinels behind their end: the reset by
// kind size with and without an extension, the shape refresh bit by bit, attaching shapes, the
// copy with its extensions and the refused copy into a smaller record, and shape allocation.

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "harness/sentinels.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarniled::globals;

namespace {

using harness::place_record;
using harness::sentinel_intact;

// The records lie 0x1000 bytes apart and the extensions 0x400. The largest record is 824 bytes and
// an extension 364, so there is room for sentinels behind each block before the next one starts.
constexpr std::uint32_t record = 0x80400000u, other = 0x80401000u, extension = 0x80402000u,
                        other_extension = 0x80402400u, shape = 0x80403000u;

class DynamicsRecord : public harness::RdramTest {
protected:
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    void set(std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
    float real(std::uint32_t a) const { return quarn::load_f32(rdram, a); }
    // True when all n bytes from a on equal b. Comparing bytes, not words, also catches a clear
    // that stops in the middle of a word.
    bool all(std::uint32_t a, std::uint32_t n, std::uint8_t b) const {
        for (std::uint32_t i = 0; i < n; ++i)
            if (quarn::load_u8(rdram, a + i) != b) return false;
        return true;
    }
};

// What a reset leaves depends on the kind's size: scale says that 1.0 is expected at +0x164, and
// support that the word at +0x284 exists, which only the 824-byte kind reaches.
struct KindCase {
    std::uint32_t code, size;
    bool scale, support;
};

TEST_F(DynamicsRecord, AResetClearsExactlyTheKindsSizeAndKeepsTheExtension) {
    const KindCase kinds[] = {{1, 340, false, false}, {3, 476, true, false}, {7, 824, true, true}};
    for (const KindCase& k : kinds) {
        for (bool extended : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << k.code << (extended ? " with extension" : ""));
            // The record and its extension get different nonzero fill bytes, so each byte the
            // reset clears, and each it must not touch, can be told apart.
            place_record(rdram, record, k.size, 0x5C);
            place_record(rdram, extension, 364, 0x3E);
            quarn::fill_rdram(rdram, step_summary, 0x77, 652);
            set(record + 0x0C, k.code | 0x0008 | 0x40000 | 0x80000000u | 0x0100 | (extended ? 0x4000 : 0));
            set(record + 0x150, extension);
            // Kind 1 without an extension enters with 0x80040109 and leaves with 0x40089: the
            // kind, 0x0008 and 0x40000 survive, 0x80000000 and 0x0100 are dropped, and 0x0080 is
            // added to mark the record as not yet initialised.
            call(func_800722E0, {.a0 = record});
            EXPECT_TRUE(sentinel_intact(rdram, record, k.size));
            EXPECT_EQ(word(record + 0x0C), k.code | 0x0008 | 0x40000 | (extended ? 0x4000 : 0) | 0x0080);
            EXPECT_EQ(word(record + 0x04), 0u) << "no shape";
            EXPECT_EQ(word(record + 0x08), 0u);
            EXPECT_EQ(quarn::load_u8(rdram, record + 0x14C), 1u);
            // The pointer was stored in both runs, but it survives only if 0x4000 is set. The
            // flag, not a nonzero pointer, decides whether the record has an extension.
            EXPECT_EQ(word(record + 0x150), extended ? extension : 0u);
            // A kept extension is itself cleared; without the flag its bytes stay 0x3E even though
            // the record held its address.
            EXPECT_TRUE(all(extension, 364, extended ? 0 : 0x3E));
            EXPECT_TRUE(sentinel_intact(rdram, extension, 364));
            EXPECT_TRUE(all(step_summary, 652, 0));
            // The 340-byte kind ends at 0x154, so reading +0x164 there would look past the record.
            if (k.size > 0x164) {
                EXPECT_EQ(real(record + 0x164), k.scale ? 1.0f : 0.0f);
            }
            if (k.support) {
                EXPECT_EQ(word(record + 0x284), 0u);
            }
            // The range runs from 0x10 up to, but not including, 0x14C, the one byte that a reset
            // sets to 1.
            EXPECT_TRUE(all(record + 0x10, 0x13C, 0));
        }
    }
    place_record(rdram, record, 340, 0x5C);
    set(record + 0x0C, 1);
    call(func_800723F8, {.a0 = record});
    EXPECT_EQ(word(record + 0x0C), 0x81u) << "the second entry resets too";
}

// One shape bit and where it lands: behaviour_bit in the record's word at +0x08, flag_bit in the
// word at +0x0C. A zero means that the bit has no counterpart in that word.
struct BitRow {
    std::uint32_t shape_bit, behaviour_bit, flag_bit;
};

TEST_F(DynamicsRecord, ARefreshCopiesEachShapeBitOntoItsRecordBit) {
    // The last two rows map to nothing, so those shape bits must leave both record words as a
    // shape without any bits would.
    const BitRow rows[] = {
        {0x0001, 0x0001, 0}, {0x0040, 0x0040, 0}, {0x0080, 0, 0x0100},    {0x0100, 0, 0x0200}, {0x0200, 0x0080, 0},
        {0x0400, 0x0100, 0}, {0x8000, 0x2000, 0}, {0x20000, 0, 0x100000}, {0x10000, 0, 0},     {0x40000, 0, 0},
    };
    for (const BitRow& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.shape_bit);
        place_record(rdram, record, 340, 0);
        place_record(rdram, shape, 60, 0);
        set(shape, 1);
        set(shape + 0x04, r.shape_bit);
        set(record + 0x0C, 0x0001 | 0x2000000 | 0x200000);
        set(record + 0x08, 0x4000);
        // The record starts with 0x4000 in the behaviour word, which must survive, and with
        // 0x2000000 and 0x200000 in the flags, which the refresh drops while adding 0x0010. For
        // shape bit 0x0080 the flags end as 0x0111.
        call(func_80072414, {.a0 = record, .a1 = shape});
        EXPECT_EQ(word(record + 0x08), 0x4000 | r.behaviour_bit);
        EXPECT_EQ(word(record + 0x0C), 0x0001 | 0x0010 | r.flag_bit);
        // And the bit set on the record but clear on the shape is cleared.
        set(record + 0x08, 0x3FFF);
        set(record + 0x0C, 0x0001 | 0x100000 | 0x0300);
        set(shape + 0x04, 0);
        // With an empty shape word all fourteen low behaviour bits fall to 0, so the refresh
        // replaces this range and does not merely or into it. The flags lose 0x100000 and 0x0300
        // as well and end at 0x11.
        call(func_80072414, {.a0 = record, .a1 = shape});
        EXPECT_EQ(word(record + 0x08), 0u);
        EXPECT_EQ(word(record + 0x0C), 0x0011u);
        EXPECT_TRUE(sentinel_intact(rdram, record, 340));
    }
}

TEST_F(DynamicsRecord, ARefreshTakesTheShapesParametersAndTheSlopeCosine) {
    // The smallest and the largest kind run through the same refresh. The sentinel check after
    // each one shows that the extra parameters are not written behind the 340-byte record.
    for (std::uint32_t code : {1u, 7u}) {
        SCOPED_TRACE(code);
        const std::uint32_t size = code == 1 ? 340 : 824;
        place_record(rdram, record, size, 0);
        place_record(rdram, shape, 60, 0);
        set(record + 0x0C, code);
        set(shape, 1);
        // Each float holds its own offset, so a copied value names its source: 24.0 at record
        // +0x154 can only come from shape +0x18.
        for (std::uint32_t f = 0x08; f < 0x3C; f += 4) quarn::store_f32(rdram, shape + f, static_cast<float>(f));
        // This field is the slope's tangent. It is not copied like its neighbours but reaches
        // record +0x18 as the cosine 1 / sqrt(1 + t * t).
        quarn::store_f32(rdram, shape + 0x14, 0.0f);
        // Negative offsets mark values that come from the record itself: -212 at +0x1A8 is the
        // float from +0xD4, the first component of the record's position.
        for (std::uint32_t f = 0xD4; f < 0xE0; f += 4) quarn::store_f32(rdram, record + f, -static_cast<float>(f));
        call(func_80072414, {.a0 = record, .a1 = shape});
        EXPECT_EQ(real(record + 0x10), 8.0f);
        EXPECT_EQ(real(record + 0x18), 1.0f) << "tangent 0: exactly 1.0";
        if (code == 7) {
            EXPECT_EQ(real(record + 0x1C), 12.0f);
            EXPECT_EQ(real(record + 0x20), 16.0f);
            EXPECT_EQ(real(record + 0x154), 24.0f);
            EXPECT_EQ(real(record + 0x15C), 32.0f);
            EXPECT_EQ(real(record + 0x178), 48.0f);
            EXPECT_EQ(real(record + 0x180), 56.0f);
            EXPECT_EQ(real(record + 0x1A8), -212.0f);
            EXPECT_EQ(real(record + 0x1B0), -220.0f);
        } else {
            EXPECT_EQ(real(record + 0x1C), 0.0f) << "the small kind takes only the first parameters";
        }
        EXPECT_TRUE(sentinel_intact(rdram, record, size));
    }
    // The loop left the 824-byte record and its shape in place, so only the tangent changes: 1 +
    // 0.75 * 0.75 = 1.5625, whose root is 1.25, giving a cosine of 0.8.
    quarn::store_f32(rdram, shape + 0x14, 0.75f);
    call(func_80072414, {.a0 = record, .a1 = shape});
    EXPECT_EQ(real(record + 0x18), 1.0f / std::sqrt(1.5625f));
}

TEST_F(DynamicsRecord, AttachingAKindOneShapeRefreshesAKindZeroShapeIsOnlyStored) {
    place_record(rdram, record, 340, 0);
    place_record(rdram, shape, 60, 0);
    set(record + 0x0C, 1);
    set(shape + 0x04, 0x0001);
    // The shape's first word is still 0, so only the pointer is stored, and its bit 0x0001 does
    // not reach the record.
    call(func_800727C4, {.a0 = record, .a1 = shape});
    EXPECT_EQ(word(record + 0x04), shape);
    EXPECT_EQ(word(record + 0x0C), 1u) << "kind 0: no refresh";
    set(shape, 1);
    // The same shape again, now with kind 1. Attaching a shape the record already holds must still
    // refresh: the bit arrives at +0x08 and the flags gain 0x0010.
    call(func_800727C4, {.a0 = record, .a1 = shape});
    EXPECT_EQ(word(record + 0x08), 1u);
    EXPECT_EQ(word(record + 0x0C), 0x11u);
    EXPECT_EQ(call(func_80073010, {.a0 = shape}).v0_u32(), 1u);
}

TEST_F(DynamicsRecord, CopiesKeepEachRecordsExtensionAndNeverWritePastTheDestination) {
    // Into a record without an extension from one with: both name the source's extension.
    place_record(rdram, record, 476, 0);
    place_record(rdram, other, 476, 0x11);
    set(other + 0x0C, 0x4003);
    set(other + 0x150, other_extension);
    set(record + 0x0C, 0x3);
    // The whole record is copied, so the 0x4000 flag and the pointer arrive together. Afterwards
    // two records refer to one extension, and a write through either is seen by both.
    call(func_80072808, {.a0 = record, .a1 = other});
    EXPECT_EQ(word(record + 0x150), other_extension);
    EXPECT_EQ(word(record + 0x0C), 0x4003u);
    EXPECT_TRUE(sentinel_intact(rdram, record, 476));

    // Both with extensions: each keeps its own, the source's bytes copied into the destination's.
    place_record(rdram, record, 476, 0);
    place_record(rdram, extension, 364, 0);
    // The source extension gets its own fill byte, so the copied contents can be told from the
    // destination's zeros and from the record's 0x11 bytes.
    place_record(rdram, other_extension, 364, 0x2B);
    set(record + 0x0C, 0x4003);
    set(record + 0x150, extension);
    // The destination's extension pointer has to be kept aside while the record is overwritten. If
    // it were not, both records would again name one extension and the destination's own block
    // would be lost.
    call(func_80072808, {.a0 = record, .a1 = other});
    EXPECT_EQ(word(record + 0x150), extension);
    EXPECT_TRUE(all(extension, 364, 0x2B));
    EXPECT_TRUE(sentinel_intact(rdram, extension, 364));
    // The rest of the record did come across: 0x11 is the fill byte of the source.
    EXPECT_EQ(word(record + 0x20), 0x11111111u);

    // A larger kind into a smaller record is refused.
    place_record(rdram, record, 340, 0x66);
    set(record + 0x0C, 0x1);
    place_record(rdram, other, 824, 0x22);
    set(other + 0x0C, 0x7);
    // Kind 7 needs 824 bytes and the destination has 340. The refusal must come before the first
    // write, so kind, contents and sentinels are all as they were.
    call(func_80072808, {.a0 = record, .a1 = other});
    EXPECT_TRUE(sentinel_intact(rdram, record, 340));
    EXPECT_EQ(word(record + 0x0C), 0x1u);
    EXPECT_EQ(word(record + 0x20), 0x66666666u);
}

TEST_F(DynamicsRecord, ShapesOfKindZeroAndOneAreAllocatedZeroed) {
    std::uint32_t next = 0x80410000u;
    std::vector<std::uint32_t> sizes;
    // Stands in for the allocator: the size comes in a0 and the address goes back in v0. The block
    // is handed out already cleared, and the step of 0x100 exceeds both shape sizes, so two shapes
    // never overlap.
    harness::FakeFunction allocate{0x8008AD94u, [&](std::uint8_t* r, CpuContext* c) {
                                       const std::uint32_t n = quarn::gpr_u32(c, reg::a0);
                                       sizes.push_back(n);
                                       quarn::fill_rdram(r, next, 0, n);
                                       quarn::set_gpr_u32(c, reg::v0, next);
                                       next += 0x100;
                                   }};
    const std::uint32_t zero = call(func_80073018, {.a0 = 0}).v0_u32();
    const std::uint32_t one = call(func_80073018, {.a0 = 1}).v0_u32();
    // An unknown kind returns 0 without asking for memory, so the list of sizes below has just two
    // entries.
    EXPECT_EQ(call(func_80073018, {.a0 = 2}).v0_u32(), 0u);
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 60}));
    EXPECT_EQ(word(zero), 0u);
    // The memory was handed out as zeros, so this 1 was written by the allocation routine itself.
    EXPECT_EQ(word(one), 1u);
    // An allocator that returns 0 must end the call early; storing the kind through that pointer
    // would write to address 0.
    allocate.set_behaviour([](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0); });
    EXPECT_EQ(call(func_80073018, {.a0 = 1}).v0_u32(), 0u) << "no memory: no shape";
}

} // namespace
