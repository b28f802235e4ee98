/*
 * Exercises the low-level text, memory and float helpers, mostly by filling a buffer with 0xAA,
 * making one call and comparing the bytes around the result. The two constants keep source and
 * destination apart. The last tests cover debug output, where the point is what is left untouched.
 */
#include "boot_fixture.h"

#include <gtest/gtest.h>

namespace {

using boot_test::BootTest;
constexpr std::uint32_t buffer = 0x80200000u;
constexpr std::uint32_t text = 0x80201000u;

using Library = BootTest;

TEST_F(Library, TextCopies) {
    quarn::write_string(rdram, text, "abcdef");
    quarn::fill_rdram(rdram, buffer, 0xAA, 16);
    EXPECT_EQ(call(func_80003414, {.a0 = buffer, .a1 = text}).v0_u32(), buffer);
    EXPECT_EQ(quarn::read_string(rdram, buffer), "abcdef");
    // Six characters and the terminator fill bytes 0 to 6, so byte 7 is the first that must
    // survive.
    EXPECT_EQ(quarn::load_u8(rdram, buffer + 7), 0xAA);

    // At most count characters and always a terminator: count + 1 bytes.
    struct Case {
        std::uint32_t count;
        std::string copied;
    } cases[] = {{3, "abc"}, {0, ""}, {6, "abcdef"}, {10, "abcdef"}};
    for (const Case& c : cases) {
        quarn::fill_rdram(rdram, buffer, 0xAA, 16);
        harness::RdramSnapshot before(rdram, {{buffer, 16}});
        EXPECT_EQ(call(func_800033B8, {.a0 = buffer, .a1 = text, .a2 = c.count}).v0_u32(), buffer);
        EXPECT_EQ(quarn::read_string(rdram, buffer), c.copied);
        // Every byte written differs from 0xAA, so the number of differences is the number of
        // writes. A count of 10 still writes only 7 bytes: the rest is not padded with zeroes.
        EXPECT_EQ(before.diff().size(), c.copied.size() + 1) << c.count;
    }

    quarn::write_string(rdram, buffer, "xy");
    call(func_80003360, {.a0 = buffer, .a1 = text});
    EXPECT_EQ(quarn::read_string(rdram, buffer), "xyabcdef");
}

TEST_F(Library, CopyAndZeroByAlignment) {
    // The values 1 to 32 are all different and never equal 0 or 0xAA, so a shifted, missing or
    // extra byte shows up.
    for (std::uint32_t i = 0; i < 32; ++i) quarn::store_u8(rdram, text + i, static_cast<std::uint8_t>(i + 1));
    // The offsets cover source and destination misaligned alike, misaligned differently and both
    // aligned, along with a single byte and an empty copy.
    struct Case {
        std::uint32_t dest_offset, src_offset, count;
    } cases[] = {{2, 2, 11}, {1, 1, 10}, {3, 3, 1}, {0, 1, 9}, {1, 2, 7}, {0, 0, 16}, {2, 2, 0}};
    for (const Case& c : cases) {
        quarn::fill_rdram(rdram, buffer, 0xAA, 32);
        call(func_800030C8, {.a0 = buffer + c.dest_offset, .a1 = text + c.src_offset, .a2 = c.count});
        std::vector<std::uint8_t> expected(32, 0xAA);
        // For offsets 1 and 2 with count 7, bytes 1 to 7 of the buffer receive the values 3 to 9.
        for (std::uint32_t i = 0; i < c.count; ++i)
            expected[c.dest_offset + i] = static_cast<std::uint8_t>(c.src_offset + i + 1);
        EXPECT_EQ(bytes(buffer, 32), expected) << c.dest_offset << " " << c.src_offset << " " << c.count;

        quarn::fill_rdram(rdram, buffer, 0xAA, 32);
        call(func_800031EC, {.a0 = buffer + c.dest_offset, .a1 = c.count});
        // The copy's expected bytes can be reused, as everything outside the range is still 0xAA.
        for (std::uint32_t i = 0; i < c.count; ++i) expected[c.dest_offset + i] = 0;
        EXPECT_EQ(bytes(buffer, 32), std::vector<std::uint8_t>(expected)) << "zero " << c.dest_offset;
    }
}

TEST_F(Library, BlackFillWritesHalfwords) {
    quarn::fill_rdram(rdram, buffer, 0xAA, 8);
    // The size is in bytes and rounds down to whole halfwords: 5 gives two halfwords of 0x0001 and
    // leaves byte 4 alone.
    call(func_800031C8, {.a0 = buffer, .a1 = 5});
    EXPECT_EQ(bytes(buffer, 8), (std::vector<std::uint8_t>{0, 1, 0, 1, 0xAA, 0xAA, 0xAA, 0xAA}));
    harness::RdramSnapshot before(rdram);
    call(func_800031C8, {.a0 = buffer, .a1 = 0});
    // One byte is less than a halfword, so like a size of zero it writes nothing.
    call(func_800031C8, {.a0 = buffer, .a1 = 1});
    EXPECT_TRUE(before.diff().empty());
}

TEST_F(Library, SmallerAndLarger) {
    struct Case {
        float a, b, smaller, larger;
    } cases[] = {{1, 2, 1, 2}, {2, 1, 1, 2}, {-3, -3, -3, -3}, {0.5f, -0.5f, -0.5f, 0.5f}};
    for (const Case& c : cases) {
        EXPECT_EQ(call(func_80003280, {.f12 = c.a, .f14 = c.b}).f0, c.smaller);
        EXPECT_EQ(call(func_800032A0, {.f12 = c.a, .f14 = c.b}).f0, c.larger);
    }
}

TEST_F(Library, DebugPrintSpillsItsArgumentsOnly) {
    harness::RdramSnapshot before(rdram);
    call(func_80003450, {.a0 = 1, .a1 = 2, .a2 = 3, .a3 = 4});
    const std::uint32_t sp = harness::test_stack_pointer;
    // The 16 bytes at the stack pointer are the space a caller reserves for the four register
    // arguments, so the callee may store them there.
    EXPECT_TRUE(before.diff_outside({{sp, 16}}).empty());
    for (std::uint32_t n = 0; n < 4; ++n) EXPECT_EQ(quarn::load_u32(rdram, sp + 4 * n), n + 1);
}

// The debug port lies outside RDRAM: the write is dropped and the call returns.
TEST_F(Library, DebugPortWriteIsDropped) {
    harness::RdramSnapshot before(rdram);
    call(func_8000BC30, {.a0 = 16});
    call(func_80013E90, {.a0 = 16});
    EXPECT_TRUE(before.diff_outside({{harness::test_stack_pointer - 0x100, 0x200}}).empty());
}

} // namespace
