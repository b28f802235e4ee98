/*
 * Exercises the 104-byte state record an actor holds at +0x14: its creation, reset, copy and
 * release, and the accessors in between. Four groups of four words fill the first 64 bytes,
 * followed by the mode byte at +0x40, the flag byte at +0x42, and then vectors and floats. Some
 * accessors take the record itself and others a node, from which they reach the record through the
 * actor data. Creation enters two bytes into a restore list, certain resets enter them again, and
 * release has to drop them before the memory is gone.
 */
#include "records_test.h"

#include "harness/fakes.h"

#include <bit>

namespace {

using namespace records_test;
using harness::FakeFunction;

// Creates the first actor's record before each test. The restore fake is a member and so is in
// place before the constructor body, which means creation has already logged two calls when a test
// starts.
class StateRecord : public RecordsTest {
protected:
    StateRecord() {
        call(func_80031C98, {.a0 = actor_data});
        record = word(actor_data + 0x14);
    }
    FakeFunction restore{0x800887D0u};
    std::uint32_t record = 0;
};

TEST_F(StateRecord, ANewRecordReadsOneForTheModeByteAndZeroElsewhere) {
    EXPECT_EQ(heaps.size_of(record), 104u);
    EXPECT_EQ(call(func_8003242C, {.a0 = record}).v0_u32(), 1u);
    // A null record reads as mode 1, the same as a fresh one.
    EXPECT_EQ(call(func_8003242C, {.a0 = 0}).v0_u32(), 1u);
    EXPECT_EQ(call(func_80032440, {.a0 = node}).v0_u32(), 1u);
    for (std::uint32_t offset = 0; offset < 104; ++offset) {
        EXPECT_EQ(byte(record + offset), offset == 0x40 ? 1u : 0u) << "offset " << offset;
    }
    // The record is made from no argument: whatever a1 holds, its mode byte starts at 1.
    EXPECT_EQ(byte(call(func_80031D4C, {.a1 = 7}).v0_u32() + 0x40), 1u);
    // Creation entered the flag byte, then the mode byte, into the restore list under tag 19.
    ASSERT_EQ(restore.call_count(), 2u);
    EXPECT_EQ(u32(restore.calls()[0].a0), record + 0x42);
    EXPECT_EQ(u32(restore.calls()[1].a0), record + 0x40);
    EXPECT_EQ(u32(restore.calls()[1].a1), 19u);
}

TEST_F(StateRecord, SelectorsAddressTheGroupsOutOfWordOrder) {
    // Each word holds 0x100 plus its own offset, so a value read back names the word it came from:
    // 0x12C is the word at +0x2C.
    for (std::uint32_t i = 0; i < 16; ++i) quarn::store_u32(rdram, record + 4 * i, 0x100 + 4 * i);
    // Selector order: 0, 1, 2, 3 read words 0, 2, 1, 3 of groups 1, 2 and 4, and 0, 3, 1, 2 of group 3.
    const std::uint32_t group_1[] = {0x100, 0x108, 0x104, 0x10C};
    const std::uint32_t group_2[] = {0x110, 0x118, 0x114, 0x11C};
    const std::uint32_t group_3[] = {0x120, 0x12C, 0x124, 0x128};
    const std::uint32_t group_4[] = {0x130, 0x138, 0x134, 0x13C};
    // The first two readers take a node and the last two a record, so a0 is the selector in all
    // four while a1 differs.
    for (std::uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(call(func_800321C0, {.a0 = s, .a1 = node}).v0_u32(), group_1[s]);
        EXPECT_EQ(call(func_80032238, {.a0 = s, .a1 = node}).v0_u32(), group_2[s]);
        EXPECT_EQ(call(func_800324D0, {.a0 = s, .a1 = record}).v0_u32(), group_3[s]);
        EXPECT_EQ(call(func_80032534, {.a0 = s, .a1 = record}).v0_u32(), group_4[s]);
    }
    // Selectors above 3 (as a byte) read 0 and write nothing; 0x101 is selector 1.
    harness::RdramSnapshot before(rdram, {{record, 104}});
    EXPECT_EQ(call(func_800321C0, {.a0 = 4, .a1 = node}).v0_u32(), 0u);
    call(func_8003247C, {.a0 = 4, .a1 = record, .a2 = 7});
    call(func_80032598, {.a0 = 0xFF, .a1 = record, .a2 = 7});
    EXPECT_EQ(before.diff(), std::vector<harness::RdramSnapshot::Change>{});
    // The selector is cut to its low byte before the range check: 0x101 becomes 1, which in group
    // 3 is the word at +0x2C. The write below must land in that same word.
    EXPECT_EQ(call(func_800324D0, {.a0 = 0x101, .a1 = record}).v0_u32(), 0x12Cu);
    call(func_8003247C, {.a0 = 1, .a1 = record, .a2 = 0xABCD});
    EXPECT_EQ(word(record + 0x2C), 0xABCDu);

    // With no record behind the node, or no node at all, the readers return 0.
    quarn::store_u32(rdram, actor_data + 0x14, 0);
    EXPECT_EQ(call(func_800321C0, {.a0 = 1, .a1 = node}).v0_u32(), 0u);
    EXPECT_EQ(call(func_80032238, {.a0 = 1, .a1 = node}).v0_u32(), 0u);
    EXPECT_EQ(call(func_80032238, {.a0 = 1, .a1 = 0}).v0_u32(), 0u);
}

TEST_F(StateRecord, TwoBitFieldsTakeZeroOneOrTwo) {
    struct Step {
        std::uint32_t value, expect_word;
    } steps[] = {{2, 0x80}, {3, 0x80}, {0, 0}, {1, 0x40}};
    // Field 3 occupies bits 6 and 7, so 2 is stored as 0x80 and 1 as 0x40. The value 3 is refused
    // and the 0x80 of the step before it stays, so the order of the steps matters.
    for (const Step& s : steps) {
        call(func_800325EC, {.a0 = 0, .a1 = record, .a2 = 3, .a3 = s.value});
        EXPECT_EQ(word(record + 0x30), s.expect_word) << "value " << s.value;
    }
    // Selector 1 of group 4 is the word at +0x38. Setting both bits directly shows that the reader
    // can return 3 although the writer refuses it.
    quarn::store_u32(rdram, record + 0x38, 0xC0);
    // The group read as its body does it, returning with the argument registers changed as any
    // call may leave them.
    harness::FakeFunction group_read{0x80032534u, [](std::uint8_t* r, CpuContext* c) {
                                         func_80032534_body(r, c);
                                         harness::overwrite_arguments(c);
                                     }};
    EXPECT_EQ(call(func_800326A0, {.a0 = 1, .a1 = record, .a2 = 3}).v0_u32(), 3u);
    // A word holds sixteen two-bit fields, so field numbers wrap: 19 - 16 = 3.
    EXPECT_EQ(call(func_800326A0, {.a0 = 1, .a1 = record, .a2 = 19}).v0_u32(), 3u) << "field 19 is field 3";
    EXPECT_EQ(call(func_800326A0, {.a0 = 0, .a1 = record, .a2 = 3}).v0_u32(), 1u);
}

TEST_F(StateRecord, FlagWritersCountOnlyTheLowByte) {
    struct Flag {
        std::uint8_t bit;
        GameFunction read, write;
    } flags[] = {{0x01, func_800322EC, func_80032334},
                 {0x04, func_80032304, func_8003235C},
                 {0x08, func_80032310, func_80032384},
                 {0x20, func_8003231C, func_800323AC},
                 {0x40, func_80032328, func_800323D4}};
    for (const Flag& f : flags) {
        SCOPED_TRACE(testing::Message() << "bit " << int{f.bit});
        // Bit 0x80 belongs to none of the flags in the table and must survive both the set and the
        // clear.
        quarn::store_u8(rdram, record + 0x42, 0x80);
        call(f.write, {.a0 = record, .a1 = 1});
        EXPECT_EQ(byte(record + 0x42), 0x80u | f.bit);
        // The readers return the masked bit itself, such as 0x20, not 1.
        EXPECT_EQ(call(f.read, {.a0 = record}).v0_u32(), f.bit);
        // 0x100 is nonzero as a word but zero in its low byte, so it clears the flag.
        call(f.write, {.a0 = record, .a1 = 0x100});
        EXPECT_EQ(byte(record + 0x42), 0x80u);
        EXPECT_EQ(call(f.read, {.a0 = record}).v0_u32(), 0u);
    }
    // 0x12 is 0x10 plus 0x02, one bit for each of the two remaining readers. The one for 0x10 goes
    // through a node and answers 0 for a null one.
    quarn::store_u8(rdram, record + 0x42, 0x12);
    EXPECT_EQ(call(func_800322F8, {.a0 = record}).v0_u32(), 0x02u);
    EXPECT_EQ(call(func_800323FC, {.a0 = node}).v0_u32(), 0x10u);
    EXPECT_EQ(call(func_800323FC, {.a0 = 0}).v0_u32(), 0u);
}

TEST_F(StateRecord, VectorsAndFloatsServeIndexZeroAndOneOnly) {
    constexpr std::uint32_t in = 0x80260000u, out = 0x80260100u;
    quarn::store_f32(rdram, in, 1.0f);
    quarn::store_f32(rdram, in + 4, 2.0f);
    quarn::store_f32(rdram, in + 8, 3.0f);
    call(func_80032150, {.a0 = record, .a1 = 1, .a2 = in});
    // Vector 1 starts at +0x50, so its last component is read back from +0x58.
    EXPECT_EQ(quarn::load_f32(rdram, record + 0x50), 1.0f);
    call(func_80032080, {.a0 = out, .a1 = record, .a2 = 0x10001}); // index 1 as a halfword
    EXPECT_EQ(quarn::load_f32(rdram, out + 8), 3.0f);
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_u32(rdram, 0x800CAB10u + 4 * i, 0x70 + i);
    // An index past 1 copies the default vector at 0x800CAB10 instead. Its words are plain bit
    // patterns, compared as integers.
    call(func_80032080, {.a0 = out, .a1 = record, .a2 = 2});
    EXPECT_EQ(word(out), 0x70u);
    EXPECT_EQ(word(out + 8), 0x72u);

    // The float travels in an integer register here, so its bits are passed; the reader returns it
    // in f0, and 0 for index 2.
    call(func_80032198, {.a0 = record, .a1 = 0, .a2 = std::bit_cast<std::uint32_t>(2.5f)});
    EXPECT_EQ(call(func_80032114, {.a0 = record, .a1 = 0}).f0, 2.5f);
    EXPECT_EQ(call(func_80032114, {.a0 = record, .a1 = 2}).f0, 0.0f);
}

TEST_F(StateRecord, ResetByModeClearsTheFieldsAndReentersTheRestoreList) {
    struct Case {
        std::uint32_t mode;
        bool cleared, listed;
    } cases[] = {{0, true, true},  {1, true, true},   {2, true, false}, {3, true, true},
                 {4, true, false}, {5, false, false}, {9, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        // The fields are refilled for every case, since the case before may have cleared them and
        // a mode that clears nothing would then seem to.
        for (std::uint32_t i = 0; i < 16; ++i) quarn::store_u32(rdram, record + 4 * i, 0x55);
        quarn::store_u8(rdram, record + 0x65, 9);
        quarn::store_u8(rdram, record + 0x64, 8);
        // Creation and earlier cases have already added calls, so each case counts only the
        // difference.
        const std::size_t entries = restore.call_count();
        call(func_80031E80, {.a0 = actor_data, .a1 = c.mode});
        EXPECT_EQ(word(record + 0x30), c.cleared ? 0u : 0x55u);
        EXPECT_EQ(word(record + 0x3C), c.cleared ? 0u : 0x55u);
        EXPECT_EQ(byte(record + 0x65), c.cleared ? 0u : 9u);
        // +0x2C is the last word of group 3, right below the cleared group 4, and +0x64 is the
        // byte right below the cleared +0x65; both mark the edge of the reset.
        EXPECT_EQ(word(record + 0x2C), 0x55u) << "groups 1 to 3 are kept";
        EXPECT_EQ(byte(record + 0x64), 8u);
        EXPECT_EQ(restore.call_count() - entries, c.listed ? 2u : 0u);
    }
}

TEST_F(StateRecord, CopyTakesTheGroupsAndTheFourBytesOnly) {
    call(func_80031C98, {.a0 = other_actor_data});
    const std::uint32_t source = word(other_actor_data + 0x14);
    // Every source byte is nonzero and differs from its neighbours, so a byte copied too far or to
    // the wrong place shows up. 68 is the 64 bytes of the groups plus the four from +0x40 to
    // +0x43.
    for (std::uint32_t i = 0; i < 104; ++i) quarn::store_u8(rdram, source + i, static_cast<std::uint8_t>(i + 1));
    call(func_80032030, {.a0 = actor_data, .a1 = other_actor_data});
    for (std::uint32_t i = 0; i < 104; ++i) EXPECT_EQ(byte(record + i), i < 68 ? i + 1 : 0u) << i;
}

TEST_F(StateRecord, DestroyDropsTheRestoreEntriesAndFreesTheRecord) {
    FakeFunction drop(0x80088940u);
    FakeFunction trace(0x8002F570u);
    call(func_80031DA8, {.a0 = actor_data});
    ASSERT_EQ(drop.call_count(), 2u);
    // The entries are dropped in the order creation made them, the flag byte first. They point
    // into the record, so they must not outlive it.
    EXPECT_EQ(u32(drop.calls()[0].a0), record + 0x42);
    EXPECT_EQ(u32(drop.calls()[1].a0), record + 0x40);
    // The trace hook takes five arguments: the fifth travels on the caller's stack.
    ASSERT_EQ(trace.call_count(), 1u);
    const harness::RecordedCall& t = trace.calls()[0];
    EXPECT_EQ(u32(t.a0), record);
    EXPECT_EQ(u32(t.a1), 2u);
    EXPECT_EQ(u32(t.a2), 0x800CAAE0u);
    EXPECT_EQ(u32(t.a3), 392u);
    EXPECT_LT(u32(t.sp), harness::test_stack_pointer);
    EXPECT_EQ(heaps.frees(), (std::vector<harness::FakeHeaps::Block>{{harness::FakeHeaps::Heap::engine, record, 0}}));
    // The actor's pointer is cleared as well, so accessors that go through the node then find no
    // record.
    EXPECT_EQ(word(actor_data + 0x14), 0u);
}

} // namespace
