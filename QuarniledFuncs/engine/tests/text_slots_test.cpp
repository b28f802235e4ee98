/*
 * Checks the pool of 30 text slots and the two parsers that turn a string of numbers into floats.
 * A slot is spread over three parallel arrays: a free word, a node pointer and a 20-byte record.
 * Taking a slot yields just its index, and the test then stores the node, by which find and
 * release look the slot up. The parsers split at the separators the fixture writes to memory and
 * store thousandths in fixed arrays.
 */
#include "game_functions.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::uint32_t slot_free = 0x800E4DC4u;
constexpr std::uint32_t slot_node = 0x800E71F0u;
constexpr std::uint32_t slot_record = 0x800EF7BCu;

class TextSlots : public harness::RdramTest {
protected:
    TextSlots() {
        // Covers all 30 records of 20 bytes with a pattern, so the values checked after the reset
        // must have been written by it.
        quarn::fill_rdram(rdram, slot_record, 0x55, 600);
        call(func_8002D0C4);
        quarn::write_string(rdram, 0x800CA958u, ": ,");
    }
    std::uint32_t take() { return call(func_8002D1B8).v0_u32(); }
    void hold(std::uint32_t slot, std::uint32_t node) { quarn::store_u32(rdram, slot_node + 4 * slot, node); }
};

TEST_F(TextSlots, ResetTakeFindRelease) {
    for (std::uint32_t i = 0; i < 30; ++i) {
        EXPECT_EQ(quarn::load_u32(rdram, slot_free + 4 * i), 1u);
        EXPECT_EQ(quarn::load_u32(rdram, slot_record + 20 * i), 1u);
        EXPECT_EQ(quarn::load_u32(rdram, slot_record + 20 * i + 4), 0u);
    }
    EXPECT_EQ(call(func_8002D178, {.a0 = 0}).v0_u32(), 0u); // the first slot without a node
    for (std::uint32_t i = 0; i < 30; ++i) {
        ASSERT_EQ(take(), i);
        // Nodes lie 0x100 apart, so 0x80300700 must be found in slot 7.
        hold(i, 0x80300000u + 0x100 * i);
    }
    harness::RdramSnapshot before(rdram);
    // The index 30, one past the last slot, means none: here for a full pool, below for an unknown
    // node. Neither this call nor the release of an unknown node may write anything.
    EXPECT_EQ(take(), 30u);
    call(func_8002D204, {.a0 = 0x80123456u});
    EXPECT_TRUE(before.diff().empty());
    EXPECT_EQ(call(func_8002D178, {.a0 = 0x80300700u}).v0_u32(), 7u);
    EXPECT_EQ(call(func_8002D178, {.a0 = 0x80123456u}).v0_u32(), 30u);

    quarn::store_u32(rdram, slot_record + 20 * 5 + 8, 99);
    call(func_8002D204, {.a0 = 0x80300500u});
    EXPECT_EQ(quarn::load_u32(rdram, slot_node + 20), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, slot_record + 20 * 5), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, slot_record + 20 * 5 + 8), 0u);
    // Slot 5 is the one free slot, so the next take has to reuse it.
    EXPECT_EQ(take(), 5u);
}

TEST_F(TextSlots, NumberListsRestoreTheirString) {
    const std::uint32_t text = 0x80300000u;
    quarn::write_string(rdram, text, "500:250:1000");
    // Numbers are thousandths: 500 becomes 0.5. The caller gets its string back unchanged after
    // the split.
    call(func_8002D3AC, {.a0 = text});
    EXPECT_EQ(quarn::load_u32(rdram, 0x800C6F64u), 3u);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800E4E44u), 0.5f);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800E4E48u), 0.25f);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800E4E4Cu), 1.0f);
    EXPECT_EQ(quarn::read_string(rdram, text), "500:250:1000");

    quarn::write_string(rdram, text, "-1500 2");
    call(func_8002D2C8, {.a0 = text});
    EXPECT_EQ(quarn::load_f32(rdram, 0x800F5C50u), -1.5f);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800F5C54u), 0.002f);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800C6F64u), 3u); // widths store no count
}

TEST_F(TextSlots, AtMost256Numbers) {
    std::string list;
    for (int i = 1; i <= 300; ++i) list += std::to_string(i) + ":";
    const std::uint32_t text = 0x80300000u;
    quarn::write_string(rdram, text, list);
    // A mark right behind the last of the 256 floats shows whether number 257 is written.
    quarn::store_f32(rdram, 0x800E4E44u + 4 * 256, 42.0f);
    call(func_8002D3AC, {.a0 = text});
    EXPECT_EQ(quarn::load_u32(rdram, 0x800C6F64u), 256u);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800E4E44u + 4 * 255), 0.256f);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800E4E44u + 4 * 256), 42.0f);
}

// A list without a single number loads nothing (the game would convert from address 0).
TEST_F(TextSlots, EmptyListLoadsNothing) {
    // Old values that must survive: an empty list may neither zero the count nor touch the first
    // number.
    quarn::store_u32(rdram, 0x800C6F64u, 4);
    quarn::store_f32(rdram, 0x800E4E44u, 3.0f);
    const std::uint32_t text = 0x80300000u;
    for (const char* empty : {"", " : ,"}) {
        quarn::write_string(rdram, text, empty);
        call(func_8002D3AC, {.a0 = text});
        call(func_8002D2C8, {.a0 = text});
        EXPECT_EQ(quarn::load_u32(rdram, 0x800C6F64u), 4u);
        EXPECT_EQ(quarn::load_f32(rdram, 0x800E4E44u), 3.0f);
    }
}

} // namespace
